/*
 * Turns the text of several /proc files into numbers, stamps the time and compares two samples of
 * processor time. The parsers take text rather than paths and keep nothing between calls.
 * busyFraction() needs the entries of one processor from two parseProcStat() results, the earlier
 * one first. leadingNumber() does the decimal reading for load, memory and clocks; a value it
 * cannot read comes back empty or is left out of the map.
 */
#include "cli/system/run_conditions.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <sstream>

namespace quarn::cli {

namespace {

// A decimal number at the start of text (after blanks), read the same in every locale.
std::optional<double> leadingNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

}  // namespace

std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
#ifdef _WIN32
    // The two functions take their arguments in opposite order; both write to the caller's struct,
    // not to a shared one.
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::map<std::uint32_t, ProcessorTimes> parseProcStat(const std::string& text) {
    std::map<std::uint32_t, ProcessorTimes> times;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // "cpuN user nice system idle iowait irq softirq steal ..."; the line "cpu " is the sum.
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        std::istringstream fields(line.substr(3));
        std::uint32_t id = 0;
        if (!(fields >> id)) continue;
        std::uint64_t value = 0;
        // For example, "cpu0 100 0 50 800 50 0 0 0" gives a total of 1000 and a busy time of 150.
        ProcessorTimes t;
        for (int field = 0; fields >> value; ++field) {
            if (field >= 8) break;  // guest time is counted in user time already
            t.total += value;
            if (field != 3 && field != 4) t.busy += value;  // idle and iowait are not busy
        }
        times[id] = t;
    }
    return times;
}

std::optional<double> busyFraction(const ProcessorTimes& before, const ProcessorTimes& after) {
    // The counters are unsigned, so one that ran backwards would wrap to a huge difference. Going
    // from 150 busy of 1000 to 200 of 1200 gives 50 / 200 = 0.25.
    if (after.total <= before.total || after.busy < before.busy) return std::nullopt;
    const double busy = static_cast<double>(after.busy - before.busy);
    const double total = static_cast<double>(after.total - before.total);
    return busy > total ? 1.0 : busy / total;
}

std::optional<double> parseLoadAverage(const std::string& text) { return leadingNumber(text); }

std::optional<std::uint64_t> parseMemTotal(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("MemTotal:", 0) != 0) continue;
        const std::optional<double> kib = leadingNumber(std::string_view(line).substr(9));
        // Tested before the cast, as converting a negative double to an unsigned type is
        // undefined. The file's "kB" means 1024 bytes, so 16 gives 16384.
        if (!kib || *kib < 0) return std::nullopt;
        return static_cast<std::uint64_t>(*kib) * 1024u;
    }
    return std::nullopt;
}

std::map<std::uint32_t, double> parseCpuinfoMHz(const std::string& text) {
    std::map<std::uint32_t, double> clocks;
    std::istringstream lines(text);
    // The block being read. An id that cannot be read clears it, so that block's clock is not
    // stored under the previous processor.
    std::optional<std::uint32_t> current;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view value = std::string_view(line).substr(colon + 1);
        if (line.rfind("processor", 0) == 0) {
            const std::optional<double> id = leadingNumber(value);
            current =
                id ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*id)) : std::nullopt;
        } else if (line.rfind("cpu MHz", 0) == 0 && current) {
            if (const std::optional<double> mhz = leadingNumber(value)) clocks[*current] = *mhz;
        }
    }
    return clocks;
}

}  // namespace quarn::cli
