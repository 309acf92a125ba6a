#!/usr/bin/env bash
# check_build_fails.sh CXX PLUGIN SOURCE EXPECTED: compiling SOURCE with the pass must fail,
# and the compiler's message must hold EXPECTED.
set -uo pipefail
cxx=$1 plugin=$2 source=$3 expected=$4
if messages=$("$cxx" -std=c++20 -O2 -fpass-plugin="$plugin" -fsized-deallocation -c "$source" \
                -o /dev/null 2>&1); then
  echo "FAIL: the compilation succeeded"; exit 1
fi
grep -qF -- "$expected" <<<"$messages" || { echo "FAIL: no '$expected' in:"; echo "$messages"; exit 1; }
echo "ok: $messages"
