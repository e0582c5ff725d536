// The sound channel's recording engine: buffer sizing and allocation, the two alternating driver
// recordings with their interrupt, completion and deferred routines, play-through, writing the buffers
// through the grabber, and the sound track built from what was written.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "SeqGrab/sound/sg_sound.h"
#include "SeqGrab/sound/sg_sound_internal.h"
#include "host/capture/capture_clock.h"
#include "host/components/component_kit.h"
#include "host/interfaces/clock_glue.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/threads/threads.h"

namespace {

// Records sound into two buffers in turn and turns what was captured into a movie track.
// SoundPrepare settles rate, sizes and memory, and StartSound sets the first asynchronous
// recording going. From then on each completion marks its buffer full and starts the other one,
// while the driver's interrupts count down to the deferred tasks that play the sound. Full buffers
// reach the grabber either straight from the completion or from SoundIdle, and bytesWritten gives
// each block its time. SoundStop keeps the size of the unfinished buffer, which SoundWriteSamples
// still writes before it builds the track, so SoundRelease has to come after that. The atomics in
// the channel record are what the driver's routines, the tasks and the callers share.
constexpr Fixed kFixedOne = 0x10000;
// The sound clock ("clok"): the audio sample clock's routines moved on by the recorded frames.
constexpr OSType kSoundClock = FourCC("soun");
// Grabber output flags under which the buffers are appended from the completion routine.
constexpr int32_t kWriteAtInterruptFlags = 0x80 | 0x20;
// The most bytes SoundWriteSamples describes with one sample reference (262144); a longer block is
// split into several.
constexpr Size kMaxPiece = 0x40000;

// On an error the fallback is returned even if the driver has already written something into the
// reply, and the error itself goes to status when the caller wants it.
SInt16 Get16(SInt32 device, OSType selector, SInt16 fallback, VYStatus* status = nullptr) {
    SInt16 v[2] = {fallback, 0};
    const VYStatus err = SPBGetDeviceInfo(device, selector, v);
    if (status) *status = err;
    return err ? fallback : v[0];
}
VYStatus Set16(SInt32 device, OSType selector, SInt16 value) { return SPBSetDeviceInfo(device, selector, &value); }

// The capture clock: the hand clock while hand-stepped, so a stepped recording's rate measurement does
// not follow the machine.
UInt64 Now() { return static_cast<UInt64>(VYCaptureClockMicros()); }

// For such a format the play headers count packets of samplesPerPacket frames instead of single
// frames.
bool PacketFormat(const SGSoundScaling& s) { return s.mode == -1; }

// Takes a raw pointer out of the handle, so it holds good only while the handle stays locked. The
// samples lie behind the sound header and the extra space, as NewSoundBuffer laid them out.
Ptr DataOf(Handle buffer, SInt16 headerLength, int32_t extra) { return *buffer + headerLength + extra; }

// ---- interrupt time ----

// Converts `frames` input frames of `data` into `out`; the output bytes, or -1 on a converter error.
int32_t Convert(SoundChannelRecord* r, Ptr data, UInt32 frames, Handle out) {
    // The converter is told no output capacity, so the output handle must already be large enough
    // for the frames passed in. SoundPrepare allocates it from the size that OpenConverter worked
    // out.
    UInt32 outFrames = 0, outBytes = 0;
    if (SoundConverterConvertBuffer(r->converter, data, frames, *out, &outFrames, &outBytes) != kErrNone) return -1;
    return static_cast<int32_t>(outBytes);
}

// Runs from the driver while a buffer is filling. The block's userLong leads back to the channel
// record, and which selects the countdown, pending flag and task that belong to the buffer.
void Interrupt(SPB* block, SInt32 bytes, int which) {
    auto* r = reinterpret_cast<SoundChannelRecord*>(block->userLong);
    // The clock moves on before the play-through tests, so it follows the recorded frames also
    // when nothing is played. A negative byte count is taken as 0.
    if (r->soundClock) {
        const UInt64 frames = SGSoundBytesToFrames(r->inputScaling, static_cast<UInt64>(std::max<SInt32>(bytes, 0)));
        ClockUpdateSoundSamples(r->soundClock, static_cast<UInt32>(frames), static_cast<Fixed>(r->inputRate));
    }
    if (!r->softwarePlayThruActive.load(std::memory_order_acquire)) return;
    std::atomic<int16_t>& countdown = which == 1 ? r->countdown1 : r->countdown2;
    // fetch_sub returns the old value, hence the further - 1. The task is installed just on the
    // interrupt that reaches 0: with a countdown of 9 that is the ninth, and later ones in the
    // same pass go negative and do nothing. An interrupt that reaches 0 while paused installs
    // nothing; a resume sets the countdowns again.
    if (countdown.fetch_sub(1, std::memory_order_acq_rel) - 1 != 0 || r->paused.load(std::memory_order_acquire))
        return;
    std::atomic<uint8_t>& pending = which == 1 ? r->pending1 : r->pending2;
    // Set before the install because the task clears the flag when it ends and may run at once.
    // Setting it afterwards could leave it at 1 with no task outstanding. A failed install takes
    // it back.
    pending.store(1, std::memory_order_release);
    if (DTInstall(which == 1 ? &r->task1 : &r->task2) != kErrNone) pending.store(0, std::memory_order_release);
}

// The interrupt callback is not told which buffer it serves, so each block gets a routine of its
// own that adds the number.
void Interrupt1(SPBPtr block, Ptr, SInt16, SInt32 bytes) { Interrupt(block, bytes, 1); }
void Interrupt2(SPBPtr block, Ptr, SInt16, SInt32 bytes) { Interrupt(block, bytes, 2); }

// Plays the buffer from its play position to its end.
void Defer(SoundChannelRecord* r, int which) {
    SPB* block = which == 1 ? r->block1 : r->block2;
    SndScheduledSoundHeader* header = which == 1 ? r->header1 : r->header2;
    const Ptr from = (which == 1 ? r->playPosition1 : r->playPosition2).load(std::memory_order_acquire);
    if (block && header && r->playChannel && from) {
        // The play position is the buffer's start in normal running but lies further in after a
        // resume. With 90112 bytes in the buffer and a position 30000 bytes in, 60112 bytes are
        // left to play.
        const int32_t left = r->bufferBytes - static_cast<int32_t>(from - block->bufferPtr);
        UInt64 frames = SGSoundBytesToFrames(r->inputScaling, static_cast<UInt64>(std::max(left, 0)));
        // The header counts packets for a packet format, so 4608 frames at 1152 samples per packet
        // become 4.
        if (PacketFormat(r->inputScaling) && r->inputScaling.info.samplesPerPacket)
            frames /= r->inputScaling.info.samplesPerPacket;
        header->header.samplePtr = from;
        header->header.numFrames = static_cast<UInt32>(frames);
        SndCommand& command = which == 1 ? r->command1 : r->command2;
        // The command already points at this header, which is why the header is changed in place
        // first. The last argument asks for no waiting, so a full channel queue cannot block the
        // task.
        SndDoCommand(r->playChannel, &command, true);
    }
    (which == 1 ? r->pending1 : r->pending2).store(0, std::memory_order_release);
}

void Defer1(RefConType param) { Defer(reinterpret_cast<SoundChannelRecord*>(param), 1); }
void Defer2(RefConType param) { Defer(reinterpret_cast<SoundChannelRecord*>(param), 2); }

// Starts a block recording asynchronously and returns whether the driver took it. Done calls it
// from the completion routine, both for the next buffer and for the single preview buffer.
bool Restart(SoundChannelRecord* r, SPB* block) {
    // SGSoundStopSound raises this flag before it stops the driver, so a completion that arrives
    // during the stop does not set the device going again.
    if (r->stopping.load(std::memory_order_acquire)) return false;
    if (!r->deviceRecording.load(std::memory_order_acquire)) Set16(r->device, kVYSIContinuous, 1);
    // Set anew on each pass, since the driver puts the number of bytes recorded into count when it
    // ends a recording.
    block->count = static_cast<UInt32>(r->bufferBytes);
    block->milliseconds = 0;
    block->error = kErrNone;
    const bool ok = SPBRecord(block, true) == kErrNone;
    r->deviceRecording.store(ok ? 1 : 0, std::memory_order_release);
    return ok;
}

// Appends the full buffer from the completion routine (write at interrupt time).
void WriteNow(SoundChannelRecord* r, int which) {
    // The buffer is handed over whole, so this has to finish before the driver comes round to the
    // same buffer again. Any failure is kept in interruptWriteError, because a completion has
    // nobody to return it to; SoundIdle and SoundWriteSamples pass it on.
    SPB* block = which == 1 ? r->block1 : r->block2;
    Ptr data = block->bufferPtr;
    int32_t size = r->bufferBytes;
    if (r->converter) {
        Handle out = which == 1 ? r->output1 : r->output2;
        size = Convert(r, data, r->converterInputFrames, out);
        if (size < 0) {
            r->interruptWriteError.store(kErrParam, std::memory_order_release);
            return;
        }
        data = *out;
    }
    (which == 1 ? r->convertedBytes1 : r->convertedBytes2).store(size, std::memory_order_release);
    // The block's time is the number of output frames written before it, so it is worked out
    // before bytesWritten grows by this block.
    const UInt64 at = SGSoundBytesToFrames(r->outputScaling, r->bytesWritten.load(std::memory_order_acquire));
    int32_t offset = 0;
    const VYStatus err = StatusOf(SGAddMovieData(r->grabber, r->own, data, size, &offset, 0,
                                                 static_cast<TimeValue>(at), kSGWriteAppend));
    if (err) {
        r->interruptWriteError.store(err, std::memory_order_release);
        return;
    }
    (which == 1 ? r->state1 : r->state2).fetch_and(static_cast<uint16_t>(~kSGSoundBufferFull), std::memory_order_acq_rel);
    r->bytesWritten.fetch_add(static_cast<UInt64>(size), std::memory_order_acq_rel);
}

// Completion of one buffer. It marks the buffer full, hands the device to the other one and, when
// the grabber allows it, writes the finished sound on the spot.
void Done(SPB* block, int which) {
    auto* r = reinterpret_cast<SoundChannelRecord*>(block->userLong);
    // A stop's own completion (the buffer is unfinished) marks nothing full and counts no buffer.
    if (block->error != kErrNone) {
        // With the flag down, the next start asks the driver for continuous mode again.
        r->deviceRecording.store(0, std::memory_order_release);
        return;
    }
    // The span starts at a completion of buffer 1 that itself is not counted, so completionCount
    // is the number of buffer lengths between start and end. Five completions beginning with
    // buffer 1 give a count of 4 over four buffer lengths.
    if (r->spanStart.load(std::memory_order_acquire)) {
        r->spanEnd.store(Now(), std::memory_order_release);
        r->completionCount.fetch_add(1, std::memory_order_acq_rel);
    }
    std::atomic<uint16_t>& mine = which == 1 ? r->state1 : r->state2;
    std::atomic<uint16_t>& other = which == 1 ? r->state2 : r->state1;
    (which == 1 ? r->countdown1 : r->countdown2).store(r->countdownStart, std::memory_order_release);
    // Block 2 exists only when SoundPrepare was asked to record to a file; a preview runs on block
    // 1 alone.
    SPB* next = which == 1 ? r->block2 : r->block1;
    if (!next) {
        // Preview only: the buffer is recorded again at once and its sound not kept.
        mine.store(kSGSoundBufferRecording, std::memory_order_release);
        // A resume may have moved the play position into the middle of the buffer, and the next
        // pass has to be played from its start.
        r->playPosition1.store(block->bufferPtr, std::memory_order_release);
        Restart(r, block);
        return;
    }
    // Both states are stored before Restart, since the other buffer's completion can follow as
    // soon as its recording is under way. Storing Recording over the other state also drops a full
    // flag still set there, so at most one buffer is ever marked full.
    mine.store(kSGSoundBufferFull, std::memory_order_release);
    other.store(kSGSoundBufferRecording, std::memory_order_release);
    (which == 1 ? r->playPosition2 : r->playPosition1).store(next->bufferPtr, std::memory_order_release);
    if (which == 1 && !r->spanStart.load(std::memory_order_acquire)) r->spanStart.store(Now(), std::memory_order_release);
    // The next buffer is started before WriteNow converts and writes this one, so that work does
    // not hold up the recording.
    if (Restart(r, next) && r->needsNonContinuous) Set16(r->device, kVYSIRecordToFile, 1);
    if (r->writeAtInterrupt) WriteNow(r, which);
}

void Done1(SPBPtr block) { Done(block, 1); }
void Done2(SPBPtr block) { Done(block, 2); }

void DisposeBlock(SPB*& block) {
    delete block;
    block = nullptr;
}

// Clearing the pointer is what tells the other routines that there is no software play-through;
// they test it before sending commands.
void DisposeChannel(SoundChannelRecord* r) {
    if (r->playChannel) SndDisposeChannel(r->playChannel, true);
    r->playChannel = nullptr;
}

// The header a buffer is played with: the recording's format from `data`.
SndScheduledSoundHeader* NewPlayHeader(SoundChannelRecord* r, Ptr data) {
    auto* h = new (std::nothrow) SndScheduledSoundHeader{};
    if (!h) return nullptr;
    SndSoundHeader& s = h->header;
    s.samplePtr = data;
    s.numChannels = static_cast<UInt32>(r->inputChannels);
    s.sampleRate = r->inputRate;
    s.encode = PacketFormat(r->inputScaling) ? kSndCompressedEncode : kSndExtendedEncode;
    s.baseFrequency = 60;
    // A starting value: StartSound sets it again and Defer replaces it with what is left from the
    // play position.
    s.numFrames = static_cast<UInt32>(r->bufferPackets);
    s.format = SGSoundLinearType(r->inputType, r->inputSize);
    s.compressionID = r->inputScaling.info.compressionID;
    s.sampleSize = static_cast<UInt16>(r->inputSize);
    return h;
}

// Buffer 1: a sound resource for the recording's format whose samples follow the header after the extra
// space. A standard header is made an extended one in place.
VYStatus NewSoundBuffer(SoundChannelRecord* r, Handle* out, SInt16* headerLength) {
    // The length of the header is known only after SetupSndHeader has written it, so the handle
    // starts with 100 bytes to spare and gets its final size further down.
    Handle h = NewHandle(static_cast<Size>(r->bufferBytes) + r->extraHeaderSpace + 100);
    if (!h) return MemErrorOr(kErrMemFull);
    VYStatus err = SetupSndHeader(h, r->inputChannels, r->inputRate, r->inputSize,
                                  SGSoundLinearType(r->inputType, r->inputSize), 60,
                                  static_cast<UInt32>(r->bufferBytes), headerLength);
    SInt32 offset = 0;
    // A format SetupSndHeader does not know as a compression is no failure here, as long as
    // GetSoundHeaderOffset can find the header in the handle.
    if (err == kErrSoundInvalidCompression) err = kErrNone;
    if (err == kErrNone) err = GetSoundHeaderOffset(h, &offset);
    // Byte 20 of a sound header is its encoding, and 0 stands for the standard header, which has
    // no room for channel count and sample size.
    if (err == kErrNone && static_cast<UInt8>((*h)[offset + 20]) == 0) {
        // Standard (22 bytes) to extended (64 bytes).
        SetHandleSize(h, offset + static_cast<Size>(kSndExtendedSoundHeaderSize));
        err = MemError();
        if (err == kErrNone) {
            // Resizing can move the block, so the pointer is taken after SetHandleSize.
            unsigned char* p = reinterpret_cast<unsigned char*>(*h) + offset;
            std::memset(p, 0, kSndExtendedSoundHeaderSize);
            StoreBE32(p + 4, static_cast<uint32_t>(r->inputChannels));
            StoreBE32(p + 8, r->inputRate);
            p[20] = kSndExtendedEncode;
            p[21] = 60;
            // Sixteen-bit stereo gives 16 / 8 * 2 = 4 bytes. The minimum of 1 keeps the division
            // below from dividing by zero when the sample size is under 8 bits.
            const int32_t frameBytes = std::max(r->inputSize / 8 * r->inputChannels, 1);
            StoreBE32(p + 22, static_cast<uint32_t>(r->bufferBytes / frameBytes));
            // The header holds the rate as an 80-bit extended number in hertz, so the 16.16 value
            // is divided by 65536 first.
            VYStoreExtended80(p + 26, r->inputRate / 65536.0);
            StoreBE16(p + 48, static_cast<uint16_t>(r->inputSize));
            *headerLength = static_cast<SInt16>(*headerLength + 42);
        }
    }
    if (err == kErrNone) {
        // The final size covers header, extra space and samples. It comes before the lock, because
        // from then on the recording blocks keep raw pointers into the handle.
        SetHandleSize(h, static_cast<Size>(r->bufferBytes) + *headerLength + r->extraHeaderSpace + 4096);
        err = MemError();
    }
    if (err) {
        DisposeHandle(h);
        return err;
    }
    HLockHi(h);
    *out = h;
    return kErrNone;
}

// Opens the converter from the recorded to the stored format and sets converterInputFrames and
// convertedBufferBytes from its answers. bufferBytes must be final before the call, and the output
// handles are to be allocated after it.
VYStatus OpenConverter(SoundChannelRecord* r) {
    SoundComponentData in{0, SGSoundLinearType(r->inputType, r->inputSize), r->inputChannels, r->inputSize,
                          r->inputRate, 0, nullptr, 0};
    SoundComponentData out{0x80, SGSoundLinearType(r->outputType, r->outputSize), r->outputChannels,
                           r->outputSize, r->outputRate ? r->outputRate : r->inputRate, 0, nullptr, 0};
    VYStatus err = SoundConverterOpen(&in, &out, &r->converter);
    if (err == kErrNone && r->codecSettings) err = SoundConverterSetInfo(r->converter, FourCC("evaw"), r->codecSettings);
    UInt32 inFrames = 0, inBytes = 0, outBytes = 0;
    if (err == kErrNone)
        err = SoundConverterGetBufferSizes(r->converter, static_cast<UInt32>(r->bufferBytes), &inFrames, &inBytes,
                                           &outBytes);
    // A converter that would take no input is turned down here, as inBytes is the divisor of the
    // scale below.
    if (err == kErrNone && inBytes == 0) err = kErrParam;
    if (err == kErrNone) {
        if (inBytes < static_cast<UInt32>(r->bufferBytes)) {
            // The converter may plan for less input than one buffer holds, yet Convert passes a
            // whole buffer at once. For 40000 bytes against 32000 the scale is 1.25, and an output
            // of 8000 bytes becomes 10000; the input frames grow alike.
            const double scale = static_cast<double>(r->bufferBytes) / inBytes;
            outBytes = static_cast<UInt32>(outBytes * scale);
            inFrames = static_cast<UInt32>(inFrames * scale);
        }
        r->converterInputFrames = inFrames;
        // Twice the estimate leaves headroom for output that varies in size, and the cap keeps the
        // doubled value within a signed 32-bit size.
        r->convertedBufferBytes = static_cast<int32_t>(std::min<UInt64>(2ull * outBytes, 0x7FFFFFFF));
        err = SoundConverterBeginConversion(r->converter);
    }
    if (err) {
        // The pointer is cleared because a non-null converter is what makes the write routines
        // convert.
        SoundConverterClose(r->converter);
        r->converter = nullptr;
    }
    return err;
}

// Adds the running span to spanTotal and clears both ends. A span counts only once a completion
// has set its end, so stopping or pausing before that adds nothing.
void CloseSpan(SoundChannelRecord* r) {
    const UInt64 start = r->spanStart.load(std::memory_order_acquire), end = r->spanEnd.load(std::memory_order_acquire);
    if (start && end && end > start) r->spanTotal += end - start;
    r->spanStart.store(0, std::memory_order_release);
    r->spanEnd.store(0, std::memory_order_release);
}

// currentPlayThru is the level the driver last accepted. An equal level is not sent again, and a
// refused one leaves the field alone so that a later call tries again.
VYStatus SendPlayThru(SoundChannelRecord* r) {
    const int16_t level = SGSoundPlayThruLevel(r->volume);
    if (level == r->currentPlayThru) return kErrNone;
    const VYStatus err = Set16(r->device, kVYSIPlayThru, level);
    if (err == kErrNone) r->currentPlayThru = level;
    return err;
}

// Starts recording from buffer 1, hardware play-through, or both. The callers set previewing and
// recording beforehand, since these decide whether sound is to be heard.
VYStatus StartSound(SoundChannelRecord* r) {
    if (!r->device) return kErrSGNoDevice;
    const bool wanted = ((r->usage & kSGUsagePreview) && r->previewing) ||
                        ((r->usage & kSGUsagePlayDuringRecord) && r->recording);
    VYStatus err = kErrNone;
    // When the hardware plays the input itself and nothing goes to a file, no buffer has to be
    // recorded at all, and SoundPrepare may have made no blocks.
    if (!r->hardwarePlayThru || (r->recording && (r->usage & kSGUsageRecord))) {
        if (!r->block1) return kErrParam;
        SPB* blocks[2] = {r->block1, r->block2};
        SndScheduledSoundHeader* headers[2] = {r->header1, r->header2};
        for (int i = 0; i < 2; ++i) {
            if (!blocks[i]) continue;
            blocks[i]->completionRoutine = i == 0 ? Done1 : Done2;
            blocks[i]->interruptRoutine = i == 0 ? Interrupt1 : Interrupt2;
            // A block from an earlier run may hold a shortened count from its stop, so its size is
            // restored here.
            blocks[i]->count = blocks[i]->bufferLength = static_cast<UInt32>(r->bufferBytes);
            blocks[i]->error = kErrNone;
            blocks[i]->milliseconds = 0;
            if (headers[i]) {
                headers[i]->header.samplePtr = blocks[i]->bufferPtr;
                headers[i]->header.numFrames = static_cast<UInt32>(r->bufferPackets);
            }
        }
        r->softwarePlayThruActive.store(wanted && !r->hardwarePlayThru && r->playChannel ? 1 : 0,
                                        std::memory_order_release);
        r->state1.store(kSGSoundBufferRecording, std::memory_order_release);
        r->state2.store(0, std::memory_order_release);
        r->countdown2.store(r->countdownStart, std::memory_order_release);
        // One more than on later passes, so the first sound plays one device interrupt later, with
        // more recorded ahead of it. A countdownStart of 9 gives 10 for this pass.
        r->countdown1.store(static_cast<int16_t>(r->countdownStart + 1), std::memory_order_release);
        r->playPosition1.store(r->block1->bufferPtr, std::memory_order_release);
        // A stop leaves this flag up; it has to be down before the recording begins or the first
        // completion would start no further buffer.
        r->stopping.store(0, std::memory_order_release);
        if (!r->deviceRecording.load(std::memory_order_acquire)) Set16(r->device, kVYSIContinuous, 1);
        err = SPBRecord(r->block1, true);
        r->deviceRecording.store(err == kErrNone ? 1 : 0, std::memory_order_release);
    }
    if (r->hardwarePlayThru && wanted && err == kErrNone) err = SendPlayThru(r);
    if (err == kErrNone) r->soundRunning = 1;
    return err;
}

// Writes one block through the grabber: into the space reserved for it, else appended.
VYStatus WriteSoundBlock(SoundChannelRecord* r, Ptr data, int32_t size) {
    // Gives the block's start in output frames, counted from what has been written so far.
    const UInt64 at = SGSoundBytesToFrames(r->outputScaling, r->bytesWritten.load(std::memory_order_acquire));
    VYStatus err;
    if (r->reservedPending) {
        err = StatusOf(SGAddExtendedMovieData(r->grabber, r->own, data, size, &r->reservedOffset, 0,
                                              static_cast<TimeValue>(at), kSGWriteFill, &r->reservedOutput));
        // A reservation serves one write. It is given up even when that write fails, and SoundIdle
        // then asks for a new one.
        r->reservedPending = 0;
    } else {
        int32_t offset = 0;
        err = StatusOf(
            SGAddMovieData(r->grabber, r->own, data, size, &offset, 0, static_cast<TimeValue>(at), kSGWriteAppend));
    }
    // Grows only after a successful write, so the time of the next block follows from the data
    // actually stored.
    if (err == kErrNone) r->bytesWritten.fetch_add(static_cast<UInt64>(size), std::memory_order_acq_rel);
    return err;
}

// The data of a full buffer, converted when the channel converts.
VYStatus WriteBuffer(SoundChannelRecord* r, int which, UInt32 frames, int32_t bytes) {
    // Takes frames and bytes from the caller because the last buffer of a recording is shorter.
    // The frames matter to the converter, the bytes to sound written unconverted.
    SPB* block = which == 1 ? r->block1 : r->block2;
    Ptr data = block->bufferPtr;
    int32_t size = bytes;
    if (r->converter) {
        Handle out = which == 1 ? r->output1 : r->output2;
        size = Convert(r, data, frames, out);
        if (size < 0) return kErrParam;
        (which == 1 ? r->convertedBytes1 : r->convertedBytes2).store(size, std::memory_order_release);
        data = *out;
    }
    // A converter may hold back its input and give nothing yet. Nothing is written then, and a
    // reserved space stays available for the next block.
    if (size == 0) return kErrNone;
    return WriteSoundBlock(r, data, size);
}

// Writes the buffer the driver filled last, if it waits to be written.
VYStatus WriteFullBuffer(SoundChannelRecord* r) {
    // A preview has no second buffer and keeps no sound.
    if (!r->block2) return kErrNone;
    int which = 0;
    // The flag lasts until the other buffer completes, when Done stores Recording over it. Whoever
    // relies on this routine therefore has to call it at least once per buffer length.
    if (r->state1.load(std::memory_order_acquire) & kSGSoundBufferFull)
        which = 1;
    else if (r->state2.load(std::memory_order_acquire) & kSGSoundBufferFull)
        which = 2;
    if (!which) return kErrNone;
    // A failed write leaves the flag set, so the same buffer is tried again on the next call.
    const VYStatus err = WriteBuffer(r, which, r->converterInputFrames, r->bufferBytes);
    if (err == kErrNone)
        (which == 1 ? r->state1 : r->state2).fetch_and(static_cast<uint16_t>(~kSGSoundBufferFull),
                                                        std::memory_order_acq_rel);
    return err;
}

}  // namespace

// Ends recording and playing but keeps buffers, blocks and converter, so sound not yet written can
// still be fetched. It may be called again when already stopped.
void SGSoundStopSound(SoundChannelRecord* r) {
    if (!r->device) return;
    // The completions restart nothing from now on.
    r->stopping.store(1, std::memory_order_release);
    if (r->deviceRecording.load(std::memory_order_acquire) || r->block1) {
        SPBStopRecording(r->device);
        Set16(r->device, kVYSILevelMeter, 0);
        r->levelMeterOn = 0;
    }
    r->recordStarted = 0;
    r->deviceRecording.store(0, std::memory_order_release);
    // Lowered before the tasks are removed, so that an interrupt arriving late does not install
    // one again.
    r->softwarePlayThruActive.store(0, std::memory_order_release);
    // No deferred task starts again after these; a running one is waited for.
    DTUninstall(&r->task1);
    DTUninstall(&r->task2);
    r->pending1.store(0, std::memory_order_release);
    r->pending2.store(0, std::memory_order_release);
    if (r->soundRunning) {
        if (r->playChannel) {
            // Quiet ends the sound now playing and flush empties the queue; with just one of them,
            // queued or current sound would remain.
            const SndCommand quiet{kSndQuietCmd, 0, 0}, flush{kSndFlushCmd, 0, 0};
            SndDoImmediate(r->playChannel, &quiet);
            SndDoImmediate(r->playChannel, &flush);
        }
        if (r->hardwarePlayThru && r->currentPlayThru > 0) {
            Set16(r->device, kVYSIPlayThru, 0);
            r->currentPlayThru = 0;
        }
        r->soundRunning = 0;
    }
}

void SGSoundDisposeStuff(SoundChannelRecord* r) {
    // Has to come first: until the stop, the driver and the deferred tasks still use the blocks,
    // headers and buffers freed below.
    SGSoundStopSound(r);
    DisposeBlock(r->block1);
    DisposeBlock(r->block2);
    delete r->header1;
    delete r->header2;
    r->header1 = r->header2 = nullptr;
    DisposeHandle(r->buffer1);
    DisposeHandle(r->buffer2);
    DisposeHandle(r->output1);
    DisposeHandle(r->output2);
    r->buffer1 = r->buffer2 = r->output1 = r->output2 = nullptr;
    SoundConverterClose(r->converter);
    r->converter = nullptr;
    DisposeChannel(r);
}

// A software play channel takes the volume as a sound command. Hardware play-through gets it as a
// level, and only while sound is running; otherwise StartSound sends the level when it starts.
VYStatus SGSoundJamVolume(SoundChannelRecord* r) {
    const int16_t volume = std::clamp<int16_t>(r->volume, 0, 255);
    if (r->playChannel) {
        // The volume goes into both 16-bit halves, one for each side: 255 becomes 0x00FF00FF.
        const SndCommand command{kSndVolumeCmd, 0,
                                 static_cast<intptr_t>((static_cast<UInt32>(volume) << 16) | static_cast<UInt32>(volume))};
        return SndDoImmediate(r->playChannel, &command);
    }
    if (r->hardwarePlayThru && r->soundRunning) {
        const int16_t level = SGSoundPlayThruLevel(volume);
        if (level != r->currentPlayThru) {
            const VYStatus err = Set16(r->device, kVYSIPlayThru, level);
            if (err == kErrNone) r->currentPlayThru = level;
            return err;
        }
    }
    return kErrNone;
}

// Settles play-through and rate first, and goes on to buffers, converter, play channel and blocks
// only when the channel is used and preview or record is asked for. A failure after the
// allocations begin passes through the common exit, which disposes of whatever was made.
VYStatus SoundPrepare(SoundChannelRecord* r, Boolean preview, Boolean record) {
    if (!r->device) return kErrParam;
    r->currentPlayThru = 0;
    VYStatus probe = kErrNone;
    // The level is read and written back unchanged. A driver that accepts both has hardware
    // play-through, and finding this out does not alter what is heard.
    const int16_t level = Get16(r->device, kVYSIPlayThru, 0, &probe);
    r->hardwarePlayThru = probe == kErrNone && Set16(r->device, kVYSIPlayThru, level) == kErrNone;
    r->currentPlayThru = level;
    UInt32 rate = r->inputRate;
    if (SPBSetDeviceInfo(r->device, kVYSISampleRate, &rate) != kErrNone) {
        // The driver keeps its own rate: recorded at that, converted to the rate asked for when it can be.
        if (VYStatus err = SPBGetDeviceInfo(r->device, kVYSISampleRate, &rate)) return err;
        r->inputRate = rate;
        if (!r->newSoundManager) r->outputRate = rate;
        // Rates are compared in whole hertz, so a difference in the fraction alone does not call
        // for a conversion.
        r->formatConversion = (r->inputRate >> 16) != (r->outputRate >> 16) || r->inputSize != r->outputSize ||
                              r->inputChannels != r->outputChannels;
    }
    if (!(r->usage & (kSGUsageRecord | kSGUsagePreview | kSGUsagePlayDuringRecord)) || (!preview && !record))
        return kErrNone;
    if (!SGSoundIsDeviceConnected(r->device, false)) return kErrSINoConnectedInput;
    const bool toFile = (r->usage & kSGUsageRecord) && record;
    r->bytesWritten.store(0, std::memory_order_release);
    if (VYStatus err = SGSoundGetHardwareSettings(r)) return err;
    // What an earlier prepare still holds has to be released before the same fields are filled
    // again.
    SGRelease(r->self);

    VYStatus err = kErrNone;
    const bool softwarePlayThru = !r->hardwarePlayThru && (r->usage & (kSGUsagePreview | kSGUsagePlayDuringRecord));
    if (r->levelMeterOn) {
        Set16(r->device, kVYSILevelMeter, 0);
        r->levelMeterOn = 0;
    }
    SPBSetDeviceInfo(r->device, kVYSIPrepareToRecord, nullptr);
    SInt32 deviceBytes = 0;
    if (SPBGetDeviceInfo(r->device, kVYSIDeviceBufferInfo, &deviceBytes) != kErrNone || deviceBytes <= 0)
        return kErrSGDeviceCannot;
    r->deviceBufferBytes = static_cast<UInt32>(deviceBytes);
    // At least one frame, because the countdown below divides by it.
    const UInt64 deviceFrames = std::max<UInt64>(SGSoundBytesToFrames(r->inputScaling, r->deviceBufferBytes), 1);
    // The device buffers that fit into a fifth of a second, plus one. At 44100 Hz with 1024 frames
    // each that is 8820 / 1024 = 8, so 9. The clamp keeps the sum within 16 bits.
    r->countdownStart = static_cast<int16_t>(
        std::clamp<UInt64>(((r->inputRate / 5) / deviceFrames) >> 16, 0, 0x7FFE) + 1);

    // Seconds of one buffer, 16.16.
    UInt64 seconds = kFixedOne;
    // A positive chunk size is whole seconds, a negative one a 16.16 fraction with its sign
    // turned: 2 gives 0x20000, -0x8000 gives half a second. Zero gives no time at all, and the
    // minimum below then sets the size.
    if (toFile) seconds = r->chunkSize > 0 ? static_cast<UInt64>(r->chunkSize) << 16
                                           : static_cast<UInt64>(-static_cast<int64_t>(r->chunkSize));
    // At most a buffer of 2^28 bytes.
    constexpr UInt64 kMaxBytes = 1ull << 28;
    // Two 16.16 numbers multiply to 32 fraction bits, hence the shift by 32; the wide type keeps
    // long chunks from overflowing. Half a second at 44100 Hz gives 22050 frames.
    UInt64 frames = static_cast<UInt64>((static_cast<unsigned __int128>(r->inputRate) * seconds) >> 32);
    UInt64 bytes = std::min<UInt64>(SGSoundFramesToBytes(r->inputScaling, frames), kMaxBytes);
    // With software play-through a buffer must span countdownStart device buffers, or its
    // countdown would not reach 0 before the buffer is full.
    bytes = std::max<UInt64>(bytes, softwarePlayThru ? static_cast<UInt64>(r->countdownStart) * r->deviceBufferBytes
                                                     : r->deviceBufferBytes);
    frames = SGSoundBytesToFrames(r->inputScaling, bytes);
    if (softwarePlayThru) frames = std::max<UInt64>(frames, static_cast<UInt64>(r->inputChannels) * 3072);
    bytes = SGSoundFramesToBytes(r->inputScaling, frames);
    // Rounds up to whole device buffers. 22050 frames of 16-bit stereo are 88200 bytes; with
    // device buffers of 4096 that makes 22 of them, 90112 bytes or 22528 frames.
    bytes = std::max<UInt64>((bytes + r->deviceBufferBytes - 1) / r->deviceBufferBytes, 1) * r->deviceBufferBytes;
    r->bufferBytes = static_cast<int32_t>(bytes);
    r->bufferFrames = static_cast<int32_t>(SGSoundBytesToFrames(r->inputScaling, bytes));
    r->bufferPackets = PacketFormat(r->inputScaling) && r->inputScaling.info.samplesPerPacket
                           ? r->bufferFrames / r->inputScaling.info.samplesPerPacket
                           : r->bufferFrames;

    if (!r->softwareCompression && !r->formatConversion) {
        r->outputScaling = r->inputScaling;
        r->convertedBufferBytes = r->bufferBytes;
        r->extraHeaderSpace = 0;
    } else {
        UInt64 outFrames = static_cast<UInt64>(r->bufferFrames);
        // Scales the frame count by the ratio of the rates: 22528 frames at 44100 Hz become 11264
        // at 22050. The halved input rate is tested because it is the divisor.
        if (r->formatConversion && (r->inputRate >> 1))
            outFrames = outFrames * (r->outputRate >> 1) / (r->inputRate >> 1);
        SGSoundScaling& out = r->outputScaling;
        (void)out;
        const UInt64 spp = std::max<UInt64>(r->outputScaling.info.samplesPerPacket, 1);
        // Two packets are added as headroom. When a converter is opened, OpenConverter replaces
        // this estimate before the output handles are allocated.
        r->convertedBufferBytes =
            static_cast<int32_t>(std::min<UInt64>(SGSoundFramesToBytes(r->outputScaling, outFrames + 2 * spp), kMaxBytes));
        r->extraHeaderSpace = static_cast<int32_t>(4 * SGSoundFramesToBytes(r->inputScaling, 2 * spp));
    }
    r->convertedBytes1.store(r->convertedBufferBytes, std::memory_order_release);
    r->convertedBytes2.store(r->convertedBufferBytes, std::memory_order_release);

    SInt16 headerLength = 0;
    err = NewSoundBuffer(r, &r->buffer1, &headerLength);
    if (err == kErrNone && toFile) {
        // Buffer 2 is a copy, so it has the same header and headerLength serves both. The copy
        // needs its own lock before a block may point into it.
        err = VYrHandToHand(r->buffer1, &r->buffer2);
        if (err == kErrNone) HLockHi(r->buffer2);
        // The converter is opened only for recording to a file; a preview plays the input format
        // as it comes.
        if (err == kErrNone && (r->softwareCompression || r->formatConversion)) {
            err = OpenConverter(r);
            if (err == kErrNone) {
                r->output1 = NewHandle(r->convertedBufferBytes);
                r->output2 = NewHandle(r->convertedBufferBytes);
                if (!r->output1 || !r->output2) err = MemErrorOr(kErrMemFull);
                if (err == kErrNone) {
                    HLockHi(r->output1);
                    HLockHi(r->output2);
                }
            }
        }
    }
    if (err == kErrNone && softwarePlayThru) {
        const SInt32 init = (r->inputChannels > 1 ? 0xC0 : 0x80) + (r->playFlags == 2 ? 0 : 4);
        err = VYSndNewChannel(&r->playChannel, 5, init, nullptr);
        if (err) r->playChannel = nullptr;
    }
    // Hardware play-through without a file needs no blocks, which matches the first test in
    // StartSound.
    if (err == kErrNone && (toFile || softwarePlayThru)) {
        r->block1 = new (std::nothrow) SPB{};
        if (!r->block1) err = kErrMemFull;
        if (err == kErrNone) {
            r->block1->inRefNum = r->device;
            r->block1->bufferPtr = DataOf(r->buffer1, headerLength, r->extraHeaderSpace);
            r->block1->bufferLength = static_cast<UInt32>(r->bufferBytes);
            // The interrupt and completion routines receive nothing but the block, and this is how
            // they find the channel.
            r->block1->userLong = reinterpret_cast<intptr_t>(r);
            r->header1 = NewPlayHeader(r, r->block1->bufferPtr);
            if (!r->header1) err = kErrMemFull;
            r->playPosition1.store(r->block1->bufferPtr, std::memory_order_release);
        }
        if (err == kErrNone && toFile) {
            // Copied from block 1 for device, length and userLong; only the data pointer differs.
            r->block2 = new (std::nothrow) SPB{*r->block1};
            if (!r->block2) err = kErrMemFull;
            if (err == kErrNone) {
                r->block2->bufferPtr = DataOf(r->buffer2, headerLength, r->extraHeaderSpace);
                r->header2 = NewPlayHeader(r, r->block2->bufferPtr);
                if (!r->header2) err = kErrMemFull;
                r->playPosition2.store(r->block2->bufferPtr, std::memory_order_release);
            }
        }
    }
    if (err == kErrNone) {
        // The commands carry the address of the headers, so a header has to live as long as a
        // command may be queued. In a preview header 2 is null and its command goes unused.
        r->command1 = SndCommand{kSndScheduledSoundCmd, kSndScheduledSoundParam, reinterpret_cast<intptr_t>(r->header1)};
        r->command2 = SndCommand{kSndScheduledSoundCmd, kSndScheduledSoundParam, reinterpret_cast<intptr_t>(r->header2)};
        r->writeAtInterrupt = 0;
        if (toFile && r->grabber) {
            FSSpec file{};
            int32_t flags = 0;
            if (StatusOf(SGGetDataOutput(r->grabber, &file, &flags)) == kErrNone)
                r->writeAtInterrupt = (flags & kWriteAtInterruptFlags) == kWriteAtInterruptFlags;
        }
        r->task1 = DeferredTask{nullptr, kDeferredTaskQueueType, 0, Defer1, reinterpret_cast<RefConType>(r), 0};
        r->task2 = DeferredTask{nullptr, kDeferredTaskQueueType, 0, Defer2, reinterpret_cast<RefConType>(r), 0};
        // Made once and kept over later prepares. If no sound clock is found, the recording goes
        // on without a time base, which is why the other routines test both fields.
        if (!r->channelTimeBase) {
            const ComponentDescription want{kClockComponentType, kSoundClock, 0, 0, 0};
            if (Component clock = FindNextComponent(nullptr, &want)) {
                if (TimeBase tb = NewTimeBase()) {
                    SetTimeBaseMasterClock(tb, clock, nullptr);
                    r->soundClock = GetTimeBaseMasterClock(tb);
                    TimeRecord start{};
                    start.scale = 1;
                    SetTimeBaseStartTime(tb, &start);
                    r->channelTimeBase = tb;
                }
            }
        }
    }
    if (err == kErrNone) {
        SGSoundJamVolume(r);
        r->preparedForPreview = r->requestPreview = preview;
        r->preparedForRecord = r->requestRecord = record;
    } else {
        // Gives back whatever part of the set was made, so a failed prepare leaves no half-built
        // channel for a start to use.
        SGSoundDisposeStuff(r);
        r->preparedForPreview = r->preparedForRecord = r->requestPreview = r->requestRecord = 0;
    }
    r->reservedPending = 0;
    return err;
}

VYStatus SoundStartPreview(SoundChannelRecord* r) {
    r->recording = 0;
    // Set before StartSound, which reads it to decide whether play-through is wanted, and taken
    // back if the start fails.
    r->previewing = 1;
    VYStatus err = kErrNone;
    if ((r->usage & kSGUsagePreview) && r->preparedForPreview) {
        err = StartSound(r);
        r->soundOutputRequested = err == kErrNone;
        r->previewing = err == kErrNone;
    }
    return err;
}

// Without record usage this just turns play-through on or off. With it, a running preview is
// stopped, the clock and counters are reset, and the recording starts afresh from buffer 1.
VYStatus SoundStartRecord(SoundChannelRecord* r) {
    r->previewing = 0;
    r->recording = 1;
    r->soundOutputRequested = (r->usage & (kSGUsageRecord | kSGUsagePlayDuringRecord)) != 0;
    VYStatus err = kErrNone;
    if (!(r->usage & kSGUsageRecord)) {
        if (!r->soundRunning && (r->usage & kSGUsagePlayDuringRecord)) {
            StartSound(r);
        } else if (r->soundRunning && !(r->usage & kSGUsagePlayDuringRecord)) {
            SGSoundStopSound(r);
            Set16(r->device, kVYSILevelMeter, 0);
            r->levelMeterOn = 0;
            DisposeChannel(r);
        }
    } else {
        if (r->soundRunning && r->block1) SGSoundStopSound(r);
        if (r->channelTimeBase) {
            // The time base stands still while its clock restarts and its value is set to 0, so
            // the recording's time begins at zero.
            SetTimeBaseRate(r->channelTimeBase, 0);
            if (r->soundClock) ClockRestartSound(r->soundClock);
            SetTimeBaseValue(r->channelTimeBase, 0, 1);
            SetTimeBaseRate(r->channelTimeBase, kFixedOne);
        }
        // Cleared before StartSound, since completions and their errors may come in as soon as it
        // has started the device.
        r->completionCount.store(0, std::memory_order_release);
        r->spanStart.store(0, std::memory_order_release);
        r->spanEnd.store(0, std::memory_order_release);
        r->spanTotal = 0;
        r->interruptWriteError.store(0, std::memory_order_release);
        err = StartSound(r);
        if (err == kErrNone) {
            r->recordStarted = 1;
            if (r->needsNonContinuous) Set16(r->device, kVYSIRecordToFile, 1);
            // The play channel may exist for the preview alone. It goes now, so a later preview
            // with software play-through needs a new prepare to be heard.
            if (!(r->usage & kSGUsagePlayDuringRecord)) {
                r->softwarePlayThruActive.store(0, std::memory_order_release);
                DTUninstall(&r->task1);
                DTUninstall(&r->task2);
                DisposeChannel(r);
            }
        }
    }
    r->recording = err == kErrNone;
    if (err) r->soundOutputRequested = 0;
    return err;
}

// When the completions write, there is nothing to do here but report an error they stored.
// Otherwise it reserves space and writes the buffer that is full.
VYStatus SoundIdle(SoundChannelRecord* r) {
    if (!r->recording || !(r->usage & kSGUsageRecord)) return kErrNone;
    if (r->writeAtInterrupt) return r->interruptWriteError.load(std::memory_order_acquire);
    if (!r->block2) return kErrNone;
    // A reservation stays for later calls until a block fills it. If none can be had,
    // WriteSoundBlock appends instead.
    if (!r->reservedPending) {
        r->reservedOutput = nullptr;
        r->reservedPending = StatusOf(SGAddExtendedMovieData(r->grabber, r->own, nullptr, r->convertedBufferBytes,
                                                             &r->reservedOffset, 0, 0, kSGWriteReserve,
                                                             &r->reservedOutput)) == kErrNone;
    }
    return WriteFullBuffer(r);
}

// Notes how much of the unfinished buffer was recorded, but writes nothing; SoundWriteSamples does
// that, so the buffers have to survive until then.
VYStatus SoundStop(SoundChannelRecord* r) {
    if (r->usage & kSGUsageRecord) {
        if (r->channelTimeBase) SetTimeBaseRate(r->channelTimeBase, 0);
        SGSoundStopSound(r);
        r->partialBytes = 0;
        // The block being recorded has its recorded bytes in its count (the driver sets it at the stop).
        if (r->block1 && (r->state1.load(std::memory_order_acquire) & kSGSoundBufferRecording))
            r->partialBytes = static_cast<int32_t>(std::min<UInt32>(r->block1->count, static_cast<UInt32>(r->bufferBytes)));
        else if (r->block2 && (r->state2.load(std::memory_order_acquire) & kSGSoundBufferRecording))
            r->partialBytes = static_cast<int32_t>(std::min<UInt32>(r->block2->count, static_cast<UInt32>(r->bufferBytes)));
        // The span ends at the last full completion, so the unfinished buffer does not enter the
        // rate measurement.
        CloseSpan(r);
    } else if (r->soundRunning) {
        SGSoundStopSound(r);
    }
    r->soundOutputRequested = 0;
    r->paused.store(0, std::memory_order_release);
    r->recording = 0;
    r->previewing = 0;
    return kErrNone;
}

VYStatus SoundPause(SoundChannelRecord* r, uint8_t pause) {
    r->paused.store(pause > 0 ? 1 : 0, std::memory_order_release);
    VYStatus err = kErrNone;
    // A pause needs running sound, a resume does not, because the pause itself has cleared
    // soundRunning. The paused flag above is set in either case.
    if (!((pause == 0 || r->soundRunning) && r->device && (r->previewing || r->recording))) return kErrNone;
    if (pause > 0) {
        // The time paused is no part of the span the rate is measured over (a resume starts it again).
        CloseSpan(r);
        if (r->block1) err = SPBPauseRecording(r->device);
        if (r->soundRunning) {
            if (r->playChannel) {
                const SndCommand quiet{kSndQuietCmd, 0, 0}, flush{kSndFlushCmd, 0, 0};
                SndDoImmediate(r->playChannel, &quiet);
                SndDoImmediate(r->playChannel, &flush);
            }
            if (r->currentPlayThru > 0) {
                Set16(r->device, kVYSIPlayThru, 0);
                r->currentPlayThru = 0;
            }
            r->soundRunning = 0;
        }
    } else {
        SInt16 status = 0, meter = 0;
        UInt32 total = 0, recorded = 0, totalMs = 0, recordedMs = 0;
        // Playing goes on from the point the driver has reached, not from sound recorded before
        // the pause. The offset is held to the buffer's length and given to both buffers.
        if (SPBGetRecordingStatus(r->device, &status, &meter, &total, &recorded, &totalMs, &recordedMs) == kErrNone) {
            const UInt32 at = std::min<UInt32>(recorded, static_cast<UInt32>(r->bufferBytes));
            if (r->block1) r->playPosition1.store(r->block1->bufferPtr + at, std::memory_order_release);
            if (r->block2) r->playPosition2.store(r->block2->bufferPtr + at, std::memory_order_release);
        }
        r->countdown1.store(r->countdownStart, std::memory_order_release);
        r->countdown2.store(r->countdownStart, std::memory_order_release);
        if (r->block1) {
            err = SPBResumeRecording(r->device);
            // The pause closed the measuring span, and a recording opens a new one here.
            if (r->recordStarted) {
                r->spanStart.store(Now(), std::memory_order_release);
                r->soundRunning = r->soundOutputRequested;
            }
        }
        if (r->soundOutputRequested && r->hardwarePlayThru &&
            ((r->previewing && (r->usage & kSGUsagePreview)) ||
             (r->recording && (r->usage & kSGUsagePlayDuringRecord)))) {
            // The pause set currentPlayThru to 0, so an audible level counts as changed and is
            // sent again.
            SendPlayThru(r);
            r->soundRunning = 1;
        }
    }
    return err;
}

VYStatus SoundRelease(SoundChannelRecord* r) {
    r->writeAtInterrupt = 0;
    if (r->device) {
        // Done here as well as in the stop, which turns the level down only while sound is
        // running.
        if (r->currentPlayThru > 0) {
            Set16(r->device, kVYSIPlayThru, 0);
            r->currentPlayThru = 0;
        }
        SGSoundStopSound(r);
        Set16(r->device, kVYSILevelMeter, 0);
        r->levelMeterOn = 0;
        if (r->needsNonContinuous) Set16(r->device, kVYSIRecordToFile, 0);
        SGSoundDisposeStuff(r);
    }
    r->preparedForPreview = r->preparedForRecord = r->requestPreview = r->requestRecord = 0;
    r->soundRunning = 0;
    return kErrNone;
}

// Writes what is left in order of recording: the full buffer, the unfinished one, then the
// converter's remainder. After that it settles the rate and makes a track with references to the
// stored blocks, without copying any sound.
VYStatus SoundWriteSamples(SoundChannelRecord* r, Movie movie, Handle dataRef) {
    if (!(r->usage & kSGUsageRecord)) return kErrNone;
    // The full buffer still waiting (the stop has ended the recording, so idle would not write it).
    VYStatus err = r->writeAtInterrupt ? r->interruptWriteError.load(std::memory_order_acquire) : WriteFullBuffer(r);
    if (err == kErrNone && r->partialBytes > 0 && r->block1) {
        // Only the frames recorded into the unfinished buffer: the rest is the buffer's previous pass.
        const int which = (r->state1.load(std::memory_order_acquire) & kSGSoundBufferRecording) ? 1 : 2;
        if (which == 1 || r->block2) {
            const UInt64 frames = SGSoundBytesToFrames(r->inputScaling, static_cast<UInt64>(r->partialBytes));
            // Back from whole frames to bytes, so that a frame cut off by the stop is dropped:
            // 4099 bytes of 16-bit stereo give 1024 frames and 4096 bytes.
            const int32_t bytes = static_cast<int32_t>(SGSoundFramesToBytes(r->inputScaling, frames));
            err = WriteBuffer(r, which, static_cast<UInt32>(frames), bytes);
        }
        r->partialBytes = 0;
    }
    if (err == kErrNone && r->converter && r->output1) {
        // Collects what the converter still holds, in at most six rounds, and stops at the first
        // that yields nothing. The first output handle can be reused because its earlier contents
        // are already written.
        for (int i = 0; i < 6; ++i) {
            UInt32 frames = 0, bytes = 0;
            if (SoundConverterEndConversion(r->converter, *r->output1, &frames, &bytes) != kErrNone || bytes == 0) break;
            if ((err = WriteSoundBlock(r, *r->output1, static_cast<int32_t>(bytes))) != kErrNone) break;
        }
    }
    if (err) {
        r->recording = 0;
        return err;
    }
    // The driver's true rate, measured over the buffer completions of a recording of 20 s or more.
    SInt16 known = 0;
    // A driver that reports its rate as known is taken at its word, and converted sound keeps its
    // output rate.
    if (!r->formatConversion && (SPBGetDeviceInfo(r->device, kVYSIRateKnown, &known) != kErrNone || known == 0)) {
        const UInt64 span = r->spanTotal / 256;
        const UInt64 completions = static_cast<UInt64>(std::max(r->completionCount.load(std::memory_order_acquire), 0));
        if (span > 0x13127 && completions > 0 && r->inputRate) {
            // Frames per second in 16.16, exact (10^6 / 256 microseconds is 3906.25, not 3906).
            const UInt64 measured = static_cast<UInt64>(static_cast<unsigned __int128>(completions) *
                                                        static_cast<UInt64>(r->bufferFrames) * 1000000u * 65536u /
                                                        r->spanTotal);
            const UInt64 in = r->inputRate;
            // For example 44055.94 Hz measured against 44100 gives a deviation of 65, about 0.1
            // percent.
            const UInt64 deviation = (measured > in ? measured - in : in - measured) * 65536 / in;  // 16.16
            const UInt64 elapsed =
                r->grabberTimeBase ? static_cast<UInt64>(std::max<TimeValue>(GetTimeBaseTime(r->grabberTimeBase, 1000, nullptr), 0))
                                   : 0;
            // Drift in 16.16 seconds: the deviation over the recording's length.
            const UInt64 drift = deviation * elapsed / 1000;
            // The limit is about a tenth of a second. A deviation of 65 gives 1950 after 30 s,
            // which is ignored, and 7800 after 120 s, which makes the measured rate count.
            if (drift > 0x1998 && measured <= 0xFFFFFFFFull) r->measuredRate = static_cast<UInt32>(measured);
        }
    }
    const UInt32 rate = r->measuredRate ? r->measuredRate : r->outputRate;
    Handle description = NewHandle(0);
    if (!description) return MemErrorOr(kErrMemFull);
    Track track = NewMovieTrack(movie, 0, 0, 0x0100);
    // The media's time scale is the rate rounded to whole hertz, so one time unit is one frame;
    // 22254.54 gives 22255.
    Media media = track ? NewTrackMedia(track, FourCC("soun"), static_cast<VYTimeScale>((static_cast<UInt64>(rate) + 0x8000) >> 16),
                                        dataRef, FourCC("alis"))
                        : nullptr;
    if (!media) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    if (err == kErrNone) err = StatusOf(SGGetChannelSampleDescription(r->self, description));
    if (err == kErrNone) {
        SGExtendedFrameInfo info{};
        info.frameChannel = r->own;
        int32_t index = -1;
        SGOutput last = nullptr;
        // The smallest unit that may not be split between two references: a packet, or a single
        // frame.
        const UInt64 packetBytes = PacketFormat(r->outputScaling) ? std::max<UInt16>(r->outputScaling.info.bytesPerFrame, 1)
                                                                  : SGSoundFramesToBytes(r->outputScaling, 1);
        while (err == kErrNone) {
            TimeValue duration = 0;
            err = StatusOf(SGGetNextExtendedFrameReference(r->grabber, &info, &duration, &index));
            if (err) break;
            // The output's data reference is added to the media when the output changes, before
            // any sample is described as lying in it.
            if (info.frameOutput != last) {
                if ((err = StatusOf(SGAddOutputDataRefToMedia(r->grabber, info.frameOutput, media, description))) != kErrNone)
                    break;
                last = info.frameOutput;
            }
            if (info.frameSize <= 0) continue;
            int64_t offset = WideToInt64(info.frameOffset);
            int64_t left = info.frameSize;
            while (left > 0 && err == kErrNone) {
                int64_t piece = std::min<int64_t>(left, kMaxPiece);
                // Only a piece with more to follow is trimmed. With 6-byte packets 262144 becomes
                // 262140, and the next piece starts on a packet boundary.
                if (piece < left) piece -= piece % static_cast<int64_t>(std::max<UInt64>(packetBytes, 1));
                // A packet larger than the piece would trim it to nothing and the loop would not
                // advance, so the whole rest is taken.
                if (piece <= 0) piece = left;
                const UInt64 frames = SGSoundBytesToFrames(r->outputScaling, static_cast<UInt64>(piece));
                if (frames == 0) break;
                uint8_t record[kSTSampleReference64Size];
                // One reference covers the entire piece: frames samples, each lasting one unit of
                // the media's time scale.
                STStoreSampleReference64(record, 0,
                                         {offset, static_cast<uint32_t>(piece), 1, static_cast<uint32_t>(frames), 0});
                TimeValue64 at = 0;
                err = AddMediaSampleReferences64(media, description, 1, record, &at);
                offset += piece;
                left -= piece;
            }
        }
        // The loop is left through an error; these two count as the end of the references, and any
        // other leaves the media out of the track.
        if (err == kErrParam || err == kErrInvalidDuration) {
            err = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixedOne);
            if (err == kErrNone && r->grabberTimeBase) {
                const TimeValue end = GetTimeBaseTime(r->grabberTimeBase, GetMovieTimeScale(movie), nullptr);
                const TimeValue length = GetTrackDuration(track);
                // Sound that runs past the grabber's elapsed time is cut off. Both lengths are in
                // the movie's time scale, so they can be compared directly.
                if (end > 0 && length > end) DeleteTrackSegment(track, end, length - end);
            }
        }
    }
    r->recording = 0;
    DisposeHandle(description);
    if (r->needsNonContinuous) Set16(r->device, kVYSIRecordToFile, 0);
    return err;
}
