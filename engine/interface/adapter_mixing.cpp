// Reservoir mixing, entrainment and reach dispersion settings.
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "compute/vertical_mixing.h"
#include "foundation/engine_log.h"
#include "foundation/initial_conditions.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/network_finalisation.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// A real written 12 characters wide with 10 decimals.
void write_log_text_f12_10(std::string_view text, double value) {
    write_log_text2(text, format_real_field(value, 12, 10));
}

// Looks the subdomain up and sets the context "<text><name>"; 0 when unknown.
std::int32_t subdomain_with_context(std::int32_t sd_id, const std::string& context, T_RESULT& result) {
    // The context is set only for a known subdomain; an unknown id returns 0 and leaves the
    // lookup's error in the result.
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return 0;
    set_result_context(result, context + trimmed(vars.wq_subdomain(sd).name));
    return sd;
}

// Every diffusion parameter setter calls this, so after any change of parameters the surface-mix
// values start at 0 and min_dz at -1.
void reset_diffusion_work_values(T_WQ_SUBDOMAIN& s) {
    s.surface_mix_dz = 0.0;
    s.surface_mix_depth = 0.0;
    s.min_dz = -1.0;
}

// The element a boundary flows into, for the entrainment log line.
std::string downstream_name(const T_BOUNDARY_CONDITION& bc) {
    // ds_elem_idx indexes the junction array or the subdomain array, as ds_is_jnct chooses; an
    // index outside that array, such as 0, gives "(none)".
    const std::int32_t d = bc.ds_elem_idx;
    if (bc.ds_is_jnct && d >= 1 && d <= vars.junction.size()) return trimmed(vars.junction(d).name);
    if (!bc.ds_is_jnct && d >= 1 && d <= vars.wq_subdomain.size()) return trimmed(vars.wq_subdomain(d).name);
    return "(none)";
}

}  // namespace

void set_res_vert_mixing_method(std::int32_t sd_id, std::int32_t method, T_RESULT& result) {
    const std::int32_t sd = subdomain_with_context(sd_id, "Setting vertical diffusion method for reservoir: ", result);
    if (sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // The blank log line is written before the method is checked, so it appears even for a refused
    // method.
    write_log_text(" ");
    static const char* const kMethods[] = {" vertical diffusion method: Stability", " vertical diffusion method: Wind",
                                           " vertical diffusion method: Munk and Anderson"};
    // Methods 1 to 3 pick kMethods[method - 1]: 1 Stability, 2 Wind, 3 Munk and Anderson. A
    // refused method leaves vert_diff_method unchanged.
    if (method < 1 || method > 3) {
        const std::string text = "Reservoir vertical diffusion method not recognized for reservoir " + trimmed(s.name);
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    write_log_text3("Reservoir ", trimmed(s.name), kMethods[method - 1]);
    // The method is stored only after it has been accepted and logged.
    s.vert_diff_method = method;
    set_result_success(result);
}

void set_dispersion_stability_parameters(std::int32_t sd_id, double ecrit, double a1, double a3, T_RESULT& result) {
    const std::int32_t sd =
        subdomain_with_context(sd_id, "Setting stability method diffusion parameters for reservoir ", result);
    // The short-circuit checks the values only for a known subdomain, and any non-finite value
    // returns before the subdomain changes.
    if (sd < 1 || !require_all_finite({ecrit, a1, a3}, "Parameter value", result)) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // A2 is not an argument; it is logged from the subdomain after set_stability_parameters has
    // run on the other three values.
    set_stability_parameters(s, ecrit, a1, a3);
    reset_diffusion_work_values(s);
    write_log_text_f12_10("  Stability parameter Ecrit: ", ecrit);
    write_log_text_f12_10("  Stability parameter A1: ", a1);
    write_log_text_real("  Stability parameter A2: ", s.stab_a2);
    write_log_text_real("  Stability parameter A3: ", a3);
    set_result_success(result);
}

void set_dispersion_wind_parameters(std::int32_t sd_id, double dz_min, double a1, double az, double dz_max,
                                    T_RESULT& result) {
    const std::int32_t sd = subdomain_with_context(sd_id, "Setting wind method diffusion parameters for reservoir ", result);
    if (sd < 1 || !require_all_finite({dz_min, a1, az, dz_max}, "Parameter value", result)) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    s.wind_dz_min = dz_min;
    s.wind_a1 = a1;
    s.wind_az = az;
    // A dz_max equal to kMissingValue is stored and logged as 1000000.0; any other value is kept,
    // so 50.0 stays 50.0.
    s.wind_dz_max = dz_max == kMissingValue ? 1000000.0 : dz_max;
    reset_diffusion_work_values(s);
    write_log_text_f12_10("  Wind parameter Dz_min: ", dz_min);
    write_log_text_f12_10("  Wind parameter A1: ", a1);
    write_log_text_real("  Wind parameter Az: ", az);
    write_log_text_real("  Wind parameter Dz_max: ", s.wind_dz_max);
    set_result_success(result);
}

void set_dispersion_ma_parameters(std::int32_t sd_id, double a, double b, double c, double dzmin, T_RESULT& result) {
    const std::int32_t sd =
        subdomain_with_context(sd_id, "Setting Munk & Anderson method diffusion parameters for reservoir ", result);
    if (sd < 1 || !require_all_finite({a, b, c, dzmin}, "Parameter value", result)) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // The four Munk and Anderson values are stored as given, with no check beyond finiteness.
    s.ma_a = a;
    s.ma_b = b;
    s.ma_c = c;
    s.ma_dzmin = dzmin;
    reset_diffusion_work_values(s);
    write_log_text_f12_10("  Munk Anderson parameter a: ", a);
    write_log_text_f12_10("  Munk Anderson parameter b: ", b);
    write_log_text_f12_10("  Munk Anderson parameter c: ", c);
    write_log_text_f12_10("  Munk Anderson parameter dzmin: ", dzmin);
    set_result_success(result);
}

void set_res_entrainment(std::int32_t bc_id, double mixing_ratio, double coefficient, double slope,
                         double half_angle_deg, T_RESULT& result) {
    // The boundary is looked up first, so the context can name the inflow only once it is known.
    const std::int32_t b = require_bc(bc_id, result);
    if (b < 1) return;
    T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
    const std::string name = trimmed(bc.name);
    set_result_context(result, "Setting entrainment parameters for reservoir boundary inflow " + name);
    if (!require_all_finite({mixing_ratio, coefficient, slope, half_angle_deg}, "Parameter value", result)) return;
    // The plunge depth divides by the tangent of the half angle.
    if (!(half_angle_deg > 0.0 && half_angle_deg < 90.0)) {
        // Non-finite angles were refused above; here 0 and 90 are refused as well, while 45, for
        // example, passes.
        set_result_error(result, "Stream cross-section half angle " + format_real(half_angle_deg, 3) +
                                     " of inflow " + name + " must lie between 0 and 90 degrees");
        return;
    }
    // The line is logged before the parameters are stored; downstream_name gives "(none)" when the
    // boundary has no valid downstream element.
    write_log_text4("Reservoir ", downstream_name(bc), " uses entrainment for inflow: ", name);
    // set_entrainment_parameters fills bc.entrainment; the slope is then logged from that record,
    // while the other values are logged from the arguments.
    set_entrainment_parameters(bc.entrainment, mixing_ratio, coefficient, slope, half_angle_deg);
    const T_ENTRAINMENT& e = bc.entrainment;
    write_log_text_real("  Initial mixing ratio: ", mixing_ratio);
    write_log_text2("  Entrainment coefficient: ", format_real(coefficient, 8));
    write_log_text2("  Stream slope: ", format_real(e.stream_slope, 6));
    write_log_text_real("  Stream cross-section half angle: ", half_angle_deg);
    set_result_success(result);
}

void set_res_max_inflow_envelope_height(std::int32_t sd_id, double height, T_RESULT& result) {
    const std::int32_t sd =
        subdomain_with_context(sd_id, "Setting inflow maximum envelope restriction for reservoir ", result);
    if (sd < 1 || !require_all_finite({height}, "Parameter value", result)) return;
    // Half the height is stored: a height of 10 gives an inflow_envelope_half_height of 5, though
    // the log shows 10.
    vars.wq_subdomain(sd).inflow_envelope_half_height = height * 0.5;
    write_log_text_real("Inflow envelope height restriction: ", height);
    set_result_success(result);
}

void set_res_max_outflow_envelope_height(std::int32_t sd_id, double height, T_RESULT& result) {
    const std::int32_t sd =
        subdomain_with_context(sd_id, "Setting outflow maximum envelope restriction for reservoir ", result);
    if (sd < 1 || !require_all_finite({height}, "Parameter value", result)) return;
    // Outflows are halved the same way: a height of 6 stores 3.
    vars.wq_subdomain(sd).outflow_envelope_half_height = height * 0.5;
    write_log_text_real("Outflow envelope height restriction: ", height);
    set_result_success(result);
}

void set_res_mix_layer_tolerance(std::int32_t sd_id, double tolerance, T_RESULT& result) {
    const std::int32_t sd = subdomain_with_context(sd_id, "Setting mixed layer tolerance for reservoir ", result);
    if (sd < 1 || !require_all_finite({tolerance}, "Parameter value", result)) return;
    // The tolerance is stored as given once it is known to be finite.
    vars.wq_subdomain(sd).mixed_layer_tolerance = tolerance;
    write_log_text_real("Mixed layer tolerance: ", tolerance);
    set_result_success(result);
}

void set_reach_dispersion_coefs(std::int32_t sd_id, double upstream, double downstream, T_RESULT& result) {
    // No context is set, and the lines are logged before the values reach
    // init_reach_dispersion_coefs.
    init_result(result);
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1 || !require_all_finite({upstream, downstream}, "Parameter value", result)) return;
    write_log_text(" ");
    write_log_text2("Reach: ", trimmed(vars.wq_subdomain(sd).name));
    write_log_text_real("Upstream dispersion coef: ", upstream);
    write_log_text_real("Downstream dispersion coef: ", downstream);
    // Success is not marked here, so the result's final state comes from this call.
    init_reach_dispersion_coefs(sd, upstream, downstream, result);
}

}  // namespace limnova
