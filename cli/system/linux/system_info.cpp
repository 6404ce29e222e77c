// Linux: the processors from sysfs, the process's allowed set from sched_getaffinity, the
// brand from /proc/cpuinfo, the system from uname and os-release.
#include "cli/system/system_info.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "cli/files/read_file.h"
#include "cli/processor_list.h"
#include "cli/system/identity.h"

namespace quarn::cli {

namespace {

// The files read here are small; one that is not a regular file (a FIFO planted as
// /etc/machine-id) or is far larger than they are is taken as missing rather than read.
constexpr std::size_t kLongestSystemFile = 1 << 16;

std::optional<std::string> readLine(const std::string& path) {
    std::string problem;
    const std::optional<std::string> text = readRegularFile(path, kLongestSystemFile, problem);
    if (!text || text->empty()) return std::nullopt;
    std::string line = text->substr(0, text->find('\n'));
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// Lists in sysfs use the same "0-3,8" form the command line does.
std::vector<std::uint32_t> readCpuList(const std::string& path) {
    const std::optional<std::string> text = readLine(path);
    std::vector<std::uint32_t> cpus;
    if (!text) return cpus;
    // A list that does not parse ends like a file that cannot be read, as an empty vector:
    // systemProcessors() then counts the online processors another way, and a processor's siblings
    // stay empty.
    try {
        for (std::uint64_t cpu : parseProcessorList(*text))
            cpus.push_back(static_cast<std::uint32_t>(cpu));
    } catch (const ProcessorListError&) {
        cpus.clear();
    }
    return cpus;
}

std::optional<std::uint32_t> readNumber(const std::string& path) {
    const std::optional<std::string> text = readLine(path);
    // std::stoul accepts a minus sign and wraps, so "-1" would come out as 4294967295 after the
    // cast instead of as no value.
    if (!text || text->empty() || text->front() == '-') return std::nullopt;
    try {
        return static_cast<std::uint32_t>(std::stoul(*text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The memory node of a CPU: the kernel links it into the CPU's folder as "node<N>".
std::optional<std::uint32_t> numaNodeOf(const std::string& cpuFolder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(cpuFolder, error)) {
        const std::string name = entry.path().filename().string();
        // "node0" passes; "node" alone is too short, and a name with anything but digits after the
        // fourth character is refused, so std::stoul below is handed digits only.
        if (name.size() > 4 && name.rfind("node", 0) == 0 &&
            name.find_first_not_of("0123456789", 4) == std::string::npos) {
            return static_cast<std::uint32_t>(std::stoul(name.substr(4)));
        }
    }
    return std::nullopt;
}

// The processors this process may run on, or nothing when the system does not say. The set
// grows until it holds every processor the kernel knows (the fixed cpu_set_t stops at 1024).
std::optional<std::vector<std::uint32_t>> allowedCpus() {
    for (int count = 1024; count <= (1 << 20); count *= 2) {
        const auto release = [](cpu_set_t* set) { CPU_FREE(set); };
        const std::unique_ptr<cpu_set_t, decltype(release)> set(CPU_ALLOC(count), release);
        if (!set) return std::nullopt;
        // The size is in bytes, 128 for 1024 processors; the _S macros need this same size to stay
        // within the allocated set.
        const std::size_t size = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(size, set.get());
        if (sched_getaffinity(0, size, set.get()) == 0) {
            std::vector<std::uint32_t> cpus;
            for (int cpu = 0; cpu < count; ++cpu) {
                if (CPU_ISSET_S(cpu, size, set.get()))
                    cpus.push_back(static_cast<std::uint32_t>(cpu));
            }
            return cpus;
        }
        // EINVAL is how the kernel says the set is smaller than its own mask, which the next,
        // doubled set can cure; another error would only repeat.
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// The position in the result is the number the library uses, not the system's id: with "0-3,8"
// online, position 4 holds CPU 8. A processor whose sysfs details are missing is still listed,
// with those fields empty, since dropping it would shift the numbers of those after it.
std::vector<SystemProcessor> systemProcessors() {
    // The library counts the online processors in ascending order.
    std::vector<std::uint32_t> online = readCpuList("/sys/devices/system/cpu/online");
    if (online.empty()) {
        // Without the list, ids are taken to run from 0 without gaps. sysconf gives -1 on failure,
        // and std::max turns that into one processor, so the result is never empty.
        const long count = sysconf(_SC_NPROCESSORS_ONLN);
        for (long cpu = 0; cpu < std::max(count, 1L); ++cpu)
            online.push_back(static_cast<std::uint32_t>(cpu));
    }
    std::sort(online.begin(), online.end());
    online.erase(std::unique(online.begin(), online.end()), online.end());

    const std::optional<std::vector<std::uint32_t>> allowed = allowedCpus();
    std::vector<SystemProcessor> processors;
    for (std::uint32_t cpu : online) {
        const std::string folder = "/sys/devices/system/cpu/cpu" + std::to_string(cpu);
        const std::string topology = folder + "/topology/";
        SystemProcessor p;
        p.systemId = cpu;
        p.core = readNumber(topology + "core_id");
        p.package = readNumber(topology + "physical_package_id");
        p.siblings = readCpuList(topology + "thread_siblings_list");
        p.numaNode = numaNodeOf(folder);
        // When the allowed set is unknown, every processor counts as available.
        p.available =
            !allowed || std::find(allowed->begin(), allowed->end(), cpu) != allowed->end();
        processors.push_back(std::move(p));
    }
    return processors;
}

// Returns the value of the first matching line. The match is case-sensitive, so the x86 line
// "model", which holds a number, is not taken for "Model".
std::string processorBrand() {
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    while (std::getline(file, line)) {
        // "model name" on x86 (the brand string the kernel read through CPUID), other names
        // elsewhere.
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string brand = line.substr(colon + 1);
            brand.erase(0, brand.find_first_not_of(" \t"));
            while (!brand.empty() && (brand.back() == ' ' || brand.back() == '\t'))
                brand.pop_back();
            return brand;
        }
    }
    return "";
}

ProcessorModel processorModel() {
    std::ifstream file("/proc/cpuinfo");
    return parseCpuinfoModel(
        {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
}

std::string hostName() {
    // Zeroed, with its last byte kept from gethostname(), so a name cut to fit still ends in a
    // null.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return "";
    return host;
}

std::optional<std::string> machineId() {
    const std::optional<std::string> id = readLine("/etc/machine-id");
    if (!id || id->empty()) return std::nullopt;
    return id;
}

std::string operatingSystemName() {
    std::string name = "Linux";
    utsname uts{};
    if (uname(&uts) == 0) {
        name = std::string(uts.sysname) + " " + uts.release + " " + uts.machine;
    }
    std::string problem;
    std::istringstream release(
        readRegularFile("/etc/os-release", kLongestSystemFile, problem).value_or(""));
    std::string line;
    while (std::getline(release, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string pretty = line.substr(12);
        if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"') {
            pretty = pretty.substr(1, pretty.size() - 2);
        }
        if (!pretty.empty()) name += " (" + pretty + ")";
        break;
    }
    return name;
}

std::optional<double> processCpuSeconds() {
    rusage usage{};
    // RUSAGE_SELF leaves out child processes. A time of 2 s and 500000 us becomes 2.5.
    if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int standardOutputFailure() {
    if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) return EBADF;
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0) return EPIPE;
    return ::write(STDOUT_FILENO, "", 0) < 0 ? errno : 0;
}

}  // namespace quarn::cli
