// The stability test, run on two processors.
#include "cli/processor_list.h"
#include "tests/cli/command_test_kit.h"

namespace {

// The stability test's document has the same head and the same kinds of fields; its workers
// take no pause between rows.
TEST(QuarnCommand, ARunOnTwoProcessorsUnderStressMatchesTheResultSchema) {
    if (allowedProcessors().size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    const Outcome o = runQuarn({"--stress", "1s", "--json", "--cpus", twoAllowed()});
    const json doc = json::parse(o.out);
    expectEveryProcessorTested(o, doc);
    EXPECT_EQ(joined(resultSchema().errors(doc)), "");
    EXPECT_EQ(doc["mode"], "stress");
    EXPECT_EQ(doc["settings"]["rowPauseMilliseconds"], 0);
    EXPECT_EQ(doc["conditions"]["processors"].size(), 2u);
    ASSERT_GE(doc["runs"].size(), 1u);
    EXPECT_EQ(doc["runs"][0]["run"], 1);
    EXPECT_EQ(doc["runs"][0]["wrongRows"], json::array());
    EXPECT_EQ(doc["wrongRowCount"], 0);
    // Process time over elapsed time. How high it gets depends on what else the machine
    // runs, so only its range is checked here; the README gives a measured figure.
    ASSERT_TRUE(doc["cpuUseFraction"].is_number());
    EXPECT_GT(doc["cpuUseFraction"].get<double>(), 0.0);
    EXPECT_LE(doc["cpuUseFraction"].get<double>(), 1.1);
}

// A processor taken away during the test (its worker moved onto the other one) was not
// tested for the whole test: the stability test says which and why, and never passes; the
// benchmark warns that its score was not measured where asked.
TEST(QuarnCommand, ARunOnTwoProcessorsWhoseWorkerIsMovedOffItsProcessorIsNotFullyTested) {
    const std::vector<unsigned> allowed = allowedProcessors();
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    const unsigned kept = allowed[0];
    const unsigned taken = allowed[1];
    // The worker is moved once the run's first progress is out: a single run can be over in
    // little more than a second.
    const struct {
        std::vector<std::string> args;
        const char* progress;  // shows that the run is under way
        std::chrono::milliseconds delay;
    } cases[] = {
        {{"--stress", "3s", "--json", "--cpus", twoAllowed()},
         "stress run 1",
         std::chrono::milliseconds(1200)},
        {{"--runs", "1", "--json", "--cpus", twoAllowed()},
         "elapsed",
         std::chrono::milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Launch launch;
        launch.args = c.args;
        launch.signals = {
            {c.delay, 0, c.progress, [kept](pid_t pid) { moveEveryThread(pid, kept); }}};
        const Outcome o = runQuarn(launch);
        const json doc = json::parse(o.out);
        EXPECT_EQ(joined(resultSchema().errors(doc)), "");
        bool warned = false;
        for (const json& w : doc["warnings"]) warned = warned || w["code"] == "not-pinned";
        EXPECT_TRUE(warned) << doc["warnings"].dump();
        if (doc["mode"] == "benchmark") {
            EXPECT_EQ(o.status, 0) << o.err;
            continue;
        }
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(doc["verdict"], "incomplete");
        EXPECT_THAT(doc["notFullyTested"],
                    testing::Contains(json{{"processor", taken}, {"reason", "moved"}}));
        EXPECT_EQ(doc["perProcessor"][1]["tested"], false);
        EXPECT_GT(doc["perProcessor"][1]["rowsOffProcessor"].get<int>(), 0);
        EXPECT_EQ(doc["perProcessor"][0]["rowsOffProcessor"], 0) << "the kept worker stayed";
    }
}

// A process stopped for part of the test left every processor idle for that time: incomplete,
// each processor named with low-load, however correct its rows. A stop lowers the shares on a
// busy machine as much as on a quiet one; the stops here are long enough that the rows that
// other work takes from one processor or another cannot lift a share back over 90 %.
TEST(QuarnCommand, ARunOnTwoProcessorsStoppedForPartOfTheTestIsNotAtFullLoad) {
    if (allowedProcessors().size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    const struct {
        const char* name;
        std::chrono::milliseconds stop;
        std::chrono::milliseconds resume;
        const char* duration;
    } cases[] = {
        {"most of the test", std::chrono::milliseconds(800), std::chrono::milliseconds(4800), "5s"},
        {"a part of it", std::chrono::milliseconds(1500), std::chrono::milliseconds(4500), "5s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        launch.args = {"--stress", c.duration, "--json", "--cpus", twoAllowed()};
        launch.signals = {{c.stop, SIGSTOP, "stress run 1"}, {c.resume, SIGCONT, ""}};
        const Outcome o = runQuarn(launch);
        EXPECT_EQ(o.status, 1) << o.err;
        const json doc = json::parse(o.out);
        EXPECT_EQ(joined(resultSchema().errors(doc)), "");
        EXPECT_EQ(doc["verdict"], "incomplete");
        EXPECT_EQ(doc["wrongRowCount"], 0);
        ASSERT_EQ(doc["notFullyTested"].size(), 2u) << doc["notFullyTested"].dump();
        for (const json& p : doc["notFullyTested"]) EXPECT_EQ(p["reason"], "low-load");
        for (const json& p : doc["perProcessor"]) EXPECT_LT(p["loadedShare"].get<double>(), 0.9);
        bool warned = false;
        for (const json& w : doc["warnings"]) warned = warned || w["code"] == "low-load";
        EXPECT_TRUE(warned) << doc["warnings"].dump();
        EXPECT_THAT(o.err, HasSubstr("quarn: warning: not every processor was kept busy"));
    }
}

// A processor shared with other work for the whole test (processes spinning on it alone)
// rendered clearly fewer rows than the other: it is named as not kept busy, and the test is
// incomplete however correct its rows.
TEST(QuarnCommand, ARunOnTwoProcessorsOneSharedWithOtherWorkNamesThatProcessor) {
    const std::vector<unsigned> allowed = allowedProcessors();
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    // Three spinners: whatever else the machine runs on both processors, the shared one is
    // left clearly less of its time than the other.
    std::vector<pid_t> spinners;
    for (int i = 0; i < 3; ++i) {
        const pid_t spinner = fork();
        if (spinner == 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(allowed[1], &set);
            sched_setaffinity(0, sizeof set, &set);
            execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
            _exit(127);
        }
        spinners.push_back(spinner);
    }
    const Outcome o = runQuarn({"--stress", "3s", "--json", "--cpus", twoAllowed()});
    for (const pid_t spinner : spinners) {
        kill(spinner, SIGKILL);
        waitpid(spinner, nullptr, 0);
    }
    EXPECT_EQ(o.status, 1) << o.err;
    const json doc = json::parse(o.out);
    EXPECT_EQ(doc["verdict"], "incomplete");
    EXPECT_THAT(doc["notFullyTested"],
                testing::Contains(json{{"processor", allowed[1]}, {"reason", "low-load"}}));
    // Where the other processor was kept busy, the shared one falls clearly short of its rows.
    // On a machine loaded all over, both fall short and are named; which renders more is then
    // up to the scheduler.
    const json& other = doc["perProcessor"][0];
    if (other["loadedShare"].get<double>() >= 0.9 &&
        other["rowsShareOfMedian"].get<double>() >= 0.9) {
        EXPECT_LT(doc["perProcessor"][1]["rowsShareOfMedian"].get<double>(), 0.9) << doc.dump();
    }
    EXPECT_THAT(o.err, HasSubstr("processor " + std::to_string(allowed[1]) + ": its worker"));
}

// A test ended by a signal after its first run is "stopped", never "stable", in the document,
// in the file of --output and in the word of --quiet; the status names the signal.
TEST(QuarnCommand, ARunOnTwoProcessorsInterruptedAfterARunIsStopped) {
    if (allowedProcessors().size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    const fs::path file =
        fs::temp_directory_path() / ("quarn_stopped_" + std::to_string(getpid()) + ".json");
    const struct {
        int signal;
        int status;
        bool quiet;
    } cases[] = {{SIGTERM, 143, false}, {SIGINT, 130, false}, {SIGHUP, 129, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        Launch launch;
        launch.args = {"--stress", "60s", "--cpus", twoAllowed(), "--output", file.string()};
        launch.args.push_back(c.quiet ? "--quiet" : "--json");
        // Progress goes to standard error unless --quiet: the third run's start there shows
        // that the first one is finished and checked.
        if (c.quiet) {
            launch.signals = {{std::chrono::milliseconds(6000), c.signal, ""}};
        } else {
            launch.signals = {{std::chrono::milliseconds(0), c.signal, "stress run 3"}};
        }
        const Outcome o = runQuarn(launch);
        EXPECT_EQ(o.status, c.status) << o.err;
        const json doc = json::parse(std::ifstream(file));
        fs::remove(file);
        EXPECT_EQ(doc["verdict"], "stopped");
        EXPECT_EQ(doc["stopped"], true);
        EXPECT_EQ(doc["exitStatus"], c.status);
        if (!c.quiet) {
            EXPECT_GE(doc["runs"].size(), 1u);
        }
        if (c.quiet) {
            EXPECT_EQ(o.out, "stopped\n");
        } else {
            EXPECT_EQ(json::parse(o.out), doc);
        }
    }
}

// Under the lowest limit on threads that lets a benchmark run start both its workers, the
// stability test still tests both processors: when two overlapping runs do not fit, it runs
// them one after the other rather than blame the system.
TEST(QuarnCommand, ARunOnTwoProcessorsUnderAThreadLimitForOneRunStillTestsEveryProcessor) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the command as another user under a thread limit";
    if (allowedProcessors().size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    rlim_t limit = 1;
    for (; limit <= 12; ++limit) {
        Launch launch;
        launch.args = {"--cpus", twoAllowed()};
        launch.signals = {{std::chrono::milliseconds(1500), SIGINT, ""}};
        const Outcome o = runUnderThreadLimit(launch, limit);
        if (o.status == 77) GTEST_SKIP() << "could not become an unprivileged user";
        if (o.err.find("stopping the run") != std::string::npos &&
            o.err.find("could not be started") == std::string::npos) {
            break;
        }
    }
    ASSERT_LE(limit, 12u) << "no limit let both workers start";
    SCOPED_TRACE("at most " + std::to_string(limit) + " threads");
    Launch stress;
    // Long enough for two runs also on a machine busy with other work (a run of two workers
    // took 16 s on one whose other tests and builds shared three processors).
    stress.args = {"--stress", "20s", "--json", "--cpus", twoAllowed()};
    const Outcome o = runUnderThreadLimit(stress, limit);
    EXPECT_THAT(o.err, Not(HasSubstr("not tested")));
    const json doc = json::parse(o.out);
    expectEveryProcessorTested(o, doc);
    EXPECT_EQ(doc["notTested"], json::array());
    EXPECT_GE(doc["runs"].size(), 2u);
}

}  // namespace

namespace {

// The stability test over scene variants passes on a healthy machine on one, two and three
// processors, and its document says what it compared with what.
TEST(QuarnCommand, VariedStressCrossChecksOnOneTwoAndThreeProcessors) {
    const std::vector<unsigned> allowed = allowedProcessors();
    for (const std::size_t count : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(count) + " processors");
        if (!testkit::mayUseProcessors(count)) continue;
        const std::string list = quarn::cli::formatProcessorList(std::vector<std::uint64_t>(
            allowed.begin(), allowed.begin() + static_cast<long>(count)));
        const Outcome o = runQuarn({"stress", "1s", "--variants", "--json", "--cpus", list});
        const json doc = json::parse(o.out);
        EXPECT_EQ(joined(resultSchema().errors(doc)), "");
        expectEveryProcessorTested(o, doc);
        EXPECT_EQ(doc["settings"]["picture"], "variants");
        EXPECT_TRUE(doc["settings"]["variantSeed"].is_number_unsigned());
        EXPECT_EQ(doc["wrongRowCount"], 0);
        const json& check = doc["crossCheck"];
        EXPECT_EQ(check["seed"], doc["settings"]["variantSeed"]);
        EXPECT_EQ(check["weakerCheck"], count == 1);
        EXPECT_EQ(check["secondRender"],
                  count == 1 ? "same-processor-other-form" : "other-processor");
        EXPECT_EQ(check["noMajority"], json::array());
        ASSERT_GE(doc["runs"].size(), 1u);
        std::uint64_t checked = 0;
        for (const json& run : doc["runs"]) {
            EXPECT_TRUE(run["variant"].is_number_unsigned());
            EXPECT_NE(run["variant"], 0);
            // Every row lands on another processor the second time.
            EXPECT_EQ(run["rowsCrossChecked"], 480);
            EXPECT_EQ(run["rowsUnchecked"], 0);
            checked += run["rowsCrossChecked"].get<std::uint64_t>();
        }
        EXPECT_EQ(check["rowsChecked"], checked);
        std::uint64_t paired = 0;
        for (const json& pair : check["pairs"]) {
            EXPECT_EQ(pair["processors"][0] == pair["processors"][1], count == 1) << pair.dump();
            paired += pair["rows"].get<std::uint64_t>();
        }
        EXPECT_EQ(paired, checked);
        std::uint64_t perProcessor = 0;
        for (const json& p : doc["perProcessor"])
            perProcessor += p["rowsCrossChecked"].get<std::uint64_t>();
        // A row compared between two processors counts on both; on one, once.
        EXPECT_EQ(perProcessor, count == 1 ? checked : 2 * checked);
        if (count == 1) {
            EXPECT_THAT(o.err, HasSubstr("a weaker check"));
        } else {
            EXPECT_THAT(o.err, Not(HasSubstr("weaker")));
        }
    }
}

// --replay SEED renders the variants of that seed again, in the same order.
TEST(QuarnCommand, VariedStressReplaysTheSameVariantsInTheSameOrder) {
    std::vector<std::vector<std::uint64_t>> variants;
    for (const char* seed : {"12345", "12345", "54321"}) {
        const Outcome o =
            runQuarn({"stress", "1s", "--replay", seed, "--json", "--cpus", firstAllowed()});
        const json doc = json::parse(o.out);
        EXPECT_EQ(doc["settings"]["variantSeed"], std::stoull(seed));
        EXPECT_EQ(doc["settings"]["picture"], "variants") << "--replay implies --variants";
        std::vector<std::uint64_t> list;
        for (const json& run : doc["runs"]) list.push_back(run["variant"].get<std::uint64_t>());
        ASSERT_FALSE(list.empty()) << o.err;
        variants.push_back(list);
    }
    const std::size_t common = std::min(variants[0].size(), variants[1].size());
    EXPECT_TRUE(std::equal(variants[0].begin(), variants[0].begin() + common, variants[1].begin()));
}

}  // namespace
