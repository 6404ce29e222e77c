// The command line as a whole: help, version, bad input, refused processors and vendors.
#include "tests/cli/command_test_kit.h"

namespace {

// Starts the real command and looks for fragments, so the wording around them may change freely.
// The status must be 0 and the error stream empty, because help that was asked for is a result and
// not a failure.
TEST(QuarnCommand, HelpDescribesTheOptionsAndExitStatuses) {
    const Outcome o = runQuarn({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    for (const char* text : {"Usage: quarn", "--cpus LIST",
                             "--single",     "--physical",
                             "--scaling",    "--list-cpus",
                             "--runs N",     "--min-duration DURATION",
                             "--image FILE", "--json",
                             "--quiet",      "Exit status",
                             "130",          "higher is better",
                             "a point is",   "Subcommands:",
                             "run",          "stress",
                             "list-cpus",    "scaling",
                             "compare",      "chart",
                             "summarize",    "the older form"}) {
        EXPECT_THAT(o.out, HasSubstr(text));
    }
    // The position 0 limits rfind to the start of the text, so a usage line further down does not
    // count.
    EXPECT_EQ(o.out.rfind("Usage: quarn [OPTIONS] [SUBCOMMAND]\n", 0), 0u)
        << "the help opens with the usage";
    for (const std::string& line : lines(o.out)) EXPECT_LE(line.size(), 80u) << line;
}

TEST(QuarnCommand, VersionNamesTheCommandAndTheLibrary) {
    const Outcome o = runQuarn({"--version"});
    EXPECT_EQ(o.status, 0);
    // The whole output is compared, line break included. Both numbers come from the same macro, so
    // a command that finds a library of another version fails here.
    EXPECT_EQ(o.out, "quarn " QUARN_VERSION " (library " QUARN_VERSION ")\n");
}

TEST(QuarnCommand, BadInputGetsOneMessageAndNoRun) {
    // Placed under the temporary folder but never created by this test, so the row that uses it
    // reaches the check for the folder.
    const std::string missingFolder =
        (fs::temp_directory_path() / "quarn-no-such-folder" / "x.png").string();
    // Some rows sit just past a limit. 4294967296 is 2^32, one more than 32 unsigned bits hold.
    // 400 nines are beyond the largest double, about 1.8e308; 306 nines, about 1e306, still fit,
    // but an hour's 3600 seconds bring them to about 3.6e309. The image names of 304 and 4094
    // characters both exceed the 255 bytes Linux file systems usually allow for one name.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"extra"}, "not expected: extra"},
        {{"--cpus"}, "--cpus"},
        {{"--cpus", ""}, "the processor list is empty"},
        {{"--cpus", "0,,1"}, "empty item"},
        {{"--cpus", "3-1"}, "runs backwards"},
        {{"--cpus", "0-x"}, "not a processor number"},
        {{"--cpus", "4000"}, "processor 4000 does not exist"},
        {{"--runs", "0"}, "whole number from 1"},
        {{"--runs", "two"}, "whole number from 1"},
        {{"--runs", "4294967296"}, "whole number from 1"},
        {{"--min-duration", "-5"}, "0 or more"},
        {{"--image", missingFolder}, "does not exist"},
        {{"--image", "picture.jpg"}, "must end in .png or .ppm"},
        {{"--single", "--physical"}, "cannot be used together"},
        {{"--cpus", "0", "--single"}, "cannot be used together"},
        {{"--scaling-curve", "--scaling"}, "cannot be used together"},
        {{"--scaling-curve", "--single"}, "cannot be used together"},
        {{"--scaling-curve", "--stress", "1s"}, "cannot be used together"},
        {{"--min-duration", " 1"}, "0 or more"},
        {{"--min-duration", "1e3"}, "0 or more"},
        {{"--min-duration", "inf"}, "0 or more"},
        {{"--json=1"}, "json"},
        {{"--quiet=yes"}, "quiet"},
        {{"--list-cpus", "--image", "x.png"}, "cannot be used together"},
        {{"--list-cpus", "--runs", "2"}, "cannot be used together"},
        {{"--list-cpus", "--min-duration", "1"}, "cannot be used together"},
        {{"--list-cpus", "--min-duration", "2m"},
         "cannot be used together"},  // read as --stress is
        {{"--list-cpus", "--quiet"}, "cannot be used together"},
        {{"--image", std::string(300, 'x') + ".png"}, "too long"},
        {{"--image", std::string(4090, 'x') + ".png"}, "too long"},
        {{"--stress", std::string(400, '9') + "h"}, "must be a duration"},
        {{"--stress", std::string(306, '9') + "h"}, "must be a duration"},
    };
    for (const auto& c : cases) {
        const Outcome o = runQuarn(c.args);
        const std::string command = "quarn " + testing::PrintToString(c.args);
        EXPECT_EQ(o.status, 2) << command << "\n" << o.err;
        EXPECT_EQ(o.out, "") << command;
        EXPECT_THAT(o.err, HasSubstr(c.message)) << command;
        // One line exactly: a second message or a usage text after the first would fail.
        EXPECT_EQ(lines(o.err).size(), 1u) << command << ": " << o.err;
        // Time stands in for proof that no measurement began, so the bound is generous enough for
        // a slow machine.
        EXPECT_LT(o.seconds, 5.0) << command << " did not stop before running";
    }
}

TEST(QuarnCommand, AProcessorOutsideTheAllowedSetIsRefused) {
    const std::vector<unsigned> allowed = allowedProcessors();
    // One processor is kept and another asked for, so with fewer than two the refusal cannot be
    // provoked.
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    const unsigned kept = allowed[0];
    Launch launch;
    launch.args = {"--cpus", std::to_string(allowed[1])};
    // The lambda copies the number it needs. CPU_ZERO has to come first, as the set starts
    // uninitialized, and the 0 given to sched_setaffinity means the calling thread.
    launch.inChild = [kept] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(kept, &set);
        sched_setaffinity(0, sizeof set, &set);
    };
    const Outcome o = runQuarn(launch);
    EXPECT_EQ(o.status, 2);
    // With processors 0 and 1 allowed, 0 is kept and 1 requested, giving "processor 1 is not
    // available to this process (it may run on 0)".
    EXPECT_THAT(o.err, HasSubstr("processor " + std::to_string(allowed[1]) +
                                 " is not available to this process (it may run on " +
                                 std::to_string(kept) + ")"));
}

TEST(QuarnCommand, AnotherVendorIsRefusedByName) {
    Launch launch;
    launch.args = {"--single"};
    // Null when the variable is unset, hence the check before a string is made of it. Options
    // already set are kept and joined with a colon: detect_leaks=0 becomes
    // detect_leaks=0:verify_asan_link_order=0.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The shim is preloaded ahead of the sanitizer runtime; tell it that this is meant.
    launch.environment = {std::string("LD_PRELOAD=") + QUARN_VENDOR_SHIM,
                          std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                              "verify_asan_link_order=0"};
    const Outcome o = runQuarn(launch);
    // A refused processor has a status of its own, 4, apart from the 2 that bad input gives.
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_EQ(o.out, "");
    // The vendor's name comes from the preloaded shim. The text stops before the machine's own
    // processor, which differs from one machine to the next.
    EXPECT_THAT(
        o.err, HasSubstr("runs only on QuarnTestCPU processors, but this machine's processor is "));
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
}

}  // namespace
