// Windows: the processors and their cores and packages from the logical processor
// information, the process's allowed processors from its affinity, the brand from the
// processor identification instruction, the system's version from ntdll.
#include "cli/system/system_info.h"

#include <intrin.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace quarn::cli {

namespace {

using Info = SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX;

// Every record of one relation, as one block that the records point into.
std::vector<unsigned char> logicalProcessorInformation(LOGICAL_PROCESSOR_RELATIONSHIP relation) {
    DWORD size = 0;
    GetLogicalProcessorInformationEx(relation, nullptr, &size);
    std::vector<unsigned char> buffer;
    while (size > 0) {
        buffer.resize(size);
        if (GetLogicalProcessorInformationEx(relation, reinterpret_cast<Info*>(buffer.data()),
                                             &size)) {
            buffer.resize(size);
            return buffer;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    }
    return {};
}

template <typename Visit>
void forEachRecord(const std::vector<unsigned char>& buffer, Visit visit) {
    for (std::size_t offset = 0; offset + sizeof(DWORD) * 2 <= buffer.size();) {
        const auto* info = reinterpret_cast<const Info*>(buffer.data() + offset);
        if (info->Size == 0) break;
        visit(*info);
        offset += info->Size;
    }
}

// A processor's own number: its group and its bit within the group.
std::uint32_t systemIdOf(WORD group, unsigned bit) {
    return static_cast<std::uint32_t>(group) * 64 + bit;
}

template <typename Each>
void forEachBit(const GROUP_AFFINITY& affinity, Each each) {
    for (unsigned bit = 0; bit < 64; ++bit) {
        if ((affinity.Mask >> bit) & 1u) each(systemIdOf(affinity.Group, bit));
    }
}

// The processors of the process's own group that it may run on; nothing when the process
// already spans several groups (then every processor counts as allowed, since the library
// places each worker on its group explicitly).
std::optional<std::pair<WORD, DWORD_PTR>> processAffinity() {
    USHORT groups[4] = {0, 0, 0, 0};
    USHORT count = 4;
    if (!GetProcessGroupAffinity(GetCurrentProcess(), &count, groups) || count != 1)
        return std::nullopt;
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) ||
        processMask == 0) {
        return std::nullopt;
    }
    return std::make_pair(static_cast<WORD>(groups[0]), processMask);
}

}  // namespace

std::vector<SystemProcessor> systemProcessors() {
    // The library counts processor n of group g as the n-th processor after the active
    // processors of the groups before g.
    std::vector<SystemProcessor> processors;
    std::map<std::uint32_t, std::size_t> positionOfId;
    const auto allowed = processAffinity();
    forEachRecord(logicalProcessorInformation(RelationGroup), [&](const Info& info) {
        for (WORD group = 0; group < info.Group.ActiveGroupCount; ++group) {
            const BYTE count = info.Group.GroupInfo[group].ActiveProcessorCount;
            for (unsigned bit = 0; bit < count && bit < 64; ++bit) {
                SystemProcessor p;
                p.systemId = systemIdOf(group, bit);
                if (allowed && allowed->first == group)
                    p.available = ((allowed->second >> bit) & 1u) != 0;
                positionOfId[p.systemId] = processors.size();
                processors.push_back(std::move(p));
            }
        }
    });
    if (processors.empty()) {
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        for (DWORD cpu = 0; cpu < system.dwNumberOfProcessors && cpu < 64; ++cpu) {
            SystemProcessor p;
            p.systemId = cpu;
            positionOfId[cpu] = processors.size();
            processors.push_back(std::move(p));
        }
        return processors;
    }

    // Packages first, so that each core can be numbered within its package.
    std::map<std::uint32_t, std::uint32_t> packageOfId;
    std::uint32_t package = 0;
    forEachRecord(logicalProcessorInformation(RelationProcessorPackage), [&](const Info& info) {
        for (WORD i = 0; i < info.Processor.GroupCount; ++i) {
            forEachBit(info.Processor.GroupMask[i],
                       [&](std::uint32_t id) { packageOfId[id] = package; });
        }
        ++package;
    });
    std::map<std::uint32_t, std::uint32_t> coresInPackage;
    forEachRecord(logicalProcessorInformation(RelationProcessorCore), [&](const Info& info) {
        std::vector<std::uint32_t> siblings;
        for (WORD i = 0; i < info.Processor.GroupCount; ++i) {
            forEachBit(info.Processor.GroupMask[i],
                       [&](std::uint32_t id) { siblings.push_back(id); });
        }
        if (siblings.empty()) return;
        const auto packageIt = packageOfId.find(siblings.front());
        std::optional<std::uint32_t> core;
        if (packageIt != packageOfId.end()) core = coresInPackage[packageIt->second]++;
        for (std::uint32_t id : siblings) {
            const auto position = positionOfId.find(id);
            if (position == positionOfId.end()) continue;
            SystemProcessor& p = processors[position->second];
            p.siblings = siblings;
            p.core = core;
            if (packageIt != packageOfId.end()) p.package = packageIt->second;
        }
    });
    forEachRecord(logicalProcessorInformation(RelationNumaNode), [&](const Info& info) {
        // The node's processors of one group (the layout these headers know).
        forEachBit(info.NumaNode.GroupMask, [&](std::uint32_t id) {
            const auto position = positionOfId.find(id);
            if (position != positionOfId.end())
                processors[position->second].numaNode = info.NumaNode.NodeNumber;
        });
    });
    return processors;
}

ProcessorModel processorModel() {
    // Leaf 1's EAX: stepping, model, family, extended model, extended family. The extended
    // family adds to a family of 15; the extended model extends families 6 and 15.
    int registers[4] = {0, 0, 0, 0};
    __cpuid(registers, 0);
    if (registers[0] < 1) return {};
    __cpuid(registers, 1);
    const auto eax = static_cast<std::uint32_t>(registers[0]);
    const std::uint32_t baseFamily = (eax >> 8) & 0xF;
    const std::uint32_t baseModel = (eax >> 4) & 0xF;
    ProcessorModel model;
    model.stepping = eax & 0xF;
    model.family = baseFamily == 0xF ? baseFamily + ((eax >> 20) & 0xFF) : baseFamily;
    model.model =
        baseFamily == 0x6 || baseFamily == 0xF ? baseModel | (((eax >> 16) & 0xF) << 4) : baseModel;
    // The revision the system loaded is not read here: it stays unknown.
    return model;
}

std::string hostName() {
    char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof host;
    if (!GetComputerNameA(host, &size)) return "";
    return std::string(host, size);
}

std::optional<std::string> machineId() {
    // The identifier Windows gives the installation when it is set up.
    char guid[64] = {};
    DWORD size = sizeof guid;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                     RRF_RT_REG_SZ, nullptr, guid, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::string id(guid);
    if (id.empty()) return std::nullopt;
    return id;
}

std::string processorBrand() {
    int registers[4] = {0, 0, 0, 0};
    __cpuid(registers, static_cast<int>(0x80000000));
    if (static_cast<unsigned>(registers[0]) < 0x80000004u) return "";
    char brand[49] = {};
    for (int leaf = 0; leaf < 3; ++leaf) {
        __cpuid(registers, static_cast<int>(0x80000002 + leaf));
        std::memcpy(brand + 16 * leaf, registers, 16);
    }
    std::string text(brand);
    text.erase(0, text.find_first_not_of(' '));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string operatingSystemName() {
    // GetVersionEx reports what the program's manifest claims to support; ntdll tells the truth.
    std::string name = "Windows";
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return name;
    using GetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto getVersion = reinterpret_cast<GetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (getVersion != nullptr && getVersion(&version) == 0) {
        name += ' ';
        name += std::to_string(version.dwMajorVersion);
        name += '.';
        name += std::to_string(version.dwMinorVersion);
        name += '.';
        name += std::to_string(version.dwBuildNumber);
    }
    name += " x86_64";
    // A benchmark result should say when it was taken under a compatibility layer.
    using WineVersionFn = const char*(CDECL*)();
    const auto wineVersion = reinterpret_cast<WineVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    if (wineVersion != nullptr) {
        name += " (Wine ";
        name += wineVersion();
        name += ')';
    }
    return name;
}

std::optional<double> processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return std::nullopt;
    const auto seconds = [](const FILETIME& t) {
        const ULONGLONG ticks = (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        return static_cast<double>(ticks) / 1e7;  // 100 ns units
    };
    return seconds(kernel) + seconds(user);
}

bool standardErrorIsTerminal() {
    // The progress bar redraws its line with terminal control sequences: a console must be
    // able to take them. Standard error that is no console (a pipe, a file) gets none.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (error == nullptr || error == INVALID_HANDLE_VALUE || !GetConsoleMode(error, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Windows keeps the reason in the C runtime's errno of the write that failed; nothing later
// tells it.
int standardOutputFailure() { return 0; }

}  // namespace quarn::cli
