// Text-track operands over a movie of one text track drawn into an offscreen world: the selection,
// the text box, the length, the text between two offsets (the selection put back afterwards) and
// the refusal of a track that is not text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/textmedia_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_sample_bytes.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

// Evaluates text-track operands against a real movie and checks them against what the text media
// handler itself reports. The fixture writes a two-sample text movie to a temporary directory,
// reopens it from the path, attaches it to a standard controller and draws it into an offscreen
// world. Each test then builds an operand expression aimed at a track and passes it to
// evaluateExpression through Eval or Number. The handler's selection is the state that matters
// between steps: tests set it directly, run an operand, and read it back.
constexpr OSType kOprn = FourCC("oprn");
constexpr OSType kParm = FourCC("parm");

// The index becomes the atom's own index, which tells the parameters apart: for operand 6145,
// index 1 carries the start offset and index 2 the end offset.
WAtom DataParm(SInt32 index, std::vector<uint8_t> data) {
    return WLeaf(kParm, std::move(data), index);
}
const WAtom kTextTrack = WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(1))});
// The target goes in front of the given parts, so these expressions always address the first
// track, whatever event is running.
WAtom OperandExpr(OSType code, std::vector<WAtom> parts = {}) {
    parts.insert(parts.begin(), kTextTrack);
    return WOperandExpr(WNode(kOprn, {WNode(code, std::move(parts))}));
}

class WiredTextOperands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        // A failed ASSERT inside WriteMovie leaves only that helper, so the wrapper is what stops
        // SetUp from going on without a file.
        ASSERT_NO_FATAL_FAILURE(WriteMovie(dir.Join("text.mov")));
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, dir.Join("text.mov").c_str(), 0));
        // Rect runs top, left, bottom, right: this is 160 wide and 48 high, the same size as the
        // track that WriteMovie makes.
        const Rect bounds{0, 0, 48, 160};
        ASSERT_EQ(kErrNone, NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0));
        SetMovieGWorld(movie, world, nullptr);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, world, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        track = GetMovieIndTrack(movie, 1);
        handler = GetMediaHandler(GetTrackMedia(track));
        MoviesTask(movie, 0);
        MCIdle(mc);
    }
    // Runs even when SetUp stopped early, hence the null checks. The controller goes before its
    // movie, and the movie before the world it draws into.
    void TearDown() override {
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
        if (world) DisposeGWorld(world);
    }
    // Two text samples of 600 units each.
    void WriteMovie(const std::string& path) {
        using namespace vistrel::test::textbytes;
        Handle ref = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
        DataHandler storage = nullptr;
        Movie m = nullptr;
        ASSERT_EQ(kErrNone, CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &m));
        SetMovieTimeScale(m, 600);
        // Track dimensions are 16.16 fixed point, so 160 << 16 is 160.0.
        Track t = NewMovieTrack(m, 160 << 16, 48 << 16, 0);
        Media media = NewTrackMedia(t, FourCC("text"), 600, ref, FourCC("url "));
        // The reference serves both the storage and the media, so it can go only after both calls.
        DisposeHandle(ref);
        ASSERT_EQ(kErrNone, BeginMediaEdits(media));
        Handle description = NewHandleClear(60);
        StoreBE32(*description, 60);
        StoreBE32(*description + kTextDescFormat, kTextDescriptionFormat);
        // Offset 14 of a sample description is its data reference index; 1 names the media's first
        // reference, the file itself.
        StoreBE16(*description + 14, 1);
        for (const char* s : {"Hello wired world", "Second sample"}) {
            Handle sample = HandleOf(Sample(s));
            ASSERT_EQ(kErrNone, AddMediaSample(media, sample, 0, static_cast<UInt32>(GetHandleSize(sample)), 600,
                                               description, 1, 0, nullptr));
            DisposeHandle(sample);
        }
        DisposeHandle(description);
        ASSERT_EQ(kErrNone, EndMediaEdits(media));
        // Media time 0 to 1200 covers both samples (2 x 600), and 0x10000 is a rate of 1.0 in
        // fixed point.
        ASSERT_EQ(kErrNone, InsertMediaIntoTrack(t, 0, 0, 1200, 0x10000));
        ASSERT_EQ(kErrNone, AddMovieToStorage(m, storage));
        ASSERT_EQ(kErrNone, CloseMovieStorage(storage));
        DisposeMovie(m);
    }
    // The result starts at 12345 so that an operand which never writes it cannot pass for a right
    // answer. Text is asked for only when the caller gives a string; strnlen stops at the first
    // zero byte or at the handle's size, so unterminated text is not overrun.
    VYStatus Eval(const WAtom& expr, float* v, SInt32 type, std::string* text) {
        VYAtomContainer c = WBuild({expr});
        *v = 12345.0f;
        Handle h = nullptr;
        const VYStatus err = evaluateExpression(r, c, WFind(c, {expr.type}), v, type, text ? &h : nullptr);
        if (text) *text = h ? std::string(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h)))) : std::string();
        DisposeHandle(h);
        VYDisposeAtomContainer(c);
        return err;
    }
    float Number(const WAtom& expr) {
        float v = 0.0f;
        EXPECT_EQ(kErrNone, Eval(expr, &v, kWiredTypeFloat, nullptr));
        return v;
    }
    // Asks the handler directly rather than through operands, so that a wrong operand cannot hide
    // a changed selection.
    std::pair<UInt32, UInt32> Selection() {
        UInt32 s[2] = {0, 0};
        EXPECT_EQ(kErrNone, TextMediaGetTextProperty(handler, 0, kTextPropertySelection, s, sizeof s));
        return {s[0], s[1]};
    }

    ScopedTempDir dir;
    ComponentInstance mc = nullptr;
    Movie movie = nullptr;
    GWorldPtr world = nullptr;
    StdPlayerInstance* r = nullptr;
    Track track = nullptr;
    ComponentInstance handler = nullptr;
};

TEST_F(WiredTextOperands, PropertiesAtTimeZero) {
    // Two different offsets, so that swapped start and end operands would show.
    UInt32 sel[2] = {2, 7};
    ASSERT_EQ(kErrNone, TextMediaSetTextProperty(handler, 0, kTextPropertySelection, sel, sizeof sel));
    EXPECT_EQ(2.0f, Number(OperandExpr(6146)));
    EXPECT_EQ(7.0f, Number(OperandExpr(6147)));
    EXPECT_EQ(17.0f, Number(OperandExpr(6152)));  // the length of "Hello wired world"
    // The box is compared with the handler's own answer, not with fixed numbers, since the handler
    // decides its layout.
    Rect box{};
    ASSERT_EQ(kErrNone, TextMediaGetTextProperty(handler, 0, kTextPropertyTextBox, &box, sizeof box));
    EXPECT_EQ(static_cast<float>(box.left), Number(OperandExpr(6148)));
    EXPECT_EQ(static_cast<float>(box.top), Number(OperandExpr(6149)));
    EXPECT_EQ(static_cast<float>(box.right), Number(OperandExpr(6150)));
    EXPECT_EQ(static_cast<float>(box.bottom), Number(OperandExpr(6151)));
    EXPECT_EQ(0.0f, Number(OperandExpr(6153)));  // no hypertext
}

// The text between two offsets, the selection put back afterwards.
TEST_F(WiredTextOperands, TextBetweenOffsetsKeepsTheSelection) {
    // Differs from both ranges read below, so a selection left behind by the operand would be
    // noticed.
    UInt32 sel[2] = {1, 3};
    ASSERT_EQ(kErrNone, TextMediaSetTextProperty(handler, 0, kTextPropertySelection, sel, sizeof sel));
    float v = 0.0f;
    std::string text;
    // The end offset is exclusive: 0 to 5 gives the five letters of "Hello", and 6 to 11 skips the
    // space at 5 and gives "wired".
    ASSERT_EQ(kErrNone, Eval(OperandExpr(6145, {DataParm(1, WBE32(0)), DataParm(2, WBE32(5))}), &v, kWiredTypeText,
                             &text));
    EXPECT_EQ("Hello", text);
    EXPECT_EQ(std::make_pair(UInt32(1), UInt32(3)), Selection());
    ASSERT_EQ(kErrNone, Eval(OperandExpr(6145, {DataParm(1, WBE32(6)), DataParm(2, WBE32(11))}), &v, kWiredTypeText,
                             &text));
    EXPECT_EQ("wired", text);
    EXPECT_EQ(std::make_pair(UInt32(1), UInt32(3)), Selection());
}

TEST_F(WiredTextOperands, TrackThatIsNotTextIsRefused) {
    Track other = NewMovieTrack(movie, 0, 0, 0);
    // An empty video track is enough, because the refusal depends on the media type and not on
    // samples. It becomes the movie's second track, hence the index 2 below.
    ASSERT_NE(nullptr, NewTrackMedia(other, FourCC("vide"), 600, nullptr, 0));
    float v = 0.0f;
    const WAtom second = WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(2))});
    EXPECT_EQ(kErrMediaTypesDontMatch,
              Eval(WOperandExpr(WNode(kOprn, {WNode(6146, {second})})), &v, kWiredTypeFloat, nullptr));
    // With no target and no event running there is no track to fall back on, which is a different
    // error from a track of the wrong kind.
    EXPECT_EQ(kErrTrackNotInMovie, Eval(WOperandExpr(WNode(kOprn, {WNode(6146, {})})), &v, kWiredTypeFloat, nullptr));
}

}  // namespace
