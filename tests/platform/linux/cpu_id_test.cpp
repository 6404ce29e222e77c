#include "platform/cpu_id.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace Native::platform {
namespace {

TEST(CpuVendor, IsTheVendorTheKernelReports) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::string reported;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("vendor_id", 0) == 0) {
            reported = line.substr(line.find(": ") + 2);
            break;
        }
    }
    if (reported.size() != 12) GTEST_SKIP() << "no x86 vendor_id in /proc/cpuinfo";
    const std::array<char, 12> vendor = cpuVendor();
    EXPECT_EQ(std::string(vendor.begin(), vendor.end()), reported);
}

}  // namespace
}  // namespace Native::platform
