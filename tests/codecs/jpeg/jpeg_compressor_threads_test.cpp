// The JPEG compressor makes a wide image's MCUs ready on the band threads and writes them in order on
// the caller's: the file is the same bytes whatever the thread count, for every shape of MCU, edge MCUs
// (the width and height not multiples of the MCU), two-byte sources, restart markers and Motion-JPEG
// fields, and the progress procedure sees the same calls, on the caller's thread, and can stop the image
// part way as on one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/transfer/transfer_bands.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/photocodec_glue.h"
#include "host/memory/memory.h"
#include "tests/codecs/jpeg/jpeg_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The compressor gets the address of this record as its refCon, so the record has to stay in place
// until the compression call returns.
struct Progress {
    std::thread::id caller;
    bool offThread = false;
    int calls = 0;
    int stopAt = 0;  // the call that answers "stop" (0: none)
    std::vector<Fixed> percents;

    // Counts every message but records a completeness only for percent updates, so calls can
    // exceed the size of percents.
    static VYStatus Proc(int16_t message, Fixed completeness, RefConType refCon) {
        auto* p = reinterpret_cast<Progress*>(refCon);
        if (std::this_thread::get_id() != p->caller) p->offThread = true;
        ++p->calls;
        if (message == kCodecProgressUpdatePercent) p->percents.push_back(completeness);
        // The count has already gone up, so stopAt is 1-based: with 2, the second call answers
        // abort. The match is exact, so a later call would answer kErrNone again and still be
        // counted.
        return p->stopAt != 0 && p->calls == p->stopAt ? kErrCodecProgressAbort : kErrNone;
    }
};

struct Case {
    const char* what;
    OSType format;
    int bytesPerPixel;
    int16_t depth;  // 40: grey
    int h, v;
    OSType type;
    int restart;  // MCUs, 0 for none
};

// The file stays empty unless status is kErrNone.
struct Made {
    VYStatus status = kErrNone;
    Bytes file;
    Progress progress;
};

// One image of w x h pixels of the fixture's bytes (read as the format) compressed with `threads` band
// threads.
Made Compress(const Case& c, int width, int height, unsigned threads, int stopAt = 0) {
    Made m;
    const Bytes& bytes = jpeg_reference::ReadFixture("testsrc2_161x121.argb");
    // Rounds the row up to a multiple of 16 bytes: 777 pixels of 4 bytes are 3108, which becomes
    // 3120.
    const int32_t rowBytes = (width * c.bytesPerPixel + 15) / 16 * 16;
    Bytes pixels(static_cast<size_t>(rowBytes) * height);
    // The fixture repeats to fill any size, row padding included. Its own row width is ignored,
    // but the same arguments give the same pixels on every call, which makes the files comparable.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = bytes[i % bytes.size()];
    // The setting outlives this function, so the old count is kept and put back at the end.
    const unsigned before = YUVTransferSetBandThreads(threads, 1);
    ComponentInstance ci = nullptr;
    EXPECT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), c.type, &ci));
    EXPECT_EQ(kErrNone, VYPhotoSetSampling(ci, static_cast<int16_t>(c.h), static_cast<int16_t>(c.v), 1, 1, 1, 1));
    if (c.restart) {
        EXPECT_EQ(kErrNone, VYPhotoSetRestartInterval(ci, static_cast<UInt16>(c.restart)));
    }
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    // The world is built on the memory of pixels, which must neither move nor be freed before
    // DisposeGWorld.
    EXPECT_EQ(kErrNone, VYNewGWorldFromPtr(&world, c.format, &bounds, nullptr, nullptr, 0,
                                           reinterpret_cast<Ptr>(pixels.data()), rowBytes));
    int32_t max = 0;
    // Depth and quality match those of the compression below, so the bound fits the buffer it is
    // used for.
    EXPECT_EQ(kErrNone, ImageCodecGetMaxCompressionSize(ci, GetGWorldPixMap(world), &bounds, c.depth, 700, &max));
    Bytes data(static_cast<size_t>(max));
    Handle desc = NewHandle(0);
    m.progress.caller = std::this_thread::get_id();
    m.progress.stopAt = stopAt;
    ICMProgressProcRecord progress{&Progress::Proc, reinterpret_cast<RefConType>(&m.progress)};
    // The opened instance goes in as the compressor, since the sampling and restart interval were
    // set on it.
    m.status = FCompressImage(GetGWorldPixMap(world), nullptr, c.depth, 700, c.type,
                              reinterpret_cast<CompressorComponent>(ci), nullptr, 0, max, nullptr, &progress,
                              desc, reinterpret_cast<Ptr>(data.data()));
    if (m.status == kErrNone) {
        // The buffer has the worst-case size. Cutting it to the size in the image description,
        // stored big-endian, keeps unused bytes out of the comparison.
        data.resize(LoadBE32(reinterpret_cast<uint8_t*>(*desc) + kIDDataSize));
        m.file = std::move(data);
    }
    DisposeHandle(desc);
    DisposeGWorld(world);
    CloseComponent(ci);
    YUVTransferSetBandThreads(before);
    return m;
}

TEST(JPEGCompressorThreads, TheSameFileOnOneThreadAndOnSeveral) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    // With 16 x 16 MCUs a restart interval of 7 fits whole into the 63 MCUs of a 1000-pixel row
    // and the 49 of a 777-pixel one, but 1536 pixels give 96, or 13 intervals and 5 over, so there
    // intervals run across row ends.
    const Case cases[] = {
        {"ARGB 4:4:4", k32ARGBPixelFormat, 4, 24, 1, 1, FourCC("jpeg"), 0},
        {"ARGB 4:2:2", k32ARGBPixelFormat, 4, 24, 2, 1, FourCC("jpeg"), 0},
        {"ARGB 4:2:0", k32ARGBPixelFormat, 4, 24, 2, 2, FourCC("jpeg"), 0},
        {"ARGB 4:2:0, a restart every 7 MCUs", k32ARGBPixelFormat, 4, 24, 2, 2, FourCC("jpeg"), 7},
        {"ARGB grey", k32ARGBPixelFormat, 4, 40, 1, 1, FourCC("jpeg"), 0},
        {"2vuy 4:2:2", FourCC("2vuy"), 2, 24, 2, 1, FourCC("jpeg"), 0},
        {"Motion-JPEG A", k32ARGBPixelFormat, 4, 24, 2, 1, FourCC("mjpa"), 0},
    };
    // Wide enough for several pieces a row; edge columns and rows on some.
    const struct Size {
        // For 16 x 16 MCUs, 1000 leaves 8 columns in the last MCU and 777 leaves 9, while 1536
        // divides evenly; heights 33 and 17 leave a single line in the last row.
        int width, height;
    } sizes[] = {{1000, 40}, {1536, 33}, {777, 17}};
    for (const Case& c : cases) {
        for (const Size& z : sizes) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(z.width) + " x " + std::to_string(z.height));
            // The pass counter is cumulative, so only its change across a call tells whether the
            // pool was used.
            const uint64_t passes = YUVTransferBandedPasses();
            const Made one = Compress(c, z.width, z.height, 1);
            ASSERT_EQ(one.status, kErrNone);
            EXPECT_EQ(YUVTransferBandedPasses(), passes) << "one thread spread MCUs over the pool";
            ASSERT_GT(one.file.size(), 1000u);
            for (unsigned threads : {2u, 4u, 7u}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                const uint64_t start = YUVTransferBandedPasses();
                const Made several = Compress(c, z.width, z.height, threads);
                ASSERT_EQ(several.status, kErrNone);
                // Without this check the comparison below could pass with all the work done on one
                // thread.
                EXPECT_GT(YUVTransferBandedPasses(), start) << "the MCUs were not spread over the pool";
                // Compared as a bool so that a failure prints the two sizes, not the whole
                // contents.
                EXPECT_TRUE(several.file == one.file)
                    << one.file.size() << " bytes on one thread, " << several.file.size() << " on " << threads;
                EXPECT_EQ(several.progress.percents, one.progress.percents);
                EXPECT_FALSE(several.progress.offThread) << "the progress procedure was called off the caller's thread";
            }
        }
    }
}

TEST(JPEGCompressorThreads, AProgressProcedureStopsTheImageAsOnOneThread) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const Case c{"ARGB 4:2:0", k32ARGBPixelFormat, 4, 24, 2, 2, FourCC("jpeg"), 0};
    const Made whole = Compress(c, 1024, 64, 4);
    ASSERT_EQ(whole.status, kErrNone);
    // More than 4 calls keeps the three stops distinct and ahead of the last call: 5 calls give
    // stops at 2, 3 and 4.
    ASSERT_GT(whole.progress.calls, 4);
    for (int stop : {2, 3, whole.progress.calls - 1}) {
        SCOPED_TRACE("stopped at call " + std::to_string(stop));
        const Made one = Compress(c, 1024, 64, 1, stop);
        const Made four = Compress(c, 1024, 64, 4, stop);
        EXPECT_EQ(one.status, kErrCodecProgressAbort);
        EXPECT_EQ(four.status, one.status);
        // The procedure answers abort only once, so a compressor that carried on after it would
        // show up as a higher count.
        EXPECT_EQ(four.progress.calls, one.progress.calls);
    }
}

}  // namespace
