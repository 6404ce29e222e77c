/*
 * Collects what identifies a machine and puts it into words. readIdentity fills the record from
 * the system, the environment and the topology; Identity::only then narrows its processors to
 * those in use, and identityText makes one line of the rest. jobEngineFrom and parseCpuinfoModel
 * work purely on what they are handed, a lookup function and a text. A value that is missing or
 * malformed becomes an empty optional instead of an error.
 */
#include "cli/system/identity.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace quarn::cli {

namespace {

// The value is copied at once, because the text getenv points to may change when the environment
// does.
std::optional<std::string> variable(const Environment& environment, const char* name) {
    const char* value = environment(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // For blank text the search finds nothing, and substr would throw on that position.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::uint32_t> decimal(const std::string& text) {
    // Nine digits are at most 999999999, which fits 32 bits, so stoul cannot overflow. Longer
    // texts are refused, even ten-digit numbers that would fit.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(text));
}

// The revision as "0x" and lowercase hex digits without leading zeros; nothing for text that
// is no number.
std::optional<std::string> microcodeRevision(const std::string& text) {
    unsigned long long value = 0;
    try {
        std::size_t used = 0;
        const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
        const std::string digits = hex ? text.substr(2) : text;
        // stoull itself would skip leading blanks and accept a sign, turning "-1" into a huge
        // number.
        if (digits.empty() || digits.find_first_of("+- ") != std::string::npos) return std::nullopt;
        value = std::stoull(digits, &used, hex ? 16 : 10);
        // stoull stops at the first character that is no digit, so "12ab" uses 2 of 4 characters
        // and is refused.
        if (used != digits.size()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // "0x0A20120A" becomes "0xa20120a" and decimal "186" becomes "0xba", so both spellings of a
    // revision compare equal.
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

}  // namespace

std::optional<JobEngine> jobEngineFrom(const Environment& environment) {
    const auto get = [&](const char* name) { return variable(environment, name); };
    // Slurm is tested first and wins when variables of both engines are set. Either variable is
    // enough, so the other fields may still be empty.
    if (get("SLURM_JOB_ID") || get("SLURMD_NODENAME")) {
        JobEngine slurm;
        slurm.kind = JobEngine::Kind::slurm;
        slurm.clusterName = get("SLURM_CLUSTER_NAME");
        slurm.nodeName = get("SLURMD_NODENAME");
        slurm.jobId = get("SLURM_JOB_ID");
        slurm.arrayJobId = get("SLURM_ARRAY_JOB_ID");
        slurm.arrayTaskId = get("SLURM_ARRAY_TASK_ID");
        return slurm;
    }
    // NODE_NAME alone does not count as a sign of Kubernetes; it is read only once one of these
    // three is set.
    if (get("KUBERNETES_SERVICE_HOST") || get("POD_NAME") || get("JOB_COMPLETION_INDEX")) {
        JobEngine kubernetes;
        kubernetes.kind = JobEngine::Kind::kubernetes;
        kubernetes.nodeName = get("NODE_NAME");
        kubernetes.podName = get("POD_NAME");
        kubernetes.completionIndex = get("JOB_COMPLETION_INDEX");
        return kubernetes;
    }
    return std::nullopt;
}

ProcessorModel parseCpuinfoModel(const std::string& text) {
    ProcessorModel model;
    std::istringstream lines(text);
    bool seenProcessor = false;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Keys are padded with tabs before the colon, hence the trimming. They are then compared
        // whole, so "model name" is not taken for "model".
        const std::string key = trimmed(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        // The first processor's block only: the others repeat it (or, on a machine of mixed
        // processors, describe others, which one document cannot name by one model).
        if (key == "processor") {
            if (seenProcessor) break;
            seenProcessor = true;
        } else if (key == "cpu family") {
            model.family = decimal(value);
        } else if (key == "model") {
            model.model = decimal(value);
        } else if (key == "stepping") {
            model.stepping = decimal(value);
        } else if (key == "microcode") {
            model.microcode = microcodeRevision(value);
        }
    }
    return model;
}

// Copies everything and rebuilds only the processor list: used numbers 5, 2, 5 give the places of
// 5 and 2. A number without a known place still gets an entry, with the number alone.
Identity Identity::only(const std::vector<std::uint64_t>& used) const {
    Identity narrowed = *this;
    narrowed.processors.clear();
    for (const std::uint64_t number : used) {
        const auto taken = [&](const ProcessorPlace& p) { return p.processor == number; };
        if (std::any_of(narrowed.processors.begin(), narrowed.processors.end(), taken)) continue;
        const auto place = std::find_if(processors.begin(), processors.end(), taken);
        narrowed.processors.push_back(
            place != processors.end() ? *place : ProcessorPlace{number, {}, {}, {}, {}});
    }
    return narrowed;
}

std::string Identity::nodeName() const {
    if (jobEngine && jobEngine->nodeName) return *jobEngine->nodeName;
    return hostName;
}

Identity readIdentity(const Topology& topology) {
    Identity identity;
    identity.hostName = hostName();
    identity.machineId = machineId();
    identity.jobEngine = jobEngineFrom([](const char* name) { return std::getenv(name); });
    identity.processorModel = processorModel();
    for (const Processor& p : topology.processors()) {
        ProcessorPlace place{p.number, p.package, p.core, std::nullopt, p.numaNode};
        // The thread is the position in the core's sibling list: with siblings 3 and 19, processor
        // 19 is thread 1. It stays empty when the list lacks the processor itself.
        const auto self = std::find(p.siblings.begin(), p.siblings.end(), p.number);
        if (self != p.siblings.end())
            place.thread = static_cast<std::uint32_t>(self - p.siblings.begin());
        identity.processors.push_back(place);
    }
    return identity;
}

std::string identityText(const Identity& identity) {
    std::string text = "node " + (identity.nodeName().empty() ? "unknown" : identity.nodeName());
    // The host is added only when it is known and differs from the name already given.
    if (identity.nodeName() != identity.hostName && !identity.hostName.empty())
        text += " (host " + identity.hostName + ")";
    if (!identity.jobEngine) return text;
    const JobEngine& engine = *identity.jobEngine;
    if (engine.kind == JobEngine::Kind::slurm) {
        if (engine.jobId) text += ", slurm job " + *engine.jobId;
        if (engine.arrayJobId) text += ", array " + *engine.arrayJobId;
        if (engine.arrayTaskId) text += " task " + *engine.arrayTaskId;
    } else {
        if (engine.podName) text += ", kubernetes pod " + *engine.podName;
        if (engine.completionIndex) text += ", completion index " + *engine.completionIndex;
    }
    return text;
}

}  // namespace quarn::cli
