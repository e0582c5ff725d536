// A decoded picture's conversions for the destination ('2vuy' rows, and 'y420' planes) in row bands on the
// decoder's pool: the same bytes as on one thread on 2 and 15 threads, frame and field pictures,
// interlaced frames (each field's chroma its own), crops, gamma and the 709 conversion, odd sizes; the
// dithered form, whose noise runs from row pair to row pair, stays whole. Large pictures are cut into bands
// (the pool runs batches); small ones are not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/h264/component/library_interface.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "host/core/endian.h"

namespace {

using namespace h264;

struct Pixels {
    FramePixels p{};
    int status;
    Pixels(int w, int h, int kind) { status = ConstructFramePixels(w, h, &p, kind); }
    ~Pixels() { DestroyFramePixels(&p); }
};

void Fill(FramePixels* p, uint32_t seed) {
    for (uint32_t i = 0; i < p->bufferSize; ++i) {
        seed = seed * 1664525u + 1013904223u;
        p->buffer[i] = static_cast<uint8_t>(seed >> 24);
    }
}

struct Case {
    const char* name;
    int width, height, kind;
    bool field, bottom, wantFields, interlaced, gamma, from709, dither;
    int cropLeft, cropTop;
    uint32_t batches;  // the pool's batches: one for the '2vuy' rows, one for the 'y420' planes
};

const Case kCases[] = {
    {"1080p frame", 1920, 1080, 1, false, false, false, false, false, false, false, 0, 0, 2},
    {"odd size", 351, 287, 1, false, false, false, false, false, false, false, 0, 0, 2},
    {"cropped", 640, 480, 1, false, false, false, false, false, false, false, 8, 6, 2},
    {"interlaced frame", 720, 576, 3, false, false, false, true, false, false, false, 0, 0, 2},
    {"bottom field into a frame", 720, 576, 3, true, true, true, false, false, false, false, 0, 0, 2},
    {"top field alone", 720, 576, 3, true, false, false, false, false, false, false, 0, 0, 2},
    {"gamma and 709", 1280, 720, 1, false, false, false, false, true, true, false, 0, 0, 2},
    {"dithered", 1280, 720, 1, false, false, false, false, false, false, true, 0, 0, 1},  // the planes only
    {"small", 64, 48, 1, false, false, false, false, false, false, false, 0, 0, 0},
};

struct Output {
    std::vector<uint8_t> packed, planes;
    uint32_t batches = 0;  // batches the pool ran with its workers
};

Output Convert(const Case& c, ThreadedBatch* batch) {
    Pixels px(c.width, c.height, c.kind);
    EXPECT_EQ(px.status, 0);
    Fill(&px.p, 77);
    if (c.field) {
        px.p.fieldAddressing = 1;
        px.p.allocationTag = 1;
        px.p.parity = c.bottom ? 1 : 0;
    }
    PixelData pd{};
    pd.cropLeft = c.cropLeft;
    pd.cropTop = c.cropTop;
    pd.visibleWidth = c.width - 2 * c.cropLeft;
    pd.visibleHeight = (c.field ? c.height / 2 : c.height) - 2 * c.cropTop;
    const int rows = c.height, rowBytes = 2 * c.width + 8;
    Output out;
    out.packed.assign(static_cast<size_t>(rowBytes) * rows, 0xEE);
    std::vector<uint8_t> gamma(256);
    for (int i = 0; i < 256; ++i)
        gamma[i] = static_cast<uint8_t>(255 - i / 2);
    const uint8_t* table = c.gamma ? gamma.data() : nullptr;
    const int status =
        c.dither ? FramePixels_ConvertTo_2vuy_with_dithering(&px.p, &pd, out.packed.data(), rowBytes, 0, 0, table,
                                                             c.from709, c.wantFields, c.interlaced)
                 : FramePixels_ConvertTo_2vuy(&px.p, &pd, out.packed.data(), rowBytes, 0, 0, table, c.from709,
                                              c.wantFields, c.interlaced, batch);
    EXPECT_EQ(status, 0);
    // 'y420': the header's three planes, each row a little longer than the picture's.
    const int w = pd.visibleWidth, cw = (w + 1) / 2, ch = (rows + 1) / 2;
    const uint32_t header[6] = {24u,
                                static_cast<uint32_t>(w + 3),
                                24u + static_cast<uint32_t>((w + 3) * rows),
                                static_cast<uint32_t>(cw + 1),
                                24u + static_cast<uint32_t>((w + 3) * rows + (cw + 1) * ch),
                                static_cast<uint32_t>(cw + 1)};
    out.planes.assign(header[4] + static_cast<size_t>(cw + 1) * ch, 0xEE);
    for (int k = 0; k < 6; ++k)
        StoreBE32(out.planes.data() + 4 * k, header[k]);
    EXPECT_EQ(FramePixels_ConvertTo_y420(&px.p, &pd, out.planes.data(), static_cast<int32_t>(out.planes.size()),
                                         c.wantFields, batch),
              0);
    if (batch != nullptr) {
        MutexLock(batch->mutex);
        out.batches = batch->batchNumber;
        MutexUnlock(batch->mutex);
    }
    return out;
}

TEST(H264ConversionBandsThreads, EveryThreadCountWritesTheOneThreadBytes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Output one = Convert(c, nullptr);
        for (const int threads : {2, 15}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            ThreadedBatch* batch = ThreadedBatchNew(threads);
            ASSERT_NE(batch, nullptr);
            const Output got = Convert(c, batch);
            ThreadedBatchDispose(batch);
            EXPECT_TRUE(got.packed == one.packed);
            EXPECT_TRUE(got.planes == one.planes);
            EXPECT_EQ(got.batches, c.batches);  // bands only where there are rows for them
        }
    }
}

}  // namespace
