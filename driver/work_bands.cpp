/*
 * Splits the image's rows into work items that hold pointers, so image, scene and settings must
 * outlive the workers.
 */
#include "driver/work_bands.h"

#include <algorithm>
#include <cstdint>

namespace Native {

void cutBands(RgbImage& image, const Scene& scene, const BenchmarkSettings& settings,
              RunControl& runControl) {
    for (std::int32_t row = 0; row < settings.height; row += settings.rowsPerWorkItem) {
        WorkItem item;
        item.image = &image;
        item.scene = &scene;
        item.settings = &settings;
        item.firstPixel = image.ptr() + static_cast<std::uint64_t>(row) * image.stride() * 3u;
        item.rowStride = static_cast<std::int32_t>(image.stride() * 3u);
        item.firstRow = row;
        // The end row is exclusive: height 10 in bands of 4 gives 0 to 4, 4 to 8 and 8 to 10.
        item.endRow = std::min(settings.height, row + settings.rowsPerWorkItem);
        runControl.pushWork(item);
    }
}

}  // namespace Native
