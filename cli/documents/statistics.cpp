#include "cli/documents/statistics.h"

#include <algorithm>
#include <cmath>

namespace quarn::cli {

Summary summarize(std::vector<double> values) {
    Summary summary;
    summary.count = values.size();
    if (values.empty()) return summary;

    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    summary.min = values.front();
    summary.max = values.back();
    summary.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;

    double sum = 0.0;
    for (double v : values) sum += v;
    summary.mean = sum / static_cast<double>(n);

    if (n >= 2 && summary.mean != 0.0) {
        // Two passes (mean first, then squared deviations) keep the variance of values that
        // lie close together from cancelling away.
        double squares = 0.0;
        for (double v : values) squares += (v - summary.mean) * (v - summary.mean);
        const double deviation = std::sqrt(squares / static_cast<double>(n - 1));
        summary.coefficientOfVariation = deviation / std::fabs(summary.mean);
    }
    return summary;
}

}  // namespace quarn::cli
