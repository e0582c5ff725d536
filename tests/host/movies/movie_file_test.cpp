// Movie files made by ffmpeg (tests/data/movies/make_fixtures.sh) read back through the
// movie toolbox, compared field by field with what ffprobe reported for the same files:
// NAME.probe.json (streams), NAME.packets.json (packets, edit lists ignored) and
// NAME.trace.txt (the demuxer's own trace of the atoms it read).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_probe.h"
#include "host/movies/movies.h"
#include "tests/support/json_lite.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/movies/");

// What ffprobe's trace says about one track.
struct TraceEdit {
    long long duration, time;
    double rate;
};
struct TraceTrack {
    int editCount = -1;  // -1: no edit list
    std::vector<TraceEdit> edits;
    std::vector<std::pair<long long, long long>> processed;  // media time, media duration per edit
    std::string mediaType;
    std::vector<std::pair<unsigned, std::string>> descriptions;  // size, format
    std::vector<unsigned> channels;
    long long sampleCount = -1;
    long long keyframes = -1;  // -1: no sync-sample table
};
struct Trace {
    long long movieTimeScale = 0;
    std::vector<TraceTrack> tracks;
};

Trace readTrace(const std::string& path) {
    Trace t;
    std::istringstream in(ReadTextFile(path));
    std::string line;
    while (std::getline(in, line)) {
        unsigned a, b;
        long long x, y;
        double r;
        char cc[5] = {};
        int st, e;
        if (line.rfind("type:'trak' parent:'moov'", 0) == 0) t.tracks.emplace_back();
        if (std::sscanf(line.c_str(), "Processing st: %d, edit list %d - media time: %lld, duration: %lld",
                        &st, &e, &x, &y) == 4) {
            t.tracks.at(st).processed.emplace_back(x, y);
            continue;
        }
        if (t.tracks.empty()) {
            std::sscanf(line.c_str(), "time scale = %lld", &t.movieTimeScale);
            continue;
        }
        TraceTrack& tr = t.tracks.back();
        if (std::sscanf(line.c_str(), "track[%u].edit_count = %u", &a, &b) == 2)
            tr.editCount = static_cast<int>(b);
        else if (std::sscanf(line.c_str(), "duration=%lld time=%lld rate=%lf", &x, &y, &r) == 3)
            tr.edits.push_back({x, y, r});
        else if (line.rfind("stype=", 0) == 0 && tr.mediaType.empty())
            tr.mediaType = line.substr(6, 4);
        else if (std::sscanf(line.c_str(), "size=%u 4CC=%4c codec_type=", &a, cc) == 2)
            tr.descriptions.emplace_back(a, cc);
        else if (std::sscanf(line.c_str(), "audio channels %u", &a) == 1)
            tr.channels.push_back(a);
        else if (std::sscanf(line.c_str(), "sample_size = %lld sample_count = %lld", &x, &y) == 2)
            tr.sampleCount = y;
        else if (std::sscanf(line.c_str(), "keyframe_count = %lld", &x) == 1)
            tr.keyframes = x;
    }
    return t;
}

struct Fixture {
    const char* file;
    const char* report;  // base name of the ffprobe reports
};
const Fixture kGoodFiles[] = {
    {"avc_aac.mov", "avc_aac"},                      // moov after mdat, edit lists from B-frames and priming
    {"avc_aac_faststart.mp4", "avc_aac_faststart"},  // moov first, MPEG-4 handler atoms
    {"avc_aac_noedit.mp4", "avc_aac_noedit"},        // no edit lists at all
    {"avc_aac_offset.mov", "avc_aac_offset"},        // empty edits before the media
    {"v1_times.mov", "v1_times"},                    // 64-bit mvhd, tkhd, elst, mdhd
    {"pcm.mov", "pcm"},                              // uncompressed sound
    {"multidesc.mov", "multidesc"},                  // two sample descriptions in one track
    {"sample.mov", "sample"},
};

struct MovieCloser {
    Movie m = nullptr;
    ~MovieCloser() { DisposeMovie(m); }
};

std::vector<uint8_t> readFile(const std::string& path) {
    std::string s = ReadTextFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The top-level 'moov' atom of a file, header included.
std::vector<uint8_t> moovBytes(const std::vector<uint8_t>& file) {
    MemoryAtomSource src(file.data(), file.size());
    AtomCursor top(src);
    AtomHeader h;
    if (top.Find(FourCC("moov"), &h)) return {};
    return std::vector<uint8_t>(file.begin() + h.offset, file.begin() + h.End());
}

Handle handleOf(const std::vector<uint8_t>& bytes) {
    Handle h = nullptr;
    EXPECT_EQ(PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size())), kErrNone);
    return h;
}

std::vector<uint8_t> bytesOf(Handle h) {
    return std::vector<uint8_t>(*h, *h + GetHandleSize(h));
}

// Whether media handlers of the bundle serve movies in this process: once any test of the program
// has registered the bundle (VistrelInitialize, for the whole process), a movie's media are read and
// written by them, in their own forms (the children of 'stbl' in their order, 'cslg' beside display
// offsets, a 'minf' handler atom), instead of kept as read.
bool BundleHandlersServe() {
    ComponentDescription any{kMediaHandlerComponentType, FourCC("vide"), 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &any); c; c = FindNextComponent(c, &any)) {
        ComponentDescription d{};
        if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) == kErrNone && d.componentManufacturer != FourCC("test"))
            return true;
    }
    return false;
}

// The leaf atoms of an atom, each as the path of its containers (a 'trak' with its place among its
// parent's children) and its payload.
void Leaves(const uint8_t* p, size_t n, const std::string& path, std::multiset<std::string>* out) {
    size_t at = 0, index = 0;
    while (n - at >= 8) {
        uint64_t size = LoadBE32(p + at);
        size_t header = 8;
        if (size == 1 && n - at >= 16) size = LoadBE64(p + at + 8), header = 16;
        if (size == 0) size = n - at;
        if (size < header || size > n - at) return;
        const std::string type(reinterpret_cast<const char*>(p + at + 4), 4);
        const std::string here = path + "/" + type + (type == "trak" ? std::to_string(index) : "");
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" ||
            type == "dinf" || type == "edts")
            Leaves(p + at + header, static_cast<size_t>(size) - header, here, out);
        else
            out->insert(here + ":" + std::string(p + at + header, p + at + size));
        at += static_cast<size_t>(size);
        ++index;
    }
}

// The leaves of `read` that `written` lacks. A 'vmhd' of zeros is not missed: the video handler
// reads it as its default copy mode and writes that mode out.
std::vector<std::string> LeavesLost(const std::vector<uint8_t>& read, const std::vector<uint8_t>& written) {
    std::multiset<std::string> before, after;
    Leaves(read.data(), read.size(), "", &before);
    Leaves(written.data(), written.size(), "", &after);
    std::vector<std::string> lost;
    for (const std::string& leaf : before) {
        const auto found = after.find(leaf);
        if (found != after.end()) {
            after.erase(found);
            continue;
        }
        const size_t colon = leaf.find(':');
        const std::string payload = leaf.substr(colon + 1);
        if (leaf.compare(colon - 4, 4, "vmhd") == 0 && payload.size() == 12 &&
            std::all_of(payload.begin() + 4, payload.end(), [](char c) { return c == 0; }))
            continue;
        lost.push_back(leaf.substr(0, colon) + " (" + std::to_string(payload.size()) + " bytes)");
    }
    return lost;
}

TEST(MovieFile, FixturesMatchWhatFfprobeReports) {
    for (const Fixture& f : kGoodFiles) {
        SCOPED_TRACE(f.file);
        const std::string base = kDir + f.report;
        Trace trace = readTrace(base + ".trace.txt");
        JsonValue probe = ReadJsonFile(base + ".probe.json");
        JsonValue packets = ReadJsonFile(base + ".packets.json")["packets"];
        MovieCloser mc;
        ASSERT_EQ(VYNewMovieFromPath(&mc.m, (kDir + f.file).c_str(), 0), kErrNone);
        Movie movie = mc.m;

        const VYTimeScale movieScale = GetMovieTimeScale(movie);
        EXPECT_EQ(movieScale, trace.movieTimeScale);
        EXPECT_NEAR(static_cast<double>(GetMovieDuration64(movie)) / movieScale,
                    probe["format"]["duration"].asDouble(), 1e-6);
        const JsonValue& streams = probe["streams"];
        ASSERT_EQ(static_cast<size_t>(GetMovieTrackCount(movie)), streams.size());
        ASSERT_EQ(trace.tracks.size(), streams.size());

        for (size_t i = 0; i < streams.size(); ++i) {
            SCOPED_TRACE("track " + std::to_string(i + 1));
            const JsonValue& s = streams[i];
            const TraceTrack& tt = trace.tracks[i];
            Track track = GetMovieIndTrack(movie, static_cast<SInt32>(i + 1));
            ASSERT_NE(track, nullptr);
            EXPECT_EQ(GetTrackID(track), s["id"].asInt());
            EXPECT_EQ(GetMovieTrack(movie, GetTrackID(track)), track);
            Media media = GetTrackMedia(track);
            ASSERT_NE(media, nullptr);
            EXPECT_EQ(GetMediaTrack(media), track);
            EXPECT_EQ(GetTrackMovie(track), movie);

            OSType type = 0;
            Str255 name;
            GetMediaHandlerDescription(media, &type, name, nullptr);
            EXPECT_EQ(FourCCString(type), tt.mediaType);
            EXPECT_EQ(type, s["codec_type"].asString() == "video" ? FourCC("vide") : FourCC("soun"));
            EXPECT_GT(name[0], 0) << "ffmpeg names its handlers";

            const std::string& tb = s["time_base"].asString();
            const VYTimeScale mediaScale = GetMediaTimeScale(media);
            EXPECT_EQ("1/" + std::to_string(mediaScale), tb);

            // Media duration: where the last packet ends, edit lists ignored.
            long long end = 0, count = 0, keys = 0;
            for (const JsonValue& p : packets.items) {
                if (p["stream_index"].asInt() != static_cast<long long>(i)) continue;
                end = p["dts"].asInt() + p["duration"].asInt();
                ++count;
                keys += p["flags"].asString()[0] == 'K';
            }
            EXPECT_EQ(GetMediaDuration64(media), end);

            // Edits.
            SInt32 edits = GetTrackEditCount(track);
            if (tt.editCount < 0) {
                ASSERT_EQ(edits, 1) << "one implicit edit over the whole media";
                TrackEditInfo e;
                ASSERT_EQ(GetTrackEditInfo(track, 1, &e), kErrNone);
                EXPECT_EQ(e.mediaTime, 0);
                EXPECT_EQ(e.trackDuration, GetTrackDuration64(track));
            } else {
                ASSERT_EQ(edits, tt.editCount);
                ASSERT_EQ(tt.processed.size(), static_cast<size_t>(edits));
                TimeValue64 start = 0;
                for (SInt32 k = 1; k <= edits; ++k) {
                    SCOPED_TRACE("edit " + std::to_string(k));
                    TrackEditInfo e;
                    ASSERT_EQ(GetTrackEditInfo(track, k, &e), kErrNone);
                    const TraceEdit& te = tt.edits[k - 1];
                    EXPECT_EQ(e.trackStart, start);
                    EXPECT_EQ(e.trackDuration, te.duration);
                    EXPECT_EQ(e.mediaTime, te.time);
                    EXPECT_DOUBLE_EQ(e.mediaRate / 65536.0, te.rate);
                    // ffmpeg's length of the edit in media time (for an empty edit, its span).
                    EXPECT_EQ(tt.processed[k - 1].first, e.mediaTime);
                    if (e.mediaTime == -1)  // ffmpeg rounds the span to the nearest media unit
                        EXPECT_EQ(tt.processed[k - 1].second,
                                  (e.trackDuration * mediaScale + movieScale / 2) / movieScale);
                    else
                        EXPECT_EQ(tt.processed[k - 1].second, e.mediaDuration);
                    SInt32 index = 0;
                    EXPECT_EQ(GetTrackEditIndex(track, start, &index), kErrNone);
                    EXPECT_EQ(index, k);
                    EXPECT_EQ(TrackTimeToMediaTime64(start, track), e.mediaTime);
                    start += e.trackDuration;
                }
                EXPECT_EQ(start, GetTrackDuration64(track));
                TrackEditInfo past;
                EXPECT_EQ(GetTrackEditInfo(track, edits + 1, &past), kErrBadEditIndex);
                EXPECT_EQ(TrackTimeToMediaTime64(start, track), -1) << "past the last edit";
            }

            // Sample descriptions and table counts, through the probe's reading of 'minf'.
            Handle minf = nullptr;
            ASSERT_EQ(VYCopyMediaInfoAtom(media, &minf), kErrNone);
            ProbeSampleTableView view;
            ASSERT_EQ(VYProbeMediaInfo(reinterpret_cast<uint8_t*>(*minf), GetHandleSize(minf), type, &view),
                      kErrNone);
            DisposeHandle(minf);
            ASSERT_EQ(view.descriptions.size(), tt.descriptions.size());
            for (size_t d = 0; d < view.descriptions.size(); ++d) {
                EXPECT_EQ(view.descriptions[d].size, tt.descriptions[d].first);
                EXPECT_EQ(FourCCString(view.descriptions[d].format), tt.descriptions[d].second);
                // The trace gives the stored channel field; the stream, the real channel count
                // (MPEG-4 files store 2 and say 1 in the decoder configuration).
                if (type == FourCC("soun")) {
                    EXPECT_EQ(view.descriptions[d].storedChannels, tt.channels.at(d));
                    EXPECT_EQ(view.descriptions[d].channels, s["channels"].asInt());
                }
            }
            if (type == FourCC("vide")) {
                EXPECT_EQ(view.descriptions[0].width, s["width"].asInt());
                EXPECT_EQ(view.descriptions[0].height, s["height"].asInt());
            } else {
                EXPECT_EQ(view.descriptions[0].sampleRate, s["sample_rate"].asDouble());
                if (s["bits_per_sample"].asInt()) {
                    EXPECT_EQ(view.descriptions[0].sampleSize, s["bits_per_sample"].asInt());
                }
            }
            EXPECT_EQ(view.sampleCount, tt.sampleCount);
            EXPECT_EQ(view.sampleCount, s["nb_frames"].asInt());
            EXPECT_EQ(view.hasSyncTable, tt.keyframes >= 0);
            if (tt.keyframes >= 0) {
                EXPECT_EQ(view.syncSampleCount, tt.keyframes);
            }
            // ffmpeg hands uncompressed sound out in packets of many samples.
            if (s["codec_name"].asString().rfind("pcm_", 0) != 0) {
                EXPECT_EQ(view.sampleCount, count);
                EXPECT_EQ(view.syncSampleCount, keys);
            }
            EXPECT_GT(view.chunkCount, 0u);
        }
    }
}

TEST(MovieFile, MultipleDescriptionsKeepTheirOwnPictureSizes) {
    MovieCloser mc;
    ASSERT_EQ(VYNewMovieFromPath(&mc.m, (kDir + "multidesc.mov").c_str(), 0), kErrNone);
    Media media = GetTrackMedia(GetMovieIndTrack(mc.m, 1));
    Handle minf = nullptr;
    ASSERT_EQ(VYCopyMediaInfoAtom(media, &minf), kErrNone);
    ProbeSampleTableView view;
    ASSERT_EQ(VYProbeMediaInfo(reinterpret_cast<uint8_t*>(*minf), GetHandleSize(minf), FourCC("vide"), &view),
              kErrNone);
    DisposeHandle(minf);
    ASSERT_EQ(view.descriptions.size(), 2u);
    EXPECT_EQ(view.descriptions[0].width, 160);
    EXPECT_EQ(view.descriptions[0].height, 120);
    EXPECT_EQ(view.descriptions[1].width, 128);
    EXPECT_EQ(view.descriptions[1].height, 96);
}

TEST(MovieFile, SixtyFourBitValuesOverflowThe32BitCalls) {
    MovieCloser mc;
    ASSERT_EQ(VYNewMovieFromPath(&mc.m, (kDir + "v1_times.mov").c_str(), 0), kErrNone);
    EXPECT_EQ(GetMovieDuration64(mc.m), 6000000000LL);
    EXPECT_EQ(GetMovieDuration(mc.m), 0x7FFFFFFF);
    EXPECT_EQ(GetMoviesError(), kErrValueTooLargeFor32);
    Track track = GetMovieIndTrack(mc.m, 1);
    // Media time 400000000 + 3 s * 2e9 / 2 does not fit 32 bits either.
    EXPECT_EQ(TrackTimeToMediaTime64(3000000000LL, track), 3400000000LL);
    EXPECT_EQ(TrackTimeToMediaTime(1000, track), 400001000);
    EXPECT_EQ(GetMoviesError(), kErrNone);
}

// An edit list of no entries (tests/data/hostile/): the track shows its whole media, as with no edit list
// (ffmpeg reads the movie's 15 frames so), where it once lasted nothing and played no frame.
TEST(MovieFile, EditListOfNoEntriesShowsTheMediaAsItIs) {
    MovieCloser mc;
    ASSERT_EQ(VYNewMovieFromPath(&mc.m, VISTREL_TEST_DATA "/hostile/elst-zero-entries-play-silent.mov", 0),
              kErrNone);
    Track track = GetMovieIndTrack(mc.m, 1);
    ASSERT_EQ(GetTrackEditCount(track), 1) << "one implicit edit over the whole media";
    TrackEditInfo e;
    ASSERT_EQ(GetTrackEditInfo(track, 1, &e), kErrNone);
    EXPECT_EQ(e.mediaTime, 0);
    EXPECT_GT(GetTrackDuration64(track), 0);
    EXPECT_EQ(e.trackDuration, GetTrackDuration64(track));
}

// Written back, that list of no entries stands where it was (its 'edts' once came out empty, and the
// movie written again lost it: the two writes differed); once the track has edits, they take its place.
TEST(MovieFile, EditListOfNoEntriesIsWrittenBackAsItStood) {
    const std::vector<uint8_t> moov =
        moovBytes(readFile(VISTREL_TEST_DATA "/hostile/elst-zero-entries-play-silent.mov"));
    ASSERT_FALSE(moov.empty());
    const std::string noEntries("elst\0\0\0\0\0\0\0\0", 12);
    auto writeOf = [](Movie m) {
        Handle h = NewHandle(0);
        EXPECT_EQ(PutMovieIntoHandle(m, h), kErrNone);
        std::vector<uint8_t> bytes = bytesOf(h);
        DisposeHandle(h);
        return bytes;
    };
    auto readOf = [](const std::vector<uint8_t>& bytes) {
        Handle h = handleOf(bytes);
        Movie m = nullptr;
        EXPECT_EQ(NewMovieFromHandle(&m, h, 0, nullptr), kErrNone);
        DisposeHandle(h);
        return m;
    };
    auto holds = [](const std::vector<uint8_t>& bytes, const std::string& what) {
        return std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) != bytes.end();
    };
    MovieCloser mc;
    mc.m = readOf(moov);
    ASSERT_NE(mc.m, nullptr);
    const std::vector<uint8_t> once = writeOf(mc.m);
    EXPECT_TRUE(holds(once, noEntries));
    MovieCloser again;
    again.m = readOf(once);
    ASSERT_NE(again.m, nullptr);
    EXPECT_EQ(GetTrackEditCount(GetMovieIndTrack(again.m, 1)), 1) << "still the one implicit edit";
    EXPECT_TRUE(writeOf(again.m) == once);

    // An edit of its own: one 'elst' of one entry, in place of the empty one.
    Track track = GetMovieIndTrack(mc.m, 1);
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(GetTrackMedia(track)), 0x10000), kErrNone);
    const SInt32 edits = GetTrackEditCount(track);
    ASSERT_EQ(edits, 2);
    const std::vector<uint8_t> edited = writeOf(mc.m);
    EXPECT_FALSE(holds(edited, noEntries));
    MovieCloser third;
    third.m = readOf(edited);
    ASSERT_NE(third.m, nullptr);
    EXPECT_EQ(GetTrackEditCount(GetMovieIndTrack(third.m, 1)), edits);
}

TEST(MovieFile, BrokenFilesFailCleanly) {
    struct Case {
        const char* file;
        VYStatus expected;
    } cases[] = {
        {"truncated.mov", kErrBadPublicMovieAtom},     // the movie atom runs past the end of the file
        {"corrupt_trak.mov", kErrBadPublicMovieAtom},  // a track atom larger than the movie atom
        {"corrupt_elst.mov", kErrBadPublicMovieAtom},  // an edit count far beyond the edit list
        {"make_fixtures.sh", kErrBadPublicMovieAtom},  // not a movie at all
        {"no_such_file.mov", kErrFileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Movie m = reinterpret_cast<Movie>(1);
        EXPECT_EQ(VYNewMovieFromPath(&m, (kDir + c.file).c_str(), 0), c.expected);
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(GetMoviesError(), c.expected);
    }
    // Atoms but no movie.
    const uint8_t onlyFree[] = {0, 0, 0, 8, 'f', 'r', 'e', 'e', 0, 0, 0, 8, 'm', 'd', 'a', 't'};
    Movie m = nullptr;
    MemoryAtomSource src(onlyFree, sizeof onlyFree);
    EXPECT_EQ(VYNewMovieFromAtomSource(&m, src, 0), kErrNoMovieFound);
    EXPECT_EQ(m, nullptr);
}

// Every cut of a movie atom, and every byte of it replaced by hostile values, gives a status
// or a movie that writes and reads back: never a crash or a read outside the bytes (the
// sanitizer build watches the reads).
TEST(MovieFile, HostileMovieAtomsNeverReadOutside) {
    std::vector<uint8_t> moov = moovBytes(readFile(kDir + "pcm.mov"));
    ASSERT_FALSE(moov.empty());
    for (size_t len = 0; len < moov.size(); ++len) {
        std::vector<uint8_t> cut(moov.begin(), moov.begin() + len);
        MemoryAtomSource src(cut.data(), cut.size());
        Movie m = nullptr;
        EXPECT_NE(VYNewMovieFromAtomSource(&m, src, 0), kErrNone) << "cut at " << len;
        EXPECT_EQ(m, nullptr);
    }
    size_t opened = 0;
    for (size_t at = 0; at < moov.size(); ++at) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}}) {
            std::vector<uint8_t> bad = moov;
            bad[at] = value;
            MemoryAtomSource src(bad.data(), bad.size());
            Movie m = nullptr;
            VYStatus err = VYNewMovieFromAtomSource(&m, src, 0);
            if (err) {
                EXPECT_EQ(m, nullptr);
                continue;
            }
            ++opened;
            Handle out = NewHandle(0);
            ASSERT_EQ(PutMovieIntoHandle(m, out), kErrNone) << "byte " << at;
            Movie again = nullptr;
            EXPECT_EQ(NewMovieFromHandle(&again, out, 0, nullptr), kErrNone) << "byte " << at;
            DisposeMovie(again);
            DisposeMovie(m);
            DisposeHandle(out);
        }
    }
    EXPECT_GT(opened, 0u);
}

// Without the bundle's handlers the movie atom is written back byte for byte; with them, in their
// forms, every atom read is still there (nothing is lost on a write: sample groups 'sgpd'/'sbgp' of
// ffmpeg's AAC tracks among them) and the written movie is written again the same.
TEST(MovieFile, WritingBackGivesTheSameMovieAtom) {
    const bool handlers = BundleHandlersServe();
    for (const Fixture& f : kGoodFiles) {
        SCOPED_TRACE(f.file);
        std::vector<uint8_t> moov = moovBytes(readFile(kDir + f.file));
        ASSERT_FALSE(moov.empty());
        Handle in = handleOf(moov);
        Movie m = nullptr;
        ASSERT_EQ(NewMovieFromHandle(&m, in, 0, nullptr), kErrNone);
        Handle out = NewHandle(0);
        ASSERT_EQ(PutMovieIntoHandle(m, out), kErrNone);
        if (!handlers) {
            EXPECT_TRUE(bytesOf(out) == moov)
                << "written " << GetHandleSize(out) << " bytes, read " << moov.size();
        } else {
            EXPECT_EQ(std::vector<std::string>{}, LeavesLost(moov, bytesOf(out)));
            Movie again = nullptr;
            ASSERT_EQ(NewMovieFromHandle(&again, out, 0, nullptr), kErrNone);
            Handle twice = NewHandle(0);
            ASSERT_EQ(PutMovieIntoHandle(again, twice), kErrNone);
            EXPECT_TRUE(bytesOf(twice) == bytesOf(out));
            DisposeMovie(again);
            DisposeHandle(twice);
        }
        DisposeMovie(m);
        DisposeHandle(in);
        DisposeHandle(out);
    }
}

// The same movie with its 'moov' and 'trak' atoms in the 64-bit size form.
TEST(MovieFile, SixtyFourBitAtomSizesRead) {
    std::vector<uint8_t> moov = moovBytes(readFile(kDir + "pcm.mov"));
    MemoryAtomSource src(moov.data(), moov.size());
    AtomCursor top(src);
    AtomHeader h;
    ASSERT_TRUE(top.Next(&h));
    std::vector<uint8_t> children;
    AtomCursor inner = top.Enter(h);
    AtomHeader c;
    auto extended = [](OSType type, const uint8_t* payload, size_t n) {
        std::vector<uint8_t> a(16 + n);
        StoreBE32(a.data(), 1);
        StoreBE32(a.data() + 4, type);
        StoreBE64(a.data() + 8, 16 + n);
        std::memcpy(a.data() + 16, payload, n);
        return a;
    };
    while (inner.Next(&c)) {
        if (c.type == FourCC("trak")) {
            std::vector<uint8_t> a = extended(c.type, moov.data() + c.PayloadOffset(), c.PayloadSize());
            children.insert(children.end(), a.begin(), a.end());
        } else {
            children.insert(children.end(), moov.begin() + c.offset, moov.begin() + c.End());
        }
    }
    std::vector<uint8_t> wide = extended(FourCC("moov"), children.data(), children.size());
    Handle in = handleOf(wide);
    Movie m = nullptr;
    ASSERT_EQ(NewMovieFromHandle(&m, in, 0, nullptr), kErrNone);
    EXPECT_EQ(GetMovieTrackCount(m), 1);
    EXPECT_EQ(GetMediaTimeScale(GetTrackMedia(GetMovieIndTrack(m, 1))), 8000);
    // Written back in the plain form, it is the original atom again.
    Handle out = NewHandle(0);
    ASSERT_EQ(PutMovieIntoHandle(m, out), kErrNone);
    EXPECT_TRUE(bytesOf(out) == moov);
    DisposeMovie(m);
    DisposeHandle(in);
    DisposeHandle(out);
}

// Edit lists whose lengths add up past 63 bits would overflow every later time sum.
TEST(MovieFile, EditListsLongerThanTimeItselfAreRefused) {
    Movie m = NewMovie(0);
    SetMovieTimeScale(m, 1);
    Track t = NewMovieTrack(m, 0, 0, 0);
    ASSERT_NE(NewTrackMedia(t, FourCC("vide"), 1, nullptr, 0), nullptr);
    ASSERT_EQ(InsertMediaIntoTrack(t, -1, 0, 1LL << 33, 0x10000), kErrNone);  // needs the 64-bit edit list
    ASSERT_EQ(InsertMediaIntoTrack(t, -1, 0, 1LL << 33, 0x10000), kErrNone);
    EXPECT_EQ(InsertMediaIntoTrack(t, -1, 0, INT64_MAX - 1, 0x10000), kErrParam);
    EXPECT_EQ(GetTrackEditCount(t), 2);
    SetMovieTimeScale(m, 2000000000);
    EXPECT_EQ(GetMoviesError(), kErrParam);
    EXPECT_EQ(GetMovieTimeScale(m), 1);
    Handle atom = NewHandle(0);
    ASSERT_EQ(PutMovieIntoHandle(m, atom), kErrNone);
    DisposeMovie(m);

    std::vector<uint8_t> bytes = bytesOf(atom);
    auto at = std::search(bytes.begin(), bytes.end(), std::begin("elst"), std::end("elst") - 1);
    ASSERT_NE(at, bytes.end());
    uint8_t* elst = bytes.data() + (at - bytes.begin()) - 4;
    ASSERT_EQ(elst[8], 1) << "version 1";
    ASSERT_EQ(LoadBE32(elst + 12), 2u);
    Movie back = nullptr;
    Handle h = handleOf(bytes);
    ASSERT_EQ(NewMovieFromHandle(&back, h, 0, nullptr), kErrNone);
    DisposeMovie(back);
    DisposeHandle(h);
    StoreBE64(elst + 16, 0x4000000000000001ULL);  // each half of the sum fits, the sum does not
    StoreBE64(elst + 36, 0x4000000000000001ULL);
    h = handleOf(bytes);
    EXPECT_EQ(NewMovieFromHandle(&back, h, 0, nullptr), kErrBadPublicMovieAtom);
    EXPECT_EQ(back, nullptr);
    DisposeHandle(h);
    DisposeHandle(atom);
}

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/vistrel-movies-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

TEST(MovieFile, UpdatingAFileKeepsItsMediaDataWhereItWas) {
    TempDir dir;
    const std::string path = dir.path() + "/a movie%.mov";
    std::filesystem::copy_file(kDir + "avc_aac_offset.mov", path);
    std::vector<uint8_t> before = readFile(path);

    Movie m = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&m, path.c_str(), 0), kErrNone);
    Handle ref = nullptr;
    OSType refType = 0;
    ASSERT_EQ(GetMovieDefaultDataRef(m, &ref, &refType), kErrNone);
    EXPECT_EQ(refType, kURLDataRefType);
    std::string url(*ref, *ref + GetHandleSize(ref));
    EXPECT_EQ(url.back(), '\0');
    EXPECT_EQ(url.rfind("file:///", 0), 0u);
    EXPECT_NE(url.find("/a%20movie%25.mov"), std::string::npos) << url;
    DisposeHandle(ref);

    Track video = GetMovieIndTrack(m, 1);
    Handle minfBefore = nullptr;
    ASSERT_EQ(VYCopyMediaInfoAtom(GetTrackMedia(video), &minfBefore), kErrNone);
    SetTrackLayer(video, -1);
    SetTrackEnabled(GetMovieIndTrack(m, 2), 0);
    Handle note = NewHandle(5);
    std::memcpy(*note, "hello", 5);
    ASSERT_EQ(AddUserData(GetMovieUserData(m), note, FourCC("note")), kErrNone);
    // Play the first second twice.
    ASSERT_EQ(InsertMediaIntoTrack(video, -1, 1024, 12800, 0x10000), kErrNone);
    ASSERT_EQ(VYPutMovieIntoFile(m, path.c_str()), kErrNone);
    DisposeMovie(m);

    // The old movie atom became free space; everything before it is untouched.
    std::vector<uint8_t> after = readFile(path);
    std::vector<uint8_t> oldMoov = moovBytes(before);
    size_t oldAt = before.size() - oldMoov.size();
    ASSERT_GT(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + oldAt + 4, after.begin()));
    EXPECT_EQ(LoadBE32(after.data() + oldAt + 4), FourCC("free"));
    EXPECT_TRUE(std::equal(before.begin() + oldAt + 8, before.end(), after.begin() + oldAt + 8));

    ASSERT_EQ(VYNewMovieFromPath(&m, path.c_str(), 0), kErrNone);
    video = GetMovieIndTrack(m, 1);
    EXPECT_EQ(GetTrackLayer(video), -1);
    EXPECT_FALSE(GetTrackEnabled(GetMovieIndTrack(m, 2)));
    EXPECT_TRUE(GetTrackEnabled(video));
    Handle got = NewHandle(0);
    ASSERT_EQ(GetUserData(GetMovieUserData(m), got, FourCC("note"), 1), kErrNone);
    EXPECT_EQ(std::string(*got, *got + GetHandleSize(got)), "hello");
    EXPECT_EQ(GetTrackEditCount(video), 3);
    TrackEditInfo e;
    ASSERT_EQ(GetTrackEditInfo(video, 3, &e), kErrNone);
    EXPECT_EQ(e.trackStart, 2500);
    EXPECT_EQ(e.trackDuration, 1000);
    EXPECT_EQ(e.mediaTime, 1024);
    EXPECT_EQ(GetTrackDuration64(video), 3500);
    EXPECT_EQ(GetMovieDuration64(m), 3500);
    Handle minfAfter = nullptr;
    ASSERT_EQ(VYCopyMediaInfoAtom(GetTrackMedia(video), &minfAfter), kErrNone);
    // The media information as read; in the bundle's handlers' forms, all of it still there.
    if (BundleHandlersServe())
        EXPECT_EQ(std::vector<std::string>{}, LeavesLost(bytesOf(minfBefore), bytesOf(minfAfter)));
    else
        EXPECT_TRUE(EqualHandles(minfBefore, minfAfter));
    DisposeHandle(minfBefore);
    DisposeHandle(minfAfter);
    DisposeHandle(got);
    DisposeHandle(note);
    DisposeMovie(m);
}

// Zero padding after the last atom, and a last atom sized "to the end of the file", must not
// swallow the movie appended after them.
TEST(MovieFile, UpdatingAppendsPastPaddingAndOpenEndedAtoms) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* source;
        bool openEndedMediaData;
        size_t padding;
    } cases[] = {
        {"zero padding", "pcm.mov", false, 4},
        {"media data to the end of the file", "avc_aac_faststart.mp4", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = readFile(kDir + c.source);
        if (c.openEndedMediaData) {
            MemoryAtomSource src(bytes.data(), bytes.size());
            AtomCursor top(src);
            AtomHeader h;
            ASSERT_EQ(top.Find(FourCC("mdat"), &h), kErrNone);
            ASSERT_EQ(h.End(), bytes.size());
            StoreBE32(bytes.data() + h.offset, 0);
        }
        bytes.resize(bytes.size() + c.padding, 0);
        const std::string path = dir.path() + "/" + c.source;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

        Movie m = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&m, path.c_str(), 0), kErrNone);
        SetTrackLayer(GetMovieIndTrack(m, 1), 7);
        ASSERT_EQ(VYPutMovieIntoFile(m, path.c_str()), kErrNone);
        DisposeMovie(m);
        ASSERT_EQ(VYNewMovieFromPath(&m, path.c_str(), 0), kErrNone);
        EXPECT_EQ(GetTrackLayer(GetMovieIndTrack(m, 1)), 7);
        DisposeMovie(m);
        // Exactly one movie atom is left, and every atom of the file reads.
        std::vector<uint8_t> after = readFile(path);
        MemoryAtomSource src(after.data(), after.size());
        AtomCursor top(src);
        AtomHeader h;
        int movies = 0;
        while (top.Next(&h))
            movies += h.type == FourCC("moov");
        EXPECT_EQ(top.Error(), kErrNone);
        EXPECT_EQ(movies, 1);
    }
}

TEST(MovieFile, UpdatingRefusesFilesItCannotWalk) {
    TempDir dir;
    const std::string path = dir.path() + "/cut.mov";
    std::filesystem::copy_file(kDir + "truncated.mov", path);
    std::vector<uint8_t> before = readFile(path);
    Movie m = NewMovie(0);
    EXPECT_EQ(VYPutMovieIntoFile(m, path.c_str()), kErrBadPublicMovieAtom);
    EXPECT_TRUE(readFile(path) == before);
    // A new file holds just the movie, which reads back.
    const std::string fresh = dir.path() + "/new.mov";
    ASSERT_EQ(VYPutMovieIntoFile(m, fresh.c_str()), kErrNone);
    DisposeMovie(m);
    ASSERT_EQ(VYNewMovieFromPath(&m, fresh.c_str(), 0), kErrNone);
    EXPECT_EQ(GetMovieTrackCount(m), 0);
    EXPECT_EQ(GetMovieTimeScale(m), 600);
    DisposeMovie(m);
}

}  // namespace
