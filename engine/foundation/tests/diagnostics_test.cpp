/*
 * Tests the engine's diagnostic writers: the total system accounting, the one-line region value
 * texts and the debug listing. A helper fills the shared engine variables with one subdomain of
 * two cells. Each test then compares the log text, the returned text or the result record.
 */
#include "foundation/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine_test_support.h"

namespace limnova {
namespace {

using Diagnostics = testing::EngineTest;

// Two cells of 10 and 30 m3 holding 2 and 4 mg/m3: 40 m3 and 140 mg in all.
void two_cell_model() {
    vars.units_system = 2;
    vars.nof_constituents = 2;
    vars.wq_constituent.create(2);
    vars.wq_constituent(1).name = fixed_text("Water temperature", 80);
    vars.wq_constituent(2).name = fixed_text("Tracer", 80);
    vars.temperature_cidx = 1;
    vars.wq_subdomain.create(1);
    vars.hydro_4.create(1);
    auto& sd = vars.wq_subdomain(1);
    sd.nof_cells = 2;
    sd.hydro_new = &vars.hydro_4(1);
    sd.hydro_new->volume.create(2);
    sd.hydro_new->volume(1) = 10;
    sd.hydro_new->volume(2) = 30;
    // c_new is indexed by cell and then constituent, so the cells hold temperatures 20 and 10 and
    // tracer 2 and 4.
    sd.c_new.create(2, 2);
    sd.c_new(1, 1) = 20;
    sd.c_new(2, 1) = 10;
    sd.c_new(1, 2) = 2;
    sd.c_new(2, 2) = 4;
    vars.total_influx.create(2);
    vars.total_outflux.create(2);
    vars.total_influx(2) = 5;
    vars.total_influx_volume = 1.5;
}

TEST_F(Diagnostics, SystemAccountingBalancesAndResetsTheFluxes) {
    two_cell_model();
    T_RESULT r;
    write_system_accounting(r);
    EXPECT_EQ(r.flag, 0);
    // Totals are volume-weighted: temperature 10·20 + 30·10 = 500 degC m3, and tracer 10·2 + 30·4
    // = 140 mg. The temperature constituent gets degC m3 as its unit, while the tracer gets mg.
    EXPECT_EQ(log_text(),
              " \nTotal System Accounting\nEnd of step values\n"
              "              Volume                40.000000        m3\n"
              "   Water temperature               500.000000   degC m3\n"
              "              Tracer               140.000000        mg\n"
              "Boundary influxes\n"
              "              Volume                 1.500000        m3\n"
              "   Water temperature                 0.000000   degC m3\n"
              "              Tracer                 5.000000        mg\n"
              "Boundary outfluxes\n"
              "              Volume                 0.000000        m3\n"
              "   Water temperature                 0.000000   degC m3\n"
              "              Tracer                 0.000000        mg\n");
    // Writing the accounting resets the influx totals to zero.
    EXPECT_EQ(vars.total_influx(2), 0.0);
    EXPECT_EQ(vars.total_influx_volume, 0.0);
}

TEST_F(Diagnostics, SystemAccountingStopsAtNaN) {
    two_cell_model();
    vars.wq_subdomain(1).c_new(2, 2) = std::nan("");
    T_RESULT r;
    write_system_accounting(r);
    // A NaN total ends the accounting with an error naming the constituent, after its line has
    // shown NaN.
    EXPECT_EQ(r.text(), "RIDizava error: NaN encountered for constituent Tracer");
    EXPECT_NE(log_text().find("NaN        mg\nNaN encountered for constituent Tracer\n"), std::string::npos);
}

TEST_F(Diagnostics, RegionValueLines) {
    vars.nof_wq_regions = 3;
    Array1<std::int32_t> ints;
    ints.create(3);
    ints(2) = -4;
    Array1<double> reals;
    reals.create(3);
    reals(3) = 0.25;
    // The name keeps its leading blanks but loses trailing ones. One value per region follows,
    // integers bare and reals with three decimals.
    EXPECT_EQ(write_region_values_int("  kd   ", ints), "  kd, 0, -4, 0");
    EXPECT_EQ(write_region_values_real("rate", reals), "rate, 0.000, 0.000, 0.250");
    EXPECT_EQ(log_text(), "") << "region values never go to the log";
}

TEST_F(Diagnostics, DebugListing) {
    two_cell_model();
    write_debug_output();
    const std::string text = log_text();
    // The banner is two lines of 77 asterisks around a 24-character title: 78 + 25 + 78 characters
    // with line ends.
    EXPECT_EQ(text.substr(0, 78 + 25 + 78), std::string(77, '*') + "\n***** Debug Output *****\n" + std::string(77, '*') + "\n");
    EXPECT_NE(text.find("Cell volumes\n"), std::string::npos);
    EXPECT_NE(text.find("\n1, 10.000\n2, 30.000\n"), std::string::npos);
    EXPECT_NE(text.find(" \nTracer\n"), std::string::npos);
    EXPECT_NE(text.find("\n1, 2.000\n2, 4.000\n"), std::string::npos);
}

}  // namespace
}  // namespace limnova
