// The Sorenson Video (SVQ1) decompressor: its planes against ffmpeg's yuv410p frames (golden checksums of
// the committed movies), its 32-bit frames through the 4:1:0 transfer codec against ffmpeg's argb, and the
// component's own rules called the way the image codec base calls them: the selector table, the shared
// record's life, Preflight's decoder by padded size, frame types, short frames and the counter's roll-back;
// and frames queued on the base drawn each from its own decoded frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "codecs/image/sorenson/sv1_decompressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/golden_frames.h"
#include "tests/support/requirements.h"
#include "tests/support/sorenson_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::ReadVideoSamples;
using vistrel::test::VideoSamples;
using vistrel::test::sorenson::DirectDecoder;
using vistrel::test::sorenson::FixturePath;
using vistrel::test::sorenson::Syv9Planes;

// The instance storage is read as the component's own globals, so a test can check state the codec
// interface does not return, such as the frame counter or the padded width.
SV2DecoGlobals* Globals(ComponentInstance ci) {
    return static_cast<SV2DecoGlobals*>(GetComponentInstanceStorage(ci));
}

// Builds an SVQ1 image description and returns it as plain bytes, so that a caller can hand it to
// DirectDecoder or copy it into a new handle. The resolution is 72 dpi in 16.16 fixed point.
Bytes DescriptionOf(int16_t width, int16_t height) {
    ImageDescriptionFields f{};
    f.cType = kSVQ1CodecType;
    f.width = width;
    f.height = height;
    f.hRes = f.vRes = 72 << 16;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    // The bytes are copied out while the handle is still allocated; after DisposeHandle the master
    // pointer may no longer be read.
    Bytes out(reinterpret_cast<uint8_t*>(*d), reinterpret_cast<uint8_t*>(*d) + GetHandleSize(d));
    DisposeHandle(d);
    return out;
}

// ---- Against ffmpeg ----

VYStatus DecodePlanes(const GoldenCase& c, const FrameSink& sink) {
    // Decodes a movie frame by frame and hands each frame's planes to the sink. A fixture without
    // samples is an error, so a missing or unreadable movie cannot pass as an empty decode.
    VideoSamples movie = ReadVideoSamples(c.FixturePath());
    if (movie.samples.empty()) return kErrCodecBadData;
    DirectDecoder d(kSVQ1CodecType, movie.description);
    if (VYStatus err = d.Preflight()) return err;
    for (Bytes& frame : movie.samples) {
        if (VYStatus err = d.Frame(&frame)) return err;
        // After a frame, dstPixMap.baseAddr points at the kit's decoded frame, which begins with
        // the planar header. Syv9Planes takes the picture from there at the movie's own size, not
        // the padded one.
        const Bytes planes =
            Syv9Planes(reinterpret_cast<const uint8_t*>(d.p.dstPixMap.baseAddr), movie.width, movie.height);
        // A sink that returns false ends the decode early, and that still counts as success.
        if (!sink(planes.data(), planes.size())) break;
    }
    return kErrNone;
}

TEST(SorensonSVQ1Golden, PlanesMatchFfmpegFrameByFrame) {
    CheckGoldenFamily("sorenson", DecodePlanes);
}

TEST(SorensonSVQ1Golden, ReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    // Regenerates the references into a temporary directory, so the committed ones stay untouched.
    // Just the script's standard output is dropped; its errors still show up in the test log.
    const std::string cmd = TestDataPath("/../../scripts/regen_refs.sh sorenson --out '", dir.path(), "' >/dev/null");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<GoldenCase> cases;
    std::string error;
    // The committed case table decides which checksum files are compared, and each is compared
    // byte for byte. A file that the script makes but the table does not list goes unnoticed here.
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/sorenson/cases.txt", "sorenson", &cases, &error)) << error;
    for (const GoldenCase& c : cases)
        EXPECT_EQ(ReadFileBytes(dir.Join(c.name + ".md5")), ReadFileBytes(c.ReferencePath())) << c.name;
}

// The frames drawn through a decompression sequence, the component handing its 'syv9' frames to the 4:1:0
// transfer codec: against ffmpeg's own conversion to argb. The two upsample the quarter-size chroma
// differently, so the comparison is by PSNR (recorded), with a floor well above that of a wrong plane.
TEST(SorensonSVQ1AgainstFfmpeg, ThirtyTwoBitFramesThroughTheTransferCodec) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // The second movie covers sizes that are not multiples of 4: 70x50 is padded to 72x52 for
    // decoding, and the drawn frame must still come out at 70x50.
    for (const char* name : {"testsrc2_160x120.mov", "odd_70x50.mov"}) {
        SCOPED_TRACE(name);
        const VideoSamples movie = ReadVideoSamples(FixturePath(name));
        ASSERT_FALSE(movie.samples.empty());
        VYStatus status = kErrNone;
        const std::vector<Bytes> ours =
            vistrel::test::DrawFramesInTurn(movie.description, movie.samples, 32, movie.width, movie.height, &status);
        ASSERT_EQ(status, kErrNone);
        ASSERT_EQ(ours.size(), movie.samples.size());
        // ffmpeg writes raw frames back to back with no header, so frame i starts at i *
        // frameBytes. At 160x120 that is 160 * 120 * 4 = 76800 bytes a frame, and the size check
        // below also proves that the two sides have the same number of frames.
        const ToolRun run = RunCommand("ffmpeg -v error -nostdin -i '" + FixturePath(name) +
                                       "' -f rawvideo -pix_fmt argb -");
        ASSERT_EQ(run.status, 0);
        const size_t frameBytes = static_cast<size_t>(movie.width) * movie.height * 4;
        ASSERT_EQ(run.out.size(), frameBytes * ours.size());
        double worst = 1e9;
        for (size_t i = 0; i < ours.size(); ++i) {
            double squared = 0;
            for (size_t k = 0; k < frameBytes; ++k) {
                if (k % 4 == 0) continue;  // alpha
                // The cast to uint8_t keeps bytes of 0x80 and above positive should the captured
                // output be held as signed char.
                const double e = double(ours[i][k]) - double(uint8_t(run.out[i * frameBytes + k]));
                squared += e * e;
            }
            // Three of every four bytes are counted, hence frameBytes * 3 / 4. The floor of 1e-9
            // on the mean squared error avoids a division by zero when two frames are identical;
            // such a frame scores about 138 dB.
            const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squared / (frameBytes * 3 / 4), 1e-9));
            worst = std::min(worst, psnr);
        }
        RecordProperty(std::string("psnr_") + name, std::to_string(worst));
        std::printf("%s: worst frame PSNR %.2f dB against ffmpeg's argb\n", name, worst);
        // 20 dB is a mean squared error of about 650, or roughly 25 levels per colour byte. The
        // worst frame is held to it rather than the average, so one bad frame cannot hide among
        // good ones.
        EXPECT_GT(worst, 20.0);
    }
}

// Frames queued ahead of their display times (the base's queue, drawn on the video decode task): every one
// is submitted (numbered, its destination pointed at its own
// kit frame) before the first is drawn, and each is drawn from the frame named for it.
TEST(SorensonSVQ1Sequences, QueuedFramesAreDrawnFromTheirOwnDecodedFrames) {
    const auto movie = ReadVideoSamples(FixturePath("testsrc2_160x120.mov"));
    ASSERT_EQ(movie.samples.size(), 10u);
    const int16_t w = movie.width, h = movie.height;
    // The reference is the same movie drawn one frame at a time through the same codec, so the
    // comparison further down can demand equal bytes instead of a PSNR.
    const std::vector<Bytes> expected =
        vistrel::test::DrawFramesInTurn(movie.description, movie.samples, 32, w, h, nullptr);
    ASSERT_EQ(expected.size(), movie.samples.size());
    // One pixel buffer serves the whole sequence and is overwritten by each drawn frame. The
    // completion routine therefore has to take its copy before the next frame is drawn.
    Bytes pixels(static_cast<size_t>(w) * h * 4, 0);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, h, w};
    ASSERT_EQ(VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), w * 4),
              kErrNone);
    Handle desc = NewHandle(static_cast<Size>(movie.description.size()));
    std::memcpy(*desc, movie.description.data(), movie.description.size());
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                      kCodecNormalQuality, AnyCodec()),
              kErrNone);
    // State shared between the completion routine, which may run on the decode task, and the
    // waiting test. The lock guards finished, frames and drawn.
    struct Shown {
        std::mutex lock;
        std::condition_variable done;
        int finished = 0;
        std::vector<Bytes> frames;
        std::vector<bool> drawn;
        Bytes* pixels;
    } shown;
    shown.frames.resize(movie.samples.size());
    shown.drawn.assign(movie.samples.size(), false);
    shown.pixels = &pixels;
    // What one frame's completion receives as its reference constant: the shared state and the
    // frame's own index.
    struct Slot {
        Shown* shown;
        size_t index;
    };
    // Filled completely before an address is taken: the completion records keep pointers to the
    // elements, which a later push_back could move.
    std::vector<Slot> slots;
    for (size_t i = 0; i < movie.samples.size(); ++i)
        slots.push_back({&shown, i});
    // The lambda captures nothing, so it converts to the plain function pointer that the
    // completion record needs; its state arrives through refCon.
    auto report = [](VYStatus err, int16_t flags, RefConType refCon) {
        auto* slot = reinterpret_cast<Slot*>(refCon);
        std::lock_guard<std::mutex> hold(slot->shown->lock);
        // The picture is copied only when the frame was really drawn, without an error. A dropped
        // frame leaves its drawn entry false.
        if (err == kErrNone && (flags & kVYDoneOffscreen)) {
            slot->shown->frames[slot->index] = *slot->shown->pixels;
            slot->shown->drawn[slot->index] = true;
        }
        // Counted whatever the error is, so dropped frames also bring the wait below nearer to its
        // end.
        if (flags & kVYDoneDestination) ++slot->shown->finished;
        slot->shown->done.notify_all();
    };
    TimeBase tb = NewTimeBase();
    ASSERT_NE(tb, nullptr);
    SetTimeBaseValue(tb, 0, 1000);
    // The queue is given pointers into these vectors, so they must outlive the queued frames; they
    // stay in scope past CDSequenceEnd.
    std::vector<Bytes> data = movie.samples;
    for (size_t i = 0; i < data.size(); ++i) {
        ICMFrameTimeRecord when{};
        // In units of 1/1000 second, frame 0 is due at 100, frame 1 at 140 and frame 9 at 460,
        // each shown for 40. Frame numbers start at 1.
        when.value = 100 + 40 * static_cast<TimeValue64>(i);
        when.scale = 1000;
        when.base = tb;
        when.duration = 40;
        when.rate = 0x10000;
        when.recordSize = kVYFrameTimeRecordBytes;
        when.frameNumber = static_cast<int32_t>(i + 1);
        ICMCompletionProcRecord completion{report, reinterpret_cast<RefConType>(&slots[i])};
        ASSERT_EQ(DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(data[i].data()),
                                              static_cast<int32_t>(data[i].size()), 0, nullptr, &completion, &when),
                  kErrNone);
    }
    // The clock is set to normal speed, 1.0 in 16.16, after the last frame has been queued.
    // Started earlier, it could make the first frames due while later ones were still being
    // submitted.
    SetTimeBaseRate(tb, 0x10000);
    {
        std::unique_lock<std::mutex> hold(shown.lock);
        // Waits for ten finished frames or 20 seconds, whichever comes first. A timeout does not
        // fail here; it shows up as too few drawn frames below.
        shown.done.wait_for(hold, std::chrono::seconds(20),
                            [&] { return shown.finished >= static_cast<int>(data.size()); });
    }
    CDSequenceEnd(seq);
    int drawn = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        // A busy machine may cause frames to be dropped as late, so undrawn ones are skipped. At
        // least three of the ten must have been drawn, or the comparison would prove too little.
        if (!shown.drawn[i]) continue;
        ++drawn;
        EXPECT_EQ(shown.frames[i], expected[i]) << "frame " << i;
    }
    EXPECT_GE(drawn, 3) << "frames drawn on time";
    DisposeTimeBase(tb);
    DisposeHandle(desc);
    DisposeGWorld(world);
}

// ---- The component ----

TEST(SorensonSVQ1Decompressor, SelectorTableAndSmallAnswers) {
    DirectDecoder d(kSVQ1CodecType, DescriptionOf(64, 48));
    ASSERT_NE(d.ci, nullptr);
    EXPECT_EQ(CallComponentVersion(d.ci), static_cast<VYStatus>(kSV2DecoVersion));
    // Pairs a selector with the answer expected from the can-do call: 1 when the component handles
    // it, 0 when it does not. The zeros matter as much as the ones, since a caller may choose
    // another route on a 0.
    struct Case {
        SInt16 selector;
        long canDo;
    } const cases[] = {
        {-1, 1},     {-2, 1},     {-3, 1},     {-4, 1},     {-5, 0},     {-6, 0},     {-7, 0},
        {-8, 0},     {0x0, 1},    {0x1, 0},    {0x4, 0},    {0x5, 1},    {0x6, 1},    {0x7, 1},
        {0x8, 1},    {0x10, 1},   {0x100, 0},  {0x200, 1},  {0x203, 1},  {0x206, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallComponentCanDo(d.ci, c.selector), c.canDo) << c.selector;
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(d.ci, &info), kErrNone);
    EXPECT_EQ(std::memcmp(info.bytes, kSVQ1DecompressorInfo.data(), sizeof info.bytes), 0);
    EXPECT_EQ(ImageCodecGetCodecInfo(d.ci, nullptr), kErrParam);
    // The kit cannot measure an SVQ1 frame: the size stays 0 and the answer is -50.
    Bytes frame(64, 0);
    // Starts at 7 so that the 0 expected afterwards proves the call wrote the size even though it
    // returned an error.
    int32_t size = 7;
    EXPECT_EQ(ImageCodecGetCompressedImageSize(d.ci, d.desc, reinterpret_cast<Ptr>(frame.data()), 64, nullptr, &size),
              kErrParam);
    EXPECT_EQ(size, 0);
}

TEST(SorensonSVQ1Decompressor, SharedRecordLivesFromTheFirstOpenToTheLastClose) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance a = nullptr, b = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kSVQ1CodecType, &a), kErrNone);
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kSVQ1CodecType, &b), kErrNone);
    // The component's reference value holds the address of the shared record, which each instance
    // also keeps in its globals. The checks below tie the two together.
    const RefConType shared = GetComponentRefcon(a);
    EXPECT_GE(shared, 2u);
    EXPECT_EQ(reinterpret_cast<RefConType>(Globals(a)->shared), shared);
    EXPECT_EQ(Globals(b)->shared, Globals(a)->shared);
    // Closing the instance that opened first must not free the record while the second still uses
    // it.
    CloseComponent(a);
    EXPECT_EQ(GetComponentRefcon(b), shared) << "the second instance keeps the shared record";
    CloseComponent(b);
    ComponentInstance c = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kSVQ1CodecType, &c), kErrNone);
    // The new address is not compared with the old one, because the allocator may hand out the
    // same block again.
    EXPECT_GE(GetComponentRefcon(c), 2u) << "a fresh shared record for the next Open";
    CloseComponent(c);
}

TEST(SorensonSVQ1Decompressor, PreflightKeepsTheDecoderWhileThePaddedSizeStays) {
    // Two sizes preflighted in turn on one instance, and whether the second must reopen the
    // decoder. 318x238 pads to 320x240 and so keeps it, while a width of 324 is already a multiple
    // of 4 and differs from 320.
    struct Case {
        int16_t w1, h1, w2, h2;
        bool reopened;
    } const cases[] = {
        {320, 180, 320, 240, true},
        {320, 240, 320, 240, false},
        {318, 238, 320, 240, false},  // the same sizes raised to multiples of 4
        {320, 240, 324, 240, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w1 << "x" << c.h1 << " then " << c.w2 << "x" << c.h2);
        DirectDecoder d(kSVQ1CodecType, DescriptionOf(c.w1, c.h1));
        ASSERT_EQ(d.Preflight(), kErrNone);
        SV2DecoGlobals* g = Globals(d.ci);
        ASSERT_TRUE(g->decoderOpen);
        Bytes frame(8, 0);
        // Moves the counter from 0 to 1, which gives the second Preflight something to reset: 0
        // afterwards means the decoder was reopened, 1 means it was kept.
        ASSERT_EQ(d.Begin(&frame), kErrNone);  // numbered, not decoded
        ASSERT_EQ(g->frameCounter, 1);
        const SVDecompressContext* before = g->context;
        // The description is replaced under the same instance. Both d.desc and the parameter block
        // must point to the new handle, as the old one has been freed.
        DisposeHandle(d.desc);
        const Bytes second = DescriptionOf(c.w2, c.h2);
        d.desc = NewHandle(static_cast<Size>(second.size()));
        std::memcpy(*d.desc, second.data(), second.size());
        d.p.imageDescription = d.desc;
        ASSERT_EQ(d.Preflight(), kErrNone);
        EXPECT_TRUE(g->decoderOpen);
        EXPECT_EQ(g->frameCounter, c.reopened ? 0 : 1);
        // The context pointer is compared only when the decoder was kept, since a reopened one
        // might be allocated at the same address.
        if (!c.reopened) {
            EXPECT_EQ(g->context, before);
        }
        // Width is raised to a multiple of 4, then luma and quarter-width chroma each to a
        // multiple of 16. For 324 this gives 324, 336 and, from 81, 96; for 320 it gives 320, 320
        // and 80.
        EXPECT_EQ(g->paddedWidth, (c.w2 + 3) / 4 * 4);
        EXPECT_EQ(g->lumaWidth, (g->paddedWidth + 15) / 16 * 16);
        EXPECT_EQ(g->chromaWidth, ((g->paddedWidth + 3) / 4 + 15) / 16 * 16);
        // -w & 3 is the number of pixels missing to the next multiple of 4: 2 for 318, and 0 for
        // the second sizes used here.
        EXPECT_EQ(d.caps.extendWidth, -c.w2 & 3);
        EXPECT_EQ(d.caps.extendHeight, -c.h2 & 3);
        // A minimum band of the full height means the picture is handled as one band.
        EXPECT_EQ(d.caps.bandMin, c.h2);
        EXPECT_EQ(d.caps.bandInc, 1);
        EXPECT_EQ(d.caps.wantedPixelSize, 0);
        EXPECT_TRUE(d.caps.flags2 & 0x8);
        ASSERT_NE(d.p.wantedDestinationPixelTypes, nullptr);
        EXPECT_EQ((*d.p.wantedDestinationPixelTypes)[0], FourCC("syv9"));
        // The list of wanted pixel types ends with a zero entry, so 'syv9' is the one format
        // offered.
        EXPECT_EQ((*d.p.wantedDestinationPixelTypes)[1], 0u);
    }
}

TEST(SorensonSVQ1Decompressor, EquivalentOnlyAtThePreflightedSize) {
    DirectDecoder d(kSVQ1CodecType, DescriptionOf(320, 240));
    ASSERT_EQ(d.Preflight(), kErrNone);
    struct Case {
        int16_t w, h;
        bool equivalent;
    } const cases[] = {{320, 240, true}, {320, 180, false}, {321, 240, false}};
    for (const Case& c : cases) {
        const Bytes bytes = DescriptionOf(c.w, c.h);
        Handle other = NewHandle(static_cast<Size>(bytes.size()));
        std::memcpy(*other, bytes.data(), bytes.size());
        // Starts as the opposite of the expected answer, so a call that returns success without
        // writing the result fails the test.
        Boolean equivalent = !c.equivalent;
        EXPECT_EQ(ImageCodecIsImageDescriptionEquivalent(d.ci, other, &equivalent), kErrNone);
        EXPECT_EQ(static_cast<bool>(equivalent), c.equivalent) << c.w << "x" << c.h;
        DisposeHandle(other);
    }
}

TEST(SorensonSVQ1Decompressor, BeginBandTypesTheFrameAndPointsTheDestinationAtTheKitsFrame) {
    // The frame type follows the low two bits of the fourth byte: 0xFE & 3 is 2, the same as 0x02.
    // The value 3 has no type and gives 0, yet BeginBand still accepts the frame.
    struct Case {
        uint8_t fourth;
        uint8_t frameType;
    } const cases[] = {{0x00, kCodecFrameTypeKey},
                       {0x01, kCodecFrameTypeDifference},
                       {0x02, kCodecFrameTypeDroppableDifference},
                       {0xFE, kCodecFrameTypeDroppableDifference},
                       {0x03, 0}};
    DirectDecoder d(kSVQ1CodecType, DescriptionOf(64, 48));
    ASSERT_EQ(d.Preflight(), kErrNone);
    SV2DecoGlobals* g = Globals(d.ci);
    int32_t counter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fourth));
        Bytes frame{0x20, 0x00, 0x00, c.fourth, 0, 0, 0, 0};
        ASSERT_EQ(d.Begin(&frame), kErrNone);
        EXPECT_EQ(d.band.frameType, c.frameType);
        const auto* rec = reinterpret_cast<const SV2DecoBandRecord*>(d.record.data());
        // The numbers run on across the loop because each frame here is ended with kErrNone: the
        // first has 0 before and 1 after, the fifth 4 and 5. The display number is the counter's
        // value before the frame.
        EXPECT_EQ(rec->counterBefore, counter);
        EXPECT_EQ(rec->displayNumber, counter);
        EXPECT_EQ(rec->counterAfter, counter + 1);
        ++counter;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(d.p.dstPixMap.baseAddr),
                  SVFrameBuffer(g->decodeMemory, rec->displayNumber));
        EXPECT_EQ(VYGetPixMapPtrRowBytes(&d.p.dstPixMap), g->decodeMemory->rowBytes);
        // The planar header the transfer codec reads, and room for it all within row bytes x height.
        const auto* f = reinterpret_cast<const uint8_t*>(d.p.dstPixMap.baseAddr);
        // The header's fields are big-endian. Chroma has a quarter of the luma rows, rounded up,
        // so 48 rows give 12, and the end of the last plane must lie within the 48 rows of the
        // kit's buffer.
        const uint32_t crEnd = LoadBE32(f + 16) + LoadBE32(f + 12) * ((48 + 3) / 4);
        EXPECT_LE(crEnd, uint32_t(g->decodeMemory->rowBytes) * 48);
        EXPECT_GE(LoadBE32(f + 4), 2u * 64);
        d.End(kErrNone);
    }
    // A frame too short to hold its type byte.
    for (int32_t n : {0, 1, 3}) {
        // A whole four-byte frame goes through first to set up the parameter block; then just the
        // size is cut and BeginBand is called directly. A size of 3 is the longest that still
        // lacks the type byte.
        Bytes shortFrame(4, 0);
        ASSERT_EQ(d.Begin(&shortFrame), kErrNone);
        d.End(kErrNone);
        d.p.bufferSize = n;
        EXPECT_EQ(ImageCodecBeginBand(d.ci, &d.p, &d.band, 0), kErrCodecBadData) << n;
    }
}

// A frame that ends without being drawn (dropped or flushed by the base) gives its number back: the counter
// returns to where the last drawn frame left it, unless EndBand's flags hold 0x40. A frame drawn with an
// error keeps its number.
TEST(SorensonSVQ1Decompressor, AFrameEndedUndrawnGivesItsNumberBackUnlessFlagged) {
    const VideoSamples movie = ReadVideoSamples(FixturePath("testsrc2_64x48.mov"));
    ASSERT_GE(movie.samples.size(), 2u);
    // The first frame leaves the counter at 1 and beginning the bad one makes it 2. Ending that
    // one undrawn returns it to 1, while the flag 0x40 or a draw attempt leaves it at 2.
    struct Case {
        bool drawn;
        int16_t flags;
        int32_t counterAfter;
    } const cases[] = {{false, 0, 1}, {false, 0x40, 2}, {true, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drawn " << c.drawn << " flags " << c.flags);
        DirectDecoder d(kSVQ1CodecType, movie.description);
        ASSERT_EQ(d.Preflight(), kErrNone);
        Bytes first = movie.samples[0];
        ASSERT_EQ(d.Frame(&first), kErrNone);
        Bytes bad(64, 0xFF);  // no start code
        ASSERT_EQ(d.Begin(&bad), kErrNone);
        EXPECT_EQ(Globals(d.ci)->frameCounter, 2);
        VYStatus err = -1;  // the base's result for a frame it drops
        if (c.drawn) {
            err = d.Draw();
            EXPECT_EQ(err, kErrCodecBadData);
        }
        // EndBand itself succeeds even when it is passed the error of a failed or dropped frame.
        EXPECT_EQ(d.End(err, c.flags), kErrNone);
        EXPECT_EQ(Globals(d.ci)->frameCounter, c.counterAfter);
    }
}

}  // namespace
