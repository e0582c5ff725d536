// Helpers over stream descriptions, layouts and configurations: the host's canonical form of
// linear PCM, descriptions fit for movies, and the printers of descriptions, layouts and
// configurations that debugging output uses.
#include "host/sound/audio_description_helpers.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/sound/channel_layout.h"

VYStatus StreamBasicDescriptionSetCanonical(AudioStreamBasicDescription* description, Float64 rate, UInt32 channels,
                                            bool interleaved) {
    // The finite test refuses NaN and infinity. The channel limit keeps 4 * channels within 32
    // bits: 1073741823 channels give 4294967292 bytes, and one more would wrap to 0.
    if (!description || !std::isfinite(rate) || !(rate > 0) || channels == 0 || channels > UINT32_MAX / 4)
        return kErrParam;
    AudioStreamBasicDescription d{};
    d.mSampleRate = rate;
    d.mFormatID = kSonorelFormatLinearPCM;
    d.mFormatFlags = interleaved ? kSonorelFormatFlagsCanonical : kSonorelFormatFlagsCanonicalNonInterleaved;
    d.mFramesPerPacket = 1;
    d.mChannelsPerFrame = channels;
    d.mBitsPerChannel = 32;
    // A non-interleaved frame is counted per buffer, which holds one channel: stereo is 8 bytes a
    // frame interleaved but 4 non-interleaved.
    d.mBytesPerFrame = d.mBytesPerPacket = interleaved ? 4 * channels : 4;
    *description = d;
    return kErrNone;
}

bool StreamBasicDescriptionIsCanonical(const AudioStreamBasicDescription& d) {
    if (d.mFormatID != kSonorelFormatLinearPCM || d.mChannelsPerFrame == 0 || d.mBitsPerChannel != 32 ||
        d.mFramesPerPacket != 1 || !(d.mSampleRate > 0))
        return false;
    const bool interleaved = !(d.mFormatFlags & kSonorelFormatFlagIsNonInterleaved);
    // The flags are compared whole, so one bit more or less than the canonical set fails, even
    // where the sizes agree.
    const SonorelFormatFlags want = interleaved ? kSonorelFormatFlagsCanonical : kSonorelFormatFlagsCanonicalNonInterleaved;
    const UInt32 frameBytes = interleaved ? 4 * d.mChannelsPerFrame : 4;
    return d.mFormatFlags == want && d.mBytesPerFrame == frameBytes && d.mBytesPerPacket == frameBytes;
}

// Rewrites the description only; samples already laid out in the old form are not touched, so a
// caller that changes the format must convert them too.
VYStatus StreamBasicDescriptionSetMovieSafe(AudioStreamBasicDescription* d) {
    if (!d) return kErrParam;
    if (d->mFormatID != kSonorelFormatLinearPCM) return kErrNone;
    if (d->mChannelsPerFrame == 0 || d->mBitsPerChannel == 0 || d->mBitsPerChannel > 64) return kErrParam;
    // A movie's samples hold whole interleaved frames of whole bytes.
    const UInt32 sampleBytes = (d->mBitsPerChannel + 7) / 8;
    // Must go before the sizes are set below, which count every channel in one frame.
    d->mFormatFlags &= ~kSonorelFormatFlagIsNonInterleaved;
    // 24 bits fill 3 bytes, so they become packed and lose the alignment flag. 20 bits also take 3
    // bytes but leave 4 bits over, so their packed and aligned-high flags stay as they were, still
    // telling where the bits sit.
    if (d->mBitsPerChannel == 8 * sampleBytes) d->mFormatFlags = (d->mFormatFlags | kSonorelFormatFlagIsPacked) & ~kSonorelFormatFlagIsAlignedHigh;
    d->mFramesPerPacket = 1;
    d->mBytesPerFrame = d->mBytesPerPacket = sampleBytes * d->mChannelsPerFrame;
    return kErrNone;
}

// Applies the rewrite to a copy and looks for a difference, so the rule is kept in one place. PCM
// that the rewrite refuses, such as one of no channels, is not movie safe.
bool StreamBasicDescriptionIsMovieSafe(const AudioStreamBasicDescription& d) {
    if (d.mFormatID != kSonorelFormatLinearPCM) return true;
    AudioStreamBasicDescription safe = d;
    if (StreamBasicDescriptionSetMovieSafe(&safe) != kErrNone) return false;
    // Fields the rewrite leaves alone are equal through the copy, so a difference comes from a
    // flag or size it had to change.
    return std::memcmp(&safe, &d, sizeof d) == 0;
}

namespace {

// Spells a four-character code from its top byte down, with '?' for a byte outside printable
// ASCII: 0x61616320 gives 'aac ' with its trailing space.
std::string Code(UInt32 code) {
    std::string s = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(code >> shift);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s + "'";
}

}  // namespace

std::string StreamBasicDescriptionText(const AudioStreamBasicDescription& d) {
    std::string flags;
    // Other formats give these flag bits meanings of their own, so for them just the hex value is
    // printed.
    if (d.mFormatID == kSonorelFormatLinearPCM) {
        static constexpr std::pair<SonorelFormatFlags, const char*> kNames[] = {
            {kSonorelFormatFlagIsFloat, "float"},           {kSonorelFormatFlagIsBigEndian, "big-endian"},
            {kSonorelFormatFlagIsSignedInteger, "signed"},  {kSonorelFormatFlagIsPacked, "packed"},
            {kSonorelFormatFlagIsAlignedHigh, "high"},      {kSonorelFormatFlagIsNonInterleaved, "non-interleaved"},
            {kSonorelFormatFlagIsNonMixable, "non-mixable"}};
        for (const auto& [bit, name] : kNames)
            if (d.mFormatFlags & bit) flags += std::string(" ") + name;
        // Unsigned and little-endian have no bit of their own and are read from the absence of
        // others. One of the two byte orders is thus named each time, and the list is never empty
        // for linear PCM.
        if (!(d.mFormatFlags & (kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsSignedInteger))) flags += " unsigned";
        if (!(d.mFormatFlags & kSonorelFormatFlagIsBigEndian)) flags += " little-endian";
    }
    char text[256];
    // Each name was added with a space before it; the + 1 skips the first so that the parenthesis
    // opens right on a word.
    std::snprintf(text, sizeof text,
                  "%.3f Hz, %s, flags 0x%X%s%s%s, %u bytes/packet, %u frames/packet, %u bytes/frame, %u channels/frame, "
                  "%u bits/channel",
                  d.mSampleRate, Code(d.mFormatID).c_str(), static_cast<unsigned>(d.mFormatFlags),
                  flags.empty() ? "" : " (", flags.empty() ? "" : flags.c_str() + 1, flags.empty() ? "" : ")",
                  static_cast<unsigned>(d.mBytesPerPacket), static_cast<unsigned>(d.mFramesPerPacket),
                  static_cast<unsigned>(d.mBytesPerFrame), static_cast<unsigned>(d.mChannelsPerFrame),
                  static_cast<unsigned>(d.mBitsPerChannel));
    return text;
}

std::string AudioChannelLayoutText(const AudioChannelLayout* layout, UInt32 size, const char* prefix) {
    // Comes before any field is read, because the loop below trusts the layout's own count of
    // descriptions.
    if (ValidateAudioChannelLayout(layout, size) != kErrNone) return "(not a layout)\n";
    char line[160];
    std::snprintf(line, sizeof line, "tag 0x%08X, bitmap 0x%X, %u channels, %u descriptions\n",
                  static_cast<unsigned>(layout->mChannelLayoutTag), static_cast<unsigned>(layout->mChannelBitmap),
                  static_cast<unsigned>(GetAudioChannelCountFromLayout(layout)),
                  static_cast<unsigned>(layout->mNumberChannelDescriptions));
    std::string out = line;
    for (UInt32 i = 0; i < layout->mNumberChannelDescriptions; ++i) {
        const SonorelChannelDescription& c = layout->mChannelDescriptions[i];
        std::snprintf(line, sizeof line, "%s%u: label %u, flags 0x%X, coordinates %g %g %g\n", prefix ? prefix : "",
                      static_cast<unsigned>(i), static_cast<unsigned>(c.mChannelLabel),
                      static_cast<unsigned>(c.mChannelFlags), c.mCoordinates[0], c.mCoordinates[1], c.mCoordinates[2]);
        out += line;
    }
    return out;
}

// A null configuration yields the size line alone. Twenty bytes give two rows, 0000 with sixteen
// bytes and 0010 with the other four.
std::string MagicCookieText(const void* cookie, UInt32 size) {
    char line[96];
    std::snprintf(line, sizeof line, "%u bytes\n", static_cast<unsigned>(size));
    std::string out = line;
    const auto* bytes = static_cast<const uint8_t*>(cookie);
    for (UInt32 at = 0; bytes && at < size; at += 16) {
        // n is where the next byte is written. The longest row is a tab, eight digits, a colon and
        // 16 * 3 characters, 58 in all, so it fits the 96 of the line.
        int n = std::snprintf(line, sizeof line, "\t%04X:", static_cast<unsigned>(at));
        for (UInt32 i = at; i < size && i < at + 16; ++i)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %02x", bytes[i]);
        out += line;
        out += '\n';
    }
    return out;
}

void PrintStreamBasicDescriptionWithFormat(FILE* to, const char* label, const AudioStreamBasicDescription* d) {
    if (!to || !d) return;
    // The description's text has no line end, so one is added here; the layout and configuration
    // texts bring their own.
    std::fprintf(to, "%s %s\n", label ? label : "", StreamBasicDescriptionText(*d).c_str());
}

void PrintAudioChannelLayout(FILE* to, const char* label, const char* prefix, const AudioChannelLayout* layout,
                             UInt32 size) {
    if (!to) return;
    std::fprintf(to, "%s %s", label ? label : "", AudioChannelLayoutText(layout, size, prefix).c_str());
}

void PrintMagicCookie(FILE* to, const char* label, const void* cookie, UInt32 size) {
    if (!to) return;
    std::fprintf(to, "%s %s", label ? label : "", MagicCookieText(cookie, size).c_str());
}
