// The audio of a raw DV stream frame: frame-size sequences, sample placement, blanking and packs.
#include "export/formats/dv/dv_audio_frame.h"

#include <cstring>
#include <initializer_list>

#include "host/core/endian.h"
#include "host/core/status.h"

namespace dvexport {

namespace {

// Fills a DV frame's audio one sample frame at a time. PlaceFrameAudio drives the work:
// NextFrameSamples gives the count, PlaceSample scatters accumulator samples, WriteAAUXPacks
// describes them, and 'dvp5' then gets header copies in its second channel. The caller keeps the
// sequence, frame counter and accumulator from one frame to the next, since rate pattern and
// leftover samples run across frames. BlankAudio overwrites bytes 3 to 79 of the audio blocks,
// packs and samples included, so it has to run before placement.
constexpr std::array<uint16_t, 65536> MakeAudio16To12Table() {
    std::array<uint16_t, 65536> t{};
    for (int32_t i = 0; i < 65536; ++i) {
        const auto sample = static_cast<int16_t>(static_cast<uint16_t>(i));
        t[static_cast<size_t>(i)] = static_cast<uint16_t>(Audio16To12(sample) & 0xFFF);
    }
    return t;
}

// Writes entries without a bounds check, so a list may hold at most the 15 values that
// FrameSizeSequence has room for.
void SetSequence(FrameSizeSequence* out, std::initializer_list<uint32_t> entries) {
    out->index = 0;
    out->count = 0;
    for (uint32_t e : entries) out->entries[out->count++] = e;
}

bool IsSecondHalf(size_t sequence, bool ntsc) { return sequence >= SequencesPerChannel(ntsc) / 2; }

}  // namespace

const std::array<uint16_t, 65536> kAudio16To12Table = MakeAudio16To12Table();

bool FrameSizeSequenceFor(uint32_t sampleRate, bool ntsc, bool locked, FrameSizeSequence* out) {
    *out = FrameSizeSequence{};
    // Each pattern averages out to the rate over its length. Both 32 kHz 525/60 lists add up to
    // 16016 samples in 15 frames, and 1916 + 1924 equals 2 * 1920. The lock flag makes no
    // difference at 44.1 kHz or at 48 kHz on 525/60.
    switch (sampleRate) {
        case 32000:
            if (ntsc && !locked)
                SetSequence(out, {1067, 1068, 1068, 1070, 1068, 1068, 1067, 1068, 1067, 1068, 1068, 1066, 1067,
                                  1068, 1068});
            else if (ntsc)
                SetSequence(out, {1066, 1068, 1068, 1068, 1068, 1068, 1068, 1066, 1068, 1068, 1068, 1068, 1068,
                                  1068, 1068});
            else if (!locked)
                SetSequence(out, {1276, 1284});
            else
                SetSequence(out, {1280});
            return true;
        case 44100:
            if (ntsc)
                SetSequence(out, {1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471, 1472, 1471,
                                  1472, 1471});
            else
                SetSequence(out, {1764});
            return true;
        case 48000:
            if (ntsc)
                SetSequence(out, {1600, 1602, 1602, 1602, 1602});
            else if (!locked)
                SetSequence(out, {1916, 1924});
            else
                SetSequence(out, {1920});
            return true;
        default:
            return false;
    }
}

uint32_t MinimumSamples(uint32_t sampleRate, bool ntsc) {
    switch (sampleRate) {
        case 32000: return ntsc ? 1053 : 1264;
        case 44100: return ntsc ? 1452 : 1742;
        case 48000: return ntsc ? 1580 : 1896;
        default: return 0;
    }
}

uint32_t NextFrameSamples(const AudioSettings& settings, FrameSizeSequence* sequence, uint32_t* frameCounter) {
    if (sequence->count == 0) return 0;
    // Brings an index beyond the current pattern back to the start before it is used to read an
    // entry.
    if (sequence->index >= sequence->count) sequence->index = 0;
    uint32_t n = sequence->entries[sequence->index];
    sequence->index = (sequence->index + 1) % sequence->count;
    if (settings.sampleRate == 44100 && settings.ntsc) {
        // The increment comes before the test, so calls 1 to 300 only count and call 301 adds the
        // sample, turning 1471 into 1472 or 1472 into 1473.
        if (++*frameCounter > kExtraSampleFrames) {
            ++n;
            *frameCounter = 0;
        }
    }
    return n;
}

void BlankAudio(uint8_t* frame, const AudioSettings& settings) {
    const size_t sequences = SequencesPerChannel(settings.ntsc);
    const bool second = settings.format == kFormatDVCPRO50;
    const size_t channel = ChannelSize(settings.ntsc);
    for (size_t s = 0; s < sequences; ++s) {
        for (size_t a = 0; a < kAudioBlocksPerSequence; ++a) {
            uint8_t* block = frame + s * kDIFSequenceSize + AudioBlockOffset(a);
            // Bytes 0 to 2, the block ID, are left alone. They must already be in place for
            // 'dvp5', because the copy below takes the whole block, ID included.
            std::memset(block + 3, 0xFF, kDIFBlockSize - 3);
            if (second) std::memcpy(block + channel, block, kDIFBlockSize);
        }
    }
}

void PlaceSample(uint8_t* frame, const AudioSettings& settings, uint32_t n, int16_t left, int16_t right) {
    if (settings.sampleRate == 32000) {
        // At 32 kHz both channels share one three-byte group, and the table reaches only the first
        // half of the sequences. The second half keeps whatever blanking left there.
        const uint32_t at = settings.ntsc ? kShuffleTable12Bit52560[n] : kShuffleTable12Bit62550[n];
        const uint16_t l = kAudio16To12Table[static_cast<uint16_t>(left)];
        const uint16_t r = kAudio16To12Table[static_cast<uint16_t>(right)];
        frame[at] = static_cast<uint8_t>(l >> 4);
        frame[at + 1] = static_cast<uint8_t>(r >> 4);
        // The third byte holds the low four bits of both codes, left in the high half. With l =
        // 0x123 and r = 0xABC the three bytes are 12, AB, 3C.
        frame[at + 2] = static_cast<uint8_t>(((l & 0xF) << 4) | (r & 0xF));
        return;
    }
    // 0x8000 marks an error sample in the stream; the nearest value stands for it.
    if (left == -32768) left = -32767;
    if (right == -32768) right = -32767;
    // On 525/60, sample 0 lands at byte 488 and sample 1 at 28328: sequence 2, block 3, first byte
    // after the eight header bytes.
    const uint32_t at = settings.ntsc ? kShuffleTable16Bit52560[n] : kShuffleTable16Bit62550[n];
    StoreBES16(frame + at, left);
    StoreBES16(frame + at + RightChannelDistance(settings.ntsc), right);
}

void WriteAAUXPacks(uint8_t* frame, const AudioSettings& settings, uint32_t samples) {
    const bool ntsc = settings.ntsc;
    const bool is32k = settings.sampleRate == 32000;
    // Stores the count as its excess over the minimum: 1602 samples at 48 kHz on 525/60 give 0x40
    // + 22 = 0x56, and the unlocked flag below makes it 0xD6.
    const uint8_t frameSize =
        static_cast<uint8_t>((0x40 + (samples - MinimumSamples(settings.sampleRate, ntsc))) & 0xFF);
    uint8_t pc4 = 0xC0;
    if (settings.sampleRate == 44100) pc4 = 0xC8;
    if (is32k) pc4 = 0xD1;
    uint8_t controlPC3 = 0xA0;
    if (settings.format == kFormatDVCPRO || settings.format == kFormatDVCPRO50) controlPC3 = ntsc ? 0xF8 : 0xE4;
    for (size_t s = 0; s < SequencesPerChannel(ntsc); ++s) {
        uint8_t* sequence = frame + s * kDIFSequenceSize;
        const bool odd = (s & 1) != 0;
        // The packs take bytes 3 to 7 of an audio block, just before the samples. Odd sequences
        // use audio blocks 0 and 1, even ones blocks 3 and 4.
        uint8_t* source = sequence + (odd ? 483 : 4323);
        uint8_t* control = sequence + (odd ? 1763 : 5603);
        const bool secondHalf = IsSecondHalf(s, ntsc);
        source[0] = 0x50;
        source[1] = static_cast<uint8_t>(frameSize | (settings.locked ? 0x00 : 0x80));
        source[2] = is32k ? 0x30 : (secondHalf ? 0x01 : 0x00);
        source[3] = static_cast<uint8_t>((ntsc ? 0xC0 : 0xE0) | (settings.format == kFormatDVCPRO50 ? 0x02 : 0x00));
        source[4] = pc4;
        control[0] = 0x51;
        control[1] = 0x03;
        control[2] = (is32k && secondHalf) ? 0xFF : 0xCF;
        control[3] = controlPC3;
        control[4] = 0xFF;
    }
}

void CopyAudioHeadersToSecondChannel(uint8_t* frame, const AudioSettings& settings) {
    const size_t channel = ChannelSize(settings.ntsc);
    for (size_t s = 0; s < SequencesPerChannel(settings.ntsc); ++s) {
        for (size_t a = 0; a < kAudioBlocksPerSequence; ++a) {
            uint8_t* block = frame + s * kDIFSequenceSize + AudioBlockOffset(a);
            // Run this after WriteAAUXPacks, otherwise the second channel receives the header
            // bytes from before the packs were written.
            std::memcpy(block + channel, block, 8);
            std::memset(block + channel + 8, 0, kDIFBlockSize - 8);
        }
    }
}

VYStatus PlaceFrameAudio(uint8_t* frame, const AudioSettings& settings, FrameSizeSequence* sequence,
                         uint32_t* frameCounter, SampleAccumulator* accumulator, const RefillProc& refill,
                         uint32_t* placed, bool* complete) {
    *placed = 0;
    *complete = false;
    // Advances the pattern and counter before any sample is placed; a failed or empty refill does
    // not wind them back.
    const uint32_t count = NextFrameSamples(settings, sequence, frameCounter);
    for (uint32_t n = 0; n < count; ++n) {
        if (accumulator->Empty()) {
            // Drops up to three stray bytes that do not make a whole sample frame, so the refill
            // starts on a frame boundary.
            accumulator->Clear();
            if (VYStatus err = refill(accumulator)) return err;
            if (accumulator->Empty()) return kErrNone;  // the sound has ended inside this frame
        }
        // Looked up again for each sample because a refill can move the vector's storage.
        const uint8_t* s = accumulator->bytes.data() + accumulator->next;
        PlaceSample(frame, settings, n, LoadBES16(s), LoadBES16(s + 2));
        accumulator->next += 4;
        ++*placed;
    }
    WriteAAUXPacks(frame, settings, count);
    if (settings.format == kFormatDVCPRO50) CopyAudioHeadersToSecondChannel(frame, settings);
    // Removes consumed bytes once per frame rather than once per sample, which would shift the
    // remaining data each time.
    accumulator->bytes.erase(accumulator->bytes.begin(),
                             accumulator->bytes.begin() + static_cast<std::ptrdiff_t>(accumulator->next));
    accumulator->next = 0;
    *complete = true;
    return kErrNone;
}

}  // namespace dvexport
