// The 4:2:0 YUV transfer codec ('y420', 'j420'): its selectors and codec information, its image buffers,
// the kernel it gives the scaling codec per destination, headers that do not fit their frame, and whole
// frames of ffmpeg's testsrc2 drawn into 32-bit ARGB against ffmpeg's own conversion where it is flat.
#include "codecs/base/transfer/yuv420_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/transfer/scaling_blit_record.h"
#include "codecs/base/transfer/yuv_color8_kernels.h"
#include "codecs/base/transfer/yuv_packed_kernels.h"
#include "codecs/base/transfer/yuv_rgb_kernels.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/component.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"

using namespace vistrel::test;

namespace {

// The manufacturer in the description narrows the search, so a decompressor of the same subtype
// from another maker is not the one tested.
Component Find(OSType subType) {
    ComponentDescription d{kImageDecompressorComponentType, subType, kVistrelManufacturer, 0, 0};
    return FindNextComponent(nullptr, &d);
}

// Owns one open component for the length of a scope. Initialization comes before the lookup in the
// constructor, and a failed open is reported with EXPECT because gtest's fatal assertions cannot
// be used in a constructor; a test that must stop on failure checks `ci` itself. Copying an
// Instance would close the same component twice.
struct Instance {
    ComponentInstance ci = nullptr;
    explicit Instance(OSType subType) {
        VistrelInitialize();
        EXPECT_EQ(OpenAComponent(Find(subType), &ci), kErrNone);
    }
    ~Instance() { CloseComponent(ci); }
};

std::vector<uint8_t> Read(const std::string& name) {
    return ReadFileBytes(VISTREL_TEST_DATA "/yuv/" + name);
}

// A 'y420' frame of the planes of a 'j420' one: the header, then the luma, Cb and Cr planes.
std::vector<uint8_t> WithHeader(const std::vector<uint8_t>& j420, int w, int h) {
    // Offsets count from the start of the header. For 64 x 48: luma at 24, Cb at 24 + 3072 = 3096,
    // Cr at 3096 + 768 = 3864, ending at 4632. The halves truncate, so both sizes have to be even.
    const uint32_t luma = 24, cb = luma + w * h, cr = cb + (w / 2) * (h / 2);
    std::vector<uint8_t> f(24);
    const uint32_t header[6] = {luma, static_cast<uint32_t>(w),    cb, static_cast<uint32_t>(w / 2),
                                cr,   static_cast<uint32_t>(w / 2)};
    for (int k = 0; k < 6; ++k)
        StoreBE32(f.data() + 4 * k, header[k]);
    // The 'j420' bytes already hold the three planes back to back with no padding, which is what
    // the offsets above assume.
    f.insert(f.end(), j420.begin(), j420.end());
    return f;
}

}  // namespace

TEST(YUV420Codec, SelectorsAndCodecInformation) {
    for (OSType sub : {kYUV420CodecSubType, kJ420CodecSubType}) {
        Instance c(sub);
        ASSERT_NE(c.ci, nullptr);
        const bool j = sub == kJ420CodecSubType;
        for (SInt16 s : {-1, -2, -3, -4, -6, 0, 0x400, 0x401})
            EXPECT_EQ(CallComponentCanDo(c.ci, s), 1) << s;
        // These two selectors are where the subtypes part: 'y420' answers them and 'j420' does
        // not.
        EXPECT_EQ(CallComponentCanDo(c.ci, 18), j ? 0 : 1);
        EXPECT_EQ(CallComponentCanDo(c.ci, 20), j ? 0 : 1);
        EXPECT_EQ(CallComponentCanDo(c.ci, 0x200), 1) << "the scaling codec's";
        EXPECT_EQ(CallComponentVersion(c.ci), static_cast<VYStatus>(0x10011));
        CodecInfo info{};
        EXPECT_EQ(ImageCodecGetCodecInfo(c.ci, &info), kErrNone);
        EXPECT_EQ(CodecInfoVendor(info), kVistrelManufacturer);
        EXPECT_EQ(ImageCodecGetCodecInfo(c.ci, nullptr), kErrParam);
        if (j) {
            // The arguments are null, yet the expected status is the missing selector and not
            // kErrParam: the refusal must come before any look at the arguments.
            EXPECT_EQ(ImageCodecDisposeMemory(c.ci, nullptr), kErrBadComponentSelector);
            EXPECT_EQ(ImageCodecNewImageBufferMemory(c.ci, nullptr, 0, nullptr, nullptr),
                      kErrBadComponentSelector);
        }
    }
}

TEST(YUV420Codec, ImageBuffers) {
    // A `rowBytes` of 0 in a successful case means the value is not compared. `planesAfterLuma` is
    // the size of one chroma plane, not of both: 176 x 144 has chroma of 88 x 72 samples, held in
    // 96 x 80 = 7680 bytes.
    struct Case {
        int16_t w, h;
        VYStatus status;
        int32_t rowBytes;
        uint32_t lumaRB, cbRB, planesAfterLuma;  // chroma plane bytes: CW * CH
    };
    const Case cases[] = {
        {176, 144, kErrNone, 284, 176, 96, 96 * 80},
        {33, 9, kErrNone, 0, 48, 32, 32 * 16},  // odd sizes: chroma of (w + 1) / 2 samples fits its rows
        {0, 16, kErrParam, 0, 0, 0, 0},
        {16, 0, kErrParam, 0, 0, 0, 0},
    };
    Instance c(kYUV420CodecSubType);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.w);
        Handle desc = HandleOf(DescriptionBytes({kYUV420CodecSubType, k.w, k.h, 24, -1, 0}));
        CodecDecompressParams p{};
        p.imageDescription = desc;
        // Nonzero seeds, so that the zeros expected of packSize and hRes further down prove that
        // the call wrote them.
        p.dstPixMap.packSize = p.dstPixMap.hRes = p.dstPixMap.vRes = 7;
        ASSERT_EQ(ImageCodecNewImageBufferMemory(c.ci, &p, 0, nullptr, nullptr), k.status);
        if (k.status == kErrNone) {
            auto* b = reinterpret_cast<uint8_t*>(p.dstPixMap.baseAddr);
            ASSERT_NE(b, nullptr);
            const int32_t rowBytes = VYGetPixMapPtrRowBytes(&p.dstPixMap);
            if (k.rowBytes) { EXPECT_EQ(rowBytes, k.rowBytes); }
            // The buffer opens with the same six words that WithHeader writes: each plane's offset
            // from the base, followed by its row bytes.
            const uint32_t luma = LoadBE32(b), cb = LoadBE32(b + 8), cr = LoadBE32(b + 16);
            EXPECT_GE(luma, 24u);
            // The address is what must be aligned, not the offset: with a base that is a multiple
            // of 32, an offset of 24 fails and 32 is the first that passes.
            EXPECT_EQ((reinterpret_cast<uintptr_t>(b) + luma) % 32, 0u)
                << "the luma plane on a 32-byte boundary";
            EXPECT_EQ(LoadBE32(b + 4), k.lumaRB);
            EXPECT_EQ(LoadBE32(b + 12), k.cbRB);
            EXPECT_EQ(LoadBE32(b + 20), k.cbRB);
            EXPECT_EQ(cr - cb, k.planesAfterLuma);
            // The pixmap's row bytes are not the luma row bytes; times the height they give the
            // size of the whole buffer, here 284 * 144 = 40896. Cr follows Cb, so the end of Cr
            // bounds both chroma planes.
            EXPECT_LE(cr + k.planesAfterLuma, static_cast<uint32_t>(rowBytes * k.h)) << "every plane inside";
            EXPECT_EQ(p.dstPixMap.packSize, 0);
            EXPECT_EQ(p.dstPixMap.hRes, 0);
            // The whole buffer can be written (ASan watches).
            std::memset(b, 0, static_cast<size_t>(rowBytes) * k.h);
            EXPECT_EQ(ImageCodecDisposeMemory(c.ci, p.dstPixMap.baseAddr), kErrNone);
        }
        DisposeHandle(desc);
    }
}

TEST(YUV420Codec, KernelsByDestination) {
    // Scales are 16.16 fixed point, 0x10000 being 1.0. The RGB destinations get a _W1x kernel when
    // both scales are 1.0 and the field mode is 'prog'; for '2vuy' a width scale of 1.0 is enough,
    // even with the height doubled. The general kernels go with a precision shift of 1, the _W1x
    // ones with 0.
    struct Case {
        Fixed h, v;
        OSType field, format;
        ScalingBlitterProcPtr kernel;
        uint8_t precision;
    };
    const Case cases[] = {
        {0x10000, 0x10000, FourCC("prog"), 32, YUV420ToRGB32BitColorARGB_W1x, 0},
        {0x10000, 0x20000, FourCC("prog"), 32, YUV420ToRGB32BitColorARGB, 1},
        {0x10000, 0x10000, FourCC("intl"), 16, YUV420ToRGB16BitColorBE555, 1},
        {0x10000, 0x20000, FourCC("prog"), FourCC("2vuy"), YUV420To2VUY_W1x, 0},
        {0x20000, 0x10000, FourCC("prog"), FourCC("yuvs"), YUV420ToYUVS, 1},
        {0x10000, 0x10000, FourCC("prog"), FourCC("yuvu"), YUV420ToYUVU_W1x, 0},
        {0x10000, 0x10000, FourCC("prog"), 8, YUV420ToRGB8BitColor_W1x, 0},
        {0x10000, 0x10000, FourCC("intl"), 8, YUV420ToRGB8BitColor, 1},
        {0x10000, 0x10000, FourCC("prog"), FourCC("BGRA"), nullptr, 0},
    };
    Instance c(kYUV420CodecSubType);
    for (const Case& k : cases) {
        ScalingBlitterRequest r{};
        r.matrix.matrix[0][0] = k.h;
        r.matrix.matrix[1][1] = k.v;
        r.width = r.height = 16;
        r.fieldMode = k.field;
        ScalingBlitterReply reply{};
        // An unsupported destination such as 'BGRA' still returns kErrNone, with a null blitter
        // and the other reply bytes filled in, so a caller has to test the blitter and not the
        // status.
        EXPECT_EQ(ScalingCodecClientGetBlitterProc(c.ci, &r, k.format, &reply), kErrNone);
        EXPECT_EQ(reply.blitter, k.kernel) << std::hex << k.format;
        EXPECT_EQ(reply.precisionShift, k.precision);
        EXPECT_EQ(reply.columnStep, 1);
        EXPECT_EQ(reply.videoRange, 1);
        EXPECT_EQ(reply.chromaStays, 1);
    }
    EXPECT_EQ(ScalingCodecClientGetBlitterProc(c.ci, nullptr, 32, nullptr), kErrParam);
    EXPECT_EQ(ScalingCodecClientGetYUVPtrsProc(c.ci, nullptr, nullptr), kErrParam);
}

TEST(YUV420Codec, HeadersThatDoNotFitSkipTheFrame) {
    Instance c(kYUV420CodecSubType);
    ScalingBlitterRequest request{};
    request.matrix.matrix[0][0] = request.matrix.matrix[1][1] = 0x10000;
    request.width = 8;
    request.height = 8;
    ScalingBlitterReply reply{};
    // This call has to come first: the planes procedure receives no image size in its arguments,
    // so the 8 x 8 it checks the planes against comes from this request.
    ASSERT_EQ(ScalingCodecClientGetBlitterProc(c.ci, &request, 32, &reply), kErrNone);
    ScalingYUVPtrsProcPtr proc = nullptr;
    void* ref = nullptr;
    ASSERT_EQ(ScalingCodecClientGetYUVPtrsProc(c.ci, &proc, &ref), kErrNone);
    // Each bad header breaks one bound of the 120 bytes: luma starting at 200; luma rows ending at
    // 24 + 16 * 8 = 152; Cr ending at 110 + 16 = 126. Row bytes of 0xFFFFFFF0 are -16 when read as
    // signed, and 24 - 128 = -104 would pass a signed comparison with 120. Row bytes of 0 end
    // within the frame, so they need a check against the width.
    struct Case {
        const char* what;
        uint32_t header[6];
        bool drawn;
    };
    // Frames of 8 x 8: 24 + 64 + 16 + 16 = 120 bytes, given as 15 row bytes of 8 rows.
    const Case cases[] = {
        {"planes in place", {24, 8, 88, 4, 104, 4}, true},
        {"luma past the end", {200, 8, 88, 4, 104, 4}, false},
        {"luma rows past the end", {24, 16, 88, 4, 104, 4}, false},
        {"Cr plane past the end", {24, 8, 88, 4, 110, 4}, false},
        {"huge row bytes", {24, 0xFFFFFFF0u, 88, 4, 104, 4}, false},
        {"row bytes of 0", {24, 0, 88, 4, 104, 4}, false},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> frame(120, 0);
        for (int i = 0; i < 6; ++i)
            StoreBE32(frame.data() + 4 * i, k.header[i]);
        Ptr data[2] = {reinterpret_cast<Ptr>(frame.data()), reinterpret_cast<Ptr>(frame.data())};
        ScalingBlitRecord r{};
        proc(ref, data, 15, &r);
        // A null cb1 is the sign of a skipped frame. The record is zeroed for each case, so no
        // pointer is left from the case before.
        EXPECT_EQ(r.cb1 != nullptr, k.drawn) << k.what;
        if (k.drawn) {
            EXPECT_EQ(r.y1, frame.data() + 24);
            EXPECT_EQ(r.cr1, frame.data() + 104);
            EXPECT_EQ(r.srcLumaRowBytes, 8);
            EXPECT_EQ(r.srcChromaRowBytes, 4);
        }
    }
    // A frame shorter than its header.
    std::vector<uint8_t> tiny(16, 0);
    // Two row bytes times 8 rows make 16 bytes, less than the 24 of the header, so the length must
    // be checked before the header words are read.
    Ptr data[2] = {reinterpret_cast<Ptr>(tiny.data()), reinterpret_cast<Ptr>(tiny.data())};
    ScalingBlitRecord r{};
    proc(ref, data, 2, &r);
    EXPECT_EQ(r.cb1, nullptr);
}

TEST(YUV420Codec, TestsrcFramesAsFfmpegConvertsThem) {
    VistrelInitialize();
    constexpr int16_t w = 64, h = 48;
    const std::vector<uint8_t> j420 = Read("testsrc2_64x48.yuv");
    const std::vector<uint8_t> argb = Read("testsrc2_64x48.argb");
    ASSERT_EQ(j420.size(), size_t{w} * h * 3 / 2);
    ASSERT_EQ(argb.size(), size_t{w} * h * 4);
    std::vector<std::vector<uint8_t>> drawn;
    for (OSType sub : {kJ420CodecSubType, kYUV420CodecSubType}) {
        std::vector<uint8_t> frame = sub == kJ420CodecSubType ? j420 : WithHeader(j420, w, h);
        const int32_t size = static_cast<int32_t>(frame.size());
        // The description's data size gives the frames' row bytes (size / height).
        const int32_t dataSize = (size + h - 1) / h * h;
        frame.resize(static_cast<size_t>(dataSize));
        Handle desc = HandleOf(DescriptionBytes({sub, w, h, 24, -1, dataSize}));
        // Rows without padding, so one byte offset serves both the world and ffmpeg's frame.
        PixelWorld world(k32ARGBPixelFormat, w, h, w * 4);
        ImageSequence seq = 0;
        ASSERT_EQ(DecompressSequenceBeginS(&seq, desc, reinterpret_cast<Ptr>(frame.data()), dataSize,
                                           world.world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                           kCodecNormalQuality, nullptr),
                  kErrNone);
        CodecFlags out = 0;
        ASSERT_EQ(
            DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), dataSize, 0, &out, nullptr),
            kErrNone);
        CDSequenceEnd(seq);
        DisposeHandle(desc);
        drawn.push_back(world.bytes);
        // Where ffmpeg's output is flat (a pixel equal to its eight neighbours) its interpolated chroma is
        // the source's own, and the two agree within 2; over the whole frame the PSNR is what taking the
        // nearest chroma sample gives on testsrc2's sharp colour edges (about 25.6 dB, as a plain
        // nearest-chroma BT.601 model does too).
        double squared = 0;
        int flat = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t at = (static_cast<size_t>(y) * w + x) * 4;
                ASSERT_EQ(world.bytes[at], 0xFF) << "alpha";
                for (int k = 1; k < 4; ++k) {
                    const double d = static_cast<double>(world.bytes[at + k]) - argb[at + k];
                    squared += d * d;
                }
                // Edge pixels lack some of the eight neighbours; leaving them out also keeps the
                // memcmp below inside the buffer.
                bool same = x > 0 && y > 0 && x < w - 1 && y < h - 1;
                for (int dy = -1; same && dy <= 1; ++dy)
                    for (int dx = -1; same && dx <= 1; ++dx)
                        same = std::memcmp(argb.data() + at, argb.data() + at + (dy * w + dx) * 4, 4) == 0;
                // The squared error was added above, so the PSNR covers the whole frame while the
                // tight limit applies to flat pixels.
                if (!same) continue;
                ++flat;
                for (int k = 1; k < 4; ++k)
                    ASSERT_LE(std::abs(world.bytes[at + k] - argb[at + k]), 2) << x << "," << y << " " << k;
            }
        // Without this count the limit of 2 could pass by never being tested.
        EXPECT_GT(flat, 200) << "testsrc2 has flat areas enough";
        const double mse = squared / (static_cast<double>(w) * h * 3);
        // The floor keeps identical pictures from dividing by zero; they come out at about 138 dB.
        // The figure is recorded, not asserted.
        const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
        RecordProperty(sub == kJ420CodecSubType ? "psnr_j420" : "psnr_y420", std::to_string(psnr));
    }
    // Entry 0 is 'j420' and entry 1 'y420', in the order of the loop, and they must match byte for
    // byte.
    EXPECT_EQ(drawn[0], drawn[1]) << "the same planes draw the same, with or without a header";
}
