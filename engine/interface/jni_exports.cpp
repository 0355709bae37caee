// The engine's JNI exports: each converts its arguments, runs one adapter and
// reports the outcome in the Java result object given last.
#include "quorvel_ridizavacore_RIDizavaAdapter.h"

#include "adapter.h"
#include "jni_support.h"

using limnova::T_RESULT;
using limnova::jni::HeldString;
using limnova::jni::run_adapter;

#define EXPORT(name) Java_quorvel_ridizavacore_RIDizavaAdapter_##name

// Lifecycle and run settings.

JNIEXPORT void JNICALL EXPORT(jniSetLogFilename)(JNIEnv* env, jclass, jstring file_name, jint n_chars, jobject res) {
    HeldString name(env, file_name);
    run_adapter(env, res, [&](T_RESULT& r) { limnova::set_log_filename(name.chars(), n_chars, r); });
}

JNIEXPORT void JNICALL EXPORT(jniInit)(JNIEnv* env, jclass, jint units_system, jobject res) {
    run_adapter(env, res, [&](T_RESULT& r) { limnova::init(units_system, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetFlowComputeType)(JNIEnv* env, jclass, jint type, jobject res) {
    run_adapter(env, res, [&](T_RESULT& r) { limnova::set_flow_compute_type(type, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetNumThreads)(JNIEnv* env, jclass, jint n_threads, jobject res) {
    run_adapter(env, res, [&](T_RESULT& r) { limnova::set_num_threads(n_threads, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetSolutionOrder)(JNIEnv* env, jclass, jint order, jobject res) {
    run_adapter(env, res, [&](T_RESULT& r) { limnova::set_solution_order(order, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetConservationType)(JNIEnv* env, jclass, jint type, jobject res) {
    run_adapter(env, res, [&](T_RESULT& r) { limnova::set_conservation_type(type, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetResThermalMixing)(JNIEnv* env, jclass, jboolean on, jobject res) {
    run_adapter(env, res, [&](T_RESULT& r) { limnova::set_res_thermal_mixing(on != JNI_FALSE, r); });
}

JNIEXPORT jstring JNICALL EXPORT(jniGetVersionNum)(JNIEnv* env, jclass, jobject res) {
    std::string version;
    run_adapter(env, res, [&](T_RESULT& r) { limnova::get_version_num(version, r); });
    return limnova::jni::new_java_string(env, version);
}

// Run window.

JNIEXPORT void JNICALL EXPORT(jniSetRunTimeInfo)(JNIEnv* env, jclass, jstring start, jstring end, jdouble hydro_dt,
                                                 jdouble wq_dt, jobject res) {
    HeldString start_text(env, start);
    HeldString end_text(env, end);
    run_adapter(env, res,
                [&](T_RESULT& r) { limnova::set_run_time_info(start_text.chars(), end_text.chars(), hydro_dt, wq_dt, r); });
}

// Teardown.

JNIEXPORT void JNICALL EXPORT(jniFinalizeCompute)(JNIEnv* env, jclass, jobject res) {
    run_adapter(env, res, [&](T_RESULT& r) { limnova::finalize_compute(r); });
}
