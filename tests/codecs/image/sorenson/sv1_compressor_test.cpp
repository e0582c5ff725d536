// The Sorenson Video (SVQ1) compressor: its frames decoded by ffmpeg as by our decompressor (the same
// planes) and near the source, and the component's rules called as the image compression manager calls
// them: the selector table, the settings record and its change flags, PreCompress by depth, key frames on
// caller flag 0x80, a frame that does not fit the caller's buffer, the shared record, and RequestSettings
// answered by a responder choosing OK or Cancel or by none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "codecs/image/sorenson/sv1_compressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/sorenson_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::sorenson::DirectDecoder;
using vistrel::test::sorenson::Syv9Planes;

// Opens the default SVQ1 compressor once the bundle is initialized, so a test can start here
// whatever ran before it. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value; on failure the caller gets a null instance. The caller owns the instance and
// closes it. The helpers below read an instance's globals and settings or drive it over a
// generated frame, and the component tests are built from them, while the ffmpeg test goes through
// the command-line tool instead.
ComponentInstance OpenCompressor() {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenADefaultComponent(kImageCompressorComponentType, kSVQ1CodecType, &ci), kErrNone);
    return ci;
}

// Gives direct access to the compressor's internal state, for values that no component call
// reports. The cast holds only for instances of this compressor.
SVCGlobals* Globals(ComponentInstance ci) {
    return static_cast<SVCGlobals*>(GetComponentInstanceStorage(ci));
}

// The handle starts empty and the component sizes and fills it. Each call gives a new handle,
// which the caller disposes.
Handle SettingsOf(ComponentInstance ci) {
    Handle h = NewHandle(0);
    EXPECT_EQ(ImageCodecGetSettings(ci, h), kErrNone);
    return h;
}

// One compressor driven by hand over a 32-bit ARGB frame of a diagonal gradient.
struct Direct {
    ComponentInstance ci = OpenCompressor();
    ImageDescriptionHandle desc = nullptr;
    CodecCapabilities caps{};
    CodecCompressParams p{};
    Bytes pixels;
    Bytes out;
    int16_t w, h;

    // p points into this object's own caps and pixels, and the destructor closes ci and disposes
    // desc. An instance must therefore not be copied: the copy would point into the original and
    // release the same things twice.
    Direct(int16_t width, int16_t height, int16_t depth = 32) : w(width), h(height) {
        ImageDescriptionFields f{};
        f.cType = kSVQ1CodecType;
        f.width = w;
        f.height = h;
        f.hRes = f.vRes = 72 << 16;
        f.depth = depth;
        f.clutID = -1;
        EXPECT_EQ(NewImageDescription(f, &desc), kErrNone);
        pixels.assign(static_cast<size_t>(w) * h * 4, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Bytes run alpha, red, green, blue. At 64 x 48 the gradient stays in range, with
                // red up to 63 * 4 = 252 and blue up to (63 + 47) * 2 = 220; in larger frames the
                // cast wraps it.
                uint8_t* px = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                px[0] = 0xFF;
                px[1] = static_cast<uint8_t>(x * 4);
                px[2] = static_cast<uint8_t>(y * 4);
                px[3] = static_cast<uint8_t>((x + y) * 2);
            }
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.srcPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.srcPixMap.rowBytes = w * 4;
        p.srcPixMap.bounds = Rect{0, 0, h, w};
        p.srcPixMap.pixelSize = 32;
        p.srcPixMap.pixelFormat = 32;
        p.spatialQuality = kCodecNormalQuality;
        p.temporalQuality = kCodecNormalQuality;
    }
    ~Direct() {
        CloseComponent(ci);
        DisposeHandle(desc);
    }
    VYStatus Pre() { return ImageCodecPreCompress(ci, &p); }
    // Needs a successful Pre first. bufferSize goes in as the room available and comes back as the
    // coded size, so it is set again on each call, as is the data pointer, because assign may move
    // the buffer.
    VYStatus Band(int32_t bufferSize, CodecFlags flags = 0) {
        out.assign(static_cast<size_t>(bufferSize) + 64, 0xEE);  // 64 guard bytes
        p.data = reinterpret_cast<Ptr>(out.data());
        p.bufferSize = bufferSize;
        p.callerFlags = flags;
        return ImageCodecBandCompress(ci, &p);
    }
};

// ---- Against ffmpeg ----

// testsrc2 coded by `vistrel encode`: ffmpeg's decode of our frames is our decompressor's, plane for plane,
// and close to the source.
TEST(SorensonSVQ1Compressor, OurFramesDecodeInFfmpegAsInOurs) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string src = dir.Join("src.mov"), ours = dir.Join("ours.mov");
    // PNG is lossless, so the source movie can serve as the reference for the quality check at the
    // end.
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=160x120:rate=10 -frames:v 10 "
                         "-pix_fmt rgb24 -c:v png '" + src + "'")
                  .status,
              0);
    // With a key frame rate of 5, the ten frames should have key frames at 0 and 5.
    const ToolRun encode =
        RunVistrel("encode " + ShellQuoted(src) + " " + ShellQuoted(ours) +
                   " --codec SVQ1 --depth 24 --quality 768 --temporal-quality 512 --key-frame-rate 5");
    ASSERT_EQ(encode.status, 0) << encode.out;
    const vistrel::test::VideoSamples movie = vistrel::test::ReadVideoSamples(ours);
    ASSERT_EQ(movie.samples.size(), 10u);
    // Key frames where the key frame rate puts them, difference frames between.
    for (size_t i = 0; i < movie.samples.size(); ++i)
        EXPECT_EQ(movie.samples[i][3] & 3, i % 5 == 0 ? 0 : 1) << "frame " << i;
    const ToolRun ff = RunCommand("ffmpeg -v error -nostdin -i '" + ours + "' -f rawvideo -pix_fmt yuv410p -");
    ASSERT_EQ(ff.status, 0);
    // A full luma plane and two chroma planes at a quarter of the size each way: 19200 + 2 * 1200
    // = 21600 bytes a frame.
    const size_t frameBytes = 160 * 120 + 2 * 40 * 30;
    ASSERT_EQ(ff.out.size(), frameBytes * 10);
    DirectDecoder d(kSVQ1CodecType, movie.description);
    ASSERT_EQ(d.Preflight(), kErrNone);
    // One decoder takes the frames in order, since a difference frame builds on the picture before
    // it. The sample is copied because Frame takes a pointer to data it may change.
    for (size_t i = 0; i < movie.samples.size(); ++i) {
        Bytes frame = movie.samples[i];
        ASSERT_EQ(d.Frame(&frame), kErrNone);
        const Bytes planes = Syv9Planes(reinterpret_cast<const uint8_t*>(d.p.dstPixMap.baseAddr), 160, 120);
        EXPECT_EQ(std::memcmp(planes.data(), ff.out.data() + i * frameBytes, frameBytes), 0) << "frame " << i;
    }
    // Against the source's own 4:1:0 planes.
    const ToolRun source = RunCommand("ffmpeg -v error -nostdin -i '" + src + "' -f rawvideo -pix_fmt yuv410p -");
    // Equal sizes keep the indexing below inside both outputs.
    ASSERT_EQ(source.out.size(), ff.out.size());
    double squared = 0;
    for (size_t k = 0; k < 160 * 120; ++k) {
        // The casts keep bytes above 127 from turning negative where char is signed.
        const double e = double(uint8_t(source.out[k])) - double(uint8_t(ff.out[k]));
        squared += e * e;
    }
    // Only the first frame's luma is measured. The floor of 1e-9 avoids a division by zero when
    // the planes are identical, which would then read as about 138 dB.
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squared / (160 * 120), 1e-9));
    RecordProperty("luma_psnr_first_frame", std::to_string(psnr));
    std::printf("SVQ1 at quality 768: first frame's luma PSNR %.2f dB against the source\n", psnr);
    // 28 dB corresponds to a mean squared error of about 103, or roughly 10 levels per pixel.
    EXPECT_GT(psnr, 28.0);
}

// ---- The component ----

TEST(SorensonSVQ1Compressor, SelectorTableAndSmallAnswers) {
    ComponentInstance ci = OpenCompressor();
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(CallComponentVersion(ci), static_cast<VYStatus>(kSVCVersion));
    // The negative selectors -1 to -4 are the Component Manager's open, close, can-do and version
    // calls; -5 and -6, refused below, are register and target.
    for (SInt16 s : {-1, -2, -3, -4, 0, 1, 2, 3, 4, 7, 0xB, 0xC, 0xD})
        EXPECT_EQ(CallComponentCanDo(ci, s), 1) << s;
    for (SInt16 s : {-5, -6, -8, 5, 6, 8, 0xE, 0x10, 0x200})
        EXPECT_EQ(CallComponentCanDo(ci, s), 0) << s;
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(ci, &info), kErrNone);
    EXPECT_EQ(std::memcmp(info.bytes, kSVQ1CompressorInfo.data(), sizeof info.bytes), 0);
    // The call rewrites the spatial quality in place: 512 comes back as it was, while 100 becomes
    // 102.
    struct Quality {
        CodecQ in, snapped;
    } const qualities[] = {{0, 0}, {512, 512}, {768, 768}, {1023, 1024}, {100, 102}};
    for (const Quality& q : qualities) {
        // temporal and time start at values other than the expected 1023 and 0, so the checks
        // prove that the call wrote them.
        CodecQ spatial = q.in, temporal = 0;
        uint32_t time = 9;
        EXPECT_EQ(ImageCodecGetCompressionTime(ci, nullptr, nullptr, 32, &spatial, &temporal, &time), kErrNone);
        EXPECT_EQ(spatial, q.snapped) << q.in;
        EXPECT_EQ(temporal, 1023u);
        EXPECT_EQ(time, 0u);
    }
    // A Rect lists top, left, bottom, right, so this one is 160 wide and 120 high, the order in
    // which GetMaxFifoSize takes them.
    Rect r{0, 0, 120, 160};
    int32_t size = 0;
    EXPECT_EQ(ImageCodecGetMaxCompressionSize(ci, nullptr, &r, 32, 512, &size), kErrNone);
    EXPECT_EQ(size, GetMaxFifoSize(160, 120));
    CloseComponent(ci);
}

TEST(SorensonSVQ1Compressor, SettingsRecordAndItsChangeFlags) {
    ComponentInstance ci = OpenCompressor();
    Handle factory = SettingsOf(ci);
    ASSERT_EQ(GetHandleSize(factory), kSVSettingsSize);
    // f points into the factory handle's block and serves as the template for every case, so that
    // handle must stay unchanged and alive until the loop is done.
    const auto* f = reinterpret_cast<const uint8_t*>(*factory);
    EXPECT_EQ(LoadBE32(f), FourCC("SVQ1"));
    EXPECT_EQ(LoadBE32(f + 4), 0x00020020u);
    EXPECT_EQ(LoadBE32(f + 8), 428u);
    EXPECT_EQ(LoadBE32(f + kSVSettingsOwnedHandle), 0u);
    EXPECT_EQ(LoadBE32(f + kSVSettingsOption), 0u);
    // optionAfter is read back from the component, callersFlagsAfter from the caller's own handle.
    // The second shows that SetSettings edits the record it is given: 0x4002 comes back as 0x4000
    // even though the call fails.
    struct Case {
        const char* name;
        Size size;
        uint32_t signature, flags, option;
        VYStatus status;
        uint32_t optionAfter;
        uint32_t callersFlagsAfter;
    } const cases[] = {
        {"take the option", 428, FourCC("SVQ1"), 0x4000, 1, kErrNone, 1, 0x4000},
        {"restore the factory settings", 428, FourCC("SVQ1"), 0x1, 1, kErrNone, 0, 0x1},
        {"factory with another bit", 428, FourCC("SVQ1"), 0x3, 1, kErrParam, 1, 0x3},
        {"an option of 2", 428, FourCC("SVQ1"), 0x4000, 2, kErrParam, 1, 0x4000},
        {"an option of 2 among other flags", 428, FourCC("SVQ1"), 0x4002, 2, kErrParam, 1, 0x4000},
        {"no change flag", 428, FourCC("SVQ1"), 0x400000, 0, kErrParam, 1, 0x400000},
        {"another signature", 428, FourCC("SVQ3"), 0x4000, 0, kErrParam, 1, 0x4000},
        {"a record cut short", 300, FourCC("SVQ1"), 0x4000, 0, kErrParam, 1, 0x4000},
    };
    // The cases run in order: the first sets the option to 1, which the failures below leave alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before this one restored the factory settings and left the option at 0. Setting
        // it to 1 again lets this case and the failures after it show that a refused record
        // changes nothing.
        if (std::string(c.name) == "factory with another bit") {
            Handle again = SettingsOf(ci);
            StoreBE32(reinterpret_cast<uint8_t*>(*again) + kSVSettingsChangeFlags, 0x4000);
            StoreBE32(reinterpret_cast<uint8_t*>(*again) + kSVSettingsOption, 1);
            ASSERT_EQ(ImageCodecSetSettings(ci, again), kErrNone);
            DisposeHandle(again);
        }
        Handle h = NewHandleClear(c.size);
        auto* s = reinterpret_cast<uint8_t*>(*h);
        // The template is copied first and the case's fields are laid over it, so a case differs
        // from valid settings only where it means to. The copy is limited to the handle's size for
        // the 300-byte record.
        std::memcpy(s, f, static_cast<size_t>(std::min<Size>(c.size, 428)));
        StoreBE32(s, c.signature);
        StoreBE32(s + kSVSettingsChangeFlags, c.flags);
        // The option is written only into a full record; the short one keeps the bytes it was
        // allocated with.
        if (c.size >= 428) StoreBE32(s + kSVSettingsOption, c.option);
        EXPECT_EQ(ImageCodecSetSettings(ci, h), c.status);
        EXPECT_EQ(LoadBE32(reinterpret_cast<uint8_t*>(*h) + kSVSettingsChangeFlags), c.callersFlagsAfter);
        Handle now = SettingsOf(ci);
        EXPECT_EQ(LoadBE32(reinterpret_cast<uint8_t*>(*now) + kSVSettingsOption), c.optionAfter);
        DisposeHandle(now);
        DisposeHandle(h);
    }
    // An empty handle restores the factory settings.
    Handle empty = NewHandle(0);
    // The option is still 1 from the cases above, so the comparison with the factory record shows
    // a real reset.
    EXPECT_EQ(ImageCodecSetSettings(ci, empty), kErrNone);
    Handle now = SettingsOf(ci);
    EXPECT_EQ(std::memcmp(*now, *factory, 428), 0);
    DisposeHandle(now);
    DisposeHandle(empty);
    DisposeHandle(factory);
    CloseComponent(ci);
}

TEST(SorensonSVQ1Compressor, PreCompressByTheDescriptionsDepth) {
    // Depths up to 16 ask for 24-bit source pixels, 24 and 32 ask for 32-bit ones, and 40 is
    // refused, so its wantedSize is not looked at.
    struct Case {
        int16_t depth;
        VYStatus status;
        int16_t wantedSize;
    } const cases[] = {{0, kErrNone, 24},  {8, kErrNone, 24},  {16, kErrNone, 24},
                       {24, kErrNone, 32}, {32, kErrNone, 32}, {40, kErrCodecNothingToBlit, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // Neither side is a multiple of 4 or 16, which makes each rounding visible. The extensions
        // of 3 give 324 x 244, and bandMin of 244 makes the whole extended height one band.
        Direct d(321, 241, c.depth);
        EXPECT_EQ(d.Pre(), c.status);
        if (c.status != kErrNone) continue;
        EXPECT_EQ(d.caps.wantedPixelSize, c.wantedSize);
        EXPECT_EQ(d.caps.flags, 0x02000000);
        EXPECT_EQ(d.caps.extendWidth, 3);
        EXPECT_EQ(d.caps.extendHeight, 3);
        EXPECT_EQ(d.caps.bandMin, 244);
        EXPECT_EQ(d.caps.bandInc, 0);
        // The luma width rounds 321 up to a multiple of 16, which is 336. Chroma is a quarter each
        // way, 81 x 61, and rounds up to 96 x 64.
        EXPECT_EQ(Globals(d.ci)->lumaWidth, 336);
        EXPECT_EQ(Globals(d.ci)->chromaWidth, 96);
        EXPECT_EQ(Globals(d.ci)->chromaHeight, 64);
    }
}

TEST(SorensonSVQ1Compressor, KeyFramesOnFlag0x80AndFramesThatDoNotFit) {
    Direct d(64, 48);
    ASSERT_EQ(d.Pre(), kErrNone);
    const int32_t room = GetMaxFifoSize(64, 48);
    // The cases share one compressor and depend on their order. The first frame is a key frame
    // without being asked, as nothing precedes it, and the second can then be a difference frame.
    // The one that fails comes last, so no later case relies on the state it leaves.
    struct Case {
        const char* name;
        CodecQ temporal;
        CodecFlags flags;
        int32_t buffer;
        VYStatus status;
        int type;  // the frame's low type bits, -1 none
    } const cases[] = {
        {"the first frame", 512, 0, room, kErrNone, 0},
        {"a difference frame", 512, 0, room, kErrNone, 1},
        {"a difference frame asked as a key frame", 512, kCodecFlagForceKeyFrame, room, kErrNone, 0},
        {"temporal quality 0", 0, 0, room, kErrNone, 0},
        {"a buffer of 16 bytes", 512, 0, 16, kErrCodecAborted, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.p.temporalQuality = c.temporal;
        EXPECT_EQ(d.Band(c.buffer, c.flags), c.status);
        // This runs for the failed frame too, before the continue below: a frame that does not fit
        // must still leave the 64 guard bytes alone.
        for (size_t k = static_cast<size_t>(c.buffer); k < d.out.size(); ++k)
            ASSERT_EQ(d.out[k], 0xEE) << "written past the caller's buffer at " << k;
        if (c.type < 0) continue;
        EXPECT_GT(d.p.bufferSize, 4);
        EXPECT_LE(d.p.bufferSize, c.buffer);
        // The coded size is reported twice, in the parameters and in the image description's
        // big-endian data size field, and the two must agree.
        EXPECT_EQ(static_cast<int32_t>(LoadBE32(reinterpret_cast<uint8_t*>(*d.desc) + kIDDataSize)), d.p.bufferSize);
        // The low two bits of the fourth byte carry the frame type, 0 for a key frame and 1 for a
        // difference frame. similarity has to tell the same story, being 0 only for key frames.
        EXPECT_EQ(d.out[3] & 3, c.type);
        EXPECT_EQ(d.p.similarity == 0, c.type == 0);
    }
}

TEST(SorensonSVQ1Compressor, SharedRecordLivesFromTheFirstOpenToTheLastClose) {
    ComponentInstance a = OpenCompressor(), b = OpenCompressor();
    ASSERT_NE(a, nullptr);
    // The refcon belongs to the component and not to an instance, so a and b see the same value,
    // and it must survive the closing of a while b is open.
    const RefConType shared = GetComponentRefcon(a);
    EXPECT_GE(shared, 2u);
    CloseComponent(a);
    EXPECT_EQ(GetComponentRefcon(b), shared);
    CloseComponent(b);
    ComponentInstance c = OpenCompressor();
    // Only the lower bound is checked here: after the last close a new record may or may not land
    // at the old address, so comparing it with shared would prove nothing.
    EXPECT_GE(GetComponentRefcon(c), 2u);
    CloseComponent(c);
}

// RequestSettings runs the plain dialog ('appr' is not there): OK or Cancel from a responder, or no
// responder at all, end it; the settings stay as they were and the caller's handle gets them.
TEST(SorensonSVQ1Compressor, RequestSettingsEndsOnOkCancelOrNoAnswer) {
    // The responder's refcon points at a Person, which supplies the item to report as hit and
    // counts how often the dialog asked.
    struct Person {
        SInt16 item;
        int rounds = 0;
        static SInt16 Answer(DialogRef, RefConType refCon) {
            auto* p = reinterpret_cast<Person*>(refCon);
            ++p->rounds;
            return p->item;
        }
    };
    struct Case {
        const char* name;
        bool responder;
        SInt16 item;
    } const cases[] = {{"OK", true, 1}, {"Cancel", true, 2}, {"a round that hits nothing", true, 0},
                       {"no responder", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance ci = OpenCompressor();
        Handle before = SettingsOf(ci);
        Person person{c.item};
        if (c.responder) VYSetDialogResponder(&Person::Answer, reinterpret_cast<RefConType>(&person));
        Handle h = NewHandle(0);
        EXPECT_EQ(ImageCodecRequestSettings(ci, h, nullptr, nullptr), kErrNone);
        // The responder is cleared in every round, before person goes out of scope, since the
        // refcon points at that local. It also makes sure that the last case really has no
        // responder.
        VYSetDialogResponder(nullptr, 0);
        if (c.responder) {
            // One round is enough even for item 0, which hits nothing: the dialog ends instead of
            // asking again.
            EXPECT_EQ(person.rounds, 1);
        }
        // The size is asserted before the comparison so that memcmp stays inside the returned
        // block.
        ASSERT_EQ(GetHandleSize(h), kSVSettingsSize);
        EXPECT_EQ(std::memcmp(*h, *before, 428), 0);
        Handle after = SettingsOf(ci);
        EXPECT_EQ(std::memcmp(*after, *before, 428), 0);
        DisposeHandle(after);
        DisposeHandle(h);
        DisposeHandle(before);
        CloseComponent(ci);
    }
}

}  // namespace
