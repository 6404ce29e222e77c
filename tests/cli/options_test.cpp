/*
 * Runs the command line parser inside the test process and checks the table of subcommands it
 * works with. Each case goes through parse(), which hands the arguments to parseCommandLine and
 * returns the parsed line together with the text written to its two streams, so no quarn process
 * is started. The tests loop over tables of cases and put the arguments or the subcommand's name
 * in the failure message, since one loop covers many command lines. They share no state and may
 * run in any order.
 */
#include "cli/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/commands/subcommand.h"
#include "cli/exit_status.h"
#include "tests/cli/parsed_command_line.h"

namespace quarn::cli {
namespace {

// Each mode of the run is a subcommand, and its old flag on `quarn` itself means the same:
// the scripts and recipes that use the flags run as before.
TEST(RunSubcommands, TheOldFlagsMeanTheSameAsTheSubcommands) {
    // Each row holds two spellings of one request and the mode both must give. The empty flags
    // stand for plain `quarn`, which has to equal `quarn run`. The curve has no subcommand of its
    // own: --scaling-curve pairs with `scaling --curve`. The seed 18446744073709551615 is 2^64 -
    // 1, the largest value 64 bits hold, so a parser going through a signed or floating type would
    // show up here.
    const struct {
        std::vector<std::string> flags;
        std::vector<std::string> subcommand;
        Mode mode;
    } cases[] = {
        {{}, {"run"}, Mode::benchmark},
        {{"--runs", "3", "--cpus", "0-1", "--json"},
         {"run", "--runs", "3", "--cpus", "0-1", "--json"},
         Mode::benchmark},
        {{"--stress", "5m", "--cpus", "0", "--stop-on-error", "-q"},
         {"stress", "5m", "--cpus", "0", "--stop-on-error", "-q"},
         Mode::stress},
        {{"--stress=90", "--single"}, {"stress", "90", "--single"}, Mode::stress},
        {{"--stress", "1m", "--variants"}, {"stress", "1m", "--variants"}, Mode::stress},
        {{"--stress", "1m", "--replay", "18446744073709551615"},
         {"stress", "1m", "--replay", "18446744073709551615"},
         Mode::stress},
        {{"--list-cpus", "--json"}, {"list-cpus", "--json"}, Mode::listCpus},
        {{"--scaling", "--physical"}, {"scaling", "--physical"}, Mode::scaling},
        {{"--scaling-curve", "--min-duration", "1m"},
         {"scaling", "--curve", "--min-duration", "1m"},
         Mode::scalingCurve},
    };
    for (const auto& c : cases) {
        const std::string command = testing::PrintToString(c.subcommand);
        const Parsed flags = parse(c.flags);
        const Parsed sub = parse(c.subcommand);
        // The options are empty when a line is refused, so these two must be ASSERTs: they leave
        // the test before the dereferences below, and print the parser's message.
        ASSERT_TRUE(flags.line.options) << testing::PrintToString(c.flags) << flags.err;
        ASSERT_TRUE(sub.line.options) << command << sub.err;
        const Options& a = *flags.line.options;
        const Options& b = *sub.line.options;
        // Comparing the two spellings only with each other would pass if both were wrong in the
        // same way; the mode from the table pins one of them down.
        EXPECT_EQ(b.mode, c.mode) << command;
        EXPECT_EQ(a.mode, b.mode) << command;
        EXPECT_EQ(a.selection, b.selection) << command;
        EXPECT_EQ(a.cpus, b.cpus) << command;
        EXPECT_EQ(a.runs, b.runs) << command;
        EXPECT_EQ(a.minDurationSeconds, b.minDurationSeconds) << command;
        EXPECT_EQ(a.stressSeconds, b.stressSeconds) << command;
        EXPECT_EQ(a.stopOnError, b.stopOnError) << command;
        EXPECT_EQ(a.variants, b.variants) << command;
        EXPECT_EQ(a.replaySeed, b.replaySeed) << command;
        EXPECT_EQ(a.quiet, b.quiet) << command;
        // The mode's name is a C string, so its characters are compared; EXPECT_EQ would compare
        // the two pointers.
        EXPECT_STREQ(flags.line.reporting.mode, sub.line.reporting.mode) << command;
        EXPECT_EQ(flags.line.reporting.json, sub.line.reporting.json) << command;
    }
}

// A subcommand takes only its own options; an old flag takes only its mode's, and no other
// mode's flag. The message names the command its help is under.
// --variants, and --replay SEED, which implies it; the seed is any 64-bit number.
TEST(RunSubcommands, TheVariedStressTestIsAskedForByVariantsOrReplay) {
    const struct {
        std::vector<std::string> args;
        bool variants;
        // Kept optional so that no seed and the seed 0 stay apart: `--replay 0` must give a seed
        // of 0, not nullopt. The row with 0012 expects 12, so leading zeros do not switch to
        // octal, which would give 10.
        std::optional<std::uint64_t> seed;
    } cases[] = {
        {{"stress", "1m"}, false, std::nullopt},
        {{"stress", "1m", "--variants"}, true, std::nullopt},
        {{"stress", "1m", "--replay", "0"}, true, 0},
        {{"stress", "1m", "--replay", "0012", "--variants"}, true, 12},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        ASSERT_TRUE(p.line.options) << testing::PrintToString(c.args) << p.err;
        EXPECT_EQ(p.line.options->variants, c.variants) << testing::PrintToString(c.args);
        EXPECT_EQ(p.line.options->replaySeed, c.seed) << testing::PrintToString(c.args);
    }
}

TEST(RunSubcommands, EachTakesOnlyItsOwnOptions) {
    // The messages are fragments. A row with just "quarn stress: " checks which command the
    // refusal is reported under, while the others check the reason. The seed 18446744073709551616
    // is 2^64, one more than the largest that is accepted.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"stress", "5m", "--runs", "3"}, "quarn stress: "},
        {{"stress", "5m", "--image", "x.png"}, "quarn stress: "},
        {{"stress"}, "DURATION is required"},
        {{"stress", "1d"}, "must be a duration"},
        {{"list-cpus", "--cpus", "0"}, "quarn list-cpus: "},
        {{"list-cpus", "--quiet"}, "quarn list-cpus: "},
        {{"scaling", "--single"}, "quarn scaling: "},
        {{"run", "--curve"}, "quarn run: "},
        {{"run", "--stop-on-error"}, "quarn run: "},
        {{"--json", "stress", "5m"}, "--json goes after the subcommand"},
        {{"--stress", "1s", "--image", "x.png"}, "--stress and --image cannot be used together"},
        {{"--stress", "1s", "--list-cpus"}, "--stress and --list-cpus cannot be used together"},
        {{"--scaling", "--scaling-curve"}, "--scaling and --scaling-curve cannot be used"},
        {{"--scaling-curve", "--single"}, "--scaling-curve and --single cannot be used"},
        {{"--list-cpus", "--min-duration", "2m"}, "--list-cpus and --min-duration cannot"},
        {{"--stop-on-error"}, "--stop-on-error needs --stress"},
        {{"--variants"}, "--variants needs --stress"},
        {{"--replay", "7"}, "--replay needs --stress"},
        {{"run", "--variants"}, "quarn run: "},
        {{"stress", "1m", "--replay", "18446744073709551616"}, "must be a whole number from 0"},
        {{"stress", "1m", "--replay", "-1"}, "must be a whole number from 0"},
        {{"stress", "1m", "--cpus", "0", "--single"}, "--cpus and --single cannot be used"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        const std::string command = testing::PrintToString(c.args);
        // A refusal has four signs that must come together: no options, the usage status, the
        // message on the error stream and nothing on the output stream, where a script would look
        // for results.
        EXPECT_FALSE(p.line.options) << command;
        EXPECT_EQ(p.line.exitStatus, kExitUsage) << command;
        EXPECT_THAT(p.err, testing::HasSubstr(c.message)) << command;
        EXPECT_EQ(p.out, "") << command;
    }
}

// Each mode's help lists its own options and no other mode's.
TEST(RunSubcommands, EachHasItsOwnHelp) {
    // The texts in hasNot are plain substrings, so a longer option that begins with one of them
    // would fail the row too. For run the text is "DURATION REQ" and not DURATION alone, so that
    // the word may still appear as the name of an option's value.
    const struct {
        const char* name;
        std::vector<const char*> has;
        std::vector<const char*> hasNot;
    } cases[] = {
        {"run",
         {"--runs N", "--image FILE", "--single", "--json"},
         {"--curve", "--stop-on-error", "DURATION REQ"}},
        {"stress",
         {"DURATION", "--stop-on-error", "--cpus LIST", "--output FILE"},
         {"--runs", "--image", "--curve"}},
        {"list-cpus", {"--json", "--output FILE"}, {"--cpus", "--quiet", "--runs"}},
        {"scaling", {"--curve", "--physical", "--runs N"}, {"--single", "--stop-on-error"}},
    };
    for (const auto& c : cases) {
        const Parsed p = parse({c.name, "--help"});
        EXPECT_EQ(p.line.exitStatus, kExitSuccess) << c.name;
        // rfind with position 0 can match only at the very start, which makes this a test for a
        // prefix: it returns 0 when the help opens with the usage line and npos otherwise.
        EXPECT_EQ(p.out.rfind(std::string("Usage: quarn ") + c.name, 0), 0u) << p.out;
        for (const char* text : c.has) EXPECT_THAT(p.out, testing::HasSubstr(text)) << c.name;
        for (const char* text : c.hasNot) {
            EXPECT_THAT(p.out, testing::Not(testing::HasSubstr(text))) << c.name;
        }
        std::istringstream lines(p.out);
        // The help has to fit a terminal 80 columns wide; a line of exactly 80 bytes still passes.
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    }
}

// quarn --help lists every registered subcommand with its summary, in the table's order, and
// each answers its own --help with its own usage line and its description.
TEST(Subcommands, EveryEntryIsListedAndHasItsOwnHelp) {
    // Written out by hand on purpose of comparison with the table: adding, renaming or moving a
    // subcommand fails here until this list is changed as well.
    const std::vector<std::string> expected = {"run",     "stress", "list-cpus", "scaling",
                                               "compare", "chart",  "summarize"};
    std::vector<std::string> names;
    for (const Subcommand* subcommand : subcommands()) names.push_back(subcommand->name);
    EXPECT_EQ(names, expected);

    const Parsed top = parse({"--help"});
    EXPECT_EQ(top.line.exitStatus, kExitSuccess);
    std::size_t previous = 0;
    for (const Subcommand* subcommand : subcommands()) {
        // This finds the first place the summary occurs in the whole help. A summary whose words
        // also appear further up would be found there and reported as out of order.
        const std::size_t at = top.out.find(subcommand->summary);
        ASSERT_NE(at, std::string::npos) << subcommand->name << " missing from\n" << top.out;
        // The comparison is strict and starts from 0, which holds for the first entry as long as
        // the help has some text before its summary.
        EXPECT_GT(at, previous) << subcommand->name << " out of order";
        previous = at;

        const Parsed own = parse({subcommand->name, "--help"});
        EXPECT_EQ(own.line.exitStatus, kExitSuccess) << subcommand->name;
        EXPECT_EQ(own.out.rfind(std::string("Usage: quarn ") + subcommand->name, 0), 0u) << own.out;
        // Just the description's first line is looked for. If it has no line break, find returns
        // npos and substr keeps the whole text.
        const std::string opening(subcommand->description);
        EXPECT_THAT(own.out, testing::HasSubstr(opening.substr(0, opening.find('\n'))))
            << subcommand->name;
        EXPECT_THAT(own.out, testing::HasSubstr("Exit status")) << subcommand->name;
    }
}

}  // namespace
}  // namespace quarn::cli
