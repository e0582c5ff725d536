// The MP3 importer's frame walk: one sample reference per frame, in half-second batches,
// at once or in idle time with asynchronous reads.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "audio/mp3/mp3_format.h"
#include "audio/mp3/mp3_importer.h"
#include "audio/mp3/mp3_reads.h"
#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/movieimport_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"

namespace {

using G = MovieImportGlobalsRecord;

// The completion only stores: the next idle step picks the bytes up.
void ReadCompleted(Ptr, RefConType refCon, VYStatus err) {
    // refCon is the globals pointer that StartAsyncRead passed. The result is stored before the
    // flag is cleared with release order, so an idle step that sees the flag clear through
    // ReadPending also sees this result.
    auto* g = reinterpret_cast<G*>(refCon);
    g->completionResult = err;
    std::atomic_ref<Boolean>(g->readPending).store(false, std::memory_order_release);
}

bool ReadPending(G* g) {
    return std::atomic_ref<Boolean>(g->readPending).load(std::memory_order_acquire) != 0;
}

// Starts an asynchronous read of up to the async buffer's size at the scan position.
void StartAsyncRead(G* g) {
    const SInt32 size = static_cast<SInt32>(std::min<SInt64>(g->asyncBufferSize, g->bytesLeft));
    if (size < 4 || !g->asyncBuffer) return;
    const wide at{static_cast<SInt32>(g->scanPosition >> 32), static_cast<UInt32>(g->scanPosition)};
    g->completion = ReadCompleted;
    g->completionResult = kErrNone;
    g->asyncReadSize = size;
    // Set before the call because the completion may run before DataHReadAsync returns; set
    // afterwards, the flag could stay up for a read that had already finished.
    std::atomic_ref<Boolean>(g->readPending).store(true, std::memory_order_release);
    if (DataHReadAsync(g->dataHandler, g->asyncBuffer, static_cast<UInt32>(size), &at, g->completion,
                       reinterpret_cast<RefConType>(g)) != kErrNone) {
        // With no read under way the flag must come down here, and clearing asyncReads sends later
        // idle steps through the synchronous Mp3ReadData.
        std::atomic_ref<Boolean>(g->readPending).store(false, std::memory_order_release);
        g->asyncReads = false;
    }
}

bool AllocateBatch(G* g) {
    if (g->sampleReferences) return true;
    // Half a second of frames: 44100 / (2 * 1152) gives 19, about 0.496 s. samplesPerFrame must be
    // set by now, as it is the divisor.
    const SInt32 capacity =
        std::max<SInt32>(static_cast<SInt32>(g->sampleRate / (2 * g->samplesPerFrame)), 1);
    g->sampleReferences = NewPtr(static_cast<Size>(capacity) * static_cast<Size>(kSTSampleReference64Size));
    if (!g->sampleReferences) return false;
    g->sampleReferenceCapacity = capacity;
    g->sampleReferenceCount = 0;
    return true;
}

// The frame count from the share of the data walked so far.
void EstimateFrames(G* g) {
    if (g->estimatedFrameCount > 0 || g->dataSize <= 0 || g->bytesScanned <= 0 || g->samplesPerFrame == 0)
        return;
    // The ratio is a whole number, and a tenth is added on top. With 1,000,000 bytes of data,
    // 30,000 walked and 72 frames found, the ratio is 33 and the estimate 1.1 * 33 * 72 = 2613. A
    // count already taken from a stream header is kept.
    const SInt64 ratio = g->dataSize / g->bytesScanned;
    const double estimate = 1.1 * (static_cast<double>(ratio) * g->totalMediaTime / g->samplesPerFrame);
    g->estimatedFrameCount = estimate >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SInt32>(estimate);
}

// Adds a frame to the batch's last reference when that one holds frames of the same size
// ending where the frame starts and has room for it.
bool JoinLastReference(G* g, SInt64 offset, UInt32 length) {
    if (g->framesPerReference <= 1 || g->sampleReferenceCount == 0) return false;
    const size_t last = static_cast<size_t>(g->sampleReferenceCount - 1);
    STSampleReference r = STLoadSampleReference64(g->sampleReferences, last);
    // A reference of two 417-byte frames at 1000 holds 834 bytes, so a 417-byte frame at 1834
    // joins it, while a 418-byte one or one after a gap starts a new reference. Joining leaves
    // sampleReferenceCount alone, so a batch can then span more than half a second.
    if (r.numberOfSamples >= static_cast<UInt32>(g->framesPerReference) ||
        r.dataSize != length * r.numberOfSamples || r.dataOffset + r.dataSize != offset)
        return false;
    r.dataSize += length;
    ++r.numberOfSamples;
    STStoreSampleReference64(g->sampleReferences, last, r);
    return true;
}

// Inserts into the track what was added to the media since the last insert.
VYStatus InsertPending(G* g) {
    if (!g->track || g->pendingMediaTime <= g->insertedMediaTime) return kErrNone;
    const VYStatus err = Mp3InsertPlayedMedia(g, -1, g->insertedMediaTime, g->pendingMediaTime);
    // On failure insertedMediaTime stays behind, so the next call takes up the same range again
    // with whatever was added since.
    if (err == kErrNone) g->insertedMediaTime = g->pendingMediaTime;
    return err;
}

// The wired action that tells whoever watches the movie that it changed.
void SendMovieChanged(G* g) {
    VYAtomContainer actions = nullptr;
    if (VYNewAtomContainer(&actions) != kErrNone) return;
    VYAtom action = 0;
    const UInt32 which = kMp3WiredActionMovieChanged;
    UInt8 bytes[4] = {UInt8(which >> 24), UInt8(which >> 16), UInt8(which >> 8), UInt8(which)};
    if (VYInsertChild(actions, kParentAtomIsContainer, FourCC("actn"), 1, 0, 0, nullptr, &action) == kErrNone)
        VYInsertChild(actions, action, FourCC("whic"), 1, 0, 4, bytes, nullptr);
    MovieExecuteWiredActions(g->movie, 0, actions);
    VYDisposeAtomContainer(actions);
}

// Whether the movie plays within two seconds of the end of its active segment.
bool NearSegmentEnd(G* g) {
    if (GetMovieRate(g->movie) == 0) return false;
    TimeValue start = 0, duration = 0;
    GetMovieActiveSegment(g->movie, &start, &duration);
    if (start < 0) start = 0;
    const VYTimeScale scale = GetMovieTimeScale(g->movie);
    const TimeValue now = GetMovieTime(g->movie, nullptr);
    // Summed in 64 bits because start plus duration may pass 2^31 - 1. With a scale of 600, a
    // segment from 0 to 6000 and the time at 4800, 1200 units are left and the answer is true.
    return scale > 0 && SInt64{start} + duration - now <= 2 * SInt64{scale};
}

}  // namespace

VYStatus Mp3InsertPlayedMedia(G* g, TimeValue atTime, SInt32 from, SInt32 to) {
    // The media keeps all its frames; delay and padding are trimmed here, as the range goes into
    // the track. With playStart at 1105, the range 0 to 21888 inserts 20783 units from 1105. A
    // playEnd of 0 means no end is known, and a range wholly outside the played part succeeds
    // without inserting.
    from = std::max(from, g->playStart);
    if (g->playEnd > 0) to = std::min(to, g->playEnd);
    if (to <= from) return kErrNone;
    return InsertMediaIntoTrack(g->track, atTime, from, to - from, 0x10000);
}

VYStatus Mp3FlushBatch(G* g, Media media) {
    if (!g->sampleReferences || g->sampleReferenceCount == 0) return kErrNone;
    TimeValue64 t = 0;
    const VYStatus err = AddMediaSampleReferences64(media, g->soundDescription, g->sampleReferenceCount,
                                                 g->sampleReferences, &t);
    // The batch is emptied even on failure, so its references are not added twice.
    // pendingMediaTime moves up on success alone; an empty batch returned earlier without touching
    // it, which is why the callers that end a walk set it themselves.
    g->sampleReferenceCount = 0;
    if (err == kErrNone) g->pendingMediaTime = g->totalMediaTime;
    return err;
}

void Mp3DropPlaceholder(G* g) {
    if (!g->placeholderTrack) return;
    Track t = g->placeholderTrack;
    g->placeholderTrack = nullptr;
    if (!g->movie || GetTrackMovie(t) != g->movie) return;  // no longer in the movie
    // The movie's changed state is put back after the disposal, so that removing this temporary
    // track does not by itself mark the movie as changed.
    const Boolean changed = HasMovieChanged(g->movie);
    DisposeMovieTrack(t);
    VYSetMovieChanged(g->movie, changed);
}

// Returns the bytes up to the end of the last frame taken, and the caller moves scanPosition on by
// that much. Bytes that start no frame are stepped over one at a time and stay out of the
// references. A result of 0 means no frame was taken, which both callers treat as the end of the
// usable data.
SInt32 scanThroughBuffer(G* g, Media media, const UInt8* buffer, SInt32 size) {
    if (!buffer || size < 4 || !AllocateBatch(g)) return 0;
    const UInt16 channels =
        static_cast<UInt16>(g->soundDescription && *g->soundDescription
                                ? LoadBE16(reinterpret_cast<UInt8*>(*g->soundDescription) + 24)
                                : 0);
    SInt32 pos = 0;
    SInt32 consumed = 0;
    while (size - pos >= 4) {
        const SInt32 length = __GetStuffedFrameSize(buffer + pos, g->sampleRate, channels);
        if (length <= 0) {
            ++pos;
            continue;
        }
        // A frame cut off by the buffer's end is left for the next read. With 1000 bytes of
        // 417-byte frames, the one at 834 does not fit, so 834 is returned and the next read
        // starts with that frame.
        if (length > size - pos) break;
        if (SInt64{g->totalMediaTime} + g->samplesPerFrame > 0x7FFFFFFF)
            break;  // the media's time ends at 2^31 - 1
        g->totalMediaTime += static_cast<SInt32>(g->samplesPerFrame);
        const SInt64 at = g->scanPosition + pos;
        if (!JoinLastReference(g, at, static_cast<UInt32>(length))) {
            STStoreSampleReference64(g->sampleReferences, static_cast<size_t>(g->sampleReferenceCount),
                                     STSampleReference{static_cast<int64_t>(at), static_cast<UInt32>(length),
                                                       static_cast<int32_t>(g->samplesPerFrame), 1, 0});
            if (++g->sampleReferenceCount == g->sampleReferenceCapacity)
                if (Mp3FlushBatch(g, media) != kErrNone) break;
        }
        pos += length;
        consumed = pos;
    }
    return consumed;
}

// With firstBufferMode one buffer is walked, with quotaMode as many as it takes to reach
// synchronousQuota, and with neither the data is walked to its end. continueInIdle tells the
// caller whether Mp3ImportIdle has to carry on from the scan position left here.
VYStatus readVBR(G* g, Media media, Boolean firstBufferMode, Boolean quotaMode, Boolean* continueInIdle) {
    *continueInIdle = false;
    if (!AllocateBatch(g)) return MemErrorOr(kErrMemFull);
    g->scanPosition = g->audioStart;
    g->bytesScanned = 0;
    g->bytesLeft = g->dataSize;
    if (g->bytesLeft <= 0) return kErrNone;
    bool endedEarly = false;
    for (;;) {
        const SInt32 size = static_cast<SInt32>(std::min<SInt64>(g->readBufferSize, g->bytesLeft));
        if (size < 4) break;
        if (VYStatus err = Mp3ReadData(g->dataHandler, g->readBuffer, g->scanPosition, size)) return err;
        const SInt32 consumed = scanThroughBuffer(g, media, reinterpret_cast<UInt8*>(g->readBuffer), size);
        if (consumed <= 0 || consumed > size) {
            endedEarly = true;  // the usable data is done
            break;
        }
        g->scanPosition += consumed;
        g->bytesScanned += consumed;
        g->bytesLeft -= consumed;
        if (firstBufferMode || quotaMode) EstimateFrames(g);
        if (firstBufferMode) break;
        if (quotaMode && g->bytesScanned >= g->synchronousQuota) break;
    }
    // A partly filled batch is held back for the idle steps to fill when earlier batches already
    // gave the media some time and data remains. Otherwise it goes in now, so that a short first
    // walk still yields something to insert.
    if (!(g->pendingMediaTime > 0 && g->bytesLeft >= 4 && !endedEarly)) {
        if (VYStatus err = Mp3FlushBatch(g, media)) return err;
        g->pendingMediaTime = g->totalMediaTime;
    }
    *continueInIdle = (firstBufferMode || (quotaMode && g->bytesLeft >= 4)) && !endedEarly;
    // In first-buffer mode this holds even with under four bytes left; the first idle step then
    // has nothing to scan and closes the walk.
    if (*continueInIdle) {
        if (CallComponentCanDo(g->dataHandler, kDataHReadAsyncSelect) == 1) {
            g->asyncReads = true;
            StartAsyncRead(g);
        }
    } else {
        DisposePtr(g->sampleReferences);
        g->sampleReferences = nullptr;
        g->sampleReferenceCapacity = g->sampleReferenceCount = 0;
    }
    return kErrNone;
}

// Each step handles at most one buffer: get the bytes, scan them, insert the finished batches,
// start the next read. A read still pending returns at once with nothing changed. A failed read
// ends the walk as the end of the data does, and the frames found so far are kept.
VYStatus Mp3ImportIdle(G* g, SInt32, SInt32* outFlags) {
    *outFlags = 0;
    if (!g->movie) {
        *outFlags |= kMovieImportResultComplete;
        return kErrParam;
    }
    if (g->walkDone) {
        *outFlags |= kMovieImportResultComplete;
        return kErrNone;
    }
    Media media = g->track ? GetTrackMedia(g->track) : nullptr;
    SInt32 size = static_cast<SInt32>(std::min<SInt64>(g->readBufferSize, g->bytesLeft));
    if (size < 4) size = 0;
    const UInt8* bytes = nullptr;
    bool failed = false;
    if (size > 0 && g->dataHandler) {
        if (g->asyncReads) {
            if (ReadPending(g)) {
                DataHTask(g->dataHandler);
                if (ReadPending(g)) return kErrNone;
            }
            if (g->completionResult != kErrNone) {
                if (g->completionResult == kErrReadGivenUp) {
                    StartAsyncRead(g);  // the import stays where it was
                    return kErrReadGivenUp;
                }
                failed = true;
            } else {
                bytes = reinterpret_cast<const UInt8*>(g->asyncBuffer);
                size = std::min(size, g->asyncReadSize);
            }
        } else {
            const VYStatus err = Mp3ReadData(g->dataHandler, g->readBuffer, g->scanPosition, size);
            if (err == kErrReadGivenUp) return err;
            if (err != kErrNone) failed = true;
            bytes = reinterpret_cast<const UInt8*>(g->readBuffer);
        }
    }
    const bool busy = VYSetMoviePrivateInfo(g->movie, kMp3PrivateInfoBusy, 1) == kErrNone;
    const SInt32 consumed = (!failed && bytes && media) ? scanThroughBuffer(g, media, bytes, size) : 0;
    bool done = false;
    if (consumed <= 0 || consumed > size || failed) {
        if (media) Mp3FlushBatch(g, media);
        g->pendingMediaTime = g->totalMediaTime;
        InsertPending(g);
        DisposeHandle(g->soundDescription);
        g->soundDescription = nullptr;
        DisposePtr(g->sampleReferences);
        g->sampleReferences = nullptr;
        g->sampleReferenceCapacity = g->sampleReferenceCount = 0;
        if (g->dataHandler) {
            DataHFinishData(g->dataHandler, nullptr, true);
            DataHCloseForRead(g->dataHandler);
            CloseComponent(g->dataHandler);
            g->dataHandler = nullptr;
        }
        g->bytesLeft = 0;
        g->walkDone = true;
        done = true;
    } else {
        InsertPending(g);
        g->scanPosition += consumed;
        g->bytesScanned += consumed;
        g->bytesLeft -= consumed;
        // Comes after the scan, as the read overwrites the buffer just scanned, and after the
        // three updates, as it takes its position and size from them.
        if (g->asyncReads && g->bytesLeft >= 4) StartAsyncRead(g);
    }
    ++g->idleCalls;
    ++g->idleCallsSinceLook;
    bool nearEnd = false;
    // Every tenth step looks whether playback is about to run out of inserted sound; if so, the
    // change is announced without waiting for kMp3IdleLookEvery steps.
    if (g->idleCallsSinceLook >= 10) {
        nearEnd = NearSegmentEnd(g);
        if (!nearEnd) g->idleCallsSinceLook = 0;
    }
    if (g->idleCalls >= kMp3IdleLookEvery || done || nearEnd) {
        if (done) Mp3DropPlaceholder(g);
        SendMovieChanged(g);
        g->idleCalls = 0;
        g->idleCallsSinceLook = 0;
    }
    if (busy) VYSetMoviePrivateInfo(g->movie, kMp3PrivateInfoBusy, 0);
    if (done) *outFlags |= kMovieImportResultComplete;
    return kErrNone;
}

SInt32 Mp3EstimateCompletionTicks(const G* g, UInt32 now) {
    if (!g->placeholderTrack || g->placeholderDuration <= 0) return 0;
    const UInt32 ticks = now - g->startTicks;
    const SInt64 progress = SInt64{g->insertedMediaTime} - g->insertedAtStart;
    if (ticks == 0 || progress <= 0) return 0x7FFFFFFF;
    // The rate since startTicks is carried over to what is left. With a placeholder of 1,000,000,
    // 300,000 inserted, 100,000 of it at the start, and 120 ticks gone, 700,000 * 120 / 200,000
    // gives 420 ticks. Once the inserted time passes the placeholder's, the clamp gives 0.
    const SInt64 estimate = (SInt64{g->placeholderDuration} - g->insertedMediaTime) * ticks / progress;
    return static_cast<SInt32>(std::clamp<SInt64>(estimate, 0, 0x7FFFFFFF));
}
