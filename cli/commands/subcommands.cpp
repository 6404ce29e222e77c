#include <array>

#include "cli/commands/subcommand.h"

namespace quarn::cli {

// A subcommand's entry, defined in its own file, is registered by its line below.
#define QUARN_SUBCOMMAND(entry)        \
    [] {                               \
        extern const Subcommand entry; \
        return &entry;                 \
    }()

std::span<const Subcommand* const> subcommands() {
    // One line each, in the order of quarn --help.
    // clang-format off
    static const std::array kSubcommands = {
        QUARN_SUBCOMMAND(kRunSubcommand),
        QUARN_SUBCOMMAND(kStressSubcommand),
        QUARN_SUBCOMMAND(kListCpusSubcommand),
        QUARN_SUBCOMMAND(kScalingSubcommand),
        QUARN_SUBCOMMAND(kCompareSubcommand),
        QUARN_SUBCOMMAND(kChartSubcommand),
        QUARN_SUBCOMMAND(kSummarizeSubcommand),
    };
    // clang-format on
    return kSubcommands;
}

}  // namespace quarn::cli
