// The standard movie exporter's settings dictionary (target 'MooV'): written from its compression
// configurations and its own fields, and applied back to them key by key.
//
// The clean aperture, pixel aspect ratio and channel layout are records of 32-bit words; the
// dictionary stores them big-endian, so a dictionary saved on one machine reads back on another.
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "export/spit/settings_dictionary.h"
#include "export/spit/spit_movie_internal.h"
#include "export/utils/audio_converter_settings.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/property_list.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/audio_format.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"

namespace spit {

namespace {

// Converts the exporter's settings, held in SpitMovieGlobals, to a nested dictionary and back. For
// writing, SpitMovieGetSettingsAsDictionary has one function per section open a configuration
// component on the saved settings handle, read its items and hand over a finished dictionary. For
// reading, SpitMovieSetSettingsFromDictionary checks the header and then runs the matching apply
// functions, which push the stored values into such a component and take its complete state back
// as the new handle in the globals. The keys and the word order of the binary records must
// therefore agree between each create function and its apply function.
constexpr OSType kStdVideoClass = FourCC("scdv");
constexpr OSType kStdAudioClass = FourCC("scda");
constexpr OSType kClassicSoundClass = FourCC("sdes");
constexpr OSType kStdSoundSubType = FourCC("soun");
// The value of the VideoMode and AudioMode keys when that medium is exported. The reader takes any
// other code, or no key at all, as off.
constexpr OSType kEnabled = FourCC("enbl");
constexpr OSType kMovieTarget = FourCC("MooV");
constexpr OSType kLinearPCM = FourCC("lpcm");
// Quality has no key in the video dictionary, so applyVideoSettingsDictionary fills the quality
// fields of the spatial, temporal and data rate records with this value.
constexpr CodecQ kNormalQuality = 0x300;

using Key = SettingsKey;

// A dictionary the caller releases unless it is handed on.
struct OwnedDictionary {
    // Null when creation fails, which is why each user tests it and returns kErrMemFull before
    // adding keys.
    BKMutableDictionaryRef d = nullptr;
    OwnedDictionary() : d(BKDictionaryCreateMutable(nullptr, 0)) {}
    ~OwnedDictionary() { BKRelease(d); }
    // Clears the member while handing the reference over, so the destructor does not release a
    // dictionary that now belongs to the caller. On an early error return this is not reached and
    // the destructor frees the partly filled dictionary.
    BKMutableDictionaryRef release() { return std::exchange(d, nullptr); }
};

// Converts whole 32-bit words only. A size of 10 gives words at offsets 0 and 4, and the last two
// bytes stay zero from the vector's initialisation; the 32 bytes of a clean aperture give eight
// words.
std::vector<UInt8> WordsToBE(const void* native, size_t size) {
    std::vector<UInt8> bytes(size);
    for (size_t i = 0; i + 4 <= size; i += 4) {
        UInt32 word;
        // The copy goes through memcpy because the source is an untyped byte address that need not
        // be aligned for a 32-bit read.
        std::memcpy(&word, static_cast<const UInt8*>(native) + i, 4);
        StoreBE32(bytes.data() + i, word);
    }
    return bytes;
}

// The inverse of WordsToBE. The destination must have room for size bytes, and any bytes after the
// last whole word are left as they were.
void WordsFromBE(const UInt8* stored, size_t size, void* native) {
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const UInt32 word = LoadBE32(stored + i);
        std::memcpy(static_cast<UInt8*>(native) + i, &word, 4);
    }
}

// Tells "this component has no such property" from a real failure, whether the component lacks the
// property call altogether or just this property. The classic sound path uses it for its data rate
// in both directions.
bool IsSelectorOrPropertyMissing(VYStatus err) {
    return err == kErrBadComponentSelector || err == kErrPropertyNotSupported;
}

// The size must cover the descriptions that follow the layout's header, not just the header. Zero
// means the layout could not be evaluated, and applyAudioSettingsDictionary rejects a stored
// layout on that answer.
UInt32 LayoutChannelCount(const AudioChannelLayout* layout, UInt32 size) {
    UInt32 channels = 0, answer = sizeof(channels);
    if (AudioFormatGetProperty(kSonorelFormatProperty_NumberOfChannelsForLayout, size, layout, &answer, &channels) !=
        kErrNone)
        return 0;
    return channels;
}

// An item the configuration does not hold leaves its keys out; any other failure ends the writing.
bool Held(VYStatus err, VYStatus* failure) {
    // True means the value was filled in and may be written. A failure is recorded rather than
    // returned, so the caller goes on reading and must test the variable after the group; a later
    // failure replaces an earlier one, but a success does not clear it.
    if (err == kErrNone) return true;
    if (err != kErrSCNoSettingsItem) *failure = err;
    return false;
}

// A variable-size property of the audio configuration; empty when it has none.
std::vector<UInt8> ReadVariable(ComponentInstance c, OSType id) {
    ByteCount size = 0;
    // The size is asked for first because it varies. A failed query and a size of zero both give
    // an empty vector, so callers need just one test.
    if (VYGetComponentPropertyInfo(c, kStdAudioClass, id, nullptr, &size, nullptr) != kErrNone || size == 0) return {};
    std::vector<UInt8> bytes(size);
    ByteCount used = 0;
    if (VYGetComponentProperty(c, kStdAudioClass, id, size, bytes.data(), &used) != kErrNone) return {};
    // Shrinks to what was really delivered but does not grow: with 48 bytes offered, a report of
    // 36 gives 36, while a report of 60 still gives 48, the part that exists in the buffer.
    bytes.resize(used < size ? used : size);
    return bytes;
}

// ---- Writing ----

VYStatus AddBinaryXML(BKMutableDictionaryRef dict, BKDataRef xml) {
    // The XML reference stays with the caller, which releases it after this call.
    // applyAudioSettingsDictionary parses the bytes under this same key back into an array.
    return addBinaryDataAndSizeToSettingsDictionary(dict, SettingsKey("AudioCodecSpecificSettingsArray"),
                                                    BKDataGetBytePtr(xml), static_cast<SInt32>(BKDataGetLength(xml)));
}

// Opens a configuration component on g->videoSettings and copies each item it holds into a new
// dictionary. The first group is read with SCGetInfo, the second as component properties, and a
// few values come straight from the globals. The output is set just before the successful return,
// and the caller then owns it.
VYStatus createVideoSettingsDictionary(SpitMovieGlobals* g, BKMutableDictionaryRef* out) {
    OwnedComponentInstance c;
    if (VYStatus err = getConfigComponent(kStandardVideoCompressionSubType, g->compressionPreferences, g->videoSettings,
                                          c.out()))
        return err;
    // Success without an instance is possible as far as this code is concerned, and the reads
    // below need one.
    if (!c) return kErrParam;
    OwnedDictionary d;
    if (!d.d) return kErrMemFull;
    ComponentInstance v = c.get();
    BKMutableDictionaryRef dict = d.d;

    // Each configuration item in the key table's order; an item the configuration does not hold
    // (never set) leaves its keys out.
    VYStatus failure = kErrNone;
    SCSpatialSettings spatial{};
    if (Held(SCGetInfo(v, kSCSpatialSettingsType, &spatial), &failure)) {
        if (VYStatus err = addOSTypeToSettingsDictionary(dict, Key("VideoCodecType"), spatial.codecType)) return err;
        if (VYStatus err = addIntegerToSettingsDictionary(dict, Key("VideoColorDepth"), spatial.depth)) return err;
    }
    SCTemporalSettings temporal{};
    if (Held(SCGetInfo(v, kSCTemporalSettingsType, &temporal), &failure)) {
        // The frame rate stays in 16.16 form, so a fractional rate keeps its fraction: 29.97 is
        // about 0x001DF852.
        if (VYStatus err = addFixedToSettingsDictionary(dict, Key("VideoFrameRate"), temporal.frameRate)) return err;
        if (VYStatus err = addIntegerToSettingsDictionary(dict, Key("VideoKeyFrameInterval"), temporal.keyFrameRate))
            return err;
    }
    SCDataRateSettings dataRate{};
    if (Held(SCGetInfo(v, kSCDataRateSettingsType, &dataRate), &failure)) {
        if (VYStatus err = addIntegerToSettingsDictionary(dict, Key("VideoDataRate"), dataRate.dataRate)) return err;
    }
    // The item is two bytes, of which the first is stored as the flag. The reader rebuilds the
    // pair with 0 in the second.
    UInt8 multiPass[2] = {};
    if (Held(SCGetInfo(v, kSCMultiPassEncodingType, multiPass), &failure)) {
        if (VYStatus err = addBooleanToSettingsDictionary(dict, Key("VideoMultiPassEncoding"), multiPass[0] != 0))
            return err;
    }
    UInt8 reordering = 0;
    if (Held(SCGetInfo(v, kSCFrameReorderingType, &reordering), &failure)) {
        if (VYStatus err = addBooleanToSettingsDictionary(dict, Key("VideoFrameReordering"), reordering != 0))
            return err;
    }
    SCDataRateLimits limits{};
    if (Held(SCGetInfo(v, kSCDataRateLimitsType, &limits), &failure)) {
        // Just the first limit entry is stored. The size and the duration form a pair, and the
        // reader ignores one without the other.
        if (VYStatus err = addIntegerToSettingsDictionary(dict, Key("VideoDataRateLimitSize"),
                                                          static_cast<SInt32>(limits.entries[0].dataSize)))
            return err;
        if (VYStatus err =
                addFloatToSettingsDictionary(dict, Key("VideoDataRateLimitDuration"), limits.entries[0].duration))
            return err;
    }
    UInt8 sourceOptimization = 0;
    if (Held(SCGetInfo(v, kSCMultiPassSourceOptimisationType, &sourceOptimization), &failure)) {
        if (VYStatus err =
                addBooleanToSettingsDictionary(dict, Key("MultiPassSourceOptimization"), sourceOptimization != 0))
            return err;
    }
    Fixed maxFrameRate = 0;
    if (Held(SCGetInfo(v, kSCMaxFrameRateType, &maxFrameRate), &failure)) {
        if (VYStatus err = addFixedToSettingsDictionary(dict, Key("VideoMaximumFrameRate"), maxFrameRate)) return err;
    }
    SInt32 partialSync = 0;
    if (Held(SCGetInfo(v, kSCPartialSyncIntervalType, &partialSync), &failure)) {
        if (VYStatus err = addIntegerToSettingsDictionary(dict, Key("VideoMaxPartSyncFrameInterval"), partialSync))
            return err;
    }
    // Index 0 is "before start" and index 1 is "after end", although the keys are written in the
    // opposite order. The reader has to fill the array with the same indexes.
    UInt8 ends[2] = {};
    if (Held(SCGetInfo(v, kSCStartEndFlagsType, ends), &failure)) {
        if (VYStatus err = addBooleanToSettingsDictionary(dict, Key("VideoAllowFramesAfterEnd"), ends[1] != 0))
            return err;
        if (VYStatus err = addBooleanToSettingsDictionary(dict, Key("VideoAllowFramesBeforeStart"), ends[0] != 0))
            return err;
    }
    {
        OwnedHandle codecSettings;
        // A component may report success and still give no handle; the key is then left out just
        // as for an item that is not held.
        if (Held(SCGetInfo(v, kSCCodecSettingsType, codecSettings.out()), &failure) && codecSettings) {
            if (VYStatus err = addBinaryDataToSettingsDictionary(dict, Key("VideoCodecSettings"), codecSettings.get()))
                return err;
        }
    }
    // Any maker (0) is left out: the reader takes a missing maker as any maker's compressor of the
    // type, while a code of no characters would read back as four spaces, a maker of no compressor.
    OSType manufacturer = 0;
    if (Held(SCGetInfo(v, kSCCodecManufacturerType, &manufacturer), &failure) && manufacturer != 0) {
        if (VYStatus err = addOSTypeToSettingsDictionary(dict, Key("VideoCodecManufacturer"), manufacturer)) return err;
    }
    // Any failure gathered from the reads above is acted on here, before the effects are added. On
    // return the half-built dictionary is released by its owner.
    if (failure) return failure;
    {
        // The nested dictionary is inserted even when neither container exists. The reader then
        // finds EffectSettings without its inner keys and ends up with two null containers.
        OwnedDictionary effects;
        if (!effects.d) return kErrMemFull;
        if (g->videoFilter) {
            if (VYStatus err = addBinaryDataToSettingsDictionary(effects.d, Key("VideoFilterSettings"), g->videoFilter))
                return err;
        }
        if (g->effectOptions) {
            if (VYStatus err = addBinaryDataToSettingsDictionary(effects.d, Key("EffectOptions"), g->effectOptions))
                return err;
        }
        if (VYStatus err = insertDictionaryToSettingsDictionary(dict, Key("EffectSettings"), effects.d)) return err;
    }
    if (VYStatus err = addBooleanToSettingsDictionary(dict, Key("AllowTranscode"), g->allowTranscode)) return err;
    Boolean enforced = 0;
    if (Held(VYGetComponentProperty(v, kStdVideoClass, kSCUseEnhancedFieldsType, 1, &enforced, nullptr), &failure)) {
        if (VYStatus err = addBooleanToSettingsDictionary(dict, Key("VideoUseCodecEnforcedDimensions"), enforced))
            return err;
    }
    // Eight 32-bit words, 32 bytes in all, which is the exact length the reader asks for under
    // this key.
    SInt32 aperture[8] = {};
    if (Held(VYGetComponentProperty(v, kStdVideoClass, kSCCleanApertureType, sizeof(aperture), aperture, nullptr),
             &failure)) {
        const std::vector<UInt8> bytes = WordsToBE(aperture, sizeof(aperture));
        if (VYStatus err = addBinaryDataAndSizeToSettingsDictionary(dict, Key("VideoCleanAperture"), bytes.data(),
                                                                    static_cast<SInt32>(bytes.size())))
            return err;
    }
    UInt32 aspect[2] = {};
    if (Held(VYGetComponentProperty(v, kStdVideoClass, kSCPixelAspectType, sizeof(aspect), aspect, nullptr), &failure)) {
        const std::vector<UInt8> bytes = WordsToBE(aspect, sizeof(aspect));
        if (VYStatus err = addBinaryDataAndSizeToSettingsDictionary(dict, Key("VideoPixelAspectRatio"), bytes.data(),
                                                                    static_cast<SInt32>(bytes.size())))
            return err;
    }
    OSType scaling = 0;
    if (Held(VYGetComponentProperty(v, kStdVideoClass, kSCScalingModeType, 4, &scaling, nullptr), &failure)) {
        if (VYStatus err = addOSTypeToSettingsDictionary(dict, Key("VideoScalingMode"), scaling)) return err;
    }
    Boolean deinterlace = 0;
    if (Held(VYGetComponentProperty(v, kStdVideoClass, kSCDeinterlaceType, 1, &deinterlace, nullptr), &failure)) {
        if (VYStatus err = addBooleanToSettingsDictionary(dict, Key("VideoDeinterlaceSource"), deinterlace)) return err;
    }
    // The failure variable was still zero after the first check, so this one covers the property
    // reads made since then.
    if (failure) return failure;
    // Zero means no track size is set. The key is left out, and since the reader sets the field to
    // 0 when the key is missing, that state survives a round trip.
    if (g->trackWidth) {
        if (VYStatus err = addFixedToSettingsDictionary(dict, Key("TrackWidth"), g->trackWidth)) return err;
    }
    if (g->trackHeight) {
        if (VYStatus err = addFixedToSettingsDictionary(dict, Key("TrackHeight"), g->trackHeight)) return err;
    }
    *out = d.release();
    return kErrNone;
}

VYStatus createAudioSettingsDictionary(SpitMovieGlobals* g, BKMutableDictionaryRef* out) {
    // The two audio paths use different component subtypes, and g->soundSettings has to be the
    // state of the one chosen here. The flag therefore decides both what is opened and which set
    // of keys is written.
    const OSType subtype = g->highResolutionAudio ? kStandardAudioCompressionSubType : kStdSoundSubType;
    OwnedComponentInstance c;
    if (VYStatus err = getConfigComponent(subtype, 0, g->soundSettings, c.out())) return err;
    if (!c) return kErrParam;
    OwnedDictionary d;
    if (!d.d) return kErrMemFull;
    BKMutableDictionaryRef dict = d.d;
    ComponentInstance a = c.get();

    if (!g->highResolutionAudio) {
        OSType format = 0;
        // On the classic path a failed read of an item simply leaves its key out, without using
        // Held. The reader still insists on AudioCodecType, so a dictionary without it cannot be
        // applied.
        if (SCGetInfo(a, FourCC("ssct"), &format) == kErrNone) {
            if (VYStatus err = addOSTypeToSettingsDictionary(dict, Key("AudioCodecType"), format)) return err;
        }
        UnsignedFixed rate = 0;
        if (SCGetInfo(a, FourCC("ssrt"), &rate) == kErrNone) {
            // The rate is unsigned 16.16, and dividing it as such matters: 44100 Hz is 0xAC440000,
            // which gives 44100 here but would be negative as a signed value.
            if (VYStatus err = addFloatToSettingsDictionary(dict, Key("AudioSampleRate"),
                                                            static_cast<Float32>(rate / 65536.0)))
                return err;
        }
        SInt16 sampleSize = 0, channels = 0;
        if (SCGetInfo(a, FourCC("ssss"), &sampleSize) == kErrNone) {
            if (VYStatus err = addIntegerToSettingsDictionary(dict, Key("AudioSampleSize"), sampleSize)) return err;
        }
        if (SCGetInfo(a, FourCC("sscc"), &channels) == kErrNone) {
            if (VYStatus err = addIntegerToSettingsDictionary(dict, Key("AudioChannels"), channels)) return err;
        }
        // The classic settings component keeps no data rate of its own: without the property the
        // key is left out rather than the whole dictionary refused.
        SInt32 bitRate = 0;
        const VYStatus err = VYGetComponentProperty(a, kClassicSoundClass, FourCC("brat"), 4, &bitRate, nullptr);
        if (err == kErrNone) {
            if (VYStatus added = addIntegerToSettingsDictionary(dict, Key("AudioDataRate"), bitRate)) return added;
        } else if (!IsSelectorOrPropertyMissing(err)) {
            return err;
        }
        *out = d.release();
        return kErrNone;
    }

    AudioStreamBasicDescription asbd{};
    // The stream description is the one read on this path that must succeed, since the rate,
    // sample size, flags and codec type all come from it.
    if (VYStatus err = VYGetComponentProperty(a, kStdAudioClass, FourCC("osbd"), sizeof(asbd), &asbd, nullptr))
        return err;
    // An encoder's data rate is known only once the configuration has a source to build its chain
    // for; a settings-only configuration leaves the key out instead of refusing the dictionary.
    UInt32 bitRate = 0;
    const bool haveBitRate =
        VYGetComponentProperty(a, kStdAudioClass, FourCC("brat"), 4, &bitRate, nullptr) == kErrNone;
    if (VYStatus err = addFloatToSettingsDictionary(dict, Key("AudioSampleRate"), static_cast<Float32>(asbd.mSampleRate)))
        return err;
    if (VYStatus err = addIntegerToSettingsDictionary(dict, Key("AudioSampleSize"), static_cast<SInt32>(asbd.mBitsPerChannel)))
        return err;
    // This key also marks the path. When AudioEnableHighResolution is absent, the reader treats a
    // dictionary with these flags as high-resolution and one without them as classic.
    if (VYStatus err = addIntegerToSettingsDictionary(dict, Key("AudioCodecTypeFlags"), static_cast<SInt32>(asbd.mFormatFlags)))
        return err;
    if (VYStatus err = addOSTypeToSettingsDictionary(dict, Key("AudioCodecType"), asbd.mFormatID)) return err;
    if (haveBitRate) {
        if (VYStatus err = addIntegerToSettingsDictionary(dict, Key("AudioDataRate"), static_cast<SInt32>(bitRate)))
            return err;
    }
    const std::vector<UInt8> layout = ReadVariable(a, FourCC("clay"));
    // Anything shorter than the layout header is ignored, because the channel count is evaluated
    // by reading the bytes as a layout structure.
    if (layout.size() >= kSonorelChannelLayoutHeaderSize) {
        // The count is taken from the native words, before WordsToBE produces the stored copy;
        // evaluating the swapped copy would misread the tag on a little-endian machine.
        const UInt32 channels =
            LayoutChannelCount(reinterpret_cast<const AudioChannelLayout*>(layout.data()), static_cast<UInt32>(layout.size()));
        addIntegerToSettingsDictionary(dict, Key("AudioChannels"), static_cast<SInt32>(channels));
        const std::vector<UInt8> stored = WordsToBE(layout.data(), layout.size());
        if (VYStatus err = addBinaryDataAndSizeToSettingsDictionary(dict, Key("AudioChannelLayout"), stored.data(),
                                                                    static_cast<SInt32>(stored.size())))
            return err;
    }
    // The cookie is stored byte for byte. Its inner format belongs to the codec, so no word
    // swapping is applied, unlike for the layout.
    const std::vector<UInt8> cookie = ReadVariable(a, FourCC("kuki"));
    if (!cookie.empty()) {
        if (VYStatus err = addBinaryDataAndSizeToSettingsDictionary(dict, Key("AudioMagicCookie"), cookie.data(),
                                                                    static_cast<SInt32>(cookie.size())))
            return err;
    }
    // The codec's settings array is stored as XML. An array that is missing or cannot be converted
    // leaves the key out, while a failure to add the finished XML ends the writing. Both
    // references are released before the error is returned.
    BKArrayRef settingsArray = nullptr;
    if (VYGetComponentProperty(a, kStdAudioClass, FourCC("cdst"), sizeof(settingsArray), &settingsArray, nullptr) ==
            kErrNone &&
        settingsArray) {
        BKDataRef xml = nullptr;
        const VYStatus made = BKPropertyListCreateXMLData(settingsArray, &xml);
        BKRelease(settingsArray);
        if (made == kErrNone) {
            const VYStatus err = AddBinaryXML(dict, xml);
            BKRelease(xml);
            if (err) return err;
        }
    }
    UInt32 quality = 0x40;
    // The fallback is assigned again after a failed read, in case the call changed the variable
    // before it failed.
    if (VYGetComponentProperty(a, kStdAudioClass, FourCC("qlty"), 4, &quality, nullptr) != kErrNone) quality = 0x40;
    if (VYStatus err = addIntegerToSettingsDictionary(dict, Key("AudioRenderQuality"), static_cast<SInt32>(quality)))
        return err;
    *out = d.release();
    return kErrNone;
}

VYStatus createSaveOptionsDictionary(SpitMovieGlobals* g, BKMutableDictionaryRef* out) {
    OwnedDictionary d;
    if (!d.d) return kErrMemFull;
    if (VYStatus err = addBooleanToSettingsDictionary(d.d, Key("SaveForInternet"), g->saveForInternet)) return err;
    // The format is a small whole number passed through a Fixed key without being shifted: 3 goes
    // in as 0x00000003, not 0x00030000. That is why the reader takes the low 16 bits.
    if (VYStatus err = addFixedToSettingsDictionary(d.d, Key("InternetFormat"), g->internetFormat)) return err;
    if (g->hinterSettings) {
        if (VYStatus err = addBinaryDataToSettingsDictionary(d.d, Key("HinterSettings"), g->hinterSettings)) return err;
    }
    *out = d.release();
    return kErrNone;
}

// ---- Reading ----

// A container from stored bytes, checked whole; null for bytes that are not one.
VYAtomContainer ContainerFromData(BKDictionaryRef dict, const char* key) {
    Handle bytes = nullptr;
    // A missing key ends here with null. Otherwise the handle is this function's own copy to
    // dispose of, which it does whether or not a container could be made, and the caller owns the
    // container returned.
    if (getBinaryDataFromSettingsDictionary(dict, Key(key), &bytes) != kErrNone) return nullptr;
    VYAtomContainer c = nullptr;
    const VYStatus err = VYNewAtomContainerFromBytes(*bytes, static_cast<size_t>(GetHandleSize(bytes)), &c);
    DisposeHandle(bytes);
    return err ? nullptr : c;
}

// Starts from the configuration in g->videoSettings, so an SCSetInfo item whose key is missing
// mostly keeps its earlier value. The matching fields in the globals behave differently: without
// their key they go back to zero or false. The component's state is taken back after all the items
// have been set.
VYStatus applyVideoSettingsDictionary(SpitMovieGlobals* g, BKDictionaryRef dict) {
    if (!dict) return kErrParam;
    OwnedComponentInstance c;
    if (VYStatus err = getConfigComponent(kStandardVideoCompressionSubType, g->compressionPreferences, g->videoSettings,
                                          c.out()))
        return err;
    if (!c) return kErrParam;
    ComponentInstance v = c.get();

    OSType codecType = 0;
    if (getOSTypeFromSettingsDictionary(dict, Key("VideoCodecType"), &codecType) == kErrNone) {
        SInt32 depth = 0;
        getIntegerFromSettingsDictionary(dict, Key("VideoColorDepth"), &depth);
        // The depth is narrowed to its 16-bit field and is 0 when its key is missing. The codec
        // type alone decides whether this record is set at all.
        SCSpatialSettings spatial{codecType, nullptr, static_cast<int16_t>(depth & 0xFFFF), kNormalQuality};
        SCSetInfo(v, kSCSpatialSettingsType, &spatial);
    }
    Fixed frameRate = 0;
    if (getFixedFromSettingsDictionary(dict, Key("VideoFrameRate"), &frameRate) == kErrNone) {
        SInt32 keyFrames = 0;
        getIntegerFromSettingsDictionary(dict, Key("VideoKeyFrameInterval"), &keyFrames);
        SCTemporalSettings temporal{kNormalQuality, frameRate, keyFrames};
        SCSetInfo(v, kSCTemporalSettingsType, &temporal);
    }
    SInt32 dataRate = 0;
    if (getIntegerFromSettingsDictionary(dict, Key("VideoDataRate"), &dataRate) == kErrNone) {
        SCDataRateSettings rate{dataRate, 0, kNormalQuality, kNormalQuality};
        SCSetInfo(v, kSCDataRateSettingsType, &rate);
    }
    Boolean flag = 0;
    // The flag variable is shared by several keys, which works because it is read only after its
    // own lookup has succeeded.
    if (getBooleanFromSettingsDictionary(dict, Key("VideoMultiPassEncoding"), &flag) == kErrNone) {
        UInt8 multiPass[2] = {static_cast<UInt8>(flag ? 1 : 0), 0};
        SCSetInfo(v, kSCMultiPassEncodingType, multiPass);
    }
    if (getBooleanFromSettingsDictionary(dict, Key("VideoFrameReordering"), &flag) == kErrNone) {
        UInt8 reordering = flag ? 1 : 0;
        SCSetInfo(v, kSCFrameReorderingType, &reordering);
    }
    SInt32 limitSize = 0;
    Float32 limitDuration = 0;
    // Both halves are needed. A size of 500000 with a duration of 1.0 becomes a list with a count
    // of 1, that pair in the first entry and zeros in the second.
    if (getIntegerFromSettingsDictionary(dict, Key("VideoDataRateLimitSize"), &limitSize) == kErrNone &&
        getFloatFromSettingsDictionary(dict, Key("VideoDataRateLimitDuration"), &limitDuration) == kErrNone) {
        SCDataRateLimits limits{1, {{static_cast<uint32_t>(limitSize), limitDuration}, {0, 0}}};
        SCSetInfo(v, kSCDataRateLimitsType, &limits);
    }
    if (getBooleanFromSettingsDictionary(dict, Key("MultiPassSourceOptimization"), &flag) == kErrNone) {
        UInt8 value = flag ? 1 : 0;
        SCSetInfo(v, kSCMultiPassSourceOptimisationType, &value);
    }
    Fixed maxFrameRate = 0;
    if (getFixedFromSettingsDictionary(dict, Key("VideoMaximumFrameRate"), &maxFrameRate) == kErrNone)
        SCSetInfo(v, kSCMaxFrameRateType, &maxFrameRate);
    SInt32 partialSync = 0;
    if (getIntegerFromSettingsDictionary(dict, Key("VideoMaxPartSyncFrameInterval"), &partialSync) == kErrNone)
        SCSetInfo(v, kSCPartialSyncIntervalType, &partialSync);
    Boolean afterEnd = 0, beforeStart = 0;
    // As with the data rate limit, both keys must be present, otherwise the configuration keeps
    // its own pair. The array order is before start, then after end, matching the writer.
    if (getBooleanFromSettingsDictionary(dict, Key("VideoAllowFramesAfterEnd"), &afterEnd) == kErrNone &&
        getBooleanFromSettingsDictionary(dict, Key("VideoAllowFramesBeforeStart"), &beforeStart) == kErrNone) {
        UInt8 ends[2] = {static_cast<UInt8>(beforeStart ? 1 : 0), static_cast<UInt8>(afterEnd ? 1 : 0)};
        SCSetInfo(v, kSCStartEndFlagsType, ends);
    }
    {
        OwnedHandle codecSettings;
        if (getBinaryDataFromSettingsDictionary(dict, Key("VideoCodecSettings"), codecSettings.out()) == kErrNone) {
            // The item is passed by the address of a handle, so a local copy of the handle value
            // is used while codecSettings keeps ownership and disposes of it at the end of the
            // block.
            Handle h = codecSettings.get();
            SCSetInfo(v, kSCCodecSettingsType, &h);
        }
    }
    // The stored maker is kept; without one, any maker's compressor of the type.
    OSType manufacturer = 0;
    if (getOSTypeFromSettingsDictionary(dict, Key("VideoCodecManufacturer"), &manufacturer) != kErrNone)
        manufacturer = 0;
    // Set even when the key is missing, unlike the other items. Without that, the maker from the
    // earlier settings would stay in force beside a newly applied codec type.
    SCSetInfo(v, kSCCodecManufacturerType, &manufacturer);

    Boolean enforced = 0;
    if (getBooleanFromSettingsDictionary(dict, Key("VideoUseCodecEnforcedDimensions"), &enforced) == kErrNone) {
        g->useCodecEnforcedDimensions = enforced;
        VYSetComponentProperty(v, kStdVideoClass, kSCUseEnhancedFieldsType, 1, &enforced);
    } else {
        g->useCodecEnforcedDimensions = false;
    }
    Fixed width = 0, height = 0;
    if (getFixedFromSettingsDictionary(dict, Key("TrackWidth"), &width) == kErrNone) {
        g->trackWidth = width;
        // The component takes whole pixels while the globals keep the 16.16 value: 0x02800000
        // becomes 640, and any fraction is dropped for the component only.
        const SInt32 pixels = width >> 16;
        VYSetComponentProperty(v, kStdVideoClass, kSCImageWidthType, 4, &pixels);
    } else {
        g->trackWidth = 0;
    }
    if (getFixedFromSettingsDictionary(dict, Key("TrackHeight"), &height) == kErrNone) {
        g->trackHeight = height;
        const SInt32 pixels = height >> 16;
        VYSetComponentProperty(v, kStdVideoClass, kSCImageHeightType, 4, &pixels);
    } else {
        g->trackHeight = 0;
    }
    OSType scaling = 0;
    if (getOSTypeFromSettingsDictionary(dict, Key("VideoScalingMode"), &scaling) == kErrNone) {
        g->scalingMode = scaling;
        VYSetComponentProperty(v, kStdVideoClass, kSCScalingModeType, 4, &scaling);
    } else {
        g->scalingMode = 0;
    }
    // One buffer serves both records below: the aperture fills its 32 bytes and the aspect ratio
    // the first 8.
    UInt8 stored[32];
    if (getBinaryDataPreallocFromSettingsDictionary(dict, Key("VideoCleanAperture"), 32, stored) == kErrNone) {
        // The words are converted into the globals first, and the component is then given that
        // native copy, so the two cannot differ in byte order.
        WordsFromBE(stored, 32, g->cleanAperture);
        VYSetComponentProperty(v, kStdVideoClass, kSCCleanApertureType, sizeof(g->cleanAperture), g->cleanAperture);
    } else {
        std::memset(g->cleanAperture, 0, sizeof(g->cleanAperture));
    }
    if (getBinaryDataPreallocFromSettingsDictionary(dict, Key("VideoPixelAspectRatio"), 8, stored) == kErrNone) {
        WordsFromBE(stored, 8, g->pixelAspectRatio);
        VYSetComponentProperty(v, kStdVideoClass, kSCPixelAspectType, sizeof(g->pixelAspectRatio), g->pixelAspectRatio);
    } else {
        std::memset(g->pixelAspectRatio, 0, sizeof(g->pixelAspectRatio));
    }
    Boolean deinterlace = 0;
    if (getBooleanFromSettingsDictionary(dict, Key("VideoDeinterlaceSource"), &deinterlace) == kErrNone) {
        g->deinterlaceSource = deinterlace;
        VYSetComponentProperty(v, kStdVideoClass, kSCDeinterlaceType, 1, &deinterlace);
    } else {
        g->deinterlaceSource = false;
    }
    Handle state = nullptr;
    // This has to come after the last item set above, or the saved state would miss the later
    // ones. The old handle is disposed of only once a new one is in hand, so a failed read leaves
    // the previous settings in place.
    if (SCGetInfo(v, kSCSettingsStateType, &state) == kErrNone && state) {
        DisposeHandle(g->videoSettings);
        g->videoSettings = state;
    }
    Boolean transcode = 0;
    g->allowTranscode = getBooleanFromSettingsDictionary(dict, Key("AllowTranscode"), &transcode) == kErrNone && transcode;
    // The old containers go away whether or not the dictionary brings new ones, and the fields are
    // cleared at once so they do not keep disposed references. A dictionary without EffectSettings
    // thus removes the filter.
    VYDisposeAtomContainer(g->videoFilter);
    VYDisposeAtomContainer(g->effectOptions);
    g->videoFilter = g->effectOptions = nullptr;
    BKDictionaryRef effects = nullptr;
    if (extractDictionaryFromSettingsDictionary(dict, Key("EffectSettings"), &effects) == kErrNone) {
        g->videoFilter = ContainerFromData(effects, "VideoFilterSettings");
        g->effectOptions = ContainerFromData(effects, "EffectOptions");
    }
    return kErrNone;
}

// Works in a fixed order: choose the path, open its configuration, set the format, then the values
// that depend on it, and take the state back last. g->soundSettings is replaced only when that
// final read succeeds, so an earlier error return leaves the old handle in place.
VYStatus applyAudioSettingsDictionary(SpitMovieGlobals* g, BKDictionaryRef dict) {
    if (!dict) return kErrParam;
    // The path is decided before the configuration is opened, so a dictionary that names the
    // other path is applied to that path's configuration. Without the key, the path the dictionary
    // was written on: only the high-resolution path writes the format flags (and cannot be applied
    // without them), so a dictionary without them is the classic path's.
    Boolean highResolution = true;
    if (getBooleanFromSettingsDictionary(dict, Key("AudioEnableHighResolution"), &highResolution) != kErrNone)
        highResolution = BKDictionaryContainsKey(dict, Key("AudioCodecTypeFlags"));
    g->highResolutionAudio = highResolution;
    const OSType subtype = highResolution ? kStandardAudioCompressionSubType : kStdSoundSubType;
    OwnedComponentInstance c;
    if (VYStatus err = getConfigComponent(subtype, 0, g->soundSettings, c.out())) return err;
    if (!c) return kErrParam;
    ComponentInstance a = c.get();

    OSType codecType = 0;
    // Required on both paths, because without it there is no format to set.
    if (getOSTypeFromSettingsDictionary(dict, Key("AudioCodecType"), &codecType) != kErrNone) return kErrParam;
    Float32 sampleRate = 0;
    getFloatFromSettingsDictionary(dict, Key("AudioSampleRate"), &sampleRate);
    // Twice the 16.16 value of half the rate: rates of 32768 Hz and above fit.
    const UnsignedFixed rate = static_cast<UnsignedFixed>(X2Fix(sampleRate / 2)) * 2;
    SInt32 dataRate = 0, sampleSize = 0, channels = 0;
    // These three stay 0 when their keys are missing. For the channels, 0 means "not stated" on
    // the high-resolution path, where a stored layout or the stereo default then supplies the
    // count.
    getIntegerFromSettingsDictionary(dict, Key("AudioDataRate"), &dataRate);
    getIntegerFromSettingsDictionary(dict, Key("AudioSampleSize"), &sampleSize);
    getIntegerFromSettingsDictionary(dict, Key("AudioChannels"), &channels);

    if (!highResolution) {
        SCSetInfo(a, FourCC("ssct"), &codecType);
        UnsignedFixed r = rate;
        SCSetInfo(a, FourCC("ssrt"), &r);
        // Both items are 16-bit in the component, as the writer's SInt16 reads show, so the 32-bit
        // dictionary values are narrowed before their addresses are passed.
        SInt16 size16 = static_cast<SInt16>(sampleSize), channels16 = static_cast<SInt16>(channels);
        SCSetInfo(a, FourCC("ssss"), &size16);
        SCSetInfo(a, FourCC("sscc"), &channels16);
        // A classic settings component without a data rate property keeps the format's own rate.
        const VYStatus err = VYSetComponentProperty(a, kClassicSoundClass, FourCC("brat"), 4, &dataRate);
        if (err && !IsSelectorOrPropertyMissing(err)) return err;
        Handle state = nullptr;
        // The state is read into a local first, so an error here returns with the old sound
        // settings untouched.
        if (VYStatus read = SCGetInfo(a, kSCSettingsStateType, &state)) return read;
        DisposeHandle(g->soundSettings);
        g->soundSettings = state;
        return kErrNone;
    }

    // The channel layout: the stored one when it agrees with the channel count, else one by tag or count.
    SInt32 tag = 0;
    // The writer above does not store this key, so it is optional and stays 0 for the exporter's
    // own dictionaries. When present, its channel count overrides AudioChannels: a two-channel tag
    // beside a count of 6 makes the count 2.
    getIntegerFromSettingsDictionary(dict, Key("AudioChannelLayoutTag"), &tag);
    const auto layoutTag = static_cast<AudioChannelLayoutTag>(tag);
    if (layoutTag && static_cast<SInt32>(SonorelChannelLayoutTag_GetNumberOfChannels(layoutTag)) != channels)
        channels = static_cast<SInt32>(SonorelChannelLayoutTag_GetNumberOfChannels(layoutTag));
    std::vector<UInt8> layout;
    {
        SInt32 length = 0;
        Ptr stored = nullptr;
        if (getBinaryDataAndSizeFromSettingsDictionary(dict, Key("AudioChannelLayout"), &length, &stored) == kErrNone) {
            // The bytes must at least cover the header and be a multiple of 4, because WordsFromBE
            // converts whole words only and would leave a remainder unconverted.
            if (length >= static_cast<SInt32>(kSonorelChannelLayoutHeaderSize) && length % 4 == 0) {
                std::vector<UInt8> native(static_cast<size_t>(length));
                WordsFromBE(reinterpret_cast<const UInt8*>(stored), native.size(), native.data());
                const auto* l = reinterpret_cast<const AudioChannelLayout*>(native.data());
                // The number of descriptions the layout claims must fit in the bytes that follow
                // its header: with room for two, a claim of 2 passes and 3 fails. Dividing the
                // available space avoids the overflow that multiplying a huge claimed count could
                // cause.
                const bool whole = l->mNumberChannelDescriptions <=
                                   (native.size() - kSonorelChannelLayoutHeaderSize) / kSonorelChannelDescriptionSize;
                // Evaluated only for a whole layout, so the format call is not handed one that
                // claims more descriptions than its buffer holds.
                const UInt32 count = whole ? LayoutChannelCount(l, static_cast<UInt32>(native.size())) : 0;
                // A stored layout is used when its count matches, or when no count was given, in
                // which case it supplies one. With channels at 6 and a stereo layout the test
                // fails and the layout is built below.
                if (whole && count && (channels == 0 || static_cast<UInt32>(channels) == count)) {
                    layout = std::move(native);
                    channels = static_cast<SInt32>(count);
                }
            }
            DisposePtr(stored);
        }
    }
    // Still empty when no stored layout was accepted. The tag from the dictionary is then used
    // first, and a tag made from the channel count only when there is none.
    if (layout.empty()) {
        AudioChannelLayoutTag built = layoutTag;
        if (!built) {
            // A count of 0 falls back to stereo together with 2. Other counts go in the low 16
            // bits of the tag, so 6 channels give 0x930006.
            if (channels == 0 || channels == 2)
                built = kSonorelChannelLayoutTag_Stereo;
            else if (channels == 1)
                built = kSonorelChannelLayoutTag_Mono;
            else
                built = 0x930000u | static_cast<UInt32>(channels & 0xFFFF);
        }
        // The buffer is zeroed, so the layout claims no descriptions and its tag alone defines it.
        // The tag is copied to the very start, where the structure keeps it.
        layout.assign(SonorelChannelLayoutSize(1), 0);
        std::memcpy(layout.data(), &built, sizeof(built));
        // The count is derived again from the finished layout so that the stream description below
        // agrees with it; a missing count that became stereo is 2 from here on.
        channels = static_cast<SInt32>(
            LayoutChannelCount(reinterpret_cast<const AudioChannelLayout*>(layout.data()), static_cast<UInt32>(layout.size())));
    }

    AudioStreamBasicDescription asbd{};
    asbd.mFormatID = ACUGetSNFormatIDFromSoundCodecType(codecType);
    // This first pass runs with just the format ID set. The fields assigned below then replace
    // whatever it filled in, and a second pass completes the rest.
    FillOutBasicDescriptionFieldsCompletely(&asbd, nullptr, 0);
    SInt32 flags = 0;
    if (getIntegerFromSettingsDictionary(dict, Key("AudioCodecTypeFlags"), &flags) != kErrNone) return kErrParam;
    // Undoes the 16.16 form: for 48000 Hz the half rate is 0x5DC00000, doubled it is 0xBB800000,
    // and dividing by 65536 gives 48000 again.
    asbd.mSampleRate = rate / 65536.0;
    asbd.mBitsPerChannel = static_cast<UInt32>(sampleSize);
    asbd.mChannelsPerFrame = static_cast<UInt32>(channels);
    // Frame size for interleaved samples, with one frame to a packet: 16 bits and 2 channels give
    // 4 bytes, 24 bits and 6 channels give 18. For a compressed format these values are cleared
    // again below.
    asbd.mBytesPerPacket = asbd.mBytesPerFrame = static_cast<UInt32>(sampleSize / 8) * static_cast<UInt32>(channels);
    asbd.mFramesPerPacket = 1;
    if (asbd.mFormatID == kLinearPCM) {
        // Linear PCM keeps its stored shape (its flags say integer or float, order, packing).
        asbd.mFormatFlags = static_cast<SonorelFormatFlags>(flags) | 0x8;
    } else {
        // A compressed format: its packets and flags are the codec's to fill in.
        asbd.mFormatFlags = 0;
        asbd.mBitsPerChannel = 0;
        asbd.mBytesPerPacket = asbd.mBytesPerFrame = 0;
        asbd.mFramesPerPacket = 0;
    }
    // Has to follow the branch above, since the zeros set there for compressed formats are the
    // fields left open for this call.
    FillOutBasicDescriptionFieldsCompletely(&asbd, nullptr, 0);
    // The format goes in before the settings array, layout and cookie, which are read or set
    // against the configuration it produces.
    if (VYStatus err = VYSetComponentProperty(a, kStdAudioClass, FourCC("osbd"), sizeof(asbd), &asbd)) return err;

    BKArrayRef settingsArray = nullptr;
    if (VYGetComponentProperty(a, kStdAudioClass, FourCC("cdst"), sizeof(settingsArray), &settingsArray, nullptr) ==
            kErrNone &&
        settingsArray) {
        // The helpers below change the array in place, so they are given a deep mutable copy, and
        // the array obtained from the component is released right away.
        BKArrayRef copy = static_cast<BKArrayRef>(BKPropertyListCreateDeepMutableCopy(settingsArray));
        BKRelease(settingsArray);
        if (copy) {
            // Each of these three formats has its own helper for putting the data rate into the
            // array. For any other format the copy is set back without the dictionary's data rate.
            if (codecType == FourCC("aac "))
                AACUtilsSetDataRateInAudioCodecSettings(codecType, copy, dataRate);
            else if (codecType == FourCC("samr"))
                AMRUtilsSetDataRateInAudioCodecSettings(codecType, copy, dataRate);
            else if (codecType == FourCC("Qclp"))
                QCelpUtilsSetDataRateInAudioCodecSettings(codecType, copy, dataRate);
            VYSetComponentProperty(a, kStdAudioClass, FourCC("cdst"), sizeof(copy), &copy);
            BKRelease(copy);
        }
    } else {
        std::vector<UInt8> cookie = ReadVariable(a, FourCC("kuki"));
        // Without a settings array the data rate has nowhere to go, which is reported only when
        // the codec has a cookie; the cookie is then set back as it was read.
        if (!cookie.empty()) {
            std::fprintf(stderr,
                         "SpitMovie: the audio codec %.4s did not return a codec settings array to update data rate.\n",
                         FourCCString(codecType).c_str());
            VYSetComponentProperty(a, kStdAudioClass, FourCC("kuki"), static_cast<ByteCount>(cookie.size()), cookie.data());
        }
    }
    // Unlike the settings array, the layout must be accepted: a refusal ends the function before
    // the sound settings are replaced.
    if (VYStatus err =
            VYSetComponentProperty(a, kStdAudioClass, FourCC("clay"), static_cast<ByteCount>(layout.size()), layout.data()))
        return err;
    {
        SInt32 length = 0;
        Ptr cookie = nullptr;
        // The stored cookie and, after it, the stored settings array are applied late on purpose
        // of order: they replace what was derived from the data rate above, so the dictionary's
        // own codec settings win.
        if (getBinaryDataAndSizeFromSettingsDictionary(dict, Key("AudioMagicCookie"), &length, &cookie) == kErrNone) {
            VYSetComponentProperty(a, kStdAudioClass, FourCC("kuki"), static_cast<ByteCount>(length), cookie);
            DisposePtr(cookie);
        }
        if (getBinaryDataAndSizeFromSettingsDictionary(dict, Key("AudioCodecSpecificSettingsArray"), &length, &cookie) ==
            kErrNone) {
            BKTypeRef list = nullptr;
            // The parsed XML may be any kind of property list, so its type is checked and only an
            // array is passed on. Bytes that do not parse leave the configuration's array as it
            // was.
            if (BKPropertyListCreateFromXMLData(reinterpret_cast<const UInt8*>(cookie), static_cast<size_t>(length),
                                                &list) == kErrNone &&
                BKGetTypeID(list) == BKArrayGetTypeID())
                VYSetComponentProperty(a, kStdAudioClass, FourCC("cdst"), sizeof(list), &list);
            BKRelease(list);
            DisposePtr(cookie);
        }
    }
    SInt32 quality = 0;
    // A missing quality leaves the configuration's own value, but one that is present and refused
    // ends the function with the old sound settings kept.
    if (getIntegerFromSettingsDictionary(dict, Key("AudioRenderQuality"), &quality) == kErrNone) {
        const UInt32 q = static_cast<UInt32>(quality);
        if (VYStatus err = VYSetComponentProperty(a, kStdAudioClass, FourCC("qlty"), 4, &q)) return err;
    }
    Handle state = nullptr;
    // The high-resolution component gives its state as a property, where the classic path reads it
    // with SCGetInfo. It is read last so that it holds everything set above.
    if (VYStatus err = VYGetComponentProperty(a, kStdAudioClass, kSCSettingsStateType, sizeof(state), &state, nullptr))
        return err;
    DisposeHandle(g->soundSettings);
    g->soundSettings = state;
    return kErrNone;
}

VYStatus applySaveOptionsDictionary(SpitMovieGlobals* g, BKDictionaryRef dict) {
    Boolean save = true;
    VYStatus err = getBooleanFromSettingsDictionary(dict, Key("SaveForInternet"), &save);
    // Saving for the Internet is the default when the key is missing, which differs from the
    // export switches, where a missing key means off.
    g->saveForInternet = err == kErrNone ? save : true;
    // Usable hinter settings replace the old ones and select format 3, but this comes before the
    // InternetFormat lookup, so an explicit format still wins. Without them the existing hinter
    // settings are kept.
    if (VYAtomContainer hinter = ContainerFromData(dict, "HinterSettings")) {
        VYDisposeAtomContainer(g->hinterSettings);
        g->hinterSettings = hinter;
        g->internetFormat = 3;
    }
    Fixed format = 0;
    err = getFixedFromSettingsDictionary(dict, Key("InternetFormat"), &format);
    if (err == kErrNone) g->internetFormat = static_cast<SInt16>(format & 0xFFFF);
    // The result is that of the InternetFormat lookup, so a missing format gives an error even
    // though the other fields have already been applied.
    return err;
}

}  // namespace

// Builds the outer dictionary with its target information, then the nested sections, then the
// plain keys. The caller's pointer is null until everything has succeeded, and after that the
// caller owns the dictionary.
VYStatus SpitMovieGetSettingsAsDictionary(SpitMovieGlobals* g, BKMutableDictionaryRef* dictionary) {
    if (!dictionary) return kErrParam;
    *dictionary = nullptr;
    OwnedDictionary d;
    if (!d.d) return kErrMemFull;
    if (VYStatus err = addSettingDictionaryInfo(d.d, kMovieTarget)) return err;
    // Builds one section and inserts it under its key. The reference from the create function is
    // released whether or not the insertion worked, and an error from either step ends the whole
    // export.
    auto nest = [&d](const char* key, VYStatus (*create)(SpitMovieGlobals*, BKMutableDictionaryRef*),
                     SpitMovieGlobals* g) -> VYStatus {
        BKMutableDictionaryRef nested = nullptr;
        if (VYStatus err = create(g, &nested)) return err;
        const VYStatus err = insertDictionaryToSettingsDictionary(d.d, Key(key), nested);
        BKRelease(nested);
        return err;
    };
    if (g->exportVideo) {
        if (VYStatus err = nest("VideoSettings", createVideoSettingsDictionary, g)) return err;
    }
    if (g->exportSound) {
        if (VYStatus err = nest("AudioSettings", createAudioSettingsDictionary, g)) return err;
    }
    // Written whatever is being exported, while the video and audio sections depend on their
    // switches.
    if (VYStatus err = nest("SaveOptions", createSaveOptionsDictionary, g)) return err;
    // A time scale of 0 is expressed by leaving the key out, and the reader turns a missing key
    // back into 0.
    if (g->movieTimeScale > 0) {
        if (VYStatus err = addFixedToSettingsDictionary(d.d, Key("MovieTimeScale"), g->movieTimeScale)) return err;
    }
    if (g->exportVideo) {
        if (VYStatus err = addOSTypeToSettingsDictionary(d.d, Key("VideoMode"), kEnabled)) return err;
    }
    if (g->exportSound) {
        if (VYStatus err = addOSTypeToSettingsDictionary(d.d, Key("AudioMode"), kEnabled)) return err;
    }
    *dictionary = d.release();
    return kErrNone;
}

// The target is checked before any field is touched, so a dictionary meant for something else
// changes nothing. After that kErrNone is returned whatever the nested apply functions report.
VYStatus SpitMovieSetSettingsFromDictionary(SpitMovieGlobals* g, BKDictionaryRef dictionary) {
    if (checkSettingDictionaryInfo(dictionary, kMovieTarget) != kErrNone) return kErrParam;
    OSType mode = 0;
    g->exportVideo = getOSTypeFromSettingsDictionary(dictionary, Key("VideoMode"), &mode) == kErrNone && mode == kEnabled;
    // Cleared because it may still hold the enabled code from VideoMode. Without this, a
    // dictionary with neither AudioMode nor SoundMode would switch sound on whenever video is on.
    mode = 0;
    if (getOSTypeFromSettingsDictionary(dictionary, Key("AudioMode"), &mode) != kErrNone)
        getOSTypeFromSettingsDictionary(dictionary, Key("SoundMode"), &mode);
    g->exportSound = mode == kEnabled;
    BKDictionaryRef nested = nullptr;
    if (extractDictionaryFromSettingsDictionary(dictionary, Key("VideoSettings"), &nested) == kErrNone)
        applyVideoSettingsDictionary(g, nested);
    Fixed timeScale = 0;
    g->movieTimeScale = getFixedFromSettingsDictionary(dictionary, Key("MovieTimeScale"), &timeScale) == kErrNone ? timeScale : 0;
    // SoundSettings is tried only when AudioSettings is absent, in the same way as SoundMode
    // stands in for AudioMode above. The section is applied whether or not sound export is
    // switched on.
    if (extractDictionaryFromSettingsDictionary(dictionary, Key("AudioSettings"), &nested) == kErrNone ||
        extractDictionaryFromSettingsDictionary(dictionary, Key("SoundSettings"), &nested) == kErrNone)
        applyAudioSettingsDictionary(g, nested);
    if (extractDictionaryFromSettingsDictionary(dictionary, Key("SaveOptions"), &nested) == kErrNone)
        applySaveOptionsDictionary(g, nested);
    return kErrNone;
}

}  // namespace spit
