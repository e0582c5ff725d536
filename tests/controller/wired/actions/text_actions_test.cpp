// Text track actions through a standard controller on a movie of one text track of two samples
// ("hello world" for a second, then "second hello"): the text and properties read back from the text
// media handler, the sample addressed at the very end, the search that takes the movie to the
// sample it finds, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/actions/text_actions.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/textmedia_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/text/fonts.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

constexpr SInt16 kTextEditChangeBit = 2;

using Bytes = std::vector<uint8_t>;
void Put16(Bytes& b, UInt16 v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& b, UInt32 v) {
    Put16(b, static_cast<UInt16>(v >> 16));
    Put16(b, static_cast<UInt16>(v));
}
Handle HandleOf(const Bytes& b) {
    Handle h = nullptr;
    PtrToHand(b.data(), &h, static_cast<Size>(b.size()));
    return h;
}
// A 'text' description: white background over the box, black sans serif of size 24.
Bytes TextDescription() {
    const std::string fontName = "DejaVu Sans";
    Bytes d;
    Put32(d, static_cast<UInt32>(59 + fontName.size()));
    Put32(d, FourCC("text"));
    d.insert(d.end(), 6, 0);
    Put16(d, 1);
    Put32(d, 0);
    Put32(d, 0);
    for (int i = 0; i < 3; ++i) Put16(d, 0xFFFF);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 60);
    Put16(d, 400);
    Put32(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, static_cast<UInt16>(kVYSansSerifFont));
    d.push_back(0);
    d.push_back(0);
    Put16(d, 24);
    for (int i = 0; i < 3; ++i) Put16(d, 0);
    d.push_back(static_cast<uint8_t>(fontName.size()));
    d.insert(d.end(), fontName.begin(), fontName.end());
    return d;
}

WAtom P32(SInt32 index, SInt32 v) {
    return WLeaf(FourCC("parm"), WBE32(static_cast<uint32_t>(v)), index);
}
WAtom P16(SInt32 index, SInt16 v) {
    return WLeaf(FourCC("parm"), WBE16(static_cast<uint16_t>(v)), index);
}
WAtom PText(SInt32 index, const std::string& s) {
    return WLeaf(FourCC("parm"), Bytes(s.begin(), s.end()), index);
}
WAtom PShortText(SInt32 index, const std::string& s) {
    return WLeaf(FourCC("parm"), WPascal(s), index);
}
WAtom PColor(SInt32 index, UInt16 r, UInt16 g, UInt16 b) {
    Bytes d;
    Put32(d, 0);
    Put16(d, r);
    Put16(d, g);
    Put16(d, b);
    return WLeaf(FourCC("parm"), d, index);
}

class TextActions : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("text.mov").c_str(), &ref));
        ASSERT_EQ(kErrNone, CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage,
                                               &movie));
        SetMovieTimeScale(movie, 600);
        track = NewMovieTrack(movie, Long2Fix(400), Long2Fix(60), 0);
        media = NewTrackMedia(track, FourCC("text"), 600, ref, FourCC("url "));
        ASSERT_NE(nullptr, media);
        handler = GetMediaHandler(media);
        Handle d = HandleOf(TextDescription());
        ASSERT_EQ(kErrNone, BeginMediaEdits(media));
        for (const std::string text : {"hello world", "second hello"}) {
            Bytes sample;
            Put16(sample, static_cast<UInt16>(text.size()));
            sample.insert(sample.end(), text.begin(), text.end());
            Handle s = HandleOf(sample);
            TimeValue at = -1;
            ASSERT_EQ(kErrNone, AddMediaSample(media, s, 0, static_cast<UInt32>(sample.size()), 600, d, 1, 0, &at));
            DisposeHandle(s);
        }
        ASSERT_EQ(kErrNone, EndMediaEdits(media));
        DisposeHandle(d);
        ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000));
        Track other = NewMovieTrack(movie, Long2Fix(80), Long2Fix(60), 0);
        ASSERT_NE(nullptr, NewTrackMedia(other, FourCC("vide"), 600, nullptr, 0));
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        const Rect bounds{0, 0, 60, 400};
        ASSERT_EQ(kErrNone, VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0));
        SetMovieGWorld(movie, world, nullptr);
    }
    // The movie at time t, with the handler showing the sample there.
    void Show(TimeValue t) {
        SetMovieTimeValue(movie, t);
        SInt32 flags = 0;
        const TimeValue shown = t >= GetMovieDuration(movie) ? t - 1 : t;
        ASSERT_EQ(kErrNone, MediaIdle(handler, TrackTimeToMediaTime(shown, track), 0x8, &flags, nullptr));
    }
    void TearDown() override {
        if (mc) CloseComponent(mc);
        DisposeGWorld(world);
        if (movie) DisposeMovie(movie);
        if (storage) CloseMovieStorage(storage);
        DisposeHandle(ref);
    }
    VYStatus Run(SInt32 code, std::vector<WAtom> parms, SInt32 trackIndex = 1) {
        std::vector<WAtom> kids{WLeaf(FourCC("whic"), WBE32(static_cast<uint32_t>(code)))};
        for (WAtom& p : parms) kids.push_back(std::move(p));
        kids.push_back(WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(static_cast<uint32_t>(trackIndex)))}));
        VYAtomContainer c = WBuild({WNode(FourCC("actn"), std::move(kids))});
        const VYStatus err = executeOneAction(r, c, WFind(c, {FourCC("actn")}));
        VYDisposeAtomContainer(c);
        return err;
    }
    // The text of the sample at the movie time (selecting it all to read it).
    std::string TextAt(TimeValue t) {
        const TimeValue m = TrackTimeToMediaTime(t, track);
        UInt32 all[2] = {0, 0xFFFF};
        TextMediaSetTextProperty(handler, m, kTextPropertySelection, all, 8);
        Handle h = NewHandle(0);
        TextMediaGetTextProperty(handler, m, kTextPropertyText, h, 0);
        std::string s(*h, static_cast<size_t>(GetHandleSize(h)));
        DisposeHandle(h);
        return s;
    }

    ScopedTempDir dir;
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance handler = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    GWorldPtr world = nullptr;
};

TEST_F(TextActions, TextAtTheCurrentSampleAndAtTheEnd) {
    Show(0);
    // Text changes only while the track is editable (edit state 2, through the action itself).
    ASSERT_EQ(kErrNone, Run(0x3000, {PText(1, "no"), P32(2, 0), P32(3, 0)}));
    EXPECT_EQ("hello world", TextAt(0));
    ASSERT_EQ(kErrNone, Run(0x3016, {P16(1, 3)}));
    ASSERT_EQ(kErrNone, Run(0x3000, {PText(1, "ab"), P32(2, 0), P32(3, 0)}));  // inserted at the start
    EXPECT_EQ("abhello world", TextAt(0));
    ASSERT_EQ(kErrNone, Run(0x3000, {PText(1, "whole"), P32(2, 0), P32(3, 13)}));  // the whole range replaced
    EXPECT_EQ("whole", TextAt(0));
    // At the very end the last sample is addressed.
    Show(GetMovieDuration(movie));
    ASSERT_EQ(GetMovieDuration(movie), GetMovieTime(movie, nullptr));
    ASSERT_EQ(kErrNone, Run(0x3000, {PText(1, ">"), P32(2, 0), P32(3, 0)}));
    EXPECT_EQ(">second hello", TextAt(600));
    // The edits are of the sample shown: going back shows the first sample as stored.
    Show(0);
    EXPECT_EQ("hello world", TextAt(0));
    // Properties read back from the handler.
    ASSERT_EQ(kErrNone, Run(0x3007, {PColor(1, 0x1111, 0x2222, 0x3333)}));
    ASSERT_EQ(kErrNone, Run(0x3005, {P32(1, 1), P32(2, 3)}));
    UInt32 sel[2] = {};
    ASSERT_EQ(kErrNone, TextMediaGetTextProperty(handler, 0, kTextPropertySelection, sel, 8));
    EXPECT_EQ(1u, sel[0]);
    EXPECT_EQ(3u, sel[1]);
    SInt16 edit = 0;
    ASSERT_EQ(kErrNone, TextMediaGetTextProperty(handler, 0, kTextPropertyEditState, &edit, 2));
    EXPECT_EQ(kTextEditChangeBit, edit & kTextEditChangeBit);
}

TEST_F(TextActions, FindTextGoesToTheSampleItFinds) {
    Show(0);
    // "second" is only in the second sample: the movie goes there.
    ASSERT_EQ(kErrNone, Run(0x300F + 2, {P32(1, 0), PShortText(2, "second"), PColor(3, 0xFFFF, 0, 0)}));
    EXPECT_EQ(600, GetMovieTime(movie, nullptr));
    // Not found: 0, and the movie stays; a 200-character text is searched whole (and not found).
    EXPECT_EQ(kErrNone, Run(0x3011, {P32(1, 0), PShortText(2, "absent"), PColor(3, 0, 0, 0)}));
    EXPECT_EQ(kErrNone, Run(0x3011, {P32(1, 0), PShortText(2, std::string(200, 'h')), PColor(3, 0, 0, 0)}));
    EXPECT_EQ(600, GetMovieTime(movie, nullptr));
}

// Flag 0x10 starts the search in the shown sample after its selection; without it the search
// begins with the next sample. Samples: "hello world" at 0, "second hello" at 600.
TEST_F(TextActions, FindTextAfterTheSelection) {
    struct Case {
        const char* what;
        UInt32 selectionEnd;
        SInt32 flags;
        const char* text;
        TimeValue found;
    };
    const Case cases[] = {
        {"the shown sample from its start", 0, 0x10, "hello", 0},
        {"past the first match: the next one", 1, 0x10, "hello", 600},
        {"after the selection in the shown sample", 5, 0x10, "world", 0},
        {"the selection past the only match: none, the movie stays", 7, 0x10, "world", 0},
        {"without the flag: the next sample first", 0, 0, "hello", 600},
        {"without the flag the shown sample is not searched", 0, 0, "world", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(0);
        UInt32 selection[2] = {0, c.selectionEnd};
        ASSERT_EQ(kErrNone, TextMediaSetTextProperty(handler, 0, kTextPropertySelection, selection, 8));
        ASSERT_EQ(kErrNone, Run(0x3011, {P32(1, c.flags), PShortText(2, c.text), PColor(3, 0xFFFF, 0, 0)}));
        EXPECT_EQ(c.found, GetMovieTime(movie, nullptr));
    }
    // Stepping: each find selects past its match (as a movie's actions do), so the next find
    // with 0x10 goes on to the next sample.
    Show(0);
    UInt32 selection[2] = {0, 0};
    ASSERT_EQ(kErrNone, TextMediaSetTextProperty(handler, 0, kTextPropertySelection, selection, 8));
    ASSERT_EQ(kErrNone, Run(0x3011, {P32(1, 0x10), PShortText(2, "hello"), PColor(3, 0, 0, 0xFFFF)}));
    EXPECT_EQ(0, GetMovieTime(movie, nullptr));
    ASSERT_EQ(kErrNone, Run(0x3005, {P32(1, 0), P32(2, 5)}));
    ASSERT_EQ(kErrNone, Run(0x3011, {P32(1, 0x10), PShortText(2, "hello"), PColor(3, 0, 0, 0xFFFF)}));
    EXPECT_EQ(600, GetMovieTime(movie, nullptr));
}

TEST_F(TextActions, Refusals) {
    EXPECT_EQ(kErrMediaTypesDontMatch, Run(0x3005, {P32(1, 0), P32(2, 1)}, 2));
    for (SInt32 code : {0x3001, 0x3002, 0x2C03}) EXPECT_EQ(kErrParam, Run(code, {})) << code;
    // A style record shorter than its 12 bytes is not read past its end.
    EXPECT_EQ(kErrParam, Run(0x3004, {WLeaf(FourCC("parm"), {0, 1, 0, 0, 0, 12}, 1)}));
    EXPECT_EQ(kErrNone, Run(0x3004, {WLeaf(FourCC("parm"), {0, 1, 1, 0, 0, 12, 0, 0, 0, 0, 0, 0}, 1)}));
}

}  // namespace
