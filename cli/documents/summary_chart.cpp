/*
 * Draws the scores of a fleet as one SVG text. The scored nodes are first put into a list of dots
 * sorted by group, and a dot's place in that list is its x position, so the median lines, the dots
 * and the rings of flagged nodes must all walk the same unchanged list. Two small functions turn a
 * position and a score into pixels. SVG paints later elements over earlier ones, so the order of
 * appending is also the stacking: grid, medians, dots, flags, legend.
 */
#include "cli/documents/summary_chart.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/console/text_format.h"
#include "cli/documents/svg_chart.h"

namespace quarn::cli {

namespace {

// The opening SVG text repeats 800 and 500 as literals and centres the title at 400, so these must
// change together. The margins leave a plot of 680 by 370.
constexpr double kWidth = 800, kHeight = 500;
constexpr double kLeft = 90, kRight = 30, kTop = 60, kBottom = 70;
constexpr std::size_t kNamedFlags = 15;  // more names than this cover the dots
// Kept below the eight palette colours, so that no two groups in the legend share one.
constexpr std::size_t kLegendGroups = 6;

const char* const kPalette[] = {"#1f77b4", "#2ca02c", "#9467bd", "#8c564b",
                                "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};

// Coordinates get one decimal, a tenth of a pixel: 87.407 becomes 87.4.
std::string number(double v) { return format("%.1f", v); }

// At most `longest` bytes, cut between characters (never inside one of UTF-8's sequences).
std::string shortened(const std::string& text, std::size_t longest) {
    if (text.size() <= longest) return text;
    // Leaves three bytes for the dots, so `longest` must be at least 3. The loop then steps back
    // while the first byte to be dropped continues a character. With a limit of 80 the cut starts
    // at 77; if a two-byte character fills bytes 76 and 77, it moves to 76 and the result has 79
    // bytes.
    std::size_t end = longest - 3;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

// `node` points into the summary's own vector, so a Dot must not outlive the summary.
struct Dot {
    double score;
    std::size_t group;
    const NodeSummary* node;
};

}  // namespace

std::string fleetChartSvg(const FleetSummary& summary) {
    // Every node with a score, in its group; a score kept out of the groups (repeated
    // processors) is drawn after them in grey.
    std::vector<Dot> dots;
    std::size_t unscored = 0;
    for (const NodeSummary& n : summary.nodes) {
        if (!n.record.score) {
            ++unscored;
            continue;
        }
        // groups.size() is one past the last real index: it sorts after each group, and later
        // tests against groups.size() read it as "no group". `n` is a reference, so &n is the
        // address of the element in summary.nodes and not of a copy.
        dots.push_back({*n.record.score, n.group.value_or(summary.groups.size()), &n});
    }
    // The sort must be stable: within a group the dots keep the order of summary.nodes, which is
    // by name, as the axis label says.
    std::stable_sort(dots.begin(), dots.end(),
                     [](const Dot& a, const Dot& b) { return a.group < b.group; });

    // Starting at 1 keeps py from dividing by 0 when there are no dots or all scores are 0. The
    // factor 1.08 leaves room above the highest score: 100 gives a scale up to 108.
    double yMax = 1.0;
    for (const Dot& d : dots) yMax = std::max(yMax, d.score);
    for (const ScoreGroup& g : summary.groups) yMax = std::max(yMax, g.median);
    yMax *= 1.08;
    // Each dot has a slot one unit wide around its position, counted from 1. Four dots span 0.5 to
    // 4.5, which puts the first at pixel 175. The lower bound of 1 gives an empty chart a width of
    // one slot instead of 0.
    const double xMin = 0.5,
                 xMax = static_cast<double>(std::max<std::size_t>(dots.size(), 1)) + 0.5;
    const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
    const auto px = [&](double x) { return kLeft + (x - xMin) / (xMax - xMin) * plotW; };
    // SVG's y grows downwards, so the score is taken off the plot's bottom edge at 430: with yMax
    // at 108, a score of 100 lands at 87.4.
    const auto py = [&](double y) { return kTop + plotH - y / yMax * plotH; };

    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"500\" "
        "viewBox=\"0 0 800 500\" font-family=\"sans-serif\" font-size=\"13\">\n"
        "<rect width=\"800\" height=\"500\" fill=\"white\"/>\n";
    std::string title = format("quarn summarize: the scores of %zu nodes", dots.size());
    if (unscored > 0) title += format(" (%zu without a score not shown)", unscored);
    svg +=
        "<text x=\"400\" y=\"32\" text-anchor=\"middle\" font-size=\"17\" "
        "font-weight=\"bold\">" +
        xmlText(title) + "</text>\n";

    // The ticks number the places in the sorted list, not the nodes' own names or numbers.
    const std::vector<double> xTicks =
        niceTicks(1.0, static_cast<double>(std::max<std::size_t>(dots.size(), 1)), 8, true);
    const std::vector<double> yTicks = niceTicks(0.0, yMax, 6);
    for (const double t : xTicks) {
        svg += "<line x1=\"" + number(px(t)) + "\" y1=\"" + number(kTop) + "\" x2=\"" +
               number(px(t)) + "\" y2=\"" + number(kTop + plotH) + "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<text x=\"" + number(px(t)) + "\" y=\"" + number(kTop + plotH + 20) +
               "\" text-anchor=\"middle\">" + format("%.0f", t) + "</text>\n";
    }
    for (const double t : yTicks) {
        svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(py(t)) + "\" x2=\"" +
               number(kLeft + plotW) + "\" y2=\"" + number(py(t)) + "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<text x=\"" + number(kLeft - 8) + "\" y=\"" + number(py(t) + 4) +
               "\" text-anchor=\"end\">" + format("%.0f", t) + "</text>\n";
    }
    svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" + number(plotW) +
           "\" height=\"" + number(plotH) + "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += "<text x=\"" + number(kLeft + plotW / 2) + "\" y=\"" + number(kHeight - 22) +
           "\" text-anchor=\"middle\">node (by group, then by name)</text>\n";
    svg += "<text transform=\"translate(22 " + number(kTop + plotH / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">score (points, higher is better)</text>\n";

    const auto colorOf = [&](std::size_t group) -> std::string {
        // The palette repeats after eight groups, so index 8 has the colour of index 0.
        return group < summary.groups.size() ? kPalette[group % std::size(kPalette)] : "#aaaaaa";
    };
    // Each group's median over the span of its nodes.
    for (std::size_t i = 0; i < dots.size();) {
        // `end` stops one past the group's last dot. Dots are drawn at index + 1, so the line from
        // i + 0.5 to end + 0.5 covers their whole slots: three dots from i = 0 give 0.5 to 3.5.
        // Dots outside the groups have no median and get no line.
        std::size_t end = i;
        while (end < dots.size() && dots[end].group == dots[i].group) ++end;
        if (dots[i].group < summary.groups.size()) {
            const double y = py(summary.groups[dots[i].group].median);
            svg += "<line x1=\"" + number(px(static_cast<double>(i) + 0.5)) + "\" y1=\"" +
                   number(y) + "\" x2=\"" + number(px(static_cast<double>(end) + 0.5)) +
                   "\" y2=\"" + number(y) + "\" stroke=\"" + colorOf(dots[i].group) +
                   "\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/>\n";
        }
        i = end;
    }
    const std::string radius = dots.size() > 400 ? "1.5" : "3.5";
    for (std::size_t i = 0; i < dots.size(); ++i) {
        svg += "<circle cx=\"" + number(px(static_cast<double>(i + 1))) + "\" cy=\"" +
               number(py(dots[i].score)) + "\" r=\"" + radius + "\" fill=\"" +
               colorOf(dots[i].group) + "\"/>\n";
    }
    // A second pass, so that no later dot covers a ring or a name. Only nodes with a score are in
    // the list, so a flagged node without one is neither marked nor counted here.
    std::size_t flagged = 0;
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const NodeSummary& n = *dots[i].node;
        if (n.flags.empty()) continue;
        const double x = px(static_cast<double>(i + 1)), y = py(dots[i].score);
        svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) +
               "\" r=\"7\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"3\"/>\n";
        // The count goes on past the limit because the legend's note gives the total. A name is
        // put to the left of its mark beyond x = 634, four fifths of the plot's width.
        if (++flagged <= kNamedFlags) {
            // Names near the right edge go to the left of their mark.
            const bool left = x > kLeft + plotW * 0.8;
            svg += "<text x=\"" + number(left ? x - 10 : x + 10) + "\" y=\"" + number(y - 10) +
                   "\" fill=\"#d62728\"" + (left ? " text-anchor=\"end\"" : "") + ">" +
                   xmlText(n.record.node) + "</text>\n";
        }
    }

    // The legend in the lower right corner: the groups, then the mark of a flagged node.
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t g = 0; g < summary.groups.size() && g < kLegendGroups; ++g) {
        entries.emplace_back(colorOf(g), format("%zu. ", g + 1) + groupLabel(summary.groups[g]));
    }
    if (summary.groups.size() > kLegendGroups) {
        // The empty colour marks a line of text without a dot; the loop below tests for it.
        entries.emplace_back(
            "", format("... and %zu more groups", summary.groups.size() - kLegendGroups));
    }
    const double legendX = kLeft + 12;
    // Counts the rows upwards from the bottom, with one more for the flag mark, so the last row
    // ends at y = 418 however many groups there are. Two entries start at 382, then 400, and the
    // mark follows at 418.
    double legendY = kTop + plotH - 18.0 * static_cast<double>(entries.size() + 1) + 6;
    for (const auto& [color, label] : entries) {
        if (!color.empty()) {
            svg += "<circle cx=\"" + number(legendX + 14) + "\" cy=\"" + number(legendY - 4) +
                   "\" r=\"4\" fill=\"" + color + "\"/>\n";
        }
        // The label is cut before xmlText sees it, so the cut cannot fall inside anything xmlText
        // writes, and the 80 bytes count the plain text.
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
    return svg + "</svg>\n";
}

}  // namespace quarn::cli
