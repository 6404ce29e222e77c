/*
 * Turns the records of result documents, one per document, into a judgement of a fleet of nodes
 * and writes that judgement out as text or JSON. summarizeFleet does the judging: it adds entries
 * for expected nodes that have no record, sorts, groups comparable scores, takes the median and
 * MAD of a group, flags entries, then counts by node name and picks the exit status. fleetText and
 * fleetJson only read the finished FleetSummary, so both outputs rest on the same flags and
 * groups. The helpers in the unnamed namespace word a single record and are shared by the flags,
 * the table and the JSON. An entry stands for one document, while the counts of nodes go by name,
 * so a node with two documents has two entries and counts once.
 */
#include "cli/documents/fleet_summary.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "cli/console/terminal_text.h"
#include "cli/console/text_format.h"
#include "cli/documents/json_document.h"
#include "cli/documents/statistics.h"
#include "cli/enum_names.h"
#include "cli/exit_status.h"
#include "cli/processor_list.h"

namespace quarn::cli {

using nlohmann::ordered_json;

namespace {

// Both callers check that the list is not empty before they come here; an empty one would give the
// plural word with no processor named.
std::string processorsText(const std::vector<std::uint64_t>& processors) {
    return (processors.size() == 1 ? "processor " : "processors ") +
           formatProcessorList(processors);
}

// Only a count of exactly 1 takes `one`, so 0 reads "0 groups".
std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Text from a document on one line, safe for a terminal (terminalLine), a long message cut
// to `longest` columns.
std::string oneLine(const std::string& text, std::size_t longest = 120) {
    // Cleaned before it is cut, so that the width is counted on the text that is really printed.
    return cutToWidth(terminalLine(text), longest);
}

// Called only once computedWrongly() has said yes. With no wrong row counted there is still
// something to report, so the verdict picks the wording, and whatever is not a "mismatch" is put
// down to the exit status.
std::string wrongRowsText(const NodeRecord& r) {
    if (r.wrongRows == 0) {
        return r.verdict == "mismatch" ? "a wrong picture"
                                       : "exit status 3 (the picture came out wrong)";
    }
    std::string text = plural(r.wrongRows, "wrong row", "wrong rows");
    if (!r.wrongProcessors.empty()) text += " on " + processorsText(r.wrongProcessors);
    // The remark depends on whether some rows were traced: 3 rows with none traced read "3 wrong
    // rows (processor not known)", 3 rows with processor 5 known for part of them read "3 wrong
    // rows on processor 5 and rows not traced".
    if (r.wrongRowsUnattributed) {
        text += r.wrongProcessors.empty() ? " (processor not known)" : " and rows not traced";
    }
    return text;
}

// A list of untested processors is enough by itself, whatever the verdict says. flagsOf and
// fleetText both ask here, so the flag and the table's details agree.
bool isIncomplete(const NodeRecord& r) {
    return r.verdict == "incomplete" || r.verdict == "not tested" || !r.notTested.empty();
}

// Expects a record for which isIncomplete holds. A list of processors goes before the verdict:
// "not tested" with processors listed is worded as incomplete, naming them.
std::string incompleteText(const NodeRecord& r) {
    if (r.notTested.empty()) {
        return r.verdict == "not tested" ? "not tested: no run finished"
                                         : "incomplete: not every processor was fully tested";
    }
    std::string text = "incomplete: " + processorsText(r.notTested) + " not (fully) tested";
    if (!r.notTestedReason.empty()) text += " (" + oneLine(r.notTestedReason, 80) + ")";
    return text;
}

// The order of the tests is the order of precedence: a stopped run reads "stopped" even when a
// verdict was recorded. An empty verdict has to be tested after `missing` and `unreadable`, or
// those entries would read "failed".
std::string resultOf(const NodeRecord& r) {
    if (r.missing) return "no document";
    if (!r.unreadable.empty()) return "unreadable";
    if (r.stopped) return "stopped";
    if (r.verdict.empty()) return "failed";
    if (r.verdict == "none") return "no run";
    return r.verdict;
}

// A missing or unreadable document gets that one flag and nothing else, since there is no content
// to judge. Otherwise several flags can stand together. The outlier flag is not set here because
// it needs the finished groups; summarizeFleet appends it afterwards.
std::vector<NodeFlag> flagsOf(const NodeRecord& r, bool allowPartial) {
    std::vector<NodeFlag> flags;
    if (r.missing) return {{FlagKind::noDocument, "no document"}};
    if (!r.unreadable.empty()) {
        return {{FlagKind::unreadable, "cannot be read: " + oneLine(r.unreadable)}};
    }
    if (r.computedWrongly()) {
        flags.push_back({FlagKind::computedWrongly, "computed wrongly: " + wrongRowsText(r)});
    }
    if (r.stopped) {
        flags.push_back({FlagKind::stopped,
                         "stopped before the end" +
                             (r.exitStatus ? format(" (exit status %d)", *r.exitStatus) : "")});
    }
    // A benchmark of fewer workers is a score of its own (one worker: a single core's), not a
    // screen; a stability test of part of the machine leaves the rest unscreened.
    if (!allowPartial && r.mode == "stress" && r.testedProcessors > 0 &&
        r.testedProcessors < r.machineProcessors) {
        // Testing 8 of 64 processors reads "partial: 8 of 64 processors". A tested count of 0
        // raises no flag here. The casts make the arguments fit %llu whatever integer type the
        // counts have.
        flags.push_back(
            {FlagKind::partial, format("partial: %llu of %llu processors",
                                       static_cast<unsigned long long>(r.testedProcessors),
                                       static_cast<unsigned long long>(r.machineProcessors))});
    }
    const bool incomplete = isIncomplete(r);
    if (incomplete) flags.push_back({FlagKind::incomplete, incompleteText(r)});
    // An absent exit status is taken as 0 so that it does not raise "failed: exit status" by
    // itself; the last check in this function still catches the absence when no other flag was
    // raised.
    const int status = r.exitStatus.value_or(0);
    // An error text always raises the flag, even beside "stopped" or "incomplete". A bare status
    // raises it only when it is not the one for a wrong picture and neither a stop nor an
    // incomplete test already explains it, so one cause is not told twice.
    if (!r.error.empty()) {
        flags.push_back(
            {FlagKind::failed, (r.exitStatus ? format("failed (exit status %d): ", status)
                                             : std::string("failed: ")) +
                                   oneLine(r.error)});
    } else if (status != kExitSuccess && status != kExitPictureMismatch && !r.stopped &&
               !incomplete) {
        flags.push_back({FlagKind::failed, format("failed: exit status %d", status)});
    }
    // A document that says neither how its command ended nor what it measured (no verdict,
    // no score) is not a sound node either.
    if (flags.empty() && (r.verdict.empty() || !r.score || !r.exitStatus)) {
        // Names only the first thing lacking, in the order outcome, score, exit status: a document
        // with neither verdict nor score is reported as recording no outcome.
        flags.push_back({FlagKind::failed, std::string("failed: the document records no ") +
                                               (r.verdict.empty() ? "outcome"
                                                : !r.score        ? "score"
                                                                  : "exit status")});
    }
    // An empty list is what the callers take as "not flagged", both for the marks and for the exit
    // status.
    return flags;
}

// Gives an empty string when there are no warnings, which fleetText uses to leave the detail out.
// Code A seen once and code B seen three times give "warnings: A, B x3"; warnings without a code
// are counted in words, as in "2 without a code".
std::string warningsText(const NodeRecord& r) {
    std::string text;
    for (const WarningCount& w : r.warnings) {
        text += text.empty() ? "warnings: " : ", ";
        text += w.code.empty() ? plural(w.count, "without a code", "without a code") : w.code;
        if (!w.code.empty() && w.count > 1) text += format(" x%u", w.count);
    }
    return text;
}

const char* flagKindName(FlagKind kind) {
    // These names go into the JSON as a flag's `kind`, so programs that read it depend on their
    // spelling. A new FlagKind needs a row here.
    static constexpr std::pair<FlagKind, const char*> kNames[] = {
        {FlagKind::computedWrongly, "computed-wrongly"},
        {FlagKind::failed, "failed"},
        {FlagKind::stopped, "stopped"},
        {FlagKind::incomplete, "incomplete"},
        {FlagKind::outlier, "outlier"},
        {FlagKind::partial, "partial"},
        {FlagKind::noDocument, "no-document"},
        {FlagKind::unreadable, "unreadable"}};
    return nameIn(kNames, kind, "failed");
}

// The deviation is kept as a fraction and worded as a percentage: 0.05 prints as 5 %. The text and
// the JSON both use this wording, which has to follow the condition tested in summarizeFleet.
std::string ruleText(const OutlierRule& rule) {
    return format(
        "|score - median| > %g x %g x MAD and > %g %% of the median, in groups of at least %zu",
        rule.k, kMadToStandardDeviation, rule.minDeviationFraction * 100.0, rule.minGroupSize);
}

}  // namespace

// For the values 100, 102 and 110 around 102 the deviations are 2, 0 and 8, and the result is 2: a
// single far value hardly moves it, unlike a standard deviation. The result is not scaled; the
// caller applies kMadToStandardDeviation.
double medianAbsoluteDeviation(const std::vector<double>& values, double center) {
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (const double v : values) deviations.push_back(std::fabs(v - center));
    return summarize(std::move(deviations)).median;
}

// Orders names as people read them, "node2" before "node10", by walking both at once and comparing
// runs of digits as numbers. The runs are never converted to an integer, so a run of any length
// cannot overflow.
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    // The cast is needed because std::isdigit is undefined for negative values, which a plain char
    // above 127 can be.
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Compared by value: leading zeros skipped, then the longer run is the larger.
            std::size_t ia = i, jb = j;
            while (ia < a.size() && a[ia] == '0') ++ia;
            while (jb < b.size() && b[jb] == '0') ++jb;
            std::size_t ea = ia, eb = jb;
            while (ea < a.size() && digit(a[ea])) ++ea;
            while (eb < b.size() && digit(b[eb])) ++eb;
            // Without leading zeros, more digits means a larger number: 2 has one digit and 10 has
            // two, so 2 comes first.
            if (ea - ia != eb - jb) return ea - ia < eb - jb;
            // The runs are equally long here, so comparing them character by character gives the
            // same order as comparing their values.
            const int order = a.compare(ia, ea - ia, b, jb, eb - jb);
            if (order != 0) return order < 0;
            // Equal numbers decide nothing; both positions jump past their own run, which may
            // differ in length because of leading zeros.
            i = ea;
            j = eb;
        } else {
            // Compared as unsigned so that bytes above 127, as in UTF-8 names, sort after ASCII
            // whether or not char is signed on the platform.
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // At least one name is used up here, and the one with less left goes first: "node" before
    // "node1". Equal names give false, as std::sort requires of a comparison.
    return a.size() - i < b.size() - j;
}

// Fields that are empty are worded rather than left blank. The picture shows only the first 8
// characters of the workload while groups are told apart by all of it, so two labels can look
// alike; the group number still separates them. The text is not yet cleaned for a terminal;
// fleetText does that.
std::string groupLabel(const ScoreGroup& g) {
    std::string label = g.mode + ", " + (g.instructionSet.empty() ? "?" : g.instructionSet) + ", " +
                        (g.processorModel.empty() ? "processor not known" : g.processorModel) +
                        ", " + plural(g.workers, "worker", "workers");
    if (!g.workload.empty()) label += ", picture " + g.workload.substr(0, 8);
    return label;
}

// The order of the passes matters: entries for missing nodes go in before the sort, the groups
// must be complete before any score is held against a median, and flags must be final before nodes
// are counted. `records` is taken by value because it is extended, sorted and moved from.
FleetSummary summarizeFleet(std::vector<NodeRecord> records, const FleetRules& rules) {
    FleetSummary summary;
    const OutlierRule& rule = rules.outliers;
    summary.rule = rule;
    summary.allowPartial = rules.allowPartial;
    summary.expected = rules.expected;
    // Taken before entries for missing nodes are added, so that it counts only the records handed
    // in.
    summary.documents = records.size();
    if (rules.expected) {
        // Every expected node without a document of its name (read or not) stands as an
        // entry.
        std::set<std::string> present;
        for (const NodeRecord& r : records) present.insert(r.node);
        for (const std::string& name :
             std::set<std::string>(rules.expected->begin(), rules.expected->end())) {
            // The loop runs over a set made from the expected names, so a name listed twice adds a
            // single entry.
            if (present.count(name) != 0) continue;
            NodeRecord missing;
            missing.node = name;
            missing.missing = true;
            records.push_back(std::move(missing));
        }
    }
    std::sort(records.begin(), records.end(), [](const NodeRecord& a, const NodeRecord& b) {
        if (a.node != b.node) return naturalLess(a.node, b.node);
        return naturalLess(a.file, b.file);
    });
    summary.nodes.reserve(records.size());
    // The records are moved into the summary, so `records` must not be read after this loop. An
    // entry starts with no group and no flags.
    for (NodeRecord& record : records) summary.nodes.push_back({std::move(record), {}, {}});

    // Groups, in the order of their first node; in each, the scores of each node name.
    using Key = std::tuple<std::string, std::string, std::string, std::string, std::uint64_t>;
    std::map<Key, std::size_t> index;
    // Runs parallel to summary.groups: scores[g] belongs to groups[g], so both must grow together,
    // as they do below.
    std::vector<std::map<std::string, std::vector<double>>> scores;
    for (NodeSummary& n : summary.nodes) {
        const NodeRecord& r = n.record;
        // An entry skipped here keeps an empty `group`, which later exempts it from the outlier
        // test and shows as null in the JSON.
        if (!r.score || !r.comparable) continue;
        const Key key{r.mode, r.workload, r.instructionSet, r.processorModel, r.workers};
        // emplace leaves an existing key alone, so `found->second` is the group's position either
        // way; for a new key it is the index that the push_back below is about to fill.
        const auto [found, added] = index.emplace(key, summary.groups.size());
        if (added) {
            summary.groups.push_back(
                {r.mode, r.workload, r.instructionSet, r.processorModel, r.workers});
            scores.emplace_back();
        }
        n.group = found->second;
        scores[found->second][r.node].push_back(*r.score);
    }
    for (std::size_t g = 0; g < summary.groups.size(); ++g) {
        ScoreGroup& group = summary.groups[g];
        // One score per node: a node tested twice counts once, by its median.
        std::vector<double> values;
        // A node with scores 900, 950 and 1000 gives the single value 950, so repeated tests
        // cannot pull the group's median towards one node or help the group reach minGroupSize.
        for (const auto& [name, own] : scores[g]) values.push_back(summarize(own).median);
        group.nodes = values.size();
        group.median = summarize(values).median;
        group.mad = medianAbsoluteDeviation(values, group.median);
        // Dereferencing needs at least one value. That holds because a group is created only
        // together with its first score.
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        group.min = *low;
        group.max = *high;
        group.judged = group.nodes >= rule.minGroupSize;
    }

    // A node name's worst document decides how it counts.
    std::map<std::string, bool> wrongByNode;  // node name: computed wrongly
    std::set<std::string> flaggedNodes;
    std::map<std::string, std::set<std::string>> namesByMachine;
    for (NodeSummary& n : summary.nodes) {
        n.flags = flagsOf(n.record, rules.allowPartial);
        if (n.group) {
            ScoreGroup& group = summary.groups[*n.group];
            // The score exists, since only entries with one were given a group. It is the
            // document's own score that is judged, not the median of its node.
            const double deviation = std::fabs(*n.record.score - group.median);
            // Both limits must be exceeded, in either direction. When most scores are equal the
            // MAD is 0 and the first limit would flag the slightest difference; the second holds
            // that back: with a median of 1000 and a fraction of 0.05, a score must be more than
            // 50 away.
            if (group.judged && deviation > rule.k * kMadToStandardDeviation * group.mad &&
                deviation > rule.minDeviationFraction * std::fabs(group.median)) {
                // Counts documents, so a node with two outlying scores adds two.
                ++group.outliers;
                // A score of 800 against a median of 1000 gives 0.8, shown as 80 %. A median of 0
                // would divide by zero, so the share is then given as 0.
                const double share = group.median != 0.0 ? *n.record.score / group.median : 0.0;
                n.flags.push_back(
                    {FlagKind::outlier,
                     format("score %.0f is an outlier: %.0f %% of the median %.0f of group %zu",
                            *n.record.score, share * 100.0, group.median, *n.group + 1)});
            }
        }
        // Looking a name up creates its entry as false, so unflagged and missing nodes get one
        // too; the node count below relies on that. Once true it stays true, whatever the node's
        // other documents say.
        bool& wrong = wrongByNode[n.record.node];
        wrong = wrong || n.record.computedWrongly();
        if (!n.flags.empty()) flaggedNodes.insert(n.record.node);
        if (!n.record.machineId.empty()) namesByMachine[n.record.machineId].insert(n.record.node);
    }
    summary.nodeCount = wrongByNode.size();
    for (const auto& [name, wrong] : wrongByNode) {
        // A wrong node is not counted among the otherwise flagged as well, so the two counts never
        // overlap and their sum is the number of flagged nodes.
        if (wrong) {
            ++summary.computedWrongly;
        } else if (flaggedNodes.count(name) != 0) {
            ++summary.flaggedOtherwise;
        }
    }
    for (const auto& [machineId, names] : namesByMachine) {
        // The names are a set, so one node tested twice has a single name here and is not reported
        // as sharing its machine id.
        if (names.size() < 2) continue;
        std::vector<std::string> sorted(names.begin(), names.end());
        // The set holds the names in byte order, with "n10" before "n2"; they are sorted again to
        // match the order of the nodes.
        std::sort(sorted.begin(), sorted.end(), naturalLess);
        summary.sharedMachineIds.push_back({machineId, std::move(sorted)});
    }
    // One node that computed wrongly decides the status, however many others are flagged for
    // lesser reasons.
    summary.exitStatus = summary.computedWrongly > 0    ? kExitPictureMismatch
                         : summary.flaggedOtherwise > 0 ? kExitNodeFlagged
                                                        : kExitSuccess;
    return summary;
}

// Builds the report from top to bottom: the table, the groups, the outlier rule, notes on shared
// machine ids, the flags in full and a closing line of totals. It decides nothing new about a
// node.
std::string fleetText(const FleetSummary& s) {
    // Columns are measured as a terminal shows them, not in bytes.
    std::size_t nameWidth = 4;
    for (const NodeSummary& n : s.nodes)
        nameWidth = std::max(nameWidth, displayWidth(oneLine(n.record.node)));
    // Keeps one very long name from widening the column for all rows. The starting width of 4 is
    // that of the heading "node".
    nameWidth = std::min<std::size_t>(nameWidth, 32);

    std::string text;
    if (!s.expected) {
        text +=
            "expected nodes not known (--expect FILE, or expected-nodes in a results folder): "
            "a node that wrote no document cannot be told\n";
    }
    // The three leading blanks stand over the two-column mark and the blank after it in the rows
    // below.
    text += "   " + padToWidth("node", nameWidth) +
            format("  %-9s  %-10s  %8s  details\n", "mode", "result", "score");
    // Counts entries, not node names, to match the "of" figure in the heading of the flagged list;
    // the closing line counts by name instead.
    std::size_t flagged = 0;
    for (const NodeSummary& n : s.nodes) {
        const NodeRecord& r = n.record;
        if (!n.flags.empty()) ++flagged;
        const char* mark = r.computedWrongly() ? "!!" : n.flags.empty() ? "" : "!";
        std::vector<std::string> details;
        if (r.computedWrongly()) details.push_back(wrongRowsText(r));
        if (isIncomplete(r)) details.push_back(incompleteText(r));
        if (!r.unreadable.empty()) details.push_back(oneLine(r.unreadable, 80));
        for (const NodeFlag& f : n.flags) {
            // Taken from the flags rather than worked out again, so that allowPartial is respected
            // here too. An outlier shows in the table only by its mark; its text comes in the
            // flagged list.
            if (f.kind == FlagKind::partial) details.push_back(f.text);
        }
        if (!r.error.empty()) details.push_back("error: " + oneLine(r.error, 60));
        if (r.score && !r.comparable) details.push_back("not compared (repeated processors)");
        if (const std::string w = warningsText(r); !w.empty()) details.push_back(w);
        if (!r.job.empty()) details.push_back(r.job);
        if (!r.hostName.empty() && r.hostName != r.node) details.push_back("host " + r.hostName);
        std::string joined;
        for (const std::string& d : details) joined += (joined.empty() ? "" : "; ") + d;
        // The inner format result is a temporary, but it lives until the end of the whole
        // statement, so its c_str() stays valid while the outer format reads it.
        text += format("%-2s ", mark) + padToWidth(oneLine(r.node), nameWidth) + "  " +
                padToWidth(r.mode.empty() ? std::string("-") : terminalLine(r.mode), 9) + "  " +
                padToWidth(terminalLine(resultOf(r)), 10) +
                format("  %8s  ", r.score ? format("%.0f", *r.score).c_str() : "-") +
                terminalLine(joined) + "\n";
    }

    text += "\ngroups of comparable scores (median, MAD: median absolute deviation, range):\n";
    if (s.groups.empty()) text += "  none: no document has a score\n";
    for (std::size_t g = 0; g < s.groups.size(); ++g) {
        const ScoreGroup& group = s.groups[g];
        // The MAD is also given relative to the median, so 12 at a median of 1200 reads "MAD 12
        // (1.0 %)". A median of 0 gives 0 instead of a division by zero.
        text += format("  %zu. ", g + 1) + terminalLine(groupLabel(group)) +
                format(": %s, median %.0f, MAD %.0f (%.1f %%), %.0f to %.0f",
                       plural(group.nodes, "node", "nodes").c_str(), group.median, group.mad,
                       group.median != 0.0 ? group.mad / group.median * 100.0 : 0.0, group.min,
                       group.max);
        if (!group.judged) {
            text += format("; too few nodes to judge (at least %zu)", s.rule.minGroupSize);
        } else if (group.outliers > 0) {
            text += "; " + plural(group.outliers, "outlier", "outliers");
        }
        text += "\n";
    }
    text += "outlier rule: " + ruleText(s.rule) + "\n";
    for (const SharedMachineId& shared : s.sharedMachineIds) {
        std::string names;
        for (const std::string& name : shared.nodes) {
            names += (names.empty() ? "" : ", ") + oneLine(name);
        }
        // Only a note: a shared machine id raises no flag and leaves the exit status alone.
        text += "note: nodes " + names + " share machine id " + oneLine(shared.machineId, 40) +
                " (cloned system images?); each is judged as a node of its own\n";
    }

    if (flagged > 0) {
        text += format("\nflagged (%zu of %zu):\n", flagged, s.nodes.size());
        for (const NodeSummary& n : s.nodes) {
            for (const NodeFlag& f : n.flags) {
                // A missing node has no file to name, so "expected" stands in the brackets.
                text += "  " + oneLine(n.record.node) + ": " + terminalLine(f.text) + " [" +
                        (n.record.missing ? std::string("expected") : oneLine(n.record.file)) +
                        "]\n";
            }
        }
    }
    text += "\n" + plural(s.documents, "document", "documents");
    // Five documents, two of them from one node, read "5 documents of 4 nodes". Missing expected
    // nodes are part of the node count but not of the document count.
    if (s.nodeCount != s.documents) text += " of " + plural(s.nodeCount, "node", "nodes");
    if (s.expected) text += format(" (%zu expected)", s.expected->size());
    text += ", " + plural(s.groups.size(), "group", "groups") + ": ";
    if (s.computedWrongly == 0 && s.flaggedOtherwise == 0) {
        text += "no node flagged\n";
    } else {
        if (s.computedWrongly > 0) {
            text += plural(s.computedWrongly, "node", "nodes") + " computed wrongly" +
                    (s.computedWrongly == 1 ? " (quarantine it)" : " (quarantine them)");
        }
        if (s.flaggedOtherwise > 0) {
            text += (s.computedWrongly > 0 ? ", " : "") +
                    plural(s.flaggedOtherwise, "node", "nodes") + " flagged otherwise";
        }
        text += "\n";
    }
    return text;
}

// ordered_json keeps fields in the order they are written here. Names and messages from the
// records go in as they are, without the terminal cleaning and cutting of fleetText; only the
// flags' texts were already shortened when they were made.
ordered_json fleetJson(const FleetSummary& s) {
    ordered_json nodes = ordered_json::array();
    ordered_json wrong = ordered_json::array();
    ordered_json otherwise = ordered_json::array();
    for (const NodeSummary& n : s.nodes) {
        const NodeRecord& r = n.record;
        ordered_json warnings = ordered_json::array();
        for (const WarningCount& w : r.warnings) {
            // nlohmann::json turns a braced list of pairs that each begin with a string into an
            // object, so this appends one object and not nested arrays.
            warnings.push_back({{"code", textOrNull(w.code)}, {"count", w.count}});
        }
        ordered_json perProcessor = ordered_json::array();
        for (const auto& [processor, rows] : r.wrongRowsPerProcessor)
            perProcessor.push_back({{"processor", processor}, {"wrongRows", rows}});
        ordered_json flags = ordered_json::array();
        for (const NodeFlag& f : n.flags) {
            flags.push_back({{"kind", flagKindName(f.kind)}, {"text", f.text}});
        }
        // Counts of processors that are 0 are written as null, so that a reader does not take them
        // for a measurement. `group` is numbered from 1, matching the `group` field of the groups
        // below and the numbers in the text report.
        nodes.push_back({
            {"node", r.node},
            {"file", r.missing ? ordered_json(nullptr) : ordered_json(r.file)},
            {"hostName", textOrNull(r.hostName)},
            {"machineId", textOrNull(r.machineId)},
            {"job", textOrNull(r.job)},
            {"mode", textOrNull(r.mode)},
            {"result", resultOf(r)},
            {"unreadable", textOrNull(r.unreadable)},
            {"machineProcessors",
             r.machineProcessors > 0 ? ordered_json(r.machineProcessors) : ordered_json(nullptr)},
            {"testedProcessors",
             r.testedProcessors > 0 ? ordered_json(r.testedProcessors) : ordered_json(nullptr)},
            {"score", r.score ? ordered_json(*r.score) : ordered_json(nullptr)},
            {"workers", r.workers},
            {"group", n.group ? ordered_json(*n.group + 1) : ordered_json(nullptr)},
            {"comparable", r.comparable},
            {"wrongRowCount", r.wrongRows},
            {"wrongRowProcessors", r.wrongProcessors},
            {"wrongRowsUnattributed", r.wrongRowsUnattributed},
            {"wrongRowsPerProcessor", perProcessor},
            {"notTested", r.notTested},
            {"toolVersion", textOrNull(r.toolVersion)},
            {"instructionSet", textOrNull(r.instructionSet)},
            {"processorModel", textOrNull(r.processorModel)},
            {"timestampUtc", textOrNull(r.timestampUtc)},
            {"durationSeconds", valueOrNull(r.durationSeconds)},
            {"error", textOrNull(r.error)},
            {"exitStatus", r.exitStatus ? ordered_json(*r.exitStatus) : ordered_json(nullptr)},
            {"warnings", warnings},
            {"flags", flags},
        });
    }
    // Each node name once, as summarizeFleet counts them.
    std::set<std::string> wrongNames;
    // Needs a pass of its own: a node's wrong document may come after one flagged for another
    // reason, and the name would then land in the wrong list.
    for (const NodeSummary& n : s.nodes) {
        if (n.record.computedWrongly()) wrongNames.insert(n.record.node);
    }
    std::set<std::string> listed;
    for (const NodeSummary& n : s.nodes) {
        const std::string& name = n.record.node;
        // A name is marked as listed only when it is put in a list, so an unflagged document does
        // not hide a flagged one of the same node that follows.
        if (listed.count(name) != 0) continue;
        if (wrongNames.count(name) != 0) {
            wrong.push_back(name);
            listed.insert(name);
        } else if (!n.flags.empty()) {
            otherwise.push_back(name);
            listed.insert(name);
        }
    }
    ordered_json shared = ordered_json::array();
    for (const SharedMachineId& m : s.sharedMachineIds) {
        shared.push_back({{"machineId", m.machineId}, {"nodes", m.nodes}});
    }
    ordered_json groups = ordered_json::array();
    for (std::size_t g = 0; g < s.groups.size(); ++g) {
        const ScoreGroup& group = s.groups[g];
        groups.push_back({{"group", g + 1},
                          {"mode", group.mode},
                          {"workload", textOrNull(group.workload)},
                          {"instructionSet", group.instructionSet},
                          {"processorModel", group.processorModel},
                          {"workers", group.workers},
                          {"nodes", group.nodes},
                          {"medianScore", group.median},
                          {"madScore", group.mad},
                          {"minScore", group.min},
                          {"maxScore", group.max},
                          {"judged", group.judged},
                          {"outliers", group.outliers}});
    }
    // The outlier rule is given in words and as numbers, so that a program need not parse the
    // text. minDeviationFraction stays a fraction here while the text shows a percentage.
    return {{"schemaVersion", kResultSchemaVersion},
            {"mode", "summarize"},
            {"outlierRule",
             {{"text", ruleText(s.rule)},
              {"k", s.rule.k},
              {"madScale", kMadToStandardDeviation},
              {"minDeviationFraction", s.rule.minDeviationFraction},
              {"minGroupSize", s.rule.minGroupSize}}},
            {"allowPartial", s.allowPartial},
            {"expectedNodes", s.expected ? ordered_json(*s.expected) : ordered_json(nullptr)},
            {"documents", s.documents},
            {"nodeCount", s.nodeCount},
            {"nodes", nodes},
            {"sharedMachineIds", shared},
            {"groups", groups},
            {"flagged", {{"computedWrongly", wrong}, {"otherwise", otherwise}}},
            {"exitStatus", s.exitStatus}};
}

}  // namespace quarn::cli
