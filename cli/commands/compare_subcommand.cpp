// `quarn compare [--json] A.json B.json ...`: the scores of result documents compared.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/commands/subcommand.h"
#include "cli/documents/compare.h"

namespace quarn::cli {

namespace {

class CompareInvocation final : public Invocation {
   public:
    explicit CompareInvocation(CLI::App& app)
        : json_(app.add_flag("--json", arguments_.json,
                             "Print the comparison as a JSON document, also\nwhen it fails")) {
        app.add_option("documents", arguments_.documents,
                       "Result documents; each after the first is\ncompared with the first")
            ->type_name("DOC.json");
        // quarn's own --json, given before the subcommand, asks for JSON as well.
        quarnJson_ = app.get_parent()->get_option_no_throw("--json");
    }

    int run(Publisher&) const override { return runCompare(arguments_); }
    // A refused command line tells it in JSON when --json was given, before compare or after.
    int refused(Publisher&, const std::string& error, int /*status*/) const override {
        return compareCommandLineFailure(
            error, json_->count() > 0 || (quarnJson_ != nullptr && quarnJson_->count() > 0));
    }

   private:
    CompareArguments arguments_;
    CLI::Option* json_ = nullptr;
    const CLI::Option* quarnJson_ = nullptr;
};

}  // namespace

extern const Subcommand kCompareSubcommand{
    "compare",
    "Compare the scores of result documents",
    "Compares the scores of result documents (quarn --json), each later one\n"
    "against the first: median ratio, its 95 % bootstrap interval, and the\n"
    "recorded conditions that differ. Higher scores are better. Runs whose\n"
    "picture was wrong or that have no score are left out, with a warning.",
    "Exit status: 0 compared, 2 a bad command line or documents that cannot be\n"
    "read or compared, 1 the system failed to read a file.",
    26,
    declareWith<CompareInvocation>};

}  // namespace quarn::cli
