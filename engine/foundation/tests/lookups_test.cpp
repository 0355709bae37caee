/*
 * Checks the id lookups over the engine's global id maps, the plain and masked list searches, the
 * junction-for-boundary searches and the met variable labels. Each test sets up the shared vars
 * state of the EngineTest fixture and ends by comparing the log text, so it also checks which
 * misses write a line and in what order.
 */
#include "foundation/lookups.h"

#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace limnova {
namespace {

using Lookups = testing::EngineTest;

// Fills a 1-based map in order, so {10, -4, 7} gives map(1)=10, map(2)=-4 and map(3)=7.
void fill(Array1<std::int32_t>& map, std::initializer_list<std::int32_t> ids) {
    map.create(ids.size());
    int i = 1;
    for (auto id : ids) map(i++) = id;
}

TEST_F(Lookups, EveryMapWithItsNotFoundLine) {
    struct Case {
        Array1<std::int32_t>* map;
        std::int32_t (*find)(std::int32_t);
        std::int32_t (*quiet)(std::int32_t);
        const char* line;
    };
    // Rows whose quiet lookup is nullptr skip the quiet checks.
    const Case cases[] = {
        {&vars.wqc_id_map, find_constituent_idx, find_constituent_idx_quiet, "Error: constituent id not found "},
        {&vars.sd_id_map, find_sd_idx, find_sd_idx_quiet, "Error: subdomain id not found "},
        {&vars.sdb_id_map, find_sdb_idx, nullptr, "Error: subdomain boundary id not found "},
        {&vars.jnct_id_map, find_jnct_idx, find_jnct_idx_quiet, "Error: subdomain junction id not found "},
        {&vars.wqreg_id_map, find_wqreg_idx, nullptr, "Error: water quality region id not found "},
        {&vars.ms_id_map, find_ms_idx, nullptr, "Error: met station id not found "},
        {&vars.mi_id_map, find_mi_idx, nullptr, "Error: mass injection id not found "},
    };
    // Gets one line, made of the prefix plus the id, for each failing find call, in call order;
    // quiet misses add nothing.
    std::string expected;
    for (const auto& c : cases) {
        // Runs before fill, on a map that was never created, and still logs a miss.
        EXPECT_EQ(c.find(5), -1) << "a map not yet created counts as empty";
        expected += std::string(c.line) + "5\n";
        // The id 7 sits at positions 3 and 5, and 0 is a real id at position 4.
        fill(*c.map, {10, -4, 7, 0, 7});
        EXPECT_EQ(c.find(7), 3) << "the lowest position wins";
        EXPECT_EQ(c.find(-4), 2);
        EXPECT_EQ(c.find(0), 4);
        EXPECT_EQ(c.find(-1), -1);
        expected += std::string(c.line) + "-1\n";
        if (c.quiet) {
            EXPECT_EQ(c.quiet(10), 1);
            EXPECT_EQ(c.quiet(99), -1);
        }
    }
    EXPECT_EQ(log_text(), expected);
}

TEST_F(Lookups, ListSearches) {
    Array1<std::int32_t> list;
    fill(list, {4, 9, 4, 9});
    Array1<flag_t> mask;
    mask.create(4);
    mask(3) = 1;
    mask(4) = 1;
    EXPECT_EQ(find_int_idx(9, list), 2);
    EXPECT_EQ(find_int_idx(5, list), -1);
    // The last argument is how many leading entries are searched: 4 reaches flagged position 3, 2
    // covers only unflagged positions, and 0 or a negative count finds nothing.
    EXPECT_EQ(find_int_idx_masked(4, list, mask, 4), 3) << "a position whose flag is false is passed over";
    EXPECT_EQ(find_int_idx_masked(4, list, mask, 2), -1);
    EXPECT_EQ(find_int_idx_masked(4, list, mask, 0), -1);
    EXPECT_EQ(find_int_idx_masked(9, list, mask, -3), -1);
    EXPECT_EQ(find_int_idx_masked(9, list, mask, 100), 4) << "only the list's own entries are searched";
    Array1<flag_t> short_mask;
    short_mask.create(1);
    EXPECT_EQ(find_int_idx_masked(9, list, short_mask, 4), -1) << "never reads past the mask";
}

TEST_F(Lookups, JunctionsOfABoundary) {
    EXPECT_EQ(find_jnct_of_bc(3), -1);
    vars.junction.create(3);
    vars.nof_junctions = 3;
    fill(vars.junction(2).bc_idx, {5, 3});
    vars.junction(2).nof_bcs = 2;
    fill(vars.junction(3).bc_idx, {3, 8});
    vars.junction(3).nof_bcs = 1;  // only the first entry counts
    // Junction 2 holds 3 as its second entry and is searched first; 8 lies past junction 3's
    // count, so it is missed and logged.
    EXPECT_EQ(find_jnct_of_bc(3), 2);
    EXPECT_EQ(find_jnct_of_bc(8), -1);

    vars.wq_subdomain.create(1);
    // Upstream misses write no log line, since the expected log holds only the two junction lines.
    EXPECT_EQ(find_upstream_jnct_of_bc(1, 3), -1) << "empty upstream list";
    fill(vars.wq_subdomain(1).upstream_jnct_idx, {1, 3, 2});
    // Junctions 3 and 2 both hold boundary 3, and junction 3 comes earlier in {1, 3, 2}.
    EXPECT_EQ(find_upstream_jnct_of_bc(1, 3), 3) << "list order decides";
    EXPECT_EQ(find_upstream_jnct_of_bc(1, 8), -1);
    EXPECT_EQ(find_upstream_jnct_of_bc(4, 3), -1);
    EXPECT_EQ(log_text(),
              "Error: junction not found for boundary condition index 3\n"
              "Error: junction not found for boundary condition index 8\n");
}

TEST_F(Lookups, MetVariableLabels) {
    const char* labels[] = {"Atmospheric pressure (atm)", "Air temperature (deg C)", "Water vapor pressure (mb)",
                            "Solar radiation (W/m2)", "Cloudiness (frac)", "Wind speed (m/s)"};
    for (int code = 1; code <= 6; ++code) {
        std::string label;
        get_met_var_name(code, label);
        EXPECT_EQ(label, fixed_text(labels[code - 1], 80));
    }
    // Codes outside 1-6 leave the label as it was.
    for (int code : {0, 7, -1}) {
        std::string label = "unchanged";
        get_met_var_name(code, label);
        EXPECT_EQ(label, "unchanged");
    }
}

}  // namespace
}  // namespace limnova
