// Editing the sample shown and its hypertext: the run arithmetic of insertions and deletions, event
// sequences through MediaGetActionsForVYEvent (keys, clicks, command keys, multibyte typing, the
// scrap), and the targets of links and of the whole track with their behaviour styles.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/text/fonts.h"
#include "host/text/scrap.h"
#include "media/text/common/flat_atoms.h"
#include "media/text/text_routines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_sample_bytes.h"

namespace {

using namespace textmedia;
using namespace vistrel::test::textbytes;
using Runs = std::vector<std::pair<UInt32, UInt32>>;

// The handler's component storage holds the text media instance itself, so a test can set fields
// such as editState and actionsEnabled directly and read back what an event changed.
TextMediaInstance* G(ComponentInstance h) { return static_cast<TextMediaInstance*>(GetComponentInstanceStorage(h)); }
// The result points into the block of the currentSample handle. It is good only while that block
// stays in place and the handle is not replaced, so fetch it anew after showing another sample.
TextSampleData* RecordOf(TextMediaInstance* g) { return reinterpret_cast<TextSampleData*>(*g->currentSample); }

// Takes over the container: its bytes are copied out and it is then disposed, so the caller must
// not use it afterwards. This works because the container is itself a handle whose block is the
// serialized form.
Bytes BytesOf(VYAtomContainer c) {
    Handle h = reinterpret_cast<Handle>(c);
    Bytes out(*h, *h + GetHandleSize(h));
    VYDisposeAtomContainer(c);
    return out;
}

// A 'text' description with a white background over the box, black DejaVu Sans of the size.
Bytes TextDescription(Rect box, SInt16 size = 24) {
    const std::string fontName = "DejaVu Sans";
    Bytes d;
    // The fixed part is 59 bytes, counting the name's length byte, and the name follows it. For
    // the 11 letters of "DejaVu Sans" the size word is 70. A field added or dropped below has to
    // change the 59 as well.
    Put32(d, static_cast<UInt32>(59 + fontName.size()));
    Put32(d, kTextDescriptionFormat);
    d.insert(d.end(), 6, 0);
    Put16(d, 1);
    Put32(d, 0);  // display flags
    Put32(d, 0);  // justification
    for (int i = 0; i < 3; ++i) Put16(d, 0xFFFF);
    Put16(d, static_cast<UInt16>(box.top));
    Put16(d, static_cast<UInt16>(box.left));
    Put16(d, static_cast<UInt16>(box.bottom));
    Put16(d, static_cast<UInt16>(box.right));
    Put32(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, static_cast<UInt16>(kVYSansSerifFont));
    d.push_back(0);
    d.push_back(0);
    Put16(d, static_cast<UInt16>(size));
    for (int i = 0; i < 3; ++i) Put16(d, 0);
    // The name is stored as a length byte and then its characters with no terminator, so it can't
    // be longer than 255 bytes.
    d.push_back(static_cast<UInt8>(fontName.size()));
    d.insert(d.end(), fontName.begin(), fontName.end());
    return d;
}

// A movie of one 400 x 60 text track whose samples are laid out and drawn at their times.
class EditMovie {
  public:
    // The order matters: the data reference names the file, the storage creates that file with its
    // movie, and the track and media are built in that movie. The handler and its instance exist
    // only once the media does.
    EditMovie() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(VYNewFileURLDataRef(dir.Join("edit.mov").c_str(), &ref), kErrNone);
        EXPECT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie),
                  kErrNone);
        SetMovieTimeScale(movie, 600);
        track = NewMovieTrack(movie, Long2Fix(400), Long2Fix(60), 0);
        media = NewTrackMedia(track, kTextMediaType, 600, ref, FourCC("url "));
        handler = GetMediaHandler(media);
        g = G(handler);
        const Rect bounds{0, 0, 60, 400};
        EXPECT_EQ(VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        // The clicks of a test are told apart by position, so a large time keeps the delay between
        // them from mattering on a slow machine. The setting is not part of this object, which is
        // why the destructor takes it back.
        VYSetUserDefault("doubleClickTime", "3600");
    }
    // The movie goes first, since it draws into the world and belongs to the open storage; both
    // must outlive it. The storage is still null if its creation failed, hence the check.
    ~EditMovie() {
        VYRemoveUserDefault("doubleClickTime");
        DisposeMovie(movie);
        if (storage) CloseMovieStorage(storage);
        DisposeHandle(ref);
        DisposeGWorld(world);
    }
    // Appends one sample to the media, between the begin and end of an edit session. The default
    // duration of 600 is one second at the media's time scale of 600. The track does not show the
    // sample until Show has inserted the media, so add the samples before the first Show. Both
    // handles stay the caller's and are disposed here.
    void Add(const Bytes& sample, TimeValue duration = 600) {
        Handle d = HandleOf(TextDescription({0, 0, 60, 400}));
        Handle s = HandleOf(sample);
        TimeValue at = -1;
        EXPECT_EQ(BeginMediaEdits(media), kErrNone);
        EXPECT_EQ(AddMediaSample(media, s, 0, static_cast<UInt32>(sample.size()), duration, d, 1, 0, &at), kErrNone);
        EXPECT_EQ(EndMediaEdits(media), kErrNone);
        DisposeHandle(d);
        DisposeHandle(s);
    }
    // Puts the samples in the track and shows the one at t.
    void Show(TimeValue t = 0) {
        // The insertion happens on the first call only and takes the media's duration at that
        // moment. A sample added later would be in the media but not in the track.
        if (!edited) {
            ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1), kErrNone);
            SetMovieGWorld(movie, world, nullptr);
            edited = true;
        }
        SInt32 flags = 0;
        // Idling the handler at time t is what loads the sample and lays it out, so there is no
        // current record before this call. A failed ASSERT leaves Show alone; the test that called
        // it goes on.
        ASSERT_EQ(MediaIdle(handler, t, 0x8, &flags, nullptr), kErrNone);
    }
    // Looks the record up on each call instead of keeping a pointer, so it follows a change of the
    // current sample.
    TextSampleData* R() { return RecordOf(g); }
    // Members are destroyed after the destructor's body has run, so the directory object is still
    // there while the movie file inside it is being closed.
    ScopedTempDir dir;
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance handler = nullptr;
    TextMediaInstance* g = nullptr;
    GWorldPtr world = nullptr;
    bool edited = false;
};

// ---- The record's decompressor input ----

std::string TextOf(const TextSampleData* r) {
    // Gives one char for each UTF-16 unit, with '?' for a unit of 0x80 or more, so offsets in the
    // string match the record's character offsets. Text beyond ASCII has to be compared through
    // UnitsOf.
    std::vector<UniChar> units;
    EXPECT_EQ(TextUnits(r, &units), kErrNone);
    std::string s;
    for (UniChar u : units) s.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    return s;
}
std::vector<UniChar> UnitsOf(const TextSampleData* r) {
    std::vector<UniChar> units;
    TextUnits(r, &units);
    return units;
}
// Reads the runs back from the 'tosd' atom as pairs of first offset and end offset, the end not
// included. A record without that atom gives an empty list, which differs from the single {0, 0}
// run of an emptied text.
Runs RunsOf(const TextSampleData* r) {
    Runs out;
    Size at = 0;
    Handle in = r->decompressorData;
    if (textatoms::FindAtom(in, 0, GetHandleSize(in), FourCC("tosd"), 1, &at) != kErrNone) return out;
    Bytes set(static_cast<size_t>(textatoms::GetAtomDataSize(in, at)));
    textatoms::GetAtomData(in, at, static_cast<Size>(set.size()), set.data());
    const UInt32 n = LoadBE32(set.data() + textstyle::kRunCount);
    // The atom must be exactly the header and the counted runs. An edit that changes the count
    // without resizing the atom, or the other way round, fails here.
    EXPECT_EQ(set.size(), textstyle::kHeaderSize + n * textstyle::kRunBytes);
    for (UInt32 i = 0; i < n; ++i) {
        // Run i starts at the header size plus i run sizes; its first eight bytes are the two
        // big-endian offsets and the rest is style.
        const UInt8* p = set.data() + textstyle::kHeaderSize + i * textstyle::kRunBytes;
        out.emplace_back(LoadBE32(p), LoadBE32(p + 4));
    }
    return out;
}
// Replaces the record's text and runs (each run keeping the first run's style).
void SetInput(TextSampleData* r, const std::string& text, const Runs& runs) {
    // Rewrites the two atoms in place, bypassing the editing code, so that a test can start from
    // any split into runs. The set must already hold at least one run, because its bytes serve as
    // the template for the new ones.
    Handle in = r->decompressorData;
    Size at = 0;
    ASSERT_EQ(textatoms::FindAtom(in, 0, GetHandleSize(in), FourCC("totd"), 1, &at), kErrNone);
    Bytes t;
    // Each char becomes one big-endian 16-bit unit. The cast to UInt8 keeps a char above 0x7F from
    // being sign-extended into a different unit.
    for (char c : text) Put16(t, static_cast<UInt8>(c));
    ASSERT_EQ(textatoms::SetAtomData(in, at, static_cast<Size>(t.size()), t.data()), kErrNone);
    // The search is repeated because the new text may have another length, which moves the atoms
    // behind it and makes the old offset stale.
    ASSERT_EQ(textatoms::FindAtom(in, 0, GetHandleSize(in), FourCC("tosd"), 1, &at), kErrNone);
    Bytes set(static_cast<size_t>(textatoms::GetAtomDataSize(in, at)));
    textatoms::GetAtomData(in, at, static_cast<Size>(set.size()), set.data());
    // The first run is copied out before the set is cut down to its header. Only its two offsets
    // are overwritten below, so the new runs share its style.
    Bytes run(set.begin() + textstyle::kHeaderSize, set.begin() + textstyle::kHeaderSize + textstyle::kRunBytes);
    set.resize(textstyle::kHeaderSize);
    StoreBE32(set.data() + textstyle::kRunCount, static_cast<UInt32>(runs.size()));
    for (const auto& [first, end] : runs) {
        StoreBE32(run.data(), first);
        StoreBE32(run.data() + 4, end);
        set.insert(set.end(), run.begin(), run.end());
    }
    ASSERT_EQ(textatoms::SetAtomData(in, at, static_cast<Size>(set.size()), set.data()), kErrNone);
    // Writing the atoms does not touch the record's own count, and deleteText refuses a record
    // whose count is 0, so the count is brought in line by hand.
    r->characterCount = static_cast<UInt32>(text.size());
}

// ---- Events ----

using Event = std::array<UInt32, 8>;
// Builds the eight-word event that MediaGetActionsForVYEvent takes; words not set here stay 0. The
// array reference of five chars makes the compiler reject a type that is not four characters and a
// terminator.
Event MakeEvent(const char (&type)[5], Point where = {0, 0}, UInt32 character = 0, UInt32 modifiers = 0) {
    Event e{};
    e[0] = 2;
    e[1] = static_cast<UInt32>(type[0]) << 24 | static_cast<UInt32>(type[1]) << 16 | static_cast<UInt32>(type[2]) << 8 | static_cast<UInt32>(type[3]);
    // The vertical coordinate fills the high half and the horizontal one the low half: v 10 and h
    // 20 give 0x000A0014. Going through UInt16 first keeps the sign bits of a negative h out of
    // the half that holds v.
    e[2] = static_cast<UInt32>(static_cast<UInt16>(where.v)) << 16 | static_cast<UInt16>(where.h);
    e[5] = character;
    e[6] = modifiers;
    return e;
}
// What one event gave back. The container belongs to whoever receives the Answer, and the atom is
// a position inside that container, so it means nothing once the container is disposed.
struct Answer {
    VYStatus status;
    VYAtomContainer actions;
    VYAtom atom;
};
// The caller must dispose the returned actions. They stay null when the event leads to no actions,
// while the status can still be kErrNone, so the two have to be checked separately.
Answer Send(EditMovie& m, const Event& e, RefConType target = 0) {
    Answer a{0, nullptr, 0};
    a.status = MediaGetActionsForVYEvent(m.handler, e.data(), target, &a.actions, &a.atom);
    return a;
}
// For tests that look only at the status and the record. The dispose call is also reached with
// null, when an event had no actions.
VYStatus SendAndDrop(EditMovie& m, const Event& e, RefConType target = 0) {
    Answer a = Send(m, e, target);
    VYDisposeAtomContainer(a.actions);
    return a.status;
}

// ---- Run arithmetic ----

TEST(TextEditing, DeleteTextRunArithmetic) {
    // s and e are the selection to delete, the end not included; want and text are the runs and
    // characters that must remain.
    struct Case {
        const char* name;
        Runs runs;
        UInt32 s, e;
        Runs want;
        std::string text;
    };
    // Deleting 2 to 15 from runs ending at 5, 10, 15 and 20 cuts the first to {0, 2}, drops the
    // next two and moves the last down by 13 to {2, 7}. Deleting everything leaves one empty run
    // {0, 0}, so a style remains for text typed later.
    const std::string twenty = "abcdefghijklmnopqrst";
    const Case cases[] = {
        {"the only run exactly", {{0, 20}}, 0, 20, {{0, 0}}, ""},
        {"inside one run", {{0, 20}}, 5, 8, {{0, 17}}, "abcdeijklmnopqrst"},
        {"a whole run of several", {{0, 5}, {5, 10}, {10, 20}}, 5, 10, {{0, 5}, {5, 15}}, "abcdeklmnopqrst"},
        {"inside the first to the end of the third",
         {{0, 5}, {5, 10}, {10, 15}, {15, 20}},
         2,
         15,
         {{0, 2}, {2, 7}},
         "abpqrst"},
        {"from a run's start into the next", {{0, 5}, {5, 10}, {10, 20}}, 5, 12, {{0, 5}, {5, 13}}, "abcdemnopqrst"},
        {"everything across runs", {{0, 5}, {5, 20}}, 0, 20, {{0, 0}}, ""},
    };
    EditMovie m;
    m.Add(Sample(twenty));
    m.Show();
    // One movie serves the whole table, since SetInput restores text and runs before each
    // deletion. That depends on a deletion keeping at least one run: the first case empties the
    // text, and the second still needs a run to copy the style from.
    for (const Case& c : cases) {
        TextSampleData* r = m.R();
        SetInput(r, twenty, c.runs);
        r->selectionStart = c.s;
        r->selectionEnd = c.e;
        ASSERT_EQ(deleteText(m.g, r), kErrNone) << c.name;
        EXPECT_EQ(RunsOf(r), c.want) << c.name;
        EXPECT_EQ(TextOf(r), c.text) << c.name;
        EXPECT_EQ(r->characterCount, c.text.size()) << c.name;
        // The selection collapses to where the deleted range began, which is the insertion point
        // for the next key.
        EXPECT_EQ(r->selectionStart, c.s) << c.name;
        EXPECT_EQ(r->selectionEnd, c.s) << c.name;
    }
}

TEST(TextEditing, DeleteTextWithoutStylesChangesNothing) {
    EditMovie m;
    m.Add(Sample("abcdef"));
    m.Show();
    TextSampleData* r = m.R();
    Handle in = r->decompressorData;
    Size at = 0;
    ASSERT_EQ(textatoms::FindAtom(in, 0, GetHandleSize(in), FourCC("tosd"), 1, &at), kErrNone);
    // The style set goes: the deletion fails and leaves the text as it was.
    const Size atomSize = textatoms::GetAtomDataSize(in, at) + 8;
    // Takes the atom out by sliding what follows it down over it, with its size being the data
    // plus an 8-byte header. The move must come before the handle is shrunk, or the tail would be
    // cut off. The atoms lie side by side with no parent, so no enclosing size needs correcting.
    std::memmove(*in + at, *in + at + atomSize, static_cast<size_t>(GetHandleSize(in) - at - atomSize));
    SetHandleSize(in, GetHandleSize(in) - atomSize);
    r->selectionStart = 1;
    r->selectionEnd = 3;
    // The missing style set has to be noticed before the text is written. Otherwise the characters
    // would be gone while the count and the runs still described them.
    EXPECT_EQ(deleteText(m.g, r), kErrAtomNotFound);
    EXPECT_EQ(TextOf(r), "abcdef");
    EXPECT_EQ(r->characterCount, 6u);
    // With a count of 0 the answer is kErrParam although the style set is still missing, so the
    // count is checked before the atoms are searched.
    r->characterCount = 0;
    EXPECT_EQ(deleteText(m.g, r), kErrParam);
}

TEST(TextEditing, InsertTextGrowsTheRunAndMovesTheLaterOnes) {
    EditMovie m;
    m.Add(Sample("abcdefghij"));
    m.Show();
    TextSampleData* r = m.R();
    // The insertion point lies on the border of two runs. The text joins the run that ends there,
    // so {0, 4} grows to {0, 6} and {4, 10} moves to {6, 12}; typed text thus takes the style of
    // the character before it.
    SetInput(r, "abcdefghij", {{0, 4}, {4, 10}});
    r->selectionStart = r->selectionEnd = 4;
    const UniChar xy[] = {'X', 'Y'};
    // The length is in bytes, not units: 4 bytes are the two characters, and the insertion point
    // moves by 2, from 4 to 6.
    ASSERT_EQ(insertText(m.g, r, xy, 4), kErrNone);
    EXPECT_EQ(TextOf(r), "abcdXYefghij");
    EXPECT_EQ(RunsOf(r), (Runs{{0, 6}, {6, 12}}));
    EXPECT_EQ(r->selectionStart, 6u);
    EXPECT_EQ(r->selectionEnd, 6u);
    // Over 32767 bytes: refused, nothing changed.
    std::vector<UniChar> many(16384, 'z');
    // 16384 units are 32768 bytes, one more than the limit. Both ways into the text have to refuse
    // it, since ReplaceSelectionWith might otherwise delete the selection before the insertion
    // failed.
    EXPECT_EQ(insertText(m.g, r, many.data(), 32768), kErrParam);
    EXPECT_EQ(ReplaceSelectionWith(m.g, many.data(), 32768), kErrParam);
    EXPECT_EQ(TextOf(r), "abcdXYefghij");
}

TEST(TextEditing, TypingIntoASampleWithoutStylesMakesOneRun) {
    EditMovie m;
    m.Add(Sample(""));
    m.Show();
    TextSampleData* r = m.R();
    // Brings the record to the state of having no decompressor input at all. The pointer is
    // cleared after the dispose so that insertText sees a missing input instead of a stale handle,
    // and the count and selection must agree with the empty text.
    DisposeHandle(r->decompressorData);
    r->decompressorData = nullptr;
    r->characterCount = r->selectionStart = r->selectionEnd = 0;
    const UniChar hi[] = {'H', 'i'};
    ASSERT_EQ(insertText(m.g, r, hi, 4), kErrNone);
    EXPECT_EQ(TextOf(r), "Hi");
    // insertText has to create both the text and the style set here, with one run that covers just
    // the new characters.
    EXPECT_EQ(RunsOf(r), (Runs{{0, 2}}));
    EXPECT_EQ(r->characterCount, 2u);
}

// ---- Event sequences ----

struct Step {
    // One event to send and the status it must return. kErrTextEditConsumed says that editing took
    // the event, kErrNone that it did not.
    Event event;
    VYStatus status;
};
// A text with its starting selection, the events to send in order, and the text and selection (ws
// to we) they must leave.
struct Sequence {
    const char* name;
    std::string text;
    UInt32 s, e;  // the selection before
    std::vector<Step> steps;
    std::string want;
    UInt32 ws, we;
};

TEST(TextEditing, KeySequences) {
    // In the replacing case X takes the place of units 1 to 3, giving "aXdef" with the caret at 2,
    // and Y then goes in at 2, giving "aXYdef" with the caret at 3. An arrow key over a selection
    // collapses it without moving further: right from 0 to 2 ends at 2, not 3.
    const Sequence cases[] = {
        {"backspace at 0", "abc", 0, 0, {{MakeEvent("key ", {}, 0x08), kErrTextEditConsumed}}, "abc", 0, 0},
        {"backspace", "abc", 2, 2, {{MakeEvent("key ", {}, 0x08), kErrTextEditConsumed}}, "ac", 1, 1},
        {"backspace over a selection", "abcdef", 1, 4, {{MakeEvent("key ", {}, 0x08), kErrTextEditConsumed}}, "aef",
         1, 1},
        {"typing replaces the selection",
         "abcdef",
         1,
         3,
         {{MakeEvent("key ", {}, 'X'), kErrTextEditConsumed}, {MakeEvent("key ", {}, 'Y'), kErrTextEditConsumed}},
         "aXYdef",
         3,
         3},
        {"an ignored control", "abc", 1, 1, {{MakeEvent("key ", {}, 0x09), kErrNone}}, "abc", 1, 1},
        {"right arrow at the end", "abc", 3, 3, {{MakeEvent("key ", {}, 0x1D), kErrTextEditConsumed}}, "abc", 3, 3},
        {"right arrow collapses to the end", "abc", 0, 2, {{MakeEvent("key ", {}, 0x1D), kErrTextEditConsumed}},
         "abc", 2, 2},
        {"left arrow", "abc", 2, 2, {{MakeEvent("key ", {}, 0x1C), kErrTextEditConsumed}}, "abc", 1, 1},
        {"up arrow at 0", "abc", 0, 2, {{MakeEvent("key ", {}, 0x1E), kErrTextEditConsumed}}, "abc", 0, 0},
        {"command-A", "abcd", 1, 1, {{MakeEvent("key ", {}, 'a', 0x100), kErrTextEditConsumed}}, "abcd", 0, 4},
        {"command-Q is not taken", "abcd", 1, 1, {{MakeEvent("key ", {}, 'q', 0x100), kErrNone}}, "abcd", 1, 1},
    };
    // Each case gets its own movie, so no selection, text or half-typed character is carried over
    // from the one before.
    for (const Sequence& c : cases) {
        EditMovie m;
        m.Add(Sample(c.text));
        m.Show();
        m.g->actionsEnabled = 1;
        // Keys that alter the text need the change flag besides the select flag. The state is set
        // after Show, on the instance, and the selection on the record that Show has made.
        m.g->editState = kTextEditSelect | kTextEditChange;
        m.R()->selectionStart = c.s;
        m.R()->selectionEnd = c.e;
        for (const Step& step : c.steps) EXPECT_EQ(SendAndDrop(m, step.event), step.status) << c.name;
        EXPECT_EQ(TextOf(m.R()), c.want) << c.name;
        EXPECT_EQ(m.R()->selectionStart, c.ws) << c.name;
        EXPECT_EQ(m.R()->selectionEnd, c.we) << c.name;
        // The last run must end where the text ends. An edit that updated the characters but not
        // the runs would pass the checks above and fail here.
        EXPECT_EQ(RunsOf(m.R()).back().second, c.want.size()) << c.name;
    }
}

TEST(TextEditing, WithoutSelectionEditingEventsGoToTheTrackActions) {
    EditMovie m;
    m.Add(Sample("abc"));
    m.Show();
    m.g->actionsEnabled = 1;
    // With no edit flags the key is not consumed and the text stays as it was. The sample carries
    // no event actions either, so the status is plain kErrNone.
    m.g->editState = 0;
    EXPECT_EQ(SendAndDrop(m, MakeEvent("key ", {}, 'x')), kErrNone);
    EXPECT_EQ(TextOf(m.R()), "abc");
}

// Builds the event actions of a whole track: one event atom for each type, holding one action
// atom, which holds the action's number.
Bytes TrackEvents(const std::vector<OSType>& types) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    for (OSType t : types) {
        VYAtom e = 0, a = 0;
        // The event type is stored as the atom's ID, not its type, so a handler finds the actions
        // for 'key ' by asking for the kWiredEvent child with that ID.
        VYInsertChild(c, kParentAtomIsContainer, kWiredEvent, static_cast<VYAtomID>(t), 0, 0, nullptr, &e);
        VYInsertChild(c, e, kWiredAction, 1, 0, 0, nullptr, &a);
        UInt8 be[4];
        // Numbers in an atom container are big-endian, whatever the byte order of the machine.
        StoreBE32(be, kActionMovieGoToEnd);
        VYInsertChild(c, a, kWiredActionWhich, 1, 0, 4, be, nullptr);
    }
    return BytesOf(c);
}

TEST(TextEditing, CommandQReachesTheTracksKeyActions) {
    EditMovie m;
    Bytes atoms;
    // The track's event actions travel as an atom behind the sample's text, so they are found only
    // while this sample is the current one.
    PutAtom(atoms, kTextAtomEvents, TrackEvents({FourCC("key ")}));
    m.Add(Sample("abcd", atoms));
    m.Show();
    m.g->actionsEnabled = 1;
    m.g->editState = kTextEditSelect | kTextEditChange;
    Answer a = Send(m, MakeEvent("key ", {}, 'q', 0x100));
    EXPECT_EQ(a.status, kErrNone);
    ASSERT_NE(a.actions, nullptr);
    VYAtomType type = 0;
    VYAtomID id = 0;
    // The returned atom is the action itself, one level below the event atom, so the caller can
    // run it without searching the container.
    ASSERT_EQ(VYGetAtomTypeAndID(a.actions, a.atom, &type, &id), kErrNone);
    EXPECT_EQ(type, kWiredAction);
    VYDisposeAtomContainer(a.actions);
    // Command-A is consumed by editing, and the track's key actions are still the answer.
    a = Send(m, MakeEvent("key ", {}, 'a', 0x100));
    // In KeySequences the same key returns kErrTextEditConsumed because no track actions exist
    // there. When actions are found the status is kErrNone, so it can't be used to tell whether
    // editing took the key; the selection check below shows that it did.
    EXPECT_EQ(a.status, kErrNone);
    EXPECT_NE(a.actions, nullptr);
    VYDisposeAtomContainer(a.actions);
    EXPECT_EQ(m.R()->selectionEnd, 4u);
}

TEST(TextEditing, FrameActionsOnlyWithActionsEnabled) {
    EditMovie m;
    VYAtomContainer c = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom frame = 0, action = 0;
    // Frame actions hang directly under the container in their own atom type with ID 1, not under
    // a kWiredEvent atom with the event's type as ID.
    VYInsertChild(c, kParentAtomIsContainer, kWiredFrameEvent, 1, 0, 0, nullptr, &frame);
    VYInsertChild(c, frame, kWiredAction, 1, 0, 0, nullptr, &action);
    UInt8 be[4];
    StoreBE32(be, kActionMovieGoToBeginning);
    VYInsertChild(c, action, kWiredActionWhich, 1, 0, 4, be, nullptr);
    Bytes atoms;
    PutAtom(atoms, kTextAtomFrameActions, BytesOf(c));
    m.Add(Sample("abc", atoms));
    m.Show();
    // The same sample and event are tried with actions off and then on. The status is kErrNone
    // both times, so only the container shows whether there is something to run.
    for (bool on : {false, true}) {
        m.g->actionsEnabled = on;
        Answer a = Send(m, MakeEvent("fram"));
        EXPECT_EQ(a.status, kErrNone);
        EXPECT_EQ(a.actions != nullptr, on);
        if (a.actions) {
            VYAtomType type = 0;
            VYAtomID id = 0;
            ASSERT_EQ(VYGetAtomTypeAndID(a.actions, a.atom, &type, &id), kErrNone);
            EXPECT_EQ(type, kWiredAction);
        }
        VYDisposeAtomContainer(a.actions);
    }
}

TEST(TextEditing, CutCopyAndPasteThroughTheScrap) {
    EditMovie m;
    m.Add(Sample("Hello world"));
    m.Show();
    m.g->actionsEnabled = 1;
    m.g->editState = kTextEditSelect | kTextEditChange;
    // The range 6 to 11 is "world". Copying needs a selection but must leave the text alone, which
    // the cut below confirms by leaving " world".
    m.R()->selectionStart = 6;
    m.R()->selectionEnd = 11;
    EXPECT_EQ(SendAndDrop(m, MakeEvent("key ", {}, 'c', 0x100)), kErrTextEditConsumed);
    ScrapRef scrap = nullptr;
    ASSERT_EQ(GetCurrentScrap(&scrap), kErrNone);
    UniChar copied[8] = {};
    // The size goes in as the buffer's capacity, 16 bytes, and comes back as the length of the
    // data: five units, 10 bytes.
    Size size = sizeof copied;
    ASSERT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeUnicode, &size, copied), kErrNone);
    ASSERT_EQ(size, 10);
    EXPECT_EQ(copied[0], 'w');
    EXPECT_EQ(copied[4], 'd');
    // Cut the first word, paste the scrap in its place.
    m.R()->selectionStart = 0;
    m.R()->selectionEnd = 5;
    EXPECT_EQ(SendAndDrop(m, MakeEvent("key ", {}, 'x', 0x100)), kErrTextEditConsumed);
    EXPECT_EQ(TextOf(m.R()), " world");
    ASSERT_EQ(GetCurrentScrap(&scrap), kErrNone);
    // The earlier call overwrote the size with its result, so the full capacity is set again
    // before the next read.
    size = sizeof copied;
    ASSERT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeUnicode, &size, copied), kErrNone);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(copied[0], 'H');
    // After the cut six units remain, so 6 is the end of the text. Pasting "Hello" there gives 11
    // units, still in the single run {0, 11}.
    m.R()->selectionStart = m.R()->selectionEnd = 6;
    EXPECT_EQ(SendAndDrop(m, MakeEvent("key ", {}, 'v', 0x100)), kErrTextEditConsumed);
    EXPECT_EQ(TextOf(m.R()), " worldHello");
    EXPECT_EQ(RunsOf(m.R()), (Runs{{0, 11}}));
    // An empty scrap: the paste is consumed and changes nothing.
    ASSERT_EQ(ClearCurrentScrap(), kErrNone);
    EXPECT_EQ(SendAndDrop(m, MakeEvent("key ", {}, 'v', 0x100)), kErrTextEditConsumed);
    EXPECT_EQ(TextOf(m.R()), " worldHello");
}

TEST(TextEditing, ShiftJISTypingByteByByte) {
    // The script setting decides how typed bytes are turned into characters, so it is in place
    // before the movie is made. The inner block destroys the movie before the setting is removed
    // again.
    VYSetUserDefault(kVYScriptKey, "1");
    {
        EditMovie m;
        m.Add(Sample("ab"));
        m.Show();
        m.g->actionsEnabled = 1;
        m.g->editState = kTextEditSelect | kTextEditChange;
        m.R()->selectionStart = m.R()->selectionEnd = 2;
        // U+3042 HIRAGANA LETTER A is 0x82 0xA0 in Shift-JIS; the first byte waits.
        EXPECT_EQ(SendAndDrop(m, MakeEvent("key ", {}, 0x82)), kErrTextEditConsumed);
        // A lead byte is consumed, but it is kept in the record and adds nothing to the text until
        // its second byte arrives. Treating it as a character of its own would break the pair.
        EXPECT_EQ(m.R()->pendingKeyCount, 1u);
        EXPECT_EQ(UnitsOf(m.R()).size(), 2u);
        EXPECT_EQ(SendAndDrop(m, MakeEvent("key ", {}, 0xA0)), kErrTextEditConsumed);
        EXPECT_EQ(m.R()->pendingKeyCount, 0u);
        // The two bytes become one UTF-16 unit, so the text grows by one and the next key starts
        // with nothing pending.
        EXPECT_EQ(UnitsOf(m.R()), (std::vector<UniChar>{'a', 'b', 0x3042}));
        EXPECT_EQ(SendAndDrop(m, MakeEvent("key ", {}, 'c')), kErrTextEditConsumed);
        EXPECT_EQ(UnitsOf(m.R()), (std::vector<UniChar>{'a', 'b', 0x3042, 'c'}));
        // Lead bytes without end never pass the four pending bytes.
        for (int i = 0; i < 9; ++i) EXPECT_EQ(SendAndDrop(m, MakeEvent("key ", {}, 0x82)), kErrTextEditConsumed);
        EXPECT_LE(m.R()->pendingKeyCount, 4u);
    }
    VYRemoveUserDefault(kVYScriptKey);
}

// The point of the character at an offset: the middle of its caret.
Point PointAt(EditMovie& m, UInt32 offset) {
    // Asks the decompressor for the caret rectangle at the offset and steps 3 pixels right of it,
    // so the point falls on the character and not on the border with the one before. At the end of
    // the text the point lies just past the last letter.
    int32_t at[2] = {static_cast<int32_t>(offset), 0};
    Rect caret{};
    EXPECT_EQ(HitTestDSequenceData(m.R()->sequence, &caret, sizeof caret, Point{0, 0}, at, 0x4000), kErrNone);
    return Point{static_cast<SInt16>((caret.top + caret.bottom) / 2), static_cast<SInt16>(caret.left + 3)};
}

TEST(TextEditing, SecondClicksWithinTheDoubleClickSquare) {
    struct Case {
        SInt16 dh, dv;  // the second point minus the first
        bool word;
    };
    // First point minus second: -5 (5 right or below) and 4 either way are double clicks, +5 is not.
    const Case cases[] = {{5, 0, true}, {0, 5, true}, {-5, 0, false}, {0, -5, false}, {4, 4, true}, {-4, -4, true}};
    // A fresh movie for each offset keeps the previous case's last click from pairing with this
    // case's first one.
    for (const Case& c : cases) {
        EditMovie m;
        m.Add(Sample("Hello world"));
        m.Show();
        m.g->actionsEnabled = 1;
        m.g->editState = kTextEditSelect;
        // Offset 7 is the 'o' of "world", so a double click must select that word, 6 to 11,
        // wherever in the square the second click falls. Clicks return kErrNone even though they
        // change the selection, unlike editing keys.
        const Point first = PointAt(m, 7);
        EXPECT_EQ(SendAndDrop(m, MakeEvent("clik", first)), kErrNone);
        EXPECT_EQ(SendAndDrop(m, MakeEvent("cend", first)), kErrNone);
        // The caret is read back instead of assumed, because a click may settle on either side of
        // the character it hits. What matters is that a single click leaves an empty selection.
        const UInt32 caret = m.R()->selectionStart;
        EXPECT_EQ(m.R()->selectionEnd, caret);
        const Point second{static_cast<SInt16>(first.v + c.dv), static_cast<SInt16>(first.h + c.dh)};
        EXPECT_EQ(SendAndDrop(m, MakeEvent("clik", second)), kErrNone);
        if (c.word) {
            EXPECT_EQ(m.R()->selectionStart, 6u) << c.dh << "," << c.dv;
            EXPECT_EQ(m.R()->selectionEnd, 11u) << c.dh << "," << c.dv;
        } else {
            EXPECT_EQ(m.R()->selectionStart, m.R()->selectionEnd) << c.dh << "," << c.dv;
        }
        // Both kinds of second click leave the mouse tracked, since the button is still down until
        // 'cend' arrives.
        EXPECT_TRUE(m.R()->mouseTracking);
    }
}

TEST(TextEditing, DraggingSelectsFromTheAnchor) {
    EditMovie m;
    m.Add(Sample("Hello world"));
    m.Show();
    m.g->actionsEnabled = 1;
    m.g->editState = kTextEditSelect;
    const Point from = PointAt(m, 6), to = PointAt(m, 2);
    EXPECT_EQ(SendAndDrop(m, MakeEvent("clik", from)), kErrNone);
    // The anchor is where the click settled, which need not be exactly 6, so the checks compare
    // with the recorded value. Dragging left of it makes the anchor the end of the selection and
    // the moving point the start.
    const UInt32 anchor = m.R()->selectionAnchor;
    EXPECT_EQ(SendAndDrop(m, MakeEvent("move", to)), kErrNone);
    EXPECT_LT(m.R()->selectionStart, anchor);
    EXPECT_EQ(m.R()->selectionEnd, anchor);
    EXPECT_EQ(SendAndDrop(m, MakeEvent("cend", to)), kErrNone);
    const UInt32 s = m.R()->selectionStart;
    EXPECT_EQ(SendAndDrop(m, MakeEvent("move", from)), kErrNone);  // not tracking: no change
    EXPECT_EQ(m.R()->selectionStart, s);
}

// ---- Hypertext targets ----

// A 'wtxt' of links (start, end, beha words 2-5 or none) with behaviour styles of faces 1, 2, 4, 8.
Bytes Links(const std::vector<std::tuple<UInt32, UInt32, std::vector<SInt32>>>& links, UInt32 flags = 0,
            bool styles = false) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom wtxt = 0;
    VYInsertChild(c, kParentAtomIsContainer, kTextAtomWiredText, 1, 0, 0, nullptr, &wtxt);
    // One buffer of five 32-bit words is reused for every value, which works because an insertion
    // copies the bytes before they are overwritten.
    UInt8 be[20];
    for (size_t i = 0; i < links.size(); ++i) {
        VYAtom item = 0;
        // Links are numbered from 1 in the order given, and that ID is the number that comes back
        // in the last word of a link's target.
        VYInsertChild(c, wtxt, kWiredTextItem, static_cast<VYAtomID>(i + 1), 0, 0, nullptr, &item);
        StoreBE32(be, std::get<0>(links[i]));
        VYInsertChild(c, item, kWiredTextStart, 1, 0, 4, be, nullptr);
        StoreBE32(be, std::get<1>(links[i]));
        VYInsertChild(c, item, kWiredTextEnd, 1, 0, 4, be, nullptr);
        for (OSType t : {FourCC("clik"), FourCC("exit")}) {
            VYAtom e = 0, a = 0;
            VYInsertChild(c, item, kWiredEvent, static_cast<VYAtomID>(t), 0, 0, nullptr, &e);
            VYInsertChild(c, e, kWiredAction, 1, 0, 0, nullptr, &a);
            StoreBE32(be, kActionMovieGoToEnd);
            VYInsertChild(c, a, kWiredActionWhich, 1, 0, 4, be, nullptr);
        }
        const auto& words = std::get<2>(links[i]);
        if (!words.empty()) {
            StoreBE32(be, 0);
            // The first word stays 0 and the four given ones fill bytes 4 to 19, so a list that is
            // not empty must hold at least four numbers. They are the styles for normal, inside,
            // pressed, and left while pressed.
            for (int k = 0; k < 4; ++k) StoreBE32(be + 4 + 4 * k, static_cast<UInt32>(words[static_cast<size_t>(k)]));
            VYInsertChild(c, item, FourCC("beha"), 1, 0, 20, be, nullptr);
        }
    }
    if (styles) {
        VYAtom bstl = 0;
        VYInsertChild(c, wtxt, FourCC("bstl"), 1, 0, 0, nullptr, &bstl);
        // The 'beha' words count these styles from 1, so style 1 has face 1, style 2 face 2, style
        // 3 face 4 and style 4 face 0x20. The faces differ, which lets a test tell from the face
        // alone which style was applied.
        for (UInt32 face : {1u, 2u, 4u, 0x20u}) {
            VYAtom style = 0;
            VYInsertChild(c, bstl, FourCC("styl"), 0, 0, 0, nullptr, &style);
            StoreBE32(be, face);
            VYInsertChild(c, style, FourCC("hfac"), 1, 0, 4, be, nullptr);
            const UInt8 colour[6] = {0, 0, 0, 0, 0, 0};
            VYInsertChild(c, style, FourCC("hcol"), 1, 0, 6, colour, nullptr);
        }
        StoreBE32(be, flags);
        VYInsertChild(c, wtxt, FourCC("bflg"), 1, 0, 4, be, nullptr);
    }
    return BytesOf(c);
}

// The four words of a target. For a link, number is its sample, index is -1 for the current sample
// or a position among the other samples, and link is the link's ID. For the whole track, number is
// -1 and link is the track's token.
struct TargetWords {
    OSType tag;
    SInt32 number, index;
    UInt32 link;
};
// A target value is a handle to 16 bytes, four big-endian words. The handle is read without a
// check, so a target of 0 must be ruled out first.
TargetWords WordsOf(RefConType t) {
    Handle h = reinterpret_cast<Handle>(t);
    const UInt8* p = reinterpret_cast<const UInt8*>(*h);
    return {LoadBE32(p), LoadBES32(p + 4), LoadBES32(p + 8), LoadBE32(p + 12)};
}

// The face bits of the run holding the offset.
UInt32 FaceAt(const TextSampleData* r, UInt32 offset) {
    Handle in = r->decompressorData;
    Size at = 0;
    EXPECT_EQ(textatoms::FindAtom(in, 0, GetHandleSize(in), FourCC("tosd"), 1, &at), kErrNone);
    Bytes set(static_cast<size_t>(textatoms::GetAtomDataSize(in, at)));
    textatoms::GetAtomData(in, at, static_cast<Size>(set.size()), set.data());
    const UInt32 n = LoadBE32(set.data() + textstyle::kRunCount);
    for (UInt32 i = 0; i < n; ++i) {
        // A run holds the offsets from its first up to but not including its end, so an offset on
        // a border belongs to the later run. Bold is stored apart from the other faces, and the
        // two are joined to give one set of bits.
        const UInt8* p = set.data() + textstyle::kHeaderSize + i * textstyle::kRunBytes;
        if (LoadBE32(p) <= offset && offset < LoadBE32(p + 4))
            return LoadBE16(p + textstyle::kRunBold) | LoadBE16(p + textstyle::kRunFace);
    }
    // No run covers the offset. The value matches none of the faces the tests expect, so the
    // comparison fails visibly.
    return 0xFFFF;
}

TEST(TextHypertext, HitTestsGiveLinksTheWholeTrackOrNone) {
    EditMovie m;
    Bytes atoms;
    PutAtom(atoms, kTextAtomWiredText, Links({{0, 5, {}}, {6, 11, {}}}));
    m.Add(Sample("Hello world plain", atoms));
    m.Show();
    struct Case {
        bool actions;
        UInt16 editState;
        UInt32 offset;
        SInt32 wantLink;  // 0: the whole track; -1: none
    };
    // Links are found even with actions and editing both off, as offset 8 shows in the last case.
    // Plain text, offset 14, gives the whole track only if actions are enabled and the select flag
    // is set; with either one missing there is no target.
    const Case cases[] = {
        {true, kTextEditSelect, 8, 2}, {true, kTextEditSelect, 1, 1}, {true, kTextEditSelect, 14, 0},
        {true, 0, 14, -1},             {false, kTextEditSelect, 14, -1}, {false, 0, 8, 2},
    };
    for (const Case& c : cases) {
        m.g->actionsEnabled = c.actions;
        m.g->editState = c.editState;
        RefConType t = 0;
        ASSERT_EQ(MediaHitTestForTargetRefCon(m.handler, 0, PointAt(m, c.offset), &t), kErrNone);
        // No target is reported as 0 with status kErrNone. There is nothing to read or dispose, so
        // the rest of the checks are skipped.
        if (c.wantLink < 0) {
            EXPECT_EQ(t, 0u) << c.offset;
            continue;
        }
        ASSERT_NE(t, 0u) << c.offset;
        const TargetWords w = WordsOf(t);
        EXPECT_EQ(w.tag, FourCC("teXt"));
        if (c.wantLink == 0) {
            EXPECT_EQ(w.number, -1);
            EXPECT_EQ(w.link, VYGetTrackToken(m.track));
        } else {
            EXPECT_EQ(w.number, m.R()->sampleNumber);
            EXPECT_EQ(w.index, -1);
            EXPECT_EQ(w.link, static_cast<UInt32>(c.wantLink));
        }
        Boolean hit = false;
        EXPECT_EQ(MediaHitTestTargetRefCon(m.handler, t, 0, PointAt(m, c.offset), &hit), kErrNone);
        EXPECT_TRUE(hit);
        // Offset 1 lies in link 1. The target of link 2 must miss there, so a hit depends on the
        // link and not just on some link being under the point.
        if (c.wantLink == 2) {
            EXPECT_EQ(MediaHitTestTargetRefCon(m.handler, t, 0, PointAt(m, 1), &hit), kErrNone);
            EXPECT_FALSE(hit);
        }
        // Each hit test that finds something makes a new target, which the caller must give back
        // through the handler.
        EXPECT_EQ(MediaDisposeTargetRefCon(m.handler, t), kErrNone);
    }
    EXPECT_EQ(MediaHitTestForTargetRefCon(m.handler, 0, Point{1, 1}, nullptr), kErrParam);
}

TEST(TextHypertext, TargetsCompareNavigateAndAreChecked) {
    EditMovie m;
    m.Add(Sample("abc"));
    m.Show();
    // Makes a target by hand in the layout that WordsOf reads. The test owns the handle, which
    // lets it build values that the handler would not hand out itself.
    const auto make = [](std::vector<UInt32> words) {
        Handle h = NewHandle(16);
        for (size_t i = 0; i < 4; ++i) StoreBE32(reinterpret_cast<UInt8*>(*h) + 4 * i, words[i]);
        return reinterpret_cast<RefConType>(h);
    };
    const UInt32 n = static_cast<UInt32>(m.R()->sampleNumber);
    const RefConType byCurrent = make({FourCC("teXt"), n, 0xFFFFFFFF, 2});
    const RefConType byIndex = make({FourCC("teXt"), n, 0, 2});
    const RefConType other = make({FourCC("teXt"), n, 0xFFFFFFFF, 1});
    const RefConType foreign = make({FourCC("sprt"), n, 0xFFFFFFFF, 2});
    Boolean equal = false;
    // The two targets differ only in the index word, -1 against 0, and still count as equal, while
    // a different link number makes them unequal.
    EXPECT_EQ(MediaTargetRefConsEqual(m.handler, byCurrent, byIndex, &equal), kErrNone);
    EXPECT_TRUE(equal);
    EXPECT_EQ(MediaTargetRefConsEqual(m.handler, byCurrent, other, &equal), kErrNone);
    EXPECT_FALSE(equal);
    EXPECT_EQ(MediaTargetRefConsEqual(m.handler, byCurrent, foreign, &equal), kErrParam);
    // A target of 0 is valid and simply equals no link. A foreign tag, by contrast, is an error.
    EXPECT_EQ(MediaTargetRefConsEqual(m.handler, byCurrent, 0, &equal), kErrNone);
    EXPECT_FALSE(equal);
    // The refusal leaves the handle alone, so the test frees it itself at the end.
    EXPECT_EQ(MediaDisposeTargetRefCon(m.handler, foreign), kErrParam);
    EXPECT_EQ(MediaDisposeTargetRefCon(m.handler, 0), kErrNone);
    // Values that are no handle of ours, and an emptied one, are refused before they are read.
    UInt32 notAHandle[4] = {FourCC("teXt"), n, 0xFFFFFFFF, 2};
    // The words behind this address are those of a proper target; only the handle is missing.
    // Looking at the tag is therefore not enough: the value must be recognised as a handle before
    // it is followed.
    const RefConType stray = reinterpret_cast<RefConType>(&notAHandle);
    Handle emptied = NewHandle(16);
    EmptyHandle(emptied);
    for (RefConType bad : {stray, reinterpret_cast<RefConType>(emptied), RefConType{0x1234}}) {
        EXPECT_EQ(MediaDisposeTargetRefCon(m.handler, bad), kErrParam);
        EXPECT_EQ(MediaTargetRefConsEqual(m.handler, bad, byCurrent, &equal), kErrParam);
        Boolean hit = true;
        EXPECT_EQ(MediaHitTestTargetRefCon(m.handler, bad, 0, Point{1, 1}, &hit), kErrParam);
        EXPECT_EQ(SendAndDrop(m, MakeEvent("clik"), bad), kErrParam);
        // Navigation writes its result through the pointer, so a copy is passed and the loop's own
        // value stays unchanged.
        RefConType walk = bad;
        EXPECT_EQ(MediaNavigateTargetRefCon(m.handler, 0, &walk), kErrParam);
    }
    DisposeHandle(emptied);
    // Navigation: none, the track, none.
    RefConType t = 0;
    ASSERT_EQ(MediaNavigateTargetRefCon(m.handler, 0, &t), kErrNone);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(WordsOf(t).link, VYGetTrackToken(m.track));
    // Navigation replaces the value without disposing the old target, so the old one is kept here
    // to be freed afterwards.
    RefConType held = t;
    ASSERT_EQ(MediaNavigateTargetRefCon(m.handler, 1, &t), kErrNone);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(MediaDisposeTargetRefCon(m.handler, held), kErrNone);
    t = other;
    ASSERT_EQ(MediaNavigateTargetRefCon(m.handler, 0, &t), kErrNone);
    EXPECT_NE(t, other);
    EXPECT_EQ(MediaDisposeTargetRefCon(m.handler, t), kErrNone);
    t = other;
    // An unknown direction is an error and also clears the target to 0. The handle stays reachable
    // through other, which is disposed below.
    EXPECT_EQ(MediaNavigateTargetRefCon(m.handler, 2, &t), kErrParam);
    EXPECT_EQ(t, 0u);
    // Key focus properties.
    m.g->editState = 3;
    UInt8 focusable = 0;
    EXPECT_EQ(MediaRefConGetProperty(m.handler, byCurrent, 1, &focusable), kErrNone);
    EXPECT_EQ(focusable, 3);
    EXPECT_EQ(MediaRefConGetProperty(m.handler, byCurrent, 2, &focusable), kErrParam);
    // The pointer itself is the value: non-null gives the focus and null takes it away. It is not
    // an address to read from.
    EXPECT_EQ(MediaRefConSetProperty(m.handler, byCurrent, 2, reinterpret_cast<void*>(1)), kErrNone);
    EXPECT_TRUE(m.R()->hasFocus);
    EXPECT_EQ(MediaRefConSetProperty(m.handler, byCurrent, 2, nullptr), kErrNone);
    EXPECT_FALSE(m.R()->hasFocus);
    EXPECT_EQ(MediaRefConSetProperty(m.handler, byCurrent, 1, nullptr), kErrParam);
    // These three carry the right tag, so the handler frees them. The foreign one was refused
    // above and goes back through the memory manager directly.
    for (RefConType r : {byCurrent, byIndex, other}) EXPECT_EQ(MediaDisposeTargetRefCon(m.handler, r), kErrNone);
    DisposeHandle(reinterpret_cast<Handle>(foreign));
}

TEST(TextHypertext, LinkEventsGiveTheirActionsAndBehaviourStyles) {
    EditMovie m;
    Bytes atoms;
    // Link 1: normal style 1 (bold), inside 2 (italic), pressed 3 (underline), left while pressed 4.
    PutAtom(atoms, kTextAtomWiredText, Links({{0, 5, {1, 2, 3, 4}}, {6, 11, {}}}, 0, true));
    m.Add(Sample("Hello world", atoms));
    m.Show();
    m.g->actionsEnabled = 1;
    RefConType link = 0;
    ASSERT_EQ(MediaHitTestForTargetRefCon(m.handler, 0, PointAt(m, 1), &link), kErrNone);
    ASSERT_NE(link, 0u);
    ASSERT_EQ(WordsOf(link).link, 1u);
    struct Step {
        const char type[5];
        bool actions;
        UInt32 face;
    };
    // The steps share one movie and depend on their order, since the style follows from whether
    // the link is pressed and whether the mouse is inside. Leaving while pressed picks the last
    // 'beha' word, 4, the fourth style, whose face is 0x20; leaving after the release picks word
    // 1, face 1.
    const Step steps[] = {
        {"entr", true, 2},    // inside: an empty container for the style change
        {"clik", true, 4},    // the link's 'clik' actions, pressed
        {"exit", true, 0x20}, // left while pressed: word 5
        {"entr", true, 4},    // back in while pressed: word 4
        {"cend", true, 4},    // released inside: the pressed style stays
        {"exit", true, 1},    // left: word 2
    };
    for (const Step& s : steps) {
        // The same point inside the link is sent for each step, also for 'exit'. The event type
        // decides the change of state, not the position.
        Answer a = Send(m, MakeEvent(s.type, PointAt(m, 1)), link);
        EXPECT_EQ(a.status, kErrNone) << s.type;
        EXPECT_EQ(a.actions != nullptr, s.actions) << s.type;
        VYDisposeAtomContainer(a.actions);
        EXPECT_EQ(FaceAt(m.R(), 2), s.face) << s.type;
    }
    // 'fram' with actions off: nothing; any other event without a target: -50.
    m.g->actionsEnabled = 0;
    Answer a = Send(m, MakeEvent("fram"), 0);
    EXPECT_EQ(a.status, kErrNone);
    EXPECT_EQ(a.actions, nullptr);
    EXPECT_EQ(SendAndDrop(m, MakeEvent("clik"), 0), kErrParam);
    // A link of a sample no longer held.
    Handle h = reinterpret_cast<Handle>(link);
    // Overwrites the sample number at byte 4 and leaves tag and link as they were. The event is
    // refused because no such sample is held, yet the target can still be disposed, as that does
    // not depend on the sample.
    StoreBE32(reinterpret_cast<UInt8*>(*h) + 4, 9999);
    m.g->actionsEnabled = 1;
    EXPECT_EQ(SendAndDrop(m, MakeEvent("clik"), link), kErrParam);
    EXPECT_EQ(MediaDisposeTargetRefCon(m.handler, link), kErrNone);
}

// Records drawn beside the current one (as continuous scrolling keeps them), made from samples.
void SetOtherSamples(EditMovie& m, const std::vector<Bytes>& samples) {
    // The list is a 4-byte count in the machine's own byte order followed by the record handles.
    // The instance must not have a list yet, since the field is overwritten without disposing an
    // earlier one.
    Handle list = NewHandle(static_cast<Size>(4 + samples.size() * sizeof(Handle)));
    const SInt32 count = static_cast<SInt32>(samples.size());
    std::memcpy(*list, &count, 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The record is cleared so that the fields the extraction leaves alone start as zero or
        // null.
        Handle record = NewHandleClear(sizeof(TextSampleData));
        Handle data = HandleOf(samples[i]);
        ASSERT_EQ(ExtractOtherSample(m.g, reinterpret_cast<TextSampleData*>(*record), data,
                                     static_cast<Size>(samples[i].size())),
                  kErrNone);
        // Numbers from 10 up keep these records apart from the current sample, so a target's
        // number shows which record it came from.
        reinterpret_cast<TextSampleData*>(*record)->sampleNumber = static_cast<SInt32>(i + 10);
        DisposeHandle(data);
        // The handles start at byte 4, which need not be aligned for a pointer, so they are copied
        // as bytes and not stored through a handle pointer.
        std::memcpy(*list + 4 + i * sizeof(Handle), &record, sizeof record);
    }
    // From here on the instance holds the list and its records; the test does not dispose them.
    m.g->otherSamples = list;
}

TEST(TextHypertext, TheFirstOtherSampleUnderThePointEndsTheSearch) {
    struct Case {
        std::vector<Bytes> others;
        SInt32 wantLink;  // 0: the whole track
        SInt32 wantIndex;
    };
    Bytes linked;
    // The link covers units 0 to 20, the full length of "linked linked linked", so a point on that
    // text hits it wherever it falls.
    PutAtom(linked, kTextAtomWiredText, Links({{0, 20, {}}}));
    const Case cases[] = {
        // Plain text of the first other sample lies under the point: no link, though the second has one.
        {{Sample("plain plain plain plain"), Sample("linked linked linked", linked)}, 0, -1},
        {{Sample("linked linked linked", linked), Sample("plain plain plain plain")}, 1, 0},
    };
    for (const Case& c : cases) {
        EditMovie m;
        m.Add(Sample("ab"));
        m.Show();
        m.g->actionsEnabled = 1;
        // The whole-track target needs both actions and the select flag. Without them the
        // plain-text case would give no target at all, and the two outcomes could not be compared
        // as they are here.
        m.g->editState = kTextEditSelect;
        SetOtherSamples(m, c.others);
        // Past the current sample's two letters, on the others' text.
        const Point p = PointAt(m, 2);
        // PointAt gives the end of "ab"; 60 pixels further right the current sample has no text,
        // so only the other samples can answer.
        const Point far{p.v, static_cast<SInt16>(p.h + 60)};
        RefConType t = 0;
        ASSERT_EQ(MediaHitTestForTargetRefCon(m.handler, 0, far, &t), kErrNone);
        ASSERT_NE(t, 0u);
        const TargetWords w = WordsOf(t);
        if (c.wantLink == 0) {
            EXPECT_EQ(w.link, VYGetTrackToken(m.track));
            EXPECT_EQ(w.number, -1);
        } else {
            EXPECT_EQ(w.link, static_cast<UInt32>(c.wantLink));
            // The index is the record's position in the list, 0 for the first, and the number is
            // that record's own 10. The hit test below must use this index to look in the other
            // sample, as the current one has no links.
            EXPECT_EQ(w.index, c.wantIndex);
            EXPECT_EQ(w.number, 10);
            Boolean hit = false;
            EXPECT_EQ(MediaHitTestTargetRefCon(m.handler, t, 0, far, &hit), kErrNone);
            EXPECT_TRUE(hit);
        }
        EXPECT_EQ(MediaDisposeTargetRefCon(m.handler, t), kErrNone);
    }
}

}  // namespace
