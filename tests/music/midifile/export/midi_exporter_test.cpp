// The MIDI exporter component: music tracks of movies exported through 'spit' 'Midi' and read back by
// python3-mido: the import fixtures round trip through the importer; edits over the whole media,
// starting inside a note, empty, at rate 2, and two descriptions; the track choice; handle, file and
// data-reference outputs; note-offs still pending at the end; progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/components/components.h"
#include "host/files/aliases.h"
#include "host/files/classic_files.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieexport_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "music/common/event_walker.h"
#include "music/common/music_events.h"
#include "music/midifile/export/midi_exporter.h"
#include "music/midifile/import/midi_importer.h"
#include "tests/music/midifile/export/smf_export_fixtures.h"
#include "tests/music/midifile/export/tune_movies.h"

namespace {

using namespace smf_export_test;

// Opens the exporter by type, subtype and manufacturer; the two zeros leave flags out of the
// search. The checks are EXPECT because gtest's ASSERT macros need a function returning void, so
// after a failed check this goes on and may return null. The caller owns the instance and closes
// it.
ComponentInstance OpenExporter() {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    ComponentDescription d{kMovieExportType, kVYMIDIExporterSubType, kVYMusicManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    EXPECT_NE(c, nullptr);
    ComponentInstance ci = nullptr;
    // A failed search has already been reported above; the test keeps OpenAComponent from being
    // given a null component.
    if (c) {
        EXPECT_EQ(OpenAComponent(c, &ci), kErrNone);
    }
    return ci;
}

// Exports through an instance opened just for this call, so no exporter state passes from one
// export to the next. A null track leaves the choice to the exporter, and with the two zeros at
// the end the whole movie comes out. Tests of a refused export pass the error as want and ignore
// the bytes.
Bytes ExportToHandle(Movie movie, Track track, VYStatus want = kErrNone) {
    ComponentInstance ci = OpenExporter();
    Handle out = NewHandle(5);  // emptied by the export
    EXPECT_EQ(MovieExportToHandle(ci, out, movie, track, 0, 0), want);
    // The bytes are copied out before the handle that holds them is disposed.
    Bytes b = HandleBytes(out);
    DisposeHandle(out);
    CloseComponent(ci);
    return b;
}

// "TICK on|off CHANNEL PITCH [VELOCITY]" of each note message mido read.
Lines Notes(const Bytes& file) {
    Lines out;
    // An event is its tick, a space, then the message in hex. "120 903c00" splits into tick 120
    // and 903c00: status 9, channel nibble 0, pitch 0x3c, velocity 0, which gives "120 off 1 60".
    for (const std::string& e : Events(MidoLines(file))) {
        const size_t space = e.find(' ');
        const std::string hex = e.substr(space + 1);
        // Only three-byte messages with status 9 pass, so program changes, controllers and meta
        // events drop out. A note-off written with status 8 would drop out too: the expected "off"
        // lines hold only if the exporter writes note-offs as note-ons of velocity 0.
        if (hex.size() != 6 || hex[0] != '9') continue;
        const int pitch = std::stoi(hex.substr(2, 2), nullptr, 16), velocity = std::stoi(hex.substr(4), nullptr, 16);
        // Channels are counted from 1 here, one above the nibble in the file. The velocity is
        // added to note-ons only, as it is 0 for every "off".
        out.push_back(e.substr(0, space) + (velocity ? " on " : " off ") + std::to_string(std::stoi(hex.substr(1, 1), nullptr, 16) + 1) +
                      " " + std::to_string(pitch) + (velocity ? " " + std::to_string(velocity) : ""));
    }
    return out;
}

class MIDIExporter : public ::testing::Test {
  protected:
    // Skipping belongs in SetUp because the tests read their exports back through mido; without it
    // they would fail for a reason that has nothing to do with the exporter.
    void SetUp() override { REQUIRE_OR_SKIP(MidoHere(), "no python3-mido for /usr/bin/python3"); }
};

// Notes at 0 (300 long) and 300 (150 long), a volume at 0, ending at 600.
const Words kTune = Tune({{'c', 1, 7, 0x5000, 0},
                          {'k', 1, 5, 77, 0},
                          {'n', 1, 60, 100, 300},
                          {'r', 0, 300, 0, 0},
                          {'n', 1, 64, 90, 150},
                          {'r', 0, 300, 0, 0}});

TEST_F(MIDIExporter, EditsPlaceEveryEventInExportTime) {
    struct Case {
        const char* what;
        // Each edit is a media start, a media duration and an optional rate; a start of -1 makes
        // it empty.
        std::vector<Edit> edits;
        Lines notes;
        const char* end;  // the end of track's tick
    };
    // Media times are in 600 units a second and a tick is 2.5 of them, so the note at 300 lasting
    // 150 runs from tick 120 to 180. Started at 150, the same edit moves it to (300 - 150) / 2.5 =
    // 60 and leaves the first note 150 units, or 60 ticks. At rate 2, 600 media units take 300 of
    // movie time, so the end falls at 120.
    const std::vector<Case> cases = {
        {"one edit over the whole media", {{0, 600}}, {"0 on 1 60 100", "120 off 1 60", "120 on 1 64 90", "180 off 1 64"}, "240"},
        {"an edit starting inside a note: its note-on at the edit's start, off at its own end",
         {{150, 450}}, {"0 on 1 60 100", "60 off 1 60", "60 on 1 64 90", "120 off 1 64"}, "180"},
        {"an empty edit first advances the time only", {{-1, 600}, {0, 600}},
         {"240 on 1 60 100", "360 off 1 60", "360 on 1 64 90", "420 off 1 64"}, "480"},
        {"rate 2 halves durations and gaps", {{0, 600, 0x20000}},
         {"0 on 1 60 100", "60 off 1 60", "60 on 1 64 90", "90 off 1 64"}, "120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TuneMovie m({Parts({{1, 1}})}, {{kTune, 600, 0}}, c.edits);
        const Bytes file = ExportToHandle(m.movie, nullptr);
        ExpectMidicsvReads(file);
        EXPECT_EQ(Notes(file), c.notes);
        const Lines events = Events(MidoLines(file));
        // Stops the test here if nothing was read, since back() on an empty vector is undefined.
        ASSERT_FALSE(events.empty());
        // The end of track must include the closing rest: in the first case the last note-off is
        // at 180 but the track ends at 240. The space at the end of the string is part of the line
        // being compared.
        EXPECT_EQ(events.back(), std::string(c.end) + " meta end_of_track ");
    }
}

TEST_F(MIDIExporter, TheStateAtAnEditStartIsWrittenThere) {
    // Knobs are not written to the file; the volume in force is, at the edit's start.
    TuneMovie m({Parts({{1, 1}})}, {{kTune, 600, 0}}, {{150, 450}});
    // The volume event is at media time 0, before the edit's start at 150, so the exporter has to
    // take account of events ahead of the edit to know the value in force.
    const Bytes file = ExportToHandle(m.movie, nullptr);
    const Lines volume = Matching(Events(MidoLines(file)), "b007");
    // The tune's volume 0x5000 comes out as its high byte, 0x50, in controller 7 of the first
    // channel. A single line is expected, so the value may not be written twice.
    EXPECT_EQ(volume, (Lines{"0 b00750"}));
}

TEST_F(MIDIExporter, ASecondDescriptionsPartsTakeNumbersAboveTheFirsts) {
    // Both descriptions call their part 1; the second's becomes part 2 and takes the next channel.
    const Words first = Tune({{'n', 1, 60, 100, 60}, {'r', 0, 120, 0, 0}});
    const Words second = Tune({{'n', 1, 67, 100, 60}, {'r', 0, 120, 0, 0}});
    // The one edit of 240 spans both samples, and the last number of each sample picks its
    // description, counted from 0.
    TuneMovie m({Parts({{1, 1}}), Parts({{1, 41}})}, {{first, 120, 0}, {second, 120, 1}}, {{0, 240}});
    const Bytes file = ExportToHandle(m.movie, nullptr);
    ExpectMidicsvReads(file);
    // The second sample starts 120 units in, at tick 48, and its note of 60 units ends 24 ticks
    // later at 72.
    EXPECT_EQ(Notes(file), (Lines{"0 on 1 60 100", "24 off 1 60", "48 on 2 67 100", "72 off 2 67"}));
    // Both program changes stand at tick 0, though the second part first plays at 48. Programs
    // count from 0 in the file: instrument 41 is written as 40, or 0x28, on channel nibble 1.
    EXPECT_EQ(Matching(Events(MidoLines(file)), "c"), (Lines{"0 c000", "0 c128"}));
}

TEST_F(MIDIExporter, NoteOffsStillPendingAtTheEndAreWrittenAtTheEnd) {
    // The note's 1000 units would reach tick 400, but the sample and the edit stop at 300, so its
    // note-off is expected at tick 120.
    const Words held = Tune({{'n', 1, 60, 100, 1000}, {'r', 0, 300, 0, 0}});
    TuneMovie m({Parts({{1, 1}})}, {{held, 300, 0}}, {{0, 300}});
    const Bytes file = ExportToHandle(m.movie, nullptr);
    EXPECT_EQ(Notes(file), (Lines{"0 on 1 60 100", "120 off 1 60"}));
}

TEST_F(MIDIExporter, ANoteGoesOnIntoTheNextSampleOfItsEdit) {
    // A track cut into two samples in one edit: the note held across the cut ends at its own time; at
    // the end of the edit, a note still sounding ends with it.
    const Words first = Tune({{'n', 1, 60, 100, 200}, {'r', 0, 120, 0, 0}});
    const Words second = Tune({{'n', 1, 64, 100, 500}, {'r', 0, 120, 0, 0}});
    TuneMovie m({Parts({{1, 1}})}, {{first, 120, 0}, {second, 120, 0}}, {{0, 240}});
    // The first note's 200 units run past the cut at 120 and end at tick 80. The second starts at
    // tick 48 and would last until 248, but the edit's 240 units end at tick 96.
    EXPECT_EQ(Notes(ExportToHandle(m.movie, nullptr)), (Lines{"0 on 1 60 100", "48 on 1 64 100", "80 off 1 60",
                                                              "96 off 1 64"}));
}

TEST_F(MIDIExporter, NoteOffsOutOfArrivalOrderComeOutInTimeOrder) {
    // The first three notes start together with their ends in the order 300, 100, 200, so the
    // exporter can't write note-offs in the order the notes came. The fourth starts at 150 and
    // ends at 160, tick 64, between two pending ends.
    const Words tune = Tune({{'n', 1, 60, 100, 300},
                             {'n', 1, 62, 100, 100},
                             {'n', 1, 64, 100, 200},
                             {'r', 0, 150, 0, 0},
                             {'n', 1, 67, 100, 10},
                             {'r', 0, 450, 0, 0}});
    TuneMovie m({Parts({{1, 1}})}, {{tune, 600, 0}}, {{0, 600}});
    EXPECT_EQ(Notes(ExportToHandle(m.movie, nullptr)),
              (Lines{"0 on 1 60 100", "0 on 1 62 100", "0 on 1 64 100", "40 off 1 62", "60 on 1 67 100", "64 off 1 67",
                     "80 off 1 64", "120 off 1 60"}));
}

TEST_F(MIDIExporter, ADenseTuneKeepsEveryNoteOff) {
    // 400 notes at once, each held: more than the queue's first 256 entries.
    Words dense;
    // Durations run from 200 to 599, so every note ends by itself inside the 600 units. Part and
    // pitch repeat every 60 notes, so many of the same pitch overlap on one part, and each still
    // needs its own note-off.
    for (int i = 0; i < 400; ++i) music::AppendNote(dense, 1 + i % 4, 36 + i % 60, 80, 200 + i);
    music::AppendRest(dense, 600);
    TuneMovie m({Parts({{1, 1}, {2, 2}, {3, 3}, {4, 4}})}, {{dense, 600, 0}}, {{0, 600}});
    const Bytes file = ExportToHandle(m.movie, nullptr);
    const Lines notes = Notes(file);
    // Only the number is checked: a lost or merged note-off would make it less than 400.
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const std::string& s) { return s.find(" off ") != std::string::npos; }), 400);
}

TEST_F(MIDIExporter, TheTrackChoice) {
    TuneMovie m({Parts({{1, 1}})}, {{Tune({{'n', 1, 50, 100, 60}, {'r', 0, 120, 0, 0}}), 120, 0}}, {{0, 120}});
    // The two music tracks differ in pitch, 50 and 70, which shows which one an export took.
    const Track second = m.Add({Parts({{1, 1}})}, {{Tune({{'n', 1, 70, 100, 60}, {'r', 0, 120, 0, 0}}), 120, 0}}, {{0, 120}});
    // A track of another kind.
    Track text = NewMovieTrack(m.movie, 0, 0, 0);
    Handle ref = MemoryRef();
    ASSERT_NE(NewTrackMedia(text, FourCC("text"), 600, ref, kHandleDataRefType), nullptr);
    DisposeHandle(ref);
    // A track named by the caller is refused if it isn't music; the exporter must not fall back on
    // the movie's music tracks.
    ExportToHandle(m.movie, text, kErrInvalidTrack);
    EXPECT_EQ(Notes(ExportToHandle(m.movie, second)), (Lines{"0 on 1 70 100", "24 off 1 70"}));
    // Without a track: the first enabled music track.
    SetTrackEnabled(m.track, false);
    EXPECT_EQ(Notes(ExportToHandle(m.movie, nullptr)), (Lines{"0 on 1 70 100", "24 off 1 70"}));
    SetTrackEnabled(second, false);
    // With both music tracks disabled the export fails, and the text track is not taken in their
    // place.
    ExportToHandle(m.movie, nullptr, kErrInvalidTrack);
}

TEST_F(MIDIExporter, HandleFileAndDataReferenceOutputsHoldTheSameBytes) {
    TuneMovie m({Parts({{1, 1}})}, {{kTune, 600, 0}}, {{0, 600}});
    // The handle export gives the reference bytes for the three outputs below.
    const Bytes want = ExportToHandle(m.movie, nullptr);
    ASSERT_FALSE(want.empty());
    ScopedTempDir dir;
    // One instance serves all three exports in turn, so anything left over from one would show as
    // a difference in the next.
    ComponentInstance ci = OpenExporter();
    {
        const std::string path = dir.Join("out.mid");
        ASSERT_TRUE(WriteBinaryFile(path, Bytes(5000, 0xEE)));  // longer than the data: cut to them
        const FSSpec spec = SpecOf(path);
        EXPECT_EQ(MovieExportToFile(ci, &spec, m.movie, nullptr, 0, 0), kErrNone);
        EXPECT_EQ(ReadBinaryFile(path), want);
    }
    {
        const std::string path = dir.Join("alias.mid");
        // The file is created empty first, so that the alias is made to a file that exists.
        ASSERT_TRUE(WriteBinaryFile(path, Bytes{}));
        const FSSpec spec = SpecOf(path);
        AliasHandle alias = nullptr;
        ASSERT_EQ(NewAliasMinimal(&spec, &alias), kErrNone);
        EXPECT_EQ(MovieExportToDataRef(ci, alias, FourCC("alis"), m.movie, nullptr, 0, 0), kErrNone);
        DisposeHandle(alias);
        EXPECT_EQ(ReadBinaryFile(path), want);
    }
    {
        const std::string path = dir.Join("url.mid");
        ASSERT_TRUE(WriteBinaryFile(path, Bytes{}));
        Handle url = nullptr;
        ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &url), kErrNone);
        EXPECT_EQ(MovieExportToDataRef(ci, url, FourCC("url "), m.movie, nullptr, 0, 0), kErrNone);
        DisposeHandle(url);
        EXPECT_EQ(ReadBinaryFile(path), want);
    }
    CloseComponent(ci);
}

// The progress procedure is a plain function with no captured state, so its records are kept in
// this static list. It outlives a test and has to be cleared before each use.
std::vector<std::string>& ProgressCalls() {
    static std::vector<std::string> calls;
    return calls;
}
VYStatus RecordProgress(Movie, SInt16 message, SInt16 operation, Fixed fraction, RefConType) {
    ProgressCalls().push_back(std::to_string(message) + " " + std::to_string(operation) + " " + std::to_string(fraction));
    return kErrNone;
}

TEST_F(MIDIExporter, TheComponentsAnswersAndProgress) {
    ComponentInstance ci = OpenExporter();
    EXPECT_EQ(GetComponentVersion(ci), static_cast<SInt32>(kVYMIDIExporterVersion));
    OSType extension = 0;
    EXPECT_EQ(MovieExportGetFileNameExtension(ci, &extension), kErrNone);
    EXPECT_EQ(extension, FourCC("mid "));
    Str255 type{};
    EXPECT_EQ(MovieExportGetShortFileTypeString(ci, type), kErrNone);
    // The answer is a Pascal string: byte 0 holds the length and the text starts at byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(type + 1), type[0]), "Standard MIDI");
    Boolean cancelled = false;
    EXPECT_EQ(MovieExportDoUserDialog(ci, nullptr, nullptr, 0, 0, &cancelled), kErrBadComponentSelector);
    TuneMovie m({Parts({{1, 1}})}, {{kTune, 600, 0}}, {{0, 600}});
    ProgressCalls().clear();
    ASSERT_EQ(MovieExportSetProgressProc(ci, RecordProgress, 0), kErrNone);
    Handle out = NewHandle(0);
    EXPECT_EQ(MovieExportToHandle(ci, out, m.movie, nullptr, 0, 0), kErrNone);
    DisposeHandle(out);
    // Open, the update after the descriptions, then (every 40 ticks of the clock, so perhaps none)
    // updates, and the close.
    const std::vector<std::string>& calls = ProgressCalls();
    // Guards the fixed positions read below: the first two calls and the last must be separate
    // entries.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "0 12 0");
    EXPECT_EQ(calls[1], "1 12 0");
    // Covers only the calls between the second and the last; with three calls it doesn't run.
    // rfind from position 0 is a prefix test, which leaves the fraction open because it depends on
    // when the clock let the update through.
    for (size_t i = 2; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].rfind("1 12 ", 0), 0u) << calls[i];
    EXPECT_EQ(calls.back(), "2 12 0");
    CloseComponent(ci);
}

// ---- The import fixtures, imported, exported and imported again ----

struct Note {
    int64_t start, duration;
    int pitch, velocity, channel, instrument;
};

// Reads an imported tune back in two walks: the description first, for each part's channel and
// instrument, then the sample data, whose notes carry only a part number. Comparing these instead
// of part numbers lets the exporter number the parts differently.
std::vector<Note> NotesOf(const Imported& r) {
    std::map<int, std::pair<int, int>> parts;  // channel, instrument
    const auto* d = reinterpret_cast<const uint8_t*>(*r.description);
    music::MusicEventWalker w{};
    music::MEWStartWalking(&w, d + 20, d + GetHandleSize(r.description));
    for (music::MEWWalk(&w); w.type >= 0 && !w.done; music::MEWWalk(&w)) {
        if (w.type != music::kEventGeneral) continue;
        // Looking a part up in the map creates it with zeros, so its channel and note request may
        // come in either order.
        if (w.subtype == music::kGeneralMidiChannel) parts[w.part].first = static_cast<int>(LoadBE32(w.data));
        if (w.subtype == music::kGeneralNoteRequest) parts[w.part].second = music::PlayedInstrument(
            ToneInstrumentNumber(w.data + kNRTone), ToneGMNumber(w.data + kNRTone));
    }
    std::vector<Note> out;
    const auto* t = reinterpret_cast<const uint8_t*>(*r.data);
    music::MEWStartWalking(&w, t, t + GetHandleSize(r.data));
    int64_t time = 0;
    for (music::MEWWalk(&w); w.type >= 0 && !w.done; music::MEWWalk(&w)) {
        // Only rests move the time on. A note leaves it alone, so notes with no rest between them
        // share a start and form a chord.
        if (w.kind == music::kEventRest) time += w.duration;
        if (w.kind == music::kEventNote && w.velocity > 0)
            out.push_back({time, w.duration, w.pitch, w.velocity, parts[w.part].first, parts[w.part].second});
    }
    // Puts both lists into one order, since notes that start together may be stored in a different
    // order after the export.
    std::sort(out.begin(), out.end(), [](const Note& a, const Note& b) {
        return std::tie(a.start, a.channel, a.pitch) < std::tie(b.start, b.channel, b.pitch);
    });
    return out;
}

TEST_F(MIDIExporter, ImportFixturesComeBackWithTheirNotesInstrumentsAndChannels) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (const char* name : {"smf_format0.mid", "smf_format1.mid", "tune_notes.mid", "note_channel.mid"}) {
        SCOPED_TRACE(name);
        const Bytes original = ReadBinaryFile(std::string(VISTREL_TEST_DATA) + "/music/" + name);
        // Ends the test if the fixture can't be read, before an empty file goes through the
        // importer.
        ASSERT_FALSE(original.empty());
        // Through the importer component into a movie, then out through the exporter.
        ComponentDescription d{kMovieImportType, FourCC("MIDI"), kVYMIDIImporterManufacturer, 0, 0};
        ComponentInstance importer = nullptr;
        ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &importer), kErrNone);
        Movie movie = NewMovie(0);
        Handle data = BytesHandle(original);
        Track used = nullptr;
        // The importer creates the track and returns it in used; that same track is then exported
        // by name.
        ASSERT_EQ(MovieImportHandle(importer, data, movie, nullptr, &used, 0, nullptr, kMovieImportCreateTrack, nullptr),
                  kErrNone);
        DisposeHandle(data);
        CloseComponent(importer);
        const Bytes exported = ExportToHandle(movie, used);
        DisposeMovie(movie);
        ExpectMidicsvReads(exported);
        const Lines mido = MidoLines(exported);
        ASSERT_FALSE(mido.empty());
        // Whatever the source's format, the export is format 0 with one track and 240 ticks to the
        // quarter note, so smf_format1.mid comes back as a single track too.
        EXPECT_EQ(mido[0], "header 0 1 240");

        // Both files go through the importer again and the tunes are compared, not the bytes,
        // which may differ in format and in ticks to the quarter note.
        auto before = Import(original), after = Import(exported);
        ASSERT_EQ(before->status, kErrNone);
        ASSERT_EQ(after->status, kErrNone);
        const std::vector<Note> a = NotesOf(*before), b = NotesOf(*after);
        // Equal sizes are required before the loop, which indexes b by the length of a.
        ASSERT_EQ(a.size(), b.size());
        ASSERT_FALSE(a.empty());
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(i);
            // One tick is 2.5 units of 600 a second.
            EXPECT_NEAR(a[i].start, b[i].start, 3);
            // The tolerance of 3 allows times to be rounded by one tick, 2.5 units; two ticks, 5
            // units, would fail.
            EXPECT_NEAR(a[i].duration, b[i].duration, 3);
            EXPECT_EQ(a[i].pitch, b[i].pitch);
            EXPECT_EQ(a[i].velocity, b[i].velocity);
            EXPECT_EQ(a[i].channel, b[i].channel);
            EXPECT_EQ(a[i].instrument, b[i].instrument);
        }
    }
}

}  // namespace
