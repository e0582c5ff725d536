// Classic video tracks for the schedule queue's tests: 8 x 8 frames of the test copier in a file of
// their own, with the sync samples, durations, time scale and edits asked for, and the helpers
// that load and read the queue.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/interfaces/datahandler_glue.h"
#include "host/threads/threads.h"
#include "media/video/video_schedule.h"
#include "tests/media/video/video_sequence_fixture.h"
#include "tests/support/counting_data_handler.h"

using video::VideoScheduleElement;

using video::VideoScheduleElement;

struct Queued {
    SInt32 trackTime, duration, sample;
    bool operator==(const Queued&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Queued& q) {
    return os << "{t " << q.trackTime << " d " << q.duration << " #" << q.sample << "}";
}

inline const uint8_t* BytesOfElement(const VideoScheduleElement* e) {
    const Ptr base = e->ownData ? e->ownData : *e->chunkHandle;
    return reinterpret_cast<const uint8_t*>(base + e->dataOffset + e->offsetInChunk);
}

// The file offset of the element's chunk (-1 when the sample table has none).
inline SInt64 ChunkFileOffset(Video1Globals* g, const VideoScheduleElement* e) {
    UInt32 size = 0;
    SInt64 at = -1;
    if (MediaSTGetChunkOffset64Size(g->target, static_cast<UInt32>(e->chunkNumber), &size, &at) != kErrNone)
        return -1;
    return at;
}

inline std::vector<Queued> QueueOf(Video1Globals* g) {
    std::vector<Queued> out;
    for (auto* e = video::QueueHead(g); e; e = e->next)
        out.push_back({e->trackTime, e->duration, e->sampleNumber});
    return out;
}

struct TrackSpec {
    VYTimeScale mediaScale = 10;
    TimeValue sampleDuration = 1;
    int samples = 8;
    int keyEvery = 1;  // every n-th sample (from the first) is a sync sample; 0: only the first
    std::vector<TrackEdit> edits = {};
    std::vector<Fixed> editRates = {};        // per edit, default 1.0
    int perChunk = 1;                         // samples added (and stored) together in one chunk
    CountingDataHandler* counting = nullptr;  // serves the bytes instead of a file
};

class VideoScheduleTest : public VideoSequenceTest {
  protected:
    template <class G = Video1Globals>
    G* Build(const TrackSpec& spec) {
        if constexpr (video::kIsVideo2<G>) UseVideo2Once();
        std::string bytes;
        for (int k = 0; k < spec.samples; ++k) {
            const std::vector<uint8_t> f = TestFrame(k);
            bytes.append(f.begin(), f.end());
        }
        movie_ = NewEmptyMovie();
        SetMovieTimeScale(movie_, 600);
        track_ = NewMovieTrack(movie_, kFrameSide << 16, kFrameSide << 16, 0);
        Handle ref = nullptr;
        if (spec.counting) {
            CountingDataHandler::Register();
            spec.counting->bytes = bytes;
            CountingDataHandler::current = spec.counting;
            ref = CountingDataRef();
            media_ = NewTrackMedia(track_, FourCC("vide"), spec.mediaScale, ref, kCountingDataRefType);
        } else {
            const std::string path = tmp_.Join("track" + std::to_string(built_++) + ".raw");
            EXPECT_TRUE(WriteFileBytes(path, bytes));
            EXPECT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
            media_ = NewTrackMedia(track_, FourCC("vide"), spec.mediaScale, ref, FourCC("url "));
        }
        DisposeHandle(ref);
        if (!media_) return nullptr;
        mh_ = GetMediaHandler(media_);
        Handle d = vistrel::test::HandleOf(TestDescription(vistrel::test::kTestCopierSubType));
        for (int k = 0; k < spec.samples; k += spec.perChunk) {
            const bool sync = spec.keyEvery == 0 ? k == 0 : k % spec.keyEvery == 0;
            const int n = std::min(spec.perChunk, spec.samples - k);
            TimeValue t = 0;
            EXPECT_EQ(kErrNone, MediaAddSampleReference(
                                 mh_, k * kFrameBytes, static_cast<UInt32>(n * kFrameBytes),
                                 spec.sampleDuration, d, static_cast<UInt32>(n), sync ? 0 : 1, &t));
        }
        DisposeHandle(d);
        const TimeValue64 total = static_cast<TimeValue64>(spec.samples) * spec.sampleDuration;
        VYSetMediaDuration64(media_, total);  // as the toolbox's own sample calls leave it
        if (spec.edits.empty()) {
            EXPECT_EQ(kErrNone, InsertMediaIntoTrack(track_, 0, 0, total, 0x10000));
        } else {
            for (size_t i = 0; i < spec.edits.size(); ++i) {
                const Fixed rate = i < spec.editRates.size() ? spec.editRates[i] : 0x10000;
                EXPECT_EQ(kErrNone, InsertMediaIntoTrack(track_, -1, spec.edits[i].mediaTime,
                                                      spec.edits[i].mediaDuration, rate));
            }
        }
        UInt8 record[kMovieCompleteRecordSize]{};
        EXPECT_EQ(kErrNone, VYBuildMovieCompleteRecord(media_, record));
        EXPECT_EQ(kErrNone, MediaGetMovieComplete(mh_, record));
        return Record<G>(mh_);
    }

    // Gives the data handler time until every queued element is loaded (bounded).
    static void LoadAll(Video1Globals* g) {
        ComponentInstance dh = nullptr;
        MediaSTGetChunkDataHandler(g->target, 1, &dh);
        for (int i = 0; i < 2000; ++i) {
            bool all = true;
            for (auto* e = video::QueueHead(g); e; e = e->next)
                all = all && e->loaded.load();
            if (all) return;
            if (dh && i == 0) DataHFinishData(dh, nullptr, false);
            if (dh) DataHTask(dh);
            VYMLYieldCPUTime(1);
        }
    }

    int built_ = 0;
};
