// The standard movie exporter's compression configurations (instances of the standard compression
// components primed with the stored settings), its default property procedures and its settings
// as an atom container.
//
// The video and sound settings are the configurations' own settings states, kept as opaque bytes
// and handed back unchanged; the container carries what the configurations themselves write as
// their settings containers ('vide' and 'soun'), never those states.
#include <cstring>
#include <vector>

#include "export/spit/spit_movie_internal.h"
#include "export/spit/spit_settings_atoms.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/interfaces/stdcompression_glue.h"
#include "export/utils/export_utils.h"
#include "host/memory/memory.h"
#include "host/movies/movie_audio_extraction.h"
#include "host/movies/movies.h"
#include "host/sound/sound_description.h"

namespace spit {

namespace {

constexpr OSType kStdAudioClass = FourCC("scda");
constexpr OSType kOutputConverterClass = FourCC("otac");
constexpr OSType kStdSoundSubType = FourCC("soun");

using namespace settings_atoms;

// The settings state of a configuration ('scda'/'ssta' for audio, the 'ssta' information otherwise).
VYStatus ReadSettingsState(ComponentInstance c, OSType subtype, Handle* state) {
    *state = nullptr;
    if (subtype == kStandardAudioCompressionSubType)
        return VYGetComponentProperty(c, kStdAudioClass, kSCSettingsStateType, sizeof(Handle), state, nullptr);
    return SCGetInfo(c, kSCSettingsStateType, state);
}

}  // namespace

// ---- Configurations ----------------------------------------------------------------

VYStatus getConfigComponent(OSType subtype, UInt32 preferences, Handle settings, ComponentInstance* configuration) {
    if (!configuration) return kErrParam;
    *configuration = nullptr;
    ComponentInstance c = nullptr;
    // A failed open may still have written an instance, so c is closed here and the caller keeps
    // the null set above.
    if (VYStatus err = OpenADefaultComponent(kStandardCompressionType, subtype, &c)) {
        CloseComponent(c);
        return err;
    }
    VYStatus err = kErrNone;
    if (subtype == kStandardCompressionSubType || subtype == kStandardVideoCompressionSubType) {
        SCSetInfo(c, kSCPreferenceFlagsType, &preferences);
        // With no stored state the component gets its defaults through
        // SCDefaultPictHandleSettings, called without a picture. The audio and sound branches
        // below have no such step and leave the component as it was opened.
        if (settings)
            SCSetInfo(c, kSCSettingsStateType, &settings);
        else
            SCDefaultPictHandleSettings(c, nullptr, 1);
    } else if (subtype == kStandardAudioCompressionSubType) {
        if (settings) VYSetComponentProperty(c, kStdAudioClass, kSCSettingsStateType, sizeof(Handle), &settings);
    } else if (subtype == kStdSoundSubType) {
        UInt8 yes = 1;
        SCSetInfo(c, FourCC("cvbr"), &yes);
        SCSetInfo(c, FourCC("rcok"), &yes);
        if (settings) SCSetInfo(c, kSCSettingsStateType, &settings);
    } else {
        err = kErrParam;
    }
    *configuration = c;
    return err;
}

// Adds the record's size, aperture, scaling and source fields to the plain variant, for the video
// subtype alone. The stored state has already been restored by then, so the values from the record
// are the last ones written. With any other subtype this behaves exactly like the plain variant.
VYStatus getConfigComponent(SpitMovieGlobals* g, OSType subtype, UInt32 preferences, Handle settings,
                            ComponentInstance* configuration) {
    const VYStatus err = getConfigComponent(subtype, preferences, settings, configuration);
    if (err || subtype != kStandardVideoCompressionSubType || !*configuration) return err;
    ComponentInstance c = *configuration;
    // The record keeps track sizes as 16.16 Fixed while the component takes whole pixels, so
    // 0x02800000 goes out as 640. The presentation sizes are whole numbers already and are passed
    // as they stand.
    const SInt32 width = IntegerPart(g->trackWidth), height = IntegerPart(g->trackHeight);
    SetVideoProperty(c, kSCImageWidthType, 4, &width);
    SetVideoProperty(c, kSCImageHeightType, 4, &height);
    SetVideoProperty(c, kSCPictureWidthType, 4, &g->presentationWidth);
    SetVideoProperty(c, kSCPictureHeightType, 4, &g->presentationHeight);
    SetVideoProperty(c, kSCPixelAspectType, sizeof(g->pixelAspectRatio), g->pixelAspectRatio);
    SetVideoProperty(c, kSCCleanApertureType, sizeof(g->cleanAperture), g->cleanAperture);
    SetVideoProperty(c, kSCUseEnhancedFieldsType, 1, &g->useCodecEnforcedDimensions);
    SetVideoProperty(c, kSCDeinterlaceType, 1, &g->deinterlaceSource);
    SetVideoProperty(c, kSCScalingModeType, 4, &g->scalingMode);
    SetVideoProperty(c, FourCC("dscm"), 4, &g->defaultScalingMode);
    SetVideoProperty(c, FourCC("swdt"), 4, &g->sourceWidth);
    SetVideoProperty(c, FourCC("shgt"), 4, &g->sourceHeight);
    return kErrNone;
}

// The reverse of the priming above: takes the sizes from a video component back into the record. A
// track width or height that can't be read keeps its former value, whereas the fields that go
// through the read helper are zeroed on failure. The default scaling mode and the source size are
// pushed to the component but not read back, since setSourceMovieVideoSettings derives them from
// the source.
void extractSizeSettingsFromStdVideo(SpitMovieGlobals* g, ComponentInstance c) {
    SInt32 number = 0;
    if (GetVideoProperty(c, kSCImageWidthType, 4, &number) == kErrNone) g->trackWidth = WholeToFixed(number);
    if (GetVideoProperty(c, kSCImageHeightType, 4, &number) == kErrNone) g->trackHeight = WholeToFixed(number);
    auto read = [c](OSType id, ByteCount size, void* field) {
        if (GetVideoProperty(c, id, size, field) != kErrNone) std::memset(field, 0, size);
    };
    read(kSCPictureWidthType, 4, &g->presentationWidth);
    read(kSCPictureHeightType, 4, &g->presentationHeight);
    read(kSCPixelAspectType, sizeof(g->pixelAspectRatio), g->pixelAspectRatio);
    read(kSCCleanApertureType, sizeof(g->cleanAperture), g->cleanAperture);
    read(kSCUseEnhancedFieldsType, 1, &g->useCodecEnforcedDimensions);
    read(kSCDeinterlaceType, 1, &g->deinterlaceSource);
    read(kSCScalingModeType, 4, &g->scalingMode);
    // The enforced fields keep whatever they held when the flag is off. EnforcedDimensionsInForce
    // tests the flag before it looks at them, so the old numbers have no effect there.
    if (!g->useCodecEnforcedDimensions) return;

    Boolean enforced = false;
    if (GetVideoProperty(c, FourCC("henf"), 1, &enforced) != kErrNone) enforced = false;
    // The flag is on but the component reports no enforced dimensions. Zero width and height make
    // EnforcedDimensionsInForce false, so the default procedures fall back to the plain fields
    // instead of using sizes from an earlier codec.
    if (!enforced) {
        g->enforcedWidth = g->enforcedHeight = 0;
        g->enforcedPresentationWidth = g->enforcedPresentationHeight = 0;
        std::memset(g->enforcedPixelAspectRatio, 0, sizeof(g->enforcedPixelAspectRatio));
        std::memset(g->enforcedCleanAperture, 0, sizeof(g->enforcedCleanAperture));
        return;
    }
    read(FourCC("derw"), 4, &g->enforcedWidth);
    read(FourCC("derh"), 4, &g->enforcedHeight);
    read(FourCC("drpw"), 4, &g->enforcedPresentationWidth);
    read(FourCC("drph"), 4, &g->enforcedPresentationHeight);
    read(FourCC("derp"), sizeof(g->enforcedPixelAspectRatio), g->enforcedPixelAspectRatio);
    read(FourCC("derc"), sizeof(g->enforcedCleanAperture), g->enforcedCleanAperture);
}

// Finds the codec by priming a short-lived component with the given settings and asking for its
// spatial settings. With null settings the answer is the component's own initial codec, and 0
// stands for no component or no answer. The handle stays with the caller, and the component is
// closed before returning.
OSType getVideoCompressionType(SpitMovieGlobals* g, Handle settings) {
    ComponentInstance c = nullptr;
    OSType subtype = 0;
    if (OpenVideoOrImage(&c, &subtype) || !c) return 0;
    UInt32 preferences = g->compressionPreferences | kSCForSequencePref;
    SCSetInfo(c, kSCPreferenceFlagsType, &preferences);
    if (settings) SCSetInfo(c, kSCSettingsStateType, &settings);
    SCSpatialSettings spatial{};
    const OSType codecType = SCGetInfo(c, kSCSpatialSettingsType, &spatial) == kErrNone ? spatial.codecType : 0;
    CloseComponent(c);
    return codecType;
}

// Records what the source looks like, to be handed on later by getConfigComponent and the default
// video procedure. A track takes precedence over the movie for the size; with neither, the size
// stays 0 by 0. The default scaling mode follows from the aperture mode, so the mode must be set
// first, and a null movie gives mode 0.
void setSourceMovieVideoSettings(SpitMovieGlobals* g, Movie movie, Track track) {
    g->sourceApertureMode = movie ? MovieApertureMode(movie) : 0;
    g->defaultScalingMode = ISOUtils_GetDefaultScalingModeBasedOnApertureMode(g->sourceApertureMode);
    g->sourceWidth = g->sourceHeight = 0;
    if (track) {
        Fixed width = 0, height = 0;
        GetTrackDimensions(track, &width, &height);
        g->sourceWidth = IntegerPart(width);
        g->sourceHeight = IntegerPart(height);
    } else if (movie) {
        Rect box{};
        GetMovieBox(movie, &box);
        // The box need not start at the origin: left 10 and right 650 give a width of 640.
        g->sourceWidth = box.right - box.left;
        g->sourceHeight = box.bottom - box.top;
    }
}

// Tells an audio configuration what its input will be, by turning the source's extraction format
// and channel layout into a sound description. The caller may pass a running extraction, which is
// used as it is and stays open; otherwise one is begun on the movie and ended here. The track
// narrows the extraction only when it is begun here.
VYStatus configureStdAudioWithSourceMovie(Movie movie, Track track, MovieAudioExtractionRef extraction,
                                          ComponentInstance configuration) {
    if (!configuration || (!movie && !extraction)) return kErrParam;
    MovieAudioExtractionRef x = extraction;
    if (!x) {
        if (VYStatus err = MovieAudioExtractionBegin(movie, 0, &x)) return err;
        if (track)
            if (VYStatus err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                               kMovieAudioExtractionPropertyOneTrack, sizeof track,
                                                               &track)) {
                MovieAudioExtractionEnd(x);
                return err;
            }
    }
    // Every exit from here on has to go through finish, or an extraction begun here would stay
    // open. Comparing x with the argument tells the two cases apart, so the caller's extraction is
    // left alone.
    auto finish = [&](VYStatus status) {
        if (x != extraction) MovieAudioExtractionEnd(x);
        return status;
    };
    AudioStreamBasicDescription format{};
    if (VYStatus err = MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio,
                                                       kMovieAudioExtractionPropertyFormat, sizeof format, &format,
                                                       nullptr))
        return finish(err);
    // A source without audio channels is no error: the configuration is left untouched and the
    // call succeeds.
    if (format.mChannelsPerFrame == 0) return finish(kErrNone);
    // The source's own sample size: integers of that size (a layout the codec is told, not the
    // extraction's floats).
    UInt32 bits = 0;
    if (MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertySampleSize, 4,
                                        &bits, nullptr) == kErrNone &&
        bits > 0 && bits <= 64) {
        // Bytes are rounded up to hold the bits: 16 bits give 2 bytes, 20 bits give (20 + 7) / 8 =
        // 3. The float flag has to be cleared as the signed integer flag is set, since the two
        // describe the same samples in conflicting ways. If the size is missing, 0 or above 64,
        // the extraction's own format stays as it was.
        format.mBitsPerChannel = bits;
        format.mBytesPerPacket = format.mBytesPerFrame = (bits + 7) / 8;
        format.mFormatFlags = (format.mFormatFlags & ~kSonorelFormatFlagIsFloat) | kSonorelFormatFlagIsSignedInteger;
    }
    ByteCount layoutSize = 0;
    if (VYStatus err = MovieAudioExtractionGetPropertyInfo(x, kMovieAudioExtractionClassAudio,
                                                           kMovieAudioExtractionPropertyLayout, nullptr, &layoutSize,
                                                           nullptr))
        return finish(err);
    // The layout has a variable length, so its size is asked for first and the bytes are kept in a
    // buffer. A size of 0 skips the read and leads to a null layout pointer below.
    std::vector<UInt8> layout(layoutSize);
    if (layoutSize)
        if (VYStatus err = MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio,
                                                           kMovieAudioExtractionPropertyLayout, layoutSize,
                                                           layout.data(), nullptr))
            return finish(err);
    SoundDescriptionHandle description = nullptr;
    VYStatus err = VYSoundDescriptionCreate(
        &format, layout.empty() ? nullptr : reinterpret_cast<const AudioChannelLayout*>(layout.data()),
        static_cast<UInt32>(layout.size()), nullptr, 0, kSoundDescriptionKindMovieAny, &description);
    if (!err) {
        // The property value is the handle itself, so its address and the size of a handle are
        // passed. The description is disposed of here whether or not the configuration accepted
        // it.
        err = VYSetComponentProperty(configuration, kStdAudioClass, FourCC("isdh"), sizeof description, &description);
        DisposeHandle(reinterpret_cast<Handle>(description));
    }
    return finish(err);
}

// ---- Default property procedures -----------------------------------------------------

Boolean EnforcedDimensionsInForce(const SpitMovieGlobals* g) {
    return g->useCodecEnforcedDimensions && g->enforcedWidth != 0 && g->enforcedHeight != 0;
}

// Answers a video property from the record, or from a temporary compression component for the
// codec settings. Sizes go out as Fixed, and value must have room for the type that belongs to the
// property. The return code alone doesn't tell whether value was written: the record's answers
// arrive together with kErrParam, the same code an unknown property gets.
VYStatus getGlobalDefaultVideoProperty(SpitMovieGlobals* g, SourcePropertyProc, void*, OSType propertyType,
                                       void* value) {
    if (!g || !value) return kErrParam;
    const bool enforced = EnforcedDimensionsInForce(g);
    auto put = [value](const void* field, size_t size) {
        std::memcpy(value, field, size);
        // Answers from the record are written and reported as not answered by the source; the
        // engines take the values as written.
        return kErrParam;
    };
    switch (propertyType) {
        case FourCC("wdth"): {
            // The enforced size is a whole number and has to be converted, while the track size is
            // Fixed already. An enforced width of 1920 goes out as 0x07800000; converting
            // trackWidth as well would shift it twice.
            const Fixed width = enforced ? WholeToFixed(g->enforcedWidth) : g->trackWidth;
            return put(&width, sizeof(width));
        }
        case FourCC("hegt"): {
            const Fixed height = enforced ? WholeToFixed(g->enforcedHeight) : g->trackHeight;
            return put(&height, sizeof(height));
        }
        case FourCC("twdt"): {
            const Fixed width = WholeToFixed(enforced ? g->enforcedPresentationWidth : g->presentationWidth);
            return put(&width, sizeof(width));
        }
        case FourCC("thgt"): {
            const Fixed height = WholeToFixed(enforced ? g->enforcedPresentationHeight : g->presentationHeight);
            return put(&height, sizeof(height));
        }
        case FourCC("pasp"):
            // The size is taken from the plain field for both choices, so the enforced array must
            // keep the same length. The same holds for the clean aperture below.
            return put(enforced ? g->enforcedPixelAspectRatio : g->pixelAspectRatio, sizeof(g->pixelAspectRatio));
        case FourCC("clap"):
            return put(enforced ? g->enforcedCleanAperture : g->cleanAperture, sizeof(g->cleanAperture));
        case FourCC("srap"):
            return put(&g->sourceApertureMode, sizeof(OSType));
        case FourCC("scam"):
            return put(&g->scalingMode, sizeof(OSType));
        case FourCC("dscm"):
            return put(&g->defaultScalingMode, sizeof(OSType));
        case FourCC("trnc"):
            return put(&g->allowTranscode, 1);
        case FourCC("dint"):
            return put(&g->deinterlaceSource, 1);
        case FourCC("ucfg"): {
            const UInt8 yes = 1;
            return put(&yes, 1);
        }
        case FourCC("iflt"): {
            // The receiver gets a container of its own rather than the record's, so disposing of
            // it doesn't touch g->videoFilter. Without a filter a null container is written, with
            // the return code of put. Here, unlike in the record's other answers, a successful
            // copy returns kErrNone.
            VYAtomContainer copy = nullptr;
            if (!g->videoFilter) return put(&copy, sizeof(copy));
            const VYStatus err = VYCopyAtom(g->videoFilter, kParentAtomIsContainer, &copy);
            std::memcpy(value, &copy, sizeof(copy));
            return err;
        }
        case FourCC("mfra"):
        case FourCC("drat"):
        case FourCC("bfra"):
        case FourCC("cdec"):
        case FourCC("cmfr"):
        case FourCC("hard"):
        case FourCC("ends"):
        case FourCC("psfr"):
        case FourCC("mpes"):
        case FourCC("sptl"):
        case FourCC("tprl"): {
            // These properties live in the compression component, so one is opened for each
            // question, primed like an export configuration and closed again. OpenVideoOrImage
            // falls back to the image component, which lets the question be answered where no
            // video component can be opened.
            ComponentInstance c = nullptr;
            OSType subtype = 0;
            if (OpenVideoOrImage(&c, &subtype) || !c) return kErrParam;
            UInt32 preferences = g->compressionPreferences;
            SCSetInfo(c, kSCPreferenceFlagsType, &preferences);
            if (Handle settings = g->videoSettings)
                SCSetInfo(c, kSCSettingsStateType, &settings);
            else
                SCDefaultPictHandleSettings(c, nullptr, 1);
            const VYStatus err = SCGetInfo(c, propertyType, value);
            CloseComponent(c);
            return err;
        }
        default:
            return kErrParam;
    }
}

// Answers a sound property in three stages: values that don't depend on the configuration, then
// the classic sound component, then the high resolution audio component. Unlike the video
// procedure, it reports kErrNone for an answer taken from the record. A live g->audioConfiguration
// is preferred to one rebuilt from the stored sound settings.
VYStatus getGlobalDefaultSoundProperty(SpitMovieGlobals* g, SourcePropertyProc, void*, OSType propertyType,
                                       void* value) {
    if (!g || !value) return kErrParam;
    switch (propertyType) {
        // The exporter's own component is asked for these two, with the fixed size of the
        // structure, so value must be large enough for it.
        case FourCC("regm"):
            return VYGetComponentProperty(g->self, kMovieExportPropertyClass, propertyType, kAudioContextInsertInfoSize,
                                          value, nullptr);
        case FourCC("regt"):
            return VYGetComponentProperty(g->self, kMovieExportPropertyClass, propertyType, kAudioTrackInsertInfoSize,
                                          value, nullptr);
        case FourCC("cvbr"):
        case FourCC("ucfg"):
            *static_cast<UInt8*>(value) = 1;
            return kErrNone;
        case FourCC("hrau"):
            *static_cast<UInt8*>(value) = g->highResolutionAudio ? 1 : 0;
            return kErrNone;
        default:
            break;
    }

    if (!g->highResolutionAudio) {
        // The classic path knows just these properties. Anything else is turned down before a
        // component is opened, so the engine sees kErrParam without that cost.
        switch (propertyType) {
            case FourCC("ssct"):
            case FourCC("cdec"):
            case FourCC("sscc"):
            case FourCC("ssrt"):
            case FourCC("ssss"):
            case FourCC("ssir"):
                break;
            default:
                return kErrParam;
        }
        if (g->audioConfiguration) return SCGetInfo(g->audioConfiguration, propertyType, value);
        // Opened for this one question and closed as the owner goes out of scope;
        // g->audioConfiguration is not filled in by it.
        OwnedComponentInstance temporary;
        if (VYStatus err = getConfigComponent(kStdSoundSubType, 0, g->soundSettings, temporary.out())) return err;
        if (!temporary) return kErrNone;
        return SCGetInfo(temporary.get(), propertyType, value);
    }

    // Declared outside the block that fills it, because c may point to this instance until the
    // function returns. Moving it into the if would close the component before the switch uses it.
    OwnedComponentInstance temporary;
    ComponentInstance c = g->audioConfiguration;
    if (!c) {
        if (VYStatus err = getConfigComponent(kStandardAudioCompressionSubType, 0, g->soundSettings, temporary.out()))
            return err;
        if (!(c = temporary.get())) return kErrNone;
    }
    switch (propertyType) {
        // Reports the byte size of the 'clay' property, not its contents, so a caller can make
        // room before asking for 'clay' itself through the default case. An error also writes 0.
        case FourCC("clsz"): {
            ByteCount size = 0;
            const VYStatus err = VYGetComponentPropertyInfo(c, kStdAudioClass, FourCC("clay"), nullptr, &size, nullptr);
            *static_cast<UInt32*>(value) = err ? 0 : size;
            return err;
        }
        case FourCC("mcsz"): {
            ByteCount size = 0;
            VYStatus err = VYGetComponentPropertyInfo(c, kStdAudioClass, FourCC("kuki"), nullptr, &size, nullptr);
            if (err || size == 0) {
                *static_cast<UInt32*>(value) = 0;
                return err;
            }
            // The size announced for 'kuki' may be more than is really delivered, so the data is
            // read into a scratch buffer and the count of bytes used is reported. If 64 bytes are
            // announced and 40 are written, the answer is 40.
            OwnedPtr scratch(NewPtr(static_cast<Size>(size)));
            if (!scratch) return kErrMemFull;
            ByteCount used = 0;
            err = VYGetComponentProperty(c, kStdAudioClass, FourCC("kuki"), size, scratch.get(), &used);
            *static_cast<UInt32*>(value) = err ? 0 : used;
            return err;
        }
        case FourCC("qlty"): {
            // On failure the default 0x40 is written and the error is returned as well. It is set
            // again after the call, in case the failed read changed the variable.
            UInt32 quality = 0x40;
            const VYStatus err = VYGetComponentProperty(c, kStdAudioClass, propertyType, 4, &quality, nullptr);
            if (err) quality = 0x40;
            std::memcpy(value, &quality, 4);
            return err;
        }
        // This property is asked of the output converter class, not the audio class used around
        // it; the default case would look in the wrong place. A failure writes 0 and returns the
        // error.
        case FourCC("lmrc"): {
            UInt32 level = 0;
            const VYStatus err = VYGetComponentProperty(c, kOutputConverterClass, propertyType, 4, &level, nullptr);
            if (err) level = 0;
            std::memcpy(value, &level, 4);
            return err;
        }
        default: {
            // The component decides how many bytes are written, as the procedure receives no
            // buffer size. The caller must provide room for the property it names.
            ByteCount size = 0;
            if (VYStatus err = VYGetComponentPropertyInfo(c, kStdAudioClass, propertyType, nullptr, &size, nullptr))
                return err;
            return VYGetComponentProperty(c, kStdAudioClass, propertyType, size, value, nullptr);
        }
    }
}

// ---- Settings as an atom container ---------------------------------------------------

VYStatus copyChildrenAtomsToAtomContainer(VYAtomContainer container, VYAtom parentAtom,
                                          VYAtomContainer* newContainer) {
    if (!newContainer) return kErrParam;
    *newContainer = nullptr;
    OwnedAtomContainer copy;
    if (VYStatus err = VYNewAtomContainer(copy.out())) return err;
    VYAtom child = 0;
    for (;;) {
        // Starting from child 0 yields the first child, and a 0 coming back ends the loop. An atom
        // without children therefore gives an empty container and kErrNone.
        if (VYStatus err = VYNextChildAnyType(container, parentAtom, child, &child)) return err;
        if (!child) break;
        VYAtomType type = 0;
        VYAtomID id = 0;
        if (VYStatus err = VYGetAtomTypeAndID(container, child, &type, &id)) return err;
        VYAtom placed = 0;
        // An empty atom of the same type and ID is placed first and then replaced by the source
        // atom, so nested children come along without a recursion here. Index 0 appends it, which
        // keeps the order of the source.
        if (VYStatus err = VYInsertChild(copy.get(), kParentAtomIsContainer, type, id, 0, 0, nullptr, &placed))
            return err;
        if (VYStatus err = VYReplaceAtom(copy.get(), placed, container, child)) return err;
    }
    *newContainer = copy.release();
    return kErrNone;
}

// Builds the whole container in c and hands it over at the end, so an error leaves *settings null.
// The components write their own parts first, and the exporter then adds its fields beside or
// below them. The names and IDs used here are the ones SpitMovieSetSettingsFromAtomContainer looks
// for, so the two must change together.
VYStatus SpitMovieGetSettingsAsAtomContainer(SpitMovieGlobals* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    OwnedAtomContainer c;
    if (VYStatus err = VYNewAtomContainer(c.out())) return err;

    // Video: the configuration's own container, then the exporter's additions under its 'vide'.
    OwnedAtomContainer video;
    {
        OwnedComponentInstance configuration;
        // The video component is tried with the sequence flag added, then the image component with
        // the plain preferences. If neither can be opened, or the settings can't be written, the
        // container has no video part and the export goes on without an error.
        if (getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences | kSCForSequencePref,
                               g->videoSettings, configuration.out()) != kErrNone ||
            !configuration)
            getConfigComponent(g, kStandardCompressionSubType, g->compressionPreferences, g->videoSettings,
                               configuration.out());
        if (configuration) SCGetSettingsAsAtomContainer(configuration.get(), video.out());
    }
    if (video) {
        if (VYStatus err = VYInsertChildren(c.get(), kParentAtomIsContainer, video.get())) return err;
    }
    // A lookup is made for each insertion instead of keeping the atom, because inserting data can
    // move atoms inside the container and leave an earlier position stale.
    auto videoAtom = [&c] { return VYFindChildByID(c.get(), kParentAtomIsContainer, kVideoAtom, 1, nullptr); };
    if (videoAtom()) {
        if (g->videoFilter) {
            if (VYStatus err = InsertChildrenUnder(c.get(), videoAtom(), kEffectAtom, 1, g->videoFilter)) return err;
        }
        // Two effect atoms share one type and are told apart by ID: 1 holds the filter, 2 the
        // effect options. The reader relies on these numbers.
        if (g->effectOptions) {
            VYAtom atom = 0;
            if (VYStatus err = VYInsertChild(c.get(), videoAtom(), kEffectAtom, 2, 0, 0, nullptr, &atom)) return err;
            if (VYStatus err = VYInsertChildren(c.get(), atom, g->effectOptions)) return err;
        }
        const UInt8 transcode = g->allowTranscode ? 1 : 0;
        if (VYStatus err = InsertLeaf(c.get(), videoAtom(), kTranscodeAtom, 1, &transcode)) return err;
        // The size is stored as big-endian Fixed, so a width of 640 is 0x02800000 and becomes the
        // bytes 02 80 00 00. A zero width is left out, which the reader takes as no width given.
        if (g->trackWidth) {
            if (VYStatus err = InsertBE32(c.get(), videoAtom(), kWidthAtom, static_cast<UInt32>(g->trackWidth)))
                return err;
        }
        if (g->trackHeight) {
            if (VYStatus err = InsertBE32(c.get(), videoAtom(), kHeightAtom, static_cast<UInt32>(g->trackHeight)))
                return err;
        }
    }

    // Sound: the classic or the audio configuration's container.
    {
        // The stored sound settings are opaque to this code, so the component that reads them must
        // be of the kind that wrote them. The reader makes the same choice from
        // highResolutionAudio.
        const OSType subtype = g->highResolutionAudio ? kStandardAudioCompressionSubType : kStdSoundSubType;
        OwnedComponentInstance configuration;
        OwnedAtomContainer sound;
        if (getConfigComponent(subtype, 0, g->soundSettings, configuration.out()) == kErrNone && configuration)
            SCGetSettingsAsAtomContainer(configuration.get(), sound.out());
        if (sound) {
            if (VYStatus err = VYInsertChildren(c.get(), kParentAtomIsContainer, sound.get())) return err;
        }
    }

    // A time scale of 0 or less is left out, and the reader turns a missing atom back into 0.
    if (g->movieTimeScale > 0) {
        if (VYStatus err = InsertBE32(c.get(), kParentAtomIsContainer, kTimeScaleAtom,
                                      static_cast<UInt32>(g->movieTimeScale)))
            return err;
    }
    // The reader tests whether the enable atoms exist, not what they hold. A switched-off medium
    // must therefore have no atom at all; writing one with the value 0 would read back as enabled.
    const UInt8 one = 1;
    if (g->exportVideo) {
        if (VYStatus err = InsertLeaf(c.get(), kParentAtomIsContainer, kEnableVideoAtom, 1, &one)) return err;
    }
    if (g->exportSound) {
        if (VYStatus err = InsertLeaf(c.get(), kParentAtomIsContainer, kEnableSoundAtom, 1, &one)) return err;
    }
    VYAtom save = 0;
    if (VYStatus err = VYInsertChild(c.get(), kParentAtomIsContainer, kSaveAtom, 1, 0, 0, nullptr, &save)) return err;
    const UInt8 fast = g->saveForInternet ? 1 : 0;
    if (VYStatus err = InsertLeaf(c.get(), save, kFastStartAtom, 1, &fast)) return err;
    save = VYFindChildByID(c.get(), kParentAtomIsContainer, kSaveAtom, 1, nullptr);
    // Format 2 is written twice, as its own flag and as the number below. The reader goes through
    // both and lets the number decide.
    if (g->internetFormat == 2) {
        if (VYStatus err = InsertLeaf(c.get(), save, kCompressedMovieAtom, 1, &one)) return err;
        save = VYFindChildByID(c.get(), kParentAtomIsContainer, kSaveAtom, 1, nullptr);
    }
    UInt8 saveType[2];
    StoreBES16(saveType, g->internetFormat);
    if (VYStatus err = InsertLeaf(c.get(), save, kSaveTypeAtom, 2, saveType)) return err;
    if (g->hinterSettings) {
        save = VYFindChildByID(c.get(), kParentAtomIsContainer, kSaveAtom, 1, nullptr);
        if (VYStatus err = InsertChildrenUnder(c.get(), save, kHinterAtom, 1, g->hinterSettings)) return err;
    }
    *settings = c.release();
    return kErrNone;
}

// Loads a container in the layout written by SpitMovieGetSettingsAsAtomContainer. New components
// interpret the video and sound parts, and their resulting states are read back and stored. The
// caller keeps ownership of settings, which is only read. The new handles and containers wait in
// local owners and replace the record's at the end.
VYStatus SpitMovieSetSettingsFromAtomContainer(SpitMovieGlobals* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    if (VYStatus err = VYValidateAtomContainer(settings)) return err;
    const VYAtom root = kParentAtomIsContainer;
    const VYAtom videoAtom = VYFindChildByID(settings, root, kVideoAtom, 1, nullptr);
    const VYAtom saveAtom = VYFindChildByID(settings, root, kSaveAtom, 1, nullptr);
    // The exporter's own fields must be whole before anything is taken.
    if (OwnFieldsShort(settings)) return kErrParam;

    OwnedHandle newVideoSettings, newSoundSettings;
    OwnedAtomContainer newFilter, newOptions, newHinter;
    bool haveVideoSettings = false, haveSoundSettings = false, haveEffects = false, haveHinter = false;

    OwnedComponentInstance video;
    if (videoAtom) {
        OSType subtype = 0;
        // The result is not checked, since video being empty says the same. Without a component
        // the exporter's own leaves are still read, while the stored video state stays as it is.
        OpenVideoOrImage(video.out(), &subtype);
        if (video) {
            UInt32 preferences = g->compressionPreferences;
            SCSetInfo(video.get(), kSCPreferenceFlagsType, &preferences);
            // The component is given the whole container, not the video atom, because it finds its
            // own part from the root.
            if (VYStatus err = SCSetSettingsFromAtomContainer(video.get(), settings)) return err;
        }
        for (VYAtomID id : {1, 2}) {
            if (const VYAtom effect = VYFindChildByID(settings, videoAtom, kEffectAtom, id, nullptr)) {
                OwnedAtomContainer& slot = id == 1 ? newFilter : newOptions;
                if (VYStatus err = copyChildrenAtomsToAtomContainer(settings, effect, slot.out())) return err;
            }
        }
        haveEffects = true;
        UInt8 transcode = 0;
        if (ReadLeaf(settings, videoAtom, kTranscodeAtom, 1, &transcode)) g->allowTranscode = transcode != 0;
        // The image component has no properties for the track size, so the pushes and the
        // read-back below depend on this test.
        const bool isVideo = video && subtype == kStandardVideoCompressionSubType;
        UInt8 bytes[4];
        // The leaf carries Fixed and the component wants whole pixels: bytes 02 80 00 00 load as
        // 0x02800000 and are passed on as 640. A missing leaf changes nothing here.
        if (ReadLeaf(settings, videoAtom, kWidthAtom, 4, bytes)) {
            const Fixed width = LoadBES32(bytes);
            const SInt32 pixels = IntegerPart(width);
            if (isVideo) {
                if (VYStatus err = SetVideoProperty(video.get(), kSCImageWidthType, 4, &pixels)) return err;
            }
            g->trackWidth = width;
        }
        if (ReadLeaf(settings, videoAtom, kHeightAtom, 4, bytes)) {
            const Fixed height = LoadBES32(bytes);
            const SInt32 pixels = IntegerPart(height);
            if (isVideo) {
                if (VYStatus err = SetVideoProperty(video.get(), kSCImageHeightType, 4, &pixels)) return err;
            }
            g->trackHeight = height;
        }
        if (video) {
            // The leaves must have been pushed into the component before this call, as it
            // overwrites the track size with what the component reports. The state is read last,
            // so that it is taken from the component with the new sizes set.
            if (isVideo) extractSizeSettingsFromStdVideo(g, video.get());
            if (VYStatus err = ReadSettingsState(video.get(), subtype, newVideoSettings.out())) return err;
            haveVideoSettings = true;
        }
    }

    if (VYFindChildByID(settings, root, kSoundAtom, 1, nullptr)) {
        const OSType subtype = g->highResolutionAudio ? kStandardAudioCompressionSubType : kStdSoundSubType;
        // The live configuration was set up from the former sound settings. Dropping it makes the
        // default sound procedure build a component from the new state instead of answering from
        // the old one.
        CloseComponent(g->audioConfiguration);
        g->audioConfiguration = nullptr;
        OwnedComponentInstance sound;
        OpenADefaultComponent(kStandardCompressionType, subtype, sound.out());
        if (sound) {
            if (subtype == kStdSoundSubType) {
                UInt8 yes = 1;
                SCSetInfo(sound.get(), FourCC("cvbr"), &yes);
                SCSetInfo(sound.get(), FourCC("rcok"), &yes);
            }
            if (VYStatus err = SCSetSettingsFromAtomContainer(sound.get(), settings)) return err;
            if (VYStatus err = ReadSettingsState(sound.get(), subtype, newSoundSettings.out())) return err;
            haveSoundSettings = true;
        }
    }

    UInt8 bytes[4];
    g->movieTimeScale = ReadLeaf(settings, root, kTimeScaleAtom, 4, bytes) ? LoadBES32(bytes) : 0;
    // A medium is enabled only if both its settings atom and its enable atom are there, so an
    // enable atom alone doesn't switch it on.
    g->exportVideo = videoAtom && VYFindChildByID(settings, root, kEnableVideoAtom, 1, nullptr);
    g->exportSound = VYFindChildByID(settings, root, kSoundAtom, 1, nullptr) &&
                     VYFindChildByID(settings, root, kEnableSoundAtom, 1, nullptr);

    if (saveAtom) {
        UInt8 byte = 0;
        if (ReadLeaf(settings, saveAtom, kFastStartAtom, 1, &byte)) g->saveForInternet = byte != 0;
        // Three sources may set the format, and the later one wins: the compressed flag gives 2 or
        // 1, hinter settings give 3, and an explicit save type overrides both. A container with
        // the flag at 1, a hinter atom and a save type of 1 ends with 1.
        if (ReadLeaf(settings, saveAtom, kCompressedMovieAtom, 1, &byte)) g->internetFormat = byte ? 2 : 1;
        if (const VYAtom hint = VYFindChildByID(settings, saveAtom, kHinterAtom, 1, nullptr)) {
            if (VYStatus err = copyChildrenAtomsToAtomContainer(settings, hint, newHinter.out())) return err;
            haveHinter = true;
            g->internetFormat = 3;
        }
        if (ReadLeaf(settings, saveAtom, kSaveTypeAtom, 2, bytes)) g->internetFormat = LoadBES16(bytes);
    }

    // No step from here on can return an error, so the old handles are disposed of once their
    // successors are ready. Releasing the local owner passes the handle to the record; without
    // release it would be disposed of twice.
    if (haveVideoSettings) {
        DisposeHandle(g->videoSettings);
        g->videoSettings = newVideoSettings.release();
    }
    if (haveSoundSettings) {
        DisposeHandle(g->soundSettings);
        g->soundSettings = newSoundSettings.release();
    }
    if (haveEffects) {
        // An effect atom that was missing leaves its local owner empty, and the record keeps the
        // filter or options it had.
        if (newFilter) {
            VYDisposeAtomContainer(g->videoFilter);
            g->videoFilter = newFilter.release();
        }
        if (newOptions) {
            VYDisposeAtomContainer(g->effectOptions);
            g->effectOptions = newOptions.release();
        }
    }
    if (haveHinter) {
        VYDisposeAtomContainer(g->hinterSettings);
        g->hinterSettings = newHinter.release();
    }
    return kErrNone;
}

}  // namespace spit
