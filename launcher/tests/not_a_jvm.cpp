// A shared library that is no JVM: it lacks JNI_CreateJavaVM.
extern "C" int lumbrixNotAJvm() { return 42; }
