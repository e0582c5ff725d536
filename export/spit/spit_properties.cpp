// The standard movie exporter's component properties (class 'spit'): switches, the storage
// notification, the multi-pass folder, the audio inserts and the dimensions the video
// configuration derives for the sizing movie.
#include <cstring>

#include "export/spit/spit_movie_internal.h"
#include "export/utils/audio_inserts.h"
#include "export/utils/export_utils.h"
#include "host/components/component_properties.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace spit {

namespace {

// Answers the exporter's property calls from one table, kProperties, whose rows give each id its
// type, size and kind. The getter and setter first ask for the property's size and flags through
// the instance itself, then find the row and branch on its kind to reach a field of
// SpitMovieGlobals. Switches stay undecided in the record until a read or a write settles them.
// The four dimensions have no field: they are worked out on each read by a video configuration
// opened for the purpose, and need the sizing movie to have been set first.
constexpr UInt32 kGetSetNow = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow;  // 10

constexpr OSType kPropSizingMovie = FourCC("pfsm");
constexpr OSType kPropDeinterlace = FourCC("dint");
constexpr OSType kPropOpid = FourCC("opid");
constexpr OSType kPropPreallocate = FourCC("paof");
constexpr OSType kPropPostProcessFromProcedures = FourCC("fppp");
// The setter also tests this id by name, because the flag depends on the state of the 'smec'
// switch.
constexpr OSType kPropHighResolutionAudio = FourCC("hrau");
constexpr OSType kPropNoSourceSamplePass = FourCC("nssp");
constexpr OSType kPropSourceSampleSkipping = FourCC("skip");
constexpr OSType kPropForceCompositing = FourCC("vcom");
constexpr OSType kPropRenderThroughOffscreen = FourCC("vgwr");
constexpr OSType kPropCompressWithSequence = FourCC("vseq");
constexpr OSType kPropSoundManagerSource = FourCC("smsc");
constexpr OSType kPropSoundManagerCompression = FourCC("smec");
constexpr OSType kPropStereoOnlySource = FourCC("smss");
constexpr OSType kPropStorageNotification = FourCC("stgr");
constexpr OSType kPropTemporaryFolder = FourCC("tmpd");
constexpr OSType kPropMovieAudioInsert = FourCC("regm");
constexpr OSType kPropTrackAudioInsert = FourCC("regt");
// The four dimension ids serve twice: callers use them on the exporter, and GetDimension passes
// them on unchanged as ids in the configuration's 'scdv' class. Renumbering one here would ask the
// configuration for a different property.
constexpr OSType kPropDisplayWidth = FourCC("dedw");
constexpr OSType kPropDisplayHeight = FourCC("dedh");
constexpr OSType kPropDerivedWidth = FourCC("derw");
constexpr OSType kPropDerivedHeight = FourCC("derh");

// Class of the properties exchanged with the video configuration; kVisualClass is the one read
// from movies.
constexpr OSType kStdVideoClass = FourCC("scdv");
constexpr OSType kVisualClass = FourCC("visu");

Boolean DefaultFalse() {
    return false;
}

// Selects the branch in both the getter and the setter. Neither switch has a default branch, so a
// new kind needs a case in each.
enum class Kind { kMovie, kBoolean, kSwitch, kStorage, kFolder, kMovieInsert, kTrackInsert, kDimension };

// A row uses at most one of the two member pointers, the one its kind calls for; the other stays
// null and must not be followed.
struct SpitProperty {
    OSType id;
    OSType type;
    UInt32 size;
    Kind kind;
    Boolean SpitMovieGlobals::*flag;  // kBoolean
    UInt8 SpitMovieGlobals::*state;   // kSwitch
    Boolean (*byDefault)();           // kSwitch: the default when undecided
};

constexpr SpitProperty Flag(OSType id, Boolean SpitMovieGlobals::*field) {
    return {id, FourCC("bool"), 1, Kind::kBoolean, field, nullptr, nullptr};
}
constexpr SpitProperty Switch(OSType id, UInt8 SpitMovieGlobals::*field, Boolean (*byDefault)()) {
    return {id, FourCC("bool"), 1, Kind::kSwitch, nullptr, field, byDefault};
}
constexpr SpitProperty Opaque(OSType id, UInt32 size, Kind kind) {
    return {id, FourCC("opaq"), size, kind, nullptr, nullptr, nullptr};
}
constexpr SpitProperty Dimension(OSType id) {
    return {id, FourCC("long"), 4, Kind::kDimension, nullptr, nullptr, nullptr};
}

// The size given here is what a caller's buffer is checked against, while the copies further down
// use sizeof of the structure or the folder constant. The two must agree, or a copy could run past
// a buffer that passed the check.
const SpitProperty kProperties[] = {
    {kPropSizingMovie, FourCC("moov"), sizeof(Movie), Kind::kMovie, nullptr, nullptr, nullptr},
    Flag(kPropDeinterlace, &SpitMovieGlobals::deinterlaceSource),
    Flag(kPropOpid, &SpitMovieGlobals::opidFlag),
    Flag(kPropPreallocate, &SpitMovieGlobals::preallocateOutput),
    Flag(kPropPostProcessFromProcedures, &SpitMovieGlobals::postProcessFromProcedures),
    Flag(kPropHighResolutionAudio, &SpitMovieGlobals::highResolutionAudio),
    Switch(kPropNoSourceSamplePass, &SpitMovieGlobals::noSourceSamplePass,
           ISOUtils_SupportNoSourceSamplePassMediaKeyEnabled),
    Switch(kPropSourceSampleSkipping, &SpitMovieGlobals::sourceSampleSkipping,
           ISOUtils_SupportSourceSampleSkippingMediaKeyEnabled),
    Switch(kPropForceCompositing, &SpitMovieGlobals::forceCompositing, ISOUtils_CheckForceCompositingMediaKeyEnabled),
    Switch(kPropRenderThroughOffscreen, &SpitMovieGlobals::renderThroughOffscreen,
           ISOUtils_CheckThroughVisualContextMediaKeyDisabled),
    Switch(kPropCompressWithSequence, &SpitMovieGlobals::compressWithSequence,
           ISOUtils_CheckCompressWithSequenceMediaKeyEnabled),
    Switch(kPropSoundManagerSource, &SpitMovieGlobals::soundManagerSource, DefaultFalse),
    Switch(kPropSoundManagerCompression, &SpitMovieGlobals::soundManagerCompression, DefaultFalse),
    Switch(kPropStereoOnlySource, &SpitMovieGlobals::stereoOnlySource, DefaultFalse),
    Opaque(kPropStorageNotification, sizeof(StorageNotification), Kind::kStorage),
    Opaque(kPropTemporaryFolder, kTemporaryFolderSize, Kind::kFolder),
    Opaque(kPropMovieAudioInsert, kAudioContextInsertInfoSize, Kind::kMovieInsert),
    Opaque(kPropTrackAudioInsert, kAudioTrackInsertInfoSize, Kind::kTrackInsert),
    Dimension(kPropDisplayWidth),
    Dimension(kPropDisplayHeight),
    Dimension(kPropDerivedWidth),
    Dimension(kPropDerivedHeight),
};

// Ids must be unique in the table, since the first match wins. The pointer refers to static
// storage and stays valid. Another class gives null even when the id matches.
const SpitProperty* FindProperty(ComponentPropertyClass propClass, ComponentPropertyID propID) {
    if (propClass != kMovieExportPropertyClass) return nullptr;
    for (const SpitProperty& p : kProperties)
        if (p.id == propID) return &p;
    return nullptr;
}

}  // namespace

// A movie's aperture mode: 'clas' when it has none.
OSType MovieApertureMode(Movie movie) {
    // Starts as true so that a movie which gives no answer to 'hamd' is still asked for its mode
    // below.
    Boolean hasApertureModes = true;
    VYGetMovieProperty(movie, kVisualClass, FourCC("hamd"), 1, &hasApertureModes, nullptr);
    if (!hasApertureModes) return FourCC("clas");
    // A movie that names no mode has the classic one.
    OSType mode = 0;
    if (VYGetMovieProperty(movie, kVisualClass, FourCC("apmd"), sizeof(mode), &mode, nullptr) != kErrNone || !mode)
        return FourCC("clas");
    return mode;
}

namespace {

// What the video configuration derives for the sizing movie under the current settings.
VYStatus GetDimension(SpitMovieGlobals* g, OSType id, SInt32* value) {
    // Agrees with the flags reported for dimensions: without a sizing movie they can be read
    // later, not now.
    if (!g->sizingMovie) return kErrNotAvailableYet;
    const UInt32 preferences = g->compressionPreferences ? g->compressionPreferences : kDimensionCompressionPreferences;
    ComponentInstance configuration = nullptr;
    VYStatus err = getConfigComponent(g, kStandardVideoCompressionSubType, preferences, g->videoSettings, &configuration);
    if (err || !configuration) {
        CloseComponent(configuration);
        return err;
    }
    // A result of 0 means the aperture mode implies no scaling mode. The size is then given
    // without setting 'dscm'; otherwise it is given only if the configuration accepted the scaling
    // mode.
    const OSType scaling = ISOUtils_GetDefaultScalingModeBasedOnApertureMode(MovieApertureMode(g->sizingMovie));
    bool giveSize = scaling == 0;
    if (scaling) giveSize = VYSetComponentProperty(configuration, kStdVideoClass, FourCC("dscm"), 4, &scaling) == kErrNone;
    if (giveSize) {
        Rect box{};
        GetMovieBox(g->sizingMovie, &box);
        // The box need not start at 0: left 10 and right 650 give a width of 640. The height is
        // offered only after the width was accepted. A refusal here does not end the call; the
        // dimension is still read, from whatever the configuration then holds.
        const SInt32 width = box.right - box.left, height = box.bottom - box.top;
        if (VYSetComponentProperty(configuration, kStdVideoClass, FourCC("swdt"), 4, &width) == kErrNone)
            VYSetComponentProperty(configuration, kStdVideoClass, FourCC("shgt"), 4, &height);
    }
    // Read before the close, since the derived value lives in the configuration. The status is
    // kept so that the instance is closed on failure too.
    err = VYGetComponentProperty(configuration, kStdVideoClass, id, 4, value, nullptr);
    CloseComponent(configuration);
    return err;
}

}  // namespace

// The high bit separates "decided as off" from "undecided". A field of 0 with a default of true
// becomes 0x81 and returns true; with a default of false it becomes 0x80, which is not 0, so the
// default is not asked again. Even a plain read therefore fixes the value for this instance until
// it is set.
Boolean DecideSwitch(UInt8* field, Boolean (*byDefault)()) {
    if (!(*field & kSwitchDecided)) *field = static_cast<UInt8>(kSwitchDecided | (byDefault() ? 1 : 0));
    return (*field & 1) != 0;
}

// Each output pointer may be null and is then skipped. The flags of a dimension change with the
// sizing movie, so a caller should not keep them across a change of 'pfsm'.
VYStatus SpitMovieGetComponentPropertyInfo(SpitMovieGlobals* g, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                           UInt32* flags) {
    const SpitProperty* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    UInt32 f = kGetSetNow;
    if (p->kind == Kind::kDimension)
        f = g->sizingMovie ? kComponentPropertyFlagCanGetNow : kComponentPropertyFlagCanGetLater;
    if (type) *type = p->type;
    if (size) *size = p->size;
    if (flags) *flags = f;
    return kErrNone;
}

// Checks run in a fixed order: known property, buffer size, availability, then the value pointer.
// A 2-byte request for 'derw' without a sizing movie thus reports the size mismatch, not "not
// available yet". A larger buffer is accepted, and sizeUsed, written only on success, tells how
// much of it was filled.
VYStatus SpitMovieGetComponentProperty(SpitMovieGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, void* value, ByteCount* sizeUsed) {
    ByteCount propertySize = 0;
    UInt32 flags = 0;
    if (VYStatus err = VYGetComponentPropertyInfo(g->self, propClass, propID, nullptr, &propertySize, &flags))
        return err;
    if (size < propertySize) return kErrPropertySizeMismatch;
    if (!(flags & kComponentPropertyFlagCanGetNow)) {
        // A value that can only be read later (the dimensions before a sizing movie) is not there yet.
        return (flags & kComponentPropertyFlagCanGetLater) ? kErrNotAvailableYet : kErrParam;
    }
    const SpitProperty* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    if (!value) return kErrParam;

    VYStatus err = kErrNone;
    switch (p->kind) {
        case Kind::kMovie:
            std::memcpy(value, &g->sizingMovie, sizeof(Movie));
            break;
        case Kind::kBoolean:
            *static_cast<Boolean*>(value) = g->*(p->flag);
            break;
        case Kind::kSwitch:
            *static_cast<Boolean*>(value) = DecideSwitch(&(g->*(p->state)), p->byDefault);
            break;
        case Kind::kStorage: {
            // Unlike the folder, an unset notification is no error: the stored procedure and
            // reference value are returned as they are.
            const StorageNotification notification{g->storageProc, g->storageRefCon};
            std::memcpy(value, &notification, sizeof(notification));
            break;
        }
        case Kind::kFolder:
            if (!g->temporaryFolderSet) return kErrNotAvailableYet;
            std::memcpy(value, g->temporaryFolder, kTemporaryFolderSize);
            break;
        case Kind::kMovieInsert: {
            VYAudioContextInsertRegistryInfo info{};
            if ((err = getAudioContextInsert(&g->movieAudioInsert, &info))) return err;
            std::memcpy(value, &info, sizeof(info));
            break;
        }
        case Kind::kTrackInsert: {
            AudioTrackInsertInfo info{};
            // The buffer is input as well as output here, so the caller must fill it in before the
            // call. The size check above has already made sure that a whole structure can be read.
            std::memcpy(&info, value, sizeof(info));  // the caller names the track
            if ((err = getAudioTrackInsert(&g->trackAudioInserts, &info))) return err;
            std::memcpy(value, &info, sizeof(info));
            break;
        }
        case Kind::kDimension: {
            SInt32 number = 0;
            if ((err = GetDimension(g, propID, &number))) return err;
            std::memcpy(value, &number, sizeof(number));
            break;
        }
    }
    if (sizeUsed) *sizeUsed = propertySize;
    return kErrNone;
}

// Dimensions are turned away by the flag test, before the value or its size is looked at. The
// remaining kinds are settable at any time.
VYStatus SpitMovieSetComponentProperty(SpitMovieGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, const void* value) {
    ByteCount propertySize = 0;
    UInt32 flags = 0;
    if (VYStatus err = VYGetComponentPropertyInfo(g->self, propClass, propID, nullptr, &propertySize, &flags))
        return err;
    if (!(flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    const SpitProperty* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    // Every value is read whole: a shorter one would be read past its end.
    if (!value) return kErrParam;
    if (size < propertySize) return kErrPropertySizeMismatch;

    switch (p->kind) {
        case Kind::kMovie:
            // Stores the reference, not a copy of the movie, so the movie must stay valid while
            // dimensions may be asked for. A null reference takes the dimensions back to "not
            // available yet".
            std::memcpy(&g->sizingMovie, value, sizeof(Movie));
            return kErrNone;
        case Kind::kBoolean: {
            // Any nonzero byte counts as on, so 5 is stored as 1.
            const Boolean on = *static_cast<const Boolean*>(value) != 0;
            // The test itself decides 'smec' if it was undecided, leaving 0x80 in its field. The
            // default passed here must match the one in that property's table row, or the result
            // would depend on which property was touched first.
            if (propID == kPropHighResolutionAudio && DecideSwitch(&g->soundManagerCompression, DefaultFalse))
                return kErrPropertyReadOnly;  // sound manager compression keeps the classic path
            g->*(p->flag) = on;
            return kErrNone;
        }
        case Kind::kSwitch: {
            const Boolean on = *static_cast<const Boolean*>(value) != 0;
            // An explicit value counts as decided, off included: on stores 0x81 and off 0x80, so
            // the default is no longer consulted.
            g->*(p->state) = static_cast<UInt8>(kSwitchDecided | (on ? 1 : 0));
            // The other half of the rule in the kBoolean case: a flag set before 'smec' was
            // written does not survive it.
            if (propID == kPropSoundManagerCompression) g->highResolutionAudio = false;
            return kErrNone;
        }
        case Kind::kStorage: {
            StorageNotification notification{};
            // Copied through a local structure, so the caller's buffer needs no particular
            // alignment.
            std::memcpy(&notification, value, sizeof(notification));
            g->storageProc = notification.proc;
            g->storageRefCon = notification.refCon;
            return kErrNone;
        }
        case Kind::kFolder:
            std::memcpy(g->temporaryFolder, value, kTemporaryFolderSize);
            // Marks the bytes as valid for the getter, which can't tell from the opaque contents
            // whether a folder was ever given.
            g->temporaryFolderSet = true;
            return kErrNone;
        case Kind::kMovieInsert: {
            VYAudioContextInsertRegistryInfo info{};
            std::memcpy(&info, value, sizeof(info));
            // The insert helper works on the list head in the record, and its status goes back to
            // the caller unchanged.
            return setNewAudioContextInsert(&g->movieAudioInsert, &info);
        }
        case Kind::kTrackInsert: {
            AudioTrackInsertInfo info{};
            std::memcpy(&info, value, sizeof(info));
            return setNewAudioTrackInsert(&g->trackAudioInserts, &info);
        }
        case Kind::kDimension:
            return kErrPropertyReadOnly;
    }
    return kErrPropertyNotSupported;
}

}  // namespace spit
