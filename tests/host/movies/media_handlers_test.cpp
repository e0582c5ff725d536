// Media handler components driven by the movie toolbox on the committed ffmpeg files
// (tests/data/movies): what a handler receives when a movie is read, made, tasked and
// written; the movie-complete record checked at its offsets against the file's own atoms
// and ffprobe's report; next interesting times over edits; track references; the security
// policy; and the calls that must do without a handler.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/json_lite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media_handler.h"

namespace {

// Ends with a slash, so file names are appended to it directly.
const std::string kDir = std::string(VISTREL_TEST_DATA "/movies/");

// Each of these has a .probe.json of the same stem beside it, which the first test reads; a file
// added here needs one too.
const char* const kGoodFiles[] = {
    "avc_aac.mov", "avc_aac_faststart.mp4", "avc_aac_noedit.mp4", "avc_aac_offset.mov", "v1_times.mov",
    "pcm.mov",     "multidesc.mov",         "sample.mov",         "timecode.mov"};

// Cuts at the last dot, so "avc_aac.mov" gives "avc_aac", to which the tests add ".probe.json" or
// ".trace.txt".
std::string stem(const std::string& file) {
    return file.substr(0, file.rfind('.'));
}

// ASSERT_ macros return from the test at once, so the movie is disposed by this destructor.
// Declare it after any TestMediaHandler: locals are destroyed in reverse order, and the movie then
// closes its handler instances while the handler still exists.
struct MovieCloser {
    Movie m = nullptr;
    ~MovieCloser() { DisposeMovie(m); }
};

std::vector<uint8_t> readFile(const std::string& path) {
    std::string s = ReadTextFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The file's own atoms of the index-th 'trak' (0-based), found by a walk independent of the
// movie reader: whole 'minf', and the 'tkhd' and 'mdhd' payloads.
struct TrakAtoms {
    // A vector stays empty when its atom was not found. minf keeps its eight-byte header because a
    // handler is given the whole atom; the other two start at their version byte, which the field
    // readers below test first.
    std::vector<uint8_t> minf, tkhd, mdhd;
};
// Copies one atom's bytes out of the file, from its header when wholeAtom is set and otherwise
// from its payload, up to the atom's end.
std::vector<uint8_t> child(const AtomCursor& c, const AtomHeader& h, const std::vector<uint8_t>& file,
                           bool wholeAtom) {
    uint64_t from = wholeAtom ? h.offset : h.PayloadOffset();
    return std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(from),
                                file.begin() + static_cast<ptrdiff_t>(h.End()));
    (void)c;
}
// Walks moov, trak and mdia with cursors and copies the wanted atoms. It works on a written movie
// handle as well as on a file, since both hold a moov at the top level. Without a moov the result
// is empty.
TrakAtoms trakAtoms(const std::vector<uint8_t>& file, size_t index) {
    TrakAtoms out;
    MemoryAtomSource src(file.data(), file.size());
    AtomCursor top(src);
    AtomHeader moov, h;
    if (top.Find(FourCC("moov"), &moov)) return out;
    AtomCursor inMoov = top.Enter(moov);
    size_t seen = 0;
    while (inMoov.Next(&h)) {
        // The count moves only on trak atoms, because the first test short-circuits for other
        // types. With index 1 the first trak compares 0 and is skipped, the second compares 1 and
        // is entered, and a third compares 2 and is skipped.
        if (h.type != FourCC("trak") || seen++ != index) continue;
        AtomCursor inTrak = inMoov.Enter(h);
        AtomHeader k;
        while (inTrak.Next(&k)) {
            if (k.type == FourCC("tkhd")) out.tkhd = child(inTrak, k, file, false);
            if (k.type != FourCC("mdia")) continue;
            AtomCursor inMdia = inTrak.Enter(k);
            AtomHeader m;
            while (inMdia.Next(&m)) {
                if (m.type == FourCC("mdhd")) out.mdhd = child(inMdia, m, file, false);
                if (m.type == FourCC("minf")) out.minf = child(inMdia, m, file, true);
            }
        }
    }
    return out;
}

// 'tkhd'/'mdhd' fields, by version.
int64_t mdhdScale(const std::vector<uint8_t>& p) {
    return LoadBE32(p.data() + (p[0] == 1 ? 20 : 12));
}
// The duration follows the four-byte scale, hence 16 or 24, and is itself 64 bits wide in version
// 1.
int64_t mdhdDuration(const std::vector<uint8_t>& p) {
    return p[0] == 1 ? static_cast<int64_t>(LoadBE64(p.data() + 24)) : LoadBE32(p.data() + 16);
}
// A track header has no scale; the track ID and a reserved word stand between the dates and the
// duration: 12 + 8 = 20 in version 0, 20 + 8 = 28 in version 1.
int64_t tkhdDuration(const std::vector<uint8_t>& p) {
    return p[0] == 1 ? static_cast<int64_t>(LoadBE64(p.data() + 28)) : LoadBE32(p.data() + 20);
}
// The duration ends at 24 or 36, and eight reserved bytes come before the layer, which gives 32 or
// 44.
size_t tkhdTail(const std::vector<uint8_t>& p) {  // offset of layer, after the duration
    return p[0] == 1 ? 36 + 8 : 24 + 8;
}
// The movie-complete record holds durations in 32 bits, so a longer one is expected as the largest
// signed value: 0x100000000 becomes 0x7FFFFFFF, while 600 stays 600.
int64_t clamp32(int64_t v) {
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : v;
}

// Opens each file with three logging handlers registered, then pairs every track with the log its
// handler instance left and with the file's own atoms. The handlers have to exist before a movie
// is opened, since opening is what finds and initialises them.
TEST(MediaHandlers, EveryFixtureDrivesItsHandlers) {
    TestMediaHandler video(FourCC("vide"), "Test video handler");
    TestMediaHandler sound(FourCC("soun"), "Test sound handler");
    TestMediaHandler generic(kGenericMediaHandlerSubType, "Test generic handler");
    for (const char* file : kGoodFiles) {
        SCOPED_TRACE(file);
        // Logs gather over the handler's lifetime; without clearing, the indices below would point
        // at the previous file's tracks.
        video.logs.clear();
        sound.logs.clear();
        generic.logs.clear();
        std::vector<uint8_t> bytes = readFile(kDir + file);
        JsonValue probe = ReadJsonFile(kDir + stem(file) + ".probe.json");
        MovieCloser mc;
        ASSERT_EQ(VYNewMovieFromPath(&mc.m, (kDir + file).c_str(), 0), kErrNone);
        ASSERT_EQ(static_cast<size_t>(GetMovieTrackCount(mc.m)), probe["streams"].size());
        // One log per opened instance: equal totals show that each stream got one handler and that
        // none was opened twice.
        EXPECT_EQ(video.logs.size() + sound.logs.size() + generic.logs.size(), probe["streams"].size());
        size_t nextVideo = 0, nextSound = 0, nextGeneric = 0;
        for (SInt32 i = 1; i <= GetMovieTrackCount(mc.m); ++i) {
            SCOPED_TRACE("track " + std::to_string(i));
            const JsonValue& stream = probe["streams"][static_cast<size_t>(i - 1)];
            Track track = GetMovieIndTrack(mc.m, i);
            Media media = GetTrackMedia(track);
            OSType type = 0;
            // The media's type picks both the log and the expected component. Whatever is neither
            // video nor sound, such as a timecode track, falls to the generic handler.
            GetMediaHandlerDescription(media, &type, nullptr, nullptr);
            // Opening order is track order, so each handler's logs follow the tracks.
            TestMediaHandlerLog* log = type == FourCC("vide")   ? &video.logs.at(nextVideo++)
                                       : type == FourCC("soun") ? &sound.logs.at(nextSound++)
                                                                : &generic.logs.at(nextGeneric++);
            Component expected = type == FourCC("vide")   ? video.component()
                                 : type == FourCC("soun") ? sound.component()
                                                          : generic.component();
            ASSERT_NE(GetMediaHandler(media), nullptr);
            EXPECT_EQ(GetComponentOfInstance(GetMediaHandler(media)), expected);

            // HandlerInit first, with the media and no data reference (the file's are in
            // 'dinf'); then the file's 'minf', byte for byte; then the movie-complete record.
            EXPECT_EQ(log->initCalls, 1);
            EXPECT_EQ(log->media, media);
            EXPECT_FALSE(log->hadDataRef);
            EXPECT_EQ(log->calls, (std::vector<SInt16>{kMediaHandlerInitSelect, kMediaGetMediaInfoAtomSelect,
                                                       kMediaGetMovieCompleteSelect}));
            TrakAtoms atoms = trakAtoms(bytes, static_cast<size_t>(i - 1));
            ASSERT_FALSE(atoms.minf.empty());
            EXPECT_EQ(log->mediaInfo, atoms.minf);

            const std::vector<uint8_t>& rec = log->movieComplete;
            ASSERT_EQ(rec.size(), kMovieCompleteRecordSize);
            const uint8_t* r = rec.data();
            EXPECT_EQ(static_cast<SInt16>(LoadBE16(r + kMCVersion)), kMovieCompleteRecordVersion);
            // The record's object fields are 32 bits wide, too narrow for a 64-bit pointer, so
            // they carry tokens that are turned back into objects here.
            EXPECT_EQ(VYMovieFromToken(LoadBE32(r + kMCMovie)), mc.m);
            EXPECT_EQ(VYTrackFromToken(LoadBE32(r + kMCTrack)), track);
            EXPECT_EQ(VYMediaFromToken(LoadBE32(r + kMCMedia)), media);
            EXPECT_EQ(VYTimeBaseFromToken(LoadBE32(r + kMCTimeBase)), GetMovieTimeBase(mc.m));
            // Scales and durations against the file's mdhd/tkhd and ffprobe's time base.
            EXPECT_EQ(LoadBE32(r + kMCMediaTimeScale), mdhdScale(atoms.mdhd));
            // ffprobe prints a track's time base as a fraction, so a media scale of 12800 must
            // read "1/12800".
            EXPECT_EQ("1/" + std::to_string(LoadBE32(r + kMCMediaTimeScale)), stream["time_base"].asString());
            EXPECT_EQ(static_cast<SInt32>(LoadBE32(r + kMCMovieTimeScale)), GetMovieTimeScale(mc.m));
            EXPECT_EQ(LoadBE32(r + kMCMediaDuration), clamp32(mdhdDuration(atoms.mdhd)));
            EXPECT_EQ(LoadBE32(r + kMCTrackDuration), clamp32(tkhdDuration(atoms.tkhd)));
            // From the tail, layer and group take two bytes each, so volume is at 4; two reserved
            // bytes follow, then the 36-byte matrix at 8, the width at 44 and the height at 48.
            size_t tail = tkhdTail(atoms.tkhd);  // layer, group, volume, reserved, matrix, width, height
            EXPECT_EQ(LoadBE16(r + kMCVolume), LoadBE16(atoms.tkhd.data() + tail + 4));
            EXPECT_EQ(0, std::memcmp(r + kMCTrackMatrix, atoms.tkhd.data() + tail + 8, 36));
            EXPECT_EQ(LoadBE32(r + kMCWidth), LoadBE32(atoms.tkhd.data() + tail + 44));
            EXPECT_EQ(LoadBE32(r + kMCHeight), LoadBE32(atoms.tkhd.data() + tail + 48));
            if (type == FourCC("vide")) {
                // Track dimensions are 16.16 fixed point, so the whole pixels are in the upper
                // half: 0x02800000 >> 16 is 640.
                EXPECT_EQ(LoadBE32(r + kMCWidth) >> 16, stream["width"].asInt());
                EXPECT_EQ(LoadBE32(r + kMCHeight) >> 16, stream["height"].asInt());
            }
            EXPECT_EQ(LoadBE32(r + kMCFlags), 0u);
        }
    }
}

// Takes tokens for a movie, its track and its media, then disposes of the media and of the movie
// in turn. The track is not disposed of by itself, so its token must die with the movie that owns
// it.
TEST(MediaHandlers, TokensDieWithTheirObjects) {
    Movie movie = NewMovie(0);
    Track track = NewMovieTrack(movie, 0, 0, 0);
    Media media = NewTrackMedia(track, FourCC("vide"), 600, nullptr, 0);
    UInt32 mv = VYGetMovieToken(movie), tk = VYGetTrackToken(track), md = VYGetMediaToken(media);
    EXPECT_NE(mv, 0u);
    EXPECT_NE(tk, mv);
    // A token names one object of one kind.
    EXPECT_EQ(VYTrackFromToken(tk), track);
    EXPECT_EQ(VYMediaFromToken(tk), nullptr);
    EXPECT_EQ(VYMovieFromToken(md), nullptr);
    EXPECT_EQ(VYMovieFromToken(0), nullptr);
    DisposeTrackMedia(media);
    EXPECT_EQ(VYMediaFromToken(md), nullptr);
    DisposeMovie(movie);
    EXPECT_EQ(VYMovieFromToken(mv), nullptr);
    EXPECT_EQ(VYTrackFromToken(tk), nullptr);
}

// Follows handler instances through a media's life: initialisation, notices of changes, tasking,
// closing, and a refusal to initialise. The steps share one movie and build on each other, so
// their order matters.
TEST(MediaHandlers, NewMediaInitTaskAndClose) {
    TestMediaHandler video(FourCC("vide"), "Test video handler");
    // The baseline for the leak checks below; counts are compared with it because other components
    // may already be open.
    size_t before = LiveComponentInstanceCount();
    Movie movie = NewMovie(0);
    Track on = NewMovieTrack(movie, 0, 0, 0), off = NewMovieTrack(movie, 0, 0, 0);
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef("/tmp/x.mov", &ref), kErrNone);
    // The two media differ in their data reference: the first is given one, the second none.
    // Tracks and logs share their order, so logs[0] belongs to `on` and logs[1] to `off`.
    Media m1 = NewTrackMedia(on, FourCC("vide"), 600, ref, kURLDataRefType);
    Media m2 = NewTrackMedia(off, FourCC("vide"), 600, nullptr, 0);
    ASSERT_NE(m1, nullptr);
    ASSERT_NE(m2, nullptr);
    ASSERT_EQ(video.logs.size(), 2u);
    // HandlerInit receives the data reference's bytes and type; the new media is complete at once.
    EXPECT_TRUE(video.logs[0].hadDataRef);
    EXPECT_EQ(video.logs[0].dataRef, std::vector<uint8_t>(*ref, *ref + GetHandleSize(ref)));
    EXPECT_EQ(video.logs[0].dataRefType, kURLDataRefType);
    EXPECT_EQ(video.logs[0].calls,
              (std::vector<SInt16>{kMediaHandlerInitSelect, kMediaGetMovieCompleteSelect}));
    DisposeHandle(ref);

    // Changes the handler is told of: the selector and its first parameter.
    struct Notice {
        const char* change;
        void (*apply)(Movie, Track);
        SInt16 selector;  // 0: none
        RefConType first;
    };
    // The rows run in order on one track and depend on it. Disabling twice is silent because
    // nothing changes the second time, "enable" needs the track disabled before it, and "edits
    // gone" removes what "edit" put in. An insertion of zero duration adds no edit and so tells
    // nothing.
    const Notice notices[] = {
        {"disable", [](Movie, Track t) { SetTrackEnabled(t, 0); }, kMediaEnableSelect, 0},
        {"disable again", [](Movie, Track t) { SetTrackEnabled(t, 0); }, 0, 0},
        {"enable", [](Movie, Track t) { SetTrackEnabled(t, 1); }, kMediaEnableSelect, 1},
        {"volume", [](Movie, Track t) { SetTrackVolume(t, 0x80); }, kMediaSetVolumeSelect, 0x80},
        {"movie scale", [](Movie m, Track) { SetMovieTimeScale(m, 1200); }, kMediaMovieTimeScaleChangedSelect,
         1200},
        {"edit", [](Movie, Track t) { InsertMediaIntoTrack(t, 300, 0, 600, 0x10000); },
         kMediaTrackEditedAtTimeSelect, 300},
        {"no edit", [](Movie, Track t) { InsertMediaIntoTrack(t, -1, 0, 0, 0x10000); }, 0, 0},
        {"edits gone", [](Movie, Track t) { DeleteTrackEdits(t); }, kMediaTrackEditedAtTimeSelect, 0},
        {"dimensions", [](Movie, Track t) { SetTrackDimensions(t, 5 << 16, 7 << 16); },
         kMediaDimensionChangedSelect, 5 << 16},
    };
    for (const Notice& n : notices) {
        SCOPED_TRACE(n.change);
        // Cleared before each change, so that one entry afterwards means exactly one notice from
        // this change.
        video.logs[0].notifications.clear();
        n.apply(movie, on);
        if (!n.selector) {
            EXPECT_TRUE(video.logs[0].notifications.empty());
            continue;
        }
        ASSERT_EQ(video.logs[0].notifications.size(), 1u);
        EXPECT_EQ(video.logs[0].notifications[0].first, n.selector);
        EXPECT_EQ(video.logs[0].notifications[0].second, n.first);
    }
    // A matrix change hands over the new matrix.
    video.logs[0].notifications.clear();
    MatrixRecord scaled;
    SetIdentityMatrix(&scaled);
    // 0x20000 is 2.0 in 16.16 fixed point: the track is drawn at double width.
    scaled.matrix[0][0] = 0x20000;
    SetTrackMatrix(on, &scaled);
    ASSERT_EQ(video.logs[0].notifications.size(), 1u);
    EXPECT_EQ(video.logs[0].notifications[0].first, kMediaMatrixChangedSelect);
    EXPECT_EQ(video.logs[0].lastMatrix.matrix[0][0], 0x20000);
    // So does a movie matrix change: handlers draw with the track matrix followed by the movie's,
    // and the movie-complete record carries the same.
    video.logs[0].notifications.clear();
    MatrixRecord moved;
    SetIdentityMatrix(&moved);
    TranslateMatrix(&moved, 10 << 16, 20 << 16);
    SetMovieMatrix(movie, &moved);
    ASSERT_EQ(video.logs[0].notifications.size(), 1u);
    EXPECT_EQ(video.logs[0].notifications[0].first, kMediaMatrixChangedSelect);
    MatrixRecord expected = moved;
    // ConcatMatrix leaves its result in the second matrix, the first applied before it, so
    // `expected` scales and then moves. The horizontal offset therefore stays 10; in the other
    // order the scale would double it to 20, which the check of matrix[2][0] would catch.
    ConcatMatrix(&scaled, &expected);
    const MatrixRecord& heard = video.logs[0].lastMatrix;
    EXPECT_TRUE(EqualMatrix(&heard, &expected));
    EXPECT_EQ(heard.matrix[2][0], 10 << 16);
    UInt8 record[kMovieCompleteRecordSize];
    ASSERT_EQ(VYBuildMovieCompleteRecord(GetTrackMedia(on), record), kErrNone);
    // The record stores the matrix row by row, four bytes a value: i = 6 is row 2, column 0, at
    // byte 24.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(static_cast<Fixed>(LoadBE32(record + kMCTrackMatrix + 4 * i)),
                  expected.matrix[i / 3][i % 3])
            << i;
    SetMovieMatrix(movie, nullptr);

    // Only enabled tracks get time.
    SetTrackEnabled(off, 0);
    EXPECT_EQ(TaskMovie(movie), kErrNone);
    MoviesTask(movie, 0);
    // TaskMovie and MoviesTask each give the enabled track one call, hence 2, and the disabled
    // track gets none.
    EXPECT_EQ(video.logs[0].moviesTaskCalls, 2);
    EXPECT_EQ(video.logs[1].moviesTaskCalls, 0);
    // The disabled track still has its handler open: disabling stops its time, not its instance.
    // Both close with the movie.
    EXPECT_EQ(LiveComponentInstanceCount(), before + 2);
    DisposeMovie(movie);
    EXPECT_EQ(LiveComponentInstanceCount(), before);

    // A handler that refuses HandlerInit leaves the track without media and no instance open.
    video.initResult = kErrMemFull;
    movie = NewMovie(0);
    Track t = NewMovieTrack(movie, 0, 0, 0);
    EXPECT_EQ(NewTrackMedia(t, FourCC("vide"), 600, nullptr, 0), nullptr);
    EXPECT_EQ(GetMoviesError(), kErrMemFull);
    EXPECT_EQ(GetTrackMedia(t), nullptr);
    EXPECT_EQ(LiveComponentInstanceCount(), before);
    DisposeMovie(movie);
}

// The same refusal while a file is being read: the whole open fails with the handler's status, and
// what had been built by then is taken down.
TEST(MediaHandlers, AFailingHandlerFailsTheOpenWithoutLeaks) {
    TestMediaHandler video(FourCC("vide"), "Test video handler");
    video.initResult = kErrInvalidSampleTable;
    size_t before = LiveComponentInstanceCount();
    // Starts as a non-null value that is no movie, so the null check below shows that the failed
    // open wrote the result.
    Movie movie = reinterpret_cast<Movie>(1);
    EXPECT_EQ(VYNewMovieFromPath(&movie, (kDir + "avc_aac.mov").c_str(), 0), kErrInvalidSampleTable);
    EXPECT_EQ(movie, nullptr);
    EXPECT_EQ(LiveComponentInstanceCount(), before);
}

// Writes the same movie under two handlers, one that supplies no media information and one that
// does, and reads the minf back out of the written handle.
TEST(MediaHandlers, WritingAsksTheHandlerForItsMediaInfo) {
    std::vector<uint8_t> bytes = readFile(kDir + "pcm.mov");
    TrakAtoms original = trakAtoms(bytes, 0);
    // A handler that does not write media information: the atom is written back as read.
    {
        // Kept in its own block so that this handler is gone before the second one of the same
        // type is made; with both registered, the movie could open the wrong one.
        TestMediaHandler sound(FourCC("soun"), "Test sound handler");
        MovieCloser mc;
        ASSERT_EQ(VYNewMovieFromPath(&mc.m, (kDir + "pcm.mov").c_str(), 0), kErrNone);
        Handle out = NewHandle(0);
        ASSERT_EQ(PutMovieIntoHandle(mc.m, out), kErrNone);
        EXPECT_EQ(sound.logs.at(0).putMediaInfoCalls, 1);
        std::vector<uint8_t> written(*out, *out + GetHandleSize(out));
        EXPECT_EQ(trakAtoms(written, 0).minf, original.minf);
        DisposeHandle(out);
    }
    // One that does: its children make up the written 'minf'.
    TestMediaHandler sound(FourCC("soun"), "Test sound handler");
    // The handler hands over one child atom with eight zero bytes. Its size is 8 + 8 = 16, and
    // with the minf header the whole is 24. Nothing of the minf read from the file may remain in
    // it.
    sound.putAtomType = FourCC("smhd");
    sound.putAtomPayload = {0, 0, 0, 0, 0, 0, 0, 0};
    MovieCloser mc;
    ASSERT_EQ(VYNewMovieFromPath(&mc.m, (kDir + "pcm.mov").c_str(), 0), kErrNone);
    Handle out = NewHandle(0);
    ASSERT_EQ(PutMovieIntoHandle(mc.m, out), kErrNone);
    std::vector<uint8_t> written(*out, *out + GetHandleSize(out));
    const std::vector<uint8_t> expected = {0,   0,   0,   24,  'm', 'i', 'n', 'f', 0, 0, 0, 16,
                                           's', 'm', 'h', 'd', 0,   0,   0,   0,   0, 0, 0, 0};
    EXPECT_EQ(trakAtoms(written, 0).minf, expected);
    DisposeHandle(out);
}

// Without a handler: descriptions come from the file's 'stsd', and the calls that need a
// handler say so.
TEST(MediaHandlers, WithoutAHandlerDescriptionsComeFromTheFile) {
    struct Case {
        const char* file;
        SInt32 track;
        // Left empty in the table and filled from the trace in the loop, which is why the cases
        // are not const.
        std::vector<std::pair<uint32_t, OSType>> descriptions;  // size, format: from the trace
    };
    Case cases[] = {
        {"avc_aac.mov", 1, {}}, {"avc_aac.mov", 2, {}}, {"multidesc.mov", 1, {}}, {"pcm.mov", 1, {}}};
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " track " + std::to_string(c.track));
        // The demuxer's trace lists each track's descriptions after the track's 'trak' line.
        std::istringstream in(ReadTextFile(kDir + stem(c.file) + ".trace.txt"));
        std::string line;
        SInt32 trak = 0;
        while (std::getline(in, line)) {
            // rfind with position 0 tests for a prefix. The counter is 1-based like the toolbox's
            // track index, so it compares directly with c.track.
            if (line.rfind("type:'trak' parent:'moov'", 0) == 0) ++trak;
            unsigned size = 0;
            char cc[5] = {};
            // The result counts the size and the code, so 2 means both were read. %4c adds no
            // terminator; the four characters are loaded big-endian, the order an OSType has.
            if (trak == c.track && std::sscanf(line.c_str(), "size=%u 4CC=%4c codec_type=", &size, cc) == 2)
                c.descriptions.emplace_back(size, LoadBE32(reinterpret_cast<const uint8_t*>(cc)));
        }
        // A trace without matching lines would make the loop below check nothing.
        ASSERT_FALSE(c.descriptions.empty());
        MovieCloser mc;
        ASSERT_EQ(VYNewMovieFromPath(&mc.m, (kDir + c.file).c_str(), 0), kErrNone);
        Media media = GetTrackMedia(GetMovieIndTrack(mc.m, c.track));
        // No handler is registered in this test, so the lookup returns null and leaves its reason
        // in GetMoviesError.
        EXPECT_EQ(GetMediaHandler(media), nullptr);
        EXPECT_EQ(GetMoviesError(), kErrCantFindHandler);
        ASSERT_EQ(GetMediaSampleDescriptionCount(media), static_cast<SInt32>(c.descriptions.size()));
        Handle d = NewHandle(0);
        for (size_t i = 0; i < c.descriptions.size(); ++i) {
            // Description indices start at 1, hence i + 1. A description begins with its own size
            // and then its format, which is what bytes 0 and 4 are checked for.
            GetMediaSampleDescription(media, static_cast<SInt32>(i + 1), d);
            ASSERT_EQ(GetMoviesError(), kErrNone);
            ASSERT_EQ(static_cast<uint32_t>(GetHandleSize(d)), c.descriptions[i].first);
            EXPECT_EQ(LoadBE32(*d), c.descriptions[i].first);
            EXPECT_EQ(LoadBE32(*d + 4), c.descriptions[i].second);
        }
        // Both ends of the range are refused: one past the last, and 0.
        GetMediaSampleDescription(media, static_cast<SInt32>(c.descriptions.size() + 1), d);
        EXPECT_EQ(GetMoviesError(), kErrBadSampleDescriptionIndex);
        GetMediaSampleDescription(media, 0, d);
        EXPECT_EQ(GetMoviesError(), kErrBadSampleDescriptionIndex);
        EXPECT_EQ(SetMediaSampleDescription(media, 1, d), kErrCantFindHandler);
        SInt32 size = 0;
        EXPECT_EQ(
            GetMediaSample(media, d, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
            kErrCantFindHandler);
        TimeValue64 next = 0;
        EXPECT_EQ(GetTrackNextInterestingTime(GetMovieIndTrack(mc.m, c.track), kNextTimeMediaSample, 0,
                                              0x10000, &next, nullptr),
                  kErrCantFindHandler);
        // Edit boundaries need no handler.
        EXPECT_EQ(GetTrackNextInterestingTime(GetMovieIndTrack(mc.m, c.track), kNextTimeTrackEdit, 0, 0x10000,
                                              &next, nullptr),
                  kErrNone);
        // The next edit boundary after 0 is the track's end, so these tracks have no boundary in
        // between.
        EXPECT_EQ(next, GetTrackDuration64(GetMovieIndTrack(mc.m, c.track)));
        DisposeHandle(d);
    }
}

// Movie scale 1000, media scale 12800 with samples of 512 (25 per second), a sync sample
// every fifth: an empty half second, one second of media from 1024 at rate 1, then media
// 0..12800 at double speed. Track edit boundaries: 0, 500, 1500, 2000.
TEST(MediaHandlers, NextInterestingTimeOverEdits) {
    TestMediaHandler video(FourCC("vide"), "Test video handler");
    // The handler answers from a regular pattern and not from samples in a file: 25600 / 512 = 50
    // samples, with a sync sample at every multiple of 5 * 512 = 2560.
    video.sampleDuration = 512;
    video.mediaDuration = 25600;
    video.syncEvery = 5;
    Movie movie = NewMovie(0);
    SetMovieTimeScale(movie, 1000);
    Track track = NewMovieTrack(movie, 0, 0, 0);
    Media media = NewTrackMedia(track, FourCC("vide"), 12800, nullptr, 0);
    VYSetMediaDuration64(media, 25600);
    // A media time of -1 makes an empty edit, whose length is in movie units. The next two lengths
    // are in media units: 12800 is one second, so 1000 at normal rate and 500 at double rate.
    ASSERT_EQ(InsertMediaIntoTrack(track, -1, -1, 500, 0x10000), kErrNone);
    ASSERT_EQ(InsertMediaIntoTrack(track, -1, 1024, 12800, 0x10000), kErrNone);
    ASSERT_EQ(InsertMediaIntoTrack(track, -1, 0, 12800, 0x20000), kErrNone);
    constexpr SInt16 E = kNextTimeTrackEdit, S = kNextTimeMediaSample, K = kNextTimeSyncSample,
                     OK = kNextTimeEdgeOK;
    constexpr Fixed F = 0x10000, B = -0x10000;
    // duration runs from the time found to the end of its edit, also for samples: it is not the
    // sample's own length. When nothing is found, the time is -1 and the duration 0.
    struct Case {
        SInt16 flags;
        TimeValue64 time;
        Fixed rate;
        TimeValue64 expected, duration;
    };
    // Track time 500 shows media 1024. The next sample at 1536 is 512 / 12.8 = 40 later, so 540,
    // with 1500 - 540 = 960 left in the edit. The next sync sample is at 2560, which is 1536 /
    // 12.8 = 120 later, so 620. In the double-speed edit a sample lasts 512 / 25.6 = 20.
    const Case cases[] = {
        // Edit boundaries.
        {E, 0, F, 500, 1000},
        {E | OK, 0, F, 0, 500},
        {E, 500, F, 1500, 500},
        {E, 1999, F, 2000, 0},
        {E, 2000, F, -1, 0},
        {E, 2000, B, 1500, 500},
        {E, 500, B, 0, 500},
        {E | OK, 500, B, 500, 1000},
        {E, 0, B, -1, 0},
        // Samples: an empty edit shows none, so the next edit's start is next.
        {S, 0, F, 500, 1000},
        {S | OK, 500, F, 500, 1000},  // media 1024 starts a sample
        {S, 500, F, 540, 960},        // media 1536
        {S, 1440, F, 1460, 40},       // media 13312
        {S, 1470, F, 1500, 500},      // the edit ends before media 13824: next edit
        {S, 1500, F, 1520, 480},      // double speed: 512 media units in 20
        {S, 1990, F, -1, 0},          // the last sample of the media
        {S, 1500, B, 1460, 40},
        {S, 540, B, 500, 1000},
        {S | OK, 540, B, 540, 960},
        {S, 500, B, -1, 0},      // nothing before the empty edit
        {S, 5000, B, 1980, 20},  // from past the end: the last sample shown
        // Sync samples every 2560 media units.
        {K, 500, F, 620, 880},
        {K, 1000, B, 820, 680},  // media 7424: the sync sample at 5120
        // Both: the nearer wins.
        {E | S, 1470, F, 1500, 500},
        {E | S, 600, B, 580, 920},
    };
    // The same answers from a handler that only knows the 32-bit call.
    for (bool only32 : {false, true}) {
        video.only32BitTimes = only32;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(only32 ? "32-bit" : "64-bit") + " flags " + std::to_string(c.flags) +
                         " time " + std::to_string(c.time) + " rate " + std::to_string(c.rate));
            // No row expects 7, so an output the call leaves untouched fails the comparison.
            TimeValue64 next = 7, duration = 7;
            EXPECT_EQ(GetTrackNextInterestingTime(track, c.flags, c.time, c.rate, &next, &duration), kErrNone);
            EXPECT_EQ(next, c.expected);
            EXPECT_EQ(duration, c.duration);
        }
    }
    TimeValue64 next = 0;
    // The edge flag alone names nothing to look for, so it is refused. The pointer for the time is
    // required, while the one for the duration may be null.
    EXPECT_EQ(GetTrackNextInterestingTime(track, OK, 0, F, &next, nullptr), kErrParam);
    EXPECT_EQ(GetTrackNextInterestingTime(track, E, 0, F, nullptr, nullptr), kErrParam);
    DisposeMovie(movie);
}

TEST(MediaHandlers, TrackReferencesFromTref) {
    JsonValue probe = ReadJsonFile(kDir + "timecode.probe.json");
    MovieCloser mc;
    ASSERT_EQ(VYNewMovieFromPath(&mc.m, (kDir + "timecode.mov").c_str(), 0), kErrNone);
    Track video = GetMovieIndTrackType(mc.m, 1, FourCC("vide"));
    ASSERT_NE(video, nullptr);
    // The types are walked by passing the last one back in: 0 starts the walk, and a result of 0
    // ends it.
    EXPECT_EQ(GetNextTrackReferenceType(video, 0), FourCC("tmcd"));
    EXPECT_EQ(GetNextTrackReferenceType(video, FourCC("tmcd")), 0u);
    EXPECT_EQ(GetTrackReferenceCount(video, FourCC("tmcd")), 1);
    EXPECT_EQ(GetTrackReferenceCount(video, FourCC("chap")), 0);
    Track tc = GetTrackReference(video, FourCC("tmcd"), 1);
    ASSERT_NE(tc, nullptr);
    // ffprobe's data stream is the timecode track.
    const JsonValue& streams = probe["streams"];
    long long tmcdID = 0;
    // The timecode stream is found by its tag, and its id is the track ID the reference must lead
    // to.
    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i]["codec_tag_string"].asString() == "tmcd") tmcdID = streams[i]["id"].asInt();
    EXPECT_EQ(GetTrackID(tc), tmcdID);
    // Reference indices start at 1, so with one reference both 2 and 0 are out of range.
    EXPECT_EQ(GetTrackReference(video, FourCC("tmcd"), 2), nullptr);
    EXPECT_EQ(GetTrackReference(video, FourCC("tmcd"), 0), nullptr);
    // The timecode track refers to nothing.
    EXPECT_EQ(GetNextTrackReferenceType(tc, 0), 0u);
    // The 'tref' survives a round trip.
    Handle out = NewHandle(0);
    ASSERT_EQ(PutMovieIntoHandle(mc.m, out), kErrNone);
    MovieCloser again;
    ASSERT_EQ(NewMovieFromHandle(&again.m, out, 0, nullptr), kErrNone);
    Track v2 = GetMovieIndTrackType(again.m, 1, FourCC("vide"));
    // The movie made from the handle has track objects of its own, so the two references are
    // compared by track ID and not by pointer.
    EXPECT_EQ(GetTrackID(GetTrackReference(v2, FourCC("tmcd"), 1)), tmcdID);
    DisposeHandle(out);
}

// Where a reference may lead. A movie read from outside never uses the in-memory kinds; one
// opened from a file uses its own file, and follows references that leave it only when its
// policy's setting says so, never one that climbs out of its folder.
TEST(MediaHandlers, SecurityPolicyJudgesWhereReferencesLead) {
    ScopedTempDir dir;
    // The movie is copied into a folder of its own, so that links can be put beside it and its
    // path is known to the cases below.
    const std::string own = dir.Join("movie.mov");
    {
        const std::vector<uint8_t> bytes = readFile(kDir + "pcm.mov");
        FILE* f = std::fopen(own.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    // Two links with innocent names: one leads out of the folder, the other back to the movie.
    // They show that a reference is judged by the file it reaches and not by its text alone.
    ASSERT_EQ(symlink("/etc/passwd", dir.Join("outside.mov").c_str()), 0);
    ASSERT_EQ(symlink(own.c_str(), dir.Join("self.mov").c_str()), 0);
    // A URL reference includes its terminating zero, hence the size plus one.
    auto url = [](const std::string& text) {
        Handle h = nullptr;
        EXPECT_EQ(PtrToHand(text.c_str(), &h, static_cast<Size>(text.size() + 1)), kErrNone);
        return h;
    };
    auto alias = [](const std::string& path) {
        AliasHandle a = nullptr;
        EXPECT_EQ(
            NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.c_str(), nullptr, nullptr, &a),
            kErrNone);
        return a;
    };
    constexpr VYStatus kNo = kErrPermission;
    // One reference and its verdict for four kinds of movie. The row "climbing out and back" cuts
    // the folder's name and "/movie.mov" from the path and puts "../" before them: it names the
    // movie's own file, yet is refused for a movie from a file because it leaves the folder on the
    // way.
    const struct Case {
        const char* what;
        OSType type;
        Handle ref;
        // In order: a movie opened from a path with the policy as it comes, the same with
        // following switched on, a movie read from a handle, and one made empty. The in-memory
        // kinds are allowed in the last column alone.
        VYStatus file, fileFollowing, handle, made;  // as judged for each kind of movie
    } cases[] = {
        {"a handle", FourCC("hndl"), NewHandle(8), kNo, kNo, kNo, kErrNone},
        {"a pointer", FourCC("ptr "), NewHandle(8), kNo, kNo, kNo, kErrNone},
        {"the movie's own file by URL", FourCC("url "), url("file://" + own), kErrNone, kErrNone, kErrNone, kErrNone},
        {"the movie's own file by alias", FourCC("alis"), alias(own), kErrNone, kErrNone, kErrNone, kErrNone},
        {"the own file through '.' and '..'", FourCC("url "),
         url("file://" + dir.Join("x/../.") + "/movie.mov"), kErrNone, kErrNone, kErrNone, kErrNone},
        {"another file by URL", FourCC("url "), url("file://" + dir.Join("other.mov")), kNo, kErrNone, kErrNone,
         kErrNone},
        {"a file outside by URL", FourCC("url "), url("file:///etc/passwd"), kNo, kErrNone, kErrNone, kErrNone},
        {"a file outside by alias", FourCC("alis"), alias("/etc/passwd"), kNo, kErrNone, kErrNone, kErrNone},
        {"a file of another host", FourCC("url "), url("file://elsewhere/etc/passwd"), kNo, kErrNone, kErrNone,
         kErrNone},
        {"a file in the folder, relative", FourCC("url "), url("other.mov"), kNo, kErrNone, kErrNone, kErrNone},
        {"the own file, relative", FourCC("url "), url("movie.mov"), kErrNone, kErrNone, kErrNone, kErrNone},
        {"in a folder below, relative", FourCC("url "), url("sub/../sub/other.mov"), kNo, kErrNone, kErrNone,
         kErrNone},
        {"climbing out", FourCC("url "), url("../other.mov"), kNo, kNo, kErrNone, kErrNone},
        {"climbing out and back", FourCC("url "),
         url("../" + own.substr(own.rfind('/', own.size() - 11) + 1)), kNo, kNo, kErrNone, kErrNone},
        {"climbing out by escapes", FourCC("url "), url("%2E%2E/other.mov"), kNo, kNo, kErrNone, kErrNone},
        {"an escaped separator", FourCC("url "), url("a%2Fb.mov"), kNo, kNo, kErrNone, kErrNone},
        {"a link in the folder leading out of it", FourCC("url "), url("outside.mov"), kNo, kNo, kErrNone,
         kErrNone},
        {"a link in the folder to the own file", FourCC("url "), url("self.mov"), kErrNone, kErrNone, kErrNone, kErrNone},
        {"another scheme", FourCC("url "), url("http://example.com/a.mov"), kNo, kErrNone, kErrNone, kErrNone},
        {"a data URL", FourCC("url "), url("data:,abc"), kErrNone, kErrNone, kErrNone, kErrNone},
        {"a resource", FourCC("rsrc"), NewHandle(8), kNo, kErrNone, kErrNone, kErrNone},
        {"nothing", FourCC("null"), NewHandle(0), kErrNone, kErrNone, kErrNone, kErrNone},
    };
    std::vector<uint8_t> bytes = readFile(kDir + "pcm.mov");
    for (const char* source : {"file", "file following", "handle", "made"}) {
        SCOPED_TRACE(source);
        const std::string kind = source;
        MovieCloser mc;
        // The prefix test takes both file kinds; they differ only in the setting made further
        // down.
        if (kind.rfind("file", 0) == 0) {
            ASSERT_EQ(VYNewMovieFromPath(&mc.m, own.c_str(), 0), kErrNone);
        } else if (kind == "handle") {
            Handle h = nullptr;
            ASSERT_EQ(PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size())), kErrNone);
            ASSERT_EQ(NewMovieFromHandle(&mc.m, h, 0, nullptr), kErrNone);
            // Disposed of before the policy is asked, so the movie must not depend on this handle
            // any more.
            DisposeHandle(h);
        } else {
            mc.m = NewMovie(0);
        }
        VYSecurityPolicy policy = nullptr;
        ASSERT_EQ(VYGetMovieSecurityPolicy(mc.m, &policy), kErrNone);
        // A movie opened from a file must start with following switched off, or the first column
        // would test the wrong setting.
        EXPECT_FALSE(VYSecurityPolicyFollowsDataReferences(policy) && kind == "file");
        if (kind == "file following") VYSecurityPolicySetFollowDataReferences(policy, true);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const VYStatus expected = kind == "file"             ? c.file
                                   : kind == "file following" ? c.fileFollowing
                                   : kind == "handle"         ? c.handle
                                                              : c.made;
            EXPECT_EQ(VYSecurityPolicyCanUseDataRef(policy, c.ref, c.type), expected);
            // The judging call and the explaining call must agree, and a reason is given exactly
            // when the reference is refused.
            std::string why;
            EXPECT_EQ(VYSecurityPolicyExplainDataRef(policy, c.ref, c.type, &why), expected);
            EXPECT_EQ(why.empty(), expected == kErrNone) << why;
        }
        // The movie keeps one policy: the setting holds for every later look.
        VYSecurityPolicy again = nullptr;
        // The second look returns the same policy object. Each look is paired with a release, so
        // two releases follow.
        ASSERT_EQ(VYGetMovieSecurityPolicy(mc.m, &again), kErrNone);
        EXPECT_EQ(again, policy);
        VYReleaseSecurityPolicy(again);
        VYReleaseSecurityPolicy(policy);
    }
    // The handles were made while the table was built and served all four kinds of movie, so they
    // are disposed of once, after the loop.
    for (const Case& c : cases)
        DisposeHandle(c.ref);
    Handle any = NewHandle(1);
    EXPECT_EQ(VYSecurityPolicyCanUseDataRef(nullptr, any, FourCC("alis")), kErrParam);
    DisposeHandle(any);
}

// A relative reference of a movie opened from a file is handed over as the file it names in
// the movie's folder; one that climbs out is not handed over at all.
TEST(MediaHandlers, SecurityPolicyResolvesRelativeReferencesInTheMoviesFolder) {
    MovieCloser mc;
    ASSERT_EQ(VYNewMovieFromPath(&mc.m, (kDir + "pcm.mov").c_str(), 0), kErrNone);
    VYSecurityPolicy policy = nullptr;
    ASSERT_EQ(VYGetMovieSecurityPolicy(mc.m, &policy), kErrNone);
    char folder[PATH_MAX];
    // The expected paths are built from the real path of the folder, so the test also holds when
    // the data folder is reached through a link. realpath drops the trailing slash, so the cases
    // add one.
    ASSERT_NE(realpath(kDir.c_str(), folder), nullptr);
    const struct Case {
        const char* ref;
        VYStatus expected;
        std::string resolved;  // empty: used as it stands
    } cases[] = {
        {"pcm.mov", kErrNone, "file://" + std::string(folder) + "/pcm.mov"},
        {"wild/./tiny.mov", kErrNone, "file://" + std::string(folder) + "/wild/tiny.mov"},
        {"wild/../avc_aac.mov", kErrNone, "file://" + std::string(folder) + "/avc_aac.mov"},
        {"../movies/pcm.mov", kErrPermission, ""},
        {"file:///etc/passwd", kErrNone, ""},
        {"/etc/passwd", kErrNone, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        Handle ref = nullptr;
        ASSERT_EQ(PtrToHand(c.ref, &ref, static_cast<Size>(std::strlen(c.ref) + 1)), kErrNone);
        Handle resolved = nullptr;
        EXPECT_EQ(VYSecurityPolicyResolveDataRef(policy, ref, FourCC("url "), &resolved), c.expected);
        // A null result reads as an empty string. Reading the handle as a C string relies on the
        // resolved text ending with a zero, as the reference passed in does.
        EXPECT_EQ(resolved ? std::string(*resolved) : std::string(), c.resolved);
        DisposeHandle(resolved);
        DisposeHandle(ref);
    }
    VYReleaseSecurityPolicy(policy);
}

// Uses media without a registered handler: the boundary times, the seed and the active segment are
// kept by the toolbox itself, and a handler merely reports into them.
TEST(MediaHandlers, BoundaryTimesAndSeed) {
    Movie movie = NewMovie(0);
    Track track = NewMovieTrack(movie, 0, 0, 0);
    Media media = NewTrackMedia(track, FourCC("vide"), 12800, nullptr, 0);
    VYSetMediaDuration64(media, 25600);
    // Before a handler reports: the media duration, no offsets.
    EXPECT_EQ(GetMediaDisplayDuration(media), 25600);
    EXPECT_EQ(GetMediaAdvanceDecodeTime(media), 0);
    EXPECT_FALSE(MediaContainsDisplayOffsets(media));
    // B-frames: display runs 1024..26624 over a decode duration of 25600, shifted by 1024.
    ASSERT_EQ(SetMediaBoundaryTimes(media, 25600, 1024, 26112, 1024, 1), kErrNone);
    TimeValue64 decode = 0, start = 0, end = 0, shift = 0;
    Boolean offsets = 0;
    ASSERT_EQ(GetMediaBoundaryTimes(media, &decode, &start, &end, &shift, &offsets), kErrNone);
    EXPECT_EQ(decode, 25600);
    EXPECT_EQ(start, 1024);
    EXPECT_EQ(end, 26112);
    EXPECT_EQ(shift, 1024);
    EXPECT_TRUE(offsets);
    // The display duration is the end less the start: 26112 - 1024 = 25088, shorter here than the
    // decode duration.
    EXPECT_EQ(GetMediaDisplayDuration(media), 25088);
    EXPECT_EQ(GetMediaAdvanceDecodeTime(media), 1024);
    // The four-value form keeps the offsets flag.
    ASSERT_EQ(SetMediaBoundaryTimes(media, 25600, 0, 25600, 0), kErrNone);
    EXPECT_TRUE(MediaContainsDisplayOffsets(media));
    // Refused are a negative decode duration and, in the next line, a display end before its
    // start.
    EXPECT_EQ(SetMediaBoundaryTimes(media, -1, 0, 0, 0), kErrParam);
    EXPECT_EQ(SetMediaBoundaryTimes(media, 10, 5, 4, 0), kErrParam);

    UInt32 seed = GetMediaSeed(media);
    BumpMediaSeed(media);
    EXPECT_NE(GetMediaSeed(media), seed);
    // Active segment: the whole track by default, start -1 with the track's duration.
    struct Segment {
        TimeValue64 start, duration;
        VYStatus status;
        TimeValue64 readStart, readDuration;
    };
    const TimeValue64 whole = GetTrackDuration64(track);
    // A start of -1 means the whole track, so the 200 given with it is ignored and the track's
    // duration is read back. A start and duration of 0 are kept as given and do not mean the whole
    // track.
    for (const Segment& c :
         {Segment{100, 200, kErrNone, 100, 200}, Segment{-1, 200, kErrNone, -1, whole}, Segment{0, 0, kErrNone, 0, 0},
          Segment{-2, 10, kErrParam, 0, 0}, Segment{5, -1, kErrParam, 5, 0}}) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.duration);
        EXPECT_EQ(SetTrackActiveSegment(track, c.start, c.duration), c.status);
        // Both start at 1, a value no row expects, so the getter must write them.
        TimeValue64 s = 1, d = 1;
        GetTrackActiveSegment(track, &s, &d);
        if (c.status == kErrNone) {
            EXPECT_EQ(s, c.readStart);
            EXPECT_EQ(d, c.readDuration);
        }
    }
    DisposeMovie(movie);
    // The media went with its movie. The stale reference must be recognised and answered with null
    // and kErrInvalidMedia.
    EXPECT_EQ(GetMediaHandler(media), nullptr);
    EXPECT_EQ(GetMoviesError(), kErrInvalidMedia);
}

// An item of this type holds text entries told apart by region code. The test adds, replaces and
// reads entries, checks the stored bytes, and then plants a damaged item.
TEST(MediaHandlers, UserDataTextEntries) {
    Movie movie = NewMovie(0);
    UserData ud = GetMovieUserData(movie);
    constexpr OSType kName = 0xA96E616D;  // '(c)nam'
    // No terminating zero here, unlike a URL reference: the entry stores its own length, and a
    // zero would become part of the text.
    auto text = [](const char* s) {
        Handle h = nullptr;
        EXPECT_EQ(PtrToHand(s, &h, static_cast<Size>(std::strlen(s))), kErrNone);
        return h;
    };
    // Checks the status and returns the text. Where a failure is expected, the callers ignore the
    // string.
    auto read = [&](SInt32 index, SInt16 region, VYStatus expected) -> std::string {
        Handle h = NewHandle(0);
        EXPECT_EQ(GetUserDataText(ud, h, kName, index, region), expected);
        std::string out(*h, *h + GetHandleSize(h));
        DisposeHandle(h);
        return out;
    };
    Handle en = text("Clip"), fr = text("Extrait"), en2 = text("Clip two");
    ASSERT_EQ(AddUserDataText(ud, en, kName, 1, 0), kErrNone);
    ASSERT_EQ(AddUserDataText(ud, fr, kName, 1, 1), kErrNone);
    ASSERT_EQ(AddUserDataText(ud, en2, kName, 1, 0), kErrNone);  // replaces the region-0 entry
    // With a single item stored, index 3 would leave a gap, so the entry is refused.
    EXPECT_EQ(AddUserDataText(ud, en, kName, 3, 0), kErrUserDataItemNotFound);
    EXPECT_EQ(read(1, 0, kErrNone), "Clip two");
    EXPECT_EQ(read(1, 1, kErrNone), "Extrait");
    read(1, 2, kErrUserDataItemNotFound);
    read(2, 0, kErrUserDataItemNotFound);
    // Stored entry by entry, in the order first added.
    Handle raw = NewHandle(0);
    ASSERT_EQ(GetUserData(ud, raw, kName, 1), kErrNone);
    // An entry is a two-byte length, a two-byte region and the text; the length counts the text
    // alone. So "Clip two" takes 4 + 8 bytes. It keeps the first place, since replacing an entry
    // does not move it behind region 1.
    const std::vector<uint8_t> expected = {0, 8, 0, 0, 'C', 'l', 'i', 'p', ' ', 't', 'w', 'o',
                                           0, 7, 0, 1, 'E', 'x', 't', 'r', 'a', 'i', 't'};
    EXPECT_EQ(std::vector<uint8_t>(*raw, *raw + GetHandleSize(raw)), expected);
    // An entry whose length runs past the item is refused, not read past.
    const uint8_t broken[] = {0, 9, 0, 0, 'a', 'b'};
    ASSERT_EQ(SetUserDataItem(ud, broken, sizeof broken, kName, 2), kErrNone);
    read(2, 0, kErrBadPublicMovieAtom);
    EXPECT_EQ(AddUserDataText(ud, en, kName, 2, 0), kErrBadPublicMovieAtom);
    EXPECT_EQ(SetUserDataItem(ud, broken, sizeof broken, kName, 4), kErrUserDataItemNotFound);
    // Still the good item and the damaged one: the refused calls added nothing.
    EXPECT_EQ(CountUserDataType(ud, kName), 2);
    for (Handle h : {en, fr, en2, raw})
        DisposeHandle(h);
    DisposeMovie(movie);
}

}  // namespace
