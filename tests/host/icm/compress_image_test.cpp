// One-shot compression through the test compressors on ffmpeg-made frames: bands and condition flags in
// order, the description, the source brought to the codec's format (against ffmpeg's own conversion),
// buffers too small with and without a flush procedure, codecs that report sizes past their buffer, and the
// similarity question.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/compress_fixture.h"
#include "tests/support/test_compressors.h"

namespace {

using namespace vistrel::test;

constexpr int W = CompressFrames::kWidth, H = CompressFrames::kHeight;

// Compares the live component instances, handles and pointers before and after each test, so a
// compression that leaks one of them fails the test that ran it.
class CompressImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTestCompressors();
        GetMainDevice();  // made on first use and kept
        // The codecs and frames members are built before SetUp runs, so what they allocate is
        // already in these counts.
        instances_ = LiveComponentInstanceCount();
        handles_ = LiveHandleCount();
        ptrs_ = LivePtrCount();
    }
    // Runs after the test body's locals, such as its worlds, are destroyed and before the
    // fixture's members are. What still differs from the counts of SetUp was left behind by the
    // test body, so tests must dispose of their handles and close their instances.
    void TearDown() override {
        ResetTestCompressors();
        EXPECT_EQ(LiveComponentInstanceCount(), instances_);
        EXPECT_EQ(LiveHandleCount(), handles_);
        EXPECT_EQ(LivePtrCount(), ptrs_);
    }
    RegisteredTestCompressors codecs_;
    CompressFrames frames_;
    size_t instances_ = 0, handles_ = 0, ptrs_ = 0;
};

// A buffer with guard bytes after it, which must stay untouched.
struct GuardedBuffer {
    // The size added to the guard is the parameter, not the member of the same name. That matters
    // because bytes is declared first and so is initialized before the member size has a value.
    explicit GuardedBuffer(size_t size) : bytes(size + kGuard, 0xA5), size(size) {}
    Ptr data() { return reinterpret_cast<Ptr>(bytes.data()); }
    // Looks past the usable size only; what the codec wrote inside the buffer is the test's own
    // business.
    bool GuardIntact() const {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != 0xA5) return false;
        return true;
    }
    // An overrun of up to this many bytes stays inside the vector's storage, where it shows as
    // changed guard bytes.
    static constexpr size_t kGuard = 64;
    std::vector<uint8_t> bytes;
    size_t size;
};

// Bands are cut from a frame of 32 rows. A minimum of 10 with increment 16 becomes 16 and gives
// two bands; with increment 0 it stays 10 and gives three bands of 10 rows and a last one of 2. A
// minimum of 0, or one of 40 that exceeds the frame, gives a single band.
TEST_F(CompressImageTest, BandsAndConditionFlagsInOrder) {
    struct Case {
        const char* what;
        int16_t bandMin, bandInc;
        std::vector<std::pair<int, int>> bands;
    };
    const Case cases[] = {
        {"bands of 16 rows", 16, 16, {{0, 16}, {16, 32}}},
        {"the minimum rounded up to the increment", 10, 16, {{0, 16}, {16, 32}}},
        {"the last band takes the rest", 10, 0, {{0, 10}, {10, 20}, {20, 30}, {30, 32}}},
        {"no minimum: one band", 0, 0, {{0, 32}}},
        {"a minimum covering the frame: one band", 40, 8, {{0, 32}}},
    };
    auto world = frames_.World(3, W * 4 + 12);  // padded rows: the codec sees the packed frame all the same
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ResetTestCompressors();
        TestCompressors().behaviour.bandMin = k.bandMin;
        TestCompressors().behaviour.bandInc = k.bandInc;
        // Starts empty; the compression sizes it and fills it in, and the data size is read from
        // it below.
        Handle desc = NewHandle(0);
        std::vector<uint8_t> data(CompressFrames::kFrameBytes);
        ASSERT_EQ(FCompressImage(world->pm(), nullptr, 32, kCodecHighQuality, kCopyCodecType, AnyCodec(),
                                 nullptr, 0, 0, nullptr, nullptr, desc, reinterpret_cast<Ptr>(data.data())),
                  kErrNone);
        // The bands' output lies one after another in the buffer, so together they equal the
        // packed frame without the 12 bytes of row padding.
        EXPECT_EQ(std::memcmp(data.data(), frames_.Frame(3), data.size()), 0);
        EXPECT_EQ(LoadBES32(*desc + kIDDataSize), static_cast<int32_t>(data.size()));
        std::vector<CompressorCall> calls = CompressorCalls();
        // One prepare call comes before the bands, so the case of four bands records five calls.
        ASSERT_EQ(calls.size(), k.bands.size() + 1);
        EXPECT_TRUE(calls[0].preCompress);
        for (size_t i = 0; i < k.bands.size(); ++i) {
            const CompressorCall& c = calls[i + 1];
            EXPECT_EQ(c.startLine, k.bands[i].first);
            EXPECT_EQ(c.stopLine, k.bands[i].second);
            // The codec is handed a source as high as its band, not the whole frame, while the
            // start and stop lines are still counted from the top of the frame.
            EXPECT_EQ(c.sourceHeight, k.bands[i].second - k.bands[i].first);
            EXPECT_EQ(c.sourceWidth, W);
            // A one-shot compression is a first frame throughout, so that flag is on each band. Of
            // four bands the first adds the first-band flag, the middle two add nothing and the
            // last adds the last-band flag; a single band carries both.
            const int32_t expected = kCodecConditionFirstFrame | (i == 0 ? kCodecConditionFirstBand : 0) |
                                     (i + 1 == k.bands.size() ? kCodecConditionLastBand : 0);
            EXPECT_EQ(c.conditionFlags, expected) << "band " << i;
            EXPECT_EQ(c.spatialQuality, kCodecHighQuality);
            EXPECT_EQ(c.frameNumber, 0);
        }
        DisposeHandle(desc);
    }
}

TEST_F(CompressImageTest, TheDescriptionDescribesTheImage) {
    auto world = frames_.World(0);
    Handle desc = NewHandle(0);
    std::vector<uint8_t> data(CompressFrames::kFrameBytes);
    // 32 pixels wide and 16 rows high, hence a data size of 32 * 16 * 4 = 2048 bytes. The first
    // pixel compressed is the one at row 4, column 8 of the frame.
    const Rect part{4, 8, 20, 40};  // top, left, bottom, right
    // The short form takes neither a depth nor a codec choice; the description is still expected
    // to report a depth of 32.
    ASSERT_EQ(CompressImage(world->pm(), &part, kCodecNormalQuality, kCopyCodecType, desc,
                            reinterpret_cast<Ptr>(data.data())),
              kErrNone);
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(desc, &f), kErrNone);
    EXPECT_EQ(f.cType, kCopyCodecType);
    EXPECT_EQ(f.width, 32);
    EXPECT_EQ(f.height, 16);
    EXPECT_EQ(f.depth, 32);
    EXPECT_EQ(f.vendor, kTestCodecVendor);
    EXPECT_EQ(f.version, 2);
    EXPECT_EQ(f.revisionLevel, 7);
    EXPECT_EQ(f.spatialQuality, kCodecNormalQuality);
    EXPECT_EQ(f.dataSize, 32 * 16 * 4);
    EXPECT_EQ(f.clutID, -1);
    // The name is stored with a length byte first, so the characters start at the second byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.name + 1), f.name[0]), "Test Copy");
    // The part of the frame, row by row.
    for (int v = 0; v < 16; ++v)
        EXPECT_EQ(std::memcmp(data.data() + v * 32 * 4, frames_.Frame(0) + ((v + 4) * W + 8) * 4, 32 * 4), 0);
    DisposeHandle(desc);
}

TEST_F(CompressImageTest, TheSourceReachesTheCodecInTheFormatItAsks) {
    // Asked for 16 bits, the codec gets ffmpeg's own conversion of the frame to big-endian 5-5-5.
    TestCompressors().behaviour.wantedPixelSize = 16;
    auto world = frames_.World(5);
    Handle desc = NewHandle(0);
    // Two bytes per pixel instead of four, so half a frame's bytes are enough.
    std::vector<uint8_t> data(CompressFrames::kFrameBytes / 2);
    ASSERT_EQ(FCompressImage(world->pm(), nullptr, 16, kCodecNormalQuality, kCopyCodecType, AnyCodec(),
                             nullptr, 0, 0, nullptr, nullptr, desc, reinterpret_cast<Ptr>(data.data())),
              kErrNone);
    // The comparison is exact, so the conversion has to match ffmpeg's bit for bit, rounding
    // included.
    EXPECT_EQ(std::memcmp(data.data(), frames_.Frame555(5), data.size()), 0);
    // The last recorded call is a band, not the prepare call, so this is the format the pixels
    // really arrived in.
    EXPECT_EQ(CompressorCalls().back().sourceFormat, k16BE555PixelFormat);
    DisposeHandle(desc);
}

// Extension and scaling differ in what they do to the description: extra columns and rows are an
// affair between the host and the codec and leave the size alone, while a scaled image is
// described at its new size.
TEST_F(CompressImageTest, ExtensionRepeatsTheEdgesAndScalingResizesTheDescription) {
    auto world = frames_.World(2);
    {
        TestCompressors().behaviour.extendWidth = 3;
        TestCompressors().behaviour.extendHeight = 2;
        // Raises the codec's largest frame from W * H pixels to the extended (W + 3) * (H + 2).
        // The call below passes a buffer size of 0, which stands for that largest frame, so
        // without the slack the extended image would not fit.
        TestCompressors().behaviour.maxSizeSlack = (W + 3) * (H + 2) * 4 - W * H * 4;
        Handle desc = NewHandle(0);
        std::vector<uint8_t> data(static_cast<size_t>((W + 3) * (H + 2) * 4));
        ASSERT_EQ(FCompressImage(world->pm(), nullptr, 32, 0, kCopyCodecType, AnyCodec(), nullptr, 0, 0,
                                 nullptr, nullptr, desc, reinterpret_cast<Ptr>(data.data())),
                  kErrNone);
        const uint8_t* f = frames_.Frame(2);
        for (int v = 0; v < H + 2; ++v) {
            // Clamping gives the expected source pixel: with 32 rows, output rows 32 and 33 both
            // repeat row 31, and the three extra columns repeat column W - 1 in the same way.
            const int sv = std::min(v, H - 1);
            for (int h = 0; h < W + 3; ++h) {
                const int sh = std::min(h, W - 1);
                ASSERT_EQ(std::memcmp(data.data() + (v * (W + 3) + h) * 4, f + (sv * W + sh) * 4, 4), 0)
                    << v << "," << h;
            }
        }
        ImageDescriptionFields fields{};
        ASSERT_EQ(GetImageDescriptionFields(desc, &fields), kErrNone);
        EXPECT_EQ(fields.width, W);  // the description keeps the image's own size
        EXPECT_EQ(fields.height, H);
        DisposeHandle(desc);
    }
    {
        // Clears the extension set by the block above, which would otherwise apply to this
        // compression as well.
        ResetTestCompressors();
        TestCompressors().behaviour.scaleToWidth = W / 2;
        TestCompressors().behaviour.scaleToHeight = H / 2;
        Handle desc = NewHandle(0);
        std::vector<uint8_t> data(CompressFrames::kFrameBytes);
        ASSERT_EQ(FCompressImage(world->pm(), nullptr, 32, 0, kCopyCodecType, AnyCodec(), nullptr, 0, 0,
                                 nullptr, nullptr, desc, reinterpret_cast<Ptr>(data.data())),
                  kErrNone);
        ImageDescriptionFields fields{};
        ASSERT_EQ(GetImageDescriptionFields(desc, &fields), kErrNone);
        EXPECT_EQ(fields.width, W / 2);
        EXPECT_EQ(fields.height, H / 2);
        // Half the width and half the height leave a quarter of the frame's bytes.
        EXPECT_EQ(fields.dataSize, W / 2 * H / 2 * 4);
        // Halved by nearest pixel: the source pixel under each pixel's centre, (2h + 1, 2v + 1).
        for (int v = 0; v < H / 2; ++v)
            for (int h = 0; h < W / 2; ++h)
                EXPECT_EQ(std::memcmp(data.data() + (v * W / 2 + h) * 4,
                                      frames_.Frame(2) + ((2 * v + 1) * W + 2 * h + 1) * 4, 4),
                          0);
        DisposeHandle(desc);
    }
}

// A flush procedure gathering what it is handed, the way a caller writing a file would.
struct Gathered {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    int calls = 0;
};

// Null data means a seek, with count as the absolute position; otherwise count bytes are written
// at the current position, which then moves on. After a seek to 1000, a write of 500 bytes leaves
// the position at 1500.
VYStatus Gather(Ptr data, int32_t count, RefConType refCon) {
    auto* g = reinterpret_cast<Gathered*>(refCon);
    // Seeks are counted along with writes, so a test can put a lower bound on this number but not
    // an exact value.
    ++g->calls;
    if (data == nullptr) {
        g->position = static_cast<size_t>(count);
        return kErrNone;
    }
    // The vector only grows, so a write after seeking back replaces bytes in place and keeps those
    // behind them.
    if (g->bytes.size() < g->position + static_cast<size_t>(count)) g->bytes.resize(g->position + count);
    std::memcpy(g->bytes.data() + g->position, data, static_cast<size_t>(count));
    g->position += static_cast<size_t>(count);
    return kErrNone;
}

// A small buffer is an error without a flush procedure and works with one. The two misbehaving
// cases have the codec claim more bytes than its buffer holds, once as the final data size and
// once as a flushed piece; the host must answer with an error and not trust the number.
TEST_F(CompressImageTest, BuffersTooSmallWithAndWithoutAFlushProcedure) {
    auto world = frames_.World(7);
    struct Case {
        const char* what;
        size_t buffer;
        bool flush;
        bool lie;
        bool flushPast;
        VYStatus expected;
    };
    const Case cases[] = {
        {"no flush: the compressor refuses", 1000, false, false, false, kErrParam},
        {"with flush: pieces of the buffer's size", 1000, true, false, false, kErrNone},
        {"with flush: a buffer of one row", W * 4, true, false, false, kErrNone},
        {"a data size past the buffer", CompressFrames::kFrameBytes, false, true, false, kErrCodecBadData},
        {"a piece past the buffer", 1000, true, false, true, kErrCodecBadData},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Recorded calls and behaviour from the previous case must not leak into this one, so the
        // switches are set after the reset.
        ResetTestCompressors();
        TestCompressors().behaviour.lieAboutSize = k.lie;
        TestCompressors().behaviour.flushPastBuffer = k.flushPast;
        GuardedBuffer buffer(k.buffer);
        Gathered gathered;
        // The refcon carries the address of this case's Gathered, which Gather casts back.
        ICMFlushProcRecord flush{Gather, reinterpret_cast<RefConType>(&gathered)};
        Handle desc = NewHandle(0);
        const VYStatus err = FCompressImage(world->pm(), nullptr, 32, 0, kCopyCodecType, AnyCodec(), nullptr, 0,
                                         static_cast<int32_t>(k.buffer), k.flush ? &flush : nullptr, nullptr,
                                         desc, buffer.data());
        EXPECT_EQ(err, k.expected);
        // Checked for the refused cases too, since a false size must not lead to a write past the
        // buffer either.
        EXPECT_TRUE(buffer.GuardIntact());
        if (k.expected == kErrNone) {
            // ASSERT, because the comparison after it reads as many bytes as were gathered.
            ASSERT_EQ(gathered.bytes.size(), CompressFrames::kFrameBytes);
            EXPECT_EQ(std::memcmp(gathered.bytes.data(), frames_.Frame(7), gathered.bytes.size()), 0);
            // The data size is that of the whole image, not of the last piece flushed.
            EXPECT_EQ(LoadBES32(*desc + kIDDataSize), static_cast<int32_t>(CompressFrames::kFrameBytes));
            // With a buffer of one row, a frame of 32 rows needs at least 32 calls.
            EXPECT_GE(gathered.calls, static_cast<int>(CompressFrames::kFrameBytes / k.buffer));
        }
        DisposeHandle(desc);
    }
}

TEST_F(CompressImageTest, BufferSizeZeroMeansTheCompressorsLargestFrame) {
    TestCompressors().behaviour.maxSizeSlack = 100;
    auto world = frames_.World(1);
    Handle desc = NewHandle(0);
    // A size of 0 tells the host that the buffer holds the compressor's largest frame, so the
    // slack of 100 bytes has to be allocated here as well.
    std::vector<uint8_t> data(CompressFrames::kFrameBytes + 100);
    ASSERT_EQ(FCompressImage(world->pm(), nullptr, 32, 0, kCopyCodecType, AnyCodec(), nullptr, 0, 0, nullptr,
                             nullptr, desc, reinterpret_cast<Ptr>(data.data())),
              kErrNone);
    // The codec is told the resolved size, not the 0 that was passed in.
    EXPECT_EQ(CompressorCalls().back().bufferSize, static_cast<int32_t>(CompressFrames::kFrameBytes + 100));
    int32_t size = 0;
    const Rect all{0, 0, CompressFrames::kHeight, CompressFrames::kWidth};
    EXPECT_EQ(GetMaxCompressionSize(world->pm(), &all, 32, 0, kCopyCodecType, AnyCodec(), &size), kErrNone);
    EXPECT_EQ(size, static_cast<int32_t>(CompressFrames::kFrameBytes + 100));
    // A compressor promising a negative size is not believed, by the question or by a compression.
    TestCompressors().behaviour.maxSizeSlack = -static_cast<int32_t>(CompressFrames::kFrameBytes) - 1;
    // The slack is now one byte more than the frame, taken negatively, so the compressor answers
    // -1.
    EXPECT_EQ(GetMaxCompressionSize(world->pm(), &all, 32, 0, kCopyCodecType, AnyCodec(), &size),
              kErrCodecBadData);
    // The earlier question left a valid size in this variable, so 0 shows that the refusal cleared
    // it.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(FCompressImage(world->pm(), nullptr, 32, 0, kCopyCodecType, AnyCodec(), nullptr, 0, 0, nullptr,
                             nullptr, desc, reinterpret_cast<Ptr>(data.data())),
              kErrCodecBadData);
    DisposeHandle(desc);
}

// A caller can pass an instance it has already opened where a compressor component is expected, by
// a cast. The host then compresses through that instance and leaves closing it to the caller.
TEST_F(CompressImageTest, AConfiguredInstanceIsUsedAndLeftOpen) {
    ComponentInstance configured = nullptr;
    ASSERT_EQ(OpenAComponent(codecs_.copy, &configured), kErrNone);
    // Taken with the configured instance already open, so an equal count afterwards means that it
    // was not closed and that no second one was left open.
    const size_t open = LiveComponentInstanceCount();
    auto world = frames_.World(4);
    Handle desc = NewHandle(0);
    std::vector<uint8_t> data(CompressFrames::kFrameBytes);
    ASSERT_EQ(FCompressImage(world->pm(), nullptr, 32, 0, kCopyCodecType,
                             reinterpret_cast<CompressorComponent>(configured), nullptr, 0, 0, nullptr,
                             nullptr, desc, reinterpret_cast<Ptr>(data.data())),
              kErrNone);
    EXPECT_TRUE(IsValidComponentInstance(configured));
    EXPECT_EQ(LiveComponentInstanceCount(), open);
    // An instance of another codec type is no compressor of this one.
    EXPECT_EQ(FCompressImage(world->pm(), nullptr, 32, 0, kTemporalCodecType,
                             reinterpret_cast<CompressorComponent>(configured), nullptr, 0, 0, nullptr,
                             nullptr, desc, reinterpret_cast<Ptr>(data.data())),
              kErrNoCodec);
    // Still the test's to close after both calls; left open, it would fail the instance count in
    // TearDown.
    CloseComponent(configured);
    DisposeHandle(desc);
}

TEST_F(CompressImageTest, BadArgumentsAreRefused) {
    auto world = frames_.World(0);
    Handle desc = NewHandle(0);
    std::vector<uint8_t> data(CompressFrames::kFrameBytes);
    Ptr buffer = reinterpret_cast<Ptr>(data.data());
    // One rectangle ends a single row below the frame; the other has equal top and bottom, so it
    // is 6 pixels wide but has no rows.
    const Rect outside{0, 0, H + 1, W}, empty{4, 4, 4, 10};
    struct Case {
        const char* what;
        PixMapHandle src;
        const Rect* rect;
        CodecType type;
        Handle desc;
        Ptr data;
        VYStatus expected;
    };
    // Each case spoils one argument and keeps the others valid, so the expected error can be
    // traced to that argument. An unknown type gets an error of its own, distinct from the one for
    // bad parameters.
    const Case cases[] = {
        {"no source", nullptr, nullptr, kCopyCodecType, desc, buffer, kErrParam},
        {"no description", world->pm(), nullptr, kCopyCodecType, nullptr, buffer, kErrParam},
        {"no buffer", world->pm(), nullptr, kCopyCodecType, desc, nullptr, kErrParam},
        {"a rectangle past the source", world->pm(), &outside, kCopyCodecType, desc, buffer, kErrParam},
        {"an empty rectangle", world->pm(), &empty, kCopyCodecType, desc, buffer, kErrParam},
        {"no compressor of the type", world->pm(), nullptr, FourCC("none"), desc, buffer, kErrNoCodec},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(CompressImage(k.src, k.rect, 0, k.type, k.desc, k.data), k.expected);
    }
    DisposeHandle(desc);
}

TEST_F(CompressImageTest, SimilarityIsAskedOfTheCodec) {
    auto world = frames_.World(6);
    Handle desc = NewHandle(0);
    // Room for one leading byte and then, for each row, one byte and the full row of pixels.
    std::vector<uint8_t> data(1 + H * (1 + W * 4));
    ASSERT_EQ(
        CompressImage(world->pm(), nullptr, 0, kTemporalCodecType, desc, reinterpret_cast<Ptr>(data.data())),
        kErrNone);
    // Starts at a value that neither comparison below would accept as a full match, and the exact
    // check after the call shows that it was replaced.
    Fixed similarity = -1;
    ASSERT_EQ(GetSimilarity(world->pm(), nullptr, desc, reinterpret_cast<Ptr>(data.data()), &similarity),
              kErrNone);
    // A Fixed has 16 fraction bits, so this is 255.0, the answer for a source identical to the
    // compressed image.
    EXPECT_EQ(similarity, 255 << 16);
    auto other = frames_.World(0);  // the moving part changed some rows
    ASSERT_EQ(GetSimilarity(other->pm(), nullptr, desc, reinterpret_cast<Ptr>(data.data()), &similarity),
              kErrNone);
    // Frame 0 is compared with the data of frame 6, so the value has to fall below a full match;
    // the exact figure is left to the codec.
    EXPECT_LT(similarity, 255 << 16);
    // A codec type whose codecs do not answer.
    Handle copyDesc = NewHandle(0);
    std::vector<uint8_t> copied(CompressFrames::kFrameBytes);
    ASSERT_EQ(CompressImage(world->pm(), nullptr, 0, kCopyCodecType, copyDesc,
                            reinterpret_cast<Ptr>(copied.data())),
              kErrNone);
    // The codec's lack of an answer reaches the caller as an error, which keeps it apart from a
    // low similarity.
    EXPECT_EQ(
        GetSimilarity(world->pm(), nullptr, copyDesc, reinterpret_cast<Ptr>(copied.data()), &similarity),
        kErrCodecUnimplemented);
    DisposeHandle(copyDesc);
    DisposeHandle(desc);
}

}  // namespace
