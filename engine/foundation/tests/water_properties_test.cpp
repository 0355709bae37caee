#include "foundation/water_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "setup_test_support.h"

namespace limnova {
namespace {

using testing::reals;

// Published densities of pure water at one atmosphere (kg/m3).
TEST(WaterDensity, PublishedReferenceValues) {
    struct Case {
        double t, density, tolerance;
    };
    const Case cases[] = {
        {0.0, 999.8426, 0.001},  // the polynomial's constant, exactly below
        {4.0, 999.972, 0.005},   // near the density maximum
        {10.0, 999.702, 0.003},
        {20.0, 998.207, 0.003},
        {25.0, 997.048, 0.003},
    };
    for (const Case& c : cases) EXPECT_NEAR(water_density(c.t), c.density, c.tolerance) << "T = " << c.t;
    EXPECT_EQ(water_density(0.0), 999.842594);
    // The maximum lies near 4 deg C.
    EXPECT_GT(water_density(4.0), water_density(3.0));
    EXPECT_GT(water_density(4.0), water_density(5.0));
}

TEST(WaterDensity, ArrayTakesOnlyWarmWater) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Array1<double> temps = reals({0.0, 4.0, -1.0, nan, 20.0});
    Array1<double> out = reals({7, 7, 7, 7, 7, 7});
    ASSERT_TRUE(water_density_array(out, temps));
    EXPECT_EQ(out(1), 0.0) << "exactly 0 is not above 0";
    EXPECT_NEAR(out(2), water_density(4.0), 1e-9);
    EXPECT_EQ(out(3), 0.0);
    EXPECT_EQ(out(4), 0.0);
    EXPECT_NEAR(out(5), water_density(20.0), 1e-9);
    EXPECT_EQ(out(6), 7.0) << "entries past the temperature list stay";

    Array1<double> short_out = reals({7, 7});
    EXPECT_FALSE(water_density_array(short_out, temps));
    EXPECT_EQ(short_out(1), 7.0);
}

TEST(WaterDensity, SalineWaterMatchesTheEquationOfState) {
    // UNESCO 1981 values at one atmosphere.
    EXPECT_NEAR(water_density_salinity(25.0, 35.0), 1023.343, 0.001);
    EXPECT_NEAR(water_density_salinity(0.0, 35.0), 1028.106, 0.001);
    EXPECT_EQ(water_density_salinity(20.0, 0.0), water_density(20.0));
}

// Oxygen solubility in fresh water at one atmosphere, Standard Methods table (mg/L).
TEST(OxygenSaturation, PublishedReferenceValues) {
    struct Case {
        double t, p, s, expected, tolerance;
    };
    const Case cases[] = {
        {0.0, 1.0, 0.0, 14.621, 0.002},
        {10.0, 1.0, 0.0, 11.288, 0.002},
        {20.0, 1.0, 0.0, 9.09, 0.005},
        {30.0, 1.0, 0.0, 7.559, 0.002},
        {20.0, 1.0, 35.0, 7.4, 0.03},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(do_saturation(c.t, c.p, c.s), c.expected, c.tolerance) << "T = " << c.t << " S = " << c.s;
}

TEST(OxygenSaturation, PressureAndFloor) {
    const double ratio = do_saturation(20.0, 0.85, 0.0) / do_saturation(20.0, 1.0, 0.0);
    EXPECT_LT(ratio, 0.85);
    EXPECT_GT(ratio, 0.84);
    // Vapour pressure above the air pressure: the formula turns negative, the result is 0.
    EXPECT_EQ(do_saturation(85.0, 0.5, 0.0), 0.0);
}

}  // namespace
}  // namespace limnova
