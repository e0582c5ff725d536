// The MPEG-4 exporter's compression settings and settings procedures: a configuration row turned
// into the standard compression components' settings (video, sound on the sound manager path,
// audio on the audio converter path), the AAC parameters of a sound compressor, and the procedures
// through which the export passes ask for their encoding parameters.
//
// The settings states ('ssta') are the components' own bytes, handed back unchanged.
#include <cstring>

#include "export/mpeg4/mp4_exporter_internal.h"
#include "export/mpeg4/mp4_structures.h"
#include "export/spit/spit_movie_internal.h"
#include "export/utils/audio_converter_settings.h"
#include "export/utils/export_utils.h"
#include "host/components/component_properties.h"
#include "host/core/fixmath.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/sound/audio_converter.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_manager.h"
#include "host/sound/weak_sound.h"

namespace {

// Turns a configuration row and the instance's values into opaque settings handles, then answers
// the export passes from them. The rebuild functions open a standard compression component, load
// it, read back its state and keep that in SpitMP4Globals as video, thumbnail and sound settings.
// The settings procedures later prime a fresh component with the stored state and ask it for
// single items, or answer directly from the instance's fields. The sound state belongs to one of
// two component types, so the test that picks the audio path must give the same result when the
// state is built and when it is used. A change to the values behind a handle therefore needs a
// rebuild before the next pass.
constexpr OSType kStdVideoClass = FourCC("scdv");
constexpr OSType kStdAudioClass = FourCC("scda");
constexpr OSType kStdSoundSubType = FourCC("soun");
constexpr CodecQ kQuality = 768;
constexpr Fixed kBoxSide = 0x7FFF0000;  // 32767.0: the size comes from the movie box

Fixed Fx(SInt32 n) {
    return Long2Fix(n);
}

// Answers of the procedures' own: written, then reported as not answered by a component, as the
// export engine's passes expect (they use the value written).
template <class T>
VYStatus Put(void* value, const T& v) {
    // The type of v decides how many bytes are written, which is why callers spell out UInt8{1} or
    // Fixed{0}: a plain 1 would write an int over a one-byte buffer.
    std::memcpy(value, &v, sizeof v);
    return kErrParam;
}
// The counterpart for the sound procedure, whose answers are reported as real successes.
template <class T>
VYStatus PutAnswered(void* value, const T& v) {
    std::memcpy(value, &v, sizeof v);
    return kErrNone;
}

SpitMP4Globals* Globals(void* instance) {
    return static_cast<SpitMP4Globals*>(instance);
}

// A stored 0 means that no preferences were set, so the exporter's own apply.
UInt32 Preferences(const SpitMP4Globals* g) {
    return g->compressionPreferences ? g->compressionPreferences : kSpitMP4CompressionPreferences;
}

// An item of a standard compression component primed with the settings state.
VYStatus AskComponent(OSType subtype, UInt32 preferences, Handle settings, OSType id, void* value) {
    // The component lives for this one question. The value's size is not passed, so the buffer
    // must suit the item asked for.
    ComponentInstance c = nullptr;
    VYStatus err = spit::getConfigComponent(subtype, preferences, settings, &c);
    if (!err && c) err = SCGetInfo(c, id, value);
    // Success without a component is turned into an error; otherwise the caller would take an
    // untouched buffer for an answer.
    if (!c && !err) err = kErrNoComponent;
    CloseComponent(c);
    return err;
}

// Like AskComponent, but for items reached as component properties of the video class. Four bytes
// are always requested, so it suits only four-byte values.
VYStatus AskVideoComponentProperty(const SpitMP4Globals* g, Handle settings, OSType id, void* value) {
    ComponentInstance c = nullptr;
    VYStatus err = spit::getConfigComponent(kStandardVideoCompressionSubType, Preferences(g), settings, &c);
    if (!err && c) err = VYGetComponentProperty(c, kStdVideoClass, id, 4, value, nullptr);
    if (!c && !err) err = kErrNoComponent;
    CloseComponent(c);
    return err;
}

void MovieBoxSize(Movie movie, SInt32* width, SInt32* height) {
    *width = *height = 0;
    // A null movie leaves both sides 0, which callers treat as nothing to fit.
    if (!movie) return;
    Rect box{};
    GetMovieBox(movie, &box);
    *width = box.right - box.left;
    *height = box.bottom - box.top;
}

// The frame-size table of the high-definition preset: one entry of 1280 x 720 at up to 25 frames.
constexpr NuFrameSizeTable kHDFrameSizes{1, 0, {{25 << 16, 1280 << 16, 720 << 16}}};

// Adapts the interpolation to the callback form of the 'vdri' answer; refCon is the globals
// pointer placed in that record.
SInt32 InterpolationThunk(void* refCon, SInt32 width, SInt32 height) {
    return spitMP4_InterpolateDataRateForDimensions(static_cast<const SpitMP4Globals*>(refCon), width, height);
}

// A source property: the source's procedure, or this procedure itself without one.
VYStatus AskSource(SpitMP4Globals* g, SourcePropertyProc sourceProc, void* sourceRefCon, OSType id, void* value) {
    if (sourceProc) return sourceProc(sourceRefCon, 1, id, value);
    // This calls back into the procedure that asks for the interpolated rate. It ends there
    // because the ids asked for are sizes and the scaling mode, not the data rate settings that
    // start the interpolation.
    return spitMP4_VideoSettingsProc(g, nullptr, nullptr, id, value);
}

// The data rate for the size the source will be compressed at.
SInt32 InterpolatedDataRate(SpitMP4Globals* g, SourcePropertyProc sourceProc, void* sourceRefCon) {
    OSType scaling = 0;
    Fixed width = 0, height = 0, sourceWidth = 0, sourceHeight = 0;
    // The results are ignored on purpose: an answer written by Put reports kErrParam although the
    // value is good. The zeros set above stand in for anything left unanswered.
    AskSource(g, sourceProc, sourceRefCon, FourCC("scam"), &scaling);
    AskSource(g, sourceProc, sourceRefCon, FourCC("wdth"), &width);
    AskSource(g, sourceProc, sourceRefCon, FourCC("hegt"), &height);
    AskSource(g, sourceProc, sourceRefCon, FourCC("swid"), &sourceWidth);
    AskSource(g, sourceProc, sourceRefCon, FourCC("shgt"), &sourceHeight);
    SInt32 w = 0, h = 0;
    // Sizes arrive as 16.16 fixed point, and the shift drops the fraction: 320.0 is stored as 320
    // * 65536 and comes out as 320.
    spitMP4_FitTrackDimensions(scaling, sourceWidth >> 16, sourceHeight >> 16, width >> 16, height >> 16, &w, &h);
    // With a side missing there is no area to interpolate for, so the rate is 0.
    if (w == 0 || h == 0) return 0;
    return spitMP4_InterpolateDataRateForDimensions(g, w, h);
}

// The size of the track: the instance's, or fitted from the movie box when it says so.
void TrackSize(SpitMP4Globals* g, Fixed width, Fixed height, Fixed* outWidth, Fixed* outHeight) {
    // Both sides must carry the marker. If only one does, the pair is taken as an ordinary size.
    if (width == kBoxSide && height == kBoxSide) {
        spitMP4_FitMovieBox(g->exportMovie, outWidth, outHeight);
        return;
    }
    *outWidth = width;
    *outHeight = height;
}

// Decides which items come from a component primed with the stored settings; the others are
// answered by the procedures themselves. For thumbnails the last two are left out, which lets the
// thumbnail procedure reach its own maximum frame rate answer.
bool IsImageComponentItem(OSType id, bool thumbnail) {
    switch (id) {
        case kSCSpatialSettingsType:
        case kSCTemporalSettingsType:
        case kSCDataRateSettingsType:
        case kSCMultiPassEncodingType:
        case kSCFrameReorderingType:
        case kSCCodecManufacturerType:
        case kSCDataRateLimitsType:
        case kSCStartEndFlagsType:
        case kSCPartialSyncIntervalType:
            return true;
        case kSCMaxFrameRateType:
        case kSCMultiPassSourceOptimisationType:
            return !thumbnail;
        default:
            return false;
    }
}

// What info means depends on the selector: for most it points to the value, but the variable bit
// rate selector gets the value itself in the pointer.
VYStatus SetSoundInfo(ComponentInstance c, OSType selector, void* info) {
    return WeakSoundComponentSetInfo(c, nullptr, selector, info);
}
VYStatus GetSoundInfo(ComponentInstance c, OSType selector, void* info) {
    return WeakSoundComponentGetInfo(c, nullptr, selector, info);
}

// For selectors that take a number in place of an address; the result must not be dereferenced.
void* ValueAsPointer(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

}  // namespace

// ---- Values -------------------------------------------------------------------------------------

SpitMP4AudioValues spitMP4_AudioValues(const SpitMP4Globals* g) {
    // The values are matched by position, so this order must follow the field order of
    // SpitMP4AudioValues.
    return {g->channels, g->dataRate, g->sampleRate, g->renderQuality, g->variableBitRate};
}

// True when the row asks for AAC but no sound compressor for it is registered, so the sound
// manager path could not encode it. The classic path switch rules this out.
Boolean spitMP4_AACThroughAudioConverter(const SpitMP4Globals* g) {
    if (g->classicSoundPath || spitMP4_CurrentAudioRow(g).codec != FourCC("mp4a")) return false;
    const ComponentDescription compressor{kSoundCompressorComponentType, FourCC("mp4a"), 0, 0, 0};
    return FindNextComponent(nullptr, &compressor) == nullptr;
}

// The one place that chooses between the two audio paths. Both rebuild functions and the sound
// procedure ask it, so that a state is given back to the kind of component that made it.
Boolean spitMP4_UsesHighResolutionAudio(const SpitMP4Globals* g) {
    return (g->highResolutionAudio && !g->classicSoundPath) || spitMP4_AACThroughAudioConverter(g);
}

// Fits the movie's box into 320 x 240 and keeps its proportions; smaller movies are enlarged, so
// 160 x 120 becomes 320 x 240.
void spitMP4_FitMovieBox(Movie movie, Fixed* width, Fixed* height) {
    SInt32 w = 0, h = 0;
    MovieBoxSize(movie, &w, &h);
    *width = *height = 0;
    // A movie without a box (sound only) has no size to fit: 0 x 0, never a division by 0.
    if (w <= 0 || h <= 0) return;
    // Wide boxes take the full width: 1280 x 720 passes, as 720 <= 960, and becomes 320 x 180.
    // Others take the full height: 500 x 700 gives a width of 171, which the mask makes even, so
    // 170 x 240. The 64-bit products keep large boxes from overflowing.
    if (SInt64(h) <= SInt64(w) * 240 / 320) {
        *width = Fx(320);
        *height = Fx(static_cast<SInt32>(SInt64(h) * 320 / w));
    } else {
        *height = Fx(240);
        *width = Fx(static_cast<SInt32>(SInt64(w) * 240 / h) & ~1);
    }
}

// ---- Compression settings -------------------------------------------------------------------------

Handle spitMP4_MakeVideoSettings(const MP4VideoConfiguration& row, UInt32 preferences, Handle settings) {
    // Settings are layered in order: the component's defaults, then the row, then the given state,
    // so later layers win. The caller owns the returned handle and must dispose of it; null means
    // that no component or no state was available.
    ComponentInstance c = nullptr;
    if (OpenADefaultComponent(kStandardCompressionType, kStandardVideoCompressionSubType, &c) != kErrNone || !c) {
        CloseComponent(c);
        return nullptr;
    }
    // The sequence preference is added whatever the caller passes.
    UInt32 prefs = preferences | kSCForSequencePref;
    SCSetInfo(c, kSCPreferenceFlagsType, &prefs);
    // Defaults must come before the row's values, or they would replace them.
    SCDefaultPictHandleSettings(c, nullptr, 1);
    SCSpatialSettings spatial{};
    SCTemporalSettings temporal{};
    SCDataRateSettings dataRate{};
    NuMultiPassSettings multiPass{};
    SCDataRateLimits limits{};
    UInt8 reordering = 0;
    SCGetInfo(c, kSCSpatialSettingsType, &spatial);
    SCGetInfo(c, kSCTemporalSettingsType, &temporal);
    SCGetInfo(c, kSCDataRateSettingsType, &dataRate);
    SCGetInfo(c, kSCFrameReorderingType, &reordering);
    SCGetInfo(c, kSCMultiPassEncodingType, &multiPass);
    SCGetInfo(c, kSCDataRateLimitsType, &limits);

    spatial = {row.codecType, nullptr, static_cast<int16_t>(row.depth), kQuality};
    SCSetInfo(c, kSCSpatialSettingsType, &spatial);
    temporal = {kQuality, row.frameRate, row.keyFrameInterval};
    // With a maximum rate the row's figure becomes a ceiling, not a fixed rate: 30 frames a second
    // is sent as a frame rate of 0 plus a maximum of 30.
    if (row.maximumFrameRate) {
        temporal.frameRate = 0;
        Fixed ceiling = row.frameRate;
        SCSetInfo(c, kSCMaxFrameRateType, &ceiling);
    }
    SCSetInfo(c, kSCTemporalSettingsType, &temporal);
    // The row's rate is in thousands of bits a second and the component takes bytes a second: 768
    // becomes 768 * 1000 / 8 = 96000. The product is formed in 64 bits so that it cannot wrap
    // before the division.
    dataRate = {static_cast<int32_t>(UInt64(row.dataRate) * 1000 / 8), 0, kQuality, kQuality};
    SCSetInfo(c, kSCDataRateSettingsType, &dataRate);
    reordering = row.frameReordering;
    SCSetInfo(c, kSCFrameReorderingType, &reordering);
    // Only this field changes; the rest of the record keeps what the component reported above.
    multiPass.allowMultiPass = row.multiPass;
    SCSetInfo(c, kSCMultiPassEncodingType, &multiPass);
    limits = {};
    // Clamped to 0 to 2 before the loop, so a negative or too large count in a row cannot index
    // past the two limits used.
    const SInt16 count = row.dataRateLimitCount < 0 ? 0 : row.dataRateLimitCount > 2 ? 2 : row.dataRateLimitCount;
    limits.count = static_cast<uint32_t>(count);
    for (SInt16 i = 0; i < count; ++i) limits.entries[i] = {row.dataRateLimits[i].bytes, row.dataRateLimits[i].seconds};
    SCSetInfo(c, kSCDataRateLimitsType, &limits);
    const SInt32 width = row.width >> 16, height = row.height >> 16;
    VYSetComponentProperty(c, kStdVideoClass, kSCImageWidthType, 4, &width);
    VYSetComponentProperty(c, kStdVideoClass, kSCImageHeightType, 4, &height);
    VYSetComponentProperty(c, kStdVideoClass, kSCScalingModeType, 4, &row.scalingMode);
    // Applied last so that a saved state overrides the row. Moving it up would let the row undo
    // the user's settings at every rebuild.
    if (settings) SCSetInfo(c, kSCSettingsStateType, &settings);
    Handle out = nullptr;
    if (SCGetInfo(c, kSCSettingsStateType, &out) != kErrNone) out = nullptr;
    CloseComponent(c);
    return out;
}

// Sends the AAC parameters as one record. The data rate comes in as bits a second and goes out in
// thousands, so 128000 is sent as 128.
VYStatus spitMP4_SetAACParameters(ComponentInstance compressor, UInt32 flags, UInt32 dataRate, OSType codec,
                                  UInt32 channels, UInt32 quality, UnsignedFixed sampleRate) {
    SpitMP4AACParameters p{FourCC("mp4a"), flags, codec, dataRate / 1000, channels, 0, quality, sampleRate};
    VYStatus err = SetSoundInfo(compressor, kSpitMP4AACParametersSelector, &p);
    // The return code and the status in the record must both be zero before the output rate is
    // sent as a separate property. Flag value 16 asks for this step; the callers below pass 31,
    // which includes it.
    if (err == kErrNone && p.status == 0 && (flags & 16)) {
        UnsignedFixed rate = sampleRate;
        // The property points at a local variable, so it is valid only during the call that
        // follows.
        SpitMP4EncoderProperty property{FourCC("aenc"), FourCC("cosr"), 4, &rate};
        err = SetSoundInfo(compressor, FourCC("spva"), &property);
    }
    return err;
}

// Works with two components side by side: the settings component whose state is returned, and the
// codec's compressor, which is asked what it makes of the rate, channels and data rate. The
// compressor may be missing, and its steps are then skipped. The caller owns the returned handle,
// which is null if the settings component cannot be opened or gives no state.
Handle spitMP4_MakeSoundSettings(const MP4AudioConfiguration& row, const SpitMP4AudioValues& values,
                                 Handle settings) {
    // 1. The format the row asks for.
    OSType codec = row.codec;
    // The system's preferred AMR codec replaces the generic one if there is one; otherwise the
    // row's codec stays.
    if (codec == FourCC("amr ")) {
        OSType preferred = 0;
        if (AMRUtilsGetPreferredCodecInfo(&preferred, nullptr)) codec = preferred;
    }
    // The instance's rate counts only when the row allows it and it is not 0. The result can still
    // be 0 if the row's second rate is, which the AAC branch below allows for.
    UnsignedFixed rate = row.useInstanceSampleRate && values.sampleRate ? values.sampleRate : row.secondSampleRate;
    SInt16 sampleSize = 16;
    SInt16 channels = row.channels;

    ComponentInstance c = nullptr;
    if (OpenADefaultComponent(kStandardCompressionType, kStdSoundSubType, &c) != kErrNone || !c) {
        CloseComponent(c);
        return nullptr;
    }
    // 2. The codec's compressor.
    ComponentInstance compressor = nullptr;
    if (codec) OpenADefaultComponent(kSoundCompressorComponentType, codec, &compressor);
    UInt8 on = 1;
    if (row.variableBitRate) {
        // The bit rate mode is given to the compressor as a value in the pointer, but to the
        // settings component as the address of a byte.
        if (compressor) SetSoundInfo(compressor, kSoundConverterInfoVariableBitRate, ValueAsPointer(1));
        SCSetInfo(c, kSoundConverterInfoVariableBitRate, &on);
    }
    SCSetInfo(c, FourCC("rcok"), &on);

    // 3. Defaults from the compressor, or the given settings.
    if (!settings) {
        if (compressor) {
            CompressionInfo info{};
            info.recordSize = sizeof info;
            if (GetSoundInfo(compressor, kSoundInfoCompressionInfo, &info) != kErrNone)
                GetCompressionInfo(kSoundUseDefaultCompression, codec, channels, sampleSize, &info);
            if (row.variableBitRate) SetSoundInfo(compressor, kSoundConverterInfoVariableBitRate, ValueAsPointer(1));
            SetSoundInfo(compressor, kSoundInfoSampleRate, &rate);
            SetSoundInfo(compressor, kSoundInfoChannelCount, &channels);
            if (codec == FourCC("mp4a")) {
                // A rate of 0 cannot be sent to the encoder, so the preferred rate for the row's
                // data rate and channel count takes its place.
                const UnsignedFixed aacRate =
                    rate ? rate : getPreferredOutputRate(static_cast<SInt32>(row.dataRate), row.channels, 0);
                spitMP4_SetAACParameters(compressor, 31, row.dataRate, kMP4AudioModeAAC, row.channels, row.quality,
                                         aacRate);
            }
        }
        Handle wave = nullptr;
        // After a failed call the handle is reset to null, so that nothing undefined is stored or
        // disposed of.
        if (compressor && GetSoundInfo(compressor, kSoundInfoDecompressionParams, &wave) != kErrNone) wave = nullptr;
        SCSetInfo(c, FourCC("ssct"), &codec);
        SCSetInfo(c, FourCC("ssrt"), &rate);
        SCSetInfo(c, FourCC("ssss"), &sampleSize);
        SCSetInfo(c, FourCC("sscc"), &channels);
        SCSetInfo(c, kSCCodecSettingsType, &wave);
        DisposeHandle(wave);
    } else {
        SCSetInfo(c, kSCSettingsStateType, &settings);
    }

    // 4. The instance's own rate and channels, and what the compressor makes of them.
    SCSetInfo(c, FourCC("ssir"), &rate);
    if (compressor) {
        Handle data = nullptr;
        // The block must hold at least 8 bytes before it is given to the compressor.
        if (SCGetInfo(c, kSCCodecSettingsType, &data) == kErrNone && data && GetHandleSize(data) >= 8) {
            // The compressor receives the address of the block itself, so the handle is locked to
            // keep the block from moving during the call.
            HLock(data);
            SetSoundInfo(compressor, kSoundInfoCompressionParams, *data);
            HUnlock(data);
        }
        DisposeHandle(data);
        SInt16 valueChannels = static_cast<SInt16>(values.channels);
        SetSoundInfo(compressor, kSoundInfoSampleRate, &rate);
        // A channel count of 0 means that the instance sets none, and the compressor keeps the
        // count it has.
        if (valueChannels > 0) SetSoundInfo(compressor, kSoundInfoChannelCount, &valueChannels);
        if (codec == FourCC("mp4a"))
            spitMP4_SetAACParameters(compressor, 31, values.dataRate, kMP4AudioModeAAC, values.channels,
                                     values.quality, rate);
        // The output rate is read after the parameters are sent, because the compressor may settle
        // on another rate than the one asked for. The settings must name the rate it will really
        // produce.
        UnsignedFixed outputRate = 0;
        if (GetSoundInfo(compressor, kSoundInfoOutputRate, &outputRate) == kErrNone && outputRate)
            SCSetInfo(c, FourCC("ssrt"), &outputRate);
        Handle wave = nullptr;
        // The decompression parameters are fetched again because the instance's values may have
        // changed them since the defaults were stored.
        if (GetSoundInfo(compressor, kSoundInfoDecompressionParams, &wave) == kErrNone && wave)
            SCSetInfo(c, kSCCodecSettingsType, &wave);
        DisposeHandle(wave);
    }
    Handle out = nullptr;
    if (SCGetInfo(c, kSCSettingsStateType, &out) != kErrNone) out = nullptr;
    CloseComponent(compressor);
    CloseComponent(c);
    return out;
}

// Here the given state goes in before the format, so the instance's rate, channels and data rate
// win over it, while whatever they do not touch is kept. The video settings work the other way
// round. The caller owns the returned handle, or gets null on failure.
Handle spitMP4_MakeAudioSettings(const MP4AudioConfiguration& row, const SpitMP4AudioValues& values, Handle settings) {
    ComponentInstance c = nullptr;
    if (OpenADefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType, &c) != kErrNone || !c) {
        CloseComponent(c);
        return nullptr;
    }
    // The property is a refusal, so the flag is inverted: allowing variable bit rate sends 0.
    UInt8 refuseVariable = values.variableBitRate ? 0 : 1;
    VYSetComponentProperty(c, kStdAudioClass, FourCC("!vbr"), 1, &refuseVariable);
    if (settings) VYSetComponentProperty(c, kStdAudioClass, kSCSettingsStateType, sizeof(Handle), &settings);
    // A channel count of 0 falls back to the row's.
    const UInt32 channels = values.channels ? values.channels : row.channels;
    // A sample rate set on the instance (other than the row's own) is kept when it is one of AAC's:
    // the preferred rate of the data rate and channels would raise a mono 32 kHz at 128 kbit/s to
    // 44.1 kHz. The row's rate, or a rate AAC lacks, becomes the preferred rate nearest to it.
    const SInt32 asked = static_cast<SInt32>(values.sampleRate >> 16);
    // The fraction must be zero, since the low 16 bits are lost in the whole number compared. The
    // trip through the enumeration and back shows whether AAC has the rate: 32000 comes back as
    // 32000 and is kept, while a rate outside the list does not match itself.
    const bool askedAAC = values.sampleRate != row.sampleRate && (values.sampleRate & 0xFFFF) == 0 && asked > 0 &&
                          VYAACSampleRateEnumToValue(VYAACSampleRateValueToEnum(asked)) == asked;
    const UnsignedFixed rate =
        askedAAC ? values.sampleRate
                 : getPreferredOutputRate(static_cast<SInt32>(values.dataRate), static_cast<SInt32>(channels),
                                          static_cast<double>(values.sampleRate) / 65536.0);
    AudioStreamBasicDescription format{};
    // From 16.16 fixed point to hertz: 44100 * 65536 becomes 44100.0.
    format.mSampleRate = static_cast<double>(rate) / 65536.0;
    format.mFormatID = kMP4AudioModeAAC;
    format.mChannelsPerFrame = channels;
    UInt32 formatSize = sizeof format;
    // Only the rate, format id and channel count are known here; the format service is asked to
    // complete the description before the component gets it.
    AudioFormatGetProperty(kSonorelFormatProperty_FormatInfo, 0, nullptr, &formatSize, &format);
    VYSetComponentProperty(c, kStdAudioClass, FourCC("osbd"), sizeof format, &format);
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = channels == 1 ? 0x640001 : 0x650002;
    VYSetComponentProperty(c, kStdAudioClass, FourCC("clay"), sizeof layout, &layout);
    BKArrayRef codecSettings = nullptr;
    if (VYGetComponentProperty(c, kStdAudioClass, FourCC("cdst"), sizeof codecSettings, &codecSettings, nullptr) ==
            kErrNone &&
        codecSettings) {
        // The array is updated in place but the component is not told, so it has to be set again
        // afterwards. The reference obtained from the component is released here once that is
        // done.
        AACUtilsUpdateAudioCodecSettings(kMP4AudioModeAAC, codecSettings, 0, true, 0,
                                         static_cast<SInt32>(values.dataRate), static_cast<SInt32>(channels),
                                         static_cast<SInt32>(values.quality));
        VYSetComponentProperty(c, kStdAudioClass, FourCC("cdst"), sizeof codecSettings, &codecSettings);
        BKRelease(codecSettings);
    }
    Handle out = nullptr;
    if (VYGetComponentProperty(c, kStdAudioClass, kSCSettingsStateType, sizeof out, &out, nullptr) != kErrNone)
        out = nullptr;
    // The cookie is read once so the encoder has made it before the settings are handed on.
    ByteCount cookieSize = 0;
    // An empty cookie, or one reported as 1 MB (1048576 bytes) or more, is not fetched. The bytes
    // themselves are thrown away.
    if (VYGetComponentPropertyInfo(c, kStdAudioClass, FourCC("kuki"), nullptr, &cookieSize, nullptr) == kErrNone &&
        cookieSize > 0 && cookieSize < (1u << 20)) {
        Handle cookie = NewHandle(static_cast<Size>(cookieSize));
        if (cookie) VYGetComponentProperty(c, kStdAudioClass, FourCC("kuki"), cookieSize, *cookie, nullptr);
        DisposeHandle(cookie);
    }
    CloseComponent(c);
    return out;
}

// Starts from the row and the instance's values alone: the null argument drops whatever the
// previous sound state held. Use it when the old state no longer fits, for example after a change
// of codec or audio path.
void spitMP4_RebuildSoundSettings(SpitMP4Globals* g) {
    const MP4AudioConfiguration& row = spitMP4_CurrentAudioRow(g);
    Handle made = spitMP4_UsesHighResolutionAudio(g) ? spitMP4_MakeAudioSettings(row, spitMP4_AudioValues(g), nullptr)
                                                     : spitMP4_MakeSoundSettings(row, spitMP4_AudioValues(g), nullptr);
    // The new handle replaces the old one even when it is null, so a failed rebuild leaves no
    // sound settings and not outdated ones.
    DisposeHandle(g->soundSettings);
    g->soundSettings = made;
}

// Rebuilds all three states and feeds each old one back in, so choices stored there carry over.
// Each old handle is an input to its replacement, so it may be disposed of only after the new one
// has been made.
void spitMP4_RebuildSettings(SpitMP4Globals* g) {
    Handle video = spitMP4_MakeVideoSettings(spitMP4_CurrentVideoRow(g), Preferences(g), g->videoSettings);
    DisposeHandle(g->videoSettings);
    g->videoSettings = video;
    Handle thumbnail =
        spitMP4_MakeVideoSettings(spitMP4_CurrentThumbnailRow(g), Preferences(g), g->thumbnailSettings);
    DisposeHandle(g->thumbnailSettings);
    g->thumbnailSettings = thumbnail;
    const MP4AudioConfiguration& row = spitMP4_CurrentAudioRow(g);
    // The old sound state is passed to the component of the path now in force, so it should come
    // from that same path.
    Handle sound = spitMP4_UsesHighResolutionAudio(g)
                       ? spitMP4_MakeAudioSettings(row, spitMP4_AudioValues(g), g->soundSettings)
                       : spitMP4_MakeSoundSettings(row, spitMP4_AudioValues(g), g->soundSettings);
    DisposeHandle(g->soundSettings);
    g->soundSettings = sound;
}

// ---- Settings procedures ----------------------------------------------------------------------

VYStatus spitMP4_VideoSettingsProc(void* instance, SourcePropertyProc sourceProc, void* sourceRefCon,
                                   OSType propertyID, void* value) {
    // Items kept in the stored state come from a component with its own result code. Most others
    // are written by Put and so return kErrParam with a valid value, while
    // kErrPropertyNotSupported means that nothing was written.
    SpitMP4Globals* g = Globals(instance);
    if (!g || !value) return kErrParam;
    if (IsImageComponentItem(propertyID, false)) {
        VYStatus err = AskComponent(kStandardCompressionSubType, Preferences(g), g->videoSettings, propertyID, value);
        // Only the rate field is replaced, and only after the component has filled the record, so
        // the quality values and the rest stay as stored.
        if (err == kErrNone && g->dataRateInterpolation && propertyID == kSCDataRateSettingsType) {
            auto* rate = static_cast<SCDataRateSettings*>(value);
            rate->dataRate = InterpolatedDataRate(g, sourceProc, sourceRefCon);
        }
        return err;
    }
    switch (propertyID) {
        case kSCCodecSettingsType: {
            Handle settings = nullptr;
            // The two MPEG-4 Part 2 modes and H.264 each build their codec settings afresh. In
            // other modes, or if building fails, the answer is a null handle. The instance keeps
            // no reference to a handle it gives out here.
            if (g->videoMode == kMP4VideoModeSimple || g->videoMode == kMP4VideoModeAdvancedSimple) {
                MP4VCodecOptions options{};
                UInt32 mask = 0;
                options.mode = 1;
                options.resyncMarker = g->resyncMarkers;
                // The mask goes with the options that are filled in: bit 1 accompanies the profile
                // and bit 2 the profile level. ISMA therefore sends 13, other modes 12, or 14 when
                // a level is set.
                if (g->fileFormatMode == kMP4ModeISMA) {
                    mask = 13;
                    options.profile = g->videoMode == kMP4VideoModeAdvancedSimple ? 1 : 0;
                } else {
                    mask = 12;
                    if (g->mpeg4ProfileLevel) {
                        mask = 14;
                        options.profileLevel = g->mpeg4ProfileLevel;
                    }
                }
                // The packet limits add two more bits, so ISMA's 13 becomes 61.
                if (g->streamingType > 1) {
                    mask |= 0x30;
                    options.maxPacketDuration = g->packetDuration;
                    // Twelve bytes of each packet are held back, so a packet size of 1450 leaves
                    // 1438. A size of 12 or less gives 0, since the subtraction would otherwise
                    // wrap.
                    options.maxPacketSize = g->packetSize > 12 ? g->packetSize - 12 : 0;
                }
                VYAtomContainer container = nullptr;
                if (MP4VCodecManufactureSettings(&options, mask, &container) == kErrNone) settings = container;
            } else if (g->videoMode == kMP4VideoModeH264) {
                if (AVCCodecManufactureSettingsExtended(g->h264Profile, g->h264Level, g->h264ProfileCode, &settings) !=
                    kErrNone)
                    settings = nullptr;
            }
            return Put(value, settings);
        }
        case FourCC("wdth"):
        case FourCC("hegt"): {
            Fixed w = 0, h = 0;
            // Both sides are needed even when one is asked for, because fitting the movie box
            // depends on the pair.
            TrackSize(g, g->videoWidth, g->videoHeight, &w, &h);
            return Put(value, propertyID == FourCC("wdth") ? w : h);
        }
        case FourCC("swid"):
        case FourCC("shgt"): {
            SInt32 w = 0, h = 0;
            // The source size is the movie box as it is, without fitting, and is 0 x 0 without a
            // movie.
            MovieBoxSize(g->exportMovie, &w, &h);
            return Put(value, Fx(propertyID == FourCC("swid") ? w : h));
        }
        case FourCC("dint"): return Put(value, g->deinterlace);
        case FourCC("dscm"): return Put(value, g->defaultScalingMode);
        case FourCC("opti"): return Put(value, g->opid);
        case FourCC("sfmv"): return Put(value, g->highDefinition);
        case FourCC("chap"): return Put(value, UInt8{0});
        case FourCC("ucfg"): return Put(value, UInt8{1});
        case kSCScalingModeType: return AskVideoComponentProperty(g, g->videoSettings, kSCScalingModeType, value);
        case FourCC("isfr"):
            if (g->brand != kMP4ModeHD || g->fileFormatMode == kMP4ModeWeb) return kErrPropertyNotSupported;
            // The address of the table is written, not the table. That is sound because the table
            // is static.
            return Put(value, &kHDFrameSizes);
        case FourCC("vdri"):
            if (g->brand != kMP4ModeHD) return kErrPropertyNotSupported;
            // The record carries the globals pointer, so the callback may be used only while this
            // instance exists.
            return Put(value, NuDataRateProcRecord{InterpolationThunk, g});
        default:
            return kErrPropertyNotSupported;
    }
}

namespace {

// The cookie the host's encoder makes for the settings' output format ('osbd'): its size for
// 'mcsz', its bytes for 'kuki' (the caller's buffer has the size it was told). A format without
// one answers size 0.
VYStatus EncoderCookieAnswer(SpitMP4Globals* g, OSType propertyID, void* value) {
    // Builds a throwaway converter from plain PCM to the output format and asks it for its cookie.
    // The format comes from the sound procedure, which leads back here only for 'mcsz' and 'kuki',
    // so asking it for 'osbd' does not loop.
    AudioStreamBasicDescription out{};
    if (VYStatus err = spitMP4_SoundSettingsProc(g, nullptr, nullptr, FourCC("osbd"), &out)) return err;
    // Written as a negated range so that a rate that is not a number is refused too; a test for
    // too small or too large would let it pass. The bounds are checked before the format reaches
    // the converter.
    if (!(out.mSampleRate >= 1.0 && out.mSampleRate < 1e6) || out.mChannelsPerFrame == 0 || out.mChannelsPerFrame > 64)
        return kErrParam;
    AudioStreamBasicDescription in{};
    in.mSampleRate = out.mSampleRate;
    in.mFormatID = FourCC("lpcm");
    in.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked | kSonorelFormatFlagsNativeEndian;
    in.mChannelsPerFrame = out.mChannelsPerFrame;
    in.mBitsPerChannel = 16;
    in.mFramesPerPacket = 1;
    // One frame is one packet, and each sample takes 2 bytes, so stereo uses 4 bytes for both
    // sizes.
    in.mBytesPerFrame = in.mBytesPerPacket = 2 * out.mChannelsPerFrame;
    SonorelConverterRef converter = nullptr;
    if (VYStatus err = AudioConverterNew(&in, &out, &converter)) return err;
    UInt32 size = 0;
    Boolean writable = false;
    // A converter that cannot name a cookie counts as having one of size 0.
    if (SonorelConverterGetPropertyInfo(converter, kSonorelConverterCompressionMagicCookie, &size, &writable) !=
        kErrNone)
        size = 0;
    VYStatus err = kErrNone;
    // The size question succeeds even with 0, which tells the caller that there is nothing to
    // fetch; only a request for the missing bytes is an error.
    if (propertyID == FourCC("mcsz")) {
        std::memcpy(value, &size, sizeof size);
    } else if (size == 0) {
        err = kErrPropertyNotSupported;
    } else {
        err = AudioConverterGetProperty(converter, kSonorelConverterCompressionMagicCookie, &size, value);
    }
    // Every path after the converter's creation passes through here, so nothing above may return
    // early.
    AudioConverterDispose(converter);
    return err;
}

}  // namespace

// Answers in three stages: instance values common to both paths, then the audio converter path,
// then the sound manager path. Unlike the video procedure it returns kErrNone for answers it gives
// itself. The source procedure is not used.
VYStatus spitMP4_SoundSettingsProc(void* instance, SourcePropertyProc, void*, OSType propertyID, void* value) {
    SpitMP4Globals* g = Globals(instance);
    if (!g || !value) return kErrParam;
    switch (propertyID) {
        case FourCC("hrau"): return PutAnswered(value, UInt8(spitMP4_UsesHighResolutionAudio(g) ? 1 : 0));
        case FourCC("ucfg"): return PutAnswered(value, UInt8{1});
        case FourCC("cvbr"): return PutAnswered(value, g->variableBitRate);
        case FourCC("brat"):
            // The AAC data rate for the host's encoder on the audio converter path (bits a second).
            if (!spitMP4_UsesHighResolutionAudio(g) || spitMP4_CurrentAudioRow(g).codec != FourCC("mp4a") ||
                g->dataRate == 0)
                return kErrPropertyNotSupported;
            return PutAnswered(value, UInt32{g->dataRate});
        default: break;
    }
    // This branch returns in all cases, so the sound manager items further down are unsupported
    // while the audio converter path is in use.
    if (spitMP4_UsesHighResolutionAudio(g)) {
        ComponentInstance c = nullptr;
        VYStatus err = spit::getConfigComponent(kStandardAudioCompressionSubType, 0, g->soundSettings, &c);
        if (!err && !c) err = kErrNoComponent;
        // A configuration state restored from the settings does not always carry the encoder's
        // configuration (its cookie): then it is the encoder's own for the output format.
        if (!err && (propertyID == FourCC("mcsz") || propertyID == FourCC("kuki"))) {
            ByteCount size = 0;
            if (VYGetComponentPropertyInfo(c, kStdAudioClass, FourCC("kuki"), nullptr, &size, nullptr) != kErrNone ||
                size == 0) {
                // Closed before the fallback, which returns directly and opens a component of its
                // own when it asks for the output format.
                CloseComponent(c);
                return EncoderCookieAnswer(g, propertyID, value);
            }
        }
        if (!err) {
            ByteCount size = 0;
            // The two size items have no property of their own: 'clsz' is the size of 'clay' and
            // 'mcsz' that of 'kuki'. The size is narrowed to UInt32, so the caller receives
            // exactly four bytes.
            if (propertyID == FourCC("clsz") || propertyID == FourCC("mcsz")) {
                const OSType of = propertyID == FourCC("clsz") ? FourCC("clay") : FourCC("kuki");
                err = VYGetComponentPropertyInfo(c, kStdAudioClass, of, nullptr, &size, nullptr);
                if (!err) {
                    const UInt32 n = static_cast<UInt32>(size);
                    std::memcpy(value, &n, sizeof n);
                }
            } else {
                // This one item belongs to the output converter's class; the others are in the
                // audio class.
                const OSType propertyClass = propertyID == FourCC("lmrc") ? kStdAudioOutputConverterClass : kStdAudioClass;
                // The whole value is copied at the size the component reports, and the caller's
                // buffer size is unknown here. For values of varying length the caller must ask
                // for the size first, for example 'clsz' before 'clay'.
                err = VYGetComponentPropertyInfo(c, propertyClass, propertyID, nullptr, &size, nullptr);
                if (!err) err = VYGetComponentProperty(c, propertyClass, propertyID, size, value, nullptr);
            }
        }
        CloseComponent(c);
        return err;
    }
    // Only these six items exist on the sound manager path, and they are read from the stored
    // sound state.
    switch (propertyID) {
        case FourCC("ssct"):
        case FourCC("ssrt"):
        case FourCC("ssss"):
        case FourCC("ssir"):
        case kSCCodecSettingsType:
        case FourCC("sscc"):
            return AskComponent(kStdSoundSubType, 0, g->soundSettings, propertyID, value);
        default:
            return kErrPropertyNotSupported;
    }
}

// Follows the video procedure but reads the thumbnail's state and size. The data rate is not
// interpolated, so the component's record is passed on as it is.
VYStatus spitMP4_ThumbnailSettingsProc(void* instance, SourcePropertyProc, void*, OSType propertyID, void* value) {
    SpitMP4Globals* g = Globals(instance);
    if (!g || !value) return kErrParam;
    if (IsImageComponentItem(propertyID, true))
        return AskComponent(kStandardCompressionSubType, Preferences(g), g->thumbnailSettings, propertyID, value);
    switch (propertyID) {
        case FourCC("wdth"):
        case FourCC("hegt"): {
            Fixed w = 0, h = 0;
            // The same marker rule applies as for the video size: a thumbnail with both sides at
            // the marker is fitted to the movie box.
            TrackSize(g, g->thumbnailWidth, g->thumbnailHeight, &w, &h);
            return Put(value, propertyID == FourCC("wdth") ? w : h);
        }
        case FourCC("swid"):
        case FourCC("shgt"): {
            SInt32 w = 0, h = 0;
            MovieBoxSize(g->exportMovie, &w, &h);
            return Put(value, Fx(propertyID == FourCC("swid") ? w : h));
        }
        case FourCC("dint"): return Put(value, g->deinterlace);
        case FourCC("dscm"): return Put(value, g->defaultScalingMode);
        case FourCC("chap"): return Put(value, UInt8{1});
        case FourCC("ucfg"): return Put(value, UInt8{1});
        // The thumbnail has no codec settings, so null is written in either case. Only JPEG
        // reports it as a real answer; other modes return the code that Put uses.
        case kSCCodecSettingsType: {
            const Handle none = nullptr;
            std::memcpy(value, &none, sizeof none);
            return g->thumbnailMode == FourCC("jpeg") ? kErrNone : kErrParam;
        }
        case kSCMaxFrameRateType: {
            const OSType m = g->fileFormatMode;
            // Outside these four modes no maximum is given.
            if (m != kMP4ModeMusic && m != kMP4ModeDevice && m != kMP4ModeHD && m != kMP4ModeWeb)
                return kErrPropertyNotSupported;
            // One fifth of a frame a second, which is at most one thumbnail every five seconds.
            return Put(value, FixRatio(1, 5));
        }
        case kSCScalingModeType: return AskVideoComponentProperty(g, g->thumbnailSettings, kSCScalingModeType, value);
        default:
            return kErrPropertyNotSupported;
    }
}

// Each supported item is written by Put, so a handled request returns kErrParam and only an
// unknown one returns kErrPropertyNotSupported. Only the width takes any working out.
VYStatus spitMP4_TextSettingsProc(void* instance, SourcePropertyProc sourceProc, void* sourceRefCon,
                                  OSType propertyID, void* value) {
    SpitMP4Globals* g = Globals(instance);
    if (!g || !value) return kErrParam;
    switch (propertyID) {
        case FourCC("tsmp"): return Put(value, FourCC("tx3g"));
        case FourCC("ucfg"): return Put(value, UInt8{1});
        case FourCC("tenc"): return Put(value, g->textEncoding);
        case FourCC("tray"): return Put(value, g->videoHeight);
        case FourCC("chap"): return Put(value, UInt8{0});
        case FourCC("trax"): return Put(value, Fixed{0});
        case FourCC("hegt"): return Put(value, Fixed{0});
        case FourCC("wdth"): {
            Fixed width = 0;
            // In pass-through mode the text is as wide as the source movie. The result code is
            // ignored because 'swid' is written by Put, which reports kErrParam.
            if (g->videoMode == kMP4ModePassThrough) {
                spitMP4_VideoSettingsProc(g, sourceProc, sourceRefCon, FourCC("swid"), &width);
            } else if (g->videoWidth != kBoxSide || g->videoHeight != kBoxSide) {
                width = g->videoWidth;
            } else {
                // The width matches the one spitMP4_FitMovieBox would give: 1920 x 1080 is wider
                // than 4:3, as 5760 > 4320, and takes 320, while 480 x 640 gives 480 * 240 / 640 =
                // 180.
                SInt32 w = 0, h = 0;
                MovieBoxSize(g->exportMovie, &w, &h);
                // A movie without a box has no width to give the text (never a division by 0).
                if (w > 0 && h > 0) width = SInt64(w) * 3 > SInt64(h) * 4 ? Fx(320) : Fx(static_cast<SInt32>(SInt64(w) * 240 / h) & ~1);
            }
            return Put(value, width);
        }
        default:
            return kErrPropertyNotSupported;
    }
}

// Chapter text uses the same sample format and encoding as the text track, but it has no place in
// the picture, so its position and size are all zero. It also answers 1 for 'chap', where the text
// procedure answers 0. As there, handled items return kErrParam with the value written.
VYStatus spitMP4_ChapterSettingsProc(void* instance, SourcePropertyProc, void*, OSType propertyID, void* value) {
    SpitMP4Globals* g = Globals(instance);
    if (!g || !value) return kErrParam;
    switch (propertyID) {
        case FourCC("tsmp"): return Put(value, FourCC("tx3g"));
        case FourCC("ucfg"): return Put(value, UInt8{1});
        case FourCC("tenc"): return Put(value, g->textEncoding);
        case FourCC("chap"): return Put(value, UInt8{1});
        case FourCC("trax"):
        case FourCC("tray"):
        case FourCC("wdth"):
        case FourCC("hegt"): return Put(value, Fixed{0});
        default:
            return kErrPropertyNotSupported;
    }
}
