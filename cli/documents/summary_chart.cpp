/*
 * Draws a fleet's scores as one SVG text, put together by joining strings. The nodes with a score
 * are first laid out in one vector sorted by group, and a node's position in that vector fixes its
 * x for the medians, the dots and the rings alike, so the vector must keep its order between those
 * steps. The scales are worked out once from the same vector and handed to the drawing steps. SVG
 * paints in document order, so the grid lies under the dots and the legend over them.
 */
#include "cli/documents/summary_chart.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/console/text_format.h"
#include "cli/documents/svg_chart.h"

namespace quarn::cli {

namespace {

// The margins leave a plot 680 wide (800 - 90 - 30) and 370 high (500 - 60 - 70). headOf writes
// 800, 500 and the middle 400 as literals, so a change of size has to be made there too.
constexpr double kWidth = 800, kHeight = 500;
constexpr double kLeft = 90, kRight = 30, kTop = 60, kBottom = 70;
constexpr std::size_t kNamedFlags = 15;  // more names than this cover the dots
constexpr std::size_t kLegendGroups = 6;

// The red of the flag rings and the grey of ungrouped scores are not among these, so a group's
// colour cannot be taken for either.
const char* const kPalette[] = {"#1f77b4", "#2ca02c", "#9467bd", "#8c564b",
                                "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};

std::string number(double v) { return format("%.1f", v); }

// At most `longest` bytes, cut between characters (never inside one of UTF-8's sequences).
std::string shortened(const std::string& text, std::size_t longest) {
    // `longest` must be at least 3, because the subtraction below is unsigned and would wrap;
    // legendOf passes 80.
    if (text.size() <= longest) return text;
    // Three bytes are kept for the dots. With 80 the cut starts at byte 77 and moves back while
    // that byte continues a character, so the whole character is dropped and the result stays
    // within 80 bytes.
    std::size_t end = longest - 3;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

struct Dot {
    double score;
    // An index into the summary's groups, or their number when the node belongs to none.
    std::size_t group;
    // Points into the summary's nodes, so a Dot must not outlive the FleetSummary it was made
    // from.
    const NodeSummary* node;
};

// Every node with a score, in its group; a score kept out of the groups (repeated
// processors) comes after them. `unscored` counts the nodes without a score.
struct Dots {
    std::vector<Dot> dots;
    std::size_t unscored = 0;
};

Dots placeDots(const FleetSummary& summary) {
    Dots placed;
    for (const NodeSummary& n : summary.nodes) {
        if (!n.record.score) {
            ++placed.unscored;
            continue;
        }
        // With 3 groups the valid indices are 0 to 2, and a node without a group gets 3. That
        // sorts it last and lets later code recognise it by comparing with groups.size().
        placed.dots.push_back({*n.record.score, n.group.value_or(summary.groups.size()), &n});
    }
    // The sort must be stable: within a group the nodes keep the order of summary.nodes, and the
    // order by name that the axis announces rests on it.
    std::stable_sort(placed.dots.begin(), placed.dots.end(),
                     [](const Dot& a, const Dot& b) { return a.group < b.group; });
    return placed;
}

// The plot's area and its scales: node i at x = i + 1, the scores from 0 to a little above
// the highest score or median.
struct Frame {
    // Starting at 1 keeps y() from dividing by zero when there are no dots or all scores are 0.
    double yMax = 1.0;
    double xMin = 0.5;
    double xMax = 1.5;
    double width = kWidth - kLeft - kRight;
    double height = kHeight - kTop - kBottom;

    double x(double value) const { return kLeft + (value - xMin) / (xMax - xMin) * width; }
    // SVG's y grows downwards, so the value is subtracted: score 0 lands at 430, the plot's
    // bottom, and yMax at 60, its top.
    double y(double value) const { return kTop + height - value / yMax * height; }
};

Frame frameOf(const FleetSummary& summary, const std::vector<Dot>& dots) {
    Frame frame;
    for (const Dot& d : dots) frame.yMax = std::max(frame.yMax, d.score);
    for (const ScoreGroup& g : summary.groups) frame.yMax = std::max(frame.yMax, g.median);
    frame.yMax *= 1.08;
    // Half a slot is left free on both sides. Three dots give the range 0.5 to 3.5, which puts the
    // first node at 90 + 0.5 / 3 * 680 = 203.3. Counting at least one dot keeps the range from
    // being empty.
    frame.xMax = static_cast<double>(std::max<std::size_t>(dots.size(), 1)) + 0.5;
    return frame;
}

// The document's opening, the white ground and the title.
std::string headOf(const Dots& placed) {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"500\" "
        "viewBox=\"0 0 800 500\" font-family=\"sans-serif\" font-size=\"13\">\n"
        "<rect width=\"800\" height=\"500\" fill=\"white\"/>\n";
    std::string title = format("quarn summarize: the scores of %zu nodes", placed.dots.size());
    if (placed.unscored > 0) title += format(" (%zu without a score not shown)", placed.unscored);
    return svg +
           "<text x=\"400\" y=\"32\" text-anchor=\"middle\" font-size=\"17\" "
           "font-weight=\"bold\">" +
           xmlText(title) + "</text>\n";
}

// The grid with its numbers, the plot's border and the axes' names.
std::string axesOf(const Frame& frame, std::size_t dotCount) {
    const std::vector<double> xTicks =
        niceTicks(1.0, static_cast<double>(std::max<std::size_t>(dotCount, 1)), 8, true);
    const std::vector<double> yTicks = niceTicks(0.0, frame.yMax, 6);
    const double bottom = kTop + frame.height;
    std::string svg;
    for (const double t : xTicks) {
        svg += "<line x1=\"" + number(frame.x(t)) + "\" y1=\"" + number(kTop) + "\" x2=\"" +
               number(frame.x(t)) + "\" y2=\"" + number(bottom) + "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<text x=\"" + number(frame.x(t)) + "\" y=\"" + number(bottom + 20) +
               "\" text-anchor=\"middle\">" + format("%.0f", t) + "</text>\n";
    }
    for (const double t : yTicks) {
        svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(frame.y(t)) + "\" x2=\"" +
               number(kLeft + frame.width) + "\" y2=\"" + number(frame.y(t)) +
               "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<text x=\"" + number(kLeft - 8) + "\" y=\"" + number(frame.y(t) + 4) +
               "\" text-anchor=\"end\">" + format("%.0f", t) + "</text>\n";
    }
    svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" +
           number(frame.width) + "\" height=\"" + number(frame.height) +
           "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += "<text x=\"" + number(kLeft + frame.width / 2) + "\" y=\"" + number(kHeight - 22) +
           "\" text-anchor=\"middle\">node (by group, then by name)</text>\n";
    svg += "<text transform=\"translate(22 " + number(kTop + frame.height / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">score (points, higher is better)</text>\n";
    return svg;
}

// A group's colour; grey for the scores kept out of the groups.
std::string colorOf(const FleetSummary& summary, std::size_t group) {
    // The colours repeat after eight groups: group 8 has the colour of group 0.
    return group < summary.groups.size() ? kPalette[group % std::size(kPalette)] : "#aaaaaa";
}

// Each group's median, dashed over the span of its nodes, and every node's dot.
std::string scoresOf(const FleetSummary& summary, const Frame& frame,
                     const std::vector<Dot>& dots) {
    std::string svg;
    // The dots are sorted by group, so each group is one unbroken run from i up to, not including,
    // end. A run of dots 0 to 2 gets a line from 0.5 to 3.5, around the nodes at 1, 2 and 3.
    for (std::size_t i = 0; i < dots.size();) {
        std::size_t end = i;
        while (end < dots.size() && dots[end].group == dots[i].group) ++end;
        // The run of ungrouped scores has no median, and its index would be past the end of
        // summary.groups.
        if (dots[i].group < summary.groups.size()) {
            const double y = frame.y(summary.groups[dots[i].group].median);
            svg += "<line x1=\"" + number(frame.x(static_cast<double>(i) + 0.5)) + "\" y1=\"" +
                   number(y) + "\" x2=\"" + number(frame.x(static_cast<double>(end) + 0.5)) +
                   "\" y2=\"" + number(y) + "\" stroke=\"" + colorOf(summary, dots[i].group) +
                   "\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/>\n";
        }
        i = end;
    }
    const std::string radius = dots.size() > 400 ? "1.5" : "3.5";
    for (std::size_t i = 0; i < dots.size(); ++i) {
        svg += "<circle cx=\"" + number(frame.x(static_cast<double>(i + 1))) + "\" cy=\"" +
               number(frame.y(dots[i].score)) + "\" r=\"" + radius + "\" fill=\"" +
               colorOf(summary, dots[i].group) + "\"/>\n";
    }
    return svg;
}

// A ring around each flagged node, the first kNamedFlags of them named.
std::string flagsOf(const Frame& frame, const std::vector<Dot>& dots) {
    std::string svg;
    std::size_t flagged = 0;
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const NodeSummary& n = *dots[i].node;
        // Only nodes with a score are in `dots`, so a flagged node without one gets no ring.
        if (n.flags.empty()) continue;
        const double x = frame.x(static_cast<double>(i + 1)), y = frame.y(dots[i].score);
        svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) +
               "\" r=\"7\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"3\"/>\n";
        if (++flagged <= kNamedFlags) {
            // Names near the right edge go to the left of their mark.
            const bool left = x > kLeft + frame.width * 0.8;
            svg += "<text x=\"" + number(left ? x - 10 : x + 10) + "\" y=\"" + number(y - 10) +
                   "\" fill=\"#d62728\"" + (left ? " text-anchor=\"end\"" : "") + ">" +
                   xmlText(n.record.node) + "</text>\n";
        }
    }
    return svg;
}

// The legend in the lower right corner: the groups, then the mark of a flagged node.
std::string legendOf(const FleetSummary& summary, const Frame& frame, std::size_t flagged) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t g = 0; g < summary.groups.size() && g < kLegendGroups; ++g) {
        entries.emplace_back(colorOf(summary, g),
                             format("%zu. ", g + 1) + groupLabel(summary.groups[g]));
    }
    if (summary.groups.size() > kLegendGroups) {
        // The empty colour tells the loop below to write this line without a dot.
        entries.emplace_back(
            "", format("... and %zu more groups", summary.groups.size() - kLegendGroups));
    }
    const double legendX = kLeft + 12;
    // The rows are 18 apart and counted up from the plot's bottom, with one more for the flag's
    // row. Two entries start at 430 - 54 + 6 = 382, and the flag's row follows at 418.
    double legendY = kTop + frame.height - 18.0 * static_cast<double>(entries.size() + 1) + 6;
    std::string svg;
    for (const auto& [color, label] : entries) {
        if (!color.empty()) {
            svg += "<circle cx=\"" + number(legendX + 14) + "\" cy=\"" + number(legendY - 4) +
                   "\" r=\"4\" fill=\"" + color + "\"/>\n";
        }
        svg += "<text x=\"" + number(legendX + 34) + "\" y=\"" + number(legendY) + "\">" +
               xmlText(shortened(label, 80)) + "</text>\n";
        legendY += 18;
    }
    svg += "<circle cx=\"" + number(legendX + 14) + "\" cy=\"" + number(legendY - 4) +
           "\" r=\"6\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"3\"/>\n";
    std::string flagNote = "a flagged node (dashed: its group's median)";
    if (flagged > kNamedFlags)
        flagNote = format("a flagged node (%zu; the first %zu named)", flagged, kNamedFlags);
    svg += "<text x=\"" + number(legendX + 34) + "\" y=\"" + number(legendY) + "\">" +
           xmlText(flagNote) + "</text>\n";
    return svg;
}

}  // namespace

std::string fleetChartSvg(const FleetSummary& summary) {
    const Dots placed = placeDots(summary);
    const Frame frame = frameOf(summary, placed.dots);
    // Counted over the dots, not over all nodes, so that the number in the legend agrees with the
    // rings drawn.
    const auto flagged = static_cast<std::size_t>(
        std::count_if(placed.dots.begin(), placed.dots.end(),
                      [](const Dot& d) { return !d.node->flags.empty(); }));
    return headOf(placed) + axesOf(frame, placed.dots.size()) +
           scoresOf(summary, frame, placed.dots) + flagsOf(frame, placed.dots) +
           legendOf(summary, frame, flagged) + "</svg>\n";
}

}  // namespace quarn::cli
