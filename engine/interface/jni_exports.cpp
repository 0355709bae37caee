// The engine's JNI exports: each converts its arguments, runs one adapter and
// reports the outcome in the Java result object given last.
#include "quorvel_ridizavacore_RIDizavaAdapter.h"

#include <cstdint>
#include <vector>

#include "adapter.h"
#include "foundation/model.h"
#include "foundation/text.h"
#include "jni_support.h"

using limnova::T_RESULT;
using limnova::jni::HeldString;
using limnova::jni::run_adapter;
using limnova::jni::run_model_adapter;
using limnova::jni::take_booleans;
using limnova::jni::take_double_rows;
using limnova::jni::take_doubles;
using limnova::jni::take_int_rows;
using limnova::jni::take_ints;

// Pastes name onto the JNI prefix for the Java class quorvel.ridizavacore.RIDizavaAdapter. The JVM
// binds each native method by this exact symbol, so renaming an export here also requires renaming
// its Java method.
#define EXPORT(name) Java_quorvel_ridizavacore_RIDizavaAdapter_##name

// Lifecycle and run settings.

JNIEXPORT void JNICALL EXPORT(jniSetLogFilename)(JNIEnv* env, jclass, jstring file_name, jint n_chars, jobject res) {
    // run_adapter takes the Java result object, this function's name from __func__ and a lambda
    // that fills a T_RESULT. The exports up to jniSetRunTimeInfo use run_adapter; every export
    // after them uses run_model_adapter.
    run_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::string name;
        // The Java string is converted with the host's length n_chars. set_log_filename runs only
        // when take_text returns true.
        if (limnova::jni::take_text(env, file_name, n_chars, "Log file name", name, r))
            limnova::set_log_filename(name, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniInit)(JNIEnv* env, jclass, jint units_system, jobject res) {
    // units_system reaches init unchanged, as do the integer settings in the setters that follow.
    run_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::init(units_system, r); });
}

// Each setter in this group passes its jint straight to the matching limnova setter inside the
// lambda.
JNIEXPORT void JNICALL EXPORT(jniSetFlowComputeType)(JNIEnv* env, jclass, jint type, jobject res) {
    run_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_flow_compute_type(type, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetNumThreads)(JNIEnv* env, jclass, jint n_threads, jobject res) {
    run_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_num_threads(n_threads, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetSolutionOrder)(JNIEnv* env, jclass, jint order, jobject res) {
    run_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_solution_order(order, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetConservationType)(JNIEnv* env, jclass, jint type, jobject res) {
    run_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_conservation_type(type, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetResThermalMixing)(JNIEnv* env, jclass, jboolean on, jobject res) {
    // Any nonzero jboolean counts as true, as in every boolean export in this file.
    run_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_res_thermal_mixing(on != JNI_FALSE, r); });
}

JNIEXPORT jstring JNICALL EXPORT(jniGetVersionNum)(JNIEnv* env, jclass, jobject res) {
    // version starts empty and is filled only by get_version_num, so a failed call still returns a
    // Java string built from whatever version holds. The outcome is read from res.
    std::string version;
    run_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::get_version_num(version, r); });
    return limnova::jni::new_java_string(env, version);
}

// Run window.

JNIEXPORT void JNICALL EXPORT(jniSetRunTimeInfo)(JNIEnv* env, jclass, jstring start, jstring end, jdouble hydro_dt,
                                                 jdouble wq_dt, jobject res) {
    // Both strings are taken before the adapter runs and live until this function returns, so the
    // lambda's chars() calls read objects still in scope.
    HeldString start_text(env, start);
    HeldString end_text(env, end);
    // hydro_dt and wq_dt pass through as doubles with no conversion.
    run_adapter(env, res, __func__,
                [&](T_RESULT& r) { limnova::set_run_time_info(start_text.chars(), end_text.chars(), hydro_dt, wq_dt, r); });
}

// Teardown.

JNIEXPORT void JNICALL EXPORT(jniFinalizeCompute)(JNIEnv* env, jclass, jobject res) {
    // A teardown needs a run to end: a second one, or one before jniInit, fails cleanly.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::finalize_compute(r); });
}

JNIEXPORT void JNICALL EXPORT(jniFinalizeInitialization)(JNIEnv* env, jclass, jobject res) {
    // finalize_initialization goes through run_model_adapter, like the teardown above.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::finalize_initialization(r); });
}

// Subdomain network.

JNIEXPORT void JNICALL EXPORT(jniSetWQSubdomainIds)(JNIEnv* env, jclass, jint n, jintArray ids, jobject res) {
    // The id-list exports share one pattern: take_ints copies n ints from the Java array, and the
    // setter runs only when that copy returns true.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> id_list;
        if (take_ints(env, ids, n, "Subdomain ids", id_list, r)) limnova::set_wq_subdomain_ids(id_list, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetSubDomainName)(JNIEnv* env, jclass, jint sd_id, jstring name, jint n_chars,
                                                   jobject res) {
    // Name exports hand the raw chars and n_chars to the adapter. jniSetLogFilename, by contrast,
    // converts its text with take_text first.
    HeldString text(env, name);
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_subdomain_name(sd_id, text.chars(), n_chars, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetSubDomainGeo)(JNIEnv* env, jclass, jint sd_id, jint type, jint n_cells,
                                                  jint n_faces, jint n_internal_faces, jobjectArray face_cells,
                                                  jobjectArray cell_faces, jintArray bc_ids, jdoubleArray lengths,
                                                  jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        // The counts are checked before any array is taken, so the row counts below, including
        // n_faces - n_internal_faces, come only from accepted counts.
        if (!limnova::geometry_counts_allowed(type, n_cells, n_faces, n_internal_faces, r)) return;
        std::vector<jint> fc, cf, ids;
        std::vector<jdouble> cell_lengths;
        // Chained with &&, conversion stops at the first failure, and set_subdomain_geo runs only
        // when all four succeed. face_cells has n_faces rows of 2, cell_faces has n_cells rows of
        // 12, and lengths has one value per cell.
        if (take_int_rows(env, face_cells, n_faces, 2, "Face cells", fc, r) &&
            take_int_rows(env, cell_faces, n_cells, 12, "Cell faces", cf, r) &&
            take_ints(env, bc_ids, n_faces - n_internal_faces, "Boundary ids", ids, r) &&
            take_doubles(env, lengths, n_cells, "Cell lengths", cell_lengths, r))
            limnova::set_subdomain_geo(sd_id, type, n_cells, n_faces, n_internal_faces, fc, cf, ids, cell_lengths, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetReachRoutingInfo)(JNIEnv* env, jclass, jint sd_id, jint method, jobject res) {
    // sd_id and method reach set_reach_routing_info unchanged.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_reach_routing_info(sd_id, method, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetResElevStorArea)(JNIEnv* env, jclass, jint sd_id, jint n_stor,
                                                     jobjectArray elev_stor, jint n_area, jobjectArray elev_area,
                                                     jint interp_method, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jdouble> stor, area;
        // Each table holds n rows of two values. The area table is converted only after the
        // storage table succeeds.
        if (take_double_rows(env, elev_stor, n_stor, 2, "Elevation-storage table", stor, r) &&
            take_double_rows(env, elev_area, n_area, 2, "Elevation-area table", area, r))
            limnova::set_res_elev_stor_area(sd_id, stor, area, interp_method, r);
    });
}

// Boundaries, junctions and water-quality regions.

JNIEXPORT void JNICALL EXPORT(jniSetWQSubdomainBoundaryIds)(JNIEnv* env, jclass, jint n, jintArray ids, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> id_list;
        // Boundary ids follow the same id-list pattern as the subdomain ids.
        if (take_ints(env, ids, n, "Boundary ids", id_list, r)) limnova::set_wq_subdomain_boundary_ids(id_list, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetSubDomainBoundaryName)(JNIEnv* env, jclass, jint bc_id, jstring name,
                                                           jint n_chars, jobject res) {
    HeldString text(env, name);
    // The boundary name goes to the adapter together with its host length n_chars.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_subdomain_boundary_name(bc_id, text.chars(), n_chars, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetSubDomainBoundary)(JNIEnv* env, jclass, jint bc_id, jint type, jintArray elements,
                                                       jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> ids;
        // Exactly two ids are taken. ids[0] is passed as upstream and ids[1] as downstream, and
        // both are read only after take_ints returns true.
        if (take_ints(env, elements, 2, "Upstream and downstream element ids", ids, r))
            limnova::set_subdomain_boundary(bc_id, type, ids[0], ids[1], r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetDistToResDam)(JNIEnv* env, jclass, jint bc_id, jdouble distance, jobject res) {
    // distance reaches the adapter as given.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_dist_to_res_dam(bc_id, distance, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetWQSubdomainJunctionIds)(JNIEnv* env, jclass, jint n, jintArray ids, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> id_list;
        // Junction ids follow the id-list pattern.
        if (take_ints(env, ids, n, "Junction ids", id_list, r)) limnova::set_wq_subdomain_junction_ids(id_list, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetJunctionName)(JNIEnv* env, jclass, jint jn_id, jstring name, jint n_chars,
                                                  jobject res) {
    HeldString text(env, name);
    // The junction name is passed raw with n_chars, like the other names.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_junction_name(jn_id, text.chars(), n_chars, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetSubDomainJunction)(JNIEnv* env, jclass, jint jn_id, jint n, jintArray bc_ids,
                                                       jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> ids;
        // The junction's n boundary ids are copied, and set_subdomain_junction gets the whole
        // list.
        if (take_ints(env, bc_ids, n, "Junction boundary ids", ids, r)) limnova::set_subdomain_junction(jn_id, ids, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetWQRegionIds)(JNIEnv* env, jclass, jint n, jintArray ids, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> id_list;
        // Region ids follow the id-list pattern.
        if (take_ints(env, ids, n, "Region ids", id_list, r)) limnova::set_wq_region_ids(id_list, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetWQSubdomainRegion)(JNIEnv* env, jclass, jint sd_id, jint region_id, jobject res) {
    // Both ids pass through unchanged to set_wq_subdomain_region.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_wq_subdomain_region(sd_id, region_id, r); });
}

// Meteorological stations.

JNIEXPORT void JNICALL EXPORT(jniSetMetStationIds)(JNIEnv* env, jclass, jint n, jintArray ids, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> id_list;
        // Met station ids follow the id-list pattern.
        if (take_ints(env, ids, n, "Met station ids", id_list, r)) limnova::set_met_station_ids(id_list, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetMetStationName)(JNIEnv* env, jclass, jint ms_id, jstring name, jint n_chars,
                                                    jobject res) {
    HeldString text(env, name);
    // The station name is passed raw with n_chars.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_met_station_name(ms_id, text.chars(), n_chars, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetWQSubdomainMetStation)(JNIEnv* env, jclass, jint sd_id, jint ms_id, jobject res) {
    // sd_id and ms_id pass through unchanged.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_wq_subdomain_met_station(sd_id, ms_id, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetMetDataConstant)(JNIEnv* env, jclass, jint ms_id, jint code, jdouble value,
                                                     jobject res) {
    // code and value pass through as given.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_met_data_constant(ms_id, code, value, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetMetDataTimeSeries)(JNIEnv* env, jclass, jint ms_id, jint code, jint n,
                                                       jdoubleArray values, jint data_type, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jdouble> series;
        // n values are copied; code and data_type reach the adapter with the series only after the
        // copy succeeds.
        if (take_doubles(env, values, n, "Met series", series, r))
            limnova::set_met_data_time_series(ms_id, code, series, data_type, r);
    });
}

// Initial conditions and boundary concentrations.

JNIEXPORT void JNICALL EXPORT(jniSetICInterpMethod)(JNIEnv* env, jclass, jint sd_type, jint method, jobject res) {
    // sd_type and method pass through unchanged.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_ic_interp_method(sd_type, method, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetICReservoir)(JNIEnv* env, jclass, jint sd_id, jint constituent_id, jint n,
                                                 jdoubleArray x, jdoubleArray values, jboolean by_depth, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jdouble> xs, ys;
        // Elevations and values must each hold n entries, one value per elevation. by_depth
        // becomes a bool.
        if (take_doubles(env, x, n, "Initial profile elevations", xs, r) &&
            take_doubles(env, values, n, "Initial profile values", ys, r))
            limnova::set_ic_reservoir(sd_id, constituent_id, xs, ys, by_depth != JNI_FALSE, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetICReaches)(JNIEnv* env, jclass, jint constituent_id, jint n, jintArray bc_ids,
                                               jdoubleArray values, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> ids;
        std::vector<jdouble> ys;
        // Boundary ids and initial values share n, giving one initial value per boundary id.
        if (take_ints(env, bc_ids, n, "Boundary ids", ids, r) && take_doubles(env, values, n, "Initial values", ys, r))
            limnova::set_ic_reaches(constituent_id, ids, ys, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetICReach)(JNIEnv* env, jclass, jint sd_id, jint constituent_id, jdouble value,
                                             jobject res) {
    // A single value for one reach and one constituent, passed as given.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_ic_reach(sd_id, constituent_id, value, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetICJunction)(JNIEnv* env, jclass, jint jn_id, jint constituent_id, jdouble value,
                                                jobject res) {
    // The junction counterpart of jniSetICReach.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_ic_junction(jn_id, constituent_id, value, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetBoundaryConcConstant)(JNIEnv* env, jclass, jint bc_id, jint constituent_id,
                                                          jdouble value, jobject res) {
    // A constant concentration for one boundary and one constituent.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_boundary_conc_constant(bc_id, constituent_id, value, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetBoundaryConcAmbient)(JNIEnv* env, jclass, jint bc_id, jint constituent_id,
                                                         jint option, jobject res) {
    // option passes through unchanged.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_boundary_conc_ambient(bc_id, constituent_id, option, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetBoundaryConcTS)(JNIEnv* env, jclass, jint bc_id, jint constituent_id, jint n,
                                                    jdoubleArray values, jint data_type, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jdouble> series;
        // The boundary series follows the same path as the met series: n values copied, then the
        // adapter with data_type.
        if (take_doubles(env, values, n, "Boundary series", series, r))
            limnova::set_boundary_conc_ts(bc_id, constituent_id, series, data_type, r);
    });
}

// Reservoir mixing, entrainment and reach dispersion settings.

JNIEXPORT void JNICALL EXPORT(jniSetResVertMixingMethod)(JNIEnv* env, jclass, jint sd_id, jint method, jobject res) {
    // sd_id and method pass through unchanged.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_res_vert_mixing_method(sd_id, method, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetDispersionStabilityParameters)(JNIEnv* env, jclass, jint sd_id, jdouble ecrit,
                                                                   jdouble a1, jdouble a3, jobject res) {
    // ecrit, a1 and a3 pass through as doubles.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_dispersion_stability_parameters(sd_id, ecrit, a1, a3, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetDispersionWindParameters)(JNIEnv* env, jclass, jint sd_id, jdouble dz_min,
                                                              jdouble a1, jdouble az, jdouble dz_max, jobject res) {
    // The four wind parameters pass through in the order dz_min, a1, az, dz_max.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_dispersion_wind_parameters(sd_id, dz_min, a1, az, dz_max, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetDispersionMAParameters)(JNIEnv* env, jclass, jint sd_id, jdouble a, jdouble b,
                                                            jdouble c, jdouble dzmin, jobject res) {
    // The four parameters pass through in the order a, b, c, dzmin.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_dispersion_ma_parameters(sd_id, a, b, c, dzmin, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetResEntrainment)(JNIEnv* env, jclass, jint bc_id, jdouble mixing_ratio,
                                                    jdouble coefficient, jdouble slope, jdouble half_angle,
                                                    jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        // The four entrainment values pass through, keyed by boundary id rather than subdomain id.
        limnova::set_res_entrainment(bc_id, mixing_ratio, coefficient, slope, half_angle, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetResMaxInflowEnvelopeHeight)(JNIEnv* env, jclass, jint sd_id, jdouble height,
                                                                jobject res) {
    // The inflow and outflow envelope exports differ only in the setter they call.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_res_max_inflow_envelope_height(sd_id, height, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetResMaxOutflowEnvelopeHeight)(JNIEnv* env, jclass, jint sd_id, jdouble height,
                                                                 jobject res) {
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_res_max_outflow_envelope_height(sd_id, height, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetResMixLayerTolerance)(JNIEnv* env, jclass, jint sd_id, jdouble tolerance,
                                                          jobject res) {
    // tolerance passes through as a double.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_res_mix_layer_tolerance(sd_id, tolerance, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetReachDispersionCoefs)(JNIEnv* env, jclass, jint sd_id, jdouble upstream,
                                                          jdouble downstream, jobject res) {
    // Upstream and downstream coefficients pass through in that order.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_reach_dispersion_coefs(sd_id, upstream, downstream, r); });
}

// Mass injections.

JNIEXPORT void JNICALL EXPORT(jniSetMassInjectionIds)(JNIEnv* env, jclass, jint n, jintArray ids, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> id_list;
        // Mass injection ids follow the id-list pattern.
        if (take_ints(env, ids, n, "Mass injection ids", id_list, r)) limnova::set_mass_injection_ids(id_list, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetMIGeometryReach)(JNIEnv* env, jclass, jint mi_id, jint sd_id, jboolean evenly,
                                                     jint cell, jobject res) {
    // evenly becomes a bool; cell passes through as given.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_mi_geometry_reach(mi_id, sd_id, evenly != JNI_FALSE, cell, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetMIGeometryReservoir)(JNIEnv* env, jclass, jint mi_id, jint sd_id,
                                                         jboolean by_depth, jdouble value, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        // by_depth becomes a bool, and value passes through as a double.
        limnova::set_mi_geometry_reservoir(mi_id, sd_id, by_depth != JNI_FALSE, value, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetMIGeometryJnct)(JNIEnv* env, jclass, jint mi_id, jint jn_id, jobject res) {
    // Ties a mass injection to a junction by their two ids.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_mi_geometry_jnct(mi_id, jn_id, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetMassInjectionConstitIds)(JNIEnv* env, jclass, jint mi_id, jint n,
                                                             jintArray constituent_ids, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> ids;
        // The injection's n constituent ids are copied before the adapter runs.
        if (take_ints(env, constituent_ids, n, "Mass injection constituent ids", ids, r))
            limnova::set_mass_injection_constit_ids(mi_id, ids, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetMIConcConstant)(JNIEnv* env, jclass, jint mi_id, jint constituent_id,
                                                    jdouble value, jobject res) {
    // A constant concentration for one injection and one constituent.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_mi_conc_constant(mi_id, constituent_id, value, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetMIConcTS)(JNIEnv* env, jclass, jint mi_id, jint constituent_id, jint n,
                                              jdoubleArray values, jint data_type, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jdouble> series;
        // The injection series follows the same path as the boundary and met series.
        if (take_doubles(env, values, n, "Mass injection series", series, r))
            limnova::set_mi_conc_ts(mi_id, constituent_id, series, data_type, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniInitializeMassInjections)(JNIEnv* env, jclass, jobject res) {
    // Takes no arguments beyond the result object.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::initialize_mass_injections(r); });
}

// Kinetics libraries, constituents and parameters.

JNIEXPORT void JNICALL EXPORT(jniSetParamFilePath)(JNIEnv* env, jclass, jstring library, jint library_length,
                                                   jstring path, jint path_length, jobject res) {
    // Both strings are held for the whole call, and their host lengths go to the adapter beside
    // them.
    HeldString library_text(env, library);
    HeldString path_text(env, path);
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        limnova::set_param_file_path(library_text.chars(), library_length, path_text.chars(), path_length, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetPathwaysTemperature)(JNIEnv* env, jclass, jboolean on, jobject res) {
    // A reference to the vars field lets set_output_switch write the flag in place. The four
    // switch exports differ only in the field they pass.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_output_switch(limnova::vars.pathways_temperature, on != JNI_FALSE, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetPathwaysGC)(JNIEnv* env, jclass, jboolean on, jobject res) {
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_output_switch(limnova::vars.pathways_gc, on != JNI_FALSE, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetPathwaysNSM1)(JNIEnv* env, jclass, jboolean on, jobject res) {
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_output_switch(limnova::vars.pathways_nsm1, on != JNI_FALSE, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetDerivedVars)(JNIEnv* env, jclass, jboolean on, jobject res) {
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_output_switch(limnova::vars.derived_vars_on, on != JNI_FALSE, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetWQConstituentInfo)(JNIEnv* env, jclass, jint n, jintArray ids, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> id_list;
        // Constituent ids follow the id-list pattern.
        if (take_ints(env, ids, n, "Constituent ids", id_list, r)) limnova::set_wq_constituent_info(id_list, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetWQParameterValuesReal)(JNIEnv* env, jclass, jint id, jint n, jdoubleArray values,
                                                           jdoubleArray seconds, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jdouble> v, s;
        // Values and second values share n, one pair per entry. The second array is converted only
        // after the first succeeds.
        if (take_doubles(env, values, n, "Parameter values", v, r) &&
            take_doubles(env, seconds, n, "Parameter second values", s, r))
            limnova::set_wq_parameter_values_real(id, v, s, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetWQParameterValuesRealSingleRegion)(JNIEnv* env, jclass, jint id, jint region_id,
                                                                       jdouble value, jdouble second, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        // One value and one second value for a single region, passed as given.
        limnova::set_wq_parameter_values_real_single_region(id, region_id, value, second, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetWQParameterValuesInteger)(JNIEnv* env, jclass, jint id, jint n, jintArray values,
                                                              jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> v;
        // Integer parameter values follow the id-list pattern.
        if (take_ints(env, values, n, "Parameter values", v, r)) limnova::set_wq_parameter_values_integer(id, v, r);
    });
}

JNIEXPORT jint JNICALL EXPORT(jniGetNumberWQPathways)(JNIEnv* env, jclass, jobject res) {
    // count starts at 0, so a failed call returns 0 to Java. The outcome is read from res.
    jint count = 0;
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::get_number_wq_pathways(count, r); });
    return count;
}

JNIEXPORT jint JNICALL EXPORT(jniGetNumberWQDerivedVars)(JNIEnv* env, jclass, jobject res) {
    jint count = 0;
    // Same as the pathway count: 0 unless the adapter writes a value.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::get_number_wq_derived_vars(count, r); });
    return count;
}

namespace {

// Shared by the four text getters. It runs getter through run_model_adapter and always returns a
// Java string built from text, which starts empty.
template <class Getter>
jstring text_result(JNIEnv* env, jobject res, const char* function_name, Getter&& getter) {
    std::string text;
    run_model_adapter(env, res, function_name, [&](T_RESULT& r) { getter(text, r); });
    return limnova::jni::new_java_string(env, text);
}

}  // namespace

JNIEXPORT jstring JNICALL EXPORT(jniGetPathwayName)(JNIEnv* env, jclass, jint k, jint length, jobject res) {
    // k and length pass through unchanged. The bool asks for the name when false and the units
    // when true, here and in the derived-variable getters.
    return text_result(env, res, __func__,
                       [&](std::string& t, T_RESULT& r) { limnova::get_pathway_text(k, length, false, t, r); });
}

JNIEXPORT jstring JNICALL EXPORT(jniGetPathwayUnits)(JNIEnv* env, jclass, jint k, jint length, jobject res) {
    return text_result(env, res, __func__,
                       [&](std::string& t, T_RESULT& r) { limnova::get_pathway_text(k, length, true, t, r); });
}

JNIEXPORT jstring JNICALL EXPORT(jniGetDerivedVarName)(JNIEnv* env, jclass, jint k, jint length, jobject res) {
    return text_result(env, res, __func__,
                       [&](std::string& t, T_RESULT& r) { limnova::get_derived_var_text(k, length, false, t, r); });
}

JNIEXPORT jstring JNICALL EXPORT(jniGetDerivedVarUnits)(JNIEnv* env, jclass, jint k, jint length, jobject res) {
    return text_result(env, res, __func__,
                       [&](std::string& t, T_RESULT& r) { limnova::get_derived_var_text(k, length, true, t, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetLightFieldParams)(JNIEnv* env, jclass, jobject res) {
    // Takes no arguments beyond the result object.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_light_field_params(r); });
}

// State save and restore, state overrides.

JNIEXPORT void JNICALL EXPORT(jniSaveState)(JNIEnv* env, jclass, jint slot, jobject res) {
    // slot is the host's 0-based number; save_state rejects values outside its slot range.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::save_state(slot, r); });
}

JNIEXPORT void JNICALL EXPORT(jniRestoreState)(JNIEnv* env, jclass, jint slot, jobject res) {
    // Uses the same slot numbering as jniSaveState.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::restore_state(slot, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetWQConstituentValAll)(JNIEnv* env, jclass, jint constituent_id, jdouble value,
                                                         jobject res) {
    // Overwrites the constituent in every subdomain, or in none when a check fails.
    run_model_adapter(env, res, __func__,
                      [&](T_RESULT& r) { limnova::set_wq_constituent_val_all(constituent_id, value, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetWQConstituentValSubDomain)(JNIEnv* env, jclass, jint constituent_id, jint sd_id,
                                                               jdouble value, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        // Limited to one subdomain.
        limnova::set_wq_constituent_val_subdomain(constituent_id, sd_id, value, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetWQConstituentValCell)(JNIEnv* env, jclass, jint constituent_id, jint sd_id,
                                                          jint cell, jdouble value, jobject res) {
    // cell is the host's 0-based cell index within the subdomain.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        limnova::set_wq_constituent_val_cell(constituent_id, sd_id, cell, value, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetBoundaryInflowDepth)(JNIEnv* env, jclass, jint bc_id, jdouble depth, jobject res) {
    // depth passes through as a double.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_boundary_inflow_depth(bc_id, depth, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetBoundaryTempSource)(JNIEnv* env, jclass, jint bc_id, jdouble heat, jobject res) {
    // heat passes through as a double.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_boundary_temp_source(bc_id, heat, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetMinDz)(JNIEnv* env, jclass, jint sd_id, jdouble dz_min, jobject res) {
    // dz_min passes through as a double.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_min_dz(sd_id, dz_min, r); });
}

// Reservoir outlets and temperature-control devices.

JNIEXPORT void JNICALL EXPORT(jniSetNumResParentOutletElems)(JNIEnv* env, jclass, jint sd_id, jint n, jobject res) {
    // The Java name and the adapter name differ; n passes through unchanged.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_nof_reservoir_parent_outlets(sd_id, n, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetResOutletData)(JNIEnv* env, jclass, jint sd_id, jint outlet, jint n,
                                                   jdoubleArray elevations, jdoubleArray areas, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        // Elevations and areas share n, one area per elevation, for the outlet given.
        std::vector<jdouble> e, a;
        if (take_doubles(env, elevations, n, "Outlet elevations", e, r) &&
            take_doubles(env, areas, n, "Outlet areas", a, r))
            limnova::set_res_outlet_data(sd_id, outlet, e, a, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetResOutletBCData)(JNIEnv* env, jclass, jint sd_id, jint n, jintArray bc_ids,
                                                     jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> ids;
        // The outlet's n boundary ids are copied before the adapter runs.
        if (take_ints(env, bc_ids, n, "Outlet boundary ids", ids, r)) limnova::set_outlet_bc_data(sd_id, ids, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetNumResTCDs)(JNIEnv* env, jclass, jint sd_id, jint n, jobject res) {
    // n passes through unchanged as the device count.
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) { limnova::set_num_res_tcds(sd_id, n, r); });
}

JNIEXPORT void JNICALL EXPORT(jniSetResTCDData)(JNIEnv* env, jclass, jint sd_id, jint device, jintArray outlet_element,
                                                jint n, jdoubleArray elevations, jbooleanArray rectangular,
                                                jdoubleArray heights, jdoubleArray widths, jdoubleArray diameters,
                                                jdouble value, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> oe;
        std::vector<jdouble> e, h, w, d;
        std::vector<std::uint8_t> shape;
        // outlet_element must hold exactly 2 ids. The five inlet arrays each hold n entries, with
        // shapes copied as bytes, and conversion stops at the first failure. oe[0] and oe[1] are
        // read only after all six copies succeed.
        if (take_ints(env, outlet_element, 2, "Outlet element", oe, r) &&
            take_doubles(env, elevations, n, "Inlet elevations", e, r) &&
            take_booleans(env, rectangular, n, "Inlet shapes", shape, r) &&
            take_doubles(env, heights, n, "Inlet heights", h, r) && take_doubles(env, widths, n, "Inlet widths", w, r) &&
            take_doubles(env, diameters, n, "Inlet diameters", d, r))
            limnova::set_res_tcd_data(sd_id, device, oe[0], oe[1], e, shape, h, w, d, value, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniReallocateResTCDData)(JNIEnv* env, jclass, jint sd_id, jint device, jint n,
                                                       jdoubleArray elevations, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jdouble> e;
        // The reallocate and elevation exports take the same n elevations and differ only in the
        // adapter they call.
        if (take_doubles(env, elevations, n, "Inlet elevations", e, r)) limnova::reallocate_res_tcd_data(sd_id, device, e, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetResTCDElev)(JNIEnv* env, jclass, jint sd_id, jint device, jint n,
                                                jdoubleArray elevations, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jdouble> e;
        // n elevations for one device, copied before the adapter runs.
        if (take_doubles(env, elevations, n, "Inlet elevations", e, r)) limnova::set_res_tcd_elev(sd_id, device, e, r);
    });
}

JNIEXPORT void JNICALL EXPORT(jniSetShastaTCDInfo)(JNIEnv* env, jclass, jint sd_id, jint device, jintArray side,
                                                   jintArray lower, jintArray middle, jintArray upper, jobject res) {
    run_model_adapter(env, res, __func__, [&](T_RESULT& r) {
        std::vector<jint> s, l, m, u;
        // The gate counts are fixed: 4 side gates, and 3 each for the lower, middle and upper
        // gates.
        if (take_ints(env, side, 4, "Side gates", s, r) && take_ints(env, lower, 3, "Lower gates", l, r) &&
            take_ints(env, middle, 3, "Middle gates", m, r) && take_ints(env, upper, 3, "Upper gates", u, r))
            limnova::set_shasta_tcd_info(sd_id, device, s, l, m, u, r);
    });
}
