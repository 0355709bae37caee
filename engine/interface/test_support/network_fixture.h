// Test support: a small network built through the adapters, the way the host
// builds it: reach "Upper reach" (id 1, 2 cells) -> junction "Confluence"
// (id 2) -> reservoir "Lake" (id 3, 2 layers), with boundaries 10 (inflow),
// 11 (reach outlet), 12 (lake inflow) and 13 (dam release).
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "adapter.h"
#include "compute/test_support/model_builder.h"

namespace limnova::testing {

// Pads a cell's face list to 12 entries with INT_MAX; face_row({0, 1}) gives 0, 1 and ten INT_MAX
// entries.
inline std::vector<std::int32_t> face_row(std::initializer_list<std::int32_t> faces) {
    std::vector<std::int32_t> row(faces);
    row.resize(12, INT_MAX);
    return row;
}

// Concatenates the rows in order into one flat vector, the row-after-row layout the geometry
// setter takes.
inline std::vector<std::int32_t> rows(std::initializer_list<std::vector<std::int32_t>> list) {
    std::vector<std::int32_t> flat;
    for (const auto& r : list) flat.insert(flat.end(), r.begin(), r.end());
    return flat;
}

// Boundaries and the junction refer to subdomain ids 1 and 3, so build_connections needs
// build_subdomains to have run first.
class NetworkTest : public ModelTest {
protected:
    // units defaults to 2; a test passes 1 for English units. The counts 11 and 4 are the exact
    // lengths of the names.
    void build_subdomains(int units = 2) {
        vars.units_system = units;
        ok([](T_RESULT& r) { set_wq_subdomain_ids({1, 3}, r); });
        ok([](T_RESULT& r) { set_subdomain_name(1, "Upper reach", 11, r); });
        ok([](T_RESULT& r) { set_subdomain_name(3, "Lake", 4, r); });
        // Cells 100 and 300 long; face 1 appears in both cells' lists, so it lies between them.
        ok([](T_RESULT& r) {
            set_subdomain_geo(1, 1, 2, 3, 1, {-1, 0, 0, 1, 1, -1}, rows({face_row({0, 1}), face_row({1, 2})}), {10, 11},
                              {100.0, 300.0}, r);
        });
        ok([](T_RESULT& r) {
            set_subdomain_geo(3, 2, 2, 2, 0, {-1, 0, 1, -1}, rows({face_row({0}), face_row({1})}), {12, 13}, {2.0, 3.0}, r);
        });
        ok([](T_RESULT& r) { set_res_elev_stor_area(3, {100, 0, 102, 20, 105, 50}, {100, 5, 102, 10, 105, 10}, 1, r); });
    }

    void build_connections() {
        ok([](T_RESULT& r) { set_wq_subdomain_junction_ids({2}, r); });
        ok([](T_RESULT& r) { set_junction_name(2, "Confluence", 10, r); });
        ok([](T_RESULT& r) { set_wq_subdomain_boundary_ids({10, 11, 12, 13}, r); });
        const char* names[] = {"Inflow", "Reach outlet", "Lake inflow", "Dam release"};
        // Count 400 is above every name's length.
        for (int i = 0; i < 4; ++i) ok([&](T_RESULT& r) { set_subdomain_boundary_name(10 + i, names[i], 400, r); });
        // The endpoint pairs chain -1, 1, 2, 3, -1 in the header's order, with -1 at the network's
        // two open ends.
        ok([](T_RESULT& r) { set_subdomain_boundary(10, 1, -1, 1, r); });
        ok([](T_RESULT& r) { set_subdomain_boundary(11, 2, 1, 2, r); });
        ok([](T_RESULT& r) { set_subdomain_boundary(12, 3, 2, 3, r); });
        ok([](T_RESULT& r) { set_subdomain_boundary(13, 4, 3, -1, r); });
        ok([](T_RESULT& r) { set_subdomain_junction(2, {11, 12}, r); });
        ok([](T_RESULT& r) { set_wq_region_ids({7}, r); });
    }

    // Subdomains are read by position, so the lake, id 3, is entry 2.
    const T_WQ_SUBDOMAIN& reach() const { return vars.wq_subdomain(1); }
    const T_WQ_SUBDOMAIN& lake() const { return vars.wq_subdomain(2); }
};

}  // namespace limnova::testing
