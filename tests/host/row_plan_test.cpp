// The row plan and the object's own instruction-set form, through the C interface: where
// each row is rendered, what a run with a plan reports, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quarn/quarn.h"

namespace {

// The height of the picture, and so the exact length a row plan must have.
constexpr std::uint64_t kRows = 480;

// Destroys the object even when a failed ASSERT leaves the test early. The constructor uses EXPECT
// because ASSERT returns from its function, which a constructor does not allow.
struct Handle {
    quarn_benchmark* benchmark = nullptr;
    Handle() { EXPECT_EQ(quarn_create(&benchmark), QUARN_OK); }
    ~Handle() { quarn_destroy(benchmark); }
};

// Fetches the totals without the workers' own reports. EXPECT again, since ASSERT cannot be used
// in a function that returns a value.
quarn_run_report reportOf(quarn_benchmark* benchmark) {
    quarn_run_report report{};
    report.size = sizeof report;
    EXPECT_EQ(quarn_get_run_report(benchmark, &report, nullptr, 0, 0), QUARN_OK);
    return report;
}

// A global because the handler is registered with a null context. The test clears it before the
// launch and compares it afterwards.
std::vector<int> gProgress;
void countProgress(void*, std::int32_t type, std::int32_t percent, const char*) {
    if (type == QUARN_PROGRESS_EVENT) gProgress.push_back(percent);
}

// Two workers on processor 0 (there may be no other), rows kept to their owners.
void prepare(quarn_benchmark* benchmark) {
    // The plans below name slots, which are positions in this list and not processor numbers: slot
    // 1 is the second worker, though it too runs on processor 0.
    const std::uint64_t processors[] = {0, 0};
    ASSERT_EQ(quarn_set_affinity(benchmark, processors, 2), QUARN_OK);
    ASSERT_EQ(quarn_set_row_owner_recording(benchmark, 1), QUARN_OK);
    ASSERT_EQ(quarn_set_row_pause(benchmark, 0), QUARN_OK);
}

// A plan of nobody but `rows`, each given to its slot.
std::vector<std::int32_t> planOf(const std::vector<std::pair<std::uint64_t, std::int32_t>>& rows) {
    // -1 leaves a row to nobody. Should a row be listed twice, the later slot wins.
    std::vector<std::int32_t> plan(kRows, -1);
    for (const auto& [row, slot] : rows) plan[row] = slot;
    return plan;
}

// The wrong rows of the object's picture (every row the run left unrendered is one).
std::vector<std::uint64_t> wrongRows(quarn_benchmark* benchmark) {
    quarn_picture_verdict verdict{};
    verdict.size = sizeof verdict;
    // Room for every row, so the list cannot be cut short; the resize then trims it to the number
    // the verdict reports.
    std::vector<std::uint64_t> rows(kRows);
    EXPECT_EQ(quarn_verify_picture(benchmark, &verdict, rows.data(), rows.size()), QUARN_OK);
    rows.resize(verdict.wrong_rows);
    return rows;
}

TEST(RowPlan, RowsAreRenderedByTheirSlotsAndTheRestByNobody) {
    const Handle h;
    prepare(h.benchmark);
    ASSERT_EQ(quarn_set_event_handler(h.benchmark, countProgress, nullptr), QUARN_OK);
    // Four rows, among them the first and the last of the picture, so that each finished row adds
    // 25 percent.
    const std::vector<std::int32_t> plan = planOf({{0, 1}, {5, 1}, {100, 0}, {479, 1}});
    ASSERT_EQ(quarn_set_row_plan(h.benchmark, plan.data(), kRows), QUARN_OK);
    gProgress.clear();
    float score = 0.0f;
    ASSERT_EQ(quarn_launch(h.benchmark, &score), QUARN_OK) << quarn_get_last_error_message();
    // A row nobody rendered has owner -1, the same value it has in the plan, so the plan serves as
    // the expected result for all 480 rows.
    for (std::uint64_t row = 0; row < kRows; ++row)
        ASSERT_EQ(quarn_get_row_owner(h.benchmark, row), plan[row]) << "row " << row;
    const quarn_run_report report = reportOf(h.benchmark);
    EXPECT_EQ(report.outcome, QUARN_OUTCOME_COMPLETED);
    EXPECT_EQ(report.rows, 4u);
    // One event per planned row, percentages of the planned rows, then 100 from the launch.
    EXPECT_EQ(gProgress, (std::vector<int>{25, 50, 75, 100, 100}));
    const std::vector<std::uint64_t> wrong = wrongRows(h.benchmark);
    // The 480 - 4 = 476 rows outside the plan count as wrong, and the loop below makes sure the
    // planned ones are not among them.
    EXPECT_EQ(wrong.size(), kRows - 4);
    for (const std::uint64_t row : {0u, 5u, 100u, 479u})
        EXPECT_EQ(std::count(wrong.begin(), wrong.end(), row), 0) << "row " << row;

    // Cleared, the next run renders every row again, shared among the workers.
    ASSERT_EQ(quarn_set_row_plan(h.benchmark, nullptr, 0), QUARN_OK);
    // Without the handler the second run adds nothing to gProgress.
    ASSERT_EQ(quarn_set_event_handler(h.benchmark, nullptr, nullptr), QUARN_OK);
    ASSERT_EQ(quarn_launch(h.benchmark, &score), QUARN_OK);
    EXPECT_EQ(reportOf(h.benchmark).rows, kRows);
    EXPECT_TRUE(wrongRows(h.benchmark).empty());
}

// Each refused plan must leave the earlier one in force. The launch at the end shows it: one row
// rendered, row 7, by slot 0.
TEST(RowPlan, BadPlansAreRefusedAndKeepThePlanBefore) {
    const Handle h;
    prepare(h.benchmark);
    const std::vector<std::int32_t> kept = planOf({{7, 0}});
    ASSERT_EQ(quarn_set_row_plan(h.benchmark, kept.data(), kRows), QUARN_OK);
    std::vector<std::int32_t> belowMinusOne = kept;
    // Only row 3 is changed, so the refusal can come from nothing but this entry.
    belowMinusOne[3] = -2;
    struct Case {
        const char* what;
        const std::int32_t* workers;
        std::uint64_t rows;
    };
    // Each case breaks one rule alone. The plan that is one row short still points at a full
    // buffer, so just the count passed is wrong.
    const Case cases[] = {
        {"null workers with rows", nullptr, kRows},
        {"one row short", kept.data(), kRows - 1},
        {"an entry below -1", belowMinusOne.data(), kRows},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quarn_set_row_plan(h.benchmark, c.workers, c.rows), QUARN_ERROR_INVALID_ARGUMENT)
            << c.what;
        EXPECT_NE(std::string(quarn_get_last_error_message()), "") << c.what;
    }
    float score = 0.0f;
    ASSERT_EQ(quarn_launch(h.benchmark, &score), QUARN_OK);
    EXPECT_EQ(reportOf(h.benchmark).rows, 1u);
    EXPECT_EQ(quarn_get_row_owner(h.benchmark, 7), 0);
}

TEST(RowPlan, ASlotBeyondTheProcessorListIsRefusedAtLaunch) {
    const Handle h;
    prepare(h.benchmark);
    // With two processors the valid slots are 0 and 1, so slot 2 is the first one beyond the list.
    const std::vector<std::int32_t> plan = planOf({{2, 0}, {9, 2}});
    ASSERT_EQ(quarn_set_row_plan(h.benchmark, plan.data(), kRows), QUARN_OK)
        << "the processor list may still grow before the launch";
    float score = 0.0f;
    EXPECT_EQ(quarn_launch(h.benchmark, &score), QUARN_ERROR_INVALID_ARGUMENT);
    // The refused launch overwrites the 0 set above with -1, so a caller cannot take it for a
    // score.
    EXPECT_EQ(score, -1.0f);
    const std::string message = quarn_get_last_error_message();
    // Row 2 is planned too, but its slot is valid, so the message has to name row 9.
    EXPECT_NE(message.find("row 9"), std::string::npos) << message;
    EXPECT_NE(message.find("slot 2"), std::string::npos) << message;
    const quarn_run_report report = reportOf(h.benchmark);
    EXPECT_EQ(report.outcome, QUARN_OUTCOME_FAILED);
    EXPECT_EQ(report.status, QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(report.rows, 0u);
    // This object has not completed a launch before, so it has no picture and the height stays 0.
    EXPECT_EQ(quarn_get_image_height(h.benchmark), 0u) << "nothing was rendered";

    // With a third entry the same plan runs.
    const std::uint64_t three[] = {0, 0, 0};
    // The plan is not set again: the refused launch must have kept it, and the longer list makes
    // slot 2 valid.
    ASSERT_EQ(quarn_set_affinity(h.benchmark, three, 3), QUARN_OK);
    ASSERT_EQ(quarn_launch(h.benchmark, &score), QUARN_OK);
    EXPECT_EQ(quarn_get_row_owner(h.benchmark, 9), 2);
}

// Every form this processor runs renders the same rows, and the run report names the form
// of the run; the process's own form is untouched.
TEST(InstructionSet, EachSupportedFormOfTheObjectRendersTheSameRows) {
    const Handle h;
    prepare(h.benchmark);
    // Kept as a string of its own, to compare with the process's form after each launch.
    const std::string processForm = quarn_get_instruction_set();
    const std::vector<std::int32_t> plan = planOf({{0, 0}, {240, 1}, {333, 0}});
    ASSERT_EQ(quarn_set_row_plan(h.benchmark, plan.data(), kRows), QUARN_OK);
    // Bytes in one row: 640 pixels of 3 bytes, 1920 in all.
    const std::uint64_t rowBytes = 640 * 3;
    std::vector<unsigned char> first;
    int formsRun = 0;
    for (std::uint32_t index = 0; index < quarn_get_instruction_set_count(); ++index) {
        const char* name = quarn_get_instruction_set_name(index);
        if (quarn_is_instruction_set_supported(index) != 1) {
            // A form the processor lacks is refused already when it is chosen, not at the launch,
            // and does not count as run.
            EXPECT_EQ(quarn_set_instruction_set(h.benchmark, index), QUARN_ERROR_INVALID_ARGUMENT)
                << name;
            continue;
        }
        ASSERT_EQ(quarn_set_instruction_set(h.benchmark, index), QUARN_OK) << name;
        float score = 0.0f;
        ASSERT_EQ(quarn_launch(h.benchmark, &score), QUARN_OK) << name;
        EXPECT_STREQ(reportOf(h.benchmark).instruction_set, name);
        EXPECT_EQ(quarn_get_instruction_set(), processForm) << "the process's form changed";
        std::vector<unsigned char> rows;
        for (const std::uint64_t row : {0u, 240u, 333u}) {
            const unsigned char* at = quarn_get_image_ptr(h.benchmark) + row * rowBytes;
            // Copied out, because the next form's launch renders the object's picture anew.
            rows.insert(rows.end(), at, at + rowBytes);
        }
        const std::vector<std::uint64_t> wrong = wrongRows(h.benchmark);
        // Row 240 is also held against the library's reference. Comparing the forms with each
        // other would not notice an error they all share.
        EXPECT_EQ(std::count(wrong.begin(), wrong.end(), 240u), 0) << name;
        // The first form that runs sets the bytes that later forms must match; for that form
        // itself the comparison below is trivially true.
        if (first.empty()) first = rows;
        EXPECT_EQ(rows, first) << name << " renders other bytes than the scalar form";
        ++formsRun;
    }
    EXPECT_GE(formsRun, 2) << "the scalar form and the build's first vector form run anywhere";
    // Indexes run from 0 to the count less one, so the count itself is the first invalid index.
    EXPECT_EQ(quarn_set_instruction_set(h.benchmark, quarn_get_instruction_set_count()),
              QUARN_ERROR_INVALID_ARGUMENT);
    // The loop leaves the object on the last form it accepted. This value returns it to the
    // process's form, which the report of the next run must name.
    ASSERT_EQ(quarn_set_instruction_set(h.benchmark, QUARN_INSTRUCTION_SET_PROCESS), QUARN_OK);
    float score = 0.0f;
    ASSERT_EQ(quarn_launch(h.benchmark, &score), QUARN_OK);
    EXPECT_EQ(reportOf(h.benchmark).instruction_set, processForm);
}

}  // namespace
