/*
 * Works out the 12-byte processor vendor and enters the call into the backend table. On x86 the
 * bytes come straight from the identification instruction; on aarch64 an implementer code is
 * sought in up to three places in turn and then spelled out as text. The parsers report failure as
 * -1, which sends the search on to the next source or, at the end, leaves the vendor as NUL bytes.
 */
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/linux/linux_system.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace Native::platform::linux_system {

namespace {

// A hex number of at most 16 digits, with or without "0x", then nothing but white space; -1
// when the text is not one.
long long parseHex(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (text.substr(at, 2) == "0x" || text.substr(at, 2) == "0X") at += 2;
    unsigned long long value = 0;
    std::size_t digits = 0;
    for (; at < text.size(); ++at, ++digits) {
        const char c = text[at];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        // A 17th digit would shift the top four bits out of the 64-bit value, so it is refused
        // even when the leading digits are zeros.
        if (digits == 16) return -1;
        value = value << 4 | digit;
    }
    for (; at < text.size(); ++at) {
        if (text[at] != ' ' && text[at] != '\t' && text[at] != '\n') return -1;
    }
    // "0x" alone has no digits, and a value above the signed maximum would turn negative and be
    // taken for a failure.
    if (digits == 0 || value > 0x7FFFFFFFFFFFFFFFull) return -1;
    return static_cast<long long>(value);
}

#if defined(__aarch64__)
std::string fileText(const char* path) {
    std::ifstream file(path);
    // A file that cannot be opened reads as an empty string, which both parsers turn into -1.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The implementer code of this processor; -1 when nothing tells it.
int implementer() {
    // The kernel emulates reads of the ID registers from user space when it says so.
    if ((getauxval(AT_HWCAP) & HWCAP_CPUID) != 0) {
        std::uint64_t midr = 0;
        __asm__ volatile("mrs %0, MIDR_EL1" : "=r"(midr));
        return static_cast<int>(midr >> 24 & 0xFFu);
    }
    const int fromSysfs = implementerOfMidrText(
        fileText("/sys/devices/system/cpu/cpu0/regs/identification/midr_el1"));
    return fromSysfs >= 0 ? fromSysfs : implementerOfCpuinfo(fileText("/proc/cpuinfo"));
}
#endif

}  // namespace

std::array<char, 12> midrVendor(std::uint32_t implementer) {
    constexpr char kPrefix[] = "ARM64 MIDR";
    constexpr char kHex[] = "0123456789ABCDEF";
    std::array<char, 12> vendor{};
    for (std::size_t i = 0; i < 10; ++i) vendor[i] = kPrefix[i];
    // High digit first: 0x41 picks index 4, then index 1. Bits above the low eight are ignored.
    vendor[10] = kHex[implementer >> 4 & 0xFu];
    vendor[11] = kHex[implementer & 0xFu];
    return vendor;
}

int implementerOfMidrText(std::string_view text) {
    const long long midr = parseHex(text);
    // For 0x00000000410fd083 the shift leaves 0x41; the mask drops anything above bit 31.
    return midr < 0 ? -1 : static_cast<int>(midr >> 24 & 0xFF);
}

int implementerOfCpuinfo(std::string_view text) {
    constexpr std::string_view kKey = "CPU implementer";
    for (std::size_t line = 0; line < text.size();) {
        // A last line without a newline ends at the text's size; `line` then becomes size + 1 and
        // the loop stops.
        const std::size_t end = std::min(text.find('\n', line), text.size());
        const std::string_view row = text.substr(line, end - line);
        if (row.substr(0, kKey.size()) == kKey) {
            // The first matching line decides: a missing colon or a value above 0xFF gives -1
            // without trying later lines.
            const std::size_t colon = row.find(':');
            if (colon == std::string_view::npos) return -1;
            const long long value = parseHex(row.substr(colon + 1));
            return value < 0 || value > 0xFF ? -1 : static_cast<int>(value);
        }
        line = end + 1;
    }
    return -1;
}

// The call of the table.
namespace {

std::array<char, 12> cpuVendor() {
    std::array<char, 12> vendor{};
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    const unsigned int registers[3] = {ebx, edx, ecx};
    // Register r fills bytes 4r to 4r + 3, low byte first: 0x44434241 in ebx puts "ABCD" at the
    // front.
    for (int r = 0; r < 3; ++r) {
        for (int b = 0; b < 4; ++b) {
            vendor[static_cast<std::size_t>(r * 4 + b)] =
                static_cast<char>(registers[r] >> (8 * b) & 0xFFu);
        }
    }
#elif defined(__aarch64__)
    const int code = implementer();
    if (code >= 0) vendor = midrVendor(static_cast<std::uint32_t>(code));
#endif
    return vendor;
}

}  // namespace

}  // namespace Native::platform::linux_system

void Native::platform::fillCpuIdCalls(Backend& table) {
    table.cpuVendor = &linux_system::cpuVendor;
}
