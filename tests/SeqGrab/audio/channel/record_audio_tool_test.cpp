// vistrel record OUT.mov --audio: an audio channel recorded in a separate process from a hand-stepped
// virtual microphone, read back by ffmpeg, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/metadata.h"
#include "host/core/status.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// Runs the vistrel tool as a child process to record short movies from a virtual microphone, then
// judges the results through ffmpeg and ffprobe. Most tests follow one path: build a microphone
// spec and quoted paths in a temporary directory, run the recording, stop if its status is not 0,
// then decode or probe the output. The decoded bytes are compared with fixture files, with a
// second decode, or with the counts the tool printed. The metadata test also opens the recorded
// movie in its own process, and the last test runs only command lines that must fail.
std::string Fixture(const char* name) { return TestDataPath("/audio/sgaudio/", name); }

// Binary mode keeps the sample bytes as stored. A file that cannot be opened gives an empty string
// rather than an error, so a missing fixture shows up only when the caller compares sizes or
// contents.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Reads one signed little-endian 24-bit sample; the caller must have at least 3 bytes left from
// at. The shift up by 8 puts the sample's sign bit into bit 31, and the shift back down spreads
// it: bytes FF FF FF become 0x00FFFFFF, then 0xFFFFFF00, then -1.
int S24(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return (static_cast<int>(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
}

TEST(RecordAudioTool, RecordingsDecodeInFfmpegToTheMicrophonesSamples) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string mic = "raw:" + Fixture("in_f32le_2ch.raw") + ",f32le,2@48000";
    // Linear PCM as ffmpeg codes the same floats; the lossless formats decode to the 24 bits they kept of them
    // (ffmpeg's own 24-bit form drops the low byte of its 32-bit samples where the host rounds: one step).
    struct Case {
        // Goes into --audio-format and also names the movie, so the runs of the loop do not write
        // over each other.
        const char* format;
        // The raw sample form ffmpeg is told to write, which has to match the form of the truth
        // fixture.
        const char* decodeAs;
        const char* truth;
        // The largest difference allowed per sample, in 24-bit steps; 0 asks for identical bytes.
        int steps;
        // Text the tool's output must contain, or null where the packet count is not checked.
        const char* printed;
    };
    // A quarter second at 48000 is 12000 frames. Linear PCM counts one packet per frame, and 12000
    // frames of 2 channels at 2 bytes each make the 48000 bytes of the printed line.
    const Case cases[] = {
        {"lpcm", "s16be", "out_s16be.raw", 0, "audio: 12000 packets, 48000 bytes, 0 dropped\n"},
        {"alac", "s24le", "out_s24le.raw", 1, nullptr},
        {"flac", "s24le", "out_s24le.raw", 1, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.format);
        const std::string movie = dir.Join(std::string(k.format) + ".mov");
        const ToolRun run = RunVistrel("record " + ShellQuoted(movie) + " --duration 0.25 --hand-stepped --audio microphone:1 "
                                       "--audio-format " + k.format + " --virtual-microphone " + ShellQuoted(mic));
        ASSERT_EQ(run.status, 0) << run.out;
        if (k.printed) {
            EXPECT_NE(run.out.find(k.printed), std::string::npos) << run.out;
        }
        // Takes only the first audio track and writes headerless samples to standard output, so
        // the captured text is nothing but sample bytes.
        const ToolRun decoded =
            RunCommand("ffmpeg -v error -i " + ShellQuoted(movie) + " -map 0:a:0 -f " + k.decodeAs + " -");
        ASSERT_EQ(decoded.status, 0);
        const std::string want = ReadFile(Fixture(k.truth));
        // Has to stop the test on a mismatch: the loop below is bounded by the size of want but
        // reads decoded.out at the same offsets.
        ASSERT_EQ(decoded.out.size(), want.size());
        if (k.steps == 0) {
            EXPECT_TRUE(decoded.out == want);
        } else {
            int worst = 0;
            // Channels stay interleaved, since both sides have the same layout and only the
            // largest difference counts. Writing the bound as i + 3 <= size keeps it right for an
            // empty string, where size - 3 would wrap around.
            for (size_t i = 0; i + 3 <= want.size(); i += 3) worst = std::max(worst, std::abs(S24(decoded.out, i) - S24(want, i)));
            EXPECT_LE(worst, k.steps);
        }
    }
}

TEST(RecordAudioTool, AChannelMapTakesOneDeviceChannelAndAACSkipsItsPriming) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string mic = "raw:" + Fixture("in_f32le_2ch.raw") + ",f32le,2@48000";
    // Device channel 1 alone: the right channel of ffmpeg's stereo encode.
    const std::string mono = dir.Join("right.mov");
    ToolRun run = RunVistrel("record " + ShellQuoted(mono) + " --duration 0.25 --hand-stepped --audio microphone:1 "
                             "--channel-map 1 --virtual-microphone " + ShellQuoted(mic));
    ASSERT_EQ(run.status, 0) << run.out;
    const ToolRun decoded = RunCommand("ffmpeg -v error -i " + ShellQuoted(mono) + " -map 0:a:0 -f s16be -");
    ASSERT_EQ(decoded.status, 0);
    const std::string stereo = ReadFile(Fixture("out_s16be.raw"));
    std::string right;
    // A stereo 16-bit frame is 4 bytes, the left sample at 0 and 1 and the right at 2 and 3.
    // Starting at 2 and stepping by 4 collects the right channel, 24000 bytes for 12000 frames.
    for (size_t i = 2; i + 2 <= stereo.size(); i += 4) right.append(stereo, i, 2);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the raw sample bytes into the
    // test log.
    EXPECT_TRUE(decoded.out == right);
    // AAC: ffprobe counts the packets the tool printed.
    const std::string aac = dir.Join("aac.mov");
    // Reuses run, so from here on its output is that of the AAC recording.
    run = RunVistrel("record " + ShellQuoted(aac) + " --duration 0.25 --hand-stepped --audio microphone:1 "
                     "--audio-format aac --virtual-microphone " + ShellQuoted(mic));
    ASSERT_EQ(run.status, 0) << run.out;
    // Every packet of the media (the edit ends at the grabber's time).
    const ToolRun count = RunCommand("ffprobe -v error -ignore_editlist 1 -select_streams a:0 -count_packets -show_entries "
                                     "stream=nb_read_packets -of csv=p=0 " + ShellQuoted(aac));
    ASSERT_EQ(count.status, 0);
    // atoi drops the newline ffprobe ends with. The words on both sides of the number pin it down,
    // so a count of 12 cannot match inside 112.
    const std::string printed = "audio: " + std::to_string(std::atoi(count.out.c_str())) + " packets";
    EXPECT_NE(run.out.find(printed), std::string::npos) << run.out << count.out;
    // The track starts after the encoder's 1024 leading frames and ends at the grabber's time: it decodes to
    // ffmpeg's decode of ffmpeg's own encode of the same samples from its frame 1024 on, bit for bit.
    const ToolRun ours = RunCommand("ffmpeg -v error -i " + ShellQuoted(aac) + " -map 0:a:0 -f f32le -");
    // An ADTS stream has no edit list to hide the encoder's leading frames, so they are still at
    // the front of this decode.
    const ToolRun theirs = RunCommand("ffmpeg -v error -i " + ShellQuoted(Fixture("out_aac128.adts")) + " -f f32le -");
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(theirs.status, 0);
    // A frame here is 2 channels of 4-byte floats, 8 bytes, and 12000 frames are the quarter
    // second recorded.
    const size_t frame = 8, frames = 12000, leading = 1024;
    // Both sizes are checked first because compare throws when its start lies past the end of the
    // other string, and would quietly compare less when the data is short.
    ASSERT_GE(ours.out.size(), frames * frame);
    ASSERT_GE(theirs.out.size(), (leading + frames) * frame);
    // Compares 96000 bytes from the start of our decode with the same number from byte 8192 of
    // theirs, which is 1024 frames of 8 bytes.
    EXPECT_TRUE(ours.out.compare(0, frames * frame, theirs.out, leading * frame, frames * frame) == 0);
    const ToolRun duration =
        RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 " + ShellQuoted(aac));
    // The duration is in the stream's own time units, 48000 to the second here, so 0.25 s reads as
    // 12000. The status needs no check of its own, as empty output fails the comparison.
    EXPECT_EQ(duration.out, "12000\n");
}

// --audio-file: the plain audio file decodes in ffmpeg to what the movie's track decodes to (for lpcm, the
// microphone's samples), in either file type.
TEST(RecordAudioTool, TheAudioFileHoldsWhatTheTrackHolds) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string mic = "raw:" + Fixture("in_f32le_2ch.raw") + ",f32le,2@48000";
    struct Case {
        const char* format;
        const char* file;
        const char* codec;  // as ffprobe names the file's
        size_t frames;      // whole packets: ima4's 12,000 frames in 188 packets of 64
    };
    // Linear PCM appears twice because the two file types store it in opposite byte orders,
    // little-endian in WAVE and big-endian in AIFF, which the codec names show.
    const Case cases[] = {
        {"lpcm", "out.wav", "pcm_s16le", 12000},
        {"lpcm", "out.aif", "pcm_s16be", 12000},
        {"ima4", "ima.aifc", "adpcm_ima_qt", 12032},
        {"ulaw", "law.aiff", "pcm_mulaw", 12000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        // The movie takes the whole file name, as in out.wav.mov, since the two lpcm cases would
        // collide if it were named after the format.
        const std::string movie = dir.Join(std::string(k.file) + ".mov"), file = dir.Join(k.file);
        const ToolRun run = RunVistrel("record " + ShellQuoted(movie) + " --duration 0.25 --hand-stepped --audio microphone:1 "
                                       "--audio-format " + k.format + " --audio-file " + ShellQuoted(file) +
                                       " --virtual-microphone " + ShellQuoted(mic));
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun codec =
            RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + ShellQuoted(file));
        EXPECT_EQ(codec.out, std::string(k.codec) + "\n");
        // Both decodes are converted to big-endian 16-bit samples, so the byte order stored in
        // each file no longer matters and the bytes can be compared directly.
        const ToolRun fromFile = RunCommand("ffmpeg -v error -i " + ShellQuoted(file) + " -f s16be -");
        const ToolRun fromTrack = RunCommand("ffmpeg -v error -i " + ShellQuoted(movie) + " -map 0:a:0 -f s16be -");
        ASSERT_EQ(fromFile.status, 0);
        ASSERT_EQ(fromTrack.status, 0);
        // Stereo 16-bit frames are 4 bytes, so the ima4 case expects 12032 * 4 = 48128 bytes and
        // the others 48000.
        EXPECT_EQ(fromFile.out.size(), k.frames * 4);
        EXPECT_TRUE(fromFile.out == fromTrack.out);
        // Only lpcm keeps the 16-bit samples exactly; ima4 and ulaw lose detail, so for them the
        // track is the only thing to compare with.
        if (std::string(k.format) == "lpcm") {
            EXPECT_TRUE(fromFile.out == ReadFile(Fixture("out_s16be.raw")));
        }
    }
    // A file type that cannot hold the format fails the run, and neither output is left.
    const std::string movie = dir.Join("aac.mov"), file = dir.Join("aac.aif");
    const ToolRun run = RunVistrel("record " + ShellQuoted(movie) + " --duration 0.25 --hand-stepped --audio microphone:1 "
                                   "--audio-format aac --audio-file " + ShellQuoted(file) + " --virtual-microphone " +
                                   ShellQuoted(mic), true);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("stream format not taken"), std::string::npos) << run.out;
    // Opening for reading serves as the existence test: the stream is good only if there is a file
    // to open.
    EXPECT_FALSE(std::ifstream(movie).good());
    EXPECT_FALSE(std::ifstream(file).good());
}

// --bitrate: ffprobe's bit rate of the AAC track within 10 % of the one asked, low and high.
TEST(RecordAudioTool, TheAACBitRateIsTheOneAsked) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    for (const int rate : {64000, 192000}) {
        SCOPED_TRACE(rate);
        const std::string movie = dir.Join(std::to_string(rate) + ".mov");
        // Records a full second, which gives about 47 AAC packets of 1024 frames to average the
        // rate over.
        const ToolRun run = RunVistrel("record " + ShellQuoted(movie) + " --duration 1 --hand-stepped --audio microphone:1 "
                                       "--audio-format aac --bitrate " + std::to_string(rate) +
                                       " --virtual-microphone tone:440,661@48000/2");
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=bit_rate -of csv=p=0 " +
                                         ShellQuoted(movie));
        ASSERT_EQ(probe.status, 0);
        const double got = std::atof(probe.out.c_str());
        // Allows 6400 either way at 64000 and 19200 at 192000. Text that is no number reads as 0
        // and fails here.
        EXPECT_NEAR(got, rate, rate * 0.1) << probe.out;
    }
}

// --monitor: the virtual device plays the 1 kHz microphone once the latency asked is buffered; ffmpeg reads
// the WAVE file of what it played.
TEST(RecordAudioTool, TheMonitorPlaysWhatIsRecordedAfterTheLatency) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = dir.Join("m.mov"), wav = dir.Join("monitor.wav");
    const ToolRun run = RunVistrel("record " + ShellQuoted(movie) + " --duration 1 --hand-stepped --audio microphone:1 "
                                   "--monitor VistrelVirtualOutput --latency 0.1 --monitor-wav " + ShellQuoted(wav) +
                                   " --virtual-microphone tone:1000@48000/1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("audio: 48000 packets"), std::string::npos) << run.out;
    const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 " + ShellQuoted(wav));
    // The rate comes from the file, so the test does not assume which rate the virtual output runs
    // at. Text that is no number gives 0, which the next check stops before rate is used as a
    // divisor.
    const int rate = std::atoi(probe.out.c_str());
    ASSERT_GT(rate, 0) << probe.out;
    // Mixing down to one channel leaves one sample per frame, so an index divided by the rate is a
    // time in seconds.
    const ToolRun decoded = RunCommand("ffmpeg -v error -i " + ShellQuoted(wav) + " -ac 1 -f s16le -");
    ASSERT_EQ(decoded.status, 0);
    const auto* p = reinterpret_cast<const int16_t*>(decoded.out.data());
    const size_t n = decoded.out.size() / 2;
    // One second of sound, within 1 %. The crossing count below relies on this too: with n close
    // to rate, its start n - rate / 2 stays well above 0 and p[i - 1] stays inside the buffer.
    ASSERT_NEAR(static_cast<double>(n), rate, rate * 0.01);
    // Starting at n means nothing found yet. If the file is silent throughout it stays n, about 1
    // second, and fails the upper bound below.
    size_t first = n;
    // Takes the first sample above 3000 in size, about a tenth of full scale, as the start of the
    // tone; the second loop condition ends the search there.
    for (size_t i = 0; i < n && first == n; ++i)
        if (std::abs(p[i]) > 3000) first = i;
    // Silence for the latency, then sound within a device buffer or two.
    EXPECT_GE(static_cast<double>(first) / rate, 0.1);
    // At 48000, for example, the tone would have to start between frame 4800 and frame 7200.
    EXPECT_LE(static_cast<double>(first) / rate, 0.1 + 0.05);
    // The tone's pitch over the last half second: 1,000 crossings of zero for 1 kHz.
    size_t crossings = 0;
    // Counts sign changes between neighbouring samples. A sine changes sign twice a cycle, and
    // half a second of 1 kHz holds 500 cycles, hence 1000, with 1 % allowed for the edges.
    for (size_t i = n - static_cast<size_t>(rate) / 2; i < n; ++i)
        if ((p[i - 1] < 0) != (p[i] < 0)) ++crossings;
    EXPECT_NEAR(static_cast<double>(crossings), 1000.0, 10.0);
}

// The sound track carries the record device's identity and configuration as 'mdta' metadata: ffprobe sees
// its 'meta' with 'keys' and 'ilst' in the 'trak', and the track's metadata reads them back.
TEST(RecordAudioTool, TheTrackCarriesTheRecordDevicesMetadata) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    // Needed because the movie is opened through the library in this process, not only by the
    // child tool.
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    const std::string movie = dir.Join("m.mov");
    const ToolRun run = RunVistrel("record " + ShellQuoted(movie) + " --duration 0.25 --hand-stepped --audio microphone:1 "
                                   "--channel-map 1,0 --virtual-microphone tone:440,880@48000/2");
    ASSERT_EQ(run.status, 0) << run.out;
    // ffprobe writes its trace log to standard error, so the redirection is what brings the atom
    // lines into the captured output.
    const ToolRun trace = RunCommand("ffprobe -v trace " + ShellQuoted(movie) + " 2>&1");
    for (const char* atom : {"type:'meta' parent:'trak'", "type:'keys' parent:'meta'", "type:'ilst' parent:'meta'"})
        EXPECT_NE(trace.out.find(atom), std::string::npos) << atom;
    Movie m = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&m, movie.c_str(), 0), kErrNone);
    VYMetaDataRef md = nullptr;
    ASSERT_EQ(VYCopyTrackMetaData(GetMovieIndTrack(m, 1), &md), kErrNone);
    // Looks an item up by its full key and returns its raw bytes, storing its data type through
    // type. A missing key returns "(none)" and leaves type as it was.
    auto value = [&](const std::string& name, UInt32* type) {
        const std::string key = "com.brannick.vistrel.barg.audi." + name;
        VYMetaDataItem item = kVYMetaDataItemUninitialized;
        std::string bytes;
        if (VYMetaDataGetNextItem(md, kVYMetaDataStorageFormatMdta, kVYMetaDataItemUninitialized,
                                  kVYMetaDataKeyFormatMdta, key.data(), key.size(), &item) != kErrNone)
            return std::string("(none)");
        size_t size = 0;
        // Called twice: with no buffer it reports the size, then it fills the string that was
        // resized to that size.
        VYMetaDataGetItemValue(md, item, nullptr, 0, &size);
        bytes.resize(size);
        VYMetaDataGetItemValue(md, item, bytes.data(), size, &size);
        VYMetaDataGetItemProperty(md, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyDataType, sizeof *type,
                                  type, nullptr);
        return bytes;
    };
    // Starts at a value none of the checks expect, so a type that is never written cannot pass the
    // first of them. Below, the text values are stored with type 1 and the binary format with type
    // 0.
    UInt32 type = 99;
    EXPECT_EQ(value("RecordDeviceUID", &type), "microphone:1");
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(value("RecordDeviceName", &type), "microphone:1");
    // The format in its stored form: the rate a big-endian double, then the words (2 channels at 48 kHz).
    const std::string format = value("RecordDeviceFormat", &type);
    EXPECT_EQ(type, 0u);
    // 8 bytes for the rate and 8 words of 4 bytes each. The fixed offsets read below depend on
    // this size.
    ASSERT_EQ(format.size(), 40u);
    const auto* f = reinterpret_cast<const unsigned char*>(format.data());
    uint64_t rateBits = 0;
    // Shifting the bytes in from the highest down gives the same bits whatever the byte order of
    // the machine; memcpy then turns them into a double without an aliasing cast.
    for (int i = 0; i < 8; ++i) rateBits = rateBits << 8 | f[i];
    double rate = 0;
    std::memcpy(&rate, &rateBits, 8);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(std::string(format, 8, 4), "lpcm");
    // The words begin at byte 8, so word 5 begins at byte 28 and its lowest byte, the last in
    // big-endian order, is byte 31.
    EXPECT_EQ(f[8 + 4 * 5 + 3], 2);  // channels per frame
    // The channel map, device channel 1 then 0, as big-endian words.
    EXPECT_EQ(value("RecordDeviceChannelMap", &type), std::string("\0\0\0\1\0\0\0\0", 8));
    // The metadata reference came from a copy call, so it is released here, before the movie it
    // was taken from is disposed of.
    VYMetaDataRelease(md);
    DisposeMovie(m);
}

// Needs neither ffmpeg nor ffprobe, so it does not skip when they are absent.
TEST(RecordAudioTool, Refusals) {
    ScopedTempDir dir;
    // Already quoted for the shell, so the rows below paste it in as it is. One row also passes it
    // to --audio-file to make the two outputs the same path.
    const std::string movie = ShellQuoted(dir.Join("x.mov"));
    struct Case {
        std::string args;
        const char* says;
    };
    // Each row breaks one rule of the command line. The row expecting "no audio device to record
    // from" leaves out --virtual-microphone on purpose, so that microphone:1 does not exist.
    const Case cases[] = {
        {"record " + movie + " --duration 1 --audio microphone:1 --audio-format mp3 --virtual-microphone silence@48000/2",
         "--audio-format is lpcm, aac, alac, flac, ulaw, alaw or ima4"},
        {"record " + movie + " --duration 1 --audio nowhere --virtual-microphone silence@48000/2", "no audio device nowhere"},
        {"record " + movie + " --duration 1 --audio microphone:1", "no audio device to record from"},
        {"record " + movie + " --duration 1 --audio-rate 44100", "--audio-rate goes with --audio"},
        {"record " + movie + " --duration 1 --audio microphone:1 --audio-format aac --audio-bits 24 "
         "--virtual-microphone silence@48000/2",
         "--audio-bits goes with lpcm"},
        {"record " + movie + " --duration 1 --audio microphone:1 --channel-map 0,x --virtual-microphone silence@48000/2",
         "--channel-map is device channels from 0"},
        {"record " + movie + " --duration 1 --audio microphone:1 --bitrate 64000 --virtual-microphone silence@48000/2",
         "--bitrate goes with aac"},
        {"record " + movie + " --duration 1 --audio microphone:1 --audio-file x.mp3 --virtual-microphone silence@48000/2",
         "--audio-file is PATH.aif, PATH.aiff, PATH.aifc or PATH.wav"},
        {"record " + movie + " --duration 1 --audio microphone:1 --audio-file " + movie +
             " --virtual-microphone silence@48000/2",
         "--audio-file is another file than the movie"},
        {"record " + movie + " --duration 1 --audio-file x.wav", "--audio-file goes with --audio"},
        {"record " + movie + " --duration 1 --audio microphone:1 --latency 0.2 --virtual-microphone silence@48000/2",
         "--latency goes with --monitor"},
        {"record " + movie + " --duration 1 --audio microphone:1 --monitor nowhere --virtual-microphone silence@48000/2",
         "no audio device nowhere to monitor on"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args);
        const ToolRun run = RunVistrel(k.args, true);
        // Any non-zero status will do; the message checked next shows that the run failed for the
        // expected reason and not for some other one.
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.out.find(k.says), std::string::npos) << run.out;
    }
}

}  // namespace
