# Sourced by the scripts that start JVMs on the engine library: with
# ORVANTA_SANITIZE=1 the sanitizer runtime is preloaded, since the JVM itself is
# not built with it, and any report ends the JVM.
if [ "${ORVANTA_SANITIZE:-0}" = 1 ]; then
  export LD_PRELOAD="$(g++ -print-file-name=libasan.so)"
  export ASAN_OPTIONS="handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:allocator_may_return_null=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
