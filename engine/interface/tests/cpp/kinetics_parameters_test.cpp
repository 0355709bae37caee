// Numbered constituent instances and the groups of their parameters.
#include "foundation/kinetics_parameters.h"

#include <gtest/gtest.h>

#include "network_fixture.h"

namespace limnova {
namespace {

using KineticsParameters = testing::NetworkTest;

// Sizes the constituent array and its count to the names, then stores each name padded to
// kNameLength, numbered from 1 in the order given.
void constituents_named(std::initializer_list<const char*> names) {
    vars.wq_constituent.create(names.size());
    vars.nof_constituents = static_cast<std::int32_t>(names.size());
    int i = 1;
    for (const char* n : names) vars.wq_constituent(i++).name = fixed_text(n, kNameLength);
}

// Pads the name to 64 characters and starts the index at 9, so a group that resolve_numbered_group
// leaves alone keeps 9. A numbered group it knows comes back as its base name and a rank, and one
// it cannot match comes back as an empty group with index 0. Trailing padding is trimmed before
// returning.
std::pair<std::string, std::int32_t> group_of(const char* name) {
    std::string group = fixed_text(name, 64);
    std::int32_t index = 9;
    resolve_numbered_group(group, index);
    return {std::string(trim_right(group)), index};
}

// CBOD5, CBOD1 and CBOD2 carry the numbers 5, 1 and 2, which rank 1, 2 and 3 in ascending order.
// So "Carbonaceous BOD 5" resolves to rank 3, and no instance carries 3. Constituent 2, CBOD5, is
// then named by its rank as CBOD3.
TEST_F(KineticsParameters, CarbonaceousBodInstancesAreRankedByTheirNumbers) {
    constituents_named({"DOX", "CBOD5", "CBOD1", "CBOD2"});
    EXPECT_EQ(group_of("Carbonaceous BOD 2"), std::make_pair(std::string("Carbonaceous BOD"), 2));
    EXPECT_EQ(group_of("Carbonaceous BOD 5"), std::make_pair(std::string("Carbonaceous BOD"), 3));
    EXPECT_EQ(group_of("Carbonaceous BOD 3"), std::make_pair(std::string(""), 0));
    EXPECT_EQ(group_of("DAZO Global"), std::make_pair(std::string("DAZO Global"), 9)) << "ordinary groups stay";
    EXPECT_EQ(trim_right(get_kinetics_constituent_name(2)), "CBOD3");
    EXPECT_EQ(trim_right(get_kinetics_constituent_name(3)), "CBOD1");
    EXPECT_EQ(trim_right(get_kinetics_constituent_name(1)), "DOX");
}

// Salinity counts as number 0, so the numbers 7, 0 and 4 rank 3, 1 and 2. GConstituent7 is renamed
// GConstituent3, while Salinity keeps its own name.
TEST_F(KineticsParameters, SalinityIsGeneralConstituentZero) {
    constituents_named({"GConstituent7", "Salinity", "GConstituent4"});
    EXPECT_EQ(group_of("General Constituent 7"), std::make_pair(std::string("General Constituent"), 3));
    EXPECT_EQ(group_of("General Constituent 0"), std::make_pair(std::string("General Constituent"), 1));
    EXPECT_EQ(trim_right(get_kinetics_constituent_name(1)), "GConstituent3");
    EXPECT_EQ(trim_right(get_kinetics_constituent_name(2)), "Salinity");
}

TEST_F(KineticsParameters, EngineParameters) {
    build_subdomains();
    build_connections();
    // Both subdomains join host region 7, which the log lists as region 1, and a one-region
    // setting for region 1 then reaches both of them.
    ok([](T_RESULT& r) { set_wq_subdomain_region(1, 7, r); });
    ok([](T_RESULT& r) { set_wq_subdomain_region(3, 7, r); });
    ok([](T_RESULT& r) { set_engine_real_parameter(kParamDoRecovery, {0.4}, r); });
    EXPECT_EQ(lake().do_recovery_fraction, 0.4);
    EXPECT_EQ(reach().do_recovery_fraction, 0.0) << "only reservoirs take the recovery fraction";
    ok([](T_RESULT& r) { set_engine_real_parameter_one_region(kParamSuspendedSediment, 1, 12.5, r); });
    EXPECT_EQ(reach().suspended_sediment, 12.5);
    EXPECT_EQ(lake().suspended_sediment, 12.5);
    ok([](T_RESULT& r) { set_engine_real_parameter(kParamSedimentTemperature, {12.5}, r); });
    EXPECT_NE(log_text().find("Region 1\n  Sediment temperature 12.500\n  Subdomain Upper reach\n  Subdomain Lake\n"),
              std::string::npos);
    EXPECT_NE(log_text().find("Setting reservoir outlet dissolved oxygen recovery fractions\nRegion 1\n"
                              "  DO Recovery Fraction 0.400\n  Reservoir Lake\n"),
              std::string::npos);
}

}  // namespace
}  // namespace limnova
