// Writes the metrics of every test document (tests/cli/documents/metrics_cases.h) to
// FOLDER/<case>.prom, for metrics_promtool_test.sh to check with Prometheus's own reader.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "cli/documents/metrics_text.h"
#include "tests/cli/documents/metrics_cases.h"

// Returns 2 for a wrong argument count and 1 for a failed write or an exception.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: metrics_text_dump FOLDER\n");
        return 2;
    }
    try {
        for (const quarn::cli::testing::MetricsCase& c :
             quarn::cli::testing::metricsCases(QUARN_TEST_METRICS_FIXTURES)) {
            // The folder must already exist: opening a stream creates no folders.
            const std::filesystem::path file = std::filesystem::path(argv[1]) / (c.name + ".prom");
            // Binary mode keeps line breaks as metricsText wrote them.
            std::ofstream out(file, std::ios::binary);
            out << quarn::cli::metricsText(c.document, 1798761600.0);
            // A failed open shows up here too, because the stream keeps its failed state through
            // the write. Flushing first brings out errors of bytes still buffered.
            if (!out.flush()) {
                std::fprintf(stderr, "metrics_text_dump: cannot write %s\n", file.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "metrics_text_dump: %s\n", e.what());
        return 1;
    }
    return 0;
}
