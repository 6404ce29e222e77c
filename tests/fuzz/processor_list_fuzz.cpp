// Any text given to the processor-list reader either reads as a non-empty list, which prints
// back to a text that reads as the same list, or is refused with ProcessorListError and a
// message. Anything else (another exception, a crash, a sanitizer report) is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/processor_list.h"
#include "tests/fuzz/fuzz_check.h"

using quarn::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint64_t> processors;
    try {
        processors = quarn::cli::parseProcessorList(text);
    } catch (const quarn::cli::ProcessorListError& e) {
        require(e.what()[0] != '\0', "a list was refused without a message");
        return 0;
    }
    require(!processors.empty(), "an accepted list has no processor");
    const std::string printed = quarn::cli::formatProcessorList(processors);
    require(quarn::cli::parseProcessorList(printed) == processors,
            "a list printed by formatProcessorList reads back differently");
    return 0;
}
