#!/usr/bin/env bash
# The library exports exactly the native methods the Java classes declare (the
# headers javac generates from them), and no other Java_ symbol.
# Usage: check_exports.sh library generated-header...
set -euo pipefail
library=$1
shift
declared=$(grep -ho 'Java_[A-Za-z0-9_]*' "$@" | sort -u)
exported=$(nm -D --defined-only "$library" | awk '$3 ~ /^Java_/ {print $3}' | sort -u)
if [ "$declared" != "$exported" ]; then
  echo "Exports differ from the declared native methods:"
  diff <(echo "$declared") <(echo "$exported") || true
  exit 1
fi
echo "$(echo "$exported" | wc -l) exports, as declared"
