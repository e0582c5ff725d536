// The audio format service's questions about formats (audio_format_info.h): a stream
// description completed from the format and its configuration, whether a format's packets vary,
// its name, the formats the host encodes and the rates, channel counts and layouts each takes,
// the format list of a configuration and the layout an AudioSpecificConfig names.
#include "host/sound/audio_format_info.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/sound_glue.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/codec_config.h"

namespace {

// Answers property questions about audio formats as raw bytes in the caller's buffer. The two
// entry points, one for the size and one for the value, share Compute, which turns a property and
// its specifier into a byte vector. Completing a stream description is the exception: its value is
// input and output at once and goes straight to FillOut. Tables supply names and layouts,
// configuration parsers supply rates and channels, and the encoding questions search the
// registered encoder components and may open one. Name answers carry a string reference whose
// ownership must be passed on or released.
std::atomic<bool> gAC3ListEmpty{false};

// Serves both the variable-rate and the externally-framed question, so the two agree for every
// format. A format not listed here, known or not, answers false rather than an error.
bool Variable(SonorelFormatID f) {
    return f == kSonorelFormatMPEG4AAC || f == kSonorelFormatMPEG4AAC_HE || f == kSonorelFormatMPEG4AAC_HE_V2 ||
           f == kSonorelFormatLossless || f == kSonorelFormatFLAC || f == kSonorelFormatAC3 || f == kSonorelFormatMPEGLayer3 ||
           f == kSonorelFormatAMR;
}

bool SpecificConfig(const uint8_t* cookie, size_t size, AudioSpecificConfig& config) {
    return ParseAACCookie(cookie, size, config) == kErrNone;
}

// AAC's channel configurations as layouts (their channels in the order the stream codes them).
AudioChannelLayoutTag AACLayout(UInt32 channelConfig) {
    // A tag holds a layout number in its upper 16 bits and the channel count in the lower.
    // Configuration 7 stands for 8 channels, not 7. Configuration 0 has no layout here and shares
    // the answer 0 with values past the table.
    static constexpr AudioChannelLayoutTag kTags[8] = {0,
                                                       kSonorelChannelLayoutTag_Mono,
                                                       kSonorelChannelLayoutTag_Stereo,
                                                       (114u << 16) | 3,
                                                       (116u << 16) | 4,
                                                       (120u << 16) | 5,
                                                       (124u << 16) | 6,
                                                       (127u << 16) | 8};
    return channelConfig < 8 ? kTags[channelConfig] : 0;
}

// The layouts of AC-3's coding modes (acmod 0 .. 7, without and with LFE) in the order the host's
// decoder hands the channels out: left, right, centre, LFE, back centre, surrounds (so 2/0 with LFE is
// L R LFE and 3/1 is L R C Cs, not the plain three- and four-channel layouts).
AudioChannelLayoutTag AC3DecodedLayout(UInt32 acmod, bool lfe) {
    // The lower halves must agree with the counts AC3Config works out: mode 7 with LFE is layout
    // 121 with 6 channels, and kModeChannels gives 5 + 1. Mode 0, two independent mono channels,
    // gets the stereo layout.
    static constexpr AudioChannelLayoutTag kTags[8][2] = {
        {(101u << 16) | 2, (133u << 16) | 3}, {(100u << 16) | 1, (149u << 16) | 2},
        {(101u << 16) | 2, (133u << 16) | 3}, {(113u << 16) | 3, (136u << 16) | 4},
        {(131u << 16) | 3, (134u << 16) | 4}, {(115u << 16) | 4, (137u << 16) | 5},
        {(108u << 16) | 4, (135u << 16) | 5}, {(117u << 16) | 5, (121u << 16) | 6},
    };
    return kTags[acmod & 7][lfe ? 1 : 0];
}

// The 'dac3' box's fields (after its 8-byte header, or the bare payload): rate, channels and, when asked
// for, the layout they decode as.
bool AC3Config(const uint8_t* p, size_t size, Float64& rate, UInt32& channels,
               AudioChannelLayoutTag* layout = nullptr) {
    // Eleven is the 8-byte box header plus the 3-byte payload. Input without the tag at byte 4 is
    // read as the bare payload.
    if (size >= 11 && LoadBE32(p + 4) == FourCC("dac3")) {
        // The box's own length must cover the payload and fit in the bytes given.
        if (LoadBE32(p) < 11 || LoadBE32(p) > size) return false;
        p += 8;
        size -= 8;
    }
    if (size < 3) return false;
    static constexpr Float64 kRates[3] = {48000, 44100, 32000};
    static constexpr UInt32 kModeChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    // From the top the 24 bits are fscod (2), bsid (5), bsmod (3), acmod (3), lfeon (1), then the
    // bit rate code and reserved bits. The bytes 10 3D E0 give fscod 0, acmod 7 and lfe 1, which
    // means 48000 Hz and 5 + 1 = 6 channels.
    const UInt32 bits = (UInt32{p[0]} << 16) | (UInt32{p[1]} << 8) | p[2];
    const UInt32 fscod = bits >> 22;
    const UInt32 acmod = (bits >> 11) & 7;
    const UInt32 lfe = (bits >> 10) & 1;
    // The value 3 names no rate and would index past kRates. The outputs are still untouched
    // whenever the answer is false.
    if (fscod > 2) return false;
    rate = kRates[fscod];
    channels = kModeChannels[acmod] + lfe;
    if (layout) *layout = AC3DecodedLayout(acmod, lfe != 0);
    return true;
}

// Completes what a format fixes: frames and bytes per packet, bits.
VYStatus FillOut(AudioStreamBasicDescription& f, const uint8_t* cookie, size_t cookieSize) {
    // Taken before any configuration is applied, so this is the caller's count; the cases that
    // parse a configuration write the field itself.
    const UInt32 ch = f.mChannelsPerFrame;
    switch (f.mFormatID) {
        case kSonorelFormatLinearPCM: {
            if (!f.mBitsPerChannel || !ch) return kSonorelFormatUnsupportedDataFormatError;
            // Rounds up to whole bytes, so 20 bits take 3. The caller's byte counts are
            // overwritten, whatever container size they described.
            const UInt32 bytes = (f.mBitsPerChannel + 7) / 8;
            f.mFramesPerPacket = 1;
            // A non-interleaved buffer holds one channel, so a frame counts one sample: 4 bytes
            // for 32-bit stereo, against 8 interleaved.
            f.mBytesPerFrame = f.mBytesPerPacket = (f.mFormatFlags & kSonorelFormatFlagIsNonInterleaved) ? bytes : bytes * ch;
            // Only integers of up to 8 bits can stay unsigned; wider ones are marked signed
            // whatever the caller said.
            if (!(f.mFormatFlags & kSonorelFormatFlagIsFloat) && f.mBitsPerChannel > 8)
                f.mFormatFlags |= kSonorelFormatFlagIsSignedInteger;
            if (f.mBitsPerChannel % 8 == 0) f.mFormatFlags |= kSonorelFormatFlagIsPacked;
            return kErrNone;
        }
        case kSonorelFormatULaw:
        case kSonorelFormatALaw:
            f.mFramesPerPacket = 1;
            f.mBytesPerFrame = f.mBytesPerPacket = ch;
            f.mBitsPerChannel = 8;
            return kErrNone;
        case kSonorelFormatIMA4:
            f.mFramesPerPacket = 64;
            // Each channel's 64 frames take a 2-byte state header and 32 bytes of 4-bit samples. A
            // single frame has no whole number of bytes, so the per-frame field is 0.
            f.mBytesPerPacket = 34 * ch;
            f.mBytesPerFrame = 0;
            f.mBitsPerChannel = 0;
            return kErrNone;
        case kSonorelFormatMPEG4AAC:
        case kSonorelFormatMPEG4AAC_HE:
        case kSonorelFormatMPEG4AAC_HE_V2: {
            AudioSpecificConfig config;
            // A readable configuration overrules the caller's fields. Without one they stay, and
            // the format ID alone decides the packet length.
            if (SpecificConfig(cookie, cookieSize, config)) {
                // With SBR the decoder puts out the extension rate, for example 44100 over a core
                // of 22050.
                f.mSampleRate = config.sbr && config.extensionRate ? config.extensionRate : config.sampleRate;
                // Parametric stereo codes one channel and decodes to two. A configuration without
                // a channel count leaves the caller's in place.
                if (config.channels) f.mChannelsPerFrame = config.ps ? 2 : config.channels;
                if (config.sbr) f.mFormatID = config.ps ? kSonorelFormatMPEG4AAC_HE_V2 : kSonorelFormatMPEG4AAC_HE;
            }
            // Must follow the update of the format ID above: SBR doubles a packet's 1024 core
            // frames to 2048.
            const bool sbr = f.mFormatID != kSonorelFormatMPEG4AAC;
            f.mFramesPerPacket = sbr ? 2048 : 1024;
            f.mBytesPerPacket = f.mBytesPerFrame = f.mBitsPerChannel = 0;
            return kErrNone;
        }
        case kSonorelFormatLossless: {
            AlacConfig alac;
            if (cookie && ParseAlacConfig(cookie, cookieSize, alac) == kErrNone) {
                f.mFramesPerPacket = alac.frameLength;
                f.mChannelsPerFrame = alac.channels;
                if (alac.sampleRate) f.mSampleRate = alac.sampleRate;
                // For this format the flags tell the source's bit depth; any depth other than 20,
                // 24 or 32 is reported as 16.
                f.mFormatFlags = alac.bitDepth == 20   ? kLosslessSourceBitDepth20
                                 : alac.bitDepth == 24 ? kLosslessSourceBitDepth24
                                 : alac.bitDepth == 32 ? kLosslessSourceBitDepth32
                                                       : kLosslessSourceBitDepth16;
            } else if (!f.mFramesPerPacket) {
                // Fills only an unset count; without a readable configuration a count from the
                // caller is kept.
                f.mFramesPerPacket = 4096;
            }
            f.mBytesPerPacket = f.mBytesPerFrame = f.mBitsPerChannel = 0;
            return kErrNone;
        }
        case kSonorelFormatFLAC: {
            FlacStreamInfo info;
            if (cookie && ParseFlacConfig(cookie, cookieSize, info) == kErrNone) {
                // The largest block the stream may use. Without a readable configuration the
                // caller's frame count, rate and channels stay as they are, even when 0.
                f.mFramesPerPacket = info.maxBlockSize;
                f.mChannelsPerFrame = info.channels;
                f.mSampleRate = info.sampleRate;
            }
            f.mBytesPerPacket = f.mBytesPerFrame = f.mBitsPerChannel = 0;
            return kErrNone;
        }
        case kSonorelFormatAC3: {
            Float64 rate;
            UInt32 channels;
            if (cookie && AC3Config(cookie, cookieSize, rate, channels)) {
                f.mSampleRate = rate;
                f.mChannelsPerFrame = channels;
            }
            // A sync frame is six blocks of 256 samples per channel.
            f.mFramesPerPacket = 1536;
            f.mBytesPerPacket = f.mBytesPerFrame = f.mBitsPerChannel = 0;
            return kErrNone;
        }
        case kSonorelFormatAMR:
            // The format fixes these, so the caller's values are replaced; 160 frames at 8000 Hz
            // last 20 ms.
            f.mSampleRate = 8000;
            f.mChannelsPerFrame = 1;
            f.mFramesPerPacket = 160;
            f.mBytesPerPacket = f.mBytesPerFrame = f.mBitsPerChannel = 0;
            return kErrNone;
        case kSonorelFormatPureVoice:
            // Unless told (its options may name half-rate slots): a full-rate packet's 35 bytes for
            // every 160 frames, as movies store it.
            f.mSampleRate = 8000;
            f.mChannelsPerFrame = 1;
            f.mFramesPerPacket = 160;
            if (!f.mBytesPerPacket) f.mBytesPerPacket = 35;
            f.mBytesPerFrame = f.mBitsPerChannel = 0;
            return kErrNone;
        default:
            return kSonorelFormatUnsupportedDataFormatError;
    }
}

const char* FormatName(SonorelFormatID f) {
    switch (f) {
        case kSonorelFormatLinearPCM:
            return "Linear PCM";
        case kSonorelFormatULaw:
            // The escapes are UTF-8 bytes, matching the encoding Compute names when it builds the
            // string.
            return "\xC2\xB5-Law 2:1";
        case kSonorelFormatALaw:
            return "A-Law 2:1";
        case kSonorelFormatIMA4:
            return "IMA 4:1";
        case kSonorelFormatMPEG4AAC:
            return "AAC";
        case kSonorelFormatMPEG4AAC_HE:
            return "HE-AAC";
        case kSonorelFormatMPEG4AAC_HE_V2:
            return "HE-AAC v2";
        case kSonorelFormatLossless:
            return "Lossless Audio";
        case kSonorelFormatFLAC:
            return "FLAC";
        case kSonorelFormatAC3:
            return "AC-3";
        case kSonorelFormatMPEGLayer3:
            return "MPEG Layer 3";
        case kSonorelFormatAMR:
            return "AMR Narrowband";
        case kSonorelFormatPureVoice:
            return "PureVoice";
        default:
            // Compute turns this into the unsupported-format error.
            return nullptr;
    }
}

// The formats the host's encoders make, linear PCM first, each once.
std::vector<UInt32> EncodeFormats() {
    // Registration comes first, so that the search below can find the host's own encoders.
    VYRegisterHostAudioDecoders();
    std::vector<UInt32> out{kSonorelFormatLinearPCM};
    // Zero subtype and manufacturer match anything. Zero flags under this mask ask for components
    // whose missing bit is clear.
    const ComponentDescription looking{kAudioEncoderComponentType, 0, 0, 0, kSonorelCodecComponentMissing};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentDescription d{};
        if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
        // Several encoders may share a subtype, and one for linear PCM would repeat the first
        // entry.
        if (std::find(out.begin(), out.end(), d.componentSubType) == out.end()) out.push_back(d.componentSubType);
    }
    return out;
}

// The rates the format's encoder codes (any rate: one range of all).
std::vector<SonorelValueRange> EncodeRates(SonorelFormatID format) {
    const std::vector<SonorelValueRange> any{{1.0, 4294967295.0}};
    if (format == kSonorelFormatLinearPCM) return any;
    VYRegisterHostAudioDecoders();
    ComponentInstance encoder = nullptr;
    // An encoder that cannot be opened yields an empty list, unlike one that opens but names no
    // rates, which yields the full range at the end.
    if (OpenADefaultComponent(kAudioEncoderComponentType, format, &encoder) != kErrNone) return {};
    std::vector<SonorelValueRange> rates;
    UInt32 size = 0;
    if (SonorelCodecGetPropertyInfo(encoder, kSonorelCodecPropertyAvailableSampleRates, &size, nullptr) == kErrNone &&
        size >= sizeof(SonorelValueRange)) {
        rates.resize(size / sizeof(SonorelValueRange));
        if (SonorelCodecGetProperty(encoder, kSonorelCodecPropertyAvailableSampleRates, &size, rates.data()) != kErrNone)
            rates.clear();
    }
    // An encoder reports its rates once set up: the library's need a rate to open with.
    if (rates.size() <= 1) {
        AudioStreamBasicDescription out{};
        out.mFormatID = format;
        out.mSampleRate = 44100;
        out.mChannelsPerFrame = 2;
        AudioStreamBasicDescription in{};
        in.mSampleRate = 44100;
        in.mFormatID = kSonorelFormatLinearPCM;
        in.mFormatFlags = kSonorelFormatFlagsCanonical;
        in.mChannelsPerFrame = 2;
        in.mBitsPerChannel = 32;
        in.mFramesPerPacket = 1;
        in.mBytesPerFrame = in.mBytesPerPacket = 8;
        if (SonorelCodecInitialize(encoder, &in, &out, nullptr, 0) == kErrNone) {
            size = 0;
            if (SonorelCodecGetPropertyInfo(encoder, kSonorelCodecPropertyAvailableSampleRates, &size, nullptr) == kErrNone &&
                size >= sizeof(SonorelValueRange)) {
                rates.resize(size / sizeof(SonorelValueRange));
                SonorelCodecGetProperty(encoder, kSonorelCodecPropertyAvailableSampleRates, &size, rates.data());
            }
        }
    }
    // Every path that opened the encoder comes through here, so the instance is closed whether or
    // not it gave any rates.
    CloseComponent(encoder);
    return rates.empty() ? any : rates;
}

// The channel counts the format's encoder codes; one value 0xFFFFFFFF: any.
std::vector<UInt32> EncodeChannels(SonorelFormatID format) {
    switch (format) {
        case kSonorelFormatMPEG4AAC:
            // Seven is left out, as none of the configurations in AACLayout has seven channels.
            return {1, 2, 3, 4, 5, 6, 8};
        case kSonorelFormatLossless:
        case kSonorelFormatFLAC:
            return {1, 2, 3, 4, 5, 6, 7, 8};
        case kSonorelFormatAMR:
        case kSonorelFormatPureVoice:
            return {1};
        default:
            return {0xFFFFFFFF};
    }
}

std::vector<AudioChannelLayoutTag> EncodeLayouts(SonorelFormatID format) {
    std::vector<AudioChannelLayoutTag> tags;
    if (format == kSonorelFormatMPEG4AAC) {
        // These are configuration numbers, not channel counts: 7 yields the 8-channel layout.
        for (UInt32 config : {1u, 2u, 3u, 4u, 5u, 6u, 7u})
            tags.push_back(AACLayout(config));
        return tags;
    }
    // The unmarked layout of each channel count the encoder takes (of one to eight).
    const std::vector<UInt32> counts = EncodeChannels(format);
    // For AMR's {1} only n = 1 passes and one tag results; for a format that takes any count all
    // eight are listed.
    for (UInt32 n = 1; n <= 8; ++n)
        if (counts == std::vector<UInt32>{0xFFFFFFFF} || std::find(counts.begin(), counts.end(), n) != counts.end())
            tags.push_back(UnmarkedAudioLayoutTag(n));
    return tags;
}

// Looks only at the layout number and ignores the channel count in the lower half, so layouts 121
// to 124 share the name 5.1. On null, Compute makes up a name from the channel count.
const char* LayoutName(AudioChannelLayoutTag tag) {
    switch (tag >> 16) {
        case 100:
            return "Mono";
        case 101:
            return "Stereo";
        case 102:
            return "Stereo Headphones";
        case 103:
            return "Matrix Stereo";
        case 104:
            return "Mid/Side";
        case 107:
            return "Ambisonic B Format";
        case 108:
            return "Quadraphonic";
        case 109:
            return "Pentagonal";
        case 110:
            return "Hexagonal";
        case 111:
            return "Octagonal";
        case 113:
        case 114:
            return "3.0";
        case 115:
        case 116:
            return "4.0";
        case 117:
        case 118:
        case 119:
        case 120:
            return "5.0";
        case 121:
        case 122:
        case 123:
        case 124:
            return "5.1";
        case 125:
            return "6.1";
        case 126:
        case 127:
        case 128:
            return "7.1";
        default:
            return nullptr;
    }
}

template <class T>
VYStatus Answer(const std::vector<T>& items, UInt32* ioSize, void* value) {
    const UInt32 need = static_cast<UInt32>(items.size() * sizeof(T));
    if (*ioSize < need) return kErrPropertySizeMismatch;
    if (need) std::memcpy(value, items.data(), need);
    *ioSize = need;
    return kErrNone;
}

// The value of each property for its specifier (sizes checked by the caller's table).
VYStatus Compute(UInt32 id, UInt32 specSize, const void* spec, std::vector<uint8_t>& out) {
    // Demands the exact size of a description and copies it out, so the specifier's alignment does
    // not matter.
    auto asDescription = [&](AudioStreamBasicDescription& f) {
        if (specSize != sizeof f || !spec) return false;
        std::memcpy(&f, spec, sizeof f);
        return true;
    };
    auto put = [&](const void* p, size_t n) { out.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
    AudioStreamBasicDescription f{};
    switch (id) {
        case kSonorelFormatProperty_FormatIsVBR:
        case kSonorelFormatProperty_FormatIsExternallyFramed: {
            if (!asDescription(f)) return kErrParam;
            const UInt32 v = Variable(f.mFormatID) ? 1 : 0;
            put(&v, sizeof v);
            return kErrNone;
        }
        case kSonorelFormatProperty_FormatName:
        case kSonorelFormatProperty_ChannelLayoutName: {
            const char* name = nullptr;
            // Declared outside the inner block because name may point into it until the string is
            // created.
            char made[32];
            if (id == kSonorelFormatProperty_FormatName) {
                if (!asDescription(f)) return kErrParam;
                name = FormatName(f.mFormatID);
            } else {
                const auto* layout = static_cast<const AudioChannelLayout*>(spec);
                if (!spec || ValidateAudioChannelLayout(layout, specSize) != kErrNone) return kErrParam;
                AudioChannelLayoutTag tag = layout->mChannelLayoutTag;
                UInt32 tagSize = sizeof tag;
                // A layout given by bitmap or descriptions has no number to look up, so the
                // service is asked for the tag it amounts to. A nonzero status leaves tag 0, for
                // which LayoutName has no name.
                if (tag == kSonorelChannelLayoutTag_UseChannelDescriptions || tag == kSonorelChannelLayoutTag_UseChannelBitmap)
                    if (AudioFormatGetProperty(kSonorelFormatProperty_TagForChannelLayout, specSize, spec, &tagSize, &tag))
                        tag = 0;
                name = LayoutName(tag);
                if (!name) {
                    // A layout of 16 channels without a listed number becomes "16 Channels". Even
                    // the largest 32-bit count makes 19 characters, which fits.
                    std::snprintf(made, sizeof made, "%u Channels", GetAudioChannelCountFromLayout(layout));
                    name = made;
                }
            }
            // Only a format can end here, as a layout has at least the name made above.
            if (!name) return kSonorelFormatUnsupportedDataFormatError;
            BKStringRef s = BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8);
            if (!s) return kErrMemFull;
            // The bytes are the reference itself, not the text, and ownership goes with them:
            // whoever takes the value must hand the string on or release it.
            put(&s, sizeof s);
            return kErrNone;
        }
        case kSonorelFormatProperty_NumberOfChannelsForLayout: {
            const auto* layout = static_cast<const AudioChannelLayout*>(spec);
            if (!spec || ValidateAudioChannelLayout(layout, specSize) != kErrNone) return kErrParam;
            const UInt32 n = GetAudioChannelCountFromLayout(layout);
            put(&n, sizeof n);
            return kErrNone;
        }
        case kSonorelFormatProperty_EncodeFormatIDs: {
            const std::vector<UInt32> ids = EncodeFormats();
            put(ids.data(), ids.size() * sizeof(UInt32));
            return kErrNone;
        }
        case kSonorelFormatProperty_AvailableEncodeSampleRates: {
            if (specSize != sizeof(UInt32) || !spec) return kErrParam;
            UInt32 format;
            std::memcpy(&format, spec, sizeof format);
            const std::vector<UInt32> ids = EncodeFormats();
            // Turned away before EncodeRates, which would answer a format without an encoder with
            // an empty list instead of an error.
            if (std::find(ids.begin(), ids.end(), format) == ids.end()) return kSonorelFormatUnsupportedDataFormatError;
            const std::vector<SonorelValueRange> rates = EncodeRates(format);
            put(rates.data(), rates.size() * sizeof(SonorelValueRange));
            return kErrNone;
        }
        case kSonorelFormatProperty_AvailableEncodeChannelLayoutTags:
        case kSonorelFormatProperty_AvailableEncodeNumberChannels: {
            // A whole description is required, though only its format ID decides either answer;
            // rate and channel count are not looked at.
            if (!asDescription(f)) return kErrParam;
            const std::vector<UInt32> ids = EncodeFormats();
            if (std::find(ids.begin(), ids.end(), f.mFormatID) == ids.end()) return kSonorelFormatUnsupportedDataFormatError;
            if (id == kSonorelFormatProperty_AvailableEncodeNumberChannels) {
                const std::vector<UInt32> counts = EncodeChannels(f.mFormatID);
                put(counts.data(), counts.size() * sizeof(UInt32));
            } else {
                const std::vector<AudioChannelLayoutTag> tags = EncodeLayouts(f.mFormatID);
                put(tags.data(), tags.size() * sizeof(AudioChannelLayoutTag));
            }
            return kErrNone;
        }
        case kSonorelFormatProperty_FormatList: {
            if (specSize != sizeof(SonorelFormatInfo) || !spec) return kErrParam;
            const auto* info = static_cast<const SonorelFormatInfo*>(spec);
            if (info->mMagicCookieSize && !info->mMagicCookie) return kErrParam;
            // Tag 0 marks the layout as not settled: the AC-3 branch fills it in, otherwise it is
            // chosen after FillOut.
            SonorelFormatListItem item{info->mASBD, 0};
            const auto* cookie = static_cast<const uint8_t*>(info->mMagicCookie);
            if (item.mASBD.mFormatID == kSonorelFormatAC3) {
                // One item, from the 'dac3' configuration.
                Float64 rate;
                UInt32 channels;
                // Set through VYSetAC3FormatListEmptyForTesting; the answer is then success with
                // no items.
                if (gAC3ListEmpty.load(std::memory_order_relaxed)) {
                    out.clear();
                    return kErrNone;
                }
                // AC-3 must bring a readable configuration here, although FillOut can do without
                // one. A null configuration of size 0 fails on its size before any byte is read.
                if (!AC3Config(cookie, info->mMagicCookieSize, rate, channels, &item.mChannelLayoutTag))
                    return kSonorelFormatUnsupportedDataFormatError;
            }
            if (VYStatus err = FillOut(item.mASBD, cookie, info->mMagicCookieSize)) return err;
            AudioSpecificConfig config;
            // Comes after FillOut because the fallback uses the completed channel count. AAC
            // configuration 6 gives layout 124 with 6 channels; configuration 0 has no layout, so
            // the unmarked one for the channel count is taken.
            if (item.mChannelLayoutTag == 0)
                item.mChannelLayoutTag = item.mASBD.mFormatID != kSonorelFormatLinearPCM &&
                                                 SpecificConfig(cookie, info->mMagicCookieSize, config) &&
                                                 AACLayout(config.channelConfig)
                                             ? AACLayout(config.channelConfig)
                                             : UnmarkedAudioLayoutTag(item.mASBD.mChannelsPerFrame);
            put(&item, sizeof item);
            return kErrNone;
        }
        case kSonorelFormatProperty_ChannelLayoutFromESDS: {
            AudioSpecificConfig config;
            if (!SpecificConfig(static_cast<const uint8_t*>(spec), specSize, config)) return kErrParam;
            const AudioChannelLayoutTag tag = AACLayout(config.channelConfig);
            // The configuration was readable, but its number is 0 or beyond 7 and so has no layout
            // in the table.
            if (!tag) return kSonorelFormatUnsupportedDataFormatError;
            AudioChannelLayout layout{};
            layout.mChannelLayoutTag = tag;
            // Only the fixed front of the layout is returned, as one given by tag carries no
            // channel descriptions.
            put(&layout, SonorelChannelLayoutSize(0));
            return kErrNone;
        }
        default:
            return kErrPropertyNotSupported;
    }
}

}  // namespace

// Has to stay in step with Compute's switch: it names the same properties, plus FormatInfo, which
// the entry points handle themselves. One listed here without a case there would end in
// kErrPropertyNotSupported.
bool IsAudioFormatInfoProperty(UInt32 id) {
    switch (id) {
        case kSonorelFormatProperty_FormatInfo:
        case kSonorelFormatProperty_FormatIsVBR:
        case kSonorelFormatProperty_FormatIsExternallyFramed:
        case kSonorelFormatProperty_FormatName:
        case kSonorelFormatProperty_ChannelLayoutName:
        case kSonorelFormatProperty_NumberOfChannelsForLayout:
        case kSonorelFormatProperty_EncodeFormatIDs:
        case kSonorelFormatProperty_AvailableEncodeSampleRates:
        case kSonorelFormatProperty_AvailableEncodeChannelLayoutTags:
        case kSonorelFormatProperty_AvailableEncodeNumberChannels:
        case kSonorelFormatProperty_FormatList:
        case kSonorelFormatProperty_ChannelLayoutFromESDS:
            return true;
        default:
            return false;
    }
}

// Learns the size by computing the whole value, so a bad specifier fails here as it would in the
// read, and the question about sample rates may open an encoder. FormatInfo alone has a fixed size
// and ignores the specifier.
VYStatus SonorelFormatInfoGetPropertyInfo(UInt32 id, UInt32 specSize, const void* spec, UInt32* outSize) {
    if (!outSize) return kErrParam;
    if (id == kSonorelFormatProperty_FormatInfo) {
        *outSize = sizeof(AudioStreamBasicDescription);
        return kErrNone;
    }
    std::vector<uint8_t> value;
    if (VYStatus err = Compute(id, specSize, spec, value)) return err;
    if (id == kSonorelFormatProperty_FormatName || id == kSonorelFormatProperty_ChannelLayoutName) {
        // The name was made only to be measured; without the release each size query would leak a
        // string.
        BKStringRef s;
        std::memcpy(&s, value.data(), sizeof s);
        BKRelease(s);
    }
    *outSize = static_cast<UInt32>(value.size());
    return kErrNone;
}

// On entry ioSize is the room in the buffer, on success the bytes written. Too large a buffer is
// accepted and too small a one is left untouched with kErrPropertySizeMismatch, whereas FormatInfo
// wants the exact size. A name returned here belongs to the caller, who must release it.
VYStatus SonorelFormatInfoGetProperty(UInt32 id, UInt32 specSize, const void* spec, UInt32* ioSize, void* value) {
    if (!ioSize || (*ioSize && !value)) return kErrParam;
    if (id == kSonorelFormatProperty_FormatInfo) {
        // The specifier is the configuration (any size, none at all); the value the description to complete.
        if (*ioSize != sizeof(AudioStreamBasicDescription) || (specSize && !spec)) return kErrParam;
        // Works on a copy, so a failure leaves the caller's description as it was.
        AudioStreamBasicDescription f;
        std::memcpy(&f, value, sizeof f);
        if (VYStatus err = FillOut(f, static_cast<const uint8_t*>(spec), specSize)) return err;
        std::memcpy(value, &f, sizeof f);
        return kErrNone;
    }
    std::vector<uint8_t> computed;
    if (VYStatus err = Compute(id, specSize, spec, computed)) return err;
    if (*ioSize < computed.size()) {
        // The name will not reach the caller, so its reference is released before the bytes are
        // dropped.
        if (id == kSonorelFormatProperty_FormatName || id == kSonorelFormatProperty_ChannelLayoutName) {
            BKStringRef s;
            std::memcpy(&s, computed.data(), sizeof s);
            BKRelease(s);
        }
        return kErrPropertySizeMismatch;
    }
    // An empty answer may come with a null value pointer, which must not be given to memcpy.
    if (!computed.empty()) std::memcpy(value, computed.data(), computed.size());
    *ioSize = static_cast<UInt32>(computed.size());
    return kErrNone;
}

void VYSetAC3FormatListEmptyForTesting(bool empty) {
    // Relaxed order is enough, as the flag guards no other data. It holds for the whole process
    // until set back.
    gAC3ListEmpty.store(empty, std::memory_order_relaxed);
}

// The description is both the input to complete and the result. A null cookie of size 0 is
// accepted, and completion then rests on the format ID and the caller's own fields.
VYStatus FillOutBasicDescriptionFieldsCompletely(AudioStreamBasicDescription* description, const void* cookie,
                                                 UInt32 cookieSize) {
    if (!description || (cookieSize && !cookie)) return kErrParam;
    UInt32 size = sizeof *description;
    return SonorelFormatInfoGetProperty(kSonorelFormatProperty_FormatInfo, cookieSize, cookie, &size, description);
}

AudioChannelLayoutTag CreateChannelLayoutForUnmarkedAudio(UInt32 channels) {
    return UnmarkedAudioLayoutTag(channels);
}
