// The records of one playing sound: its volume envelope, the sound transform of a timeline and
// the channel the mixer plays. The reader fills a channel's sound-info fields; the mixer owns the
// rest and their operations.
#pragma once

#include <cstdint>

#include "flash/sound/sound.h"

namespace flash {

class CSoundMix;
class CSoundDecomp;
class ScriptThread;
struct SCharacter;
class CSoundChannel;

inline constexpr int kVYSoundEnvelopePoints = 8;
inline constexpr int32_t kVYSoundNoOutPoint = 0x7FFFFFFF;

struct SoundEnvelopePoint {
    uint32_t mark;        // position in 44.1 kHz frames
    uint16_t leftLevel;   // 32768 = unchanged
    uint16_t rightLevel;
};

struct SoundEnvelope {
    int32_t pointCount;
    SoundEnvelopePoint points[kVYSoundEnvelopePoints];
};

// Five percentages; the identity is 100, 100, 0, 0, 100.
struct SoundXform {
    int32_t volume = 100;
    int32_t leftFromLeft = 100;
    int32_t leftFromRight = 0;
    int32_t rightFromLeft = 0;
    int32_t rightFromRight = 100;
};

// A streaming channel's supplier of its next block; 0 when it had none.
using SoundFetchProc = int (*)(CSoundChannel* channel);

class CSoundChannel {
public:
    CSoundChannel() = default;
    // Out of its mixer first (under an extra reference of its own), then its decompressor goes.
    ~CSoundChannel();
    CSoundChannel(const CSoundChannel&) = delete;
    CSoundChannel& operator=(const CSoundChannel&) = delete;

    // Marks the channel removed and purges its mixer's list.
    void Stop();
    // The movie frame a stream has reached: 0 outside a mixer and for a stream of no frames per
    // movie frame.
    int32_t ElapsedFrames();
    // Drops one reference; the channel is deleted at none.
    static void Release(CSoundChannel* channel);

    CSoundMix* mixer = nullptr;
    CSoundChannel* next = nullptr;
    int32_t refCount = 0;
    uint32_t removed = 0;
    uintptr_t tag = 0;                  // the starter, compared by identity
    ScriptThread* xformTimeline = nullptr;
    SCharacter* character = nullptr;
    CSound* sound = nullptr;
    SoundEnvelope envelope{};
    uint32_t syncFlags = 0;             // 1: not while the sound plays; 2: stop the sound
    int32_t loops = 0;
    int32_t inPoint = 0;                // 44.1 kHz frames
    int32_t outPoint = kVYSoundNoOutPoint;
    SoundFetchProc fetchProc = nullptr;
    ScriptThread* streamTimeline = nullptr;
    int32_t bufferFrames[2] = {0, 0};
    int32_t framesPlayed = 0;
    uint32_t lastCallbackTime = 0;
    int32_t blockLeft = 0;
    int32_t pendingSilence = 0;
    uint8_t pendingFlag = 0;
    uint8_t firstBuffer = 1;
    uint8_t playingSilence = 0;
    uint8_t starved = 0;
    int32_t envelopePosition = 0;
    int32_t position = 0;
    int32_t endPosition = 0;
    uint32_t havePrevious = 0;
    int16_t previousFrame[2] = {0, 0};
    CSoundDecomp* decomp = nullptr;
};

inline constexpr uint32_t kVYSoundSyncNoMultiple = 1;
inline constexpr uint32_t kVYSoundSyncStop = 2;

}  // namespace flash
