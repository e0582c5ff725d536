// MPEG audio frame headers (ISO/IEC 11172-3, 13818-3 and the MPEG-2.5 extension to 8, 11.025
// and 12 kHz): the 32 bits that start every frame, read big-endian.
//
//   bits 31-21 sync (all ones)          bits 11-10 sampling-frequency index
//   bits 20-19 version: 11 MPEG-1,      bit  9     padding
//              10 MPEG-2, 00 MPEG-2.5,  bit  8     private
//              01 reserved              bits 7-6   channel mode (3: one channel)
//   bits 18-17 layer: 01 III, 10 II,    bits 5-4   mode extension
//              11 I                     bit  3     copyright, bit 2 original
//   bit  16    protection (0: a CRC     bits 1-0   emphasis
//              word follows the header)
//   bits 15-12 bit-rate index
#pragma once

#include <cstdint>

enum class MpegVersion : uint8_t { kMpeg25 = 0, kReserved = 1, kMpeg2 = 2, kMpeg1 = 3 };

// Bits of two headers that must agree for them to belong to one stream: sync, version,
// layer and sampling frequency (bit rate, padding, mode and protection may change).
inline constexpr uint32_t kMpegStreamHeaderMask = 0xFFFE0C00;

class CMpegHeader {
  public:
    CMpegHeader() = default;

    // Parses the header bits and computes the frame's length. True when they are a header
    // the kit decodes: sync set, layer III, bit-rate index 1-14, sampling index 0-2 and not
    // the reserved version. The fields are filled either way; the length (and the rate or bit
    // rate a reserved index names) is 0 when the bits are no usable header of any layer.
    bool FromInt(unsigned long header);

    uint32_t GetRaw() const { return raw_; }
    MpegVersion GetVersion() const { return version_; }
    int GetLayer() const { return layer_; }  // 1, 2 or 3; 0 for the reserved code
    bool IsMpeg1() const { return version_ == MpegVersion::kMpeg1; }
    int GetBitrateIndex() const { return bitrateIndex_; }
    int GetSampleRateIndex() const { return sampleRateIndex_; }
    long GetBitrate() const { return bitrate_; }  // bits per second
    long GetSampleRate() const { return sampleRate_; }
    int GetPadding() const { return padding_; }
    bool GetCrcPresent() const { return crcPresent_; }
    int GetMode() const { return mode_; }
    int GetModeExtension() const { return modeExtension_; }
    int GetChannels() const { return mode_ == 3 ? 1 : 2; }
    // Samples per channel: 384 (layer I), 1152 (layer II, layer III of MPEG-1), 576 (layer III
    // of MPEG-2 and 2.5); 0 without a layer.
    int GetSamplesPerFrame() const;
    long GetFrameLengthBits() const { return frameLengthBits_; }
    int GetFrameLengthBytes() const { return static_cast<int>(frameLengthBits_ / 8); }
    // Bytes of layer III side information after the header and its CRC word: 32 or 17 for
    // MPEG-1 (two channels or one), 17 or 9 for MPEG-2 and 2.5.
    int GetSideInfoSize() const;
    bool IsLayer3Usable() const { return usable_; }

  private:
    uint32_t raw_ = 0;
    MpegVersion version_ = MpegVersion::kReserved;
    int layer_ = 0;
    int bitrateIndex_ = 0;
    int sampleRateIndex_ = 3;
    long bitrate_ = 0;
    long sampleRate_ = 0;
    int padding_ = 0;
    bool crcPresent_ = false;
    int mode_ = 0;
    int modeExtension_ = 0;
    long frameLengthBits_ = 0;
    bool usable_ = false;
};

// The layer III test of the frame sync, without parsing the rest.
bool MpegHeaderIsUsableLayer3(uint32_t header);
// Sampling rate for a version and index (0 for the reserved ones).
long MpegSampleRate(MpegVersion version, int index);
// Layer III bit rate in kbit/s for a version and index (0 for the free and bad indices).
int MpegLayer3Kbps(MpegVersion version, int index);
