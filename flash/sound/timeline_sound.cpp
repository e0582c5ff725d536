// A timeline's sound: sound definitions, the stream head, the stream's start at its first block,
// its feeding frame by frame from the mixer's callback (with MP3 seeks), its stop, and event
// sounds started by tags and scripts.
#include <algorithm>
#include <cstdint>

#include "flash/core/engine_alloc.h"
#include "flash/player/splayer.h"
#include "flash/sound/sound_decomp.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

// Defines sounds, starts event sounds, and runs a timeline's stream in two halves.
// SoundStreamBlock makes the stream channel and gives it to the mixer; from then on
// ScriptStreamProc calls DoSoundFrame, which scans the movie's tags ahead of the display from
// streamPosition, one frame a call. The stream head must come first, because its format and sample
// count govern every block. The scan borrows the timeline's own reader, so DoSoundFrame saves that
// state and puts it back before it returns.
enum : int {
    kTagEnd = 0,
    kTagShowFrame = 1,
    kTagDefineSound = 14,
    kTagStartSound = 15,
    kTagSoundStreamBlock = 19,
};

constexpr int kSampleRate44 = 44100;
// Seconds of stream buffered when the movie has no player.
constexpr int kDefaultBufferTime = 5;
// In frames: the lead asked for when the movie has no positive frame delay to divide by.
constexpr int kNoDelayNeeded = 100;

bool CodingPlays(uint32_t format) { return (format & kVYSoundCodingMask) <= kVYSoundCodingRawLE; }

// The reader fields a scan saves and puts back.
struct ReaderState {
    uint8_t* data;
    int32_t position, tagStart, tagEnd, tagCode, bitCount;
    uint32_t bitBuffer;
    explicit ReaderState(const SParser& p)
        : data(p.data), position(p.position), tagStart(p.tagStart), tagEnd(p.tagEnd), tagCode(p.tagCode),
          bitCount(p.bitCount), bitBuffer(p.bitBuffer) {}
    // Needed on each way out of the scan, or the timeline would go on parsing from wherever the
    // sound had got to. The scan's own progress lives in streamPosition, which is not part of this
    // state.
    void Restore(SParser& p) const {
        p.data = data;
        p.position = position;
        p.tagStart = tagStart;
        p.tagEnd = tagEnd;
        p.tagCode = tagCode;
        p.bitCount = bitCount;
        p.bitBuffer = bitBuffer;
    }
};

CSoundMix* MixerOf(ScriptThread* t) { return t->player ? t->player->soundMix : nullptr; }

}  // namespace

int ScriptStreamProc(CSoundChannel* channel) {
    return channel && channel->streamTimeline ? channel->streamTimeline->DoSoundFrame() : 0;
}

// The stream's scan may run this before the timeline reaches the same tag. The second time
// CreateCharacter gives null for the existing id, and the first entry stays.
void ScriptThread::DefineSound() {
    if (!movie) return;
    const uint16_t id = GetWord();
    SCharacter* ch = movie->CreateCharacter(id);
    if (!ch) return;
    ch->type = kVYCharKindSound;
    ch->tagCode = static_cast<uint8_t>(tagCode);
    ch->dataEnd = data + tagEnd;
    CSound& s = ch->sound;
    s.format = GetByte();
    s.sampleCount = static_cast<int32_t>(GetDWord());
    switch (s.format & kVYSoundCodingMask) {
        case kVYSoundCodingRaw:
        case kVYSoundCodingADPCM:
        case kVYSoundCodingRawLE:
            s.seekSamples = 0;
            break;
        case kVYSoundCodingMP3:
            s.seekSamples = GetWord();
            break;
        default:
            // An entry whose coding cannot be handled is taken out again, so the id does not stay
            // behind as a half-filled sound.
            movie->FreeCharacter(id);
            return;
    }
    s.SetSamples(data + position);
    ch->data = data + position;
    // Measured after the header has been read: a raw sound in a 1,007-byte tag body has 1,000
    // bytes of samples (2 for the id, 1 for the format, 4 for the count), an MP3 one 998.
    s.dataLength = tagEnd - position;
}

void ScriptThread::SoundStreamHead() {
    streamPlaybackFormat = GetByte();
    streamSound.Init();
    streamSound.format = GetByte();
    streamSound.sampleCount = GetWord();
    if ((streamSound.format & kVYSoundCodingMask) == kVYSoundCodingMP3) streamSound.seekSamples = GetWord();
}

void ScriptThread::SoundStreamBlock() {
    CSoundMix* mix = MixerOf(this);
    if (!playing || (player && !player->running) || !CodingPlays(streamSound.format) || !mix) return;
    std::lock_guard<std::recursive_mutex> l(mix->lock);
    auto* ch = EngineNew<CSoundChannel>();
    if (!ch) return;
    ++ch->refCount;  // the timeline's
    ch->sound = &streamSound;
    // The stream's clock starts where the timeline stands: frame 30 at 3,675 samples a frame gives
    // 110,250. The product is taken in 64 bits and clamped, since a late frame times a large count
    // can pass INT32_MAX.
    const int64_t start = currentFrame > 0 ? static_cast<int64_t>(currentFrame) * streamSound.sampleCount : 0;
    ch->framesPlayed = static_cast<int32_t>(std::clamp<int64_t>(start, 0, INT32_MAX));
    ch->fetchProc = ScriptStreamProc;
    ch->streamTimeline = this;
    streamEnded = 0;
    streamFrame = currentFrame;
    // The scan begins at this block's own header, short or long.
    streamPosition = tagStart;
    ch->xformTimeline = this;
    streamChannel = ch;
    // Last, because once the channel is in the mixer its callback may run, and that needs the
    // sound, the procedure, the timeline and the scan position in place.
    mix->AddSound(ch);
}

void ScriptThread::StopStream() {
    if (streamChannel) {
        CSoundChannel* ch = streamChannel;
        // A channel out of every mixer is out of the callback's reach: no lock is needed.
        CSoundMix* mix = ch->mixer;
        if (mix) {
            std::lock_guard<std::recursive_mutex> l(mix->lock);
            streamChannel = nullptr;
            ch->Stop();
            CSoundChannel::Release(ch);
        } else {
            streamChannel = nullptr;
            CSoundChannel::Release(ch);
        }
    }
    // Only the movie's main timeline goes back to waiting for its buffer; a sprite's next stream
    // may start at once.
    streamBuffering = movie == this ? 1 : 0;
}

// Returns 1 when the scan passed a frame or the end tag, and also when tags ran out with the whole
// movie loaded. It returns 0 when there is nothing to play yet or the stream had already ended.
int ScriptThread::DoSoundFrame() {
    if (streamEnded) return 0;
    if (streamBuffering) {
        const int32_t delay = movie ? movie->frameDelay : 0;
        const int64_t bufferTime = player ? player->soundBufferTime : kDefaultBufferTime;
        // The buffer time turned into frames: 5 seconds at a delay of 83 ms is 60, so a stream at
        // frame 10 waits until 70 frames are loaded.
        const int64_t needed = delay > 0 ? bufferTime * 1000 / delay : kNoDelayNeeded;
        const int64_t loaded = movie ? movie->framesLoaded : 0;
        if (streamFrame + needed > loaded) return 0;
        streamBuffering = 0;
    }
    const ReaderState saved(*this);
    position = streamPosition;
    for (;;) {
        const int code = GetTag(dataLength);
        // streamPosition still points just after the last tag that was read, so a later call tries
        // again from there once the buffer has refilled.
        if (code < 0) {
            saved.Restore(*this);
            streamBuffering = 1;
            return movie && movie->scriptLength >= 0 && movie->dataLength >= movie->scriptLength ? 1 : 0;
        }
        streamPosition = tagEnd;
        switch (code) {
            case kTagEnd:
                streamEnded = 1;
                saved.Restore(*this);
                return 1;
            case kTagShowFrame:
                ++streamFrame;
                saved.Restore(*this);
                return 1;
            case kTagDefineSound:
                // Run during the scan, so that a start tag met later in the same scan finds its
                // sound in the dictionary.
                DefineSound();
                break;
            case kTagStartSound:
                StartSound(-1, 0, 0);
                break;
            case kTagSoundStreamBlock: {
                CSoundChannel* ch = streamChannel;
                if (!ch) break;
                const bool mp3 = (streamSound.format & kVYSoundCodingMask) == kVYSoundCodingMP3;
                if (mp3) {
                    ch->blockLeft = GetWord();
                    // Signed on purpose: AdjustMp3Streaming treats a negative value as a case of
                    // its own.
                    ch->pendingSilence = static_cast<int16_t>(GetWord());
                    ch->pendingFlag = 1;
                } else {
                    ch->blockLeft = streamSound.sampleCount;
                }
                // The channel's sound is streamSound itself, so pointing it at this block is what
                // hands the channel its new data.
                streamSound.samples = data + position;
                streamSound.dataLength = tagEnd - position;
                if (!ch->decomp) {
                    ch->position = 0;
                } else {
                    const int32_t seek = streamSound.seekSamples;
                    // Setup must not see the head's seek count; the skip for this block is left to
                    // AdjustMp3Streaming, which has to run after Setup because it decompresses
                    // from the new block.
                    streamSound.seekSamples = 0;
                    ch->decomp->Setup(&streamSound, streamResync);
                    streamSound.seekSamples = seek;
                    if (mp3) AdjustMp3Streaming();
                }
                break;
            }
            default:
                break;
        }
        position = tagEnd;
    }
}

// Drops the leading samples of a block when a skip is pending. With 1,152 samples and a seek of
// 200, 200 are decompressed without an output buffer and blockLeft becomes 952. A block without
// samples leaves the skip pending for the next one.
void ScriptThread::AdjustMp3Streaming() {
    CSoundChannel* ch = streamChannel;
    if (!ch) return;
    const int32_t c = ch->blockLeft;
    const int32_t s = ch->pendingSilence;
    if (streamResync) {
        streamResync = 0;
        if (c <= 0 && s >= 0) return;
        streamSkipPending = 1;
    }
    if (streamSkipPending && c > 0) {
        streamSkipPending = 0;
        ch->blockLeft = c - s;
        if (ch->decomp) ch->decomp->Decompress(nullptr, s);
    }
    if (s < 0) streamSkipPending = 1;
}

// A tag of -1 means that the id and the sound info are read from the current tag; otherwise
// seconds and loops come from the caller, and values of zero or less leave the channel's defaults.
void ScriptThread::StartSound(int tag, double seconds, int loops) {
    CSoundMix* mix = MixerOf(this);
    if (!movie) return;
    const uint16_t id = tag == -1 ? GetWord() : static_cast<uint16_t>(tag);
    if (!mix) return;
    std::lock_guard<std::recursive_mutex> l(mix->lock);
    SCharacter* ch = movie->FindCharacter(id);
    if (!ch || ch->type != kVYCharKindSound) return;
    auto* chan = EngineNew<CSoundChannel>();
    if (!chan) return;
    chan->tag = reinterpret_cast<uintptr_t>(this);
    chan->xformTimeline = this;
    chan->sound = &ch->sound;
    chan->character = ch;
    // Held while the channel is set up and handed over, and dropped by the Release at the end.
    ++chan->refCount;
    if (tag == -1) {
        GetSoundInfo(chan);
    } else {
        if (seconds > 0) {
            const double in = seconds * kSampleRate44;
            // The in point counts 44,100 samples a second: 1.5 seconds is 66,150. The cap, reached
            // after about 48,695 seconds, keeps the cast within range.
            chan->inPoint = in >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(in);
        }
        if (loops > 0) chan->loops = loops;
    }
    mix->AddSound(chan);
    CSoundChannel::Release(chan);
}

}  // namespace flash
