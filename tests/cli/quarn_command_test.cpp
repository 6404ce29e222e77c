// Runs the real quarn program with arguments and checks what it prints and how it exits.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sha256.h"
#include "tests/support/reference_picture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
    int status = -1;  // the exit status, or 128 + signal when killed
    std::string out;
    std::string err;
    double seconds = 0.0;
};

struct Launch {
    std::vector<std::string> args;
    std::vector<std::string> environment;  // "NAME=value" added to the test's own
    std::function<void()> inChild;         // runs in the child before exec
    // Signals sent to the running program in turn, each once its delay from the start has
    // passed and its text (if any) has appeared on standard error.
    struct Signal {
        std::chrono::milliseconds delay;
        int number;
        std::string afterText;
    };
    std::vector<Signal> signals;
};

Outcome runQuarn(const Launch& launch) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        for (const std::string& variable : launch.environment)
            putenv(const_cast<char*>(variable.c_str()));
        if (launch.inChild) launch.inChild();
        std::vector<char*> argv{const_cast<char*>(QUARN_COMMAND)};
        for (const std::string& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(QUARN_COMMAND, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    Outcome outcome;
    std::size_t nextSignal = 0;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        int timeout = -1;
        if (nextSignal < launch.signals.size()) {
            const Launch::Signal& signal = launch.signals[nextSignal];
            const auto due = start + signal.delay;
            const auto now = std::chrono::steady_clock::now();
            if (due <= now && outcome.err.find(signal.afterText) != std::string::npos) {
                kill(child, signal.number);
                ++nextSignal;
                continue;
            }
            timeout = due <= now
                          ? 20
                          : static_cast<int>(
                                std::chrono::duration_cast<std::chrono::milliseconds>(due - now)
                                    .count()) +
                                1;
        }
        poll(fds, 2, timeout);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

Outcome runQuarn(std::vector<std::string> args) {
    return runQuarn(Launch{std::move(args), {}, {}, {}});
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

unsigned onlineProcessors() { return std::thread::hardware_concurrency(); }

TEST(QuarnCommand, HelpDescribesTheOptionsAndExitStatuses) {
    const Outcome o = runQuarn({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    for (const char* text : {"Usage: quarn", "--cpus LIST", "--single", "--physical", "--scaling",
                             "--list-cpus", "--runs N", "--min-duration SECONDS", "--image FILE",
                             "--json", "--quiet", "Exit status", "130"}) {
        EXPECT_THAT(o.out, HasSubstr(text));
    }
}

TEST(QuarnCommand, VersionNamesTheCommandAndTheLibrary) {
    const Outcome o = runQuarn({"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "quarn " QUARN_VERSION " (library " QUARN_VERSION ")\n");
}

TEST(QuarnCommand, TheDocumentNamesTheInstructionSetThatQuarnIsaForces) {
    // sse2 and scalar run on every x86-64 processor, so the request always holds.
    for (const char* form : {"sse2", "scalar"}) {
        const Outcome o = runQuarn(Launch{{"--list-cpus", "--json"}, {std::string("QUARN_ISA=") + form}, {}, {}});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(json::parse(o.out)["library"]["instructionSet"], form);
    }
}

TEST(QuarnCommand, ListCpusShowsEveryProcessorAsTheLibraryNumbersThem) {
    const Outcome o = runQuarn({"--list-cpus"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> table = lines(o.out);
    ASSERT_EQ(table.size(), 1 + onlineProcessors()) << o.out;
    EXPECT_EQ(table[0], "processor  group  index  system-id  core  package  siblings  available");
    for (unsigned i = 0; i < onlineProcessors(); ++i) {
        std::istringstream row(table[1 + i]);
        unsigned number = 0, group = 9, index = 0;
        row >> number >> group >> index;
        EXPECT_EQ(number, i);
        EXPECT_EQ(index, onlineProcessors() <= 64 ? i : i % 64);
    }

    const Outcome j = runQuarn({"--list-cpus", "--json"});
    ASSERT_EQ(j.status, 0) << j.err;
    const json doc = json::parse(j.out);
    ASSERT_EQ(doc["processors"].size(), onlineProcessors());
    EXPECT_EQ(doc["machine"]["logicalProcessors"], onlineProcessors());
    for (std::size_t i = 0; i < doc["processors"].size(); ++i) {
        const json& p = doc["processors"][i];
        EXPECT_EQ(p["processor"], i);
        EXPECT_THAT(p["siblings"], testing::Contains(i)) << "a processor is its own SMT sibling";
    }
}

TEST(QuarnCommand, BadInputGetsOneMessageAndNoRun) {
    const std::string missingFolder =
        (fs::temp_directory_path() / "quarn-no-such-folder" / "x.png").string();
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
        {{"--runs", "0"}, "at least 1"},
        {{"--runs", "two"}, "at least 1"},
        {{"--min-duration", "-5"}, "0 or more"},
        {{"--image", missingFolder}, "does not exist"},
        {{"--image", "picture.jpg"}, "must end in .png or .ppm"},
        {{"--single", "--physical"}, "cannot be used together"},
        {{"--cpus", "0", "--single"}, "cannot be used together"},
    };
    for (const auto& c : cases) {
        const Outcome o = runQuarn(c.args);
        const std::string command = "quarn " + testing::PrintToString(c.args);
        EXPECT_EQ(o.status, 2) << command << "\n" << o.err;
        EXPECT_EQ(o.out, "") << command;
        EXPECT_THAT(o.err, HasSubstr(c.message)) << command;
        EXPECT_EQ(lines(o.err).size(), 1u) << command << ": " << o.err;
        EXPECT_LT(o.seconds, 5.0) << command << " did not stop before running";
    }
}

TEST(QuarnCommand, AProcessorOutsideTheAllowedSetIsRefused) {
    if (onlineProcessors() < 2) GTEST_SKIP() << "needs two processors";
    Launch launch;
    launch.args = {"--cpus", "1"};
    launch.inChild = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(0, &set);
        sched_setaffinity(0, sizeof set, &set);
    };
    const Outcome o = runQuarn(launch);
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err, HasSubstr("processor 1 is not available to this process (it may run on 0)"));
}

TEST(QuarnCommand, AnotherVendorIsRefusedByName) {
    Launch launch;
    launch.args = {"--single"};
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The shim is preloaded ahead of the sanitizer runtime; tell it that this is meant.
    launch.environment = {std::string("LD_PRELOAD=") + QUARN_VENDOR_SHIM,
                          std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                              "verify_asan_link_order=0"};
    const Outcome o = runQuarn(launch);
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(
        o.err, HasSubstr("runs only on QuarnTestCPU processors, but this machine's processor is "));
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
}

TEST(QuarnCommand, CtrlCStopsTheRunWithoutAScore) {
    for (const bool asJson : {false, true}) {
        Launch launch;
        launch.args = {"--cpus", "0"};
        if (asJson) launch.args.push_back("--json");
        launch.signals = {{std::chrono::milliseconds(1500), SIGINT, ""}};
        const Outcome o = runQuarn(launch);
        SCOPED_TRACE(asJson ? "with --json" : "for people");
        EXPECT_EQ(o.status, 130) << o.err;
        EXPECT_THAT(o.err, HasSubstr("run stopped; no score"));
        EXPECT_THAT(o.err, HasSubstr("stopping the run"));
        EXPECT_LT(o.seconds, 120.0) << "the stop was not noticed";
        if (!asJson) {
            EXPECT_THAT(o.out, Not(HasSubstr("score")));
            EXPECT_THAT(o.out, Not(HasSubstr("picture")));
            continue;
        }
        const json doc = json::parse(o.out);
        EXPECT_EQ(doc["stopped"], true);
        EXPECT_EQ(doc["exitStatus"], 130);
        EXPECT_TRUE(doc["runs"].empty());
        EXPECT_TRUE(doc["summary"].empty());
        EXPECT_EQ(doc["picture"]["verdict"], "none");
    }
}

TEST(QuarnCommand, ASecondCtrlCEndsAtOnce) {
    Launch launch;
    launch.args = {"--cpus", "0"};
    // The second only once the first has been seen: two pending signals would merge into one.
    launch.signals = {{std::chrono::milliseconds(1000), SIGINT, ""},
                      {std::chrono::milliseconds(0), SIGINT, "stopping the run"}};
    const Outcome o = runQuarn(launch);
    EXPECT_EQ(o.status, 130);
    EXPECT_LT(o.seconds, 30.0);
    EXPECT_THAT(o.err, HasSubstr("interrupted again"));
}

// The one real run: two workers, the JSON document and the picture file.
TEST(QuarnCommand, ARunOnTwoProcessorsReportsEveryFieldAndWritesTheCorrectPicture) {
    if (onlineProcessors() < 2) GTEST_SKIP() << "needs two processors";
    const fs::path image =
        fs::temp_directory_path() / ("quarn_command_test_" + std::to_string(getpid()) + ".ppm");
    const Outcome o = runQuarn({"--cpus", "0-1", "--json", "--image", image.string()});
    ASSERT_EQ(o.status, 0) << o.err << o.out;
    const json doc = json::parse(o.out);

    EXPECT_EQ(doc["tool"]["name"], "quarn");
    EXPECT_EQ(doc["tool"]["version"], QUARN_VERSION);
    EXPECT_EQ(doc["library"]["version"], QUARN_VERSION);
    EXPECT_THAT(doc["library"]["instructionSet"].get<std::string>(),
                testing::AnyOf("sse2", "avx2", "avx512"));
    const json& machine = doc["machine"];
    for (const char* field : {"processor", "vendor", "builtForVendor", "operatingSystem"}) {
        EXPECT_TRUE(machine[field].is_string()) << field;
    }
    EXPECT_EQ(machine["vendor"], machine["builtForVendor"]);
    EXPECT_EQ(machine["logicalProcessors"], onlineProcessors());
    EXPECT_TRUE(machine["availableProcessors"].is_number_unsigned());
    EXPECT_TRUE(machine["processorGroups"].is_array());

    const json& settings = doc["settings"];
    EXPECT_EQ(settings["selection"], "list");
    EXPECT_EQ(settings["processors"], json::array({0, 1}));
    EXPECT_EQ(settings["scaling"], false);
    EXPECT_EQ(settings["runs"], 1);
    EXPECT_EQ(settings["minDurationSeconds"], 0.0);
    EXPECT_EQ(settings["image"], image.string());

    ASSERT_EQ(doc["runs"].size(), 1u);
    const json& run = doc["runs"][0];
    EXPECT_EQ(run["phase"], "main");
    EXPECT_EQ(run["run"], 1);
    const double score = run["score"];
    EXPECT_GT(score, 0.0);
    EXPECT_GT(run["wallSeconds"].get<double>(), run["busySeconds"]["max"].get<double>());
    // The score is 153600 over the slowest worker's busy seconds (printed to six digits).
    EXPECT_NEAR(score * run["busySeconds"]["max"].get<double>() / 153600.0, 1.0, 1e-5);
    EXPECT_LE(run["busySeconds"]["min"].get<double>(), run["busySeconds"]["mean"].get<double>());
    ASSERT_EQ(run["workers"].size(), 2u);
    std::int64_t workloads = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        const json& w = run["workers"][i];
        EXPECT_EQ(w["thread"], i);
        EXPECT_EQ(w["processor"], i);
        EXPECT_EQ(w["group"], 0);
        EXPECT_EQ(w["indexInGroup"], i);
        EXPECT_GT(w["busySeconds"].get<double>(), 0.0);
        workloads += w["workloads"].get<std::int64_t>();
    }
    EXPECT_EQ(workloads, 480) << "every row is rendered once";
    const std::string sha = quarn::support::kReferencePictureSha256;
    EXPECT_EQ(run["picture"]["sha256"], sha);
    EXPECT_EQ(run["picture"]["verdict"], "verified");
    EXPECT_EQ(run["picture"]["mismatchedRows"], 0);
    EXPECT_EQ(run["picture"]["width"], 640);
    EXPECT_EQ(run["picture"]["height"], 480);

    ASSERT_EQ(doc["summary"].size(), 1u);
    const json& summary = doc["summary"][0];
    EXPECT_EQ(summary["phase"], "main");
    EXPECT_EQ(summary["workers"], 2);
    EXPECT_EQ(summary["runs"], 1);
    EXPECT_EQ(summary["score"]["median"], score);
    EXPECT_EQ(summary["score"]["min"], score);
    EXPECT_EQ(summary["score"]["max"], score);
    EXPECT_TRUE(summary["score"]["cv"].is_null()) << "one run has no known spread";
    EXPECT_TRUE(doc["scalingRatio"].is_null());
    EXPECT_EQ(doc["picture"]["expectedSha256"], sha);
    EXPECT_EQ(doc["picture"]["verdict"], "verified");
    EXPECT_EQ(doc["picture"]["mismatchedRuns"], 0);
    EXPECT_EQ(doc["imageWritten"], true);
    EXPECT_EQ(doc["stopped"], false);
    EXPECT_EQ(doc["exitStatus"], 0);

    // The PPM holds the same picture, in red, green, blue order.
    std::ifstream file(image, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    fs::remove(image);
    const std::string header = "P6\n640 480\n255\n";
    ASSERT_EQ(bytes.size(), header.size() + 640u * 480u * 3u);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    std::string bgr = bytes.substr(header.size());
    for (std::size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
    EXPECT_EQ(quarn::support::sha256Hex(bgr.data(), bgr.size()), sha);
}

}  // namespace
