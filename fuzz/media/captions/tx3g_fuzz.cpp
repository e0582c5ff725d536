// libFuzzer target for the 3GPP timed text parser: a sample description and a sample as a file holds
// them, parsed into an attributed string at one time, then at a time inside the sample (the quick
// path), then read back run by run as a renderer reads it.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/tx3g_fuzz -max_total_time=120 -max_len=2048
//
// Input: a 16-bit big-endian description length (its top bit picks the client callback renderer,
// the next the drawing renderer over a small bitmap), that many description bytes, then the sample.
#include <cstddef>
#include <cstdint>

#include "bundle/bundle.h"
#include "host/bedrock/bkdata.h"
#include "host/core/endian.h"
#include "media/captions/callback_renderers.h"
#include "media/captions/tx3g_drawing_renderer.h"
#include "media/captions/tx3g_parser.h"

namespace {

struct Input {
    const uint8_t *description, *sample;
    size_t descriptionLength, sampleLength;
};

VYStatus SampleData(SInt64, SInt64* st, SInt64* dur, BKMutableDataRef data, BKMutableDataRef description,
                    void* refCon) {
    const auto* in = static_cast<const Input*>(refCon);
    *st = 0;
    *dur = 100;
    BKDataSetLength(data, 0);
    BKDataAppendBytes(data, in->sample, static_cast<BKIndex>(in->sampleLength));
    BKDataSetLength(description, 0);
    BKDataAppendBytes(description, in->description, static_cast<BKIndex>(in->descriptionLength));
    return kErrNone;
}

class Renderer : public Tx3gRenderer {
  public:
    VYStatus Render(ZGContextRef, ZGRect, ZGRect) override {
        const BKIndex length = VYBKAttributedStringGetLength(mString);
        for (BKIndex i = 0; i < length;) {
            BKRange r{0, 0};
            (void)VYBKAttributedStringGetAttributesAndLongestEffectiveRange(mString, i, BKRangeMake(0, length), &r);
            i = r.length > 0 ? r.location + r.length : i + 1;
        }
        mDirty = 0;
        return kErrNone;
    }
};

void Client(VYBKAttributedStringRef s, void*) {
    (void)VYBKAttributedStringGetLength(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;  // the fonts the drawing renderers use
    if (!ready) return 0;
    if (size < 2) return 0;
    Input in;
    const size_t length = LoadBE16(data) & 0x3FFF;
    in.descriptionLength = length < size - 2 ? length : size - 2;
    in.description = data + 2;
    in.sample = in.description + in.descriptionLength;
    in.sampleLength = size - 2 - in.descriptionLength;
    static UInt8 pixels[160 * 30 * 4];
    static ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    ZGContextRef context = nullptr;
    TextRendererBase* renderer;
    if (data[0] & 0x40) {
        renderer = new SubtitleTx3gSlateworkRenderer;
        context = ZGBitmapContextCreate(pixels, 160, 30, 8, 160 * 4, space, kZGImageAlphaPremultipliedFirst);
    } else if (data[0] & 0x80) {
        auto* client = new SubtitleTx3gCustomRenderer;
        void* words[2] = {reinterpret_cast<void*>(&Client), nullptr};
        BKDataRef cb = BKDataCreate(kBKAllocatorDefault, reinterpret_cast<const UInt8*>(words), sizeof words);
        client->SetProperty(kTextRendererPropertyKey_RenderCallback, cb);
        BKRelease(cb);
        renderer = client;
    } else {
        renderer = new Renderer;
    }
    TextParserBase* parser = TextParserCreate(kSubtitleMediaType, kTx3gFormat, 600, SampleData, &in, renderer);
    if (!parser) return 0;
    (void)TextParserAdvanceToTime(parser, 10, 0);
    (void)TextParserAdvanceToTime(parser, 50, 0);
    (void)TextRendererDoRender(renderer, context, ZGRectMake(0, 0, 160, 30), ZGRectMake(0, 0, 160, 30));
    TextParserDestroy(parser);
    ZGContextRelease(context);
    return 0;
}
