#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The conditions a result was measured under, as far as the system tells: when and where it
// ran, how the processors were clocked and how busy the machine was just before. What the
// system does not expose stays empty ("not available" in reports).
namespace quarn::cli {

// One chosen processor, by the library's number.
struct ProcessorConditions {
    std::uint64_t processor = 0;
    std::optional<double> currentMHz;  // the clock the system reports now
    std::optional<double> baseMHz;     // the nominal clock, where the system names one
    std::optional<std::string> governor;
    std::optional<double> busyFraction;  // of the sample just before the run, 0 to 1
};

struct RunConditions {
    std::string timestampUtc;  // ISO 8601, seconds, "Z"
    std::string hostName;
    std::optional<std::uint64_t> memoryBytes;
    std::optional<double> loadAverage1;           // processes runnable, one-minute average
    std::optional<std::uint32_t> busyProcessors;  // of the whole machine, in the sample
    std::optional<double> temperatureCelsius;     // the hottest processor sensor
    std::vector<ProcessorConditions> processors;
};

// Reads the conditions for the chosen processors (library numbers; systemIds[n] is the
// system's id of library processor n). Takes about sampleMilliseconds to measure how busy
// the processors are.
RunConditions readRunConditions(const std::vector<std::uint64_t>& processors,
                                const std::vector<std::uint32_t>& systemIds,
                                std::uint32_t sampleMilliseconds);

// The current time as ISO 8601 UTC, e.g. "2026-12-24T15:04:05Z".
std::string utcTimestamp();

// --- parsing, kept apart so that the tests can feed it ---------------------------------

// Busy and total time of each processor in /proc/stat, by system id.
struct ProcessorTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};
std::map<std::uint32_t, ProcessorTimes> parseProcStat(const std::string& text);

// The share of the time between two samples a processor was busy; empty when no time passed.
std::optional<double> busyFraction(const ProcessorTimes& before, const ProcessorTimes& after);

// The first field of /proc/loadavg; MemTotal of /proc/meminfo, in bytes.
std::optional<double> parseLoadAverage(const std::string& text);
std::optional<std::uint64_t> parseMemTotal(const std::string& text);

// "cpu MHz" of each "processor" block of /proc/cpuinfo, by system id.
std::map<std::uint32_t, double> parseCpuinfoMHz(const std::string& text);

}  // namespace quarn::cli
