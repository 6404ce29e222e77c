/*
 * Runs cutBands on pictures of several heights and checks the bands it queues in a RunControl.
 * popAll drains the queue and restores push order, so the test can walk the bands from the top row
 * down. Each band must start where the one before ended, and each carries pointers to the same
 * image, scene and settings.
 */
#include "driver/work_bands.h"

#include <gtest/gtest.h>

#include <vector>

#include "scene/scene.h"

namespace Native {
namespace {

std::vector<WorkItem> popAll(RunControl& control) {
    std::vector<WorkItem> items;
    WorkItem item;
    while (control.popWork(item)) items.insert(items.begin(), item);  // back to push order
    return items;
}

TEST(CutBands, CutsTheRowsIntoBandsInIncreasingOrder) {
    struct Case {
        std::int32_t height;
        std::int32_t rowsPerWorkItem;
        std::size_t bands;
        std::int32_t lastFirstRow;
        std::int32_t lastEndRow;
    };
    // 480 rows by 7 gives 68 full bands (68 * 7 = 476) and a 69th with the four rows 476 to 479.
    // No rows give no band, so the last two columns go unread there.
    const Case cases[] = {
        {480, 1, 480, 479, 480},
        {480, 7, 69, 476, 480},
        {8, 20, 1, 0, 8},  // more rows per item than the image has: one band for all of it
        {0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " rows by " << c.rowsPerWorkItem);
        BenchmarkSettings settings;
        settings.width = 5;
        settings.height = c.height;
        settings.rowsPerWorkItem = c.rowsPerWorkItem;
        RgbImage image;
        image.resize(5, static_cast<std::uint64_t>(c.height));
        RunControl control;
        const Scene scene(settings);
        cutBands(image, scene, settings, control);

        const std::vector<WorkItem> items = popAll(control);
        ASSERT_EQ(items.size(), c.bands);
        std::int32_t nextRow = 0;
        for (const WorkItem& item : items) {
            EXPECT_EQ(item.firstRow, nextRow);
            EXPECT_GT(item.endRow, item.firstRow);
            // A row takes 15 elements: 5 pixels of 3 channels.
            EXPECT_EQ(item.firstPixel, image.ptr() + item.firstRow * 15);
            EXPECT_EQ(item.rowStride, 15);
            EXPECT_EQ(item.image, &image);
            EXPECT_EQ(item.scene, &scene);
            EXPECT_EQ(item.settings, &settings);
            nextRow = item.endRow;
        }
        EXPECT_EQ(nextRow, c.height > 0 ? c.height : 0) << "the bands cover every row once";
        if (!items.empty()) {
            EXPECT_EQ(items.back().firstRow, c.lastFirstRow);
            EXPECT_EQ(items.back().endRow, c.lastEndRow);
        }
    }
}

}  // namespace
}  // namespace Native
