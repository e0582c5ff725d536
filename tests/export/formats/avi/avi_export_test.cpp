// AVI files written from committed movies, read back by ffprobe and ffmpeg: the streams and their
// codes, every packet's size, key flag and position against our 'idx1' index, the frames against
// ffmpeg's own decoding of the source and the sound against ffmpeg's own PCM of the source.
#include "tests/export/formats/avi/avi_fixtures.h"

namespace avi_test {
namespace {

struct Case {
    const char* name;
    const char* movie;
    VideoChoice video;
    SoundChoice sound;
    // Expected of ffprobe.
    const char* videoCodec;
    const char* soundCodec;
    const char* bitsPerSample;
    const char* sampleRate;
    const char* channels;
    bool exactFrames;  // framemd5 equal to ffmpeg's of the source
    double minPsnr;    // else at least this PSNR against ffmpeg's decoding of the source
    int frames;
};

const Case kCases[] = {
    {"raw32_pcm16_stereo", "raw_pcm16.mov", {FourCC("raw "), 32}, {FourCC("sowt"), 48000u << 16, 16, 2}, "rawvideo",
     "pcm_s16le", "16", "48000", "2", true, 0, 10},
    {"raw24_pcm16_mono_22k", "raw_pcm16.mov", {FourCC("raw "), 24}, {FourCC("raw "), 22050u << 16, 16, 1}, "rawvideo",
     "pcm_s16le", "16", "22050", "1", true, 0, 10},
    {"jpeg_from_raw", "raw_pcm16.mov", {FourCC("jpeg"), 24, 0, 0x300}, {FourCC("sowt"), 48000u << 16, 16, 2},
     "mjpeg", "pcm_s16le", "16", "48000", "2", false, 38, 10},
    {"raw24_from_jpeg_pcm8", "jpeg_pcm8.mov", {FourCC("raw "), 24, 15 << 16}, {FourCC("raw "), 22050u << 16, 8, 1},
     // Two JPEG decoders (ours at the export's accuracy 0x300, and ffmpeg's) of the same frames.
     "rawvideo", "pcm_u8", "8", "22050", "1", false, 36, 15},
    {"raw32_ulaw", "raw_ulaw.mov", {FourCC("raw "), 32, 12 << 16}, {FourCC("ulaw"), 8000u << 16, 16, 1}, "rawvideo", "pcm_mulaw",
     "8", "8000", "1", true, 0, 6},
};

class AVIExportCase : public AVIExport, public testing::WithParamInterface<Case> {};

TEST_P(AVIExportCase, ReadBackByFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const Case& c = GetParam();
    const std::string source = TestDataPath("/export/avi/", c.movie);
    const std::string out = dir.Join(std::string(c.name) + ".avi");
    OwnedAtomContainer settings(MakeSettings(&c.video, &c.sound));
    ASSERT_EQ(kErrNone, ExportMovie(exporter.get(), c.movie, settings.get(), out));

    EXPECT_EQ(c.videoCodec, StreamField(out, "v", "codec_name"));
    EXPECT_EQ(c.soundCodec, StreamField(out, "a", "codec_name"));
    EXPECT_EQ(c.bitsPerSample, StreamField(out, "a", "bits_per_sample"));
    EXPECT_EQ(c.sampleRate, StreamField(out, "a", "sample_rate"));
    EXPECT_EQ(c.channels, StreamField(out, "a", "channels"));
    EXPECT_EQ("64", StreamField(out, "v", "width"));
    EXPECT_EQ("48", StreamField(out, "v", "height"));

    // Every index entry is a packet ffprobe finds at its offset + 8, of its size.
    const AVIFile f = ReadAVI(out);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.bytes.size() - 8, f.riffSize);
    EXPECT_EQ(2u, f.streams);
    EXPECT_EQ(static_cast<UInt32>(c.frames), f.totalFrames);
    std::vector<IndexEntry> videoEntries, soundEntries;
    for (const IndexEntry& e : f.index) (e.id == "01wb" ? soundEntries : videoEntries).push_back(e);
    const std::vector<Packet> vp = Packets(out, "v"), ap = Packets(out, "a");
    ASSERT_EQ(static_cast<size_t>(c.frames), videoEntries.size());
    ASSERT_EQ(vp.size(), videoEntries.size());
    for (size_t i = 0; i < vp.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vp[i].pos, SInt64{videoEntries[i].offset} + 8);
        EXPECT_EQ(vp[i].size, SInt64{videoEntries[i].size});
        EXPECT_EQ(vp[i].key, videoEntries[i].flags == 0x12);
        EXPECT_EQ(c.video.codec == FourCC("raw ") ? "00db" : "00dc", videoEntries[i].id);
    }
    // ffprobe cuts PCM chunks into packets of its own size: their bytes cover the chunks.
    SInt64 chunkBytes = 0, packetBytes = 0;
    for (const IndexEntry& e : soundEntries) chunkBytes += e.size;
    for (const Packet& p : ap) packetBytes += p.size;
    EXPECT_EQ(chunkBytes, packetBytes);
    ASSERT_FALSE(soundEntries.empty());
    EXPECT_EQ(ap.front().pos, SInt64{soundEntries.front().offset} + 8);

    // Frames: the source's own, or within 38 dB of them through one JPEG coding (ours or the source's).
    if (c.exactFrames)
        EXPECT_EQ(FrameMd5(source), FrameMd5(out));
    else
        EXPECT_GE(Psnr(source, out), c.minPsnr);
    // Sound: ffmpeg's PCM of the source, unchanged (G.711 decoded by ffmpeg on both sides), unless
    // the export changed its rate or channels.
    if (c.sound.rate >> 16 == static_cast<UInt32>(std::stoi(StreamField(source, "a", "sample_rate"))) &&
        std::to_string(c.sound.channels) == StreamField(source, "a", "channels")) {
        EXPECT_EQ(SoundMd5(source), SoundMd5(out));
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, AVIExportCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST_F(AVIExport, SoundOnlyIsOneChunk) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string out = dir.Join("sound.avi");
    const SoundChoice sound{FourCC("raw "), 44100u << 16, 8, 1};  // 12789 bytes: an odd chunk
    OwnedAtomContainer settings(MakeSettings(nullptr, &sound));
    ASSERT_EQ(kErrNone, ExportMovie(exporter.get(), "pcm16_44k.mov", settings.get(), out));
    const AVIFile f = ReadAVI(out);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(1u, f.streams);
    EXPECT_EQ(1000u, f.microsecondsPerFrame);
    EXPECT_EQ(290u, f.totalFrames);  // milliseconds
    ASSERT_EQ(1u, f.index.size());
    EXPECT_EQ("00wb", f.index[0].id);
    EXPECT_EQ(0x02u, f.index[0].flags);
    EXPECT_EQ(12789u, f.index[0].size);
    // No video 'strl': H = 88 + 104, data from H + 12.
    EXPECT_EQ(88u + 104 + 12, f.index[0].offset);
    EXPECT_EQ(0, f.bytes[f.index[0].offset + 8 + 12789]);  // the pad byte, then the index
    EXPECT_EQ("idx1", Code(&f.bytes[f.index[0].offset + 8 + 12789 + 1]));
    EXPECT_EQ("pcm_u8", StreamField(out, "a", "codec_name"));
    EXPECT_EQ("44100", StreamField(out, "a", "sample_rate"));
    EXPECT_EQ(RunCommand("ffmpeg -hide_banner -loglevel error -i " +
                         ShellQuoted(TestDataPath("/export/avi/", "pcm16_44k.mov")) +
                         " -f u8 - | md5sum | cut -d' ' -f1")
                  .out,
              RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(out) + " -f u8 - | md5sum | cut -d' ' -f1")
                  .out);
}

TEST_F(AVIExport, VideoOnlyWhenSoundIsOff) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string out = dir.Join("video.avi");
    const VideoChoice video{FourCC("raw "), 32};
    const SoundChoice sound{};
    OwnedAtomContainer settings(MakeSettings(&video, &sound, true, false));
    ASSERT_EQ(kErrNone, ExportMovie(exporter.get(), "raw_pcm16.mov", settings.get(), out));
    const AVIFile f = ReadAVI(out);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(1u, f.streams);
    EXPECT_EQ(100000u, f.microsecondsPerFrame);  // 10 fps from the movie's steps
    ASSERT_EQ(10u, f.index.size());
    for (const IndexEntry& e : f.index) EXPECT_EQ("00db", e.id);
    EXPECT_EQ(88u + 124 + 12, f.index[0].offset);
    EXPECT_EQ("", StreamField(out, "a", "codec_name"));
}

// Sound longer than the video: after the last frame one '01wb' chunk a frame period until the sound
// ends; sound shorter: frames without sound chunks after it.
TEST_F(AVIExport, UnequalLengthsInterleave) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    struct {
        const char* movie;
        size_t frames, chunks;
    } rows[] = {
        {"raw_ulaw.mov", 6, 12},   // 0.5 s of video at 12 fps, 1 s of sound
        {"jpeg_pcm8.mov", 15, 8},  // 1 s of video at 15 fps, 0.5 s of sound: 7.5 periods
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.movie);
        const std::string out = dir.Join(std::string(r.movie) + ".avi");
        const VideoChoice video{FourCC("jpeg"), 24};
        const SoundChoice sound{FourCC("sowt"), 22050u << 16, 16, 1};
        OwnedAtomContainer settings(MakeSettings(&video, &sound));
        ASSERT_EQ(kErrNone, ExportMovie(exporter.get(), r.movie, settings.get(), out));
        const AVIFile f = ReadAVI(out);
        ASSERT_TRUE(f.ok);
        size_t frames = 0, chunks = 0;
        std::string order;
        for (const IndexEntry& e : f.index) {
            (e.id == "01wb" ? chunks : frames)++;
            order += e.id == "01wb" ? 's' : 'v';
        }
        EXPECT_EQ(r.frames, frames);
        EXPECT_EQ(r.chunks, chunks);
        EXPECT_EQ(r.frames, f.totalFrames);
        // Each step: the frame first, then the sound of its period.
        EXPECT_EQ(0u, order.find("vs")) << order;
    }
}

}  // namespace
}  // namespace avi_test

namespace avi_test {
namespace {

// The default frame rate is the movie's average step over its first ten, when it lies between
// 1/100 s and 10 s; otherwise, with no rate in the settings, 12 frames a second.
TEST_F(AVIExport, DefaultRateFromTheMovieSteps) {
    struct Row {
        const char* movie;
        UInt32 microseconds;
        size_t frames;
    } rows[] = {
        {"raw_pcm16.mov", 100000, 10},  // 10 fps
        // 15 fps at 1000 units a second: steps of 66 and 67 units, whose whole average is 14.99 fps
        // (the integer part, 66, made 15.15 fps and a 16th frame).
        {"jpeg_pcm8.mov", 66700, 15},
        {"step_fast.mov", 83333, 1},    // 4 ms steps: 12 fps, one frame in its 40 ms
        {"step_slow.mov", 83333, 480},  // 20 s steps: 12 fps over its 40 s
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.movie);
        const std::string out = dir.Join(std::string(r.movie) + ".avi");
        const VideoChoice video{FourCC("raw "), 32, 0};
        const SoundChoice sound{};
        OwnedAtomContainer settings(MakeSettings(&video, &sound, true, false));
        ASSERT_EQ(kErrNone, ExportMovie(exporter.get(), r.movie, settings.get(), out));
        const AVIFile f = ReadAVI(out);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(r.microseconds, f.microsecondsPerFrame);
        EXPECT_EQ(r.frames, f.index.size());
        EXPECT_EQ(r.frames, f.totalFrames);
    }
}

}  // namespace
}  // namespace avi_test
