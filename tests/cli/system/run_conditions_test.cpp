/*
 * Checks the parsers that turn the text of Linux's /proc files into numbers, using literal text,
 * and then takes one real reading of the machine. Load per processor needs two samples, since the
 * counters only grow and busyFraction works on the difference between them. A value that cannot be
 * had comes back as an empty optional, not as zero.
 */
#include "cli/system/run_conditions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <regex>
#include <thread>

namespace quarn::cli {
namespace {

TEST(RunConditions, ProcStatGivesBusyAndTotalPerProcessor) {
    const std::string before =
        "cpu  900 0 100 9000 0 0 0 0 0 0\n"
        "cpu0 100 0 0 900 0 0 0 0 0 0\n"
        "cpu3 500 10 40 400 50 0 0 0 7 7\n"
        "intr 12345\n";
    const std::string after =
        "cpu0 190 0 0 910 0 0 0 0 0 0\n"
        "cpu3 500 10 40 500 50 0 0 0 7 7\n";
    const auto a = parseProcStat(before);
    const auto b = parseProcStat(after);
    ASSERT_EQ(a.size(), 2u) << "the summary line is no processor";
    // 500 + 10 + 40 + 400 + 50 = 1000; adding the two 7s at the end would count the guest time
    // twice. Busy is then 1000 - 400 - 50 = 550.
    EXPECT_EQ(a.at(3).total, 1000u) << "guest times are part of user time";
    EXPECT_EQ(a.at(3).busy, 550u) << "idle and iowait are not busy";
    // Between the samples cpu0 gains 90 busy and 10 idle, so 90 / 100 = 0.9. All that cpu3 gains
    // is idle time.
    EXPECT_DOUBLE_EQ(*busyFraction(a.at(0), b.at(0)), 0.9);
    EXPECT_DOUBLE_EQ(*busyFraction(a.at(3), b.at(3)), 0.0);
    EXPECT_FALSE(busyFraction(a.at(0), a.at(0))) << "no time passed";
}

TEST(RunConditions, LoadMemoryAndClocksParseInEveryLocale) {
    // A locale with a decimal comma must not change how the system's text is read.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale call may overwrite what the returned pointer
    // leads to.
    const std::string saved = previous ? previous : "C";
    // Where the system lacks this locale the call changes nothing, and the parsers are then
    // checked under the current one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(*parseLoadAverage("29.59 13.45 9.65 38/360 18283\n"), 29.59);
    EXPECT_FALSE(parseLoadAverage(""));
    EXPECT_EQ(*parseMemTotal("MemTotal:       24523456 kB\nMemFree: 1 kB\n"), 24523456ull * 1024);
    EXPECT_FALSE(parseMemTotal("MemFree: 1 kB\n"));
    const auto clocks = parseCpuinfoMHz(
        "processor\t: 0\nmodel name\t: X\ncpu MHz\t\t: 2445.414\n\n"
        "processor\t: 1\ncpu MHz\t\t: 3600.000\n");
    ASSERT_EQ(clocks.size(), 2u);
    EXPECT_DOUBLE_EQ(clocks.at(0), 2445.414);
    EXPECT_DOUBLE_EQ(clocks.at(1), 3600.0);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(RunConditions, ReadsThisMachine) {
    const RunConditions c = readRunConditions({0}, {0}, 50);
    EXPECT_TRUE(std::regex_match(c.timestampUtc, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << c.timestampUtc;
    EXPECT_FALSE(c.hostName.empty());
    ASSERT_EQ(c.processors.size(), 1u);
    EXPECT_EQ(c.processors[0].processor, 0u);
    // The fraction may be unknown on a system, so its range is checked only when it is there.
    if (c.processors[0].busyFraction) {
        EXPECT_GE(*c.processors[0].busyFraction, 0.0);
        EXPECT_LE(*c.processors[0].busyFraction, 1.0);
    }
}

}  // namespace
}  // namespace quarn::cli
