#include "media/sound/dv_audio.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

constexpr UInt32 kSequenceBytes = 12000;
constexpr UInt32 kBlockBytes = 80;
constexpr UInt32 kSequencesPerNTSCChannel = 10;
constexpr UInt32 kSequencesPerPALChannel = 12;
constexpr UInt8 kVAUXSourcePack = 0x60;
constexpr UInt8 kAAUXSourcePack = 0x50;
constexpr UInt8 kAAUXSourceControlPack = 0x51;
constexpr UInt8 kTimeCodePack = 0x13;
constexpr UInt8 kNoPack = 0xFF;
constexpr SInt16 kError16 = static_cast<SInt16>(0x8000);
constexpr SInt16 kError12 = -32705;  // what code 0x800 gives

void AssertionFailure(const char* what, const char* expression) {
    std::fprintf(stderr, "DVFrameAccess assertion failure: %s (%s)\n", what, expression);
}

// [rate][is525]: the fewest samples a frame holds; a frame holds this plus AF_SIZE.
constexpr UInt32 kBaseCount[3][2] = {{1264, 1053}, {1742, 1452}, {1896, 1580}};
constexpr UInt32 kPALCount[3] = {1280, 1764, 1920};

struct LockedTables {
    std::array<UInt32, 15> k32;
    std::array<UInt32, 100> k44;
    std::array<UInt32, 5> k48{1600, 1602, 1602, 1602, 1602};
    LockedTables() {
        for (UInt32 i = 0; i < 15; ++i)
            k32[i] = (i == 0 || i == 7) ? 1066 : 1068;
        for (UInt32 i = 0; i < 100; ++i)
            k44[i] = (i % 2 == 0 && i != 22 && i != 46 && i != 70) ? 1472 : 1471;
    }
};
const LockedTables kLocked;

// Byte offsets, from the frame's start, of sample n of the first half of the first DIF
// channel: the shuffle rule worked out once.
struct PackingTables {
    std::vector<UInt32> p16[2], p12[2];  // [is525]
    PackingTables() {
        for (int ntsc = 0; ntsc < 2; ++ntsc) {
            const UInt32 s = ntsc ? 5 : 6;
            Fill(p16[ntsc], s, 2, 9 * s * 36);
            Fill(p12[ntsc], s, 3, 9 * s * 24);
        }
    }
    static void Fill(std::vector<UInt32>& t, UInt32 s, UInt32 w, UInt32 n) {
        t.resize(n);
        for (UInt32 i = 0; i < n; ++i) {
            const UInt32 sequence = (i / 3 + 2 * (i % 3)) % s;
            const UInt32 section = 3 * (i % 3) + (i % (9 * s)) / (3 * s);
            const UInt32 byte = 8 + w * (i / (9 * s));
            t[i] = kSequenceBytes * sequence + kBlockBytes * (6 + 16 * section) + byte;
        }
    }
};
const PackingTables& Packing() {
    static const PackingTables tables;
    return tables;
}

UInt32 P(SInt32 y) {
    if (y < 512) return static_cast<UInt32>(y);
    if (y < 768) return static_cast<UInt32>((y - 256) * 2);
    if (y < 1024) return static_cast<UInt32>((y - 512) * 4);
    if (y < 1280) return static_cast<UInt32>((y - 768) * 8);
    if (y < 1536) return static_cast<UInt32>((y - 1024) * 16);
    if (y < 1792) return static_cast<UInt32>((y - 1280) * 32);
    return static_cast<UInt32>((y - 1536) * 64);
}

struct U12Table {
    SInt16 v[4096];
    U12Table() {
        for (SInt32 c = 0; c < 4096; ++c) {
            const SInt32 y = c < 2048 ? c : c - 4096;
            v[c] =
                static_cast<SInt16>(y >= 0 ? static_cast<SInt32>(P(y)) : -static_cast<SInt32>(P(-y - 1)) - 1);
        }
    }
};
const U12Table kAudioU12ToS16Table;

SInt16 Saturate(SInt32 v) {
    return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767));
}

UInt32 SequenceOffset(UInt32 sequence) {
    return kSequenceBytes * sequence;
}
UInt32 AudioPackOffset(UInt32 sequence, UInt32 section) {
    return SequenceOffset(sequence) + kBlockBytes * (6 + 16 * section) + 3;
}

UInt32 Bcd(UInt8 v, UInt8 tensMask) {
    return ((v >> 4) & tensMask) * 10 + (v & 0x0F);
}

}  // namespace

DVFrameMinder::DVFrameMinder() = default;

DVFrameMinder::DVFrameMinder(UInt8* frame, UInt32 length) {
    SetBufferAndLength(frame, length);
}

const UInt8* DVFrameMinder::Pack(size_t offset) const {
    if (frame_ == nullptr || offset > length_ || length_ - offset < 5) return nullptr;
    return frame_ + offset;
}

UInt32 DVFrameMinder::SetBufferAndLength(UInt8* frame, UInt32 length) {
    frame_ = frame;
    length_ = frame == nullptr ? 0 : length;
    kind_ = 0;
    frameNumber_ = 0xFFFFFFFF;
    const UInt32 size = Infer();
    if (length_ > size) length_ = size;
    return size;
}

UInt32 DVFrameMinder::Infer() {
    audioPresent_ = 0;
    const bool aptOne = length_ >= 8 && (LoadBE32(frame_ + 4) & 0x07070707) == 0x01010101;
    bool vaux = false;
    for (UInt32 seq = 0; seq < 10 && !vaux; ++seq) {
        const UInt8* p = Pack(SequenceOffset(seq) + ((seq & 1) ? 243 : 448));
        if (p == nullptr || p[0] != kVAUXSourcePack) continue;
        vaux = true;
        is525_ = (p[3] & 0x20) == 0;
        if (!aptOne) {
            kind_ = 0;
        } else {
            const UInt32 stype = p[3] & 0x1F;
            kind_ = (stype == 20 || stype == 21 || stype == 24) ? 3 : stype == 4 ? 2 : 1;
        }
    }
    const UInt8* aaux = nullptr;
    for (UInt32 seq = 0; seq < 10 && aaux == nullptr; ++seq) {
        const UInt8* p = Pack(AudioPackOffset(seq, (seq & 1) ? 0 : 3));
        if (p != nullptr && p[0] == kAAUXSourcePack) aaux = p;
    }
    if (aaux == nullptr) {
        if (!vaux) {
            kind_ = 0;
            is525_ = length_ >= 4 && (frame_[3] & 0x80) == 0;
        }
    } else {
        audioPresent_ = 1;
        if (!vaux) {
            is525_ = (aaux[3] & 0x20) == 0;
            const UInt32 stype = aaux[3] & 0x1F;
            kind_ = stype == 2 ? 2 : stype == 3 ? 3 : aptOne ? 1 : 0;
        }
        quantization_ = (aaux[4] & 0x01) ? 12 : 16;
        const UInt32 smp = (aaux[4] >> 3) & 0x07;
        if (smp > 2) {
            AssertionFailure("unknown sample rate", "false");
            audioPresent_ = 0;
            return 0;
        }
        rate_ = smp == 0 ? kDVSampleRate48k : smp == 1 ? kDVSampleRate44k : kDVSampleRate32k;
        count_ = kBaseCount[rate_][is525_ ? 1 : 0] + (aaux[1] & 0x3F);
        channels_ = quantization_ == 12 ? 4 : kind_ == 2 ? 4 : kind_ == 3 ? 8 : 2;
    }
    const UInt32 one = is525_ ? kDVBytesPerNTSCChannel : kDVBytesPerPALChannel;
    return kind_ == 2 ? 2 * one : kind_ == 3 ? 4 * one : one;
}

bool DVFrameMinder::GetAudioParameters(DVSampleRate* rate, UInt32* quantization, UInt32* channels,
                                       UInt32* count) const {
    if (!audioPresent_) return false;
    if (rate != nullptr) *rate = static_cast<DVSampleRate>(rate_);
    if (quantization != nullptr) *quantization = quantization_;
    if (channels != nullptr) *channels = channels_;
    if (count != nullptr) *count = count_;
    return true;
}

void DVFrameMinder::ExtractAudio(UInt8* dst, UInt32 quantization, UInt32 channels, UInt32 count) {
    const PackingTables& tables = Packing();
    const int ntsc = is525_ ? 1 : 0;
    const UInt32 h = is525_ ? 60000 : 72000;
    const UInt32 c1 = is525_ ? kDVBytesPerNTSCChannel : kDVBytesPerPALChannel;
    auto sample16 = [&](UInt32 offset, int channel) {
        const SInt16 v = LoadBES16(frame_ + offset);
        if (v != kError16) held_[channel] = v;
        return held_[channel];
    };
    if (quantization == 16) {
        const std::vector<UInt32>& table = tables.p16[ntsc];
        if (channels != 2 && channels != 4 && channels != 8)
            AssertionFailure("channel count is neither 2, 4 nor 8!",
                             "((channels == 2) || (channels == 4) || (channels == 8))");
        const UInt32 outs = channels < 4 ? 2 : channels < 8 ? 4 : 8;
        // A count past the frame's sample positions (an AF_SIZE too large for the system)
        // ends in silence.
        const UInt32 held = std::min<UInt32>(count, static_cast<UInt32>(table.size()));
        std::memset(dst + size_t{held} * 2 * outs, 0, size_t{count - held} * 2 * outs);
        for (UInt32 n = 0; n < held; ++n, dst += 2 * outs) {
            const UInt32 o = table[n];
            SInt16 out[8] = {};
            if (o + h + 2 <= length_) {
                out[0] = sample16(o, 0);
                out[1] = sample16(o + h, 1);
            }
            if (outs >= 4 && c1 + o + h + 2 <= length_) {
                out[2] = sample16(c1 + o, 2);
                out[3] = sample16(c1 + o + h, 3);
            }
            if (outs == 8 && 3 * c1 + o + h + 2 <= length_) {
                out[4] = sample16(2 * c1 + o, 4);
                out[5] = sample16(2 * c1 + o + h, 5);
                out[6] = sample16(3 * c1 + o, 6);
                out[7] = sample16(3 * c1 + o + h, 7);
            }
            for (UInt32 k = 0; k < outs; ++k)
                StoreBES16(dst + 2 * k, out[k]);
        }
        return;
    }
    const std::vector<UInt32>& table = tables.p12[ntsc];
    const UInt32 outs = channels <= 2 ? 2 : 4;
    const UInt32 held = std::min<UInt32>(count, static_cast<UInt32>(table.size()));
    std::memset(dst + size_t{held} * 2 * outs, 0, size_t{count - held} * 2 * outs);
    for (UInt32 n = 0; n < held; ++n, dst += 2 * outs) {
        const UInt32 o = table[n];
        SInt16 out[4] = {};
        if (o + h + 3 <= length_) {
            ExtractSamplesFrom12BitCombined(&held_[0], &held_[1], frame_ + o);
            ExtractSamplesFrom12BitCombined(&held_[2], &held_[3], frame_ + o + h);
            if (outs == 2) {
                out[0] = Saturate(held_[0] + held_[2]);
                out[1] = Saturate(held_[1] + held_[3]);
            } else {
                std::copy(held_, held_ + 4, out);
            }
        }
        for (UInt32 k = 0; k < outs; ++k)
            StoreBES16(dst + 2 * k, out[k]);
    }
}

UInt32 DVFrameMinder::GetMaxSampleFrames(DVSampleRate rate, bool is525) {
    if (rate < kDVSampleRate32k || rate > kDVSampleRate48k) {
        AssertionFailure("unreasonable sample rate", "false");
        return 0;
    }
    return kBaseCount[rate][is525 ? 1 : 0] + 63;
}

UInt32 DVFrameMinder::GetNumSampleFrames(DVSampleRate rate, bool is525, UInt32* position) {
    if (rate < kDVSampleRate32k || rate > kDVSampleRate48k) {
        AssertionFailure("unreasonable sample rate", "false");
        return 0;
    }
    if (!is525) return kPALCount[rate];
    const UInt32* table = rate == kDVSampleRate32k   ? kLocked.k32.data()
                          : rate == kDVSampleRate44k ? kLocked.k44.data()
                                                     : kLocked.k48.data();
    const UInt32 cycle = rate == kDVSampleRate32k ? 15 : rate == kDVSampleRate44k ? 100 : 5;
    const UInt32 at = *position % cycle;
    *position = (at + 1) % cycle;
    return table[at];
}

UInt32 DVFrameMinder::GetNumSampleFrames(DVSampleRate rate, UInt32* position) const {
    return GetNumSampleFrames(rate, is525_ != 0, position);
}

void DVFrameMinder::SetupAudioParameters(DVSampleRate rate, UInt32 quantization, UInt32 /*channels*/,
                                         UInt32 count) {
    UInt32 smp = 0, afSize = 0;
    if (rate < kDVSampleRate32k || rate > kDVSampleRate48k) {
        AssertionFailure("unreasonable sample rate", "false");
    } else {
        smp = rate == kDVSampleRate48k ? 0 : rate == kDVSampleRate44k ? 1 : 2;
        afSize = (count - kBaseCount[rate][is525_ ? 1 : 0]) % 256;
        if (afSize > 63) AssertionFailure("size modulo too big", "(afsize & 0x3f) == afsize");
    }
    const UInt32 perChannel = is525_ ? kSequencesPerNTSCChannel : kSequencesPerPALChannel;
    const UInt32 total = perChannel * (kind_ == 2 ? 2 : kind_ == 3 ? 4 : 1);
    for (UInt32 i = 0; i < total; ++i) {
        const bool even = (i & 1) == 0;
        if (Pack(AudioPackOffset(i, even ? 3 : 0)) != nullptr) {
            UInt8* p = frame_ + AudioPackOffset(i, even ? 3 : 0);
            p[0] = kAAUXSourcePack;
            p[1] = static_cast<UInt8>(0x40 | afSize);
            p[2] = quantization == 12
                       ? 0x30
                       : static_cast<UInt8>((kind_ >= 2 ? 0x10 : 0) | (i >= total / 2 ? 1 : 0));
            p[3] = static_cast<UInt8>((is525_ ? 0xC0 : 0xE0) + (kind_ == 2 ? 2 : kind_ == 3 ? 3 : 0));
            p[4] = static_cast<UInt8>(0xC0 | (smp << 3) | (quantization != 16 ? 1 : 0));
        }
        if (Pack(AudioPackOffset(i, even ? 4 : 1)) != nullptr) {
            UInt8* p = frame_ + AudioPackOffset(i, even ? 4 : 1);
            p[0] = kAAUXSourceControlPack;
            p[1] = kind_ >= 2 ? 0x3C : 0x03;
            p[2] = 207;
            p[3] = kind_ == 0 ? 0xA0 : is525_ ? 0xF8 : 0xE4;
            p[4] = 0xFF;
        }
    }
}

const UInt8* DVFrameMinder::FindFirstTimeCodePack() const {
    const UInt32 sequences = is525_ ? kSequencesPerNTSCChannel : kSequencesPerPALChannel;
    for (UInt32 seq = 0; seq < sequences; ++seq) {
        for (UInt32 block = 1; block <= 2; ++block) {
            const size_t payload = SequenceOffset(seq) + kBlockBytes * block + 3;
            const UInt8* first = Pack(payload + 3);
            if (first == nullptr || first[0] == kNoPack) continue;
            // Eight-byte sync blocks, their pack header at byte 3 of each, while the pack fits.
            for (size_t at = 3; at + 5 <= kBlockBytes - 3; at += 8) {
                const UInt8* p = Pack(payload + at);
                if (p == nullptr || p[0] == kNoPack) break;
                if (p[0] == kTimeCodePack) return p;
            }
        }
    }
    return nullptr;
}

UInt32 DVFrameMinder::GetFrameNumber() {
    if (frameNumber_ != 0xFFFFFFFF) return frameNumber_;
    const UInt8* p = FindFirstTimeCodePack();
    if (p == nullptr) {
        frameNumber_ = 0;
        return 0;
    }
    const UInt32 f = is525_ ? 30 : 25;
    const UInt32 frames = Bcd(p[1], 0x3), seconds = Bcd(p[2], 0x7), minutes = Bcd(p[3], 0x7),
                 hours = Bcd(p[4], 0x3);
    UInt32 n = frames + f * seconds + 60 * f * minutes + 3600 * f * hours;
    if ((p[1] & 0x40) != 0 && is525_) {
        // Drop-frame: two frame numbers skipped at the start of every minute but each tenth.
        const UInt32 m = 60 * hours + minutes;
        n -= 2 * (m - m / 10);
    }
    frameNumber_ = n;
    return n;
}

SInt16 DVFrameMinder::ConvertTo12Bit(SInt16 sample) {
    const SInt32 x = sample;
    SInt32 r;
    if (x >= -512 && x <= 511)
        r = x;
    else if (x >= 512 && x <= 1023)
        r = (x >> 1) + 256;
    else if (x >= 1024 && x <= 2047)
        r = (x >> 2) + 512;
    else if (x >= 2048 && x <= 4095)
        r = (x >> 3) + 768;
    else if (x >= 4096 && x <= 8191)
        r = (x >> 4) + 1024;
    else if (x >= 8192 && x <= 16383)
        r = (x >> 5) + 1280;
    else if (x >= 16384)
        r = (x >> 6) + 1536;
    else if (x >= -1024)
        r = (x >> 1) - 256;
    else if (x >= -2048)
        r = (x >> 2) - 512;
    else if (x >= -4096)
        r = (x >> 3) - 768;
    else if (x >= -8192)
        r = (x >> 4) - 1024;
    else if (x >= -16384)
        r = (x >> 5) - 1280;
    else
        r = (x >> 6) - 1536;
    return static_cast<SInt16>(r);
}

void DVFrameMinder::ConvertSamplesTo12BitCombined(SInt16 first, SInt16 second, UInt8* destination) {
    SInt32 a = ConvertTo12Bit(first), b = ConvertTo12Bit(second);
    if (a == -2048) a = -2047;  // 0x800 is the error code
    if (b == -2048) b = -2047;
    destination[0] = static_cast<UInt8>(a >> 4);
    destination[1] = static_cast<UInt8>(b >> 4);
    destination[2] = static_cast<UInt8>(((a & 0xF) << 4) | (b & 0xF));
}

SInt16 DVFrameMinder::Code12ToSample(UInt32 code) {
    return kAudioU12ToS16Table.v[code & 0xFFF];
}

void DVFrameMinder::ExtractSamplesFrom12BitCombined(SInt16* first, SInt16* second, const UInt8* source) {
    const SInt16 a = Code12ToSample((UInt32{source[0]} << 4) | (source[2] >> 4));
    const SInt16 b = Code12ToSample((UInt32{source[1]} << 4) | (source[2] & 0xF));
    if (a != kError12) *first = a;
    if (b != kError12) *second = b;
}

// ---- Demultiplexer ---------------------------------------------------------------

struct AudioDemultiplexRecord {
    DVFrameMinder* minder;
    DVSampleRate rate;
    UInt32 channels;
    UInt32 lastCount;
};

VYStatus AudioDemultiplexCreate(const AudioStreamBasicDescription* input, AudioStreamBasicDescription* output,
                                UInt32* maximumBufferBytes, AudioDemultiplex* demultiplexer) {
    if (demultiplexer == nullptr) return kErrParam;
    *demultiplexer = nullptr;
    if (input == nullptr || output == nullptr ||
        (input->mFormatID != FourCC("dvca") && input->mFormatID != FourCC("vdva")))
        return kErrParam;
    DVSampleRate rate;
    if (input->mSampleRate == 32000)
        rate = kDVSampleRate32k;
    else if (input->mSampleRate == 44100)
        rate = kDVSampleRate44k;
    else if (input->mSampleRate == 48000)
        rate = kDVSampleRate48k;
    else
        return kErrFormatUnsupported;
    const UInt32 channels = input->mChannelsPerFrame;
    if (channels != 2 && channels != 4 && channels != 8) return kErrFormatUnsupported;
    auto* d = new (std::nothrow) AudioDemultiplexRecord{};
    if (d == nullptr) return kErrMemFull;
    d->minder = new (std::nothrow) DVFrameMinder();
    if (d->minder == nullptr) {
        delete d;
        return kErrMemFull;
    }
    d->rate = rate;
    d->channels = channels;
    d->lastCount = DVFrameMinder::GetMaxSampleFrames(rate, false);
    *output = AudioStreamBasicDescription{};
    output->mSampleRate = input->mSampleRate;
    output->mFormatID = kSonorelFormatLinearPCM;
    output->mFormatFlags =
        kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked;
    output->mBytesPerPacket = 2 * channels;
    output->mFramesPerPacket = 1;
    output->mBytesPerFrame = 2 * channels;
    output->mChannelsPerFrame = channels;
    output->mBitsPerChannel = 16;
    if (maximumBufferBytes != nullptr) *maximumBufferBytes = 16 * d->lastCount;
    *demultiplexer = d;
    return kErrNone;
}

VYStatus AudioDemultiplexGetNumFrames(AudioDemultiplex d, const void* frame, UInt32 length, UInt32* count) {
    if (d == nullptr || d->minder == nullptr) return kErrStateForbids;
    d->minder->SetBufferAndLength(static_cast<UInt8*>(const_cast<void*>(frame)), length);
    DVSampleRate rate;
    UInt32 quantization = 0, channels = 0, n = 0;
    if (!d->minder->GetAudioParameters(&rate, &quantization, &channels, &n) || rate != d->rate ||
        channels != d->channels)
        return kErrFormatUnsupported;
    d->lastCount = n;
    if (count != nullptr) *count = n;
    return kErrNone;
}

VYStatus AudioDemultiplexExtractAudio(AudioDemultiplex d, const void* frame, UInt32 length,
                                      SonorelBuffer* buffer, UInt32* count) {
    if (d == nullptr || d->minder == nullptr) return kErrStateForbids;
    if (buffer == nullptr || buffer->mData == nullptr) return kErrParam;
    DVFrameMinder& m = *d->minder;
    m.SetBufferAndLength(static_cast<UInt8*>(const_cast<void*>(frame)), length);
    DVSampleRate rate;
    UInt32 quantization = 0, channels = 0, n = 0;
    const bool usable = m.GetAudioParameters(&rate, &quantization, &channels, &n) &&
                        channels >= d->channels && rate == d->rate;
    const UInt32 k = d->channels;
    const UInt32 f = usable ? channels : k;
    if (!usable) n = d->lastCount;
    if (uint64_t{n} * f * 2 > buffer->mDataByteSize) return kErrParam;
    auto* out = static_cast<UInt8*>(buffer->mData);
    if (usable) {
        d->lastCount = n;
        m.ExtractAudio(out, quantization, f, n);
    } else {
        std::memset(out, 0, size_t{n} * f * 2);
    }
    if (f != k) {
        const UInt32 ratio = f / k;
        if (f % k != 0 || (ratio != 2 && ratio != 4)) return kErrParam;
        for (UInt32 i = 0; i < n; ++i) {
            for (UInt32 c = 0; c < k; ++c) {
                SInt32 sum = 0;
                for (UInt32 r = 0; r < ratio; ++r)
                    sum += LoadBES16(out + 2 * (size_t{i} * f + c + r * k));
                StoreBES16(out + 2 * (size_t{i} * k + c),
                           static_cast<SInt16>(std::clamp<SInt32>(sum, -32768, 32767)));
            }
        }
    }
    buffer->mNumberChannels = k;
    buffer->mDataByteSize = n * k * 2;
    if (count != nullptr) *count = n;
    return kErrNone;
}

VYStatus AudioDemultiplexDispose(AudioDemultiplex d) {
    if (d == nullptr) return kErrStateForbids;
    delete d->minder;
    delete d;
    return kErrNone;
}
