#pragma once

// What the fuzz targets share: a failed property ends the process with a message, which
// libFuzzer reports as a crash together with the input that caused it.

#include <cstdio>
#include <cstdlib>
#include <streambuf>

namespace quarn::fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) fail(what);
}

// Swallows what is written to it, counting the characters.
class CountingBuffer : public std::streambuf {
   public:
    std::size_t written = 0;

   protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) ++written;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize count) override {
        written += static_cast<std::size_t>(count);
        return count;
    }
};

}  // namespace quarn::fuzz
