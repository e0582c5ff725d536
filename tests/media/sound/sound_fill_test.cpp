// Filling the sound queue from a track's edits, checked against a model built from ffprobe's
// packet list and ffmpeg's reading of the edit list (tests/data/movies/*.packets.json and
// *.trace.txt), and against edit lists made here with the movie toolbox: every edit's played
// media is queued exactly once and in order, at the output time its track position gives,
// from chunks that hold exactly ffprobe's packets (bytes compared by MD5), each edit closed
// by an edit-end marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host/core/md5.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/timebase/timebase.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"
#include "tests/media/sound/sound_handler_fixture.h"
#include "tests/support/json_lite.h"

namespace {

struct Packet {
    SInt64 pts, duration, pos, size;
    std::string md5;
};

// An edit in the model: where it starts on the output axis (samples) and what media it plays.
struct ModelEdit {
    SInt64 outStart;   // samples
    SInt64 mediaTime;  // -1: empty
    SInt64 mediaDuration;
    double rate = 1.0;
};

std::vector<Packet> ProbePackets(const std::string& name, int stream) {
    std::vector<Packet> out;
    const JsonValue list = ReadJsonFile(kMovieData + name + ".packets.json")["packets"];
    for (size_t i = 0; i < list.size(); ++i) {
        const JsonValue& p = list[i];
        if (p["stream_index"].asInt() != stream) continue;
        std::string md5 = p["data_hash"].asString();
        if (md5.rfind("MD5:", 0) == 0) md5 = md5.substr(4);
        out.push_back({p["pts"].asInt(), p["duration"].asInt(), p["pos"].asInt(), p["size"].asInt(), md5});
    }
    return out;
}

// ffmpeg's edit list of a stream as its trace reports it: media time and duration, both in the
// stream's time scale (the sample rate for these files).
std::vector<ModelEdit> ProbeEdits(const std::string& name, int stream) {
    std::vector<ModelEdit> out;
    std::ifstream in(kMovieData + name + ".trace.txt");
    const std::regex line("Processing st: (\\d+), edit list \\d+ - media time: (-?\\d+), duration: (\\d+)");
    std::string text;
    SInt64 at = 0;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_search(text, m, line) || std::stoi(m[1]) != stream) continue;
        const SInt64 mediaTime = std::stoll(m[2]), duration = std::stoll(m[3]);
        out.push_back({at, mediaTime, mediaTime < 0 ? 0 : duration, 1.0});
        at += duration;
    }
    return out;
}

class SoundFill : public SoundHandlerTest {
  protected:
    Sound3Instance* Prepare(Movie movie) {
        ComponentInstance mh = SoundHandlerOf(movie);
        EXPECT_NE(nullptr, mh);
        if (!mh) return nullptr;
        Sound3Instance* s = Instance(mh);
        s->playingForward = 1;
        s->absRate = 0x10000;
        s->scheduleAheadTime = 600 * s->movieTimeScale;  // far more than any fixture lasts
        sound3::FixSoundTrackOffsetDuration3(s);
        sound3::CalculateTrackActiveTimes3(s);
        return s;
    }

    // Queues the whole active segment, edit by edit as the idle calls would.
    static void QueueAll(Sound3Instance* s) {
        for (int guard = 0; guard < 1000 && s->queuedTrackTime < s->activeSegmentEnd; ++guard) {
            const SInt64 before = s->queuedTrackTime;
            const SInt32 from = static_cast<SInt32>(before ? before : SInt64{s->activeSegmentStart});
            ASSERT_EQ(kErrNone, sound3::TrackTimeToSoundQueue3(from, s->scheduleAheadTime, s));
            if (s->queuedTrackTime == before && s->currentEditIndex == 0) break;
        }
    }

    static void FinishReads(Sound3Instance* s) {
        const auto n = static_cast<size_t>(GetHandleSize(s->dataHandlers)) / sizeof(ComponentInstance);
        for (size_t i = 0; i < n; ++i)
            if (ComponentInstance dh = reinterpret_cast<ComponentInstance*>(*s->dataHandlers)[i])
                DataHFinishData(dh, nullptr, false);
    }

    static std::vector<SoundQueueElement*> Elements(Sound3Instance* s) {
        std::vector<SoundQueueElement*> out;
        for (auto* e = static_cast<SoundQueueElement*>(s->queueHead); e; e = e->next)
            out.push_back(e);
        return out;
    }
};

// The first media frame an element plays, in media time.
SInt64 PlayedMediaStart(const SoundQueueElement* e) {
    const SoundChunkHeader* h = ChunkHeaderOf(e->chunk);
    const SInt64 bpp = h->format.mBytesPerPacket;
    if (h->format.mFormatID == FourCC("lpcm")) return h->chunkStart + (e->data - ChunkDataOf(e->chunk)) / bpp;
    return h->chunkStart + e->leadingSkip;
}

// The queue against the model: per media edit, elements covering its media contiguously from
// the edit's media time, each at the output time of its first played frame, then one marker.
// An edit of compressed sound that starts within a chunk's first packet (AAC's overlapped
// frames need the packet before) is led by the chunk before it, decoded and dropped whole.
void ExpectQueueMatchesModel(const std::vector<SoundQueueElement*>& queue,
                             const std::vector<ModelEdit>& edits, const std::vector<Packet>& packets,
                             SInt64 mediaEnd) {
    size_t k = 0;
    for (size_t ei = 0; ei < edits.size(); ++ei) {
        const ModelEdit& edit = edits[ei];
        if (edit.mediaTime < 0 || edit.rate <= 0) continue;
        SCOPED_TRACE(testing::Message() << "edit " << ei + 1);
        const SInt64 playedEnd = std::min(edit.mediaTime + edit.mediaDuration, mediaEnd);
        SInt64 next = edit.mediaTime;
        bool first = true;
        if (k + 1 < queue.size() && queue[k]->chunk && queue[k]->frameCount == 0) {
            const SoundQueueElement* e = queue[k++];
            const SoundChunkHeader* h = ChunkHeaderOf(e->chunk);
            const SoundChunkHeader* entered = ChunkHeaderOf(queue[k]->chunk);
            ASSERT_NE(nullptr, entered);
            EXPECT_NE(FourCC("lpcm"), h->format.mFormatID);
            EXPECT_EQ(entered->chunkNumber, h->chunkNumber + 1);
            EXPECT_LT(edit.mediaTime - entered->chunkStart, static_cast<SInt64>(h->format.mFramesPerPacket));
            EXPECT_EQ(static_cast<UInt32>(h->frameCount), e->leadingSkip);
            EXPECT_NE(0u, e->flags & kSQDiscontinuity);
            EXPECT_NEAR(static_cast<double>(edit.outStart), static_cast<double>(e->start) + e->leadingSkip / e->rate,
                        1.0);
        }
        while (k < queue.size() && queue[k]->chunk) {
            const SoundQueueElement* e = queue[k++];
            const SoundChunkHeader* h = ChunkHeaderOf(e->chunk);
            SCOPED_TRACE(testing::Message() << "chunk " << h->chunkNumber);
            // The chunk: a run of ffprobe's packets, its offset the first one's.
            auto p = std::find_if(packets.begin(), packets.end(),
                                  [&](const Packet& x) { return x.pts == h->chunkStart; });
            ASSERT_NE(packets.end(), p) << "chunk start " << h->chunkStart;
            EXPECT_EQ(p->pos, h->fileOffset);
            SInt64 bytes = 0, duration = 0;
            EXPECT_EQ(1, h->loaded.load()) << "read through the data handler";
            for (auto q = p; q != packets.end() && duration < h->chunkDuration; ++q) {
                EXPECT_EQ(q->pos, p->pos + bytes) << "packets of a chunk follow each other";
                if (h->loaded.load()) {
                    EXPECT_EQ(q->md5, MD5::Hex(ChunkDataOf(e->chunk) + bytes, static_cast<size_t>(q->size)))
                        << "packet at " << q->pts;
                }
                bytes += q->size;
                duration += q->duration;
            }
            EXPECT_EQ(bytes, h->byteSize);
            EXPECT_EQ(duration, h->chunkDuration);
            // What the element plays.
            EXPECT_EQ(next, PlayedMediaStart(e));
            const SInt64 outAt = edit.outStart + static_cast<SInt64>((next - edit.mediaTime) / edit.rate);
            EXPECT_NEAR(static_cast<double>(outAt), static_cast<double>(e->start) + e->leadingSkip / e->rate,
                        1.0);
            EXPECT_EQ(edit.rate, e->rate);
            EXPECT_EQ(first, (e->flags & kSQDiscontinuity) != 0);
            EXPECT_EQ(0u, e->flags & (kSQNoData | kSQReverse));
            EXPECT_EQ(0, e->nextPass);
            EXPECT_LE(e->trackStart, e->trackEnd);
            next += e->frameCount;
            first = false;
        }
        EXPECT_EQ(playedEnd, next) << "the edit's media, queued once";
        ASSERT_LT(k, queue.size()) << "an edit-end marker";
        const SoundQueueElement* marker = queue[k++];
        EXPECT_EQ(kSQEditEnd, marker->flags);
        EXPECT_NEAR(static_cast<double>(edit.outStart + (playedEnd - edit.mediaTime) / edit.rate),
                    static_cast<double>(marker->start), 1.0);
    }
    EXPECT_EQ(queue.size(), k) << "nothing queued beyond the edits";
}

TEST_F(SoundFill, QueueOfFfmpegMoviesMatchesTheirPacketsAndEditLists) {
    struct Case {
        const char* name;
        int stream;
    } cases[] = {{"pcm", 0}, {"pcm_chunked", 1}, {"avc_aac", 1}, {"avc_aac_offset", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Packet> packets = ProbePackets(c.name, c.stream);
        const std::vector<ModelEdit> edits = ProbeEdits(c.name, c.stream);
        ASSERT_FALSE(packets.empty());
        ASSERT_FALSE(edits.empty());
        Sound3Instance* s = Prepare(OpenMovie(kMovieData + c.name + ".mov"));
        ASSERT_NE(nullptr, s);
        QueueAll(s);
        ASSERT_EQ(s->mediaTimeScale, static_cast<SInt32>(s->playbackFormat.mSampleRate));
        FinishReads(s);
        const SInt64 mediaEnd = packets.back().pts + packets.back().duration;
        ExpectQueueMatchesModel(Elements(s), edits, packets, mediaEnd);
        EXPECT_EQ(s->activeSegmentEnd, s->queuedTrackTime);
        sound3::EmptySndQueue3(s);
    }
}

// Edit lists made with the movie toolbox over pcm.mov's media (8000 Hz, four chunks of 1024
// frames): several edits, a gap, a rate-2 edit, a dwell edit (rate 0, which the toolbox does
// not make: the written 'elst' is patched), and an active segment that cuts the last edit.
struct ToolboxEdit {
    SInt64 mediaTime, mediaDuration;  // media time (8000); -1: empty, of mediaDuration movie time
    Fixed rate;                       // 0: a dwell edit of 100 ms on mediaTime
};

// The edit list made on a copy of pcm.mov, written into it and read back.
Movie MakeEditedMovie(const std::vector<ToolboxEdit>& edits, const std::string& path) {
    {
        std::ifstream in(kMovieData + "pcm.mov", std::ios::binary);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone) return nullptr;
    Track track = GetMovieIndTrack(movie, 1);
    DeleteTrackEdits(track);
    std::vector<int> dwell;
    for (size_t i = 0; i < edits.size(); ++i) {
        const ToolboxEdit& e = edits[i];
        if (e.mediaTime < 0) {
            InsertMediaIntoTrack(track, -1, -1, e.mediaDuration, 0x10000);
        } else if (e.rate == 0) {
            InsertMediaIntoTrack(track, -1, e.mediaTime, 800, 0x10000);
            dwell.push_back(static_cast<int>(i));
        } else {
            InsertMediaIntoTrack(track, -1, e.mediaTime, e.mediaDuration, e.rate);
        }
    }
    const VYStatus written = VYPutMovieIntoFile(movie, path.c_str());
    DisposeMovie(movie);
    if (written != kErrNone) return nullptr;
    if (!dwell.empty()) {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const size_t at = bytes.rfind("elst");  // the 'moov' just written is the last
        if (at == std::string::npos) return nullptr;
        for (int i : dwell) {
            // version/flags, count, then 12-byte entries: duration, media time, rate.
            const size_t rate = at + 4 + 4 + 4 + static_cast<size_t>(i) * 12 + 8;
            f.seekp(static_cast<std::streamoff>(rate));
            f.write("\0\0\0\0", 4);
        }
    }
    Movie edited = nullptr;
    return VYNewMovieFromPath(&edited, path.c_str(), 0) == kErrNone ? edited : nullptr;
}

TEST_F(SoundFill, ToolboxEditListsAgainstTheModel) {
    const std::vector<Packet> packets = ProbePackets("pcm", 0);
    struct Case {
        const char* name;
        std::vector<ToolboxEdit> edits;
        SInt64 activeEnd;  // movie time (1000), 0: the whole track
    } cases[] = {
        {"two edits out of order", {{2048, 1024, 0x10000}, {100, 900, 0x10000}}, 0},
        {"a gap between", {{0, 800, 0x10000}, {-1, 250, 0}, {1000, 1600, 0x10000}}, 0},
        {"a rate-2 edit", {{0, 400, 0x10000}, {400, 2048, 0x20000}}, 0},
        {"a dwell edit plays nothing", {{0, 800, 0x10000}, {800, 0, 0}, {800, 800, 0x10000}}, 0},
        {"the active end cuts the last edit", {{0, 1600, 0x10000}, {2000, 1600, 0x10000}}, 300},
    };
    const std::string path = testing::TempDir() + "sound_fill_edits.mov";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie movie = MakeEditedMovie(c.edits, path);
        ASSERT_NE(nullptr, movie);
        movies_.push_back(movie);
        Track track = GetMovieIndTrack(movie, 1);
        ASSERT_EQ(1000, GetMovieTimeScale(movie));
        ASSERT_EQ(static_cast<SInt32>(c.edits.size()), GetTrackEditCount(track));
        // The model, from the edits as asked (track time at 8 samples per movie unit).
        std::vector<ModelEdit> model;
        SInt64 trackAt = 0;
        for (size_t i = 0; i < c.edits.size(); ++i) {
            const ToolboxEdit& e = c.edits[i];
            TrackEditInfo info{};
            ASSERT_EQ(kErrNone, GetTrackEditInfo(track, static_cast<SInt32>(i + 1), &info));
            EXPECT_EQ(trackAt, info.trackStart);
            EXPECT_EQ(e.mediaTime < 0 ? -1 : e.mediaTime, info.mediaTime);
            if (e.mediaTime >= 0) { EXPECT_EQ(e.rate, info.mediaRate); }
            // The edit plays its stored track duration (whole milliseconds) at its rate.
            if (e.mediaTime < 0 || e.rate == 0)
                model.push_back({trackAt * 8, -1, 0, 1.0});
            else
                model.push_back(
                    {trackAt * 8, e.mediaTime, info.trackDuration * 8 * e.rate / 65536, e.rate / 65536.0});
            trackAt += info.trackDuration;
        }
        if (c.activeEnd) {
            ASSERT_EQ(kErrNone, SetTrackActiveSegment(track, 0, c.activeEnd));
            for (ModelEdit& m : model) {
                const SInt64 endSamples = c.activeEnd * 8;
                if (m.mediaTime < 0) continue;
                if (m.outStart >= endSamples)
                    m.mediaTime = -1;
                else if (m.outStart + static_cast<SInt64>(m.mediaDuration / m.rate) > endSamples)
                    m.mediaDuration = static_cast<SInt64>((endSamples - m.outStart) * m.rate);
            }
        }
        Sound3Instance* s = Prepare(movie);
        ASSERT_NE(nullptr, s);
        QueueAll(s);
        FinishReads(s);
        ExpectQueueMatchesModel(Elements(s), model, packets, 4096);
        EXPECT_EQ(s->activeSegmentEnd, s->queuedTrackTime);
        sound3::EmptySndQueue3(s);
    }
    std::remove(path.c_str());
}

}  // namespace
