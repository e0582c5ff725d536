// The text channel over the virtual caption decoder on the hand-stepped capture clock: the samples it
// hands the grabber (seen through the grabber's data procedure), its description, data rate,
// geometry, preview, and the text track of a recording read back by ffmpeg and ffprobe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SeqGrab/text/sg_text.h"
#include "host/capture/caption_decoder.h"
#include "host/capture/capture_clock.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgtext_glue.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/text/fonts.h"
#include "host/timebase/timebase.h"
#include "tests/support/requirements.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

struct Sample {
    TimeValue time;
    std::string bytes;
};

// The text sample the channel should hand over: the 16-bit length, the text, and the roll-up record
// when `scroll` is not empty.
std::string SampleBytes(const std::string& text, const std::string& scroll = "") {
    std::string s;
    s.push_back(static_cast<char>(text.size() >> 8));
    s.push_back(static_cast<char>(text.size() & 0xFF));
    s += text;
    if (!scroll.empty()) {
        const uint32_t n = static_cast<uint32_t>(scroll.size());
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((n >> shift) & 0xFF));
        s += "stxt" + scroll;
    }
    return s;
}

bool Same(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
}

// Each packet of the file's first subtitle stream, as ffprobe -show_data dumps it.
std::vector<std::string> ProbePacketData(const std::string& path) {
    const ToolRun run = RunCommand("ffprobe -v error -select_streams s:0 -show_packets -show_data " + ShellQuoted(path));
    std::vector<std::string> packets;
    std::istringstream in(run.out);
    std::string line;
    bool inData = false;
    while (std::getline(in, line)) {
        if (line.rfind("data=", 0) == 0) {
            packets.emplace_back();
            inData = true;
            continue;
        }
        if (!inData || line.size() < 10 || line[8] != ':') {
            inData = false;
            continue;
        }
        // "00000000: 0005 4845 4c4c 4f00 ...  text": eight groups of up to four hex digits.
        const std::string hex = line.substr(10, 40);
        for (size_t i = 0; i + 1 < hex.size(); ++i) {
            if (hex[i] == ' ') continue;
            packets.back().push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            ++i;
        }
    }
    return packets;
}

class TextChannel : public SGFixture {
  protected:
    void SetUp() override {
        SGFixture::SetUp();
        VYCaptureClockSetHandStepped(true);
        VYHandClockSetMicros(0);
        ASSERT_EQ(OpenAComponent(VYHandClockComponent(), &clock), kErrNone);
        SGGetTimeBase(grabber, &timeBase);
        SetTimeBaseMasterClock(timeBase, clock, nullptr);
        ASSERT_EQ(StatusOf(SGSetDataProc(grabber, &TextChannel::Proc, reinterpret_cast<RefConType>(this))), kErrNone);
    }
    void TearDown() override {
        SGFixture::TearDown();
        CloseComponent(clock);
        VYVirtualCaptionSetScript("");
        VYCaptureClockSetHandStepped(false);
    }
    static VYStatus Proc(SGChannel channel, Ptr data, int32_t size, int32_t*, int32_t, TimeValue time, int16_t,
                         RefConType refCon) {
        auto* self = reinterpret_cast<TextChannel*>(refCon);
        if (self->failWrites) return self->failWrites;
        if (channel != self->text) return kErrNone;  // another channel's data
        self->samples.push_back({time, std::string(data, static_cast<size_t>(size))});
        return kErrNone;
    }
    // A text channel playing the script.
    SGChannel NewText(const std::string& script, int32_t usage = kSGUsageRecord) {
        std::string why;
        EXPECT_EQ(VYVirtualCaptionSetScript(script, &why), kErrNone) << why;
        SGChannel c = nullptr;
        EXPECT_EQ(StatusOf(SGNewChannel(grabber, kSGTextChannelSubType, &c)), kErrNone);
        text = c;
        if (c) {
            EXPECT_EQ(StatusOf(SGSetChannelUsage(c, usage)), kErrNone);
        }
        return c;
    }
    // Idles every `step` microseconds until `seconds` on the capture clock from now.
    void Run(double seconds, SInt64 step = 50000) {
        const SInt64 end = VYCaptureClockMicros() + static_cast<SInt64>(seconds * 1e6);
        while (VYCaptureClockMicros() < end) {
            VYCaptureClockStep(step);
            ASSERT_EQ(StatusOf(SGIdle(grabber)), kErrNone);
        }
    }
    // Records the script for `seconds` without a movie; the samples it wrote.
    std::vector<Sample> RecordScript(const std::string& script, double seconds, int16_t returnToSpace = 0) {
        SGChannel c = NewText(script);
        EXPECT_EQ(StatusOf(SGSetTextReturnToSpaceValue(c, returnToSpace)), kErrNone);
        EXPECT_EQ(StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
        EXPECT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
        Run(seconds);
        EXPECT_EQ(StatusOf(SGStop(grabber)), kErrNone);
        if (c) SGDisposeChannel(grabber, c);
        return samples;
    }

    ComponentInstance clock = nullptr;
    TimeBase timeBase = nullptr;
    SGChannel text = nullptr;  // the channel whose samples are kept
    std::vector<Sample> samples;
    VYStatus failWrites = 0;
};

void ExpectSamples(const std::vector<Sample>& got, const std::vector<Sample>& want, const char* name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].time, want[i].time) << name << " sample " << i;
        EXPECT_EQ(got[i].bytes, want[i].bytes) << name << " sample " << i;
    }
}

// What the capture step writes, script by script (times at scale 600; the first sample after
// SGStartRecord is at 0).
TEST_F(TextChannel, CaptureStepWritesTheCaptionsOfEachScript) {
    const std::string pad600(600, 'p');
    const struct {
        const char* name;
        std::string script;
        int16_t returnToSpace;
        double seconds;
        std::vector<Sample> want;
    } cases[] = {
        {"pop-on, then an erase",
         "0.5 1 \"HELLO\" \"WORLD\"\n1.5 1 \"\" \"\" \"SECOND\"\n2 4\n2.5 4\n",
         0, 3, {{0, SampleBytes("HELLO\rWORLD")}, {900, SampleBytes("SECOND")}, {1200, SampleBytes(" ")}}},
        {"rows of dropped bytes clear: one space",
         "0.5 1 \"A\\x05\\x1F\\x80\"\n1 1 \"\\x01\\x0E\" \"\\x0F\"\n",
         0, 2, {{0, SampleBytes("A\x75\x8F\xF0")}, {600, SampleBytes(" ")}}},
        {"space line ends, trailing ones trimmed",
         "0.5 1 \"AB\" \"\" \"CD\"\n", 1, 1, {{0, SampleBytes("AB CD")}}},
        {"a caption stamped 0 is not written; the next is the first, at 0",
         "0 1 \"ZERO\"\n0.5 1 \"HALF\"\n1 1 \"ONE\"\n", 0, 1.5,
         {{0, SampleBytes("HALF")}, {600, SampleBytes("ONE")}}},
        {"finished text longer than the buffer is cut to 512 bytes",
         "0.5 201 text=\"" + pad600 + "\"\n1 201 text=\"\"\n", 0, 1.5,
         {{0, SampleBytes(pad600.substr(0, 512))}, {600, SampleBytes(" ")}}},
        {"roll-up: each line written at the next, with its first time stamp and the scroll rows",
         "0.5 11 \"\" \"\" \"\" \"HEL\" row=3\n"
         "0.7 12 \"\" \"\" \"\" \"HELLO\" row=3\n"
         "1 11 \"WO\" \"\" \"\" \"HELLO\" row=0\n"
         "1.2 12 \"WORLD\" \"\" \"\" \"HELLO\" row=0\n"
         "1.5 14\n"
         "2 11 \"AGAIN\" row=0\n",
         0, 2.5,
         {{0, SampleBytes("HELLO", "HELLO")},
          {600, SampleBytes("WORLD", "HELLO\rWORLD")},
          {900, SampleBytes(" ", "HELLO\rWORLD")},
          {1200, SampleBytes("AGAIN", "AGAIN")}}},  // the line showing at the stop
    };
    for (const auto& c : cases) {
        samples.clear();
        ExpectSamples(RecordScript(c.script, c.seconds, c.returnToSpace), c.want, c.name);
    }
}

// Sixty seconds without a change blank a roll-up caption once; the blank is written when the next
// line starts.
TEST_F(TextChannel, RollUpCaptionBlankedOnceAfterSixtySeconds) {
    const std::vector<Sample> got = RecordScript("0.5 11 \"LINE\" row=0\n100 11 \"NEXT\" row=0\n", 101, 0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].time, 0);
    EXPECT_EQ(got[0].bytes, SampleBytes("LINE", "LINE"));
    EXPECT_EQ(got[1].bytes, SampleBytes(" ", "LINE"));
    EXPECT_EQ(got[2].time, 60000);
    EXPECT_EQ(got[2].bytes, SampleBytes("NEXT", "NEXT"));
}

TEST_F(TextChannel, WriteErrorEndsTheStepAndKeepsTheText) {
    SGChannel c = NewText("0.5 1 \"ONE\"\n1 1 \"TWO\"\n");
    ASSERT_EQ(StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    Run(0.6);
    ASSERT_EQ(samples.size(), 1u);
    failWrites = -36;
    VYCaptureClockStep(500000);
    EXPECT_EQ(StatusOf(SGIdle(c)), -36);
    failWrites = 0;
    EXPECT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    EXPECT_EQ(samples.size(), 1u);
}

TEST_F(TextChannel, DescriptionDefaultsAndFontName) {
    SGChannel c = NewText("");
    Handle h = NewHandle(4);
    ASSERT_EQ(StatusOf(SGGetChannelSampleDescription(c, h)), kErrNone);
    ASSERT_EQ(GetHandleSize(h), 60);
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    EXPECT_EQ(LoadBE32(p), 60u);
    EXPECT_EQ(LoadBE32(p + 4), FourCC("text"));
    EXPECT_EQ(LoadBE32(p + 16), 2u);  // display flags
    EXPECT_EQ(LoadBE32(p + 20), 1u);  // centred
    for (int i = 24; i < 30; ++i) EXPECT_EQ(p[i], 0) << i;  // black background
    EXPECT_EQ(LoadBE16(p + 34), 60);  // text box bottom
    EXPECT_EQ(LoadBE16(p + 36), 320);
    EXPECT_EQ(LoadBE16(p + 50), 12);
    for (int i = 52; i < 58; ++i) EXPECT_EQ(p[i], 0xFF) << i;  // white text
    EXPECT_EQ(p[58], 0);
    EXPECT_EQ(p[59], 0);
    // The style font is the host's number for the font of the channel's string list.
    Str255 listed{};
    ASSERT_EQ(GetComponentIndString(c, listed, kSGTextFontNameStrings, 1), kErrNone);
    SInt16 number = -1;
    GetFNum(listed, &number);
    EXPECT_EQ(static_cast<int16_t>(LoadBE16(p + 46)), number);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(listed + 1), listed[0]), "DejaVu Sans Mono");

    ASSERT_EQ(StatusOf(SGSetFontName(c, reinterpret_cast<ConstStringPtr>("\x0E" "DejaVu Serif X"))), kErrNone);
    ASSERT_EQ(StatusOf(SGSetFontSize(c, 18)), kErrNone);
    const RGBColor back{0x1111, 0x2222, 0x3333};
    ASSERT_EQ(StatusOf(SGSetTextBackColor(c, &back)), kErrNone);
    ASSERT_EQ(StatusOf(SGGetChannelSampleDescription(c, h)), kErrNone);
    ASSERT_EQ(GetHandleSize(h), 74);
    p = reinterpret_cast<const uint8_t*>(*h);
    EXPECT_EQ(LoadBE32(p), 74u);
    EXPECT_EQ(LoadBE16(p + 24), 0x1111);
    EXPECT_EQ(LoadBE16(p + 28), 0x3333);
    EXPECT_EQ(LoadBE16(p + 50), 18);
    EXPECT_EQ(p[58], 14);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 59), 14), "DejaVu Serif X");
    EXPECT_EQ(p[73], 0);
    DisposeHandle(h);

    int16_t value = -1;
    ASSERT_EQ(StatusOf(SGSetTextReturnToSpaceValue(c, 0x1201)), kErrNone);
    ASSERT_EQ(StatusOf(SGGetTextReturnToSpaceValue(c, &value)), kErrNone);
    EXPECT_EQ(value, 1);
}

TEST_F(TextChannel, DataRateBeforeAndAfterWriting) {
    SGChannel c = NewText("0.5 201 text=\"" + std::string(300, 't') + "\"\n");
    int32_t rate = 0;
    ASSERT_EQ(StatusOf(SGPrepare(c, false, true)), kErrNone);
    EXPECT_EQ(StatusOf(SGGetDataRate(c, &rate)), kErrNone);
    EXPECT_EQ(rate, 120);
    ASSERT_EQ(StatusOf(SGRelease(c)), kErrNone);
    ASSERT_EQ(StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    Run(1.5);
    // 300 bytes in 1.5 s: 300 / 12 eighths, times 8.
    ASSERT_EQ(StatusOf(SGGetDataRate(c, &rate)), kErrNone);
    EXPECT_EQ(rate, 200);
    Run(0.5);
    ASSERT_EQ(StatusOf(SGGetDataRate(c, &rate)), kErrNone);
    EXPECT_EQ(rate, 300 / 16 * 8);
    // The time base back at 0 with bytes written: not yet.
    SetTimeBaseValue(timeBase, 0, 600);
    EXPECT_EQ(StatusOf(SGGetDataRate(c, &rate)), kErrSGNotYet);
    EXPECT_EQ(rate, 120);
    EXPECT_EQ(StatusOf(SGStop(grabber)), kErrNone);
}

TEST_F(TextChannel, MatrixBoundsAndClip) {
    SGChannel c = NewText("");
    Rect bounds{};
    ASSERT_EQ(StatusOf(SGGetChannelBounds(c, &bounds)), kErrNone);
    EXPECT_TRUE(Same(bounds, Rect{0, 0, 60, 320}));
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    ScaleMatrix(&m, 0x20000, 0x10000, 0, 0);
    TranslateMatrix(&m, 10 << 16, 20 << 16);
    ASSERT_EQ(StatusOf(SGSetChannelMatrix(c, &m)), kErrNone);
    ASSERT_EQ(StatusOf(SGGetChannelBounds(c, &bounds)), kErrNone);
    EXPECT_TRUE(Same(bounds, Rect{20, 10, 80, 650}));
    // Refused: a negative scale, a rotation; nothing changes.
    MatrixRecord flipped = m;
    flipped.matrix[1][1] = -0x10000;
    EXPECT_EQ(StatusOf(SGSetChannelMatrix(c, &flipped)), kErrParam);
    MatrixRecord rotated{};
    SetIdentityMatrix(&rotated);
    RotateMatrix(&rotated, 30 << 16, 0, 0);
    EXPECT_EQ(StatusOf(SGSetChannelMatrix(c, &rotated)), kErrParam);
    MatrixRecord got{};
    ASSERT_EQ(StatusOf(SGGetChannelMatrix(c, &got)), kErrNone);
    EXPECT_EQ(std::memcmp(&got, &m, sizeof m), 0);
    // Bounds give the matrix that maps the natural rectangle onto them, and the text box their size.
    const Rect wanted{100, 50, 130, 210};
    ASSERT_EQ(StatusOf(SGSetChannelBounds(c, &wanted)), kErrNone);
    ASSERT_EQ(StatusOf(SGGetChannelBounds(c, &bounds)), kErrNone);
    EXPECT_TRUE(Same(bounds, wanted));
    Handle h = NewHandle(4);
    ASSERT_EQ(StatusOf(SGGetChannelSampleDescription(c, h)), kErrNone);
    EXPECT_EQ(LoadBE16(*h + 34), 30);
    EXPECT_EQ(LoadBE16(*h + 36), 160);
    DisposeHandle(h);
    // The clip comes back as a copy; none after 0.
    RgnHandle clip = NewRgn(), back = nullptr;
    const Rect clipRect{0, 0, 10, 10};
    RectRgn(clip, &clipRect);
    ASSERT_EQ(StatusOf(SGSetChannelClip(c, clip)), kErrNone);
    ASSERT_EQ(StatusOf(SGGetChannelClip(c, &back)), kErrNone);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, clip);
    EXPECT_TRUE(EqualRgn(back, clip));
    DisposeRgn(back);
    DisposeRgn(clip);
    ASSERT_EQ(StatusOf(SGSetChannelClip(c, nullptr)), kErrNone);
    ASSERT_EQ(StatusOf(SGGetChannelClip(c, &back)), kErrNone);
    EXPECT_EQ(back, nullptr);
    // Selectors outside the table are refused, and CanDo says so.
    EXPECT_EQ(StatusOf(SGChannelPutPicture(c)), kErrBadComponentSelector);
    EXPECT_EQ(CallComponentCanDo(c, 0x94), 0);
    EXPECT_EQ(CallComponentCanDo(c, 0x106), 1);
    EXPECT_EQ(GetComponentVersion(c), static_cast<long>(kSGTextChannelVersion));
}

// The preview: white caption text on the background over the channel's bounds; an empty caption
// paints the bounds in the background colour; nothing is drawn outside the bounds.
TEST_F(TextChannel, PreviewDrawsTheCaptionInItsBounds) {
    GWorldPtr port = nullptr;
    const Rect area{0, 0, 100, 400};
    ASSERT_EQ(VYNewGWorld(&port, k32ARGBPixelFormat, &area, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(StatusOf(SGSetGWorld(grabber, port, nullptr)), kErrNone);
    SGChannel c = NewText("0.5 1 \"HELLO\"\n1 1 \"\"\n1.5 11 \"ROLLING\" row=0\n2 14\n", kSGUsagePreview);
    const Rect bounds{20, 40, 80, 360};
    ASSERT_EQ(StatusOf(SGSetChannelBounds(c, &bounds)), kErrNone);
    PixMapHandle pm = GetGWorldPixMap(port);
    auto count = [&](bool inside, uint32_t rgb) {
        int n = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 400; ++x) {
                const bool in = y >= 20 && y < 80 && x >= 40 && x < 360;
                const uint8_t* px = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + x * 4;
                if (in == inside && ((px[1] << 16) | (px[2] << 8) | px[3]) == static_cast<int>(rgb)) ++n;
            }
        return n;
    };
    ASSERT_EQ(StatusOf(SGStartPreview(grabber)), kErrNone);
    Run(0.6);
    EXPECT_GT(count(true, 0xFFFFFF), 20);  // the text's pixels
    EXPECT_GT(count(true, 0x000000), 60 * 320 / 2);
    EXPECT_EQ(count(false, 0xFFFFFF), 100 * 400 - 60 * 320);  // the port's white around
    Run(0.5);
    EXPECT_EQ(count(true, 0x000000), 60 * 320);  // cleared
    Run(0.5);
    EXPECT_GT(count(true, 0xFFFFFF), 20);  // a roll-up line
    Run(0.5);
    EXPECT_EQ(count(true, 0x000000), 60 * 320);  // erased: its rows are not drawn again
    EXPECT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    ASSERT_EQ(StatusOf(SGSetGWorld(grabber, nullptr, nullptr)), kErrNone);
    DisposeGWorld(port);
}

// A recording makes a text track only when the record bit is set and a caption was written.
TEST_F(TextChannel, NoTrackWithoutTheRecordBitOrACaption) {
    const struct {
        const char* name;
        std::string script;
        int32_t usage;
        int tracks;
    } cases[] = {
        {"a caption recorded", "0.5 1 \"ONE\"\n", kSGUsageRecord, 1},
        {"preview only", "0.5 1 \"ONE\"\n", kSGUsagePreview, 0},
        {"no caption", "", kSGUsageRecord, 0},
    };
    for (const auto& c : cases) {
        SGChannel ch = NewText(c.script, c.usage);
        ASSERT_EQ(SetOutput(std::string(c.name) + ".mov"), kErrNone);
        ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
        Run(1);
        ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone) << c.name;
        Movie movie = nullptr;
        SGGetMovie(grabber, &movie);
        ASSERT_NE(movie, nullptr) << c.name;
        EXPECT_EQ(GetMovieTrackCount(movie), c.tracks) << c.name;
        SGDisposeChannel(grabber, ch);
    }
}

// The text channel has no play flags and no CanRun of its own: its settings are its description
// and usage, and SGSetSettings makes a text channel of that usage again.
TEST_F(TextChannel, SettingsRoundTripWithoutPlayFlags) {
    SGChannel c = NewText("", kSGUsageRecord | kSGUsagePlayDuringRecord);
    UserData saved = nullptr;
    ASSERT_EQ(StatusOf(SGGetSettings(grabber, &saved, 0)), kErrNone);
    ASSERT_NE(saved, nullptr);
    Handle chan = NewHandle(0);
    ASSERT_EQ(GetUserData(saved, chan, FourCC("chan"), 1), kErrNone);
    UserData channelList = nullptr;
    ASSERT_EQ(NewUserDataFromHandle(chan, &channelList), kErrNone);
    EXPECT_EQ(CountUserDataType(channelList, FourCC("plyf")), 0);
    EXPECT_EQ(CountUserDataType(channelList, FourCC("use ")), 1);
    EXPECT_EQ(CountUserDataType(channelList, FourCC("ctom")), 1);
    DisposeUserData(channelList);
    DisposeHandle(chan);
    ASSERT_EQ(StatusOf(SGSetChannelUsage(c, kSGUsagePreview)), kErrNone);
    ASSERT_EQ(StatusOf(SGSetSettings(grabber, saved, 0)), kErrNone);
    DisposeUserData(saved);
    SGChannel restored = nullptr;
    OSType type = 0;
    ASSERT_EQ(StatusOf(SGGetIndChannel(grabber, 1, &restored, &type)), kErrNone);
    EXPECT_EQ(type, kSGTextChannelSubType);
    int32_t usage = 0;
    ASSERT_EQ(StatusOf(SGGetChannelUsage(restored, &usage)), kErrNone);
    EXPECT_EQ(usage, kSGUsageRecord | kSGUsagePlayDuringRecord);
}

TEST_F(TextChannel, WithoutADecoderTheIdleFails) {
    VYSetUserDefault("capture.captionScript", dir.Join("missing.txt").c_str());
    SGChannel c = nullptr;
    ASSERT_EQ(StatusOf(SGNewChannel(grabber, kSGTextChannelSubType, &c)), kErrNone);
    VYRemoveUserDefault("capture.captionScript");
    EXPECT_EQ(StatusOf(SGIdle(c)), kErrSGNoCaptionDecoder);
    EXPECT_EQ(StatusOf(SGPrepare(c, true, false)), kErrNone);
    EXPECT_EQ(StatusOf(SGStop(c)), kErrNone);
}

// A recording's text track, stored in the movie file: ffmpeg's subtitles of the pop-on script carry
// its texts at the script's times; ffprobe's packets of the roll-up script are the channel's samples
// byte for byte.
TEST_F(TextChannel, RecordedTextTrackAsFfmpegReadsIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    SGChannel c = NewText(ReadText(TestDataPath("/capture/captions/", "popon.txt")));
    ASSERT_EQ(SetOutput("popon.mov"), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    Run(4);
    ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    ASSERT_EQ(samples.size(), 3u);
    const ToolRun srt = RunCommand("ffmpeg -v error -i " + ShellQuoted(dir.Join("popon.mov")) + " -map 0:s:0 -f srt -");
    ASSERT_EQ(srt.status, 0) << srt.out;
    // ffmpeg's subtitle text leaves out the carriage return between the rows and trims the blank
    // caption's space; the times are the script's (the first caption from 0, the last to the stop).
    EXPECT_EQ(srt.out,
              "1\n00:00:00,000 --> 00:00:01,500\nHELLOTHERE\n\n"
              "2\n00:00:01,500 --> 00:00:03,000\nSECOND CAPTION\n\n"
              "3\n00:00:03,000 --> 00:00:04,000\n\n\n");
    // The packets themselves are the samples the channel wrote.
    const std::vector<std::string> packets = ProbePacketData(dir.Join("popon.mov"));
    ASSERT_EQ(packets.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(packets[i], samples[i].bytes) << i;
    (void)c;
}

TEST_F(TextChannel, RecordedRollUpPacketsMatchFfprobe) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    NewText(ReadText(TestDataPath("/capture/captions/", "rollup.txt")));
    ASSERT_EQ(SetOutput("rollup.mov"), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    Run(2.5);
    ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    const std::vector<std::string> want = {SampleBytes("HELLO", "HELLO"), SampleBytes("WORLD", "HELLO\rWORLD"),
                                           SampleBytes(" ", "HELLO\rWORLD"), SampleBytes("AGAIN", "AGAIN")};
    EXPECT_EQ(ProbePacketData(dir.Join("rollup.mov")), want);
    const ToolRun times = RunCommand("ffprobe -v error -select_streams s:0 -show_entries packet=pts,duration -of csv=p=0 " +
                                     ShellQuoted(dir.Join("rollup.mov")));
    ASSERT_EQ(times.status, 0) << times.out;
    // Scale 600: 0-600, 600-900, the blank from 900, and the last line from 1200 to the stop at 2.5 s.
    EXPECT_EQ(times.out, "0,600\n600,300\n900,300\n1200,300\n");
}

bool SparseFilesWork(const std::string& folder) {
    const std::string path = folder + "/sparse-probe";
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool sized = ::ftruncate(fd, off_t{5} << 30) == 0;
    struct stat st{};
    const bool small = sized && ::fstat(fd, &st) == 0 && st.st_blocks * 512 < (off_t{1} << 20);
    ::close(fd);
    ::unlink(path.c_str());
    return small;
}

// Captions written after 4 GiB of a capture file (space the test channel reserved, so the file stays
// sparse) are referenced where they lie: the packets ffprobe reads there are the samples.
TEST_F(TextChannel, SamplesPastFourGigabytesReferencedWhereTheyLie) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    REQUIRE_OR_SKIP(SparseFilesWork(dir.path()), "the test folder's file system makes no sparse files");
    SGTestChannelState* reserver = nullptr;
    AddChannel(&reserver);
    std::vector<SGTestChunk> chunks;
    for (int i = 0; i < 4; ++i) chunks.push_back({0x40000000, i, 1});
    reserver->idleChunks = {chunks};
    NewText(ReadText(TestDataPath("/capture/captions/", "popon.txt")));
    ASSERT_EQ(StatusOf(SGSetFlags(grabber, kSGFlagNoWriteBuffers)), kErrNone);
    VYSetVolumeTestFigures({uint64_t{8} << 30, uint64_t{16} << 30, false, true});
    ASSERT_EQ(SetOutput("big.mov"), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    Run(4);
    ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    ASSERT_EQ(samples.size(), 3u);
    const ToolRun pos = RunCommand("ffprobe -v error -select_streams s:0 -show_entries packet=pos -of csv=p=0 " +
                                   ShellQuoted(dir.Join("big.mov")));
    ASSERT_EQ(pos.status, 0) << pos.out;
    std::istringstream in(pos.out);
    for (long long p = 0; in >> p;) EXPECT_GT(p, int64_t{1} << 32);
    const std::vector<std::string> packets = ProbePacketData(dir.Join("big.mov"));
    ASSERT_EQ(packets.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(packets[i], samples[i].bytes) << i;
}

}  // namespace
