#include "host/movies/media_samples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/sound/sound_description.h"

namespace {

bool isBadSelector(VYStatus r) {
    return r == kErrBadComponentSelector;
}

// The smallest sync sample at or after a position, learnt from the sync query at each sync
// sample: a walk in sample order makes one call per sync sample (plus one at the start), not
// one per sample.
class SyncWalk {
  public:
    explicit SyncWalk(ComponentInstance handler) : handler_(handler) {}

    // When every sample, or none, is a sync sample, no sample needs a query.
    VYStatus Start(UInt32 sampleCount) {
        UInt32 syncCount = 0;
        if (VYStatus r = MediaSTNumSyncSamples(handler_, &syncCount)) return static_cast<VYStatus>(r);
        all_ = syncCount == sampleCount;
        known_ = syncCount == 0;
        next_ = kNone;
        return kErrNone;
    }

    VYStatus IsSync(UInt32 sample, bool* sync) {
        if (all_) {
            *sync = true;
            return kErrNone;
        }
        if (!known_ || sample >= next_) {
            UInt32 previous = 0, next = 0;
            UInt16 isSync = 0;
            VYStatus r =
                MediaSTSampleNumToSyncSamples(handler_, sample, true, &previous, &next, &isSync);
            known_ = true;
            if (r == kErrNoSyncTable) {  // a sync table without entries: no sample is a sync sample
                next_ = kNone;
                *sync = false;
                return kErrNone;
            }
            if (r) return static_cast<VYStatus>(r);
            // At the last sync sample, and past it, the query names a sync sample not after
            // this one: none follows.
            next_ = next > sample ? next : kNone;
            if (isSync) {
                *sync = true;
                return kErrNone;
            }
        }
        *sync = sample == next_;
        return kErrNone;
    }

  private:
    static constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
    ComponentInstance handler_;
    bool all_ = false;
    bool known_ = false;
    uint64_t next_ = 0;  // smallest sync sample after the last one asked about
};

// The size of a data reference's data, asked once per data handler. 0 for "unknown": a handler
// that cannot tell is not held to a size, nor is one that cannot tell yet (a network load before
// its headers, -2000): its reads end where its data ends.
class DataSizes {
  public:
    VYStatus SizeOf(ComponentInstance dh, SInt64* size) {
        auto it = sizes_.find(dh);
        if (it == sizes_.end()) {
            wide w{};
            VYStatus r = DataHGetFileSize64(dh, &w);
            SInt64 value = 0;
            if (r == kErrNone)
                value = WideToInt64(w);
            else if (!isBadSelector(r) && r != kErrCouldNotResolveDataRef)
                return static_cast<VYStatus>(r);
            it = sizes_.emplace(dh, value).first;
        }
        *size = it->second;
        return kErrNone;
    }

  private:
    std::map<ComponentInstance, SInt64> sizes_;
};

// Why the media's security policy refuses the data reference a description names: its status
// and reason, or kErrNone when the policy lets it through (it failed for another reason).
VYStatus RefusedDataRef(ComponentInstance handler, Handle description, std::string* why) {
    if (!description || !*description || GetHandleSize(description) < 16) return kErrNone;
    UInt16 index = LoadBE16(*description + 14);
    if (index == 0) index = 1;
    VYSecurityPolicy policy = nullptr;
    ByteCount used = 0;
    if (VYGetComponentProperty(handler, FourCC("ctxt"), FourCC("cops"), sizeof policy, &policy, &used) !=
            kErrNone ||
        !policy)
        return kErrNone;
    Handle ref = nullptr;
    OSType type = 0;
    SInt32 attributes = 0;
    VYStatus refused = kErrNone;
    if (MediaGetDataRefBlob(handler, static_cast<SInt16>(index), &ref, &type, &attributes) == kErrNone)
        refused = VYSecurityPolicyExplainDataRef(policy, ref, type, why);
    DisposeHandle(ref);
    VYReleaseSecurityPolicy(policy);
    return refused;
}

}  // namespace

VYStatus MediaSampleTable::Open(Media media) {
    handler_ = nullptr;
    if (!media) return kErrParam;
    ComponentInstance own = GetMediaHandler(media);
    if (!own || CallComponentCanDo(own, kMediaSTGetSampleCountSelect) != 1) return kErrCantFindHandler;
    handler_ = own;
    return kErrNone;
}

VYStatus ForEachMediaSample(ComponentInstance handler, const MediaSampleVisitor& visit,
                         MediaSampleWalkStop* stop, bool judgeEnds) {
    MediaSampleWalkStop local;
    MediaSampleWalkStop* at = stop ? stop : &local;
    *at = MediaSampleWalkStop{};
    auto fail = [at](VYStatus status, const char* reason) {
        at->reason = reason;
        return static_cast<VYStatus>(status);
    };
    UInt32 sampleCount = 0, chunkCount = 0;
    if (VYStatus r = MediaSTGetSampleCount(handler, &sampleCount)) return fail(r, "sample count");
    if (VYStatus r = MediaSTGetNumChunks(handler, &chunkCount)) return fail(r, "chunk count");
    UInt16 dataRefs = 0;
    if (VYStatus r = MediaGetDataRefBlobCount(handler, &dataRefs); r && !isBadSelector(r))
        return fail(r, "data references");

    SyncWalk sync(handler);
    if (VYStatus err = sync.Start(sampleCount)) return fail(err, "sync sample count");
    DataSizes dataSizes;
    MediaSampleInfo s;
    UInt32 next = 1;  // the sample the next chunk must start with
    for (UInt32 c = 1; c <= chunkCount && next <= sampleCount; ++c) {
        at->chunk = c;
        at->sample = next;
        STChunkInfo chunk{};
        if (VYStatus r = MediaSTChunkNumToChunkInfo(handler, c, &chunk)) return fail(r, "chunk");
        if (chunk.firstSampleInChunk != next)
            return fail(kErrBadPublicMovieAtom, "the chunk does not start after the samples before it");
        SInt64 offset = 0;
        if (VYStatus r = MediaSTGetChunkOffset64Size(handler, c, nullptr, &offset))
            return fail(r, "chunk offset");
        // The description first: without it the chunk's data reference is not known either.
        Handle description = nullptr;
        if (VYStatus r =
                MediaSTGetSampleDescription(handler, chunk.sampleDescriptionIndex, &description))
            return fail(r, "the chunk's sample description is missing");
        ComponentInstance dh = nullptr;
        SInt64 dataSize = 0;
        if (dataRefs > 0) {
            if (MediaSTGetChunkDataHandler(handler, c, &dh) || !dh) {
                if (VYStatus refused = RefusedDataRef(handler, description, &at->detail))
                    return fail(refused, "the chunk's data reference is not followed");
                return fail(kErrCantFindHandler, "the chunk's data reference cannot be opened");
            }
            if (VYStatus err = dataSizes.SizeOf(dh, &dataSize)) return fail(err, "size of the chunk's data");
        }
        // A chunk may claim more samples than the table has left; the table ends the chunk.
        const UInt32 inChunk = std::min<UInt32>(chunk.samplesPerChunk, sampleCount - next + 1);
        // Sound whose table counts sample frames of packets of several (IMA ADPCM in the classic
        // layout) is walked a packet at a time: a frame has no bytes of its own.
        UInt32 quanta = 1;
        {
            STSampleTimeInfo start{};
            if (MediaSTSampleNumToDisplayTime(handler, next, &start, nullptr, nullptr) == kErrNone &&
                start.decodeTime >= 0 && start.decodeTime <= std::numeric_limits<TimeValue>::max() &&
                (MediaSTGetSampleQuanta(handler, static_cast<TimeValue>(start.decodeTime), &quanta) !=
                     kErrNone ||
                 quanta == 0))
                quanta = 1;
        }
        for (UInt32 i = 0, step = 1; i < inChunk; i += step, next += step) {
            step = std::min(quanta, inChunk - i);
            at->sample = next;
            s.sample = next;
            s.count = step;
            s.chunk = c;
            s.description = chunk.sampleDescriptionIndex;
            s.dataHandler = dh;
            s.dataSize = dataSize;
            STSampleTimeInfo time{};
            SInt64 shown = 0;
            if (VYStatus r = MediaSTSampleNumToDisplayTime(handler, next, &time, &shown, nullptr))
                return fail(r, "sample time");
            s.decodeTime = time.decodeTime;
            s.displayTime = shown;
            s.duration = time.duration;
            if (step > 1) {
                STSampleTimeInfo last{};
                if (VYStatus r = MediaSTSampleNumToDisplayTime(handler, next + step - 1, &last, nullptr, nullptr))
                    return fail(r, "sample time");
                s.duration = last.decodeTime + last.duration - time.decodeTime;
            }
            SInt64 size = 0;
            VYStatus r = MediaSTGetSizeOfSamples64(handler, next, step, &size);
            // The size query reports an empty sample as a malformed run; the sample still has
            // its place in the chunk.
            if (r && !(r == kErrBadPublicMovieAtom && size == 0)) return fail(r, "sample size");
            if (offset < 0 || size < 0 || offset > std::numeric_limits<SInt64>::max() - size)
                return fail(kErrBadPublicMovieAtom, "the sample's offset does not fit 64 bits");
            if (judgeEnds && dataSize > 0 && offset + size > dataSize)
                return fail(kErrBadPublicMovieAtom, "the sample runs past the end of its data");
            s.size = size;
            s.offset = offset;
            if (VYStatus err = sync.IsSync(next, &s.sync)) return fail(err, "sync sample");
            if (VYStatus err = visit(s)) return fail(err, nullptr);
            offset += size;
        }
    }
    if (next != sampleCount + 1) {
        at->sample = next;
        at->chunk = 0;
        return fail(kErrBadPublicMovieAtom, "no chunk holds the sample");
    }
    return kErrNone;
}

std::string MediaSampleWalkStopText(const MediaSampleWalkStop& stop, VYStatus err, const char* column) {
    std::string where = "sample " + std::to_string(stop.sample);
    if (stop.chunk) where += " (chunk " + std::to_string(stop.chunk) + ")";
    where += ": ";
    if (stop.reason) {
        where += stop.reason;
        where += ": ";
        if (!stop.detail.empty()) {
            where += stop.detail;
            if (err == kErrPermission && stop.detail.find("leaves the movie's file") != std::string::npos)
                where += " (vistrel --follow-data-references follows it)";
            where += ": ";
        }
    } else if (column) {
        where += std::string(column) + ": ";
    }
    return where + std::to_string(err) + " (" + StatusName(err) + ")";
}

VYStatus GetMediaSampleCounts(ComponentInstance handler, MediaSampleCounts* counts) {
    *counts = MediaSampleCounts{};
    if (VYStatus err = StatusOf(MediaSTGetSampleCount(handler, &counts->samples))) return err;
    if (VYStatus err = StatusOf(MediaSTGetNumChunks(handler, &counts->chunks))) return err;
    if (VYStatus err = StatusOf(MediaSTNumSyncSamples(handler, &counts->syncSamples))) return err;
    UInt8 offsets = 0;
    SInt64 start = 0, end = 0, duration = 0;
    if (VYStatus err = StatusOf(MediaSTGetTimeBoundaries(handler, &offsets, &start, &end, &duration)))
        return err;
    counts->hasDisplayOffsets = offsets != 0;
    return kErrNone;
}

namespace {

// Sound of packets of fixed size and several frames (IMA ADPCM, MACE, ...): the frames and bytes of
// one packet and the sample rate, from the description; frames 0 for any other sound.
struct FixedPackets {
    UInt32 frames = 0, bytes = 0;
    double rate = 0;
};
FixedPackets FixedPacketsOf(Media m, UInt32 description) {
    FixedPackets p;
    Handle d = NewHandle(0);
    if (!d) return p;
    GetMediaSampleDescription(m, static_cast<SInt32>(description), d);
    AudioStreamBasicDescription f{};
    if (GetMoviesError() == kErrNone &&
        VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                      kVYSoundDescDecodeStreamDescription, sizeof f, &f,
                                      nullptr) == kErrNone &&
        f.mFramesPerPacket > 1 && f.mBytesPerPacket > 0 && f.mSampleRate > 0)
        p = {f.mFramesPerPacket, f.mBytesPerPacket, f.mSampleRate};
    DisposeHandle(d);
    return p;
}

// Where a sound track's bytes end, chunk by chunk. The samples of fixed-size packets are counted in
// their table either as packets or as sample frames (one table sample a frame, as the classic
// layout keeps them), and the sizes the table answers for single frames are whole packets: such a
// chunk's bytes are its frames (its samples' durations) in whole packets from the chunk's offset.
// Any other sample ends at its offset plus its size.
class SoundDataEnds {
  public:
    explicit SoundDataEnds(Media m) : media_(m), scale_(GetMediaTimeScale(m)) {}
    // kErrNone while the sample lies within its data.
    VYStatus Check(const MediaSampleInfo& s) {
        if (s.chunk != chunk_) {
            chunk_ = s.chunk;
            chunkStart_ = s.offset;
            duration_ = 0;
        }
        auto it = packets_.find(s.description);
        if (it == packets_.end()) it = packets_.emplace(s.description, FixedPacketsOf(media_, s.description)).first;
        const FixedPackets& p = it->second;
        SInt64 end = 0;
        if (p.frames > 1 && scale_ > 0) {
            duration_ += s.duration;
            const double frames = static_cast<double>(duration_) * p.rate / scale_;
            const double packets = std::ceil(frames / p.frames - 1e-9);
            end = chunkStart_ + static_cast<SInt64>(packets) * p.bytes;
        } else {
            end = s.offset + s.size;
        }
        return s.dataSize > 0 && end > s.dataSize ? kErrBadPublicMovieAtom : kErrNone;
    }

  private:
    Media media_;
    VYTimeScale scale_;
    std::map<UInt32, FixedPackets> packets_;
    UInt32 chunk_ = 0;
    SInt64 chunkStart_ = 0, duration_ = 0;
};

// The movie time at which a track first shows a media time or any after it, through its edits (-1
// when none does: an edit of media before it alone, as a range cut from the movie has).
SInt64 MovieTimeOf(Track track, SInt64 mediaTime, VYTimeScale movieScale, VYTimeScale mediaScale) {
    SInt64 best = -1;
    for (SInt32 i = 1, n = GetTrackEditCount(track); i <= n; ++i) {
        TrackEditInfo e{};
        if (GetTrackEditInfo(track, i, &e) != kErrNone || e.mediaTime < 0 || mediaScale <= 0) continue;
        const SInt64 into = std::max<SInt64>(0, mediaTime - e.mediaTime);
        if (into >= e.mediaDuration && e.mediaDuration > 0) continue;
        const SInt64 at =
            e.trackStart + static_cast<SInt64>(static_cast<__int128>(into) * movieScale / mediaScale);
        if (best < 0 || at < best) best = at;
    }
    return best;
}

}  // namespace

MovieShortfall FindMovieShortfall(Movie movie, OSType mediaType, Track only) {
    MovieShortfall out;
    if (only) movie = GetTrackMovie(only);
    for (SInt32 i = 1, n = only ? 1 : GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = only ? only : GetMovieIndTrack(movie, i);
        Media m = GetTrackMedia(t);
        OSType type = 0;
        if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if (!m || (!only && (!GetTrackEnabled(t) || (mediaType != 0 && type != mediaType)))) continue;
        MediaSampleTable table;
        if (table.Open(m) != kErrNone) continue;  // a handler without a sample table reads its own way
        MediaSampleWalkStop stop;
        SInt64 failedAt = 0;
        const bool sound = type == FourCC("soun");
        SoundDataEnds ends(m);
        bool pastEnd = false;
        const VYStatus err = ForEachMediaSample(
            table.Handler(),
            [&](const MediaSampleInfo& s) {
                if (sound && ends.Check(s) != kErrNone) {
                    pastEnd = true;
                    return kErrBadPublicMovieAtom;
                }
                failedAt = s.decodeTime + s.duration;
                return kErrNone;
            },
            &stop, !sound);
        if (err == kErrNone) continue;
        if (pastEnd) stop.reason = "the sample runs past the end of its data";
        out.status = err;
        out.text = "track " + std::to_string(GetTrackID(t)) + ": " + MediaSampleWalkStopText(stop, err);
        const SInt64 at = MovieTimeOf(t, failedAt, GetMovieTimeScale(movie), GetMediaTimeScale(m));
        // A track without edits shows its media from 0; samples no edit shows are missing from the end.
        out.movieTime = at >= 0 ? at : GetTrackEditCount(t) > 0 ? GetMovieDuration64(movie) : 0;
        return out;
    }
    UInt32 fragments = 0;
    if (movie) VYGetMovieFragmentInfo(movie, nullptr, &fragments);
    if (fragments) {
        out.status = kErrBadPublicMovieAtom;
        out.text = std::to_string(fragments) + " movie fragment" + (fragments == 1 ? "" : "s") +
                   " ('moof') not read: their samples are not played";
        out.movieTime = GetMovieDuration64(movie);
    }
    return out;
}
