#pragma once

#include <string>
#include <string_view>
#include <vector>

// A line chart as an SVG document that a browser shows: axes with ticks and labels, a title,
// one or more series of points, and marked points with a note each.
namespace quarn::cli {

struct ChartPoint {
    double x = 0.0;
    double y = 0.0;
};

struct ChartSeries {
    std::string name;  // in the legend
    std::vector<ChartPoint> points;
    std::string color;  // an SVG colour, e.g. "#1f77b4"
    bool dashed = false;
    bool dots = true;  // a dot at every point
};

// A point drawn in red with its note beside it (a run that computed wrongly).
struct ChartMark {
    ChartPoint at;
    std::string note;
};

struct LineChart {
    std::string title;
    std::string xLabel;  // with its unit, e.g. "elapsed time (s)"
    std::string yLabel;
    std::vector<ChartSeries> series;
    std::vector<ChartMark> marks;
    bool yFromZero = true;
    bool xWhole = false;  // x counts things (workers): ticks at whole numbers only
};

// The chart as a complete SVG document (800 x 500 user units). Any finite values can be
// drawn: every coordinate is a finite number. Text is escaped for XML.
std::string svgChart(const LineChart& chart);

// Tick positions for an axis over [low, high]: round numbers (1, 2 or 5 times a power of 10),
// about `count` of them, from the first at or above low to the last at or below high. With
// whole, the step is at least 1. Never more than 4 count + 4 ticks, whatever the range: where
// no such ticks can be made (a range at the limits of the numbers' range or precision) the
// two ends; ticks the precision cannot tell apart are one.
std::vector<double> niceTicks(double low, double high, int count, bool whole = false);

// `text` as character data of an XML document: the markup characters as entities, and every
// character XML does not allow (control characters but tab, line feed and carriage return,
// U+FFFE, U+FFFF, and bytes that are not UTF-8) replaced by U+FFFD.
std::string xmlText(std::string_view text);

}  // namespace quarn::cli
