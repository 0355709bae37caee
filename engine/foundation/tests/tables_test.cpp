/*
 * Tests the table routines that turn elevations, storages and areas into one another. Plain arrays
 * go through linear or conic (frustum) interpolation, which on failure print the tables to stdout,
 * log one line and return an empty optional. The per-subdomain lookups choose linear or conic by
 * the subdomain's stor_interp_method. They report failures in a T_RESULT and return kMissingValue.
 * Paired-table validation, interval searches and a partial integer sort are checked at the end.
 */
#include "foundation/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/engine_constants.h"
#include "setup_test_support.h"

namespace limnova {
namespace {

using testing::ints;
using testing::reals;
using testing::set_table;
using testing::to_vector;

// Used both as a value to look up and inside tables, to force the failure paths.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using Tables = testing::EngineTest;

TEST(EngineConstants, PiIsTheEnginesOwnValue) {
    EXPECT_EQ(kEnginePi, 3.1415265359);
    EXPECT_EQ(kEngineHalfPi, 1.57076326795);
}

TEST_F(Tables, LinearInterpolationClampsAndInterpolates) {
    const Array1<double> x = reals({1.0, 2.0, 4.0});
    const Array1<double> y = reals({10.0, 20.0, 40.0});
    // Below the first x the first y is returned, and above the last x the last y; 1.5 lies halfway
    // between 1 and 2, so the result is 15.
    const struct {
        double xin, expected;
    } cases[] = {{0.0, 10.0}, {1.0, 10.0}, {1.5, 15.0}, {2.0, 20.0}, {3.0, 30.0}, {4.0, 40.0}, {9.0, 40.0}};
    for (const auto& c : cases) {
        const auto v = interpolate_linear(x, y, 3, c.xin);
        ASSERT_TRUE(v.has_value()) << c.xin;
        EXPECT_DOUBLE_EQ(*v, c.expected) << c.xin;
    }
    // The row count bounds the upper clamp only.
    EXPECT_DOUBLE_EQ(*interpolate_linear(x, y, 2, 3.0), 20.0);
    // A success writes nothing to the engine log.
    EXPECT_EQ(log_text(), "");
}

TEST_F(Tables, LinearFailureWritesTheTablesAndReturnsNothing) {
    const struct {
        const char* what;
        Array1<double> x, y;
        std::int32_t n;
        double xin;
    } cases[] = {
        {"value not a number", reals({1, 2}), reals({5, 6}), 2, kNaN},
        {"x list holds a NaN", reals({1, kNaN, 3}), reals({5, 6, 7}), 3, 2.0},
        {"row count beyond the list", reals({1, 2}), reals({5, 6}), 3, 1.5},
        {"row count 0", reals({1, 2}), reals({5, 6}), 0, 1.5},
        {"y list shorter than the rows", reals({1, 2, 3}), reals({5, 6}), 3, 2.5},
        {"empty table", reals({}), reals({}), 0, 1.0},
    };
    // Each failure adds exactly one log line, so the expected log grows by one line per call.
    std::string expected_log;
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(interpolate_linear(c.x, c.y, c.n, c.xin).has_value()) << c.what;
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The three printed lines are the x list, the y list and the value asked for.
        EXPECT_EQ(testing::lines_of(out).size(), 3u) << c.what;
        expected_log += "Error in interpolate function\n";
    }
    ::testing::internal::CaptureStdout();
    (void)interpolate_linear(reals({1, 2}), reals({5, 6}), 2, kNaN);
    // Numbers are printed with three decimals, and a NaN as the word NaN.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "x array 1.000 2.000\ny array 5.000 6.000\nxin NaN\n");
    expected_log += "Error in interpolate function\n";
    EXPECT_EQ(log_text(), expected_log);
}

// A reservoir whose equivalent radius grows linearly with elevation: the square
// root of the area goes from 10 at 100 to 30 at 120, so the storage above 100
// is ((10 + h)^3 - 1000) / 3 at height h.
double cone_storage(double z) { return (std::pow(10.0 + (z - 100.0), 3) - 1000.0) / 3.0; }
// The same reservoir upside down: the area shrinks from 900 to 100.
double funnel_storage(double z) { return (27000.0 - std::pow(30.0 - (z - 100.0), 3)) / 3.0; }

// For the widening shape at 105 the area is 15^2 = 225 between rows of 100 and 400. The frustum
// volume 5/3 * (100 + 225 + 150) = 791.67 equals (15^3 - 1000) / 3. Each elevation must also come
// back from its storage.
TEST_F(Tables, ConicStorageIsTheFrustumVolume) {
    const struct {
        const char* shape;
        double (*storage)(double);
        Array1<double> area;
    } shapes[] = {
        {"widening", cone_storage, reals({100.0, 400.0, 900.0})},
        {"narrowing", funnel_storage, reals({900.0, 400.0, 100.0})},
    };
    const Array1<double> elev = reals({100.0, 110.0, 120.0});
    for (const auto& s : shapes) {
        // The storage rows come from the exact shape, so any interpolated point can be checked
        // against the same formula.
        const Array1<double> stor = reals({s.storage(100.0), s.storage(110.0), s.storage(120.0)});
        for (const double z : {100.0, 101.0, 105.0, 110.0, 113.7, 119.9, 120.0}) {
            const auto v = conic_storage_from_elev(elev, stor, s.area, 3, z);
            ASSERT_TRUE(v.has_value());
            EXPECT_NEAR(*v, s.storage(z), 1e-9 * std::max(1.0, s.storage(z))) << s.shape << " z = " << z;
            const auto back = conic_elev_from_storage(elev, stor, s.area, 3, s.storage(z));
            ASSERT_TRUE(back.has_value());
            EXPECT_NEAR(*back, z, 1e-6 * z) << s.shape << " z = " << z;
        }
        // Clamped at both ends.
        EXPECT_EQ(*conic_storage_from_elev(elev, stor, s.area, 3, 90.0), stor(1));
        EXPECT_EQ(*conic_storage_from_elev(elev, stor, s.area, 3, 130.0), stor(3));
        EXPECT_EQ(*conic_elev_from_storage(elev, stor, s.area, 3, -5.0), 100.0);
        EXPECT_EQ(*conic_elev_from_storage(elev, stor, s.area, 3, 1e9), 120.0);
    }
}

// With equal areas the frustum is a prism: 50 * 4 = 200 above storage 0. An area that differs by
// one part in 1e10 must give the same result within 1e-6.
TEST_F(Tables, ConicBetweenEqualAreasIsAPrism) {
    const Array1<double> elev = reals({0.0, 10.0, 20.0});
    const Array1<double> stor = reals({0.0, 500.0, 700.0});
    const struct {
        const char* what;
        Array1<double> area;
        double z, storage;
    } cases[] = {
        {"equal areas", reals({50.0, 50.0, 20.0}), 4.0, 200.0},
        {"nearly equal areas", reals({50.0, 50.0 * (1.0 + 1e-10), 20.0}), 4.0, 200.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(*conic_storage_from_elev(elev, stor, c.area, 3, c.z), c.storage, 1e-6) << c.what;
        const auto z = conic_elev_from_storage(elev, stor, c.area, 3, c.storage);
        ASSERT_TRUE(z.has_value());
        EXPECT_NEAR(*z, c.z, 1e-6) << c.what;
    }
    EXPECT_EQ(*conic_storage_from_elev(elev, stor, reals({50.0, 50.0, 20.0}), 3, 4.0), 200.0);
    // No area on either row: the storage is placed linearly between the rows.
    EXPECT_DOUBLE_EQ(*conic_elev_from_storage(elev, stor, reals({0.0, 0.0, 0.0}), 3, 250.0), 5.0);
    // The row helpers agree with the table procedures.
    EXPECT_DOUBLE_EQ(conic_volume_between(105.0, 100.0, 110.0, 0.0, 100.0, 400.0), cone_storage(105.0));
    EXPECT_NEAR(conic_elev_between(cone_storage(105.0), 100.0, 110.0, 0.0, 100.0, 400.0), 105.0, 1e-6);
    EXPECT_EQ(log_text(), "");
}

// A short area table is read only for intervals where it has both areas. From 0 to 10 the areas
// are 10 and 10, so elevation 5 gives 10 * 5 = 50. Elevation 15 or storage 200 falls in the second
// interval and fails.
TEST_F(Tables, ConicFailuresNeverReadPastTheAreaTable) {
    const Array1<double> elev = reals({0.0, 10.0, 20.0});
    const Array1<double> stor = reals({0.0, 100.0, 300.0});
    const Array1<double> short_area = reals({10.0, 10.0});
    // The first interval has both areas; the second needs a third.
    EXPECT_DOUBLE_EQ(*conic_storage_from_elev(elev, stor, short_area, 3, 5.0), 50.0);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(conic_storage_from_elev(elev, stor, short_area, 3, 15.0).has_value());
    EXPECT_FALSE(conic_elev_from_storage(elev, stor, short_area, 3, 200.0).has_value());
    EXPECT_FALSE(conic_storage_from_elev(elev, stor, short_area, 3, kNaN).has_value());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Each failure prints both tables and then the value asked for, labelled elev or stor by the
    // direction of the lookup.
    EXPECT_EQ(out,
              "elev array 0.000 10.000 20.000\nstor array 0.000 100.000 300.000\nelev 15.000\n"
              "elev array 0.000 10.000 20.000\nstor array 0.000 100.000 300.000\nstor 200.000\n"
              "elev array 0.000 10.000 20.000\nstor array 0.000 100.000 300.000\nelev NaN\n");
    EXPECT_EQ(log_text(),
              "Error in conic interpolate function\nError in conic interpolate function\n"
              "Error in conic interpolate function\n");
}

// One reservoir "Lake" (index 1) with tables; a reach "Creek" (index 2).
class SubdomainTables : public testing::EngineTest {
protected:
    // Lake gets four-row storage and area tables at 100, 102, 105 and 110 with method 1, and
    // layers 2 and 3 thick from 100. No tables are set for Creek here.
    void SetUp() override {
        testing::EngineTest::SetUp();
        testing::make_subdomains(2);
        testing::name_subdomain(1, "Lake", 2, 2);
        testing::name_subdomain(2, "Creek", 1, 3);
        T_WQ_SUBDOMAIN& lake = vars.wq_subdomain(1);
        set_table(lake.elev_storage_data, {100.0, 102.0, 105.0, 110.0}, {0.0, 40.0, 160.0, 460.0});
        set_table(lake.elev_area_data, {100.0, 102.0, 105.0, 110.0}, {10.0, 30.0, 50.0, 70.0});
        lake.stor_interp_method = 1;
        testing::set_layers(1, 100.0, {2.0, 3.0});
    }
    T_WQ_SUBDOMAIN& lake() { return vars.wq_subdomain(1); }
};

TEST_F(SubdomainTables, LinearStorageAndElevationAreInverseOnTheRows) {
    T_RESULT r;
    const T_PAIRED_DATA& t = lake().elev_storage_data;
    for (int k = 1; k <= t.n_points; ++k) {
        // On each row both lookups must return the other column exactly and leave the flag at 0.
        EXPECT_EQ(storage_from_elev(1, t.elev(k), r), t.param(k));
        EXPECT_EQ(r.flag, 0);
        EXPECT_EQ(elev_from_storage(1, t.param(k), r), t.elev(k));
        EXPECT_EQ(r.flag, 0);
    }
    // 101 is halfway from 100 to 102, so the storage is halfway from 0 to 40.
    EXPECT_DOUBLE_EQ(storage_from_elev(1, 101.0, r), 20.0);
    // Storage 100 is halfway from 40 to 160, so the elevation is halfway from 102 to 105; the area
    // there is halfway from 30 to 50.
    EXPECT_DOUBLE_EQ(elev_from_storage(1, 100.0, r), 103.5);
    EXPECT_DOUBLE_EQ(area_from_elev(1, 103.5, r), 40.0);
    EXPECT_DOUBLE_EQ(area_from_storage(1, 100.0, r), 40.0);
    EXPECT_EQ(r.flag, 0);
}

// The layers of a reservoir whose table starts at 100 with thicknesses 2 and 3:
// boundaries 100, 102, 105 and mid-points 101, 103.5.
TEST_F(SubdomainTables, LayerVolumesOfTheLayerTable) {
    EXPECT_EQ(to_vector(lake().elevation), (std::vector<double>{100.0, 102.0, 105.0}));
    EXPECT_EQ(to_vector(lake().elevation_avg), (std::vector<double>{101.0, 103.5}));
    T_RESULT r;
    // A layer's volume is the storage difference of its boundaries: 40 - 0 for layer 1 and 160 -
    // 40 for layer 2.
    EXPECT_DOUBLE_EQ(layer_volume(1, 1, r), 40.0);
    EXPECT_DOUBLE_EQ(layer_volume(1, 2, r), 120.0);
    EXPECT_EQ(r.flag, 0);
    EXPECT_DOUBLE_EQ(area_from_elev(1, 105.0, r), 50.0);
}

TEST_F(SubdomainTables, OtherMethodsGiveZero) {
    // Under method 3 the lookups return 0 and leave the flag at 0. The area from storage then
    // works from elevation 0.
    lake().stor_interp_method = 3;
    T_RESULT r;
    EXPECT_EQ(storage_from_elev(1, 103.0, r), 0.0);
    EXPECT_EQ(elev_from_storage(1, 50.0, r), 0.0);
    EXPECT_EQ(layer_volume(1, 2, r), 0.0);
    EXPECT_EQ(r.flag, 0);
    EXPECT_DOUBLE_EQ(area_from_storage(1, 50.0, r), 10.0) << "the area at elevation 0 is clamped to the first row";
}

TEST_F(SubdomainTables, FailuresNameTheSubdomain) {
    // Conic storage with an area table one row short.
    auto short_area = [] {
        vars.wq_subdomain(1).stor_interp_method = 2;
        set_table(vars.wq_subdomain(1).elev_area_data, {100.0, 102.0, 105.0}, {10.0, 30.0, 50.0});
    };
    // The conic cases use method 2 with the area table a row short, so 107 and storage 300 fall in
    // the last interval, which needs a fourth area. With no storage table, layer 1 fails at
    // 102.000, its top. Index 3 is past the two subdomains made. Creek has no layers, and Lake's
    // layers run only from 1 to 2.
    const struct {
        const char* what;
        void (*prepare)();
        double (*call)(T_RESULT&);
        const char* text;
    } cases[] = {
        {"conic storage, short area table", +short_area,
         [](T_RESULT& r) { return storage_from_elev(1, 107.0, r); },
         "Elevation-storage table of subdomain Lake cannot bracket elevation 107.000"},
        {"conic elevation, short area table", +short_area,
         [](T_RESULT& r) { return elev_from_storage(1, 300.0, r); },
         "Elevation-storage table of subdomain Lake cannot bracket storage 300.000"},
        {"area at NaN", [] {}, [](T_RESULT& r) { return area_from_elev(1, kNaN, r); },
         "Elevation-area table of subdomain Lake cannot bracket elevation NaN"},
        {"storage table never set", [] { vars.wq_subdomain(1).elev_storage_data = T_PAIRED_DATA(); },
         [](T_RESULT& r) { return layer_volume(1, 1, r); },
         "Elevation-storage table of subdomain Lake cannot bracket elevation 102.000"},
        {"unknown subdomain", [] {}, [](T_RESULT& r) { return storage_from_elev(3, 101.0, r); },
         "Elevation tables requested for subdomain index 3, which does not exist"},
        {"layer of a reach", [] {}, [](T_RESULT& r) { return layer_volume(2, 1, r); },
         "Subdomain Creek has no layer elevations (not a reservoir with its tables set)"},
        {"layer beyond the top", [] {}, [](T_RESULT& r) { return layer_volume(1, 3, r); },
         "Layer 3 is outside the layers of subdomain Lake"},
        {"layer 0", [] {}, [](T_RESULT& r) { return layer_volume(1, 0, r); },
         "Layer 0 is outside the layers of subdomain Lake"},
    };
    // Each case rebuilds the fixture and tears it down, so a change made by one prepare does not
    // carry into the next.
    for (const auto& c : cases) {
        SetUp();
        c.prepare();
        T_RESULT r;
        ::testing::internal::CaptureStdout();
        // The table printouts on stdout are caught and dropped. The failure shows as
        // kMissingValue, flag 1, the prefixed text, and the same text as a log line.
        EXPECT_EQ(c.call(r), kMissingValue) << c.what;
        (void)::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.flag, 1) << c.what;
        EXPECT_EQ(r.text(), std::string("RIDizava error: ") + c.text) << c.what;
        const std::string log = log_text();
        EXPECT_NE(log.find(std::string(c.text) + "\n"), std::string::npos) << c.what;
        TearDown();
    }
}

TEST(ValidatePairedTable, RefusesWhatCannotBeInterpolated) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::vector<double> x, y;
        const char* text;  // nullptr: accepted
    } cases[] = {
        {{1.0, 2.0}, {0.0, 0.0}, nullptr},
        {{-5.0, 0.0, 7.5}, {3.0, -1.0, 3.0}, nullptr},
        {{1.0}, {0.0}, "Elevation-area table of subdomain Lake needs at least two rows, has 1"},
        {{}, {}, "Elevation-area table of subdomain Lake needs at least two rows, has 0"},
        {{1.0, 1.0}, {0.0, 1.0}, "Elevation-area table of subdomain Lake is not strictly ascending at row 2"},
        {{1.0, 3.0, 2.0}, {0.0, 1.0, 2.0}, "Elevation-area table of subdomain Lake is not strictly ascending at row 3"},
        {{1.0, 2.0}, {0.0, kNaN}, "Elevation-area table of subdomain Lake has a value that is not a finite number in row 2"},
        {{-inf, 2.0}, {0.0, 1.0}, "Elevation-area table of subdomain Lake has a value that is not a finite number in row 1"},
    };
    for (const auto& c : cases) {
        T_RESULT r;
        set_result_context(r, "Setting tables");
        // A table is accepted when it has at least two rows, strictly rising x and only finite
        // values; y may rise and fall. Row numbers in the texts count from 1. A refusal replaces
        // the record's text, while an accepted table leaves the earlier context in place.
        const bool ok = validate_paired_table(c.x.data(), c.y.data(), static_cast<std::int32_t>(c.x.size()),
                                              "Elevation-area table of subdomain Lake", r);
        EXPECT_EQ(ok, c.text == nullptr);
        EXPECT_EQ(r.text(), std::string("RIDizava error: ") + (c.text ? c.text : "Setting tables"));
    }
    T_RESULT r;
    // Null lists with a row count of 4 are refused too.
    EXPECT_FALSE(validate_paired_table(nullptr, nullptr, 4, "Table", r));
}

TEST(TableSearches, Intervals) {
    const Array1<double> list = reals({1.0, 2.0, 4.0});
    // find_interval gives k with list(k) < x <= list(k+1), and 0 at or below the first entry,
    // above the last, or for NaN. find_interval_clamped gives 1 at or below the first entry, the
    // last interval (2) above the last entry, and 0 for NaN.
    const struct {
        double x;
        std::int32_t interval, clamped;
    } cases[] = {{0.0, 0, 1}, {1.0, 0, 1}, {1.5, 1, 1}, {2.0, 1, 1}, {3.0, 2, 2}, {4.0, 2, 2}, {5.0, 0, 2}, {kNaN, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(find_interval(c.x, list), c.interval) << c.x;
        EXPECT_EQ(find_interval_clamped(c.x, list), c.clamped) << c.x;
    }
    const Array1<double> one = reals({3.0});
    EXPECT_EQ(find_interval_clamped(3.0, one), 1);
    EXPECT_EQ(find_interval_clamped(2.0, one), 1);
    EXPECT_EQ(find_interval_clamped(4.0, one), 0);
    EXPECT_EQ(find_interval(3.0, one), 0);
    // An empty list gives 0 from both searches.
    EXPECT_EQ(find_interval_clamped(1.0, reals({})), 0);
    EXPECT_EQ(find_interval(1.0, reals({})), 0);
    // 0.25 is a quarter of the way from 0 to 1, so the result is a quarter of the way from 2 to 6,
    // which is 3.
    EXPECT_DOUBLE_EQ(interpolate_two_point(0.25, 0.0, 1.0, 2.0, 6.0), 3.0);
}

TEST(TableSearches, SortsTheFirstEntries) {
    const struct {
        std::int32_t n;
        std::vector<std::int32_t> expected;
    } cases[] = {{4, {1, 3, 5, 5}}, {2, {3, 5, 5, 1}}, {1, {5, 3, 5, 1}}, {0, {5, 3, 5, 1}}, {-2, {5, 3, 5, 1}}, {9, {1, 3, 5, 5}}};
    for (const auto& c : cases) {
        Array1<std::int32_t> list = ints({5, 3, 5, 1});
        sort_int_ascending(list, c.n);
        EXPECT_EQ(to_vector(list), c.expected) << "n = " << c.n;
    }
}

}  // namespace
}  // namespace limnova
