// Editing through the standard controller: ffmpeg's movie cut, pasted and undone through the
// controller, written and read back by ffmpeg against the pieces ffmpeg's own stream copies make;
// the choice of a selection when there is none, undo and redo, the edit menu, the refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "host/dialogs/dialogs.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_editing.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/text/scrap.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::ActionRecorder;
using vistrel::test::OpenStandardController;

constexpr UInt32 kShift = 0x0200, kOption = 0x0800;

using SpanPair = std::pair<TimeValue, TimeValue>;
SpanPair Span(TimeValue start, TimeValue duration) {
    return {start, duration};
}

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Frames of the fixture's hash file from `first` to `last` (0-based, inclusive).
std::vector<std::string> Frames(const std::vector<std::string>& all, size_t first, size_t last) {
    return {all.begin() + static_cast<std::ptrdiff_t>(first), all.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The edits of every track: (duration, media time, rate) in order.
std::vector<std::vector<TimeValue>> EditsOf(Movie m) {
    std::vector<std::vector<TimeValue>> out;
    for (SInt32 i = 1, n = GetMovieTrackCount(m); i <= n; ++i) {
        Track t = GetMovieIndTrack(m, i);
        for (SInt32 k = 1, e = GetTrackEditCount(t); k <= e; ++k) {
            TrackEditInfo info{};
            GetTrackEditInfo(t, k, &info);
            out.push_back({static_cast<TimeValue>(GetTrackID(t)), static_cast<TimeValue>(info.trackDuration),
                           static_cast<TimeValue>(info.mediaTime), static_cast<TimeValue>(info.mediaRate)});
        }
    }
    return out;
}

class ControllerEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        VYHandClockSetMicros(0);
        source = ReadLines(TestDataPath("/controller/editing/raw60.md5"));
        ASSERT_EQ(60u, source.size());
    }
    void TearDown() override {
        CloseComponent(mc);
        for (Movie m : movies) DisposeMovie(m);
    }
    Movie Keep(Movie m) {
        if (m) movies.push_back(m);
        return m;
    }
    // The fixture under a controller with editing on (10 frames a second, 1000 units a second).
    void Open(const std::string& path = TestDataPath("/controller/editing/raw60.mov")) {
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), 0));
        Keep(movie);
        ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        ASSERT_EQ(kErrNone, MCEnableEditing(mc, true));
        scale = GetMovieTimeScale(movie);
    }
    void Select(TimeValue start, TimeValue duration) {
        TimeRecord s{Int64ToWide(start), scale, nullptr}, d{Int64ToWide(duration), scale, nullptr};
        MCDoAction(mc, kMCActionSetSelectionBegin, &s);
        MCDoAction(mc, kMCActionSetSelectionDuration, &d);
    }
    void GoTo(TimeValue t) {
        TimeRecord rec{Int64ToWide(t), scale, nullptr};
        MCDoAction(mc, kMCActionGoToTime, &rec);
    }
    std::pair<TimeValue, TimeValue> Selection() {
        TimeValue s = 0, d = 0;
        GetMovieSelection(movie, &s, &d);
        return {s, d};
    }
    Movie Cut() {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, MCCut(mc, &m));
        return Keep(m);
    }
    Movie Copy() {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, MCCopy(mc, &m));
        return Keep(m);
    }
    std::string MenuString(SInt16 item, UInt32 mods = 0, VYStatus* status = nullptr) {
        Str255 text{};
        const VYStatus err = MCGetMenuString(mc, static_cast<SInt32>(mods), item, text);
        if (status) *status = err;
        return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    // The movie as it now is, flattened into a file of the test's folder, and ffmpeg's frame hashes of it.
    std::vector<std::string> WrittenFrames(const std::string& name) {
        const std::string path = dir.Join(name);
        Handle ref = nullptr;
        EXPECT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
        Movie flat = FlattenMovieDataToDataRef(movie, kFlattenForceMovieResourceBeforeMovieData, ref, FourCC("url "),
                                               0, -1, static_cast<SInt32>(kCreateMovieStorageNoResourceFork));
        DisposeHandle(ref);
        EXPECT_NE(nullptr, flat) << GetMoviesError();
        DisposeMovie(flat);
        const ToolRun run = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) +
                                       " -map 0:v:0 -fps_mode passthrough -pix_fmt rgb24 -f framemd5 -");
        EXPECT_EQ(0, run.status);
        last = path;
        return FrameMd5Hashes(run.out);
    }

    ScopedTempDir dir;
    std::vector<std::string> source;
    std::vector<Movie> movies;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    VYTimeScale scale = 0;
    std::string last;
};

// Frames 10-19 cut, undone, cut again and pasted at frame 40: each state written and read by
// ffmpeg, against the pieces ffmpeg's stream copies made of the same file.
TEST_F(ControllerEdit, CutUndoAndPasteReadBackByFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg and ffprobe on the PATH");
    Open();
    const auto head = ReadLines(TestDataPath("/controller/editing/head_0_9.md5"));
    const auto cut = ReadLines(TestDataPath("/controller/editing/cut_10_19.md5"));
    const auto tail = ReadLines(TestDataPath("/controller/editing/tail_20_59.md5"));
    ASSERT_EQ(10u, head.size());
    ASSERT_EQ(40u, tail.size());
    const auto before = EditsOf(movie);

    GoTo(1000);  // the insertion point a redo selects
    Select(1000, 1000);
    Movie piece = Cut();
    ASSERT_NE(nullptr, piece);
    EXPECT_EQ(1000, GetMovieDuration(piece));
    EXPECT_EQ(5000, GetMovieDuration(movie));
    EXPECT_EQ(Join({head, tail}), WrittenFrames("cut.mov"));
    // ffprobe: 50 packets of one frame each (1024 in the media's 10240 a second), 5 seconds.
    const ToolRun probe = RunCommand("ffprobe -v error -show_entries packet=duration:format=duration -of csv=p=0 " +
                                     ShellQuoted(last));
    int packets = 0;
    for (size_t at = 0; (at = probe.out.find("1024\n", at)) != std::string::npos; at += 5) ++packets;
    EXPECT_EQ(50, packets) << probe.out;
    EXPECT_NE(std::string::npos, probe.out.find("5.000000")) << probe.out;
    // The cut piece on its own is ffmpeg's -ss 1 -t 1 copy.
    {
        Movie saved = movie;
        movie = piece;
        EXPECT_EQ(cut, WrittenFrames("piece.mov"));
        movie = saved;
    }

    // Undo gives the movie back as it was, the cut stretch selected.
    EXPECT_EQ(kErrNone, MCUndo(mc));
    EXPECT_EQ(before, EditsOf(movie));
    EXPECT_EQ(6000, GetMovieDuration(movie));
    EXPECT_EQ(Span(1000, 1000), Selection());
    EXPECT_EQ(source, WrittenFrames("undone.mov"));

    // A second undo cuts again; the paste at 4000 (frame 40 of what is left) reorders the frames.
    EXPECT_EQ(kErrNone, MCUndo(mc));
    EXPECT_EQ(5000, GetMovieDuration(movie));
    EXPECT_EQ(Span(1000, 0), Selection());
    GoTo(4000);
    EXPECT_EQ(kErrNone, MCPaste(mc, piece));
    EXPECT_EQ(Span(4000, 1000), Selection());
    EXPECT_EQ(5000, GetMovieTime(movie, nullptr));
    EXPECT_EQ(1, GetMovieTrackCount(movie));  // the piece's edits went onto the track of the same samples
    EXPECT_EQ(Join({head, Frames(tail, 0, 29), cut, Frames(tail, 30, 39)}), WrittenFrames("pasted.mov"));
}

// `vistrel control --script --save` runs the same edits; ffmpeg reads what it wrote.
TEST_F(ControllerEdit, ToolScriptSaves) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string script = dir.Join("edit.txt"), out = dir.Join("out.mov");
    ASSERT_TRUE(WriteFileBytes(script, "select 1000 1000\ncut\ntime 4000\npaste\nmenu 1\nmenu 1 # redo\n"));
    const ToolRun run =
        RunVistrel("control " + ShellQuoted(TestDataPath("/controller/editing/raw60.mov")) + " --script " +
                   ShellQuoted(script) + " --save " + ShellQuoted(out));
    ASSERT_EQ(0, run.status) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("edit cut -> 0 1000 0 0 5000\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("menu 1 \"Undo Paste\"\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("menu 1 \"Redo Paste\"\n")) << run.out;
    const ToolRun ff = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(out) +
                                  " -map 0:v:0 -fps_mode passthrough -pix_fmt rgb24 -f framemd5 -");
    const auto head = ReadLines(TestDataPath("/controller/editing/head_0_9.md5"));
    const auto cut = ReadLines(TestDataPath("/controller/editing/cut_10_19.md5"));
    const auto tail = ReadLines(TestDataPath("/controller/editing/tail_20_59.md5"));
    EXPECT_EQ(Join({head, Frames(tail, 0, 29), cut, Frames(tail, 30, 39)}), FrameMd5Hashes(ff.out));
    // The output never replaces the input.
    const ToolRun same = RunVistrel("control " + ShellQuoted(TestDataPath("/controller/editing/raw60.mov")) +
                                    " --script " + ShellQuoted(script) + " --save " +
                                    ShellQuoted(TestDataPath("/controller/editing/raw60.mov")), true);
    EXPECT_EQ(2, same.status);
}

// With no selection an edit takes the frame showing: from its start to the next frame's, or to
// the movie's end for the last; the selection is empty again after a copy.
TEST_F(ControllerEdit, CopyTakesTheFrameShowing) {
    Open();
    struct Case {
        TimeValue now, start, length;
    } cases[] = {{0, 0, 100}, {550, 500, 100}, {5999, 5900, 100}, {5900, 5900, 100}};
    for (const Case& c : cases) {
        GoTo(c.now);
        Select(c.now, 0);
        Movie copy = Copy();
        ASSERT_NE(nullptr, copy) << c.now;
        EXPECT_EQ(c.length, GetMovieDuration(copy)) << c.now;
        // The copy's time is the current time's offset in the copied frame.
        EXPECT_EQ(c.now - c.start, GetMovieTime(copy, nullptr)) << c.now;
        EXPECT_EQ(0, Selection().second) << c.now;
    }
}

// Without visual tracks: a quarter second from the insertion point, moved back at the end, the
// whole movie when shorter; the selection is left empty.
TEST_F(ControllerEdit, CopyWithoutVideoTakesAQuarterSecond) {
    vistrel::test::WiredMediaHandler handler;
    handler.characteristics = {FourCC("actn")};
    struct Case {
        TimeValue duration, at, length;
    } cases[] = {{6000, 0, 150}, {6000, 3000, 150}, {6000, 5950, 150}, {100, 0, 100}};
    for (const Case& c : cases) {
        Movie m = Keep(vistrel::test::NewWiredMovie(c.duration));
        ASSERT_NE(nullptr, m);
        CloseComponent(mc);
        movie = m;
        mc = OpenStandardController();
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        MCEnableEditing(mc, true);
        scale = 600;
        Select(c.at, 0);
        Movie copy = Copy();
        ASSERT_NE(nullptr, copy) << c.at;
        EXPECT_EQ(c.length, GetMovieDuration(copy)) << c.at;
        EXPECT_EQ(0, Selection().second) << c.at;
    }
    // Everything made over the handler goes before it does.
    CloseComponent(mc);
    mc = nullptr;
    for (Movie m : movies) DisposeMovie(m);
    movies.clear();
}

// Shift held at the menu call: paste over an empty selection replaces the whole movie; option adds
// beside the movie's track; option with clear trims.
TEST_F(ControllerEdit, ModifiersOfTheMenu) {
    Open();
    Select(1000, 1000);
    Movie piece = Copy();
    ASSERT_NE(nullptr, piece);
    Select(0, 0);
    ASSERT_EQ(kErrNone, MCGetMenuString(mc, kShift, 5, nullptr));
    EXPECT_EQ(kErrNone, MCPaste(mc, piece));
    EXPECT_EQ(1000, GetMovieDuration(movie));
    EXPECT_EQ(11, RecordOf(mc)->editKind);
    EXPECT_EQ(0u, RecordOf(mc)->menuModifiers);
    EXPECT_EQ(kErrNone, MCUndo(mc));
    EXPECT_EQ(6000, GetMovieDuration(movie));

    // Option: added at the current time beside the track, the movie as long as it was.
    GoTo(2000);
    MCGetMenuString(mc, kOption, 5, nullptr);
    EXPECT_EQ(kErrNone, MCPaste(mc, piece));
    EXPECT_EQ(10, RecordOf(mc)->editKind);
    EXPECT_EQ(2, GetMovieTrackCount(movie));
    EXPECT_EQ(6000, GetMovieDuration(movie));
    EXPECT_EQ(Span(2000, 1000), Selection());
    EXPECT_EQ(kErrNone, MCUndo(mc));
    EXPECT_EQ(0, GetTrackDuration(GetMovieIndTrack(movie, 2)));  // the added track plays nothing again

    // Option on clear trims to the selection.
    Select(2000, 500);
    MCGetMenuString(mc, kOption, 6, nullptr);
    EXPECT_EQ(kErrNone, MCClear(mc));
    EXPECT_EQ(13, RecordOf(mc)->editKind);
    EXPECT_EQ(500, GetMovieDuration(movie));
    EXPECT_EQ(Span(0, 0), Selection());
}

// The edit menu: undo named after the last edit (15 + kind, 30 + kind undone), the variants of
// paste and clear with their marks, enabling by the controller's info; -50 for items it does not fill.
TEST_F(ControllerEdit, TheEditMenu) {
    Open();
    VYMenuHandle menu = NewMenu(1, reinterpret_cast<ConstStringPtr>("\x04" "Edit"));
    AppendMenu(menu, reinterpret_cast<ConstStringPtr>("\x1a" "Undo;-;Cut;Copy;Paste;Clear"));
    auto text = [&](SInt16 item) {
        Str255 t{};
        GetMenuItemText(menu, item, t);
        return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
    };
    auto mark = [&](SInt16 item) {
        UInt16 m = 0;
        GetItemMark(menu, item, &m);
        return m;
    };
    ASSERT_EQ(kErrNone, MCSetUpEditMenu(mc, 0, menu));
    EXPECT_EQ("Undo", text(1));
    EXPECT_FALSE(IsMenuItemEnabled(menu, 1));  // nothing to undo yet
    EXPECT_TRUE(IsMenuItemEnabled(menu, 3));   // the movie shows video
    EXPECT_TRUE(IsMenuItemEnabled(menu, 4));
    EXPECT_FALSE(IsMenuItemEnabled(menu, 5));  // nothing on the scrap
    Select(1000, 1000);
    Cut();
    EXPECT_EQ("Undo Cut", MenuString(1));  // entry 18
    MCUndo(mc);
    EXPECT_EQ("Redo Cut", MenuString(1));  // entry 33
    // The modifier marks only without the appearance option (this host's appearance sets it).
    ASSERT_EQ(1, RecordOf(mc)->appearanceOption);
    ASSERT_EQ(kErrNone, MCSetUpEditMenu(mc, kOption, menu));
    EXPECT_EQ(0, mark(6));
    RecordOf(mc)->appearanceOption = 0;
    ASSERT_EQ(kErrNone, MCSetUpEditMenu(mc, kOption, menu));
    EXPECT_EQ("Redo Cut", text(1));
    EXPECT_TRUE(IsMenuItemEnabled(menu, 1));
    EXPECT_EQ("Trim", text(6));
    EXPECT_EQ(2, mark(6));
    EXPECT_EQ("Paste", text(5));  // the variants only when something can be pasted
    // Items it does not fill, with editing on and off.
    for (SInt16 item : {0, 2, 7}) {
        VYStatus status = 0;
        MenuString(item, 0, &status);
        EXPECT_EQ(kErrParam, status) << item;
    }
    MCEnableEditing(mc, false);
    VYStatus status = -1;
    EXPECT_EQ("Clear", MenuString(6, kOption, &status));
    EXPECT_EQ(kErrNone, status);
    ASSERT_EQ(kErrNone, MCSetUpEditMenu(mc, kOption, menu));
    EXPECT_EQ("Clear", text(6));
    EXPECT_EQ(0, mark(6));
    for (SInt16 item : {1, 3, 4, 5, 6}) EXPECT_FALSE(IsMenuItemEnabled(menu, item)) << item;
    DisposeMenu(menu);
}

// Refusals: editing off or a movie missing; the menu's modifiers go with every edit.
TEST_F(ControllerEdit, Refusals) {
    Open();
    ActionRecorder heard;
    heard.Attach(mc, kMCNotifyAfter);
    MCEnableEditing(mc, false);
    EXPECT_EQ(1, heard.CountAfter(kMCActionEditingChanged));
    RecordOf(mc)->menuModifiers = kShift;
    Movie m = reinterpret_cast<Movie>(1);
    EXPECT_EQ(kErrNone, MCCopy(mc, &m));
    EXPECT_EQ(nullptr, m);
    EXPECT_EQ(kErrEditingNotAllowed, GetComponentInstanceError(mc));
    EXPECT_EQ(0u, RecordOf(mc)->menuModifiers);
    SetComponentInstanceError(mc, kErrNone);
    EXPECT_EQ(kErrNone, MCCut(mc, &m));
    EXPECT_EQ(nullptr, m);
    EXPECT_EQ(kErrEditingNotAllowed, GetComponentInstanceError(mc));
    EXPECT_EQ(kErrEditingNotAllowed, MCPaste(mc, nullptr));
    EXPECT_EQ(kErrEditingNotAllowed, MCClear(mc));
    EXPECT_EQ(kErrEditingNotAllowed, MCUndo(mc));
    EXPECT_EQ(kErrEditingNotAllowed, MCAddMovieSegment(mc, nullptr, false));
    EXPECT_EQ(kErrEditingNotAllowed, MCTrimMovieSegment(mc));
    EXPECT_EQ(0, heard.CountAfter(kMCActionMovieEdited));
    EXPECT_EQ(6000, GetMovieDuration(movie));

    // Enabled: each edit tells of itself with action 50.
    MCEnableEditing(mc, true);
    EXPECT_EQ(1, MCIsEditingEnabled(mc));
    Select(0, 500);
    EXPECT_EQ(kErrNone, MCClear(mc));
    EXPECT_EQ(1, heard.CountAfter(kMCActionMovieEdited));
    // Pasting the scrap with nothing on it: its status, and no notice.
    ClearCurrentScrap();
    EXPECT_NE(kErrNone, MCPaste(mc, nullptr));
    EXPECT_EQ(1, heard.CountAfter(kMCActionMovieEdited));

    // Without a movie.
    MCSetMovie(mc, nullptr, nullptr, Point{0, 0});
    EXPECT_EQ(kErrNone, MCCopy(mc, &m));
    EXPECT_EQ(nullptr, m);
    EXPECT_EQ(kErrNone, MCClear(mc));
    EXPECT_EQ(kErrNone, MCUndo(mc));
    EXPECT_EQ(kErrEditingNotAllowed, MCPaste(mc, nullptr));
}

// A movie of other media pasted in comes as a track of its own; undo leaves that track empty and
// redo gives its edits back. With flag 0x8000 the box the edit made stays.
TEST_F(ControllerEdit, PasteOfOtherMediaAndTheBox) {
    Open();
    Movie other = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&other, TestDataPath("/video/raw10.mov").c_str(), 0));
    Keep(other);
    const TimeValue otherLength = GetMovieDuration(other) * scale / GetMovieTimeScale(other);
    Rect box{};
    GetMovieBox(movie, &box);
    GoTo(3000);
    EXPECT_EQ(kErrNone, MCPaste(mc, other));
    EXPECT_EQ(2, GetMovieTrackCount(movie));
    EXPECT_EQ(6000 + otherLength, GetMovieDuration(movie));
    Track added = GetMovieIndTrack(movie, 2);
    EXPECT_EQ(3000 + otherLength, GetTrackDuration(added));
    EXPECT_EQ(kErrNone, MCUndo(mc));
    EXPECT_EQ(0, GetTrackDuration(added));
    EXPECT_EQ(6000, GetMovieDuration(movie));
    EXPECT_EQ(kErrNone, MCUndo(mc));
    EXPECT_EQ(3000 + otherLength, GetTrackDuration(added));

    // The box after the edit: put back by default, left as the edit made it with 0x8000.
    for (SInt32 flags : {0, 0x8000}) {
        MCDoAction(mc, kMCActionSetFlags, reinterpret_cast<void*>(static_cast<intptr_t>(flags)));
        Rect before{};
        GetMovieBox(movie, &before);
        GoTo(0);
        Rect moved = before;
        OffsetRect(&moved, 7, 5);
        // An edit that moves the box (as a paste of a larger movie grows it), after the paste saved it.
        struct Mover {
            static Boolean Filter(ComponentInstanceRecord*, SInt16 action, void*, RefConType refCon) {
                if (action == kMCActionMovieEdited) return false;
                auto* self = reinterpret_cast<std::pair<Movie, Rect>*>(refCon);
                if (action == kMCActionGoToTime) SetMovieBox(self->first, &self->second);
                return false;
            }
        };
        std::pair<Movie, Rect> mover{movie, moved};
        MCSetActionFilterWithRefCon(mc, Mover::Filter, reinterpret_cast<RefConType>(&mover));
        EXPECT_EQ(kErrNone, MCPaste(mc, other));
        MCSetActionFilterWithRefCon(mc, nullptr, 0);
        Rect after{};
        GetMovieBox(movie, &after);
        if (flags) EXPECT_EQ(moved.left, after.left);
        else EXPECT_EQ(before.left, after.left);
        if (flags) EXPECT_EQ(moved.top, after.top);
        else EXPECT_EQ(before.top, after.top);
    }
}

}  // namespace
