/*
 * Checks how the twelve-character processor vendor is obtained on Linux. One test compares the
 * running machine's vendor with what /proc/cpuinfo reports: the vendor_id text on x86-64, and on
 * AArch64 the implementer code turned into a vendor by midrVendor. The table tests feed fixed text
 * and numbers to the helpers behind that path, so they give the same answer on every machine.
 */
#include "platform/cpu_id.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "benchmark/vendor_check.h"
#include "platform/linux/linux_system.h"

namespace Native::platform {
namespace {

using linux_system::implementerOfCpuinfo;
using linux_system::implementerOfMidrText;
using linux_system::midrVendor;

// The array holds twelve characters and no terminator, so the string is built from its bounds, not
// from a char pointer.
std::string text(const std::array<char, 12>& vendor) { return {vendor.begin(), vendor.end()}; }

TEST(CpuVendor, IsTheVendorTheKernelReports) {
#if defined(__x86_64__)
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::string reported;
    while (std::getline(cpuinfo, line)) {
        // A match at position 0 only, so the word elsewhere in a line does not count. The first
        // processor's line is enough.
        if (line.rfind("vendor_id", 0) == 0) {
            reported = line.substr(line.find(": ") + 2);
            break;
        }
    }
    // Also taken when the file could not be opened or has no such line, since the string is then
    // still empty.
    if (reported.size() != 12) GTEST_SKIP() << "no x86 vendor_id in /proc/cpuinfo";
    EXPECT_EQ(text(cpuVendor()), reported);
#elif defined(__aarch64__)
    std::ifstream file("/proc/cpuinfo");
    const int implementer =
        implementerOfCpuinfo(std::string(std::istreambuf_iterator<char>(file), {}));
    if (implementer < 0) {
        // qemu-user passes the machine's own /proc/cpuinfo through.
        GTEST_SKIP() << "/proc/cpuinfo has no CPU implementer line: it describes another "
                        "processor (this program runs under an emulator)";
    }
    EXPECT_EQ(text(cpuVendor()), text(midrVendor(static_cast<std::uint32_t>(implementer))));
#else
    GTEST_SKIP() << "no vendor source known for this processor";
#endif
}

#if defined(__aarch64__)
TEST(CpuVendor, IsFormedFromTheMainIdRegister) {
    const std::string vendor = text(cpuVendor());
    EXPECT_EQ(vendor.substr(0, 10), "ARM64 MIDR") << vendor;
    // The prefix fills indexes 0 to 9, so the search starts at the two implementer digits, which
    // must be upper-case hex.
    EXPECT_EQ(vendor.find_first_not_of("0123456789ABCDEF", 10), std::string::npos) << vendor;
}
#endif

TEST(MidrVendor, IsTwelveCharactersWithTheImplementerInHex) {
    const struct {
        std::uint32_t implementer;
        // Two digits are written whatever the value: 0x00 keeps its leading zero, and 0x1ab keeps
        // only its low byte, AB.
        const char* vendor;
    } cases[] = {{0x41, "ARM64 MIDR41"},
                 {0x46, "ARM64 MIDR46"},
                 {0x00, "ARM64 MIDR00"},
                 {0xC0, "ARM64 MIDRC0"},
                 {0x1ab, "ARM64 MIDRAB"}};
    for (const auto& c : cases) {
        EXPECT_EQ(text(midrVendor(c.implementer)), c.vendor) << c.implementer;
    }
    // The digest the build compares with is the ordinary CRC-32 of those twelve characters.
    EXPECT_EQ(vendorDigest(midrVendor(0x41)), vendorDigest("ARM64 MIDR41", 12));
    EXPECT_NE(vendorDigest(midrVendor(0x41)), vendorDigest(midrVendor(0x46)));
}

TEST(MidrVendor, ImplementerComesFromSysfsTextOrCpuinfo) {
    // The implementer is bits 31 to 24 of the register: 0x410fd083 gives 0x41. The 0x prefix and
    // the final newline are optional, but a space inside the number makes the whole text invalid;
    // stopping there would leave 0x41, whose bits 31 to 24 are 0, a false implementer.
    const struct {
        const char* midr;
        int implementer;
    } sysfs[] = {{"0x00000000410fd083\n", 0x41},
                 {"0x00000000461f0010", 0x46},
                 {"0x00000000c00fac30\n", 0xC0},
                 {"410fd0c1", 0x41},
                 {"", -1},
                 {"0x", -1},
                 {"0x41 fd08", -1},
                 {"0x0000000000410fd083", -1},  // 18 digits: no 64-bit register
                 {"model name", -1}};
    for (const auto& c : sysfs) {
        EXPECT_EQ(implementerOfMidrText(c.midr), c.implementer) << '"' << c.midr << '"';
    }

    // The first implementer line decides when processors differ, and it needs no newline at its
    // end. A value wider than one byte, such as 0x4100, gives -1 like a missing one.
    const struct {
        const char* cpuinfo;
        int implementer;
    } cpuinfo[] = {
        {"processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\nCPU architecture: 8\n", 0x41},
        {"processor\t: 0\nCPU implementer\t: 0xc0\n\nprocessor\t: 1\nCPU implementer\t: 0x41\n",
         0xC0},
        {"CPU implementer\t: 0x46", 0x46},
        {"processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: x\n", -1},
        {"CPU implementer\t: 0x4100\n", -1},
        {"CPU implementer\t: unknown\n", -1},
        {"CPU implementer\n", -1},
        {"", -1}};
    for (const auto& c : cpuinfo) {
        EXPECT_EQ(implementerOfCpuinfo(c.cpuinfo), c.implementer) << c.cpuinfo;
    }
}

}  // namespace
}  // namespace Native::platform
