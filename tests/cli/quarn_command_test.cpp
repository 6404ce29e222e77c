// Runs the real quarn program with arguments and checks what it prints and how it exits.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/reference_picture_sha256.h"
#include "cli/documents/json_document.h"
#include "cli/documents/statistics.h"
#include "cli/processor_list.h"
#include "support/sha256.h"
#include "tests/testkit/allowed_processors.h"
#include "tracer/isa.h"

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
        // Done instead of sending the signal, given the program's process id.
        std::function<void(pid_t)> action = {};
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
                if (signal.action) {
                    signal.action(child);
                } else {
                    kill(child, signal.number);
                }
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

std::string slurpFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned onlineProcessors() { return std::thread::hardware_concurrency(); }

using testkit::allowedProcessors;

std::string firstAllowed() { return std::to_string(allowedProcessors().at(0)); }

// The first two allowed processors as a --cpus list, or "" when there are fewer.
std::string twoAllowed() {
    const std::vector<unsigned> allowed = allowedProcessors();
    return allowed.size() < 2 ? "" : std::to_string(allowed[0]) + "," + std::to_string(allowed[1]);
}

// A validator for the part of JSON Schema that the result schema uses: type, enum, const,
// required, properties, additionalProperties false, propertyNames, items, minItems, maxItems,
// minimum, maximum, exclusiveMinimum, pattern, allOf, anyOf, not, if/then/else and $ref into
// $defs (format is left to the pattern beside it). A keyword it does not know is an error in
// itself, so that the schema cannot use one that is not checked. The schema tests check the
// same documents with two other validators as well (tests/cli/schema).
class SchemaValidator {
   public:
    explicit SchemaValidator(json schema) : root_(std::move(schema)) {}

    std::vector<std::string> errors(const json& value) {
        errors_.clear();
        check(root_, value, "$");
        return errors_;
    }

   private:
    static bool hasType(const json& value, const std::string& type) {
        if (type == "object") return value.is_object();
        if (type == "array") return value.is_array();
        if (type == "string") return value.is_string();
        if (type == "integer") return value.is_number_integer();
        if (type == "number") return value.is_number();
        if (type == "boolean") return value.is_boolean();
        if (type == "null") return value.is_null();
        return false;
    }

    void fail(const std::string& where, const std::string& what) {
        errors_.push_back(where + ": " + what);
    }

    // Whether `value` passes `schema`, without noting its errors.
    bool passes(const json& schema, const json& value, const std::string& where) {
        std::vector<std::string> kept;
        kept.swap(errors_);
        check(schema, value, where);
        const bool passed = errors_.empty();
        errors_.swap(kept);
        return passed;
    }

    void check(const json& schema, const json& value, const std::string& where) {
        if (schema.is_boolean()) {
            if (schema == false) fail(where, "is not allowed here");
            return;
        }
        for (const auto& [keyword, rule] : schema.items()) {
            if (keyword == "$ref") {
                const std::string prefix = "#/$defs/";
                const std::string ref = rule.get<std::string>();
                if (ref.rfind(prefix, 0) != 0 ||
                    !root_["$defs"].contains(ref.substr(prefix.size()))) {
                    fail(where, "unresolved $ref " + ref);
                } else {
                    check(root_["$defs"][ref.substr(prefix.size())], value, where);
                }
            } else if (keyword == "type") {
                const json types = rule.is_array() ? rule : json::array({rule});
                bool any = false;
                for (const json& type : types) any = any || hasType(value, type.get<std::string>());
                if (!any) fail(where, "is " + value.dump() + ", not of type " + rule.dump());
            } else if (keyword == "enum") {
                if (std::find(rule.begin(), rule.end(), value) == rule.end())
                    fail(where, value.dump() + " is not one of " + rule.dump());
            } else if (keyword == "const") {
                if (value != rule) fail(where, value.dump() + " is not " + rule.dump());
            } else if (keyword == "minimum") {
                if (value.is_number() && value.get<double>() < rule.get<double>())
                    fail(where, value.dump() + " is below " + rule.dump());
            } else if (keyword == "exclusiveMinimum") {
                if (value.is_number() && value.get<double>() <= rule.get<double>())
                    fail(where, value.dump() + " is not above " + rule.dump());
            } else if (keyword == "maximum") {
                if (value.is_number() && value.get<double>() > rule.get<double>())
                    fail(where, value.dump() + " is above " + rule.dump());
            } else if (keyword == "minItems" || keyword == "maxItems") {
                if (!value.is_array()) continue;
                const bool most = keyword == "maxItems";
                if (most ? value.size() > rule.get<std::size_t>()
                         : value.size() < rule.get<std::size_t>())
                    fail(where, "has " + std::to_string(value.size()) + " items against " +
                                    keyword + " " + rule.dump());
            } else if (keyword == "pattern") {
                if (value.is_string() && !std::regex_search(value.get<std::string>(),
                                                            std::regex(rule.get<std::string>())))
                    fail(where, value.dump() + " does not match " + rule.dump());
            } else if (keyword == "allOf") {
                for (const json& inner : rule) check(inner, value, where);
            } else if (keyword == "anyOf") {
                bool any = false;
                for (const json& inner : rule) any = any || passes(inner, value, where);
                if (!any) fail(where, value.dump() + " matches none of anyOf");
            } else if (keyword == "not") {
                if (passes(rule, value, where)) fail(where, "matches what `not` forbids");
            } else if (keyword == "if") {
                const bool taken = passes(rule, value, where);
                if (taken && schema.contains("then")) check(schema["then"], value, where);
                if (!taken && schema.contains("else")) check(schema["else"], value, where);
            } else if (keyword == "propertyNames") {
                if (!value.is_object()) continue;
                for (const auto& [name, inner] : value.items())
                    check(rule, json(name), where + "." + name);
            } else if (keyword == "required") {
                if (!value.is_object()) continue;
                for (const json& name : rule) {
                    if (!value.contains(name.get<std::string>()))
                        fail(where, "lacks " + name.dump());
                }
            } else if (keyword == "properties") {
                if (!value.is_object()) continue;
                for (const auto& [name, inner] : rule.items()) {
                    if (value.contains(name)) check(inner, value[name], where + "." + name);
                }
            } else if (keyword == "additionalProperties") {
                if (!value.is_object() || rule != false) continue;
                for (const auto& [name, inner] : value.items()) {
                    if (!schema.contains("properties") || !schema["properties"].contains(name))
                        fail(where, "has a field the schema does not describe: " + name);
                }
            } else if (keyword == "items") {
                if (!value.is_array()) continue;
                for (std::size_t i = 0; i < value.size(); ++i)
                    check(rule, value[i], where + "[" + std::to_string(i) + "]");
            } else if (keyword != "description" && keyword != "title" && keyword != "$schema" &&
                       keyword != "$id" && keyword != "$defs" && keyword != "$comment" &&
                       keyword != "then" && keyword != "else" && keyword != "format") {
                fail(where, "the validator does not know the keyword " + keyword);
            }
        }
    }

    json root_;
    std::vector<std::string> errors_;
};

// The result schema kept in the repository.
SchemaValidator resultSchema() {
    std::ifstream file(QUARN_RESULT_SCHEMA);
    if (!file) throw std::runtime_error("cannot read " QUARN_RESULT_SCHEMA);
    return SchemaValidator(json::parse(file));
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += item + "\n";
    return text;
}

TEST(ResultSchema, TheValidatorCatchesWhatTheSchemaForbids) {
    SchemaValidator schema(json::parse(R"({
        "type": "object", "required": ["a"], "additionalProperties": false,
        "properties": {"a": {"type": ["integer", "null"], "minimum": 1},
                       "b": {"type": "array", "items": {"$ref": "#/$defs/word"}}},
        "$defs": {"word": {"enum": ["x", "y"]}}})"));
    EXPECT_TRUE(schema.errors(json::parse(R"({"a": 2, "b": ["x", "y"]})")).empty());
    EXPECT_TRUE(schema.errors(json::parse(R"({"a": null})")).empty());
    for (const char* bad : {R"({})", R"({"a": 0})", R"({"a": 1.5})", R"({"a": "1"})",
                            R"({"a": 1, "b": ["z"]})", R"({"a": 1, "c": 3})", R"([])"}) {
        EXPECT_FALSE(schema.errors(json::parse(bad)).empty()) << bad;
    }
    SchemaValidator rules(json::parse(R"({
        "type": "object", "properties": {"h": {"pattern": "^[0-9a-f]{4}$"}, "n": {"maximum": 3}},
        "propertyNames": {"enum": ["h", "n", "m"]},
        "allOf": [{"if": {"properties": {"m": {"const": "x"}}, "required": ["m"]},
                   "then": {"required": ["h"]}, "else": {"not": {"required": ["h"]}}}]})"));
    EXPECT_TRUE(rules.errors(json::parse(R"({"m": "x", "h": "00af", "n": 3})")).empty());
    EXPECT_TRUE(rules.errors(json::parse(R"({"m": "y"})")).empty());
    for (const char* bad : {R"({"m": "x"})", R"({"m": "y", "h": "00af"})",
                            R"({"m": "x", "h": "00AF"})", R"({"n": 4})", R"({"z": 1})"}) {
        EXPECT_FALSE(rules.errors(json::parse(bad)).empty()) << bad;
    }
    SchemaValidator unknown(json::parse(R"({"uniqueItems": true})"));
    EXPECT_FALSE(unknown.errors(json("x")).empty()) << "an unchecked keyword passes silently";
}

// A phase that a failed run never reached (the rest of a --scaling-curve after a thread
// limit) is listed with no score, and the schema says so.
TEST(ResultSchema, APhaseWithoutRunsHasANullScore) {
    json schema = json::parse(std::ifstream(QUARN_RESULT_SCHEMA));
    SchemaValidator summary(json{{"$ref", "#/$defs/summary"}, {"$defs", schema["$defs"]}});
    const json measured = quarn::cli::summaryJson("curve-1", 1, quarn::cli::summarize({100, 110}));
    const json none = quarn::cli::summaryJson("curve-4", 4, quarn::cli::summarize({}));
    EXPECT_EQ(measured["score"]["median"], 105.0);
    EXPECT_EQ(none["runs"], 0);
    EXPECT_EQ(none["score"], nullptr);
    EXPECT_EQ(joined(summary.errors(measured)), "");
    EXPECT_EQ(joined(summary.errors(none)), "");
}

TEST(ResultSchema, AFailureBeforeTheRunStillPrintsADocumentWithTheErrorAndTheStatus) {
    SchemaValidator schema = resultSchema();
    const struct {
        std::vector<std::string> args;
        const char* mode;
        int status;
        const char* error;
    } cases[] = {
        {{"--json", "--cpus", "4000"}, "benchmark", 2, "processor 4000 does not exist"},
        {{"--json", "--runs", "0"}, "benchmark", 2, "whole number from 1"},
        {{"--json", "--stress", "1d"}, "stress", 2, "must be a duration"},
        {{"--json", "--list-cpus", "--cpus", "0"}, "list-cpus", 2, "cannot be used together"},
        // An option that only begins like --stress is no stability test.
        {{"--json", "--stressful", "1m"}, "benchmark", 2, "--stressful"},
    };
    for (const auto& c : cases) {
        const Outcome o = runQuarn(c.args);
        const std::string command = "quarn " + testing::PrintToString(c.args);
        EXPECT_EQ(o.status, c.status) << command;
        const json doc = json::parse(o.out);
        EXPECT_EQ(joined(schema.errors(doc)), "") << command;
        EXPECT_EQ(doc["mode"], c.mode) << command;
        EXPECT_EQ(doc["exitStatus"], c.status) << command;
        EXPECT_THAT(doc["error"].get<std::string>(), HasSubstr(c.error)) << command;
        // A processor list lists processors where a run lists its runs.
        EXPECT_EQ(doc[c.mode == std::string("list-cpus") ? "processors" : "runs"], json::array())
            << command;
    }
}

// /etc/machine-id replaced by a FIFO (bound over it in a mount namespace of the program's
// own, which needs root) is a machine id not known, not a command that waits for a writer.
TEST(QuarnCommand, AMachineIdThatIsAFifoIsUnknownAndDoesNotHang) {
    const fs::path fifo =
        fs::temp_directory_path() / ("quarn_machine_id_fifo_" + std::to_string(getpid()));
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list-cpus", "--json"},
          std::vector<std::string>{"--json", "--cpus", "4000"}}) {
        Launch launch;
        launch.args = args;
        launch.inChild = [&fifo] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(fifo.c_str(), "/etc/machine-id", nullptr, MS_BIND, nullptr) != 0) {
                _exit(77);
            }
        };
        launch.signals = {{std::chrono::seconds(60), SIGKILL, ""}};
        const Outcome o = runQuarn(launch);
        if (o.status == 77) {
            fs::remove(fifo);
            GTEST_SKIP() << "no mount namespace to bind a FIFO over /etc/machine-id (not root?)";
        }
        EXPECT_NE(o.status, 128 + SIGKILL) << "it waited for the FIFO";
        EXPECT_EQ(json::parse(o.out)["identity"]["machineId"], nullptr) << o.err;
    }
    fs::remove(fifo);
}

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
    EXPECT_EQ(o.out.rfind("Usage: quarn [OPTIONS] [SUBCOMMAND]\n", 0), 0u)
        << "the help opens with the usage";
    for (const std::string& line : lines(o.out)) EXPECT_LE(line.size(), 80u) << line;
}

TEST(QuarnCommand, VersionNamesTheCommandAndTheLibrary) {
    const Outcome o = runQuarn({"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "quarn " QUARN_VERSION " (library " QUARN_VERSION ")\n");
}

// The first vector form, which every processor the build is for has.
std::string baselineVectorForm() { return Native::kIsaFormNames[1]; }

TEST(QuarnCommand, TheDocumentNamesTheInstructionSetThatQuarnIsaForces) {
    // The scalar and the baseline vector form run on every processor, so the request holds.
    for (const std::string& form : {baselineVectorForm(), std::string("scalar")}) {
        const Outcome o =
            runQuarn(Launch{{"--list-cpus", "--json"}, {std::string("QUARN_ISA=") + form}, {}, {}});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(json::parse(o.out)["library"]["instructionSet"], form);
    }
}

TEST(QuarnCommand, AQuarnIsaTheLibraryCannotFollowIsWarnedAbout) {
    // Names are exact: the baseline form's name in capitals is no form; the baseline form runs
    // everywhere. Each run is stopped early: the warning comes before it.
    const std::string baseline = baselineVectorForm();
    std::string capitals = baseline;
    std::transform(capitals.begin(), capitals.end(), capitals.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const struct {
        std::string asked;
        bool warned;
    } cases[] = {{"bogus", true}, {capitals, true}, {baseline, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        Launch launch;
        launch.args = {"--cpus", firstAllowed(), "--runs", "1", "--json"};
        launch.environment = {std::string("QUARN_ISA=") + c.asked};
        launch.signals = {{std::chrono::milliseconds(1500), SIGINT, ""}};
        const Outcome o = runQuarn(launch);
        EXPECT_EQ(o.status, 130) << o.err;
        const json doc = json::parse(o.out);
        const std::string used = doc["library"]["instructionSet"];
        if (!c.warned) {
            EXPECT_EQ(used, c.asked);
            EXPECT_THAT(o.err, Not(HasSubstr("QUARN_ISA")));
            continue;
        }
        const std::string warning =
            "QUARN_ISA=" + c.asked + " was not followed (the tracer's forms are " +
            Native::kIsaFormList.data() +
            ", each only where the processor has it); this run uses " + used;
        EXPECT_THAT(o.err, HasSubstr("quarn: warning: " + warning));
        EXPECT_THAT(doc["warnings"],
                    testing::Contains(json{{"code", "isa-not-followed"}, {"text", warning}}));
    }
}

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
        launch.signals = {{std::chrono::milliseconds(1500), SIGINT, ""}};
        const Outcome o = runQuarn(launch);
        EXPECT_EQ(o.status, 130) << o.err;
        const json doc = json::parse(o.out);
        if (c.warning == nullptr) {
            EXPECT_THAT(o.err, Not(HasSubstr("repeats processors")));
            continue;
        }
        EXPECT_THAT(o.err, HasSubstr(std::string("quarn: warning: ") + c.warning));
        EXPECT_THAT(doc["warnings"],
                    testing::Contains(json{{"code", "repeated-processors"}, {"text", c.warning}}));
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

// The identity block: the host, the job engine's names from the environment it gives a job,
// and the place of each processor used, read from the system (sysfs) and nothing invented.
TEST(QuarnCommand, TheDocumentNamesTheNodeTheJobAndThePlaceOfEachProcessor) {
    const std::string cpu = firstAllowed();
    const struct {
        std::vector<std::string> environment;
        json jobEngine;
    } cases[] = {
        {{}, nullptr},
        {{"SLURM_JOB_ID=4242", "SLURMD_NODENAME=n7", "SLURM_CLUSTER_NAME=lab",
          "SLURM_ARRAY_JOB_ID=4240", "SLURM_ARRAY_TASK_ID=2"},
         {{"kind", "slurm"},
          {"clusterName", "lab"},
          {"nodeName", "n7"},
          {"jobId", "4242"},
          {"arrayJobId", "4240"},
          {"arrayTaskId", "2"}}},
        {{"KUBERNETES_SERVICE_HOST=10.0.0.1", "NODE_NAME=k1", "POD_NAME=screen-3-abc",
          "JOB_COMPLETION_INDEX=3"},
         {{"kind", "kubernetes"},
          {"nodeName", "k1"},
          {"podName", "screen-3-abc"},
          {"completionIndex", "3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobEngine.dump());
        // A selection error is enough: its failure document has the head, identity and all.
        Launch launch;
        launch.args = {"--json", "--cpus", "4000"};
        // The test may itself run in a job: its variables are left out unless the case sets them.
        const std::vector<std::string>& environment = c.environment;
        launch.inChild = [&environment] {
            for (const char* name :
                 {"SLURM_JOB_ID", "SLURMD_NODENAME", "SLURM_CLUSTER_NAME", "SLURM_ARRAY_JOB_ID",
                  "SLURM_ARRAY_TASK_ID", "KUBERNETES_SERVICE_HOST", "NODE_NAME", "POD_NAME",
                  "JOB_COMPLETION_INDEX"}) {
                unsetenv(name);
            }
            for (const std::string& variable : environment)
                putenv(const_cast<char*>(variable.c_str()));
        };
        const Outcome o = runQuarn(launch);
        EXPECT_EQ(o.status, 2) << o.err;
        const json doc = json::parse(o.out);
        EXPECT_EQ(joined(resultSchema().errors(doc)), "");
        const json& identity = doc["identity"];
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        EXPECT_EQ(identity["hostName"], host);
        EXPECT_EQ(identity["jobEngine"], c.jobEngine);
        EXPECT_EQ(identity["processors"], json::array()) << "no processor was chosen";
        std::ifstream machineId("/etc/machine-id");
        std::string id;
        if (std::getline(machineId, id) && !id.empty()) {
            EXPECT_EQ(identity["machineId"], id);
        }
    }

    // A run's document places its processors as sysfs does; --list-cpus places every one.
    Launch run;
    run.args = {"--cpus", cpu, "--runs", "1", "--json"};
    run.signals = {{std::chrono::milliseconds(1000), SIGINT, ""}};
    const Outcome o = runQuarn(run);
    const json places = json::parse(o.out)["identity"]["processors"];
    ASSERT_EQ(places.size(), 1u) << o.out;
    const std::string topology = "/sys/devices/system/cpu/cpu" + cpu + "/topology/";
    std::ifstream core(topology + "core_id"), package(topology + "physical_package_id");
    unsigned coreId = 0, packageId = 0;
    if (core >> coreId) {
        EXPECT_EQ(places[0]["core"], coreId);
    }
    if (package >> packageId) {
        EXPECT_EQ(places[0]["package"], packageId);
    }
    EXPECT_EQ(places[0]["processor"], std::stoul(cpu));
    EXPECT_TRUE(places[0]["thread"].is_number_unsigned()) << places.dump();
    const json list = json::parse(runQuarn({"--list-cpus", "--json"}).out);
    EXPECT_EQ(list["identity"]["processors"].size(), onlineProcessors());
    // The model numbers as /proc/cpuinfo has them, where it has them.
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("cpu family", 0) == 0) {
            EXPECT_EQ(list["identity"]["processorModel"]["family"],
                      std::stoul(line.substr(line.find(':') + 1)));
            break;
        }
    }
}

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
    for (const std::vector<std::string>& args : refused) {
        std::vector<std::string> full = args;
        full.push_back("--output");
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
    fs::remove_all(dir);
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
        EXPECT_EQ(lines(o.err).size(), 1u) << command << ": " << o.err;
        EXPECT_LT(o.seconds, 5.0) << command << " did not stop before running";
    }
}

TEST(QuarnCommand, AProcessorOutsideTheAllowedSetIsRefused) {
    const std::vector<unsigned> allowed = allowedProcessors();
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    const unsigned kept = allowed[0];
    Launch launch;
    launch.args = {"--cpus", std::to_string(allowed[1])};
    launch.inChild = [kept] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(kept, &set);
        sched_setaffinity(0, sizeof set, &set);
    };
    const Outcome o = runQuarn(launch);
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err, HasSubstr("processor " + std::to_string(allowed[1]) +
                                 " is not available to this process (it may run on " +
                                 std::to_string(kept) + ")"));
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
        EXPECT_TRUE(doc["runs"].empty());
        EXPECT_TRUE(doc["summary"].empty());
        EXPECT_EQ(doc["picture"]["verdict"], "none");
    }
}

// Processes that spin on `processors` until the object ends.
class BusyLoops {
   public:
    explicit BusyLoops(const std::vector<unsigned>& processors) {
        for (const unsigned processor : processors) {
            const pid_t child = fork();
            if (child == 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(processor, &set);
                if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(1);
                for (;;) asm volatile("" ::: "memory");  // a loop the compiler keeps
            }
            if (child > 0) children_.push_back(child);
        }
        // Long enough for them to show in the command's sample of the processors.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~BusyLoops() {
        for (const pid_t child : children_) kill(child, SIGKILL);
        for (const pid_t child : children_) waitpid(child, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

   private:
    std::vector<pid_t> children_;
};

TEST(QuarnCommand, OtherWorkOnTheChosenProcessorsIsWarnedAboutBeforeTheRun) {
    const std::vector<unsigned> allowed = allowedProcessors();
    const std::vector<unsigned> chosen(allowed.begin(),
                                       allowed.begin() + std::min<std::size_t>(2, allowed.size()));
    std::string list;
    for (const unsigned p : chosen) {
        if (!list.empty()) list += ',';
        list += std::to_string(p);
    }
    const BusyLoops loops(chosen);
    Launch launch;
    launch.args = {"--cpus", list, "--runs", "1", "--json"};
    // Stopped once the warning is out and the run has begun: the warning is what is tested.
    launch.signals = {{std::chrono::milliseconds(1500), SIGINT, "the machine is busy"}};
    const Outcome o = runQuarn(launch);
    EXPECT_EQ(o.status, 130) << o.err;
    const std::string named = (chosen.size() == 1 ? "processor " : "processors ") +
                              quarn::cli::formatProcessorList({chosen.begin(), chosen.end()});
    EXPECT_THAT(o.err, HasSubstr("quarn: warning: the machine is busy: " + named + " of this run"));
    EXPECT_THAT(o.err, HasSubstr("load average"));
    const json doc = json::parse(o.out);
    ASSERT_FALSE(doc["warnings"].empty());
    EXPECT_EQ(doc["warnings"][0]["code"], "busy-machine");
    EXPECT_THAT(doc["warnings"][0]["text"].get<std::string>(), HasSubstr("the machine is busy"));
    for (const json& p : doc["conditions"]["processors"]) {
        EXPECT_GE(p["busyFraction"].get<double>(), 0.25) << p.dump();
    }
}

TEST(QuarnCommand, ASecondCtrlCEndsAtOnce) {
    Launch launch;
    launch.args = {"--cpus", firstAllowed()};
    // The second only once the first has been seen: two pending signals would merge into one.
    launch.signals = {{std::chrono::milliseconds(1000), SIGINT, ""},
                      {std::chrono::milliseconds(0), SIGINT, "stopping the run"}};
    const Outcome o = runQuarn(launch);
    EXPECT_EQ(o.status, 130);
    EXPECT_LT(o.seconds, 30.0);
    EXPECT_THAT(o.err, HasSubstr("interrupted again"));
}

// Standard output that takes nothing: a full disk (/dev/full) or no standard output at all.
void toDevFull() {
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, STDOUT_FILENO);
}
void closeStandardOutput() { close(STDOUT_FILENO); }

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

// Standard output as a pipe whose reader is gone: every write fails with EPIPE (or, where
// the signal is not ignored, kills the writer).
void toBrokenPipe() {
    int ends[2];
    if (pipe(ends) != 0) _exit(126);
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
}

// A reader that went away (`quarn ... | head`) or a full disk: the command is not killed
// without a word but says so and fails, and the document of --output, written last, holds
// the status the process really returns and why.
void expectOutputFailureRecorded(const std::vector<std::string>& args) {
    const fs::path file =
        fs::temp_directory_path() / ("quarn_stdout_fails_" + std::to_string(getpid()) + ".json");
    const struct {
        void (*redirect)();
        const char* reason;
    } cases[] = {{toBrokenPipe, "Broken pipe"}, {toDevFull, "No space left on device"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Launch launch;
        launch.args = args;
        launch.args.push_back("--output");
        launch.args.push_back(file.string());
        launch.inChild = c.redirect;
        fs::remove(file);
        const Outcome o = runQuarn(launch);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_THAT(o.err,
                    HasSubstr(std::string("quarn: cannot write to standard output: ") + c.reason));
        std::ifstream in(file);
        ASSERT_TRUE(in) << "no document";
        const json doc = json::parse(in);
        if (!doc.contains("exitStatus")) continue;  // --list-cpus tells no outcome
        EXPECT_EQ(doc["exitStatus"], 1);
        // A test that was incomplete already names that; one that was not, the lost output.
        if (doc["verdict"] == "stable") {
            EXPECT_THAT(doc["error"].get<std::string>(),
                        HasSubstr(std::string("cannot write to standard output: ") + c.reason));
        }
    }
    fs::remove(file);
}

TEST(QuarnCommand, StandardOutputThatFailsIsRecordedInTheDocument) {
    expectOutputFailureRecorded({"--list-cpus"});
    expectOutputFailureRecorded({"--list-cpus", "--json"});
}

TEST(QuarnCommand, ARunOnTwoProcessorsWhoseStandardOutputFailsRecordsItInTheDocument) {
    if (allowedProcessors().size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    expectOutputFailureRecorded({"--stress", "1s", "--cpus", twoAllowed()});
}

// Runs `launch` as an unprivileged user whose processes may have at most `limit` threads:
// RLIMIT_NPROC holds for no one with root's rights. The user is a number of its own (no account
// needs it), since the limit counts every thread of the user on the machine. Status 77 when
// the child could not become that user.
Outcome runUnderThreadLimit(Launch launch, rlim_t limit) {
    const uid_t user = static_cast<uid_t>(40000 + getpid() % 20000);
    launch.inChild = [limit, user] {
        const rlimit lowered{limit, limit};
        if (setrlimit(RLIMIT_NPROC, &lowered) != 0 || setgroups(0, nullptr) != 0 ||
            setgid(user) != 0 || setuid(user) != 0) {
            _exit(77);
        }
    };
    // The leak check at exit needs a thread of its own, which the limit may not allow.
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.environment.push_back(std::string("ASAN_OPTIONS=") +
                                 (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    return runQuarn(launch);
}

// Under a real limit on threads: with no worker thread the run ends at once, with some the
// others render; either way the run fails (status 1), says how many workers could not start
// and names the processors not tested. Limits from 1 up, until both workers start: how many
// threads the command needs besides its workers differs between builds.
TEST(QuarnCommand, AThreadLimitIsAFailureNamingTheProcessorsNotTested) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the command as another user under a thread limit";
    const std::vector<unsigned> allowed = allowedProcessors();
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors this process may use";
    const std::string first = std::to_string(allowed[0]);
    const std::string second = std::to_string(allowed[1]);
    bool sawNone = false;
    bool sawOne = false;
    rlim_t oneWorkerLimit = 0;
    for (rlim_t limit = 1; limit <= 12; ++limit) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " threads");
        Launch launch;
        launch.args = {"--cpus", twoAllowed()};
        // Stopped soon, so that a run with one worker does not render the whole picture.
        launch.signals = {{std::chrono::milliseconds(1500), SIGINT, ""}};
        const Outcome o = runUnderThreadLimit(launch, limit);
        if (o.status == 77) GTEST_SKIP() << "could not become an unprivileged user";
        EXPECT_LT(o.seconds, 60.0) << "the run did not end";
        if (o.err.find("could not be started") == std::string::npos) {
            if (o.err.find("stopping the run") != std::string::npos) {
                EXPECT_EQ(o.status, 130) << o.err;  // both workers ran
                break;
            }
            EXPECT_EQ(o.status, 1) << o.err;  // not even the command's own threads
            continue;
        }
        EXPECT_EQ(o.status, 1) << o.err;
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
            EXPECT_THAT(o.err, HasSubstr("not tested: processor " + second + " "));
        }
        EXPECT_THAT(o.out, Not(HasSubstr("score")));
    }
    EXPECT_TRUE(sawNone) << "no limit left the command without worker threads";
    ASSERT_TRUE(sawOne) << "no limit let one worker start but not the other";

    // The stability test under the same limit never calls the machine stable, and names the
    // processor it could not test.
    Launch stress;
    stress.args = {"--stress", "1s", "--json", "--cpus", twoAllowed()};
    stress.signals = {{std::chrono::milliseconds(1500), SIGINT, ""}};
    const Outcome o = runUnderThreadLimit(stress, oneWorkerLimit);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_THAT(o.err, HasSubstr("not tested: processor " + second + " "));
    const json doc = json::parse(o.out);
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
    ASSERT_EQ(o.status, 0) << o.err << o.out;
    const json doc = json::parse(o.out);
    EXPECT_EQ(joined(resultSchema().errors(doc)), "");

    EXPECT_EQ(doc["schemaVersion"], 2);
    EXPECT_EQ(doc["mode"], "benchmark");
    EXPECT_EQ(doc["tool"]["name"], "quarn");
    EXPECT_EQ(doc["tool"]["version"], QUARN_VERSION);
    EXPECT_EQ(doc["library"]["version"], QUARN_VERSION);
    EXPECT_THAT(
        std::vector<std::string>(Native::kIsaFormNames.begin() + 1, Native::kIsaFormNames.end()),
        testing::Contains(doc["library"]["instructionSet"].get<std::string>()))
        << "the default is a vector form of this build";
    const json& machine = doc["machine"];
    for (const char* field : {"processor", "vendor", "builtForVendor", "operatingSystem"}) {
        EXPECT_TRUE(machine[field].is_string()) << field;
    }
    EXPECT_EQ(machine["vendor"], machine["builtForVendor"]);
    EXPECT_EQ(machine["logicalProcessors"], onlineProcessors());
    EXPECT_TRUE(machine["availableProcessors"].is_number_unsigned());
    EXPECT_TRUE(machine["processorGroups"].is_array());
    const json& conditions = doc["conditions"];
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
    EXPECT_EQ(settings["scaling"], false);
    EXPECT_EQ(settings["runs"], 1);
    EXPECT_EQ(settings["minDurationSeconds"], 0.0);
    EXPECT_EQ(settings["rowPauseMilliseconds"], 50);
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
        EXPECT_EQ(w["processor"], allowed[i]);
        EXPECT_EQ(w["group"], allowed[i] / 64);
        EXPECT_EQ(w["indexInGroup"], allowed[i] % 64);
        EXPECT_GT(w["busySeconds"].get<double>(), 0.0);
        workloads += w["workloads"].get<std::int64_t>();
    }
    EXPECT_EQ(workloads, 480) << "every row is rendered once";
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
    EXPECT_EQ(summary["score"]["median"], score);
    EXPECT_EQ(summary["score"]["min"], score);
    EXPECT_EQ(summary["score"]["max"], score);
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
    fs::remove(image);
    const std::string header = "P6\n640 480\n255\n";
    ASSERT_EQ(bytes.size(), header.size() + 640u * 480u * 3u);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    std::string bgr = bytes.substr(header.size());
    for (std::size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
    EXPECT_EQ(quarn::support::sha256Hex(bgr.data(), bgr.size()), sha);
}

// A stability test that tested every processor: "stable" with status 0. Other work on the
// machine (which the test cannot keep away) may keep some processors from being fully loaded;
// then, and only then, "incomplete" with status 1, low-load as the only reason, and the
// low-load warning that gives each such processor's shares, is the right answer too.
void expectEveryProcessorTested(const Outcome& o, const json& doc) {
    if (doc["verdict"] == "incomplete" && o.status == 1 && !doc["notFullyTested"].empty()) {
        bool warned = false;
        for (const json& w : doc["warnings"]) warned = warned || w["code"] == "low-load";
        if (warned) {
            for (const json& p : doc["notFullyTested"])
                EXPECT_EQ(p["reason"], "low-load") << p.dump();
            std::fprintf(stderr, "note: the machine was busy, processor use %.2f\n",
                         doc["cpuUseFraction"].get<double>());
            return;
        }
    }
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(doc["verdict"], "stable") << doc["notFullyTested"].dump();
    EXPECT_EQ(doc["notFullyTested"], json::array());
}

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

// Moves every thread of process `pid` onto processor `cpu` alone, as moving the process into
// a smaller set of processors does to the threads already running.
void moveEveryThread(pid_t pid, unsigned cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename().string())),
                          sizeof set, &set);
    }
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
    EXPECT_LT(doc["perProcessor"][1]["rowsShareOfMedian"].get<double>(), 0.9) << doc.dump();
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
