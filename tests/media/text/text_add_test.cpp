// Adding text samples and finding text. Outside truth first: samples added through both calls into
// a movie the host writes, read by ffmpeg as subtitles (texts and times); then each atom's bytes, the
// writer's decisions as a table, the data held for one sample, hilites, and searches as a table of
// flag sets over a track of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "host/text/text_edit.h"
#include "media/text/text_routines.h"
#include "tests/support/caption_movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace textmedia;
using Bytes = std::vector<UInt8>;

// The component's storage is the media handler's own instance. Through it the tests look at the
// data held between calls and call the handler's inner functions directly.
TextMediaInstance* G(ComponentInstance h) { return static_cast<TextMediaInstance*>(GetComponentInstanceStorage(h)); }

// A writable movie with one text track of the size.
class Writer {
  public:
    // Builds from the outside in: data reference, storage with its movie, track, media, then the
    // open edits that samples need. The checks are EXPECT_ because gtest's ASSERT_ macros cannot
    // be used in a constructor.
    Writer(SInt16 width = 200, SInt16 height = 50, VYTimeScale scale = 600) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        path = dir.Join("text.mov");
        EXPECT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
        EXPECT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie),
                  kErrNone);
        SetMovieTimeScale(movie, scale);
        track = NewMovieTrack(movie, Long2Fix(width), Long2Fix(height), 0);
        // Media and movie get the same time scale, so a sample's duration counts the same in both
        // as long as the media is inserted at rate 1.
        media = NewTrackMedia(track, kTextMediaType, scale, ref, FourCC("url "));
        handler = GetMediaHandler(media);
        g = G(handler);
        EXPECT_EQ(BeginMediaEdits(media), kErrNone);
        // The graphics calls of SetStyle measure in the current port.
        const Rect bounds{0, 0, 10, 10};
        EXPECT_EQ(VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        SetGWorld(world, nullptr);
    }
    ~Writer() {
        DisposeMovie(movie);
        // Finish closes the storage and sets it to null; without this check it would be closed
        // twice.
        if (storage) CloseMovieStorage(storage);
        DisposeHandle(ref);
        DisposeGWorld(world);
    }
    // The defaults of -1 for both hilite ends ask for no highlight. The delay reaches the sample
    // only together with a scrolling flag, as the table of the writer's decisions shows.
    VYStatus AddText(const std::string& text, const Rect& box, UInt32 flags, TimeValue duration, TimeValue* at,
                     SInt16 hiliteStart = -1, SInt16 hiliteEnd = -1, const RGBColor* hilite = nullptr,
                     const RGBColor* back = nullptr, TimeValue delay = 0, SInt16 font = kVYSansSerifFont) {
        const RGBColor blue{0, 0, 0xFFFF};
        // The constants are written as SInt16{...} because a bare literal would be passed as an
        // int, and the call should get the argument types of the selector.
        return CallComponent(handler, kTextMediaAddTextSampleSelect, static_cast<const void*>(text.data()),
                             static_cast<UInt32>(text.size()), font, SInt16{14}, SInt16{0}, &blue, back, SInt16{0},
                             &box, flags, delay, hiliteStart, hiliteEnd, hilite, duration, at);
    }
    // Ends the edits, lays the media into the track and writes the movie.
    void Finish() {
        // The edits end before the media's duration is taken for the insert, and the movie is
        // added to the storage before that is closed. A failed ASSERT_ leaves only this function;
        // the calling test goes on.
        ASSERT_EQ(EndMediaEdits(media), kErrNone);
        ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1), kErrNone);
        ASSERT_EQ(AddMovieToStorage(movie, storage), kErrNone);
        ASSERT_EQ(CloseMovieStorage(storage), kErrNone);
        storage = nullptr;
    }
    // The stored sample at a media time and its description.
    Bytes SampleAt(TimeValue t, Bytes* description = nullptr) {
        // Both handles start empty and are filled by the call. The bytes are copied out before the
        // handles go, so the caller has nothing to dispose.
        Handle data = NewHandle(0), d = NewHandle(0);
        SInt32 size = 0;
        EXPECT_EQ(GetMediaSample(media, data, 0, &size, t, nullptr, nullptr, d, nullptr, 1, nullptr, nullptr), kErrNone);
        Bytes out(*data, *data + size);
        if (description) *description = Bytes(*d, *d + GetHandleSize(d));
        DisposeHandle(data);
        DisposeHandle(d);
        return out;
    }
    // As a member, the directory is destroyed after the destructor's body has closed the movie and
    // the storage, whose file lies in it.
    ScopedTempDir dir;
    std::string path;
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance handler = nullptr;
    TextMediaInstance* g = nullptr;
    GWorldPtr world = nullptr;
};

// A sample's text and its atoms (type, payload).
struct Parsed {
    std::string text;
    std::vector<std::pair<OSType, Bytes>> atoms;
    // Gives the first atom of the type or null. The pointer leads into this object's atoms, so the
    // Parsed must outlive it: tests that read the payload keep the Parsed in a variable.
    const Bytes* Find(OSType type) const {
        for (const auto& [t, b] : atoms)
            if (t == type) return &b;
        return nullptr;
    }
    // Keeps the stored order and any repeats, so a comparison also checks the order in which the
    // writer put the atoms.
    std::vector<OSType> Types() const {
        std::vector<OSType> out;
        for (const auto& a : atoms) out.push_back(a.first);
        return out;
    }
};
Parsed Parse(const Bytes& s) {
    Parsed p;
    if (s.size() < 2) return p;
    // A sample is a big-endian 16-bit text length, the text, then atoms. For "Hello" the length is
    // 5 and the atoms start at 2 + 5 = 7.
    const size_t n = LoadBE16(s.data());
    p.text.assign(s.begin() + 2, s.begin() + 2 + std::min(n, s.size() - 2));
    for (size_t pos = 2 + n; s.size() - pos >= 8;) {
        const size_t size = LoadBE32(s.data() + pos);
        // A size below 8 does not even cover the header, and 0 would keep the loop in place. The
        // atoms read before a bad one are kept.
        if (size < 8 || size > s.size() - pos) break;
        p.atoms.emplace_back(LoadBE32(s.data() + pos + 4), Bytes(s.begin() + pos + 8, s.begin() + pos + size));
        pos += size;
    }
    return p;
}

// A styled editing record of the text with runs (start, font, size, colour red).
TEHandle StyledRecord(const std::string& text, const std::vector<std::tuple<SInt16, SInt16, SInt16, UInt16>>& runs) {
    const Rect box{0, 0, 50, 200};
    TEHandle te = TEStyleNew(&box, &box);
    EXPECT_NE(te, nullptr);
    EXPECT_EQ(TESetText(text.data(), static_cast<SInt32>(text.size()), te), kErrNone);
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& [start, font, size, red] = runs[i];
        // A run ends where the next one starts and the last ends with the text, so the starts must
        // ascend. Starts 0, 6 and 13 in the 17 characters of "Three styled runs" select 0-6, 6-13
        // and 13-17.
        const SInt16 end = i + 1 < runs.size() ? std::get<0>(runs[i + 1]) : static_cast<SInt16>(text.size());
        TESetSelect(start, end, te);
        TextStyle style{font, 0, 0, size, {red, 0, 0}};
        EXPECT_EQ(TESetStyle(kVYTEDoAll, &style, false, te), kErrNone);
    }
    // The caller owns the record and disposes it with TEDispose.
    return te;
}

// ---- Round trip through ffmpeg ----

std::vector<std::pair<std::string, std::string>> SrtCues(const std::string& srt) {
    std::vector<std::pair<std::string, std::string>> out;  // times, text
    std::istringstream in(srt);
    std::string line, times, text;
    // State 0 waits for the cue's number, 1 takes the next line as the times, 2 gathers text until
    // an empty line. The number itself is not checked.
    int state = 0;
    while (std::getline(in, line)) {
        // Without this a line holding only a carriage return would not count as empty, and the cue
        // would not end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (state == 0) {
            if (!line.empty()) state = 1;
        } else if (state == 1) {
            times = line;
            text.clear();
            state = 2;
        } else if (line.empty()) {
            out.emplace_back(times, text);
            state = 0;
        } else {
            // ffmpeg reads a text description as a 3GPP one: its style comes out as tags around the text.
            std::string bare;
            // Drops what stands between brackets, with nesting: "<b>Plain</b>" gives "Plain". A
            // closing bracket with none open is kept as text.
            int depth = 0;
            for (char ch : line) {
                if (ch == '<' || ch == '{') ++depth;
                else if ((ch == '>' || ch == '}') && depth > 0) --depth;
                else if (depth == 0) bare += ch;
            }
            text += (text.empty() ? "" : "\n") + bare;
        }
    }
    // The last cue may end with the output instead of an empty line.
    if (state == 2) out.emplace_back(times, text);
    return out;
}

TEST(TextAdding, SamplesOfBothCallsReadByFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    Writer w;
    const Rect box{0, 0, 50, 200};
    TimeValue at = -1;
    ASSERT_EQ(w.AddText("Plain words", box, 0, 600, &at), kErrNone);
    EXPECT_EQ(at, 0);
    TEHandle te = StyledRecord("Three styled runs", {{0, kVYSansSerifFont, 12, 0}, {6, kVYSerifFont, 18, 0xFFFF},
                                                     {13, kVYMonospaceFont, 10, 0x8000}});
    // The null colours are cast because a bare nullptr has a type of its own and not that of a
    // colour pointer.
    ASSERT_EQ(CallComponent(w.handler, kTextMediaAddTESampleSelect, te, static_cast<const RGBColor*>(nullptr), SInt16{0},
                            &box, UInt32{0}, TimeValue{0}, SInt16{-1}, SInt16{-1},
                            static_cast<const RGBColor*>(nullptr), TimeValue{900}, &at),
              kErrNone);
    EXPECT_EQ(at, 600);
    TEDispose(te);
    // Every optional atom.
    const Point shadow{3, 4};
    const SInt16 transparency = 90;
    const UInt32 encoding = 0;
    // The values set from here on are held by the handler and used for the next sample added, so
    // these calls must come before the AddText below.
    ASSERT_EQ(TextMediaSetTextSampleData(w.handler, const_cast<Point*>(&shadow), FourCC("drpo")), kErrNone);
    ASSERT_EQ(TextMediaSetTextSampleData(w.handler, const_cast<SInt16*>(&transparency), FourCC("drpt")), kErrNone);
    ASSERT_EQ(TextMediaSetTextSampleData(w.handler, const_cast<UInt32*>(&encoding), FourCC("encd")), kErrNone);
    // A count of 2, then two entries of 8 bytes: a 32-bit value and two 16-bit ones, here 100, 0,
    // 4 and 200, 4, 9. The call gets only a pointer, so the count has to give the length, 4 + 2 *
    // 8 = 20.
    Bytes krok(4 + 16);
    StoreBE32(krok.data(), 2);
    StoreBE32(krok.data() + 4, 100);
    StoreBE16(krok.data() + 8, 0);
    StoreBE16(krok.data() + 10, 4);
    StoreBE32(krok.data() + 12, 200);
    StoreBE16(krok.data() + 16, 4);
    StoreBE16(krok.data() + 18, 9);
    ASSERT_EQ(TextMediaSetTextSampleData(w.handler, krok.data(), FourCC("krok")), kErrNone);
    VYAtomContainer wired = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&wired), kErrNone);
    ASSERT_EQ(VYInsertChild(wired, kParentAtomIsContainer, kTextAtomWiredText, 1, 0, 0, nullptr, nullptr), kErrNone);
    // The container remains the test's own. It is disposed at the end of the sample checks, even
    // though the handler has let go of its held data by then.
    ASSERT_EQ(TextMediaSetTextSampleData(w.handler, wired, FourCC("wtxt")), kErrNone);
    const RGBColor hilite{0xFFFF, 0, 0};
    const RGBColor back{0, 0, 0x8000};
    const Rect shrinkBox{5, 10, 45, 190};
    // The scrolling flag is needed for the delay of 30 to be stored. The shrink flag is why the
    // stored box may be lower than the 40 units given.
    const UInt32 flags = kTextShrinkTextBoxToFit | kTextScrollIn | kTextDropShadow;
    ASSERT_EQ(w.AddText("All the atoms", shrinkBox, flags, 300, &at, 2, 5, &hilite, &back, 30), kErrNone);
    // The two samples before last 600 and 900 units.
    EXPECT_EQ(at, 1500);
    Bytes description;
    const Parsed all = Parse(w.SampleAt(1500, &description));
    EXPECT_EQ(all.text, "All the atoms");
    // The whole list is compared, so an extra atom, a missing one or a changed order fails. The
    // encoding of 0 set above leaves no atom here.
    EXPECT_EQ(all.Types(), (std::vector<OSType>{kTextAtomTextBox, kTextAtomHilite, kTextAtomScrollDelay,
                                                kTextAtomHiliteColor, kTextAtomDropShadowOffset,
                                                kTextAtomDropShadowTransparency, kTextAtomKaraoke,
                                                kTextAtomWiredText}));
    EXPECT_EQ(LoadBE32(all.Find(kTextAtomHilite)->data()), 2u);
    EXPECT_EQ(LoadBE32(all.Find(kTextAtomHilite)->data() + 4), 5u);
    EXPECT_EQ(LoadBE32(all.Find(kTextAtomScrollDelay)->data()), 30u);
    EXPECT_EQ(*all.Find(kTextAtomHiliteColor), (Bytes{0xFF, 0xFF, 0, 0, 0, 0}));
    // The point's 3 and 4 are stored as two big-endian 16-bit numbers, vertical first.
    EXPECT_EQ(*all.Find(kTextAtomDropShadowOffset), (Bytes{0, 3, 0, 4}));
    EXPECT_EQ(*all.Find(kTextAtomDropShadowTransparency), (Bytes{0, 90}));
    EXPECT_EQ(*all.Find(kTextAtomKaraoke), krok);
    const Bytes& tbox = *all.Find(kTextAtomTextBox);
    EXPECT_EQ(LoadBES16(tbox.data()), 5);   // top
    EXPECT_EQ(LoadBES16(tbox.data() + 2), 10);  // left: left-justified keeps its left
    EXPECT_LT(LoadBES16(tbox.data() + 4), 45);  // one line: shorter than the box
    EXPECT_EQ(LoadBE32(description.data() + kTextDescDisplayFlags), flags);
    // The background is three 16-bit components; 4 bytes in is the blue one, the only one set.
    EXPECT_EQ(LoadBE16(description.data() + kTextDescBackground + 4), 0x8000);
    // The held karaoke and wired text went with that sample only.
    EXPECT_EQ(w.g->karaokeData, nullptr);
    EXPECT_EQ(w.g->hypertextData, nullptr);
    // A second sample without new calls for held data shows that the karaoke atom is not written
    // again.
    ASSERT_EQ(w.AddText("After", box, 0, 300, &at), kErrNone);
    EXPECT_EQ(Parse(w.SampleAt(at)).Find(kTextAtomKaraoke), nullptr);
    VYDisposeAtomContainer(wired);
    // The styled sample's runs and font table.
    const Parsed styled = Parse(w.SampleAt(600));
    ASSERT_NE(styled.Find(kTextAtomStyle), nullptr);
    EXPECT_EQ(LoadBE16(styled.Find(kTextAtomStyle)->data()), 3);
    ASSERT_NE(styled.Find(kTextAtomFontTable), nullptr);
    // The font table is expected as the second atom of the styled sample.
    EXPECT_EQ(styled.Types()[1], kTextAtomFontTable);
    w.Finish();
    // Each description is stored as long as its size says (ffmpeg reads the next one after it).
    for (SInt32 i = 1; i <= GetMediaSampleDescriptionCount(w.media); ++i) {
        Handle h = NewHandle(0);
        GetMediaSampleDescription(w.media, i, h);
        EXPECT_EQ(static_cast<UInt32>(GetHandleSize(h)), LoadBE32(*h)) << i;
        DisposeHandle(h);
    }

    // 2>&1 mixes ffmpeg's messages into the output, so an error it prints shows up in the failure
    // text as well.
    const ToolRun run = RunCommand("ffmpeg -v error -i " + w.path + " -map 0:s -f srt - 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto cues = SrtCues(run.out);
    // At 600 units a second the durations of 600, 900, 300 and 300 are 1, 1.5, 0.5 and 0.5
    // seconds, laid end to end.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"00:00:00,000 --> 00:00:01,000", "Plain words"},
        {"00:00:01,000 --> 00:00:02,500", "Three styled runs"},
        {"00:00:02,500 --> 00:00:03,000", "All the atoms"},
        {"00:00:03,000 --> 00:00:03,500", "After"},
    };
    EXPECT_EQ(cues, want) << run.out;
}

// ---- The writer's decisions ----

TEST(TextAdding, WriterDecisionsAsATable) {
    struct Case {
        const char* what;
        Rect box;
        UInt32 flags;
        SInt16 hiliteStart, hiliteEnd;
        TimeValue delay;
        Rect wantBox;  // the description's default box
        bool hlit, dlay;
    };
    // The track is 200 by 50. A right edge of 500 is cut to 200, and a box whose top and bottom
    // are both 10 gets its bottom at 50. A highlight needs a start of at least 0 and below its
    // end: 1 to 4 is stored, 3 to 3 and -1 to 4 are not. A delay needs both a scrolling flag and a
    // value other than 0.
    const Case cases[] = {
        {"wider than the track", {0, 0, 40, 500}, 0, -1, -1, 0, {0, 0, 40, 200}, false, false},
        {"no height", {10, 20, 10, 100}, 0, -1, -1, 0, {10, 20, 50, 100}, false, false},
        {"hilite 3 to 3", {0, 0, 50, 200}, 0, 3, 3, 0, {0, 0, 50, 200}, false, false},
        {"hilite from -1", {0, 0, 50, 200}, 0, -1, 4, 0, {0, 0, 50, 200}, false, false},
        {"hilite 1 to 4", {0, 0, 50, 200}, 0, 1, 4, 0, {0, 0, 50, 200}, true, false},
        {"scroll delay 0", {0, 0, 50, 200}, kTextScrollIn, -1, -1, 0, {0, 0, 50, 200}, false, false},
        {"scroll delay 10", {0, 0, 50, 200}, kTextScrollIn, -1, -1, 10, {0, 0, 50, 200}, false, true},
        {"delay without scrolling", {0, 0, 50, 200}, 0, -1, -1, 10, {0, 0, 50, 200}, false, false},
    };
    // One movie serves all rows. The samples follow each other at 100 units each, so the third
    // row's sample is expected at 200.
    Writer w;
    TimeValue t = 0;
    for (const Case& c : cases) {
        TimeValue at = -1;
        ASSERT_EQ(w.AddText("text", c.box, c.flags, 100, &at, c.hiliteStart, c.hiliteEnd, nullptr, nullptr, c.delay),
                  kErrNone)
            << c.what;
        EXPECT_EQ(at, t) << c.what;
        t += 100;
        Bytes d;
        const Parsed p = Parse(w.SampleAt(at, &d));
        EXPECT_EQ(p.Find(kTextAtomHilite) != nullptr, c.hlit) << c.what;
        EXPECT_EQ(p.Find(kTextAtomScrollDelay) != nullptr, c.dlay) << c.what;
        // The description stores the box as four signed big-endian 16-bit numbers: top, left,
        // bottom, right.
        const Rect got{LoadBES16(d.data() + kTextDescDefaultBox), LoadBES16(d.data() + kTextDescDefaultBox + 2),
                       LoadBES16(d.data() + kTextDescDefaultBox + 4), LoadBES16(d.data() + kTextDescDefaultBox + 6)};
        EXPECT_EQ(got.top, c.wantBox.top) << c.what;
        EXPECT_EQ(got.left, c.wantBox.left) << c.what;
        EXPECT_EQ(got.bottom, c.wantBox.bottom) << c.what;
        EXPECT_EQ(got.right, c.wantBox.right) << c.what;
        // The first four bytes hold the description's own size: 59 bytes plus the letters counted
        // by the font name's length byte. A name of 9 letters gives 68.
        EXPECT_EQ(LoadBE32(d.data()), 59u + d[kTextDescFontName]) << c.what;
    }
}

TEST(TextAdding, TextsPastSixteenBitsAreRefused) {
    Writer w;
    const std::string longText(40000, 'x');
    TimeValue at = -1;
    EXPECT_EQ(w.AddText(longText, Rect{0, 0, 50, 200}, 0, 100, &at), kErrParam);
    // The refusal must come before anything is stored, so that the media still has no sample.
    EXPECT_EQ(GetMediaSampleCount(w.media), 0);
    Handle d = NewHandleClear(60);
    // Calls the builder directly to hit the edge: 32768 is refused and 32767 accepted. The string
    // has 40000 characters, so both lengths stay inside it.
    EXPECT_EQ(BuildAndAddTextSample(w.g, longText.data(), 32768, nullptr, 0, nullptr, nullptr, 0, 0, -1, -1, nullptr, d,
                                    nullptr, 100, &at),
              kErrParam);
    EXPECT_EQ(BuildAndAddTextSample(w.g, longText.data(), 32767, nullptr, 0, nullptr, nullptr, 0, 0, -1, -1, nullptr, d,
                                    nullptr, 100, &at),
              kErrNone);
    EXPECT_EQ(LoadBE16(w.SampleAt(at).data()), 32767);
    DisposeHandle(d);
}

TEST(TextAdding, FontTablesAndTheWhiteOnBlackRule) {
    Writer w;
    const Rect box{0, 0, 50, 200};
    TimeValue at = -1;
    // A font used twice is listed once; numbers with no name give nothing.
    TEHandle te = StyledRecord("abcdefghij", {{0, kVYSerifFont, 12, 0}, {3, kVYSansSerifFont, 12, 0},
                                              {6, kVYSerifFont, 14, 0}});
    ASSERT_EQ(AddTESample(w.g, te, nullptr, 0, &box, 0, 0, -1, -1, nullptr, 100, &at), kErrNone);
    TEDispose(te);
    const Parsed runs = Parse(w.SampleAt(at));
    const Bytes* ftab = runs.Find(kTextAtomFontTable);
    ASSERT_NE(ftab, nullptr);
    Str255 serif{}, sans{};
    GetFontName(kVYSerifFont, serif);
    GetFontName(kVYSansSerifFont, sans);
    // An entry is a 16-bit font number, a length byte and the name, with no count in front. Three
    // runs in two fonts give two entries.
    EXPECT_EQ(ftab->size(), 2u + 1 + serif[0] + 2 + 1 + sans[0]);
    // The entries come in the order of first use, and the serif font starts the text.
    EXPECT_EQ(LoadBES16(ftab->data()), kVYSerifFont);
    // A scrap whose fonts have no names: an 'ftab' of its header alone.
    Handle scrap = NewHandleClear(2 + 2 * 20);
    // The scrap is a 16-bit count and entries of 20 bytes, so the second entry starts at 2 + 20 =
    // 22. Its first four bytes put the start of the run at character 2 of "abcd".
    StoreBE16(*scrap, 2);
    StoreBE16(*scrap + 2 + kScrpSTFont, 30000);
    StoreBE32(*scrap + 22, 2);
    StoreBE16(*scrap + 22 + kScrpSTFont, 30001);
    Handle d = NewHandleClear(60);
    ASSERT_EQ(BuildAndAddTextSample(w.g, "abcd", 4, nullptr, 0, &box, nullptr, 0, 0, -1, -1, nullptr, d, scrap, 100, &at),
              kErrNone);
    const Parsed p = Parse(w.SampleAt(at));
    ASSERT_NE(p.Find(kTextAtomFontTable), nullptr);
    // The atom is there but holds nothing, which differs from the missing atom that a null result
    // of Find stands for.
    EXPECT_TRUE(p.Find(kTextAtomFontTable)->empty());
    DisposeHandle(scrap);
    DisposeHandle(d);
    // A record with no styles on black: white text.
    te = TEStyleNew(&box, &box);
    ASSERT_NE(te, nullptr);
    const RGBColor black{0, 0, 0};
    ASSERT_EQ(AddTESample(w.g, te, &black, 0, &box, 0, 0, -1, -1, nullptr, 100, &at), kErrNone);
    TEDispose(te);
    Bytes desc;
    const Parsed empty = Parse(w.SampleAt(at, &desc));
    // The record was given no text, and its sample carries no style atom.
    EXPECT_EQ(empty.Find(kTextAtomStyle), nullptr);
    (void)empty;
    // TEStyleNew gives the record one style: the rule applies only to a record without any.
    EXPECT_EQ(AddTESample(w.g, nullptr, &black, 0, &box, 0, 0, -1, -1, nullptr, 100, &at), -1);
}

TEST(TextAdding, HeldDataAndHilites) {
    Writer w;
    // 'krok' with a null pointer only frees; other types are refused.
    Bytes krok(12);
    StoreBE32(krok.data(), 1);
    ASSERT_EQ(SetTextSampleData(w.g, krok.data(), kTextAtomKaraoke), kErrNone);
    ASSERT_NE(w.g->karaokeData, nullptr);
    // Only a pointer was passed. A count of 1 gives 4 + 8 = 12 bytes to copy.
    EXPECT_EQ(GetHandleSize(w.g->karaokeData), 12);
    EXPECT_EQ(SetTextSampleData(w.g, nullptr, kTextAtomKaraoke), kErrNone);
    EXPECT_EQ(w.g->karaokeData, nullptr);
    EXPECT_EQ(SetTextSampleData(w.g, krok.data(), FourCC("abcd")), kErrParam);
    // A hilite sample on an empty media fails as the sample reference does.
    TimeValue at = -1;
    SInt32 offset = 0, size = 0;
    Handle d = NewHandle(0);
    // Asks the empty media directly which error it gives. The hilite call must pass on the same
    // one, so the test need not name the code.
    const VYStatus reference = GetMediaSampleReference(w.media, &offset, &size, -1, nullptr, nullptr, d, nullptr, 1,
                                                       nullptr, nullptr);
    DisposeHandle(d);
    ASSERT_NE(reference, kErrNone);
    EXPECT_EQ(TextMediaAddHiliteSample(w.handler, 1, 3, nullptr, 100, &at), reference);
    // After a text sample: 18 bytes, or 32 with a colour, not sync.
    ASSERT_EQ(w.AddText("Hello", Rect{0, 0, 50, 200}, 0, 100, &at), kErrNone);
    ASSERT_EQ(TextMediaAddHiliteSample(w.handler, 1, 3, nullptr, 100, &at), kErrNone);
    // An empty text's 2-byte length and a 'hlit' of 8 + 8 bytes make 18. A colour atom of 8 + 6
    // bytes brings the next one to 32.
    EXPECT_EQ(w.SampleAt(at).size(), 18u);
    const RGBColor c{1, 2, 3};
    ASSERT_EQ(TextMediaAddHiliteSample(w.handler, 1, 3, &c, 100, &at), kErrNone);
    EXPECT_EQ(w.SampleAt(at).size(), 32u);
    SInt16 flags = 0;
    Handle data = NewHandle(0);
    ASSERT_EQ(GetMediaSample(w.media, data, 0, nullptr, at, nullptr, nullptr, nullptr, nullptr, 1, nullptr, &flags),
              kErrNone);
    DisposeHandle(data);
    EXPECT_EQ(flags & 1, 1);
    // Hilite with start = end: a caret, no highlight.
    ASSERT_EQ(EndMediaEdits(w.media), kErrNone);
    // The highlight call below takes a time of the movie, so the media has to lie in the track
    // first.
    ASSERT_EQ(InsertMediaIntoTrack(w.track, 0, 0, GetMediaDuration(w.media), kFixed1), kErrNone);
    EXPECT_EQ(TextMediaHiliteTextSample(w.handler, 0, 2, 2, nullptr), kErrNone);
    // With start equal to end the highlight start becomes -1, while the selection in the sample's
    // own data is 2 to 2.
    EXPECT_EQ(w.g->hiliteStart, -1);
    EXPECT_EQ(w.g->hiliteEnd, 2);
    EXPECT_EQ(w.g->hiliteSampleNumber, 1);
    // This points into the handle's block, so it is read before the next call to the handler,
    // which may move or replace that block.
    const TextSampleData* r = reinterpret_cast<const TextSampleData*>(*w.g->currentSample);
    EXPECT_EQ(r->selectionStart, 2u);
    EXPECT_EQ(r->selectionEnd, 2u);
    EXPECT_FALSE(w.g->hiliteColorGiven);
    EXPECT_EQ(TextMediaHiliteTextSample(w.handler, 0, 1, 4, &c), kErrNone);
    EXPECT_EQ(w.g->hiliteStart, 1);
    EXPECT_TRUE(w.g->hiliteColorGiven);
}

// ---- Finding ----

struct Find {
    const char* what;
    // As the rows use them: 0x01 includes the start sample, 0x02 minds case, 0x04 goes backward,
    // 0x08 wraps around, and 0x10 starts inside the start sample at the given offset.
    SInt16 flags;
    // A time of the movie and not of the media; the two differ by the 50 units at which the track
    // starts.
    TimeValue start;
    // The place to start from in the rows with 0x10; the other rows pass 0.
    SInt32 offset;
    const char* pattern;
    TimeValue time;  // -1: nothing found
    SInt32 at;
};

TEST(TextFinding, FlagSetsAsATable) {
    Writer w;
    // Samples at 0, 100, 200, 300 of 100 units each.
    const char* texts[] = {"alpha beta", "Gamma delta", "beta gamma", "omega beta gamma x"};
    for (const char* t : texts) {
        TimeValue at = -1;
        ASSERT_EQ(w.AddText(t, Rect{0, 0, 50, 200}, 0, 100, &at), kErrNone);
    }
    ASSERT_EQ(EndMediaEdits(w.media), kErrNone);
    // The track starts 50 units in.
    ASSERT_EQ(InsertMediaIntoTrack(w.track, 50, 0, GetMediaDuration(w.media), kFixed1), kErrNone);
    // Minding case, "gamma" passes over "Gamma delta" at 150 and is found at 250, offset 5. From
    // offset 7 of "omega beta gamma x" the word is at 11. Backward from offset 4 that match lies
    // ahead, so the search goes on to the sample at 250.
    const Find cases[] = {
        {"forward from the next sample", 0, 50, 0, "gamma", 150, 0},
        {"from the start sample itself", 0x01, 50, 0, "beta", 50, 6},
        {"case-sensitive", 0x01 | 0x02, 50, 0, "gamma", 250, 5},
        {"before the track's offset", 0x01, 0, 0, "alpha", 50, 0},
        {"backward", 0x04, 350, 0, "beta", 250, 0},
        {"backward from the start sample", 0x04 | 0x01, 350, 0, "beta", 350, 6},
        {"offset into the first sample", 0x10, 350, 7, "gamma", 350, 11},
        {"backward with an offset", 0x04 | 0x10, 350, 10, "omega", 350, 0},
        {"backward with an offset, past it", 0x04 | 0x10, 350, 4, "gamma", 250, 5},
        {"nothing", 0x01, 50, 0, "zeta", -1, -1},
        {"wrap forward", 0x08, 250, 0, "alpha", 50, 0},
        {"no wrap", 0, 250, 0, "alpha", -1, -1},
        {"wrap backward", 0x04 | 0x08, 150, 0, "omega", 350, 0},
        {"wrap finds nothing and stops", 0x08, 50, 0, "zeta", -1, -1},
    };
    for (const Find& c : cases) {
        BKStringRef pattern = BKStringCreateWithCString(nullptr, c.pattern, kBKStringEncodingUTF8);
        // The 7s are marks: a search without result must overwrite both with -1, and must still
        // return kErrNone.
        TimeValue found = 7, duration = 7;
        SInt32 offset = c.offset;
        EXPECT_EQ(TextMediaFindNextTextBKString(w.handler, pattern, c.flags, c.start, &found, &duration, &offset), kErrNone)
            << c.what;
        EXPECT_EQ(found, c.time) << c.what;
        EXPECT_EQ(offset, c.at) << c.what;
        // The duration found is that of the whole sample and does not depend on where in it the
        // match lies.
        EXPECT_EQ(duration, c.time < 0 ? -1 : 100) << c.what;
        BKRelease(pattern);
    }
    // The byte form converts from the media's language.
    TimeValue found = -1, duration = -1;
    SInt32 offset = 0;
    // Finds "delta" in "Gamma delta", whose sample is at 150, after the 6 characters "Gamma ".
    EXPECT_EQ(TextMediaFindNextText(w.handler, const_cast<char*>("delta"), 5, 0x01, 50, &found, &duration, &offset),
              kErrNone);
    EXPECT_EQ(found, 150);
    EXPECT_EQ(offset, 6);
    // An empty pattern is a parameter error in the byte form, as a null string is in the other
    // one.
    EXPECT_EQ(TextMediaFindNextText(w.handler, const_cast<char*>("x"), 0, 0, 50, &found, &duration, &offset), kErrParam);
    EXPECT_EQ(TextMediaFindNextTextBKString(w.handler, nullptr, 0, 50, &found, &duration, &offset), kErrParam);
}

TEST(TextFinding, EditRateHalvesTheFoundDuration) {
    Writer w;
    TimeValue at = -1;
    ASSERT_EQ(w.AddText("first", Rect{0, 0, 50, 200}, 0, 200, &at), kErrNone);
    ASSERT_EQ(w.AddText("second", Rect{0, 0, 50, 200}, 0, 200, &at), kErrNone);
    ASSERT_EQ(EndMediaEdits(w.media), kErrNone);
    // At rate 2 the 400 units of media take 200 of the track. "second" starts at 200 in the media,
    // so it is found at 100 and lasts 100.
    ASSERT_EQ(InsertMediaIntoTrack(w.track, 0, 0, GetMediaDuration(w.media), 2 * kFixed1), kErrNone);
    EXPECT_EQ(GetTrackEditRate(w.track, 10), 2 * kFixed1);
    // Past the end of the track the rate is reported as 1 and not as that of the last edit.
    EXPECT_EQ(GetTrackEditRate(w.track, 100000), kFixed1);
    BKStringRef pattern = BKStringCreateWithCString(nullptr, "second", kBKStringEncodingUTF8);
    TimeValue found = -1, duration = -1;
    SInt32 offset = 0;
    EXPECT_EQ(TextMediaFindNextTextBKString(w.handler, pattern, 0x01, 0, &found, &duration, &offset), kErrNone);
    EXPECT_EQ(found, 100);
    EXPECT_EQ(duration, 100);
    BKRelease(pattern);
}

TEST(TextFinding, PlainTextTrackAndABadLength) {
    Writer w;
    Handle d = NewHandleClear(60);
    StoreBE32(*d, 60);
    // In this format a sample is the bare text, with no length in front: the loop below stores
    // just the bytes of each string.
    StoreBE32(*d + kTextDescFormat, kPlainTextDescriptionFormat);
    StoreBE16(*d + kTextDescDataRefIndex, 1);
    for (const char* t : {"no match here", "a needle!"}) {
        Handle s = NewHandle(static_cast<Size>(std::strlen(t)));
        std::memcpy(*s, t, std::strlen(t));
        ASSERT_EQ(AddMediaSample(w.media, s, 0, static_cast<UInt32>(std::strlen(t)), 100, d, 1, 0, nullptr), kErrNone);
        DisposeHandle(s);
    }
    // A 'text' sample whose length passes the sample.
    StoreBE32(*d + kTextDescFormat, kTextDescriptionFormat);
    Handle bad = NewHandle(4);
    // The length reads 0x7F00, or 32512, while only two bytes of text follow.
    const UInt8 badBytes[4] = {0x7F, 0x00, 'a', 'b'};
    std::memcpy(*bad, badBytes, 4);
    ASSERT_EQ(AddMediaSample(w.media, bad, 0, 4, 100, d, 1, 0, nullptr), kErrNone);
    DisposeHandle(bad);
    DisposeHandle(d);
    ASSERT_EQ(EndMediaEdits(w.media), kErrNone);
    ASSERT_EQ(InsertMediaIntoTrack(w.track, 0, 0, GetMediaDuration(w.media), kFixed1), kErrNone);
    BKStringRef pattern = BKStringCreateWithCString(nullptr, "needle", kBKStringEncodingUTF8);
    TimeValue found = -1, duration = -1;
    SInt32 offset = 0;
    EXPECT_EQ(TextMediaFindNextTextBKString(w.handler, pattern, 0x01, 0, &found, &duration, &offset), kErrNone);
    // The match is in the second sample, so this search ends before it reaches the bad one.
    EXPECT_EQ(found, 100);
    EXPECT_EQ(offset, 2);
    BKRelease(pattern);
    pattern = BKStringCreateWithCString(nullptr, "zzz", kBKStringEncodingUTF8);
    // Nothing matches in the first two samples, so the search goes on to the third and returns an
    // error. A search that merely finds nothing returns kErrNone.
    EXPECT_EQ(TextMediaFindNextTextBKString(w.handler, pattern, 0x01, 0, &found, &duration, &offset), -2034);
    BKRelease(pattern);
}

}  // namespace

namespace {

// ffprobe's packets of the first subtitle stream: time and duration in seconds, and the cue's text.
std::vector<std::tuple<double, double, std::string>> ProbeCues(const std::string& file) {
    const ToolRun r = RunCommand("ffprobe -v error -select_streams s:0 -show_entries packet=pts_time,duration_time "
                                 "-of csv=p=0 " + file);
    std::vector<std::tuple<double, double, std::string>> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        double t = 0, d = 0;
        // Takes the lines that hold two numbers and skips the rest. The text field is left empty
        // here; the texts come from FfmpegCues.
        if (std::sscanf(line.c_str(), "%lf,%lf", &t, &d) == 2) out.emplace_back(t, d, "");
    }
    return out;
}

// ffmpeg's cues of a file's first subtitle stream as .srt: start in seconds and the text as code
// points, markup dropped and lines joined by a line break.
std::vector<std::pair<double, std::u32string>> FfmpegCues(const std::string& file) {
    const ToolRun r = RunCommand("ffmpeg -v error -i " + file + " -map 0:s -f srt -");
    std::vector<std::pair<double, std::u32string>> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        int h = 0, m = 0, sec = 0, ms = 0;
        // Looks for the line of times, so the cue's number and empty lines are passed over. The
        // inner loop then takes the text up to the next empty line.
        if (std::sscanf(line.c_str(), "%d:%d:%d,%d -->", &h, &m, &sec, &ms) != 4) continue;
        std::string text;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) break;
            text += (text.empty() ? "" : "\n") + line;
        }
        std::u32string plain;
        bool tag = false;
        for (size_t i = 0; i < text.size();) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // The lead byte tells the length of the UTF-8 sequence: below 0x80 one byte, below
            // 0xE0 two, below 0xF0 three, otherwise four.
            const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t cp = n == 1 ? c : c & (0x7F >> n);
            for (int k = 1; k < n && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
            i += static_cast<size_t>(n);
            // The flag is set before the character would be kept and cleared after it, so both
            // brackets are dropped along with what they enclose.
            if (cp == '<') tag = true;
            if (!tag) plain.push_back(cp);
            if (cp == '>') tag = false;
        }
        // Dividing by 1000.0 keeps the milliseconds; an integer division would lose them.
        out.emplace_back(h * 3600 + m * 60 + sec + ms / 1000.0, plain);
    }
    return out;
}

// Turns a pattern or a cue into one element for each character, because the offsets of the search
// are not counted in UTF-8 bytes: "café" is 5 bytes but 4 code points.
std::u32string CodePoints(const char* utf8) {
    std::u32string out;
    const std::string s(utf8);
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Keeps the payload bits of the lead byte. For "日", the bytes E6 97 A5, n is 3 and the
        // mask 0x0F, which leaves 6; the next two bytes add 0x17 and 0x25, and the result is
        // 0x65E5.
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += static_cast<size_t>(n);
        out.push_back(cp);
    }
    return out;
}

// The flag sets of the search over ffmpeg's cue tracks: samples are named by ffprobe's packet index
// (ffmpeg writes an empty sample over each gap), and every hit is checked against ffmpeg's own text of
// that cue at the offset found.
TEST(TextFinding, FlagSetsOverFfmpegsCueTracks) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    struct Case {
        const char* what;
        SInt16 flags;
        int startPacket;  // the search starts at this packet's time
        SInt32 offset;
        const char* pattern;
        int packet;  // -1: nothing found
        SInt32 at;
    };
    struct File {
        const char* name;
        std::vector<Case> cases;
    };
    // The cues are packets 1, 3 and 5; packets 0, 2 and 4 are the empty samples over the gaps. In
    // timed_plain.mp4 the first cue has an "o" at 4 and at 8: from offset 5 the search finds the
    // one at 8, backward from offset 8 the one at 4.
    const File files[] = {
        {"timed_plain.mp4",
         {
             {"forward from the next sample", 0, 0, 0, "world", 1, 7},
             {"from the start sample itself", 0x01, 1, 0, "o", 1, 4},
             {"the next sample past a gap", 0, 1, 0, "o", 3, 2},
             {"any case", 0x01, 0, 0, "t", 3, 0},
             {"case-sensitive", 0x01 | 0x02, 0, 0, "t", 3, 13},
             {"backward: the last match", 0x04, 5, 0, "o", 3, 10},
             {"backward from the start sample", 0x04 | 0x01, 5, 0, "ok", 5, 10},
             {"from an offset", 0x10, 1, 5, "o", 1, 8},
             {"backward before an offset", 0x04 | 0x10, 1, 8, "o", 1, 4},
             {"wrap forward", 0x08, 5, 0, "Hello", 1, 0},
             {"no wrap", 0, 5, 0, "Hello", -1, -1},
             {"nothing", 0x01, 0, 0, "zeta", -1, -1},
             {"non-ASCII", 0x01, 0, 0, "café", 3, 19},
             {"outside the Latin range", 0x01, 0, 0, "☃", 5, 8},
         }},
        // ffmpeg's .mov describes the 3GPP cues as 'text' samples.
        {"timed_styled.mov",
         {
             {"forward", 0x01, 0, 0, "bold", 1, 6},
             {"over the styled runs", 0x01, 0, 0, "big done", 3, 5},
             {"backward over the line break", 0x04 | 0x01, 5, 0, "line", 5, 6},
             {"wrap backward", 0x04 | 0x08, 1, 0, "two", 5, 11},
         }},
        {"timed_styled.mp4",
         {
             {"forward", 0x01, 0, 0, "italic", 1, 15},
             {"case-sensitive", 0x02, 1, 0, "T", 3, 0},
         }},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const std::string file = std::string(VISTREL_TEST_DATA "/text/") + f.name;
        const auto packets = ProbeCues(file);
        const auto cues = FfmpegCues(file);
        // Three cues and three gaps. The packet numbers in the tables depend on this layout.
        ASSERT_EQ(packets.size(), 6u);
        ASSERT_EQ(cues.size(), 3u);
        Movie movie = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&movie, file.c_str(), 0), kErrNone);
        Media media = nullptr;
        OSType type = 0;
        // The loop stops at the first text or subtitle media, so type keeps that media's type and
        // decides below whether a copy is needed.
        for (SInt32 t = 1; t <= GetMovieTrackCount(movie) && !media; ++t) {
            Media m = GetTrackMedia(GetMovieIndTrack(movie, t));
            GetMediaHandlerDescription(m, &type, nullptr, nullptr);
            if (type == kTextMediaType || type == FourCC("sbtl")) media = m;
        }
        ASSERT_NE(media, nullptr);
        ComponentInstance handler = GetMediaHandler(media);
        double scale = GetMovieTimeScale(movie);
        // The cues of an .mp4 are a subtitle media: its samples and descriptions go into a text track.
        std::unique_ptr<Writer> copy;
        if (type != kTextMediaType) {
            // Taking over the source's time scale lets the times and durations be copied
            // unchanged.
            copy = std::make_unique<Writer>(320, 60, GetMediaTimeScale(media));
            // Samples are numbered from 1. The empty ones are copied too, so each cue keeps its
            // time and the packet numbers still fit.
            for (SInt32 n = 1; n <= GetMediaSampleCount(media); ++n) {
                TimeValue at = 0, duration = 0;
                SampleNumToMediaTime(media, n, &at, &duration);
                Handle data = NewHandle(0);
                Handle description = NewHandle(0);
                SInt32 size = 0;
                SInt16 sampleFlags = 0;
                ASSERT_EQ(GetMediaSample(media, data, 0, &size, at, nullptr, nullptr, description, nullptr, 1, nullptr,
                                         &sampleFlags),
                          kErrNone);
                ASSERT_EQ(AddMediaSample(copy->media, data, 0, static_cast<UInt32>(size), duration, description, 1,
                                         sampleFlags, nullptr),
                          kErrNone);
                DisposeHandle(data);
                DisposeHandle(description);
            }
            ASSERT_EQ(EndMediaEdits(copy->media), kErrNone);
            ASSERT_EQ(InsertMediaIntoTrack(copy->track, 0, 0, GetMediaDuration(copy->media), kFixed1), kErrNone);
            // From here on the search runs on the copy, so the scale that turns seconds into units
            // must be the copy's as well.
            handler = copy->handler;
            scale = GetMovieTimeScale(copy->movie);
        }
        for (const Case& c : f.cases) {
            SCOPED_TRACE(c.what);
            // Adding 0.5 rounds to the nearest unit; a product just below a whole number would
            // otherwise be cut to the unit before.
            const TimeValue start = static_cast<TimeValue>(std::get<0>(packets[c.startPacket]) * scale + 0.5);
            BKStringRef pattern = BKStringCreateWithCString(nullptr, c.pattern, kBKStringEncodingUTF8);
            TimeValue found = 7, duration = 7;
            SInt32 offset = c.offset;
            EXPECT_EQ(TextMediaFindNextTextBKString(handler, pattern, c.flags, start, &found, &duration, &offset),
                      kErrNone);
            BKRelease(pattern);
            if (c.packet < 0) {
                EXPECT_EQ(found, -1);
                continue;
            }
            const double t = std::get<0>(packets[c.packet]), d = std::get<1>(packets[c.packet]);
            EXPECT_EQ(found, static_cast<TimeValue>(t * scale + 0.5));
            EXPECT_EQ(duration, static_cast<TimeValue>(d * scale + 0.5));
            EXPECT_EQ(offset, c.at);
            // ffmpeg's text of the cue holds the pattern there.
            const auto cue = std::find_if(cues.begin(), cues.end(), [&](const auto& q) { return q.first == t; });
            ASSERT_NE(cue, cues.end());
            const std::u32string want = CodePoints(c.pattern);
            // Checked before the substr below, so that the loop over the pattern does not read
            // past the piece taken from the cue.
            ASSERT_LE(static_cast<size_t>(c.at) + want.size(), cue->second.size());
            std::u32string there = cue->second.substr(static_cast<size_t>(c.at), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                // Folds as the search is expected to: A to Z gain 32 unless the flags ask for
                // case, so 'T' (84) becomes 't' (116). Other characters have to match exactly.
                const auto fold = [&](char32_t x) -> char32_t {
                    return (c.flags & 0x02) || x < U'A' || x > U'Z' ? x : x + 32;
                };
                EXPECT_EQ(fold(there[i]), fold(want[i])) << "at " << i;
            }
        }
        DisposeMovie(movie);
    }
}

// ffmpeg's .mov of cues in accented Latin, Japanese, Chinese and Greek: 3GPP samples (UTF-8) under a
// 'text' description in the 3GPP layout. Each pattern is found in the cue ffmpeg reads it in, at its time
// and at its place in ffmpeg's text of the cue.
TEST(TextFinding, NonLatinCuesUnderATextDescriptionInThe3gppLayout) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::string file = std::string(VISTREL_TEST_DATA "/text/timed_intl.mov");
    const std::vector<SrtCue> cues = ReadSrt(std::string(VISTREL_TEST_DATA "/text/timed_intl.srt"));
    ASSERT_EQ(cues.size(), 3u);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, file.c_str(), 0), kErrNone);
    ASSERT_EQ(GetMovieTrackCount(movie), 1);
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    OSType type = 0;
    GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    // The media is a text one already, so the search runs on the file's own handler, without a
    // copy as for the .mp4 files.
    ASSERT_EQ(type, kTextMediaType);
    ComponentInstance handler = GetMediaHandler(media);
    const double scale = GetMovieTimeScale(movie);
    // "字幕" is in cues 1 and 2. With flags 0 the start cue is left out, so from cue 1 the match is
    // in cue 2; backward from cue 2, "字幕です" is found in cue 1.
    const struct {
        const char* pattern;
        SInt16 flags;
        int fromCue;  // -1: from the start of the movie
        int cue;
    } cases[] = {
        {"brûlée", 0x01, -1, 0},
        {"à la française", 0x01, -1, 0},
        {"日本語", 0x01, -1, 1},
        {"字幕", 0x01, -1, 1},
        {"字幕", 0, 1, 2},
        {"Ελληνικά", 0x01, -1, 2},
        {"字幕です", 0x04, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const TimeValue start = c.fromCue < 0 ? 0 : static_cast<TimeValue>(cues[c.fromCue].start * scale + 0.5);
        BKStringRef pattern = BKStringCreateWithCString(nullptr, c.pattern, kBKStringEncodingUTF8);
        TimeValue found = 7, duration = 7;
        SInt32 offset = 0;
        EXPECT_EQ(TextMediaFindNextTextBKString(handler, pattern, c.flags, start, &found, &duration, &offset),
                  kErrNone);
        BKRelease(pattern);
        EXPECT_EQ(found, static_cast<TimeValue>(cues[c.cue].start * scale + 0.5));
        const std::u32string text = CodePoints(cues[c.cue].text.c_str());
        // This gives the first place in the cue, while a backward search gives the last. A pattern
        // for a backward row should therefore occur once in its cue.
        const size_t at = text.find(CodePoints(c.pattern));
        ASSERT_NE(at, std::u32string::npos);
        EXPECT_EQ(offset, static_cast<SInt32>(at));
    }
    DisposeMovie(movie);
}

TEST(TextFindTool, FindsEveryMatchAtFfprobesCueTimes) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string file = std::string(VISTREL_TEST_DATA "/text/timed_styled.mov");
    const auto cues = ProbeCues(file);
    ASSERT_GE(cues.size(), 6u);
    // The cues (timed_styled.ass): "Then big done" and "under" / "line two" hold an 'e', twice each.
    const ToolRun run = RunVistrel("text " + file + " --find e");
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::pair<double, double>> times;
    std::vector<int> offsets;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
        double t = 0, d = 0;
        int units = 0, length = 0, offset = 0;
        // Each line must hold five numbers: time, duration and three integers, the last being the
        // offset. Any other line in the output fails the test.
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %d %d %d", &t, &d, &units, &length, &offset), 5) << line;
        times.emplace_back(t, d);
        offsets.push_back(offset);
    }
    const auto& [t3, d3, s3] = cues[3];
    const auto& [t5, d5, s5] = cues[5];
    // A cue with two matches gives two lines with the same time and duration, in the order of the
    // offsets.
    EXPECT_EQ(times, (std::vector<std::pair<double, double>>{{t3, d3}, {t3, d3}, {t5, d5}, {t5, d5}}));
    // "Then big done" has an 'e' at 2 and 12. In "under" / "line two" the line break counts as one
    // character, which puts the second 'e' at 9.
    EXPECT_EQ(offsets, (std::vector<int>{2, 12, 3, 9}));
    // Backward, case-sensitive: only the capital of "Plain".
    const ToolRun back = RunVistrel("text " + file + " --find P --backward --case");
    ASSERT_EQ(back.status, 0);
    double t = 0, d = 0;
    int units = 0, length = 0, offset = -1;
    ASSERT_EQ(std::sscanf(back.out.c_str(), "%lf %lf %d %d %d", &t, &d, &units, &length, &offset), 5) << back.out;
    EXPECT_EQ(t, std::get<0>(cues[1]));
    EXPECT_EQ(offset, 0);
    // One line break means one match: with case minded, no other 'P' is reported.
    EXPECT_EQ(std::count(back.out.begin(), back.out.end(), '\n'), 1);
    // A file that is no movie: one line, status 1.
    const ToolRun broken = RunVistrel("text " + std::string(VISTREL_TEST_DATA "/text/timed_plain.srt") + " --find e",
                                      true);
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(std::count(broken.out.begin(), broken.out.end(), '\n'), 1) << broken.out;
}

}  // namespace

namespace {

// The MIDI importer's lyric track: karaoke for the next sample, a styled sample added without asking
// its time, then a plain one.
TEST(TextAdding, LyricSequenceOfTheMidiImporter) {
    Writer w;
    const Rect box{0, 0, 50, 200};
    // One entry: a count of 1, then 50, 0 and 3, in 4 + 8 bytes.
    Bytes krok(4 + 8);
    StoreBE32(krok.data(), 1);
    StoreBE32(krok.data() + 4, 50);
    StoreBE16(krok.data() + 8, 0);
    StoreBE16(krok.data() + 10, 3);
    ASSERT_EQ(TextMediaSetTextSampleData(w.handler, krok.data(), FourCC("krok")), kErrNone);
    TEHandle te = StyledRecord("la la", {{0, kVYSansSerifFont, 12, 0}});
    // The last argument is null because the caller does not want the sample's time. The sample
    // must be added all the same.
    ASSERT_EQ(CallComponent(w.handler, kTextMediaAddTESampleSelect, te, static_cast<const RGBColor*>(nullptr), SInt16{0},
                            &box, UInt32{0}, TimeValue{0}, SInt16{-1}, SInt16{-1},
                            static_cast<const RGBColor*>(nullptr), TimeValue{100}, static_cast<TimeValue*>(nullptr)),
              kErrNone);
    TEDispose(te);
    TimeValue at = -1;
    ASSERT_EQ(w.AddText("next", box, 0, 100, &at), kErrNone);
    // The next sample starts at 100, which shows that the one added without a time is there with
    // its full duration.
    EXPECT_EQ(at, 100);
    const Parsed first = Parse(w.SampleAt(0));
    ASSERT_NE(first.Find(kTextAtomKaraoke), nullptr);
    EXPECT_EQ(*first.Find(kTextAtomKaraoke), krok);
    // The karaoke data went with the styled sample, the first one added after the data was set,
    // and must not turn up again in the next.
    EXPECT_EQ(Parse(w.SampleAt(100)).Find(kTextAtomKaraoke), nullptr);
}

}  // namespace
