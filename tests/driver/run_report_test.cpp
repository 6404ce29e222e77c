/*
 * Fills a RunControl with made-up busy times and workload counts, passes it to sendRunReport and
 * compares the text lines that come back. Tests go through reportOf, which runs fill on a fake
 * clock and returns what EventLog recorded. The clock and the log are shared state, so fill sets
 * the time before each begin and end call, and reportOf empties the log before sending.
 */
#include "driver/run_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <locale>
#include <string>
#include <vector>

#include "tests/testkit/event_log.h"

namespace Native {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;
using testkit::EventLog;

// In nanoseconds; a global, since RunControl is given a plain function as its clock and that can
// carry no state.
std::int64_t fakeNow = 0;
std::int64_t fakeClock() { return fakeNow; }

struct Slot {
    std::int64_t busyNs;
    std::int32_t workloads;
};

// Gives each slot the busy time and workload count, as its worker would have.
void fill(RunControl& control, const std::vector<Slot>& slots) {
    control.beginRun(static_cast<std::int32_t>(slots.size()));
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        for (std::int32_t w = 0; w < slots[i].workloads; ++w) {
            fakeNow = 0;
            control.beginThreadWork(index);
            // The first workload takes the slot's whole busy time and the others end at 0, where
            // they began, so {1500000000, 200} gives 1.5 seconds over 200 workloads. A slot with
            // no workloads would lose its busy time.
            fakeNow = w == 0 ? slots[i].busyNs : 0;
            control.endThreadWork(index);
        }
    }
}

std::vector<std::string> reportOf(const std::vector<Slot>& slots, std::uint64_t sceneVariant = 0) {
    RunControl control(&fakeClock);
    fill(control, slots);
    EventLog::clear();
    sendRunReport(control, static_cast<std::int32_t>(slots.size()), &EventLog::record,
                  sceneVariant);
    // Each line of the report must arrive as a text message with a zero parameter, whichever test
    // asked for it.
    for (const testkit::Event& event : EventLog::all()) {
        EXPECT_EQ(event.type, LOG_MESSAGE);
        EXPECT_EQ(event.param1, 0);
        EXPECT_TRUE(event.hasText);
    }
    return EventLog::lines();
}

TEST(RunReport, OneLinePerSlotThenTheSummary) {
    EXPECT_THAT(reportOf({{1500000000, 200}, {2250000000, 280}}),
                ElementsAre("Thread 0 seconds 1.5 completed workloads: 200",
                            "Thread 1 seconds 2.25 completed workloads: 280", "Total: 3.75",
                            "Min: 1.5", "Max: 2.25", "Mean: 1.875"));
}

// The default scene's report is the one above, line for line; a variant's adds its number.
TEST(RunReport, AVariantEndsWithItsNumber) {
    // The largest 64-bit value shows that the number is printed unsigned and in full.
    EXPECT_THAT(
        reportOf({{1500000000, 200}}, 18446744073709551615u),
        ElementsAre("Thread 0 seconds 1.5 completed workloads: 200", "Total: 1.5", "Min: 1.5",
                    "Max: 1.5", "Mean: 1.5", "Scene variant: 18446744073709551615"));
    // One slot line and four summary lines: variant 0 adds nothing.
    EXPECT_THAT(reportOf({{1500000000, 200}}, 0), ::testing::SizeIs(5));
}

TEST(RunReport, NumbersHaveSixSignificantDigits) {
    struct Case {
        std::int64_t busyNs;
        const char* seconds;
    };
    // 12345678900 ns is 12.3456789 s, rounded to 12.3457; 1234567 s has seven digits before the
    // point, so it turns to an exponent.
    const Case cases[] = {
        {12345678900, "12.3457"},  {1234567000000000, "1.23457e+06"},
        {12340, "1.234e-05"},      {0, "0"},
        {99999000000000, "99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const std::string s = c.seconds;
        const std::vector<std::string> lines = reportOf({{c.busyNs, 3}});
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "Thread 0 seconds " + s + " completed workloads: 3");
        EXPECT_EQ(lines[1], "Total: " + s);
        // Min, at index 2, is not compared: in the 1234567-second case it stays at its starting
        // 99999.
        EXPECT_EQ(lines[3], "Max: " + s);
        EXPECT_EQ(lines[4], "Mean: " + s);
    }
}

TEST(RunReport, MinStartsAt99999Seconds) {
    const std::vector<std::string> lines = reportOf({{100000000000000, 1}, {200000000000000, 1}});
    EXPECT_EQ(lines[2], "Total: 300000");
    EXPECT_EQ(lines[3], "Min: 99999") << "every slot was busier than the starting Min";
    EXPECT_EQ(lines[4], "Max: 200000");
}

TEST(RunReport, WithoutSlotsOnlyTheSummaryAndANotANumberMean) {
    const std::vector<std::string> lines = reportOf({});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                ElementsAreArray({"Total: 0", "Min: 99999", "Max: 0"}));
    // Zero seconds over zero slots is not a number, and its printed sign may differ between
    // platforms.
    EXPECT_THAT(lines[3], MatchesRegex("Mean: -?nan"));
}

// A host's locale with a decimal comma and digit groups, as many national ones have.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits: a stream using this locale would write 2000 as 2.000 and 1.5 as 1,5.
    std::string do_grouping() const override { return "\3"; }
};

TEST(RunReport, IsPlainAsciiWithADecimalPointWhateverTheHostsLocale) {
    // The new locale owns the facet and deletes it, so nothing here frees it.
    const std::locale saved =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    // A named C locale as well where the system has one (setlocale changes only the C side).
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        // Stops at the first name the system has; with none, the C++ locale alone is tested.
        if (std::setlocale(LC_ALL, name) != nullptr) break;
    }
    const std::vector<std::string> lines = reportOf({{1500000000, 2000}, {2250000000, 1280}});
    // Both locales go back before the comparison, so even a failure leaves the old ones to later
    // tests.
    std::locale::global(saved);
    std::setlocale(LC_ALL, savedC.c_str());
    EXPECT_THAT(lines, ElementsAre("Thread 0 seconds 1.5 completed workloads: 2000",
                                   "Thread 1 seconds 2.25 completed workloads: 1280", "Total: 3.75",
                                   "Min: 1.5", "Max: 2.25", "Mean: 1.875"));
}

}  // namespace
}  // namespace Native
