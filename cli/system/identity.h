#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/system/system_info.h"
#include "cli/system/topology.h"

// Which machine a result document came from, told well enough that a document of a fleet's
// screen can be traced to one node, its job and the very core that computed.
namespace quarn::cli {

// The job engine that started the command, from the environment it gives its jobs.
struct JobEngine {
    enum class Kind { slurm, kubernetes };
    Kind kind = Kind::slurm;
    std::optional<std::string> clusterName;      // Slurm only
    std::optional<std::string> nodeName;         // the engine's name for the node
    std::optional<std::string> jobId;            // Slurm only
    std::optional<std::string> arrayJobId;       // Slurm only
    std::optional<std::string> arrayTaskId;      // Slurm only
    std::optional<std::string> podName;          // Kubernetes only
    std::optional<std::string> completionIndex;  // Kubernetes only (an Indexed Job)
};

// Where one processor the command used sits in the machine.
struct ProcessorPlace {
    std::uint64_t processor = 0;  // the library's number
    std::optional<std::uint32_t> package;
    std::optional<std::uint32_t> core;
    std::optional<std::uint32_t> thread;  // its position among its core's siblings
    std::optional<std::uint32_t> numaNode;
};

struct Identity {
    std::string hostName;
    std::optional<std::string> machineId;
    std::optional<JobEngine> jobEngine;
    ProcessorModel processorModel;
    std::vector<ProcessorPlace> processors;

    // The same identity with only the places of `used`, in that order (each once).
    Identity only(const std::vector<std::uint64_t>& used) const;
    // The job engine's name for the node when it gives one, else the host name.
    std::string nodeName() const;
};

// An environment variable's value, or null when it is not set.
using Environment = std::function<const char*(const char*)>;

// The job engine the environment names, if any. Slurm is told by SLURM_JOB_ID or
// SLURMD_NODENAME; Kubernetes by KUBERNETES_SERVICE_HOST, POD_NAME or JOB_COMPLETION_INDEX
// (NODE_NAME and POD_NAME are what a manifest passes through the downward API). A variable
// that is empty counts as not set.
std::optional<JobEngine> jobEngineFrom(const Environment& environment);

// The places of every processor of `topology`, and the rest from the system and the process's
// environment.
Identity readIdentity(const Topology& topology);

// From /proc/cpuinfo's text: the first processor's "cpu family", "model", "stepping" and
// "microcode" (written 0x... whether the system gives hex or decimal). Absent fields stay
// empty, as they are on processors that have no such numbers.
ProcessorModel parseCpuinfoModel(const std::string& text);

// "node n1 (host vm), slurm job 1234, array 1230 task 4": one line for the text reports.
std::string identityText(const Identity& identity);

}  // namespace quarn::cli
