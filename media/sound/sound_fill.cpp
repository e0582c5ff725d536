// Filling the sound queue for a window of track time: the track's edits mapped to media time,
// chunks and output sample times, one element per chunk, an edit-end marker after each edit
// (after every chunk in reverse play), and the reads of the chunks scheduled.
//
// Edits that play no media forward (empty edits, dwell edits of rate 0 and edits of a negative
// rate) are all passed over as gaps: sound has nothing to play during them, and every
// conversion below divides by the edit's rate.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"

namespace sound3 {

namespace {

// The 128-bit product keeps large times from overflowing before the division, and the quotient is
// truncated: Scale(1, 44100, 600) gives 73, not 73.5. A zero or negative `from` returns the value
// unscaled instead of dividing by it.
SInt64 Scale(SInt64 value, SInt64 to, SInt64 from) {
    if (from == to || from <= 0) return value;
    return static_cast<SInt64>(static_cast<__int128>(value) * to / from);
}

SInt32 SampleRate(const S* s) {
    return static_cast<SInt32>(s->playbackFormat.mSampleRate);
}
SInt64 MediaToSamples(const S* s, SInt64 media) {
    return Scale(media, SampleRate(s), s->mediaTimeScale);
}
SInt64 TrackToSamples(const S* s, SInt64 track) {
    return Scale(track, SampleRate(s), s->movieTimeScale);
}
// A stretch of track time played at rate, in media time, and back.
SInt64 TrackToMedia(const S* s, SInt64 track, Fixed rate) {
    if (s->movieTimeScale <= 0) return 0;
    // The rate is 16.16 fixed point, so 65536 in the divisor stands for 1.0. With a movie scale of
    // 600, a media scale of 44100 and a rate of 0x20000, 300 track units give 44100: half a second
    // of track uses up one second of media.
    return static_cast<SInt64>(static_cast<__int128>(track) * s->mediaTimeScale * rate /
                               (static_cast<__int128>(s->movieTimeScale) * 65536));
}
SInt64 MediaToTrack(const S* s, SInt64 media, Fixed rate) {
    // The rate is a divisor here, so a rate of zero or below answers 0. MediaToTrack truncates
    // like TrackToMedia, so a time taken there and back can come out lower than it went in.
    if (s->mediaTimeScale <= 0 || rate <= 0) return 0;
    return static_cast<SInt64>(static_cast<__int128>(media) * s->movieTimeScale * 65536 /
                               (static_cast<__int128>(s->mediaTimeScale) * rate));
}

bool PlaysMedia(const TrackEditInfo& e) {
    // Both fills set currentEditRate only from an edit that passed this test, which is what keeps
    // their divisions by the rate from meeting zero.
    return e.mediaTime >= 0 && e.mediaRate > 0 && e.trackDuration > 0 && e.mediaDuration > 0;
}

void ClearCurrentEdit(S* s) {
    // Index 0 means no edit is entered, and both fills then look one up afresh. The other
    // currentEdit fields keep their old values apart from the track end, so a caller that still
    // needs that end must copy it first.
    s->currentEditIndex = 0;
    s->currentEditTrackEnd = 0;
}

void ClearResumePoint(S* s) {
    // The time of -1 is what stops FillForward from taking the stored media time for a position it
    // did not come from.
    s->resumeTrackTime = -1;
    s->resumeMediaTime = 0;
    s->resumeEditIndex = 0;
}

void RememberEmptyEdit(S* s, SInt64 start, SInt64 end) {
    // Two gaps are kept. The last one has to move to the previous slot before it is overwritten,
    // or both slots would name the same gap.
    s->prevEmptyEditStart = s->lastEmptyEditStart.load();
    s->prevEmptyEditEnd = s->lastEmptyEditEnd.load();
    s->lastEmptyEditStart = static_cast<SInt32>(start);
    s->lastEmptyEditEnd = static_cast<SInt32>(end);
}

SInt64 TimeBaseBound(TimeBase tb, SInt32 scale, bool stop, SInt64 otherwise) {
    TimeRecord r{};
    if (stop)
        GetTimeBaseStopTime(tb, scale, &r);
    else
        GetTimeBaseStartTime(tb, scale, &r);
    // The two halves are joined into one signed 64-bit time before the comparison. Either "no
    // time" value yields the caller's fallback, so an unbounded time base never gets into the
    // window arithmetic.
    const SInt64 v = (static_cast<SInt64>(r.value.hi) << 32) | r.value.lo;
    return v == kTimeBaseNoStartTime || v == kTimeBaseNoStopTime ? otherwise : v;
}

// The edit with its tail past the active end cut off (and, in reverse play, its head before
// the active start).
struct EditSpan {
    SInt32 index = 0;
    SInt64 trackStart = 0, trackEnd = 0;
    SInt64 mediaStart = 0, mediaDuration = 0;
    Fixed rate = 0x10000;
};

EditSpan CutEdit(const S* s, SInt32 index, const TrackEditInfo& e) {
    EditSpan x;
    x.index = index;
    x.trackStart = e.trackStart;
    x.trackEnd = e.trackStart + e.trackDuration;
    x.mediaStart = e.mediaTime;
    x.mediaDuration = e.mediaDuration;
    x.rate = e.mediaRate;
    // Only the tail is cut here; FillReverse trims the head itself. With a movie scale of 600, a
    // media scale of 44100 and rate 1, an edit ending at 1200 against an active end of 900 loses
    // 300 track units and 22050 media units. The media start stays put because the edit still
    // begins at the same place.
    if (x.trackEnd > s->activeSegmentEnd) {
        const SInt64 excess = x.trackEnd - s->activeSegmentEnd;
        x.trackEnd = s->activeSegmentEnd;
        x.mediaDuration = std::max<SInt64>(0, x.mediaDuration - TrackToMedia(s, excess, x.rate));
    }
    return x;
}

bool ChunkInfo(S* s, SInt32 chunk, UInt32* size) {
    // The first lookup only has to succeed, as its record is dropped; the caller gets just the
    // size. FillForward compares a failure with the chunk count to tell the end of the media from
    // other failures.
    STChunkInfo info{};
    if (MediaSTChunkNumToChunkInfo(s->target, static_cast<UInt32>(chunk), &info) != kErrNone) return false;
    SInt64 offset = 0;
    return MediaSTGetChunkOffset64Size(s->target, static_cast<UInt32>(chunk), size, &offset) == kErrNone;
}

void ForgetFreshChunk(S* s, Handle chunk) {
    // For a chunk whose cache answer was 0 and which no queue element will use. Chunks that were
    // already in the cache must not come here, since other queue elements may rely on them.
    MediaCCUnlockChunkH(s->target, chunk);
    MediaCCReleaseAndForgetChunkH(s->target, chunk);
}

bool NeedsRead(bool fresh, const SoundChunkHeader* h) {
    // A chunk found in the cache had its read requested earlier, so it is read again only if that
    // read was given up.
    return fresh || h->readStatus.load() == kErrReadGivenUp;
}

// The frames before a play's first frame that its decoder must have decoded to give that frame
// as it would in a play from the start: a packet for the codecs of overlapped transforms,
// whose every frame is completed by the next (AAC, AC-3, MP3); none for the others.
SInt64 PrerollFrames(const S* s) {
    switch (s->playbackFormat.mFormatID) {
        case kSonorelFormatMPEG4AAC:
        case kSonorelFormatMPEG4AAC_HE:
        case kSonorelFormatMPEG4AAC_HE_V2:
        case kSonorelFormatAC3:
        case kSonorelFormatMPEGLayer3:
        case kSonorelFormatMP3InWave:
            // At least 1, so that entering a chunk exactly at its start still asks for a preroll
            // when the packet size is given as 0. The 0 of the other formats can never exceed an
            // offset, which turns the preroll off for them.
            return std::max<UInt32>(s->playbackFormat.mFramesPerPacket, 1);
        default:
            return 0;
    }
}

// Play enters an edit within the first packet of a chunk: the chunk before it (of the same
// description) is decoded and dropped first. Nothing is queued when it cannot be had.
void QueuePreroll(S* s, SInt32 number, const SoundChunkHeader* entered, SInt64 start, Fixed rate,
                  SInt32 trackTime) {
    // The first chunk has none before it, and a preroll is queued only while no next sample is
    // expected.
    if (number < 1 || s->expectedNextSample != -1) return;
    UInt32 size = 0;
    if (!ChunkInfo(s, number, &size)) return;
    Handle chunk = nullptr;
    const VYStatus answer =
        MediaCCGetChunkCacheHandle(s->target, number, &chunk, static_cast<SInt32>(size));
    SoundChunkHeader* h = ChunkHeaderOf(chunk);
    if (answer < 0 || !h) return;
    const bool fresh = answer == 0;
    // The whole format record is compared byte by byte, so a difference in any field rules the
    // chunk out.
    const bool same = std::memcmp(&h->format, &entered->format, sizeof h->format) == 0;
    Handle io = chunk;
    // The read is requested only after the queue has taken the chunk. On refusal a fresh chunk is
    // given back, while a cached one is left as it was; either way the caller goes on to queue the
    // entered chunk.
    if (!same || AddPrerollChunkToSoundQueue3(&io, start, rate, s, trackTime, -1) != kErrNone) {
        if (fresh) ForgetFreshChunk(s, chunk);
        return;
    }
    if (NeedsRead(fresh, h)) ReadChunkDataAsync(chunk, trackTime, s);
}

VYStatus FillForward(SInt32 T, SInt32 D, S* s) {
    // W is where this call may stop and P the track time reached. M stays -1 in ordinary play;
    // while the loop's next pass is being filled it holds the loop end plus the position in that
    // pass. The sum is made in 64 bits so that T + D cannot overflow.
    SInt64 W = static_cast<SInt64>(T) + D;
    SInt64 M = -1;
    SInt64 P = T;
    const SInt64 span = s->scheduleAheadTime;
    const bool looping = s->loopingForward != 0 && s->timeBase;
    SInt64 S0 = 0, S1 = s->activeSegmentEnd;
    if (looping) {
        S0 = TimeBaseBound(s->timeBase, s->movieTimeScale, false, 0);
        S1 = TimeBaseBound(s->timeBase, s->movieTimeScale, true, s->activeSegmentEnd);
    }
    // A nonzero wrap position means part of the next pass is queued already, so the fill goes on
    // from there in small steps. With S0 = 0, S1 = 6000, span = 1200 and w = 300, M is 6300 and W
    // is min(450, 6000, 1200) = 450. Once w reaches 1200, W is no longer past it and nothing more
    // is queued.
    if (s->wrapPosition && looping) {
        const SInt64 w = s->wrapPosition;
        M = S1 + w;
        W = std::min({w + span / 8, S1, S0 + span});
        P = w;
        if (W <= w) return kErrNone;
    }

    Boolean first = false;
    SInt64 firstMedia = -1;  // media time at which the first chunk is entered
    if (s->currentEditIndex == 0) {
        if (P < s->activeWindowStart || P >= s->activeWindowEnd) {
            // Outside the active window there is work only when looping and at or past the active
            // end. The next pass then starts at the loop start, limited to an eighth of the span.
            if (!looping || P < s->activeSegmentEnd) return kErrNone;
            const SInt64 w = s->wrapPosition;
            M = S1 + w;
            W = std::min(S0 + span / 8, S1);
            P = w ? w : S0;
            if (P >= W) return kErrNone;
        }
        // The edit at P, gaps passed over.
        const SInt64 gapStart = P;
        bool skipped = false, media = false;
        SInt32 index = 0;
        TrackEditInfo e{};
        for (;;) {
            // The active end is tested only after a gap was passed, so the edit at the starting
            // position is looked up in any case.
            if (skipped && P >= s->activeSegmentEnd) break;
            if (GetTrackEditIndex(s->track, P, &index) != kErrNone ||
                GetTrackEditInfo(s->track, index, &e) != kErrNone) {
                // A failed lookup on the first try ends the fill with nothing recorded. After a
                // gap it means that no edit follows, and the gap passed so far is still recorded
                // below.
                if (!skipped) {
                    ClearCurrentEdit(s);
                    return kErrNone;
                }
                break;
            }
            if (PlaysMedia(e)) {
                media = true;
                break;
            }
            skipped = true;
            P = e.trackStart + e.trackDuration;
            if (P >= W) break;
        }
        if (!media) {
            RememberEmptyEdit(s, gapStart, P);
            ClearCurrentEdit(s);
            // Progress goes to the wrap position in a loop pass and to the queued track time
            // otherwise. The ramps of a gap are scheduled here because no queue element will cover
            // its range.
            if (M != -1) {
                s->wrapPosition = static_cast<SInt32>(P);
                return kErrNone;
            }
            s->queuedTrackTime = P;
            ScheduleRampsForSampleRange(s, gapStart, P);
            // Track times here are 32-bit: a gap ending past them ends what can be filled (its end
            // cut to 32 bits would start the fill again from the beginning, without end).
            if (s->synchronous && T < P && P <= INT32_MAX) return FillForward(static_cast<SInt32>(P), D, s);
            return kErrNone;
        }
        const EditSpan x = CutEdit(s, index, e);
        SInt64 mediaAtP = x.mediaStart + TrackToMedia(s, P - x.trackStart, x.rate);
        // The remembered media time replaces the converted one because conversions lose fractions.
        // At scales 600 and 44100 and rate 1, media time 1001 becomes track time 13, which
        // converts back to 955, so 46 units would be heard twice. Time and edit must both match,
        // as the play may have moved since.
        if (s->resumeTrackTime == P && s->resumeEditIndex == index) mediaAtP = s->resumeMediaTime;
        SInt64 left = x.mediaDuration - (mediaAtP - x.mediaStart);
        // An edit may run on past the end of its media (files often say so): it ends there.
        if (s->media) left = std::min<SInt64>(left, GetMediaDuration64(s->media) - mediaAtP);
        if (left <= 0 || P >= x.trackEnd) {
            // Nothing of the edit is left to play from here.
            ClearCurrentEdit(s);
            // Progress is set to the edit's end, so that the next call looks up what follows
            // instead of finding the same exhausted edit again.
            ClearResumePoint(s);
            if (M != -1)
                s->wrapPosition = static_cast<SInt32>(x.trackEnd);
            else
                s->queuedTrackTime = x.trackEnd;
            return kErrNone;
        }
        STSampleTimeInfo32 sample{};
        if (VYStatus r =
                MediaSTMediaTimeToSampleNum(s->target, static_cast<TimeValue>(mediaAtP), &sample)) {
            ClearCurrentEdit(s);
            return static_cast<VYStatus>(r);
        }
        STChunkInfo chunk{};
        if (VYStatus r = MediaSTSampleNumToChunkInfo(s->target, sample.sampleNumber, &chunk)) {
            ClearCurrentEdit(s);
            return static_cast<VYStatus>(r);
        }
        // The edit is entered only once every lookup has succeeded. From here the state outlives
        // the call: while the index is nonzero, later calls skip the search and go on from the
        // current chunk.
        s->currentEditIndex = index;
        s->currentEditTrackStart = static_cast<SInt32>(x.trackStart);
        s->currentEditTrackEnd = static_cast<SInt32>(x.trackEnd);
        s->currentEditMediaStart = x.mediaStart;
        s->currentEditRate = x.rate;
        // Kept as a double so that an edit starting between two samples keeps its fraction: track
        // time 1 at scale 600 and 44100 Hz is 73.5.
        s->editStartSamples = static_cast<double>(x.trackStart) * SampleRate(s) / s->movieTimeScale;
        // Negative until the first chunk is at hand, since only its start tells how far into the
        // edit the play begins.
        s->editSamplesQueued = -1;
        s->editMediaLeft = left;
        // Samples are counted down beside media time so that the last chunk can take the exact
        // remainder.
        s->editSampleLeft = MediaToSamples(s, left);
        // One below the chunk wanted, because the loop adds one before it fetches.
        s->currentChunkNumber = static_cast<SInt32>(chunk.chunkNumber) - 1;
        first = true;
        firstMedia = mediaAtP;
    }

    const Fixed rate = s->currentEditRate;
    const double rateD = rate / 65536.0;
    while (s->editMediaLeft > 0) {
        const SInt32 number = s->currentChunkNumber + 1;
        UInt32 size = 0;
        if (!ChunkInfo(s, number, &size)) {
            // A chunk number past the last one ends the edit early, with its marker and its
            // progress. Any other failure leaves the edit without queuing a marker.
            UInt32 chunks = 0;
            if (MediaSTGetNumChunks(s->target, &chunks) == kErrNone && number > static_cast<SInt32>(chunks) &&
                number > 1) {
                // The media ended inside the edit: the edit ends with it.
                const auto at = static_cast<SInt64>(std::max<SInt64>(s->editSamplesQueued, 0) / rateD +
                                                    s->editStartSamples);
                // Copied before the edit is cleared, which sets this field to 0.
                const SInt64 end = s->currentEditTrackEnd;
                ClearResumePoint(s);
                ClearCurrentEdit(s);
                if (VYStatus err = AddTaggedEntryToSoundQueue(s, at, kSQEditEnd, static_cast<SInt32>(end),
                                                           static_cast<SInt32>(end), static_cast<SInt32>(M)))
                    return err;
                if (M != -1)
                    s->wrapPosition = static_cast<SInt32>(end);
                else
                    s->queuedTrackTime = end;
                return kErrNone;
            }
            ClearCurrentEdit(s);
            return kErrNone;
        }
        s->currentChunkNumber = number;
        Handle chunk = nullptr;
        const VYStatus answer =
            MediaCCGetChunkCacheHandle(s->target, number, &chunk, static_cast<SInt32>(size));
        SoundChunkHeader* h = ChunkHeaderOf(chunk);
        if (answer < 0 || !h) {
            // Stepping back makes the next call ask for the same chunk again instead of skipping
            // it; the edit stays entered.
            s->currentChunkNumber = number - 1;
            return static_cast<VYStatus>(answer < 0 ? answer : kErrNone);
        }
        const bool fresh = answer == 0;
        const SInt64 cs = h->chunkStart, cd = h->chunkDuration;
        SInt64 offset = 0, frames = cd;
        // Only the chunk that holds the entry point is started part way. If the entry lies past
        // its end, the offset is held to the chunk's length and no frames remain.
        if (first && firstMedia >= cs) {
            offset = std::min(firstMedia - cs, cd);
            frames = cd - offset;
        }
        if (s->editSamplesQueued < 0)
            s->editSamplesQueued = MediaToSamples(s, cs + offset - s->currentEditMediaStart);
        const bool endsHere = frames >= s->editMediaLeft;
        const SInt64 take = std::min(frames, s->editMediaLeft);
        // Converting each chunk alone would lose fractions. At media scale 600 and 44100 Hz, 9
        // units are 661 samples; three chunks of 3 convert to 220 each, so the last takes 661 -
        // 440 = 221 instead.
        SInt64 t = endsHere ? s->editSampleLeft : MediaToSamples(s, take);
        s->editMediaLeft -= take;
        s->editSampleLeft -= t;
        const SInt64 endMedia = cs + offset + take;
        const SInt64 endTrack =
            s->currentEditTrackStart + MediaToTrack(s, endMedia - s->currentEditMediaStart, rate);
        const bool used = s->editMediaLeft <= 0;
        const SInt32 editIndex = s->currentEditIndex;
        SInt64 position = 0;
        bool trackEnd = false;
        if (used) {
            // The edit's own end is used instead of the converted time, which may fall short
            // through truncation and would lead the next call back into this edit.
            position = s->currentEditTrackEnd;
            ClearResumePoint(s);
            // Edit indexes count from 1, so the last edit's index equals the count. The end of the
            // track is flagged only in synchronous play.
            trackEnd = s->synchronous && editIndex == GetTrackEditCount(s->track);
            if (trackEnd) s->trackEndQueued = 1;
        } else {
            s->resumeTrackTime = static_cast<SInt32>(endTrack);
            s->resumeMediaTime = endMedia;
            s->resumeEditIndex = editIndex;
            position = endTrack;
        }

        // Source samples shrink or stretch by the rate on the output side: 44100 samples into an
        // edit that starts at 22050 and plays at rate 2, the chunk is due at 22050 + 22050 =
        // 44100.
        const auto start = static_cast<SInt64>(s->editSamplesQueued / rateD + s->editStartSamples);
        s->editSamplesQueued += t;
        const auto dout = static_cast<SInt64>(t / rateD + 0.9);
        const SInt64 editEndSamples = TrackToSamples(s, s->currentEditTrackEnd);
        // What would sound past the edit's end is cut off. At rate 1, a start of 44000 with 200
        // samples against an end of 44100 leaves 100. The count can drop below 1, and then nothing
        // is queued.
        if (editEndSamples < start + dout) t -= start + dout - editEndSamples;
        bool queued = false;
        if (t < 1) {
            if (fresh) ForgetFreshChunk(s, chunk);
        } else {
            // Needed only where play enters the edit, and not in a loop pass. It has to be queued
            // before the entered chunk so that it is decoded first.
            if (first && M == -1 && MediaToSamples(s, offset) < PrerollFrames(s))
                QueuePreroll(s, number - 1, h, start, rate, static_cast<SInt32>(P));
            Handle io = chunk;
            const VYStatus err = AddChunkToSoundQueue3(
                &io, first, start, static_cast<SInt32>(MediaToSamples(s, offset)), static_cast<SInt32>(t),
                rate, s, static_cast<SInt32>(P), static_cast<SInt32>(endTrack), static_cast<SInt32>(M));
            if (err != kErrNone) {
                ClearResumePoint(s);
                return err;
            }
            first = false;
            queued = io != nullptr;
        }
        bool readFailed = false;
        // The chunk stays queued when its read fails; progress is still recorded below, and the
        // fill then stops instead of requesting more reads.
        if (queued && NeedsRead(fresh, h))
            readFailed = ReadChunkDataAsync(chunk, static_cast<SInt32>(M != -1 ? M : P), s) != kErrNone;
        if (used) {
            // The marker lands where the chunk's output ends: 44100 samples at rate 0x20000 add
            // 22050. A count trimmed below zero counts as 0, so the marker never precedes the
            // chunk's start.
            const SInt64 at = start + (std::max<SInt64>(t, 0) << 16) / rate;
            const UInt32 flags = trackEnd ? (kSQEditEnd | kSQTrackEnd) : kSQEditEnd;
            if (VYStatus err =
                    AddTaggedEntryToSoundQueue(s, at, flags, static_cast<SInt32>(endTrack),
                                               static_cast<SInt32>(endTrack), static_cast<SInt32>(M))) {
                ClearResumePoint(s);
                ClearCurrentEdit(s);
                return err;
            }
        }
        // A nonzero wrap position is what lets the next call resume the pass, and M moves along to
        // stamp the next element.
        if (M != -1) {
            s->wrapPosition = static_cast<SInt32>(position);
            M = S1 + position;
        } else {
            s->queuedTrackTime = position;
        }
        P = position;
        // An edit used up ends the call even if the window is not full; the next call finds the
        // following edit. The return below keeps the edit entered instead, so the next call
        // resumes with its next chunk.
        if (used) break;
        if (readFailed || P >= W) return kErrNone;
    }
    ClearCurrentEdit(s);
    return kErrNone;
}

VYStatus FillReverse(SInt32 T, SInt32 D, S* s) {
    // Reverse play walks down from T to this bound. Queued times are counted back from the active
    // end, so they still grow as the play goes on.
    const SInt64 low = static_cast<SInt64>(T) - D;
    const SInt64 activeEnd = s->activeSegmentEnd;
    SInt64 P = T;
    SInt64 playMedia = -1;  // media time of the play point when the fill enters an edit
    if (s->currentEditIndex == 0) {
        // The play point is the exclusive upper end of what is left to play, so the window
        // excludes its start and includes its end. For the same reason the edit is looked up at T
        // - 1: with edits 0-600 and 600-1200, T = 600 finds the first.
        if (!(s->activeWindowStart < T && T <= s->activeWindowEnd)) return kErrNone;
        SInt32 index = 0;
        TrackEditInfo e{};
        if (GetTrackEditIndex(s->track, static_cast<SInt64>(T) - 1, &index) != kErrNone ||
            GetTrackEditInfo(s->track, index, &e) != kErrNone) {
            ClearCurrentEdit(s);
            return kErrNone;
        }
        if (!PlaysMedia(e)) {
            RememberEmptyEdit(s, e.trackStart, e.trackStart + e.trackDuration);
            ClearCurrentEdit(s);
            // A gap is passed whole, one per call, and the next call starts from its lower end.
            s->queuedTrackTime = activeEnd - e.trackStart;
            ScheduleRampsForSampleRange(s, e.trackStart, T);
            return kErrNone;
        }
        EditSpan x = CutEdit(s, index, e);
        SInt64 cut = 0;
        if (s->activeSegmentStart > x.trackStart) cut = s->activeSegmentStart - x.trackStart;
        const SInt64 upper = std::min<SInt64>(T, x.trackEnd);
        // Held to the edit's media length, since a converted track time can reach beyond it.
        playMedia = x.mediaStart + std::min(TrackToMedia(s, upper - x.trackStart, x.rate), x.mediaDuration);
        // An edit may reach past the media's end (its duration rounded in the movie's time scale): the play
        // starts at the last sample, as a forward play ends there.
        if (s->media) playMedia = std::min<SInt64>(playMedia, GetMediaDuration64(s->media));
        // Media and track starts move up together by the part before the active start, so later
        // conversions measured from the one can be added to the other.
        const SInt64 mediaLow = x.mediaStart + TrackToMedia(s, cut, x.rate);
        x.trackStart += cut;
        const SInt64 left = playMedia - mediaLow;
        if (left <= 0) {
            ClearCurrentEdit(s);
            s->queuedTrackTime = activeEnd - x.trackStart;
            return kErrNone;
        }
        STSampleTimeInfo32 sample{};
        if (VYStatus r =
                MediaSTMediaTimeToSampleNum(s->target, static_cast<TimeValue>(playMedia - 1), &sample)) {
            ClearCurrentEdit(s);
            return static_cast<VYStatus>(r);
        }
        STChunkInfo chunk{};
        if (VYStatus r = MediaSTSampleNumToChunkInfo(s->target, sample.sampleNumber, &chunk)) {
            ClearCurrentEdit(s);
            return static_cast<VYStatus>(r);
        }
        s->currentEditIndex = index;
        s->currentEditTrackStart = static_cast<SInt32>(x.trackStart);
        s->currentEditTrackEnd = static_cast<SInt32>(x.trackEnd);
        s->currentEditMediaStart = mediaLow;
        s->currentEditRate = x.rate;
        s->editStartSamples = static_cast<double>(x.trackStart) * SampleRate(s) / s->movieTimeScale;
        s->editMediaLeft = left;
        s->editSampleLeft = MediaToSamples(s, left);
        // One above the chunk wanted, because the loop steps down before it fetches.
        s->currentChunkNumber = static_cast<SInt32>(chunk.chunkNumber) + 1;
        P = upper;
    }

    const Fixed rate = s->currentEditRate;
    const double rateD = rate / 65536.0;
    while (s->editMediaLeft > 0) {
        const SInt32 number = s->currentChunkNumber - 1;
        UInt32 size = 0;
        if (number < 1 || !ChunkInfo(s, number, &size)) {
            ClearCurrentEdit(s);
            return kErrNone;
        }
        s->currentChunkNumber = number;
        Handle chunk = nullptr;
        const VYStatus answer =
            MediaCCGetChunkCacheHandle(s->target, number, &chunk, static_cast<SInt32>(size));
        SoundChunkHeader* h = ChunkHeaderOf(chunk);
        if (answer < 0 || !h) {
            s->currentChunkNumber = number + 1;
            return static_cast<VYStatus>(answer < 0 ? answer : kErrNone);
        }
        const bool fresh = answer == 0;
        const SInt64 cs = h->chunkStart, cd = h->chunkDuration;
        SInt64 frames = cd;
        // The first chunk gives only what lies before the play point; the reset below lets the
        // chunks after it play whole.
        if (playMedia >= 0) frames = std::clamp<SInt64>(playMedia - cs, 0, cd);
        playMedia = -1;
        SInt64 offset = 0, take = frames;
        // The chunk holding the edit's start gives only its tail: with 1000 units at hand and 300
        // left in the edit, 700 are skipped and 300 taken.
        if (frames > s->editMediaLeft) {
            offset = frames - s->editMediaLeft;
            take = s->editMediaLeft;
        }
        s->editMediaLeft -= take;
        const bool used = s->editMediaLeft <= 0;
        const SInt64 lowMedia = cs + offset;
        const SInt64 lowTrack =
            used ? s->currentEditTrackStart
                 : s->currentEditTrackStart + MediaToTrack(s, lowMedia - s->currentEditMediaStart, rate);
        // Measured from the chunk's own start, so it is negative where the chunk begins before the
        // edit; the offset added below makes up for that.
        s->editSamplesQueued = MediaToSamples(s, cs - s->currentEditMediaStart);
        const SInt64 offsetSamples = MediaToSamples(s, offset);
        // The difference of two converted positions makes neighbouring chunks meet exactly. At
        // media scale 600 and 44100 Hz, boundaries 0, 3 and 6 fall on 0, 220 and 441, giving
        // lengths of 220 and 221, where converting 3 twice would lose a sample.
        const SInt64 t = MediaToSamples(s, lowMedia + take - s->currentEditMediaStart) -
                         MediaToSamples(s, lowMedia - s->currentEditMediaStart);
        s->editSampleLeft -= t;
        const auto start =
            static_cast<SInt64>((s->editSamplesQueued + offsetSamples) / rateD + s->editStartSamples);
        s->editSamplesQueued = -1;
        if (t >= 1) {
            Handle io = chunk;
            // Each chunk is queued as a first one, because the chunk after it comes from earlier
            // in the media. With an active end of 6000, the track range 2700-3000 is named
            // 3000-3300, low to high as in forward play.
            const VYStatus err = AddChunkToSoundQueue3(
                &io, true, start, static_cast<SInt32>(offsetSamples), static_cast<SInt32>(t), rate, s,
                static_cast<SInt32>(activeEnd - P), static_cast<SInt32>(activeEnd - lowTrack), -1);
            if (err != kErrNone) return err;
            if (io && NeedsRead(fresh, h)) ReadChunkDataAsync(chunk, static_cast<SInt32>(P), s);
        } else if (fresh) {
            ForgetFreshChunk(s, chunk);
        }
        // The marker carries the chunk's low end, where reverse play leaves it, and is queued even
        // when the chunk gave no whole sample.
        const SInt64 markerStart = static_cast<SInt64>(
            s->editStartSamples + MediaToSamples(s, lowMedia - s->currentEditMediaStart) / rateD);
        if (VYStatus err = AddTaggedEntryToSoundQueue(s, markerStart, kSQEditEnd,
                                                   static_cast<SInt32>(activeEnd - lowTrack),
                                                   static_cast<SInt32>(activeEnd - lowTrack), -1))
            return err;
        s->queuedTrackTime = activeEnd - lowTrack;
        P = lowTrack;
        if (used) break;
        // The edit stays entered here, so the next call goes on with the chunk below.
        if (P <= low) return kErrNone;
    }
    ClearCurrentEdit(s);
    return kErrNone;
}

}  // namespace

VYStatus TrackTimeToSoundQueue3(SInt32 trackTime, SInt32 duration, S* s) {
    if (duration <= 0) return kErrNone;
    // Both time scales serve as divisors in the fills, so without them, or without a track, there
    // is nothing to do and no error. A format still missing after the attempt to extract it is
    // reported as an error, because no sample time can be computed.
    if (!s->track || s->movieTimeScale <= 0 || s->mediaTimeScale <= 0) return kErrNone;
    if (!s->formatValid) ExtractSonorelInfo(s);
    if (!s->formatValid || SampleRate(s) <= 0) return kErrStateForbids;
    return s->playingForward ? FillForward(trackTime, duration, s) : FillReverse(trackTime, duration, s);
}

}  // namespace sound3
