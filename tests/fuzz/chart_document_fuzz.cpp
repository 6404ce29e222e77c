// chart's document reader on any bytes: they either read as a chart, drawn as an SVG document
// holding only characters XML allows, with every number finite and a bounded number of ticks,
// or are refused with DocumentError and a message naming the file. Anything else (another
// exception, a crash, a hang, a sanitizer report) is a fault.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/documents/chart_command.h"
#include "cli/documents/document_reader.h"
#include "cli/documents/svg_chart.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_document.h"

using quarn::fuzz::require;

namespace {

// Whether every character of `text` is UTF-8 that XML allows.
bool allowedInXml(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if ((b >= 0x80 && b < 0xC2) || b > 0xF4 || i + length > text.size()) return false;
        std::uint32_t c = length == 1 ? b : b & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            c = (c << 6) | (next & 0x3Fu);
        }
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed) return false;
        i += length;
    }
    return true;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn::cli;
    const std::optional<LineChart> read = quarn::fuzz::readFuzzedDocument(data, size, chartOfText);
    if (!read) return 0;
    const LineChart& chart = *read;
    require(allowedInXml(svgChart(chart)), "the chart holds a character XML does not allow");
    // With every text replaced, "nan" or "inf" can only be a number that is not finite.
    LineChart plain = chart;
    plain.title = plain.xLabel = plain.yLabel = "t";
    for (ChartSeries& series : plain.series) series.name = "s";
    for (ChartMark& mark : plain.marks) mark.note = "n";
    const std::string svg = svgChart(plain);
    require(svg.find("nan") == std::string::npos && svg.find("inf") == std::string::npos,
            "the chart holds a number that is not finite");
    // The title, the axis labels, the legend and the marks, and at most 4 x 8 + 4 ticks on
    // the one axis and 4 x 6 + 4 on the other.
    require(occurrences(svg, "<text") <= 3 + 36 + 28 + 2 * plain.series.size() + plain.marks.size(),
            "the chart has more ticks than its bound");
    return 0;
}
