#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "cli/options.h"
#include "cli/reporters/reporter.h"

// The output formats, and which of them a command line asks for.
namespace quarn::cli {

// A format written to a file that the command line names with the format's own option
// (--output FILE): written last, whole or not at all, also when the command fails.
struct FileFormat {
    const char* option;    // the option that names the file, as "--output"
    const char* fileName;  // what a message calls the file, as "output file"
    const char* help;      // its line in --help
    std::unique_ptr<Reporter> (*make)(const std::filesystem::path& file);
};

// Every file format, in the order --help lists them; the parser declares an option for each.
std::span<const FileFormat> fileFormats();

// The reporters `reporting` asks for: one for standard output (the JSON document with
// --json, the score alone with --quiet, the text for people otherwise) and one for each file
// of a file format.
std::vector<std::unique_ptr<Reporter>> chooseReporters(const Reporting& reporting);

}  // namespace quarn::cli
