#!/usr/bin/env bash
# Runs the fuzz driver of the engine's exports (quorvel.ridizavacore.fuzz.FuzzDriver):
# seeded episodes of random calls, each batch in a child JVM under -Xcheck:jni.
# Exits 1 when the driver finds anything, with the seeds and calls in the output.
# Usage: run_fuzz.sh java classpath library kinetics-root work-folder [driver options]
set -u
java=$1 classpath=$2 library=$3 kinetics=$4 work=$5
shift 5
mkdir -p "$work"
source "$(dirname "$0")/java_sanitizer_env.sh"
exec "$java" -Xmx256m -cp "$classpath" quorvel.ridizavacore.fuzz.FuzzDriver \
  --library "$library" --kinetics "$kinetics" --work "$work" --java "$java" "$@"
