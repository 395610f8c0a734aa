// The value scale of a plot pane.
#include "core/PlotScale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct ScaleCase {
    // Becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores, so it has no spaces.
    const char *name;
    double low, high;
    // Lowest value, highest value and number of ticks, both ends counted: -20000 to 60000 with 5
    // ticks makes four steps of 20000. When low and high are equal, the scale reaches 1 to either
    // side, as in 49999 to 50001.
    plot::Scale want;
};

class NiceScales : public ::testing::TestWithParam<ScaleCase>
{};

TEST_P(NiceScales, RoundLimitsAroundTheValues)
{
    const ScaleCase &c = GetParam();
    const plot::Scale s = plot::NiceScale(c.low, c.high);
    EXPECT_EQ(s, c.want) << s.min << " .. " << s.max << " in " << s.ticks;
    EXPECT_LE(s.min, c.low);
    EXPECT_GE(s.max, c.high);
}

INSTANTIATE_TEST_SUITE_P(Cases, NiceScales,
                         ::testing::Values(ScaleCase{"AMove", -400, 50400, {-20000, 60000, 5}},
                                           ScaleCase{"SmallLag", -37, 112, {-50, 150, 5}},
                                           ScaleCase{"AllNegative", -8120, -7010, {-8500, -7000, 4}},
                                           ScaleCase{"Fractions", 0.12, 0.87, {0, 1, 6}},
                                           ScaleCase{"RestAtZero", 0, 0, {-1, 1, 5}},
                                           ScaleCase{"RestAtAValue", 50000, 50000, {49999, 50001, 5}}),
                         [](const auto &p) { return std::string(p.param.name); });

// What keeps the labels still while a motor moves inside the scale: values that stay
// within it give the same scale again.
TEST(NiceScale, ValuesMovingInsideTheScaleKeepIt)
{
    const plot::Scale first = plot::NiceScale(1200, 48000);
    // Steps of 250 are exact in a double, so the ninth and last value is 50000 itself.
    for (double high = 48000; high <= 50000; high += 250)
        EXPECT_EQ(plot::NiceScale(1200, high), first) << high;
}

TEST(NiceScale, ValuesThatAreNotNumbersGiveAUsableScale)
{
    const plot::Scale s = plot::NiceScale(NAN, NAN);
    // Checked separately because an infinite limit could still pass the comparison below.
    EXPECT_TRUE(std::isfinite(s.min) && std::isfinite(s.max));
    EXPECT_LT(s.min, s.max);
}

}  // namespace
