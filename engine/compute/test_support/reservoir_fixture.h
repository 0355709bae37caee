// Test support: one reservoir built directly in the model, with layers of
// equal thickness and plan area, an inflow boundary arriving through a
// junction and the compute log of the test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "foundation/arrays.h"
#include "foundation/model.h"
#include "foundation/text.h"
#include "foundation/water_properties.h"

namespace limnova::testing {

struct LakeShape {
    std::int32_t layers = 10;
    double bottom = 100.0;     // elevation of the bottom
    double thickness = 1.0;    // of every layer
    double area = 1.0e4;       // plan area of every layer
    std::int32_t constituents = 2;  // 1 water temperature, 2 a tracer
    bool temperature = true;
    std::string name = "Lake";
};

class ReservoirTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        vars.units_system = 2;
        vars.gravity = 9.80665;
        vars.flow_compute_type = 1;
        vars.wq_dt = 3600.0;
        vars.res_thermal_mixing = true;
    }

    // The reservoir (subdomain 1) with its four hydro levels full to the top.
    void build_lake(const LakeShape& shape) {
        const std::int32_t n = shape.layers;
        const std::int32_t nc = shape.constituents;
        vars.nof_constituents = nc;
        vars.wq_constituent.create(static_cast<std::size_t>(nc));
        for (std::int32_t c = 1; c <= nc; ++c) {
            vars.wq_constituent(c).id = c;
            vars.wq_constituent(c).flag_1 = true;
        }
        vars.temperature_present = shape.temperature;
        vars.temperature_cidx = shape.temperature ? 1 : 0;

        vars.nof_subdomains = 1;
        vars.wq_subdomain.create(1);
        T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(1);
        sd.name = fixed_text(shape.name, kNameLength);
        sd.id = 3;
        sd.sd_type = 2;
        sd.nof_cells = n;
        sd.nof_faces = n;
        sd.nof_internal_faces = n - 1;
        sd.nof_boundary_faces = 1;
        sd.elevation.create(static_cast<std::size_t>(n + 1));
        sd.elevation_avg.create(static_cast<std::size_t>(n));
        sd.length.create(static_cast<std::size_t>(n));
        for (std::int32_t k = 1; k <= n + 1; ++k) sd.elevation(k) = shape.bottom + (k - 1) * shape.thickness;
        for (std::int32_t k = 1; k <= n; ++k) {
            sd.elevation_avg(k) = 0.5 * (sd.elevation(k) + sd.elevation(k + 1));
            sd.length(k) = shape.thickness;
        }
        sd.c_old.create(n, nc);
        sd.c_new.create(n, nc);
        sd.upstream_jnct_idx = array1_of<std::int32_t>({1});

        for (Array1<T_HYDRO>* level : {&vars.hydro_1, &vars.hydro_2, &vars.hydro_3, &vars.hydro_4}) {
            level->create(1);
            T_HYDRO& h = (*level)(1);
            for (Array1<double>* a : {&h.flow, &h.area, &h.velocity, &h.dispersion}) a->create(static_cast<std::size_t>(n));
            h.volume.create(static_cast<std::size_t>(n));
            for (std::int32_t k = 1; k <= n; ++k) {
                h.volume(k) = shape.area * shape.thickness;
                h.area(k) = shape.area;
            }
            h.nof_active_layers = n;
            h.storage = shape.area * shape.thickness * n;
            h.res_elevation = sd.elevation(n + 1);
        }
        sd.hydro_host_1 = &vars.hydro_1(1);
        sd.hydro_host_2 = &vars.hydro_2(1);
        sd.hydro_old = &vars.hydro_3(1);
        sd.hydro_new = &vars.hydro_4(1);

        // Junction 1 brings boundary 1 into the lake.
        vars.nof_boundaries = 1;
        vars.boundary_condition.create(1);
        T_BOUNDARY_CONDITION& bc = vars.boundary_condition(1);
        bc.name = fixed_text("Lake inflow", kLongTextLength);
        bc.id = 12;
        bc.us_elem_idx = 1;
        bc.us_is_jnct = true;
        bc.ds_elem_idx = 1;
        bc.c.create(static_cast<std::size_t>(nc));
        bc.conc.create(static_cast<std::size_t>(nc));
        bc.entrainment.c.create(static_cast<std::size_t>(nc));
        for (double& v : bc.entrainment.c) v = -1.0;
        vars.nof_junctions = 1;
        vars.junction.create(1);
        T_JUNCTION& jn = vars.junction(1);
        jn.name = fixed_text("Confluence", kNameLength);
        jn.nof_bcs = 1;
        jn.bc_idx = array1_of<std::int32_t>({1});
        jn.c.create(static_cast<std::size_t>(nc));
        jn.jnct_aux = 1000.0;
    }

    T_WQ_SUBDOMAIN& lake() { return vars.wq_subdomain(1); }
    T_HYDRO& old_level() { return *lake().hydro_old; }
    T_HYDRO& new_level() { return *lake().hydro_new; }

    // Sets constituent c of every layer (c_old and c_new) from the bottom up.
    void set_profile(std::int32_t c, const std::vector<double>& values) {
        for (std::int32_t k = 1; k <= static_cast<std::int32_t>(values.size()); ++k) {
            lake().c_old(k, c) = values[static_cast<std::size_t>(k - 1)];
            lake().c_new(k, c) = values[static_cast<std::size_t>(k - 1)];
        }
    }
    void set_uniform(std::int32_t c, double value) {
        set_profile(c, std::vector<double>(static_cast<std::size_t>(lake().nof_cells), value));
    }
    // Temperatures falling linearly from `top` in the top layer to `bottom`.
    void set_linear_temperatures(double bottom, double top) {
        const std::int32_t n = lake().nof_cells;
        std::vector<double> t;
        for (std::int32_t k = 1; k <= n; ++k) t.push_back(bottom + (top - bottom) * (k - 1) / std::max(n - 1, 1));
        set_profile(1, t);
    }

    // The log's lines written so far.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(log_text());
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
};

inline Array1<double> zeros(std::int32_t n) {
    Array1<double> a;
    a.create(static_cast<std::size_t>(n));
    return a;
}

inline double sum(const Array1<double>& a) {
    double s = 0.0;
    for (const double v : a) s += v;
    return s;
}

// The temperature above 4 deg C whose density is rho (bisection on the
// density polynomial, which falls monotonically there).
inline double temperature_of_density(double rho) {
    double lo = 4.0, hi = 40.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (water_density(mid) > rho) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

}  // namespace limnova::testing
