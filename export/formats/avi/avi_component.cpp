// The AVI exporter's routines: its life, its sources, the export of a movie through the helper's
// source procedures, its settings (defaults, the atom container) and its component properties.
#include <cstring>

#include "export/formats/avi/avi_exporter.h"
#include "export/formats/avi/avi_internal.h"
#include "export/utils/source_readable.h"
#include "export/utils/export_utils.h"
#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/files/aliases.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"

namespace avi {

namespace {

// Runs an AVI export as a component instance whose state lives in one SpitAVIInstance, made at
// open and released at close. A movie export borrows procedures from a helper exporter, registers
// them as data sources and then starts the export that works from procedures. Compression settings
// travel as state handles: a standard compression component is opened, filled and asked for its
// state when defaults, an atom container or a frame size are needed. The dialog shares the
// instance's settings handles and enabled flags.
constexpr OSType kAppearanceSelector = FourCC("appr");
// Serves as both flags and mask of the helper search, so a component matches when it has these two
// bits set, whatever its other flags.
constexpr UInt32 kHelperFlags = 0x88000;
// The two preference masks differ in bit 0 alone (0x24 against 0x25). The second goes with the
// instance's own state when it is saved, and with the frame size query.
constexpr UInt32 kPreferencesForSequences = 0x24;
constexpr UInt32 kPreferencesForSettings = 0x25;
// The enabled atoms work by presence: the writer leaves one out for a disabled stream, and the
// reader looks for the atom without reading its byte.
constexpr OSType kVideoEnabledAtom = FourCC("envi");
constexpr OSType kSoundEnabledAtom = FourCC("enso");
constexpr OSType kStdVideoPropertyClass = FourCC("scdv");

// Takes the sources that an export added off the list (their procedures are disposed with it).
void RemoveSources(SpitAVIInstance* g, SpitAVIDataSource* keep) {
    // New sources enter at the head, so popping until keep is the head removes just those added
    // since keep was noted. A null keep empties the list.
    while (g->sources && g->sources != keep) {
        SpitAVIDataSource* s = g->sources;
        g->sources = s->next;
        resetSource(s);
        DisposeHandle(s->codecSettings);
        DisposePtr(reinterpret_cast<Ptr>(s));
        // The count must follow the list, because the next track ID is computed from it.
        --g->sourceCount;
    }
}

VYStatus SettingsState(ComponentInstance sc, Handle* out) {
    *out = nullptr;
    return SCGetInfo(sc, kSCSettingsStateType, out);
}

// One list for the three property routines, so that they accept the same IDs.
bool IsPropertyOfTable(ComponentPropertyID id) {
    return id == kPropSizingMovie || id == kPropEncodedWidth || id == kPropEncodedHeight ||
           id == kPropDisplayWidth || id == kPropDisplayHeight;
}

}  // namespace

// On success the caller owns the instance in *out and must close it; on failure *out stays null
// and nothing is left open. The settings handle remains the caller's.
VYStatus openConfiguredCompressor(OSType subtype, UInt32 preferences, Handle settings, ComponentInstance* out) {
    *out = nullptr;
    ComponentInstance c = nullptr;
    if (VYStatus err = OpenADefaultComponent(FourCC("scdi"), subtype, &c)) return err;
    // An open that reports no error but gives no instance becomes an error, so callers need to
    // test the status alone.
    if (!c) return kErrCantFindHandler;
    // Sound components get no preference flags, which is why callers may pass 0 or a video mask
    // for them.
    if (subtype != kSoundType) SCSetInfo(c, kSCPreferenceFlagsType, &preferences);
    if (settings) {
        if (VYStatus err = SCSetInfo(c, kSCSettingsStateType, &settings)) {
            CloseComponent(c);
            return err;
        }
    }
    *out = c;
    return kErrNone;
}

VYStatus getDefaultVideoSettings(Handle* settings) {
    *settings = nullptr;
    OwnedComponentInstance sc;
    if (VYStatus err = OpenADefaultComponent(FourCC("scdi"), FourCC("imag"), sc.out())) return err;
    UInt32 preferences = kPreferencesForSequences;
    SCSetInfo(sc.get(), kSCPreferenceFlagsType, &preferences);
    SCSpatialSettings spatial{FourCC("cvid"), nullptr, 16, 512};
    SCTemporalSettings temporal{512, 0, 24};
    SCDataRateSettings rate{92160, 83, 256, 256};
    // The || stops at the first refusal, so a component that refuses the codec gets neither the
    // temporal nor the rate settings. Its own defaults then take over, asked for without a
    // picture. The status of that fallback is not looked at: the caller gets the result of reading
    // the state.
    if (SCSetInfo(sc.get(), kSCSpatialSettingsType, &spatial) || SCSetInfo(sc.get(), kSCTemporalSettingsType, &temporal) ||
        SCSetInfo(sc.get(), kSCDataRateSettingsType, &rate)) {
        SCSetInfo(sc.get(), kSCPreferenceFlagsType, &preferences);
        SCDefaultPictHandleSettings(sc.get(), nullptr, 1);
    }
    return SettingsState(sc.get(), settings);
}

VYStatus getDefaultSoundSettings(Handle* settings) {
    *settings = nullptr;
    OwnedComponentInstance sc;
    if (VYStatus err = OpenADefaultComponent(FourCC("scdi"), kSoundType, sc.out())) return err;
    OSType format = FourCC("sowt");
    // The rate is 16.16 fixed point: 22050 << 16 is 1445068800. Being unsigned, the type also has
    // room for rates above 32767.
    UnsignedFixed rate = 22050u << 16;
    SInt16 size = 16, channels = 1;
    // As for video, the first refusal brings in the component's defaults; here a failure of that
    // fallback is returned before a state is read.
    if (SCSetInfo(sc.get(), kSoundFormatInfo, &format) || SCSetInfo(sc.get(), kSoundSampleRateInfo, &rate) ||
        SCSetInfo(sc.get(), kSoundSampleSizeInfo, &size) || SCSetInfo(sc.get(), kSoundChannelsInfo, &channels)) {
        if (VYStatus err = SCDefaultPictHandleSettings(sc.get(), nullptr, 1)) return err;
    }
    return SettingsState(sc.get(), settings);
}

// The instance parameter is unused because the globals do not exist until NewComponentGlobals
// makes them. Settings are not prepared here: the routines that find no handle make the defaults.
VYStatus SpitAVIOpen(SpitAVIInstance*, ComponentInstance self) {
    SpitAVIInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->soundEnabled = g->videoEnabled = true;
    SInt32 appearance = 0;
    g->themedDrawing = Gestalt(kAppearanceSelector, &appearance) == kErrNone && (appearance & 1) != 0;
    const ComponentDescription helper{kMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer, kHelperFlags,
                                      kHelperFlags};
    Component c = FindNextComponent(nullptr, &helper);
    if (!c) return kErrCantFindHandler;
    return OpenAComponent(c, &g->helper);
}

// The globals go last, because the other handles are reached through them. The working handles are
// included since a dialog run that fails while copying can leave one behind.
VYStatus SpitAVIClose(SpitAVIInstance* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CloseComponent(g->helper);
    DisposeHandle(g->videoSettings);
    DisposeHandle(g->soundSettings);
    DisposeHandle(g->workingVideoSettings);
    DisposeHandle(g->workingSoundSettings);
    RemoveSources(g, nullptr);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitAVIVersion(SpitAVIInstance*) {
    return static_cast<VYStatus>(kSpitAVIVersion);
}

// The track ID is the count plus one: in an empty list the first source gets 1 and the second 2.
// The procedures and refCon are kept as pointers, so they must stay valid until the source leaves
// the list.
VYStatus SpitAVIAddDataSource(SpitAVIInstance* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                              SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon) {
    if (scale == 0 || trackType == 0 || !getDataProc || !getPropertyProc) return kErrParam;
    // The block comes zeroed. codecSettings relies on that, since it is not set here and yet is
    // disposed with the source.
    auto* s = reinterpret_cast<SpitAVIDataSource*>(NewPtrClear(sizeof(SpitAVIDataSource)));
    if (!s) return MemErrorOr(kErrMemFull);
    s->trackType = trackType;
    s->trackID = g->sourceCount + 1;
    s->getPropertyProc = getPropertyProc;
    s->getDataProc = getDataProc;
    s->refCon = refCon;
    s->timeScale = scale;
    s->next = g->sources;
    g->sources = s;
    ++g->sourceCount;
    if (trackID) *trackID = s->trackID;
    return kErrNone;
}

VYStatus SpitAVIToFile(SpitAVIInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                       TimeValue duration) {
    return ExportToFileThroughAlias(g->self, file, movie, track, start, duration);
}

// Turns the movie into data sources and exports from those. After the first source may have been
// added, a failing step records its error in err and does not return, so that the cleanup at the
// end runs in either case.
VYStatus SpitAVIToDataRef(SpitAVIInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                          TimeValue start, TimeValue duration) {
    if (!g->helper) return kErrCantFindHandler;
    struct Procs {
        bool made = false;
        SourcePropertyProc property = nullptr;
        SourceDataProc data = nullptr;
        void* refCon = nullptr;
    } sound, video;
    // Marks where the sources of earlier callers begin; those stay in the list after this export.
    SpitAVIDataSource* before = g->sources;
    VYStatus err = kErrNone;
    auto handOut = [&](OSType type, Procs& p) -> VYStatus {
        VYTimeScale scale = 0;
        if (MovieExportNewGetDataAndPropertiesProcs(g->helper, type, &scale, movie, track, start, duration, &p.property,
                                                   &p.data, &p.refCon) != kErrNone)
            // The export goes on without this stream, unless its samples are there and cannot be read.
            return ExportSourceReadable(movie, track, type, SInt64{start} + duration);
        // Set before the source is added: the procedures exist from here on and have to be
        // disposed even if adding fails.
        p.made = true;
        SInt32 id = 0;
        return MovieExportAddDataSource(g->self, type, scale, &id, p.property, p.data, p.refCon);
    };
    // Sound goes first, so in an empty list it becomes track 1 and video track 2. If the helper
    // declines the sound, video gets ID 1.
    if (g->soundEnabled) err = handOut(kSoundType, sound);
    if (!err && g->videoEnabled) err = handOut(kVideoType, video);
    // Defaults made here stay in the instance and serve later exports too.
    if (!err && !g->videoSettings) err = getDefaultVideoSettings(&g->videoSettings);
    if (!err && !g->soundSettings) err = getDefaultSoundSettings(&g->soundSettings);

    if (!err && movie) {
        // The default frame rate: the average of the movie's first ten steps, when sensible.
        const OSType step = FourCC("step");
        TimeValue t = 0, sum = 0;
        SInt32 count = 0;
        for (int i = 0; i < 10; ++i) {
            // -1 stands for no answer. The walk also ends when the time does not advance, since a
            // step of zero or less would distort the average.
            TimeValue next = -1, length = 0;
            GetMovieNextInterestingTime(movie, 0x8010, 1, &step, t, kFixed1, &next, &length);
            if (next == -1 || next <= t) break;
            // The step is the way from one time to the next: the duration answered with it runs to
            // the end of the track's edit, not to the next step.
            sum += next - t;
            ++count;
            t = next;
        }
        if (sum && count) {
            // Example: ten steps of 40 units at 600 a second give sum 400 and average 40. That
            // lies between 600 / 100 = 6 and 600 * 10 = 6000, so the rate is 600 * 10 * 65536 /
            // 400 = 983040, or 15.0 in 16.16. The bounds admit steps from about a hundredth of a
            // second to ten seconds; outside them no default rate is set.
            const SInt32 average = FixDiv(sum, count) >> 16;
            const VYTimeScale scale = GetMovieTimeScale(movie);
            if (average > 0 && scale / 100 <= average && average <= SInt64{scale} * 10) {
                // The rate of the whole average: its integer part alone (66 units at 1000 a second
                // for 15 fps) made 15.15 fps, and a 16th frame of a one-second movie.
                const Fixed rate = static_cast<Fixed>(SInt64{scale} * count * kFixed1 / sum);
                if (rate) g->defaultFrameRate = rate;
            }
        }
    }
    if (!err) err = MovieExportFromProceduresToDataRef(g->self, dataRef, dataRefType);
    // The rate came from this movie and must not carry over to the next export.
    g->defaultFrameRate = 0;
    // The sources this call added hold the procedures disposed below: they leave the list now.
    RemoveSources(g, before);
    if (sound.made) MovieExportDisposeGetDataAndPropertiesProcs(g->helper, sound.property, sound.data, sound.refCon);
    if (video.made) MovieExportDisposeGetDataAndPropertiesProcs(g->helper, video.property, video.data, video.refCon);
    return err;
}

VYStatus SpitAVISetProgressProc(SpitAVIInstance* g, MovieProgressProcPtr proc, RefConType refCon) {
    g->progressProc = proc;
    g->progressRefCon = refCon;
    return kErrNone;
}

// The answer is the helper's alone; the enabled flags and settings play no part in it.
VYStatus SpitAVIValidate(SpitAVIInstance* g, Movie movie, Track track, Boolean* valid) {
    if (!g->helper) return kErrCantFindHandler;
    return MovieExportValidate(g->helper, movie, track, valid);
}

// The procedures come from the helper, so they have to go back through the dispose routine of this
// same instance while it is open.
VYStatus SpitAVINewGetDataAndPropertiesProcs(SpitAVIInstance* g, OSType trackType, VYTimeScale* scale, Movie movie,
                                             Track track, TimeValue start, TimeValue duration,
                                             SourcePropertyProc* getPropertyProc, SourceDataProc* getDataProc,
                                             void** refCon) {
    if (!g->helper) return kErrCantFindHandler;
    return MovieExportNewGetDataAndPropertiesProcs(g->helper, trackType, scale, movie, track, start, duration,
                                                   getPropertyProc, getDataProc, refCon);
}

VYStatus SpitAVIDisposeGetDataAndPropertiesProcs(SpitAVIInstance* g, SourcePropertyProc getPropertyProc,
                                                 SourceDataProc getDataProc, void* refCon) {
    if (!g->helper) return kErrCantFindHandler;
    return MovieExportDisposeGetDataAndPropertiesProcs(g->helper, getPropertyProc, getDataProc, refCon);
}

// Writes the container that SpitAVISetSettingsFromAtomContainer reads. Settings of both streams go
// in even when one is disabled, so switching a stream off does not lose its settings. *settings
// stays null until the whole container is built; then the caller owns it.
VYStatus SpitAVIGetSettingsAsAtomContainer(SpitAVIInstance* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    OwnedAtomContainer out;
    if (VYStatus err = VYNewAtomContainer(out.out())) return err;
    // Defaults made here are held by made for this call and are not stored in the instance. When
    // the instance has a state, made is empty, and the comparison below picks the other preference
    // mask.
    auto addStream = [&](OSType subtype, Handle state, VYStatus (*defaults)(Handle*)) -> VYStatus {
        OwnedHandle made;
        if (!state) {
            if (VYStatus err = defaults(made.out())) return err;
            state = made.get();
        }
        OwnedComponentInstance sc;
        if (VYStatus err = openConfiguredCompressor(subtype, state == made.get() ? kPreferencesForSequences
                                                                                 : kPreferencesForSettings,
                                                    state, sc.out()))
            return err;
        OwnedAtomContainer children;
        if (VYStatus err = SCGetSettingsAsAtomContainer(sc.get(), children.out())) return err;
        return VYInsertChildren(out.get(), kParentAtomIsContainer, children.get());
    };
    if (VYStatus err = addStream(FourCC("imag"), g->videoSettings, getDefaultVideoSettings)) return err;
    if (VYStatus err = addStream(kSoundType, g->soundSettings, getDefaultSoundSettings)) return err;
    const UInt8 one = 1;
    // The atom gets ID 1, the ID that the reader searches for.
    if (g->videoEnabled)
        if (VYStatus err = VYInsertChild(out.get(), kParentAtomIsContainer, kVideoEnabledAtom, 1, 0, 1, &one, nullptr))
            return err;
    if (g->soundEnabled)
        if (VYStatus err = VYInsertChild(out.get(), kParentAtomIsContainer, kSoundEnabledAtom, 1, 0, 1, &one, nullptr))
            return err;
    *settings = out.release();
    return kErrNone;
}

// A container without a video atom leaves the stored video settings alone but turns video off; the
// same holds for sound.
VYStatus SpitAVISetSettingsFromAtomContainer(SpitAVIInstance* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    if (VYStatus err = VYValidateAtomContainer(settings)) return err;
    const bool hasVideo = VYFindChildByID(settings, kParentAtomIsContainer, kVideoType, 1, nullptr) != 0;
    const bool hasSound = VYFindChildByID(settings, kParentAtomIsContainer, kSoundType, 1, nullptr) != 0;
    // Both states are read into locals before the instance changes, so an error in the sound part
    // does not leave new video settings beside old sound settings.
    OwnedHandle video, sound;
    auto read = [&](OSType subtype, UInt32 preferences, Handle* state) -> VYStatus {
        OwnedComponentInstance sc;
        if (VYStatus err = openConfiguredCompressor(subtype, preferences, nullptr, sc.out())) return err;
        if (VYStatus err = SCSetSettingsFromAtomContainer(sc.get(), settings)) return err;
        return SettingsState(sc.get(), state);
    };
    if (hasVideo)
        if (VYStatus err = read(FourCC("imag"), kPreferencesForSequences, video.out())) return err;
    if (hasSound)
        if (VYStatus err = read(kSoundType, 0, sound.out())) return err;
    if (hasVideo) {
        DisposeHandle(g->videoSettings);
        g->videoSettings = video.release();
    }
    if (hasSound) {
        DisposeHandle(g->soundSettings);
        g->soundSettings = sound.release();
    }
    // A stream is on when its settings and its enabled atom are both present. With settings for
    // both but kVideoEnabledAtom alone, video is on and sound off, though the sound settings are
    // still taken over.
    g->videoEnabled = hasVideo && VYFindChildByID(settings, kParentAtomIsContainer, kVideoEnabledAtom, 1, nullptr);
    g->soundEnabled = hasSound && VYFindChildByID(settings, kParentAtomIsContainer, kSoundEnabledAtom, 1, nullptr);
    return kErrNone;
}

VYStatus SpitAVIGetFileNameExtension(SpitAVIInstance*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = kAVIFileExtension;
    return kErrNone;
}

VYStatus SpitAVIGetShortFileTypeString(SpitAVIInstance* g, StringPtr typeString) {
    if (!typeString) return kErrParam;
    return GetComponentIndString(g->self, typeString, kSpitAVIStringList, kSpitAVIShortTypeString);
}

VYStatus SpitAVIGetSourceMediaType(SpitAVIInstance*, OSType* mediaType) {
    if (!mediaType) return kErrParam;
    *mediaType = 0;  // any media
    return kErrNone;
}

// The out pointers may be null one by one. The four dimensions depend on the sizing movie: until
// one is set they are flagged as available later, and the getter answers kErrNotAvailableYet.
VYStatus SpitAVIGetComponentPropertyInfo(SpitAVIInstance* g, ComponentPropertyClass propClass,
                                         ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                         UInt32* flags) {
    if (propClass != kMovieExportPropertyClass || !IsPropertyOfTable(propID)) return kErrPropertyNotSupported;
    if (type) *type = propID == kPropSizingMovie ? FourCC("moov") : FourCC("long");
    if (size) *size = propID == kPropSizingMovie ? sizeof(Movie) : 4;  // a movie is pointer-sized
    if (flags) {
        if (propID == kPropSizingMovie)
            *flags = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow;
        else
            *flags = g->sizingMovie ? kComponentPropertyFlagCanGetNow : kComponentPropertyFlagCanGetLater;
    }
    return kErrNone;
}

// Finds a dimension by loading a temporary compression component with the video settings and the
// sizing movie's box, then asking it for the property of the same ID. The instance's settings do
// not change.
VYStatus SpitAVIGetComponentProperty(SpitAVIInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, void* value, ByteCount* sizeUsed) {
    if (propClass != kMovieExportPropertyClass || !IsPropertyOfTable(propID)) return kErrPropertyNotSupported;
    if (!value) return kErrParam;
    // The common minimum. Where a movie reference takes 8 bytes, a 4-byte buffer passes here and
    // is refused in the branch below.
    if (size < 4) return kErrPropertySizeMismatch;
    if (propID == kPropSizingMovie) {
        if (size < sizeof(Movie)) return kErrPropertySizeMismatch;
        std::memcpy(value, &g->sizingMovie, sizeof(Movie));
        if (sizeUsed) *sizeUsed = sizeof(Movie);
        return kErrNone;
    }
    if (!g->sizingMovie) return kErrNotAvailableYet;
    OwnedHandle defaults;
    Handle settings = g->videoSettings;
    if (!settings) {
        if (VYStatus err = getDefaultVideoSettings(defaults.out())) return err;
        settings = defaults.get();
    }
    OwnedComponentInstance sc;
    if (OpenADefaultComponent(FourCC("scdi"), kVideoType, sc.out()) || !sc.get()) return kErrParam;
    UInt32 preferences = kPreferencesForSettings;
    SCSetInfo(sc.get(), kSCPreferenceFlagsType, &preferences);
    SCSetInfo(sc.get(), kSCSettingsStateType, &settings);
    const UInt8 on = 1;
    VYSetComponentProperty(sc.get(), kStdVideoPropertyClass, kSCUseEnhancedFieldsType, 1, &on);
    UInt8 hasMode = 0;
    // This value stands unless the movie reports a mode of its own.
    OSType aperture = FourCC("clas");
    if (VYGetMovieProperty(g->sizingMovie, FourCC("visu"), FourCC("hamd"), 1, &hasMode, nullptr) == kErrNone && hasMode)
        VYGetMovieProperty(g->sizingMovie, FourCC("visu"), FourCC("apmd"), 4, &aperture, nullptr);
    const OSType scaling = ISOUtils_GetDefaultScalingModeBasedOnApertureMode(aperture);
    // If a scaling mode is refused, the dimensions are skipped; a refused width likewise skips the
    // height.
    bool sizes = true;
    if (scaling)
        sizes = VYSetComponentProperty(sc.get(), kStdVideoPropertyClass, FourCC("dscm"), 4, &scaling) == kErrNone;
    if (sizes) {
        Rect box{};
        GetMovieBox(g->sizingMovie, &box);
        const SInt32 width = box.right - box.left, height = box.bottom - box.top;
        if (VYSetComponentProperty(sc.get(), kStdVideoPropertyClass, FourCC("swdt"), 4, &width) == kErrNone)
            VYSetComponentProperty(sc.get(), kStdVideoPropertyClass, FourCC("shgt"), 4, &height);
    }
    SInt32 answer = 0;
    VYStatus err = VYGetComponentProperty(sc.get(), kStdVideoPropertyClass, propID, 4, &answer, nullptr);
    // This one error falls back to the source dimension on the same axis, width for both widths
    // and height for both heights. Other errors go to the caller.
    if (err == kErrCodecBadSetting) {
        const bool wide = propID == kPropEncodedWidth || propID == kPropDisplayWidth;
        err = VYGetComponentProperty(sc.get(), kStdVideoPropertyClass, wide ? FourCC("swdt") : FourCC("shgt"), 4,
                                     &answer, nullptr);
    }
    if (err) return err;
    std::memcpy(value, &answer, 4);
    if (sizeUsed) *sizeUsed = 4;
    return kErrNone;
}

// The sizing movie is the one writable property, and its size must match exactly, while the getter
// takes a larger buffer. Just the reference is stored, so the movie must stay valid while it is
// set here.
VYStatus SpitAVISetComponentProperty(SpitAVIInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, const void* value) {
    if (!value) return kErrParam;
    if (propClass != kMovieExportPropertyClass || !IsPropertyOfTable(propID)) return kErrPropertyNotSupported;
    if (propID != kPropSizingMovie) return size != 4 ? kErrPropertySizeMismatch : kErrPropertyReadOnly;
    if (size != sizeof(Movie)) return kErrPropertySizeMismatch;
    std::memcpy(&g->sizingMovie, value, sizeof(Movie));
    return kErrNone;
}

}  // namespace avi
