#!/usr/bin/env bash
# Runs one Java scenario in its own JVM under -Xcheck:jni. The scenario fails
# on a non-zero exit, on any JNI warning or fatal error, and on an uncaught
# exception. With ORVANTA_SANITIZE=1 the sanitizer runtime is preloaded.
# JAVA_SCENARIO_MAIN names the class that loads the library and runs the
# scenario (default: the engine's).
# Usage: run_java_scenario.sh java classpath library scenario-class method workdir [argument]
set -u
java=$1 classpath=$2 library=$3 class=$4 method=$5 workdir=$6
shift 6
rm -rf "$workdir" && mkdir -p "$workdir"
output="$workdir/jvm-output.txt"

source "$(dirname "$0")/java_sanitizer_env.sh"

"$java" -Xcheck:jni -Xss4m -cp "$classpath" "${JAVA_SCENARIO_MAIN:-quorvel.ridizavacore.scenarios.ScenarioMain}" \
  "$library" "$class" "$method" "$workdir" "$@" >"$output" 2>&1
status=$?
cat "$output"

if [ $status -ne 0 ]; then
  echo "FAILED: the JVM exited with status $status"
  exit 1
fi
if grep -qE 'WARNING in native method|FATAL ERROR in native method|Exception in thread|ERROR: AddressSanitizer|runtime error:' "$output"; then
  echo "FAILED: JNI checks, an uncaught exception or a sanitizer reported a problem"
  exit 1
fi
exit 0
