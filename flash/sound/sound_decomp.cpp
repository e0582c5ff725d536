/*
 * Turns a sound's stored bytes into samples through one interface for raw, ADPCM and MP3 data.
 * CreateDecompressor picks the class for a coding, Setup binds it to a sound and returns to the
 * start of its data, and successive Decompress calls deliver the frames that follow. A null
 * destination skips frames instead of writing them. When the data runs out, the rest of the output
 * is filled with silence.
 */
#include "flash/sound/sound_decomp.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "audio/soundcomponents/adpcm_kernels.h"
#include "flash/core/engine_alloc.h"
#include "host/audio/mpga/mpeg_header.h"
#include "host/core/status.h"

namespace flash {

const int32_t kRateTable[4] = {5512, 11025, 22050, 44100};
const int kRateShiftTable[4] = {3, 2, 1, 0};

// Changes of the step index, one table per code width from 2 to 5 bits. The sign bit is removed
// before the lookup: small magnitudes lower the step, large ones raise it.
const int kVYAdpcmIndexTable2[2] = {-1, 2};
const int kVYAdpcmIndexTable3[4] = {-1, -1, 2, 4};
const int kVYAdpcmIndexTable4[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
const int kVYAdpcmIndexTable5[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};

namespace {

const int* const kIndexTables[4] = {kVYAdpcmIndexTable2, kVYAdpcmIndexTable3, kVYAdpcmIndexTable4,
                                    kVYAdpcmIndexTable5};

// Frames of a block: one plain frame and 4095 coded ones.
constexpr int kAdpcmBlockFrames = 4096;
// Scratch samples for frames skipped by decoding.
constexpr int kAdpcmScratchSamples = 1024;

int64_t StoredBytes(const CSound* snd, const uint8_t* source) {
    if (!snd || !source || snd->dataLength <= 0) return 0;
    return snd->dataLength;
}

void FillSilence(void* dst, int64_t bytes, uint32_t format) {
    if (bytes <= 0) return;
    std::memset(dst, (format & kVYSound16Bit) ? 0 : 128, static_cast<size_t>(bytes));
}

// by must not be negative, as only the upper end is held. Without the clamp a long skip could wrap
// the position to a negative one.
int32_t AdvanceClamped(int32_t at, int64_t by) {
    const int64_t v = static_cast<int64_t>(at) + by;
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

}  // namespace

// ---- The base ----

void CSoundDecomp::Setup(CSound* snd, int reset) {
    sound = snd;
    // source keeps this pointer, while StoredBytes reads dataLength afresh, so a sound given other
    // samples needs another Setup before decoding.
    source = snd ? snd->samples : nullptr;
    SetupSelf(snd, reset);
}

void CSoundDecomp::Decompress(int16_t*, long) {}

CSoundDecomp::~CSoundDecomp() = default;

void CSoundDecomp::SetupSelf(CSound*, int) {}

// ---- PCM ----

void CPCMDecomp::SetupSelf(CSound* snd, int) {
    position = 0;
    const uint32_t format = snd ? snd->format : 0;
    bytesPerFrame = SoundBytesPerFrame(format);
    // The mixer takes samples in this machine's order: little-endian ones are swapped only on a
    // big-endian machine.
    swapBytes = (format & kVYSoundCodingMask) == kVYSoundCodingRawLE && (format & kVYSound16Bit) &&
                std::endian::native == std::endian::big;
}

void CPCMDecomp::Decompress(int16_t* dst, long frames) {
    if (frames <= 0) return;
    // Counts whole frames: 10 bytes of 16-bit stereo are 2 frames, and the last 2 bytes go unread.
    const int64_t storedFrames = StoredBytes(sound, source) / bytesPerFrame;
    const int64_t left = std::max<int64_t>(0, storedFrames - position);
    const int64_t take = std::min<int64_t>(frames, left);
    if (dst) {
        uint8_t* out = reinterpret_cast<uint8_t*>(dst);
        const int64_t bytes = take * bytesPerFrame;
        if (bytes > 0) {
            const uint8_t* from = source + static_cast<int64_t>(position) * bytesPerFrame;
            if (swapBytes) {
                for (int64_t i = 0; i + 1 < bytes; i += 2) {
                    out[i] = from[i + 1];
                    out[i + 1] = from[i];
                }
            } else {
                std::memcpy(out, from, static_cast<size_t>(bytes));
            }
        }
        FillSilence(out + bytes, (frames - take) * bytesPerFrame, sound ? sound->format : 0);
    }
    // Moves by the frames asked for, not those found, so position can pass the end of the data;
    // left is therefore held at 0 above.
    position = AdvanceClamped(position, frames);
}

// ---- ADPCM ----

void CAdpcmDecomp::SetupSelf(CSound* snd, int) {
    stereo = snd && (snd->format & kVYSoundStereo) ? 1 : 0;
    // 0 marks the code width as not yet read; Decompress takes it from the data.
    codeBits = 0;
    frameCounter = 0;
    bitBuffer = 0;
    bitCount = 0;
    dataPosition = 0;
    predicted[0] = predicted[1] = 0;
    stepIndex[0] = stepIndex[1] = 0;
}

// Takes the next n bits, high bit first. From byte 0xB4 (10110100) with an empty buffer, n = 2
// gives 2 and leaves 6 bits. Past the data zero bytes come in, and dataPosition stops one beyond
// the stored length.
uint32_t CAdpcmDecomp::ReadBits(int n) {
    const int64_t stored = StoredBytes(sound, source);
    while (bitCount < n) {
        const uint32_t byte = dataPosition < stored ? source[dataPosition] : 0;
        if (dataPosition <= stored) ++dataPosition;
        bitBuffer = bitBuffer << 8 | byte;
        bitCount += 8;
    }
    bitCount -= n;
    return bitBuffer >> bitCount & ((1u << n) - 1);
}

int64_t CAdpcmDecomp::BitsLeft() const {
    const int64_t stored = StoredBytes(sound, source);
    return (stored - dataPosition) * 8 + bitCount;
}

// Uses up the buffered bits, then whole bytes, then the odd bits. With 3 bits buffered, a skip of
// 20 leaves 17: two bytes and one bit. A skip beyond the data ends with no bits left, which
// DecodeFrames turns into silence.
void CAdpcmDecomp::SkipBits(int64_t n) {
    if (n <= bitCount) {
        bitCount -= static_cast<int32_t>(n);
        return;
    }
    n -= bitCount;
    bitCount = 0;
    const int64_t stored = StoredBytes(sound, source);
    const int64_t bytes = n / 8;
    if (bytes >= stored - dataPosition) {
        dataPosition = stored;
        return;
    }
    dataPosition += bytes;
    if (n % 8) ReadBits(static_cast<int>(n % 8));
}

// dst must not be null and codeBits must be set. predicted, stepIndex and frameCounter carry over,
// so a run of frames may be split between calls anywhere.
void CAdpcmDecomp::DecodeFrames(int16_t* dst, long frames) {
    const int channels = stereo ? 2 : 1;
    const int bits = codeBits;
    const uint32_t signBit = 1u << (bits - 1);
    const int* indexTable = kIndexTables[bits - 2];
    for (long f = 0; f < frames; ++f) {
        frameCounter = static_cast<int32_t>(static_cast<uint32_t>(frameCounter) + 1);
        // The counter was raised first, so frames 1, 4097, 8193 and so on are plain. Wrapping
        // keeps the pattern, as 2^32 is a multiple of 4096.
        const bool plain = (static_cast<uint32_t>(frameCounter) % kAdpcmBlockFrames) == 1;
        // A plain frame has 16 sample bits and 6 step index bits per channel. Testing all channels
        // together keeps a stereo frame from being half read.
        if (BitsLeft() < static_cast<int64_t>(plain ? 22 : bits) * channels) {
            // The stored data ends here: the rest is silence, the count advancing as if decoded.
            std::fill(dst, dst + static_cast<int64_t>(frames - f) * channels, int16_t{0});
            frameCounter = static_cast<int32_t>(static_cast<uint32_t>(frameCounter) +
                                                static_cast<uint32_t>(frames - f - 1));
            // Drops leftover bits, so later calls do not read them as a frame.
            dataPosition = StoredBytes(sound, source);
            bitCount = 0;
            return;
        }
        if (plain) {
            for (int ch = 0; ch < channels; ++ch) {
                predicted[ch] = static_cast<int16_t>(ReadBits(16));
                stepIndex[ch] = static_cast<int32_t>(ReadBits(6));
                *dst++ = static_cast<int16_t>(predicted[ch]);
            }
            continue;
        }
        for (int ch = 0; ch < channels; ++ch) {
            const uint32_t code = ReadBits(bits);
            int32_t step = kIMAStepTable[stepIndex[ch]];
            int32_t diff = 0;
            // Magnitude bits, high to low, add step, step / 2, step / 4 and so on; the line after
            // the loop adds what remains of step. With 4-bit codes and step 16, code 5 (0101)
            // gives 16 + 4 + 2 = 22, and code 13, with the sign bit, -22.
            for (uint32_t mask = signBit >> 1; mask; mask >>= 1) {
                if (code & mask) diff += step;
                step >>= 1;
            }
            diff += step;
            if (code & signBit) diff = -diff;
            predicted[ch] = std::clamp(predicted[ch] + diff, -32768, 32767);
            // Sets the step for the channel's next code: 4-bit codes 5 and 13 both add 4. The
            // clamp keeps the lookup in kIMAStepTable in range.
            stepIndex[ch] = std::clamp(stepIndex[ch] + indexTable[code & (signBit - 1)], 0, 88);
            *dst++ = static_cast<int16_t>(predicted[ch]);
        }
    }
}

void CAdpcmDecomp::Decompress(int16_t* dst, long frames) {
    if (frames <= 0) return;
    // The first two bits of the data hold the width less 2, giving 2 to 5. They must be taken
    // before any frame, even when skipping.
    if (codeBits == 0) codeBits = static_cast<int32_t>(ReadBits(2)) + 2;
    const int channels = stereo ? 2 : 1;
    if (dst && sound && !(sound->format & kVYSound16Bit)) {
        // A format byte that says 8-bit samples: the caller's buffer holds a byte a sample, so the
        // decoded samples are handed over as 8-bit unsigned ones.
        uint8_t* out = reinterpret_cast<uint8_t*>(dst);
        int16_t scratch[kAdpcmScratchSamples];
        const long perStep = kAdpcmScratchSamples / channels;
        for (long left = frames; left > 0;) {
            const long n = std::min(left, perStep);
            DecodeFrames(scratch, n);
            // Keeps the high byte and makes it unsigned: -32768 gives 0, 0 gives 128, 32767 gives
            // 255.
            for (long i = 0; i < n * channels; ++i) *out++ = static_cast<uint8_t>((scratch[i] >> 8) + 128);
            left -= n;
        }
        return;
    }
    if (dst) {
        DecodeFrames(dst, frames);
        return;
    }
    const long blocks = frames / kAdpcmBlockFrames;
    // Any 4096 frames in a row hold exactly one plain frame, so their size is fixed: 4095 * 4 + 22
    // = 16402 bits for 4-bit mono. The counter must move by the same frames to stay in step with
    // the data.
    SkipBits(static_cast<int64_t>(blocks) * (4095 * codeBits + 22) * channels);
    frameCounter = static_cast<int32_t>(static_cast<uint32_t>(frameCounter) +
                                        static_cast<uint32_t>(blocks) * kAdpcmBlockFrames);
    long rest = frames % kAdpcmBlockFrames;
    int16_t scratch[kAdpcmScratchSamples];
    const long perStep = kAdpcmScratchSamples / channels;
    while (rest > 0) {
        const long n = std::min(rest, perStep);
        DecodeFrames(scratch, n);
        rest -= n;
    }
}

// ---- MP3 ----

CFhMp3Decomp::CFhMp3Decomp() {
    MP3DEC_HANDLE h = nullptr;
    if (mp3decOpen(&h, 0, 0, 0) == kErrNone) decoder = h;
}

CFhMp3Decomp::~CFhMp3Decomp() {
    if (decoder) mp3decClose(decoder);
}

// With reset 0 the decoder keeps its state, so one block of a stream can follow another;
// undelivered PCM is dropped either way. The discard of seekSamples comes last because it decodes
// from the fields set here.
void CFhMp3Decomp::Setup(CSound* snd, int reset) {
    sound = snd;
    source = snd ? snd->samples : nullptr;
    dataPosition = 0;
    pcmFill = 0;
    pcmRead = 0;
    if (reset && decoder) mp3decReset(decoder);
    if (snd && snd->seekSamples > 0) Decompress(nullptr, snd->seekSamples);
}

void CFhMp3Decomp::Decompress(int16_t* dst, long frames) {
    if (frames <= 0) return;
    const uint32_t format = sound ? sound->format : 0;
    const int bytesPerFrame = SoundBytesPerFrame(format);
    uint8_t* out = reinterpret_cast<uint8_t*>(dst);
    int64_t want = static_cast<int64_t>(frames) * bytesPerFrame;

    // Pays out bytes from pcm, which may hold the tail of a frame decoded by an earlier call. In a
    // skip it moves on without copying.
    auto deliver = [&]() {
        const int64_t n = std::min<int64_t>(want, pcmFill - pcmRead);
        if (n <= 0) return;
        if (out) {
            std::memcpy(out, pcm + pcmRead, static_cast<size_t>(n));
            out += n;
        }
        pcmRead += static_cast<int32_t>(n);
        want -= n;
        if (pcmRead >= pcmFill) pcmFill = pcmRead = 0;
    };

    deliver();
    if (!decoder) {
        if (out) std::memset(out, 0, static_cast<size_t>(want));
        return;
    }
    const int64_t stored = StoredBytes(sound, source);
    while (want > 0) {
        int produced = 0;
        const VYStatus status = mp3decDecode(decoder, pcm, kBufferSize, &produced);
        if (status == kErrNone || status == kMpgaInfoCrcError || status == kMpgaInfoNoMainData) {
            if (produced <= 0) {
                mp3decSetInputEof(decoder);
                break;
            }
            pcmFill = std::min(produced, kBufferSize);
            pcmRead = 0;
            deliver();
        } else if (status == kMpgaSyncSearched || status == kMpgaSyncNeedData) {
            if (!out) {
                // Whole frames are passed over by their headers while more than one frame beyond
                // the start's discard remains to skip. A header that does not parse, or that
                // gives no length (free format), ends the walk: those bytes go to the decoder.
                int64_t toSkip = want / bytesPerFrame;
                const int64_t partial = want % bytesPerFrame;
                while (stored - dataPosition >= 4) {
                    const uint8_t* p = source + dataPosition;
                    const unsigned long word = static_cast<unsigned long>(p[0]) << 24 |
                                               static_cast<unsigned long>(p[1]) << 16 |
                                               static_cast<unsigned long>(p[2]) << 8 | p[3];
                    CMpegHeader header;
                    if (!header.FromInt(word) || header.GetFrameLengthBytes() <= 0) break;
                    const int perFrame = header.GetSamplesPerFrame();
                    const int length = header.GetFrameLengthBytes();
                    // With 1152 samples a frame and seekSamples 0, a skip of 5000 passes four
                    // frames (3848, 2696, 1544, 392 left) and decodes the last 392. sound cannot
                    // be null here, as stored would then be 0.
                    if (toSkip <= static_cast<int64_t>(perFrame) + sound->seekSamples) break;
                    if (dataPosition + length > stored) break;
                    dataPosition += length;
                    toSkip -= perFrame;
                }
                want = toSkip * bytesPerFrame + partial;
            }
            int free = 0;
            if (mp3decGetInputFree(decoder, &free) != kErrNone || free <= 0) {
                mp3decSetInputEof(decoder);
                break;
            }
            const int64_t avail = stored - dataPosition;
            if (avail <= 0) {
                // All the stored data is in: the sync would hold a whole last frame back until a
                // next header confirms it (a stream block's last frame, heard a frame late after
                // a frame of silence). The input's end lets it decode now.
                mp3decSetInputEof(decoder);
                continue;
            }
            int taken = 0;
            const int give = static_cast<int>(std::min<int64_t>(avail, free));
            mp3decFill(decoder, source + dataPosition, give, &taken);
            // The decoder may take less than offered, so the position follows taken; if it takes
            // nothing, going on could loop without end.
            if (taken <= 0) break;
            dataPosition += taken;
        } else if (status == kMpgaSyncEof) {
            // After an earlier block's end, a stream's next block is still fed.
            int free = 0;
            const int64_t avail = stored - dataPosition;
            if (avail <= 0 || mp3decGetInputFree(decoder, &free) != kErrNone || free <= 0) break;
            int taken = 0;
            mp3decFill(decoder, source + dataPosition, static_cast<int>(std::min<int64_t>(avail, free)), &taken);
            if (taken <= 0) break;
            dataPosition += taken;
        } else if (status == kMpgaSyncLost) {
            mp3decSetInputEof(decoder);
            break;
        } else {
            // Any other status gives the decoder up. With decoder null, later calls deliver
            // silence and the destructor does not close it again.
            mp3decClose(decoder);
            decoder = nullptr;
            break;
        }
    }
    if (out && want > 0) std::memset(out, 0, static_cast<size_t>(want));
}

// coding is the masked format bits, unshifted: 0x10 for ADPCM. An unknown coding gives null. Call
// Setup on the result before the first Decompress.
CSoundDecomp* CreateDecompressor(int coding) {
    switch (coding) {
        case kVYSoundCodingRaw:
        case kVYSoundCodingRawLE:
            return EngineNew<CPCMDecomp>();
        case kVYSoundCodingADPCM:
            return EngineNew<CAdpcmDecomp>();
        case kVYSoundCodingMP3:
            return EngineNew<CFhMp3Decomp>();
        default:
            return nullptr;
    }
}

}  // namespace flash
