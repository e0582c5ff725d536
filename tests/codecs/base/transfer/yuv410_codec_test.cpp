// The 4:1:0 YUV transfer codec ('syv9'): its selectors, pixel format and codec information, its image
// buffers, its chroma upsampling, the kernel and reply bytes it gives the scaling codec, headers that do
// not fit their frame, and a frame of ffmpeg's testsrc2 (made 4:1:0 by ffmpeg) drawn into 32-bit ARGB.
#include "codecs/base/transfer/yuv410_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/transfer/scaling_blit_record.h"
#include "codecs/base/transfer/yuv420_codec.h"
#include "codecs/base/transfer/yuv_color8_kernels.h"
#include "codecs/base/transfer/yuv_packed_kernels.h"
#include "codecs/base/transfer/yuv_rgb_kernels.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/component.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"

using namespace vistrel::test;

namespace {

// Opens a codec component for one test and closes it at the end of the scope. The library is
// initialised first, so that the component can be found. An ASSERT cannot be used in a
// constructor, so a failed open is recorded by EXPECT and the test goes on; tests that need ci
// have to check it.
struct Instance {
    ComponentInstance ci = nullptr;
    explicit Instance(OSType subType = kYUV410CodecSubType) {
        VistrelInitialize();
        ComponentDescription d{kImageDecompressorComponentType, subType, kVistrelManufacturer, 0, 0};
        EXPECT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &ci), kErrNone);
    }
    ~Instance() { CloseComponent(ci); }
};

// Builds a progressive request whose matrix carries the scales on its diagonal in 16.16, so
// 0x10000 is 1:1 and 0x20000 doubles. The remaining fields are zeroed by the initialiser.
ScalingBlitterRequest Request(int32_t w, int32_t h, Fixed hs = 0x10000, Fixed vs = 0x10000) {
    ScalingBlitterRequest r{};
    r.matrix.matrix[0][0] = hs;
    r.matrix.matrix[1][1] = vs;
    r.width = w;
    r.height = h;
    r.fieldMode = FourCC("prog");
    return r;
}

// A 'syv9' frame of 8-bit planes: the five-word header, then the planes in 16-bit samples, padded to
// `rows` rows of `rowBytes` (the size the host gives the frame).
std::vector<uint8_t> Syv9Frame(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, int h,
                               int32_t* rowBytes) {
    // Chroma sizes round up, so a width of 30 has 8 chroma samples per row.
    const int cw = (w + 3) / 4, ch = (h + 3) / 4;
    // The header takes 5 * 4 = 20 bytes and each sample 2. For 8 x 8 that puts luma at 20, Cb at
    // 20 + 128 = 148 and Cr at 148 + 8 = 156, with the end at 164.
    const uint32_t luma = 20, cbAt = luma + 2 * w * h, crAt = cbAt + 2 * cw * ch;
    std::vector<uint8_t> f(crAt + 2 * cw * ch, 0);
    // Cb and Cr share the one chroma row bytes word, so the header has five words for three
    // planes.
    const uint32_t header[5] = {luma, uint32_t(2 * w), cbAt, uint32_t(2 * cw), crAt};
    for (int k = 0; k < 5; ++k)
        StoreBE32(f.data() + 4 * k, header[k]);
    // Samples are big-endian 16-bit words with the 8-bit value in the low byte.
    for (int i = 0; i < w * h; ++i)
        StoreBE16(f.data() + luma + 2 * i, y[i]);
    for (int i = 0; i < cw * ch; ++i) {
        StoreBE16(f.data() + cbAt + 2 * i, cb[i]);
        StoreBE16(f.data() + crAt + 2 * i, cr[i]);
    }
    *rowBytes = static_cast<int32_t>((f.size() + h - 1) / h);
    // rowBytes is the frame's size divided by its height and rounded up, not the stride of a
    // plane: 164 bytes over 8 rows give 21, and the frame grows to 168. The stride of each plane
    // is in the header.
    f.resize(size_t(*rowBytes) * h);
    return f;
}

// Draws one frame of `type` through a decompression sequence into 32-bit ARGB.
void Draw(OSType type, std::vector<uint8_t> frame, int16_t w, int16_t h, std::vector<uint8_t>* out) {
    // The frame comes by value because the sequence calls take a non-const pointer to it.
    const int32_t size = static_cast<int32_t>(frame.size());
    Handle desc = HandleOf(DescriptionBytes({type, w, h, 24, -1, size}));
    PixelWorld world(k32ARGBPixelFormat, w, h, w * 4);
    ImageSequence seq = 0;
    // ASSERT returns from this function only, which is why the result goes out through a pointer
    // and callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(
        DecompressSequenceBeginS(&seq, desc, reinterpret_cast<Ptr>(frame.data()), size, world.world, nullptr,
                                 nullptr, nullptr, kSrcCopyMode, nullptr, 0, kCodecNormalQuality, nullptr),
        kErrNone);
    CodecFlags flags = 0;
    ASSERT_EQ(DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), size, 0, &flags, nullptr),
              kErrNone);
    // The sequence is ended before the description it was begun with is disposed of.
    CDSequenceEnd(seq);
    DisposeHandle(desc);
    *out = world.bytes;
}

}  // namespace

TEST(YUV410Codec, SelectorsPixelFormatAndCodecInformation) {
    Instance c;
    ASSERT_NE(c.ci, nullptr);
    // The negative numbers are selectors of the Component Manager itself; the rest are codec
    // calls.
    for (SInt16 s : {-1, -2, -3, -4, -6, 0, 18, 20, 0x400, 0x401})
        EXPECT_EQ(CallComponentCanDo(c.ci, s), 1) << s;
    EXPECT_EQ(CallComponentCanDo(c.ci, 0x200), 1) << "the scaling codec's";
    EXPECT_EQ(CallComponentVersion(c.ci), static_cast<VYStatus>(0x10011));
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(c.ci, &info), kErrNone);
    EXPECT_EQ(CodecInfoVendor(info), kVistrelManufacturer);
    // A null info must be answered with an error, not written through.
    EXPECT_EQ(ImageCodecGetCodecInfo(c.ci, nullptr), kErrParam);
    ICMPixelFormatInfo pf{};
    // The caller states the size of its structure before the call, as the host's convention for
    // this record requires.
    pf.size = sizeof pf;
    ASSERT_EQ(ICMGetPixelFormatInfo(kYUV410CodecSubType, &pf), kErrNone);
    EXPECT_EQ(pf.formatFlags & 3, 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(pf.bitsPerPixel[k], 16);
    // Index 0 is luma, 1 and 2 are the chroma components; one chroma sample covers 4 x 4 luma
    // samples.
    EXPECT_EQ(pf.horizontalSubsampling[1], 4);
    EXPECT_EQ(pf.verticalSubsampling[2], 4);
    EXPECT_EQ(pf.defaultGammaLevel, 0);
}

TEST(YUV410Codec, ImageBuffers) {
    struct Case {
        int16_t w, h;
        VYStatus status;
        // The divisions are whole-number ones: for 7 x 3 the chroma term is 2 * 1 * 0 = 0, so (21
        // + 0 + 93) / 3 = 38.
        int32_t rowBytes;  // (w * h + 2 * (w / 4) * (h / 4) + 93) / h
    };
    // The rows with a zero side have to be refused before the division by the height.
    const Case cases[] = {
        {176, 144, kErrNone, (176 * 144 + 2 * 44 * 36 + 93) / 144},
        {1, 1, kErrNone, 94},
        {7, 3, kErrNone, (21 + 0 + 93) / 3},
        {16, 0, kErrParam, 0},  // answered as a 'y420' buffer does, not divided by
        {0, 16, kErrParam, 0},
    };
    Instance c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.w);
        Handle desc = HandleOf(DescriptionBytes({kYUV410CodecSubType, k.w, k.h, 24, -1, 0}));
        CodecDecompressParams p{};
        p.imageDescription = desc;
        // Set to a value other than 0, so that the check of packSize below shows the codec wrote
        // the field.
        p.dstPixMap.packSize = p.dstPixMap.hRes = p.dstPixMap.vRes = 7;
        ASSERT_EQ(ImageCodecNewImageBufferMemory(c.ci, &p, 0, nullptr, nullptr), k.status);
        if (k.status == kErrNone) {
            auto* b = reinterpret_cast<uint8_t*>(p.dstPixMap.baseAddr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(VYGetPixMapPtrRowBytes(&p.dstPixMap), k.rowBytes);
            // Twenty bytes are the five header words. Zero row bytes cannot hold a row of samples,
            // so such a header does not fit the frame.
            for (int i = 0; i < 20; ++i)
                EXPECT_EQ(b[i], 0) << "a cleared header: nothing is drawn until the decoder fills it";
            std::memset(b, 0x5A, size_t(k.rowBytes) * k.h);  // every nominal row writable (ASan)
            EXPECT_EQ(p.dstPixMap.packSize, 0);
            // The buffer came from the codec, so it goes back through the codec's own dispose
            // call.
            EXPECT_EQ(ImageCodecDisposeMemory(c.ci, p.dstPixMap.baseAddr), kErrNone);
        }
        DisposeHandle(desc);
    }
}

TEST(YUV410Codec, ChromaUpsampling) {
    struct Case {
        const char* what;
        int w, h;
        std::vector<uint8_t> src;   // 8-bit values, stored as 16-bit samples
        std::vector<uint8_t> want;  // 2w x 2h
    };
    // Even positions keep the source sample; odd ones take the mean of their neighbours, rounded
    // down: 90 and 131 give 110, 0 and 255 give 127. Past the last sample there is no neighbour,
    // so it is repeated, as in 131, 131. The same holds vertically: 10 over 90 gives 50 in the row
    // between.
    const Case cases[] = {
        // 8 x 8 luma: 2 x 2 chroma to 4 x 4, the last column and the last row repeated.
        {"2 x 2",
         2,
         2,
         {10, 50, 90, 131},
         {10, 30, 50, 50, 50, 70, 90, 90, 90, 110, 131, 131, 90, 110, 131, 131}},
        {"one sample", 1, 1, {77}, {77, 77, 77, 77}},
        {"3 x 1", 3, 1, {0, 255, 100}, {0, 127, 255, 177, 100, 100, 0, 127, 255, 177, 100, 100}},
        {"1 x 3", 1, 3, {20, 41, 200}, {20, 20, 30, 30, 41, 41, 120, 120, 200, 200, 200, 200}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The 6 extra bytes hold 0xEE, so stepping by the sample count instead of the row bytes
        // would bring wrong values into the result.
        const int srcRowBytes = 2 * k.w + 6;  // rows wider than their samples
        std::vector<uint8_t> src(size_t(srcRowBytes) * k.h, 0xEE);
        // The high byte is set to 0xAB to show that only the low byte of a sample is used.
        for (int r = 0; r < k.h; ++r)
            for (int x = 0; x < k.w; ++x)
                StoreBE16(src.data() + r * srcRowBytes + 2 * x, uint16_t(0xAB00 | k.src[r * k.w + x]));
        // Wider than the widest output row (6 bytes), which leaves filler after each row to check
        // for overruns.
        const int dstRowBytes = 32;
        std::vector<uint8_t> dst(size_t(dstRowBytes) * 2 * k.h, 0xCC);
        UpsampleYUV9Chroma(src.data(), srcRowBytes, k.w, k.h, dst.data(), dstRowBytes);
        for (int r = 0; r < 2 * k.h; ++r) {
            for (int x = 0; x < 2 * k.w; ++x)
                EXPECT_EQ(dst[r * dstRowBytes + x], k.want[r * 2 * k.w + x]) << x << "," << r;
            EXPECT_EQ(dst[r * dstRowBytes + 2 * k.w], 0xCC) << "nothing written past the row";
        }
    }
}

TEST(YUV410Codec, KernelsReplyBytesAndChromaBuffers) {
    struct Case {
        Fixed h, v;
        OSType format;
        ScalingBlitterProcPtr kernel;
    };
    // Formats up to 32 are RGB depths, the others four-character pixel formats. A pixel format
    // without a kernel, as in the last row, still gets kErrNone with a null blitter, so a caller
    // has to look at the pointer and not just at the status.
    const Case cases[] = {
        {0x10000, 0x10000, 32, SorensonYUV9ToRGB32BitColorARGB_W1x},
        {0x10000, 0x20000, 32, SorensonYUV9ToRGB32BitColorARGB},
        {0x20000, 0x10000, 16, SorensonYUV9ToRGB16BitColorBE555},
        {0x10000, 0x20000, FourCC("2vuy"), SorensonYUV9To2VUY_W1x},
        {0x10000, 0x10000, FourCC("yuvs"), SorensonYUV9ToYUVS_W1x},
        {0x18000, 0x10000, FourCC("yuvu"), SorensonYUV9ToYUVU},
        {0x10000, 0x10000, 8, SorensonYUV9ToRGB8BitColor_W1x},
        {0x10000, 0x20000, 8, SorensonYUV9ToRGB8BitColor},
        {0x10000, 0x10000, FourCC("BGRA"), nullptr},
    };
    Instance c;
    for (const Case& k : cases) {
        ScalingBlitterRequest r = Request(30, 17, k.h, k.v);
        ScalingBlitterReply reply{};
        EXPECT_EQ(ScalingCodecClientGetBlitterProc(c.ci, &r, k.format, &reply), kErrNone);
        // The W1x kernels need a horizontal scale of 1:1. For RGB the vertical scale must be 1:1
        // as well, while the packed YUV formats allow any: 1 x 2 picks the W1x kernel for '2vuy'
        // but the general one for depth 32.
        const bool w1x = k.h == 0x10000 && (k.format > 32 || k.v == 0x10000);
        EXPECT_EQ(reply.blitter, k.kernel) << std::hex << k.format;
        EXPECT_EQ(reply.columnStep, 2) << "16-bit luma samples";
        // The general kernels work with one more bit of precision; the W1x kernels do not.
        EXPECT_EQ(reply.precisionShift, w1x ? 0 : 1);
        EXPECT_EQ(reply.videoRange, 1);
        EXPECT_EQ(reply.chromaStays, 1);
    }
    EXPECT_EQ(ScalingCodecClientGetBlitterProc(c.ci, nullptr, 32, nullptr), kErrParam);
    EXPECT_EQ(ScalingCodecClientGetYUVPtrsProc(c.ci, nullptr, nullptr), kErrParam);

    // The planes procedure points the chroma at the codec's buffers: 32-byte aligned, with row bytes of
    // 2 * cw rounded up to 32, following the image's size from request to request.
    ScalingYUVPtrsProcPtr proc = nullptr;
    void* ref = nullptr;
    // proc and ref are fetched once, before the sizes are known. Later requests on the same
    // instance must still reach them, as the loop checks.
    ASSERT_EQ(ScalingCodecClientGetYUVPtrsProc(c.ci, &proc, &ref), kErrNone);
    // The widths grow and then shrink, so the buffers have to follow both ways. cw is 8, 18 and 2,
    // which gives row bytes of 32, 64 and 32.
    for (int w : {30, 70, 8}) {
        const int h = 9, cw = (w + 3) / 4, ch = (h + 3) / 4;
        ScalingBlitterRequest r = Request(w, h);
        ScalingBlitterReply reply{};
        // The request has to come before proc, since it gives the codec the image size from which
        // the chroma buffers and the header checks follow.
        ASSERT_EQ(ScalingCodecClientGetBlitterProc(c.ci, &r, 32, &reply), kErrNone);
        std::vector<uint8_t> y(w * h, 100), cb(cw * ch, 60), cr(cw * ch, 200);
        int32_t rowBytes = 0;
        std::vector<uint8_t> frame = Syv9Frame(y.data(), cb.data(), cr.data(), w, h, &rowBytes);
        Ptr data[2] = {reinterpret_cast<Ptr>(frame.data()), reinterpret_cast<Ptr>(frame.data())};
        ScalingBlitRecord rec{};
        // The procedure returns nothing; a frame it turns down shows as a null cb1 in the record.
        proc(ref, data, rowBytes, &rec);
        ASSERT_NE(rec.cb1, nullptr) << w;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(rec.cb1) % 32, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(rec.cr1) % 32, 0u);
        EXPECT_EQ(rec.srcChromaRowBytes, (2 * cw + 31) & ~31);
        // Luma is used in place, straight from the frame at the header's offset, so the frame has
        // to outlive the record. The chroma pointers lead to the codec's own buffers instead.
        EXPECT_EQ(rec.y1, frame.data() + 20);
        EXPECT_EQ(rec.srcLumaRowBytes, 2 * w);
        EXPECT_EQ(rec.cb2, rec.cb1);
        // Flat planes stay flat under averaging, so every upsampled sample must equal the source
        // value. The area is 2 * cw by 2 * ch, the whole upsampled plane.
        for (int row = 0; row < 2 * ch; ++row)
            for (int x = 0; x < 2 * cw; ++x) {
                ASSERT_EQ(rec.cb1[row * rec.srcChromaRowBytes + x], 60);
                ASSERT_EQ(rec.cr1[row * rec.srcChromaRowBytes + x], 200);
            }
    }
}

TEST(YUV410Codec, HeadersThatDoNotFitSkipTheFrame) {
    Instance c;
    ScalingBlitterRequest request = Request(8, 8);
    ScalingBlitterReply reply{};
    // Fixes the image at 8 x 8; the headers below are judged against this size, which the frame
    // itself does not carry.
    ASSERT_EQ(ScalingCodecClientGetBlitterProc(c.ci, &request, 32, &reply), kErrNone);
    ScalingYUVPtrsProcPtr proc = nullptr;
    void* ref = nullptr;
    ASSERT_EQ(ScalingCodecClientGetYUVPtrsProc(c.ci, &proc, &ref), kErrNone);
    struct Case {
        const char* what;
        // The words are, in order: luma offset, luma row bytes, Cb offset, chroma row bytes, Cr
        // offset.
        uint32_t header[5];
        bool drawn;
    };
    // Frames of 8 x 8: 20 + 128 + 8 + 8 = 164 bytes, given as 21 row bytes of 8 rows (168).
    const Case cases[] = {
        {"planes in place", {20, 16, 148, 4, 156}, true},
        {"luma past the end", {200, 16, 148, 4, 156}, false},
        {"luma rows of 8-bit samples", {20, 8, 148, 4, 156}, false},
        {"luma rows past the end", {20, 20, 148, 4, 156}, false},
        {"chroma rows narrower than their samples", {20, 16, 148, 2, 156}, false},
        {"Cr plane past the end", {20, 16, 148, 4, 162}, false},
        {"huge row bytes", {20, 0xFFFFFFF0u, 148, 4, 156}, false},
        {"huge offset", {0xFFFFFFF0u, 16, 148, 4, 156}, false},
    };
    // A row of 8 luma samples needs 16 bytes, so row bytes of 8 fail; with 20, the last row ends
    // at 20 + 7 * 20 + 16 = 176, past 168. Cr at 162 needs 8 bytes and ends at 170. The huge
    // offset tests the arithmetic: in 32 bits 0xFFFFFFF0 + 128 wraps to 112, which would seem to
    // fit.
    for (const Case& k : cases) {
        std::vector<uint8_t> frame(168, 0);
        for (int i = 0; i < 5; ++i)
            StoreBE32(frame.data() + 4 * i, k.header[i]);
        Ptr data[2] = {reinterpret_cast<Ptr>(frame.data()), reinterpret_cast<Ptr>(frame.data())};
        ScalingBlitRecord r{};
        // The frame's length is known only as row bytes times the requested height, 21 * 8 = 168.
        proc(ref, data, 21, &r);
        EXPECT_EQ(r.cb1 != nullptr, k.drawn) << k.what;
    }
    std::vector<uint8_t> tiny(16, 0);  // shorter than the header
    Ptr data[2] = {reinterpret_cast<Ptr>(tiny.data()), reinterpret_cast<Ptr>(tiny.data())};
    ScalingBlitRecord r{};
    // Row bytes of 2 over 8 rows give 16 bytes, fewer than the 20 of the header, so the header
    // must not be read.
    proc(ref, data, 2, &r);
    EXPECT_EQ(r.cb1, nullptr);
}

// The 'syv9' frame of ffmpeg's 4:1:0 picture NAME_WxH.yuv410, drawn into ARGB, with ffmpeg's own
// conversion of it.
void DrawFfmpegFrame(const std::string& name, int16_t w, int16_t h, std::vector<uint8_t>* drawn,
                     std::vector<uint8_t>* argb, std::vector<uint8_t>* yuv) {
    VistrelInitialize();
    const std::string base =
        VISTREL_TEST_DATA "/yuv/" + name + "_" + std::to_string(w) + "x" + std::to_string(h);
    *yuv = ReadFileBytes(base + ".yuv410");
    *argb = ReadFileBytes(base + "_410.argb");
    const int cw = (w + 3) / 4, ch = (h + 3) / 4;
    // The file holds bare 8-bit planes, Y then Cb then Cr, without a header: 64 x 48 is 3072 + 2 *
    // 192 = 3456 bytes. The check comes before the pointers into the planes are formed.
    ASSERT_EQ(yuv->size(), size_t(w * h + 2 * cw * ch));
    ASSERT_EQ(argb->size(), size_t(w * h * 4));
    const uint8_t* y = yuv->data();
    int32_t rowBytes = 0;
    std::vector<uint8_t> syv9 = Syv9Frame(y, y + w * h, y + w * h + cw * ch, w, h, &rowBytes);
    // Passes a failure inside Draw on as a failure here; the tests wrap this function in the same
    // way.
    ASSERT_NO_FATAL_FAILURE(Draw(kYUV410CodecSubType, syv9, w, h, drawn));
}

// Drawn as 'syv9', ffmpeg's 4:1:0 testsrc2 frame is the 'y420' frame of the same luma and the upsampled
// chroma; its PSNR against ffmpeg's conversion is recorded.
TEST(YUV410Codec, TestsrcFrameIsTheUpsampled420Frame) {
    constexpr int16_t w = 64, h = 48;
    constexpr int cw = 16, ch = 12;
    std::vector<uint8_t> drawn, argb, yuv;
    ASSERT_NO_FATAL_FAILURE(DrawFfmpegFrame("testsrc2", w, h, &drawn, &argb, &yuv));
    const uint8_t* y = yuv.data();
    const uint8_t* cb = y + w * h;
    const uint8_t* cr = cb + cw * ch;
    // The 'y420' frame of the same planes, chroma upsampled to 32 x 24.
    std::vector<uint8_t> src16(size_t(2 * cw * ch));
    // Room for both upsampled planes one after the other, 32 * 24 = 768 bytes each, in the order
    // the 'y420' frame needs.
    std::vector<uint8_t> up420(size_t(w / 2) * (h / 2) * 2);
    for (int plane = 0; plane < 2; ++plane) {
        const uint8_t* c = plane == 0 ? cb : cr;
        for (int i = 0; i < cw * ch; ++i)
            StoreBE16(src16.data() + 2 * i, c[i]);
        // The output stride is exactly w / 2, so the rows are packed and can be appended to the
        // frame as they are.
        UpsampleYUV9Chroma(src16.data(), 2 * cw, cw, ch, up420.data() + plane * (w / 2) * (h / 2), w / 2);
    }
    std::vector<uint8_t> y420(24);
    // Unlike 'syv9', this header has six words, with separate row bytes for Cb and Cr, and its
    // samples are single bytes. Here Cb starts at 24 + 3072 = 3096 and Cr at 3096 + 768 = 3864.
    const uint32_t header[6] = {24,
                                uint32_t(w),
                                uint32_t(24 + w * h),
                                uint32_t(w / 2),
                                uint32_t(24 + w * h + (w / 2) * (h / 2)),
                                uint32_t(w / 2)};
    for (int k = 0; k < 6; ++k)
        StoreBE32(y420.data() + 4 * k, header[k]);
    y420.insert(y420.end(), y, y + w * h);
    y420.insert(y420.end(), up420.begin(), up420.end());
    // Padded to whole rows: 4632 bytes over 48 rows round up to 97 per row, 4656 in all.
    y420.resize((y420.size() + h - 1) / h * h);
    std::vector<uint8_t> drawn420;
    ASSERT_NO_FATAL_FAILURE(Draw(kYUV420CodecSubType, y420, w, h, &drawn420));
    // Byte for byte, not within a tolerance: the two paths may differ in how they store the
    // planes, but not in upsampling or conversion.
    EXPECT_EQ(drawn, drawn420);
    double squared = 0;
    for (size_t p = 0; p < size_t(w) * h; ++p) {
        // Alpha is the first byte of a pixel and must be opaque; the error sum therefore starts at
        // component 1.
        ASSERT_EQ(drawn[4 * p], 0xFF);
        for (int k = 1; k < 4; ++k)
            squared += std::pow(double(drawn[4 * p + k]) - argb[4 * p + k], 2);
    }
    // The mean is over three components per pixel. The floor of 1e-9 keeps identical pictures from
    // dividing by zero and caps the result at about 138 dB.
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squared / (3.0 * w * h), 1e-9));
    // The figure is reported but has no limit, so the equality above is what decides the test.
    RecordProperty("psnr_syv9", std::to_string(psnr));
    std::printf("syv9 testsrc2: PSNR %.2f dB against ffmpeg\n", psnr);
}

// ffmpeg's 4:1:0 colour bars: within 2 of ffmpeg's conversion wherever ffmpeg's output is flat (each
// component within 1 of the pixel's) over a chroma block and its neighbours' reach.
TEST(YUV410Codec, ColourBarsAsFfmpegConvertsThem) {
    constexpr int16_t w = 256, h = 64;
    std::vector<uint8_t> drawn, argb, yuv;
    ASSERT_NO_FATAL_FAILURE(DrawFfmpegFrame("smptebars", w, h, &drawn, &argb, &yuv));
    int flat = 0;
    // Staying 4 pixels from each border keeps the 9 x 9 window below inside the picture.
    for (int v = 4; v + 4 < h; ++v)
        for (int x = 4; x + 4 < w; ++x) {
            const size_t at = (size_t(v) * w + x) * 4;
            bool same = true;
            // Each loop also tests same, so the first component that differs by more than 1 ends
            // the search for this pixel.
            for (int dy = -4; same && dy <= 4; ++dy)
                for (int dx = -4; same && dx <= 4; ++dx)
                    for (int k = 1; same && k < 4; ++k)
                        same = std::abs(argb[at + k] - argb[at + (dy * w + dx) * 4 + k]) <= 1;
            // Near an edge between bars the two chroma upsamplings may differ, so such pixels are
            // left out of the comparison.
            if (!same) continue;
            ++flat;
            for (int k = 1; k < 4; ++k)
                ASSERT_LE(std::abs(drawn[at + k] - argb[at + k]), 2) << x << "," << v << " " << k;
        }
    // Guards against a test that compares nothing: of the 248 * 56 = 13888 pixels visited, more
    // than 2000 have to be flat.
    EXPECT_GT(flat, 2000);
}
