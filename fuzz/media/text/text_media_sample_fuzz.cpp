// libFuzzer target for the text media sample format: a sample description and a sample as a file
// holds them, read the way the text media handler reads them. A 'tx3g' description is converted
// first (its font table conformed), as a 3GPP track's is; any other is the text description. The
// sample is then parsed fresh and, over that, as a highlight sample.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/text_media_sample_fuzz -max_total_time=120 -max_len=1024
//
// Input: a 16-bit big-endian description length, that many description bytes, then the sample.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/text/text_routines.h"

namespace {

Handle HandleOf(const uint8_t* p, size_t n) {
    Handle h = NewHandle(static_cast<Size>(n));
    if (h && n) std::memcpy(*h, p, n);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 2) return 0;
    const size_t descLength = LoadBE16(data) < size - 2 ? LoadBE16(data) : size - 2;
    const uint8_t* desc = data + 2;
    const uint8_t* sample = desc + descLength;
    const size_t sampleLength = size - 2 - descLength;

    TextMediaInstance g{};
    g.hiliteSampleNumber = -1;
    Handle description = HandleOf(desc, descLength);
    if (descLength >= 8 && LoadBE32(desc + 4) == kTimedTextDescriptionFormat) {
        g.timedTextDescription = description;
        if (textmedia::ConvertTx3gDescription(description, 0, &g.textDescription) != kErrNone) {
            DisposeHandle(description);
            return 0;
        }
    } else {
        g.textDescription = description;
    }
    Handle h = HandleOf(sample, sampleLength);
    TextSampleData record{};
    record.sampleNumber = 1;
    {
        TextSampleContent content;
        Rect box{};
        SInt32 delay = 0;
        textmedia::ParseTextSample(&g, &record, h, static_cast<Size>(sampleLength), true, &box, &delay, &content);
    }
    textmedia::ExtractTextData(&g, &record, h, static_cast<Size>(sampleLength), false, nullptr, nullptr);
    textmedia::ClearSampleData(&record);
    DisposeHandle(h);
    DisposeHandle(g.textDescription);
    DisposeHandle(g.timedTextDescription);
    DisposeHandle(g.karaokeData);
    DisposeHandle(g.blinkList);
    VYDisposeAtomContainer(g.trackActions);
    VYDisposeAtomContainer(g.frameActions);
    return 0;
}
