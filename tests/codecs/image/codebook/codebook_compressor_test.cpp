// The codebook video compressor as a component: its answers, PreCompress, BandCompress with flush and
// progress procedures, key frames on scene changes; and as the host drives it, frames of ffmpeg's testsrc2
// compressed as sequences at depths 24, 40 and 8, read by ffmpeg's own decoder exactly as by ours, their
// PSNR to the source rising with the quality, the tool's data rate, 'yuvs' sources beside their rgb24
// conversion, and random small sources read back by our decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/codebook/codebook_compress.h"
#include "codecs/image/codebook/codebook_format.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/graphics_frames.h"
#include "tests/support/requirements.h"
#include "tests/support/sanitizers.h"
#include "tests/support/still_decode.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tools/video_movie.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::DrawFramesInTurn;
using vistrel::test::DrawGraphicsFrames;
using vistrel::test::PaletteOfDescription;
using vistrel::test::ProbePackets;
using vistrel::test::StillDescription;
using vistrel::test::VideoSamples;

// Starts the library and opens the default compressor for this codec type. A failure is only
// recorded, and the instance then stays null, so a caller has to check it; whoever receives it
// closes it with CloseComponent.
ComponentInstance OpenCompressor() {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenADefaultComponent(kImageCompressorComponentType, kVQCodecType, &ci), kErrNone);
    return ci;
}

TEST(CodebookCompressor, ComponentAnswers) {
    ComponentInstance ci = OpenCompressor();
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(GetComponentVersion(ci), 0x0003001E);
    for (SInt16 s : {SInt16{-1}, SInt16{-2}, SInt16{-3}, SInt16{-4}, SInt16{0}, SInt16{1}, SInt16{2}, SInt16{3},
                     SInt16{4}, SInt16{7}})
        EXPECT_EQ(CallComponentCanDo(ci, s), 1) << s;
    // CanDo and the call itself have to agree: a selector answered with 0 must also come back as
    // kErrBadComponentSelector when it is called.
    for (SInt16 s : {SInt16{5}, SInt16{6}, SInt16{8}, SInt16{0x200}}) {
        EXPECT_EQ(CallComponentCanDo(ci, s), 0) << s;
        EXPECT_EQ(CallComponent(ci, s), kErrBadComponentSelector) << s;
    }
    EXPECT_EQ(ImageCodecGetCodecInfo(ci, nullptr), kErrParam);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(ci, &info), kErrNone);
    // All three start out nonzero, so the checks can tell a value left alone (300 and 200) from
    // one that was written (9 becomes 0).
    CodecQ spatial = 300, temporal = 200;
    uint32_t time = 9;
    const Rect r{0, 0, 120, 160};
    EXPECT_EQ(ImageCodecGetCompressionTime(ci, nullptr, &r, 24, &spatial, &temporal, &time), kErrNone);
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(spatial, 300u);
    EXPECT_EQ(temporal, 200u);
    // Rect runs top, left, bottom, right, so {0, 0, 5, 6} is 6 wide and 5 high and is charged as
    // 8x8. An empty rectangle still costs one 4x4 block.
    const struct {
        Rect r;
        int64_t size;
    } sizes[] = {{{0, 0, 480, 640}, VQMaxFrameBytes(640, 480)}, {{0, 0, 5, 6}, VQMaxFrameBytes(8, 8)},
                 {{0, 0, 0, 0}, VQMaxFrameBytes(4, 4)}};
    for (const auto& k : sizes) {
        int32_t size = 0;
        ASSERT_EQ(ImageCodecGetMaxCompressionSize(ci, nullptr, &k.r, 24, 0, &size), kErrNone);
        EXPECT_EQ(size, k.size);
    }
    CloseComponent(ci);
}

TEST(CodebookCompressor, PreCompressExtendsToWholeBlocksAndKeepsOnlyPackedYUVSources) {
    // The extension is what is missing to the next multiple of 4: 13x9 needs 3 and 3 to reach
    // 16x12, and a width of 0 is raised to 4. 'yuvs' and 'yuvu' keep their type with a wanted size
    // of 0; the other sources, '2vuy' among them, are asked for as 32-bit.
    const struct {
        int16_t width, height;
        OSType source;
        int16_t extendWidth, extendHeight;
        OSType wantedType;
        int16_t wantedSize;
    } cases[] = {{0, 6, 32, 4, 2, 0, 32},
                 {6, 8, k32ARGBPixelFormat, 2, 0, 0, 32},
                 {320, 240, FourCC("yuvs"), 0, 0, FourCC("yuvs"), 0},
                 {13, 9, FourCC("yuvu"), 3, 3, FourCC("yuvu"), 0},
                 {16, 16, FourCC("2vuy"), 0, 0, 0, 32},
                 {16, 16, 16, 0, 0, 0, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.source);
        ComponentInstance ci = OpenCompressor();
        ImageDescriptionHandle desc = StillDescription(kVQCodecType, c.width, c.height, 24, 0, 0);
        CodecCapabilities caps{};
        CodecCompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.srcPixMap.pixelFormat = c.source;
        ASSERT_EQ(ImageCodecPreCompress(ci, &p), kErrNone);
        EXPECT_EQ(caps.extendWidth, c.extendWidth);
        EXPECT_EQ(caps.extendHeight, c.extendHeight);
        EXPECT_EQ(p.wantedSourcePixelType, c.wantedType);
        EXPECT_EQ(caps.wantedPixelSize, c.wantedSize);
        // The band is the whole extended picture, so the host hands a frame over in one piece:
        // height 6 with an extension of 2 gives a band of 8 lines.
        EXPECT_EQ(caps.bandMin, c.height + c.extendHeight);
        EXPECT_EQ(caps.bandInc, caps.bandMin);
        CloseComponent(ci);
        DisposeHandle(desc);
    }
}

// One whole frame at a time through BandCompress, as the host hands it over.
struct Frames {
    // The member initialiser opens the component before the constructor's body runs, which already
    // needs it for PreCompress.
    ComponentInstance ci = OpenCompressor();
    int w, h;
    ImageDescriptionHandle desc;
    CodecCapabilities caps{};
    CodecCompressParams p{};
    Bytes buffer;
    // Holds the address and size given to each flush call, not a copy of the data. The addresses
    // are meant to be compared with the buffer's, which must not be reallocated in between.
    std::vector<std::pair<const UInt8*, int32_t>> flushes;
    VYStatus flushAnswer = kErrNone;
    // Updates are counted from 0, so a stopAfter of -1 matches none of them and the compression
    // runs to its end.
    int updates = 0, stopAfter = -1;
    VYStatus stopAnswer = 0;

    // Runs PreCompress once; Frame then reuses the same parameter block and description for every
    // picture. The object puts its own address into callback records and closes its component at
    // the end, so it must not be copied or moved.
    Frames(int width, int height, int16_t depth = 24) : w(width), h(height) {
        desc = StillDescription(kVQCodecType, static_cast<int16_t>(w), static_cast<int16_t>(h), depth, 0, 0);
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.srcPixMap.pixelFormat = k32ARGBPixelFormat;
        EXPECT_EQ(ImageCodecPreCompress(ci, &p), kErrNone);
        // The buffer is exactly the stated maximum, and its spare capacity is dropped so that a
        // write past the end leaves the allocation. The 0x5A filling shows whether anything was
        // written at all.
        buffer.assign(static_cast<size_t>(VQMaxFrameBytes(w, h)), 0x5A);
        buffer.shrink_to_fit();
    }
    ~Frames() {
        CloseComponent(ci);
        DisposeHandle(desc);
    }
    static VYStatus Flush(Ptr data, int32_t n, RefConType refCon) {
        auto* f = reinterpret_cast<Frames*>(refCon);
        f->flushes.push_back({reinterpret_cast<const UInt8*>(data), n});
        return f->flushAnswer;
    }
    // Only percentage updates count; other messages are answered with no error. The increment
    // comes after the comparison, so StopAt(1, ...) lets update 0 pass and answers the second one
    // with stopAnswer.
    static VYStatus Progress(int16_t message, Fixed, RefConType refCon) {
        auto* f = reinterpret_cast<Frames*>(refCon);
        if (message != kCodecProgressUpdatePercent) return kErrNone;
        return f->updates++ == f->stopAfter ? f->stopAnswer : kErrNone;
    }
    void UseFlush() { p.flushProcRecord = {Flush, reinterpret_cast<RefConType>(this)}; }
    void StopAt(int update, VYStatus answer) {
        stopAfter = update;
        stopAnswer = answer;
        p.progressProcRecord = {Progress, reinterpret_cast<RefConType>(this)};
    }
    VYStatus Frame(Bytes& picture, Bytes* previous, int32_t frame = 0) {
        auto map = [&](Bytes& px) {
            PixMap m{};
            m.baseAddr = reinterpret_cast<Ptr>(px.data());
            // Rows lie end to end without padding, so a picture has to hold exactly 4 * w * h
            // bytes.
            m.rowBytes = 4 * w;
            m.bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
            m.pixelSize = 32;
            m.pixelFormat = k32ARGBPixelFormat;
            return m;
        };
        p.srcPixMap = map(picture);
        p.prevPixMap = previous != nullptr ? map(*previous) : PixMap{};
        p.temporalQuality = previous != nullptr ? 512 : 0;
        p.spatialQuality = 512;
        p.data = reinterpret_cast<Ptr>(buffer.data());
        p.bufferSize = static_cast<int32_t>(buffer.size());
        p.frameNumber = frame;
        p.startLine = 0;
        p.stopLine = h;
        p.callerFlags = kCodecFlagUpdatePrevious;
        return ImageCodecBandCompress(ci, &p);
    }
    // The compressor leaves the frame's size in the image description, stored big-endian. The
    // handle is dereferenced anew on each call because its block can move.
    int32_t DataSize() const { return LoadBES32(reinterpret_cast<UInt8*>(*desc) + kIDDataSize); }
};

// A flat grey picture: the level goes into every byte, then the first byte of each ARGB pixel is
// set back to an opaque 0xFF.
Bytes Level(int w, int h, uint8_t level) {
    Bytes b(static_cast<size_t>(4 * w * h), level);
    for (size_t i = 0; i < b.size(); i += 4)
        b[i] = 0xFF;
    return b;
}

TEST(CodebookCompressor, ASceneChangeComesBackAsAKeyFrameAndSimilarityStaysInItsRange) {
    Frames f(64, 48);
    Bytes black = Level(64, 48, 0), white = Level(64, 48, 255), half = black;
    // The first half of the bytes is the upper 24 of the 48 rows; their colours rise from 0 to 30
    // while alpha stays 0xFF.
    for (size_t i = 0; i < half.size() / 2; ++i)
        half[i] = i % 4 == 0 ? 0xFF : 30;
    // One copy serves as the previous picture for all the frames below, and the compressor brings
    // it up to date after each, so the order of these calls matters.
    Bytes prev = black;
    ASSERT_EQ(f.Frame(black, nullptr), kErrNone);
    EXPECT_EQ(f.p.similarity, 0);
    EXPECT_EQ(f.buffer[0], kVQKeyFrame);
    ASSERT_EQ(f.Frame(black, &prev, 1), kErrNone);
    EXPECT_EQ(f.buffer[0], kVQDifferenceFrame);
    EXPECT_EQ(f.p.similarity, 254 * 65536);  // everything unchanged: 256, at most 254
    // Half the picture changes a little: between 1 and 254.
    ASSERT_EQ(f.Frame(half, &prev, 2), kErrNone);
    EXPECT_EQ(f.buffer[0], kVQDifferenceFrame);
    // Similarity is a 16.16 fixed-point number, so 65536 is 1.0. A difference frame has to stay at
    // 1 or more, because 0 is how a key frame is announced.
    EXPECT_GE(f.p.similarity, 65536);
    EXPECT_LT(f.p.similarity, 254 * 65536);
    // The previous frame followed what was sent.
    EXPECT_EQ(prev, half);
    // Everything changes at once: coded again as a key frame.
    ASSERT_EQ(f.Frame(white, &prev, 3), kErrNone);
    // The call offered a previous picture and a temporal quality of 512, so the key frame is the
    // compressor's own choice here.
    EXPECT_EQ(f.buffer[0], kVQKeyFrame);
    EXPECT_EQ(f.p.similarity, 0);
    EXPECT_EQ(prev, white);
    // The first header byte also carries the frame type, so the size is masked out of the
    // big-endian word before it is compared with the description's.
    EXPECT_EQ(static_cast<int32_t>(LoadBE32(f.buffer.data()) & kVQSizeMask), f.DataSize());
}

TEST(CodebookCompressor, FlushProceduresGetTheWholeFrameOrNothing) {
    Bytes pic = Level(160, 120, 77);
    {
        // One byte short of the maximum size: refused before anything is written.
        Frames f(160, 120);
        // Shrinking the vector keeps its storage but lowers the bufferSize that Frame passes on,
        // which is all the compressor has to judge by.
        f.buffer.resize(f.buffer.size() - 1);
        const Bytes before = f.buffer;
        f.UseFlush();
        EXPECT_EQ(f.Frame(pic, nullptr), kErrCodecAborted);
        EXPECT_EQ(f.buffer, before);
        EXPECT_TRUE(f.flushes.empty());
    }
    {
        Frames f(160, 120);
        f.UseFlush();
        ASSERT_EQ(f.Frame(pic, nullptr), kErrNone);
        // The frame arrives in one call that starts at the beginning of the buffer, not in pieces.
        ASSERT_EQ(f.flushes.size(), 1u);
        EXPECT_EQ(f.flushes[0].first, f.buffer.data());
        EXPECT_EQ(f.flushes[0].second, f.DataSize());
        // A flush procedure's error is not handed on as it is: -1 turns into kErrCodecAborted. A
        // negative answer from a progress procedure is treated differently, as the next test
        // shows.
        f.flushAnswer = -1;
        EXPECT_EQ(f.Frame(pic, nullptr, 1), kErrCodecAborted);
    }
}

TEST(CodebookCompressor, AStoppedFrameIsAnErrorNeverASize) {
    Bytes pic = Level(320, 240, 60);
    // Positive answers, 1 as well as 100000, could be taken for a byte count, so both must become
    // kErrCodecProgressAbort. A negative answer is already an error and is returned unchanged.
    for (const auto& [answer, expected] : {std::pair<VYStatus, VYStatus>{1, kErrCodecProgressAbort},
                                           {100000, kErrCodecProgressAbort}, {-2, -2}}) {
        SCOPED_TRACE(answer);
        Frames f(320, 240);
        f.StopAt(1, answer);
        EXPECT_EQ(f.Frame(pic, nullptr), expected);
    }
}

// ---- As the host drives it, against ffmpeg ----

// testsrc2 frames from ffmpeg in 32-bit ARGB.
std::vector<Bytes> Testsrc2(int w, int h, int frames) {
    // The raw pictures come through the tool's standard output with nothing between them. Failure
    // is only recorded here, so callers check the number of frames before they use one.
    const ToolRun r = RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                                 std::to_string(h) + ":rate=15 -frames:v " + std::to_string(frames) +
                                 " -f rawvideo -pix_fmt argb -");
    EXPECT_EQ(r.status, 0);
    const size_t n = static_cast<size_t>(4 * w * h);
    std::vector<Bytes> out;
    // Cuts the output every 4 * w * h bytes; an incomplete picture at the end is dropped.
    for (size_t at = 0; at + n <= r.out.size(); at += n)
        out.emplace_back(r.out.begin() + static_cast<ptrdiff_t>(at), r.out.begin() + static_cast<ptrdiff_t>(at + n));
    return out;
}

struct Encoded {
    Bytes description;
    std::vector<VideoTrackFrame> frames;
    // Reduces the frames to what the decoding helpers take: the data in order, without durations
    // or key-frame marks.
    VideoSamples Samples(int w, int h) const {
        VideoSamples s;
        s.description = description;
        for (const auto& f : frames)
            s.samples.push_back(f.data);
        s.width = static_cast<int16_t>(w);
        s.height = static_cast<int16_t>(h);
        return s;
    }
};

// The frames through one compression sequence (temporal quality 0: key frames alone).
Encoded CompressSequence(const std::vector<Bytes>& argb, int w, int h, int16_t depth, CodecQ quality,
                         CodecQ temporal, int32_t keyFrameRate, OSType format = k32ARGBPixelFormat) {
    // Opens one sequence, feeds it each picture through the same source world and collects the
    // samples. Errors along the way are recorded without stopping, so the caller's own checks on
    // the frames still matter.
    Encoded e;
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    // A format other than 32-bit ARGB is taken as 2 bytes per pixel, which fits the packed YUV
    // types; a format with another size would need a case of its own.
    const int bpp = format == k32ARGBPixelFormat ? 4 : 2;
    Bytes pixels(static_cast<size_t>(bpp * w * h));
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    // The world is laid over the vector's memory, so copying into the vector changes the source
    // picture directly. The vector must therefore keep its size and outlive the world.
    EXPECT_EQ(VYNewGWorldFromPtr(&world, format, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()),
                                 bpp * w),
              kErrNone);
    // Only depth 8 needs a colour table; at other depths the pointer stays null and there is
    // nothing to dispose of at the end.
    CTabHandle table = depth == 8 ? GetCTable(8) : nullptr;
    Handle desc = NewHandle(0);
    int32_t max = 0;
    EXPECT_EQ(GetMaxCompressionSize(GetGWorldPixMap(world), &bounds, depth, quality, kVQCodecType, AnyCodec(), &max),
              kErrNone);
    ImageSequence seq = 0;
    EXPECT_EQ(CompressSequenceBegin(&seq, GetGWorldPixMap(world), nullptr, &bounds, nullptr, depth, kVQCodecType,
                                    AnyCodec(), quality, temporal, keyFrameRate, table, kCodecFlagUpdatePrevious, desc),
              kErrNone);
    // One buffer of the maximum size serves every frame, which is why each result is copied out
    // before the next one is compressed.
    Bytes data(static_cast<size_t>(max));
    for (const Bytes& frame : argb) {
        // Reads as many bytes as the world holds, so each input picture must supply at least bpp *
        // w * h of them with no row padding.
        std::memcpy(pixels.data(), frame.data(), pixels.size());
        int32_t size = 0;
        uint8_t similarity = 0;
        EXPECT_EQ(CompressSequenceFrame(seq, GetGWorldPixMap(world), &bounds, kCodecFlagUpdatePrevious,
                                        reinterpret_cast<Ptr>(data.data()), &size, &similarity, nullptr),
                  kErrNone);
        // A similarity of 0 is what marks a key frame, and it becomes the sample's sync flag in
        // the movie. The duration of 100 goes with the 1500 in WriteMovie: 1500 / 100 gives
        // testsrc2's 15 frames a second.
        e.frames.push_back({Bytes(data.begin(), data.begin() + size), 100, similarity == 0});
    }
    CDSequenceEnd(seq);
    // The description is copied into plain bytes before its handle is disposed of, so the result
    // no longer depends on host memory.
    e.description.assign(reinterpret_cast<UInt8*>(*desc), reinterpret_cast<UInt8*>(*desc) + GetHandleSize(desc));
    DisposeHandle(desc);
    DisposeGWorld(world);
    if (table != nullptr) DisposeCTable(table);
    return e;
}

Bytes FfmpegFrames(const std::string& path, const std::string& pixfmt) {
    // Passthrough keeps one output picture for each one decoded. Otherwise ffmpeg could repeat or
    // drop pictures to even out the timing, and the size checks in the tests would not hold.
    const ToolRun r = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) +
                                 " -fps_mode passthrough -f rawvideo -pix_fmt " + pixfmt + " -");
    EXPECT_EQ(r.status, 0) << path;
    return Bytes(r.out.begin(), r.out.end());
}

std::string WriteMovie(const ScopedTempDir& dir, const Encoded& e, int w, int h) {
    // The name is fixed, so a second movie in the same directory replaces the first, and the path
    // is good only while the directory object lives.
    const std::string path = dir.Join("ours.mov");
    EXPECT_EQ(WriteVideoTrackMovie(path, e.description, 1500, e.frames, w, h), kErrNone);
    return path;
}

// PSNR over the colour bytes of ARGB pictures.
double Psnr(const Bytes& a, const Bytes& b) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Alpha is left out of both the sum and the count, since it would only raise the score.
        if (i % 4 == 0) continue;
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
        ++n;
    }
    // Identical pictures would divide by zero and get 99 instead. A mean squared error of 1 gives
    // 10 * log10(65025), about 48.1 dB. Empty input also gives 99, so lengths are the caller's
    // business.
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

TEST(CodebookCompressorAgainstFfmpeg, EveryFrameDecodesInFfmpegAsInOurDecoder) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    const int w = 160, h = 120;
    const std::vector<Bytes> src = Testsrc2(w, h, 10);
    ASSERT_EQ(src.size(), 10u);
    for (int16_t depth : {int16_t{24}, int16_t{40}, int16_t{8}}) {
        SCOPED_TRACE(depth);
        const Encoded e = CompressSequence(src, w, h, depth, 512, 512, 4);
        ScopedTempDir dir;
        const std::string path = WriteMovie(dir, e, w, h);
        const VideoSamples movie = e.Samples(w, h);
        VYStatus status = kErrNone;
        int differences = 0;
        // Without at least one difference frame the comparison below would exercise key frames
        // alone.
        for (const auto& f : e.frames)
            differences += f.sync ? 0 : 1;
        EXPECT_GT(differences, 0);
        const auto packets = ProbePackets(path);
        ASSERT_EQ(packets.size(), e.frames.size());
        // Ties the key marks that ffprobe reads from the file to the ones taken from the
        // similarity values.
        for (size_t f = 0; f < packets.size(); ++f)
            EXPECT_EQ(packets[f].key, e.frames[f].sync) << f;
        if (depth == 8) {
            // Indices and the palette, exactly.
            const std::vector<Bytes> ours = DrawGraphicsFrames(movie, 8, 1, &status);
            ASSERT_EQ(status, kErrNone);
            const Bytes ff = FfmpegFrames(path, "pal8");
            // A raw pal8 picture is its indices followed by 256 palette entries of 4 bytes: 160 *
            // 120 + 1024 = 20224 bytes a frame.
            const size_t n = static_cast<size_t>(w * h) + 1024;
            ASSERT_EQ(ff.size(), n * ours.size());
            const Bytes palette = PaletteOfDescription(e.description);
            for (size_t f = 0; f < ours.size(); ++f) {
                EXPECT_TRUE(std::equal(ours[f].begin(), ours[f].end(), ff.begin() + static_cast<ptrdiff_t>(f * n)))
                    << "frame " << f;
                EXPECT_TRUE(std::equal(palette.begin(), palette.end(),
                                       ff.begin() + static_cast<ptrdiff_t>(f * n + static_cast<size_t>(w * h))));
            }
            continue;
        }
        const std::vector<Bytes> ours = DrawFramesInTurn(e.description, movie.samples, 32, w, h, &status);
        ASSERT_EQ(status, kErrNone);
        ASSERT_EQ(ours.size(), e.frames.size());
        const Bytes ff = FfmpegFrames(path, depth == 40 ? "gray" : "rgb24");
        const size_t n = static_cast<size_t>(w * h) * (depth == 40 ? 1 : 3);
        ASSERT_EQ(ff.size(), n * ours.size());
        for (size_t f = 0; f < ours.size(); ++f) {
            int bad = 0;
            // Stops after five differing pixels in a frame, so a broken decoder does not flood the
            // log.
            for (int i = 0; i < w * h && bad < 5; ++i) {
                const uint8_t* p = &ours[f][static_cast<size_t>(4 * i)];
                bool ok;
                if (depth == 40) {
                    const uint8_t g = ff[f * n + static_cast<size_t>(i)];
                    ok = p[1] == g && p[2] == g && p[3] == g;
                } else {
                    // ffmpeg halves U + 2V toward zero where the codec's arithmetic halves it downward.
                    const uint8_t* c = &ff[f * n + static_cast<size_t>(3 * i)];
                    // Ours has alpha first, so its colours sit at 1 to 3 against 0 to 2 in rgb24.
                    // With Y 10 and U + 2V = -3, halving gives -2 here and -1 in ffmpeg, hence a
                    // green of 12 against 11; only that one step upward is let through.
                    ok = p[1] == c[0] && p[3] == c[2] && (p[2] == c[1] || p[2] == c[1] + 1);
                }
                if (!ok) {
                    ++bad;
                    ADD_FAILURE() << "frame " << f << " pixel " << i;
                }
            }
        }
    }
}

TEST(CodebookCompressorAgainstFfmpeg, PsnrRisesWithTheQuality) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const int w = 320, h = 240;
    const std::vector<Bytes> src = Testsrc2(w, h, 3);
    ASSERT_EQ(src.size(), 3u);
    double last = 0;
    for (CodecQ q : {CodecQ{0}, CodecQ{256}, CodecQ{1024}}) {
        // Temporal quality 0 makes each frame stand alone, so the measured loss belongs to the
        // spatial quality and not to errors carried over from earlier frames.
        const Encoded e = CompressSequence(src, w, h, 24, q, 0, 0);
        ScopedTempDir dir;
        const Bytes ff = FfmpegFrames(WriteMovie(dir, e, w, h), "argb");
        const size_t n = static_cast<size_t>(4 * w * h);
        ASSERT_EQ(ff.size(), n * src.size());
        double sum = 0;
        for (size_t f = 0; f < src.size(); ++f)
            sum += Psnr(Bytes(ff.begin() + static_cast<ptrdiff_t>(f * n), ff.begin() + static_cast<ptrdiff_t>((f + 1) * n)),
                        src[f]);
        const double psnr = sum / static_cast<double>(src.size());
        std::printf("quality %u: %.2f dB, %zu bytes a frame\n", q, psnr, e.frames[0].data.size());
        // Each quality has to beat the one before by more than 1 dB, so a setting that hardly
        // changes the result fails as well.
        EXPECT_GT(psnr, last + 1.0) << q;
        last = psnr;
    }
    // testsrc2's saturated bars lose most at their edges, where the chroma is halved.
    EXPECT_GT(last, 29.0);
}

TEST(CodebookCompressorAgainstFfmpeg, PackedYUVSourcesEncodeAsTheirRGBConversion) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const int w = 160, h = 120;
    // One testsrc2 frame in video-range 4:2:2, and ffmpeg's 32-bit conversion of that frame.
    ScopedTempDir dir;
    const std::string yuyv = dir.Join("f.yuyv");
    // The packed picture is stored first and the ARGB one is converted from that file. Two
    // separate renderings could differ in their colour conversion, and that difference would be
    // blamed on the compressor.
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=160x120 -frames:v 1 -pix_fmt yuyv422 "
                         "-f rawvideo " +
                         ShellQuoted(yuyv))
                  .status,
              0);
    // Raw video has no header, so format and size must be given before the input they describe.
    const ToolRun argb = RunCommand("ffmpeg -v error -nostdin -f rawvideo -pix_fmt yuyv422 -s 160x120 -i " +
                                    ShellQuoted(yuyv) + " -f rawvideo -pix_fmt argb -");
    ASSERT_EQ(argb.status, 0);
    const Bytes rgb(argb.out.begin(), argb.out.end());
    const std::string packedText = ReadFileBytes(yuyv);
    const Bytes packed(packedText.begin(), packedText.end());
    ASSERT_EQ(packed.size(), static_cast<size_t>(2 * w * h));
    ASSERT_EQ(rgb.size(), static_cast<size_t>(4 * w * h));
    Bytes signedChroma = packed;
    // In this layout each odd byte is chroma. Flipping its top bit turns the offset form into a
    // signed one: 128 becomes 0, and 16 becomes 0x90, which is -112.
    for (size_t i = 1; i < signedChroma.size(); i += 2)
        signedChroma[i] ^= 0x80;
    std::vector<double> psnr;
    const std::pair<OSType, const Bytes*> sources[] = {
        {k32ARGBPixelFormat, &rgb}, {FourCC("yuvs"), &packed}, {FourCC("yuvu"), &signedChroma}};
    for (const auto& [format, pixels] : sources) {
        const Encoded e = CompressSequence({*pixels}, w, h, 24, 1024, 0, 0, format);
        VYStatus status = kErrNone;
        const std::vector<Bytes> back = DrawFramesInTurn(e.description, e.Samples(w, h).samples, 32, w, h, &status);
        ASSERT_EQ(status, kErrNone);
        ASSERT_EQ(back.size(), 1u);
        psnr.push_back(Psnr(back[0], rgb));
    }
    std::printf("PSNR to the rgb conversion: rgb %.2f, yuvs %.2f, yuvu %.2f dB\n", psnr[0], psnr[1], psnr[2]);
    // The RGB route and the packed route round at different places, so they only need to be close.
    // 'yuvu' holds the same values as 'yuvs' in another notation and has to give exactly the same
    // result.
    EXPECT_NEAR(psnr[1], psnr[0], 1.0);
    EXPECT_DOUBLE_EQ(psnr[2], psnr[1]);
}

TEST(CodebookCompressorAgainstFfmpeg, TheToolHoldsADataRate) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string src = dir.Join("src.mov"), out = dir.Join("rate.mov");
    // Four seconds; under a sanitizer, whose compressor is some fifty times slower, the run alone.
    const size_t frames = kUnderSanitizer ? 8 : 60;
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=320x240:rate=15 -frames:v " +
                         std::to_string(frames) + " -c:v png " + ShellQuoted(src))
                  .status,
              0);
    // 92160 bytes a second at 15 frames a second leaves 6144 bytes for an average frame. The key
    // frame rate of 24 is what the check on packet 24 relies on.
    const ToolRun r = RunVistrel("encode " + ShellQuoted(src) + " " + ShellQuoted(out) +
                                     " --codec cvid --temporal-quality 512 --data-rate 92160 --key-frame-rate 24",
                                 true);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto packets = ProbePackets(out);
    ASSERT_EQ(packets.size(), frames);
    EXPECT_TRUE(packets[0].key);
    EXPECT_FALSE(packets[1].key);
    if (!kUnderSanitizer) {
        int64_t bytes = 0;
        for (const auto& p : packets)
            bytes += p.size;
        // Bytes divided by the clip's length of frames / 15 seconds. The 20 percent allowance
        // accepts 73728 to 110592 bytes a second.
        const double rate = static_cast<double>(bytes) * 15.0 / static_cast<double>(frames);
        std::printf("data rate %.0f bytes/s for 92160 (%.1f%%)\n", rate, 100.0 * (rate - 92160) / 92160);
        EXPECT_NEAR(rate, 92160.0, 0.2 * 92160.0);
        EXPECT_TRUE(packets[24].key);
    }
    // Grey and 8-bit movies through the tool too (the clip's first frames).
    const std::string few = dir.Join("few.mov");
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=64x48:rate=15 -frames:v 3 -c:v png " +
                         ShellQuoted(few))
                  .status,
              0);
    // Only the exit status is checked here; the content at these depths is compared in the test
    // against ffmpeg's decoder.
    for (const char* depth : {"40", "8"})
        EXPECT_EQ(RunVistrel("encode " + ShellQuoted(few) + " " + ShellQuoted(dir.Join(std::string("d") + depth + ".mov")) +
                             " --codec cvid --depth " + depth)
                      .status,
                  0);
}

TEST(CodebookCompressor, RandomSmallSourcesReadBackInOurDecoder) {
    // The fixed seed repeats the same number stream, so a failure can be reproduced.
    std::mt19937 rng(2026);
    for (int k = 0; k < 40; ++k) {
        // Sizes run from 1 to 13, so most pictures do not fill whole 4x4 blocks; 13x13, for
        // instance, is coded as 16x16.
        const int w = 1 + static_cast<int>(rng() % 13), h = 1 + static_cast<int>(rng() % 13);
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<Bytes> frames;
        for (int f = 0; f < 3; ++f) {
            Bytes px(static_cast<size_t>(4 * w * h));
            // Every third picture set uses only the values 0 to 3 and is nearly flat; the others
            // are noise over the full byte range.
            for (auto& b : px)
                b = static_cast<uint8_t>(rng() % (k % 3 == 0 ? 4 : 256));
            frames.push_back(px);
        }
        // Of every four rounds, one is grey, one is 8-bit and two are 24-bit.
        const int16_t depth = k % 4 == 1 ? 40 : k % 4 == 2 ? 8 : 24;
        const Encoded e = CompressSequence(frames, w, h, depth, static_cast<CodecQ>(rng() % 1025),
                                           static_cast<CodecQ>(rng() % 1025), 0);
        ASSERT_EQ(e.frames.size(), 3u);
        VYStatus status = kErrNone;
        const std::vector<Bytes> back = DrawFramesInTurn(e.description, e.Samples(w, h).samples, 32,
                                                         static_cast<int16_t>(w), static_cast<int16_t>(h), &status);
        // Noise at a random quality has no expected pixels, so the test asks only that the decoder
        // accept all three frames.
        EXPECT_EQ(status, kErrNone);
        EXPECT_EQ(back.size(), 3u);
    }
}

}  // namespace
