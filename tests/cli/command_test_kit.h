#pragma once

// What the tests of the quarn command share: running the real program (with its environment,
// signals and a child-side hook), reading what it wrote, and the result schema's validator.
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

inline Outcome runQuarn(const Launch& launch) {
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

inline Outcome runQuarn(std::vector<std::string> args) {
    return runQuarn(Launch{std::move(args), {}, {}, {}});
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

inline std::string slurpFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline unsigned onlineProcessors() { return std::thread::hardware_concurrency(); }

using testkit::allowedProcessors;

inline std::string firstAllowed() { return std::to_string(allowedProcessors().at(0)); }

// The first two allowed processors as a --cpus list, or "" when there are fewer.
inline std::string twoAllowed() {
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
inline SchemaValidator resultSchema() {
    std::ifstream file(QUARN_RESULT_SCHEMA);
    if (!file) throw std::runtime_error("cannot read " QUARN_RESULT_SCHEMA);
    return SchemaValidator(json::parse(file));
}

inline std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += item + "\n";
    return text;
}

// The first vector form, which every processor the build is for has.
inline std::string baselineVectorForm() { return Native::kIsaFormNames[1]; }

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

// Standard output that takes nothing: a full disk (/dev/full) or no standard output at all.
inline void toDevFull() {
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, STDOUT_FILENO);
}

inline void closeStandardOutput() { close(STDOUT_FILENO); }

// Standard output as a pipe whose reader is gone: every write fails with EPIPE (or, where
// the signal is not ignored, kills the writer).
inline void toBrokenPipe() {
    int ends[2];
    if (pipe(ends) != 0) _exit(126);
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
}

// A reader that went away (`quarn ... | head`) or a full disk: the command is not killed
// without a word but says so and fails, and the document of --output, written last, holds
// the status the process really returns and why.
inline void expectOutputFailureRecorded(const std::vector<std::string>& args) {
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
        ASSERT_TRUE(doc.contains("exitStatus")) << doc.dump();
        EXPECT_EQ(doc["exitStatus"], 1);
        // A test that was incomplete already names that; one that was not (or a list of the
        // processors, which has no verdict), the lost output.
        if (doc.value("verdict", "stable") == "stable") {
            EXPECT_THAT(doc["error"].get<std::string>(),
                        HasSubstr(std::string("cannot write to standard output: ") + c.reason));
        }
    }
    fs::remove(file);
}

// Runs `launch` as an unprivileged user whose processes may have at most `limit` threads:
// RLIMIT_NPROC holds for no one with root's rights. The user is a number of its own (no account
// needs it), since the limit counts every thread of the user on the machine. Status 77 when
// the child could not become that user.
inline Outcome runUnderThreadLimit(Launch launch, rlim_t limit) {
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

// A stability test that tested every processor: "stable" with status 0. Other work on the
// machine (which the test cannot keep away) may keep some processors from being fully loaded;
// then, and only then, "incomplete" with status 1, low-load as the only reason, and the
// low-load warning that gives each such processor's shares, is the right answer too.
inline void expectEveryProcessorTested(const Outcome& o, const json& doc) {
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

// Moves every thread of process `pid` onto processor `cpu` alone, as moving the process into
// a smaller set of processors does to the threads already running.
inline void moveEveryThread(pid_t pid, unsigned cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename().string())),
                          sizeof set, &set);
    }
}

}  // namespace
