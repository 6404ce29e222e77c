/*
 * Decodes UTF-8 one character at a time and derives two things from the result: a text a terminal
 * can show without acting on it, and the number of columns a text fills. decodeAt is the single
 * step under the loops here; each caller moves on by the length it returns, which is at least 1,
 * so the loops end even on broken input. The width functions measure text as given and replace
 * nothing, so outside text goes through terminalLine or terminalText as a separate step. Nothing
 * is kept between calls.
 */
#include "cli/console/terminal_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace quarn::cli {

namespace {

// One character of UTF-8 text: its code point and its length in bytes, or (for a byte that
// starts no well-formed sequence: a stray continuation, an overlong form, a surrogate, a code
// point past U+10FFFF, a cut sequence) no code point and a length of 1.
struct Decoded {
    // Set to 0 when valid is false, so test valid before reading it: 0 alone could also be a real
    // NUL character.
    char32_t codePoint;
    std::size_t length;
    bool valid;
};

// Needs at < text.size(), since the first byte is read unchecked. The first byte gives the length
// and the top bits, and each further byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and
// ends as 0x20AC.
Decoded decodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char first = byte(0);
    if (first < 0x80) return {first, 1, true};
    std::size_t length = 0;
    char32_t code = 0;
    // The lowest code point that needs this length; a smaller result means an overlong form.
    char32_t smallest = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, code = first & 0x1F, smallest = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, code = first & 0x0F, smallest = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, code = first & 0x07, smallest = 0x10000;
    } else {
        return {0, 1, false};
    }
    // Must come before the loop, which reads length - 1 bytes past the first one.
    if (text.size() - at < length) return {0, 1, false};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {0, 1, false};
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // The bytes C0 AF pass the checks above and give 0x2F, below the 0x80 a two-byte form must
    // reach, so they are refused here.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {0, 1, false};
    return {code, length, true};
}

struct Range {
    char32_t first;
    char32_t last;
};

// Binary search, so the table must be ascending and free of overlaps. upper_bound finds the first
// range that starts after the code, which leaves the one before it as the only candidate: for
// 0x0301 in kZeroWidth it stops at 0x0483, and 0x0300 to 0x036F before it holds the code. A code
// below the first range gives begin, which has no predecessor.
bool inRanges(char32_t code, const Range* begin, const Range* end) {
    const Range* found = std::upper_bound(
        begin, end, code, [](char32_t c, const Range& range) { return c < range.first; });
    return found != begin && code <= (found - 1)->last;
}

// Characters that reorder the text after them on the line, or mark its direction.
constexpr Range kReordering[] = {
    {0x061C, 0x061C}, {0x200E, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069}};

// Combining marks and zero-width characters, in ascending order.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},  {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF},  {0x1DC0, 0x1DFF},
    {0x200B, 0x200D}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302F},  {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF}};

// East Asian wide and full-width characters and the emoji terminals show two columns wide,
// in ascending order.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x3029},
    {0x3030, 0x303E},   {0x3041, 0x3096},   {0x309B, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F251}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945},
    {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};

std::size_t widthOf(const Decoded& c) {
    if (!c.valid) return 1;
    if (inRanges(c.codePoint, std::begin(kZeroWidth), std::end(kZeroWidth))) return 0;
    if (inRanges(c.codePoint, std::begin(kWide), std::end(kWide))) return 2;
    return 1;
}

std::string sanitized(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded c = decodeAt(text, at);
        const char32_t code = c.codePoint;
        // A bad sequence advances by one byte, so a broken sequence may give several question
        // marks, and decoding resumes at the very next byte.
        if (!c.valid) {
            out += '?';
        } else if (code == '\n' && keepLineBreaks) {
            out += '\n';
        } else if (code == '\n' || code == '\r' || code == '\t' || code == 0x2028 ||
                   code == 0x2029) {
            out += ' ';
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F) ||
                   inRanges(code, std::begin(kReordering), std::end(kReordering))) {
            out += '?';
        } else {
            out.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    return out;
}

}  // namespace

std::string terminalLine(std::string_view text) { return sanitized(text, false); }

std::string terminalText(std::string_view text) { return sanitized(text, true); }

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Decoded c = decodeAt(text, at);
        width += widthOf(c);
        at += c.length;
    }
    return width;
}

std::string cutToWidth(std::string_view text, std::size_t width) {
    if (displayWidth(text) <= width) return std::string(text);
    // Keeps three columns for the dots. Six two-column characters cut to 8 leave room for 5: two
    // fit, the third would reach 6, and the result is 7 columns wide.
    const std::size_t room = width >= 3 ? width - 3 : width;
    std::size_t used = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        const Decoded c = decodeAt(text, end);
        const std::size_t w = widthOf(c);
        // Stopping before the character is added keeps it whole; characters of width 0 still join
        // the one before them when the room is full.
        if (used + w > room) break;
        used += w;
        end += c.length;
    }
    return std::string(text.substr(0, end)) + (width >= 3 ? "..." : "");
}

std::string padToWidth(std::string_view text, std::size_t width) {
    // Counts columns, not bytes: one two-column character padded to 5 gets three blanks.
    const std::size_t used = displayWidth(text);
    std::string out(text);
    if (used < width) out.append(width - used, ' ');
    return out;
}

}  // namespace quarn::cli
