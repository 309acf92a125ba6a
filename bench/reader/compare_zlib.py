#!/usr/bin/env python3
"""Sets the Solution text reader's times beside Python's zlib on the same texts.

Reads the table and the texts that solution_text_reader_bench wrote into DIR. For each text,
zlib's time is that of base64.b64decode followed by zlib's decompression of the bytes, as the
reader too starts from the text: the whole stream, or, where the reader stops early (the bomb),
as many decoded bytes as the reader took. The best of a few runs, as for the reader.

Prints one row per reading and exits with 1 when a reading takes more than ten times zlib's
time, or when a text that carries no entries makes the reader hold 1 MB or more. The ratio
judges the work per character: a text of a few characters is shown but not judged by it, as
its time is the reader's fixed cost (the window, and a refusal's message composed in metered
code), microseconds that no length multiplies.
"""
import base64
import csv
import sys
import time
import zlib

MAX_RATIO = 10.0
MAX_PEAK_WITHOUT_ENTRIES = 1_000_000
MIN_CHARACTERS_JUDGED = 65536
RUNS = 3
LONG_RUN = 2.0


def zlib_seconds(text, decoded_bytes_taken):
    best = None
    for _ in range(RUNS):
        start = time.perf_counter()
        stream = base64.b64decode(text, validate=True)
        decoder = zlib.decompressobj()
        if decoded_bytes_taken:
            decoder.decompress(stream, decoded_bytes_taken)
        else:
            decoder.decompress(stream)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
        if seconds > LONG_RUN:
            break
    return best


def shown(seconds):
    """Seconds to four places, or microseconds where that would show nothing."""
    return f"{seconds:.4f}" if seconds >= 0.001 else f"{seconds * 1e6:.1f} us"


def main():
    if len(sys.argv) != 2:
        print("usage: compare_zlib.py DIR", file=sys.stderr)
        return 2
    folder = sys.argv[1]
    with open(f"{folder}/reader.tsv", newline="") as table:
        rows = list(csv.DictReader(table, delimiter="\t"))
    zlib_times = {}
    header = (f"{'crafted text':<28} {'characters':>10} {'limit':>9} {'reader':>9} {'zlib':>8} "
              f"{'ratio':>6} {'peak bytes':>11} {'fuel/char':>10}  outcome")
    print("Solution text reader against Python's zlib (base64 decoding and decompression)")
    print(header)
    print("-" * len(header))
    failures = []
    for row in rows:
        file = row["file"]
        if file not in zlib_times:
            with open(f"{folder}/{file}", "rb") as text:
                zlib_times[file] = zlib_seconds(text.read(), int(row["decoded_bytes_taken"]))
        characters = int(row["characters"])
        seconds = float(row["seconds"])
        peak = int(row["peak_bytes"])
        ratio = seconds / zlib_times[file]
        carries_entries = row["carries_entries"] == "1"
        print(f"{row['label']:<28} {characters:>10} {int(row['limit']):>9} "
              f"{shown(seconds):>9} {shown(zlib_times[file]):>8} {ratio:>6.2f} {peak:>11} "
              f"{int(row['fuel']) / characters:>10.1f}  {row['outcome']}")
        if ratio > MAX_RATIO and characters >= MIN_CHARACTERS_JUDGED:
            failures.append(f"{file} at {row['limit']} entries: {ratio:.1f} times zlib's time")
        if not carries_entries and peak >= MAX_PEAK_WITHOUT_ENTRIES:
            failures.append(f"{file} at {row['limit']} entries: {peak} bytes held, no entries")
    for failure in failures:
        print(f"FAILED: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
