#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the command needs to know about the machine that the library does not say. Each
// operating system has its own implementation file (linux/system_info.cpp); this header is
// all the rest of the command sees.
namespace quarn::cli {

// One logical processor as the operating system describes it.
struct SystemProcessor {
    std::uint32_t systemId = 0;             // the system's own number for it
    std::optional<std::uint32_t> core;      // core number within its package
    std::optional<std::uint32_t> package;   // physical package (socket)
    std::vector<std::uint32_t> siblings;    // system ids sharing its core, itself included
    std::optional<std::uint32_t> numaNode;  // the memory node it belongs to
    bool available = true;                  // this process may run on it
};

// Every logical processor, in the order in which the library numbers them across its
// processor groups.
std::vector<SystemProcessor> systemProcessors();

// The processor's brand string ("" when unknown) and the operating system's name and version.
std::string processorBrand();
std::string operatingSystemName();

// The processor's model numbers as its identification instruction gives them (family and
// model with their extended parts added in), and the microcode revision it runs ("0x..."),
// each empty where the system does not tell.
struct ProcessorModel {
    std::optional<std::uint32_t> family;
    std::optional<std::uint32_t> model;
    std::optional<std::uint32_t> stepping;
    std::optional<std::string> microcode;
};
ProcessorModel processorModel();

// The machine's name on the network ("" when unknown) and the system's identifier of this
// installation (on Linux /etc/machine-id), or nothing.
std::string hostName();
std::optional<std::string> machineId();

// The processor time this process has used so far, user and system, in seconds, over all
// its threads; nothing when the system does not say.
std::optional<double> processCpuSeconds();

// True when standard error is a terminal, where a live progress bar makes sense.
bool standardErrorIsTerminal();

// Why standard output takes no more bytes, for a stream that failed at an earlier write: EBADF
// (it is closed), EPIPE (a pipe that nobody reads any more), or what a write of no bytes says
// (ENOSPC for a full device); 0 when the system does not tell. Writes nothing.
int standardOutputFailure();

}  // namespace quarn::cli
