// libFuzzer target for the CEA-608 caption parser and its caption memory: samples laid end to end in a
// media of a chosen time scale, read through the sample-data callback while the parser is advanced to
// a list of times (forwards, backwards and far jumps).
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/cea608_fuzz -max_total_time=120 -max_len=4096
//
// Input: a 16-bit time scale, a byte of the sample count (low four bits; the top bit picks the client
// callback renderer, the next the drawing renderer over a small bitmap, neither one that reads the
// memory as a drawing does), then per sample a 16-bit duration, a 16-bit length
// and its bytes; the rest is 16-bit times to advance to.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkdata.h"
#include "host/core/endian.h"
#include "media/captions/callback_renderers.h"
#include "media/captions/cea608_drawing_renderer.h"
#include "media/captions/cea608_parser.h"

namespace {

struct Sample {
    SInt64 time, duration;
    const uint8_t* bytes;
    size_t length;
};

struct Media {
    std::vector<Sample> samples;
};

VYStatus SampleData(SInt64 t, SInt64* st, SInt64* dur, BKMutableDataRef data, BKMutableDataRef description,
                    void* refCon) {
    const auto* media = static_cast<const Media*>(refCon);
    for (const Sample& s : media->samples) {
        if (t < s.time || (t >= s.time + s.duration && !(s.duration == 0 && t == s.time))) continue;
        *st = s.time;
        *dur = s.duration;
        if (data) {
            BKDataSetLength(data, 0);
            BKDataAppendBytes(data, s.bytes, static_cast<BKIndex>(s.length));
        }
        if (description) BKDataSetLength(description, 0);
        return kErrNone;
    }
    return -2010;
}

class Renderer : public CEA608Renderer {
  public:
    VYStatus Render(ZGContextRef, ZGRect, ZGRect) override {
        // What a drawing reads: every row's styles and runs.
        for (int row = 1; row <= kCaptionRows; ++row) {
            const MemoryRow& r = DisplayedMemory().Row(row);
            for (int c = 1; c <= kCaptionColumns; c = r.GetNextStyleChange(c)) (void)r.GetStyleForCell(c, nullptr);
        }
        (void)RollUpCompletedPercentage();
        DidRender(true);
        return kErrNone;
    }
};

void Client(UInt32, BKDictionaryRef info, void*) {
    (void)BKDictionaryGetCount(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;  // the fonts the drawing renderers use
    if (!ready) return 0;
    if (size < 3) return 0;
    const SInt32 scale = LoadBE16(data);
    size_t pos = 3;
    Media media;
    SInt64 time = 0;
    for (unsigned n = data[2] & 15; n > 0 && size - pos >= 4; --n) {
        const SInt64 duration = LoadBE16(data + pos);
        size_t length = LoadBE16(data + pos + 2);
        pos += 4;
        if (length > size - pos) length = size - pos;
        media.samples.push_back({time, duration, data + pos, length});
        time += duration;
        pos += length;
    }
    static UInt8 pixels[64 * 48 * 4];
    static ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    ZGContextRef context = nullptr;
    TextRendererBase* renderer;
    if (data[2] & 0x40) {
        renderer = new CEA608FCCSlateworkRenderer;
        context = ZGBitmapContextCreate(pixels, 64, 48, 8, 64 * 4, space, kZGImageAlphaPremultipliedFirst);
    } else if (data[2] & 0x80) {
        auto* client = new CEA608CustomRenderer;
        void* words[2] = {reinterpret_cast<void*>(&Client), nullptr};
        BKDataRef cb = BKDataCreate(kBKAllocatorDefault, reinterpret_cast<const UInt8*>(words), sizeof words);
        client->SetProperty(kTextRendererPropertyKey_RenderCallback, cb);
        BKRelease(cb);
        renderer = client;
    } else {
        renderer = new Renderer;
    }
    TextParserBase* parser = TextParserCreate(kCaptionMediaType, kCEA608Format, scale, SampleData, &media, renderer);
    if (!parser) {  // the renderer went with the parser's failure; the context is ours
        ZGContextRelease(context);
        return 0;
    }
    for (int steps = 0; size - pos >= 2 && steps < 256; pos += 2, ++steps) {
        const SInt64 t = static_cast<SInt16>(LoadBE16(data + pos)) * 4;
        (void)TextParserAdvanceToTime(parser, t, 0);
        if (TextRendererIsDisplayDirty(renderer))
            (void)TextRendererDoRender(renderer, context, ZGRectMake(0, 0, 64, 48), ZGRectMake(0, 0, 64, 48));
        SInt64 next = 0;
        (void)TextParserNextInterestingTime(parser, t, &next, steps & 1 ? -1 : 1);
    }
    TextParserDestroy(parser);
    ZGContextRelease(context);
    return 0;
}
