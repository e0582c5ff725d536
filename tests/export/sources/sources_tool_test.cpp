// `vistrel sources`: the video and sound procedures the standard movie exporter hands out and the
// text source, listed one request a line; a track source's bytes, times and durations as ffprobe's
// packets, a text source's as ffprobe's packets and chapters, a sound source's bytes as ffmpeg's
// big-endian 16-bit decoding, and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "tests/export/sources/source_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string x;
    while (std::getline(s, x, ','))
        f.push_back(x);
    return f;
}

TEST(SourcesTool, TrackSamplesAsFfprobesPackets) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    for (const char* name : {"/video/raw10.mov", "/export/sources/jpeg10.mov"}) {
        const std::string path = std::string(VISTREL_TEST_DATA) + name;
        SCOPED_TRACE(path);
        const ToolRun ours = RunVistrel("sources " + ShellQuoted(path) + " --media vide --track 1 --hash md5");
        ASSERT_EQ(0, ours.status);
        const ToolRun theirs = RunCommand(
            "ffprobe -v error -select_streams v -show_entries packet=pts,duration,size,flags,data_hash "
            "-show_data_hash md5 -of csv=p=0 " +
            ShellQuoted(path));
        const std::vector<std::string> a = Lines(ours.out), b = Lines(theirs.out);
        ASSERT_EQ(a.size(), b.size() + 1);  // "scale N" first
        EXPECT_EQ(0u, a[0].rfind("scale ", 0));
        for (size_t i = 0; i < b.size(); ++i) {
            const std::vector<std::string> o = Fields(a[i + 1]), t = Fields(b[i]);
            ASSERT_EQ(7u, o.size());
            ASSERT_GE(t.size(), 5u);
            EXPECT_EQ(t[0], o[0]) << i;             // time
            EXPECT_EQ(t[1], o[1]) << i;             // duration
            EXPECT_EQ(t[2], o[3]) << i;             // size
            EXPECT_EQ(t[3][0] == 'K', o[4] == "0") << i;  // sync
            EXPECT_EQ(t[4].substr(4), o[6]) << i;   // "MD5:..."
        }
    }
}

// The rendered movie's frames against ffmpeg's framemd5 in the same pixels: 'raw ' through the
// offscreen world ('raw ' cannot reach a visual context), 'png ' through the visual context, both
// 32-bit ARGB; the frames, not the lone track's samples (whose 'png ' bytes would differ).
TEST(SourcesTool, RenderedFramesAsFfmpegsFramemd5) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const char* name : {"/video/raw10.mov", "/video/png10.mov"}) {
        const std::string path = std::string(VISTREL_TEST_DATA) + name;
        SCOPED_TRACE(path);
        const ToolRun ours = RunVistrel("sources " + ShellQuoted(path) + " --media vide --framemd5");
        ASSERT_EQ(0, ours.status);
        const ToolRun theirs = RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -pix_fmt argb -f framemd5 -");
        const std::vector<std::string> a = FrameMd5Hashes(ours.out), b = FrameMd5Hashes(theirs.out);
        ASSERT_EQ(10u, b.size());
        EXPECT_EQ(b, a);
        EXPECT_NE(std::string::npos, ours.out.find("#dimensions 0: 64x48\n"));
        // Every frame line: 64 x 48 x 4 bytes, times rising by the frame's duration.
        long long next = 0;
        for (const std::string& line : Lines(ours.out)) {
            if (line[0] == '#') continue;
            const std::vector<std::string> f = Fields(line);
            ASSERT_EQ(6u, f.size());
            EXPECT_EQ(next, std::stoll(f[2]));
            EXPECT_EQ(12288, std::stoll(f[4]));
            next += std::stoll(f[3]);
        }
    }
}

// H.264 with B pictures in a pyramid, stepped frame by frame through the visual context: every frame in
// display order equals ffmpeg's (its '2vuy' with the chroma rows repeated, as the decompressor makes
// it), over the whole movie and over ranges that start inside a group of pictures (on a B picture, on a
// reference shown after the B pictures decoded behind it) and run to its end.
TEST(SourcesTool, BPicturesInDisplayOrderAsFfmpegsFramemd5) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string path = std::string(VISTREL_TEST_DATA) + "/export/sources/bframes_pyramid.mov";
    // One filter thread: ffmpeg's scaler cuts a picture into slices, one a thread, and with these flags
    // the chroma at a slice's edge comes out differently, so its frames change with the processors it
    // may use (a run under taskset -c 0-7 on this machine gave other checksums for every frame).
    const ToolRun theirs = RunCommand("ffmpeg -v error -filter_threads 1 -i " + ShellQuoted(path) +
                                      " -pix_fmt uyvy422 -sws_flags neighbor+full_chroma_inp -f framemd5 -");
    const std::vector<std::string> all = FrameMd5Hashes(theirs.out);
    ASSERT_EQ(50u, all.size());  // 25 fps, 2 s
    struct Case {
        const char* range;
        size_t first, count;  // of ffmpeg's frames
    };
    const Case cases[] = {
        {"", 0, 50},
        {" --start 0.52 --duration 0.8", 13, 20},  // frame 13: a B picture, two references decoded before it
        {" --start 0.6 --duration 0.2", 15, 5},    // frame 15: a reference decoded ahead of 13 and 14
        {" --start 1.92", 48, 2},                 // the last group's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const ToolRun ours = RunVistrel("sources " + ShellQuoted(path) + " --media vide --framemd5" + c.range);
        ASSERT_EQ(0, ours.status);
        const std::vector<std::string> expected(all.begin() + static_cast<long>(c.first),
                                                all.begin() + static_cast<long>(c.first + c.count));
        EXPECT_EQ(expected, FrameMd5Hashes(ours.out));
        // Times from 0, rising by each frame's duration of 40 ms.
        long long next = 0;
        for (const std::string& line : Lines(ours.out)) {
            if (line[0] == '#') continue;
            const std::vector<std::string> f = Fields(line);
            ASSERT_EQ(6u, f.size());
            EXPECT_EQ(next, std::stoll(f[2]));
            EXPECT_EQ(40, std::stoll(f[3]));
            EXPECT_EQ(160 * 96 * 2, std::stoll(f[4]));
            next += 40;
        }
    }
}

// Heights of an odd and of an even number of macroblock rows (64 x 48: 3, with and without B pictures;
// 160 x 96: 6): the decoder's 'y420' frames are ffmpeg's yuv420p decoding byte for byte, and the rendered
// '2vuy' frames are that decoding with each chroma row given to its two picture rows (ffmpeg's uyvy422
// framemd5 of it, made planar 4:2:2 first). ffmpeg's own conversion to uyvy422, even with
// -sws_flags neighbor+full_chroma_inp, takes some picture rows' chroma from the next chroma row at
// heights such as 48, 112, 144 and 240 (its scaler's stepping), so it is not the reference there.
TEST(SourcesTool, OddAndEvenMacroblockRowHeightsAsFfmpegDecodes) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {{"bframes.mov", 64, 48}, {"rate30.mov", 64, 48}, {"bframes_pyramid.mov", 160, 96}};
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(VISTREL_TEST_DATA) + "/export/sources/" + c.name;
        const std::string theirs = dir.Join("theirs.yuv"), ours = dir.Join("ours.yuv"), planar = dir.Join("422.yuv");
        ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -i " + ShellQuoted(path) + " -f rawvideo -pix_fmt yuv420p " +
                                ShellQuoted(theirs))
                         .status);
        ASSERT_EQ(0, RunVistrel("decode " + ShellQuoted(path) + " --depth y420 --raw " + ShellQuoted(ours)).status);
        const std::string decoded = ReadFileBytes(theirs);
        const size_t w = static_cast<size_t>(c.width), h = static_cast<size_t>(c.height), luma = w * h;
        const size_t frame = luma * 3 / 2;
        ASSERT_GT(decoded.size(), 0u);
        ASSERT_EQ(0u, decoded.size() % frame);
        EXPECT_TRUE(decoded == ReadFileBytes(ours)) << "the decoder's y420 frames differ from ffmpeg's yuv420p";
        // Planar 4:2:2: each chroma row twice.
        std::string rows;
        for (size_t at = 0; at < decoded.size(); at += frame) {
            rows.append(decoded, at, luma);
            for (size_t plane = 0; plane < 2; ++plane)
                for (size_t y = 0; y < h; ++y)
                    rows.append(decoded, at + luma + plane * luma / 4 + (y / 2) * (w / 2), w / 2);
        }
        ASSERT_TRUE(WriteFileBytes(planar, rows));
        const ToolRun expected = RunCommand("ffmpeg -v error -f rawvideo -pix_fmt yuv422p -s " +
                                            std::to_string(c.width) + "x" + std::to_string(c.height) + " -i " +
                                            ShellQuoted(planar) + " -pix_fmt uyvy422 -f framemd5 -");
        const std::vector<std::string> want = FrameMd5Hashes(expected.out);
        ASSERT_EQ(decoded.size() / frame, want.size());
        const ToolRun rendered = RunVistrel("sources " + ShellQuoted(path) + " --media vide --framemd5");
        ASSERT_EQ(0, rendered.status);
        EXPECT_EQ(want, FrameMd5Hashes(rendered.out));
    }
}

// ffmpeg's text track (every packet, the gaps as its empty samples) and its chapter track (a disabled
// track, named by --track): time, duration and size as ffprobe gives them, bytes too where it can.
TEST(SourcesTool, TextAsFfprobeReportsIt) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string styled = std::string(VISTREL_TEST_DATA) + "/text/timed_styled.mov";
    const ToolRun ours = RunVistrel("sources " + ShellQuoted(styled) + " --media text --hash md5");
    ASSERT_EQ(0, ours.status);
    const ToolRun packets = RunCommand("ffprobe -v error -select_streams s -show_entries "
                                       "packet=pts,duration,size,flags,data_hash -show_data_hash md5 -of csv=p=0 " +
                                       ShellQuoted(styled));
    const std::vector<std::string> a = Lines(ours.out), b = Lines(packets.out);
    ASSERT_EQ(7u, b.size() + 1);
    EXPECT_EQ("scale 1000000", a[0]);  // the text media's, ffprobe's time base
    for (size_t i = 0; i < b.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string> o = Fields(a[i + 1]), t = Fields(b[i]);
        ASSERT_EQ(7u, o.size());
        ASSERT_EQ(5u, t.size());
        EXPECT_EQ(t[0], o[0]);
        EXPECT_EQ(t[1], o[1]);
        EXPECT_EQ("1", o[2]);
        EXPECT_EQ(t[2], o[3]);
        EXPECT_EQ(t[3][0] == 'K', o[4] == "0");
        EXPECT_EQ(std::to_string(i + 1), o[5]);  // every text sample is a sync sample
        EXPECT_EQ(t[4].substr(4), o[6]);
    }

    const std::string chapters = std::string(VISTREL_TEST_DATA) + "/text/chapters.mov";
    const ToolRun listed = RunVistrel("sources " + ShellQuoted(chapters) + " --media text --track 2");
    ASSERT_EQ(0, listed.status);
    const ToolRun probed = RunCommand("ffprobe -v error -show_chapters -show_entries chapter=start,end -of csv=p=0 " +
                                      ShellQuoted(chapters));
    const std::vector<std::string> c = Lines(listed.out), d = Lines(probed.out);
    ASSERT_EQ(3u, d.size());
    ASSERT_EQ(d.size() + 1, c.size());
    EXPECT_EQ("scale 1000", c[0]);
    for (size_t i = 0; i < d.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string> o = Fields(c[i + 1]), t = Fields(d[i]);
        ASSERT_EQ(6u, o.size());
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[0], o[0]);
        EXPECT_EQ(std::to_string(std::stoll(t[1]) - std::stoll(t[0])), o[1]);
    }
}

// A text track that starts 2 s into the movie (an empty edit, which ffmpeg never writes for text:
// it fills the gap with an empty sample): the listing starts at the first text, not with the
// answer that it comes later.
TEST(SourcesTool, TextAfterAnEmptyEdit) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const std::string path = testing::TempDir() + "sources_tool_text_" + std::to_string(getpid()) + ".mov";
    Track text = nullptr;
    DataHandler storage = nullptr;
    Movie movie = source_fixtures::WriteTextMovie(path, {{"Hello", 300}, {"World", 600}}, 1200, &text, &storage);
    ASSERT_NE(nullptr, movie);
    ASSERT_EQ(kErrNone, AddMovieToStorage(movie, storage));
    CloseMovieStorage(storage);
    DisposeMovie(movie);
    const ToolRun run = RunVistrel("sources " + ShellQuoted(path) + " --media text --hash md5");
    std::remove(path.c_str());
    ASSERT_EQ(0, run.status) << run.out;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("scale 600", lines[0]);
    EXPECT_EQ(0u, lines[1].rfind("1200,300,1,7,0,1,", 0)) << lines[1];
    EXPECT_EQ(0u, lines[2].rfind("1500,600,1,7,0,2,", 0)) << lines[2];
}

TEST(SourcesTool, SoundAsFfmpegDecodesIt) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string path = std::string(VISTREL_TEST_DATA) + "/export/sources/pcm16_48k.mov";
    const ToolRun ours = RunVistrel("sources " + ShellQuoted(path) + " --media soun --hash md5");
    ASSERT_EQ(0, ours.status);
    const std::vector<std::string> a = Lines(ours.out);
    ASSERT_EQ(2u, a.size());  // a quarter second in one request
    EXPECT_EQ("scale 48000", a[0]);
    const std::vector<std::string> f = Fields(a[1]);
    ASSERT_EQ(7u, f.size());
    EXPECT_EQ("12000", f[2]);   // frames
    EXPECT_EQ("48000", f[3]);   // 16-bit stereo
    const ToolRun md5 = RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -f s16be - | md5sum");
    EXPECT_EQ(md5.out.substr(0, 32), f[6]);
}

// A WAVE file's 'data' chunk (empty when there is none).
std::string WaveData(const std::string& wave) {
    size_t at = 12;
    while (at + 8 <= wave.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(wave.data() + at);
        const size_t size = p[4] | p[5] << 8 | p[6] << 16 | size_t{p[7]} << 24;
        if (wave.compare(at, 4, "data") == 0) return wave.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

std::string Dir(const std::string& name) {
    return std::string(VISTREL_TEST_DATA) + "/export/sources/" + name;
}

// The sound procedures' WAVE file and `vistrel play --wav`'s, byte for byte: both mix through the
// same playback chain (the extraction into its own hand-stepped device), the one asked for the
// shape through the source, the other through its output device.
TEST(SourcesTool, WaveAsPlayWritesIt) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    struct Case {
        const char* movie;
        const char* ours;
        const char* play;
    } cases[] = {
        {"pcm16_48k.mov", "", ""},
        {"two_tracks.mov", "", ""},                     // both tracks mixed
        {"offset.mov", "", ""},                         // the empty edit silent for its length
        {"aac51.mov", "", ""},                          // 5.1 folded to stereo
        {"pcm8_22k.mov", "", ""},                       // 8-bit samples, 16-bit file
        {"ima4_22k.mov", "", ""},
        {"mono96k.mov", "--float", "--float"},          // 96 kHz kept
        {"mono96k.mov", "--rate 48000", "--device-rate 48000"},
        {"pcm16_48k.mov", "--rate 44100", "--device-rate 44100"},
        {"pcm16_48k.mov", "--channels 1", "--device-channels 1"},
        {"two_tracks.mov", "--float --rate 22050 --channels 1", "--float --device-rate 22050 --device-channels 1"},
        {"pcm24_44k.mov", "--float", "--float"},
        {"pcm16_48k.mov", "--start 0.1 --duration 0.1 --rate 44100", "--start 0.1 --duration 0.1 --device-rate 44100"},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " " + c.ours);
        const std::string in = ShellQuoted(Dir(c.movie)), a = dir.Join("ours.wav"), b = dir.Join("play.wav");
        ASSERT_EQ(0, RunVistrel("sources " + in + " --media soun " + c.ours + " --wav " + ShellQuoted(a)).status);
        ASSERT_EQ(0, RunVistrel("play " + in + " " + c.play + " --wav " + ShellQuoted(b)).status);
        const std::string ours = ReadFileBytes(a), play = ReadFileBytes(b);
        ASSERT_GT(ours.size(), 44u);
        EXPECT_EQ(play.size(), ours.size());
        EXPECT_TRUE(ours == play);
    }
}

// The same files against ffmpeg's decoding at the source's own shape: 16-bit stereo, one track of
// two, 24-bit as floats, and 5.1 as six float channels (where `vistrel play`'s device gives only
// two), sample for sample; ffmpeg's AAC decoding runs on past the movie's half second by its padding.
TEST(SourcesTool, WaveAsFfmpegDecodesIt) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* movie;
        const char* ours;
        const char* ffmpeg;
        size_t bytes;
    } cases[] = {
        {"pcm16_48k.mov", "", "-f s16le", 12000 * 4},
        {"two_tracks.mov", "--track 2", "-map 0:1 -f s16le", 12000 * 2},
        {"pcm24_44k.mov", "--float", "-f f32le", 11025 * 8},
        {"aac51.mov", "--float --channels 6", "-f f32le", 24000 * 24},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " " + c.ours);
        const std::string in = ShellQuoted(Dir(c.movie)), out = dir.Join("ours.wav");
        ASSERT_EQ(0, RunVistrel("sources " + in + " --media soun " + c.ours + " --wav " + ShellQuoted(out)).status);
        const std::string data = WaveData(ReadFileBytes(out));
        const ToolRun theirs = RunCommand("ffmpeg -v error -i " + in + " " + c.ffmpeg + " -");
        ASSERT_EQ(c.bytes, data.size());
        ASSERT_GE(theirs.out.size(), data.size());
        EXPECT_TRUE(data == theirs.out.substr(0, data.size()));
    }
}

// A failed --wav leaves no file, and a file already there as it was; shapes a path cannot give are
// refused before anything is read.
TEST(SourcesTool, WaveFailures) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string video = ShellQuoted(Dir("jpeg10.mov")), sound = ShellQuoted(Dir("pcm16_48k.mov"));
    const std::string kept = dir.Join("kept.wav");
    ASSERT_TRUE(WriteFileBytes(kept, "not touched"));
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"sources " + video + " --media soun --wav " + ShellQuoted(kept), 1, "no soun source: -2009"},
        {"sources " + sound + " --media soun --track 9 --wav " + ShellQuoted(kept), 1, "no track 9"},
        {"sources " + sound + " --media soun --wav " + ShellQuoted(dir.Join("none/out.wav")), 1, "none/out.wav"},
        {"sources " + sound + " --media soun --wav " + sound, 2, "pcm16_48k.mov"},
        {"sources " + sound + " --media soun --rate 96000 --wav " + ShellQuoted(kept), 2, "add --float"},
        {"sources " + sound + " --media soun --channels 3 --wav " + ShellQuoted(kept), 2, "add --float"},
        {"sources " + sound + " --media soun --float --rate 7999 --wav " + ShellQuoted(kept), 2, "8000-192000"},
        {"sources " + sound + " --media soun --rate 44100", 2, "shape the --wav output"},
        {"sources " + video + " --media vide --wav " + ShellQuoted(kept), 2, "--media soun"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(c.status, run.status);
        EXPECT_NE(std::string::npos, run.out.find(c.says)) << run.out;
        EXPECT_EQ("not touched", ReadFileBytes(kept));
    }
    EXPECT_EQ("", ReadFileBytes(dir.Join("none/out.wav")));
}

TEST(SourcesTool, Refusals) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string video = std::string(VISTREL_TEST_DATA) + "/export/sources/jpeg10.mov";
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"sources " + ShellQuoted(video) + " --media sbtl", 2, "--media is vide, soun or text"},
        {"sources " + ShellQuoted(video) + " --media soun", 1, "-2009"},
        {"sources " + ShellQuoted(video) + " --media text", 1, "no text source: -2009"},
        {"sources " + ShellQuoted(video) + " --media text --track 1", 1, "no text source: -2009"},
        {"sources " + ShellQuoted(video) + " --media vide --track 7", 1, "no track 7"},
        {"sources --media vide", 2, "give one movie FILE"},
        {"sources " + ShellQuoted(video) + " --media soun --framemd5", 2, "--framemd5 lists video frames"},
        {"sources " + ShellQuoted(video) + " --media vide --framemd5 --track 1", 2, "no --hash, no --track"},
        {"sources " + ShellQuoted(video) + " --media vide --framemd5 --hash md5", 2, "no --hash, no --track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(c.status, run.status);
        EXPECT_NE(std::string::npos, run.out.find(c.says)) << run.out;
    }
}

}  // namespace
