// `vistrel record --list-devices` run as a program, over virtual cameras added for the run, and a recording
// from a system capture device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// Runs the built tool's record command as a separate program and checks the text and exit status
// it gives back. Most of the tests list devices: options add made-up cameras, microphones and
// sound input drivers, and the listing is searched for the lines those options should yield. Where
// the system's own sound devices would alter a count or a whole listing, the run is given an ALSA
// configuration of the test's choosing. One test makes real recordings and has ffprobe and ffmpeg
// read the movies back against known samples. The tests share no state beyond the data folder's
// path, so they can run in any order.
const std::string kData = std::string(VISTREL_TEST_DATA) + "/capture/";

// The two cameras cover two sources: a generated pattern, whose options set what is listed, and a
// DV file, whose name and mode come from the file. inputs=2 gives inputs 0 and 1, so the second
// one is listed as "input 1", while sound=a:1 gives the sound input line.
TEST(RecordTool, ListsEveryDeviceWithItsInputsModesControlsAndFeatures) {
    ToolRun run = RunVistrel("record --list-devices --virtual-camera " +
                             ShellQuoted("pattern:1280x720@30000/1001,format=2vuy,profile=iidc,inputs=2,sound=a:1") +
                             " --virtual-camera " + ShellQuoted("dv:" + kData + "ntsc.dv"));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string& out = run.out;
    // Each entry is looked for on its own, anywhere in the output, so a match does not show which
    // camera it belongs to. Entries without a closing newline, such as the digitizer and feature
    // ones, match only the start of a longer line and leave its rest unchecked.
    for (const char* line : {
             "virtual:1 \"Pattern camera 1\"\n",
             "  digitizer: subtype 'iidc' maker 'brnk'",
             "  input 1: \"Pattern 2\" format 1 standards NTSC,PAL live\n",
             "  mode: '2vuy' 1280x720 at 30000/1001 frames a second\n",
             "  control: contrast 0x8000 default 0x8000\n",
             "  feature: 'mech' 'focu' \"Focus\" raw 0-1000 value 500",
             "  sound input: a:1\n",
             "virtual:2 \"ntsc.dv\"\n",
             "  input 0: \"ntsc.dv\" format 0 standards NTSC\n",  // a file: not live
             "  mode: 'dvc ' 720x480 at 30000/1001 frames a second\n",
             "2 video devices\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // Cameras are numbered in the order of their options. This comparison relies on the loop above
    // having found both names: a missing "virtual:2 " would give npos, the largest value, and pass
    // here.
    EXPECT_LT(out.find("virtual:1 "), out.find("virtual:2 "));
}

TEST(RecordTool, ShowsWhatAVideoChannelSees) {
    // The cameras are given as Desk, Booth, Hidden so that sorting by name changes their order:
    // Booth must become device 0 and Desk device 1. The compression lines at the end of the
    // expected text keep the order of the options instead, and there Hidden does appear.
    ToolRun run = RunVistrel("record --list-devices --virtual-camera " + ShellQuoted("pattern:320x240@30,inputs=2,name=Desk") +
                             " --virtual-camera " + ShellQuoted("pattern:320x240@30,profile=compress,name=Booth") +
                             " --virtual-camera " + ShellQuoted("pattern:320x240@30,profile=hidden,name=Hidden"));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string& out = run.out;
    // Sorted by name, the hidden device left out; the first usable device taken at its live input.
    const char* expected = "video channel:\n"
                           "  device 0: \"Booth\" flags 0\n"
                           "    input 0: \"Pattern 1\" selected\n"
                           "  device 1: \"Desk\" flags 0 selected\n"
                           "    input 0: \"Pattern 1\" selected\n"
                           "    input 1: \"Pattern 2\"\n"
                           "  default: device \"Desk\" input \"Pattern 1\" (input 0)\n"
                           "  compression types of \"Desk\": none\n"
                           "  compression types of \"Booth\": 'jpeg' \"Photo - JPEG\" (by a compressor) '2vuy' \"2vuy\"\n"
                           "  compression types of \"Hidden\": none\n";
    // The expected text is one unbroken string, so the order of its lines, their indentation and
    // the absence of anything between them are checked too.
    EXPECT_NE(out.find(expected), std::string::npos) << out;
}

// The first run compares the whole output, not single lines, so a camera or sound device of the
// machine's own would fail it. The later runs pass true to get standard error in out, since that
// is where the reason for a refusal goes.
TEST(RecordTool, RefusesBadCamerasAndMissingOptions) {
    // An empty ALSA configuration: no capture devices of the system's.
    ToolRun none = RunVistrel("--default AlsaConfig=/dev/null record --list-devices");
    // Finding no camera is an answer, not an error, so the status is 0.
    EXPECT_EQ(none.status, 0);
    // No camera on this machine, none added; the one virtual output device.
    EXPECT_EQ(none.out, "0 video devices\n"
                        "VistrelVirtualOutput \"VistrelVirtualOutput\"\n"
                        "  channels: input 0 output 2\n"
                        "  format: output 32-bit float at 44100 Hz\n"
                        "  default: output, system output\n"
                        // What the audio capture contexts see of it.
                        "  attribute 'id  ': 10\n"
                        "  attribute 'muid': \"VistrelVirtualOutput\"\n"
                        "  attribute 'uid ': \"VistrelVirtualOutput\"\n"
                        "  attribute 'name': \"VistrelVirtualOutput\"\n"
                        "  attribute 'manu': \"Vistrel\"\n"
                        "  attribute 'tran': 'virt'\n"
                        "  attribute 'aliv': yes\n"
                        "  attribute 'rec ': no\n"
                        "  attribute 'prev': yes\n"
                        "  attribute 'hogg': -1\n"
                        "  attribute 'used': no\n"
                        "  attribute 'hard': no\n"
                        "  attribute 'dIn ': no\n"
                        "  attribute 'dOut': yes\n"
                        "  attribute 'sOut': yes\n"
                        "  attribute 'hal!': yes\n"
                        "1 audio device\n");
    // The file exists but holds no DV, so the refusal comes from its content and not from opening
    // it.
    ToolRun bad = RunVistrel("record --list-devices --virtual-camera " + ShellQuoted("dv:" + kData + "stream.mjpeg"), true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("(codec bad data)"), std::string::npos) << bad.out;
    // A command line that lacks what it needs ends with 2; a device that was asked for but cannot
    // be made ends with 1, as in the runs around this one.
    EXPECT_EQ(RunVistrel("record", true).status, 2);
    // The number after the slash is the channel count, so this asks for a tone with 0 channels,
    // which is refused as -50 with the device's text repeated in the message.
    ToolRun mic = RunVistrel("record --list-devices --virtual-microphone tone:440@48000/0", true);
    EXPECT_EQ(mic.status, 1);
    EXPECT_NE(mic.out.find("virtual microphone tone:440@48000/0: -50 ("), std::string::npos) << mic.out;
    EXPECT_EQ(RunVistrel("record --list-devices --virtual-microphone file:/nonexistent.wav", true).status, 1);
}

TEST(RecordTool, ListsVirtualMicrophones) {
    // The empty ALSA configuration keeps the machine's own capture devices out of the count: three
    // microphones and the virtual output device make the 4 expected below.
    ToolRun run = RunVistrel("--default AlsaConfig=/dev/null record --list-devices --virtual-microphone tone:440,880@48000/2"
                             " --virtual-microphone " + ShellQuoted("file:" + std::string(VISTREL_TEST_DATA) +
                                                                    "/audio/capture_f32_6ch.wav") +
                             " --virtual-microphone impulse:100@22050/1");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string& out = run.out;
    // Channels and rate follow each microphone's text: 48000/2 gives 2 inputs at 48000 Hz and
    // 22050/1 gives 1 at 22050 Hz, while the file brings its own 6 channels. Entries that span
    // several lines also require those lines to be adjacent; the attribute entries do not say
    // which device they were found under.
    for (const char* line : {
             "microphone:1 \"microphone:1\"\n  channels: input 2 output 0\n"
             "  format: input 32-bit float at 48000 Hz\n"
             "  physical formats: 16-bit integer, 24-bit integer, 32-bit integer, 32-bit float at 8000 11025 16000 22050 "
             "32000 44100 48000 88200 96000 Hz\n"
             "  data sources: 'vmic' \"Virtual input\" (current)\n"
             "  default: input\n",
             "  attribute 'uid ': \"microphone:1\"\n",
             "  attribute 'rec ': yes\n  attribute 'prev': no\n",
             "  attribute 'dIn ': yes\n",
             "  attribute 'inpt': 'vmic'\n  attribute '#inp': 'vmic' \"Virtual input\"\n",
             "microphone:2 \"microphone:2\"\n  channels: input 6 output 0\n"
             "  format: input 32-bit float at 48000 Hz\n",
             "microphone:3 \"microphone:3\"\n  channels: input 1 output 0\n"
             "  format: input 32-bit float at 22050 Hz\n",
             "4 audio devices\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// The system's capture devices of the ALSA configuration --default AlsaConfig names (ALSA's file plugin
// over its null plugin here, no sound hardware needed), or those --default AlsaDevices names.
TEST(RecordTool, ListsTheCaptureDevicesOfTheAlsaConfiguration) {
    ScopedTempDir dir;
    const std::string config = dir.Join("asound.conf");
    // Only vy_cap carries a hint, which is what puts a device into ALSA's list of names. vy_nul
    // serves as its slave and has none, so the first run must not list it. Reads come from infile,
    // and what passes through is written to /dev/null.
    ASSERT_TRUE(WriteFileBytes(config, R"(
pcm.vy_cap { type file slave.pcm "vy_nul" file "/dev/null" infile "/dev/zero" format "raw"
             hint { show on description "File capture" } }
pcm.vy_nul { type null }
)"));
    ToolRun run = RunVistrel("--default " + ShellQuoted("AlsaConfig=" + config) + " record --list-devices");
    ASSERT_EQ(run.status, 0) << run.out;
    const char* expected = "alsa:vy_cap \"File capture\"\n"
                           "  channels: input 2 output 0\n"
                           "  format: input 32-bit float at 48000 Hz\n"
                           "  physical formats: 16-bit integer, 24-bit integer, 32-bit integer, 32-bit float at 8000 11025 "
                           "16000 22050 32000 44100 48000 88200 96000 Hz\n"
                           "  data sources: 'alsa' \"File capture\" (current)\n"
                           "  default: input\n";
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  attribute 'tran': 'bltn'\n"), std::string::npos) << run.out;
    // The two are vy_cap and the virtual output device; a count of 3 would mean that the slave had
    // been listed as well.
    EXPECT_NE(run.out.find("2 audio devices\n"), std::string::npos) << run.out;

    // Naming devices replaces the search by hints: vy_nul now appears without one, its name
    // standing in for the description, and vy_cap disappears although it has one. vy_absent is not
    // defined in the configuration, and the run must still end with 0.
    ToolRun named = RunVistrel("--default " + ShellQuoted("AlsaConfig=" + config) +
                               " --default AlsaDevices=vy_nul,vy_absent record --list-devices");
    ASSERT_EQ(named.status, 0) << named.out;
    EXPECT_NE(named.out.find("alsa:vy_nul \"vy_nul\"\n"), std::string::npos) << named.out;
    EXPECT_EQ(named.out.find("alsa:vy_cap"), std::string::npos) << named.out;

    // A configuration file that is not there is an error with status 1, unlike the empty
    // /dev/null, which loads and simply has no devices.
    ToolRun missing = RunVistrel("--default " + ShellQuoted("AlsaConfig=" + dir.Join("none.conf")) + " record --list-devices",
                                 true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("none.conf does not load: -43 ("), std::string::npos) << missing.out;
}

// --audio alsa:NAME records from a system capture device: ALSA's file plugin reading a raw file of floats
// over the paced test card (so that it captures in real time). The movie's track, decoded by ffmpeg, holds
// the file's frames from its first on, as many as were recorded: bit for bit as 32-bit float, and as ffmpeg's
// own 16-bit coding of the same floats.
TEST(RecordTool, RecordsFromAnAlsaCaptureDevice) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string raw = TestDataPath("/audio/sgaudio/in_f32le_2ch.raw");  // 12000 frames, 48000 Hz stereo
    const std::string config = dir.Join("asound.conf");
    ASSERT_TRUE(WriteFileBytes(config, "pcm_type.vistrel_paced { lib \"" + std::string(VISTREL_PACED_PCM) +
                                           "\" }\n"
                                           "pcm.vy_cap { type file slave.pcm { type vistrel_paced rate 48000 hold 1 } "
                                           "file \"/dev/null\" infile \"" + raw +
                                           "\" format \"raw\"\n"
                                           "             hint { show on description \"File capture\" } }\n"));
    const std::string alsa = "--default " + ShellQuoted("AlsaConfig=" + config) + " record ";
    // One way of recording and how to check it. options is added to the command line, codec is the
    // name ffprobe must report and also names the movie, decodeAs is the raw format ffmpeg writes,
    // and truth holds the expected bytes in that same format. frameBytes covers both channels: 2 x
    // 2 bytes for 16-bit, 2 x 4 for float.
    struct Case {
        const char* options;
        const char* decodeAs;
        const char* codec;
        std::string truth;
        size_t frameBytes;
    };
    // The float movie stores big-endian samples, but it is decoded as f32le because the source
    // file is little-endian; decoding to f32be would make equal samples differ byte by byte.
    const Case cases[] = {
        {"", "s16be", "pcm_s16be", ReadFileBytes(TestDataPath("/audio/sgaudio/out_s16be.raw")), 4},
        {" --audio-bits 32", "f32le", "pcm_f32be", ReadFileBytes(raw), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string movie = dir.Join(std::string(c.codec) + ".mov");
        // 0.15 s at 48000 Hz is 7200 frames, well inside the file's 12000, so the source should
        // not run out before the recording stops.
        const ToolRun run = RunVistrel(alsa + ShellQuoted(movie) + " --duration 0.15 --audio alsa:vy_cap" + c.options);
        ASSERT_EQ(run.status, 0) << run.out;
        // p=0 drops the section name, leaving a bare line such as "pcm_s16be,48000,2" to compare.
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                                         "stream=codec_name,sample_rate,channels -of csv=p=0 " + ShellQuoted(movie));
        EXPECT_EQ(probe.out, std::string(c.codec) + ",48000,2\n");
        // The raw output formats have no header, so the decoded bytes are samples alone and can be
        // compared from offset 0.
        const ToolRun decoded =
            RunCommand("ffmpeg -v error -i " + ShellQuoted(movie) + " -map 0:a:0 -f " + c.decodeAs + " -");
        ASSERT_EQ(decoded.status, 0);
        // Something recorded (how much of the 0.15 s depends on how soon the channel starts on a busy
        // machine), and no more than the file holds.
        ASSERT_GE(decoded.out.size(), 480 * c.frameBytes);
        ASSERT_LE(decoded.out.size(), c.truth.size());
        // A remainder would mean that the track ends inside a frame.
        ASSERT_EQ(decoded.out.size() % c.frameBytes, 0u);
        // Compares only as many bytes as were recorded, but from the first one, so a frame lost at
        // the start or in the middle fails the test. Wrapping the comparison in a bool keeps a
        // failure from printing both binary strings.
        EXPECT_TRUE(c.truth.compare(0, decoded.out.size(), decoded.out) == 0);
    }

    // A device the configuration does not have; a configuration that does not load. Nothing is written.
    const std::string movie = dir.Join("none.mov");
    ToolRun unknown = RunVistrel(alsa + ShellQuoted(movie) + " --duration 0.15 --audio alsa:vy_absent", true);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("vistrel record: no audio device alsa:vy_absent: -9400 ("), std::string::npos)
        << unknown.out;
    // The command is built afresh because the shared prefix names the configuration that does
    // load.
    ToolRun missing = RunVistrel("--default " + ShellQuoted("AlsaConfig=" + dir.Join("missing.conf")) + " record " +
                                     ShellQuoted(movie) + " --duration 0.15 --audio alsa:vy_cap",
                                 true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("missing.conf does not load: -43 ("), std::string::npos) << missing.out;
    // Both refused runs were given this same path, so one check after them covers the two.
    EXPECT_FALSE(std::filesystem::exists(movie));
}

}  // namespace

TEST(RecordTool, ListsSoundInputDrivers) {
    // The quotes are needed because the shell would take the bar between the sources as a pipe.
    // The minus before Line marks it as not connected, and rates=5 yields a list of five rates,
    // where the second driver's 8000-48000 yields a range.
    ToolRun run = RunVistrel("record --list-devices --virtual-sound-input " +
                             ShellQuoted("classic:tone:440@22254.5454/1,size=8,sources=Mic|-Line,rates=5") +
                             " --virtual-sound-input " + ShellQuoted("classic:silence@8000/2,rates=8000-48000,name=Range"));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string expected = "sound input driver 1 \"Virtual sound input 1\" ('vsin')\n"
                                 "  input 1 \"Mic\" (selected)\n"
                                 "  input 2 \"Line\" (not connected)\n"
                                 "  rates: 48000.0000 44100.0000 32000.0000 22254.5455 11127.2727 Hz\n"
                                 "  sample sizes: 8 bits (8 now); channels: 1\n"
                                 "  compression: 'NONE'\n"
                                 "sound input driver 2 \"Range\" ('vsin')\n"
                                 "  input 1 \"Virtual input\" (selected)\n"
                                 "  rates: 8000.0000 to 48000.0000 Hz\n"
                                 "  sample sizes: 8 16 bits (16 now); channels: 2\n"
                                 "  compression: 'NONE' 'ima4' 'ulaw' 'alaw'\n"
                                 "2 sound input drivers\n";
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    // The text matches a valid driver except for size=12, so the sample size is what gets refused;
    // the listings above offer only 8 and 16 bits.
    ToolRun bad = RunVistrel("record --list-devices --virtual-sound-input " + ShellQuoted("classic:tone:440@48000/1,size=12"), true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("virtual sound input classic:tone:440@48000/1,size=12: -50 (param)"), std::string::npos)
        << bad.out;
}
