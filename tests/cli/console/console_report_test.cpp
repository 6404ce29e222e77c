#include "cli/console/console_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace quarn::cli {
namespace {

using ::testing::HasSubstr;

// The header names things the command did not choose: the processor's brand text, the
// system's name and the node's (from the job engine's environment, e.g. SLURMD_NODENAME).
// None of them reaches the terminal as a control sequence or a line of its own.
TEST(ConsoleReport, TheHeaderCarriesNoControlCharacterFromTheMachineOrTheEnvironment) {
    const std::string esc = "\x1b]0;owned\x07\x1b[2J\r\nprocessor: Fake \xc2\x9b";
    MachineInfo machine;
    machine.toolVersion = "1.0";
    machine.libraryVersion = "1.0";
    machine.instructionSet = "avx2";
    machine.processorBrand = "CPU" + esc;
    machine.vendor = "V" + esc;
    machine.operatingSystem = "OS" + esc;
    machine.logicalProcessors = 2;
    machine.availableProcessors = 2;
    machine.identity.hostName = "host" + esc;
    JobEngine engine;
    engine.nodeName = "node" + esc;
    engine.jobId = "7" + esc;
    machine.identity.jobEngine = engine;
    const std::string text = headerText(machine, {});
    EXPECT_THAT(text, HasSubstr("processor: CPU?]0;owned??[2J  processor: Fake ?"));
    EXPECT_THAT(text, HasSubstr("node node?]0;owned"));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE((byte >= 0x20 && byte != 0x7f) || byte == '\n') << "byte " << int(byte);
    }
    EXPECT_EQ(text.find("\nprocessor: Fake"), std::string::npos) << "a forged line";
}

}  // namespace
}  // namespace quarn::cli
