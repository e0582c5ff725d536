// What a sound description says in words and its bit rate: the 'audi' strings, the 'sdes'
// summary ('smtx') and bit rate ('brat'), from its stream description, layout and extensions.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"

namespace {

// The payload of an extension of exactly `size` bytes, or nothing.
bool SmallExtension(SoundDescriptionHandle description, OSType type, size_t size, uint8_t* out) {
    // The handle is released here on both outcomes once the lookup succeeds. A payload of another
    // size counts as no extension, and `out` is written only when the result is true.
    Handle h = nullptr;
    if (GetSoundDescriptionExtension(description, &h, type) != kErrNone) return false;
    const bool fits = GetHandleSize(h) == static_cast<Size>(size);
    if (fits) std::memcpy(out, *h, size);
    DisposeHandle(h);
    return fits;
}

std::string StringOf(BKStringRef s) {
    std::string out;
    if (!s) return out;
    const BKIndex length = BKStringGetLength(s);
    // Four bytes for each counted unit plus the terminator, so a length of 5 gives a 21-byte
    // buffer. A failed conversion leaves the result empty, just as a null string does.
    std::vector<char> buffer(static_cast<size_t>(length) * 4 + 1);
    if (BKStringGetCString(s, buffer.data(), static_cast<BKIndex>(buffer.size()), kBKStringEncodingUTF8))
        out = buffer.data();
    return out;
}

// The rate in kHz with the digits it needs: "44.1 kHz", "48 kHz", "11.025 kHz".
std::string RateText(Float64 rate) {
    char text[32];
    // Three fixed decimals come first, then the trailing zeros go: 44100 gives "44.100" and then
    // "44.1", while 11025 stays "11.025".
    std::snprintf(text, sizeof text, "%.3f", rate / 1000.0);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The point stops the zero stripping, so 120000 goes from "120.000" to "120." and keeps the
    // zero of its whole part. Only then is the point itself dropped.
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s + " kHz";
}

}  // namespace

// A stored rate wins over one worked out from the packet size. A result of 0 with kErrNone means
// the rate is unknown, and callers have to test for it.
VYStatus SoundDescriptionBitRate(SoundDescriptionHandle description, UInt32* outBitRate) {
    AudioStreamBasicDescription s{};
    if (VYStatus err = VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                                     kVYSoundDescStoredStreamDescription, sizeof s, &s,
                                                     nullptr))
        return err;
    uint8_t stored[4];
    if (SmallExtension(description, kSoundExtensionBitRate, sizeof stored, stored)) {
        *outBitRate = LoadBE32(stored);
        return kErrNone;
    }
    // Packets of one size: their bits at the packet rate; a format whose packets vary says none.
    double bits = 0;
    // Either field being zero marks varying packets and would also spoil the division. With 34
    // bytes and 64 frames a packet at 44100 Hz, 8 * 34 * 44100 / 64 gives 187425 bits a second. A
    // result outside the range of UInt32 is reported as 0.
    if (s.mBytesPerPacket && s.mFramesPerPacket)
        bits = 8.0 * s.mBytesPerPacket * s.mSampleRate / s.mFramesPerPacket;
    *outBitRate = bits > 0 && bits < 4294967295.0 ? static_cast<UInt32>(std::lround(bits)) : 0;
    return kErrNone;
}

// `*out` is written only when the call succeeds. The summary case calls this function again for
// its parts, so a change to one text also changes the summary.
VYStatus SoundDescriptionText(SoundDescriptionHandle description, OSType id, std::string* out) {
    AudioStreamBasicDescription s{};
    if (VYStatus err = VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                                     kVYSoundDescStoredStreamDescription, sizeof s, &s,
                                                     nullptr))
        return err;
    const bool pcm = s.mFormatID == kSonorelFormatLinearPCM;
    switch (id) {
        case kSoundDescriptionText_Format: {
            BKStringRef name = nullptr;
            UInt32 size = sizeof name;
            // The name comes back as a reference this function has to release once its text is
            // copied. A format without a name falls back to its four-character code.
            if (AudioFormatGetProperty(kSonorelFormatProperty_FormatName, sizeof s, &s, &size, &name) == kErrNone) {
                *out = StringOf(name);
                BKRelease(name);
            } else {
                // The high byte is the first character, so 0x61626364 reads "abcd".
                const uint32_t code = s.mFormatID;
                char text[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                                static_cast<char>(code >> 8), static_cast<char>(code), 0};
                *out = text;
            }
            return kErrNone;
        }
        case kSoundDescriptionText_SampleRate: {
            uint8_t recommended = 0;
            // A non-zero byte in the extension overrides even a valid stored rate. The negated
            // comparison catches zero, negative and NaN rates alike.
            if ((SmallExtension(description, kSoundExtensionRecommendedRate, 1, &recommended) && recommended) ||
                !(s.mSampleRate > 0)) {
                *out = "Recommended Sample Rate";
            } else {
                *out = RateText(s.mSampleRate);
            }
            return kErrNone;
        }
        case kSoundDescriptionText_ChannelLayout: {
            UInt32 size = 0;
            std::vector<uint8_t> layout;
            // Layouts vary in length, so the size is asked for first. One too short for the
            // header, or one that fails to read, is treated as absent and the channel count
            // decides below.
            if (VYSoundDescriptionGetPropertyInfo(description, kSoundDescriptionPropertyClass,
                                                  kVYSoundDescChannelLayout, &size, nullptr) == kErrNone &&
                size >= SonorelChannelLayoutSize(0)) {
                layout.resize(size);
                if (VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                                  kVYSoundDescChannelLayout, size, layout.data(),
                                                  nullptr) != kErrNone)
                    layout.clear();
            }
            // One channel is mono whichever speaker a layout puts it on (ffmpeg's mono is the centre).
            if (!layout.empty() &&
                GetAudioChannelCountFromLayout(reinterpret_cast<const AudioChannelLayout*>(layout.data())) == 1)
                layout.clear();
            // Builds a bare header, zeroed and without channel descriptions, whose tag is chosen
            // from the channel count. Layouts cleared above for having one channel come through
            // here too.
            if (layout.empty()) {
                layout.assign(SonorelChannelLayoutSize(0), 0);
                reinterpret_cast<AudioChannelLayout*>(layout.data())->mChannelLayoutTag =
                    UnmarkedAudioLayoutTag(s.mChannelsPerFrame);
            }
            BKStringRef name = nullptr;
            UInt32 nameSize = sizeof name;
            if (AudioFormatGetProperty(kSonorelFormatProperty_ChannelLayoutName, static_cast<UInt32>(layout.size()),
                                       layout.data(), &nameSize, &name) != kErrNone)
                return kErrParam;
            *out = StringOf(name);
            BKRelease(name);
            return kErrNone;
        }
        case kSoundDescriptionText_SampleSize: {
            // Only linear PCM has a sample size to show. For other formats the summary asks for
            // the bit rate in its place.
            if (!pcm) return kErrPropertyNotGettable;
            *out = std::to_string(s.mBitsPerChannel) + "-bit" +
                   ((s.mFormatFlags & kSonorelFormatFlagIsFloat) ? " Float" : " Integer");
            return kErrNone;
        }
        case kSoundDescriptionText_BitRate: {
            UInt32 rate = 0;
            if (VYStatus err = SoundDescriptionBitRate(description, &rate)) return err;
            if (!rate) return kErrPropertyNotGettable;
            char text[32];
            // Whole thousands print without decimals, so 128000 gives "128 kbit/s". Others keep
            // all three digits: 1411200 gives "1411.200 kbit/s".
            if (rate % 1000 == 0) {
                std::snprintf(text, sizeof text, "%u kbit/s", static_cast<unsigned>(rate / 1000));
            } else {
                std::snprintf(text, sizeof text, "%.3f kbit/s", rate / 1000.0);
            }
            *out = text;
            return kErrNone;
        }
        case kSoundDescriptionText_Summary: {
            // Format, layout, rate, then the sample size (linear PCM) or the bit rate when there is one.
            std::string summary, part;
            for (OSType p : {kSoundDescriptionText_Format, kSoundDescriptionText_ChannelLayout,
                             kSoundDescriptionText_SampleRate,
                             pcm ? kSoundDescriptionText_SampleSize : kSoundDescriptionText_BitRate}) {
                part.clear();
                // A part that fails or is empty is skipped without failing the summary. The
                // separator goes in only before a later part, so a gap leaves no stray comma.
                if (SoundDescriptionText(description, p, &part) != kErrNone || part.empty()) continue;
                if (!summary.empty()) summary += ", ";
                summary += part;
            }
            *out = summary;
            return kErrNone;
        }
        default:
            return kErrPropertyNotSupported;
    }
}
