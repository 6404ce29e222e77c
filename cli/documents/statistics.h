#pragma once

#include <optional>
#include <vector>

namespace quarn::cli {

// The spread of repeated measurements (scores of repeated runs).
struct Summary {
    std::size_t count = 0;
    double median = 0.0;  // the mean of the two middle values when the count is even
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    // Sample standard deviation over the mean; absent with fewer than two values, where the
    // spread is unknown, and when the mean is 0.
    std::optional<double> coefficientOfVariation;
};

// Summarises `values`; all fields are 0 and the variation absent for an empty list.
Summary summarize(std::vector<double> values);

}  // namespace quarn::cli
