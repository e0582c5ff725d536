// The MPEG-4 exporter's export of media it encodes again: ffmpeg's movie of uncompressed pictures
// and 16-bit PCM exported with H.264 or MPEG-4 visual video and AAC sound, by mode; ffprobe reads
// each output stream's codec, size, frame count and profile, ffmpeg decodes it strictly, its
// pictures stay within a PSNR floor of the source's and its sound keeps the source's length; the
// run's two-phase progress and a stop; a client's own sources through the export from procedures.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "bundle/bundle.h"
#include "export/mpeg4/mp4_exporter_internal.h"
#include "export/utils/export_utils.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/sound/audio_converter.h"
#include "tests/support/requirements.h"
#include "tests/support/signal_compare.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

std::string Probe(const std::string& what, const std::string& path) {
    return RunCommand("ffprobe -v error " + what + " -of default=nw=1:nk=1 " + ShellQuoted(path)).out;
}
// ffmpeg's PSNR (average, dB) of the output's pictures against the source's, both as 8-bit YUV.
double Psnr(const std::string& out, const std::string& source) {
    const ToolRun r = RunCommand("ffmpeg -v info -nostdin -i " + ShellQuoted(out) + " -i " + ShellQuoted(source) +
                                   " -lavfi \"[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr\" -f null - 2>&1");
    const size_t at = r.out.find("average:");
    return at == std::string::npos ? 0.0 : std::atof(r.out.c_str() + at + 8);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MP4Reencode : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitMP4SubType, &exporter));
    }
    void TearDown() override { CloseComponent(exporter); }
    SpitMP4Globals* G() { return static_cast<SpitMP4Globals*>(GetComponentInstanceStorage(exporter)); }
    // The modes as the settings set them: each medium's row applied, its settings made afresh.
    void Modes(OSType fileFormat, OSType video, OSType audio) {
        ASSERT_EQ(kErrNone, VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("ftyp"), 4, &fileFormat));
        SpitMP4Globals* g = G();
        g->videoMode = video;
        spitMP4_ApplyBrandRule(g);
        if (video) spitMP4_ApplyVideoConfiguration(g);
        g->audioMode = audio;
        g->audioModeCodec = mapAudioModeToAudioModeCodec(audio);
        if (audio) spitMP4_ApplyAudioConfiguration(g);
        DisposeHandle(g->videoSettings);
        g->videoSettings = nullptr;
        DisposeHandle(g->soundSettings);
        g->soundSettings = nullptr;
    }
    VYStatus Export(Movie movie, const std::string& out) {
        Handle dest = nullptr;
        EXPECT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &dest));
        const VYStatus err =
            MovieExportToDataRef(exporter, dest, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
        DisposeHandle(dest);
        return err;
    }
    static Movie Open(const std::string& path) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, path.c_str(), 0));
        return m;
    }
    ComponentInstance exporter = nullptr;
    ScopedTempDir dir;
};

TEST_F(MP4Reencode, VideoAndSoundByMode) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    const std::string in = TestDataPath("/mpeg4/reencode/", "raw_pcm.mov");
    const std::string sourceBytes = FileText(in);
    Movie movie = Open(in);
    ASSERT_NE(nullptr, movie);
    struct Case {
        OSType mode, video, audio;
        const char* brand;
        const char* streams;  // ffprobe's: sound codec, rate, channels; video codec and size
        int minFrames, maxFrames;
    } cases[] = {
        // The generic row's 30 frames a second, in the source's time scale (10240: 341 a frame).
        {FourCC("mp42"), FourCC("h264"), FourCC("aac "), "mp42", "aac\n44100\n2\nh264\n64\n48\n", 30, 31},
        // The phone row's rate is a ceiling: the source's 10 frames.
        {FourCC("M4VP"), FourCC("h264"), FourCC("aac "), "M4VP", "aac\n44100\n2\nh264\n64\n48\n", 10, 10},
        // MPEG-4 visual through the host's compressor: the generic row's 15 frames a second.
        {FourCC("mp42"), FourCC("pro0"), FourCC("aac "), "mp42", "aac\n44100\n2\nmpeg4\n64\n48\n", 15, 16},
        // 'isma': the systems tracks beside the re-encoded media, named by the 'iods' box.
        {FourCC("isma"), FourCC("pro0"), FourCC("aac "), "mp42", "aac\n44100\n2\nmpeg4\n64\n48\n", 15, 16},
        // Sound alone: the video's mode is none.
        {FourCC("M4A "), 0, FourCC("aac "), "M4A ", "aac\n44100\n2\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brand);
        const std::string out = dir.Join("out.mp4");
        std::remove(out.c_str());
        Modes(c.mode, c.video, c.audio);
        // The source's size (the rows' own sizes scale it).
        G()->videoWidth = G()->videoHeight = 0;
        ASSERT_EQ(kErrNone, Export(movie, out));
        EXPECT_EQ(std::string(c.brand) + "\n", Probe("-show_entries format_tags=major_brand", out));
        std::string streams = Probe("-select_streams a -show_entries stream=codec_name,sample_rate,channels", out);
        if (c.video)
            streams += Probe("-select_streams v -show_entries stream=codec_name,width,height", out);
        EXPECT_EQ(c.streams, streams);
        if (c.video) {
            const int frames = std::atoi(Probe("-select_streams v -show_entries stream=nb_frames", out).c_str());
            EXPECT_GE(frames, c.minFrames);
            EXPECT_LE(frames, c.maxFrames);
        }
        // The sound lasts as the source's (the encoder's priming is not counted).
        const double soundSeconds = std::atof(Probe("-select_streams a -show_entries stream=duration", out).c_str());
        EXPECT_NEAR(1.0, soundSeconds, 0.05);
        const ToolRun strict =
            RunCommand("ffmpeg -v error -nostdin -err_detect explode -i " + ShellQuoted(out) + " -f null - 2>&1");
        EXPECT_EQ(0, strict.status);
        EXPECT_EQ("", strict.out);
        if (c.video) {
            EXPECT_GE(Psnr(out, in), 28.0);
        }
        if (c.video == FourCC("pro0")) {
            EXPECT_EQ("Simple Profile\n", Probe("-select_streams v -show_entries stream=profile", out));
        }
        const bool iods = FileText(out).find("iods") != std::string::npos;
        EXPECT_EQ(c.mode == FourCC("isma"), iods);
    }
    DisposeMovie(movie);
    EXPECT_EQ(sourceBytes, FileText(in)) << "the source file is never written";
}

// The MPEG-4 visual profile and level the settings give reach the stream: 'mp42' hands the
// compressor the indication its row and size make ('pro0' Simple level 1 at the row's 160 x 120,
// 'pro1' Advanced Simple level 3 at 320 x 240), 'isma' the profile alone, whose level the
// compressor takes from the picture (64 x 48: level 1 of each).
TEST_F(MP4Reencode, MPEG4VisualProfileAndLevelAsSet) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    Movie movie = Open(TestDataPath("/mpeg4/reencode/", "raw_pcm.mov"));
    ASSERT_NE(nullptr, movie);
    struct Case {
        OSType mode, video;
        const char* probe;  // ffprobe's profile and level
    } cases[] = {
        {FourCC("mp42"), FourCC("pro0"), "Simple Profile\n1\n"},
        {FourCC("mp42"), FourCC("pro1"), "Advanced Simple Profile\n3\n"},
        {FourCC("isma"), FourCC("pro0"), "Simple Profile\n1\n"},
        {FourCC("isma"), FourCC("pro1"), "Advanced Simple Profile\n1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.mode) + " " + FourCCString(c.video));
        const std::string out = dir.Join("out.mp4");
        std::remove(out.c_str());
        Modes(c.mode, c.video, 0);
        G()->videoWidth = G()->videoHeight = 0;
        ASSERT_EQ(kErrNone, Export(movie, out));
        EXPECT_EQ(c.probe, Probe("-select_streams v -show_entries stream=profile,level", out));
        const ToolRun strict = RunCommand("ffmpeg -v error -nostdin -err_detect explode -i " +
                                          ShellQuoted(out) + " -f null - 2>&1");
        EXPECT_EQ(0, strict.status);
        EXPECT_EQ("", strict.out);
    }
    DisposeMovie(movie);
}

// The client's progress over a re-encoding export: one open, updates that never go back, up to 0.8
// while the media are encoded and on to 1.0 while the file is finished, one close. A stop asked at
// an update ends the export with the client's status and leaves nothing in the folder.
struct ProgressCall {
    int16_t message;
    int16_t operation;
    Fixed percent;
};
std::vector<ProgressCall> gProgress;
VYStatus gProgressAnswer = kErrNone;
VYStatus RecordProgress(Movie, int16_t message, int16_t operation, Fixed percent, RefConType) {
    gProgress.push_back({message, operation, percent});
    return message == 1 ? gProgressAnswer : kErrNone;
}

TEST_F(MP4Reencode, ProgressInTwoPhasesAndStop) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    Movie movie = Open(TestDataPath("/mpeg4/reencode/", "raw_pcm.mov"));
    ASSERT_NE(nullptr, movie);
    const std::string out = dir.Join("out.m4v");
    ASSERT_EQ(kErrNone, MovieExportSetProgressProc(exporter, RecordProgress, 0));
    Modes(FourCC("M4VP"), FourCC("h264"), FourCC("aac "));
    gProgress.clear();
    gProgressAnswer = kErrNone;
    ASSERT_EQ(kErrNone, Export(movie, out));
    int opens = 0, closes = 0;
    bool encoding = false, finishing = false;
    Fixed last = 0;
    for (const ProgressCall& c : gProgress) {
        opens += c.message == 0;
        closes += c.message == 2;
        if (c.message != 1) continue;
        EXPECT_GE(c.percent, last);
        EXPECT_LE(c.percent, 0x10000);
        encoding = encoding || (c.operation == 12 && c.percent > 0 && c.percent <= 0xCCCC);
        // The finishing's updates (the flattening's, operation 1) start where the encoding ended.
        finishing = finishing || (c.operation == 1 && c.percent >= 0xCCCC);
        last = c.percent;
    }
    ASSERT_FALSE(gProgress.empty());
    EXPECT_EQ(0, gProgress.front().message);
    EXPECT_EQ(2, gProgress.back().message);
    EXPECT_EQ(1, opens);
    EXPECT_EQ(1, closes);
    EXPECT_TRUE(encoding);
    EXPECT_TRUE(finishing);
    EXPECT_EQ(0x10000, last);

    gProgress.clear();
    gProgressAnswer = -128;
    std::remove(out.c_str());
    EXPECT_EQ(-128, Export(movie, out));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no output or temporary file is left";
    ASSERT_FALSE(gProgress.empty());
    EXPECT_EQ(2, gProgress.back().message);
    MovieExportSetProgressProc(exporter, nullptr, 0);
    DisposeMovie(movie);
}

// Writes that fail part way (the file system refusing to grow a file past a size, as a full disk
// does): the export answers the failure, leaves neither its output nor its temporary file, and
// closes the progress it opened.
TEST_F(MP4Reencode, AFailedWriteLeavesNoFile) {
    Movie movie = Open(TestDataPath("/mpeg4/reencode/", "raw_pcm.mov"));
    ASSERT_NE(nullptr, movie);
    const std::string out = dir.Join("full.m4v");
    ASSERT_EQ(kErrNone, MovieExportSetProgressProc(exporter, RecordProgress, 0));
    Modes(FourCC("M4VP"), FourCC("h264"), FourCC("aac "));
    gProgressAnswer = kErrNone;
    ASSERT_EQ(kErrNone, Export(movie, out));
    const auto whole = static_cast<rlim_t>(std::filesystem::file_size(out));
    std::remove(out.c_str());
    // The head of the temporary file, its samples, and half of the file.
    for (rlim_t limit : {rlim_t{8}, rlim_t{2048}, whole / 2}) {
        SCOPED_TRACE(limit);
        gProgress.clear();
        rlimit saved{};
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
        rlimit small = saved;
        small.rlim_cur = limit;
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
        const VYStatus err = Export(movie, out);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_NE(kErrNone, err);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no output or temporary file is left";
        int opens = 0, closes = 0;
        for (const ProgressCall& c : gProgress) {
            opens += c.message == 0;
            closes += c.message == 2;
        }
        EXPECT_EQ(opens, closes);
        if (!gProgress.empty()) {
            EXPECT_EQ(2, gProgress.back().message);
        }
    }
    MovieExportSetProgressProc(exporter, nullptr, 0);
    DisposeMovie(movie);
}

// A client's own sources through the public export from procedures: the exporter's video source
// of the movie, added to it, encoded into the finished file.
TEST_F(MP4Reencode, FromProceduresOfAClient) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    Movie movie = Open(TestDataPath("/mpeg4/reencode/", "raw_pcm.mov"));
    ASSERT_NE(nullptr, movie);
    Modes(FourCC("M4VP"), FourCC("h264"), 0);
    G()->videoWidth = G()->videoHeight = 0;
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    void* refCon = nullptr;
    VYTimeScale scale = 0;
    ASSERT_EQ(kErrNone, MovieExportNewGetDataAndPropertiesProcs(exporter, FourCC("vide"), &scale, movie, nullptr, 0,
                                                                GetMovieDuration(movie), &property, &data, &refCon));
    SInt32 id = 0;
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(exporter, FourCC("vide"), scale, &id, property, data, refCon));
    const std::string out = dir.Join("client.mp4");
    Handle dest = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &dest));
    EXPECT_EQ(kErrNone, MovieExportFromProceduresToDataRef(exporter, dest, FourCC("url ")));
    DisposeHandle(dest);
    EXPECT_EQ("h264\n64\n48\n10\n", Probe("-show_entries stream=codec_name,width,height,nb_frames", out));
    EXPECT_EQ("M4VP\n", Probe("-show_entries format_tags=major_brand", out));
    EXPECT_EQ(kErrNone, MovieExportDisposeGetDataAndPropertiesProcs(exporter, property, data, refCon));
    // Without a destination.
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(exporter, nullptr, FourCC("url ")));
    DisposeMovie(movie);
}

// Text of the device modes through the text pass beside re-encoded video: ffmpeg's timed text of a
// movie ('text' samples, transcoded by the 'txtc' transcoder) reaches the output with the same
// texts and times as ffmpeg reads them.
TEST_F(MP4Reencode, TextPass) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    // ffmpeg's reading as SubRip, its style tags left out: ffmpeg writes its timed text into a movie
    // in the 3GPP description's layout under the 'text' type, whose style fields the classic text
    // description reads otherwise, so only the texts and times are the source's.
    auto subtitles = [](const std::string& path) {
        const std::string srt =
            RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -map 0:s -f srt - 2>&1").out;
        std::string plain;
        char closing = 0;
        for (char ch : srt) {
            if (closing) {
                if (ch == closing) closing = 0;
            } else if (ch == '<' || ch == '{') {
                closing = ch == '<' ? '>' : '}';
            } else {
                plain += ch;
            }
        }
        return plain;
    };
    struct Case {
        const char* file;
        OSType textMode;
    } cases[] = {
        {"text.mov", FourCC("tx3g")},
        // Chapter text: the movie has no chapter track, so only its text is written.
        {"text.mov", FourCC("zvqc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string in = TestDataPath("/mpeg4/translate/", c.file);
        Movie movie = Open(in);
        ASSERT_NE(nullptr, movie);
        const std::string out = dir.Join("text.m4v");
        std::remove(out.c_str());
        Modes(FourCC("M4VP"), FourCC("h264"), 0);
        G()->textMode = c.textMode;
        spitMP4_ApplyTextConfiguration(G());
        ASSERT_EQ(kErrNone, Export(movie, out));
        EXPECT_EQ("h264\nmov_text\n", Probe("-show_entries stream=codec_name", out));
        const std::string source = subtitles(in);
        ASSERT_NE(std::string::npos, source.find("Hello"));
        EXPECT_EQ(source, subtitles(out));
        G()->textMode = 0;
        DisposeMovie(movie);
    }
}

// PCM at the AAC row's own rate and channels: the AAC packets written are the host encoder's on
// the same samples (ffmpeg's copy of the stream's packets against the host's AAC converter fed the
// source's 16-bit samples), and ffmpeg decodes them strictly.
struct PcmFeed {
    std::string bytes;
    bool given = false;
};
VYStatus FeedAll(SonorelConverterRef, UInt32* packets, AudioBufferList* list, SonorelStreamPacketDescription**,
                 void* refCon) {
    auto* f = static_cast<PcmFeed*>(refCon);
    list->mBuffers[0].mNumberChannels = 2;
    if (f->given) {
        *packets = 0;
        list->mBuffers[0].mData = nullptr;
        list->mBuffers[0].mDataByteSize = 0;
        return kErrNone;
    }
    f->given = true;
    list->mBuffers[0].mData = f->bytes.data();
    list->mBuffers[0].mDataByteSize = static_cast<UInt32>(f->bytes.size());
    *packets = static_cast<UInt32>(f->bytes.size() / 4);
    return kErrNone;
}

TEST_F(MP4Reencode, AACPacketsAreTheHostEncoders) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string in = TestDataPath("/mpeg4/reencode/", "pcm44.mov");
    Movie movie = Open(in);
    ASSERT_NE(nullptr, movie);
    const std::string out = dir.Join("pcm.m4a");
    Modes(FourCC("M4A "), 0, FourCC("aac "));
    ASSERT_EQ(kErrNone, Export(movie, out));
    DisposeMovie(movie);
    const ToolRun copied =
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(out) + " -map 0:a -c copy -f data - 2>/dev/null");
    ASSERT_EQ(0, copied.status);
    const ToolRun decoded = RunCommand("ffmpeg -v error -nostdin -err_detect explode -i " + ShellQuoted(out) +
                                       " -f null - 2>&1");
    EXPECT_EQ(0, decoded.status);
    EXPECT_EQ("", decoded.out);

    // The host's encoder on the source's samples, to the settings' output format.
    AudioStreamBasicDescription output{};
    spitMP4_RebuildSettings(G());
    ASSERT_EQ(kErrNone, spitMP4_SoundSettingsProc(G(), nullptr, nullptr, FourCC("osbd"), &output));
    AudioStreamBasicDescription pcm{};
    pcm.mSampleRate = output.mSampleRate;
    pcm.mFormatID = FourCC("lpcm");
    pcm.mFormatFlags = 0x2 | 0x4 | 0x8;  // big-endian, signed, packed
    pcm.mBytesPerPacket = pcm.mBytesPerFrame = 4;
    pcm.mFramesPerPacket = 1;
    pcm.mChannelsPerFrame = 2;
    pcm.mBitsPerChannel = 16;
    PcmFeed feed;
    feed.bytes = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(in) + " -f s16be - 2>/dev/null").out;
    ASSERT_EQ(44100u * 2 * 2 / 2, feed.bytes.size());
    SonorelConverterRef c = nullptr;
    ASSERT_EQ(kErrNone, AudioConverterNew(&pcm, &output, &c));
    std::string host;
    std::vector<char> buffer(64 * 8192);
    std::vector<SonorelStreamPacketDescription> packets(64);
    for (int guard = 0; guard < 10000; ++guard) {
        std::vector<UInt8> list(SonorelBufferListSize(1));
        auto* l = reinterpret_cast<AudioBufferList*>(list.data());
        l->mNumberBuffers = 1;
        l->mBuffers[0].mNumberChannels = 2;
        l->mBuffers[0].mData = buffer.data();
        l->mBuffers[0].mDataByteSize = static_cast<UInt32>(buffer.size());
        UInt32 n = 64;
        ASSERT_EQ(kErrNone, AudioConverterFillComplexBuffer(c, FeedAll, &feed, &n, l, packets.data()));
        if (n == 0) break;
        host.append(buffer.data(), l->mBuffers[0].mDataByteSize);
    }
    AudioConverterDispose(c);
    ASSERT_FALSE(host.empty());
    // Packet for packet the host's, to its last: the sound track's edit leaves the encoder's priming
    // out, so the export's trim to the source's length cuts none of its packets.
    EXPECT_EQ(host.size(), copied.out.size());
    EXPECT_TRUE(host == copied.out) << "the packets are the host encoder's";
    // ffmpeg's decoding (which honours the edit list) lasts as the source, within one AAC frame, and
    // follows it to its last samples within the codec's noise.
    const std::string decodedBytes =
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(out) + " -f s16be - 2>/dev/null").out;
    std::vector<SInt16> want(feed.bytes.size() / 2), got(decodedBytes.size() / 2);
    for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<SInt16>(LoadBE16(feed.bytes.data() + 2 * i));
    for (size_t i = 0; i < got.size(); ++i) got[i] = static_cast<SInt16>(LoadBE16(decodedBytes.data() + 2 * i));
    const long frames = static_cast<long>(want.size() / 2), gotFrames = static_cast<long>(got.size() / 2);
    EXPECT_LT(std::labs(gotFrames - frames), 1024) << gotFrames << " frames of " << frames;
    EXPECT_GT(SNR(want, got, 0, want.size()), 15.0);
    EXPECT_GT(SNR(want, got, want.size() - 2 * 2048, want.size()), 15.0);
}

}  // namespace

// A track passing through beside one encoded again: ffmpeg's H.264 + AAC movie with one medium kept
// and the other re-encoded. ffprobe reads both streams, and the passed stream's packets (times,
// sizes, key flags, data hashes) are the source's.
TEST_F(MP4Reencode, PassedTrackBesideAReencodedOne) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    const std::string in = TestDataPath("/movies/", "avc_aac.mov");
    Movie movie = Open(in);
    ASSERT_NE(nullptr, movie);
    struct Case {
        OSType video, audio;
        const char* passed;  // ffprobe's stream selector of the passed stream
        const char* codecs;  // sound, then video
    } cases[] = {
        {kMP4ModePassThrough, FourCC("aac "), "v", "aac\nh264\n"},
        {FourCC("pro0"), kMP4ModePassThrough, "a", "aac\nmpeg4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passed);
        const std::string out = dir.Join("mixed.mp4");
        std::remove(out.c_str());
        Modes(FourCC("mp42"), c.video, c.audio);
        G()->videoWidth = G()->videoHeight = 0;
        ASSERT_EQ(kErrNone, Export(movie, out));
        EXPECT_EQ(c.codecs, Probe("-select_streams a -show_entries stream=codec_name", out) +
                                Probe("-select_streams v -show_entries stream=codec_name", out));
        const std::string packets = std::string("-select_streams ") + c.passed +
                                    " -show_data_hash MD5 -show_entries packet=pts,dts,duration,size,flags,data_hash";
        const std::string expected = Probe(packets, in);
        ASSERT_NE("", expected);
        EXPECT_EQ(expected, Probe(packets, out));
        const ToolRun strict =
            RunCommand("ffmpeg -v error -nostdin -err_detect explode -i " + ShellQuoted(out) + " -f null - 2>&1");
        EXPECT_EQ(0, strict.status);
        EXPECT_EQ("", strict.out);
    }
    DisposeMovie(movie);
}
