// The DV export's video frames: frames of ffmpeg-made DV streams (tests/data/export/dv/
// make_dv_streams.sh) handed out by a get-data procedure pass through unchanged but for the
// patched bytes (VAUX source control PC2/PC3 in every channel, APT and AP1-AP3 of the first
// channel's header blocks), and ffprobe reads the patched stream with the aspect and field order
// asked for; the repeat rule and its one-unit tolerance; the codec types; pass-through against
// re-encoding by the pixel aspect ratio; refusals (-8969 for a frame of the wrong size, non-video
// descriptions, the source's own end).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/formats/dv/dv_frame_source.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/memory/memory.h"
#include "tests/export/formats/dv/dv_streams.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using namespace dvexport;

namespace {


// A video source of fixed-duration samples cut from a byte string.
struct FakeVideo {
    // Proc hands out pointers into this string, so it must be filled before the first request and
    // left unresized while a source reads from it.
    std::string data;
    size_t sampleSize = 0;
    TimeValue duration = 100;
    // Read once, when the description is built on the first successful request, so codec and pasp
    // must be set before then. The type below is read on each request.
    OSType codec = FourCC("dvc ");
    OSType type = FourCC("vide");
    const ImageDescriptionPixelAspectRatio* pasp = nullptr;
    Handle description = nullptr;
    // Start times asked for, in order and exactly as requested, not rounded to a sample start.
    // Requests answered with kErrEOF are left out.
    std::vector<TimeValue> fetched;

    ~FakeVideo() {
        if (description) DisposeHandle(description);
    }
    // Stands in for the host's get-data procedure. The request time is floored to a sample: with a
    // duration of 100, a request for 250 gives index 2 and an actual time of 200.
    static VYStatus Proc(void* refCon, SourceDataRequest* r) {
        auto* f = static_cast<FakeVideo*>(refCon);
        const size_t index = static_cast<size_t>(r->requestedTime / f->duration);
        // A sample must lie wholly inside the data, so a cut-off tail counts as the end, and empty
        // data ends at once for any non-zero sample size.
        if ((index + 1) * f->sampleSize > f->data.size()) return kErrEOF;
        if (f->description == nullptr) {
            // Cleared memory leaves the picture width and height zero. The re-encoding rows
            // further down depend on that to be refused early.
            f->description = NewHandleClear(86);
            StoreBE32(*f->description, 86);
            StoreBE32(*f->description + kIDCodecType, f->codec);
            if (f->pasp) {
                EXPECT_EQ(ICMImageDescriptionSetProperty(reinterpret_cast<ImageDescriptionHandle>(f->description),
                                                         kImageDescriptionPropertyClass, FourCC("pasp"),
                                                         sizeof *f->pasp, f->pasp),
                          kErrNone);
            }
        }
        f->fetched.push_back(r->requestedTime);
        r->actualTime = static_cast<TimeValue>(index) * f->duration;
        r->dataPtr = f->data.data() + index * f->sampleSize;
        r->dataSize = static_cast<UInt32>(f->sampleSize);
        r->description = f->description;
        r->descriptionType = f->type;
        // The seed stays at 1 because one description serves all samples.
        r->descriptionSeed = 1;
        r->actualSampleCount = 1;
        r->durationPerSample = f->duration;
        return kErrNone;
    }
};

// The source keeps the fake's address, so the fake has to be declared first and outlive it.
DVVideoSource SourceFor(FakeVideo* fake, VYTimeScale scale) {
    DVVideoSource s;
    s.getDataProc = FakeVideo::Proc;
    s.refCon = fake;
    s.sourceTimeScale = scale;
    return s;
}

// Byte i of a stream of such frames is one the pass-through may change.
bool PatchedByte(size_t i, const VideoSettings& v) {
    const size_t channel = ChannelSize(v.ntsc);
    // Reduces the stream offset in three steps: to the frame, the channel and the DIF sequence. In
    // a two-channel DVCPRO50 frame the second channel folds onto the same sequence layout.
    const size_t inFrame = i % FrameSize(v.ntsc, v.format);
    const size_t inSequence = (inFrame % channel) % kDIFSequenceSize;
    const size_t sequence = (inFrame % channel) / kDIFSequenceSize;
    // The source control pack sits at one of two offsets, depending on whether the sequence number
    // is odd. In sequence 0 the changeable bytes are 455 and 456, in sequence 1 they are 250 and
    // 251.
    const size_t pack = (sequence & 1) ? 248 : 453;
    if (inSequence == pack + 2 || inSequence == pack + 3) return true;
    // Tests inFrame rather than the folded offset, so header bytes of a second channel count as
    // untouchable.
    return inFrame < channel && inSequence >= 4 && inSequence < 8;
}

struct PassCase {
    const char* name;
    const char* file;
    VideoSettings settings;
    // Codec the fake source claims. It must be the one OutputCodecType gives for the settings, or
    // the frames would go to the compressor instead of passing through.
    OSType codec;
    const char* aspect;  // ffprobe's display aspect ratio of the patched stream
};

class DVFrameSourceStreamTest : public testing::TestWithParam<PassCase> {
  protected:
    void SetUp() override {
        // Checked before the fixtures because their script needs ffmpeg as well.
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
        ASSERT_FALSE(DVStreamsDir().empty()) << "the fixture script failed";
    }
    ScopedTempDir temp_;
};

TEST_P(DVFrameSourceStreamTest, PassThroughPatchesOnlyTheListedBytes) {
    const PassCase& c = GetParam();
    FakeVideo fake;
    fake.data = ReadFileBytes(DVStreamsDir() + "/" + c.file);
    fake.sampleSize = FrameSize(c.settings.ntsc, c.settings.format);
    fake.codec = c.codec;
    // One source sample per output frame: 2997/100 is 29.97 frames a second and 600/24 is 25. The
    // loop steps by the same duration, so each sample is asked for once.
    fake.duration = c.settings.ntsc ? 100 : 24;
    DVVideoSource source = SourceFor(&fake, c.settings.ntsc ? 2997 : 600);
    Handle frame = NewHandle(0);
    std::string out;
    // Has no frame count of its own: the loop ends when the source's kErrEOF comes back through
    // GetDVCVideoFrame, and any other error fails the test.
    for (TimeValue t = 0;; t += fake.duration) {
        const VYStatus err = GetDVCVideoFrame(&source, c.settings, t, frame);
        if (err == kErrEOF) break;
        ASSERT_EQ(err, kErrNone);
        out.append(*frame, static_cast<size_t>(GetHandleSize(frame)));
    }
    DisposeHandle(frame);
    ReleaseVideoState(&source);
    // Shows that no frame was dropped or doubled, and makes it valid to index both strings with
    // the same i below.
    ASSERT_EQ(out.size(), fake.data.size());
    for (size_t i = 0; i < out.size(); ++i) {
        if (!PatchedByte(i, c.settings)) {
            ASSERT_EQ(out[i], fake.data[i]) << "byte " << i;
        }
    }
    // The patched values: every channel's source control pack, the first channel's header blocks.
    const size_t channels = c.settings.format == kFormatDVCPRO50 ? 2 : 1;
    // These offsets have no frame term, so the exact values are checked in the first frame only.
    // Later frames are covered by the byte comparison above and by ffprobe.
    for (size_t ch = 0; ch < channels; ++ch)
        for (size_t s = 0; s < SequencesPerChannel(c.settings.ntsc); ++s) {
            const auto* pack = reinterpret_cast<const uint8_t*>(out.data()) + ch * ChannelSize(c.settings.ntsc) +
                               s * kDIFSequenceSize + ((s & 1) ? 248 : 453);
            // The pack's identifying byte proves the offset really lands on source control.
            // Without it the two bit checks below would mean nothing, hence the assert.
            ASSERT_EQ(pack[0], 0x61);
            // The low three bits carry the aspect, 2 for 16:9 and 0 for 4:3.
            EXPECT_EQ(pack[2] & 7, c.settings.wide ? 2 : 0) << ch << " " << s;
            // This bit is set for interlaced pictures and clear for progressive ones.
            EXPECT_EQ((pack[3] & 0x10) != 0, !c.settings.progressive) << ch << " " << s;
        }
    for (size_t s = 0; s < SequencesPerChannel(c.settings.ntsc); ++s)
        for (size_t b = 4; b < 8; ++b) {
            // The low three bits are 0 for plain DV and 1 for both DVCPRO formats, which is how
            // ntsc_dvcpro turns the plain ntsc.dv stream into DVCPRO.
            EXPECT_EQ(static_cast<uint8_t>(out[s * kDIFSequenceSize + b]) & 7, c.settings.format == kFormatDV ? 0 : 1);
            // A DVCPRO50 frame's second channel keeps its own header blocks.
            if (channels == 2) {
                // ChannelSize(false) fits because the only two-channel case in the list is PAL.
                EXPECT_EQ(out[ChannelSize(false) + s * kDIFSequenceSize + b],
                          fake.data[ChannelSize(false) + s * kDIFSequenceSize + b]);
            }
        }

    const std::string path = temp_.Join("ours.dv");
    ASSERT_TRUE(WriteFileBytes(path, out));
    // Counting frames makes ffprobe decode the stream, so the expected count of 6 also shows that
    // the patched frames are still readable.
    const ToolRun probe = RunCommand("ffprobe -v error -f dv -select_streams v:0 -count_frames -show_entries "
                                     "stream=codec_name,width,height,display_aspect_ratio,nb_read_frames "
                                     "-of default=noprint_wrappers=1 " + ShellQuoted(path));
    ASSERT_EQ(probe.status, 0);
    const std::string size = c.settings.ntsc ? "width=720\nheight=480\n" : "width=720\nheight=576\n";
    EXPECT_EQ(probe.out, "codec_name=dvvideo\n" + size + "display_aspect_ratio=" + c.aspect + "\nnb_read_frames=6\n");
}

// The three NTSC cases share one input file and differ only in settings, so differences in their
// output come from the patching alone.
INSTANTIATE_TEST_SUITE_P(
    Streams, DVFrameSourceStreamTest,
    testing::Values(PassCase{"ntsc", "ntsc.dv", {true, kFormatDV, false, false, 0}, FourCC("dvc "), "4:3"},
                    PassCase{"ntsc_wide_progressive", "ntsc.dv", {true, kFormatDV, true, true, 0}, FourCC("dvc "), "16:9"},
                    PassCase{"ntsc_dvcpro", "ntsc.dv", {true, kFormatDVCPRO, false, false, 0}, FourCC("dvc "), "4:3"},
                    PassCase{"pal", "pal.dv", {false, kFormatDV, false, true, 0}, FourCC("dvcp"), "16:9"},
                    PassCase{"pal_dvcpro50", "pal50.dv", {false, kFormatDVCPRO50, false, true, 0}, FourCC("dv5p"),
                             "16:9"}),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST(DVFrameSource, RepeatRuleAndItsTolerance) {
    struct Case {
        const char* name;
        VYTimeScale scale;
        TimeValue duration;
        // The fetched list holds the requests that reach the source; the others must be met by
        // repeating the last frame. At scale 600, time 39 of a 40-unit sample already counts as
        // its end and is fetched again, while 38 repeats. At 599 there is no tolerance, so 39
        // repeats and 40 fetches.
        std::vector<TimeValue> requests;
        std::vector<TimeValue> fetched;
    };
    const Case cases[] = {
        // 15 frames a second into 29.97: every source frame twice.
        {"15 fps", 600, 40, {0, 20, 40, 60, 80, 100}, {0, 40, 80}},
        {"one unit short at 600", 600, 40, {0, 39}, {0, 39}},
        {"one unit short below 600", 599, 40, {0, 39, 40}, {0, 40}},
        {"two units short at 600", 600, 40, {0, 38}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVideo fake;
        fake.sampleSize = kChannelSize52560;
        // Eight samples of 40 units reach to 320, well past the largest request of 100, so the end
        // of the source never interferes. The content is irrelevant here.
        fake.data.assign(fake.sampleSize * 8, '\0');
        fake.duration = c.duration;
        DVVideoSource source = SourceFor(&fake, c.scale);
        Handle frame = NewHandle(0);
        // One source serves the whole row, since a fresh one would have no earlier frame to
        // repeat.
        for (TimeValue t : c.requests) ASSERT_EQ(GetDVCVideoFrame(&source, VideoSettings{}, t, frame), kErrNone) << t;
        EXPECT_EQ(fake.fetched, c.fetched);
        DisposeHandle(frame);
        ReleaseVideoState(&source);
    }
}

TEST(DVFrameSource, CodecTypesRatiosAndRefusals) {
    struct Case {
        const char* name;
        VideoSettings settings;
        OSType codec;
        OSType type;
        size_t sampleSize;
        const ImageDescriptionPixelAspectRatio* pasp;
        // Either the status expected from the call or kReencoded, a marker local to this test that
        // is not compared with the returned status.
        VYStatus want;
    };
    // Over 704 columns, 10:11 gives 640 by 480, which is 4:3; 40:33 gives about 853 by 480, which
    // is 16:9; 59:54 gives about 769 by 576, close to 4:3.
    static const ImageDescriptionPixelAspectRatio k10x11{10, 11}, k40x33{40, 33}, k59x54{59, 54};
    // Not passed through: the frames go to the compressor (the encode tests follow them there).
    constexpr VYStatus kReencoded = 1;
    // A differing codec forces re-encoding. A pixel ratio does so only when a mode is set and the
    // ratio contradicts the wanted aspect; a missing ratio or a zero mode lets the frame pass.
    const Case cases[] = {
        {"dvc passes", {true, kFormatDV, false, false, 0}, FourCC("dvc "), FourCC("vide"), 120000, nullptr, kErrNone},
        {"one byte short", {true, kFormatDV, false, false, 0}, FourCC("dvc "), FourCC("vide"), 119999, nullptr,
         kErrCodecBadData},
        {"dvp5 size for dv", {true, kFormatDVCPRO50, false, false, 0}, FourCC("dv5n"), FourCC("vide"), 120000, nullptr,
         kErrCodecBadData},
        {"other codec re-encodes", {true, kFormatDV, false, false, 0}, FourCC("dvcp"), FourCC("vide"), 120000, nullptr,
         kReencoded},
        {"pal dvcpro wants dvpp", {false, kFormatDVCPRO, false, false, 0}, FourCC("dvcp"), FourCC("vide"), 144000,
         nullptr, kReencoded},
        {"lett 16:9, ratio 10:11", {true, kFormatDV, false, true, FourCC("lett")}, FourCC("dvc "), FourCC("vide"),
         120000, &k10x11, kReencoded},
        {"lett 16:9, ratio 40:33", {true, kFormatDV, false, true, FourCC("lett")}, FourCC("dvc "), FourCC("vide"),
         120000, &k40x33, kErrNone},
        {"lett 16:9, no ratio", {true, kFormatDV, false, true, FourCC("lett")}, FourCC("dvc "), FourCC("vide"), 120000,
         nullptr, kErrNone},
        {"no mode, ratio 10:11", {true, kFormatDV, false, true, 0}, FourCC("dvc "), FourCC("vide"), 120000, &k10x11,
         kErrNone},
        {"trim pal 4:3 59:54", {false, kFormatDV, false, false, FourCC("trim")}, FourCC("dvcp"), FourCC("vide"), 144000,
         &k59x54, kErrNone},
        {"sound description", {true, kFormatDV, false, false, 0}, FourCC("dvc "), FourCC("soun"), 120000, nullptr,
         kErrParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVideo fake;
        fake.sampleSize = c.sampleSize;
        fake.data.assign(c.sampleSize * 2, '\0');
        fake.codec = c.codec;
        fake.type = c.type;
        fake.pasp = c.pasp;
        DVVideoSource source = SourceFor(&fake, 600);
        Handle frame = NewHandle(0);
        const VYStatus err = GetDVCVideoFrame(&source, c.settings, 0, frame);
        if (c.want == kReencoded) {
            // The wrong-size rows return the same kErrCodecBadData, so the status alone cannot
            // show that re-encoding was chosen. A stored description with passThrough off can.
            EXPECT_NE(source.description, nullptr);
            EXPECT_FALSE(source.passThrough);
            // These descriptions have no picture size: refused before any compressor is asked.
            EXPECT_EQ(err, kErrCodecBadData);
        } else {
            EXPECT_EQ(err, c.want);
            if (err == kErrNone) {
                EXPECT_TRUE(source.passThrough);
            }
        }
        // A refused frame must leave the caller's handle empty. Re-encoding rows are exempt from
        // this check.
        if (c.want != kErrNone && c.want != kReencoded) {
            EXPECT_EQ(GetHandleSize(frame), 0);
        }
        DisposeHandle(frame);
        ReleaseVideoState(&source);
    }
    // The end of the source is passed on.
    FakeVideo empty;
    // With no data, the first sample would need 120000 bytes of 0, so Proc reports the end before
    // it builds a description.
    empty.sampleSize = 120000;
    DVVideoSource source = SourceFor(&empty, 600);
    Handle frame = NewHandle(0);
    EXPECT_EQ(GetDVCVideoFrame(&source, VideoSettings{}, 0, frame), kErrEOF);
    DisposeHandle(frame);

    struct TypeCase {
        bool ntsc;
        OSType format, codec;
    };
    // NTSC DV and DVCPRO share one codec type, while PAL has a separate one for each format. That
    // is why PAL DVCPRO settings re-encode a 'dvcp' source above.
    const TypeCase types[] = {
        {true, kFormatDVCPRO50, FourCC("dv5n")}, {true, kFormatDV, FourCC("dvc ")},  {true, kFormatDVCPRO, FourCC("dvc ")},
        {false, kFormatDVCPRO50, FourCC("dv5p")}, {false, kFormatDVCPRO, FourCC("dvpp")}, {false, kFormatDV, FourCC("dvcp")},
    };
    for (const TypeCase& t : types) EXPECT_EQ(OutputCodecType(t.ntsc, t.format), t.codec);
}

}  // namespace
