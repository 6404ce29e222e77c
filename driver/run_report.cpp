/*
 * Makes one pass over the slots, sending each slot's line while gathering the sum and minimum,
 * then sends the closing figures through sendLine. The maximum comes from runControl instead.
 */
#include "driver/run_report.h"

#include <locale>
#include <sstream>
#include <string>

namespace Native {

namespace {

template <typename Value>
void sendLine(EventSink callback, const char* label, Value value) {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << label << value;
    // Named so the characters outlive the call; the pointer dies when this function returns, so a
    // callback that keeps the text must copy it.
    const std::string text = line.str();
    callback(LOG_MESSAGE, 0, text.c_str());
}

}  // namespace

void sendRunReport(RunControl& runControl, std::int32_t workerCount, EventSink callback,
                   std::uint64_t sceneVariant) {
    double total = 0.0;
    // With no slots this start value is itself sent as the minimum.
    double min = 99999.0;
    for (std::int32_t i = 0; i < workerCount; ++i) {
        const double seconds = runControl.threadBusySeconds(i);
        total += seconds;
        // A slot whose thread never started has zero seconds: busy times 4, 0 and 2 give minimum 0
        // and mean 2.
        if (seconds < min) min = seconds;
        const std::int32_t workloads = runControl.threadCompletedWorkloads(i);
        std::ostringstream line;
        line.imbue(std::locale::classic());
        line << "Thread " << i << " seconds " << seconds << " completed workloads: " << workloads;
        const std::string text = line.str();
        callback(LOG_MESSAGE, 0, text.c_str());
    }
    sendLine(callback, "Total: ", total);
    sendLine(callback, "Min: ", min);
    sendLine(callback, "Max: ", runControl.maxBusySeconds());
    // No slots give 0 / 0: the stream's text for not-a-number.
    sendLine(callback, "Mean: ", total / static_cast<double>(workerCount));
    if (sceneVariant != 0) sendLine(callback, "Scene variant: ", sceneVariant);
}

}  // namespace Native
