/*
 * Compares benchmark results, taking the first document as the base for each of the others.
 * Reading reduces a document to the usable scores of each phase, counts of the runs left out, and
 * a flat map of its conditions. compareDocuments then computes, for each shared phase, the ratio
 * of medians with a bootstrap interval, and lists the conditions that differ. Its result is
 * printed either as text or as JSON. Errors travel as exceptions up to runCompare, which reports
 * them and picks the exit status.
 */
#include "cli/documents/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <sstream>

#include "cli/console/terminal_text.h"
#include "cli/documents/json_document.h"
#include "cli/exit_status.h"

namespace quarn::cli {

using nlohmann::json;
using nlohmann::ordered_json;

static_assert(kResultSchemaVersion <= kNewestReadableSchemaVersion,
              "compare reads the documents this quarn writes");

namespace {

// The blocks whose fields can explain a gap between two results; the time of the run cannot.
// The reader bounds the nesting, and so this recursion.
void flatten(const json& value, const std::string& prefix,
             std::map<std::string, std::string>& out) {
    // Each scalar gets a key made of its path: {"machine": {"caches": [32, 64]}} gives
    // machine.caches[0] = 32 and machine.caches[1] = 64. Two documents can then be compared key by
    // key. An empty object or array leaves no entry.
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
        // Strings are stored without JSON quotes, other values as their JSON text, such as true or
        // null.
        out[prefix] = value.is_string() ? value.get<std::string>() : value.dump();
    }
}

// Used twice in readComparable, to keep the blocks while reading and to flatten them afterwards,
// so a block added here takes part in both.
constexpr const char* kConditionBlocks[] = {"tool", "library", "machine", "conditions", "identity"};

// The pattern must hold exactly one conversion, for a double.
std::string format(const char* pattern, double a) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Reads a document through `read` (a file or text) with the plan of a comparison.
template <typename Read>
ResultDocument readComparable(const std::string& name, Read read) {
    // Runs are sorted into phases while the document streams by, so only their scores and counts
    // stay in memory. The callbacks refer to result, runCount and name, and the plan must
    // therefore be used up within this call.
    ResultDocument result;
    result.name = name;
    std::size_t runCount = 0;
    DocumentPlan plan;
    plan.keep("schemaVersion").keep("mode").keep("picture").keep("warnings");
    for (const char* block : kConditionBlocks) plan.keep(block);
    plan.stream("runs", {"phase", "score", "verified"},
                [&](const json& element, const std::string& where) {
                    const DocumentObject run(element, name, where);
                    const std::string phase = run.text("phase");
                    const std::optional<double> score = run.optionalNumber("score");
                    const bool verified = run.flag("verified");
                    // Creates the phase on its first run, even if that run is left out. A phase
                    // with nothing but left-out runs thus stays known, and compareDocuments can
                    // say why it has no scores.
                    PhaseRuns& runs = result.phases[phase];
                    // Tested before the score, so a run that is both unverified and without a
                    // score is counted once, as unverified.
                    if (!verified) {
                        ++runs.unverified;
                    } else if (!score || *score <= 0.0) {
                        // Dropping scores of 0 or less keeps every base median positive, which the
                        // division in compareDocuments relies on.
                        ++runs.withoutScore;
                    } else {
                        runs.scores.push_back(*score);
                    }
                    // Counts the left-out runs too: the check after reading refuses only a
                    // document with no runs at all.
                    ++runCount;
                });
    plan.checkFirst([&](const json& kept) {
        const DocumentObject document(kept, name, "");
        readSchemaVersion(document);
        const std::string mode = document.text("mode");
        if (mode != "benchmark") {
            throw DocumentError(name + ": not the result of a benchmark run (mode \"" +
                                shownText(mode) + "\")");
        }
    });
    const json kept = read(plan);
    const DocumentObject document(kept, name, "");
    result.warnings = readWarnings(document, readSchemaVersion(document));
    if (runCount == 0) throw DocumentError(name + ": no completed run to compare");
    // The expected picture identifies the workload; compareDocuments refuses documents whose
    // values differ.
    result.pictureSha256 = document.object("picture").text("expectedSha256");
    for (const char* block : kConditionBlocks) {
        // A block the document lacks adds no keys, and its fields then show up as "(absent)"
        // against a document that has them.
        if (kept.contains(block)) flatten(kept[block], block, result.conditions);
    }
    return result;
}

// Gives, for example, "2 not verified (the picture was wrong), 1 without a score"; empty when
// nothing was left out.
std::string leftOutText(const PhaseRuns& runs) {
    std::string text;
    if (runs.unverified > 0) {
        text += std::to_string(runs.unverified) + " not verified (the picture was wrong)";
    }
    if (runs.withoutScore > 0) {
        if (!text.empty()) text += ", ";
        text += std::to_string(runs.withoutScore) + " without a score";
    }
    return text;
}

ordered_json warningsJson(const std::vector<DocumentWarning>& warnings) {
    ordered_json out = ordered_json::array();
    for (const DocumentWarning& w : warnings) {
        // The code is always present as a key, and null when the warning has none, so readers need
        // not test for the key.
        out.push_back(
            {{"code", w.code ? ordered_json(*w.code) : ordered_json(nullptr)}, {"text", w.text}});
    }
    return out;
}

// The comparison's own warnings, in the form result documents give theirs.
ordered_json ownWarningsJson(const std::vector<std::string>& warnings) {
    ordered_json out = ordered_json::array();
    for (const std::string& text : warnings) {
        out.push_back({{"code", "runs-left-out"}, {"text", text}});
    }
    return out;
}

// Starts both the success and the failure document, so that the two share their first fields.
ordered_json comparisonHead() {
    return {{"schemaVersion", kResultSchemaVersion},
            {"mode", "compare"},
            {"method", "percentile bootstrap of the ratio of medians, " +
                           std::to_string(kBootstrapResamples) + " resamples"}};
}

}  // namespace

ResultDocument readResultDocument(const std::filesystem::path& file) {
    return readComparable(file.string(),
                          [&](const DocumentPlan& plan) { return readDocumentFile(file, plan); });
}

ResultDocument readResultDocumentText(std::string_view text, const std::string& name) {
    return readComparable(
        name, [&](const DocumentPlan& plan) { return readDocumentText(text, name, plan); });
}

std::optional<std::string> leftOutNote(const ResultDocument& document) {
    // Sums the phases into one PhaseRuns so that leftOut and leftOutText serve for the whole
    // document. With 8 scores kept and 2 runs unverified, the note reads "2 of 10 runs left out: 2
    // not verified (the picture was wrong)", after the document's name.
    PhaseRuns all;
    std::size_t compared = 0;
    for (const auto& [phase, runs] : document.phases) {
        all.unverified += runs.unverified;
        all.withoutScore += runs.withoutScore;
        compared += runs.scores.size();
    }
    if (all.leftOut() == 0) return std::nullopt;
    return document.name + ": " + std::to_string(all.leftOut()) + " of " +
           plural(all.leftOut() + compared, "run", "runs") + " left out: " + leftOutText(all);
}

// Takes a copy because it sorts. An odd count gives the middle value, as 3 for 1, 3, 9; an even
// one the midpoint of the middle two. No values give 0, which a caller that divides must rule out
// first.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // The middle of two values without their sum, which overflows near the largest double.
    return n % 2 == 1 ? values[n / 2] : std::midpoint(values[n / 2 - 1], values[n / 2]);
}

// Draws the median of one bootstrap resample directly, with two or three random draws in place of
// n draws and a sort. The input must be sorted ascending and not empty.
double resampledMedian(const std::vector<double>& sorted, std::mt19937_64& generator) {
    // Draw the n values of a resample as sorted[ceil(n u) - 1] for n uniform u in (0, 1]: as
    // that index grows with u, the k-th smallest value drawn belongs to the k-th smallest u,
    // which is Beta(k, n + 1 - k) distributed. For an even n, the next one above it is the
    // smallest of the n - k others, which lie uniformly above it.
    const std::size_t n = sorted.size();
    const auto valueAt = [&](double u) {
        // With n = 5, u = 0.5 gives ceil(2.5) = 3 and so sorted[2]. The clamp covers rounding at
        // the ends: u = 0 would otherwise give index 0, and subtracting 1 would wrap around.
        const double index = std::ceil(u * static_cast<double>(n));
        return sorted[static_cast<std::size_t>(std::clamp(index, 1.0, static_cast<double>(n))) - 1];
    };
    // The rank of the lower middle value: 3 for n = 5, which is the median itself, and 2 for n =
    // 4, where the value of rank 3 is needed as well.
    const std::size_t k = (n + 1) / 2;
    std::gamma_distribution<double> below(static_cast<double>(k));
    std::gamma_distribution<double> above(static_cast<double>(n + 1 - k));
    const double x = below(generator);
    // For gamma variables X and Y of shapes a and b with the same scale, X / (X + Y) is Beta(a, b)
    // distributed; here a is k and b is n + 1 - k.
    const double u = x / (x + above(generator));
    if (n % 2 == 1) return valueAt(u);
    // generate_canonical is specified to give values from 0 up to but not including 1; subtracting
    // from 1 moves the open end to 0, where the logarithm below would be infinite. expm1 keeps the
    // digits that 1 - v^(1/m) would lose when the power is close to 1. As n is even here, n - k is
    // n / 2 and never 0.
    const double v = 1.0 - std::generate_canonical<double, 53>(generator);  // in (0, 1]
    // The smallest of m uniform values in (u, 1) lies at u + (1 - u) (1 - v^(1/m)).
    const double next = u + (1.0 - u) * -std::expm1(std::log(v) / static_cast<double>(n - k));
    return std::midpoint(valueAt(u), valueAt(next));
}

// Percentile bootstrap: both sides are resampled independently, the ratio other / base of the two
// medians is taken each round, and the interval spans the middle 95 % of those ratios. With an
// empty side it returns a default Interval.
Interval bootstrapRatioInterval(const std::vector<double>& base, const std::vector<double>& other) {
    if (base.empty() || other.empty()) return {};
    // A fixed seed makes the interval repeatable: the same scores in the same build give the same
    // numbers. Changing the order of the draws below changes the intervals slightly.
    std::mt19937_64 generator(20261224);
    // Sorted once here, because resampledMedian needs sorted input and runs for every round.
    std::vector<double> sortedBase = base, sortedOther = other;
    std::sort(sortedBase.begin(), sortedBase.end());
    std::sort(sortedOther.begin(), sortedOther.end());
    std::vector<double> ratios;
    ratios.reserve(kBootstrapResamples);
    for (std::uint32_t round = 0; round < kBootstrapResamples; ++round) {
        const double denominator = resampledMedian(sortedBase, generator);
        const double numerator = resampledMedian(sortedOther, generator);
        // Skips a round whose base median is not positive, so no division by zero enters the
        // sorted ratios.
        if (denominator > 0.0) ratios.push_back(numerator / denominator);
    }
    if (ratios.empty()) return {};
    std::sort(ratios.begin(), ratios.end());
    // Picks the nearest rank. For 1001 ratios, 0.025 gives 25.5, cut to index 25, and 0.975 gives
    // 975.5, cut to index 975.
    const auto at = [&](double q) {
        const auto index =
            static_cast<std::size_t>(q * static_cast<double>(ratios.size() - 1) + 0.5);
        return ratios[std::min(index, ratios.size() - 1)];
    };
    return {at(0.025), at(0.975)};
}

// Gives one comparison per document after the first, in the order given. Any document that cannot
// be compared throws, and no partial result is returned.
std::vector<DocumentComparison> compareDocuments(const std::vector<ResultDocument>& documents) {
    std::vector<DocumentComparison> comparisons;
    if (documents.size() < 2) throw CompareError("compare needs at least two documents");
    const ResultDocument& base = documents.front();
    for (std::size_t d = 1; d < documents.size(); ++d) {
        const ResultDocument& other = documents[d];
        // Checked before any phase is looked at, since a ratio of scores means nothing across
        // different workloads.
        if (base.pictureSha256 != other.pictureSha256) {
            throw CompareError(other.name + " measured another workload than " + base.name +
                               " (its correct picture differs): the scores cannot be compared");
        }
        DocumentComparison c;
        c.base = base.name;
        c.other = other.name;
        c.baseWarnings = base.warnings;
        c.otherWarnings = other.warnings;
        for (const auto& [phase, baseRuns] : base.phases) {
            const auto found = other.phases.find(phase);
            // A phase found on one side only is passed over; it is an error only if no phase is
            // shared at all.
            if (found == other.phases.end()) continue;
            const PhaseRuns& otherRuns = found->second;
            for (const auto* side : {&base, &other}) {
                const PhaseRuns& runs = side == &base ? baseRuns : otherRuns;
                // Both sides must have a score before the medians are taken: median would return 0
                // for an empty list, and the ratio would be 0 or a division by zero.
                if (runs.scores.empty()) {
                    throw CompareError(side->name + ": no run of phase " + shownText(phase) +
                                       " is left to compare (" + leftOutText(runs) + ")");
                }
            }
            PhaseComparison p;
            p.phase = phase;
            p.baseMedian = median(baseRuns.scores);
            p.otherMedian = median(otherRuns.scores);
            p.baseRuns = baseRuns.scores.size();
            p.otherRuns = otherRuns.scores.size();
            p.baseRunsLeftOut = baseRuns.leftOut();
            p.otherRunsLeftOut = otherRuns.leftOut();
            // Above 1 means the other document scored higher: 1200 against a base of 1000 gives
            // 1.2.
            p.ratio = p.otherMedian / p.baseMedian;
            p.interval = bootstrapRatioInterval(baseRuns.scores, otherRuns.scores);
            p.enoughRuns = p.baseRuns >= kMinRunsToJudge && p.otherRuns >= kMinRunsToJudge;
            // Significant only if the whole interval lies on one side of 1: 1.02 to 1.08
            // qualifies, 0.98 to 1.05 does not. With too few runs it stays false whatever the
            // interval, while ratio and interval are still reported.
            p.significant = p.enoughRuns && (p.interval.low > 1.0 || p.interval.high < 1.0);
            c.phases.push_back(p);
        }
        if (c.phases.empty()) {
            throw CompareError(other.name + " and " + base.name + " have no phase in common");
        }
        // This pass finds values that changed and keys the other document lacks; the next one adds
        // the keys only the other document has. Together they list each differing key once.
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

// Puts the other document before the base throughout, in names, medians, run counts and
// conditions, so the columns of numbers read the same way on every line.
std::string comparisonText(const std::vector<DocumentComparison>& comparisons) {
    std::ostringstream text;
    for (const DocumentComparison& c : comparisons) {
        // Names, phases, conditions and warnings come from the documents: each is made safe
        // for the terminal and kept on its line.
        text << terminalLine(c.other) << " against " << terminalLine(c.base)
             << " (higher scores are better)\n";
        for (const PhaseComparison& p : c.phases) {
            text << "  " << terminalLine(p.phase) << ": median " << format("%.0f", p.otherMedian)
                 << " against " << format("%.0f", p.baseMedian) << " (" << p.otherRuns << " and "
                 << p.baseRuns << " runs";
            // Shown as soon as either side left out a run, and then with both counts, so one of
            // them may be 0.
            if (p.otherRunsLeftOut + p.baseRunsLeftOut > 0) {
                text << "; " << p.otherRunsLeftOut << " and " << p.baseRunsLeftOut << " left out";
            }
            text << "): ratio " << format("%.3f", p.ratio) << ", 95 % interval "
                 << format("%.3f", p.interval.low) << " to " << format("%.3f", p.interval.high)
                 << "\n    ";
            // The order matters: significant is also false when runs are too few, and "no
            // significant difference" would then claim a judgement that was not made.
            if (!p.enoughRuns) {
                text << "too few runs to judge (at least " << kMinRunsToJudge << " on each side)\n";
            } else if (!p.significant) {
                text << "no significant difference\n";
            } else {
                // A ratio of 1.2 reads "faster by 20.0 %", one of 0.8 "slower by 20.0 %"; the word
                // carries the sign that fabs removes.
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
                // Counts before testing, so the 21st entry prints the closing line instead of
                // itself: of 25 differences, 20 are shown and then "... and 5 more".
                if (++shown > 20) {
                    text << "    ... and " << (c.differences.size() - 20) << " more (see --json)\n";
                    break;
                }
                text << "    " << terminalLine(d.key) << ": " << terminalLine(d.other)
                     << " against " << terminalLine(d.base) << "\n";
            }
        }
        // The pairs hold pointers, so neither names nor warning lists are copied.
        for (const auto& [name, warnings] :
             {std::pair{&c.other, &c.otherWarnings}, std::pair{&c.base, &c.baseWarnings}}) {
            if (warnings->empty()) continue;
            text << "  warnings recorded in " << terminalLine(*name) << " (" << warnings->size()
                 << "):\n";
            for (const DocumentWarning& w : *warnings)
                text << "    " << terminalLine(w.text) << "\n";
        }
    }
    return text.str();
}

// Carries the same comparisons as the text form, but in full: every condition that differs is
// listed, and ratio and interval are not rounded. The warnings passed in concern runs left out by
// this command; those recorded in the documents stay inside each comparison.
ordered_json comparisonJson(const std::vector<DocumentComparison>& comparisons,
                            const std::vector<std::string>& warnings) {
    ordered_json out = ordered_json::array();
    for (const DocumentComparison& c : comparisons) {
        ordered_json phases = ordered_json::array();
        for (const PhaseComparison& p : c.phases) {
            phases.push_back({{"phase", p.phase},
                              {"baseMedian", p.baseMedian},
                              {"otherMedian", p.otherMedian},
                              {"baseRuns", p.baseRuns},
                              {"otherRuns", p.otherRuns},
                              {"baseRunsLeftOut", p.baseRunsLeftOut},
                              {"otherRunsLeftOut", p.otherRunsLeftOut},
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
                       {"conditionsThatDiffer", differences},
                       {"baseWarnings", warningsJson(c.baseWarnings)},
                       {"otherWarnings", warningsJson(c.otherWarnings)}});
    }
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // fields in the output.
    ordered_json document = comparisonHead();
    document["warnings"] = ownWarningsJson(warnings);
    document["comparisons"] = out;
    // Present on success too, so a reader finds the same top-level keys here and in
    // comparisonFailureJson.
    document["error"] = nullptr;
    document["exitStatus"] = kExitSuccess;
    return document;
}

// Mirrors the fields of comparisonJson with an empty comparisons list. The exit status is passed
// in because it depends on the kind of error.
ordered_json comparisonFailureJson(const std::string& error, int exitStatus,
                                   const std::vector<std::string>& warnings) {
    ordered_json document = comparisonHead();
    document["warnings"] = ownWarningsJson(warnings);
    document["comparisons"] = ordered_json::array();
    document["error"] = error;
    document["exitStatus"] = exitStatus;
    return document;
}

// Writes only the JSON document and returns the status; it prints nothing on standard error, so
// the message for people is left to the caller.
int compareCommandLineFailure(const std::string& error, bool asJson) {
    if (asJson) {
        std::fputs(jsonText(comparisonFailureJson(error, kExitUsage)).c_str(), stdout);
    }
    return kExitUsage;
}

// Reads every document before comparing any, so a file that cannot be read ends the command before
// results are printed. Results go to standard output and messages to standard error, which keeps
// the JSON output free of other text.
int runCompare(const CompareArguments& arguments) {
    const bool asJson = arguments.json;
    const std::vector<std::string>& files = arguments.documents;
    // The fail function below refers to this list, so a failure document also holds the warnings
    // collected before the error.
    std::vector<std::string> warnings;
    // The message on standard error and, for --json, the failure document.
    const auto fail = [&](const std::string& message, int status) {
        std::fprintf(stderr, "quarn compare: %s\n", terminalLine(message).c_str());
        if (asJson)
            std::fputs(jsonText(comparisonFailureJson(message, status, warnings)).c_str(), stdout);
        return status;
    };
    if (files.size() < 2) {
        return fail("give at least two result documents (see quarn compare --help)", kExitUsage);
    }
    try {
        std::vector<ResultDocument> documents;
        for (const std::string& file : files) {
            documents.push_back(readResultDocument(file));
            if (const std::optional<std::string> note = leftOutNote(documents.back())) {
                // Printed as soon as the document is read, and so seen even if a later document
                // fails. The list keeps the note unchanged for the JSON output; only the terminal
                // copy is altered.
                std::fprintf(stderr, "quarn compare: warning: %s\n", terminalLine(*note).c_str());
                warnings.push_back(*note);
            }
        }
        const std::vector<DocumentComparison> comparisons = compareDocuments(documents);
        if (asJson) {
            std::fputs(jsonText(comparisonJson(comparisons, warnings)).c_str(), stdout);
        } else {
            std::fputs(comparisonText(comparisons).c_str(), stdout);
        }
        return kExitSuccess;
    } catch (const DocumentError& e) {
        return fail(e.what(), kExitUsage);
    } catch (const CompareError& e) {
        return fail(e.what(), kExitUsage);
    } catch (const DocumentReadError& e) {
        return fail(e.what(), kExitFailure);
    }
}

}  // namespace quarn::cli
