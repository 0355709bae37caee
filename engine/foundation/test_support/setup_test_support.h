// Test support for the set-up procedures: small lists and model fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "foundation/arrays.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova::testing {

inline Array1<double> reals(std::initializer_list<double> values) {
    return array1_of(std::vector<double>(values));
}
inline Array1<std::int32_t> ints(std::initializer_list<std::int32_t> values) {
    return array1_of(std::vector<std::int32_t>(values));
}

template <class T>
std::vector<T> to_vector(const Array1<T>& a) {
    return std::vector<T>(a.begin(), a.end());
}

inline void set_table(T_PAIRED_DATA& table, std::initializer_list<double> x, std::initializer_list<double> y) {
    table.elev = reals(x);
    table.param = reals(y);
    table.n_points = table.elev.size();
}

// Makes `n` default subdomains (and their hydro records) in the model.
inline void make_subdomains(int n) {
    vars.nof_subdomains = n;
    vars.wq_subdomain.create(static_cast<std::size_t>(n));
    vars.hydro_1.create(static_cast<std::size_t>(n));
    vars.hydro_2.create(static_cast<std::size_t>(n));
    vars.hydro_3.create(static_cast<std::size_t>(n));
    vars.hydro_4.create(static_cast<std::size_t>(n));
    vars.hydro_hold.create(n, kSaveSlots);
    for (int i = 1; i <= n; ++i) {
        vars.wq_subdomain(i).hydro_host_1 = &vars.hydro_1(i);
        vars.wq_subdomain(i).hydro_host_2 = &vars.hydro_2(i);
        vars.wq_subdomain(i).hydro_old = &vars.hydro_3(i);
        vars.wq_subdomain(i).hydro_new = &vars.hydro_4(i);
    }
}

inline void name_subdomain(int i, const std::string& name, int type, int cells) {
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(i);
    sd.name = fixed_text(name, kNameLength);
    sd.sd_type = type;
    sd.nof_cells = cells;
}

// Layer elevations of a reservoir from its bottom and thicknesses.
inline void set_layers(int i, double bottom, std::initializer_list<double> thickness) {
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(i);
    sd.length = reals(thickness);
    sd.elevation.create(thickness.size() + 1);
    sd.elevation_avg.create(thickness.size());
    sd.elevation(1) = bottom;
    for (int k = 1; k <= sd.length.size(); ++k) {
        sd.elevation(k + 1) = sd.elevation(k) + sd.length(k);
        sd.elevation_avg(k) = (sd.elevation(k) + sd.elevation(k + 1)) / 2.0;
    }
}

// Constituents by id, named "C<id>".
inline void make_constituents(std::initializer_list<std::int32_t> ids) {
    vars.nof_constituents = static_cast<std::int32_t>(ids.size());
    vars.wq_constituent.create(ids.size());
    vars.wqc_id_map.create(ids.size());
    int i = 1;
    for (const std::int32_t id : ids) {
        vars.wq_constituent(i).id = id;
        vars.wq_constituent(i).name = fixed_text("C" + format_int(id), kNameLength);
        vars.wqc_id_map(i) = id;
        ++i;
    }
}

// The lines of a text without their terminators.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace limnova::testing
