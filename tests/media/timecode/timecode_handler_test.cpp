// The time-code media handler on movies ffmpeg made with -timecode: the frame number ffmpeg
// stored for its start label is the one our conversion of that label gives, and our text of it
// is ffprobe's label; the current time code at the movie's end; source references, flags, the
// 'tcmi' atom and drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/timecode_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/text/port_text.h"
#include "media/timecode/timecode_handler.h"
#include "media/video/video_media.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/timecode/");

struct MovieCloser {
    Movie m = nullptr;
    ~MovieCloser() { DisposeMovie(m); }
};

// ffprobe's start label of the file's data stream, from the report kept beside it.
std::string ProbedLabel(const std::string& name) {
    std::ifstream in(kDir + name + ".txt");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("TAG:timecode=", 0) == 0) return line.substr(13);
    return {};
}

// A label "HH:MM:SS:FF" (';' before the frames under drop frame) as a record.
TimeCodeRecord ParseLabel(const std::string& s) {
    unsigned h = 0, m = 0, sec = 0, f = 0;
    EXPECT_EQ(std::sscanf(s.c_str(), "%u:%u:%u%*[:;]%u", &h, &m, &sec, &f), 4) << s;
    return TimeCodeRecord{static_cast<UInt8>(h), static_cast<UInt8>(m), static_cast<UInt8>(sec),
                          static_cast<UInt8>(f)};
}

class TimeCodeHandler : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    // Opens the file and finds its time-code track's handler.
    ComponentInstance Open(const std::string& name) {
        EXPECT_EQ(VYNewMovieFromPath(&mc.m, (kDir + name + ".mov").c_str(), 0), kErrNone);
        if (!mc.m) return nullptr;
        track = GetMovieIndTrackType(mc.m, 1, FourCC("tmcd"));
        EXPECT_NE(track, nullptr);
        return track ? GetMediaHandler(GetTrackMedia(track)) : nullptr;
    }
    // The frame number stored in the first sample, read past the handler.
    SInt32 StoredFrameNumber() {
        Handle data = NewHandle(0);
        SInt32 size = 0;
        EXPECT_EQ(GetMediaSample(GetTrackMedia(track), data, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1,
                                 nullptr, nullptr),
                  kErrNone);
        EXPECT_EQ(size, 4);
        const auto n = size >= 4 ? static_cast<SInt32>(LoadBE32(*data)) : 0;
        DisposeHandle(data);
        return n;
    }
    MovieCloser mc;
    Track track = nullptr;
};

struct FixtureCase {
    const char* name;
    UInt8 fps;
    bool drop;
};

TEST_F(TimeCodeHandler, StartLabelsAgreeWithFfmpeg) {
    const FixtureCase cases[] = {{"tc24", 24, false},         {"tc25", 25, false},
                                 {"tc30", 30, false},         {"tc2997df", 30, true},
                                 {"tc2997df_min", 30, true},  {"tc2997df_ten", 30, true},
                                 {"tc2997df_day", 30, true},  {"tc60", 60, false},
                                 {"tc5994df", 60, true},      {"tc5994df_min", 60, true},
                                 {"tc5994df_ten", 60, true},  {"tc5994df_tenmark", 60, true}};
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.name);
        MovieCloser hold;
        std::swap(hold.m, mc.m);
        ComponentInstance h = Open(c.name);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetComponentVersion(h), static_cast<SInt32>(kTimeCodeHandlerVersion));
        const std::string label = ProbedLabel(c.name);
        ASSERT_FALSE(label.empty());

        SInt32 frame = 0;
        TimeCodeDef def{};
        TimeCodeRecord record{};
        UserData source = reinterpret_cast<UserData>(1);
        ASSERT_EQ(TCGetTimeCodeAtTime(h, 0, &frame, &def, &record, &source), kErrNone);
        EXPECT_EQ(def.framesPerSecond, c.fps);
        EXPECT_EQ((TimeCodeDefFlags(def) & kTimeCodeDropFrame) != 0, c.drop);
        EXPECT_EQ(source, nullptr);  // ffmpeg wrote no source reference
        EXPECT_EQ(frame, StoredFrameNumber());

        // ffprobe's label converts to the number ffmpeg stored, and that number prints as the label.
        const TimeCodeRecord parsed = ParseLabel(label);
        SInt32 fromLabel = -1;
        ASSERT_EQ(TCTimeCodeToFrameNumber(h, &def, &parsed, &fromLabel), kErrNone);
        EXPECT_EQ(fromLabel, frame);
        Str255 text{};
        ASSERT_EQ(TCTimeCodeToString(h, &def, &record, text), kErrNone);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), " " + label);

        // ffmpeg's 'tcmi': 12-point text, black on white.
        TimeCodeDisplayOptions o{};
        ASSERT_EQ(TCGetDisplayOptions(h, &o), kErrNone);
        EXPECT_EQ(o.txSize, 12);
        EXPECT_EQ(o.foreColor.red | o.foreColor.green | o.foreColor.blue, 0);
        EXPECT_EQ(o.backColor.red & o.backColor.green & o.backColor.blue, 0xFFFF);
        EXPECT_EQ(TCGetDisplayOptions(h, nullptr), kErrParam);
    }
}

TEST_F(TimeCodeHandler, CurrentTimeCodeAndMovieEnd) {
    ComponentInstance h = Open("tc2997df_min");
    ASSERT_NE(h, nullptr);
    const SInt32 start = StoredFrameNumber();
    SInt32 frame = 0;
    ASSERT_EQ(TCGetCurrentTimeCode(h, &frame, nullptr, nullptr, nullptr), kErrNone);
    EXPECT_EQ(frame, start);
    // At the movie's very end the time code is that of the last media instant (frame 3 of 3).
    ASSERT_EQ(GetTrackDuration(track), GetMovieDuration(mc.m));
    SetMovieTimeValue(mc.m, GetMovieDuration(mc.m));
    ASSERT_EQ(TCGetCurrentTimeCode(h, &frame, nullptr, nullptr, nullptr), kErrNone);
    EXPECT_EQ(frame, start + 2);
    // The 64-bit lookup wants 8-byte samples: these hold 4.
    wide f64{};
    TimeCodeDef def{};
    EXPECT_EQ(TCGetCurrentFrameAndTimeCodeDef(h, &f64, &def), kErrBadPublicMovieAtom);

    EXPECT_EQ(TCGetTimeCodeAtTime(h, -1, &frame, nullptr, nullptr, nullptr), kErrInvalidTime);
    const TimeValue64 minus = -1;
    EXPECT_EQ(TCGetFrameAndTimeCodeDefAtTime(h, &minus, &f64, &def), kErrInvalidTime);
}

TEST_F(TimeCodeHandler, SourceReferences) {
    ComponentInstance h = Open("tc25");
    ASSERT_NE(h, nullptr);
    UserData ud = nullptr;
    ASSERT_EQ(NewUserData(&ud), kErrNone);
    Handle item = NewHandle(0);
    const char reel[] = "\x00\x05\x00\x00REEL7";
    PtrAndHand(reel, item, sizeof reel - 1);
    ASSERT_EQ(AddUserData(ud, item, FourCC("name")), kErrNone);

    // A 34-byte description has none; one set is read back; a stored length past the end is none.
    Handle desc = NewHandleClear(34);
    StoreBE32(*desc, 34);
    UserData got = reinterpret_cast<UserData>(1);
    EXPECT_EQ(TCGetSourceRef(h, desc, &got), kErrNone);
    EXPECT_EQ(got, nullptr);
    ASSERT_EQ(TCSetSourceRef(h, desc, ud), kErrNone);
    EXPECT_EQ(static_cast<Size>(LoadBE32(*desc)), GetHandleSize(desc));
    ASSERT_EQ(TCGetSourceRef(h, desc, &got), kErrNone);
    ASSERT_NE(got, nullptr);
    Handle back = NewHandle(0);
    ASSERT_EQ(GetUserData(got, back, FourCC("name"), 1), kErrNone);
    EXPECT_EQ(std::string(*back, static_cast<size_t>(GetHandleSize(back))), std::string(reel, sizeof reel - 1));
    DisposeUserData(got);
    StoreBE32(*desc + kTimeCodeDescSourceRef, 0x7FFFFFF0);
    EXPECT_EQ(TCGetSourceRef(h, desc, &got), kErrNone);
    EXPECT_EQ(got, nullptr);
    // ffmpeg's 36-byte descriptions: two zero bytes after the definition are no reference.
    SetHandleSize(desc, 36);
    StoreBE32(*desc, 36);
    std::memset(*desc + 34, 0, 2);
    EXPECT_EQ(TCGetSourceRef(h, desc, &got), kErrNone);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(TCGetSourceRef(h, nullptr, &got), kErrParam);
    EXPECT_EQ(TCSetSourceRef(h, desc, nullptr), kErrParam);
    DisposeHandle(back);
    DisposeHandle(desc);
    DisposeHandle(item);
    DisposeUserData(ud);
}

TEST_F(TimeCodeHandler, MediaInfoAtom) {
    ComponentInstance h = Open("tc30");
    ASSERT_NE(h, nullptr);
    TimeCodeDisplayOptions o{3, 1, 18, 0, {0x1111, 0x2222, 0x3333}, {0x4444, 0x5555, 0x6666}};
    ASSERT_EQ(TCSetDisplayOptions(h, &o), kErrNone);
    Handle info = NewHandle(0);
    ASSERT_EQ(MediaPutMediaInfo(h, info), kErrNone);
    ASSERT_GE(GetHandleSize(info), 32);
    EXPECT_EQ(LoadBE32(*info + 4), FourCC("tcmi"));
    EXPECT_EQ(LoadBE16(*info + 16), 18);
    EXPECT_EQ(LoadBE16(*info + 24), 0x3333);

    // A text size over 2000 is held to 2000; an atom size past the handle is read to the handle.
    StoreBE16(*info + 16, 3000);
    StoreBE32(*info, 0x10000);
    ASSERT_EQ(MediaGetMediaInfo(h, info), kErrNone);
    TimeCodeDisplayOptions back{};
    ASSERT_EQ(TCGetDisplayOptions(h, &back), kErrNone);
    EXPECT_EQ(back.txSize, 2000);
    EXPECT_EQ(back.backColor.blue, 0x6666);
    // A short atom and an atom of another type change nothing.
    SetHandleSize(info, 20);
    EXPECT_EQ(MediaGetMediaInfo(h, info), kErrNone);
    SetHandleSize(info, 32);
    StoreBE32(*info + 4, FourCC("xxxx"));
    StoreBE16(*info + 16, 9);
    EXPECT_EQ(MediaGetMediaInfo(h, info), kErrNone);
    ASSERT_EQ(TCGetDisplayOptions(h, &back), kErrNone);
    EXPECT_EQ(back.txSize, 2000);
    DisposeHandle(info);
    // Null restores the defaults.
    ASSERT_EQ(TCSetDisplayOptions(h, nullptr), kErrNone);
    ASSERT_EQ(TCGetDisplayOptions(h, &back), kErrNone);
    EXPECT_EQ(back.txSize, 12);
}

TEST_F(TimeCodeHandler, FlagsAndIdleRequests) {
    ComponentInstance h = Open("tc30");
    ASSERT_NE(h, nullptr);
    IdleManager idle = nullptr;
    ASSERT_EQ(VYIdleManagerOpen(nullptr, &idle), kErrNone);
    ASSERT_EQ(MediaGSetIdleManager(h, idle), kErrNone);
    ASSERT_EQ(MediaSetActive(h, true), kErrNone);
    ASSERT_EQ(MediaSetRate(h, 0x10000), kErrNone);
    TimeRecord next{};
    auto requested = [&] {
        VYIdleManagerGetNextIdleTime(idle, &next);
        return WideToInt64(next.value) != kIdleManagerNever;
    };
    EXPECT_FALSE(requested());
    ASSERT_EQ(TCSetTimeCodeFlags(h, kTimeCodeShowTimeCode, kTimeCodeShowTimeCode), kErrNone);
    EXPECT_TRUE(requested());
    SInt32 flags = 0;
    ASSERT_EQ(TCGetTimeCodeFlags(h, &flags), kErrNone);
    EXPECT_EQ(flags, kTimeCodeShowTimeCode);
    // Equal flags change nothing, whatever the mask would clear.
    ASSERT_EQ(TCSetTimeCodeFlags(h, kTimeCodeShowTimeCode, 0), kErrNone);
    ASSERT_EQ(TCGetTimeCodeFlags(h, &flags), kErrNone);
    EXPECT_EQ(flags, kTimeCodeShowTimeCode);
    ASSERT_EQ(TCSetTimeCodeFlags(h, 0, kTimeCodeShowTimeCode), kErrNone);
    EXPECT_FALSE(requested());
    ASSERT_EQ(MediaGSetIdleManager(h, nullptr), kErrNone);
    VYIdleManagerDispose(idle);
}

// Drawing: the current time code, centred in the track's box in the display options' colours,
// is what TETextBox draws of the same text; an unchanged frame is not drawn again.
TEST_F(TimeCodeHandler, DrawsTheCurrentTimeCode) {
    ComponentInstance h = Open("tc25");
    ASSERT_NE(h, nullptr);
    const Rect bounds{0, 0, 24, 32};
    GWorldPtr drawn = nullptr, expected = nullptr;
    ASSERT_EQ(NewGWorld(&drawn, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(NewGWorld(&expected, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);

    ASSERT_EQ(TCSetTimeCodeFlags(h, kTimeCodeShowTimeCode, kTimeCodeShowTimeCode), kErrNone);
    // ffmpeg's time-code track has no size: the test gives it the world's, drawn as it stands.
    ASSERT_EQ(MediaSetDimensions(h, 32 << 16, 24 << 16), kErrNone);
    MatrixRecord identity{};
    SetIdentityMatrix(&identity);
    ASSERT_EQ(MediaSetMatrix(h, &identity), kErrNone);
    SetGWorld(drawn, nullptr);
    TextSize(9);
    SInt32 out = -1;
    ASSERT_EQ(MediaIdle(h, 0, 0, &out, nullptr), kErrNone);
    EXPECT_EQ(out, kMediaIdleDrew);
    EXPECT_EQ(GetPortTextSize(drawn), 9);  // the port's own text state is put back
    out = -1;
    ASSERT_EQ(MediaIdle(h, 0, 0, &out, nullptr), kErrNone);
    EXPECT_EQ(out, 0);  // same frame and definition: nothing drawn

    SetGWorld(expected, nullptr);
    TextFont(0);
    TextSize(12);
    TextFace(0);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&black);
    RGBBackColor(&white);
    const std::string label = " " + ProbedLabel("tc25");
    TETextBox(label.data(), static_cast<SInt32>(label.size()), &bounds, 1);
    SetGWorld(savedPort, savedDevice);

    PixMapHandle a = GetGWorldPixMap(drawn), b = GetGWorldPixMap(expected);
    const int32_t rowBytes = GetPixRowBytes(a);
    bool same = true, inked = false;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32 * 4; ++x) {
            const auto pa = static_cast<UInt8>(GetPixBaseAddr(a)[y * rowBytes + x]);
            const auto pb = static_cast<UInt8>(GetPixBaseAddr(b)[y * GetPixRowBytes(b) + x]);
            same &= pa == pb;
            inked |= pa != 0xFF && (x % 4) != 0;
        }
    EXPECT_TRUE(same);
    EXPECT_TRUE(inked);
    if (!same || !inked) {
        for (int y = 0; y < 24; ++y) {
            std::string row;
            for (int x = 0; x < 32; ++x) {
                const auto pa = static_cast<UInt8>(GetPixBaseAddr(a)[y * rowBytes + 4 * x + 1]);
                const auto pb = static_cast<UInt8>(GetPixBaseAddr(b)[y * GetPixRowBytes(b) + 4 * x + 1]);
                row += pa < 128 ? '#' : '.';
                row += pb < 128 ? '#' : '.';
            }
            printf("%s\n", row.c_str());
        }
    }
    // Hidden: nothing drawn even when asked to.
    ASSERT_EQ(TCSetTimeCodeFlags(h, 0, kTimeCodeShowTimeCode), kErrNone);
    out = -1;
    ASSERT_EQ(MediaIdle(h, 0, kMediaIdleMustDraw, &out, nullptr), kErrNone);
    EXPECT_EQ(out, 0);
    DisposeGWorld(drawn);
    DisposeGWorld(expected);
}

// The video handler of a track that refers to a time-code track asks this handler, at preroll, for
// the time code of its first frame: ffprobe's label of the movie's start.
TEST_F(TimeCodeHandler, VideoHandlersTakeTheTimeCodeOfTheirFirstFrame) {
    const std::string path = std::string(VISTREL_TEST_DATA "/movies/timecode.mov");
    ASSERT_EQ(VYNewMovieFromPath(&mc.m, path.c_str(), 0), kErrNone);
    Track video = GetMovieIndTrackType(mc.m, 1, FourCC("vide"));
    ASSERT_NE(video, nullptr);
    ComponentInstance vh = GetMediaHandler(GetTrackMedia(video));
    ASSERT_NE(vh, nullptr);
    auto* g = static_cast<Video2Globals*>(GetComponentInstanceStorage(vh));
    ASSERT_NE(g, nullptr);
    SetMovieTimeValue(mc.m, 0);
    ASSERT_EQ(PrerollMovie(mc.m, 0, 0x10000), kErrNone);
    // ffprobe: "01:00:00:0" (it prints one frame digit below 11 frames a second), at 10 a second.
    EXPECT_EQ(g->timeCodeDef[12], 10);
    EXPECT_EQ(g->timeCodeRecord[0], 1);
    EXPECT_EQ(g->timeCodeRecord[1], 0);
    EXPECT_EQ(g->timeCodeRecord[2], 0);
    EXPECT_EQ(g->timeCodeRecord[3], 0);
}

// A movie we write with a time-code track (our description, 'tcmi' and frame number) reads in
// ffprobe with our label, and back in ours unchanged.
TEST_F(TimeCodeHandler, WrittenTrackReadsInFfprobe) {
    ScopedTempDir dir;
    const std::string path = dir.Join("tc.mov");
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &movie),
              kErrNone);
    SetMovieTimeScale(movie, 30000);
    Track t = NewMovieTrack(movie, 0, 0, 0);
    Media media = NewTrackMedia(t, FourCC("tmcd"), 30000, ref, FourCC("url "));
    ASSERT_NE(media, nullptr);
    const TimeCodeDef def = MakeTimeCodeDef(kTimeCodeDropFrame, 30000, 1001, 30);
    Handle desc = NewHandleClear(34);
    StoreBE32(*desc, 34);
    StoreBE32(*desc + 4, FourCC("tmcd"));
    StoreBE16(*desc + 14, 1);
    std::memcpy(*desc + kTimeCodeDescDefinition, &def, sizeof def);
    // 00:10:00;00 is frame 17982.
    const TimeCodeRecord label{0, 10, 0, 0};
    SInt32 frame = 0;
    ComponentInstance h = GetMediaHandler(media);
    ASSERT_EQ(TCTimeCodeToFrameNumber(h, &def, &label, &frame), kErrNone);
    ASSERT_EQ(frame, 17982);
    Handle sample = NewHandle(4);
    StoreBE32(*sample, static_cast<UInt32>(frame));
    ASSERT_EQ(BeginMediaEdits(media), kErrNone);
    ASSERT_EQ(AddMediaSample(media, sample, 0, 4, 3 * 1001, desc, 1, 0, nullptr), kErrNone);
    ASSERT_EQ(EndMediaEdits(media), kErrNone);
    ASSERT_EQ(InsertMediaIntoTrack(t, 0, 0, GetMediaDuration64(media), 0x10000), kErrNone);
    ASSERT_EQ(AddMovieToStorage(movie, dh), kErrNone);
    ASSERT_EQ(CloseMovieStorage(dh), kErrNone);
    DisposeMovie(movie);
    DisposeHandle(sample);
    DisposeHandle(desc);
    DisposeHandle(ref);

    const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream_tags=timecode -of "
                                     "default=noprint_wrappers=1:nokey=1 " + ShellQuoted(path));
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out, "00:10:00;00\n");

    MovieCloser back;
    ASSERT_EQ(VYNewMovieFromPath(&back.m, path.c_str(), 0), kErrNone);
    Track tc = GetMovieIndTrackType(back.m, 1, FourCC("tmcd"));
    ASSERT_NE(tc, nullptr);
    ComponentInstance rh = GetMediaHandler(GetTrackMedia(tc));
    SInt32 readFrame = 0;
    TimeCodeDef readDef{};
    TimeCodeRecord readRecord{};
    ASSERT_EQ(TCGetTimeCodeAtTime(rh, 2 * 1001, &readFrame, &readDef, &readRecord, nullptr), kErrNone);
    EXPECT_EQ(readFrame, 17984);
    EXPECT_EQ(std::memcmp(&readDef, &def, sizeof def), 0);
    Str255 text{};
    ASSERT_EQ(TCTimeCodeToString(rh, &readDef, &readRecord, text), kErrNone);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), " 00:10:00;02");
}

}  // namespace
