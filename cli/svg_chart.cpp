/*
 * Draws a line chart as the text of one SVG document. The range of the data, including the marks,
 * is found first and widened where it would be empty; two scaling functions then turn data values
 * into positions, and everything drawn from data goes through them. SVG paints in document order,
 * so the grid comes first, then the series, the marks and last the legend. niceTicks chooses round
 * grid values and can also be called on its own.
 */
#include "cli/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quarn::cli {

namespace {

// The size appears again as plain text in the SVG header, the background and the title's centre
// (400), so a change here has to be made there too. The margins leave a plot area of 680 by 370.
constexpr double kWidth = 800, kHeight = 500;
constexpr double kLeft = 90, kRight = 30, kTop = 60, kBottom = 70;

// Works on one character at a time, so the "&" of an entity just added is not escaped again: "a<b"
// becomes "a&lt;b".
std::string escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One decimal is a tenth of a pixel, because the viewBox has the same size as the image.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// A tick's label: no needless decimals, thousands without separators.
std::string tickLabel(double v, double step) {
    char text[32];
    if (step >= 1.0 || v == 0.0) {
        std::snprintf(text, sizeof text, "%.0f", v);
    } else {
        // Just enough decimals to tell neighbouring ticks apart: a step of 0.5 gives 1 and a step
        // of 0.02 gives 2, with 6 as the limit.
        const int decimals = std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
    }
    return text;
}

}  // namespace

// Returns multiples of a round step (1, 2, 5 or 10 times a power of ten) that lie within the
// range. For 0 to 105 with a count of 8 the raw step is 13.125, the power 10 and the step 20, so
// the ticks are 0, 20, 40, 60, 80 and 100. The count is a target that sets the step, not the
// number of ticks returned.
std::vector<double> niceTicks(double low, double high, int count, bool whole) {
    std::vector<double> ticks;
    // Written as a negation so that NaN ends here too. An empty range or a count below 1 would
    // otherwise break the division or the logarithm.
    if (!(high > low) || count < 1) return {low};
    const double raw = (high - low) / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (const double f : {1.0, 2.0, 5.0, 10.0}) {
        step = f * power;
        if (step >= raw) break;
    }
    // Values that are whole must not get ticks between them: a step of 0.5 is raised to 1, and the
    // larger steps are whole already.
    if (whole) step = std::max(step, 1.0);
    // Repeated addition gathers rounding errors, so the small tolerance keeps a last tick that
    // lands just above high.
    for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step) {
        // A tick close to zero is set to exactly 0. This also replaces a negative zero, which
        // would be printed as "-0".
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    }
    return ticks;
}

std::string svgChart(const LineChart& chart) {
    // Starting from reversed infinities lets the first point set all four limits, and leaves xMax
    // below xMin when there is no point at all.
    double xMin = std::numeric_limits<double>::infinity(), xMax = -xMin;
    double yMin = xMin, yMax = -xMin;
    const auto widen = [&](const ChartPoint& p) {
        xMin = std::min(xMin, p.x);
        xMax = std::max(xMax, p.x);
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
    };
    for (const ChartSeries& s : chart.series)
        std::for_each(s.points.begin(), s.points.end(), widen);
    for (const ChartMark& m : chart.marks) widen(m.at);
    if (!(xMax >= xMin)) xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    if (chart.yFromZero) yMin = std::min(yMin, 0.0);
    // A range of width zero would make the scaling divide by zero. If all y values are 50 and
    // yFromZero is off, yMax becomes 55, and the headroom of 5 % below makes it 55.25.
    if (xMax == xMin) xMin -= 1, xMax += 1;
    if (yMax == yMin) yMax += std::max(1.0, std::fabs(yMax) * 0.1);
    yMax += (yMax - yMin) * 0.05;

    const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
    const auto px = [&](double x) { return kLeft + (x - xMin) / (xMax - xMin) * plotW; };
    // SVG's y grows downwards, so the value is subtracted from the bottom edge: yMin lands at 430
    // and yMax at 60.
    const auto py = [&](double y) { return kTop + plotH - (y - yMin) / (yMax - yMin) * plotH; };

    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"500\" viewBox=\"0 0 800 "
        "500\" "
        "font-family=\"sans-serif\" font-size=\"13\">\n"
        "<rect width=\"800\" height=\"500\" fill=\"white\"/>\n";
    svg +=
        "<text x=\"400\" y=\"32\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">" +
        escape(chart.title) + "</text>\n";

    // Grid, ticks and their labels.
    const std::vector<double> xTicks = niceTicks(xMin, xMax, 8, chart.xWhole);
    const std::vector<double> yTicks = niceTicks(yMin, yMax, 6);
    // niceTicks does not return its step, so it is taken from the first two ticks; it decides the
    // decimals of the labels.
    const double xStep = xTicks.size() > 1 ? xTicks[1] - xTicks[0] : 1.0;
    const double yStep = yTicks.size() > 1 ? yTicks[1] - yTicks[0] : 1.0;
    for (const double t : xTicks) {
        svg += "<line x1=\"" + number(px(t)) + "\" y1=\"" + number(kTop) + "\" x2=\"" +
               number(px(t)) + "\" y2=\"" + number(kTop + plotH) + "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<text x=\"" + number(px(t)) + "\" y=\"" + number(kTop + plotH + 20) +
               "\" text-anchor=\"middle\">" + tickLabel(t, xStep) + "</text>\n";
    }
    for (const double t : yTicks) {
        svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(py(t)) + "\" x2=\"" +
               number(kLeft + plotW) + "\" y2=\"" + number(py(t)) + "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<text x=\"" + number(kLeft - 8) + "\" y=\"" + number(py(t) + 4) +
               "\" text-anchor=\"end\">" + tickLabel(t, yStep) + "</text>\n";
    }
    svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" + number(plotW) +
           "\" height=\"" + number(plotH) + "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += "<text x=\"" + number(kLeft + plotW / 2) + "\" y=\"" + number(kHeight - 22) +
           "\" text-anchor=\"middle\">" + escape(chart.xLabel) + "</text>\n";
    svg += "<text transform=\"translate(22 " + number(kTop + plotH / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + escape(chart.yLabel) + "</text>\n";

    // The series, then the marks on top, then the legend.
    for (const ChartSeries& s : chart.series) {
        std::string points;
        for (const ChartPoint& p : s.points)
            points += number(px(p.x)) + "," + number(py(p.y)) + " ";
        svg += "<polyline fill=\"none\" stroke=\"" + s.color + "\" stroke-width=\"2\"" +
               (s.dashed ? " stroke-dasharray=\"6 4\"" : "") + " points=\"" + points + "\"/>\n";
        // A polyline of a single point draws nothing, so such a series is visible only through its
        // dots.
        if (s.dots) {
            for (const ChartPoint& p : s.points) {
                svg += "<circle cx=\"" + number(px(p.x)) + "\" cy=\"" + number(py(p.y)) +
                       "\" r=\"3.5\" fill=\"" + s.color + "\"/>\n";
            }
        }
    }
    // The ring is unfilled and wider than a dot (radius 7 against 3.5), so the marked point stays
    // visible inside it.
    for (const ChartMark& m : chart.marks) {
        svg += "<circle cx=\"" + number(px(m.at.x)) + "\" cy=\"" + number(py(m.at.y)) +
               "\" r=\"7\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"3\"/>\n";
        svg += "<text x=\"" + number(px(m.at.x) + 10) + "\" y=\"" + number(py(m.at.y) - 10) +
               "\" fill=\"#d62728\">" + escape(m.note) + "</text>\n";
    }
    // The legend in the lower right corner, which rising curves and scores far above 0 leave
    // free.
    const double legendX = kLeft + plotW - 390;
    // All the marks share one legend row. Rows are 18 high and the block is placed upwards from
    // the plot's bottom edge: three rows have their baselines at 382, 400 and 418, above the edge
    // at 430.
    const std::size_t entries = chart.series.size() + (chart.marks.empty() ? 0 : 1);
    double legendY = kTop + plotH - 18.0 * static_cast<double>(entries) + 6;
    for (const ChartSeries& s : chart.series) {
        svg += "<line x1=\"" + number(legendX) + "\" y1=\"" + number(legendY - 4) + "\" x2=\"" +
               number(legendX + 28) + "\" y2=\"" + number(legendY - 4) + "\" stroke=\"" + s.color +
               "\" stroke-width=\"2\"" + (s.dashed ? " stroke-dasharray=\"6 4\"" : "") + "/>\n";
        svg += "<text x=\"" + number(legendX + 34) + "\" y=\"" + number(legendY) + "\">" +
               escape(s.name) + "</text>\n";
        legendY += 18;
    }
    if (!chart.marks.empty()) {
        svg += "<circle cx=\"" + number(legendX + 14) + "\" cy=\"" + number(legendY - 4) +
               "\" r=\"6\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"3\"/>\n";
        svg += "<text x=\"" + number(legendX + 34) + "\" y=\"" + number(legendY) +
               "\">a run with wrong rows (processors named)</text>\n";
    }
    return svg + "</svg>\n";
}

}  // namespace quarn::cli
