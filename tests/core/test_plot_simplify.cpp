// Thinning a plotted line to the points its pixels show.
#include "core/PlotSimplify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

using plot::KeptPoints;
using plot::Pixel;

// Largest vertical distance of a left-out point from the line through the kept ones.
double worstMiss(const std::vector<Pixel> &points, const std::vector<std::size_t> &kept)
{
    double worst = 0;
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        const Pixel &a = points[kept[k]], &b = points[kept[k + 1]];
        for (std::size_t i = kept[k] + 1; i < kept[k + 1]; ++i) {
            const double y = a.y + (b.y - a.y) * (points[i].x - a.x) / (b.x - a.x);
            worst = std::max(worst, std::abs(points[i].y - y));
        }
    }
    return worst;
}

std::vector<Pixel> line(std::initializer_list<double> ys)
{
    std::vector<Pixel> p;
    double x = 0;
    for (double y : ys)
        p.push_back({x++ * 3, y});
    return p;
}

struct ThinCase {
    const char *name;
    std::vector<Pixel> points;
    std::vector<std::size_t> kept;
};

class Thinning : public ::testing::TestWithParam<ThinCase>
{};

TEST_P(Thinning, KeepsTheCornersOnly)
{
    const ThinCase &c = GetParam();
    EXPECT_EQ(KeptPoints(c.points, 0.25), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Thinning,
    ::testing::Values(ThinCase{"Empty", {}, {}}, ThinCase{"OnePoint", line({5}), {0}},
                      ThinCase{"TwoPoints", line({5, 9}), {0, 1}},
                      // A motor at rest: one segment.
                      ThinCase{"AtRest", line({7, 7, 7, 7, 7, 7}), {0, 5}},
                      // Rest, a run at constant speed, rest: the two corners stay.
                      ThinCase{"RestRunRest", line({0, 0, 0, 10, 20, 30, 40, 40, 40}), {0, 2, 6, 8}},
                      // Jitter within the tolerance is not a corner; one sample off by a
                      // pixel is.
                      ThinCase{"JitterAndSpike", line({0, 0.1, -0.1, 0.1, 1, 0, 0}), {0, 3, 4, 5, 6}},
                      // Samples with the same time: both kept, drawn as a vertical step.
                      ThinCase{"SameTime", {{0, 0}, {3, 0}, {3, 10}, {6, 10}, {9, 10}}, {0, 1, 2, 4}}),
    [](const ::testing::TestParamInfo<ThinCase> &c) { return std::string(c.param.name); });

// Whatever the line, every point left out lies within the tolerance of what is drawn, and
// a servo's noisy moves still lose most of their points.
TEST(ThinningRandomLines, NoPointLeftOutLiesFartherThanTheTolerance)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.05);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int round = 0; round < 50; ++round) {
        std::vector<Pixel> points;
        double y = 0, speed = 0;
        for (int i = 0; i < 600; ++i) {
            if (i % 40 == 0)
                speed = pick(random) == 0 ? 0 : (pick(random) - 1.5) * 2;  // rest or a run
            y += speed;
            points.push_back({i * 1.2, y + noise(random)});
        }
        for (double tolerance : {0.25, 1.0}) {
            const std::vector<std::size_t> kept = KeptPoints(points, tolerance);
            ASSERT_GE(kept.size(), 2u);
            EXPECT_EQ(kept.front(), 0u);
            EXPECT_EQ(kept.back(), points.size() - 1);
            for (std::size_t k = 1; k < kept.size(); ++k)
                ASSERT_LT(kept[k - 1], kept[k]);
            EXPECT_LE(worstMiss(points, kept), tolerance + 1e-9) << "round " << round;
            if (tolerance == 1.0) {
                EXPECT_LT(kept.size(), points.size() / 4) << "round " << round;
            }
        }
    }
}

}  // namespace
