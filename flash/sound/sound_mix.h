// The sound mixer: a list of playing channels feeding one host sound channel through a ring of two
// output buffers. Each finished buffer's completion accounts the frames every channel put into it
// and builds the buffer again: each channel's frames are decompressed, converted to the output
// format, shaped by its envelope and by the sound transforms of its timeline chain, and summed
// with saturation. Also the sample operations the mixer is made of.
//
// Threads: the host's callback thread builds buffers (and, through a stream's fetch procedure,
// scans its timeline and may start event sounds) while the player thread adds, removes and
// deletes channels, sets volumes and steps timelines. One lock per mixer, `lock`, is held by the
// buffer building and by every player-thread operation on the mixer, its channels and their
// transforms (timelines hold it around each tag step and stream stop). Channels are unlinked
// and deleted only on the player thread: removals made while a buffer is being built only mark.
// The lock is never held across a host call that waits for the callback.
#pragma once

#include <cstdint>
#include <mutex>

#include "flash/core/engine_clock.h"
#include "flash/sound/sound_channel.h"
#include "host/sound/sound_manager.h"

namespace flash {

class SPlayer;

inline constexpr int kVYMixBufferFrames44 = 2048;
inline constexpr int kVYMixBufferCount = 2;
inline constexpr int kVYMixScratchCount = 8;
inline constexpr int kVYMixScratchSize = 4 * kVYMixBufferFrames44;
inline constexpr uint32_t kVYMixOutputFormat = 0x0F;

class CSoundMix {
public:
    CSoundMix() { Construct(); }
    ~CSoundMix() { Destruct(); }
    CSoundMix(const CSoundMix&) = delete;
    CSoundMix& operator=(const CSoundMix&) = delete;

    void Construct();
    void Destruct();

    void AddSound(CSoundChannel* channel);
    void RemoveSound(CSoundChannel* channel);
    void RemoveAll();
    // The channels started by tag; with a name, only those whose character's export name it is.
    void RemoveTagged(uintptr_t tag, const char* name);
    void FreeSound(CSound* sound);
    void PurgeList();
    // A timeline goes away: its channels take the player's root timeline's transforms (none for
    // the root itself).
    void ClearXform(ScriptThread* timeline);
    void SetVolume(uint16_t left, uint16_t right);

    void OpenDevice();
    void AllocBuffers();
    void FreeBuffers();
    void BuildBuffer(int index);
    void SendBuffer(int index);

    // Host ticks x 16 with the sign bit clear (1/960 s), through the tick source of the thread
    // that constructed the mixer.
    uint32_t Time() const;

    // ---- Fields ----
    uint32_t format = kVYMixOutputFormat;
    int32_t deviceOpen = 0;
    CSoundChannel* channels = nullptr;
    int32_t bufferFrames44 = kVYMixBufferFrames44;
    int32_t bufferCount = kVYMixBufferCount;
    int32_t framesPerBuffer = 0;
    int32_t bytesPerBuffer = 0;
    uint8_t* buffers[kVYMixBufferCount] = {nullptr, nullptr};
    int32_t scratchSize = 0;
    int32_t scratchIndex = 0;
    uint8_t* scratch[kVYMixScratchCount] = {};
    SndChannelPtr hostChannel = nullptr;
    SndScheduledSoundHeader headers[kVYMixBufferCount] = {};
    SndCallBackProcPtr callback = nullptr;
    uint16_t leftVolume = 255;
    uint16_t rightVolume = 255;

    // The player whose root timeline and global transform the channels use (set by its owner).
    SPlayer* player = nullptr;
    // The output: null plays into the host's default device (synthesizer 5); a sound output
    // component instance ('sdev') plays into its device (synthesizer -1).
    ComponentInstance output = nullptr;
    // Set while a buffer is being built: removals then only mark.
    int32_t building = 0;
    std::recursive_mutex lock;

private:
    EngineTickSource tickSource_ = nullptr;
    void* tickData_ = nullptr;
};

// The host channel's completion: accounts the finished buffer's frames and sends it again.
void SoundCallBack(SndChannelPtr channel, SndCommand* command);

// Converts frames44 44.1 kHz frames' worth of sound in place from src to dst (formats of bits
// 0-3 only); previous is the last source frame before the buffer (in the source's format).
void ConvertSound(void* buffer, long frames44, int srcFormat, int dstFormat, int16_t* previous);
// Scales a buffer by an envelope from position44 (44.1 kHz frames into the sound).
void ApplyEnvelope(int format, void* buffer, long frames44, long position44, const SoundEnvelope* envelope);
// Mixes a 16-bit stereo buffer through a transform (the identity and other formats untouched).
void ApplySoundXform(int16_t* buffer, long frames, long format, const SoundXform& x);
// out = first, then second.
void ConcatSoundXform(SoundXform* out, const SoundXform& first, const SoundXform& second);

}  // namespace flash
