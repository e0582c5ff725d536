/*
 * Lists what one audio capture device reports about itself, as pairs of key and readable text. A
 * fixed table of keys is looked up in the device's dictionary, and each value found is formatted
 * by its runtime type, with the key deciding whether a number reads as a four-char code. Lists of
 * data sources go through the same formatter again for their IDs and names. The last function only
 * forwards a pull to the audio channel.
 */
#include "bundle/audio_capture_attributes.h"

#include <utility>

#include "SeqGrab/audio/channel/sg_audio_channel.h"
#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/bedrock/bknumber.h"
#include "host/core/fourcc.h"

namespace {

// The code flag matters only for numbers: 0x6D696320 gives 'mic ' in single quotes when it is set
// and 1835623200 when it is not.
std::string AttributeText(BKTypeRef value, bool code) {
    if (!value) return "none";
    switch (BKGetTypeID(value)) {
        case kBKBooleanTypeID:
            return BKBooleanGetValue(static_cast<BKBooleanRef>(value)) ? "yes" : "no";
        case kBKNumberTypeID: {
            SInt32 n = 0;
            BKNumberGetValue(static_cast<BKNumberRef>(value), kBKNumberSInt32Type, &n);
            if (!code) return std::to_string(n);
            std::string quoted(1, '\'');
            quoted.append(FourCCString(static_cast<OSType>(n)));
            quoted.push_back('\'');
            return quoted;
        }
        case kBKStringTypeID: {
            char text[512] = {};
            BKStringGetCString(static_cast<BKStringRef>(value), text, sizeof text, kBKStringEncodingUTF8);
            std::string quoted(1, '"');
            quoted.append(text);
            quoted.push_back('"');
            return quoted;
        }
        case kBKArrayTypeID: {
            // Data sources: ID and name.
            std::string out;
            auto list = static_cast<BKArrayRef>(value);
            for (BKIndex i = 0; i < BKArrayGetCount(list); ++i) {
                auto entry = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(list, i));
                // Both key pairs are tried on each entry, so one loop serves input and output
                // lists; a pair whose ID is absent adds nothing.
                for (auto [id, name] : {std::pair{kVYSGAttrKeyInputSourceID, kVYSGAttrKeyInputSourceName},
                                        std::pair{kVYSGAttrKeyOutputSourceID, kVYSGAttrKeyOutputSourceName}}) {
                    BKTypeRef v = VYSGAudioAttributeGetValue(entry, id);
                    if (!v) continue;
                    // Tests the text rather than the index, since earlier entries may have added
                    // nothing.
                    if (!out.empty()) out.append(", ");
                    out.append(AttributeText(v, true));
                    out.push_back(' ');
                    out.append(AttributeText(VYSGAudioAttributeGetValue(entry, name), false));
                }
            }
            return out;
        }
        default:
            return "?";
    }
}

}  // namespace

std::vector<VistrelAudioAttribute> VistrelAudioCaptureAttributes(UInt32 deviceID) {
    std::vector<VistrelAudioAttribute> out;
    // This reference is owned here and released below, after every value has been turned into
    // text.
    BKDictionaryRef d = _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(deviceID, 0);
    if (!d) return out;
    const OSType keys[] = {kVYSGAttrKeyID,           kVYSGAttrKeyModelUID,       kVYSGAttrKeyUID,
                           kVYSGAttrKeyName,         kVYSGAttrKeyManufacturer,   kVYSGAttrKeyTransport,
                           kVYSGAttrKeyAlive,        kVYSGAttrKeyCanRecord,      kVYSGAttrKeyCanPreview,
                           kVYSGAttrKeyHogMode,      kVYSGAttrKeyUsed,           kVYSGAttrKeyHardwarePlayThru,
                           kVYSGAttrKeyDefaultInput, kVYSGAttrKeyDefaultOutput,  kVYSGAttrKeyDefaultSystemOutput,
                           kVYSGAttrKeySonorel,      kVYSGAttrKeyInputSource,    kVYSGAttrKeyInputSources,
                           kVYSGAttrKeyOutputSource, kVYSGAttrKeyOutputSources};
    for (OSType key : keys) {
        BKTypeRef v = VYSGAudioAttributeGetValue(d, key);
        // Attributes the device lacks are left out, so the result can be shorter than the key
        // table.
        if (!v) continue;
        const bool code =
            key == kVYSGAttrKeyTransport || key == kVYSGAttrKeyInputSource || key == kVYSGAttrKeyOutputSource;
        out.push_back({FourCCString(key), AttributeText(v, code)});
    }
    BKRelease(d);
    return out;
}

VYStatus VistrelAudioChannelPullNow(ComponentInstanceRecord* channel) { return SGAudioChannelPullNow(channel); }
