// The files and the standard output the command writes: --output, --image, and output that cannot
// be written.
#include "tests/cli/command_test_kit.h"

namespace {

// --output writes the document to a file for every mode and every outcome that ran, with or
// without --json on standard output; the file is replaced whole, never written through a link
// to an ordinary file. A command line refused before anything ran (status 2) writes no file.
TEST(QuarnCommand, OutputWritesTheDocumentToAFileWhateverTheModeAndTheOutcome) {
    const fs::path dir =
        fs::temp_directory_path() / ("quarn_output_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "result.json";
    const struct {
        std::vector<std::string> args;
        int status;
        const char* mode;
        bool jsonOnStandardOutput;
    } cases[] = {
        {{"--list-cpus"}, 0, "list-cpus", false},
        {{"--list-cpus", "--json"}, 0, "list-cpus", true},
        {{"--cpus", "4000"}, 2, "benchmark", false},        // refused before the run
        {{"--stress", "1d"}, 2, "stress", false},           // a command line not parsed
        {{"--runs", "0", "--json"}, 2, "benchmark", true},  // ... with --json as well
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--output");
        args.push_back(file.string());
        const std::string command = "quarn " + testing::PrintToString(args);
        fs::remove(file);
        const Outcome o = runQuarn(args);
        EXPECT_EQ(o.status, c.status) << command << o.err;
        if (c.status == 2) {
            EXPECT_FALSE(fs::exists(file)) << command << ": a refused command line wrote a file";
            if (c.jsonOnStandardOutput) {
                EXPECT_EQ(json::parse(o.out)["exitStatus"], 2) << command;
            }
            continue;
        }
        std::ifstream in(file);
        ASSERT_TRUE(in) << command << ": no file";
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        const json doc = json::parse(text);
        EXPECT_EQ(doc["mode"], c.mode) << command;
        EXPECT_EQ(doc["schemaVersion"], 2) << command;
        if (c.jsonOnStandardOutput) {
            EXPECT_EQ(o.out, text) << command;
        } else {
            EXPECT_THAT(o.out, Not(HasSubstr("schemaVersion"))) << command;
        }
    }

    // A link planted where the file goes is replaced, not followed.
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "keep";
    fs::remove(file);
    fs::create_symlink(victim, file);
    EXPECT_EQ(runQuarn({"--list-cpus", "--output", file.string()}).status, 0);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_TRUE(json::parse(std::ifstream(file))["processors"].is_array());
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");

    // A file that cannot be written is refused before anything runs, and no temporary file
    // is ever left behind.
    const Outcome missing = runQuarn({"--list-cpus", "--output", (dir / "no" / "x.json").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("does not exist"));
    const Outcome folder = runQuarn({"--list-cpus", "--output", dir.string()});
    EXPECT_EQ(folder.status, 2);
    EXPECT_THAT(folder.err, HasSubstr("is a folder"));
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir)) entries += entry.path() != victim;
    EXPECT_EQ(entries, 1u) << "only result.json is left";
    fs::remove_all(dir);
}

// A folder that takes no new file (no file can be made in /proc, whoever asks) is found before
// the work starts, for the document and for the picture alike: a test of an hour ends at once.
TEST(QuarnCommand, AFileThatCannotBeMadeIsRefusedBeforeTheWorkStarts) {
    const std::string unwritable = "/proc/quarn_output_test_" + std::to_string(getpid());
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--stress", "1h", "--output", unwritable + ".json"},
         "--output: cannot write the output file"},
        {{"--stress", "1h", "--json", "--output", unwritable + ".json"}, "takes no new file"},
        {{"--runs", "50", "--image", unwritable + ".png"}, "--image: cannot write the image"},
    };
    for (const auto& c : cases) {
        const std::string command = "quarn " + testing::PrintToString(c.args);
        const Outcome o = runQuarn(c.args);
        EXPECT_EQ(o.status, 2) << command << o.err;
        EXPECT_THAT(o.err, HasSubstr(c.message)) << command;
        EXPECT_THAT(o.err, HasSubstr("the folder \"/proc\" takes no new file")) << command;
        EXPECT_LT(o.seconds, 30.0) << command << ": the work was started";
    }
    if (geteuid() == 0) return;  // root writes into any folder the permissions say no to
    const fs::path dir =
        fs::temp_directory_path() / ("quarn_closed_folder_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const Outcome o = runQuarn({"--stress", "1h", "--output", (dir / "r.json").string()});
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_THAT(o.err, HasSubstr("Permission denied"));
}

// A mistyped command line (status 2: nothing run) never costs the result an earlier run left
// in the file of --output; a failure of a run that did run still writes its document.
TEST(QuarnCommand, ARefusedCommandLineLeavesAnEarlierResultAlone) {
    const fs::path dir = fs::temp_directory_path() / ("quarn_refused_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "result.json";
    const std::vector<std::vector<std::string>> refused = {
        {"--runs", "0"},
        {"--cpus", "99999"},
        {"--frobnicate"},
        {"--stress", "1d", "--json"},
        {"--stress", "30m", "--image", (dir / "result.json").string()},
        {"--list-cpus", "--runs", "3"},
    };
    // Every file a run writes: the document and the metrics.
    for (const char* option : {"--output", "--metrics"}) {
        for (const std::vector<std::string>& args : refused) {
            std::vector<std::string> full = args;
            full.push_back(option);
            full.push_back(file.string());
            const std::string command = "quarn " + testing::PrintToString(full);
            std::ofstream(file) << "a result of 30 minutes";
            const Outcome o = runQuarn(full);
            EXPECT_EQ(o.status, 2) << command << o.err;
            std::ifstream in(file);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a result of 30 minutes")
                << command;
            EXPECT_THAT(o.err, HasSubstr(file.string() + " was left as it was: nothing was run"))
                << command;
        }
    }
    fs::remove_all(dir);
}

// --metrics beside --output: the metrics tell the verdict and the wrong rows of the document
// the same run wrote, each processor of it by name.
TEST(QuarnCommand, ARunOnTwoProcessorsWritesItsMetricsBesideItsDocument) {
    if (allowedProcessors().size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    const fs::path dir = fs::temp_directory_path() / ("quarn_metrics_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const Outcome o =
        runQuarn({"stress", "1s", "--quiet", "--cpus", twoAllowed(), "--output",
                  (dir / "result.json").string(), "--metrics", (dir / "quarn.prom").string()});
    EXPECT_TRUE(o.status == 0 || o.status == 1) << o.err;  // a busy machine: incomplete
    const json doc = json::parse(std::ifstream(dir / "result.json"));
    std::ifstream in(dir / "quarn.prom");
    const std::string metrics(std::istreambuf_iterator<char>(in), {});
    fs::remove_all(dir);
    const std::string node = doc["identity"]["hostName"].get<std::string>();
    EXPECT_THAT(metrics, HasSubstr("quarn_stability_verdict{node=\"" + node + "\",verdict=\"" +
                                   doc["verdict"].get<std::string>() + "\"} 1\n"));
    EXPECT_THAT(metrics, HasSubstr("# TYPE quarn_stability_rows_wrong_total counter\n"));
    for (const json& p : doc["perProcessor"]) {
        EXPECT_THAT(metrics, HasSubstr("quarn_stability_rows_wrong_total{node=\"" + node +
                                       "\",processor=\"" +
                                       std::to_string(p["processor"].get<int>()) + "\"} 0\n"));
    }
}

// --image and --output that name one file, however spelled, would leave the document where
// the picture was to be: refused before anything runs, the file untouched.
TEST(QuarnCommand, ImageAndOutputNamingOneFileAreRefused) {
    const fs::path dir = fs::temp_directory_path() / ("quarn_same_" + std::to_string(getpid()));
    fs::create_directories(dir / "sub");
    const fs::path picture = dir / "x.ppm";
    std::ofstream(picture) << "an earlier picture";
    fs::create_symlink(picture, dir / "link.json");
    fs::create_hard_link(picture, dir / "hard.json");
    const struct {
        std::string image;
        std::string output;
    } cases[] = {
        {picture.string(), picture.string()},
        {picture.string(), (dir / "sub" / ".." / "x.ppm").string()},
        {picture.string(), (dir / "link.json").string()},
        {picture.string(), (dir / "hard.json").string()},
        // Not there yet: the same name in the same folder.
        {(dir / "new.ppm").string(), (dir / "sub" / ".." / "new.ppm").string()},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> args = {"--runs", "1",        "--image",
                                               c.image,  "--output", c.output};
        const std::string command = "quarn " + testing::PrintToString(args);
        const Outcome o = runQuarn(args);
        EXPECT_EQ(o.status, 2) << command << o.err;
        EXPECT_THAT(o.err, HasSubstr("name the same file")) << command;
        EXPECT_THAT(o.err, Not(HasSubstr("run 1"))) << command << ": it ran";
        std::ifstream in(picture);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier picture")
            << command;
        EXPECT_FALSE(fs::exists(dir / "new.ppm")) << command;
    }
    fs::remove_all(dir);
}

// Replacing a result keeps what the file was: its mode (a 0600 result stays 0600) and, as
// root, its owner. The new bytes reach the disk before the rename, and the rename after it.
TEST(QuarnCommand, AReplacedOutputKeepsItsModeAndOwnerAndIsDurable) {
    const fs::path dir = fs::temp_directory_path() / ("quarn_keep_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "result.json";
    std::ofstream(file) << "old";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(runQuarn({"--list-cpus", "--output", file.string()}).status, 0);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    EXPECT_TRUE(json::parse(std::ifstream(file))["processors"].is_array());

    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "strace is not installed or may not trace here: the order of fsync and "
                        "rename is not checked";
    }
    const fs::path trace = dir / "trace";
    // The leak check of a sanitizer build cannot run under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string command =
        "ASAN_OPTIONS='" + (asan ? std::string(asan) + ":" : std::string()) +
        "detect_leaks=0' strace -f -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 -o " +
        trace.string() + " " + QUARN_COMMAND + " --list-cpus --output " + file.string() +
        " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> calls;
    for (const std::string& line : lines(slurpFile(trace))) {
        for (const char* call : {"fsync(", "fdatasync(", "rename"}) {
            if (line.find(call) != std::string::npos) calls.push_back(call);
        }
    }
    fs::remove_all(dir);
    const std::vector<std::string> order = {"fsync(", "rename", "fsync("};
    EXPECT_EQ(calls, order) << "the file flushed, renamed, the folder flushed";
}

TEST(QuarnCommand, OutputThatCannotBeWrittenFailsTheCommand) {
    const struct {
        std::vector<std::string> args;
        void (*redirect)();
        int status;
    } cases[] = {
        {{"--version"}, toDevFull, 1},
        {{"--help"}, closeStandardOutput, 1},
        {{"--list-cpus"}, toDevFull, 1},
        {{"--list-cpus", "--json"}, closeStandardOutput, 1},
        // A stopped run keeps the status of its stop, and still says that output was lost.
        {{"--cpus", firstAllowed(), "--quiet"}, closeStandardOutput, 130},
    };
    for (const auto& c : cases) {
        Launch launch;
        launch.args = c.args;
        launch.inChild = c.redirect;
        if (c.status == 130) launch.signals = {{std::chrono::milliseconds(1000), SIGINT, ""}};
        const Outcome o = runQuarn(launch);
        const std::string command = "quarn " + testing::PrintToString(c.args);
        EXPECT_EQ(o.status, c.status) << command << "\n" << o.err;
        EXPECT_THAT(o.err, HasSubstr("quarn: cannot write to standard output")) << command;
    }
}

TEST(QuarnCommand, StandardOutputThatFailsIsRecordedInTheDocument) {
    expectOutputFailureRecorded({"--list-cpus"});
    expectOutputFailureRecorded({"--list-cpus", "--json"});
}

TEST(QuarnCommand, ARunOnTwoProcessorsWhoseStandardOutputFailsRecordsItInTheDocument) {
    if (allowedProcessors().size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    expectOutputFailureRecorded({"--stress", "1s", "--cpus", twoAllowed()});
}

// Whole runs: a file name that is not UTF-8 keeps the JSON document (the bad byte replaced),
// and a result that cannot be written to standard output is a failure.
TEST(QuarnCommand, ARunOnTwoProcessorsKeepsItsJsonOrFailsWhenItCannotWriteIt) {
    if (allowedProcessors().size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    const fs::path image = fs::temp_directory_path() /
                           ("quarn_command_test_bad\xff_" + std::to_string(getpid()) + ".ppm");
    const Outcome o =
        runQuarn({"--cpus", twoAllowed(), "--runs", "1", "--json", "--image", image.string()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(image));
    fs::remove(image);
    const json doc = json::parse(o.out);
    EXPECT_THAT(doc["settings"]["image"].get<std::string>(),
                HasSubstr("quarn_command_test_bad\xef\xbf\xbd_"));
    EXPECT_EQ(doc["imageWritten"], true);

    Launch launch;
    launch.args = {"--cpus", twoAllowed(), "--runs", "1", "--json"};
    launch.inChild = toDevFull;
    const Outcome full = runQuarn(launch);
    EXPECT_EQ(full.status, 1);
    EXPECT_THAT(full.err, HasSubstr("cannot write to standard output: No space left on device"));
}

}  // namespace
