// The PureVoice packet layer: the packet sizes of each rate byte, the stored packings, the
// compressed formats every PureVoice component shares, and the classes that own one codec
// instance and move packets and speech between the stored forms and the codec core.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/purevoice/core/codec.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

// Bytes of a stored packet by its rate byte, the rate byte included (0: no such packet).
extern const UInt8 gPacketSizes[16];

// Packing modes (bit set).
inline constexpr UInt32 kPVPackSlots = 1;    // every packet in a slot of fixed size
inline constexpr UInt32 kPVPackSwapped = 2;  // one more byte: a pad byte, then swapped 16-bit words
inline constexpr UInt32 kPVPackHalf = 4;     // half-rate slots

inline constexpr OSType kPVFormatQclp = FourCC("Qclp");
inline constexpr OSType kPVFormatQcls = FourCC("Qcls");
inline constexpr OSType kPVFormatQclh = FourCC("Qclh");
inline constexpr OSType kPVFormatQclf = FourCC("Qclf");
inline constexpr OSType kPVFormatQclv = FourCC("Qclv");
inline constexpr OSType kPVFormatFclp = FourCC("Fclp");
inline constexpr OSType kPVFormatQpkt = FourCC("Qpkt");
inline constexpr OSType kPVFormatHclp = FourCC("Hclp");
inline constexpr OSType kPVFormatHclf = FourCC("Hclf");
inline constexpr OSType kPVFormatQcp0 = FourCC("Qcp0");         // 'Qcp0' + n: back-to-back, n bytes reported
inline constexpr OSType kPVFormatQcpLast = kPVFormatQcp0 + 35;  // 'QcpS'

// How the encoder is set for a format.
enum class PVRateSetting : UInt8 {
    kUnchanged,
    kLevel,   // variable rate at a rate level (SetRate)
    kLocked,  // locked at one rate (LockRate)
};

struct PVFormatInfo {
    OSType format;
    UInt32 packingMode;     // what the decompressor reads
    UInt16 bytesPerPacket;  // what both report
    PVRateSetting setting;
    SInt16 rate;           // the level, or the locked rate
    bool halfRateCeiling;  // maximum mode 3 after the rate setting
};

// The format's row, or false when the value is not a PureVoice format.
bool PVLookupFormat(OSType format, PVFormatInfo* info);
inline bool PVIsFormat(OSType format) {
    return PVLookupFormat(format, nullptr);
}

// The formats the components list ('cmav'), in their order.
inline constexpr OSType kPVListedFormats[9] = {kPVFormatFclp, kPVFormatQclf, kPVFormatQclv,
                                               kPVFormatHclp, kPVFormatHclf, kPVFormatQclp,
                                               kPVFormatQcls, kPVFormatQclh, kPVFormatQpkt};

// UnstuffSpeech and StuffSpeech flags.
inline constexpr UInt32 kPVSpeech8Bit = 1;
inline constexpr UInt32 kPVSpeechUnsigned = 2;
inline constexpr UInt32 kPVSpeechStereo = 4;
inline constexpr UInt32 kPVSpeechLookAhead = 8;
inline constexpr UInt32 kPVSpeechLittleEndian = 16;

class VocoderData {
  public:
    VocoderData() = default;
    VocoderData(const VocoderData&) = delete;
    VocoderData& operator=(const VocoderData&) = delete;
    virtual ~VocoderData() = default;

    virtual void SetRate(short level);
    virtual void LockRate(short rate);
    virtual void ReInit() = 0;
    virtual VYStatus InitNow() = 0;

    static UInt32 GetPacketLength(UInt32 rate);
    static UInt32 GetFixedPacketLength(UInt32 mode);
    // Finds whole packets of a variable packing in bytes at buffer. On entry *bytes is the
    // buffer's length and *packets the count wanted; on success the start of the first packet
    // is returned, with the packets found and the bytes they take. Null when there is none.
    static const UInt8* FindPacketBoundary(const UInt8* buffer, SInt32* bytes, SInt32* packets);

    const purevoice::CODEC_CONTROL& Control() const { return control_; }
    purevoice::CODEC_CONTROL& Control() { return control_; }
    SInt16 State() const { return initState_; }
    const purevoice::PACKET& Packet() const { return packet_; }
    const float* Speech() const { return speech_; }
    float* Speech() { return speech_; }

  protected:
    void InitVocoder();  // the settings and cleared records; state 1

    purevoice::CODEC_CONTROL control_{};
    purevoice::PACKET packet_{};
    float speech_[purevoice::kFrameSize]{};
    UInt8 keepSettings_ = 0;
    SInt16 initState_ = 0;  // 0 not set up, 1 set up, 2 codec initialised
};

class DecoderData final : public VocoderData {
  public:
    DecoderData();
    ~DecoderData() override;
    void ReInit() override;
    VYStatus InitNow() override;

    // Loads one stored packet; the bytes it occupies in the store. `available` bounds what is
    // read of the store (the packet's slot or its own length is never read past it).
    UInt32 StuffPacket(const UInt8* packet, UInt32 mode, size_t available);
    VYStatus DecodePacket();
    // The decoded frame as PCM; the bytes written (at most 640).
    UInt32 UnstuffSpeech(UInt8* out, UInt32 flags) const;

  private:
    purevoice::DECODER_MEM mem_{};
};

class EncoderData final : public VocoderData {
  public:
    EncoderData();
    ~EncoderData() override;
    void SetRate(short level) override;
    void LockRate(short rate) override;
    void ReInit() override;
    VYStatus InitNow() override;

    // 160 samples (60 with kPVSpeechLookAhead) of PCM into the input; the bytes consumed.
    UInt32 StuffSpeech(const UInt8* in, UInt32 flags);
    VYStatus EncodePacket();
    // The packet in the store packing; the bytes written (0 for a packet without a size).
    UInt32 UnstuffPacket(UInt8* out, UInt32 mode) const;
    // Limits the highest mode the rate decision may choose.
    void SetMaxMode(int mode) { control_.max_mode = mode; }
    SInt32 FrameCount() const { return mem_.frame_count; }
    const float* Input() const { return input_; }

  private:
    purevoice::ENCODER_MEM mem_{};
    float input_[purevoice::kInputSize]{};  // 60 look-ahead samples, then the 160 new ones
};
