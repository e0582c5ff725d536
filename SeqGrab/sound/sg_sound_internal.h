// The sound channel's instance record and the routines its settings (sg_sound.cpp) and its recording
// engine (sg_sound_record.cpp) share.
//
// Threads: the caller's thread runs every selector. While a recording runs, the driver's I/O thread (or
// the thread stepping a hand-stepped driver) runs the interrupt and completion routines, and the timer
// thread the deferred tasks. What they hand over (buffer states, countdowns, play positions, the
// completion count and span, the pending flags, the bytes written at interrupt time, the stop flag) are
// atomics: a buffer marked full with release is read whole by the side that acquires the mark.
// Everything else is set before the driver starts and read after stopSound, which waits for both.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/components/components.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_input.h"
#include "host/sound/sound_manager.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"

// Frames to bytes of one format. Mode 0: bytes = frames; above 0: a shift; -1: whole packets.
struct SGSoundScaling {
    SInt16 mode = 0;
    CompressionInfo info{};
};
UInt64 SGSoundFramesToBytes(const SGSoundScaling& s, UInt64 frames);
UInt64 SGSoundBytesToFrames(const SGSoundScaling& s, UInt64 bytes);

inline constexpr UInt16 kSGSoundBufferRecording = 1;
inline constexpr UInt16 kSGSoundBufferFull = 2;

struct SoundChannelRecord {
    ComponentInstance self = nullptr;
    ComponentInstance own = nullptr;
    SeqGrabComponent grabber = nullptr;
    int32_t usage = 0;
    TimeBase grabberTimeBase = nullptr;
    uint8_t previewing = 0, recording = 0;
    uint8_t preparedForPreview = 0, preparedForRecord = 0;
    uint8_t requestPreview = 0, requestRecord = 0;
    std::atomic<uint8_t> paused{0};
    uint8_t recordStarted = 0;
    std::atomic<uint8_t> deviceRecording{0};
    uint8_t hardwarePlayThru = 0;
    uint8_t needsNonContinuous = 0;
    uint8_t soundRunning = 0;
    uint8_t newSoundManager = 0;
    uint8_t softwareCompression = 0;
    int16_t playFlags = 0;
    int16_t volume = 0;
    SInt32 device = 0;
    int32_t chunkSize = 1;
    int16_t inputSize = 0, inputChannels = 0;
    OSType outputType = 0, inputType = 0;
    SGSoundScaling inputScaling, outputScaling;
    int16_t outputSize = 0, outputChannels = 0;
    UInt32 inputRate = 0, measuredRate = 0, outputRate = 0;

    // The recording engine.
    SoundConverter converter = nullptr;
    UInt32 converterInputFrames = 0;
    std::atomic<UInt64> spanStart{0}, spanEnd{0};
    UInt64 spanTotal = 0;
    std::atomic<int32_t> completionCount{0};
    UInt32 deviceBufferBytes = 0;
    SPB* block1 = nullptr;
    SPB* block2 = nullptr;
    DeferredTask task1{}, task2{};
    SndChannelPtr playChannel = nullptr;
    SndCommand command1{}, command2{};
    SndScheduledSoundHeader* header1 = nullptr;
    SndScheduledSoundHeader* header2 = nullptr;
    Handle buffer1 = nullptr, buffer2 = nullptr;
    Handle output1 = nullptr, output2 = nullptr;
    std::atomic<int16_t> countdown1{0}, countdown2{0};
    int16_t countdownStart = 1;
    std::atomic<uint16_t> state1{0}, state2{0};
    std::atomic<Ptr> playPosition1{nullptr}, playPosition2{nullptr};
    int32_t bufferBytes = 0, bufferFrames = 0, bufferPackets = 0;
    int32_t convertedBufferBytes = 0;
    std::atomic<UInt64> bytesWritten{0};
    int32_t partialBytes = 0;
    int32_t extraHeaderSpace = 0;
    std::atomic<int32_t> convertedBytes1{0}, convertedBytes2{0};
    std::atomic<uint8_t> pending1{0}, pending2{0};
    std::atomic<uint8_t> softwarePlayThruActive{0};
    std::atomic<uint8_t> stopping{0};  // the completions restart nothing (stopSound's detaching)
    std::atomic<VYStatus> interruptWriteError{0};

    int16_t currentPlayThru = -1;
    uint8_t levelMeterOn = 0;
    uint8_t writeAtInterrupt = 0;
    int16_t savedPlayThru = 0;
    int16_t savedSource = -1;
    int32_t refCon = 0;
    uint8_t reservedPending = 0;
    wide reservedOffset{};
    SGOutput reservedOutput = nullptr;
    uint8_t soundOutputRequested = 0;
    uint8_t formatConversion = 0;
    Handle additionalRates = nullptr;
    Handle codecSettings = nullptr;
    ComponentInstance soundClock = nullptr;
    TimeBase channelTimeBase = nullptr;
};

// Settings shared with the engine (sg_sound.cpp).
bool SGSoundIsDeviceConnected(SInt32 device, bool restore);
VYStatus SGSoundGetHardwareSettings(SoundChannelRecord* r);
OSType SGSoundLinearType(OSType type, int16_t size);
// The status of a component call whose result may carry a value.
VYStatus SGSoundJamVolume(SoundChannelRecord* r);
int16_t SGSoundPlayThruLevel(int16_t volume);

// The engine (sg_sound_record.cpp).
VYStatus SoundPrepare(SoundChannelRecord* r, Boolean preview, Boolean record);
VYStatus SoundRelease(SoundChannelRecord* r);
VYStatus SoundStartPreview(SoundChannelRecord* r);
VYStatus SoundStartRecord(SoundChannelRecord* r);
VYStatus SoundIdle(SoundChannelRecord* r);
VYStatus SoundStop(SoundChannelRecord* r);
VYStatus SoundPause(SoundChannelRecord* r, uint8_t pause);
VYStatus SoundWriteSamples(SoundChannelRecord* r, Movie movie, Handle dataRef);
void SGSoundStopSound(SoundChannelRecord* r);
void SGSoundDisposeStuff(SoundChannelRecord* r);
