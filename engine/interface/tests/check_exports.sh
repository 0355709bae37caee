#!/usr/bin/env bash
# The library exports exactly the native methods the Java class declares (the
# header javac generates from it), and no other Java_ symbol.
# Usage: check_exports.sh library generated-header
set -euo pipefail
library=$1 header=$2
declared=$(grep -o 'Java_quorvel_ridizavacore_RIDizavaAdapter_[A-Za-z0-9_]*' "$header" | sort -u)
exported=$(nm -D --defined-only "$library" | awk '$3 ~ /^Java_/ {print $3}' | sort -u)
if [ "$declared" != "$exported" ]; then
  echo "Exports differ from the declared native methods:"
  diff <(echo "$declared") <(echo "$exported") || true
  exit 1
fi
echo "$(echo "$exported" | wc -l) exports, as declared"
