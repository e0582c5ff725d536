// The audio of a raw DV stream frame: the frame layout of the 25 Mb/s DV frame (and DVCPRO50's two
// channels), the sample frames each frame carries (the frame-size sequences and the 301-frame extra
// sample of 44.1 kHz on 525/60), the audio shuffle of sample positions, the 16-bit to 12-bit
// nonlinear code of 32 kHz audio, blanked audio blocks and the AAUX source and source control packs.
// Plain records and frame pointers; nothing here knows of files, sources or converters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/types.h"

namespace dvexport {

inline constexpr OSType kFormatDV = FourCC("dv  ");
inline constexpr OSType kFormatDVCPRO = FourCC("dvp ");
inline constexpr OSType kFormatDVCPRO50 = FourCC("dvp5");

inline constexpr size_t kDIFBlockSize = 80;
inline constexpr size_t kDIFSequenceSize = 150 * kDIFBlockSize;  // 12000
inline constexpr size_t kAudioBlocksPerSequence = 9;
inline constexpr size_t kChannelSize52560 = 10 * kDIFSequenceSize;  // 120000
inline constexpr size_t kChannelSize62550 = 12 * kDIFSequenceSize;  // 144000

// The writer's time base: 29.97 frames a second exactly on 525/60, 25 on 625/50.
inline constexpr int32_t kTimeScale52560 = 2997;
inline constexpr int32_t kFrameDuration52560 = 100;
inline constexpr int32_t kTimeScale62550 = 600;
inline constexpr int32_t kFrameDuration62550 = 24;

// 44.1 kHz on 525/60: a frame takes one sample more each time the frame counter passes this.
inline constexpr uint32_t kExtraSampleFrames = 300;

// What the audio of a frame depends on.
struct AudioSettings {
    bool ntsc = true;            // 525/60, else 625/50
    OSType format = kFormatDV;   // 'dv  ', 'dvp ' or 'dvp5'
    uint32_t sampleRate = 48000; // 32000, 44100 or 48000
    bool locked = false;         // audio locked to video
};

inline size_t SequencesPerChannel(bool ntsc) { return ntsc ? 10 : 12; }
inline size_t ChannelSize(bool ntsc) { return ntsc ? kChannelSize52560 : kChannelSize62550; }
// The bytes of one frame: two channels back to back for 'dvp5'.
inline size_t FrameSize(bool ntsc, OSType format) {
    return ChannelSize(ntsc) * (format == kFormatDVCPRO50 ? 2 : 1);
}
// Byte of audio DIF block a (0 to 8) within its sequence.
inline constexpr size_t AudioBlockOffset(size_t a) { return (6 + 16 * a) * kDIFBlockSize; }

// The sample frames per DV frame, used in order and then from the start again.
struct FrameSizeSequence {
    uint32_t index = 0;  // next entry
    uint32_t count = 0;  // 1 to 15
    std::array<uint32_t, 15> entries{};
};

// The sequence for this rate, system and lock flag; false (the sequence left empty) for a rate
// other than 32000, 44100 or 48000.
bool FrameSizeSequenceFor(uint32_t sampleRate, bool ntsc, bool locked, FrameSizeSequence* out);

// The fewest sample frames a frame of this rate and system carries (the AAUX frame size's base);
// 0 for another rate.
uint32_t MinimumSamples(uint32_t sampleRate, bool ntsc);

// The next frame's sample count: the sequence's current entry (the index moves on cyclically),
// and at 44.1 kHz on 525/60 one more when the frame counter, increased for every frame, passes
// 300 (the counter then returns to 0).
uint32_t NextFrameSamples(const AudioSettings& settings, FrameSizeSequence* sequence, uint32_t* frameCounter);

// Byte offset in a channel of the left-channel sample n of a frame, by the audio shuffle; the
// tables below hold these for every n a frame may carry.
constexpr uint32_t ShuffleOffset(uint32_t n, bool ntsc, bool twelveBit) {
    const uint32_t s = ntsc ? 5 : 6;
    const uint32_t p = ntsc ? 45 : 54;
    const uint32_t w = twelveBit ? 3 : 2;
    const uint32_t sequence = (n / 3 + 2 * (n % 3)) % s;
    const uint32_t block = 3 * (n % 3) + (n % p) / (p / 3);
    return sequence * static_cast<uint32_t>(kDIFSequenceSize) +
           static_cast<uint32_t>(AudioBlockOffset(block)) + 8 + w * (n / p);
}
// Offset of the right-channel sample from the left one in the 16-bit modes: S sequences later.
inline constexpr uint32_t RightChannelDistance(bool ntsc) { return ntsc ? 60000 : 72000; }

template <size_t N>
constexpr std::array<uint32_t, N> MakeShuffleTable(bool ntsc, bool twelveBit) {
    std::array<uint32_t, N> t{};
    for (uint32_t n = 0; n < N; ++n) t[n] = ShuffleOffset(n, ntsc, twelveBit);
    return t;
}
inline constexpr auto kShuffleTable16Bit52560 = MakeShuffleTable<1620>(true, false);
inline constexpr auto kShuffleTable16Bit62550 = MakeShuffleTable<1944>(false, false);
inline constexpr auto kShuffleTable12Bit52560 = MakeShuffleTable<1080>(true, true);
inline constexpr auto kShuffleTable12Bit62550 = MakeShuffleTable<1296>(false, true);

// The 12-bit nonlinear value of a signed 16-bit sample (-2047 to 2047).
constexpr int16_t Audio16To12(int16_t sample) {
    auto positive = [](int32_t x) -> int32_t {
        if (x < 512) return x;
        int32_t s = 1;
        while (s < 6 && x >= (1 << (9 + s))) ++s;
        return 256 * (s + 1) + (x - (1 << (8 + s))) / (1 << s);
    };
    if (sample >= 0) return static_cast<int16_t>(positive(sample));
    const int32_t v = -(positive(-static_cast<int32_t>(sample) - 1) + 1);
    return static_cast<int16_t>(v < -2047 ? -2047 : v);
}

// The 12-bit two's complement code of every signed 16-bit sample, indexed by the sample's bits.
extern const std::array<uint16_t, 65536> kAudio16To12Table;

// Blanks the audio: bytes 3 to 79 of every audio DIF block of the first channel become 0xFF; for
// 'dvp5' each of these 80-byte blocks is copied to the same place in the second channel. `frame`
// holds FrameSize(settings.ntsc, settings.format) bytes.
void BlankAudio(uint8_t* frame, const AudioSettings& settings);

// Writes sample frame n (left, right signed 16-bit) at its shuffled place in the first channel:
// big-endian 16-bit values at 44.1 and 48 kHz (-32768 as -32767), three bytes of 12-bit codes at
// 32 kHz. n must be below the sample count of the frame's largest sequence entry.
void PlaceSample(uint8_t* frame, const AudioSettings& settings, uint32_t n, int16_t left, int16_t right);

// The AAUX source and source control packs of a frame carrying `samples` sample frames, written
// into every DIF sequence of the first channel.
void WriteAAUXPacks(uint8_t* frame, const AudioSettings& settings, uint32_t samples);

// 'dvp5': the block ID and pack (first 8 bytes) of every audio DIF block of the first channel
// go to the same block of the second channel, whose samples become silence.
void CopyAudioHeadersToSecondChannel(uint8_t* frame, const AudioSettings& settings);

// Converted sample frames not yet placed: 4 bytes each, left then right, signed 16-bit big-endian.
struct SampleAccumulator {
    std::vector<uint8_t> bytes;
    size_t next = 0;  // byte of the next sample frame to place

    bool Empty() const { return bytes.size() - next < 4; }
    void Clear() {
        bytes.clear();
        next = 0;
    }
    void Append(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

// Refills an accumulator (emptied first): kErrNone with nothing added means the sound has ended.
using RefillProc = std::function<VYStatus(SampleAccumulator*)>;

// Places one frame's share of sound: NextFrameSamples' count of sample frames from the accumulator,
// refilled whenever it runs dry. When a refill brings nothing the frame keeps the samples placed so
// far and gets no AAUX packs (`*complete` false); otherwise the packs are written, the 'dvp5'
// second channel gets their copies, and the frames left over move to the accumulator's start. A
// refill's failure is returned as it is. `*placed` counts the sample frames placed.
VYStatus PlaceFrameAudio(uint8_t* frame, const AudioSettings& settings, FrameSizeSequence* sequence,
                         uint32_t* frameCounter, SampleAccumulator* accumulator, const RefillProc& refill,
                         uint32_t* placed, bool* complete);

}  // namespace dvexport
