#include "cli/console/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::cli {
namespace {

using namespace std::string_literals;

// What can change a terminal's state or forge a line becomes '?' or a blank; text, however
// foreign, stays as it is.
TEST(TerminalText, ControlCharactersAndBrokenUtf8AreReplacedAndTextIsKept) {
    const struct {
        std::string given;
        std::string line;
        std::string block;
    } cases[] = {
        {"node-7", "node-7", "node-7"},
        {"\x1b]0;owned\x07\x1b[2J", "?]0;owned??[2J", "?]0;owned??[2J"},  // retitle, clear
        {"a\nb\rc\td", "a b c d", "a\nb c d"},
        {"nul\0cut"s, "nul?cut", "nul?cut"},
        {"del\x7f", "del?", "del?"},
        {"c1 \xc2\x9b"
         "2J \xc2\x85",
         "c1 ?2J ?", "c1 ?2J ?"},  // CSI, NEL as UTF-8
        {"raw \x9b"
         "2J",
         "raw ?2J", "raw ?2J"},  // an 8-bit CSI byte
        {"bidi \xe2\x80\xae"
         "cba",
         "bidi ?cba", "bidi ?cba"},              // U+202E
        {"sep\xe2\x80\xa8x", "sep x", "sep x"},  // U+2028
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong ?? ???", "overlong ?? ???"},
        {"surrogate \xed\xa0\x80", "surrogate ???", "surrogate ???"},
        {"cut \xe6\x97", "cut ??", "cut ??"},
        {"caf\xc3\xa9 \xe8\x8a\x82\xe7\x82\xb9 \xf0\x9f\x96\xa5",
         "caf\xc3\xa9 \xe8\x8a\x82\xe7\x82\xb9 \xf0\x9f\x96\xa5",
         "caf\xc3\xa9 \xe8\x8a\x82\xe7\x82\xb9 \xf0\x9f\x96\xa5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminalLine(c.given), c.line) << c.given;
        EXPECT_EQ(terminalText(c.given), c.block) << c.given;
    }
}

TEST(TerminalText, WidthCountsColumnsNotBytes) {
    const struct {
        const char* text;
        std::size_t width;
    } cases[] = {
        {"", 0},
        {"node-12", 7},
        {"n\xc5\x93ud", 4},               // one two-byte letter
        {"e\xcc\x81", 1},                 // e and a combining acute accent
        {"\xe8\x8a\x82\xe7\x82\xb9", 4},  // two CJK ideographs
        {"\xea\xb0\x80", 2},              // a Hangul syllable
        {"\xef\xbc\xa1", 2},              // a full-width A
        {"\xf0\x9f\x94\xa5", 2},          // an emoji shown wide
        {"\xff", 1},                      // a stray byte, shown as '?'
    };
    for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
}

TEST(TerminalText, CuttingAndPaddingKeepWholeCharactersAndColumns) {
    const std::string wide = "\xe8\x8a\x82\xe7\x82\xb9\xe8\x8a\x82\xe7\x82\xb9";  // 8 columns
    EXPECT_EQ(cutToWidth(wide, 8), wide);
    EXPECT_EQ(cutToWidth(wide, 7), "\xe8\x8a\x82\xe7\x82\xb9...");
    EXPECT_EQ(cutToWidth(wide, 6), "\xe8\x8a\x82...");
    EXPECT_LE(displayWidth(cutToWidth(wide, 6)), 6u);
    EXPECT_EQ(cutToWidth("abcdef", 5), "ab...");
    EXPECT_EQ(padToWidth("\xe8\x8a\x82", 5), "\xe8\x8a\x82   ");
    EXPECT_EQ(padToWidth("n\xc5\x93ud", 6), "n\xc5\x93ud  ");
    EXPECT_EQ(padToWidth("toolong", 3), "toolong");
}

}  // namespace
}  // namespace quarn::cli
