// The graphics compressor component: its size and time answers, PreCompress, BandCompress's frames (header
// flags, bands placed one after another, the flush path's pieces and header rewrite, similarity, the size
// field's limit); and frames of ffmpeg's testsrc2 compressed as one compression sequence, key and
// difference frames, read back by ffmpeg to their source indices exactly, the key frames flagged in the
// movie as ffprobe lists them (also through vistrel encode).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/graphics/graphics_compressor.h"
#include "codecs/image/graphics/graphics_format.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/graphics_frames.h"
#include "tests/support/requirements.h"
#include "tests/support/still_decode.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/test_data.h"
#include "tools/video_movie.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vistrel::test::DrawGraphicsFrames;
using vistrel::test::ProbePackets;
using vistrel::test::ReadVideoSamples;
using vistrel::test::StillDescription;
using vistrel::test::VideoSamples;

std::string Fixture(const std::string& name) {
    return TestDataPath("/codecs/graphics/", name);
}

// Opens the default SMC compressor for a test; the caller owns the instance and must close it. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value, so after a
// failed open the caller gets a null instance and goes on.
ComponentInstance OpenCompressor() {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenADefaultComponent(kImageCompressorComponentType, kSMCCodecType, &ci), kErrNone);
    return ci;
}

TEST(GraphicsCompressor, SizeAndTimeAnswers) {
    ComponentInstance ci = OpenCompressor();
    // Rect is top, left, bottom, right. The expected sizes fit 4 header bytes plus, for each row
    // of n blocks, 16n + n/16 + 1 bytes with the division rounded down. 640 x 480 has 120 rows of
    // 160 blocks: 120 x (2560 + 10 + 1) + 4 = 308524. The last rectangle is 5 x 5 away from the
    // origin, so its extent counts, not its corner: two blocks each way, 33 bytes a row.
    const struct {
        Rect r;
        int32_t size;
    } sizes[] = {{{0, 0, 480, 640}, 308524}, {{0, 0, 1, 1}, 21}, {{10, 20, 15, 25}, 4 + 2 * 33}};
    for (const auto& k : sizes) {
        int32_t size = 0;
        ASSERT_EQ(ImageCodecGetMaxCompressionSize(ci, nullptr, &k.r, 8, 0, &size), kErrNone);
        EXPECT_EQ(size, k.size);
    }
    const Rect r{0, 0, 8, 8};
    EXPECT_EQ(ImageCodecGetMaxCompressionSize(ci, nullptr, &r, 8, 0, nullptr), kErrParam);
    // The qualities go in and come back changed: spatial 7 is raised to lossless, temporal 512
    // too, while temporal 0 has to stay 0. The time starts at 99 so that an answer of 0 proves it
    // was written.
    for (CodecQ temporal : {CodecQ{0}, CodecQ{512}}) {
        CodecQ spatial = 7, t = temporal;
        uint32_t time = 99;
        ASSERT_EQ(ImageCodecGetCompressionTime(ci, nullptr, &r, 8, &spatial, &t, &time), kErrNone);
        EXPECT_EQ(spatial, kCodecLosslessQuality);
        EXPECT_EQ(t, temporal == 0 ? 0u : kCodecLosslessQuality);
        EXPECT_EQ(time, 0u);
    }
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(ci, &info), kErrNone);
    EXPECT_EQ(CodecInfoCompressFlags(info) & 8u, 8u);
    EXPECT_EQ(CallComponentCanDo(ci, kImageCodecPreDecompressSelect), 0);
    CloseComponent(ci);
}

TEST(GraphicsCompressor, PreCompressTakesIndexedAndGreyEightBit) {
    for (const auto& [depth, status] : {std::pair<int16_t, VYStatus>{8, kErrNone}, {40, kErrNone}, {16, kErrParam},
                                        {32, kErrParam}, {36, kErrParam}}) {
        // A new instance for each depth keeps one answer from depending on the PreCompress before
        // it.
        ComponentInstance ci = OpenCompressor();
        ImageDescriptionHandle desc = StillDescription(kSMCCodecType, 16, 16, depth, 0, 0);
        CodecCapabilities caps{};
        CodecCompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        EXPECT_EQ(ImageCodecPreCompress(ci, &p), status) << depth;
        // The capabilities are checked just for accepted depths. Grey comes back as 40, not 8, and
        // bands go in steps of four lines, the height of a block.
        if (status == kErrNone) {
            EXPECT_EQ(caps.wantedPixelSize, depth);
            EXPECT_EQ(caps.extendWidth, 0);
            EXPECT_EQ(caps.bandMin, 4);
            EXPECT_EQ(caps.bandInc, 4);
        }
        CloseComponent(ci);
        DisposeHandle(desc);
    }
}

// One picture's bands through BandCompress, as the host hands them over.
struct Bands {
    // Members are initialised in the order they are declared, so the instance has to stay above
    // the globals pointer that is read from it. The pointer refers to the component's own storage
    // and must not be used after the destructor closes the instance.
    ComponentInstance ci = OpenCompressor();
    SMCGlobals* g = static_cast<SMCGlobals*>(GetComponentInstanceStorage(ci));
    int w, h;
    ImageDescriptionHandle desc;
    CodecCapabilities caps{};
    CodecCompressParams p{};
    Bytes buffer;
    // What a flush procedure was handed: (address offset in the buffer or -1 for none, count).
    std::vector<std::pair<long, int32_t>> flushes;
    Bytes flushed;  // the frame as the pieces build it
    size_t at = 0;  // where the next piece goes
    std::vector<int16_t> progress;

    Bands(int width, int height, int32_t bufferSize = -1) : w(width), h(height) {
        desc = StillDescription(kSMCCodecType, static_cast<int16_t>(w), static_cast<int16_t>(h), 8, 0, 0);
        p.imageDescription = desc;
        p.capabilities = &caps;
        // BandCompress is called on an instance that has been through PreCompress with this same
        // parameter block, so the description and capabilities must be set before this point.
        EXPECT_EQ(ImageCodecPreCompress(ci, &p), kErrNone);
        buffer.assign(bufferSize < 0 ? static_cast<size_t>(SMCMaxFrameBytes(SMCBlocksAcross(w), SMCBlocksDown(h)))
                                     : static_cast<size_t>(bufferSize),
                      0);
        // Asks for a heap block no larger than the buffer, so that a write past the end can be
        // noticed by a memory checker.
        buffer.shrink_to_fit();
    }
    ~Bands() {
        CloseComponent(ci);
        DisposeHandle(desc);
    }
    // Plays the part of a file being written. A piece with data is copied at the current position
    // and moves it on; a null pointer moves the position to n without writing. The subtraction
    // that records the offset needs data to point into this object's buffer.
    static VYStatus Flush(Ptr data, int32_t n, RefConType refCon) {
        auto* b = reinterpret_cast<Bands*>(refCon);
        b->flushes.push_back({data == nullptr ? -1 : reinterpret_cast<UInt8*>(data) - b->buffer.data(), n});
        if (data == nullptr) {
            b->at = static_cast<size_t>(n);  // go on writing at n
            return kErrNone;
        }
        // Grows the frame just when the piece reaches past its end. The header sent a second time
        // at position 0 therefore replaces the first four bytes and leaves the rows behind them in
        // place.
        if (b->flushed.size() < b->at + n) b->flushed.resize(b->at + n);
        std::memcpy(b->flushed.data() + b->at, data, static_cast<size_t>(n));
        b->at += static_cast<size_t>(n);
        return kErrNone;
    }
    static VYStatus Progress(int16_t message, Fixed, RefConType refCon) {
        reinterpret_cast<Bands*>(refCon)->progress.push_back(message);
        return kErrNone;
    }
    // The record keeps this object's address, so a Bands must not be moved or copied once a
    // procedure is installed.
    void UseFlush() { p.flushProcRecord = {Flush, reinterpret_cast<RefConType>(this)}; }
    void UseProgress() { p.progressProcRecord = {Progress, reinterpret_cast<RefConType>(this)}; }
    // Lines start..stop of `picture` (w bytes a row), against `previous` when given.
    VYStatus Band(const Bytes& picture, int start, int stop, const Bytes* previous = nullptr, int32_t frame = 0) {
        auto map = [&](const Bytes& px) {
            PixMap m{};
            m.baseAddr = reinterpret_cast<Ptr>(const_cast<UInt8*>(px.data()) + static_cast<size_t>(start) * w);
            m.rowBytes = w;
            m.bounds = Rect{0, 0, static_cast<int16_t>(stop - start), static_cast<int16_t>(w)};
            m.pixelSize = 8;
            return m;
        };
        p.srcPixMap = map(picture);
        p.prevPixMap = previous != nullptr ? map(*previous) : PixMap{};
        // Passing a previous picture is what turns temporal compression on; without one the
        // quality is 0 and the previous map is empty.
        p.temporalQuality = previous != nullptr ? 512 : 0;
        // Each band is given the buffer's start, not the place where the last one ended. The
        // component keeps its own running position between calls, so the bands of a frame must
        // come in order on one instance.
        p.data = reinterpret_cast<Ptr>(buffer.data());
        p.bufferSize = static_cast<int32_t>(buffer.size());
        p.frameNumber = frame;
        p.startLine = start;
        p.stopLine = stop;
        // A band that covers the whole height gets both the first and the last flag. The
        // first-frame flag depends on the frame number alone, so it is set on each band of frame
        // 0.
        p.conditionFlags = (start == 0 ? kCodecConditionFirstBand : 0) | (stop == h ? kCodecConditionLastBand : 0) |
                           (frame == 0 ? kCodecConditionFirstFrame : 0);
        return ImageCodecBandCompress(ci, &p);
    }
    // The description is stored big-endian, so the size is read through the loader and not as a
    // native integer.
    int32_t DataSize() const { return LoadBES32(reinterpret_cast<UInt8*>(*desc) + kIDDataSize); }
};

// A fixed generator, so the same seed gives the same picture on each run. The value is cut to a
// byte before the remainder is taken: seed 1 with 200 colours begins with 16838, whose low byte is
// 198, and 198 % 200 stays 198. With 256 colours the byte is kept whole.
Bytes Noise(int w, int h, uint32_t seed, int colours) {
    Bytes b(static_cast<size_t>(w) * h);
    for (auto& v : b)
        v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16) % colours;
    return b;
}

TEST(GraphicsCompressor, HeaderFlagsSayWhatTheFrameUsed) {
    const Bytes flat(16 * 8, 3), busy = Noise(16, 8, 1, 200);
    Bytes pairs(16 * 8);
    for (int i = 0; i < 16 * 8; ++i)
        pairs[i] = static_cast<uint8_t>(i % 16 < 8 ? (i % 2 ? 1 : 2) : (i % 2 ? 1 : 2));
    // The cases taken together separate three bits of the header's first byte. 0x40 appears when a
    // previous frame is given, 0x20 when no repeat was used and 0x80 when no block was skipped.
    // The picture compared with itself skips all its blocks without a repeat, hence 0x40 + 0x20 =
    // 0x60.
    const struct {
        const Bytes* picture;
        const Bytes* previous;
        uint8_t flags;
    } cases[] = {
        {&busy, nullptr, 0xA0},  // nothing repeated, nothing skipped
        {&pairs, nullptr, 0x80}, // repeats
        {&busy, &flat, 0xE0},    // against a previous frame, nothing alike
        {&busy, &busy, 0x60},    // everything skipped
        {&pairs, &flat, 0xC0},   // repeats, no skips
    };
    for (const auto& k : cases) {
        Bands b(16, 8);
        ASSERT_EQ(b.Band(*k.picture, 0, 8, k.previous), kErrNone);
        EXPECT_EQ(b.buffer[0], k.flags);
        // The low 24 bits under the flags hold the frame's size, header included, and must agree
        // with the size put in the image description.
        EXPECT_EQ(static_cast<int32_t>(LoadBE32(b.buffer.data()) & 0xFFFFFF), b.DataSize());
    }
}

TEST(GraphicsCompressor, SimilarityCountsTheSkippedBlocks) {
    // 160 x 120: 1200 blocks.
    const Bytes picture = Noise(160, 120, 7, 256);
    const struct {
        const Bytes* previous;
        Fixed similarity;
    } cases[] = {{&picture, 0x00FF0000}, {nullptr, 0}};
    for (const auto& k : cases) {
        Bands b(160, 120);
        // Thirty bands of one block row each, so the count of skipped blocks has to add up across
        // calls before the last band turns it into the similarity.
        for (int y = 0; y < 120; y += 4)
            ASSERT_EQ(b.Band(picture, y, y + 4, k.previous, 1), kErrNone);
        EXPECT_EQ(b.p.similarity, k.similarity);
    }
    // One block of 1200 skipped: 255 x 54 / 65536 is below 1.0, which it becomes.
    Bytes single = picture;
    // Exclusive-or with 0x0F changes any byte value, so no pixel outside the top left 4 x 4 block
    // equals the previous picture and exactly one block can be skipped.
    for (size_t i = 0; i < single.size(); ++i)
        if (!(i % 160 < 4 && i / 160 < 4)) single[i] ^= 0x0F;
    Bands b(160, 120);
    for (int y = 0; y < 120; y += 4)
        ASSERT_EQ(b.Band(single, y, y + 4, &picture, 1), kErrNone);
    // 65536 / 1200 is 54, and 255 x 54 = 13770 is about 0.21 in 16.16 fixed point. The floor of
    // 1.0 matters because CompressSequence below receives similarity as a whole byte and takes 0
    // to mean a key frame.
    EXPECT_EQ(b.p.similarity, 0x10000);
    // The raw counter shows that one block was skipped, which the raised similarity alone could
    // not tell.
    EXPECT_EQ(b.g->coder.skippedBlocks, 1u);
}

TEST(GraphicsCompressor, TwoBandsLieOneAfterTheOtherAndTheHeaderCountsBoth) {
    const Bytes picture = Noise(12, 8, 3, 6);
    Bands whole(12, 8), two(12, 8);
    ASSERT_EQ(whole.Band(picture, 0, 8), kErrNone);
    ASSERT_EQ(two.Band(picture, 0, 4), kErrNone);
    // The header is already filled in after the first band, with the size so far, although that
    // band was not the last.
    const int32_t afterFirst = static_cast<int32_t>(LoadBE32(two.buffer.data()) & 0xFFFFFF);
    ASSERT_EQ(two.Band(picture, 4, 8), kErrNone);
    EXPECT_EQ(two.DataSize(), whole.DataSize());
    EXPECT_GT(two.DataSize(), afterFirst);
    // Splitting the picture must leave no trace in the bytes, so whatever the coder remembers from
    // one row for the next has to survive between calls.
    EXPECT_EQ(0, std::memcmp(two.buffer.data(), whole.buffer.data(), static_cast<size_t>(whole.DataSize())));
}

TEST(GraphicsCompressor, AFlushBufferOfOneRowHandsOverEveryRowThenRewritesTheHeader) {
    const int w = 64, h = 16;  // row limit 16 x 16 + 1 + 1 = 258
    const Bytes picture = Noise(w, h, 5, 256);
    Bands whole(w, h);
    ASSERT_EQ(whole.Band(picture, 0, h), kErrNone);
    // Exactly the limit for one row of 16 blocks, so no second row fits and each has to be flushed
    // before the next is coded.
    Bands b(w, h, 258);
    b.UseFlush();
    b.UseProgress();
    ASSERT_EQ(b.Band(picture, 0, h), kErrNone);
    // The header, one piece a row, then no data and 0, the header again, no data and the size.
    ASSERT_EQ(b.flushes.size(), 1u + 4 + 3);
    EXPECT_EQ(b.flushes[0], std::make_pair(0L, 4));
    // 257 is one code byte and 16 blocks of 16 colour bytes, one less than the limit. Offset 0
    // each time shows that the buffer is used again from its start.
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(b.flushes[r].first, 0L) << "each row from the buffer's start";
        EXPECT_EQ(b.flushes[r].second, 257) << "a row of sixteen-colour runs";
    }
    // The frame's size is known after the last row, so the position goes back to 0, the four
    // header bytes are written again, and the position returns to the end, 4 + 4 x 257 = 1032.
    EXPECT_EQ(b.flushes[5], std::make_pair(-1L, 0));
    EXPECT_EQ(b.flushes[6], std::make_pair(0L, 4));
    EXPECT_EQ(b.flushes[7], std::make_pair(-1L, 4 + 4 * 257));
    EXPECT_EQ(b.DataSize(), whole.DataSize());
    EXPECT_EQ(b.flushed, Bytes(whole.buffer.begin(), whole.buffer.begin() + whole.DataSize()));
    EXPECT_EQ(b.progress.front(), kCodecProgressOpen);
    EXPECT_EQ(b.progress.back(), kCodecProgressClose);
    // One byte short of a row: -8966 before anything is handed over.
    Bands small(w, h, 257);
    small.UseFlush();
    // These rows would code to 257 bytes and fit, so it is the worst case of 258 that decides, not
    // the length a row turns out to have.
    EXPECT_EQ(small.Band(picture, 0, h), kErrCodecAborted);
    EXPECT_TRUE(small.flushes.empty());
}

TEST(GraphicsCompressor, FramesBeyondTheSizeFieldOrTheBufferAreRefused) {
    const Bytes picture = Noise(16, 8, 9, 256);
    // A buffer too small for the band's largest coding.
    Bands small(16, 8, 40);
    // A row of four blocks may take 4 x 16 + 1 = 65 bytes, more than the 40 given, and there is no
    // flush procedure to empty the buffer.
    EXPECT_EQ(small.Band(picture, 0, 8), kErrCodecAborted);
    // A frame whose bands would pass 16,777,215 bytes.
    Bands big(16, 8);
    // The first band runs normally so that the next call is a continuing band, without the
    // first-band flag.
    ASSERT_EQ(big.Band(picture, 0, 4), kErrNone);
    // Larger than the size field can express, so the refusal below cannot come from lack of room
    // in the buffer.
    big.buffer.resize(0x1000100);
    // Leaves 15 bytes before 0xFFFFFF, while the second row of four blocks may need 65.
    big.g->bytesSoFar = 0xFFFFF0;
    big.p.data = reinterpret_cast<Ptr>(big.buffer.data());
    EXPECT_EQ(big.Band(picture, 4, 8), kErrCodecAborted);
}

TEST(GraphicsCompressor, SourcesOtherThanEightBitAreRefused) {
    Bands b(8, 8);
    Bytes picture(8 * 8 * 2);
    // Filled in by hand because Band describes its pixels as 8-bit. The constructor's PreCompress
    // accepted a depth of 8, so the refusal has to come from BandCompress looking at the source
    // map itself.
    b.p.srcPixMap.pixelSize = 16;
    b.p.srcPixMap.baseAddr = reinterpret_cast<Ptr>(picture.data());
    b.p.srcPixMap.rowBytes = 16;
    b.p.srcPixMap.bounds = Rect{0, 0, 8, 8};
    b.p.data = reinterpret_cast<Ptr>(b.buffer.data());
    b.p.bufferSize = static_cast<int32_t>(b.buffer.size());
    b.p.stopLine = 8;
    b.p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand | kCodecConditionFirstFrame;
    EXPECT_EQ(ImageCodecBandCompress(b.ci, &b.p), kErrParam);
}

// ---- Through a compression sequence, read back by ffmpeg ----

struct Encoded {
    Bytes description;
    std::vector<VideoTrackFrame> frames;
};

// The frames (indices of a picture with the description's colour table) as one compression sequence.
Encoded CompressSequence(const VideoSamples& movie, const std::vector<Bytes>& indices, int16_t depth,
                         int32_t keyFrameRate) {
    Encoded e;
    const int16_t w = movie.width, h = movie.height;
    // The movie's description is copied into a handle because the colour table is fetched from
    // one.
    Handle source = NewHandle(static_cast<Size>(movie.description.size()));
    std::memcpy(*source, movie.description.data(), movie.description.size());
    CTabHandle table = nullptr;
    EXPECT_EQ(GetImageDescriptionCTable(source, &table), kErrNone);
    // Rows are padded to a multiple of 16 bytes, 13 to 16 and 641 to 656, so a compressor that
    // took the width for the row length would fail the comparison with the source.
    const int32_t rowBytes = (w + 15) & ~15;
    Bytes pixels(static_cast<size_t>(rowBytes) * h);
    // The world draws on the pixels vector instead of memory of its own. The vector must not be
    // resized while the world exists, and copying a frame into it changes what the next
    // CompressSequenceFrame reads.
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, h, w};
    EXPECT_EQ(VYNewGWorldFromPtr(&world, depth == 40 ? k8IndexedGrayPixelFormat : 8, &bounds,
                                 depth == 40 ? nullptr : table, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()),
                                 rowBytes),
              kErrNone);
    // Starts empty and is filled in by the sequence; its final length is read back with
    // GetHandleSize.
    Handle desc = NewHandle(0);
    ImageSequence seq = 0;
    int32_t max = 0;
    EXPECT_EQ(GetMaxCompressionSize(GetGWorldPixMap(world), &bounds, depth, kCodecNormalQuality, kSMCCodecType,
                                    AnyCodec(), &max),
              kErrNone);
    EXPECT_EQ(CompressSequenceBegin(&seq, GetGWorldPixMap(world), nullptr, &bounds, nullptr, depth, kSMCCodecType,
                                    AnyCodec(), kCodecNormalQuality, kCodecNormalQuality, keyFrameRate,
                                    depth == 40 ? nullptr : table, kCodecFlagUpdatePrevious, desc),
              kErrNone);
    Bytes data(static_cast<size_t>(max));
    for (const Bytes& frame : indices) {
        for (int y = 0; y < h; ++y)
            std::memcpy(&pixels[static_cast<size_t>(y) * rowBytes], &frame[static_cast<size_t>(y) * w], w);
        int32_t size = 0;
        uint8_t similarity = 0;
        EXPECT_EQ(CompressSequenceFrame(seq, GetGWorldPixMap(world), &bounds, kCodecFlagUpdatePrevious,
                                        reinterpret_cast<Ptr>(data.data()), &size, &similarity, nullptr),
                  kErrNone);
        // The bytes are copied out because the next frame reuses the data buffer. Each frame lasts
        // 100 units, and similarity 0, no block taken from the frame before, is what marks it as a
        // key frame.
        e.frames.push_back({Bytes(data.begin(), data.begin() + size), 100, similarity == 0});
    }
    CDSequenceEnd(seq);
    e.description.assign(reinterpret_cast<UInt8*>(*desc), reinterpret_cast<UInt8*>(*desc) + GetHandleSize(desc));
    DisposeHandle(desc);
    DisposeGWorld(world);
    DisposeCTable(table);
    DisposeHandle(source);
    return e;
}

// ffmpeg's 8-bit frames of a movie: the indices of each frame (its palette dropped).
std::vector<Bytes> FfmpegIndices(const std::string& path, int w, int h) {
    ScopedTempDir dir;
    const ToolRun r = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f rawvideo " +
                                 ShellQuoted(dir.Join("out.raw")));
    EXPECT_EQ(r.status, 0);
    const std::string all = ReadFileBytes(dir.Join("out.raw"));
    const size_t frame = static_cast<size_t>(w) * h;
    std::vector<Bytes> out;
    // Each raw frame is w x h index bytes followed by a palette of 256 four-byte entries, so 13 x
    // 10 steps by 130 + 1024 = 1154. An incomplete frame at the end is left out, which the caller
    // sees as a wrong count.
    for (size_t at = 0; at + frame + 1024 <= all.size(); at += frame + 1024)
        out.emplace_back(all.begin() + static_cast<ptrdiff_t>(at), all.begin() + static_cast<ptrdiff_t>(at + frame));
    return out;
}

TEST(GraphicsCompressor, SequencesReadBackInFfmpegToTheirSourceWithTheirKeyFrames) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    // Sizes such as 13 x 10 and 641 x 481 are not multiples of four, so their last blocks hang
    // over the right and bottom edges. A key frame rate of 0 asks for no regular key frames.
    const struct {
        const char* fixture;
        int16_t depth;
        int32_t keyFrameRate;
    } cases[] = {{"testsrc2_64x48.mov", 8, 5}, {"still_32x24.mov", 8, 0}, {"edge_13x10.mov", 8, 2},
                 {"edge_641x481.mov", 8, 0}, {"grey_32x24.mov", 40, 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fixture);
        const VideoSamples movie = ReadVideoSamples(Fixture(k.fixture));
        VYStatus status = kErrNone;
        const std::vector<Bytes> indices = DrawGraphicsFrames(movie, 8, 1, &status);
        ASSERT_EQ(status, kErrNone);
        const Encoded e = CompressSequence(movie, indices, k.depth, k.keyFrameRate);
        ASSERT_EQ(e.frames.size(), indices.size());
        ScopedTempDir dir;
        const std::string path = dir.Join("ours.mov");
        ASSERT_EQ(WriteVideoTrackMovie(path, e.description, 1000, e.frames, movie.width, movie.height), kErrNone);
        const std::vector<Bytes> back = FfmpegIndices(path, movie.width, movie.height);
        // The counts must match before the loop, which indexes both lists by the same number.
        ASSERT_EQ(back.size(), indices.size());
        int differences = 0;
        for (size_t f = 0; f < back.size(); ++f) {
            EXPECT_EQ(back[f], indices[f]) << "frame " << f;
            differences += e.frames[f].sync ? 0 : 1;
        }
        // A movie of one or two frames need not contain a difference frame, so it is not held to
        // this.
        if (movie.samples.size() > 2) {
            EXPECT_GT(differences, 0) << "some frames are difference frames";
        }
        const auto packets = ProbePackets(path);
        ASSERT_EQ(packets.size(), e.frames.size());
        for (size_t f = 0; f < packets.size(); ++f) {
            EXPECT_EQ(packets[f].key, e.frames[f].sync) << "frame " << f;
            EXPECT_EQ(packets[f].size, static_cast<int64_t>(e.frames[f].data.size()));
            // The test for a rate above 0 also guards the remainder from a division by zero. At
            // rate 5, frames 0, 5 and 10 must be key frames; others may be too, when nothing in
            // them could be skipped.
            if (k.keyFrameRate > 0 && f % k.keyFrameRate == 0) {
                EXPECT_TRUE(e.frames[f].sync) << "frame " << f;
            }
        }
    }
}

TEST(GraphicsCompressor, TheToolsSequencesFlagTheirKeyFrames) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string out = dir.Join("seq.mov");
    const ToolRun r = RunVistrel("encode " + ShellQuoted(Fixture("testsrc2_64x48.mov")) + " " + ShellQuoted(out) +
                                     " --codec smc --depth 8 --temporal-quality 512 --key-frame-rate 4",
                                 true);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto packets = ProbePackets(out);
    // Stops here on a wrong count, since packets[1] is read below. With a rate of 4 the twelve
    // packets must have keys at 0, 4 and 8.
    ASSERT_EQ(packets.size(), 12u);
    for (size_t f = 0; f < packets.size(); f += 4)
        EXPECT_TRUE(packets[f].key) << f;
    EXPECT_FALSE(packets[1].key);
    // Without a temporal quality every frame stands alone and the movie has no sync-sample table.
    const std::string plain = dir.Join("plain.mov");
    ASSERT_EQ(RunVistrel("encode " + ShellQuoted(Fixture("testsrc2_64x48.mov")) + " " + ShellQuoted(plain) +
                         " --codec smc")
                  .status,
              0);
    for (const auto& p : ProbePackets(plain))
        EXPECT_TRUE(p.key);
    // In a QuickTime movie a track without this table has all its samples taken as sync samples,
    // which is how ffprobe comes to list them as keys.
    EXPECT_EQ(ReadFileBytes(plain).find("stss"), std::string::npos);
    // A key frame rate without a temporal quality is refused, with exit status 2.
    EXPECT_EQ(RunVistrel("encode " + ShellQuoted(Fixture("testsrc2_64x48.mov")) + " " + ShellQuoted(plain) +
                         " --codec smc --key-frame-rate 3")
                  .status,
              2);
}

}  // namespace
