// The sound decompressors: a sound's stored bytes turned into PCM frames in the sound's own rate,
// sample size and channel count, in any chunk size, or skipped without being produced.
//
// Reads stay within the sound's dataLength: frames asked for beyond the stored data are silence
// (0, or 128 for 8-bit samples) and the decompressor's position still advances as if they had been
// produced. Setup may be called again at any time to restart from the beginning.
#pragma once

#include <cstdint>

#include "flash/sound/sound.h"
#include "host/audio/mpga/mp3dec.h"

namespace flash {

class CSoundDecomp {
public:
    // Binds the sound and sets the kind's own state up (SetupSelf).
    virtual void Setup(CSound* snd, int reset);
    // Appends `frames` frames at dst in the sound's own format; with dst null they are skipped.
    virtual void Decompress(int16_t* dst, long frames);
    virtual ~CSoundDecomp();
    virtual void SetupSelf(CSound* snd, int reset);

    uint8_t* source = nullptr;
    CSound* sound = nullptr;
};

// Uncompressed samples: coding 0 as stored, coding 3 little-endian (16-bit samples given in this
// machine's order).
class CPCMDecomp : public CSoundDecomp {
public:
    void Decompress(int16_t* dst, long frames) override;
    void SetupSelf(CSound* snd, int reset) override;

    int32_t position = 0;   // frames delivered or skipped
    int32_t bytesPerFrame = 1;
    int32_t swapBytes = 0;
};

// The SWF ADPCM coding: a 2-bit code size, then blocks of 4096 frames, each a plain first frame
// (16-bit sample and 6-bit step index per channel) and 4095 codes per channel. The samples are
// 16-bit; a format byte that says 8-bit gets them as 8-bit unsigned ones (a byte a sample, as the
// caller sized its buffer).
class CAdpcmDecomp : public CSoundDecomp {
public:
    void Decompress(int16_t* dst, long frames) override;
    void SetupSelf(CSound* snd, int reset) override;

    int32_t stereo = 0;
    int32_t codeBits = 0;   // 2-5 once read, 0 before
    int32_t predicted[2] = {0, 0};
    int32_t stepIndex[2] = {0, 0};
    int32_t frameCounter = 0;
    uint32_t bitBuffer = 0;
    int32_t bitCount = 0;
    int64_t dataPosition = 0;  // next byte of source the accumulator takes

private:
    uint32_t ReadBits(int n);
    int64_t BitsLeft() const;
    void SkipBits(int64_t n);
    void DecodeFrames(int16_t* dst, long frames);
};

// MP3 through the host's decoder kit: one decoder opened at construction (none: silence).
class CFhMp3Decomp : public CSoundDecomp {
public:
    CFhMp3Decomp();
    ~CFhMp3Decomp() override;
    CFhMp3Decomp(const CFhMp3Decomp&) = delete;
    CFhMp3Decomp& operator=(const CFhMp3Decomp&) = delete;

    void Setup(CSound* snd, int reset) override;
    void Decompress(int16_t* dst, long frames) override;

    static constexpr int kBufferSize = 8192;

    int32_t dataPosition = 0;  // bytes of the sound's data handed to the decoder
    MP3DEC_HANDLE decoder = nullptr;
    uint8_t pcm[kBufferSize];
    int32_t pcmFill = 0;
    int32_t pcmRead = 0;
};

// The decompressor for a coding (the format byte with bits 0-3 clear): 0x00 and 0x30 PCM, 0x10
// ADPCM, 0x20 MP3; null for any other coding or when memory is short. The caller owns it.
CSoundDecomp* CreateDecompressor(int coding);

// The index tables of the ADPCM coding by code size (2-5 bits), the magnitude bits' entries.
extern const int kVYAdpcmIndexTable2[2];
extern const int kVYAdpcmIndexTable3[4];
extern const int kVYAdpcmIndexTable4[8];
extern const int kVYAdpcmIndexTable5[16];

}  // namespace flash
