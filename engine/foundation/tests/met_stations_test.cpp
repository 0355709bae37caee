/*
 * Tests met station creation and the range checks on constant met values and on time series. The
 * fixture creates two stations through init_met_stations and names station 1 Alpha, so every range
 * message ends with that name. A failing check sets the result flag and puts the message behind
 * the error prefix in the result text. It also logs the message padded to kLongTextLength plus a
 * newline, and each test rebuilds these lines in case order and compares them with the log text.
 */
#include "foundation/met_stations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/allocation.h"
#include "setup_test_support.h"

namespace limnova {
namespace {

using testing::reals;

class MetStations : public testing::EngineTest {
protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        // Set before init_met_stations, which sizes the station array from this count.
        vars.nof_met_stations = 2;
        T_RESULT r;
        init_met_stations(r);
        ASSERT_EQ(r.flag, 0);
        vars.met_station(1).name = fixed_text("Alpha", kNameLength);
    }
    // The log line of a failed check: the message blank-padded to 400.
    static std::string padded(const std::string& message) { return fixed_text(message, kLongTextLength) + "\n"; }
};

TEST_F(MetStations, CreatesStationsWithSixDefaultVariables) {
    ASSERT_EQ(vars.met_station.size(), 2);
    const T_MET_STATION& s = vars.met_station(2);
    // Station 2 keeps the defaults: a name of kNameLength blanks, id 0, and six zeroed variables
    // with no series allocated.
    EXPECT_EQ(s.name, std::string(kNameLength, ' '));
    EXPECT_EQ(s.id, 0);
    ASSERT_EQ(s.var.size(), 6);
    for (const T_DATA& d : s.var) {
        EXPECT_EQ(d.value, 0.0);
        EXPECT_FALSE(d.is_ts);
        EXPECT_FALSE(d.ts_vals.allocated());
        EXPECT_EQ(d.data_type, 0);
        EXPECT_FALSE(d.is_ambient);
        EXPECT_EQ(d.ambient_option, 0);
    }
    // A zero or negative count still leaves an allocated, empty array, with no error and nothing
    // logged.
    for (const std::int32_t count : {0, -3}) {
        vars.nof_met_stations = count;
        T_RESULT r;
        init_met_stations(r);
        EXPECT_EQ(r.flag, 0);
        EXPECT_TRUE(vars.met_station.allocated());
        EXPECT_EQ(vars.met_station.size(), 0);
    }
    EXPECT_EQ(log_text(), "");
}

TEST_F(MetStations, FailedCreationKeepsItsContext) {
    vars.nof_met_stations = 3;
    // Sixteen bytes are too few for three stations here, and the result text then names the step
    // that failed.
    set_allocation_byte_limit(16);
    T_RESULT r;
    ::testing::internal::CaptureStdout();
    init_met_stations(r);
    (void)::testing::internal::GetCapturedStdout();
    // Lifted at once so the limit reaches no later allocation.
    clear_allocation_byte_limit();
    EXPECT_EQ(r.text(), "RIDizava error: Initializing met station id arrays");
}

TEST_F(MetStations, ConstantValuesAgainstTheirLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each bound itself passes, such as 0.85 and 1.07 for pressure or -30 and 60 for temperature.
    // Values print with three decimals. NaN is not reported, and codes 0 and 7 are not checked
    // against any limit.
    const struct {
        std::int32_t code;
        double value;
        const char* message;  // nullptr: within the limits
    } cases[] = {
        {1, 0.85, nullptr},
        {1, 1.07, nullptr},
        {1, 0.849, "Atmospheric pressure (atm) value 0.849 exceeds minimum allowed 0.850 Met station: Alpha"},
        {1, 101.3, "Atmospheric pressure (atm) value 101.300 exceeds maximum allowed 1.070 Met station: Alpha"},
        {2, -30.0, nullptr},
        {2, 60.0, nullptr},
        {2, 61.0, "Air temperature (deg C) value 61.000 exceeds maximum allowed 60.000 Met station: Alpha"},
        {2, -30.5, "Air temperature (deg C) value -30.500 exceeds minimum allowed -30.000 Met station: Alpha"},
        {3, 55.0, nullptr},
        {3, -0.001, "Water vapor pressure (mb) value -0.001 exceeds minimum allowed 0.000 Met station: Alpha"},
        {4, 1361.0, nullptr},
        {4, 1361.5, "Solar radiation (W/m2) value 1361.500 exceeds maximum allowed 1361.000 Met station: Alpha"},
        {5, 0.0, nullptr},
        {5, 1.0, nullptr},
        {5, 1.01, "Cloudiness (frac) value 1.010 exceeds maximum allowed 1.000 Met station: Alpha"},
        {6, 150.0, nullptr},
        {6, -1.0, "Wind speed (m/s) value -1.000 exceeds minimum allowed 0.000 Met station: Alpha"},
        {2, nan, nullptr},
        {0, 1e9, nullptr},
        {7, -1e9, nullptr},
    };
    std::string expected_log;
    for (const auto& c : cases) {
        T_RESULT r;
        check_met_value(1, c.code, c.value, r);
        if (c.message == nullptr) {
            EXPECT_EQ(r.flag, 0) << c.code << " " << c.value;
            continue;
        }
        // Each reported case adds its padded message to the expected log, in case order.
        EXPECT_EQ(r.flag, 1);
        EXPECT_EQ(r.text(), std::string("RIDizava error: ") + c.message);
        expected_log += padded(c.message);
    }
    EXPECT_EQ(log_text(), expected_log);
}

// Codes 1-3 report the first value out of range, codes 4-6 the last.
TEST_F(MetStations, SeriesReportTheViolationTheirCodeNames) {
    // One message per series, with the 1-based step appended. For example, cloudiness {2.0, -0.5,
    // 0.5} breaks its maximum at step 1, yet step 2 is reported as the last violation. Pressure
    // {0.95, 1.2, 0.5} reports step 2, the first of its two.
    const struct {
        std::int32_t code;
        Array1<double> series;
        const char* message;
    } cases[] = {
        {1, reals({0.95, 1.2, 0.5}), "Atmospheric pressure (atm) value 1.200 exceeds maximum allowed 1.070 Met station: Alpha Time step: 2"},
        {2, reals({70.0, 10.0, -40.0}), "Air temperature (deg C) value 70.000 exceeds maximum allowed 60.000 Met station: Alpha Time step: 1"},
        {3, reals({-1.0, 10.0, 60.0}), "Water vapor pressure (mb) value -1.000 exceeds minimum allowed 0.000 Met station: Alpha Time step: 1"},
        {4, reals({-1.0, 10.0, 1400.0, 5.0}), "Solar radiation (W/m2) value 1400.000 exceeds maximum allowed 1361.000 Met station: Alpha Time step: 3"},
        {5, reals({2.0, -0.5, 0.5}), "Cloudiness (frac) value -0.500 exceeds minimum allowed 0.000 Met station: Alpha Time step: 2"},
        {6, reals({-1.0, 20.0, 200.0}), "Wind speed (m/s) value 200.000 exceeds maximum allowed 150.000 Met station: Alpha Time step: 3"},
        {6, reals({0.0, 150.0}), nullptr},
        {2, reals({}), nullptr},
        {9, reals({-1e9}), nullptr},
    };
    std::string expected_log;
    for (const auto& c : cases) {
        T_RESULT r;
        check_met_series(1, c.code, c.series, r);
        // A series sitting exactly on the wind limits, an empty series and the unchecked code 9
        // report nothing and log nothing.
        if (c.message == nullptr) {
            EXPECT_EQ(r.flag, 0) << c.code;
            continue;
        }
        EXPECT_EQ(r.text(), std::string("RIDizava error: ") + c.message);
        expected_log += padded(c.message);
    }
    EXPECT_EQ(log_text(), expected_log);
}

TEST_F(MetStations, MessagesArePaddedAndStationsChecked) {
    std::string message;
    // The boolean picks the wording: false gives maximum and true gives minimum. The time-step
    // form appends the step after the station name, and both forms pad to kLongTextLength.
    met_range_message_ts(message, 2, 75.0, false, 60.0, 1, 12);
    EXPECT_EQ(message, fixed_text("Air temperature (deg C) value 75.000 exceeds maximum allowed 60.000 Met station: "
                                  "Alpha Time step: 12",
                                  kLongTextLength));
    // Station 2 still has its blank default name, so the text ends right after the station label
    // before padding.
    met_range_message(message, 1, 0.5, true, 0.85, 2);
    EXPECT_EQ(message, fixed_text("Atmospheric pressure (atm) value 0.500 exceeds minimum allowed 0.850 Met station: ",
                                  kLongTextLength));
    // The values 0, 3 and -1 lie outside the two created stations. Both checks reject them with
    // flag 1, and the value check names the bad index in its text.
    for (const std::int32_t bad : {0, 3, -1}) {
        T_RESULT r;
        check_met_value(bad, 1, 1.0, r);
        EXPECT_EQ(r.text(), "RIDizava error: Met station index " + format_int(bad) + " does not exist");
        check_met_series(bad, 1, reals({1.0}), r);
        EXPECT_EQ(r.flag, 1);
    }
}

}  // namespace
}  // namespace limnova
