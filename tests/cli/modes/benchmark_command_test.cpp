// The benchmark run: its processors, its stops, its limits, and a whole run.
#include "tests/cli/command_test_kit.h"

namespace {

// Lists one processor three times and then once. Only the first list may bring the warning, which
// has to appear both on standard error and in the JSON document.
TEST(QuarnCommand, AProcessorListThatRepeatsProcessorsIsWarnedAbout) {
    // Each run is stopped early: the warning comes before it.
    const std::string first = firstAllowed();
    const struct {
        std::string cpus;
        const char* warning;  // null: none
    } cases[] = {
        {first + "," + first + "," + first,
         "the processor list repeats processors (3 workers on 1 processors), so the score cannot "
         "be compared with scores of one worker per processor"},
        {first, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cpus);
        Launch launch;
        launch.args = {"--cpus", c.cpus, "--runs", "1", "--json"};
        // The interrupt ends the run after 1.5 seconds, so the expected status is 128 + 2 = 130.
        launch.signals = {{std::chrono::milliseconds(1500), SIGINT, ""}};
        const Outcome o = runQuarn(launch);
        EXPECT_EQ(o.status, 130) << o.err;
        // Parsed before the cases part, so a stopped run has to leave a valid document with or
        // without the warning.
        const json doc = json::parse(o.out);
        if (c.warning == nullptr) {
            // Only this one warning has to be absent: a busy machine may still bring a warning of
            // its own.
            EXPECT_THAT(o.err, Not(HasSubstr("repeats processors")));
            continue;
        }
        EXPECT_THAT(o.err, HasSubstr(std::string("quarn: warning: ") + c.warning));
        // Looks for the entry anywhere in the list, since a busy-machine warning may stand beside
        // it.
        EXPECT_THAT(doc["warnings"],
                    testing::Contains(json{{"code", "repeated-processors"}, {"text", c.warning}}));
    }
}

// Sends one signal in each case and expects 128 plus its number as the status: SIGINT (2) gives
// 130, SIGTERM (15) gives 143 and SIGHUP (1) gives 129.
TEST(QuarnCommand, CtrlCStopsTheRunWithoutAScore) {
    // A termination request and a hang-up stop the run the same way; the status names the signal.
    const struct {
        int signal;
        int status;
        bool asJson;
    } cases[] = {
        {SIGINT, 130, false}, {SIGINT, 130, true}, {SIGTERM, 143, true}, {SIGHUP, 129, false}};
    for (const auto& c : cases) {
        const bool asJson = c.asJson;
        Launch launch;
        launch.args = {"--cpus", firstAllowed()};
        if (asJson) launch.args.push_back("--json");
        launch.signals = {{std::chrono::milliseconds(1500), c.signal, ""}};
        const Outcome o = runQuarn(launch);
        SCOPED_TRACE(std::string(asJson ? "with --json" : "for people") + ", signal " +
                     std::to_string(c.signal));
        EXPECT_EQ(o.status, c.status) << o.err;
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
        EXPECT_EQ(doc["exitStatus"], c.status);
        // The unfinished run is not listed, so its partial timing cannot be taken for a result.
        // With no finished run there is nothing to summarize and no picture to judge.
        EXPECT_TRUE(doc["runs"].empty());
        EXPECT_TRUE(doc["summary"].empty());
        EXPECT_EQ(doc["picture"]["verdict"], "none");
    }
}

// Puts load on the processors first and then starts the command on the same ones, so the warning
// has to name exactly the list that was passed in.
TEST(QuarnCommand, OtherWorkOnTheChosenProcessorsIsWarnedAboutBeforeTheRun) {
    const std::vector<unsigned> allowed = allowedProcessors();
    // Takes two processors, or one where no more are allowed; going two past the start of a
    // shorter list would be undefined.
    const std::vector<unsigned> chosen(allowed.begin(),
                                       allowed.begin() + std::min<std::size_t>(2, allowed.size()));
    std::string list;
    for (const unsigned p : chosen) {
        if (!list.empty()) list += ',';
        list += std::to_string(p);
    }
    // A named object lives until the end of the test and so spans the whole run; a temporary would
    // be gone before the command starts.
    const BusyLoops loops(chosen);
    Launch launch;
    launch.args = {"--cpus", list, "--runs", "1", "--json"};
    // Stopped once the warning is out and the run has begun: the warning is what is tested.
    launch.signals = {{std::chrono::milliseconds(1500), SIGINT, "the machine is busy"}};
    const Outcome o = runQuarn(launch);
    EXPECT_EQ(o.status, 130) << o.err;
    // The wording depends on the count, singular for one processor and plural for two. The list
    // goes through the program's own formatter, so the test does not fix a notation of its own.
    const std::string named = (chosen.size() == 1 ? "processor " : "processors ") +
                              quarn::cli::formatProcessorList({chosen.begin(), chosen.end()});
    EXPECT_THAT(o.err, HasSubstr("quarn: warning: the machine is busy: " + named + " of this run"));
    EXPECT_THAT(o.err, HasSubstr("load average"));
    const json doc = json::parse(o.out);
    // Has to stop the test when it fails, because indexing an empty constant array below is
    // undefined.
    ASSERT_FALSE(doc["warnings"].empty());
    EXPECT_EQ(doc["warnings"][0]["code"], "busy-machine");
    EXPECT_THAT(doc["warnings"][0]["text"].get<std::string>(), HasSubstr("the machine is busy"));
    for (const json& p : doc["conditions"]["processors"]) {
        EXPECT_GE(p["busyFraction"].get<double>(), 0.25) << p.dump();
    }
}

// Both an ordinary stop and an immediate end give status 130, so only the message "interrupted
// again" shows that the second interrupt was acted on.
TEST(QuarnCommand, ASecondCtrlCEndsAtOnce) {
    Launch launch;
    launch.args = {"--cpus", firstAllowed()};
    // The second only once the first has been seen: two pending signals would merge into one.
    launch.signals = {{std::chrono::milliseconds(1000), SIGINT, ""},
                      {std::chrono::milliseconds(0), SIGINT, "stopping the run"}};
    // The first stop may end the run before the second interrupt arrives (a row takes a few
    // milliseconds): then it is an ordinary stop, and the test tries again.
    bool quitAtOnce = false;
    // Ends with the first attempt that sees the immediate end. The status and the time are checked
    // on each attempt, so a retry cannot hide a wrong status or a hang.
    for (int attempt = 0; attempt < 10 && !quitAtOnce; ++attempt) {
        const Outcome o = runQuarn(launch);
        EXPECT_EQ(o.status, 130) << o.err;
        EXPECT_LT(o.seconds, 30.0);
        quitAtOnce = o.err.find("interrupted again") != std::string::npos;
        if (!quitAtOnce) {
            EXPECT_THAT(o.err, HasSubstr("run stopped; no score"));
        }
    }
    EXPECT_TRUE(quitAtOnce) << "no second interrupt reached a run that was stopping";
}

// Under a real limit on threads: with no worker thread the run ends at once, with some the
// others render; either way the run fails (status 1), says how many workers could not start
// and names the processors not tested. Limits from 1 up, until both workers start: how many
// threads the command needs besides its workers differs between builds.
TEST(QuarnCommand, AThreadLimitIsAFailureNamingTheProcessorsNotTested) {
    // Linux does not hold root to the per-user limit on processes and threads, so the command has
    // to run as another user, and switching to one takes root.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the command as another user under a thread limit";
    const std::vector<unsigned> allowed = allowedProcessors();
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    const std::string first = std::to_string(allowed[0]);
    const std::string second = std::to_string(allowed[1]);
    bool sawNone = false;
    bool sawOne = false;
    // The last limit at which exactly one worker started. It means something only once sawOne is
    // true, and the stability test at the end runs under it.
    rlim_t oneWorkerLimit = 0;
    // If, say, limits 1 to 3 are too low for the command's own threads, 4 admits no worker, 5
    // admits one and 6 both, then sawNone is set at 4, sawOne at 5, and the loop leaves at 6.
    for (rlim_t limit = 1; limit <= 12; ++limit) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " threads");
        Launch launch;
        launch.args = {"--cpus", twoAllowed()};
        // Stopped soon, so that a run with one worker does not render the whole picture.
        launch.signals = {{std::chrono::milliseconds(1500), SIGINT, ""}};
        const Outcome o = runUnderThreadLimit(launch, limit);
        // Checked before anything else, as this status means that the command was not tried under
        // the limit at all.
        if (o.status == 77) GTEST_SKIP() << "could not become an unprivileged user";
        EXPECT_LT(o.seconds, 60.0) << "the run did not end";
        // Without this message either both workers started, shown by the stop being noticed, or
        // the command failed before it came to its workers. The first ends the search, the second
        // moves on to the next limit.
        if (o.err.find("could not be started") == std::string::npos) {
            if (o.err.find("stopping the run") != std::string::npos) {
                EXPECT_EQ(o.status, 130) << o.err;  // both workers ran
                break;
            }
            EXPECT_EQ(o.status, 1) << o.err;  // not even the command's own threads
            continue;
        }
        // The interrupt may also reach a run with one worker, yet the status stays 1 and not 130:
        // a worker that could not start outweighs the stop.
        EXPECT_EQ(o.status, 1) << o.err;
        // This is the system's text for EAGAIN, the error a thread creation returns when the limit
        // is reached.
        EXPECT_THAT(o.err, HasSubstr("Resource temporarily unavailable")) << o.err;
        if (o.err.find("2 of 2 worker threads could not be started") != std::string::npos) {
            sawNone = true;
            EXPECT_THAT(o.err, HasSubstr("not tested: processors " + first + "," + second));
            EXPECT_THAT(o.err, Not(HasSubstr("stopping the run")))
                << "a run without workers waited for the stop";
        } else {
            sawOne = true;
            oneWorkerLimit = limit;
            EXPECT_THAT(o.err, HasSubstr("1 of 2 worker threads could not be started"));
            // The space after the number keeps processor 1 from matching a message about processor
            // 12.
            EXPECT_THAT(o.err, HasSubstr("not tested: processor " + second + " "));
        }
        EXPECT_THAT(o.out, Not(HasSubstr("score")));
    }
    EXPECT_TRUE(sawNone) << "no limit left the command without worker threads";
    // Without such a limit oneWorkerLimit would still be 0, and the stability test below would
    // check a different failure.
    ASSERT_TRUE(sawOne) << "no limit let one worker start but not the other";

    // The stability test under the same limit never calls the machine stable, and names the
    // processor it could not test.
    Launch stress;
    stress.args = {"--stress", "1s", "--json", "--cpus", twoAllowed()};
    // Comes after the one second asked for, so it only cuts short a test that is still going by
    // then.
    stress.signals = {{std::chrono::milliseconds(1500), SIGINT, ""}};
    const Outcome o = runUnderThreadLimit(stress, oneWorkerLimit);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_THAT(o.err, HasSubstr("not tested: processor " + second + " "));
    const json doc = json::parse(o.out);
    // Only "stable" is ruled out, so the test leaves open which other verdict an incomplete test
    // gets.
    EXPECT_NE(doc["verdict"], "stable");
    EXPECT_EQ(doc["notTested"], json::array({allowed[1]}));
}

// The one real run: two workers, the JSON document and the picture file.
TEST(QuarnCommand, ARunOnTwoProcessorsReportsEveryFieldAndWritesTheCorrectPicture) {
    const std::vector<unsigned> allowed = allowedProcessors();
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    const fs::path image =
        fs::temp_directory_path() / ("quarn_command_test_" + std::to_string(getpid()) + ".ppm");
    const Outcome o =
        runQuarn({"--cpus", twoAllowed(), "--runs", "1", "--json", "--image", image.string()});
    // Stops here on a failed run, with both outputs shown, since everything below reads the
    // document.
    ASSERT_EQ(o.status, 0) << o.err << o.out;
    const json doc = json::parse(o.out);
    // The schema covers the shape of the document; the checks after it cover values that follow
    // from the arguments and from this machine.
    EXPECT_EQ(joined(resultSchema().errors(doc)), "");

    EXPECT_EQ(doc["schemaVersion"], 2);
    EXPECT_EQ(doc["mode"], "benchmark");
    EXPECT_EQ(doc["tool"]["name"], "quarn");
    EXPECT_EQ(doc["tool"]["version"], QUARN_VERSION);
    EXPECT_EQ(doc["library"]["version"], QUARN_VERSION);
    EXPECT_EQ(doc["library"]["sceneVariant"], 0) << "the command renders the fixed scene";
    // The first form name is left out of the accepted list, so a document that names it fails.
    EXPECT_THAT(
        std::vector<std::string>(Native::kIsaFormNames.begin() + 1, Native::kIsaFormNames.end()),
        testing::Contains(doc["library"]["instructionSet"].get<std::string>()))
        << "the default is a vector form of this build";
    const json& machine = doc["machine"];
    for (const char* field : {"processor", "vendor", "builtForVendor", "operatingSystem"}) {
        EXPECT_TRUE(machine[field].is_string()) << field;
    }
    // Holds only where the build was made for the vendor of the machine that runs the test.
    EXPECT_EQ(machine["vendor"], machine["builtForVendor"]);
    EXPECT_EQ(machine["logicalProcessors"], onlineProcessors());
    EXPECT_TRUE(machine["availableProcessors"].is_number_unsigned());
    EXPECT_TRUE(machine["processorGroups"].is_array());
    const json& conditions = doc["conditions"];
    // The whole text has to match. The seconds may begin with 6, which admits a leap second
    // written as 60.
    EXPECT_THAT(conditions["timestampUtc"].get<std::string>(),
                testing::MatchesRegex(
                    "20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z"));
    EXPECT_FALSE(conditions["hostName"].get<std::string>().empty());
    EXPECT_GT(conditions["memoryBytes"].get<double>(), 0.0);
    ASSERT_EQ(conditions["processors"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(conditions["processors"][i]["processor"], allowed[i]);
        EXPECT_TRUE(conditions["processors"][i]["busyFraction"].is_number())
            << "/proc/stat is read";
    }

    const json& settings = doc["settings"];
    EXPECT_EQ(settings["selection"], "list");
    EXPECT_EQ(settings["processors"], json::array({allowed[0], allowed[1]}));
    // Scaling, the minimum duration and the row pause are not on the command line above, so these
    // values are the defaults, and a changed default has to be changed here too.
    EXPECT_EQ(settings["scaling"], false);
    EXPECT_EQ(settings["runs"], 1);
    EXPECT_EQ(settings["minDurationSeconds"], 0.0);
    EXPECT_EQ(settings["rowPauseMilliseconds"], 50);
    EXPECT_EQ(settings["image"], image.string());

    ASSERT_EQ(doc["runs"].size(), 1u);
    const json& run = doc["runs"][0];
    EXPECT_EQ(run["phase"], "main");
    EXPECT_EQ(run["run"], 1);
    // If the slowest worker is busy for 10 seconds, the score is 153600 / 10 = 15360, and
    // multiplying back below gives 1. Rounding to six significant digits moves a value by at most
    // 5e-6 of itself, so two rounded values stay within the 1e-5 allowed.
    const double score = run["score"];
    EXPECT_GT(score, 0.0);
    // A run cannot end before its slowest worker does, so the wall time has to exceed the largest
    // busy time.
    EXPECT_GT(run["wallSeconds"].get<double>(), run["busySeconds"]["max"].get<double>());
    // The score is 153600 over the slowest worker's busy seconds (printed to six digits).
    EXPECT_NEAR(score * run["busySeconds"]["max"].get<double>() / 153600.0, 1.0, 1e-5);
    EXPECT_LE(run["busySeconds"]["min"].get<double>(), run["busySeconds"]["mean"].get<double>());
    ASSERT_EQ(run["workers"].size(), 2u);
    std::int64_t workloads = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        const json& w = run["workers"][i];
        // Workers are listed in the order of the processor list: entry i ran on the i-th processor
        // chosen.
        EXPECT_EQ(w["thread"], i);
        EXPECT_EQ(w["processor"], allowed[i]);
        // Processors are counted in groups of 64: processor 70 is in group 1 at index 6.
        EXPECT_EQ(w["group"], allowed[i] / 64);
        EXPECT_EQ(w["indexInGroup"], allowed[i] % 64);
        EXPECT_GT(w["busySeconds"].get<double>(), 0.0);
        workloads += w["workloads"].get<std::int64_t>();
    }
    // One workload is one row of the 480. How the rows split between the two workers varies from
    // run to run, so only the sum is fixed.
    EXPECT_EQ(workloads, 480) << "every row is rendered once";
    // The one expected digest is held against the run, the document's picture entry and the pixels
    // read back from the file.
    const std::string sha = Native::kReferencePictureSha256;
    EXPECT_EQ(run["picture"]["sha256"], sha);
    EXPECT_EQ(run["picture"]["verdict"], "verified");
    EXPECT_EQ(run["verified"], true);
    EXPECT_EQ(run["wrongRowCount"], 0);
    EXPECT_EQ(run["wrongRows"], json::array());
    EXPECT_EQ(run["picture"]["width"], 640);
    EXPECT_EQ(run["picture"]["height"], 480);

    ASSERT_EQ(doc["summary"].size(), 1u);
    const json& summary = doc["summary"][0];
    EXPECT_EQ(summary["phase"], "main");
    EXPECT_EQ(summary["workers"], 2);
    EXPECT_EQ(summary["runs"], 1);
    // With a single run the median, the smallest and the largest score are all that run's score.
    EXPECT_EQ(summary["score"]["median"], score);
    EXPECT_EQ(summary["score"]["min"], score);
    EXPECT_EQ(summary["score"]["max"], score);
    // Null and not 0, which would claim perfectly repeatable scores.
    EXPECT_TRUE(summary["score"]["cvFraction"].is_null()) << "one run has no known spread";
    EXPECT_TRUE(doc["scalingRatio"].is_null());
    EXPECT_EQ(doc["picture"]["expectedSha256"], sha);
    EXPECT_EQ(doc["picture"]["verdict"], "verified");
    EXPECT_EQ(doc["picture"]["mismatchedRuns"], 0);
    EXPECT_EQ(doc["imageWritten"], true);
    EXPECT_EQ(doc["stopped"], false);
    EXPECT_EQ(doc["error"], nullptr);
    EXPECT_EQ(doc["exitStatus"], 0);

    // The PPM holds the same picture, in red, green, blue order.
    std::ifstream file(image, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // The bytes are in memory by now, so the file goes before the checks below can end the test.
    fs::remove(image);
    const std::string header = "P6\n640 480\n255\n";
    // The header is 15 bytes and the pixels 640 * 480 * 3 = 921600, so 921615 in all. The exact
    // size also keeps the index i + 2 below within the pixels.
    ASSERT_EQ(bytes.size(), header.size() + 640u * 480u * 3u);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    std::string bgr = bytes.substr(header.size());
    // The reference digest is taken over blue, green, red, so the outer bytes of each pixel change
    // places: 10 20 30 becomes 30 20 10.
    for (std::size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
    EXPECT_EQ(quarn::support::sha256Hex(bgr.data(), bgr.size()), sha);
}

}  // namespace
