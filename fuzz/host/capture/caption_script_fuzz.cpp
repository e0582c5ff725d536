// The caption script is read from outside (a file the user default names, or the tool's option):
// parse it, and play what it takes through the decoder's screen and text records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/capture/caption_decoder.h"
#include "host/interfaces/closedcaption_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<VYCaptionEvent> events;
    if (VYParseCaptionScript(text, &events) != kErrNone) return 0;
    CaptionScreen screen{};
    SInt64 last = 0;
    for (const VYCaptionEvent& ev : events) {
        if (ev.micros < last || ev.rowCount < 0 || ev.rowCount > 4 || ev.text.size() > kVYCaptionScriptTextMax)
            __builtin_trap();
        last = ev.micros;
        for (int r = 0; r < ev.rowCount; ++r) {
            if (ev.rows[r].size() > static_cast<size_t>(kVYCaptionRowCells)) __builtin_trap();
            std::memcpy(&screen.rows[r][1], ev.rows[r].data(), ev.rows[r].size());
        }
        if (ev.currentRow > 3) __builtin_trap();
    }
    return 0;
}
