// Linux: clocks and governors from cpufreq (or /proc/cpuinfo), the load from /proc, busy
// processors from two samples of /proc/stat, temperatures from the processor's hwmon sensor.
#include "cli/system/run_conditions.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace quarn::cli {

namespace {

// A file that is missing or cannot be opened gives an empty string, which readNumber and readWord
// turn into no value.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::optional<double> readNumber(const std::filesystem::path& path) {
    const std::string text = readFile(path);
    if (text.empty()) return std::nullopt;
    try {
        // stod stops after the number, so the newline at the end needs no trimming; text without a
        // number makes it throw.
        return std::stod(text);  // sysfs numbers are plain integers, the same in every locale
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The trailing newline has to go because processorTemperature compares sensor names exactly.
std::optional<std::string> readWord(const std::filesystem::path& path) {
    std::string text = readFile(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

// The hottest reading of the sensors that measure the processor itself.
std::optional<double> processorTemperature() {
    std::optional<double> hottest;
    std::error_code error;
    // With the error argument, a machine that lacks this folder gives an empty loop and no
    // temperature instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hwmon", error)) {
        const std::optional<std::string> name = readWord(entry.path() / "name");
        if (!name || (*name != "k10temp" && *name != "coretemp" && *name != "zenpower" &&
                      *name != "cpu_thermal")) {
            continue;
        }
        std::error_code inner;
        for (const auto& file : std::filesystem::directory_iterator(entry.path(), inner)) {
            const std::string leaf = file.path().filename().string();
            // Keeps files such as temp1_input and passes over temp1_max or temp1_label, which are
            // not readings.
            if (leaf.rfind("temp", 0) != 0 || leaf.find("_input") == std::string::npos) continue;
            if (const std::optional<double> milli = readNumber(file.path())) {
                // The kernel reports thousandths of a degree: 64500 is 64.5.
                const double celsius = *milli / 1000.0;
                if (!hottest || celsius > *hottest) hottest = celsius;
            }
        }
    }
    return hottest;
}

}  // namespace

// Blocks for at least sampleMilliseconds, since the load is measured between two samples. What
// cannot be read is left unset, so the caller gets a result even where some sources are absent.
RunConditions readRunConditions(const std::vector<std::uint64_t>& processors,
                                const std::vector<std::uint32_t>& systemIds,
                                std::uint32_t sampleMilliseconds) {
    RunConditions c;
    // The counters in /proc/stat run from the start of the system, so only the difference between
    // two readings tells how busy a processor is now.
    const auto before = parseProcStat(readFile("/proc/stat"));
    std::this_thread::sleep_for(std::chrono::milliseconds(sampleMilliseconds));
    const auto after = parseProcStat(readFile("/proc/stat"));

    c.timestampUtc = utcTimestamp();
    char host[256] = {};
    // The last byte is held back and stays zero, so a name that was cut short still ends.
    if (gethostname(host, sizeof host - 1) == 0) c.hostName = host;
    c.memoryBytes = parseMemTotal(readFile("/proc/meminfo"));
    c.loadAverage1 = parseLoadAverage(readFile("/proc/loadavg"));
    c.temperatureCelsius = processorTemperature();

    std::uint32_t busy = 0;
    bool sampled = false;
    for (const auto& [id, times] : after) {
        const auto earlier = before.find(id);
        // A processor that appears only in the second sample has nothing to be compared with.
        if (earlier == before.end()) continue;
        if (const std::optional<double> share = busyFraction(earlier->second, times)) {
            sampled = true;
            // A processor counts as busy above one half; exactly 0.5 does not count.
            if (*share > 0.5) ++busy;
        }
    }
    // Keeps "nothing could be measured" (unset) apart from "no processor was busy" (0).
    if (sampled) c.busyProcessors = busy;

    const std::map<std::uint32_t, double> cpuinfoMHz = parseCpuinfoMHz(readFile("/proc/cpuinfo"));
    for (const std::uint64_t processor : processors) {
        ProcessorConditions p;
        p.processor = processor;
        // The caller's numbers are positions in systemIds: with ids 0, 2, 4, processor 1 is the
        // system's cpu2. A number beyond the table still gets an entry, with the number alone.
        if (processor < systemIds.size()) {
            const std::uint32_t id = systemIds[static_cast<std::size_t>(processor)];
            const std::filesystem::path cpufreq =
                "/sys/devices/system/cpu/cpu" + std::to_string(id) + "/cpufreq";
            // cpufreq gives kHz, so 3600000 becomes 3600 MHz. The clock from /proc/cpuinfo is used
            // only when this file gives no number.
            if (const std::optional<double> khz = readNumber(cpufreq / "scaling_cur_freq")) {
                p.currentMHz = *khz / 1000.0;
            } else if (const auto mhz = cpuinfoMHz.find(id); mhz != cpuinfoMHz.end()) {
                p.currentMHz = mhz->second;
            }
            if (const std::optional<double> khz = readNumber(cpufreq / "base_frequency")) {
                p.baseMHz = *khz / 1000.0;
            }
            p.governor = readWord(cpufreq / "scaling_governor");
            const auto a = after.find(id);
            const auto b = before.find(id);
            // Uses the same two samples as the count of busy processors, so both describe the same
            // span of time.
            if (a != after.end() && b != before.end())
                p.busyFraction = busyFraction(b->second, a->second);
        }
        c.processors.push_back(p);
    }
    return c;
}

}  // namespace quarn::cli
