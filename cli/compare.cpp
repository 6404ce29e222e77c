/*
 * Compares the benchmark scores of two or more result documents, each later one against the first.
 * runCompare reads every file through readResultDocument, which validates it and reduces it to
 * scores by phase, a picture hash and a flat map of conditions. compareDocuments then sets the
 * phases side by side, with a bootstrap interval for each ratio, and collects the conditions that
 * differ. comparisonText and comparisonJson only present that result. Documents that cannot be
 * compared raise CompareError, which runCompare turns into a message and the usage status.
 */
#include "cli/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/json_document.h"

namespace quarn::cli {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Blocks whose fields can explain a gap between two results; the time of the run cannot.
void flatten(const json& value, const std::string& prefix,
             std::map<std::string, std::string>& out) {
    // Each leaf gets its full path as key: under the prefix "machine", {"caches": [32, 512]}
    // becomes "machine.caches[0]" = "32" and "machine.caches[1]" = "512". An empty object or array
    // leaves no entry.
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            if (key == "timestampUtc") continue;
            flatten(item, prefix.empty() ? key : prefix + "." + key, out);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            flatten(value[i], prefix + "[" + std::to_string(i) + "]", out);
        }
    } else {
        // Strings are stored bare because dump() would put quotes around them; numbers, booleans
        // and null take their JSON spelling. The string "8" and the number 8 therefore compare as
        // equal.
        out[prefix] = value.is_string() ? value.get<std::string>() : value.dump();
    }
}

std::string format(const char* pattern, double a) {
    // snprintf cuts a longer result to 63 characters and still terminates it, so a huge value
    // cannot overrun the buffer.
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

}  // namespace

ResultDocument readResultDocument(const json& document, const std::string& name) {
    if (!document.is_object()) throw CompareError(name + ": not a quarn result document");
    // A missing version becomes null and fails the integer test below, so it gets its own message,
    // apart from the one for a version that is present but unknown.
    const json version = document.value("schemaVersion", json());
    if (!version.is_number_integer()) {
        throw CompareError(name + ": no schemaVersion: not a result document of this quarn");
    }
    if (!readableSchemaVersion(version)) {
        throw CompareError(name + ": schema version " + version.dump() +
                           " is unknown here (this quarn reads " +
                           std::to_string(kOldestResultSchemaVersion) + " to " +
                           std::to_string(kResultSchemaVersion) + ")");
    }
    if (document.value("mode", std::string()) != "benchmark") {
        throw CompareError(name + ": not the result of a benchmark run (mode \"" +
                           document.value("mode", std::string()) + "\")");
    }
    ResultDocument result;
    result.name = name;
    const json runs = document.value("runs", json::array());
    for (const json& run : runs) {
        // Runs without a numeric score are skipped. A phase enters the map only together with its
        // first score, so no phase in the result has an empty list; the medians and the resampling
        // rely on that.
        if (!run.is_object() || !run.contains("score") || !run["score"].is_number()) continue;
        result.scores[run.value("phase", std::string("main"))].push_back(
            run["score"].get<double>());
    }
    if (result.scores.empty()) throw CompareError(name + ": no completed run to compare");
    const json picture = document.value("picture", json::object());
    result.pictureSha256 =
        picture.is_object() ? picture.value("expectedSha256", std::string()) : "";
    // The block name starts each key, so equal field names in different blocks stay apart. A block
    // the document lacks is skipped, and its fields later show as "(absent)" if the other document
    // has them.
    for (const char* block : {"tool", "library", "machine", "conditions"}) {
        if (document.contains(block)) flatten(document[block], block, result.conditions);
    }
    return result;
}

// Works on its own copy, so sorting leaves the caller's order alone. For 3, 1, 2 the element at
// index 1 of the sorted values gives 2; for 4, 1, 3, 2 those at 1 and 2 average to 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Each round draws as many runs as each side has and takes the ratio of the two medians; the
// spread of these ratios shows how much the result depends on which runs happened to be measured.
// Both vectors must hold at least one score, since size() - 1 would wrap around on an empty one.
Interval bootstrapRatioInterval(const std::vector<double>& base, const std::vector<double>& other) {
    std::mt19937_64 generator(20261224);
    std::vector<double> ratios;
    ratios.reserve(kBootstrapResamples);
    std::vector<double> a(base.size()), b(other.size());
    for (std::uint32_t round = 0; round < kBootstrapResamples; ++round) {
        std::uniform_int_distribution<std::size_t> pickA(0, base.size() - 1),
            pickB(0, other.size() - 1);
        // Both sides draw from the same generator, base first; changing this order would change
        // the intervals reported for the same documents.
        for (double& v : a) v = base[pickA(generator)];
        for (double& v : b) v = other[pickB(generator)];
        const double denominator = median(a);
        // A resample whose base median is 0 has no ratio and is dropped, so there can be fewer
        // ratios than rounds.
        if (denominator > 0.0) ratios.push_back(median(b) / denominator);
    }
    if (ratios.empty()) return {};
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&](double q) {
        // Adding 0.5 before the cast rounds to the nearest index. With all 10000 ratios, q = 0.025
        // gives 249.975 + 0.5, so index 250, and q = 0.975 gives 9749.025 + 0.5, so index 9749.
        // The min keeps the index inside the vector.
        const auto index =
            static_cast<std::size_t>(q * static_cast<double>(ratios.size() - 1) + 0.5);
        return ratios[std::min(index, ratios.size() - 1)];
    };
    return {at(0.025), at(0.975)};
}

std::vector<DocumentComparison> compareDocuments(const std::vector<ResultDocument>& documents) {
    std::vector<DocumentComparison> comparisons;
    if (documents.size() < 2) throw CompareError("compare needs at least two documents");
    const ResultDocument& base = documents.front();
    for (std::size_t d = 1; d < documents.size(); ++d) {
        const ResultDocument& other = documents[d];
        // Scores only mean the same thing for the same workload, and the hash of the correct
        // picture stands for it. One mismatch ends the whole comparison, including the documents
        // already done.
        if (base.pictureSha256 != other.pictureSha256) {
            throw CompareError(other.name + " measured another workload than " + base.name +
                               " (its correct picture differs): the scores cannot be compared");
        }
        DocumentComparison c;
        c.base = base.name;
        c.other = other.name;
        for (const auto& [phase, baseScores] : base.scores) {
            const auto found = other.scores.find(phase);
            // A phase found in only one of the two documents is left out without a message; it is
            // an error only when no phase is shared.
            if (found == other.scores.end()) continue;
            PhaseComparison p;
            p.phase = phase;
            p.baseMedian = median(baseScores);
            p.otherMedian = median(found->second);
            p.baseRuns = baseScores.size();
            p.otherRuns = found->second.size();
            p.ratio = p.baseMedian > 0.0 ? p.otherMedian / p.baseMedian : 0.0;
            p.interval = bootstrapRatioInterval(baseScores, found->second);
            p.enoughRuns = p.baseRuns >= kMinRunsToJudge && p.otherRuns >= kMinRunsToJudge;
            // An interval of 1.02 to 1.08 is significant, one of 0.98 to 1.05 is not, and neither
            // is one that just touches 1. With fewer than kMinRunsToJudge runs on a side the
            // interval is still reported but never judged.
            p.significant = p.enoughRuns && (p.interval.low > 1.0 || p.interval.high < 1.0);
            c.phases.push_back(p);
        }
        if (c.phases.empty()) {
            throw CompareError(other.name + " and " + base.name + " have no phase in common");
        }
        // The first pass covers every key of the base, including those the other document lacks;
        // the second adds only keys the base lacks. Each differing key is thus listed once, the
        // base's keys first, each group in the map's sorted order.
        for (const auto& [key, value] : base.conditions) {
            const auto found = other.conditions.find(key);
            const std::string theirs = found == other.conditions.end() ? "(absent)" : found->second;
            if (theirs != value) c.differences.push_back({key, value, theirs});
        }
        for (const auto& [key, value] : other.conditions) {
            if (base.conditions.count(key) == 0) c.differences.push_back({key, "(absent)", value});
        }
        comparisons.push_back(std::move(c));
    }
    return comparisons;
}

std::string comparisonText(const std::vector<DocumentComparison>& comparisons) {
    std::ostringstream text;
    for (const DocumentComparison& c : comparisons) {
        text << c.other << " against " << c.base << " (higher scores are better)\n";
        for (const PhaseComparison& p : c.phases) {
            text << "  " << p.phase << ": median " << format("%.0f", p.otherMedian) << " against "
                 << format("%.0f", p.baseMedian) << " (" << p.otherRuns << " and " << p.baseRuns
                 << " runs): ratio " << format("%.3f", p.ratio) << ", 95 % interval "
                 << format("%.3f", p.interval.low) << " to " << format("%.3f", p.interval.high)
                 << "\n    ";
            if (!p.enoughRuns) {
                text << "too few runs to judge (at least " << kMinRunsToJudge << " on each side)\n";
            } else if (!p.significant) {
                text << "no significant difference\n";
            } else {
                // Higher scores are better, so a ratio above 1 means faster: 1.05 prints "faster
                // by 5.0 %" and 0.9 prints "slower by 10.0 %".
                text << (p.ratio > 1.0 ? "faster by " : "slower by ")
                     << format("%.1f %%", std::fabs(p.ratio - 1.0) * 100.0) << "\n";
            }
        }
        if (c.differences.empty()) {
            text << "  conditions: the same\n";
        } else {
            text << "  conditions that differ (" << c.differences.size() << "):\n";
            std::size_t shown = 0;
            for (const ConditionDifference& d : c.differences) {
                // The text stops after 20 lines: of 23 differences it prints 20 and then "... and
                // 3 more". The JSON form lists them all.
                if (++shown > 20) {
                    text << "    ... and " << (c.differences.size() - 20) << " more (see --json)\n";
                    break;
                }
                text << "    " << d.key << ": " << d.other << " against " << d.base << "\n";
            }
        }
    }
    return text.str();
}

ordered_json comparisonJson(const std::vector<DocumentComparison>& comparisons) {
    ordered_json out = ordered_json::array();
    for (const DocumentComparison& c : comparisons) {
        ordered_json phases = ordered_json::array();
        for (const PhaseComparison& p : c.phases) {
            // In these braces a list of pairs that each start with a string becomes a JSON object,
            // while the two numbers of interval95 become an array. ordered_json keeps the fields
            // in the order written here.
            phases.push_back({{"phase", p.phase},
                              {"baseMedian", p.baseMedian},
                              {"otherMedian", p.otherMedian},
                              {"baseRuns", p.baseRuns},
                              {"otherRuns", p.otherRuns},
                              {"ratio", p.ratio},
                              {"interval95", {p.interval.low, p.interval.high}},
                              {"enoughRuns", p.enoughRuns},
                              {"significant", p.significant}});
        }
        ordered_json differences = ordered_json::array();
        for (const ConditionDifference& d : c.differences) {
            differences.push_back({{"key", d.key}, {"base", d.base}, {"other", d.other}});
        }
        out.push_back({{"base", c.base},
                       {"other", c.other},
                       {"phases", phases},
                       {"conditionsThatDiffer", differences}});
    }
    // The resample count in the method text is written out by hand, so it has to be changed
    // together with kBootstrapResamples.
    return {{"schemaVersion", kResultSchemaVersion},
            {"mode", "compare"},
            {"method", "percentile bootstrap of the ratio of medians, 10000 resamples"},
            {"comparisons", out}};
}

int runCompare(const std::vector<std::string>& arguments) {
    bool asJson = false;
    std::vector<std::string> files;
    // Options and files may come in any order. The first help or unknown option ends the command
    // at once, before a file is opened.
    for (const std::string& a : arguments) {
        if (a == "--json") {
            asJson = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(
                "Usage: quarn compare [--json] A.json B.json [C.json ...]\n"
                "Compares the scores of result documents (quarn --json), each later one\n"
                "against the first: median ratio, its 95 % bootstrap interval, and the\n"
                "recorded conditions that differ. Higher scores are better.\n",
                stdout);
            return kExitSuccess;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "quarn compare: unknown option %s\n", a.c_str());
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() < 2) {
        std::fputs("quarn compare: give at least two result documents (quarn compare --help)\n",
                   stderr);
        return kExitUsage;
    }
    try {
        std::vector<ResultDocument> documents;
        for (const std::string& file : files) {
            std::ifstream in(file);
            if (!in) {
                std::fprintf(stderr, "quarn compare: cannot read %s\n", file.c_str());
                return kExitFailure;
            }
            json document;
            try {
                // A parse error becomes a CompareError naming the file, so it ends with the usage
                // status like other unsuitable documents; a file that cannot be opened gives the
                // failure status above.
                document = json::parse(in);
            } catch (const json::exception&) {
                throw CompareError(file + ": not JSON");
            }
            documents.push_back(readResultDocument(document, file));
        }
        // Nothing goes to standard output until all documents are read and compared, so a failure
        // on the last one leaves no partial result there.
        const std::vector<DocumentComparison> comparisons = compareDocuments(documents);
        if (asJson) {
            std::fputs(jsonText(comparisonJson(comparisons)).c_str(), stdout);
        } else {
            std::fputs(comparisonText(comparisons).c_str(), stdout);
        }
        return kExitSuccess;
    } catch (const CompareError& e) {
        std::fprintf(stderr, "quarn compare: %s\n", e.what());
        return kExitUsage;
    }
}

}  // namespace quarn::cli
