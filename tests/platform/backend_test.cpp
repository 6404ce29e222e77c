// The table of operating-system calls: the backend fills every entry, and the calls reach
// whatever the active table holds.
#include "platform/backend.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Native::platform {
namespace {

// The table holds function pointers alone, so it can be read entry by entry without naming
// them: a call added to it and forgotten by a backend shows here.
TEST(Backend, TheSystemBackendFillsEveryEntry) {
    using Entry = void (*)();
    static_assert(sizeof(Backend) % sizeof(Entry) == 0);
    constexpr std::size_t kEntries = sizeof(Backend) / sizeof(Entry);
    static_assert(kEntries >= 12);
    const Backend& table = systemBackend();
    for (std::size_t i = 0; i < kEntries; ++i) {
        Entry entry = nullptr;
        std::memcpy(&entry, reinterpret_cast<const unsigned char*>(&table) + i * sizeof(Entry),
                    sizeof entry);
        EXPECT_NE(entry, nullptr) << "entry " << i << " of the table is not filled";
    }
}

std::uint32_t fakeGroupSize(std::uint16_t group) { return 7u + group; }

TEST(Backend, TheCallsGoThroughTheActiveTable) {
    const Backend saved = activeBackend();
    activeBackend().activeProcessorCount = &fakeGroupSize;
    EXPECT_EQ(activeProcessorCount(2), 9u);
    activeBackend() = saved;
    EXPECT_EQ(activeProcessorCount(0), systemBackend().activeProcessorCount(0));
}

}  // namespace
}  // namespace Native::platform
