// The sound file exporter ('spit'/'AIFF', 'WAVE', 'ULAW', 'sfil', 'snd ', maker 'soun'): its
// selector table, registrations and dispatch entry, Open and Close with the classic-sound
// override, the component properties, the data source, validation, the extension and type
// string, the sample description, the settings container and the settings dialog.
//
// An instance that opened its classic-sound twin ('spt1' of the same subtype) hands it every call
// but Open and Close unchanged.
#include <cstdio>
#include <cstring>

#include "export/formats/sound/spit_sound.h"
#include "export/formats/sound/sound_exporter_calls.h"
#include "export/formats/sound/spit_sound_internal.h"
#include "export/formats/sound/std_sound_items.h"
#include "export/utils/export_utils.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"

namespace spitsound {

namespace {

// The movie and track stored under these two ids are what the settings calls pass to the standard
// component's setup, since those calls have no movie or track argument of their own.
constexpr OSType kPropMovie = FourCC("qtmv");
constexpr OSType kPropTrack = FourCC("ottr");
constexpr OSType kPropHighResolution = FourCC("hrau");
constexpr OSType kPropMovieInsert = FourCC("regm");
constexpr OSType kPropTrackInsert = FourCC("regt");
// The getter tests 0x8 and the setter tests 0x2, so a property reported without one of these bits
// would be refused by that call.
constexpr UInt32 kGetSetNow = 0x8 | 0x2;

// One row per property. The size is both what the info call reports and the smallest buffer the
// getter and the setter accept.
struct PropertyRow {
    OSType id;
    OSType type;
    UInt32 size;
};
// A new property needs a row here and a case in both the getter and the setter. Without the row
// the info lookup fails first; without the case the switch falls to kErrPropertyNotSupported.
constexpr PropertyRow kProperties[] = {
    {kPropMovie, FourCC("moov"), sizeof(Movie)},
    {kPropTrack, FourCC("trak"), sizeof(Track)},
    {kPropHighResolution, FourCC("bool"), 1},
    {kPropMovieInsert, FourCC("opaq"), kAudioContextInsertInfoSize},
    {kPropTrackInsert, FourCC("opaq"), kAudioTrackInsertInfoSize},
};

// Null stands for both a foreign class and an unknown id, and the info call turns either into
// kErrPropertyNotSupported.
const PropertyRow* FindProperty(ComponentPropertyClass propClass, ComponentPropertyID id) {
    if (propClass != kMovieExportPropertyClass) return nullptr;
    for (const PropertyRow& p : kProperties)
        if (p.id == id) return &p;
    return nullptr;
}

// Stereo or mono: a 32-byte layout of the tag (12-byte header, one empty description).
void StoreTagLayout(AudioChannelLayout* layout, AudioChannelLayoutTag tag) {
    // The caller's buffer must hold the whole 32 bytes, not just the header. Clearing them leaves
    // the tag as the only field that says anything about the channels.
    std::memset(layout, 0, SonorelChannelLayoutSize(1));
    layout->mChannelLayoutTag = tag;
}

}  // namespace

// The storage argument is unnamed because the globals do not exist yet; they are made here and
// tied to `self`. The component's subtype becomes `fileType`, which is how five registrations
// share one set of code.
VYStatus SpitSoundOpen(SpitSoundInstance*, ComponentInstance self) {
    SpitSoundInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    ComponentDescription d{};
    if (VYStatus err = GetComponentInfo(self, &d, nullptr, nullptr, nullptr)) return err;
    g->fileType = d.componentSubType;
    // In classic mode the instance is only a shell around its twin. If the twin cannot be opened,
    // Open fails rather than falling back to this exporter's own code. A call that reports success
    // but yields no instance also fails, with kErrCantOpenHandler.
    if (ISOUtils_CheckAudioArchitectureUseClassicExport()) {
        VYStatus err = OpenADefaultComponent(kClassicMovieExportType, g->fileType, &g->delegate);
        if (err == kErrNone && g->delegate) return kErrNone;
        std::fputs("Vistrel: could not override Sound File Exporter\n", stderr);
        g->delegate = nullptr;
        return err ? err : kErrCantOpenHandler;
    }
    g->highResolution = false;
    return kErrNone;
}

// Accepts null globals, as after an Open that could not allocate them. The globals go last because
// the fields are read until then.
VYStatus SpitSoundClose(SpitSoundInstance* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // An instance with a twin never got past the delegate step of Open, and its other calls went
    // to the twin, so there is nothing but the twin and the globals to release.
    if (g->delegate) {
        CloseComponent(g->delegate);
        DisposeComponentGlobals(g, self);
        return kErrNone;
    }
    CleanupAudioConversion(g);
    // Passing null instead of an insert record clears the insert; the property setter uses the
    // same function to install one.
    setNewAudioContextInsert(&g->movieInsert, nullptr);
    clearAudioTrackInserts(&g->trackInserts);
    if (g->stdSound) CloseComponent(g->stdSound);
    if (g->stdAudio) CloseComponent(g->stdAudio);
    // `currentDescription` is not disposed of here because it is an alias of the version-1 or
    // version-2 handle; freeing it as well would free one handle twice. `propertyMovie` and
    // `propertyTrack` belong to the caller and are left alone.
    DisposeHandle(g->descriptionV1);
    DisposeHandle(g->descriptionV2);
    DisposeHandle(g->carryOver);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The version number travels back in the status result, so a nonzero value here is not an error.
VYStatus SpitSoundVersion(SpitSoundInstance*) {
    return kSpitSoundVersion;
}

// Each output pointer may be null, so a caller can ask for just the size. The getter and the
// setter call this through the component manager to check the id and learn the size.
VYStatus SpitSoundGetComponentPropertyInfo(SpitSoundInstance*, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentValueType* propType,
                                           ByteCount* propSize, UInt32* propFlags) {
    const PropertyRow* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    if (propType) *propType = p->type;
    if (propSize) *propSize = p->size;
    if (propFlags) *propFlags = kGetSetNow;
    return kErrNone;
}

// The size is checked before `value`, so a short buffer gives kErrPropertySizeMismatch even when
// the pointer is null. `sizeOut` is written only on success and holds the property's size, not the
// buffer's.
VYStatus SpitSoundGetComponentProperty(SpitSoundInstance* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount bufferSize, void* value,
                                       ByteCount* sizeOut) {
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    // Asking through the instance keeps the property table the one source for ids, sizes and
    // flags. An unknown class or id already returns from here.
    if (VYStatus err = VYGetComponentPropertyInfo(g->self, propClass, propID, &type, &size, &flags)) return err;
    if (bufferSize < size) return kErrPropertySizeMismatch;
    if (!(flags & 0x8)) return kErrParam;
    if (propClass != kMovieExportPropertyClass) return kErrPropertyNotSupported;
    if (!value) return kErrParam;
    VYStatus err = kErrNone;
    switch (propID) {
        case kPropMovie:
            std::memcpy(value, &g->propertyMovie, sizeof(Movie));
            break;
        case kPropTrack:
            std::memcpy(value, &g->propertyTrack, sizeof(Track));
            break;
        case kPropHighResolution:
            *static_cast<Boolean*>(value) = g->highResolution;
            break;
        case kPropMovieInsert: {
            VYAudioContextInsertRegistryInfo info{};
            err = getAudioContextInsert(&g->movieInsert, &info);
            if (!err) std::memcpy(value, &info, sizeof info);
            break;
        }
        case kPropTrackInsert: {
            AudioTrackInsertInfo info{};
            // For this property the buffer is read as well as written: the caller puts the track
            // into the record first, and that track selects the insert to return. A buffer that
            // was not filled in would select by garbage.
            std::memcpy(&info.track, value, sizeof info.track);
            err = getAudioTrackInsert(&g->trackInserts, &info);
            if (!err) std::memcpy(value, &info, sizeof info);
            break;
        }
        default:
            return kErrPropertyNotSupported;
    }
    if (!err && sizeOut) *sizeOut = size;
    return err;
}

// Size and null checks come before the switch, so the cases can copy a full value without testing
// again. A larger buffer is accepted and its extra bytes are ignored.
VYStatus SpitSoundSetComponentProperty(SpitSoundInstance* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, const void* value) {
    ComponentValueType type = 0;
    ByteCount propSize = 0;
    UInt32 flags = 0;
    if (VYStatus err = VYGetComponentPropertyInfo(g->self, propClass, propID, &type, &propSize, &flags)) return err;
    if (!(flags & 0x2)) return kErrPropertyReadOnly;
    if (propClass != kMovieExportPropertyClass) return kErrPropertyNotSupported;
    // A value shorter than its property would be read past its end.
    if (!value || size < propSize) return kErrPropertySizeMismatch;
    switch (propID) {
        case kPropMovie:
            // Only the reference is copied. The exporter does not own the movie, so it must stay
            // valid for as long as later settings calls may use it; the same holds for the track
            // below.
            std::memcpy(&g->propertyMovie, value, sizeof(Movie));
            return kErrNone;
        case kPropTrack:
            std::memcpy(&g->propertyTrack, value, sizeof(Track));
            return kErrNone;
        case kPropHighResolution:
            // Any nonzero byte counts as true. The flag decides whether the version-2 description
            // and the standard audio component are used, or version 1 and the standard sound
            // component. Changing it does not convert a description already set.
            g->highResolution = *static_cast<const Boolean*>(value) != 0;
            return kErrNone;
        case kPropMovieInsert: {
            VYAudioContextInsertRegistryInfo info;
            // The record is copied to a local first, so `value` need not be aligned for its type.
            std::memcpy(&info, value, sizeof info);
            return setNewAudioContextInsert(&g->movieInsert, &info);
        }
        case kPropTrackInsert: {
            AudioTrackInsertInfo info;
            std::memcpy(&info, value, sizeof info);
            return setNewAudioTrackInsert(&g->trackInserts, &info);
        }
        default:
            return kErrPropertyNotSupported;
    }
}

VYStatus SpitSoundSetProgressProc(SpitSoundInstance* g, MovieProgressProcPtr proc, RefConType refCon) {
    return SetExportProgressProc(g, proc, refCon);
}

VYStatus SpitSoundAddDataSource(SpitSoundInstance* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                                SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon) {
    return AddExportDataSource(g, trackType, scale, trackID, getPropertyProc, getDataProc, refCon);
}

// A "no" is a successful call with `valid` false; an error status means the question could not be
// answered. The result is set to false first, so the early returns need only leave it.
VYStatus SpitSoundValidate(SpitSoundInstance*, Movie movie, Track track, Boolean* valid) {
    if (!valid) return kErrParam;
    *valid = false;
    // A missing movie or one of zero duration has nothing to export, which is an answer and not an
    // error.
    if (!movie || GetMovieDuration(movie) == 0) return kErrNone;
    // Without a track, one enabled sound track anywhere in the movie is enough, so asking for the
    // first is sufficient. With a track given, its enabled state is not looked at.
    if (!track) {
        *valid = GetMovieIndTrackType(movie, 1, kSoundMediaType, kMovieTrackMediaType | kMovieTrackEnabledOnly) !=
                 nullptr;
        return kErrNone;
    }
    Media media = GetTrackMedia(track);
    OSType mediaType = 0;
    if (media) GetMediaHandlerDescription(media, &mediaType, nullptr, nullptr);
    if (mediaType != kSoundMediaType) return kErrNone;
    // The sample description is fetched only to see whether it can be read; its content is thrown
    // away. The call returns no status itself, so the result comes from GetMoviesError, read
    // before the handle is disposed of.
    Handle work = NewHandle(0);
    if (!work) return MemErrorOr(kErrMemFull);
    GetMediaSampleDescription(media, 1, work);
    VYStatus err = GetMoviesError();
    DisposeHandle(work);
    if (err) return err;
    *valid = true;
    return kErrNone;
}

VYStatus SpitSoundGetFileNameExtension(SpitSoundInstance* g, OSType* extension) {
    return SoundFileNameExtension(g->fileType, extension);
}

VYStatus SpitSoundGetShortFileTypeString(SpitSoundInstance* g, StringPtr typeString) {
    return SoundShortFileTypeString(g->self, g->fileType, kSpitSoundStringList, typeString);
}

// Builds the new descriptions in locals, tests them, and replaces the stored ones only when
// everything has passed. The caller keeps ownership of `desc`, but for the 'snd ' file type its
// format field may be rewritten in place.
VYStatus SpitSoundSetSampleDescription(SpitSoundInstance* g, Handle desc, OSType mediaType) {
    if (mediaType != kSoundMediaType) return kErrMediaTypesDontMatch;
    // A null or empty handle is accepted as "no change": the current description and any running
    // conversion stay as they are.
    if (!desc || GetHandleSize(desc) == 0) return kErrNone;
    // The conversion belongs to the old description, so it is dropped before that can be replaced.
    // It stays dropped even if the new description is then rejected.
    CleanupAudioConversion(g);
    const Size size = GetHandleSize(desc);
    // The raw reads below reach up to byte 27, so a handle shorter than a version-0 description
    // must be turned away first.
    if (size < static_cast<Size>(kSoundDescriptionV0Size)) return kErrParam;
    auto* p = reinterpret_cast<UInt8*>(*desc);
    // Makes the format agree with the sample size. Format 0 with 16 bits first becomes raw and
    // then, because the field is loaded again, 'twos'; 'sowt' with 8 bits becomes raw, since byte
    // order means nothing for single bytes; raw with 8 bits is left as it is.
    if (g->fileType == kFileTypeSnd && static_cast<SInt16>(LoadBE16(p + 16)) <= 1) {
        const OSType format = LoadBE32(p + 4);
        const UInt16 bits = LoadBE16(p + 26);
        if (format == 0 || format == kSoundFormatNone) StoreBE32(p + 4, kSoundFormatRaw);
        if (LoadBE32(p + 4) == kSoundFormatRaw && bits == 16) StoreBE32(p + 4, kSoundFormatTwos);
        else if ((format == kSoundFormatTwos || format == kSoundFormatSowt) && bits == 8)
            StoreBE32(p + 4, kSoundFormatRaw);
    }
    // Both forms are tried because either may fail alone: version 1 cannot express every sound.
    // Until they are stored in the globals these handles belong to this function, so an error path
    // has to dispose of both.
    SoundDescriptionHandle v1 = nullptr, v2 = nullptr;
    UInt32 handleSize = sizeof(Handle);
    const VYStatus err1 = VYConvertSoundDescription(&desc, &v1, kSoundDescriptionKind, kSoundDescriptionKindVersion1,
                                                    sizeof desc, &handleSize);
    if (err1) v1 = nullptr;
    // The size argument is passed by address and may have been changed by the first conversion, so
    // it is set again for the second.
    handleSize = sizeof(Handle);
    const VYStatus err2 = VYConvertSoundDescription(&desc, &v2, kSoundDescriptionKind, kSoundDescriptionKindVersion2,
                                                    sizeof desc, &handleSize);
    if (err2) v2 = nullptr;
    if (!v1 && !v2) return err2;
    SoundDescriptionHandle working = nullptr;
    VYStatus err = kErrNone;
    // High resolution prefers version 2 and falls back to version 1. The classic path works from
    // version 1 alone, first adjusted to what the file type can hold, and fails when there is none
    // even if version 2 was made.
    if (g->highResolution) {
        working = v2 ? v2 : v1;
    } else if (v1) {
        working = v1;
        err = spitSoundAdjustOutputFormatForFileType(g, v1);
    } else {
        // Version 1 cannot tell this sound: the classic path has nothing to work from.
        err = err1;
    }
    AudioStreamBasicDescription basic{};
    if (!err)
        err = VYSoundDescriptionGetProperty(working, kSoundDescriptionPropertyClass,
                                            kVYSoundDescStoredStreamDescription, sizeof basic, &basic,
                                            nullptr);
    if (!err) {
        // A trial of whether the output format can be produced at all: packed big-endian 32-bit
        // float at the same rate and channel count is the source, so for stereo a frame is 4 * 2 =
        // 8 bytes. The converter is discarded at once, and any failure is reported as
        // kErrCantFindHandler.
        AudioStreamBasicDescription floatFormat{};
        floatFormat.mSampleRate = basic.mSampleRate;
        floatFormat.mFormatID = kSonorelFormatLinearPCM;
        floatFormat.mFormatFlags = kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
        floatFormat.mChannelsPerFrame = basic.mChannelsPerFrame;
        floatFormat.mBytesPerPacket = floatFormat.mBytesPerFrame = 4 * basic.mChannelsPerFrame;
        floatFormat.mFramesPerPacket = 1;
        floatFormat.mBitsPerChannel = 32;
        SonorelConverterRef probe = nullptr;
        if (AudioConverterNew(&floatFormat, &basic, &probe) != kErrNone || !probe) err = kErrCantFindHandler;
        AudioConverterDispose(probe);
    }
    // The stored descriptions have not been touched yet, so after a failure the exporter still
    // holds the earlier, valid setting.
    if (err) {
        DisposeHandle(v1);
        DisposeHandle(v2);
        return err;
    }
    // From here the change is committed. All fields are replaced together, because
    // `currentDescription` and the basic description must match the two stored handles.
    DisposeHandle(g->descriptionV1);
    DisposeHandle(g->descriptionV2);
    g->descriptionV1 = v1;
    g->descriptionV2 = v2;
    g->currentDescription = working;
    g->outputBasicDescription = basic;
    if (g->highResolution && working != g->lastTakenDescription)
        return SpitSoundStdAudioSetup(g, nullptr, nullptr, working, false);
    return kErrNone;
}

namespace {

// The standard sound component's items of a version-1 (or any) description.
VYStatus HandToSoundComponent(ComponentInstance sc, SoundDescriptionHandle description) {
    AudioStreamBasicDescription basic{};
    // This read acts as a test: a description whose stream format cannot be told returns its error
    // before the component is changed.
    if (VYStatus err = VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                                     kVYSoundDescStoredStreamDescription, sizeof basic,
                                                     &basic, nullptr))
        return err;
    return HandDescriptionToStdSound(sc, description);
}

// The standard audio component's output description, remembered as the one last taken.
VYStatus TakeAudioComponentOutput(SpitSoundInstance* g, SoundDescriptionHandle* out) {
    SoundDescriptionHandle d = nullptr;
    ByteCount used = 0;
    if (VYStatus err = VYGetComponentProperty(g->stdAudio, kStdAudioPropertyClass, FourCC("osdh"), sizeof d, &d, &used))
        return err;
    if (!d) return kErrParam;
    *out = d;
    return kErrNone;
}

// Sets the description on the exporter itself, through the component manager; the one taken from
// the standard audio component is kept as the last taken (by identity) while it is set.
VYStatus SetOwnDescription(SpitSoundInstance* g, SoundDescriptionHandle d, bool fromAudioComponent) {
    if (fromAudioComponent) g->lastTakenDescription = d;
    const VYStatus err = MovieExportSetSampleDescription(g->self, d, kSoundMediaType);
    // The working copy the exporter keeps is its own; the identity mark only matters during the call.
    if (fromAudioComponent) g->lastTakenDescription = g->currentDescription;
    return err;
}

}  // namespace

// Opens the standard component, gives it the exporter's description if one is set, and lets the
// component write the container. With no description set, the container holds whatever the
// component has after its setup.
VYStatus SpitSoundGetSettingsAsAtomContainer(SpitSoundInstance* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    VYStatus err = SpitSoundStdAudioSetup(g, g->propertyMovie, g->propertyTrack, nullptr, false);
    if (!err && g->currentDescription) {
        SoundDescriptionHandle d = nullptr;
        // Gives a handle owned by this function, disposed of below whether or not the component
        // accepted it.
        err = GetDefaultSampleDescription(g, g->propertyMovie, g->propertyTrack, &d);
        if (!err && g->highResolution) {
            if (d != g->lastTakenDescription)
                err = VYSetComponentProperty(g->stdAudio, kStdAudioPropertyClass, FourCC("osdh"), sizeof d, &d);
        } else if (!err) {
            err = HandToSoundComponent(g->stdSound, d);
        }
        DisposeHandle(d);
    }
    ComponentInstance sc = StdComponentInUse(g);
    if (!err) err = sc ? SCGetSettingsAsAtomContainer(sc, settings) : kErrParam;
    // After a failure the component may be half set up, so it is closed and a later call starts
    // with a new one. The caller gets null and never a partial container.
    if (err) {
        CloseStdComponentInUse(g);
        VYDisposeAtomContainer(*settings);
        *settings = nullptr;
    }
    return err;
}

// The reverse of the getter: the component reads the container, then its resulting output
// description is set on the exporter itself. Without that second half the dialog would show the
// new settings while the export still used the old ones.
VYStatus SpitSoundSetSettingsFromAtomContainer(SpitSoundInstance* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    VYStatus err = SpitSoundStdAudioSetup(g, nullptr, nullptr, nullptr, false);
    if (!err) {
        // A conversion built for the earlier settings must not outlive them.
        CleanupAudioConversion(g);
        ComponentInstance sc = StdComponentInUse(g);
        err = sc ? SCSetSettingsFromAtomContainer(sc, settings) : kErrParam;
    }
    if (!err && g->highResolution) {
        err = SpitSoundStdAudioSetup(g, g->propertyMovie, g->propertyTrack, nullptr, true);
        SoundDescriptionHandle d = nullptr;
        if (!err) err = TakeAudioComponentOutput(g, &d);
        if (!err) {
            SetOwnDescription(g, d, true);
            DisposeHandle(d);
        }
    } else if (!err) {
        SoundDescriptionHandle d = nullptr;
        err = DescriptionFromStdSound(g->stdSound, &d);
        if (!err) {
            SetOwnDescription(g, d, false);
            DisposeHandle(d);
        }
    }
    if (err) CloseStdComponentInUse(g);
    return err;
}

// Runs the dialog of the standard component in use and sets the user's choice as the exporter's
// description. The start time and duration are ignored. `canceled` may be null.
VYStatus SpitSoundDoUserDialog(SpitSoundInstance* g, Movie movie, Track track, TimeValue, TimeValue,
                               Boolean* canceled) {
    if (canceled) *canceled = false;
    SoundDescriptionHandle d = nullptr;
    // The status is not consulted: `d` starts as null, which the layout step tests for, and a
    // missing component is caught on its own just below.
    GetDefaultSampleDescription(g, movie, track, &d);
    ComponentInstance sc = StdComponentInUse(g);
    VYStatus err = sc ? SCRequestImageSettings(sc) : kErrParam;
    // A cancel arrives as an error status, so neither branch runs and the earlier description
    // stays in force.
    if (!err && g->highResolution) {
        SoundDescriptionHandle out = nullptr;
        err = TakeAudioComponentOutput(g, &out);
        if (!err) {
            err = SetOwnDescription(g, out, true);
            DisposeHandle(out);
        }
    } else if (!err) {
        SoundDescriptionHandle fresh = nullptr;
        err = DescriptionFromStdSound(g->stdSound, &fresh);
        if (!err) {
            // The layout stays only when it holds the description's channel count.
            AudioStreamBasicDescription basic{};
            VYSoundDescriptionGetProperty(fresh, kSoundDescriptionPropertyClass,
                                          kVYSoundDescStoredStreamDescription, sizeof basic, &basic, nullptr);
            UInt32 layoutSize = 0;
            bool keep = false;
            // The size is asked for first because a layout has variable length. One shorter than
            // its fixed header cannot be read as a layout and is treated as absent.
            if (d && VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass,
                                                       kVYSoundDescChannelLayout, &layoutSize,
                                                       nullptr) == kErrNone &&
                layoutSize >= kSonorelChannelLayoutHeaderSize) {
                Ptr layout = NewPtrClear(layoutSize);
                if (layout && VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                                            kVYSoundDescChannelLayout, layoutSize,
                                                            layout, nullptr) == kErrNone) {
                    UInt32 channels = 0, size = sizeof channels;
                    // The layout is reduced to its channel count for the comparison. If the old
                    // layout is stereo and the user chose mono, 2 differs from 1, so it is dropped
                    // and a mono tag is written instead.
                    if (AudioFormatGetProperty(kSonorelFormatProperty_NumberOfChannelsForLayout, layoutSize, layout,
                                               &size, &channels) == kErrNone &&
                        channels == basic.mChannelsPerFrame) {
                        keep = VYSoundDescriptionSetProperty(fresh, kSoundDescriptionPropertyClass,
                                                             kVYSoundDescChannelLayout, layoutSize,
                                                             layout) == kErrNone;
                    }
                }
                // Sits outside the inner test so that the buffer is also released when reading the
                // layout failed.
                DisposePtr(layout);
            }
            if (!keep) {
                // Room for the 12-byte header and one 20-byte channel description, exactly what
                // StoreTagLayout clears. The alignment is needed because the bytes are used as a
                // layout structure.
                alignas(AudioChannelLayout) UInt8 bytes[32];
                auto* layout = reinterpret_cast<AudioChannelLayout*>(bytes);
                StoreTagLayout(layout, basic.mChannelsPerFrame == 1 ? kSonorelChannelLayoutTag_Mono
                                                                    : kSonorelChannelLayoutTag_Stereo);
                VYSoundDescriptionSetProperty(fresh, kSoundDescriptionPropertyClass,
                                              kVYSoundDescChannelLayout, sizeof bytes, layout);
            }
            err = SetOwnDescription(g, fresh, false);
            DisposeHandle(fresh);
        }
    }
    // To the caller a cancel is a success with `canceled` set. Clearing the status here, before
    // the check below, also keeps the component open for the next time.
    if (err == kErrUserCanceled) {
        if (canceled) *canceled = true;
        err = kErrNone;
    }
    DisposeHandle(d);
    if (err) CloseStdComponentInUse(g);
    return err;
}

}  // namespace spitsound

namespace {

using namespace spitsound;

// clang-format off
constexpr SelectorEntry kSpitSoundSelectors[] = {
    ROW(ComponentSetComponentProperty, SpitSoundSetComponentProperty),
    ROW(ComponentGetComponentProperty, SpitSoundGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SpitSoundGetComponentPropertyInfo),
    ROW(ComponentVersion, SpitSoundVersion),
    CANDO,
    ROW(ComponentClose, SpitSoundClose),
    ROW(ComponentOpen, SpitSoundOpen),
    ROW(MovieExportToHandle, SpitSoundToHandle),
    ROW(MovieExportToFile, SpitSoundToFile),
    ROW(MovieExportSetProgressProc, SpitSoundSetProgressProc),
    ROW(MovieExportSetSampleDescription, SpitSoundSetSampleDescription),
    ROW(MovieExportDoUserDialog, SpitSoundDoUserDialog),
    ROW(MovieExportToDataRef, SpitSoundToDataRef),
    ROW(MovieExportFromProceduresToDataRef, SpitSoundFromProceduresToDataRef),
    ROW(MovieExportAddDataSource, SpitSoundAddDataSource),
    ROW(MovieExportValidate, SpitSoundValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitSoundGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitSoundSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitSoundGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitSoundGetShortFileTypeString),
};
// clang-format on

// Negative selectors -13..-1; one range of 128 from 0x80 (to 0x8F).
constexpr SelectorRange kSpitSoundRanges[] = {{0x00}, {0x10}};
constexpr SelectorTable kSpitSoundTable{kSpitSoundSelectors, 13, kSpitSoundRanges, 128};

// Entries 1 to 4: 'sfil', 'WAVE', 'AIFF', 'ULAW'.
constexpr const char* kSpitSoundStrings[] = {"Sound Resource File", "Wave", "AIFF", "uLaw"};
constexpr ComponentStringListSpec kStringLists[] = {{kSpitSoundStringList, kSpitSoundStrings}};

constexpr UInt32 kSpitSoundFlags = 8;  // the flag the 'spit' sound exporters register with

// Being constexpr, it lets the registrations below be complete before any code runs. The subtype
// is the only functional difference between them: Open reads it back as `fileType`.
constexpr ComponentRegistration Registration(OSType subtype, const char* name, const char* info) {
    return {.description = {kMovieExportType, subtype, FourCC("soun"), kSpitSoundFlags, 0},
            .entry = SpitSoundComponentDispatch,
            .name = name,
            .info = info,
            .version = static_cast<UInt32>(kSpitSoundVersion),
            .stringLists = kStringLists,
            .sourceFolder = "export/formats/sound"};
}

}  // namespace

// Open and Close stay here even with a twin, because Open creates it and Close must dispose of it
// along with these globals. Before Open has run there is no storage, so the table handles the
// call.
VYStatus SpitSoundComponentDispatch(ComponentParameters* params, void* storage) {
    if (params && storage && params->what != kComponentOpenSelect && params->what != kComponentCloseSelect) {
        if (ComponentInstance twin = static_cast<SpitSoundInstance*>(storage)->delegate)
            return DelegateComponentCall(params, twin);
    }
    // Reached for Open, Close and every call of an instance without a twin.
    return DispatchFromTable<kSpitSoundTable>(params, storage);
}

// constinit makes the compiler reject a registration that would need code at startup, so these can
// be read during the start of the program regardless of initialization order.
constinit const ComponentRegistration kSpitSoundAIFFRegistration =
    Registration(FourCC("AIFF"), "AIFF", "Exports a movie's sound as an AIFF or AIFF-C file");
constinit const ComponentRegistration kSpitSoundWAVERegistration =
    Registration(FourCC("WAVE"), "Wave", "Exports a movie's sound as a WAVE file");
constinit const ComponentRegistration kSpitSoundULAWRegistration =
    Registration(FourCC("ULAW"), "uLaw", "Exports a movie's sound as an AU file");
constinit const ComponentRegistration kSpitSoundSfilRegistration =
    Registration(FourCC("sfil"), "Sound Resource File", "Exports a movie's sound as a sound resource file");
constinit const ComponentRegistration kSpitSoundSndRegistration =
    Registration(FourCC("snd "), "Sound Resource", "Exports a movie's sound as a sound resource");
