/*
 * Plays sounds by keeping two output buffers in rotation on a host channel. AddSound prepares a
 * channel and links it, opening the device if needed, which builds and queues both buffers; from
 * then on SoundCallBack has the finished one rebuilt. BuildBuffer pulls source frames through a
 * channel's decompressor into a scratch buffer, where ConvertSound, ApplyEnvelope and
 * ApplySoundXform work in place before the results are summed. Removal is a mark that PurgeList
 * acts on, because the list may be under a walk. The list owns one reference to a linked channel,
 * and the lock is recursive so these methods can call one another.
 */
#include "flash/sound/sound_mix.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"
#include "flash/sound/sound_decomp.h"
#include "flash/swf/script_player.h"
#include "host/core/status.h"
#include "host/threads/time.h"

namespace flash {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Envelope gain of 1.0 in 15-bit fixed point: a sample times this, shifted right by 15, is
// unchanged.
constexpr int32_t kUnity = 32768;
// The longest walk from a timeline's object up to the display root.
constexpr int kXformWalkMax = 256;

// Converts counts of 44.1 kHz frames to the format's own rate by a right shift: with a shift of 2,
// 2048 frames become 512.
inline int RateShift(uint32_t format) { return kRateShiftTable[SoundRateIndex(format)]; }

inline int16_t Sat16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
inline uint8_t Sat8(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

void FillSilence(uint8_t* p, int64_t bytes, uint32_t format) {
    if (bytes > 0) std::memset(p, (format & kVYSound16Bit) ? 0 : 128, static_cast<size_t>(bytes));
}

bool IsIdentity(const SoundXform& x) {
    return x.volume == 100 && x.leftFromLeft == 100 && x.leftFromRight == 0 && x.rightFromLeft == 0 &&
           x.rightFromRight == 100;
}

// ---- Rate doubling and halving, in the source's own sample format ----

template <class T>
T Average(T a, T b) {
    // The sum is formed in 32 bits, so it cannot overflow. The signed division truncates toward
    // zero: -3 and 0 give -1, where a shift would give -2.
    if constexpr (sizeof(T) == 2) {
        return static_cast<T>((static_cast<int32_t>(a) + b) / 2);
    } else {
        return static_cast<T>((static_cast<uint32_t>(a) + b) >> 1);
    }
}

// Doubles n frames of c channels from the end: each frame preceded by its average with the one
// before it (the first with previous).
template <class T>
void RateMul2(T* s, long n, int c, const T* previous) {
    // Output lands at 2i and 2i+1, never below a frame still to be read, so going backwards works
    // in place. Mono 10, 20 with previous 0 becomes 5, 10, 15, 20. The last output frame equals
    // the last input frame, so a second doubling pass can use the same previous. The buffer needs
    // room for 2n frames.
    for (long i = n - 1; i >= 0; --i) {
        for (int k = 0; k < c; ++k) {
            const T cur = s[i * c + k];
            const T before = i > 0 ? s[(i - 1) * c + k] : previous[k];
            s[(2 * i + 1) * c + k] = cur;
            s[2 * i * c + k] = Average(cur, before);
        }
    }
}

// Halves the rate in place, going forward because reads run ahead of writes. Mono keeps the first
// frame of a pair, stereo averages the two; an odd frame at the end is dropped.
template <class T>
void RateDiv2(T* s, long n, int c) {
    const long half = n / 2;
    for (long i = 0; i < half; ++i) {
        for (int k = 0; k < c; ++k) {
            if (c == 1) {
                s[i] = s[2 * i];
            } else {
                s[i * c + k] = Average(s[2 * i * c + k], s[(2 * i + 1) * c + k]);
            }
        }
    }
}

}  // namespace

// ---- Sample operations ----

void ConvertSound(void* buffer, long frames44, int src, int dst, int16_t* previous) {
    // Conversion runs in a fixed order: rate, then sample size, then channel count. It all happens
    // in the caller's buffer, which must hold the largest intermediate form as well as the result.
    if (src == dst || frames44 <= 0 || !buffer) return;
    auto* b8 = static_cast<uint8_t*>(buffer);
    auto* b16 = static_cast<int16_t*>(buffer);
    int srcShift = RateShift(static_cast<uint32_t>(src));
    const int dstShift = RateShift(static_cast<uint32_t>(dst));
    long n = frames44 >> srcShift;
    const int c = SoundChannels(static_cast<uint32_t>(src));
    const bool wide = (src & kVYSound16Bit) != 0;
    int16_t zero16[2] = {0, 0};
    uint8_t zero8[2] = {128, 128};
    // Without a previous frame, doubling starts from silence, which is 0 for 16-bit samples and
    // 128 for 8-bit ones.
    const int16_t* prev16 = previous ? previous : zero16;
    const uint8_t* prev8 = previous ? reinterpret_cast<const uint8_t*>(previous) : zero8;
    while (srcShift < dstShift) {  // the source rate is higher
        if (wide) {
            RateDiv2(b16, n, c);
        } else {
            RateDiv2(b8, n, c);
        }
        n /= 2;
        ++srcShift;
    }
    while (srcShift > dstShift) {
        if (wide) {
            RateMul2(b16, n, c, prev16);
        } else {
            RateMul2(b8, n, c, prev8);
        }
        n *= 2;
        --srcShift;
    }
    long samples = n * c;
    const bool dstWide = (dst & kVYSound16Bit) != 0;
    if (!wide && dstWide) {
        // Widening runs from the end because a 16-bit sample covers the bytes of 8-bit samples not
        // yet read. 128 maps to 0, 0 to -32768 and 255 to 32512.
        for (long i = samples - 1; i >= 0; --i) b16[i] = static_cast<int16_t>((b8[i] - 128) * 256);
    } else if (wide && !dstWide) {
        // Narrowing can run forward, as writes stay behind reads. It keeps the high byte and moves
        // the centre to 128: -32768 becomes 0, 0 becomes 128 and 32767 becomes 255.
        for (long i = 0; i < samples; ++i)
            b8[i] = static_cast<uint8_t>((static_cast<uint16_t>(b16[i]) >> 8) + 128);
    }
    const int dc = SoundChannels(static_cast<uint32_t>(dst));
    if (c == 1 && dc == 2) {
        if (dstWide) {
            // Backwards again: from the front, the copies of frame 0 would overwrite frame 1
            // before it was read.
            for (long i = n - 1; i >= 0; --i) b16[2 * i] = b16[2 * i + 1] = b16[i];
        } else {
            for (long i = n - 1; i >= 0; --i) b8[2 * i] = b8[2 * i + 1] = b8[i];
        }
    } else if (c == 2 && dc == 1) {
        if (dstWide) {
            for (long i = 0; i < n; ++i) b16[i] = Average(b16[2 * i], b16[2 * i + 1]);
        } else {
            for (long i = 0; i < n; ++i) b8[i] = Average(b8[2 * i], b8[2 * i + 1]);
        }
    }
    (void)samples;
}

void ApplyEnvelope(int format, void* buffer, long frames44, long position44, const SoundEnvelope* env) {
    // Splits the buffer into pieces that have a constant gain or one straight ramp. Marks and pos
    // count 44.1 kHz frames, while n, piece and at count in the buffer's own rate, so the shift is
    // applied wherever the two meet.
    if (!env || env->pointCount <= 0 || !buffer) return;
    const int count = std::min(env->pointCount, kVYSoundEnvelopePoints);
    const int shift = RateShift(static_cast<uint32_t>(format));
    const bool wide = (format & kVYSound16Bit) != 0;
    const int c = SoundChannels(static_cast<uint32_t>(format));
    long n = frames44 >> shift;
    auto* b8 = static_cast<uint8_t*>(buffer);
    auto* b16 = static_cast<int16_t*>(buffer);
    long at = 0;  // samples done
    int64_t pos = position44;
    while (n > 0) {
        // Finds the first point whose mark lies after pos. A mark equal to pos counts as passed,
        // so of several points sharing a mark the last one becomes the start of the next ramp.
        int i = 0;
        while (i < count && static_cast<int64_t>(env->points[i].mark) <= pos) ++i;
        int64_t level[2];
        int64_t slope[2] = {0, 0};
        long piece = n;
        bool ramp = false;
        if (i == 0 || i == count) {
            const SoundEnvelopePoint& p = env->points[i == 0 ? 0 : count - 1];
            // Levels carry 15 extra fraction bits, so small slopes do not vanish in the per-frame
            // steps.
            level[0] = static_cast<int64_t>(p.leftLevel) << 15;
            level[1] = static_cast<int64_t>(p.rightLevel) << 15;
        } else {
            const SoundEnvelopePoint& a = env->points[i - 1];
            const SoundEnvelopePoint& b = env->points[i];
            // A span below one frame at this rate counts as one, so the slope never divides by 0.
            const int64_t span = std::max<int64_t>(1, (static_cast<int64_t>(b.mark) - a.mark) >> shift);
            // For a rise from 0 to 32768 over 2048 frames at shift 0, the slope is 32768 * 32768 /
            // 2048 = 524288, which adds 16 to the factor per frame. Frame 1024 then has factor
            // 16384, and a sample of 1000 there becomes 500.
            slope[0] = (static_cast<int64_t>(b.leftLevel) - a.leftLevel) * kUnity / span;
            slope[1] = (static_cast<int64_t>(b.rightLevel) - a.rightLevel) * kUnity / span;
            // A buffer may begin in the middle of a ramp, so the starting level is worked out from
            // the distance to the earlier mark, not carried over from the previous call.
            const int64_t offset = (pos >> shift) - (static_cast<int64_t>(a.mark) >> shift);
            level[0] = (static_cast<int64_t>(a.leftLevel) << 15) + slope[0] * offset;
            level[1] = (static_cast<int64_t>(a.rightLevel) << 15) + slope[1] * offset;
            // At least one frame a piece: a mark less than a frame ahead at this rate is reached
            // by the next frame, and the walk always moves on.
            piece = std::clamp<long>(static_cast<long>((static_cast<int64_t>(b.mark) - pos) >> shift), 1, n);
            ramp = true;
        }
        // Mono has a single gain, so it takes the mean of the left and right levels and of their
        // slopes.
        if (c == 1) {
            level[0] = level[1] = (level[0] + level[1]) / 2;
            slope[0] = slope[1] = (slope[0] + slope[1]) / 2;
        }
        // These shortcuts hold for constant pieces only; a ramp that starts at silence or unity
        // still has to be stepped through. A unity piece skips the samples, but the counters below
        // still advance past it.
        const bool silent = !ramp && (level[0] >> 15) == 0 && (level[1] >> 15) == 0;
        const bool unity = !ramp && (level[0] >> 15) == kUnity && (level[1] >> 15) == kUnity;
        if (!unity) {
            for (long f = 0; f < piece; ++f) {
                for (int k = 0; k < c; ++k) {
                    const long s = at + f * c + k;
                    const int64_t factor = level[k] >> 15;
                    if (wide) {
                        b16[s] = silent ? 0 : Sat16((b16[s] * factor) >> 15);
                    } else {
                        b8[s] = silent ? 128 : Sat8((((b8[s] - 128) * factor) >> 15) + 128);
                    }
                }
                if (ramp) {
                    level[0] += slope[0];
                    level[1] += slope[1];
                }
            }
        }
        at += piece * c;
        n -= piece;
        pos += static_cast<int64_t>(piece) << shift;
    }
}

void ApplySoundXform(int16_t* buffer, long frames, long format, const SoundXform& x) {
    if (!buffer || (format & (kVYSound16Bit | kVYSoundStereo)) != (kVYSound16Bit | kVYSoundStereo) ||
        IsIdentity(x))
        return;
    for (long i = 0; i < frames; ++i) {
        // Both inputs are read before either output is written, since each side may mix in the
        // other. Volume and matrix entries are percentages, hence the 10000: volume 50 with 100
        // left-from-left and no cross-feed turns 20000 into 10000.
        const int64_t l = buffer[2 * i];
        const int64_t r = buffer[2 * i + 1];
        buffer[2 * i] = Sat16(x.volume * (x.leftFromLeft * l + x.leftFromRight * r) / 10000);
        buffer[2 * i + 1] = Sat16(x.volume * (x.rightFromLeft * l + x.rightFromRight * r) / 10000);
    }
}

void ConcatSoundXform(SoundXform* out, const SoundXform& a, const SoundXform& b) {
    // Built in a local because out may be one of the inputs, as in BuildBuffer's walk. The entries
    // are the matrix product that applies a first and b second. Integer division truncates, so
    // volumes of 33 and 33 give 10.
    SoundXform r;
    r.volume = a.volume * b.volume / 100;
    r.leftFromLeft = (a.leftFromLeft * b.leftFromLeft + a.rightFromLeft * b.leftFromRight) / 100;
    r.leftFromRight = (b.leftFromLeft * a.leftFromRight + b.leftFromRight * a.rightFromRight) / 100;
    r.rightFromLeft = (a.rightFromLeft * b.rightFromRight + a.leftFromLeft * b.rightFromLeft) / 100;
    r.rightFromRight = (a.rightFromRight * b.rightFromRight + a.leftFromRight * b.rightFromLeft) / 100;
    *out = r;
}

// ---- Channels ----

CSoundChannel::~CSoundChannel() {
    // A linked channel still carries the list's reference. Raising a count of 1 to 2 lets
    // PurgeList's Release bring it back to 1 instead of reaching 0 inside this destructor.
    if (mixer) {
        ++refCount;  // the purge must not delete it again
        mixer->RemoveSound(this);
    }
    delete decomp;
    decomp = nullptr;
}

void CSoundChannel::Stop() {
    if (!mixer) return;
    // The mixer is copied to a local because PurgeList clears the member and may drop the last
    // reference. Nothing here may touch the channel after that call.
    CSoundMix* m = mixer;
    Lock l(m->lock);
    removed = 1;
    m->PurgeList();
}

void CSoundChannel::Release(CSoundChannel* ch) {
    if (ch && --ch->refCount <= 0) delete ch;
}

// Gives the stream's position in movie frames, rounded to nearest; sampleCount serves as the
// number of sound frames per movie frame. The result is 0 without a mixer, a sound or a positive
// sampleCount.
int32_t CSoundChannel::ElapsedFrames() {
    CSoundMix* m = mixer;
    if (!m) return 0;
    Lock l(m->lock);
    if (!sound || sound->sampleCount <= 0) return 0;
    const uint32_t t = m->Time() - lastCallbackTime;
    int64_t extra = 0;
    // Estimates what has played since the last completion, taking a time unit as 44 frames and
    // stopping at 2772 if completions stall. With shift 1, 32 units add 32 * 44 / 2 = 704 frames:
    // for 4096 played and 1000 per movie frame, (4096 + 704 + 500) / 1000 gives 5. A starved
    // stream adds nothing, so its clock stands still.
    if (!starved) extra = std::min<int64_t>(static_cast<int64_t>(t) * 44, 2772) >> RateShift(sound->format);
    return static_cast<int32_t>((framesPlayed + extra + sound->sampleCount / 2) / sound->sampleCount);
}

// ---- The mixer ----

void CSoundMix::Construct() {
    format = kVYMixOutputFormat;
    bufferFrames44 = kVYMixBufferFrames44;
    bufferCount = kVYMixBufferCount;
    deviceOpen = 0;
    channels = nullptr;
    hostChannel = nullptr;
    framesPerBuffer = 0;
    bytesPerBuffer = 0;
    for (auto& b : buffers) b = nullptr;
    for (auto& s : scratch) s = nullptr;
    scratchIndex = 0;
    leftVolume = rightVolume = 255;
    callback = SoundCallBack;
    CurrentEngineTickSource(&tickSource_, &tickData_);
}

void CSoundMix::Destruct() {
    SndChannelPtr host = nullptr;
    {
        // The host channel is detached and deviceOpen cleared under the lock, so a callback that
        // gets the lock afterwards does not queue another buffer.
        Lock l(lock);
        RemoveAll();
        host = hostChannel;
        hostChannel = nullptr;
        deviceOpen = 0;
    }
    // Outside the lock: the dispose waits for a callback that is running, which takes it.
    if (host) SndDisposeChannel(host, true);
    // The buffers go last, because until the dispose returns the host may still be reading the
    // memory its headers point to.
    Lock l(lock);
    FreeBuffers();
}

uint32_t CSoundMix::Time() const {
    const uint32_t ticks = tickSource_ ? tickSource_(tickData_) : TickCount();
    return (ticks * 16u) & 0x7FFFFFFFu;
}

void CSoundMix::AddSound(CSoundChannel* ch) {
    if (!ch) return;
    Lock l(lock);
    CSound* snd = ch->sound;
    if (!snd) return;
    if (!ch->decomp) ch->decomp = CreateDecompressor(static_cast<int>(snd->format & kVYSoundCodingMask));
    if (!ch->decomp) return;
    if (!ch->fetchProc) {
        // A stop request plays nothing itself: it marks the channels playing the same sound, and
        // ch is not linked.
        if (ch->syncFlags & kVYSoundSyncStop) {
            for (CSoundChannel* c = channels; c; c = c->next)
                if (c->sound == snd) c->removed = 1;
            PurgeList();
            return;
        }
        if (ch->syncFlags & kVYSoundSyncNoMultiple) {
            for (CSoundChannel* c = channels; c; c = c->next)
                if (c->sound == snd && !c->removed) return;
        }
        // In and out points count 44.1 kHz frames and are brought to the sound's own rate. The end
        // is held to the stored length, and an empty range is refused, which also guarantees
        // BuildBuffer's loop a frame to take after a restart.
        const int shift = RateShift(snd->format);
        ch->position = ch->inPoint >> shift;
        ch->endPosition = std::min(ch->outPoint >> shift, snd->sampleCount);
        ch->envelopePosition = 0;
        if (ch->endPosition <= ch->position) return;
        ch->decomp->Setup(snd, 1);
        // A null destination skips the frames before the in point while still advancing the
        // decompressor.
        ch->decomp->Decompress(nullptr, ch->position);
    } else {
        ch->bufferFrames[0] = ch->bufferFrames[1] = 0;
        ch->lastCallbackTime = Time();
    }
    ch->havePrevious = 0;
    // Earlier removals are flushed before the channel goes on the tail. If this runs from a fetch
    // procedure during a build, the purge does nothing, and the walk in progress still reaches the
    // new channel.
    PurgeList();
    CSoundChannel** at = &channels;
    while (*at) at = &(*at)->next;
    *at = ch;
    ch->next = nullptr;
    ch->mixer = this;
    ++ch->refCount;
    // Opening comes after linking because it builds both buffers at once, so the new sound is
    // already in the first. If it fails, no completion would ever advance the channels, so they
    // are dropped.
    if (!deviceOpen) OpenDevice();
    if (!deviceOpen) RemoveAll();
}

void CSoundMix::PurgeList() {
    Lock l(lock);
    if (building) return;  // the list is being walked: unlinked later, on the player thread
    CSoundChannel** at = &channels;
    while (*at) {
        CSoundChannel* c = *at;
        if (!c->removed) {
            at = &c->next;
            continue;
        }
        *at = c->next;
        // The mark is cleared so the channel can be added again, and mixer is cleared before
        // Release so that a destructor run there does not come back to this list.
        c->removed = 0;
        c->next = nullptr;
        c->mixer = nullptr;
        CSoundChannel::Release(c);
    }
}

void CSoundMix::RemoveSound(CSoundChannel* ch) {
    if (!ch) return;
    Lock l(lock);
    ch->removed = 1;
    PurgeList();
}

void CSoundMix::RemoveAll() {
    Lock l(lock);
    for (CSoundChannel* c = channels; c; c = c->next) c->removed = 1;
    PurgeList();
}

void CSoundMix::RemoveTagged(uintptr_t tag, const char* name) {
    Lock l(lock);
    for (CSoundChannel* c = channels; c; c = c->next) {
        if (c->tag != tag) continue;
        // With a name given, a channel that has no character does not match.
        if (name && !(c->character && StrEqual(c->character->exportName, name))) continue;
        c->removed = 1;
    }
    PurgeList();
}

// BuildBuffer reads through a channel's sound pointer, so this has to run before the sound's
// memory goes away.
void CSoundMix::FreeSound(CSound* snd) {
    Lock l(lock);
    for (CSoundChannel* c = channels; c; c = c->next)
        if (c->sound == snd) c->removed = 1;
    PurgeList();
}

void CSoundMix::ClearXform(ScriptThread* t) {
    Lock l(lock);
    // Without this the transform walk in BuildBuffer would follow a pointer to a timeline that no
    // longer exists.
    ScriptThread* root = player ? player->Level0() : nullptr;
    for (CSoundChannel* c = channels; c; c = c->next)
        if (c->xformTimeline == t) c->xformTimeline = t == root ? nullptr : root;
}

void CSoundMix::SetVolume(uint16_t left, uint16_t right) {
    Lock l(lock);
    // The values are kept even with the device closed; OpenDevice applies them by calling this
    // again.
    leftVolume = left;
    rightVolume = right;
    if (!deviceOpen || !hostChannel) return;
    // The host's full volume is 256, so 255 is raised to it and lower values pass unchanged. Right
    // goes in the high half: left 255 and right 128 pack to 0x00800100.
    const uint32_t lv = left >= 255 ? 256 : left;
    const uint32_t rv = right >= 255 ? 256 : right;
    const SndCommand cmd{kSndVolumeCmd, 0, static_cast<intptr_t>(rv << 16 | lv)};
    SndDoCommand(hostChannel, &cmd, true);
}

void CSoundMix::OpenDevice() {
    Lock l(lock);
    if (deviceOpen) return;
    const SInt32 init = (format & kVYSoundStereo) ? 0xC4 : 0x84;
    SndChannelPtr chan = nullptr;
    if (VYSndNewChannel(&chan, output ? -1 : 5, init, callback, output) != kErrNone || !chan) return;
    // Both fields must be set before SetVolume, which does nothing without them, and SendBuffer
    // needs the channel to queue anything.
    hostChannel = chan;
    deviceOpen = 1;
    SetVolume(leftVolume, rightVolume);
    AllocBuffers();
    if (buffers[0] && buffers[1]) {
        // Two buffers are queued so that one can play while the other is rebuilt.
        SendBuffer(0);
        SendBuffer(1);
        return;
    }
    // Nothing was sent, so no callback can be waiting for the lock.
    hostChannel = nullptr;
    deviceOpen = 0;
    SndDisposeChannel(chan, true);
}

void CSoundMix::AllocBuffers() {
    Lock l(lock);
    const int32_t frames = bufferFrames44 >> RateShift(format);
    if (buffers[0] && buffers[1] && frames == framesPerBuffer) return;
    FreeBuffers();
    framesPerBuffer = frames;
    bytesPerBuffer = frames * SoundBytesPerFrame(format);
    for (auto& b : buffers) b = EngineNewArray<uint8_t>(static_cast<size_t>(bytesPerBuffer));
    // Four bytes for each 44.1 kHz frame hold 16-bit stereo at the full rate, so a source can be
    // converted inside its scratch buffer: 4 * 2048 = 8192 bytes.
    scratchSize = 4 * bufferFrames44;
    const bool wide = (format & kVYSound16Bit) != 0;
    for (int i = 0; i < kVYMixBufferCount; ++i) {
        SndScheduledSoundHeader& h = headers[i];
        h = SndScheduledSoundHeader{};
        h.header.samplePtr = reinterpret_cast<Ptr>(buffers[i]);
        h.header.numChannels = static_cast<UInt32>(SoundChannels(format));
        // A 16.16 fixed-point rate. The cast comes before the shift because 44100 << 16 does not
        // fit a signed 32-bit integer.
        h.header.sampleRate = static_cast<UInt32>(kRateTable[SoundRateIndex(format)]) << 16;
        h.header.baseFrequency = 60;
        h.header.numFrames = static_cast<UInt32>(framesPerBuffer);
        h.header.sampleSize = wide ? 16 : 8;
        // The samples are in this machine's order: little-endian 16-bit PCM here ('sowt'),
        // offset-binary 8-bit as the extended form has it.
        if (wide) {
            h.header.encode = kSndCompressedEncode;
            h.header.format = std::endian::native == std::endian::little ? FourCC("sowt") : FourCC("twos");
        } else {
            h.header.encode = kSndExtendedEncode;
            h.header.format = FourCC("raw ");
        }
        h.flags = kScheduledSoundCallBack;
        // These two values come back as param1 and param2 of the command that SoundCallBack
        // receives.
        h.callBackParam1 = static_cast<SInt16>(i);
        h.callBackParam2 = reinterpret_cast<intptr_t>(this);
    }
    for (auto& s : scratch) s = EngineNewArray<uint8_t>(static_cast<size_t>(scratchSize));
    scratchIndex = 0;
}

void CSoundMix::FreeBuffers() {
    Lock l(lock);
    for (auto& b : buffers) {
        delete[] b;
        b = nullptr;
    }
    for (auto& s : scratch) {
        delete[] s;
        s = nullptr;
    }
    // Zero makes the next AllocBuffers see a mismatch and allocate again.
    framesPerBuffer = 0;
}

void CSoundMix::SendBuffer(int index) {
    Lock l(lock);
    if (index < 0 || index >= kVYMixBufferCount || !buffers[index]) return;
    BuildBuffer(index);
    if (!hostChannel) return;
    const SndCommand cmd{kSndScheduledSoundCmd, kSndScheduledSoundParam, reinterpret_cast<intptr_t>(&headers[index])};
    SndDoCommand(hostChannel, &cmd, true);
}

void SoundCallBack(SndChannelPtr, SndCommand* cmd) {
    if (!cmd) return;
    auto* mix = reinterpret_cast<CSoundMix*>(cmd->param2);
    const int index = cmd->param1;
    if (!mix || index < 0 || index >= kVYMixBufferCount) return;
    std::lock_guard<std::recursive_mutex> l(mix->lock);
    const uint32_t now = mix->Time();
    // Frames count as played only once their buffer has finished. This must come before
    // SendBuffer, whose build fills bufferFrames[index] with new counts.
    for (CSoundChannel* c = mix->channels; c; c = c->next) {
        c->framesPlayed += c->bufferFrames[index];
        c->lastCallbackTime = now;
        c->bufferFrames[index] = 0;
    }
    if (mix->deviceOpen) mix->SendBuffer(index);
}

void CSoundMix::BuildBuffer(int index) {
    Lock l(lock);
    uint8_t* out = buffers[index];
    if (!out) return;
    building = 1;
    uint8_t* sources[kVYMixScratchCount];
    int sourceCount = 0;
    scratchIndex = 0;
    for (CSoundChannel* ch = channels; ch; ch = ch->next) {
        if (ch->removed || !ch->sound || !ch->decomp) continue;
        CSound* snd = ch->sound;
        uint8_t* buf = nullptr;
        // Once the scratch buffers run out, or if one could not be allocated, buf stays null. Such
        // a channel is not heard, but it is still decompressed and fetched, so it keeps its place
        // in time.
        if (scratchIndex < kVYMixScratchCount) {
            buf = scratch[scratchIndex++];
            if (buf) sources[sourceCount++] = buf;
        }
        const int shift = RateShift(snd->format);
        const long total = kVYMixBufferFrames44 >> shift;
        long n = total;
        const int bpf = SoundBytesPerFrame(snd->format);
        uint8_t* p = buf;
        if (!ch->fetchProc) {
            while (n > 0) {
                const long take = std::min<long>(n, static_cast<long>(ch->endPosition) - ch->position);
                if (take < 1) {
                    // The count drops at the end of a pass, so loops of 3 plays three times, and 1
                    // or 0 plays once. At the end the rest of the buffer is silence and the
                    // channel is only marked; its last frames are still mixed below.
                    if (--ch->loops <= 0) {
                        if (p) FillSilence(p, static_cast<int64_t>(n) * bpf, snd->format);
                        ch->removed = 1;
                        break;
                    }
                    ch->position = ch->inPoint >> shift;
                    ch->decomp->Setup(snd, 1);
                    ch->decomp->Decompress(nullptr, ch->position);
                    continue;
                }
                ch->decomp->Decompress(reinterpret_cast<int16_t*>(p), take);
                if (p) p += take * bpf;
                n -= take;
                ch->position += static_cast<int32_t>(take);
            }
        } else {
            ch->bufferFrames[index] = 0;
            while (n > 0) {
                // The fetch procedure supplies the next block by setting blockLeft; a return of 0
                // means the stream is starved. If no frames came, silence takes their place: the
                // pending amount when one is flagged, otherwise one movie frame's worth.
                if (ch->blockLeft < 1) {
                    ch->starved = ch->fetchProc(ch) == 0;
                    if (ch->blockLeft > 0) ch->playingSilence = 0;
                    if (ch->blockLeft < 1) {
                        ch->playingSilence = 1;
                        if (ch->pendingFlag) {
                            ch->pendingFlag = 0;
                            if (ch->pendingSilence < 0) {
                                ch->blockLeft = -ch->pendingSilence;
                                ch->pendingSilence = 0;
                            }
                        } else {
                            // A stream of no frames per movie frame plays the rest as silence,
                            // so the loop always ends.
                            ch->blockLeft = snd->sampleCount > 0 ? snd->sampleCount : static_cast<int32_t>(n);
                        }
                    }
                    continue;
                }
                // Blocks need not line up with buffers: with blocks of 1000, a buffer of 2048
                // takes 1000, 1000 and 48, and the remaining 952 wait in blockLeft for the next
                // build.
                const long take = std::min<long>(n, ch->blockLeft);
                if (ch->playingSilence) {
                    if (p) FillSilence(p, static_cast<int64_t>(take) * bpf, snd->format);
                } else {
                    ch->decomp->Decompress(reinterpret_cast<int16_t*>(p), take);
                }
                if (p) p += take * bpf;
                // Silence played while starved is not counted, so the stream's reported position
                // does not run ahead of the sound it has received.
                if (!ch->starved) ch->bufferFrames[index] += static_cast<int32_t>(take);
                ch->blockLeft -= static_cast<int32_t>(take);
                n -= take;
            }
            // A stream's first buffer is faded in from zero to full level, which avoids a click at
            // the start.
            if (ch->firstBuffer) {
                ch->firstBuffer = 0;
                if (buf) {
                    SoundEnvelope fade{};
                    fade.pointCount = 2;
                    fade.points[0] = {0, 0, 0};
                    fade.points[1] = {kVYMixBufferFrames44, kUnity, kUnity};
                    ApplyEnvelope(static_cast<int>(snd->format), buf, kVYMixBufferFrames44, 0, &fade);
                }
            }
        }
        if (buf) {
            // The last source frame is saved now because the conversion overwrites the buffer; the
            // next buffer interpolates from it. At the start of a sound its own first frame stands
            // in, so the first average does not pull toward silence.
            uint8_t last[4];
            std::memcpy(last, buf + (total - 1) * bpf, static_cast<size_t>(bpf));
            if (!ch->havePrevious) {
                std::memcpy(ch->previousFrame, buf, static_cast<size_t>(bpf));
                ch->havePrevious = 1;
            }
            ConvertSound(buf, kVYMixBufferFrames44, static_cast<int>(snd->format & 0x0F), static_cast<int>(format),
                         ch->previousFrame);
            std::memcpy(ch->previousFrame, last, static_cast<size_t>(bpf));
        }
        if (ch->envelope.pointCount > 0) {
            if (buf) ApplyEnvelope(static_cast<int>(format), buf, kVYMixBufferFrames44, ch->envelopePosition, &ch->envelope);
            // The position moves on even without a buffer, so the envelope stays in step with the
            // sound.
            ch->envelopePosition += kVYMixBufferFrames44;
        }
        if (buf && ch->xformTimeline) {
            SoundXform x;
            SPlayer* pl = player ? player : ch->xformTimeline->player;
            SObject* stop = pl ? &pl->displayRoot : nullptr;
            int walk = 0;
            // Transforms are gathered from the timeline outward, inner before outer, with the
            // player's global one last. The step limit ends the walk if the parent chain does not
            // lead to the display root.
            for (SObject* o = ch->xformTimeline->rootObject; o && o != stop && walk < kXformWalkMax;
                 o = o->parent, ++walk) {
                if ((o->charType == kVYCharSprite || o->charType == kVYCharLoadedMovie ||
                     o->charType == kVYCharLevelRoot) &&
                    o->thread)
                    ConcatSoundXform(&x, x, o->thread->soundXform);
            }
            if (pl) ConcatSoundXform(&x, x, pl->soundXform);
            ApplySoundXform(reinterpret_cast<int16_t*>(buf), framesPerBuffer, static_cast<long>(format), x);
        }
    }
    const long samples = static_cast<long>(framesPerBuffer) * SoundChannels(format);
    const bool wide = (format & kVYSound16Bit) != 0;
    // Silence is still produced when no channel contributes, so the buffers keep circulating and a
    // sound added later is picked up by the next build.
    if (sourceCount == 0) {
        FillSilence(out, bytesPerBuffer, format);
    } else if (sourceCount == 1) {
        std::memcpy(out, sources[0], static_cast<size_t>(bytesPerBuffer));
    } else if (wide) {
        auto* o = reinterpret_cast<int16_t*>(out);
        for (long i = 0; i < samples; ++i) {
            // Eight 16-bit sources fit easily in 32 bits, and clamping waits for the full sum:
            // 30000 + 10000 - 15000 gives 25000, not a value already cut at 32767.
            int32_t sum = 0;
            for (int s = 0; s < sourceCount; ++s) sum += reinterpret_cast<const int16_t*>(sources[s])[i];
            o[i] = Sat16(sum);
        }
    } else {
        for (long i = 0; i < samples; ++i) {
            int32_t sum = 0;
            // The 128 offset is removed before adding and restored once: 200 and 220 give 72 + 92
            // + 128 = 292, which clamps to 255.
            for (int s = 0; s < sourceCount; ++s) sum += sources[s][i] - 128;
            out[i] = Sat8(128 + sum);
        }
    }
    scratchIndex = 0;
    // Channels marked during the build remain linked until a later PurgeList call.
    building = 0;
}

}  // namespace flash
