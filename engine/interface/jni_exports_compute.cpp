// The engine's JNI exports of the compute step, the hydraulic exchange and
// the water-quality results.
#include "quorvel_ridizavacore_RIDizavaAdapter.h"

#include <vector>

#include "adapter.h"
#include "foundation/model.h"
#include "jni_support.h"

using limnova::T_RESULT;
using limnova::jni::run_model_adapter;
using limnova::jni::take_doubles;

// Pastes each short name onto the JNI-mangled prefix, so EXPORT(jniComputeStep) becomes
// Java_quorvel_ridizavacore_RIDizavaAdapter_jniComputeStep. The JVM binds a native method by that
// exact symbol, so renaming either here or in the Java class breaks linking when the library
// loads.
#define EXPORT(name) Java_quorvel_ridizavacore_RIDizavaAdapter_##name

// Compute step, initial cell volumes and per-step hydraulic exchange.

JNIEXPORT void JNICALL EXPORT(jniComputeStep)(JNIEnv* env, jclass, jint hydro_step, jint sub_step, jobject res) {
    // Inside the expanded function, __func__ is the full mangled name, so anything reported
    // through res carries that symbol rather than the short name. The unnamed jclass parameter
    // marks these as static natives.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::compute_step(hydro_step, sub_step, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetInitialCellVolumes)(JNIEnv* env, jclass, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_initial_cell_volumes(r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetInitialCellVolumesReach)(JNIEnv* env, jclass, jint sd_id, jint n,
                                                             jdoubleArray volumes, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jdouble> all;
        // A null volumes array yields a length of 0 instead of a JNI length call on null.
        const jint length = volumes != nullptr ? env->GetArrayLength(volumes) : 0;
        // The reach setter runs only when both reads succeed. Both reads carry the same label, so
        // a failure report names "Initial volumes" whichever read failed.
        if (take_doubles(env, volumes, n, "Initial volumes", all, r) &&
            take_doubles(env, volumes, length, "Initial volumes", all, r))
            limnova::set_initial_cell_volumes_reach(sd_id, n, all, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniUpdateTimeOffset)(JNIEnv* env, jclass, jint offset, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::update_time_offset(offset, r); });
}

JNIEXPORT void JNICALL EXPORT(jniUpdateReachHydro)(JNIEnv* env, jclass, jint sd_id, jint n, jdoubleArray flows,
                                                   jdoubleArray areas, jdoubleArray widths, jint data_type,
                                                   jobject res) {
    // q, a and w are local to the lambda and are each read with the same count n, so the reach
    // update receives three vectors built from one length.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jdouble> q, a, w;
        // The && chain stops at the first array that fails to read, so the later arrays are not
        // read and update_reach_hydro is not called. The label passed to that read identifies the
        // failing array in r.
        if (take_doubles(env, flows, n, "Reach flows", q, r) && take_doubles(env, areas, n, "Reach areas", a, r) &&
            take_doubles(env, widths, n, "Reach widths", w, r))
            limnova::update_reach_hydro(sd_id, q, a, w, data_type, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniUpdateResHydro)(JNIEnv* env, jclass, jint sd_id, jdouble storage, jdouble value_a,
                                                 jdouble value_b, jint n_boundary, jdoubleArray boundary_flows,
                                                 jint n_outlet, jdoubleArray outlet_flows, jint n_inlet,
                                                 jdoubleArray inlet_flows, jint data_type, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jdouble> b, o, t;
        // Unlike the reach case, each flow array has its own count, so boundaries, outlets and
        // inlets may differ in number. The reads go in the order boundary, outlet, inlet, and the
        // update runs only after all three succeed.
        if (take_doubles(env, boundary_flows, n_boundary, "Reservoir boundary flows", b, r) &&
            take_doubles(env, outlet_flows, n_outlet, "Outlet flows", o, r) &&
            take_doubles(env, inlet_flows, n_inlet, "Inlet flows", t, r))
            limnova::update_reservoir_hydro(sd_id, storage, value_a, value_b, b, o, t, data_type, r);
    });
}

// Only scalars cross here, so no array read or length check comes before the update.
JNIEXPORT void JNICALL EXPORT(jniUpdateBoundaryFlow)(JNIEnv* env, jclass, jint bc_id, jdouble flow, jint data_type,
                                                     jobject res) {
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::update_boundary_flow(bc_id, flow, data_type, r); });
}

// Water-quality results.

namespace {

// Runs a getter that fills `n` values and hands them to Java as a double[].
template <class Getter>
jdoubleArray double_array_result(JNIEnv* env, jobject res, const char* function_name, jint n,
                                 Getter&& getter) {
    // Declared outside the adapter run so its contents outlive the lambda and can be converted
    // after run_adapter returns.
    std::vector<double> values;
    // Sized inside the adapter's run, so that a failed allocation fails the call.
    limnova::jni::run_adapter(env, res, function_name, [&](T_RESULT& r) {
        // Every slot starts as kMissingValue, so any position the getter leaves unwritten reaches
        // Java as the missing marker. If a check below fails, every position does. If
        // result_length gives 3 and the start check fails, Java gets three missing values.
        values.assign(limnova::jni::result_length(n), limnova::kMissingValue);
        // This helper uses run_adapter rather than run_model_adapter and checks require_started
        // itself. The getter runs only when the model has started and require_result_length
        // accepts n against the vector's size.
        if (limnova::jni::require_started(r) && limnova::jni::require_result_length(n, values.size(), r))
            getter(values, r);
    });
    // Conversion happens after the run whatever its outcome. If the run failed before assign,
    // values is still empty, and that empty vector is what gets converted.
    return limnova::jni::new_double_array(env, values);
}

template <class Getter>
jdouble double_result(JNIEnv* env, jobject res, const char* function_name, Getter&& getter) {
    // Starts as kMissingValue and is returned even when the run fails or the getter never sets it,
    // so Java must check res to tell a failure from a real value.
    double value = limnova::kMissingValue;
    run_model_adapter(env, res, function_name, [&](T_RESULT& r) { getter(value, r); });
    return value;
}

}  // namespace

JNIEXPORT jdoubleArray JNICALL EXPORT(jniGetWQConstituentVal)(JNIEnv* env, jclass, jint sd_id, jint constituent_id,
                                                              jint type, jint n, jobject res) {
    // The lambda forwards the ids unchanged. The output vector arrives already sized and filled
    // with missing values by double_array_result, and the getter only writes into it.
    return double_array_result(env, res, __func__, n, [&](std::vector<double>& out, T_RESULT& r) {
        limnova::get_wq_constituent_val(sd_id, constituent_id, type, out, r);
    });
}

JNIEXPORT jdoubleArray JNICALL EXPORT(jniGetWQPathwayVal)(JNIEnv* env, jclass, jint sd_id, jint pathway, jint n,
                                                          jobject res) {
    return double_array_result(env, res, __func__, n, [&](std::vector<double>& out, T_RESULT& r) {
        // Same pattern as the constituent getter: the pathway id is forwarded, and n alone decides
        // the array length.
        limnova::get_wq_pathway_val(sd_id, pathway, out, r);
    });
}

JNIEXPORT jdoubleArray JNICALL EXPORT(jniGetWQDerivedVarVal)(JNIEnv* env, jclass, jint sd_id, jint derived, jint n,
                                                             jobject res) {
    return double_array_result(env, res, __func__, n, [&](std::vector<double>& out, T_RESULT& r) {
        limnova::get_wq_derived_var_val(sd_id, derived, out, r);
    });
}

// Scalar results go through double_result, so no n is passed and the getter writes a single double
// by reference.
JNIEXPORT jdouble JNICALL EXPORT(jniGetWQConstituentValAtJnct)(JNIEnv* env, jclass, jint jn_id, jint constituent_id,
                                                               jobject res) {
    return double_result(env, res, __func__, [&](double& v, T_RESULT& r) {
        limnova::get_wq_constituent_val_at_jnct(jn_id, constituent_id, v, r);
    });
}

JNIEXPORT jdouble JNICALL EXPORT(jniGetWQConstituentValAtReach)(JNIEnv* env, jclass, jint sd_id, jint constituent_id,
                                                                jobject res) {
    return double_result(env, res, __func__, [&](double& v, T_RESULT& r) {
        // Uses the same missing-value default as the other scalar getters when the run fails.
        limnova::get_wq_constituent_val_at_reach(sd_id, constituent_id, v, r);
    });
}

JNIEXPORT jdouble JNICALL EXPORT(jniGetWQConstituentValAtReachEnd)(JNIEnv* env, jclass, jint sd_id,
                                                                   jint constituent_id, jobject res) {
    return double_result(env, res, __func__, [&](double& v, T_RESULT& r) {
        limnova::get_wq_constituent_val_at_reach_end(sd_id, constituent_id, v, r);
    });
}

JNIEXPORT jdouble JNICALL EXPORT(jniGetWQConstituentValAtBoundary)(JNIEnv* env, jclass, jint bc_id,
                                                                   jint constituent_id, jobject res) {
    return double_result(env, res, __func__, [&](double& v, T_RESULT& r) {
        limnova::get_wq_constituent_val_at_boundary(bc_id, constituent_id, v, r);
    });
}

JNIEXPORT jdoubleArray JNICALL EXPORT(jniGetWQConstituentValOutlets)(JNIEnv* env, jclass, jint sd_id,
                                                                     jint constituent_id, jint n, jobject res) {
    return double_array_result(env, res, __func__, n, [&](std::vector<double>& out, T_RESULT& r) {
        // Outlet values come back as an array whose length follows n, not the reservoir's outlet
        // count from the hydro update.
        limnova::get_wq_constituent_val_outlets(sd_id, constituent_id, out, r);
    });
}

JNIEXPORT jdouble JNICALL EXPORT(jniGetWQConstituentValFlowElev)(JNIEnv* env, jclass, jint sd_id, jint constituent_id,
                                                                  jdouble flow, jdouble elevation, jobject res) {
    // flow and elevation pass straight through as doubles. The result is a single value, which
    // stays kMissingValue if the run fails.
    return double_result(env, res, __func__, [&](double& v, T_RESULT& r) {
        limnova::get_wq_constituent_val_flow_elev(sd_id, constituent_id, flow, elevation, v, r);
    });
}

// Hydraulic and control-device results.

JNIEXPORT jdoubleArray JNICALL EXPORT(jniGetHydroVal)(JNIEnv* env, jclass, jint sd_id, jint type, jint which, jint n,
                                                      jobject res) {
    return double_array_result(env, res, __func__, n, [&](std::vector<double>& out, T_RESULT& r) {
        // type and which are forwarded unchanged. As with the other array getters, the length of
        // the returned array follows n through result_length.
        limnova::get_hydro_val(sd_id, type, which, out, r);
    });
}

JNIEXPORT jint JNICALL EXPORT(jniGetNumTCDInletLevels)(JNIEnv* env, jclass, jint sd_id, jint device, jobject res) {
    // Stays 0 if the run fails before the getter writes it, so a failed call reads as a device
    // with no inlet levels unless res is checked.
    jint count = 0;
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::get_num_tcd_inlet_levels(sd_id, device, count, r); });
    return count;
}

JNIEXPORT jdoubleArray JNICALL EXPORT(jniGetTCDInletElevs)(JNIEnv* env, jclass, jint sd_id, jint device, jint n,
                                                           jobject res) {
    // n is supplied by the caller separately from the count that jniGetNumTCDInletLevels returns.
    // The two are linked only through the length check in double_array_result.
    return double_array_result(env, res, __func__, n, [&](std::vector<double>& out, T_RESULT& r) {
        limnova::get_tcd_inlet_elevs(sd_id, device, out, r);
    });
}

JNIEXPORT jdoubleArray JNICALL EXPORT(jniGetWQConstituentValTCDInlets)(JNIEnv* env, jclass, jint sd_id,
                                                                       jint constituent_id, jint device, jint n,
                                                                       jobject res) {
    return double_array_result(env, res, __func__, n, [&](std::vector<double>& out, T_RESULT& r) {
        // Both the constituent and the device are forwarded, and the output array is sized from n
        // like the elevations.
        limnova::get_wq_constituent_val_tcd_inlets(sd_id, constituent_id, device, out, r);
    });
}

JNIEXPORT jdouble JNICALL EXPORT(jniGetWQConstituentValTCDOptimized)(JNIEnv* env, jclass, jint sd_id, jint device,
                                                                     jobject res) {
    return double_result(env, res, __func__, [&](double& v, T_RESULT& r) {
        // Returns one value through double_result, so a failed run yields kMissingValue.
        limnova::get_wq_constituent_val_tcd_optimized(sd_id, device, v, r);
    });
}

JNIEXPORT jdoubleArray JNICALL EXPORT(jniComputeTCDFlows)(JNIEnv* env, jclass, jint sd_id, jint device,
                                                          jint constituent_id, jint n, jdoubleArray min_flows,
                                                          jdoubleArray max_flows, jdouble flow, jdouble target,
                                                          jobject res) {
    // n sizes the output and is also the count read from both min_flows and max_flows, so the
    // three arrays share one length.
    return double_array_result(env, res, __func__, n, [&](std::vector<double>& out, T_RESULT& r) {
        std::vector<jdouble> lo, hi;
        // These reads happen inside the getter, so they run only after the started and length
        // checks have passed. compute_tcd_flows runs only when both reads succeed; otherwise out
        // keeps its missing values.
        if (take_doubles(env, min_flows, n, "Minimum flows", lo, r) && take_doubles(env, max_flows, n, "Maximum flows", hi, r))
            limnova::compute_tcd_flows(sd_id, device, constituent_id, lo, hi, flow, target, out, r);
    });
}
