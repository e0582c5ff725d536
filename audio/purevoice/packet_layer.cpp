#include "audio/purevoice/packet_layer.h"

#include <algorithm>
#include <cstring>

#include "host/core/status.h"

using namespace purevoice;

const UInt8 gPacketSizes[16] = {1, 4, 8, 17, 35, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};

namespace {

constexpr UInt32 kFullSlot = 35;
constexpr UInt32 kHalfSlot = 17;

constexpr PVFormatInfo kFormats[] = {
    {kPVFormatQclp, 0, 35, PVRateSetting::kLevel, 0, false},
    {kPVFormatQcls, 0, 35, PVRateSetting::kLevel, 3, false},
    {kPVFormatQclh, 0, 17, PVRateSetting::kLevel, 0, true},
    {kPVFormatQclf, kPVPackSlots, 35, PVRateSetting::kLevel, 0, false},
    {kPVFormatQclv, kPVPackSlots, 35, PVRateSetting::kLevel, 3, false},
    {kPVFormatFclp, kPVPackSlots, 35, PVRateSetting::kLocked, kModeFull, false},
    {kPVFormatQpkt, kPVPackSlots | kPVPackSwapped, 36, PVRateSetting::kLevel, 0, false},
    {kPVFormatHclp, kPVPackSlots | kPVPackHalf, 17, PVRateSetting::kLocked, kModeHalf, false},
    {kPVFormatHclf, kPVPackSlots | kPVPackHalf, 17, PVRateSetting::kLevel, 0, true},
};

struct RateRow {
    float target;
    float snr;
};
constexpr RateRow kLevels[5] = {{14.4f, 10.0f}, {12.2f, 10.0f}, {11.2f, 10.0f}, {9.0f, 10.0f}, {7.2f, 7.0f}};

void StoreSample16(UInt8* out, SInt16 v, bool little) {
    const auto u = static_cast<UInt16>(v);
    out[little ? 0 : 1] = static_cast<UInt8>(u & 0xFF);
    out[little ? 1 : 0] = static_cast<UInt8>(u >> 8);
}

SInt16 LoadSample16(const UInt8* in, bool little) {
    return static_cast<SInt16>(little ? (in[0] | (in[1] << 8)) : ((in[0] << 8) | in[1]));
}

}  // namespace

bool PVLookupFormat(OSType format, PVFormatInfo* info) {
    for (const PVFormatInfo& row : kFormats)
        if (row.format == format) {
            if (info) *info = row;
            return true;
        }
    if (format >= kPVFormatQcp0 && format <= kPVFormatQcpLast) {
        if (info)
            *info = {format, 0,    static_cast<UInt16>(format - kPVFormatQcp0), PVRateSetting::kUnchanged,
                     0,      false};
        return true;
    }
    return false;
}

// ---- VocoderData ----

UInt32 VocoderData::GetPacketLength(UInt32 rate) {
    return rate < 16 ? gPacketSizes[rate] : 0;
}

UInt32 VocoderData::GetFixedPacketLength(UInt32 mode) {
    if (!(mode & kPVPackSlots)) return 0;
    return ((mode & kPVPackHalf) ? kHalfSlot : kFullSlot) + ((mode & kPVPackSwapped) ? 1 : 0);
}

void VocoderData::SetRate(short level) {
    if (level < 0 || level > 4) return;
    control_.rate_reduction = level;
    control_.min_mode = kModeEighth;
    control_.max_mode = kModeFull;
    control_.target_rate = kLevels[level].target;
    control_.snr_target = kLevels[level].snr;
}

void VocoderData::LockRate(short rate) {
    if (rate != kModeHalf && rate != kModeFull) return;
    control_.min_mode = control_.max_mode = rate;
    control_.rate_reduction = 0;
    control_.target_rate = rate == kModeHalf ? 7.2f : 14.4f;
    control_.snr_target = rate == kModeHalf ? 7.0f : 10.0f;
}

void VocoderData::InitVocoder() {
    const CODEC_CONTROL kept = control_;
    control_ = DefaultControl();
    if (keepSettings_) {
        control_.min_mode = kept.min_mode;
        control_.max_mode = kept.max_mode;
        control_.target_rate = kept.target_rate;
        control_.snr_target = kept.snr_target;
        control_.rate_reduction = kept.rate_reduction;
        keepSettings_ = 0;
    }
    packet_ = PACKET{};
    std::memset(speech_, 0, sizeof speech_);
    initState_ = 1;
}

const UInt8* VocoderData::FindPacketBoundary(const UInt8* buffer, SInt32* bytes, SInt32* packets) {
    if (!buffer || !bytes || !packets || *bytes <= 0) return nullptr;
    const SInt32 length = *bytes;
    const SInt32 wanted = *packets;
    const UInt8* end = buffer + length;
    const SInt32 candidates = std::min<SInt32>(length, kFullSlot);
    for (SInt32 c = 0; c < candidates; ++c) {
        const UInt8* start = buffer + c;
        SInt32 counted = 0, total = 0;
        bool ended = false;
        if (wanted <= 0) {
            ended = true;
        } else if (GetPacketLength(*start) != 0) {
            const UInt8* p = start;
            for (;;) {
                const UInt32 size = GetPacketLength(*p);
                if (*p == kModeBlank && end - p <= 30) {
                    ended = true;
                    break;
                }
                if (static_cast<SInt64>(size) > end - p) {
                    ended = true;
                    break;
                }
                ++counted;
                total += static_cast<SInt32>(size);
                p += size;
                if (counted == wanted || p == end) {
                    ended = true;
                    break;
                }
                if (GetPacketLength(*p) == 0) break;  // broken chain: the next candidate
            }
        }
        if (!ended) continue;
        if (counted == 0) {
            if (*start == kModeBlank) return nullptr;
            *packets = 0;
            *bytes = static_cast<SInt32>(GetPacketLength(*start));
            return start;
        }
        *packets = counted;
        *bytes = total;
        return start;
    }
    return nullptr;
}

// ---- DecoderData ----

DecoderData::DecoderData() {
    InitVocoder();
}

DecoderData::~DecoderData() {
    if (initState_ == 2) free_encoder_and_decoder(nullptr, &mem_);
}

void DecoderData::ReInit() {
    if (initState_ == 2) free_encoder_and_decoder(nullptr, &mem_);
    mem_ = DECODER_MEM{};
    initState_ = 0;
    InitVocoder();
}

VYStatus DecoderData::InitNow() {
    if (initState_ != 1) return kErrNone;
    mem_ = DECODER_MEM{};
    if (int err = initialize_encoder_and_decoder(nullptr, &mem_, &control_)) return static_cast<VYStatus>(err);
    initState_ = 2;
    return kErrNone;
}

UInt32 DecoderData::StuffPacket(const UInt8* packet, UInt32 mode, size_t available) {
    const UInt32 fixed = GetFixedPacketLength(mode);
    std::memset(packet_.packed, 0, sizeof packet_.packed);
    const UInt32 size = available ? GetPacketLength(packet[0]) : 0;
    if (size == 0) {
        packet_.packed[0] = kModeErasure;
        return (mode & kPVPackSlots) ? fixed : 1;
    }
    packet_.packed[0] = packet[0];
    const bool swapped = (mode & kPVPackSlots) && (mode & kPVPackSwapped);
    UInt32 length = size - 1;
    const UInt8* data = packet + (swapped ? 2 : 1);
    const size_t skip = swapped ? 2 : 1;
    if (swapped && size % 2 == 0) length = size;
    const size_t readable = available > skip ? available - skip : 0;
    std::memcpy(packet_.packed + 1, data, std::min<size_t>(length, readable));
    if (swapped)
        for (UInt32 i = 0; i + 1 < length; i += 2)
            std::swap(packet_.packed[1 + i], packet_.packed[2 + i]);
    return (mode & kPVPackSlots) ? fixed : size;
}

VYStatus DecoderData::DecodePacket() {
    if (GetPacketLength(packet_.packed[0]) == 0) packet_.packed[0] = kModeErasure;
    if (VYStatus err = InitNow()) return err;
    decoder(speech_, &packet_, &control_, &mem_);
    return kErrNone;
}

UInt32 DecoderData::UnstuffSpeech(UInt8* out, UInt32 flags) const {
    const bool eight = flags & kPVSpeech8Bit;
    const bool stereo = flags & kPVSpeechStereo;
    const bool little = flags & kPVSpeechLittleEndian;
    UInt8* o = out;
    for (int i = 0; i < kFrameSize; ++i) {
        const float x = speech_[i];
        if (eight) {
            UInt8 v;
            if (x <= -8192.0f)
                v = 0x80;
            else if (x >= 8191.0f)
                v = 0x7F;
            else
                v = static_cast<UInt8>(static_cast<int>(x) >> 6);
            if (flags & kPVSpeechUnsigned) v ^= 0x80;
            *o++ = v;
            if (stereo) *o++ = v;
        } else {
            SInt16 v;
            if (x <= -8192.0f)
                v = -32768;
            else if (x >= 8191.0f)
                v = 32764;
            else
                v = static_cast<SInt16>(static_cast<int>(x) * 4);
            StoreSample16(o, v, little);
            o += 2;
            if (stereo) {
                StoreSample16(o, v, little);
                o += 2;
            }
        }
    }
    return static_cast<UInt32>(o - out);
}

// ---- EncoderData ----

EncoderData::EncoderData() {
    InitVocoder();
}

EncoderData::~EncoderData() {
    if (initState_ == 2) free_encoder_and_decoder(&mem_, nullptr);
}

void EncoderData::SetRate(short level) {
    VocoderData::SetRate(level);
    keepSettings_ = 1;
    ReInit();
}

void EncoderData::LockRate(short rate) {
    VocoderData::LockRate(rate);
    keepSettings_ = 1;
    ReInit();
}

void EncoderData::ReInit() {
    if (initState_ == 2) free_encoder_and_decoder(&mem_, nullptr);
    mem_ = ENCODER_MEM{};
    std::memset(input_, 0, sizeof input_);
    initState_ = 0;
    InitVocoder();
}

VYStatus EncoderData::InitNow() {
    if (initState_ != 1) return kErrNone;
    mem_ = ENCODER_MEM{};
    if (int err = initialize_encoder_and_decoder(&mem_, nullptr, &control_)) return static_cast<VYStatus>(err);
    initState_ = 2;
    return kErrNone;
}

UInt32 EncoderData::StuffSpeech(const UInt8* in, UInt32 flags) {
    const bool eight = flags & kPVSpeech8Bit;
    const bool stereo = flags & kPVSpeechStereo;
    const bool little = flags & kPVSpeechLittleEndian;
    const bool ahead = flags & kPVSpeechLookAhead;
    const int count = ahead ? kLookahead : kFrameSize;
    float* to = input_ + (ahead ? 0 : kLookahead);
    const UInt8* p = in;
    for (int i = 0; i < count; ++i) {
        if (eight) {
            auto take = [&] {
                UInt8 b = *p++;
                if (flags & kPVSpeechUnsigned) b ^= 0x80;
                return static_cast<int>(static_cast<SInt8>(b));
            };
            const int l = take();
            to[i] = static_cast<float>(stereo ? (l + take()) * 32 : l * 64);
        } else {
            int s = LoadSample16(p, little);
            p += 2;
            if (stereo) {
                s = (s + LoadSample16(p, little)) / 2;
                p += 2;
            }
            to[i] = static_cast<float>(s / 4);
        }
    }
    return static_cast<UInt32>(p - in);
}

VYStatus EncoderData::EncodePacket() {
    if (VYStatus err = InitNow()) return err;
    encoder(input_, &packet_, &control_, &mem_, speech_);
    ++mem_.frame_count;
    std::memmove(input_, input_ + kFrameSize, sizeof(float) * kLookahead);
    return kErrNone;
}

UInt32 EncoderData::UnstuffPacket(UInt8* out, UInt32 mode) const {
    const UInt32 size = GetPacketLength(packet_.packed[0]);
    if (size == 0) return 0;
    UInt8* o = out;
    *o++ = packet_.packed[0];
    if ((mode & kPVPackSlots) && (mode & kPVPackSwapped)) {
        *o++ = 0;
        const UInt32 length = size % 2 == 0 ? size : size - 1;
        UInt8 data[1 + kDataBytes + 1] = {};
        std::memcpy(data, packet_.packed + 1, size - 1);
        for (UInt32 i = 0; i + 1 < length; i += 2) {
            *o++ = data[i + 1];
            *o++ = data[i];
        }
    } else {
        std::memcpy(o, packet_.packed + 1, size - 1);
        o += size - 1;
    }
    if (mode & kPVPackSlots) {
        const UInt32 fixed = GetFixedPacketLength(mode);
        while (static_cast<UInt32>(o - out) < fixed)
            *o++ = 0;
        return fixed;
    }
    return static_cast<UInt32>(o - out);
}
