#include "cli/documents/statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quarn::cli {

Summary summarize(std::vector<double> values) {
    Summary summary;
    summary.count = values.size();
    if (values.empty()) return summary;

    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    summary.min = values.front();
    summary.max = values.back();
    // The middle of two values without their sum, which overflows near the largest double.
    summary.median = n % 2 == 1 ? values[n / 2] : std::midpoint(values[n / 2 - 1], values[n / 2]);

    // Values near the largest double overflow a sum (and the squares below): they are then
    // taken in units of the largest magnitude, which changes nothing for ordinary values.
    const double scale = std::max(std::fabs(summary.min), std::fabs(summary.max));
    const auto meanIn = [&](double unit) {
        double sum = 0.0;
        for (double v : values) sum += v / unit;
        return sum / static_cast<double>(n);
    };
    double unit = 1.0;
    double mean = meanIn(unit);
    if (!std::isfinite(mean) && std::isfinite(scale)) {
        unit = scale;
        mean = meanIn(unit);
    }
    summary.mean = mean * unit;

    if (n >= 2 && mean != 0.0) {
        // Two passes (mean first, then squared deviations) keep the variance of values that
        // lie close together from cancelling away.
        const auto squaresIn = [&](double u, double m) {
            double squares = 0.0;
            for (double v : values) squares += (v / u - m) * (v / u - m);
            return squares;
        };
        double squares = squaresIn(unit, mean);
        if (!std::isfinite(squares) && unit == 1.0 && std::isfinite(scale) && scale > 0.0) {
            unit = scale;
            mean = meanIn(unit);
            squares = squaresIn(unit, mean);
        }
        const double deviation = std::sqrt(squares / static_cast<double>(n - 1));
        summary.coefficientOfVariation = deviation / std::fabs(mean);
    }
    return summary;
}

}  // namespace quarn::cli
