#!/usr/bin/env bash
# check_codegen.sh CXX TARGET PLUGIN SOURCE
# Compiles SOURCE's hot_loop with the pass at -O0 and -O2 as position-independent code for
# TARGET (empty: the host) and checks the machine code: the pass ran at both levels, the block
# charges reach the accumulators through the thread pointer (initial-exec, no TLS resolver
# call), and the flush is the routine's only call.
set -euo pipefail
cxx=$1 target=$2 plugin=$3 source=$4
flags=(-std=c++20 -fPIC -fpass-plugin="$plugin" -fsized-deallocation -S -o -)
[[ -n $target ]] && flags+=(--target="$target")
status=0
for level in -O0 -O2; do
  asm=$("$cxx" "${flags[@]}" "$level" "$source" | sed -n '/^hot_loop:/,/\.cfi_endproc/p')
  fail() { echo "FAIL $level: $1"; echo "$asm"; status=1; }
  grep -q '__thread_local_fuel_used@GOTTPOFF\|:gottprel:__thread_local_fuel_used\|gottprel_lo12:__thread_local_fuel_used' \
    <<<"$asm" || fail "no initial-exec access to the fuel accumulator"
  grep -q 'tls_get_addr\|tlsdesc' <<<"$asm" && fail "TLS resolver call"
  calls=$(grep -cE '^\s+(call|callq|bl|blr|jmp\s+\*|br)\s' <<<"$asm" || true)
  flushes=$(grep -cE '^\s+(call|callq|bl)\s+__commit_tls' <<<"$asm" || true)
  [[ $calls == 1 && $flushes == 1 ]] || fail "expected the flush as the only call, found $calls calls, $flushes flushes"
  echo "ok $level"
done
exit $status
