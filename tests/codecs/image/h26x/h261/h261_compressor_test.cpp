// The H.261 compressor component: ffmpeg's test pattern through a compression sequence, written as a
// movie that ffmpeg decodes with every error check on and our decompressor draws; the component's
// answers (sizes, CanDo, refusals, the scaled source it asks for).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/h26x/h261/h261_decompressor.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/sample_difference.h"
#include "tools/video_movie.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns what ffmpeg writes to standard output, so the arguments should name "-" as the output.
// The status is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value; a failed run still returns whatever arrived.
Bytes Ffmpeg(const std::string& args) {
    const ToolRun r = RunCommand("ffmpeg -v error -nostdin " + args);
    EXPECT_EQ(r.status, 0) << args;
    return Bytes(r.out.begin(), r.out.end());
}

TEST(H261Compressor, SequencesDecodeInFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const int w = 176, h = 144, count = 10;
    const std::string src = "-f lavfi -i testsrc2=s=176x144:rate=25 -frames:v 10 -f rawvideo ";
    // The same generated pattern is taken in two forms: ARGB to feed the compressor and yuv420p as
    // the reference for the decoded movie.
    const Bytes argb = Ffmpeg(src + "-pix_fmt argb -");
    const Bytes yuv = Ffmpeg(src + "-pix_fmt yuv420p -");
    ASSERT_EQ(argb.size(), static_cast<size_t>(count * w * h * 4));
    Bytes pixels(static_cast<size_t>(4 * w * h));
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    // The GWorld draws on the memory of pixels instead of its own, so copying a frame into the
    // vector changes the image to be compressed. The vector must keep its size and outlive the
    // world.
    ASSERT_EQ(VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), 4 * w),
              kErrNone);
    int32_t max = 0;
    ASSERT_EQ(GetMaxCompressionSize(GetGWorldPixMap(world), &bounds, 24, 512, kH261CodecSubType, AnyCodec(), &max),
              kErrNone);
    // The bound is 4 bytes a pixel: 4 * 176 * 144 = 101376. It sizes the output buffer below,
    // since CompressSequenceFrame receives just a pointer and no capacity.
    EXPECT_EQ(max, 4 * w * h);
    Handle desc = NewHandle(0);
    ImageSequence seq = 0;
    ASSERT_EQ(CompressSequenceBegin(&seq, GetGWorldPixMap(world), nullptr, &bounds, nullptr, 24, kH261CodecSubType,
                                    AnyCodec(), 512, 512, 0, nullptr, kCodecFlagUpdatePrevious, desc),
              kErrNone);
    std::vector<VideoTrackFrame> frames;
    Bytes data(static_cast<size_t>(max));
    for (int k = 0; k < count; ++k) {
        std::memcpy(pixels.data(), argb.data() + static_cast<size_t>(k) * pixels.size(), pixels.size());
        int32_t size = 0;
        uint8_t similarity = 0;
        ASSERT_EQ(CompressSequenceFrame(seq, GetGWorldPixMap(world), &bounds, kCodecFlagUpdatePrevious,
                                        reinterpret_cast<Ptr>(data.data()), &size, &similarity, nullptr),
                  kErrNone)
            << k;
        ASSERT_GT(size, 0);
        // Compressed pictures come out in whole 32-bit words.
        EXPECT_EQ(size % 4, 0);
        // 100 units at the movie's 2500 a second last 0.04 s, which gives the 25 pictures a second
        // of the source.
        frames.push_back({Bytes(data.begin(), data.begin() + size), 100, k <= 4});
    }
    CDSequenceEnd(seq);
    // The bytes are copied out of the handle before it is disposed of; the movie writer needs them
    // later.
    const Bytes description(reinterpret_cast<uint8_t*>(*desc), reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
    DisposeHandle(desc);
    DisposeGWorld(world);

    ScopedTempDir dir;
    const std::string path = dir.Join("ours.mov");
    ASSERT_EQ(WriteVideoTrackMovie(path, description, 2500, frames, w, h), kErrNone);
    // With "explode" ffmpeg treats the errors it detects as fatal, and 2>&1 brings its messages
    // into the output examined below.
    const ToolRun check = RunCommand("ffmpeg -v error -nostdin -err_detect explode -i " + ShellQuoted(path) +
                                     " -f null - 2>&1");
    std::string rest;
    // Goes through the output line by line and drops the one remark that is tolerated; anything
    // else stays in rest and fails the test. A last line without a newline is taken to the end and
    // finishes the loop.
    for (size_t at = 0; at < check.out.size();) {
        const size_t end = check.out.find('\n', at);
        const std::string line = check.out.substr(at, end - at);
        if (line.find("first frame is no keyframe") == std::string::npos) rest += line + "\n";
        at = end == std::string::npos ? check.out.size() : end + 1;
    }
    EXPECT_EQ(rest, "");
    const Bytes decoded = Ffmpeg("-i " + ShellQuoted(path) + " -f rawvideo -pix_fmt yuv420p -");
    const size_t frame = static_cast<size_t>(w * h * 3 / 2);
    // An exact size means that no picture was lost or repeated, which would shift the comparison
    // by a frame.
    ASSERT_EQ(decoded.size(), count * frame);
    for (int k = 0; k < count; ++k)
        EXPECT_GE(SamplePSNR(decoded.data() + k * frame, yuv.data() + k * frame, frame), 30.0) << k;
}

// Holds one open component for a scope. If opening fails, ci stays null and the destructor closes
// nothing, so tests should check it before use.
struct Opened {
    ComponentInstance ci = nullptr;
    Opened() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kImageCompressorComponentType, kH261CodecSubType, &ci), kErrNone);
    }
    ~Opened() {
        if (ci) CloseComponent(ci);
    }
};

TEST(H261Compressor, AnswersAndRefusals) {
    Opened c;
    ASSERT_NE(c.ci, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(GetComponentVersion(c.ci)), kH261CodecVersion);
    // DrawBand is refused by the compressor's own table; CanDo asks the base, which has no such
    // entry either. The base's own selectors are answered through it.
    EXPECT_EQ(CallComponentCanDo(c.ci, kImageCodecDrawBandSelect), 0);
    EXPECT_EQ(CallComponentCanDo(c.ci, kImageCodecTriggerExtraDecompressSelect), 1);
    EXPECT_EQ(CallComponentCanDo(c.ci, kImageCodecBandCompressSelect), 1);
    EXPECT_EQ(ImageCodecDrawBand(c.ci, nullptr), static_cast<VYStatus>(0x80008002));
    struct Size {
        int16_t w, h;
        int32_t bytes;
    };
    // The bound depends on the picture format chosen, not on the exact size. Up to 176x144 it is 4
    // * 176 * 144 = 101376; one pixel more in width moves to CIF, 4 * 352 * 288 = 405504, and
    // larger sources stay there.
    for (const Size& s : {Size{176, 144, 101376}, Size{100, 80, 101376}, Size{177, 144, 405504}, Size{640, 480, 405504}}) {
        // Rect takes top, left, bottom, right, so the height comes before the width.
        const Rect r{0, 0, s.h, s.w};
        int32_t bytes = 0;
        EXPECT_EQ(ImageCodecGetMaxCompressionSize(c.ci, nullptr, &r, 32, 512, &bytes), kErrNone);
        EXPECT_EQ(bytes, s.bytes) << s.w << " x " << s.h;
    }
    // Starts at a value other than zero so that the zero expected below must have been written by
    // the component.
    uint32_t time = 7;
    EXPECT_EQ(ImageCodecGetCompressionTime(c.ci, nullptr, nullptr, 32, nullptr, nullptr, &time), kErrNone);
    EXPECT_EQ(time, 0u);
}

TEST(H261Compressor, LargeSourcesAskForAScaledBuffer) {
    struct Case {
        int16_t w, h;
        int32_t bufferW, bufferH;  // 0: no scaling asked
    };
    // Sources beyond CIF are fitted into 352x288 with their proportions kept. For 640x480 the
    // width decides: 480 * 352 / 640 = 264. For 400x600 the height does: 400 * 288 / 600 = 192.
    for (const Case& c : {Case{640, 480, 352, 264}, Case{400, 600, 192, 288}, Case{352, 288, 0, 0},
                          Case{176, 144, 0, 0}}) {
        Opened o;
        ImageDescriptionFields f{};
        f.cType = kH261CodecSubType;
        f.width = c.w;
        f.height = c.h;
        f.depth = 24;
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(NewImageDescription(f, &desc), kErrNone);
        // Starts with its flags at zero, so the bits tested below come from the PreCompress call.
        CodecCapabilities caps{};
        CodecCompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        EXPECT_EQ(ImageCodecPreCompress(o.ci, &p), kErrNone);
        // Bit 0x800000 is set exactly when a scaled buffer is asked for; the two bits of 0x1020
        // are expected in all four cases.
        EXPECT_EQ((caps.flags & 0x800000) != 0, c.bufferW != 0) << c.w;
        EXPECT_EQ(caps.flags & 0x1020, 0x1020);
        // The component asks for 32-bit pixels although the description gives a depth of 24.
        EXPECT_EQ(caps.wantedPixelSize, 32);
        if (c.bufferW) {
            EXPECT_EQ(p.requestedBufferWidth, c.bufferW) << c.w;
            EXPECT_EQ(p.requestedBufferHeight, c.bufferH) << c.w;
        }
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

}  // namespace
