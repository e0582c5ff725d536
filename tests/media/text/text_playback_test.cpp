// The text media handler's playback: style runs and fonts, the decompressor input that extraction
// builds, scrolling positions, karaoke, blinking, drawing into a port, idle and the source region.
// Movies are built with the movie toolbox and drawn into 32-bit worlds; ffmpeg's 3GPP fixtures are
// drawn and their sample times checked against ffprobe's packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "host/text/script_manager.h"
#include "host/text/text_edit.h"
#include "media/text/common/flat_atoms.h"
#include "media/text/text_routines.h"
#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_sample_bytes.h"
#include "tests/support/tool_run.h"

namespace {

using namespace textmedia;
using namespace vistrel::test::textbytes;

// Checks how a text media handler plays its samples, partly by calling its routines on hand-filled
// TextMediaInstance and TextSampleData records and partly by building real movies. In the movie
// tests TextMovie creates the file, the track and an offscreen world; samples go in through Add,
// Edit then places the finished media in the track, and a draw makes the handler load and show the
// sample at a media time. Results are read from the handler's own state, from the atoms of the
// decompressor input and from the world's pixels. The fixture tests compare sample times with
// ffprobe and redraw copied cues, and the last tests run the command-line player and inspect its
// PNG frames.
const std::string kDir = std::string(VISTREL_TEST_DATA "/text/");

// The pointer is the handler's live state, not a copy, so tests both read it and write fields into
// it to set up a case. It is good only while the handler's movie exists.
TextMediaInstance* G(ComponentInstance h) { return static_cast<TextMediaInstance*>(GetComponentInstanceStorage(h)); }
// This dereferences the handle, so currentSample must not be null. The result points into the
// handle's block, which can move when the handle is resized; take it again after a draw instead of
// keeping it across one.
TextSampleData* RecordOf(TextMediaInstance* g) { return reinterpret_cast<TextSampleData*>(*g->currentSample); }


// Channels have 16 bits, as the sample descriptions store them, while the world's pixels have 8. A
// channel of 0xFFFF here is therefore looked for as 0xFF in the pixel checks.
struct Colour {
    UInt16 r, g, b;
};

// A 'text' description: flags, justification, background, box (top, left, bottom, right), style.
Bytes TextDescription(UInt32 flags, SInt32 just, Colour background, Rect box, SInt16 size = 24,
                      Colour text = {0, 0, 0}, const std::string& fontName = "DejaVu Sans") {
    Bytes d;
    // The fixed part is 59 bytes: 16 of header, 22 for flags, justification, background and box,
    // 20 for the default style and 1 for the name's length. With the 11 characters of "DejaVu
    // Sans" the description is 70 bytes. A field added below has to be counted here as well.
    Put32(d, static_cast<UInt32>(59 + fontName.size()));
    Put32(d, kTextDescriptionFormat);
    d.insert(d.end(), 6, 0);
    Put16(d, 1);
    Put32(d, flags);
    // Justification can be negative; the cast keeps its bits, so -1 is stored as 0xFFFFFFFF and
    // reads back as -1.
    Put32(d, static_cast<UInt32>(just));
    Put16(d, background.r);
    Put16(d, background.g);
    Put16(d, background.b);
    Put16(d, static_cast<UInt16>(box.top));
    Put16(d, static_cast<UInt16>(box.left));
    Put16(d, static_cast<UInt16>(box.bottom));
    Put16(d, static_cast<UInt16>(box.right));
    // From here the default style follows the same 20-byte layout as an element of a 'styl' atom:
    // start, two 16-bit fields left at 0, font, face, a zero byte, size and colour.
    Put32(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, static_cast<UInt16>(kVYSansSerifFont));
    d.push_back(0);
    d.push_back(0);
    Put16(d, static_cast<UInt16>(size));
    Put16(d, text.r);
    Put16(d, text.g);
    Put16(d, text.b);
    // The name is stored with one length byte in front, so it can be at most 255 characters long.
    d.push_back(static_cast<UInt8>(fontName.size()));
    d.insert(d.end(), fontName.begin(), fontName.end());
    return d;
}

// A movie with one text track of the size, its samples added with their durations.
class TextMovie {
  public:
    // The checks are EXPECT and not ASSERT because a fatal assertion returns from the function,
    // which a constructor does not allow. After a failure here the remaining steps still run.
    TextMovie(SInt16 width, SInt16 height, VYTimeScale scale = 600) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(VYNewFileURLDataRef(dir.Join("text.mov").c_str(), &ref), kErrNone);
        EXPECT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie),
                  kErrNone);
        SetMovieTimeScale(movie, scale);
        track = NewMovieTrack(movie, Long2Fix(width), Long2Fix(height), 0);
        // The media gets the movie's time scale, so once Edit has inserted it at 0 with rate 1 a
        // media time and a movie time are the same number. Tests pass one value to both kinds of
        // call because of this.
        media = NewTrackMedia(track, kTextMediaType, scale, ref, FourCC("url "));
        handler = GetMediaHandler(media);
        g = G(handler);
        // A Rect is written top, left, bottom, right, so the height comes before the width.
        const Rect bounds{0, 0, height, width};
        EXPECT_EQ(VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    }
    // The movie goes first, since it refers to the storage and draws into the world. The storage
    // is closed only if it is still set: a test that closes it early must set the member to null,
    // or it would be closed twice.
    ~TextMovie() {
        DisposeMovie(movie);
        if (storage) CloseMovieStorage(storage);
        DisposeHandle(ref);
        DisposeGWorld(world);
    }
    // Adds a sample (flags 1: not a sync sample) and returns its media time.
    TimeValue Add(const Bytes& description, const Bytes& sample, TimeValue duration, SInt16 flags = 0) {
        Handle d = HandleOf(description);
        Handle s = HandleOf(sample);
        // Stays -1 if the sample could not be added, so a failed call is not mistaken for a sample
        // at time 0.
        TimeValue at = -1;
        // Each sample has its own pair of begin and end calls, so Add can be called any number of
        // times before Edit. Samples follow one another: with durations of 600 the first starts at
        // 0 and the second at 600.
        EXPECT_EQ(BeginMediaEdits(media), kErrNone);
        EXPECT_EQ(AddMediaSample(media, s, 0, static_cast<UInt32>(sample.size()), duration, d, 1, flags, &at), kErrNone);
        EXPECT_EQ(EndMediaEdits(media), kErrNone);
        DisposeHandle(d);
        DisposeHandle(s);
        return at;
    }
    // Call this once, after the last Add: it reads the media's duration at this moment, so samples
    // added later would not be in the track. It also directs the movie to the world whose pixels
    // the tests read.
    void Edit() {
        ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1), kErrNone);
        SetMovieGWorld(movie, world, nullptr);
    }
    // Loads and draws the sample at the media time (an idle that must draw).
    VYStatus Draw(TimeValue t, SInt32* out = nullptr) {
        // Used when the caller does not want the result flags, so that the handler has somewhere
        // to write them.
        SInt32 flags = 0;
        const VYStatus err = MediaIdle(handler, t, 0x8, out ? out : &flags, nullptr);
        return err;
    }
    // The destination's pixel at (x, y): alpha, red, green, blue.
    UInt32 Pixel(int x, int y) const {
        // Rows are found through the row bytes, which can be larger than width x 4. Coordinates
        // are not checked, so x and y must lie inside the world. The load is big-endian, which
        // makes the value 0xAARRGGBB on any host.
        PixMapHandle pm = GetGWorldPixMap(world);
        const UInt8* p = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + x * 4;
        return LoadBE32(p);
    }
    // Tests paint a colour that the sample does not use before drawing. Pixels that still have it
    // afterwards were not covered, and this is how gaps and transparency are told from a drawn
    // background.
    void Fill(UInt32 argb) {
        PixMapHandle pm = GetGWorldPixMap(world);
        Rect b{};
        GetPixBounds(pm, &b);
        for (int y = 0; y < b.bottom - b.top; ++y)
            for (int x = 0; x < b.right - b.left; ++x)
                StoreBE32(reinterpret_cast<UInt8*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + x * 4, argb);
    }
    // Declared first, so it is destroyed last: members go in reverse order and only after the
    // destructor's body, by which time the movie file inside this folder has been closed.
    ScopedTempDir dir;
    Handle ref = nullptr;
    // Null once a test has closed the storage itself.
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance handler = nullptr;
    // Belongs to the handler and is not disposed of here.
    TextMediaInstance* g = nullptr;
    GWorldPtr world = nullptr;
};

// ---- Style runs ----

Bytes StyleSet(const std::vector<std::pair<UInt32, UInt32>>& runs) {
    // The set is a header followed by fixed-size runs, and everything not written below is zero.
    // Each run's red channel holds its index plus 1, so after an edit the tests can tell which
    // original run a piece came from.
    Bytes set(textstyle::kHeaderSize + runs.size() * textstyle::kRunBytes, 0);
    StoreBE32(set.data() + textstyle::kRunCount, static_cast<UInt32>(runs.size()));
    for (size_t i = 0; i < runs.size(); ++i) {
        UInt8* r = set.data() + textstyle::kHeaderSize + i * textstyle::kRunBytes;
        StoreBE32(r + textstyle::kRunStart, runs[i].first);
        StoreBE32(r + textstyle::kRunEnd, runs[i].second);
        StoreBE16(r + textstyle::kRunColor, static_cast<UInt16>(i + 1));  // which run it was
    }
    return set;
}
// (first, end, red) of each run.
std::vector<std::tuple<UInt32, UInt32, UInt16>> RunsOf(Handle set) {
    std::vector<std::tuple<UInt32, UInt32, UInt16>> out;
    const SInt32 n = LoadBES32(*set + textstyle::kRunCount);
    // The handle must be exactly as long as its run count says. An edit that changes the count
    // without resizing the handle, or the reverse, fails here even if the runs themselves look
    // right.
    EXPECT_EQ(GetHandleSize(set), static_cast<Size>(textstyle::kHeaderSize + n * textstyle::kRunBytes));
    for (SInt32 i = 0; i < n; ++i) {
        const UInt8* r = reinterpret_cast<const UInt8*>(*set) + textstyle::kHeaderSize + i * textstyle::kRunBytes;
        out.emplace_back(LoadBE32(r), LoadBE32(r + 4), LoadBE16(r + textstyle::kRunColor));
    }
    return out;
}

TEST(TextStyleRuns, ReplaceStyleInSetSplitsAndNeverMerges) {
    using Runs = std::vector<std::tuple<UInt32, UInt32, UInt16>>;
    // The runs of a case are given as (start, end) pairs; the wanted runs add the red value that
    // identifies their source.
    struct Case {
        std::vector<std::pair<UInt32, UInt32>> runs;
        UInt32 first, end;
        Runs want;  // the new run's colour is 99
    };
    // In the first case 5..8 falls inside 0..20, so the run is cut in three and the tail keeps the
    // colour of run 1. In the second, 3..12 shortens run 1 to end at 3, swallows runs 2 and 3 and
    // moves the start of run 4 to 12. In the third, 25 lies past the last end, 20, and the set
    // stays as it was.
    const Case cases[] = {
        {{{0, 20}}, 5, 8, {{0, 5, 1}, {5, 8, 99}, {8, 20, 1}}},
        {{{0, 5}, {5, 8}, {8, 10}, {10, 20}}, 3, 12, {{0, 3, 1}, {3, 12, 99}, {12, 20, 4}}},
        {{{0, 10}, {10, 20}}, 25, 30, {{0, 10, 1}, {10, 20, 2}}},
        {{{0, 10}, {10, 20}}, 10, 20, {{0, 10, 1}, {10, 20, 99}}},  // the same bounds: in place
        {{{0, 10}, {10, 20}}, 0, 10, {{0, 10, 99}, {10, 20, 2}}},
    };
    for (const Case& c : cases) {
        Handle set = HandleOf(StyleSet(c.runs));
        // Zeroed first, so the new run carries only its bounds and the marker colour.
        UInt8 run[textstyle::kRunBytes] = {};
        StoreBE32(run, c.first);
        StoreBE32(run + 4, c.end);
        StoreBE16(run + textstyle::kRunColor, 99);
        EXPECT_EQ(ReplaceStyleInSet(set, run), kErrNone);
        EXPECT_EQ(RunsOf(set), c.want) << c.first << ".." << c.end;
        DisposeHandle(set);
    }
}

TEST(TextStyleRuns, FontToFontIDFallsBackToTheScriptsApplicationFont) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // A font number taken to be unknown to the host, which forces the fallback.
    constexpr SInt16 kNotInstalled = 30000;
    for (SInt16 language : {SInt16{0}, SInt16{11}}) {
        const ScriptCode script = language == 11 ? kVYScriptJapanese : kVYScriptRoman;
        const SInt16 app = static_cast<SInt16>(GetScriptVariable(script, kVYScriptApplicationFont));
        GYFontID expected = 0;
        // The expected result is looked up on the same host, status included. Where the script's
        // application font has no font either, both calls must fail with the same status, and the
        // identifiers are then not compared.
        const VYStatus want = GYUFONDtoFontID(app, 0, &expected);
        GYFontID id = 0;
        EXPECT_EQ(FontToFontID(kNotInstalled, language, &id), want) << language;
        if (want == kErrNone) {
            EXPECT_EQ(id, expected) << language;
        }
    }
    GYFontID id = 0;
    GYFontID direct = 0;
    // An installed font has to be converted directly, without the detour through the application
    // font.
    ASSERT_EQ(GYUFONDtoFontID(kVYSansSerifFont, 0, &direct), kErrNone);
    EXPECT_EQ(FontToFontID(kVYSansSerifFont, 0, &id), kErrNone);
    EXPECT_EQ(id, direct);
}

TEST(TextStyleRuns, CalcMinimumTEBoxByJustification) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 100, 300};
    ASSERT_EQ(VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    // The text calls below act on the current port, so the test's world is made current while
    // measuring and the former port is put back at the end.
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    TextFont(kVYSansSerifFont);
    TextSize(12);
    const std::string text = "Hello";
    // The text is measured in the same port and font in which the edit records are created, so the
    // expected edges hold for whatever font the host supplies.
    const SInt16 width = TextWidth(text.data(), 0, static_cast<SInt16>(text.size()));
    FontInfo info{};
    GetFontInfo(&info);
    const SInt16 lineHeight = static_cast<SInt16>(info.ascent + info.descent + info.leading);
    struct Case {
        SInt16 just;
        SInt16 left, right;
    };
    // The starting box is 200 wide, from 10 to 210, and the tight box is the text's width plus 4.
    // With a width of 30, justification 1 leaves (200 - 34) >> 1 = 83 on either side, giving 93 to
    // 127. An odd remainder is rounded down on both sides, so the box is then one pixel wider.
    // Justification 0 keeps both edges.
    const Case cases[] = {
        {0, 10, 210},
        {-2, 10, static_cast<SInt16>(10 + width + 4)},
        {-1, static_cast<SInt16>(210 - width - 4), 210},
        {1, static_cast<SInt16>(10 + ((200 - width - 4) >> 1)), static_cast<SInt16>(210 - ((200 - width - 4) >> 1))},
    };
    for (const Case& c : cases) {
        // Made afresh for each case, because the call under test rewrites it.
        Rect box{20, 10, 80, 210};
        TEHandle te = TEStyleNew(&box, &box);
        ASSERT_NE(te, nullptr);
        ASSERT_EQ(TESetText(text.data(), static_cast<SInt32>(text.size()), te), kErrNone);
        CalcMinimumTEBox(te, c.just, &box);
        EXPECT_EQ(box.left, c.left) << c.just;
        EXPECT_EQ(box.right, c.right) << c.just;
        EXPECT_EQ(box.top, 20);
        // The bottom moves up from 80 to one line below the top, whatever the justification, while
        // the top stays.
        EXPECT_EQ(box.bottom, 20 + lineHeight) << c.just;
        TEDispose(te);
    }
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
}

// Nothing has been drawn, so the handler has no edit record to measure. The call must fail, and
// the 3-byte handle must keep its size, which shows that the output is left alone on failure.
TEST(TextStyleRuns, GetMetricsWithoutAnEditRecord) {
    TextMovie m(200, 50);
    Handle h = NewHandle(3);
    EXPECT_EQ(TextMediaGetMetrics(m.handler, h), kErrParam);
    EXPECT_EQ(GetHandleSize(h), 3);
    DisposeHandle(h);
}

// ---- The decompressor input ----

struct Input {
    // Kept in the order of the input, since some tests check the position of an atom as well as
    // its contents.
    std::vector<std::pair<OSType, Bytes>> atoms;
    // Returns the first atom of the type, or null if there is none. The pointer refers into this
    // Input, so the Input must outlive it.
    const Bytes* Find(OSType type) const {
        for (const auto& [t, b] : atoms)
            if (t == type) return &b;
        return nullptr;
    }
};
Input InputOf(const TextSampleData* r) {
    Input out;
    Handle h = r->decompressorData;
    // No input has been built yet: the result has no atoms, and Find then returns null.
    if (!h) return out;
    const UInt8* p = reinterpret_cast<const UInt8*>(*h);
    const Size n = GetHandleSize(h);
    // Each atom is a 32-bit size, which counts its own 8 bytes of header, then a type and the
    // payload. Fewer than 8 remaining bytes cannot hold another header, so the walk stops.
    for (Size pos = 0; n - pos >= 8;) {
        const Size size = LoadBE32(p + pos);
        // A size below 8 would leave the walk in place or cut into the header, and one past the
        // end would read outside the handle. The atoms collected so far are kept, so a broken
        // input shows up as an atom that is not found.
        if (size < 8 || size > n - pos) break;
        out.atoms.emplace_back(LoadBE32(p + pos + 4), Bytes(p + pos + 8, p + pos + size));
        pos += size;
    }
    return out;
}
// The boxes are four big-endian Fixed values in the order left, top, right, bottom, so index 2 is
// the right edge and 3 the bottom. This differs from Rect, which starts with the top.
Fixed BoxField(const Bytes& b, int i) { return static_cast<Fixed>(LoadBE32(b.data() + 4 * i)); }

// An empty text gives exactly two atoms, the box and the style set, and no 'totd' text atom. The
// set still holds one run, from 0 to 0, so there is a style even without characters.
TEST(TextDecompressorInput, EmptySampleHasBoxAndOneEmptyRun) {
    TextMovie m(200, 50);
    m.Add(TextDescription(0, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 50, 200}), Sample(""), 600);
    m.Edit();
    ASSERT_EQ(m.Draw(0), kErrNone);
    const Input in = InputOf(RecordOf(m.g));
    ASSERT_EQ(in.atoms.size(), 2u);
    EXPECT_EQ(in.atoms[0].first, FourCC("tovr"));
    EXPECT_EQ(in.atoms[1].first, FourCC("tosd"));
    const Bytes& set = in.atoms[1].second;
    ASSERT_EQ(set.size(), textstyle::kHeaderSize + textstyle::kRunBytes);
    EXPECT_EQ(LoadBE32(set.data() + textstyle::kRunCount), 1u);
    EXPECT_EQ(LoadBE32(set.data() + textstyle::kHeaderSize), 0u);
    EXPECT_EQ(LoadBE32(set.data() + textstyle::kHeaderSize + 4), 0u);
    EXPECT_EQ(BoxField(in.atoms[0].second, 2), Long2Fix(200));
    EXPECT_EQ(BoxField(in.atoms[0].second, 3), Long2Fix(50));
    // The image description of the input.
    const Handle d = RecordOf(m.g)->decompressorDescription;
    // An image description without extensions is 86 bytes long; its type is at 4, its width at 32
    // and its height at 34.
    ASSERT_EQ(GetHandleSize(d), 86);
    EXPECT_EQ(LoadBE32(*d + 4), FourCC("text"));
    EXPECT_EQ(LoadBE16(*d + 32), 200);
    EXPECT_EQ(LoadBE16(*d + 34), 50);
}

TEST(TextDecompressorInput, StylesOutOfOrderAndPastTheTextAndTheHeader) {
    TextMovie m(200, 50);
    Bytes styl;
    // The number of elements comes first and must match the calls of the lambda below.
    Put16(styl, 4);
    // Appends one 20-byte element. An element has a start but no end, so a run's end has to be
    // derived from the start of the next element. The red value tells the elements apart.
    auto element = [&](UInt32 start, UInt16 red) {
        Put32(styl, start);
        Put16(styl, 0);
        Put16(styl, 0);
        Put16(styl, static_cast<UInt16>(kVYSansSerifFont));
        styl.push_back(0x05);  // bold, underline
        styl.push_back(0);
        Put16(styl, 0);  // size 0: 12 points
        Put16(styl, red);
        Put16(styl, 0);
        Put16(styl, 0);
    };
    element(0, 1);
    element(6, 2);
    element(3, 3);   // out of order: held at the previous start
    element(40, 4);  // past the text: dropped
    Bytes atoms;
    PutAtom(atoms, kTextAtomStyle, styl);
    m.Add(TextDescription(kTextDropShadow | kTextKeyedText, kTextJustCenter, {0x1000, 0x2000, 0x3000}, {0, 0, 50, 200}),
          Sample("abcdefghij", atoms), 600);
    m.Edit();
    ASSERT_EQ(m.Draw(0), kErrNone);
    const Input in = InputOf(RecordOf(m.g));
    const Bytes* set = in.Find(FourCC("tosd"));
    ASSERT_NE(set, nullptr);
    const UInt8* h = set->data();
    ASSERT_EQ(LoadBE32(h + textstyle::kRunCount), 3u);
    // The text has 10 characters. The third element starts at 3, before the 6 already reached, and
    // is held at 6, which leaves the second run empty as 6..6. The element at 40 lies past the
    // text and is dropped, so the third run goes on to 10.
    const UInt32 bounds[3][2] = {{0, 6}, {6, 6}, {6, 10}};
    for (int i = 0; i < 3; ++i) {
        const UInt8* run = h + textstyle::kHeaderSize + i * textstyle::kRunBytes;
        EXPECT_EQ(LoadBE32(run), bounds[i][0]) << i;
        EXPECT_EQ(LoadBE32(run + 4), bounds[i][1]) << i;
        EXPECT_LE(LoadBE32(run), LoadBE32(run + 4)) << i;
        EXPECT_EQ(static_cast<Fixed>(LoadBE32(run + textstyle::kRunSize)), Long2Fix(12));
        // Bold is taken out of the face and stored in its own field: 0x05 becomes bold 1 and a
        // face of 0x04, the underline alone.
        EXPECT_EQ(LoadBE16(run + textstyle::kRunBold), 1);
        EXPECT_EQ(LoadBE16(run + textstyle::kRunFace), 0x04);
        EXPECT_EQ(LoadBE16(run + textstyle::kRunAlpha), 0xFFFF);
    }
    // Compared as a whole, so the drop shadow must be the only flag set. Keyed text adds no flag
    // of its own and shows in the background's alpha below.
    EXPECT_EQ(LoadBE32(h + textstyle::kFlags), textstyle::kSetDropShadow);
    EXPECT_EQ(LoadBE16(h + textstyle::kHorizontalAlignment), 2);
    EXPECT_EQ(LoadBE16(h + textstyle::kVerticalAlignment), 1);
    EXPECT_EQ(LoadBE16(h + textstyle::kBackgroundAlpha), 0);  // keyed
    EXPECT_EQ(LoadBE16(h + textstyle::kBackgroundColor), 0x1000);
    // An 8-bit alpha of 127 is widened to 16 bits by repeating the byte: 127 x 0x101 = 0x7F7F.
    EXPECT_EQ(LoadBE16(h + textstyle::kShadowAlpha), 127 * 0x101);
    EXPECT_EQ(LoadBE16(h + textstyle::kShadowColor), 0x7FFF);
    const Bytes* text = in.Find(FourCC("totd"));
    ASSERT_NE(text, nullptr);
    // The text is passed on as 16-bit characters, so 10 characters take 20 bytes; the first is
    // read big-endian.
    ASSERT_EQ(text->size(), 20u);
    EXPECT_EQ(LoadBE16(text->data()), 'a');
}

// A 'wtxt' container of hypertext items (start, end) as a sample atom.
Bytes Hypertext(const std::vector<std::pair<UInt32, UInt32>>& items) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom wtxt = 0;
    // Creates the single parent atom that the items go into; its offset comes back in wtxt and is
    // needed for the inserts below.
    VYInsertChild(c, kParentAtomIsContainer, kTextAtomWiredText, 1, 0, 0, nullptr, &wtxt);
    for (size_t i = 0; i < items.size(); ++i) {
        VYAtom item = 0;
        // Item IDs count from 1. Each item gets two children of 4 bytes, its start and its end,
        // both big-endian.
        VYInsertChild(c, wtxt, kWiredTextItem, static_cast<VYAtomID>(i + 1), 0, 0, nullptr, &item);
        UInt8 be[4];
        StoreBE32(be, items[i].first);
        VYInsertChild(c, item, kWiredTextStart, 1, 0, 4, be, nullptr);
        StoreBE32(be, items[i].second);
        VYInsertChild(c, item, kWiredTextEnd, 1, 0, 4, be, nullptr);
    }
    Handle h = reinterpret_cast<Handle>(c);
    // The container is itself a handle, and its flat bytes are what the sample's atom carries.
    // They are copied before the container is disposed of.
    Bytes out(*h, *h + GetHandleSize(h));
    VYDisposeAtomContainer(c);
    return out;
}

TEST(TextDecompressorInput, HypertextItemsTakeTheLinkStyleAndAreClamped) {
    TextMovie m(200, 50);
    Bytes atoms;
    // The first item ends before it starts and gets no run. The second ends at 99, past the 10
    // characters, and is clamped to 10. Both problems in one sample also show that a bad item does
    // not stop the next one.
    PutAtom(atoms, kTextAtomWiredText, Hypertext({{8, 4}, {2, 99}}));
    m.Add(TextDescription(0, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 50, 200}), Sample("0123456789", atoms), 600);
    m.Edit();
    ASSERT_EQ(m.Draw(0), kErrNone);
    TextSampleData* r = RecordOf(m.g);
    const Input in = InputOf(r);
    const Bytes* set = in.Find(FourCC("tosd"));
    ASSERT_NE(set, nullptr);
    // The run after the base text's is the link's; the reversed item has added nothing to the
    // count.
    ASSERT_EQ(LoadBE32(set->data() + textstyle::kRunCount), 2u);
    const UInt8* link = set->data() + textstyle::kHeaderSize + textstyle::kRunBytes;
    EXPECT_EQ(LoadBE32(link), 2u);
    EXPECT_EQ(LoadBE32(link + 4), 10u);
    // The link style is underlined, and the colour's third channel, 4 bytes into it, is full blue.
    EXPECT_EQ(LoadBE16(link + textstyle::kRunFace), 0x04);
    EXPECT_EQ(LoadBE16(link + textstyle::kRunColor + 4), 0xFFFF);  // blue
    // The second item's end is written back clamped.
    ASSERT_NE(r->wiredText, nullptr);
    const VYAtom wtxt = VYFindChildByID(r->wiredText, kParentAtomIsContainer, kTextAtomWiredText, 1, nullptr);
    // Looked up by index and not by ID: 2 is the clamped item, so the reversed one is still in the
    // container although it has no run.
    const VYAtom item = VYFindChildByIndex(r->wiredText, wtxt, kWiredTextItem, 2, nullptr);
    const VYAtom end = VYFindChildByIndex(r->wiredText, item, kWiredTextEnd, 1, nullptr);
    UInt8 be[4] = {};
    ASSERT_EQ(VYCopyAtomDataToPtr(r->wiredText, end, false, 4, be, nullptr), kErrNone);
    EXPECT_EQ(LoadBE32(be), 10u);
    EXPECT_TRUE(m.g->hasHypertext);
}

// Text that scrolls sideways normally stays on one line, and its draw box grows to the text's
// width. With horizontal flowing it wraps inside the 200 pixels, and the draw box keeps the width
// of the text box.
TEST(TextDecompressorInput, ScrollingWiderThanTheBoxWithAndWithoutFlowing) {
    for (UInt32 flow : {0u, kTextFlowHorizontal}) {
        TextMovie m(200, 50);
        m.Add(TextDescription(kTextScrollIn | kTextHorizScroll | flow, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 50, 200}),
              Sample("A line of text much wider than its box of two hundred pixels"), 600);
        m.Edit();
        ASSERT_EQ(m.Draw(0), kErrNone);
        TextSampleData* r = RecordOf(m.g);
        const Input in = InputOf(r);
        const Bytes* drawBox = in.Find(FourCC("todr"));
        ASSERT_NE(drawBox, nullptr);
        // For scrolling text the draw box comes second, right after the first atom. For text that
        // merely overflows its box it is appended later, so other tests look it up by type only.
        EXPECT_EQ(in.atoms[1].first, FourCC("todr"));
        const Bytes* set = in.Find(FourCC("tosd"));
        EXPECT_EQ(LoadBE32(set->data()) & textstyle::kSetNoWrap, flow ? 0u : textstyle::kSetNoWrap);
        if (flow) {
            EXPECT_EQ(BoxField(*drawBox, 2), Long2Fix(200));
        } else {
            // Makes sure the sample really is wider than the box with the host's font; otherwise
            // the next check would prove little.
            EXPECT_GT(r->textWidth, Long2Fix(200));
            EXPECT_EQ(BoxField(*drawBox, 2), r->textWidth);
            // The unscrolled draw box is kept in the record too, and must agree with the one in
            // the input.
            EXPECT_EQ(r->baseDrawBox[2], r->textWidth);
        }
    }
}

// A 'tx3g' description: flags, horizontal and vertical justification, background RGBA, box.
Bytes Tx3gDescription(UInt32 flags, SInt8 just, SInt8 vjust, const UInt8 rgba[4], Rect box, UInt8 size = 24) {
    Bytes d;
    // The size is not known yet; 0 holds its place until the last statement before the return.
    Put32(d, 0);
    Put32(d, kTimedTextDescriptionFormat);
    d.insert(d.end(), 6, 0);
    Put16(d, 1);
    Put32(d, flags);
    d.push_back(static_cast<UInt8>(just));
    d.push_back(static_cast<UInt8>(vjust));
    d.insert(d.end(), rgba, rgba + 4);
    Put16(d, static_cast<UInt16>(box.top));
    Put16(d, static_cast<UInt16>(box.left));
    Put16(d, static_cast<UInt16>(box.bottom));
    Put16(d, static_cast<UInt16>(box.right));
    // The default style: start and end character 0, then font 1, which is the entry defined by the
    // font table below. The two numbers must stay equal for the name to be found.
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 1);
    d.push_back(0);
    d.push_back(size);
    d.insert(d.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    const std::string name = "DejaVu Sans";
    // The font table atom is 8 bytes of header, a 2-byte count, and one entry of a 2-byte ID, a
    // length byte and the name: 10 + 3 + 11 = 24 bytes. After the 46 fixed bytes the whole
    // description is 70.
    Put32(d, static_cast<UInt32>(10 + 3 + name.size()));
    Put32(d, FourCC("ftab"));
    Put16(d, 1);
    Put16(d, 1);
    d.push_back(static_cast<UInt8>(name.size()));
    d.insert(d.end(), name.begin(), name.end());
    // The real size overwrites the first four bytes, now that the font table has been appended.
    StoreBE32(d.data(), static_cast<UInt32>(d.size()));
    return d;
}

// The flags do not ask for wrapping, so the line keeps its full width and the overflow is shared
// between both sides of the box. The background's alpha byte 0xFF is widened to 0xFFFF.
TEST(TextDecompressorInput, TimedTextThatDoesNotWrapIsCentredOverItsBox) {
    TextMovie m(200, 60);
    const UInt8 rgba[4] = {0, 0, 0, 0xFF};
    m.Add(Tx3gDescription(0, 1, 0, rgba, {0, 0, 60, 200}), Sample("A subtitle line wider than its box"), 600);
    m.Edit();
    ASSERT_EQ(m.Draw(0), kErrNone);
    TextSampleData* r = RecordOf(m.g);
    const Input in = InputOf(r);
    const Bytes* set = in.Find(FourCC("tosd"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(LoadBE32(set->data()) & textstyle::kSetNoWrap, textstyle::kSetNoWrap);
    EXPECT_EQ(LoadBE16(set->data() + textstyle::kBackgroundAlpha), 0xFFFF);
    // The laid-out width, asked of the decompressor as preparation asks.
    Fixed size[2] = {};
    int32_t unused = 0;
    ASSERT_EQ(HitTestDSequenceData(r->sequence, size, sizeof size, Point{0, 0}, &unused, 0x2000), kErrNone);
    // The centring is only visible if the line is wider than the box, so this is required before
    // the draw box is examined.
    ASSERT_GT(size[0], Long2Fix(200));
    const Bytes* drawBox = in.Find(FourCC("todr"));
    ASSERT_NE(drawBox, nullptr);  // appended when the text overflows
    // The left edge is negative for an overflowing line. If the text were 260 wide, it would be
    // (200 - 260) / 2 = -30 and the right edge 230, 30 pixels outside on either side. The values
    // are Fixed, so the shift halves fractions of a pixel as well.
    const Fixed left = static_cast<Fixed>((int64_t{0} + Long2Fix(200) - size[0]) >> 1);
    EXPECT_EQ(BoxField(*drawBox, 0), left);
    EXPECT_EQ(BoxField(*drawBox, 2), left + size[0]);
    EXPECT_EQ(r->drawBox[0], left);
}

// ---- Scrolling, karaoke, blinking ----

struct Scroll {
    UInt32 flags;        // display flags
    SInt16 just;
    // Both in units of the media's time scale.
    SInt32 duration, delay;
    SInt32 width, box;   // text and box widths
    // Times are counted from the start of the sample; the test adds the sample's own start.
    std::vector<std::pair<TimeValue, SInt32>> offsets;  // time, offset
};

// No movie is needed, because the offset depends only on the fields filled in below. T is the
// text's width of 50, B the box's 200 and G a gap of 20.
TEST(TextScrolling, OffsetsAsATable) {
    TextMediaInstance g{};
    TextSampleData r{};
    const UInt32 h = kTextHorizScroll;
    // A duration of 1001 makes 1000 the last moment shown. Scrolling in goes from 200 to 0, so it
    // is at 100 after 500. A delay of 200 shortens the motion to 800 and holds the text still,
    // after scrolling in or before scrolling out. With both directions and a delay of 400, the
    // other 600 are split 480 to 120, the ratio of box to text; the text rests from 480 to 880 and
    // then leaves for -70.
    const Scroll cases[] = {
        {kTextScrollIn | h, 0, 1001, 0, 50, 200, {{0, 200}, {500, 100}, {1000, 0}}},
        {kTextScrollIn | h, 0, 1001, 200, 50, 200, {{0, 200}, {400, 100}, {800, 0}, {900, 0}, {1000, 0}}},
        {kTextScrollOut | h, 0, 1001, 200, 50, 200, {{0, 0}, {200, 0}, {600, -35}, {1000, -70}}},
        {kTextScrollIn | kTextScrollOut | h, 0, 1001, 400, 50, 200,
         {{0, 200}, {240, 100}, {480, 0}, {600, 0}, {880, 0}, {940, -35}, {1000, -70}}},
        // End-justified text that fits moves in from T + G.
        {kTextScrollIn | h, -1, 1001, 0, 50, 200, {{0, 70}, {1000, 0}}},
        // Reversed start-justified text comes from the left.
        {kTextScrollIn | h | kTextReverseScroll, 0, 1001, 0, 50, 200, {{0, -70}, {1000, 0}}},
        // Continuous: the text moves on through the box to B - T - G.
        {kTextScrollIn | h | kTextContinuousScroll, 0, 1001, 0, 50, 200, {{0, 200}, {1000, 130}}},
        // A zero-length scroll shows its last position.
        {kTextScrollIn | h, 0, 1, 0, 50, 200, {{0, 0}}},
    };
    for (const Scroll& c : cases) {
        r.displayFlags = c.flags;
        r.horizontalScroll = 1;
        r.reverseScroll = (c.flags & kTextReverseScroll) != 0;
        r.continuousScroll = (c.flags & kTextContinuousScroll) != 0;
        r.justification = c.just;
        r.textWidth = Long2Fix(c.width);
        // A start other than 0 shows that the offset is computed from the time within the sample
        // and not from the media time.
        g.currentSampleTime = 1000;
        g.sampleDuration = c.duration;
        g.scrollDelay = static_cast<UInt32>(c.delay);
        // Both boxes have the same width, so the result does not depend on which of them a
        // calculation uses.
        g.textBoxOverride = Rect{0, 0, 40, static_cast<SInt16>(c.box)};
        g.trackBox = Rect{0, 0, 40, static_cast<SInt16>(c.box)};
        for (const auto& [t, want] : c.offsets)
            EXPECT_EQ(TextScrollOffset(&g, &r, 1000 + t), want) << "flags " << c.flags << " just " << c.just << " delay "
                                                                << c.delay << " at " << t;
    }
}

TEST(TextScrolling, LongSamplesInterpolateWithoutOverflow) {
    TextMediaInstance g{};
    TextSampleData r{};
    r.displayFlags = kTextScrollIn | kTextHorizScroll;
    r.horizontalScroll = 1;
    r.textWidth = Long2Fix(50);
    // The last moment is 2000000000. Halfway there the text has covered half of the 2000 pixels
    // and stands at 1000, and at the end it is at 0.
    g.sampleDuration = 2000000001;
    g.textBoxOverride = g.trackBox = Rect{0, 0, 40, 2000};
    // e (q - p) is 2e9 x -2000 here: past 32 bits.
    EXPECT_EQ(TextScrollOffset(&g, &r, 1000000000), 1000);
    // The very end must be reached exactly, with no error left over from the division.
    EXPECT_EQ(TextScrollOffset(&g, &r, 2000000000), 0);
}

// The ink columns of a colour channel in the destination: the first and last x of pixels where the
// channel is strong and the other two are weak (-1, -1: none).
std::pair<int, int> InkColumns(const TextMovie& m, int width, int height, int channelShift) {
    // The shift picks the channel: 16 is red, 8 green and 0 blue.
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const UInt32 p = m.Pixel(x, y);
            const UInt32 c = (p >> channelShift) & 0xFF;
            // The sum of the other two channels. White has 0x1FE here and fails the limit of 0x60,
            // so a white background does not count as ink, and neither do the pale edges of the
            // glyphs.
            const UInt32 others = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) - c;
            if (c >= 0x80 && others < 0x60) {
                if (first < 0) first = x;
                // Columns are visited from left to right, so the latest hit is always the
                // rightmost. One strong pixel settles a column, and the rest of it is skipped.
                last = x;
                break;
            }
        }
    return {first, last};
}

// A continuously scrolling sample leaves the box before its text free: the samples before it that
// scroll in are drawn there, each where its own scroll ended, 20 pixels before the text after it.
TEST(TextScrolling, ContinuousScrollDrawsTheSamplesBeforeIt) {
    const UInt32 scroll = kTextScrollIn | kTextHorizScroll | kTextContinuousScroll;
    struct Case {
        const char* name;
        UInt32 firstFlags;  // the earlier sample's display flags
        bool drawn;         // whether it is drawn beside the current one
    };
    // Red is the earlier sample and blue the current one. The earlier text appears only if it
    // scrolled in and stayed: text that never scrolled, or that has already scrolled out, has no
    // place beside the new one.
    const Case cases[] = {
        {"scrolls in", scroll, true},
        {"does not scroll", 0, false},
        {"scrolls in and out", scroll | kTextScrollOut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextMovie m(300, 50);
        m.Add(TextDescription(c.firstFlags, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 50, 300}, 24, {0xFFFF, 0, 0}),
              Sample("Red"), 600);
        m.Add(TextDescription(scroll, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 50, 300}, 24, {0, 0, 0xFFFF}), Sample("Blue"),
              600);
        m.Edit();
        // All three times fall in the second sample, which lasts from 600 to 1200: its very start,
        // a third of the way and two thirds of the way.
        for (const TimeValue t : {600, 800, 1000}) {
            SCOPED_TRACE(t);
            // Restored before every draw, so ink from the previous time cannot be counted again.
            m.Fill(0xFF00FF00);
            SetMovieTimeValue(m.movie, t);
            TimeRecord now{};
            // These draws pass the movie's time along, which the Draw helper does not, so
            // MediaIdle is called directly here.
            GetMovieTime(m.movie, &now);
            SInt32 out = 0;
            ASSERT_EQ(MediaIdle(m.handler, t, 0x8, &out, &now), kErrNone);
            ASSERT_EQ(m.g->currentSampleTime, 600);
            TextSampleData* r = RecordOf(m.g);
            const SInt32 offset = TextScrollOffset(m.g, r, t);
            // The current text has not reached the left edge, which leaves room before it for the
            // earlier one.
            ASSERT_GT(offset, 0);
            SInt32 count = 0;
            // The list starts with its number of entries in the host's byte order. If there is no
            // list, the count stays 0.
            if (m.g->otherSamples) std::memcpy(&count, *m.g->otherSamples, 4);
            EXPECT_EQ(count, c.drawn ? 1 : 0);
            const auto red = InkColumns(m, 300, 50, 16);
            const auto blue = InkColumns(m, 300, 50, 0);
            if (!c.drawn) {
                EXPECT_EQ(red.first, -1);
                continue;
            }
            ASSERT_GE(red.first, 0);
            // The gap between the texts is 20 pixels, so the last red column is at most offset -
            // 20. The lower limit of offset - 30 allows 10 pixels for blank space at the end of
            // the word.
            EXPECT_LE(red.second, offset - 20);
            // The earlier text ends where its own scroll did: its ink reaches close to the gap.
            EXPECT_GE(red.second, offset - 30);
            // At time 600 the offset is 300, the box's right edge, and no blue is visible yet; the
            // position is checked only once there is some.
            if (blue.first >= 0) {
                EXPECT_GE(blue.first, offset);
            }
            // The current sample's own state is not the earlier one's.
            EXPECT_EQ(r->characterCount, 4u);
        }
    }
}

// An entry holds the end of its time, counted from the sample's start, and a range of characters.
// AdvanceKaraoke returns true only when the highlight changes, which tells the caller that a
// redraw is needed.
TEST(TextKaraoke, EntriesChosenByTheirEndTimes) {
    TextMediaInstance g{};
    Handle record = NewHandleClear(sizeof(TextSampleData));
    g.currentSample = record;
    // Two entries: characters 0..3 until 100 and 4..9 until 200.
    g.karaokeData = HandleOf([] {
        Bytes k;
        Put32(k, 2);
        Put32(k, 100);
        Put16(k, 0);
        Put16(k, 3);
        Put32(k, 200);
        Put16(k, 4);
        Put16(k, 9);
        return k;
    }());
    g.karaokeFirst = 2;
    // -2 means that no entry has been chosen yet, so the first call has to report a change.
    g.karaokeIndex = -2;
    g.karaokeLast = -1;
    g.currentSampleTime = 1000;
    TextSampleData* r = reinterpret_cast<TextSampleData*>(*record);
    // 1150 is 150 into the sample, past the first entry's end at 100 and before the second's at
    // 200, so the second entry applies.
    EXPECT_TRUE(AdvanceKaraoke(&g, 1150));
    EXPECT_EQ(r->hiliteStart, 4);
    EXPECT_EQ(r->hiliteEnd, 9);
    EXPECT_FALSE(AdvanceKaraoke(&g, 1160));  // the same entry: no change
    EXPECT_FALSE(AdvanceKaraoke(&g, 1250));  // past the last: still the last
    EXPECT_EQ(g.karaokeLast, 1);
    // Going back in time must work too: 50 into the sample belongs to the first entry again.
    EXPECT_TRUE(AdvanceKaraoke(&g, 1050));
    EXPECT_EQ(r->hiliteStart, 0);
    EXPECT_EQ(r->hiliteEnd, 3);
    // 1100 is 100 into the sample and so before a start of 500. The range is cleared to -1 and the
    // index returns to -2, so the next entry chosen counts as a change again.
    g.karaokeStart = 500;  // before the start: the highlight goes
    EXPECT_TRUE(AdvanceKaraoke(&g, 1100));
    EXPECT_EQ(r->hiliteStart, -1);
    EXPECT_EQ(g.karaokeIndex, -2);
    DisposeHandle(g.karaokeData);
    DisposeHandle(record);
}

TEST(TextBlinking, TimedTextBlinksEveryHalfSecondOfMediaTime) {
    TextMediaInstance g{};
    Handle record = NewHandleClear(sizeof(TextSampleData));
    g.currentSample = record;
    // The contents do not matter here; that the handle is set marks the sample as timed text.
    g.timedTextDescription = NewHandle(4);
    g.blinkList = NewHandleClear(10);
    g.currentSampleTime = 600;
    g.idleDelay = 1000;
    struct Case {
        UInt32 period;
        TimeValue t;
        UInt8 phase;
    };
    // With a period of 600 the text is on for 300 units and off for the next 300: 899 is still on,
    // 900 is off and 1200 is on again. With a period of 1, half of it would be 0, so 1 is used and
    // the phase changes with every unit.
    const Case cases[] = {
        {600, 600, 1}, {600, 899, 1}, {600, 900, 0}, {600, 1199, 0}, {600, 1200, 1},
        {1, 600, 1},   {1, 601, 0},   {1, 602, 1},  // a scale of 1: half a period counts as 1
    };
    for (const Case& c : cases) {
        g.blinkPeriod = c.period;
        EXPECT_TRUE(CheckBlink(&g, c.t));
        EXPECT_EQ(g.blinkPhase, c.phase) << c.period << " " << c.t;
    }
    // The idle delay drops from 1000 to 255, below the 300 units of one phase, so a change is
    // noticed soon enough.
    EXPECT_EQ(g.idleDelay, 255u);
    DisposeHandle(g.blinkList);
    g.blinkList = nullptr;
    // Without a list of blinking text nothing blinks, and the same call reports false.
    EXPECT_FALSE(CheckBlink(&g, 600));
    DisposeHandle(g.timedTextDescription);
    DisposeHandle(record);
}

// The delay is 17 for each unit of frequency, so 60 gives 1020. Zero stays zero, and the value for
// never idling passes through unchanged and is not multiplied.
TEST(TextIdle, IdleDelayOfTheFrequency) {
    EXPECT_EQ(IdleDelayOfFrequency(1), 17u);
    EXPECT_EQ(IdleDelayOfFrequency(0), 0u);
    EXPECT_EQ(IdleDelayOfFrequency(60), 1020u);
    EXPECT_EQ(IdleDelayOfFrequency(kTextIdleNever), kTextIdleNever);
    // 17 x 0x10000000 wraps 32 bits; saturated instead.
    EXPECT_EQ(IdleDelayOfFrequency(0x10000000u), 0x7FFFFFFFu);
}

// ---- Drawing ----

TEST(TextDrawing, PreflightReportsDrawingAndLoadsNothing) {
    TextMovie m(200, 50);
    m.Add(TextDescription(0, 0, {0xFFFF, 0, 0}, {0, 0, 50, 200}), Sample("Hello"), 600);
    m.Edit();
    SInt32 out = 0;
    // The additional 0x20 asks only whether a draw would happen. The answer is in bit 0x4, and the
    // sample number of -1 and the null input show that nothing was loaded.
    ASSERT_EQ(MediaIdle(m.handler, 0, 0x8 | 0x20, &out, nullptr), kErrNone);
    EXPECT_EQ(out & 0x4, 0x4);
    EXPECT_EQ(m.g->currentSampleNumber, -1);
    EXPECT_EQ(RecordOf(m.g)->decompressorData, nullptr);
}

TEST(TextDrawing, BackgroundAndTextComposited) {
    TextMovie m(200, 50);
    m.Add(TextDescription(0, 0, {0xFFFF, 0, 0}, {0, 0, 50, 200}, 24, {0, 0, 0xFFFF}), Sample("Hello"), 600);
    m.Edit();
    // Green is in neither the background nor the text, so a pixel that was not covered would fail
    // the checks for red or blue.
    m.Fill(0xFF00FF00);
    SInt32 out = 0;
    ASSERT_EQ(m.Draw(0, &out), kErrNone);
    // Bit 1 of the result reports that the handler has drawn.
    EXPECT_EQ(out & 1, 1);
    EXPECT_EQ(m.g->currentSampleNumber, 1);
    // The box's corner is background, the text somewhere in its first line is blue.
    EXPECT_EQ(m.Pixel(199, 49) & 0xFFFFFF, 0xFF0000u);
    bool blue = false;
    // Glyph edges are blended with the background, so a single pixel of pure blue is enough, and
    // its exact place depends on the font.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) blue = blue || (m.Pixel(x, y) & 0xFFFFFF) == 0x0000FFu;
    EXPECT_TRUE(blue);
}

// A sample marked not to be displayed still replaces what was there: its green background covers
// the blue, and no text may appear on it.
TEST(TextDrawing, HiddenSampleCompositesItsBackground) {
    TextMovie m(200, 50);
    m.Add(TextDescription(kTextDontDisplay, 0, {0, 0xFFFF, 0}, {0, 0, 50, 200}), Sample("Hidden"), 600);
    m.Edit();
    m.Fill(0xFF0000FF);
    ASSERT_EQ(m.Draw(0), kErrNone);
    EXPECT_TRUE(m.g->hidden);
    // The steps of 7 and 13 sample the whole box, including the area where the text would have
    // been.
    for (int y = 0; y < 50; y += 7)
        for (int x = 0; x < 200; x += 13) ASSERT_EQ(m.Pixel(x, y) & 0xFFFFFF, 0x00FF00u) << x << "," << y;
}

TEST(TextDrawing, TextColourHighlightWithoutAColourIsMagenta) {
    TextMovie m(200, 50);
    Bytes atoms;
    Bytes hlit;
    Put32(hlit, 0);
    // The range 0..5 covers all of "Hello". Every character must therefore change colour, which is
    // why any pure black pixel left over is an error.
    Put32(hlit, 5);
    PutAtom(atoms, kTextAtomHilite, hlit);
    m.Add(TextDescription(kTextTextColorHilite, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 50, 200}), Sample("Hello", atoms), 600);
    m.Edit();
    ASSERT_EQ(m.Draw(0), kErrNone);
    bool magenta = false, black = false;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x) {
            magenta = magenta || (m.Pixel(x, y) & 0xFFFFFF) == 0xFF00FFu;
            black = black || (m.Pixel(x, y) & 0xFFFFFF) == 0u;
        }
    EXPECT_TRUE(magenta);
    EXPECT_FALSE(black);
    // The handler also has to remember that a highlight is on the screen.
    EXPECT_TRUE(m.g->hiliteDrawn);
}

TEST(TextDrawing, FindHighlightOfAnotherSampleIsCleared) {
    TextMovie m(200, 50);
    const Bytes d = TextDescription(0, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 50, 200});
    m.Add(d, Sample("First"), 600);
    m.Add(d, Sample("Second"), 600);
    m.Edit();
    // The first draw loads sample 1, and only then is the highlight written into the handler's
    // state. The next draw shows it on the sample it was set for.
    ASSERT_EQ(m.Draw(0), kErrNone);
    m.g->hiliteSampleNumber = 1;
    m.g->hiliteStart = 0;
    m.g->hiliteEnd = 3;
    m.g->hiliteColorGiven = true;
    m.g->hiliteColor = {0, 0xFFFF, 0};
    ASSERT_EQ(m.Draw(0), kErrNone);
    EXPECT_TRUE(m.g->hiliteDrawn);
    // Moving to sample 2 must drop the whole highlight: its drawn state, its colour and its sample
    // number, which returns to -1. Otherwise the characters 0..3 of "Second" would be marked as
    // well.
    ASSERT_EQ(m.Draw(600), kErrNone);
    EXPECT_EQ(m.g->currentSampleNumber, 2);
    EXPECT_FALSE(m.g->hiliteDrawn);
    EXPECT_FALSE(m.g->hiliteColorGiven);
    EXPECT_EQ(m.g->hiliteSampleNumber, -1);
}

TEST(TextDrawing, KeyedTextIsTransparentWhereverTheBackgroundShows) {
    TextMovie m(200, 50);
    // "o" and "e" have holes: the background colour inside them must not reach the destination.
    m.Add(TextDescription(kTextKeyedText, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 50, 200}, 36), Sample("oeO"), 600);
    m.Edit();
    m.Fill(0xFF00FF00);
    ASSERT_EQ(m.Draw(0), kErrNone);
    int white = 0, green = 0, dark = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x) {
            const UInt32 p = m.Pixel(x, y) & 0xFFFFFF;
            // Each comparison adds 1 or 0. White is the background colour and must not occur at
            // all, dark pixels prove that the glyphs were drawn, and at least 4000 of the 10000
            // pixels must still be the green below.
            white += p == 0xFFFFFF;
            green += p == 0x00FF00;
            dark += p == 0;
        }
    EXPECT_EQ(white, 0);
    EXPECT_GT(green, 100 * 40);
    EXPECT_GT(dark, 0);
}

// Background alpha is 0, so drawing the second sample does not cover anything by itself. Its text
// is empty; ink after the second draw could only be the first sample's glyphs carried over by the
// handler.
TEST(TextDrawing, TransparentTimedTextShowsNoEarlierSample) {
    TextMovie m(200, 50);
    const UInt8 clear[4] = {0, 0, 0, 0};
    const Bytes d = Tx3gDescription(0, 0, 0, clear, {0, 0, 50, 200});
    m.Add(d, Sample("WWWW"), 600);
    m.Add(d, Sample(""), 600);
    m.Edit();
    m.Fill(0xFF00FF00);
    ASSERT_EQ(m.Draw(0), kErrNone);
    int ink = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x) ink += (m.Pixel(x, y) & 0xFFFFFF) != 0x00FF00;
    EXPECT_GT(ink, 20);
    // The world is cleared as well, so the count below looks only at what the second draw adds.
    m.Fill(0xFF00FF00);
    ASSERT_EQ(m.Draw(600), kErrNone);
    ink = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x) ink += (m.Pixel(x, y) & 0xFFFFFF) != 0x00FF00;
    EXPECT_EQ(ink, 0);
}

// The port flushes a draw asks for: the port and the bounds of each region.
struct Flushes {
    // The flush callback is a plain function without a context argument, so what it sees has to be
    // kept in static storage. It is shared by all instances, and only one Flushes may exist at a
    // time.
    static std::vector<std::pair<CGrafPtr, Rect>>& Seen() {
        static std::vector<std::pair<CGrafPtr, Rect>> seen;
        return seen;
    }
    static void Count(CGrafPtr port, RgnHandle region) {
        Rect b{};
        // The bounds are read during the call, so the region does not have to live on. A null
        // region is recorded as an empty rectangle.
        if (region) GetRegionBounds(region, &b);
        Seen().emplace_back(port, b);
    }
    // The list is emptied before the callback is installed, so entries from an earlier case are
    // not counted.
    Flushes() {
        Seen().clear();
        VYSetPortFlushProc(&Count);
    }
    // Removes the callback, so later tests do not add to the list.
    ~Flushes() { VYSetPortFlushProc(nullptr); }
};

// With the flush-after-draw hint every composite flushes the destination over the track's box, on the
// plain copy and on the alpha path alike; without it nothing is flushed.
TEST(TextDrawing, FlushAfterDrawHintFlushesTheDestination) {
    struct Case {
        const char* what;
        UInt32 displayFlags;
        SInt32 hints;
        size_t flushes;
    };
    const Case cases[] = {
        {"no hint", 0, 0, 0},
        {"plain copy", 0, kTextHintFlushAfterDraw, 1},
        {"keyed text", kTextKeyedText, kTextHintFlushAfterDraw, 1},
        {"hint among others", 0, kTextHintFlushAfterDraw | kTextHintHighQuality, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextMovie m(200, 50);
        m.Add(TextDescription(c.displayFlags, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 50, 200}), Sample("Flush"), 600);
        m.Edit();
        ASSERT_EQ(MediaSetHints(m.handler, c.hints), kErrNone);
        // Installed after the movie has been set up, so only the draw itself is counted.
        Flushes flushes;
        SInt32 out = 0;
        ASSERT_EQ(m.Draw(0, &out), kErrNone);
        EXPECT_EQ(out & 1, 1);
        ASSERT_EQ(Flushes::Seen().size(), c.flushes);
        for (const auto& [port, bounds] : Flushes::Seen()) {
            EXPECT_EQ(port, m.world);
            EXPECT_EQ(bounds.left, 0);
            EXPECT_EQ(bounds.top, 0);
            EXPECT_EQ(bounds.right, 200);
            EXPECT_EQ(bounds.bottom, 50);
        }
    }
}

TEST(TextDrawing, SetDimensionsTakesIntegerParts) {
    TextMovie m(200, 50);
    // 100.5 and 20.9 become 100 and 20: the fraction is cut off and not rounded.
    ASSERT_EQ(MediaSetDimensions(m.handler, static_cast<Fixed>(100.5 * 65536), static_cast<Fixed>(20.9 * 65536)), kErrNone);
    EXPECT_EQ(m.g->trackBox.right, 100);
    EXPECT_EQ(m.g->trackBox.bottom, 20);
    EXPECT_EQ(m.g->displayBox.right, 100);
}

TEST(TextDrawing, HighlightSampleOverItsSyncSample) {
    TextMovie m(200, 50);
    const Bytes d = TextDescription(0, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 50, 200});
    m.Add(d, Sample("Karaoke line"), 600);
    Bytes atoms, hlit;
    Put32(hlit, 0);
    Put32(hlit, 7);
    PutAtom(atoms, kTextAtomHilite, hlit);
    // The empty sample carries only a highlight, and the flag of 1 says that it depends on the
    // sync sample before it.
    m.Add(d, Sample("", atoms), 600, 1);  // not a sync sample
    m.Edit();
    // Reached directly: the sync sample is loaded first, then the highlight over it.
    ASSERT_EQ(m.Draw(700), kErrNone);
    TextSampleData* r = RecordOf(m.g);
    // The record stays that of the sync sample: its time is 0 although the draw was at 700, and
    // the 12 characters are those of "Karaoke line". Only the highlight 0..7, the word "Karaoke",
    // comes from the second sample.
    EXPECT_EQ(m.g->currentSampleTime, 0);
    EXPECT_EQ(r->characterCount, 12u);
    EXPECT_EQ(r->hiliteStart, 0);
    EXPECT_EQ(r->hiliteEnd, 7);
    const Input in = InputOf(r);
    const Bytes* text = in.Find(FourCC("totd"));
    ASSERT_NE(text, nullptr);
    // The text in the input is the full line, 12 characters of 2 bytes each.
    EXPECT_EQ(text->size(), 24u);
}

TEST(TextDrawing, SourceRegionAndItsNextChange) {
    TextMovie m(200, 100);
    // With clipping to the text box the region is the box and not the 200 x 100 track. The
    // initializer is top, left, bottom, right, so left is 20 and top is 10.
    m.Add(TextDescription(kTextClipToTextBox, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {10, 20, 40, 120}), Sample("One"), 600);
    m.Add(TextDescription(0, 0, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 100, 200}), Sample("Two"), 600);
    m.Edit();
    ASSERT_EQ(m.Draw(0), kErrNone);
    RgnHandle rgn = NewRgn();
    ASSERT_EQ(MediaGetSrcRgn(m.handler, rgn, 0), kErrNone);
    Rect b{};
    GetRegionBounds(rgn, &b);
    EXPECT_EQ(b.left, 20);
    EXPECT_EQ(b.top, 10);
    EXPECT_EQ(b.right, 120);
    EXPECT_EQ(b.bottom, 40);
    DisposeRgn(rgn);
    // The next change is asked for from time 0. The second sample has a different box and no
    // clipping, so the bounds change where it starts, at 600.
    SetMovieTimeValue(m.movie, 0);
    TimeValue next = -1;
    ASSERT_EQ(MediaGetNextBoundsChange(m.handler, &next), kErrNone);
    EXPECT_EQ(next, 600);
}

// ---- ffmpeg's 3GPP fixtures ----

// ffprobe's packet times (pts in the stream's time base) and durations of the first subtitle stream.
std::vector<std::pair<long, long>> ProbePackets(const std::string& file) {
    const ToolRun r = RunCommand("ffprobe -v error -select_streams s:0 -show_entries packet=pts,duration -of csv=p=0 " +
                                 file);
    std::vector<std::pair<long, long>> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        long pts = 0, duration = 0;
        // A line without two numbers is ignored. If ffprobe fails, the result is empty, which the
        // caller checks for.
        if (std::sscanf(line.c_str(), "%ld,%ld", &pts, &duration) == 2) out.emplace_back(pts, duration);
    }
    return out;
}

// The first track of a text or subtitle media type.
Media SubtitleMedia(Movie movie) {
    // Track indices start at 1. Returns null if the movie has no track of either type.
    for (SInt32 t = 1; t <= GetMovieTrackCount(movie); ++t) {
        Media m = GetTrackMedia(GetMovieIndTrack(movie, t));
        OSType type = 0;
        GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if (type == kTextMediaType || type == FourCC("sbtl")) return m;
    }
    return nullptr;
}

TEST(TextFixtures, MediaQueriesMatchFfprobesPackets) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (const char* name : {"timed_plain.mp4", "timed_styled.mov", "timed_styled.mp4"}) {
        const std::string file = kDir + name;
        const auto packets = ProbePackets(file);
        ASSERT_FALSE(packets.empty()) << name;
        Movie movie = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&movie, file.c_str(), 0), kErrNone);
        Media media = SubtitleMedia(movie);
        ASSERT_NE(media, nullptr) << name;
        // ffmpeg's muxer closes the track with a sample of one unit, which its demuxer does not report.
        const SInt32 count = GetMediaSampleCount(media);
        ASSERT_GE(count, static_cast<SInt32>(packets.size())) << name;
        ASSERT_LE(count, static_cast<SInt32>(packets.size()) + 1) << name;
        // The extra sample must start exactly where the last reported packet ends and be at most
        // one unit long, so it is not confused with a real cue.
        if (count > static_cast<SInt32>(packets.size())) {
            TimeValue at = -1, duration = -1;
            SampleNumToMediaTime(media, count, &at, &duration);
            EXPECT_EQ(at, packets.back().first + packets.back().second) << name;
            EXPECT_LE(duration, 1) << name;
        }
        for (size_t i = 0; i < packets.size(); ++i) {
            const SInt32 n = static_cast<SInt32>(i + 1);
            TimeValue at = -1, duration = -1;
            SampleNumToMediaTime(media, n, &at, &duration);
            EXPECT_EQ(at, packets[i].first) << name << " sample " << n;
            EXPECT_EQ(duration, packets[i].second) << name << " sample " << n;
            SInt32 found = 0;
            // The lookup uses the middle of the sample, which must lead back to the same number;
            // this checks the conversion in both directions.
            MediaTimeToSampleNum(media, at + duration / 2, &found, &at, nullptr);
            EXPECT_EQ(found, n);
            SInt32 offset = -1, size = -1;
            TimeValue sampleTime = -1;
            ASSERT_EQ(GetMediaSampleReference(media, &offset, &size, packets[i].first, &sampleTime, nullptr, nullptr,
                                              nullptr, 1, nullptr, nullptr),
                      kErrNone);
            EXPECT_EQ(sampleTime, packets[i].first);
            // A sample starts with the 16-bit length of its text, so even an empty cue has 2
            // bytes.
            EXPECT_GE(size, 2);
            TimeValue next = -1;
            ASSERT_EQ(GetMediaNextInterestingTime(media, kNextTimeMediaSample, packets[i].first, kFixed1, &next, nullptr),
                      kErrNone);
            // The next sample starts where the next packet does. After the last packet it is the
            // closing sample, at the packet's end, if there is one; otherwise there is no next
            // time and the result is -1.
            const TimeValue want = i + 1 < packets.size() ? packets[i + 1].first
                                   : count > n             ? packets[i].first + packets[i].second
                                                           : -1;
            EXPECT_EQ(next, want) << name << " sample " << n;
        }
        DisposeMovie(movie);
    }
}

// A failed ASSERT returns from this function only, so the caller goes on with its next file.
void DrawCuesOf(const char* file) {
    Movie source = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&source, (kDir + file).c_str(), 0), kErrNone);
    Media cues = SubtitleMedia(source);
    ASSERT_NE(cues, nullptr);
    Handle d = NewHandle(0);
    GetMediaSampleDescription(cues, 1, d);
    // The fixed part of a timed text description has 46 bytes. The fields patched below lie inside
    // it, so a shorter one must not get that far.
    ASSERT_GE(GetHandleSize(d), 46);
    Bytes description(*d, *d + GetHandleSize(d));
    DisposeHandle(d);
    // ffmpeg leaves the default box empty; ours is the track's rectangle.
    ASSERT_EQ(LoadBES16(description.data() + kTx3gDefaultBox + 6), 0);
    const SInt16 width = 320, height = 60;
    // The box is top, left, bottom, right in 16-bit steps: the bottom is at 4 and the right edge
    // at 6. Top and left keep their values.
    StoreBE16(description.data() + kTx3gDefaultBox + 4, static_cast<UInt16>(height));
    StoreBE16(description.data() + kTx3gDefaultBox + 6, static_cast<UInt16>(width));
    // The new movie takes the time scale of the source, so durations can be copied without
    // conversion.
    TextMovie m(width, height, GetMediaTimeScale(cues));
    std::vector<std::pair<TimeValue, SInt32>> added;  // time, text length
    for (SInt32 n = 1; n <= GetMediaSampleCount(cues); ++n) {
        TimeValue at = 0, duration = 0;
        SampleNumToMediaTime(cues, n, &at, &duration);
        Handle data = NewHandle(0);
        SInt32 size = 0;
        ASSERT_EQ(GetMediaSample(cues, data, 0, &size, at, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
                  kErrNone);
        const Bytes sample(*data, *data + size);
        DisposeHandle(data);
        // The time is the one at which the copy was placed, and the first two bytes of the sample
        // give the length of its text. Length 0 is a gap between cues.
        added.emplace_back(m.Add(description, sample, duration), LoadBE16(sample.data()));
    }
    DisposeMovie(source);
    m.Edit();
    for (const auto& [at, length] : added) {
        m.Fill(0xFF00FF00);
        SInt32 out = 0;
        ASSERT_EQ(m.Draw(at, &out), kErrNone) << at;
        EXPECT_EQ(out & 1, 1) << at;
        // Set when the handler has taken the description for timed text, which for the .mov
        // depends on its layout because its type is 'text'.
        ASSERT_NE(m.g->timedTextDescription, nullptr);
        // ffmpeg's background is opaque black: the whole box is black but for the glyphs.
        ASSERT_EQ(LoadBE32(description.data() + kTx3gBackground), 0x000000FFu);
        int ink = 0, green = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const UInt32 p = m.Pixel(x, y) & 0xFFFFFF;
                // Everything that is not black counts as ink, leftover green included, so an empty
                // cue must leave the box completely black. The separate green count shows that the
                // background covered every pixel.
                ink += p != 0;
                green += p == 0x00FF00;
            }
        EXPECT_EQ(green, 0) << at;
        if (length == 0)
            EXPECT_EQ(ink, 0) << at;
        else
            EXPECT_GT(ink, 20) << at;
    }
}


// ffmpeg's cues copied sample for sample, with their description, into a text track of ours; each is
// drawn at its time, in the 3GPP way: the box's background is ffmpeg's, and a cue with text leaves
// ink inside its box. The description is 'tx3g' in the .mp4 and, in the .mov, 'text' in the 3GPP
// layout (with styled cues).
TEST(TextFixtures, TimedTextCuesDrawAtEachSample) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (const char* file : {"timed_plain.mp4", "timed_styled.mov"}) {
        SCOPED_TRACE(file);
        DrawCuesOf(file);
    }
}

// ---- vistrel play on a text-only movie ----

TEST(TextPlayTool, PngAtFpsGivesTheHandlersDrawingAtEachStep) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    ScopedTempDir out;
    std::string path;
    // The cues last 600 and 300 units at 600 a second, so the movie runs for 1.5 s and the second
    // cue starts at 1.0 s.
    const Bytes d = TextDescription(0, 0, {0xFFFF, 0xFFFF, 0}, {0, 0, 40, 160}, 18, {0, 0, 0x8000});
    {
        TextMovie m(160, 40);
        path = m.dir.Join("text.mov");
        m.Add(d, Sample("First cue"), 600);
        m.Add(d, Sample("Second"), 300);
        m.Edit();
        ASSERT_EQ(AddMovieToStorage(m.movie, m.storage), kErrNone);
        ASSERT_EQ(CloseMovieStorage(m.storage), kErrNone);
        // Closed here so that the file is complete before it is read back; null keeps the
        // destructor from closing it again.
        m.storage = nullptr;
        // The same movie read back, drawn by the handler at 0.0 s and 1.2 s.
        Movie read = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&read, path.c_str(), 0), kErrNone);
        Media media = GetTrackMedia(GetMovieIndTrack(read, 1));
        ComponentInstance handler = GetMediaHandler(media);
        GWorldPtr world = nullptr;
        const Rect bounds{0, 0, 40, 160};
        ASSERT_EQ(VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        SetMovieGWorld(read, world, nullptr);
        std::vector<vistrel::test::RgbaImage> expected(2);
        // 720 units are 1.2 s, inside the second cue.
        const TimeValue times[2] = {0, 720};
        for (int i = 0; i < 2; ++i) {
            SInt32 flags = 0;
            ASSERT_EQ(MediaIdle(handler, times[i], 0x8, &flags, nullptr), kErrNone);
            ASSERT_TRUE(vistrel::test::PixMapToRgba(GetGWorldPixMap(world), &expected[i]));
        }
        // The movie is detached from the world before either of them is disposed of.
        SetMovieGWorld(read, nullptr, nullptr);
        DisposeMovie(read);
        DisposeGWorld(world);
        const std::string dirPath = out.Join("frames");
        std::filesystem::create_directory(dirPath);
        // The tool has to run inside this block, because the movie file lies in the folder of
        // TextMovie and goes with it.
        const ToolRun run = RunVistrel("play " + path + " --png " + dirPath + " --fps 10");
        ASSERT_EQ(run.status, 0) << run.out;
        size_t frames = 0;
        for (const auto& e : std::filesystem::directory_iterator(dirPath)) frames += e.path().extension() == ".png";
        // 10 steps a second, a frame each, up to the last sample's end at 1.5 s (the tool plays to
        // the end of the enabled tracks' last sample): the start, then a quarter step in and every
        // step to 1.525 s (the last step may pass the end by less than a step).
        EXPECT_EQ(frames, 17u) << RunVistrel("play " + path + " --framemd5 --fps 10").out;
        // Step 12 is at 0.025 + 11 x 0.1 = 1.125 s. The handler's picture was taken at 1.2 s, but
        // both times are in the second cue, which does not move, so the pixels must be equal. File
        // numbers start at 1, so this step is frame_0013.png.
        const int steps[2] = {0, 12};
        for (int i = 0; i < 2; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/frame_%04d.png", steps[i] + 1);
            vistrel::test::RgbaImage got;
            std::string why;
            ASSERT_TRUE(vistrel::test::ReadPng(dirPath + name, &got, &why)) << name << " " << why;
            ASSERT_EQ(got.width, expected[i].width);
            ASSERT_EQ(got.height, expected[i].height);
            EXPECT_EQ(got.rgba, expected[i].rgba) << name;
        }
        // If both cues gave the same picture, the comparisons above could not show that the tool
        // had moved on to the second one.
        EXPECT_NE(expected[0].rgba, expected[1].rgba);
    }
}

// A video track (ffmpeg's blue frames, copied sample by sample) and a text track over its top 40 rows
// for the first second: each frame the tool writes shows the text's box over the video while the
// cue lasts, and the video alone after it.
TEST(TextPlayTool, TextDrawsOverEachVideoFrame) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir out;
    const std::string video = out.Join("video.mov");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i color=c=blue:s=160x120:r=10:d=2 -c:v mjpeg -q:v 2 " +
                         video)
                  .status,
              0);
    std::string path;
    {
        TextMovie m(160, 40);
        path = out.Join("both.mov");
        Movie source = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&source, video.c_str(), 0), kErrNone);
        Media frames = GetTrackMedia(GetMovieIndTrack(source, 1));
        Track vt = NewMovieTrack(m.movie, Long2Fix(160), Long2Fix(120), 0);
        // The video media has the time scale of its source, so the durations are copied as they
        // are. The sample data goes to the movie's own file through m.ref, and so that one file is
        // enough for the copy made below.
        Media vm = NewTrackMedia(vt, FourCC("vide"), GetMediaTimeScale(frames), m.ref, FourCC("url "));
        ASSERT_EQ(BeginMediaEdits(vm), kErrNone);
        for (SInt32 n = 1; n <= GetMediaSampleCount(frames); ++n) {
            TimeValue at = 0, duration = 0;
            SampleNumToMediaTime(frames, n, &at, &duration);
            Handle data = NewHandle(0), d = NewHandle(0);
            SInt32 size = 0;
            ASSERT_EQ(GetMediaSample(frames, data, 0, &size, at, nullptr, nullptr, d, nullptr, 1, nullptr, nullptr),
                      kErrNone);
            ASSERT_EQ(AddMediaSample(vm, data, 0, static_cast<UInt32>(size), duration, d, 1, 0, nullptr), kErrNone);
            DisposeHandle(data);
            DisposeHandle(d);
        }
        ASSERT_EQ(EndMediaEdits(vm), kErrNone);
        ASSERT_EQ(InsertMediaIntoTrack(vt, 0, 0, GetMediaDuration(vm), kFixed1), kErrNone);
        DisposeMovie(source);
        // The text track after the video's, so it draws over it.
        Track tt = NewMovieTrack(m.movie, Long2Fix(160), Long2Fix(40), 0);
        Media tm = NewTrackMedia(tt, kTextMediaType, 600, m.ref, FourCC("url "));
        ASSERT_EQ(BeginMediaEdits(tm), kErrNone);
        Handle d = HandleOf(TextDescription(0, 0, {0xFFFF, 0, 0}, {0, 0, 40, 160}, 18, {0xFFFF, 0xFFFF, 0xFFFF}));
        const Bytes cue = Sample("Over the video");
        Handle s = HandleOf(cue);
        // 600 units at 600 a second: the text covers the first of the video's two seconds.
        ASSERT_EQ(AddMediaSample(tm, s, 0, static_cast<UInt32>(cue.size()), 600, d, 1, 0, nullptr), kErrNone);
        DisposeHandle(d);
        DisposeHandle(s);
        ASSERT_EQ(EndMediaEdits(tm), kErrNone);
        ASSERT_EQ(InsertMediaIntoTrack(tt, 0, 0, 600, kFixed1), kErrNone);
        // The empty track made by the fixture carries no media: it goes.
        DisposeMovieTrack(m.track);
        // The fixture's media, handler and instance pointers belonged to this track, so they must
        // not be used from here on.
        m.track = nullptr;
        ASSERT_EQ(AddMovieToStorage(m.movie, m.storage), kErrNone);
        ASSERT_EQ(CloseMovieStorage(m.storage), kErrNone);
        m.storage = nullptr;
        // Out of the fixture's folder, which goes with it.
        path = m.dir.Join("text.mov");
        std::filesystem::copy_file(path, out.Join("both.mov"));
        path = out.Join("both.mov");
    }
    const std::string dirPath = out.Join("frames");
    std::filesystem::create_directory(dirPath);
    const ToolRun run = RunVistrel("play " + path + " --png " + dirPath, true);
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dirPath))
        if (e.path().extension() == ".png") names.push_back(e.path().string());
    // A directory is listed in no fixed order. The numbers in the names are padded with zeros, so
    // sorting by name gives the order in time, on which the calculation of t below relies.
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 15u);
    auto pixel = [](const vistrel::test::RgbaImage& im, int x, int y) {
        const UInt8* p = im.rgba.data() + (static_cast<size_t>(y) * im.width + x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // JPEG does not keep colours exactly, so a difference of less than 40 in each channel is
    // accepted.
    auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
        return std::abs(a[0] - b[0]) < 40 && std::abs(a[1] - b[1]) < 40 && std::abs(a[2] - b[2]) < 40;
    };
    // The frames at the video's steps: 0.0 s, then a quarter step in and every 0.1 s.
    for (size_t i = 0; i < names.size(); ++i) {
        vistrel::test::RgbaImage im;
        ASSERT_TRUE(vistrel::test::ReadPng(names[i], &im)) << names[i];
        ASSERT_EQ(im.width, 160);
        ASSERT_EQ(im.height, 120);
        // The second image is at 0.025 s and the eleventh at 0.925 s, still with text. The
        // twelfth, at 1.025 s, lies between the two limits and is not checked at the text's box;
        // from 1.125 s the video must show there again.
        const double t = i == 0 ? 0.0 : 0.025 + 0.1 * static_cast<double>(i - 1);
        EXPECT_TRUE(near(pixel(im, 80, 100), {0, 0, 255})) << names[i];  // the video below the box
        if (t < 0.95) {
            // The point is near the lower right corner of the 160 x 40 box, away from the text, so
            // it shows the box's red background.
            EXPECT_TRUE(near(pixel(im, 155, 35), {255, 0, 0})) << names[i];  // the text's box over it
        } else if (t > 1.05) {
            EXPECT_TRUE(near(pixel(im, 155, 35), {0, 0, 255})) << names[i];
        }
    }
}

}  // namespace
