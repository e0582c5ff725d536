/*
 * Turns a sound description into the codec name, AAC profile, channel count, layout name and
 * decoded rate that a player can show. VYSoundDescriptionFacts drives the work: the stored format
 * names the codec, and the decoded format supplies the channels and rate. AAC streams have their
 * magic cookie parsed for a profile, and MPEG Layer III streams have the first packet scanned for
 * a frame header, whose channel count can replace the description's and end the work early.
 * Otherwise the description's layout is reduced to a list of channel labels and matched against a
 * fixed table, with mono or stereo assumed from the count when there is no layout.
 */
#include "host/sound/sound_facts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/audio/mpga/mpeg_header.h"
#include "host/core/audio_format.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/sound/channel_layout.h"
#include "host/sound/codec_config.h"

namespace {

// Linear PCM alone needs more than the format ID: the float flag is tested before signedness, then
// depth and byte order are added. Signed 16-bit samples without the big-endian flag give
// "pcm_s16le".
std::string CodecName(const AudioStreamBasicDescription& f) {
    const SonorelFormatFlags flags = f.mFormatFlags;
    switch (f.mFormatID) {
        case kSonorelFormatLinearPCM: {
            const UInt32 bits = f.mBitsPerChannel;
            if (flags & kSonorelFormatFlagIsFloat) return "pcm_f" + std::to_string(bits) + (flags & kSonorelFormatFlagIsBigEndian ? "be" : "le");
            const bool isSigned = (flags & kSonorelFormatFlagIsSignedInteger) != 0;
            // Single-byte samples have no byte order, so these names take no suffix.
            if (bits == 8) return isSigned ? "pcm_s8" : "pcm_u8";
            return std::string(isSigned ? "pcm_s" : "pcm_u") + std::to_string(bits) +
                   (flags & kSonorelFormatFlagIsBigEndian ? "be" : "le");
        }
        case kSonorelFormatULaw:
            return "pcm_mulaw";
        case kSonorelFormatALaw:
            return "pcm_alaw";
        case kSonorelFormatIMA4:
            return "adpcm_ima_qt";
        case kSonorelFormatMSADPCM:
            return "adpcm_ms";
        case kSonorelFormatDVIIntelIMA:
            return "adpcm_ima_wav";
        case kSonorelFormatMPEG4AAC:
        case kSonorelFormatMPEG4AAC_HE:
        case kSonorelFormatMPEG4AAC_HE_V2:
            return "aac";
        case kSonorelFormatMPEGLayer3:
        case kSonorelFormatMP3InWave:
            return "mp3";
        case kSonorelFormatAC3:
            return "ac3";
        case kSonorelFormatLossless:
            return "alac";
        case kSonorelFormatFLAC:
            return "flac";
        default:
            // A format without a name here is shown by its four-character code.
            return FourCCString(f.mFormatID);
    }
}

// AAC's profile from the 'esds' payload: the AudioSpecificConfig's object type (spectral band
// replication and parametric stereo named as such), else an MPEG-2 AAC object type indication.
std::string AACProfile(const UInt8* esds, size_t size) {
    EsdsInfo es;
    if (ParseEsds(esds, size, es) != kErrNone) return {};
    AudioSpecificConfig asc;
    if (es.specificInfo && ParseAudioSpecificConfig(es.specificInfo, es.specificInfoSize, asc) == kErrNone) {
        // Parametric stereo is tested first because it builds on spectral band replication, so a
        // stream with both would otherwise be called "HE-AAC". Both flags take precedence over the
        // object type.
        if (asc.ps) return "HE-AACv2";
        if (asc.sbr) return "HE-AAC";
        switch (asc.objectType) {
            case 1:
                return "Main";
            case kVYAudioObjectLowComplexity:
                return "LC";
            case 3:
                return "SSR";
            case 4:
                return "LTP";
            case 23:
                return "LD";
            case 39:
                return "ELD";
            // A configuration that parsed but has an unlisted object type ends here with no name.
            // The object type indication below is consulted only when there is no configuration or
            // it does not parse.
            default:
                return {};
        }
    }
    switch (es.objectTypeIndication) {
        case kEsdsObjectMPEG2AACMain:
            return "Main";
        case kEsdsObjectMPEG2AACLC:
            return "LC";
        case kEsdsObjectMPEG2AACSSR:
            return "SSR";
        default:
            return {};
    }
}

// `labels` is compared as a whole, so both the number of channels and their order belong to the
// arrangement.
struct NamedArrangement {
    const char* name;
    std::vector<SonorelChannelLabel> labels;
};

}  // namespace

std::string SoundLayoutName(const AudioChannelLayout* layout, UInt32 size) {
    // The layout's fields are read only after it has passed validation against `size`. Null and
    // invalid layouts share the empty result with unknown arrangements.
    if (!layout || ValidateAudioChannelLayout(layout, size) != kErrNone) return {};
    std::vector<SonorelChannelLabel> labels;
    if (layout->mChannelLayoutTag == kSonorelChannelLayoutTag_UseChannelDescriptions) {
        for (UInt32 i = 0; i < layout->mNumberChannelDescriptions; ++i)
            labels.push_back(layout->mChannelDescriptions[i].mChannelLabel);
    } else {
        // Bitmap and tag layouts do not list their labels, so the format service expands them into
        // full descriptions. Each form has its own property and passes its own 4-byte specifier.
        const bool bitmap = layout->mChannelLayoutTag == kSonorelChannelLayoutTag_UseChannelBitmap;
        const UInt32 id = bitmap ? kSonorelFormatProperty_ChannelLayoutForBitmap : kSonorelFormatProperty_ChannelLayoutForTag;
        const UInt32 specifier = bitmap ? layout->mChannelBitmap : layout->mChannelLayoutTag;
        UInt32 bytes = 0;
        // The expanded layout has to reach at least the header, because its description count is
        // read from there.
        if (AudioFormatGetPropertyInfo(id, 4, &specifier, &bytes) != kErrNone || bytes < kSonorelChannelLayoutHeaderSize)
            return {};
        std::vector<UInt8> expanded(bytes);
        if (AudioFormatGetProperty(id, 4, &specifier, &bytes, expanded.data()) != kErrNone) return {};
        const auto* full = reinterpret_cast<const AudioChannelLayout*>(expanded.data());
        for (UInt32 i = 0; i < full->mNumberChannelDescriptions; ++i)
            labels.push_back(full->mChannelDescriptions[i].mChannelLabel);
    }
    constexpr SonorelChannelLabel L = kSonorelChannelLabel_Left, R = kSonorelChannelLabel_Right,
                                C = kSonorelChannelLabel_Center, LFE = kSonorelChannelLabel_LFEScreen,
                                Ls = kSonorelChannelLabel_LeftSurround, Rs = kSonorelChannelLabel_RightSurround,
                                Lc = kSonorelChannelLabel_LeftCenter, Rc = kSonorelChannelLabel_RightCenter,
                                Cs = kSonorelChannelLabel_CenterSurround,
                                Lsd = kSonorelChannelLabel_LeftSurroundDirect,
                                Rsd = kSonorelChannelLabel_RightSurroundDirect, M = kSonorelChannelLabel_Mono;
    // Order matters: L, R, C, LFE, Ls, Rs is "5.1", but the same speakers in another order match
    // nothing. The direct surrounds are what turn a name into its "(side)" form, and a lone centre
    // counts as mono.
    static const NamedArrangement kNames[] = {
        {"mono", {M}},
        {"mono", {C}},
        {"stereo", {L, R}},
        {"2.1", {L, R, LFE}},
        {"3.0", {L, R, C}},
        {"3.0(back)", {L, R, Cs}},
        {"4.0", {L, R, C, Cs}},
        {"quad", {L, R, Ls, Rs}},
        {"quad(side)", {L, R, Lsd, Rsd}},
        {"5.0", {L, R, C, Ls, Rs}},
        {"5.0(side)", {L, R, C, Lsd, Rsd}},
        {"5.1", {L, R, C, LFE, Ls, Rs}},
        {"5.1(side)", {L, R, C, LFE, Lsd, Rsd}},
        {"7.1", {L, R, C, LFE, Ls, Rs, Lsd, Rsd}},
        {"7.1(wide)", {L, R, C, LFE, Ls, Rs, Lc, Rc}},
    };
    for (const NamedArrangement& n : kNames)
        if (n.labels == labels) return n.name;
    return {};
}

VYStatus VYSoundDescriptionFacts(SoundDescriptionHandle description, const UInt8* firstPacket, size_t packetBytes,
                                 SoundFacts* out) {
    if (!out) return kErrParam;
    *out = SoundFacts{};
    AudioStreamBasicDescription stored{}, decoded{};
    // The output has been reset by now, so a caller that gets this error sees empty facts and not
    // those of an earlier call.
    if (VYStatus err = SoundDescriptionStreamFormats(description, &stored, &decoded)) return err;
    out->codec = CodecName(stored);
    out->channels = decoded.mChannelsPerFrame;
    out->sampleRate = decoded.mSampleRate;
    UInt32 cookieSize = 0;
    if ((stored.mFormatID == kSonorelFormatMPEG4AAC || stored.mFormatID == kSonorelFormatMPEG4AAC_HE ||
         stored.mFormatID == kSonorelFormatMPEG4AAC_HE_V2) &&
        VYSoundDescriptionGetPropertyInfo(description, kSoundDescriptionPropertyClass,
                                          kVYSoundDescCodecMagicCookie, &cookieSize, nullptr) == kErrNone &&
        cookieSize > 0) {
        std::vector<UInt8> cookie(cookieSize);
        // A cookie that cannot be read or parsed leaves the profile empty and is not an error.
        if (VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                          kVYSoundDescCodecMagicCookie, cookieSize, cookie.data(),
                                          nullptr) == kErrNone)
            out->profile = AACProfile(cookie.data(), cookie.size());
    }
    if (stored.mFormatID == kSonorelFormatMPEGLayer3 && firstPacket) {
        // Adding to `at` avoids the wrap that subtracting 4 from a short unsigned size would
        // cause: a 3-byte packet never enters the loop. The scan moves a byte at a time, so data
        // before the frame header is passed over.
        for (size_t at = 0; at + 4 <= packetBytes; ++at) {
            CMpegHeader h;
            if (firstPacket[at] == 0xFF && h.FromInt(LoadBE32(firstPacket + at))) {
                // When the counts differ, the description's layout is for the wrong number of
                // channels, so the name is taken from the header's count and the layout lookup is
                // skipped. When they agree, the description's layout is still used.
                if (h.GetChannels() != static_cast<int>(out->channels)) {
                    out->channels = static_cast<UInt32>(h.GetChannels());
                    out->layout = out->channels == 1 ? "mono" : "stereo";
                    return kErrNone;
                }
                break;
            }
        }
    }
    UInt32 size = 0;
    if (VYSoundDescriptionGetPropertyInfo(description, kSoundDescriptionPropertyClass,
                                          kVYSoundDescChannelLayout, &size, nullptr) == kErrNone &&
        size >= kSonorelChannelLayoutHeaderSize) {
        // The buffer holds at least one whole AudioChannelLayout because it is viewed through that
        // type, even if the property is shorter. The true `size` is still what gets passed on for
        // validation.
        std::vector<UInt8> layout(std::max<size_t>(size, sizeof(AudioChannelLayout)));
        if (VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                          kVYSoundDescChannelLayout, size, layout.data(),
                                          nullptr) == kErrNone)
            out->layout = SoundLayoutName(reinterpret_cast<const AudioChannelLayout*>(layout.data()), size);
    }
    // `size` is still 0 only when the description reported no layout. A layout that is present but
    // matches no name stays empty, as do three or more channels without a layout.
    if (out->layout.empty() && size == 0) out->layout = out->channels == 1 ? "mono" : out->channels == 2 ? "stereo" : "";
    return kErrNone;
}
