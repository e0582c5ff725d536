/*
 * Decodes queued sound elements from a client into a prepared-audio queue ahead of time, and
 * serves playback reads from that queue. The client is reached through property callbacks that
 * hand over elements and take them back. Two cursors walk those elements: the converter's input
 * callback takes data from one while the decode loop works off the frame counts of the other.
 * AudioPrepTaskEntry fills the queue between a low and a high water mark under the record's lock,
 * and AudioPrepFillBuffer reads it, decoding on the calling thread when asked to be synchronous.
 * Create must succeed before other calls, and Dispose ends the record.
 */
#include "media/sound/audio_prep.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/bedrock/bkdata.h"
#include "host/components/components.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/interfaces/sound_types.h"
#include "host/sound/audio_converter.h"
#include "host/threads/threads.h"
#include "media/sound/dv_audio.h"
#include "media/sound/prepared_ring.h"
#include "media/sound/sound_queue.h"

namespace {

// Bytes of one 32-bit sample. The output is non-interleaved, so a buffer holds one channel and
// this size holds whatever the channel count.
constexpr UInt32 kOutputBytesPerFrame = 4;
// Leaves room for at least 64 frames per discarding fill.
constexpr size_t kMinScratchBytes = 256;
// Bounds the buffer list that is allocated inside the record's own block.
constexpr UInt32 kMaxOutputChannels = 1024;
constexpr UInt32 kTraceQueueInfo = 0x20030004;

}  // namespace

// One zeroed allocation holds this record, then the discard list, then the scratch area, so those
// two are freed with it. The decode buffer and the split table are separate heap blocks.
struct AudioPrepRecord {
    AudioPrepClient client;
    PAQ queue;
    // Held while elements are decoded, flushed or the queue is reconfigured. Plain reads from the
    // queue go without it.
    VYMLMutex lock;
    AudioStreamBasicDescription source;
    AudioStreamBasicDescription output;
    AudioStreamBasicDescription input;  // what the converter is given
    // The reference obtained from the client in Build is released in AudioPrepDispose.
    BKDataRef cookie;
    SonorelConverterRef converter;
    AudioDemultiplex demultiplexer;
    // Allocated only when the demultiplexer is in use. It holds the audio of one DV frame, and the
    // converter is pointed straight at it, so it is refilled only when the converter asks again.
    UInt8* decodeBuffer;
    UInt32 decodeBufferBytes;
    UInt32 decodeBufferFrames;
    UInt32 lastDVFrames;  // audio frames of the last DV frame that could be read
    // The element whose frame counts are being worked off. It stays set across task calls when the
    // queue fills up or input runs out, so that decoding resumes where it stopped.
    SoundQueueElement* decodeElement;
    UInt64 decodedOfElement;  // frames of the decode element the converter has given
    // The element the converter is reading from. It can be ahead of decodeElement, because the
    // converter takes input before the matching output has been queued.
    SoundQueueElement* inputElement;
    // Time line position of the next frame to be queued. It falls instead of rising while an
    // element plays in reverse.
    double outputTime;
    // Read by the reader on the render thread.
    std::atomic<double> endTime;
    // Time line distance covered by one decoded frame, the inverse of the element's rate: at rate
    // 2 it is 0.5, so 1000 frames cover 500.
    std::atomic<double> step;
    // Kept for AudioPrepGetInfo; the step comes from the rate in the element being decoded.
    double rate;
    UInt32 primingTotal;
    UInt32 trailingFrames;
    UInt32 longestChunk;
    // Requested queue length in frames. The real capacity is bufferCount times framesPerBuffer and
    // can differ through rounding.
    UInt32 depth;
    std::atomic<UInt32> highWater;
    std::atomic<UInt32> lowWater;
    UInt32 bufferCount;
    UInt32 framesPerBuffer;
    Boolean packetDescriptions;
    Boolean demultiplexing;
    Boolean reverse;
    Boolean priming;
    Boolean muLawFix;
    Boolean mp3;
    // Grows as needed and is reused by the next split, so its contents last until the input
    // callback runs again.
    SonorelStreamPacketDescription* splitTable;
    UInt32 splitCapacity;
    UInt8* scratch;
    UInt32 scratchSize;
    AudioBufferList* discardList;
};

namespace {

// ---- The client's properties --------------------------------------------------------

VYStatus GetProp(AudioPrep p, ComponentPropertyID id, ByteCount size, void* value) {
    // A client without this callback gets the same error as a refused property: Build then falls
    // back to defaults for its optional values and gives up on the stream format and the longest
    // chunk.
    if (p->client.getProperty == nullptr) return kErrParam;
    ByteCount used = 0;
    return p->client.getProperty(p->client.refCon, kAudioPrepPropertyClass, id, size, value, &used);
}

// Also serves as the notification channel: "done" messages are sent with size 0 and no value.
VYStatus SetProp(AudioPrep p, ComponentPropertyID id, ByteCount size, const void* value) {
    if (p->client.setProperty == nullptr) return kErrParam;
    return p->client.setProperty(p->client.refCon, kAudioPrepPropertyClass, id, size, value);
}

// Success can still leave *e null, which callers treat as nothing being queued at the moment, so
// both the status and the pointer have to be checked.
VYStatus TakeElement(AudioPrep p, ComponentPropertyID id, SoundQueueElement** e) {
    *e = nullptr;
    SoundQueueElement* got = nullptr;
    const VYStatus err = GetProp(p, id, sizeof got, &got);
    if (err == kErrNone) *e = got;
    return err;
}

// The cursor is cleared before the client is told, so the element is not touched through it once
// it has been given back.
VYStatus FinishInput(AudioPrep p) {
    p->inputElement = nullptr;
    return SetProp(p, kAudioPrepInputDone, 0, nullptr);
}

// Edit-end and track-end elements carry no audio; they mark a point in the order of elements. With
// HasData this sorts elements into three kinds: markers, data, and stretches without data that are
// filled with silence.
bool IsMarker(const SoundQueueElement* e) {
    return (e->flags & (kSQEditEnd | kSQTrackEnd)) != 0;
}
bool HasData(const SoundQueueElement* e) {
    return !IsMarker(e) && (e->flags & kSQNoData) == 0 && e->data != nullptr;
}

// Finishes the input element when it is a data element that was handed out.
VYStatus FinishPendingDataInput(AudioPrep p) {
    // Markers and elements without data are left in place here, because ServeElement finishes
    // those itself once decoding reaches them.
    if (p->inputElement != nullptr && HasData(p->inputElement)) return FinishInput(p);
    return kErrNone;
}

// Moves the input cursor up to `target`, finishing every input element on the way.
void MoveInputTo(AudioPrep p, SoundQueueElement* target) {
    // The converter may not have asked for input since the last element was finished, in which
    // case the cursor is empty and the walk starts by taking the next one.
    SoundQueueElement* e = p->inputElement;
    if (e == nullptr && TakeElement(p, kAudioPrepNextInput, &e) != kErrNone) return;
    // If the client runs out or fails before the target turns up, the cursor ends up empty;
    // callers therefore compare it with the target before finishing it.
    while (e != nullptr && e != target) {
        if (FinishInput(p) != kErrNone) return;
        if (TakeElement(p, kAudioPrepNextInput, &e) != kErrNone) return;
    }
    p->inputElement = e;
}

// ---- The converter's input ----------------------------------------------------------

// Splits every packet over the split size into packets of that size (the last holding the
// rest); the table grows to the new count.
VYStatus SplitMP3Packets(AudioPrep p, const SonorelStreamPacketDescription* d, UInt32 count, UInt32* outCount) {
    // Counts the pieces first, rounding up per packet: a packet of two and a half split sizes
    // gives three pieces, an empty packet none. The sum is 64-bit so that large counts cannot wrap
    // before the limit test.
    uint64_t total = 0;
    for (UInt32 i = 0; i < count; ++i)
        total += (uint64_t{d[i].mDataByteSize} + kAudioPrepMP3SplitBytes - 1) / kAudioPrepMP3SplitBytes;
    if (total > 0xFFFFFFF) return kErrMemFull;
    if (total > p->splitCapacity) {
        // When realloc fails the old table stays allocated, so pointer and capacity are changed
        // only after success.
        void* grown = std::realloc(p->splitTable, total * sizeof(SonorelStreamPacketDescription));
        if (grown == nullptr) return kErrMemFull;
        p->splitTable = static_cast<SonorelStreamPacketDescription*>(grown);
        p->splitCapacity = static_cast<UInt32>(total);
    }
    UInt32 n = 0;
    for (UInt32 i = 0; i < count; ++i) {
        SInt64 offset = d[i].mStartOffset;
        UInt32 left = d[i].mDataByteSize;
        while (left > 0) {
            const UInt32 piece = std::min(left, kAudioPrepMP3SplitBytes);
            // The middle field is 0 because these packets take their frame count from the format
            // and not from the description.
            p->splitTable[n++] = SonorelStreamPacketDescription{offset, 0, piece};
            offset += kAudioPrepMP3SplitBytes;
            left -= piece;
        }
    }
    *outCount = n;
    return kErrNone;
}

// Feeds the converter during a fill. Zero packets with kErrNone mean that input ends here, which
// lets the converter give out what it still holds; kErrNoInputYet means that more may come and the
// fill should stop for now. Data is passed by pointer, so an element goes back to the client at
// the following call and not at the one that handed it out.
VYStatus ConverterInputProc(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* ioData,
                            SonorelStreamPacketDescription** outDescriptions, void* user) {
    auto* p = static_cast<AudioPrep>(user);
    *ioPackets = 0;
    if (outDescriptions != nullptr) *outDescriptions = nullptr;
    ioData->mBuffers[0].mDataByteSize = 0;
    ioData->mBuffers[0].mData = nullptr;
    for (;;) {
        SoundQueueElement* e = p->inputElement;
        // A data element handed out before has been taken whole (with the demultiplexer:
        // once its last frame has gone).
        if (e != nullptr && HasData(e) && (!p->demultiplexing || e->packetCount == 0)) {
            FinishInput(p);
            e = nullptr;
        }
        // While Build primes the converter, no element may be taken from the client, so the
        // callback reports that input is not there yet.
        if (p->priming) return kErrNoInputYet;
        if (e == nullptr) {
            if (TakeElement(p, kAudioPrepNextInput, &e) != kErrNone || e == nullptr) return kErrNoInputYet;
            p->inputElement = e;
        }
        // Markers and elements without data end the converter's input here.
        if (!HasData(e)) return kErrNone;
        // An element with data but no packets is skipped, since returning zero packets without an
        // error would be read as the end of input.
        if (e->packetCount == 0) {
            // Nothing left: finished at the top of the loop.
            if (p->demultiplexing) continue;
            FinishInput(p);
            continue;
        }
        if (!p->demultiplexing) {
            UInt32 bytes = e->byteCount;
            // Keeps the byte count in line with the corrected one byte per channel: 160 mono
            // packets pass 160 bytes even if the element claims 320.
            if (p->muLawFix) {
                const uint64_t fixed = uint64_t{e->packetCount} * p->input.mChannelsPerFrame;
                bytes = static_cast<UInt32>(std::min<uint64_t>(fixed, bytes));
            }
            ioData->mBuffers[0].mData = e->data;
            ioData->mBuffers[0].mDataByteSize = bytes;
            UInt32 packets = e->packetCount;
            SonorelStreamPacketDescription* descriptions = e->packetDescriptions;
            // The data pointer stays the same; only the descriptions are replaced, and the packet
            // count becomes the number of pieces.
            if (p->mp3 && descriptions != nullptr) {
                if (VYStatus err = SplitMP3Packets(p, descriptions, e->packetCount, &packets)) return err;
                descriptions = p->splitTable;
            }
            if (outDescriptions != nullptr) *outDescriptions = descriptions;
            *ioPackets = packets;
            return kErrNone;
        }
        // One DV frame at a time, demultiplexed into the decode buffer.
        if (p->packetDescriptions) return kErrParam;
        const UInt32 frameBytes = p->source.mBytesPerPacket;
        // The last frame may be cut short by the element's bytes. Once they are used up the length
        // is 0, and the remaining packets take the silence path below.
        const UInt32 length = std::min(frameBytes, e->byteCount);
        SonorelBuffer buffer{p->input.mChannelsPerFrame, p->decodeBufferBytes, p->decodeBuffer};
        UInt32 frames = 0;
        if (length == 0 ||
            AudioDemultiplexExtractAudio(p->demultiplexer, e->data, length, &buffer, &frames) != kErrNone) {
            // Silence of the last frame's length keeps the time line where it belongs.
            frames = std::min(p->lastDVFrames, p->decodeBufferFrames);
            std::memset(p->decodeBuffer, 0, size_t{frames} * p->input.mBytesPerPacket);
        } else {
            p->lastDVFrames = frames;
        }
        // A frame the element's bytes do not hold plays as silence of the last count too.
        e->data += length;
        // The element itself records the progress, so the next call picks up at the following DV
        // frame. At packetCount 0 it is finished at the top of the loop.
        e->byteCount -= length;
        e->packetCount -= 1;
        // Zero frames must not be returned with kErrNone, or the converter would take the input as
        // ended; the loop moves on to the next DV frame.
        if (frames == 0) continue;
        ioData->mBuffers[0].mNumberChannels = p->input.mChannelsPerFrame;
        ioData->mBuffers[0].mData = p->decodeBuffer;
        ioData->mBuffers[0].mDataByteSize = frames * p->input.mBytesPerPacket;
        *ioPackets = frames;
        return kErrNone;
    }
}

// ---- Decoding -----------------------------------------------------------------------

struct QueueResult {
    // The converter's status when a fill ended the run, otherwise kErrNone.
    VYStatus status;
    // The queue was full before the work was done, so the caller has to come back after frames
    // have been read.
    bool noRoom;
};

// The client hears of every failure but the input's no-input-yet, with the element it met.
void TellFailure(AudioPrep p, VYStatus err) {
    if (err == kErrNone || err == kErrNoInputYet) return;
    const AudioPrepDecodeFailure failure{err, p->decodeElement, p->decodedOfElement};
    SetProp(p, kAudioPrepDecodeFailed, sizeof failure, &failure);
}

// llround, without the library call for the usual whole number of frames (a step of 1).
SInt64 RoundFrames(double x) {
    // Below 2 to the 52nd the cast fits the integer type, so comparing back tells whether x was
    // whole. 3.0 returns 3 directly, while 2.5 goes to llround and gives 3, and -2.5 gives -3.
    if (std::fabs(x) < 0x1p52) {
        const auto whole = static_cast<SInt64>(x);
        if (static_cast<double>(whole) == x) return whole;
    }
    return std::llround(x);
}

// Decodes into the prepared-audio queue at the output time: `count` frames, or until the
// converter gives nothing when there is no count. A failed or empty fill uses up the whole
// count: as silence without an element, dropped without output with one.
QueueResult DecodeAndQueue(AudioPrep p, bool reverse, UInt32* count, SoundQueueElement* e) {
    // Reverse audio starts a new queue buffer per write, and its time runs backwards through the
    // direction factor.
    const UInt32 writeFlags = reverse ? (kPAQWriteNewBuffer | kPAQWriteReverse) : 0;
    const double direction = reverse ? -1.0 : 1.0;
    while (count == nullptr || *count > 0) {
        const double step = p->step.load(std::memory_order_relaxed);
        UInt32 room = 0;
        AudioBufferList* list = PAQPrepareForWrite(p->queue, p->outputTime, step, writeFlags, &room);
        if (list == nullptr || room == 0) return {kErrNone, true};
        // Without a count the fill takes whatever room the queue offers and repeats until the
        // converter is empty.
        UInt32 frames = count != nullptr ? std::min(room, *count) : room;
        if (frames < room) {
            // The queue sized the buffers for its whole room.
            for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
                list->mBuffers[c].mDataByteSize = frames * kOutputBytesPerFrame;
        }
        const VYStatus err =
            AudioConverterFillComplexBuffer(p->converter, ConverterInputProc, p, &frames, list, nullptr);
        // The converter's count is held to the room that was prepared before it is committed to
        // the queue.
        frames = std::min(frames, room);
        PAQWriteComplete(p->queue, frames);
        p->decodedOfElement += frames;
        const bool failed = err != kErrNone && err != kErrNoInputYet;
        if (failed) {
            TellFailure(p, err);
            // After an error the converter's state is dropped before its input element goes back
            // to the client, since the converter may have been given that element's own memory.
            // The next fill then begins with fresh input.
            SonorelConverterReset(p->converter);
            FinishPendingDataInput(p);
        }
        UInt32 used = frames;
        // No frames and no error means that the input has ended and the converter is drained.
        // Nothing more will come for this count, so the rest is settled here instead of being
        // retried.
        if ((frames == 0 && err == kErrNone) || failed) {
            if (count == nullptr) return {err, false};
            UInt32 rest = *count - frames;
            if (e == nullptr && rest > 0) {
                UInt32 silent = rest;
                // The silence starts behind the frames just written. The call reports how much it
                // could place: with 500 frames left and room for 300, 300 are used and 200 stay in
                // the count for a later call.
                PAQWriteSilence(p->queue, p->outputTime + frames * step * direction, step, 0, &silent);
                rest = silent;
            }
            used = frames + rest;
        }
        if (count != nullptr) *count -= used;
        // The output time keeps fractions while the element's start moves by whole units: 1001
        // frames at step 0.5 move the time by 500.5 and the start by 501.
        p->outputTime += used * step * direction;
        if (e != nullptr) e->start += RoundFrames(used * step * direction);
        // On kErrNoInputYet the frames obtained so far have been accounted for, and the count
        // holds what is still owed.
        if (err != kErrNone) return {err, false};
        if (used == 0) return {kErrNone, true};  // the silence found no room
    }
    return {kErrNone, false};
}

// Decodes and drops frames through the scratch area; the output time stays.
VYStatus DecodeAndDiscard(AudioPrep p, UInt32* count) {
    const UInt32 perFill = p->scratchSize / kOutputBytesPerFrame;
    AudioBufferList* list = p->discardList;
    while (count == nullptr || *count > 0) {
        UInt32 frames = count != nullptr ? std::min(*count, perFill) : perFill;
        // The list is set up again before each fill because the converter changes the sizes. The
        // channels share one scratch area, as the samples are thrown away.
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            list->mBuffers[c] = SonorelBuffer{1, frames * kOutputBytesPerFrame, p->scratch};
        const VYStatus err =
            AudioConverterFillComplexBuffer(p->converter, ConverterInputProc, p, &frames, list, nullptr);
        if (err != kErrNone && err != kErrNoInputYet) {
            p->decodedOfElement += frames;
            TellFailure(p, err);
            SonorelConverterReset(p->converter);
            FinishPendingDataInput(p);
            if (count != nullptr) *count = 0;
            return err;
        }
        if (count != nullptr) *count -= std::min(frames, *count);
        p->decodedOfElement += frames;
        if (err != kErrNone) return err;
        if (frames == 0) {
            if (count != nullptr) *count = 0;
            return kErrNone;
        }
    }
    return kErrNone;
}

UInt32 Occupancy(AudioPrep p) {
    UInt32 o = 0;
    PAQGetOccupancyInfo(p->queue, &o, nullptr);
    return o;
}

double Now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// Rounds up, so 1001 frames give a high mark of 901 (from 900.9) and a low mark of 501 (from
// 500.5).
UInt32 CeilFraction(double fraction, uint64_t frames) {
    return static_cast<UInt32>(std::ceil(fraction * static_cast<double>(frames)));
}

// Runs the current decode element; true when it is done.
bool ServeElement(AudioPrep p, SoundQueueElement* e) {
    const bool reverse = (e->flags & kSQReverse) != 0;
    const double step = p->step.load(std::memory_order_relaxed);
    // The time jumps to the element's own start, past the skipped frames, and in reverse to the
    // far end. With start 1000, a leading skip of 100, 500 frames and step 1, forward begins at
    // 1100 and reverse at 1600. The flag is cleared so that resuming the element does not jump
    // again.
    if (e->flags & kSQDiscontinuity) {
        p->outputTime = static_cast<double>(e->start) + e->leadingSkip * step;
        if (reverse) p->outputTime += e->frameCount * step;
        e->flags &= ~kSQDiscontinuity;
    }
    if (!IsMarker(e)) {
        if (HasData(e)) {
            // Skip, play, skip run strictly in this order; a stage starts once the count before it
            // is 0, because the converter delivers the frames in sequence.
            if (e->leadingSkip > 0) DecodeAndDiscard(p, &e->leadingSkip);
            if (e->leadingSkip == 0 && e->frameCount > 0) DecodeAndQueue(p, reverse, &e->frameCount, e);
            if (e->leadingSkip == 0 && e->frameCount == 0 && e->trailingSkip > 0)
                DecodeAndDiscard(p, &e->trailingSkip);
            return e->leadingSkip == 0 && e->frameCount == 0 && e->trailingSkip == 0;
        }
        // No data (missing or late): what the converter still holds, then silence.
        DecodeAndQueue(p, reverse, &e->frameCount, nullptr);
        if (e->frameCount > 0) return false;
        MoveInputTo(p, e);
        if (p->inputElement == e) FinishInput(p);
        // The converter has been told that its input ended, so it is reset before data from the
        // next element reaches it.
        SonorelConverterReset(p->converter);
        return true;
    }
    if (e->flags & kSQEditEnd) {
        // Frames still inside the converter belong to the edit that ended.
        SonorelConverterReset(p->converter);
        FinishPendingDataInput(p);
    } else {
        // Track end: what the converter holds is the track's last audio.
        if (DecodeAndQueue(p, reverse, nullptr, nullptr).noRoom) return false;
        SonorelConverterReset(p->converter);
        FinishPendingDataInput(p);
    }
    MoveInputTo(p, e);
    if (p->inputElement == e) FinishInput(p);
    // Stored after the last audio is in the queue. The release pairs with the acquire loads of the
    // readers, so whoever sees the end time also sees the writes made before it.
    if (e->flags & kSQTrackEnd) p->endTime.store(p->outputTime, std::memory_order_release);
    return true;
}

// Expects the lock to be held. Both cursors are given back to the client, the queue is emptied and
// the end time returns to -1, meaning that no track end has been queued. The result is the status
// of the last client call made.
VYStatus PrepFlush(AudioPrep p) {
    VYStatus last = kErrNone;
    SonorelConverterReset(p->converter);
    if (p->inputElement != nullptr && HasData(p->inputElement)) last = FinishInput(p);
    if (p->decodeElement != nullptr) {
        p->decodeElement = nullptr;
        last = SetProp(p, kAudioPrepDecodeDone, 0, nullptr);
    }
    p->step.store(1.0, std::memory_order_relaxed);
    // What is still set here is a marker or an element without data, as a data element was
    // finished above.
    if (p->inputElement != nullptr) last = FinishInput(p);
    PAQFlush(p->queue);
    p->endTime.store(-1.0, std::memory_order_release);
    return last;
}

// Changes direction with an empty queue, since frames prepared for one direction cannot serve the
// other. If it fails, p->reverse keeps its old value, so asking for the same direction again makes
// another attempt.
VYStatus ReconfigureQueue(AudioPrep p, bool reverse, UInt32 depth) {
    PrepFlush(p);
    UInt32 buffers, frames;
    if (!reverse) {
        buffers = kAudioPrepQueueBuffers;
        frames = depth / kAudioPrepQueueBuffers;
    } else {
        if (p->longestChunk == 0) return kErrParam;
        frames = p->longestChunk;
        // A reverse buffer must hold the longest chunk whole, and at least three are used. A depth
        // of 48000 with chunks of 10000 gives 5 buffers; a depth of 8000 still gives 3.
        buffers = std::max<UInt32>(3, (depth + frames - 1) / frames);
    }
    if (!PAQReconfigure(p->queue, buffers, frames, kOutputBytesPerFrame, reverse)) return kErrMemFull;
    p->depth = depth;
    p->reverse = reverse;
    p->bufferCount = buffers;
    p->framesPerBuffer = frames;
    // The marks follow the real capacity, not the depth: 5 buffers of 10000 frames put them at
    // 45000 and 25000.
    const uint64_t capacity = uint64_t{buffers} * frames;
    p->highWater.store(CeilFraction(0.9, capacity), std::memory_order_relaxed);
    p->lowWater.store(CeilFraction(0.5, capacity), std::memory_order_relaxed);
    return kErrNone;
}

// The one output layout that the fixed frame size and the one-channel buffers of this code can
// handle. An infinite or NaN sample rate is refused as well.
bool SameFormatShape(const AudioStreamBasicDescription& f) {
    return f.mFormatID == kSonorelFormatLinearPCM &&
           f.mFormatFlags == kSonorelFormatFlagsCanonicalNonInterleaved &&
           f.mBytesPerPacket == kOutputBytesPerFrame && f.mFramesPerPacket == 1 &&
           f.mBytesPerFrame == kOutputBytesPerFrame && f.mBitsPerChannel == 32 && f.mChannelsPerFrame > 0 &&
           f.mChannelsPerFrame <= kMaxOutputChannels && f.mSampleRate > 0 && std::isfinite(f.mSampleRate);
}

// 'fmt?' from the default choice of an AC-3 input: every installed AC-3 decoder in turn.
VYStatus NewAC3ConverterFromAnyDecoder(AudioPrep p) {
    ComponentDescription looking{kAudioDecoderComponentType, kSonorelFormatAC3, 0, 0, 0};
    const long n = CountComponents(&looking);
    Component c = nullptr;
    // This stays the result when no decoder is installed, and Build turns it into
    // kErrCantFindHandler.
    VYStatus err = kSonorelConverterErr_FormatNotSupported;
    for (long i = 0; i < n; ++i) {
        c = FindNextComponent(c, &looking);
        if (c == nullptr) break;
        ComponentDescription d{};
        if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
        const SonorelClassDescription cls{d.componentType, d.componentSubType, d.componentManufacturer};
        err = AudioConverterNewSpecific(&p->input, &p->output, 1, &cls, &p->converter);
        if (err == kErrNone) return kErrNone;
    }
    return err;
}

// Sets up everything that depends on the source. It may return halfway with parts already created;
// AudioPrepCreate then disposes of the record, which frees them.
VYStatus Build(AudioPrep p, const double* queueSeconds) {
    // The client's description of the source.
    UInt8 ac3 = 0;
    if (GetProp(p, kAudioPrepAC3PassThrough, 1, &ac3) != kErrNone) ac3 = 0;
    if (VYStatus err = GetProp(p, kAudioPrepStreamFormat, sizeof p->source, &p->source)) return err;
    BKDataRef cookie = nullptr;
    if (GetProp(p, kAudioPrepMagicCookie, sizeof cookie, &cookie) == kErrNone) p->cookie = cookie;
    UInt32 longest = 0;
    if (VYStatus err = GetProp(p, kAudioPrepLongestChunk, sizeof longest, &longest)) return err;
    p->longestChunk = longest;
    // Channel count and sample rate must match the output, so the converter is left to decode
    // without mixing or resampling.
    if (p->source.mChannelsPerFrame != p->output.mChannelsPerFrame ||
        p->source.mSampleRate != p->output.mSampleRate)
        return kErrParam;
    if (p->source.mFormatID == kSonorelFormatMP3InWave) p->source.mFormatID = kSonorelFormatMPEGLayer3;
    UInt8 approximate = 0;
    if (p->source.mFormatID == kSonorelFormatMPEGLayer3) {
        if (GetProp(p, kAudioPrepApproximateTiming, 1, &approximate) != kErrNone) approximate = 0;
        p->mp3 = true;
    }

    // DV audio goes through the demultiplexer, which hands the converter 16-bit frames.
    UInt32 bufferBytes = 0;
    if (AudioDemultiplexCreate(&p->source, &p->input, &bufferBytes, &p->demultiplexer) == kErrNone &&
        p->input.mBytesPerPacket > 0) {
        p->decodeBuffer = static_cast<UInt8*>(std::malloc(std::max<UInt32>(bufferBytes, 1)));
        if (p->decodeBuffer == nullptr) return kErrMemFull;
        p->decodeBufferBytes = bufferBytes;
        p->decodeBufferFrames = bufferBytes / p->input.mBytesPerPacket;
        p->lastDVFrames = bufferBytes / 16;
        p->demultiplexing = true;
        // The input callback steps through the data by this size, so DV input without a fixed
        // packet size cannot be used.
        if (p->source.mBytesPerPacket == 0) return kErrParam;
    } else {
        if (p->demultiplexer != nullptr) AudioDemultiplexDispose(p->demultiplexer);
        p->demultiplexer = nullptr;
        p->input = p->source;
    }
    // Corrects a µ-law description that gives 2 bytes per packet although there are not 2
    // channels: mono becomes 1 byte per packet. The flag makes the input callback limit its byte
    // counts accordingly.
    if (p->input.mFormatID == kSonorelFormatULaw && p->input.mBytesPerPacket == 2 &&
        p->input.mChannelsPerFrame != 2) {
        p->input.mBytesPerPacket = p->input.mChannelsPerFrame;
        p->input.mBytesPerFrame = p->input.mChannelsPerFrame;
        p->muLawFix = true;
    }

    VYStatus err = AudioConverterNew(&p->input, &p->output, &p->converter);
    if (err == kSonorelConverterErr_FormatNotSupported && p->input.mFormatID == kSonorelFormatAC3)
        err = NewAC3ConverterFromAnyDecoder(p);
    if (err == kSonorelConverterErr_FormatNotSupported) return kErrCantFindHandler;
    if (err) return err;

    if (ac3) {
        const UInt32 on = 1;
        AudioConverterSetProperty(p->converter, kSonorelConverterPropertyAC3PassThrough, sizeof on, &on);
    }
    if (p->cookie != nullptr && BKDataGetLength(p->cookie) > 0) {
        if ((err = AudioConverterSetProperty(p->converter, kSonorelConverterDecompressionMagicCookie,
                                             static_cast<UInt32>(BKDataGetLength(p->cookie)),
                                             BKDataGetBytePtr(p->cookie))))
            return err;
    }
    UInt32 needs = 0, size = sizeof needs;
    if (AudioConverterGetProperty(p->converter, kSonorelConverterPropertyRequiresPacketDescription, &size,
                                  &needs) != kErrNone)
        needs = 0;
    // Packets of variable size or length cannot be located without descriptions, whatever the
    // converter answers. The client is told, so that it can supply them with its elements.
    p->packetDescriptions = p->input.mBytesPerPacket == 0 || p->input.mFramesPerPacket == 0 || needs != 0;
    const UInt8 descriptions = p->packetDescriptions;
    SetProp(p, kAudioPrepPacketDescriptions, 1, &descriptions);
    SonorelConverterPrimeInfo prime{};
    size = sizeof prime;
    if (AudioConverterGetProperty(p->converter, kSonorelConverterPrimeInfo, &size, &prime) != kErrNone) prime = {};
    p->primingTotal = prime.leadingFrames + prime.trailingFrames;
    p->trailingFrames = prime.trailingFrames;
    SetProp(p, kAudioPrepPrimingFrames, sizeof p->primingTotal, &p->primingTotal);
    SetProp(p, kAudioPrepTrailingFrames, sizeof p->trailingFrames, &p->trailingFrames);
    const UInt32 method = kVYPrimingConverterDrops;
    AudioConverterSetProperty(p->converter, kSonorelConverterPrimeMethod, sizeof method, &method);

    const double seconds = queueSeconds != nullptr ? *queueSeconds : kAudioPrepDefaultSeconds;
    // Written as a negated comparison so that NaN is refused too.
    if (!(seconds > 0) || !std::isfinite(seconds)) return kErrParam;
    const double depth = std::ceil(seconds * p->output.mSampleRate);
    // Fewer frames than buffers would leave the buffers with zero frames, and the upper limit
    // keeps the conversion to 32 bits in range. Half a second at 44100 Hz gives a depth of 22050,
    // with marks at 19845 and 11025.
    if (depth < kAudioPrepQueueBuffers || depth > 0x7FFFFFFF) return kErrMemFull;
    p->depth = static_cast<UInt32>(depth);
    p->highWater = CeilFraction(0.9, p->depth);
    p->lowWater = CeilFraction(0.5, p->depth);
    p->bufferCount = kAudioPrepQueueBuffers;
    p->framesPerBuffer = p->depth / kAudioPrepQueueBuffers;
    p->queue =
        PAQCreate(p->bufferCount, p->output.mChannelsPerFrame, p->framesPerBuffer, kOutputBytesPerFrame);
    if (p->queue == nullptr) return kErrMemFull;
    if (p->mp3 && approximate) PAQFlushEarlySamples(p->queue, false);

    // Runs the converter once before any element is taken. The callback answers that no input is
    // there yet, which ends the discard without counting as a failure.
    p->priming = true;
    UInt32 discard = kAudioPrepPrimingDiscard;
    DecodeAndDiscard(p, &discard);
    p->priming = false;

    if (isVYTraceEnabled()) {
        static const char kName[] = "AudioPrep Prepared Audio Queue";
        VYTraceEvent(kTraceQueueInfo, reinterpret_cast<RefConType>(p->queue),
                     reinterpret_cast<RefConType>(kName), p->depth, 0);
        VYTraceEvent(kTraceQueueInfo, reinterpret_cast<RefConType>(p->queue), p->highWater.load(),
                     p->lowWater.load(), 0);
    }
    return kErrNone;
}

}  // namespace

// *out is set only on full success; on failure it stays null and whatever was built has been
// released.
VYStatus AudioPrepCreate(const AudioPrepClient* client, const AudioStreamBasicDescription* outputFormat,
                         const double* queueSeconds, AudioPrep* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    if (client == nullptr || outputFormat == nullptr || !SameFormatShape(*outputFormat)) return kErrParam;
    const UInt32 channels = outputFormat->mChannelsPerFrame;
    // The record, its discard list and the scratch area, in whole pages.
    const size_t page = static_cast<size_t>(std::max(4096L, sysconf(_SC_PAGESIZE)));
    const size_t head = (sizeof(AudioPrepRecord) + 15) & ~size_t{15};
    const size_t list = (SonorelBufferListSize(channels) + 15) & ~size_t{15};
    const size_t total = (head + list + kMinScratchBytes + page - 1) / page * page;
    void* block = std::calloc(1, total);
    if (block == nullptr) return kErrMemFull;
    auto* p = new (block) AudioPrepRecord{};
    p->discardList = reinterpret_cast<AudioBufferList*>(static_cast<UInt8*>(block) + head);
    p->discardList->mNumberBuffers = channels;
    p->scratch = static_cast<UInt8*>(block) + head + list;
    p->scratchSize = static_cast<UInt32>(total - head - list);
    p->client = *client;
    p->output = *outputFormat;
    p->endTime = -1.0;
    p->step = 1.0;
    p->rate = 1.0;
    p->lock = VYMLCreateMutex();
    if (p->lock == nullptr) {
        AudioPrepDispose(p);
        return kErrMemFull;
    }
    if (VYStatus err = Build(p, queueSeconds)) {
        AudioPrepDispose(p);
        return err;
    }
    *out = p;
    return kErrNone;
}

// Takes no lock and destroys the mutex, so no other call may be using the record. Elements still
// held are not reported as done; a caller that needs them back flushes first.
void AudioPrepDispose(AudioPrep p) {
    if (p == nullptr) return;
    BKRelease(p->cookie);
    if (p->demultiplexer != nullptr) AudioDemultiplexDispose(p->demultiplexer);
    std::free(p->decodeBuffer);
    AudioConverterDispose(p->converter);
    std::free(p->splitTable);
    PAQDispose(p->queue);
    VYMLDestroyMutex(p->lock);
    // The record was constructed in place inside a calloc block, so its destructor is called by
    // hand and the block is then freed.
    p->~AudioPrepRecord();
    std::free(p);
}

VYStatus AudioPrepFlush(AudioPrep p) {
    if (p == nullptr) return kErrParam;
    VYMLGrabMutex(p->lock);
    const VYStatus err = PrepFlush(p);
    VYMLReturnMutex(p->lock);
    return err;
}

VYStatus AudioPrepSetRateAndDirection(AudioPrep p, const double* rate, Boolean reverse) {
    if (p == nullptr || rate == nullptr) return kErrParam;
    VYMLGrabMutex(p->lock);
    VYStatus err = kErrNone;
    // Reconfiguring flushes what was prepared, so it happens only when the direction really
    // changes; a new speed alone leaves the queue as it is.
    if ((reverse != 0) != (p->reverse != 0)) err = ReconfigureQueue(p, reverse != 0, p->depth);
    p->rate = std::fabs(*rate);
    VYMLReturnMutex(p->lock);
    return err;
}

// Decodes element by element until the queue reaches the high mark, the elements run out, one
// cannot be completed, or the time is up. The deadline is in seconds from now and is checked
// between elements, so a single long element can overrun it.
VYStatus AudioPrepTaskEntry(AudioPrep p, const double* deadline, Boolean urgent, Boolean* belowLowWater) {
    if (p == nullptr) return kErrParam;
    UInt32 occupancy = Occupancy(p);
    const UInt32 high = p->highWater.load(std::memory_order_relaxed);
    const UInt32 low = p->lowWater.load(std::memory_order_relaxed);
    // Captures occupancy by reference and so judges the latest value. kErrAudioPrepBehind needs
    // both an early stop and a queue at or below the low mark; an early stop with enough audio
    // prepared is no error.
    auto finish = [&](bool stoppedEarly) {
        const bool below = occupancy <= low;
        if (belowLowWater != nullptr) *belowLowWater = below;
        return stoppedEarly && below ? kErrAudioPrepBehind : kErrNone;
    };
    // An urgent call works only when the queue has sunk to the low mark, an ordinary one up to the
    // high mark.
    if ((!urgent && occupancy > high) || (urgent && occupancy > low)) return finish(false);
    const bool timed = deadline != nullptr && *deadline > 0;
    const double until = timed ? Now() + *deadline : 0;
    // Does not wait for the lock: another thread is decoding or flushing, and this counts as an
    // early stop.
    if (!VYMLTryGrabMutex(p->lock)) return finish(true);
    bool stoppedEarly = false;
    bool held = true;
    for (;;) {
        if (p->decodeElement == nullptr) {
            SoundQueueElement* e = nullptr;
            if (TakeElement(p, kAudioPrepNextDecode, &e) != kErrNone || e == nullptr) break;
            p->decodeElement = e;
            p->decodedOfElement = 0;
            const double rate = std::fabs(e->rate);
            // A zero or non-finite rate falls back to a step of 1, which keeps the output time
            // finite.
            p->step.store(rate > 0 && std::isfinite(rate) ? 1.0 / rate : 1.0, std::memory_order_relaxed);
        }
        if (!ServeElement(p, p->decodeElement)) break;
        p->decodeElement = nullptr;
        SetProp(p, kAudioPrepDecodeDone, 0, nullptr);
        p->step.store(1.0, std::memory_order_relaxed);
        occupancy = Occupancy(p);
        if (occupancy >= high) break;
        if (timed && Now() >= until) {
            stoppedEarly = true;
            break;
        }
        // Letting go between elements gives a waiting flush or direction change its turn. If the
        // lock cannot be had again at once, the loop leaves without touching the queue further.
        VYMLReturnMutex(p->lock);
        if (!VYMLTryGrabMutex(p->lock)) {
            held = false;
            stoppedEarly = true;
            break;
        }
    }
    if (held) {
        PAQFinishPartialBuffer(p->queue);
        VYMLReturnMutex(p->lock);
    }
    occupancy = Occupancy(p);
    return finish(stoppedEarly);
}

// The asynchronous path takes no lock and decodes nothing, leaving at most one general read after
// the lined-up one. The synchronous path alternates reading and decoding until the request is met
// or the track end is reached, and is the one that can return kErrEndOfDataReached.
VYStatus AudioPrepFillBuffer(AudioPrep p, AudioBufferList* buffers, UInt32* frames, double* time,
                             double rateScalar, Boolean synchronous, Boolean* allSilent,
                             Boolean* belowLowWater, Boolean* underrun, double* underrunTime) {
    if (p == nullptr || buffers == nullptr || frames == nullptr || time == nullptr) return kErrParam;
    const UInt32 wanted = *frames;
    UInt32 delivered = 0;
    bool silent = true, dry = false;
    VYStatus result = kErrNone;
    Boolean ignored = false;
    if (synchronous) {
        AudioPrepTaskEntry(p, nullptr, false, &ignored);
    } else if (wanted > 0 && rateScalar == 1.0) {
        // The render thread's usual read: decoded frames lined up with the request, whole.
        UInt32 occupancy = 0;
        delivered = PAQReadLinedUp(p->queue, wanted, buffers, time, &occupancy);
        // *frames already equals the delivered count here, so it needs no update.
        if (delivered == wanted) {
            if (allSilent != nullptr) *allSilent = false;
            if (underrun != nullptr) *underrun = false;
            if (belowLowWater != nullptr)
                *belowLowWater = occupancy <= p->lowWater.load(std::memory_order_relaxed);
            return kErrNone;
        }
        if (delivered > 0) silent = false;
    }
    while (delivered < wanted) {
        UInt32 asked = wanted - delivered;
        if (synchronous) {
            const UInt32 occupancy = Occupancy(p);
            // Asks for no more than is prepared, so that a read does not run dry over frames the
            // next decoding round can still supply.
            if (occupancy > 0) asked = std::min(asked, occupancy);
        }
        UInt32 flags = 0;
        PAQReadIntoBufferList(p->queue, &asked, buffers, delivered, time, rateScalar, false, &flags,
                              underrunTime);
        if (flags & kPAQReadUnderrun) dry = true;
        if (!(flags & kPAQReadAllSilent)) silent = false;
        delivered += asked;
        if (!synchronous) break;
        const double end = p->endTime.load(std::memory_order_acquire);
        if (end >= 0) {
            // Reached means at or past the end in the direction of play: with an end of 96000,
            // forward stops from 96000 upwards and reverse from 96000 downwards.
            const bool reached = PAQGetDirection(p->queue) < 0 ? *time <= end : *time >= end;
            if (reached) {
                result = kErrEndOfDataReached;
                break;
            }
        }
        if (delivered < wanted) AudioPrepTaskEntry(p, nullptr, false, &ignored);
    }
    *frames = delivered;
    if (allSilent != nullptr) *allSilent = silent;
    if (underrun != nullptr) *underrun = dry;
    // At the end of the track a low queue is expected, so it is not reported as a call for more
    // decoding.
    if (belowLowWater != nullptr)
        *belowLowWater =
            result != kErrEndOfDataReached && Occupancy(p) <= p->lowWater.load(std::memory_order_relaxed);
    return result;
}

// A queued track end counts as ready, because a short remainder would otherwise keep a caller
// waiting for frames that will not come.
bool AudioPrepHasFrames(AudioPrep p, UInt32 frames) {
    if (p == nullptr) return false;
    return Occupancy(p) >= frames || p->endTime.load(std::memory_order_acquire) >= 0;
}

// With a null record the caller still gets a default-initialised info; info itself must point to
// valid storage.
void AudioPrepGetInfo(AudioPrep p, AudioPrepInfo* info) {
    *info = AudioPrepInfo{};
    if (p == nullptr) return;
    info->occupancy = Occupancy(p);
    info->depth = p->depth;
    info->highWater = p->highWater;
    info->lowWater = p->lowWater;
    info->bufferCount = p->bufferCount;
    info->framesPerBuffer = p->framesPerBuffer;
    info->primingTotal = p->primingTotal;
    info->trailingFrames = p->trailingFrames;
    info->packetDescriptions = p->packetDescriptions;
    info->demultiplexer = p->demultiplexing;
    info->reverse = p->reverse;
    info->muLawFix = p->muLawFix;
    info->mp3 = p->mp3;
    info->outputTime = p->outputTime;
    info->endTime = p->endTime;
    info->step = p->step;
    info->rate = p->rate;
}
