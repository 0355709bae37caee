# Sourced by the scripts that start JVMs on the engine library: with
# ORVANTA_SANITIZE=1 the sanitizer runtime is preloaded, since the JVM itself is
# not built with it, and any report ends the JVM.
#
# The C++ runtime is preloaded right after it: the sanitizer binds the
# runtime's exception entry points when it starts, and the JVM itself does not
# load libstdc++, so without it the first C++ exception thrown (even one
# caught) inside a library ends the JVM.
if [ "${ORVANTA_SANITIZE:-0}" = 1 ]; then
  sanitizer_library() {
    local path
    path="$(g++ -print-file-name="$1")"
    # -print-file-name answers the bare name when it finds nothing; the
    # loader then searches its own path.
    if [ -e "$path" ]; then readlink -f "$path"; else echo "$1"; fi
  }
  export LD_PRELOAD="$(sanitizer_library libasan.so):$(sanitizer_library libstdc++.so.6)"
  unset -f sanitizer_library
  export ASAN_OPTIONS="handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:allocator_may_return_null=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
