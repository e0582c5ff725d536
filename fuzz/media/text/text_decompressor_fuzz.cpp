// libFuzzer target for the text decompressor ('imdc'/'text'): one frame laid out and drawn into a
// 32-bit world, highlight records handed over as a data source and the frame drawn again, then every
// hit-test request at the input's point. Seeds: fuzz/corpus/text_decompressor/
// (fuzz/make_text_decompressor_corpus.py).
//
// Input: bytes 0-1 the point's vertical, 2-3 its horizontal coordinate (big-endian, signed); byte 4
// N, the number of highlight records (at most 8) that follow, 20 bytes each; the rest is the frame
// (the decompressor's flat atom list), in a block of its own size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "media/text/decompressor/text_decompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == 0;
    if (!ready || size < 5) return 0;
    const Point where{LoadBES16(data), LoadBES16(data + 2)};
    const size_t records = data[4] > 8 ? 8 : data[4];
    if (size < 5 + records * kTextHighlightRecordSize) return 0;
    std::vector<uint8_t> highlights(data + 5, data + 5 + records * kTextHighlightRecordSize);
    const size_t frameAt = 5 + records * kTextHighlightRecordSize;
    std::vector<uint8_t> frame(data + frameAt, data + size);
    if (frame.empty()) return 0;

    ComponentInstance codec = nullptr;
    if (OpenADefaultComponent(kImageDecompressorComponentType, kTextDecompressorSubType, &codec) != 0) return 0;
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 64, 256};
    if (VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) != 0) {
        CloseComponent(codec);
        return 0;
    }
    MatrixRecord identity{};
    SetIdentityMatrix(&identity);
    CodecDecompressParams p{};
    p.data = reinterpret_cast<Ptr>(frame.data());
    p.bufferSize = static_cast<int32_t>(frame.size());
    p.port = world;
    p.matrix = &identity;
    (void)ImageCodecBandDecompress(codec, &p);

    CDSequenceDataSource source{};
    source.sourceType = kTextHighlightSource;
    source.changeSeed = 1;
    source.dataPtr = highlights.empty() ? nullptr : highlights.data();
    source.dataSize = static_cast<int32_t>(records);  // a count of records
    (void)ImageCodecSourceChanged(codec, 0, 0, &source, nullptr);
    (void)ImageCodecBandDecompress(codec, &p);

    // Every request, each with the size it asks for; the buffer holds the largest (8 bytes).
    const struct {
        int32_t flags;
        Size size;
    } requests[] = {{kTextHitPointToOffset, 1}, {kTextHitDestinationPoint, 1}, {kTextHitWord, 1},
                    {kTextHitTextSize, 8},      {kTextHitCaret, 8},            {kTextHitRangeRect, 8}};
    for (const auto& r : requests) {
        uint8_t buffer[8] = {};
        int32_t hit[2] = {where.h, where.v};
        (void)ImageCodecHitTestDataWithFlags(codec, nullptr, buffer, r.size, where, hit, r.flags);
    }
    CloseComponent(codec);
    DisposeGWorld(world);
    return 0;
}
