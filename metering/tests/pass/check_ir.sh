#!/usr/bin/env bash
# check_ir.sh PLUGIN FILE: runs the pass over FILE and matches the result against FILE's CHECK
# lines. A FILE that holds "error:" checks expects the pass to fail, and matches its messages.
set -euo pipefail
plugin=$1 file=$2
if grep -q '^; CHECK: error:' "$file"; then
  not-14 opt-14 -load-pass-plugin="$plugin" -passes=qev-metering -disable-output "$file" 2>&1 |
    FileCheck-14 "$file"
else
  opt-14 -load-pass-plugin="$plugin" -passes=qev-metering -S "$file" | FileCheck-14 "$file"
fi
