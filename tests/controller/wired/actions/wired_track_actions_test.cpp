// Track actions through a standard controller: bounds, relative values and wrapping, the movie kept
// in place after a geometry change, the idle frequency on a handler without public info, the
// cursor action's conditions and sources, and rebuilding colour cursors from the controller's own
// 'crsr' data (8-bit and 16-bit pixels) and from hostile data.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/actions/wired_actions.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/movie_file.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

// Builds one 'actn' atom holding the action code in 'whic' and a 'targ' that names track 1, which
// is the movie's only target here. Extra parts follow in the order given, so Action(0x800) alone
// is an action with no parameter at all.
WAtom Action(SInt32 code, std::vector<WAtom> parts = {}) {
    std::vector<WAtom> kids{WLeaf(FourCC("whic"), WBE32(static_cast<uint32_t>(code))),
                            WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(1))})};
    for (auto& p : parts)
        kids.push_back(std::move(p));
    return WNode(FourCC("actn"), std::move(kids));
}
// The parameter is two bytes wide, big-endian, and carries number 1. A negative value keeps its
// bit pattern: -4 is stored as FF FC.
WAtom P16(SInt16 v) {
    return WLeaf(FourCC("parm"), WBE16(static_cast<uint16_t>(v)), 1);
}
// The four-byte form of the same parameter, used where the action takes a long such as a cursor
// number.
WAtom P32(SInt32 v) {
    return WLeaf(FourCC("parm"), WBE32(static_cast<uint32_t>(v)), 1);
}
// Option bits travel in their own 'flag' atom beside the parameter. An action built without one
// has its value taken as absolute, with no wrapping.
WAtom Flags(UInt32 f) {
    return WLeaf(FourCC("flag"), WBE32(f), 1);
}

// Each test gets a fresh movie and controller. Run sends an action through the controller's public
// entry point, and the tests then look at the track or at the controller's own record through r.
class TrackActions : public ::testing::Test {
  protected:
    // The movie exists before the controller is given it, and r is fetched last. It points at the
    // controller's storage, so it may be used only while mc is open.
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        movie = NewWiredMovie(600);
        track = GetMovieIndTrack(movie, 1);
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    }
    // Runs even when an ASSERT stopped SetUp half way, hence the null checks. Polling ends first,
    // then the controller closes while its movie still exists, and the movie goes last.
    void TearDown() override {
        VYEndPollMode();
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
    }
    // The spec refers to the 'actn' atom inside a container that lives only for this call. The
    // status is saved before the container is disposed of, and MCDoAction's result is the action's
    // own status.
    VYStatus Run(const WAtom& action) {
        VYAtomContainer c = WBuild({action});
        MCResolvedEventSpec spec{c, WFind(c, {FourCC("actn")}), nullptr, 0};
        const auto status = static_cast<VYStatus>(MCDoAction(mc, kMCActionExecuteOneActionForVYEvent, &spec));
        VYDisposeAtomContainer(c);
        return status;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it outlives the
    // movie and the controller that work with it.
    WiredMediaHandler wiredHandler;
    Movie movie = nullptr;
    Track track = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

TEST_F(TrackActions, BoundsRelativeValuesAndWrapping) {
    // 300 is above the volume range and ends at 255, and -4 below ends at 0. Both still return
    // kErrNone: an out-of-range value is limited, not refused.
    EXPECT_EQ(kErrNone, Run(Action(0x800, {P16(300)})));
    EXPECT_EQ(255, GetTrackVolume(track));
    EXPECT_EQ(kErrNone, Run(Action(0x800, {P16(-4)})));
    EXPECT_EQ(0, GetTrackVolume(track));
    // Each row sets a layer, applies a value and names the result. 32767 + 1 stays at 32767
    // without the wrap flag and becomes -32768 with it. 10 and -3 give 7 when relative, but -3
    // when the value is absolute.
    const struct {
        SInt16 from, by;
        UInt32 flags;
        SInt16 expected;
    } layers[] = {
        {32767, 1, kWiredParamRelative, 32767},
        {32767, 1, kWiredParamRelative | kWiredParamWrap, -32768},
        {10, -3, kWiredParamRelative, 7},
        {10, -3, 0, -3},
    };
    for (const auto& l : layers) {
        SCOPED_TRACE(l.flags);
        // The starting layer is set directly, so a row does not depend on what the row before it
        // left behind.
        SetTrackLayer(track, l.from);
        EXPECT_EQ(kErrNone, Run(Action(0x804, {P16(l.by), Flags(l.flags)})));
        EXPECT_EQ(l.expected, GetTrackLayer(track));
    }
    // Enabled as a toggle.
    ASSERT_TRUE(GetTrackEnabled(track));
    // The parameter is 1 and the track is already enabled, so only a real toggle can turn it off;
    // taking the 1 as a plain value would leave it on.
    EXPECT_EQ(kErrNone, Run(Action(0x802, {WLeaf(FourCC("parm"), {1}, 1), Flags(kWiredParamToggle)})));
    EXPECT_FALSE(GetTrackEnabled(track));
    // No public info on this handler: the idle frequency is 0; a code of the range with no action.
    EXPECT_EQ(kErrNone, Run(Action(0x808, {P32(30)})));
    EXPECT_EQ(kErrParam, Run(Action(0x500)));
    EXPECT_EQ(kErrParam, Run(Action(0x800)));  // no parameter: nothing set
}

// Compares the corner of the movie's box before and after the track is shifted 20 right and 10
// down, first with the controller's usual flags and then with 0x8000 set.
TEST_F(TrackActions, AMatrixChangeKeepsTheMovieInPlace) {
    Rect before{};
    GetMovieBox(movie, &before);
    MatrixRecord moved;
    SetIdentityMatrix(&moved);
    // Offsets are 16.16 fixed point, so 20 << 16 is twenty whole pixels.
    TranslateMatrix(&moved, 20 << 16, 10 << 16);
    // The matrix parameter is its nine entries row by row, each four bytes big-endian: 36 bytes in
    // all.
    std::vector<uint8_t> bytes;
    for (auto& row : moved.matrix)
        for (Fixed f : row) {
            const auto b = WBE32(static_cast<uint32_t>(f));
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
    EXPECT_EQ(kErrNone, Run(Action(0x803, {WLeaf(FourCC("parm"), bytes, 1)})));
    MatrixRecord now{};
    GetTrackMatrix(track, &now);
    // The track did take the new matrix. Without this check an action that did nothing would also
    // leave the box in place and pass.
    EXPECT_EQ(20 << 16, now.matrix[2][0]);
    Rect box{};
    GetMovieBox(movie, &box);
    EXPECT_EQ(before.top, box.top);
    EXPECT_EQ(before.left, box.left);
    // With flag 0x8000 the movie moves with its track.
    SetIdentityMatrix(&now);
    // Puts the starting state back for the second run. The track matrix is restored before the
    // box, because the movie's box is worked out from where its track lies.
    SetTrackMatrix(track, &now);
    SetMovieBox(movie, &before);
    r->controllerFlags |= 0x8000;
    EXPECT_EQ(kErrNone, Run(Action(0x803, {WLeaf(FourCC("parm"), bytes, 1)})));
    GetMovieBox(movie, &box);
    EXPECT_NE(before.left, box.left);
}

// Takes the conditions away one at a time. A refused cursor still returns kErrNone, so
// wiredCursorSet is what tells whether anything was shown.
TEST_F(TrackActions, TheCursorAction) {
    // Takes h then v, while Point stores v first. The samples are static so that the array handed
    // over outlives this call, and four equal ones let several reads in one action see the same
    // place.
    const auto mouseAt = [](SInt16 h, SInt16 v) {
        static std::vector<VYPollSample> samples;
        samples.assign(4, VYPollSample{0, Point{v, h}, false, 0});
        VYSetPollSamples(samples.data(), samples.size());
    };
    // The cursor state is read without naming a controller, so it is shared by the process and
    // must be cleared of what earlier tests showed.
    VYResetCursorState();
    r->active = 0;
    mouseAt(20, 20);
    EXPECT_EQ(kErrNone, Run(Action(0x806, {P32(-19181)})));
    EXPECT_EQ(0, r->wiredCursorSet[0]);  // not active: nothing
    r->active = 1;
    r->menuTracking = 1;
    EXPECT_EQ(kErrNone, Run(Action(0x806, {P32(-19181)})));
    EXPECT_EQ(0, r->wiredCursorSet[0]);  // a menu is open
    r->menuTracking = 0;
    mouseAt(500, 500);
    EXPECT_EQ(kErrNone, Run(Action(0x806, {P32(-19181)})));
    EXPECT_EQ(0, r->wiredCursorSet[0]);  // outside the movie
    mouseAt(20, 20);
    EXPECT_EQ(kErrNone, Run(Action(0x806, {P32(-19181)})));
    EXPECT_EQ(1, r->wiredCursorSet[0]);
    EXPECT_EQ(1, r->wiredCursorSet[1]);
    ASSERT_NE(nullptr, VYGetCursorState().cursor);  // the controller's pointing hand, its 1-bit form
    // The hot spot is stored big-endian with v first: 0 at byte 0 and 5 at byte 2. These are the
    // values the ColorCursors test finds in the same 'crsr' resource.
    const Cursor* shown = VYGetCursorState().cursor;
    EXPECT_EQ(0, LoadBE16(&shown->hotSpot));
    EXPECT_EQ(5, LoadBE16(reinterpret_cast<const uint8_t*>(&shown->hotSpot) + 2));
    mouseAt(20, 20);
    // Both marks are cleared by hand, so that a 0 after the next action means it set nothing
    // rather than that the last success was forgotten.
    r->wiredCursorSet[0] = r->wiredCursorSet[1] = 0;
    EXPECT_EQ(kErrNone, Run(Action(0x806, {P32(1000)})));  // the controller has no cursor 1000
    EXPECT_EQ(0, r->wiredCursorSet[0]);
    mouseAt(20, 20);
    EXPECT_EQ(kErrNone, Run(Action(0x806, {P32(0)})));
    EXPECT_EQ(nullptr, VYGetCursorState().cursor);  // the arrow
}

// A matrix set by 0x803 on the video track of the ffmpeg fixture, written back into the file, is the
// display matrix ffprobe reads: the nine entries as stored, and its rotation.
TEST(TrackMatrixInAFile, ReadsBackInFfprobesDisplayMatrix) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ScopedTempDir dir;
    // The movie is written back into its own file below, so the test works on a copy and leaves
    // the fixture untouched.
    const std::string path = dir.Join("turned.mov");
    {
        // The inner scope closes the input stream before the copy is opened as a movie.
        std::ifstream in(TestDataPath("/wired/metadata.mov"), std::ios::binary);
        ASSERT_TRUE(WriteFileBytes(path, std::string(std::istreambuf_iterator<char>(in), {})));
    }
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), 0));
    ComponentInstance mc = OpenStandardController();
    ASSERT_NE(nullptr, mc);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    // A quarter turn, moved right by the picture's height so that the movie's box keeps its corner
    // (a corner that moved would be put back through the movie's matrix, which ffprobe folds in).
    const SInt32 entries[9] = {0, 0x10000, 0, -0x10000, 0, 0, 30 << 16, 0, 0x40000000};
    std::vector<uint8_t> bytes;
    for (SInt32 e : entries) {
        const auto b = WBE32(static_cast<uint32_t>(e));
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    VYAtomContainer c = WBuild({Action(0x803, {WLeaf(FourCC("parm"), bytes, 1)})});
    MCResolvedEventSpec spec{c, WFind(c, {FourCC("actn")}), nullptr, 0};
    EXPECT_EQ(kErrNone, static_cast<VYStatus>(MCDoAction(mc, kMCActionExecuteOneActionForVYEvent, &spec)));
    VYDisposeAtomContainer(c);
    // Saved while the movie is still open. ffprobe runs only after the controller and movie are
    // gone, so it sees what reached the file and nothing held in memory.
    ASSERT_EQ(kErrNone, VYPutMovieIntoFile(movie, path.c_str()));
    CloseComponent(mc);
    DisposeMovie(movie);
    const ToolRun probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream_side_data_list -of json " +
                                     ShellQuoted(path));
    ASSERT_EQ(0, probe.status) << probe.out;
    // ffprobe prints the matrix as three rows led by 00000000:, 00000001: and 00000002:. Each
    // match yields three signed numbers, so nine values mean that exactly one whole matrix was
    // found.
    const std::regex row("0000000[012]:\\s+(-?\\d+)\\s+(-?\\d+)\\s+(-?\\d+)");
    std::vector<SInt64> read;
    for (auto it = std::sregex_iterator(probe.out.begin(), probe.out.end(), row); it != std::sregex_iterator(); ++it)
        for (int k = 1; k <= 3; ++k)
            read.push_back(std::stoll((*it)[k].str()));
    ASSERT_EQ(9u, read.size()) << probe.out;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(entries[i], read[static_cast<size_t>(i)]) << "entry " << i;
    // ffprobe counts degrees anticlockwise, so this clockwise quarter turn reads as -90.
    EXPECT_NE(std::string::npos, probe.out.find("\"rotation\": -90")) << probe.out;
}

// The controller's own stored cursor, then the same bytes made hostile one part at a time.
TEST(ColorCursors, RebuiltWithEveryPartInsideTheData) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ComponentInstance mc = OpenStandardController();
    ASSERT_NE(nullptr, mc);
    Handle h = nullptr;
    ASSERT_EQ(kErrNone, GetComponentResource(mc, FourCC("crsr"), -19181, &h));
    CloseComponent(mc);
    // The handle belongs to the test: it is still read after the controller has closed and is
    // disposed of once its bytes are in the vector.
    const std::vector<UInt8> good(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    // The parts lie one after another: the cursor record at 0, the pixel map at 96, the pixels at
    // 146 and the colour table at 402, ending at 426. The patches below count on these offsets.
    ASSERT_EQ(96u + 50 + 256 + 24, good.size());
    VYColorCursor* c = nullptr;
    ASSERT_EQ(kErrNone, unflattenColorCursor(good.data(), static_cast<Size>(good.size()), &c));
    EXPECT_EQ(256, GetHandleSize(c->pixels));
    ASSERT_NE(nullptr, c->colourTable);
    EXPECT_EQ(24, GetHandleSize(c->colourTable));  // two entries: (1 x 8) + 16
    EXPECT_EQ(0, c->hotSpot.v);
    EXPECT_EQ(5, c->hotSpot.h);
    EXPECT_EQ(8, c->pixelSize);
    disposeColorCursor(c);

    // Returns a copy of the good bytes with one big-endian field replaced, so that each case
    // differs from valid data in a single place.
    const auto with = [&](size_t at, UInt32 v, bool sixteen = false) {
        std::vector<UInt8> d = good;
        if (sixteen) StoreBE16(d.data() + at, static_cast<UInt16>(v));
        else StoreBE32(d.data() + at, v);
        return d;
    };
    // Direct pixels (type 16) keep no table; their pixels still end where the table would start.
    std::vector<UInt8> direct = with(96 + 30, 16, true);
    ASSERT_EQ(kErrNone, unflattenColorCursor(direct.data(), static_cast<Size>(direct.size()), &c));
    EXPECT_EQ(nullptr, c->colourTable);
    disposeColorCursor(c);
    // Byte 6 of the colour table holds the number of entries less one. 0xFFFF asks for 65535 x 8 +
    // 16 = 524296 bytes where only 24 are left.
    std::vector<UInt8> manyColours = with(96 + 50 + 256 + 6, 0xFFFF, true);
    // The offsets just miss. A map at 377 needs 50 bytes and would end at 427, one past the end.
    // 0xFFFFFFF0 + 50 would wrap to 34 in 32 bits. A table at 419 leaves 7 bytes, less than its
    // 8-byte header. Pixels at 416 start behind the table at 402.
    const struct {
        const char* what;
        std::vector<UInt8> data;
    } hostile[] = {
        {"shorter than the cursor record", std::vector<UInt8>(good.begin(), good.begin() + 95)},
        {"the pixel map past the end", with(2, static_cast<UInt32>(good.size() - 49))},
        {"the pixel map at 4 GiB", with(2, 0xFFFFFFF0u)},
        {"the colour table past the end", with(96 + 42, static_cast<UInt32>(good.size() - 7))},
        {"more colours than bytes", manyColours},
        {"the pixels after the table", with(6, static_cast<UInt32>(good.size() - 10))},
        {"cut inside the colour table", std::vector<UInt8>(good.begin(), good.end() - 1)},
    };
    for (const auto& k : hostile) {
        SCOPED_TRACE(k.what);
        // A value that is neither null nor a real cursor, so the null check afterwards proves that
        // a failing call clears the result instead of leaving it alone.
        c = reinterpret_cast<VYColorCursor*>(1);
        EXPECT_EQ(kErrParam, unflattenColorCursor(k.data.data(), static_cast<Size>(k.data.size()), &c));
        EXPECT_EQ(nullptr, c);
    }
    EXPECT_EQ(kErrParam, unflattenColorCursor(nullptr, 0, &c));
}

}  // namespace
