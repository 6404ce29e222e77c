#include "cli/documents/statistics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn::cli {
namespace {

TEST(Statistics, SummarisesScores) {
    const struct {
        std::vector<double> values;
        double median, min, max, mean;
        std::optional<double> cv;
    } cases[] = {
        {{}, 0, 0, 0, 0, std::nullopt},
        {{5}, 5, 5, 5, 5, std::nullopt},  // one run: the spread is unknown, not zero
        {{3, 1, 2}, 2, 1, 3, 2, 0.5},     // sample deviation 1 over mean 2
        {{4, 1, 3, 2}, 2.5, 1, 4, 2.5, 0.5163977794943222},  // even count: mean of the middle two
        {{7, 7, 7}, 7, 7, 7, 7, 0.0},
        {{-1, 1}, 0, -1, 1, 0, std::nullopt},  // mean 0: a ratio to it means nothing
        // Values far from 0 and close together: one pass over sums of squares would cancel.
        {{1e9 + 1, 1e9 + 2, 1e9 + 3}, 1e9 + 2, 1e9 + 1, 1e9 + 3, 1e9 + 2, 1.0 / (1e9 + 2)},
        // Scores near the largest double: their sum overflows, their middle and mean do not.
        {{1.6e308, 1.7e308}, 1.65e308, 1.6e308, 1.7e308, 1.65e308, 0.1 / 1.65 / std::sqrt(2.0)},
        {{1.7e308, 1.7e308, 1.7e308}, 1.7e308, 1.7e308, 1.7e308, 1.7e308, 0.0},
    };
    for (const auto& c : cases) {
        const Summary s = summarize(c.values);
        SCOPED_TRACE(::testing::Message() << c.values.size() << " values, first "
                                          << (c.values.empty() ? 0.0 : c.values[0]));
        EXPECT_EQ(s.count, c.values.size());
        EXPECT_DOUBLE_EQ(s.median, c.median);
        EXPECT_DOUBLE_EQ(s.min, c.min);
        EXPECT_DOUBLE_EQ(s.max, c.max);
        EXPECT_DOUBLE_EQ(s.mean, c.mean);
        ASSERT_EQ(s.coefficientOfVariation.has_value(), c.cv.has_value());
        if (c.cv) {
            EXPECT_NEAR(*s.coefficientOfVariation, *c.cv, 1e-12 * (1 + *c.cv));
        }
    }
}

}  // namespace
}  // namespace quarn::cli
