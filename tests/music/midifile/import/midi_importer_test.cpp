// The Standard MIDI importer component: registration and settings, validation, and imports from a handle,
// a file and the importer glue into music tracks whose samples are cut at sample breaks and sizes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "music/midifile/import/karaoke_track.h"
#include "music/midifile/import/midi_importer.h"
#include "music/midifile/import/smf_import.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Four type characters, then the body's length as a big-endian 32-bit number, most significant
// byte first through the shifts 24, 16, 8 and 0, then the body. A body of 6 bytes gives 00 00 00
// 06. The type needs at least four characters, since exactly four are taken from it.
Bytes Chunk(const char* type, const Bytes& body) {
    Bytes b(type, type + 4);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(body.size() >> s));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// A format 0 file of one track with 0x01E0 = 480 ticks to the quarter note. The tests give no
// tempo event, so the standard's 120 beats a minute holds and 480 ticks last half a second.
Bytes Smf(const Bytes& events) {
    Bytes out = Chunk("MThd", {0, 0, 0, 1, 0x01, 0xE0});
    Bytes t = Chunk("MTrk", events);
    out.insert(out.end(), t.begin(), t.end());
    return out;
}
// `n` notes of 480 ticks (300 media units at 600 per second), a sample break after each of the
// first `breaks`, a name and a copyright.
Bytes Tune(int n, int breaks) {
    // Both meta events stand at delta 0, so they take no time from the notes. Their length bytes,
    // 4 and 3, must match the characters that follow.
    Bytes e = {0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g', 0x00, 0xFF, 0x02, 0x03, '(', 'c', ')'};
    for (int i = 0; i < n; ++i) {
        // The note off comes after the two-byte delta 0x83 0x60, seven bits to a byte: 3 * 128 +
        // 96 = 480 ticks. The next note starts at delta 0, so the notes follow each other without
        // a gap.
        e.insert(e.end(), {0x00, 0x90, static_cast<uint8_t>(60 + i % 12), 100, 0x83, 0x60, 0x80,
                           static_cast<uint8_t>(60 + i % 12), 0});
        // The break is a system-exclusive message at the moment the note ends; its length byte 4
        // counts from 0x11 up to and including the closing 0xF7.
        if (i < breaks) e.insert(e.end(), {0x00, 0xF0, 0x04, 0x11, 0x00, 0x02, 0xF7});
    }
    e.insert(e.end(), {0x00, 0xFF, 0x2F, 0x00});
    return Smf(e);
}

// The caller owns the handle and disposes it after the import.
Handle ToHandle(const Bytes& b) {
    Handle h = NewHandle(static_cast<Size>(b.size()));
    std::memcpy(*h, b.data(), b.size());
    return h;
}

// The four subtype characters are read as one big-endian number, so short names need their
// trailing space ("MID "). A failure is recorded with EXPECT, because ASSERT cannot be used in a
// function that returns a value; the result is then null and the tests check for that before they
// go on. The caller closes the instance.
ComponentInstance OpenImporter(const char* subtype) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    const OSType sub = LoadBE32(subtype);
    ComponentDescription d{kMovieImportType, sub, kVYMIDIImporterManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    EXPECT_NE(c, nullptr) << subtype;
    ComponentInstance ci = nullptr;
    if (c) {
        EXPECT_EQ(OpenAComponent(c, &ci), kErrNone);
    }
    return ci;
}

// The process id keeps test processes that run at the same time from writing over each other's
// files. Within one process the same name gives the same path, so each test removes its file at
// the end.
std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("vy268_") + std::to_string(getpid()) + "_" + name))
        .string();
}
// The stream is a temporary that ends with the statement, so the bytes are flushed and the file
// closed before an importer opens it.
void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
// Goes from path to FSRef to FSSpec, the form the file imports take. The tests write the file
// before they ask for its spec.
FSSpec SpecOf(const std::string& path) {
    FSRef ref{};
    FSSpec spec{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone);
    EXPECT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
    return spec;
}

// One music sample as the tests compare it: its data as 32-bit words in host order, and its length
// in media units.
struct Sample {
    std::vector<uint32_t> words;
    TimeValue duration;
};
// Walks the media by time: each call asks for one sample at t, and that sample's duration leads to
// the next. This relies on each sample lasting at least 1, as a duration of 0 would leave t in
// place and read the same sample again.
std::vector<Sample> Samples(Media media) {
    std::vector<Sample> out;
    const SInt32 count = GetMediaSampleCount(media);
    TimeValue t = 0;
    for (SInt32 i = 0; i < count; ++i) {
        Handle h = NewHandle(0);
        SInt32 size = 0, got = 0;
        TimeValue at = 0, dur = 0;
        EXPECT_EQ(GetMediaSample(media, h, 0, &size, t, &at, &dur, nullptr, nullptr, 1, &got, nullptr), kErrNone);
        Sample s{{}, dur};
        for (SInt32 k = 0; k + 4 <= size; k += 4) s.words.push_back(LoadBE32(*h + k));
        DisposeHandle(h);
        out.push_back(s);
        t += dur;
    }
    return out;
}

// Gives the first text of that type, or an empty string when there is none, so a missing item and
// an empty one look the same to the caller.
std::string UserText(Movie movie, OSType type) {
    Handle h = NewHandle(0);
    std::string s;
    if (GetUserDataText(GetMovieUserData(movie), h, type, 1, 0) == kErrNone) s.assign(*h, GetHandleSize(h));
    DisposeHandle(h);
    return s;
}

}  // namespace

TEST(MIDIImporter, RegistrationAndSettings) {
    for (const char* subtype : {"MID ", "MIDI", "SMF ", "KAR "}) {
        SCOPED_TRACE(subtype);
        ComponentInstance ci = OpenImporter(subtype);
        ASSERT_NE(ci, nullptr);
        EXPECT_EQ(static_cast<UInt32>(GetComponentVersion(ci)), 0x00020015u);
        SInt32 settings = -1;
        ASSERT_EQ(MIDIImportGetSettings(ci, &settings), kErrNone);
        // Bit 8 of the settings word is the lyrics flag; the other three subtypes start with the
        // word at 0.
        EXPECT_EQ(settings, std::string(subtype) == "KAR " ? 8 : 0) << "karaoke instances start with lyrics";
        // 0x1F has one bit more than the four the importer keeps, and it must come back as 0xF
        // with the call still succeeding.
        EXPECT_EQ(MIDIImportSetSettings(ci, 0x1F), kErrNone);
        ASSERT_EQ(MIDIImportGetSettings(ci, &settings), kErrNone);
        EXPECT_EQ(settings, 0xF);
        // The media type is checked although the description itself is null: sound is refused and
        // music accepted.
        EXPECT_EQ(MovieImportSetSampleDescription(ci, nullptr, FourCC("soun")), kErrMediaTypesDontMatch);
        EXPECT_EQ(MovieImportSetSampleDescription(ci, nullptr, FourCC("musi")), kErrNone);
        // The MIME list: "audio/midi" and "audio/x-midi".
        VYAtomContainer mime = nullptr;
        ASSERT_EQ(MovieImportGetMIMETypeList(ci, &mime), kErrNone);
        std::vector<std::string> types;
        // Atom indexes count from 1. The data has no terminating zero, so the string is built from
        // pointer and length, and it is built before the container that holds the bytes is
        // disposed.
        for (int16_t i = 1; i <= VYCountChildrenOfType(mime, kParentAtomIsContainer, FourCC("mime")); ++i) {
            int32_t n = 0;
            Ptr p = nullptr;
            VYGetAtomDataPtr(mime, VYFindChildByIndex(mime, kParentAtomIsContainer, FourCC("mime"), i, nullptr), &n, &p);
            types.emplace_back(p, static_cast<size_t>(n));
        }
        EXPECT_EQ(types, (std::vector<std::string>{"audio/midi", "audio/x-midi"}));
        VYDisposeAtomContainer(mime);
        CloseComponent(ci);
    }
    // The glue finds the importer by each extension.
    for (const char* name : {"a.mid", "b.MIDI", "c.smf", "d.kar"}) EXPECT_NE(VYFindMovieImporterForName(name), nullptr) << name;
}

TEST(MIDIImporter, Validation) {
    ComponentInstance ci = OpenImporter("MID ");
    ASSERT_NE(ci, nullptr);
    // A whole file, a track chunk with no header before it, two bytes of the header's type, and an
    // empty file.
    const std::vector<std::pair<Bytes, bool>> cases = {
        {Tune(1, 0), true}, {Chunk("MTrk", {0x00, 0xFF, 0x2F, 0x00}), false}, {{'M', 'T'}, false}, {{}, false}};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string path = TempPath("v.mid");
        WriteFile(path, cases[i].first);
        FSSpec spec = SpecOf(path);
        // Starts as the opposite of the expected answer, so a call that leaves it untouched fails
        // the test.
        Boolean valid = !cases[i].second;
        // An unsuitable file is an answer, not an error: the status is kErrNone for all four cases
        // and the verdict is in the flag alone.
        EXPECT_EQ(MovieImportValidate(ci, &spec, nullptr, &valid), kErrNone);
        EXPECT_EQ(static_cast<bool>(valid), cases[i].second);
        std::remove(path.c_str());
    }
    CloseComponent(ci);
}

// Samples: cut at each sample break, else one sample for a tune shorter than the size; every sample
// ends with a sample break and the end marker; name and copyright as user data.
TEST(MIDIImporter, ImportFromHandleCutsSamples) {
    struct Case {
        int notes, breaks;
        size_t samples;
    };
    // A break ends a sample and whatever follows the last break makes one more: 4 notes with 3
    // breaks give 4 samples of one note, 3 notes with 1 break give one note and then two together.
    for (const Case& c : std::vector<Case>{{4, 0, 1}, {4, 3, 4}, {3, 1, 2}}) {
        SCOPED_TRACE(std::to_string(c.notes) + " notes, " + std::to_string(c.breaks) + " breaks");
        ComponentInstance ci = OpenImporter("MID ");
        ASSERT_NE(ci, nullptr);
        Movie movie = NewMovie(kNewMovieActive);
        Handle data = ToHandle(Tune(c.notes, c.breaks));
        Track used = nullptr;
        TimeValue added = 0;
        SInt32 outFlags = 0;
        ASSERT_EQ(MovieImportHandle(ci, data, movie, nullptr, &used, 0, &added, kMovieImportCreateTrack, &outFlags),
                  kErrNone);
        ASSERT_NE(used, nullptr);
        // Four notes add 4 * 300 = 1200 units, and the breaks add nothing.
        EXPECT_EQ(added, c.notes * 300);
        Media media = GetTrackMedia(used);
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        EXPECT_EQ(type, FourCC("musi"));
        const std::vector<Sample> samples = Samples(media);
        ASSERT_EQ(samples.size(), c.samples);
        TimeValue total = 0;
        for (const Sample& s : samples) {
            // Needed before the next lines: with fewer than two words, size() - 2 would wrap
            // around, being unsigned, and index far outside the vector.
            ASSERT_GE(s.words.size(), 2u);
            EXPECT_EQ(s.words[s.words.size() - 2], 0x60000001u);
            EXPECT_EQ(s.words.back(), 0x60000000u);
            // The bound k + 2 < size() leaves out the two trailer words, so the break that closes
            // each sample is not mistaken for one left over from the file.
            for (size_t k = 0; k + 2 < s.words.size(); ++k) EXPECT_NE(s.words[k], 0x60000001u) << "breaks are cut out";
            total += s.duration;
        }
        EXPECT_EQ(total, c.notes * 300);
        EXPECT_EQ(UserText(movie, 0xA96E616D), "Song");
        EXPECT_EQ(UserText(movie, 0xA9637079), "(c)");
        CloseComponent(ci);
        DisposeMovie(movie);
        DisposeHandle(data);
    }
}

// A maximum sample size of 40 bytes (our system-exclusive message) cuts the tune once a sample holds
// 36 bytes and some time (a note, a controller and a rest each 40 ticks, 25 media units); a sample
// break before any rest makes a sample that lasts 1.
TEST(MIDIImporter, MaximumSampleSize) {
    // The size is sent in groups of seven bits, high group first, here 0, 0 and 40, which gives 40
    // bytes. The length byte 8 counts from 0x11 to 0xF7.
    Bytes e = {0x00, 0xF0, 0x08, 0x11, 0x00, 0x01, 0x00, 0x00, 40, 0x00, 0xF7};
    // Each round waits 0x28 = 40 ticks, then sends note on, controller 7 and note off at one time.
    // The wait is thus the sole time in a round: 40 * 300 / 480 = 25 units.
    for (int i = 0; i < 12; ++i)
        e.insert(e.end(), {0x28, 0x90, static_cast<uint8_t>(40 + i), 100, 0x00, 0xB0, 7, 100, 0x00, 0x80,
                           static_cast<uint8_t>(40 + i), 0});
    e.insert(e.end(), {0x00, 0xFF, 0x2F, 0x00});
    ComponentInstance ci = OpenImporter("MID ");
    ASSERT_NE(ci, nullptr);
    Movie movie = NewMovie(kNewMovieActive);
    Handle data = ToHandle(Smf(e));
    Track used = nullptr;
    ASSERT_EQ(MovieImportHandle(ci, data, movie, nullptr, &used, 0, nullptr, kMovieImportCreateTrack, nullptr), kErrNone);
    const std::vector<Sample> samples = Samples(GetTrackMedia(used));
    ASSERT_GE(samples.size(), 3u);
    TimeValue total = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // The two trailer words are taken off first, since the threshold of 36 bytes applies to
        // the music data without them.
        const size_t bytes = (samples[i].words.size() - 2) * 4;
        // A cut sample passes the threshold by less than 12 bytes, which is three words. The last
        // sample is left out because it holds whatever remains and may be shorter.
        if (i + 1 < samples.size()) {
            EXPECT_GE(bytes, 36u) << i;
            EXPECT_LT(bytes, 36u + 12u) << i;
        }
        // Each sample lasts its rests, or 1 without any (the last holds the end event alone).
        TimeValue rests = 0;
        // A word whose top three bits are 0 is a rest, and its low 24 bits are the time it lasts.
        for (size_t k = 0; k + 2 < samples[i].words.size(); ++k)
            if (samples[i].words[k] >> 29 == 0) rests += samples[i].words[k] & 0xFFFFFF;
        EXPECT_EQ(samples[i].duration, std::max<TimeValue>(rests, 1)) << i;
        // Adds up the rests and not the durations, since a sample without rests lasts 1 and would
        // push the sum above the tune's 300 units.
        total += rests;
    }
    EXPECT_EQ(total, 12 * 25);
    DisposeHandle(data);
    // A break before any rest.
    data = ToHandle(Smf({0x00, 0xF0, 0x04, 0x11, 0x00, 0x02, 0xF7, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0,
                         0x00, 0xFF, 0x2F, 0x00}));
    // Imported into the same movie, but with no target track, so it gets a track of its own and
    // its samples do not mix with those of the first tune.
    ASSERT_EQ(MovieImportHandle(ci, data, movie, nullptr, &used, 0, nullptr, kMovieImportCreateTrack, nullptr), kErrNone);
    const std::vector<Sample> two = Samples(GetTrackMedia(used));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].duration, 1);
    EXPECT_EQ(two[0].words.size(), 2u) << "nothing but the trailer";
    // The one note of 480 ticks is left whole after the break, so the unit given to the empty
    // sample is not taken from it.
    EXPECT_EQ(two[1].duration, 300);
    CloseComponent(ci);
    DisposeMovie(movie);
    DisposeHandle(data);
}

TEST(MIDIImporter, TargetTracksAndFlags) {
    ComponentInstance ci = OpenImporter("MID ");
    ASSERT_NE(ci, nullptr);
    Movie movie = NewMovie(kNewMovieActive);
    Track sound = NewMovieTrack(movie, 0, 0, 0x100);
    Handle ref = NewHandleClear(sizeof(Handle));
    ASSERT_NE(NewTrackMedia(sound, FourCC("soun"), 44100, ref, FourCC("hndl")), nullptr);
    DisposeHandle(ref);
    Handle data = ToHandle(Tune(2, 0));
    Track used = nullptr;
    // The caller insists on the given track, but it holds sound media and cannot take music, so
    // the import fails instead of choosing another.
    EXPECT_EQ(MovieImportHandle(ci, data, movie, sound, &used, 0, nullptr, kMovieImportMustUseTrack, nullptr),
              kErrInvalidTrack);
    SInt32 outFlags = -1;
    // With the create flag the same sound track does no harm: the music goes into a new track. The
    // flags come back as they were passed, 0x100 included, and outFlags starts at -1 so that a
    // missing answer shows.
    ASSERT_EQ(MovieImportHandle(ci, data, movie, sound, &used, 0, nullptr, kMovieImportCreateTrack | 0x100, &outFlags),
              kErrNone);
    EXPECT_NE(used, sound);
    EXPECT_EQ(outFlags, kMovieImportCreateTrack | 0x100);
    // A music target track takes the next import's samples.
    Track music = used;
    const SInt32 before = GetMediaSampleCount(GetTrackMedia(music));
    // Now the target has music media, so the tune is added behind the samples already there and
    // the count doubles.
    ASSERT_EQ(MovieImportHandle(ci, data, movie, music, &used, 0, nullptr, kMovieImportMustUseTrack, nullptr), kErrNone);
    EXPECT_EQ(used, music);
    EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(music)), before * 2);
    // A hostile file: the conversion's status, no track.
    Handle bad = ToHandle(Chunk("MThd", {0, 0, 0, 1}));
    // Cleared because it still points to the music track of the import before; otherwise the check
    // for no track would mean nothing.
    used = nullptr;
    EXPECT_EQ(MovieImportHandle(ci, bad, movie, nullptr, &used, 0, nullptr, 0, nullptr), -208);
    EXPECT_EQ(used, nullptr);
    DisposeHandle(bad);
    CloseComponent(ci);
    DisposeMovie(movie);
    DisposeHandle(data);
}

TEST(MIDIImporter, ImportFromFileAndGlue) {
    const std::string path = TempPath("song.mid");
    WriteFile(path, Tune(3, 0));
    ComponentInstance ci = OpenImporter("MID ");
    ASSERT_NE(ci, nullptr);
    Movie movie = NewMovie(kNewMovieActive);
    FSSpec spec = SpecOf(path);
    Track used = nullptr;
    TimeValue added = 0;
    // The file is good, but the flag demands a target track and none is given.
    EXPECT_EQ(MovieImportFile(ci, &spec, movie, nullptr, &used, 0, &added, kMovieImportMustUseTrack, nullptr),
              kErrInvalidTrack);
    ASSERT_EQ(MovieImportFile(ci, &spec, movie, nullptr, &used, 0, &added, 0, nullptr), kErrNone);
    EXPECT_EQ(added, 900);
    // The movie's duration is in the movie's own time scale: 900 units at 600 a second are 1.5
    // seconds, whatever that scale is. Multiplying before dividing keeps the fraction.
    EXPECT_EQ(GetMovieDuration(movie), 900 * GetMovieTimeScale(movie) / 600);
    CloseComponent(ci);
    DisposeMovie(movie);
    // Through the glue: a movie of the file.
    ASSERT_NE(VYFindMovieImporterForName(path.c_str()), nullptr);
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
    {
        // The same check as with a file spec, this time through a URL data reference.
        ComponentInstance v = OpenImporter("MID ");
        UInt8 valid = 0;
        EXPECT_EQ(MovieImportValidateDataRef(v, ref, FourCC("url "), &valid), kErrNone);
        EXPECT_EQ(valid, 1);
        CloseComponent(v);
    }
    Movie glued = nullptr;
    SInt16 id = 0;
    // The file is plain MIDI, not a movie, so a movie coming back with one track and the name
    // shows that an importer was found and run.
    ASSERT_EQ(NewMovieFromDataRef(&glued, 0, &id, ref, FourCC("url ")), kErrNone);
    DisposeHandle(ref);
    ASSERT_NE(glued, nullptr);
    EXPECT_EQ(GetMovieTrackCount(glued), 1);
    EXPECT_EQ(UserText(glued, 0xA96E616D), "Song");
    DisposeMovie(glued);
    std::remove(path.c_str());
}

namespace {
// A text sample: the text, and the 'krok' entries (time, start, end) after it.
struct TextSample {
    std::string text;
    std::vector<std::tuple<uint32_t, int, int>> krok;
    TimeValue duration;
};
// Steps through the media by time as Samples does, then takes each sample apart: a 16-bit text
// length, the text, and after it atoms that each begin with a 32-bit size and a type, all
// big-endian.
std::vector<TextSample> TextSamples(Media media) {
    std::vector<TextSample> out;
    const SInt32 count = GetMediaSampleCount(media);
    TimeValue t = 0;
    for (SInt32 i = 0; i < count; ++i) {
        Handle h = NewHandle(0);
        SInt32 size = 0, got = 0;
        TimeValue at = 0, dur = 0;
        EXPECT_EQ(GetMediaSample(media, h, 0, &size, t, &at, &dur, nullptr, nullptr, 1, &got, nullptr), kErrNone);
        const auto* p = reinterpret_cast<const uint8_t*>(*h);
        TextSample s{};
        s.duration = dur;
        if (size >= 2) {
            const uint16_t n = LoadBE16(p);
            // The stored length is capped at the bytes present, so a wrong one cannot read past
            // the sample.
            s.text.assign(reinterpret_cast<const char*>(p + 2), std::min<size_t>(n, size - 2));
            for (SInt32 a = 2 + n; a + 8 <= size;) {
                const uint32_t asize = LoadBE32(p + a);
                // A size below 8 could not cover its own header, and 0 would keep the loop on the
                // same atom for good; a size beyond the remaining bytes would lead outside the
                // sample. Either ends the parsing with what was found so far.
                if (asize < 8 || asize > static_cast<uint32_t>(size - a)) break;
                if (LoadBE32(p + a + 4) == FourCC("krok") && asize >= 12) {
                    const uint32_t entries = LoadBE32(p + a + 8);
                    // The 12 bytes before the entries are size, type and entry count. Entry k ends
                    // at 12 + 8 * (k + 1), so four entries need an atom of 44 bytes; a count
                    // larger than the atom can hold is cut off there.
                    for (uint32_t k = 0; k < entries && 12 + 8 * (k + 1) <= asize; ++k) {
                        const uint8_t* e = p + a + 12 + 8 * k;
                        s.krok.emplace_back(LoadBE32(e), LoadBE16(e + 4), LoadBE16(e + 6));
                    }
                }
                a += static_cast<SInt32>(asize);
            }
        }
        DisposeHandle(h);
        out.push_back(s);
        t += dur;
    }
    return out;
}
// Delta and length are written as single bytes, so both must stay below 128; longer deltas need
// the two-byte form written out by hand.
Bytes Text(uint8_t delta, const std::string& s) {
    Bytes b = {delta, 0xFF, 0x01, static_cast<uint8_t>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
}  // namespace

// A ".kar" file through a file import, with a component of another subtype: the first import follows
// the name and makes the lyric track.
TEST(MIDIImporter, KaraokeLyricTrack) {
    Bytes words;
    for (const Bytes& b : {Text(0, "@KMIDI KARAOKE FILE"), Text(0, "@TTitle"), Text(0, "@TArtist")})
        words.insert(words.end(), b.begin(), b.end());
    // Lyrics 480 ticks (300 media units) apart, delta 0x83 0x60.
    for (const char* l : {"\\Hel", "lo ", "/world", "\\Next"}) {
        // The doubled backslash is one character in the file. It starts a new screen of lyrics,
        // and the slash a new line. The four lyrics come at 300, 600, 900 and 1200 units.
        const std::string s(l);
        words.insert(words.end(), {0x83, 0x60, 0xFF, 0x01, static_cast<uint8_t>(s.size())});
        words.insert(words.end(), s.begin(), s.end());
    }
    words.insert(words.end(), {0x00, 0xFF, 0x2F, 0x00});
    // The music: one note of 2880 ticks (1800 units).
    Bytes music = {0x00, 0x90, 60, 100, 0x96, 0x40, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    // Format 1 with two tracks that run side by side from time 0, so the words' deltas line up
    // with the music.
    Bytes file = Chunk("MThd", {0, 1, 0, 2, 0x01, 0xE0});
    for (const Bytes& t : {Chunk("MTrk", music), Chunk("MTrk", words)}) file.insert(file.end(), t.begin(), t.end());
    const std::string path = TempPath("song.kar");
    WriteFile(path, file);
    // This subtype starts with lyrics off, as RegistrationAndSettings shows, so the flag found
    // after the import can come from the file's name alone.
    ComponentInstance ci = OpenImporter("MID ");
    ASSERT_NE(ci, nullptr);
    Movie movie = NewMovie(kNewMovieActive);
    FSSpec spec = SpecOf(path);
    Track used = nullptr;
    ASSERT_EQ(MovieImportFile(ci, &spec, movie, nullptr, &used, 0, nullptr, 0, nullptr), kErrNone);
    SInt32 settings = 0;
    MIDIImportGetSettings(ci, &settings);
    EXPECT_EQ(settings & 8, 8) << "the name's extension turned lyrics on";
    ASSERT_EQ(GetMovieTrackCount(movie), 2);
    Track text = GetMovieIndTrack(movie, 2);
    Media media = GetTrackMedia(text);
    OSType type = 0;
    GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    EXPECT_EQ(type, FourCC("text"));
    const std::vector<TextSample> samples = TextSamples(media);
    // Header text from 0 to 300, the first screen from 300 to 1200 where the next backslash comes,
    // and the last from 1200 to the music's end at 1800.
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].text, "Title\r Artist");
    EXPECT_EQ(samples[0].duration, 300);
    EXPECT_TRUE(samples[0].krok.empty()) << "the header sample has no highlights";
    EXPECT_EQ(samples[1].text, "Hello \rworld");
    EXPECT_EQ(samples[1].duration, 900);
    // Times count from the sample's start. "Hel" is characters 0 to 3 and its entry has time 300,
    // when "lo " begins; "lo" ends at 5, without its space; the line break and "world" are 6 to
    // 12, with the sample's full length, 900.
    const std::vector<std::tuple<uint32_t, int, int>> krok = {{0, 0, 0}, {300, 0, 3}, {600, 3, 5}, {900, 6, 12}};
    EXPECT_EQ(samples[1].krok, krok);
    EXPECT_EQ(samples[2].text, "Next");
    EXPECT_EQ(samples[2].duration, 600);
    EXPECT_EQ(GetMediaDuration(media), 1800) << "no filler: the lyrics reach the music's end";
    Fixed w = 0, h = 0;
    GetTrackDimensions(text, &w, &h);
    // Track dimensions are 16.16 fixed-point numbers, hence the shift.
    EXPECT_EQ(w, 300 << 16) << "the width stays the box's";
    EXPECT_GT(h, 0) << "the height grew to the tallest sample";
    // The same file from a handle: no lyric track.
    Handle data = ToHandle(file);
    Movie second = NewMovie(kNewMovieActive);
    ASSERT_EQ(MovieImportHandle(ci, data, second, nullptr, &used, 0, nullptr, 0, nullptr), kErrNone);
    EXPECT_EQ(GetMovieTrackCount(second), 1);
    DisposeMovie(second);
    DisposeHandle(data);
    CloseComponent(ci);
    DisposeMovie(movie);
    std::remove(path.c_str());
}

// Lyric records whose text lies outside the lyric text are refused, and the handles still freed.
TEST(MIDIImporter, LyricRecordsOutsideTheText) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // The text has 4 bytes. The first record runs one byte past its end, the second starts right
    // at the end, and the third has a sum that wraps in 32 bits: 0xFFFFFFFF + 2 = 1, which would
    // look in range unless the check guards against overflow.
    for (const auto& [offset, length] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 5}, {4, 1}, {0xFFFFFFFF, 2}}) {
        Handle text = NewHandle(4);
        std::memcpy(*text, "abcd", 4);
        Handle lyrics = NewHandleClear(static_cast<Size>(smf::kLyricHeadSize + smf::kLyricRecordSize));
        smf::LyricHead head{text, 1, 0};
        // The head is copied in the machine's own layout as it holds a handle, while the fields of
        // the record behind it are stored big-endian.
        std::memcpy(*lyrics, &head, sizeof head);
        uint8_t* r = reinterpret_cast<uint8_t*>(*lyrics) + smf::kLyricHeadSize;
        StoreBE16(r + smf::kLRType, 5);
        StoreBE32(r + smf::kLRLength, length);
        StoreBE32(r + smf::kLROffset, offset);
        Movie movie = NewMovie(kNewMovieActive);
        smf::LyricTextSettings settings;
        // No DisposeHandle follows for either handle, since the call frees both even when it
        // refuses the record; disposing them here would free them twice.
        EXPECT_EQ(smf::LyricHandlesToMovie({lyrics, movie, nullptr, 600, 600, &settings}), -208) << offset;
        EXPECT_EQ(GetMovieTrackCount(movie), 0);
        DisposeMovie(movie);
    }
}

// A second file import on the same instance copies the first track's samples, each at its own size
// (here above 3072 bytes), into the new movie.
TEST(MIDIImporter, ReImportCopiesLargeSamples) {
    // A maximum sample size of 8000 bytes and 900 short notes at one time, then one of 480 ticks: one
    // sample of about 3.6 KB.
    Bytes e = {0x00, 0xF0, 0x08, 0x11, 0x00, 0x01, 0x00, 0x3E, 0x40, 0x00, 0xF7};
    // All 900 notes have delta 0, so they fill the sample without adding time; the single long
    // note after them gives the whole tune its 300 units.
    for (int i = 0; i < 900; ++i) {
        const auto p = static_cast<uint8_t>(40 + i % 40);
        e.insert(e.end(), {0x00, 0x90, p, 100, 0x00, 0x80, p, 0});
    }
    e.insert(e.end(), {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    const std::string path = TempPath("big.mid");
    WriteFile(path, Smf(e));
    ComponentInstance ci = OpenImporter("MID ");
    ASSERT_NE(ci, nullptr);
    FSSpec spec = SpecOf(path);
    Movie first = NewMovie(kNewMovieActive), second = NewMovie(kNewMovieActive);
    Track a = nullptr, b = nullptr;
    TimeValue addedA = 0, addedB = 0;
    ASSERT_EQ(MovieImportFile(ci, &spec, first, nullptr, &a, 0, &addedA, 0, nullptr), kErrNone);
    ASSERT_EQ(MovieImportFile(ci, &spec, second, nullptr, &b, 0, &addedB, 0, nullptr), kErrNone);
    ASSERT_NE(b, nullptr);
    // The copy must belong to the second movie, not to the one the samples were taken from.
    EXPECT_EQ(GetTrackMovie(b), second);
    EXPECT_EQ(addedA, 300);
    EXPECT_EQ(addedB, addedA);
    const std::vector<Sample> sa = Samples(GetTrackMedia(a)), sb = Samples(GetTrackMedia(b));
    ASSERT_FALSE(sa.empty());
    // Guards the test's own premise: if the sample were no larger than 3072 bytes, the comparison
    // below would pass without covering the large case.
    EXPECT_GT(sa[0].words.size() * 4, 3072u);
    ASSERT_EQ(sb.size(), sa.size());
    for (size_t i = 0; i < sa.size(); ++i) {
        EXPECT_EQ(sb[i].words, sa[i].words) << i;
        EXPECT_EQ(sb[i].duration, sa[i].duration) << i;
    }
    std::remove(path.c_str());
    CloseComponent(ci);
    DisposeMovie(first);
    DisposeMovie(second);
}

// The settings travel as an atom container ('MIDI' 1 holding 'sttg' 1) and come back whole; a
// container without them changes nothing, a short word is refused.
TEST(MIDIImporter, SettingsAsAtomContainer) {
    ComponentInstance ci = OpenImporter("MID ");
    ASSERT_NE(ci, nullptr);
    // Between them these words have each of the four flags both on and off.
    for (SInt32 word : {0x0, 0x5, 0xA, 0xF}) {
        SCOPED_TRACE(word);
        ASSERT_EQ(MIDIImportSetSettings(ci, word), kErrNone);
        VYAtomContainer c = nullptr;
        ASSERT_EQ(MovieImportGetSettingsAsAtomContainer(ci, &c), kErrNone);
        ASSERT_NE(c, nullptr);
        const VYAtom midi = VYFindChildByID(c, kParentAtomIsContainer, FourCC("MIDI"), 1, nullptr);
        ASSERT_NE(midi, 0);
        uint8_t bytes[4] = {};
        ASSERT_EQ(VYCopyAtomDataToPtr(c, VYFindChildByID(c, midi, FourCC("sttg"), 1, nullptr), false, 4, bytes, nullptr),
                  kErrNone);
        EXPECT_EQ(LoadBE32(bytes), static_cast<uint32_t>(word));
        // Turns all four flags over, 0x5 becoming 0xA, so the word can return to its old value
        // only if the container really restores it.
        ASSERT_EQ(MIDIImportSetSettings(ci, word ^ 0xF), kErrNone);
        ASSERT_EQ(MovieImportSetSettingsFromAtomContainer(ci, c), kErrNone);
        SInt32 back = -1;
        MIDIImportGetSettings(ci, &back);
        EXPECT_EQ(back, word);
        VYDisposeAtomContainer(c);
    }
    VYAtomContainer other = nullptr, shortWord = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&other), kErrNone);
    ASSERT_EQ(VYInsertChild(other, kParentAtomIsContainer, FourCC("text"), 1, 0, 2, "ab", nullptr), kErrNone);
    EXPECT_EQ(MovieImportSetSettingsFromAtomContainer(ci, other), kErrNone);
    SInt32 kept = -1;
    MIDIImportGetSettings(ci, &kept);
    // 0xF is the word the loop's last round left in the instance.
    EXPECT_EQ(kept, 0xF);
    ASSERT_EQ(VYNewAtomContainer(&shortWord), kErrNone);
    VYAtom midi = 0;
    ASSERT_EQ(VYInsertChild(shortWord, kParentAtomIsContainer, FourCC("MIDI"), 1, 0, 0, nullptr, &midi), kErrNone);
    // Two bytes where the word needs four. The size is passed separately, so the leading zero does
    // not end the data.
    ASSERT_EQ(VYInsertChild(shortWord, midi, FourCC("sttg"), 1, 0, 2, "\0\1", nullptr), kErrNone);
    EXPECT_NE(MovieImportSetSettingsFromAtomContainer(ci, shortWord), kErrNone);
    VYDisposeAtomContainer(other);
    VYDisposeAtomContainer(shortWord);
    CloseComponent(ci);
}

namespace {
// Collects each call's message and fraction in order; stopWith is the answer given to updates, 0
// letting the import go on.
struct ProgressLog {
    std::vector<std::pair<SInt16, Fixed>> calls;
    VYStatus stopWith = 0;
};
// The reference value carries the log's address. Messages are 0 for open, 1 for an update and 2
// for close, and stopWith is returned for updates alone, so an import is stopped at its first
// update and not on opening.
VYStatus LogProgress(Movie, SInt16 message, SInt16 operation, Fixed fraction, RefConType ref) {
    auto* log = reinterpret_cast<ProgressLog*>(ref);
    EXPECT_EQ(operation, 11);
    log->calls.emplace_back(message, fraction);
    return message == 1 ? log->stopWith : 0;
}
}  // namespace

// A file import reports open, the conversion's updates (first 1/32, then within the first half), the
// last update at 0xFFFF and close; a procedure's nonzero answer stops the import with that status and
// close still comes.
TEST(MIDIImporter, ProgressMessages) {
    const std::string path = TempPath("progress.mid");
    WriteFile(path, Tune(3, 0));
    FSSpec spec = SpecOf(path);
    for (VYStatus stop : {VYStatus{0}, VYStatus{-128}}) {
        SCOPED_TRACE(stop);
        ComponentInstance ci = OpenImporter("MID ");
        ASSERT_NE(ci, nullptr);
        ProgressLog log;
        log.stopWith = stop;
        // The importer keeps the log's address, so the log must outlive the instance; both end
        // within one round of the loop, the instance first.
        ASSERT_EQ(MovieImportSetProgressProc(ci, LogProgress, reinterpret_cast<RefConType>(&log)), kErrNone);
        Movie movie = NewMovie(kNewMovieActive);
        Track used = nullptr;
        EXPECT_EQ(MovieImportFile(ci, &spec, movie, nullptr, &used, 0, nullptr, 0, nullptr), stop);
        // Makes sure of the three entries that the lines below index, from the front and from the
        // back.
        ASSERT_GE(log.calls.size(), 3u);
        EXPECT_EQ(log.calls.front(), std::make_pair(SInt16{0}, Fixed{0}));
        // Fractions are 16.16 fixed-point numbers: 0x0800 is 2048 / 65536 = 1/32.
        EXPECT_EQ(log.calls[1], std::make_pair(SInt16{1}, Fixed{0x0800}));
        EXPECT_EQ(log.calls.back(), std::make_pair(SInt16{2}, Fixed{0}));
        if (stop == 0) {
            // 0xFFFF is the largest fraction below 1, which would be 0x10000.
            EXPECT_EQ(log.calls[log.calls.size() - 2], std::make_pair(SInt16{1}, Fixed{0xFFFF}));
            EXPECT_EQ(GetMovieTrackCount(movie), 1);
        } else {
            // Open, the one update that was refused, and close.
            EXPECT_EQ(log.calls.size(), 3u) << "stopped at the first update";
            EXPECT_EQ(used, nullptr);
        }
        CloseComponent(ci);
        DisposeMovie(movie);
    }
    std::remove(path.c_str());
}
