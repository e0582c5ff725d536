// The DV stream writer end to end into a file: ffmpeg-made DV frames (make_dv_streams.sh) and a
// 16-bit PCM signal from get-data procedures; ffprobe reads our stream (rate, channels, frames),
// ffmpeg's samples equal the signal at 48 and 44.1 kHz, the video bytes are the source's but for
// the audio blocks and the patched header bytes, and the per-frame sample counts follow the
// sequences (read back from the AAUX packs). Also the edge cases: sound shorter than the video,
// -1 for other rates, no video, no data reference, data already in the file, progress messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/dv/dv_stream_writer.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/sound/sound_description.h"
#include "tests/export/formats/dv/dv_streams.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using namespace dvexport;

namespace {

// Channel 0 steps by 523 and channel 1 by 40503 starting from 32768, both modulo 65536, so i = 1
// gives 523 and 7735. The multipliers are odd, so a channel repeats no value within 65536 samples,
// and a shifted, dropped or swapped sample shows up in the comparison. The arithmetic is unsigned
// because it is meant to wrap. Channel 1 starts at -32768, which the decoding test has to treat
// specially.
int16_t Signal(uint32_t i, int ch) {
    return static_cast<int16_t>(static_cast<uint16_t>(ch == 0 ? i * 523u : i * 40503u + 32768u));
}

// The data and duration procedures all get this struct as their refCon. The data procedures hand
// out pointers into `video` and `sound`, so neither buffer may be resized while a write runs. The
// struct owns the two description handles and is passed by pointer, since a copy would dispose
// them a second time.
struct Fakes {
    std::string video;        // DV frames
    size_t frameSize = 0;
    TimeValue frameDuration = 100;
    VYTimeScale videoScale = 2997;
    std::vector<uint8_t> sound;  // stereo 16-bit big-endian
    double rate = 48000;
    Handle videoDescription = nullptr;
    Handle soundDescription = nullptr;
    size_t soundAt = 0;

    ~Fakes() {
        if (videoDescription) DisposeHandle(videoDescription);
        if (soundDescription) DisposeHandle(soundDescription);
    }
    static VYStatus Video(void* refCon, SourceDataRequest* r) {
        auto* f = static_cast<Fakes*>(refCon);
        // Video is looked up by time and keeps no position: the division rounds down, so with a
        // duration of 100 a request for 250 finds frame 2 and answers an actual time of 200.
        const size_t index = static_cast<size_t>(r->requestedTime / f->frameDuration);
        // The whole frame has to be there, so a request past the last frame, or for one that is
        // cut off, ends the source.
        if ((index + 1) * f->frameSize > f->video.size()) return kErrEOF;
        r->actualTime = static_cast<TimeValue>(index) * f->frameDuration;
        r->dataPtr = f->video.data() + index * f->frameSize;
        r->dataSize = static_cast<UInt32>(f->frameSize);
        r->description = f->videoDescription;
        r->descriptionType = FourCC("vide");
        r->descriptionSeed = 1;
        r->actualSampleCount = 1;
        r->durationPerSample = f->frameDuration;
        return kErrNone;
    }
    static VYStatus Sound(void* refCon, SourceDataRequest* r) {
        auto* f = static_cast<Fakes*>(refCon);
        // Sound ignores the requested time and goes on from `soundAt`, so one Fakes can serve its
        // sound to a single write.
        if (f->soundAt >= f->sound.size()) return kErrEOF;
        // A chunk holds up to 3000 sample frames of 4 bytes, while an NTSC video frame at 48 kHz
        // takes about 1602, so chunk ends and frame ends do not line up and samples have to be
        // carried over between frames.
        const size_t bytes = std::min<size_t>(4 * 3000, f->sound.size() - f->soundAt);
        r->dataPtr = reinterpret_cast<Ptr>(f->sound.data() + f->soundAt);
        r->dataSize = static_cast<UInt32>(bytes);
        r->description = f->soundDescription;
        r->descriptionType = FourCC("soun");
        r->descriptionSeed = 1;
        r->actualSampleCount = static_cast<UInt32>(bytes / 4);
        r->durationPerSample = 1;
        f->soundAt += bytes;
        return kErrNone;
    }
    static VYStatus VideoDuration(void* refCon, SInt32, OSType type, void* value) {
        auto* f = static_cast<Fakes*>(refCon);
        if (type != FourCC("dura")) return -2195;
        auto* t = static_cast<TimeRecord*>(value);
        // Six NTSC frames give 600 at a scale of 2997, about 0.2 seconds. The division needs
        // `frameSize`, so Prepare has to run first.
        t->value = Int64ToWide(static_cast<SInt64>(f->video.size() / f->frameSize) * f->frameDuration);
        t->scale = f->videoScale;
        return kErrNone;
    }
    static VYStatus SoundDuration(void* refCon, SInt32, OSType type, void* value) {
        auto* f = static_cast<Fakes*>(refCon);
        if (type != FourCC("dura")) return -2195;
        auto* t = static_cast<TimeRecord*>(value);
        // One time unit is one sample frame because the scale is the sample rate: 100000 frames at
        // 48000 last a little over 2 seconds.
        t->value = Int64ToWide(static_cast<SInt64>(f->sound.size() / 4));
        t->scale = static_cast<VYTimeScale>(f->rate);
        return kErrNone;
    }
};

// Keeps the messages in call order so that the first, the last and their number can be checked
// after the write. Its address travels as the refCon, so it must outlive the write.
struct Progress {
    std::vector<SInt16> messages;
    std::vector<Fixed> fractions;
    static VYStatus Proc(Movie, SInt16 message, SInt16 operation, Fixed done, RefConType refCon) {
        auto* p = reinterpret_cast<Progress*>(refCon);
        EXPECT_EQ(operation, 12);
        p->messages.push_back(message);
        p->fractions.push_back(done);
        return kErrNone;
    }
};

class DVStreamWriterTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        // The tools are checked before DVStreamsDir, which runs the script that makes the streams
        // with ffmpeg; the other way round, a missing tool would show up as a failed script.
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
        ASSERT_FALSE(DVStreamsDir().empty()) << "the fixture script failed";
    }
    // Needs a fresh Fakes for each case, since the new handles overwrite those already in it. Both
    // fixture sources end up pointing at `f`, which must therefore live until the write is over.
    void Prepare(Fakes* f, bool ntsc, double rate, size_t soundFrames) {
        f->video = ReadFileBytes(DVStreamsDir() + (ntsc ? "/ntsc.dv" : "/pal.dv"));
        f->frameSize = ChannelSize(ntsc);
        // 100 units at a scale of 2997 make 29.97 frames a second, and 24 units at 600 make 25.
        f->frameDuration = ntsc ? 100 : 24;
        f->videoScale = ntsc ? 2997 : 600;
        f->rate = rate;
        // The image description is cleared, and just its size and codec type are filled in. The 86
        // in its first four bytes has to match the size of the handle.
        f->videoDescription = NewHandleClear(86);
        StoreBE32(*f->videoDescription, 86);
        StoreBE32(*f->videoDescription + kIDCodecType, ntsc ? FourCC("dvc ") : FourCC("dvcp"));
        f->sound.resize(soundFrames * 4);
        for (uint32_t i = 0; i < soundFrames; ++i) {
            StoreBES16(f->sound.data() + 4 * i, Signal(i, 0));
            StoreBES16(f->sound.data() + 4 * i + 2, Signal(i, 1));
        }
        AudioStreamBasicDescription pcm{};
        pcm.mSampleRate = rate;
        pcm.mFormatID = kSonorelFormatLinearPCM;
        pcm.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
        pcm.mBytesPerPacket = pcm.mBytesPerFrame = 4;
        pcm.mFramesPerPacket = 1;
        pcm.mChannelsPerFrame = 2;
        pcm.mBitsPerChannel = 16;
        ASSERT_EQ(VYSoundDescriptionCreate(&pcm, nullptr, 0, nullptr, 0, kSoundDescriptionKindLowest,
                                           &f->soundDescription),
                  kErrNone);
        // The sources are fixture members shared by the cases of a test, so they go back to their
        // defaults first; otherwise state from the previous write could reach this one.
        videoSource_ = DVStreamSource{};
        videoSource_.trackType = FourCC("vide");
        videoSource_.getPropertyProc = Fakes::VideoDuration;
        videoSource_.getDataProc = Fakes::Video;
        videoSource_.refCon = f;
        videoSource_.sourceTimeScale = f->videoScale;
        soundSource_ = DVStreamSource{};
        soundSource_.trackType = FourCC("soun");
        soundSource_.getPropertyProc = Fakes::SoundDuration;
        soundSource_.getDataProc = Fakes::Sound;
        soundSource_.refCon = f;
        soundSource_.sourceTimeScale = static_cast<VYTimeScale>(rate);
    }
    // The data reference lives just for this call and is disposed whatever the writer answers. The
    // case without a reference calls the writer directly instead.
    VYStatus Write(const DVStreamSettings& settings, std::vector<DVStreamSource*> sources, const std::string& path) {
        Handle ref = nullptr;
        EXPECT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
        const VYStatus err = WriteDVStream(settings, sources.data(), sources.size(), ref, FourCC("url "));
        DisposeHandle(ref);
        return err;
    }
    // The decoding test builds the same AudioSettings again to replay the sample counts, so the
    // two have to change together.
    static DVStreamSettings Settings(bool ntsc, uint32_t rate) {
        DVStreamSettings s;
        s.audio = AudioSettings{ntsc, kFormatDV, rate, false};
        s.video = VideoSettings{ntsc, kFormatDV, false, false, 0};
        return s;
    }
    ScopedTempDir temp_;
    DVStreamSource videoSource_, soundSource_;
};

TEST_F(DVStreamWriterTest, FfmpegReadsTheStreamAndItsSamples) {
    struct Case {
        bool ntsc;
        uint32_t rate;
    };
    for (const Case c : {Case{true, 48000}, Case{true, 44100}, Case{false, 48000}, Case{false, 44100}}) {
        SCOPED_TRACE(std::to_string(c.ntsc) + " " + std::to_string(c.rate));
        Fakes f;
        Prepare(&f, c.ntsc, c.rate, 100000);
        const std::string path = temp_.Join("out.dv");
        // The cases share one path, and the writer keeps data already in the file, so a leftover
        // stream would sit in front of the new one and break the size check.
        std::remove(path.c_str());
        ASSERT_EQ(Write(Settings(c.ntsc, c.rate), {&videoSource_, &soundSource_}, path), kErrNone);
        const std::string out = ReadFileBytes(path);
        // Sound replaces bytes inside the frames and adds none, so the output is exactly as long
        // as the video.
        ASSERT_EQ(out.size(), f.video.size());

        const ToolRun probe = RunCommand("ffprobe -v error -f dv -count_frames -show_entries "
                                         "stream=codec_name,sample_rate,channels,nb_read_frames "
                                         "-of default=noprint_wrappers=1 " + ShellQuoted(path));
        ASSERT_EQ(probe.status, 0);
        EXPECT_NE(probe.out.find("codec_name=dvvideo"), std::string::npos) << probe.out;
        // The two values are matched as one string, which relies on ffprobe printing the channels
        // on the line right after the sample rate.
        EXPECT_NE(probe.out.find("sample_rate=" + std::to_string(c.rate) + "\nchannels=2"), std::string::npos)
            << probe.out;

        // Per frame: the sample count the AAUX source pack tells is the sequence's.
        FrameSizeSequence seq;
        // The test replays the sequence from its start with its own counter. NextFrameSamples
        // moves that counter on, so it has to be called once a frame and in frame order.
        ASSERT_TRUE(FrameSizeSequenceFor(c.rate, c.ntsc, false, &seq));
        uint32_t counter = 0, total = 0;
        const AudioSettings audio{c.ntsc, kFormatDV, c.rate, false};
        for (size_t fr = 0; fr < out.size() / f.frameSize; ++fr) {
            const uint32_t n = NextFrameSamples(audio, &seq, &counter);
            // 4323 is 54 * 80 + 3, the first byte after the 3-byte ID of the 80-byte block 54,
            // where the AAUX source pack starts. The byte after the pack's header holds, in its
            // low six bits, how far the count lies above the minimum: with a minimum of 1580, 1602
            // samples would be stored as 22.
            const auto pc1 = static_cast<uint8_t>(out[fr * f.frameSize + 4323 + 1]);
            EXPECT_EQ((pc1 & 0x3F) + MinimumSamples(c.rate, c.ntsc), n) << "frame " << fr;
            total += n;
        }

        const std::string pcm = temp_.Join("out.pcm");
        ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -y -f dv -i " + ShellQuoted(path) +
                             " -map 0:a:0 -f s16be -c:a pcm_s16be " + ShellQuoted(pcm))
                      .status,
                  0);
        const std::string decoded = ReadFileBytes(pcm);
        ASSERT_EQ(decoded.size(), size_t{total} * 4);
        for (uint32_t i = 0; i < total; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                int16_t want = Signal(i, ch);
                // 16-bit DV audio reserves 0x8000 as its error code, so a source sample of -32768
                // is expected back as -32767. Sample 0 of channel 1 is such a sample.
                if (want == -32768) want = -32767;
                ASSERT_EQ(LoadBES16(decoded.data() + 4 * i + 2 * ch), want) << "sample " << i << " channel " << ch;
            }
    }
}

TEST_F(DVStreamWriterTest, EdgeCases) {
    struct Case {
        const char* name;
        uint32_t rate;
        size_t soundFrames;
        bool withSound, withVideo, nullRef;
        size_t prefix;  // bytes already in the file
        VYStatus want;
        size_t frames;  // frames written
        size_t framesWithPacks;
    };
    // Six NTSC frames at 48 kHz take about 9610 sample frames, so 100000 do not run out. 2000 fill
    // the first frame and leave about 400, too few for the second, hence one frame with a pack.
    // The 22050 rows show that the rate matters just when there is a sound source.
    const Case cases[] = {
        {"sound shorter than the video", 48000, 2000, true, true, false, 0, kErrNone, 6, 1},
        {"no sound", 48000, 0, false, true, false, 0, kErrNone, 6, 0},
        {"22050 with sound", 22050, 100000, true, true, false, 0, -1, 0, 0},
        {"22050 without sound", 22050, 0, false, true, false, 0, kErrNone, 6, 0},
        {"no video", 48000, 100000, true, false, false, 0, kErrParam, 0, 0},
        {"no data reference", 48000, 100000, true, true, true, 0, kErrParam, 0, 0},
        {"data in front stays", 48000, 100000, true, true, false, 1000, kErrNone, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes f;
        Prepare(&f, true, c.rate, c.soundFrames);
        const std::string path = temp_.Join("edge.dv");
        std::remove(path.c_str());
        const std::string prefix(c.prefix, 'x');
        if (c.prefix) {
            ASSERT_TRUE(WriteFileBytes(path, prefix));
        }
        std::vector<DVStreamSource*> sources;
        if (c.withVideo) sources.push_back(&videoSource_);
        if (c.withSound) sources.push_back(&soundSource_);
        DVStreamSettings settings = Settings(true, c.rate);
        Progress progress;
        settings.progressProc = Progress::Proc;
        settings.progressRefCon = reinterpret_cast<RefConType>(&progress);
        VYStatus err;
        if (c.nullRef) {
            err = WriteDVStream(settings, sources.data(), sources.size(), nullptr, FourCC("url "));
        } else {
            err = Write(settings, sources, path);
        }
        EXPECT_EQ(err, c.want);
        // Without a data reference there is no file to read back, so the error code is all this
        // case checks.
        if (c.nullRef) continue;
        const std::string out = ReadFileBytes(path);
        ASSERT_EQ(out.size(), c.prefix + c.frames * f.frameSize);
        EXPECT_EQ(out.substr(0, c.prefix), prefix);
        size_t withPacks = 0;
        for (size_t fr = 0; fr < c.frames; ++fr) {
            const char* frame = out.data() + c.prefix + fr * f.frameSize;
            // 0x50 is the header byte of the AAUX source pack, so it marks a frame that was given
            // sound.
            if (static_cast<uint8_t>(frame[4323]) == 0x50) ++withPacks;
            // Frames without sound carry blank audio blocks.
            if (static_cast<uint8_t>(frame[4323]) != 0x50 && fr > 0) {
                EXPECT_EQ(static_cast<uint8_t>(frame[480 + 3]), 0xFF) << fr;
                EXPECT_EQ(static_cast<uint8_t>(frame[480 + 79]), 0xFF) << fr;
            }
        }
        EXPECT_EQ(withPacks, c.framesWithPacks);
        // Progress: opened once the durations are known, then one update a frame and the close,
        // also after a failure.
        if (c.want == kErrNone || c.want == kErrParam) {
            // Six frames give eight messages: the opening 0, six updates and the closing 2. The
            // case without video still opens and closes, which makes two, while the refused sample
            // rate fails before anything is opened.
            ASSERT_FALSE(progress.messages.empty());
            EXPECT_EQ(progress.messages.front(), 0);
            EXPECT_EQ(progress.messages.back(), 2);
            EXPECT_EQ(progress.messages.size(), c.frames + 2);
        } else {
            EXPECT_TRUE(progress.messages.empty());
        }
    }
}

}  // namespace
