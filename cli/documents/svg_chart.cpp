#include "cli/documents/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace quarn::cli {

namespace {

constexpr double kWidth = 800, kHeight = 500;
constexpr double kLeft = 90, kRight = 30, kTop = 60, kBottom = 70;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// A tick's label: no needless decimals, thousands without separators; numbers too large or
// too small for that with just enough digits to tell neighbouring ticks apart.
std::string tickLabel(double v, double step) {
    char text[64];
    const double magnitude = std::fabs(v);
    if (v != 0.0 && (magnitude >= 1e15 || step < 1e-6)) {
        const double digits = std::ceil(std::log10(std::max(magnitude, step) / step)) + 1.0;
        std::snprintf(text, sizeof text, "%.*g", static_cast<int>(std::clamp(digits, 1.0, 17.0)),
                      v);
    } else if (step >= 1.0 || v == 0.0) {
        std::snprintf(text, sizeof text, "%.0f", v);
    } else {
        const int decimals = std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
    }
    return text;
}

// One axis of the plot: from low to high, never of zero width, so that every position on it
// is a finite fraction. Halves are taken first so that the widest ranges do not overflow.
struct Axis {
    double low = 0.0;
    double high = 1.0;
    double fraction(double v) const { return (v / 2 - low / 2) / (high / 2 - low / 2); }
};

constexpr double kLargest = std::numeric_limits<double>::max();

double clampedSum(double a, double b) { return std::clamp(a + b, -kLargest, kLargest); }

// An axis over [low, high] with a range of no width widened: by `below` and `above` times
// max(1, |value| / 10).
Axis axisOver(double low, double high, double below, double above) {
    if (high / 2 - low / 2 > 0.0) return {low, high};
    const double pad = std::max(1.0, std::fabs(high) * 0.1);
    Axis axis{clampedSum(low, -below * pad), clampedSum(high, above * pad)};
    // At the end of the range of numbers a widening upwards is lost: downwards then.
    if (!(axis.high / 2 - axis.low / 2 > 0.0)) axis.low = clampedSum(low, -pad);
    return axis;
}

}  // namespace

std::string xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto replaced = [&] { out += "\xEF\xBF\xBD"; };  // U+FFFD
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            switch (byte) {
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
                case '\t':
                case '\n':
                case '\r':
                    out += static_cast<char>(byte);
                    break;
                default:
                    if (byte < 0x20) {
                        replaced();
                    } else {
                        out += static_cast<char>(byte);
                    }
            }
            ++i;
            continue;
        }
        // A sequence of UTF-8: its length, the least value it may encode (shorter forms are
        // not UTF-8), and the value.
        std::size_t length = 0;
        std::uint32_t value = 0, least = 0;
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2, value = byte & 0x1Fu, least = 0x80;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3, value = byte & 0x0Fu, least = 0x800;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4, value = byte & 0x07u, least = 0x10000;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0u) == 0x80u;
            value = (value << 6) | (next & 0x3Fu);
        }
        valid =
            valid && value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
        if (!valid) {
            replaced();  // each byte that is not UTF-8 on its own
            ++i;
            continue;
        }
        if (value == 0xFFFE || value == 0xFFFF) {
            replaced();
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::vector<double> niceTicks(double low, double high, int count, bool whole) {
    if (!std::isfinite(low) || !std::isfinite(high)) return {};
    if (!(high > low) || count < 1) return {low};
    // (high - low) / count, which cannot overflow this way (halving is exact).
    const double raw = (high / 2 - low / 2) / count * 2;
    const std::vector<double> ends{low, high};
    if (!(raw > 0.0) || !std::isfinite(raw)) return ends;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (const double f : {1.0, 2.0, 5.0, 10.0}) {
        step = f * power;
        if (step >= raw) break;
    }
    if (whole) step = std::max(step, 1.0);
    if (!(step > 0.0) || !std::isfinite(step)) return ends;
    // Ticks by their index, never by adding up steps: a step below the precision of the
    // numbers would not advance. Their count is then known before any is made.
    const double first = std::ceil(low / step - 1e-9);
    const double last = std::floor(high / step + 1e-9);
    const double tickCount = last - first + 1;
    if (!(tickCount >= 1.0) || tickCount > 4.0 * count + 4) return ends;
    // A tick may stand beyond an end by what rounding gives, but no further.
    const double slack = (high / 2 - low / 2) * 2e-9;
    std::vector<double> ticks;
    for (int i = 0; i < static_cast<int>(tickCount); ++i) {
        double t = (first + i) * step;
        if (std::fabs(t) < step * 1e-9) t = 0.0;
        if (!std::isfinite(t) || t < low - slack || t > high + slack) continue;
        // Neighbours that the numbers' precision cannot tell apart are one tick.
        if (ticks.empty() || t > ticks.back()) ticks.push_back(t);
    }
    return ticks.empty() ? ends : ticks;
}

namespace {

// Where the chart's values fall on the page: the axes, widened to round numbers, and the
// plot area inside the margins.
struct Plot {
    Axis x;
    Axis y;
    double width = kWidth - kLeft - kRight;
    double height = kHeight - kTop - kBottom;
    double px(double value) const { return kLeft + x.fraction(value) * width; }
    double py(double value) const { return kTop + height - y.fraction(value) * height; }
};

Plot plotOf(const LineChart& chart) {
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
    Plot plot{axisOver(xMin, xMax, 1.0, 1.0), axisOver(yMin, yMax, 0.0, 1.0)};
    // Room above the highest point: a twentieth of the range.
    plot.y.high = clampedSum(plot.y.high, (plot.y.high / 2 - plot.y.low / 2) * 0.1);
    return plot;
}

// The grid, the ticks and their labels, the frame and the axes' names.
std::string gridText(const LineChart& chart, const Plot& plot) {
    std::string svg;
    const std::vector<double> xTicks = niceTicks(plot.x.low, plot.x.high, 8, chart.xWhole);
    const std::vector<double> yTicks = niceTicks(plot.y.low, plot.y.high, 6);
    const auto stepOf = [](const std::vector<double>& ticks) {
        return ticks.size() > 1 ? std::min(kLargest, ticks[1] - ticks[0]) : 1.0;
    };
    const double xStep = stepOf(xTicks), yStep = stepOf(yTicks);
    const double plotW = plot.width, plotH = plot.height;
    for (const double t : xTicks) {
        svg += "<line x1=\"" + number(plot.px(t)) + "\" y1=\"" + number(kTop) + "\" x2=\"" +
               number(plot.px(t)) + "\" y2=\"" + number(kTop + plotH) + "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<text x=\"" + number(plot.px(t)) + "\" y=\"" + number(kTop + plotH + 20) +
               "\" text-anchor=\"middle\">" + tickLabel(t, xStep) + "</text>\n";
    }
    for (const double t : yTicks) {
        svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(plot.py(t)) + "\" x2=\"" +
               number(kLeft + plotW) + "\" y2=\"" + number(plot.py(t)) +
               "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<text x=\"" + number(kLeft - 8) + "\" y=\"" + number(plot.py(t) + 4) +
               "\" text-anchor=\"end\">" + tickLabel(t, yStep) + "</text>\n";
    }
    svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" + number(plotW) +
           "\" height=\"" + number(plotH) + "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += "<text x=\"" + number(kLeft + plotW / 2) + "\" y=\"" + number(kHeight - 22) +
           "\" text-anchor=\"middle\">" + xmlText(chart.xLabel) + "</text>\n";
    svg += "<text transform=\"translate(22 " + number(kTop + plotH / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + xmlText(chart.yLabel) + "</text>\n";
    return svg;
}

// The series, then the marks on top of them.
std::string dataText(const LineChart& chart, const Plot& plot) {
    std::string svg;
    for (const ChartSeries& s : chart.series) {
        std::string points;
        for (const ChartPoint& p : s.points)
            points += number(plot.px(p.x)) + "," + number(plot.py(p.y)) + " ";
        svg += "<polyline fill=\"none\" stroke=\"" + s.color + "\" stroke-width=\"2\"" +
               (s.dashed ? " stroke-dasharray=\"6 4\"" : "") + " points=\"" + points + "\"/>\n";
        if (s.dots) {
            for (const ChartPoint& p : s.points) {
                svg += "<circle cx=\"" + number(plot.px(p.x)) + "\" cy=\"" + number(plot.py(p.y)) +
                       "\" r=\"3.5\" fill=\"" + s.color + "\"/>\n";
            }
        }
    }
    for (const ChartMark& m : chart.marks) {
        svg += "<circle cx=\"" + number(plot.px(m.at.x)) + "\" cy=\"" + number(plot.py(m.at.y)) +
               "\" r=\"7\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"3\"/>\n";
        svg += "<text x=\"" + number(plot.px(m.at.x) + 10) + "\" y=\"" +
               number(plot.py(m.at.y) - 10) + "\" fill=\"#d62728\">" + xmlText(m.note) +
               "</text>\n";
    }
    return svg;
}

// The legend in the lower right corner, which rising curves and scores far above 0 leave
// free.
std::string legendText(const LineChart& chart, const Plot& plot) {
    std::string svg;
    const double legendX = kLeft + plot.width - 390;
    const std::size_t entries = chart.series.size() + (chart.marks.empty() ? 0 : 1);
    double legendY = kTop + plot.height - 18.0 * static_cast<double>(entries) + 6;
    for (const ChartSeries& s : chart.series) {
        svg += "<line x1=\"" + number(legendX) + "\" y1=\"" + number(legendY - 4) + "\" x2=\"" +
               number(legendX + 28) + "\" y2=\"" + number(legendY - 4) + "\" stroke=\"" + s.color +
               "\" stroke-width=\"2\"" + (s.dashed ? " stroke-dasharray=\"6 4\"" : "") + "/>\n";
        svg += "<text x=\"" + number(legendX + 34) + "\" y=\"" + number(legendY) + "\">" +
               xmlText(s.name) + "</text>\n";
        legendY += 18;
    }
    if (!chart.marks.empty()) {
        svg += "<circle cx=\"" + number(legendX + 14) + "\" cy=\"" + number(legendY - 4) +
               "\" r=\"6\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"3\"/>\n";
        svg += "<text x=\"" + number(legendX + 34) + "\" y=\"" + number(legendY) +
               "\">a run with wrong rows (processors named)</text>\n";
    }
    return svg;
}

}  // namespace

std::string svgChart(const LineChart& chart) {
    const Plot plot = plotOf(chart);
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"500\" viewBox=\"0 0 800 "
        "500\" "
        "font-family=\"sans-serif\" font-size=\"13\">\n"
        "<rect width=\"800\" height=\"500\" fill=\"white\"/>\n";
    svg +=
        "<text x=\"400\" y=\"32\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">" +
        xmlText(chart.title) + "</text>\n";
    return svg + gridText(chart, plot) + dataText(chart, plot) + legendText(chart, plot) +
           "</svg>\n";
}

}  // namespace quarn::cli
