#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

// The metrics of a result document in the text format of Prometheus (version 0.0.4), for
// node_exporter's textfile collector: the names, labels and HELP texts of the contract in
// docs/stability-and-fleets.md ("Monitoring with Prometheus"), which the alert rules of
// deploy/prometheus/quarn-rules.yml read.
namespace quarn::cli {

// The metrics of one document as the command writes it: a benchmark run (any phases, the
// scaling curve too), a stability test, a processor list, a document of a command that failed
// before it ran, or `quarn summarize --json`'s document of a whole fleet (every node's series
// in one file; the documents of one node name are one node, its latest document describing
// it and each processor's most wrong rows kept; a node without a readable document has no
// series). Every series carries `node`; every metric has its HELP and TYPE lines, in the
// contract's order; a metric without a sample is left out; no sample has a timestamp. When
// the run ended and how long it took come from the document (its conditions' time and its
// runs); a document that does not say (a processor list, a failure before the first run)
// ended at `writtenUnixSeconds` and took 0 s. Label values are escaped as the format requires
// and bytes that are not UTF-8 become U+FFFD. Wrong rows that name no processor (a benchmark's
// never do) are counted under processor="unknown", so that no wrong row goes unalerted. Throws
// std::invalid_argument for a document of another kind (a comparison).
std::string metricsText(const nlohmann::ordered_json& document, double writtenUnixSeconds);

// Writes metricsText(document, now) to `path` whole or not at all, as every file of the command
// is written (writeFileWhole): the text goes to a temporary file in the same folder whose name
// does not end in ".prom", so the collector never reads half a file, and is renamed over
// `path`. Throws FileWriteError naming the path when it cannot be written, and
// std::invalid_argument as metricsText does. The main thread only.
void writeMetricsFile(const std::filesystem::path& path, const nlohmann::ordered_json& document);

}  // namespace quarn::cli
