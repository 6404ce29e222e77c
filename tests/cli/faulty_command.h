#pragma once

// Runs the command built on the library's fault-injecting test variant (QUARN_FAULTY_COMMAND)
// and catches what it wrote: the fault tests of the pinned and the varied stability test.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/testkit/read_text.h"

namespace testkit {

struct FaultyOutcome {
    int status = -1;  // the exit status, or -1 when the command did not exit
    std::string out, err;
};

// The faulty command with `environment` (assignments) and `arguments`, its outputs caught.
inline FaultyOutcome runFaulty(const std::string& environment, const std::string& arguments) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("quarn_faulty_command_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string command = environment + " " + QUARN_FAULTY_COMMAND + " " + arguments + " >" +
                                (dir / "out").string() + " 2>" + (dir / "err").string();
    const int raw = std::system(command.c_str());
    FaultyOutcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir / "out"),
                          readText(dir / "err")};
    fs::remove_all(dir);
    return outcome;
}

}  // namespace testkit
