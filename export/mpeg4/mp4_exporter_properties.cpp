// The MPEG-4 exporter's component properties (class 'spit'): the cached switches, the audio
// inserts, the storage notification, the multi-pass folder, the dimensions a video configuration
// derives for the sizing movie, and the file format mode.
#include <cstring>

#include "export/mpeg4/mp4_exporter_internal.h"
#include "export/spit/spit_movie_internal.h"
#include "export/utils/audio_inserts.h"
#include "export/utils/export_utils.h"
#include "host/components/component_properties.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/movies/movies.h"

namespace {

// Answers property requests from one static table, whose rows tie an id to a value type, a byte
// size and a kind; the kind then picks the branch in the info, get and set calls. A get or set
// first asks g->self for the size and flags, checks the caller's buffer against them, and only
// then copies bytes between that buffer and SpitMP4Globals. The derived dimensions are not stored
// there: each read works them out in a temporary video component, which needs the sizing movie to
// have been set beforehand.
constexpr UInt32 kGetSet = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow;
constexpr UInt32 kGetOnly = kComponentPropertyFlagCanGetNow;

constexpr OSType kStdVideoClass = FourCC("scdv");
constexpr OSType kBool = FourCC("bool");
constexpr OSType kOpaque = FourCC("opaq");

// The kind says where a value lives. kFlag and kCached use the byte the row points to, but a
// kCached byte is filled in by its first read; kAlwaysTrue has no storage, and kDimension is
// computed on demand.
enum class Kind { kFlag, kCached, kAlwaysTrue, kMovieInsert, kTrackInsert, kSizingMovie, kStorage, kFolder,
                  kDimension, kFileType, kFileFormatMode };

// The size is both the smallest buffer a read accepts and the number of bytes a write must supply,
// so it has to agree with what the branch for the kind copies.
struct MP4Property {
    OSType id;
    OSType type;
    UInt32 size;
    Kind kind;
    // Being a member pointer, it lets one static row serve every instance. Rows of other kinds
    // hold null here, so their branches must not follow it.
    UInt8 SpitMP4Globals::*field;  // kFlag, kCached
};

// A new kCached row also needs its id in MediaKeyOf, otherwise its default is false.
const MP4Property kProperties[] = {
    {FourCC("opid"), kBool, 1, Kind::kFlag, &SpitMP4Globals::opid},
    {FourCC("smsc"), kBool, 1, Kind::kCached, &SpitMP4Globals::soundManagerSource},
    {FourCC("regm"), kOpaque, kAudioContextInsertInfoSize, Kind::kMovieInsert, nullptr},
    {FourCC("regt"), kOpaque, kAudioTrackInsertInfoSize, Kind::kTrackInsert, nullptr},
    {FourCC("pfsm"), FourCC("moov"), sizeof(Movie), Kind::kSizingMovie, nullptr},
    {FourCC("smec"), kBool, 1, Kind::kAlwaysTrue, nullptr},
    {FourCC("vcom"), kBool, 1, Kind::kCached, &SpitMP4Globals::forceCompositing},
    {FourCC("vgwr"), kBool, 1, Kind::kCached, &SpitMP4Globals::renderThroughOffscreen},
    {FourCC("vseq"), kBool, 1, Kind::kCached, &SpitMP4Globals::compressWithSequence},
    {FourCC("stgr"), kOpaque, kSpitMP4StorageNotificationSize, Kind::kStorage, nullptr},
    {FourCC("tmpd"), kOpaque, kSpitMP4TemporaryFolderSize, Kind::kFolder, nullptr},
    {FourCC("dint"), kBool, 1, Kind::kFlag, &SpitMP4Globals::deinterlace},
    {FourCC("dedw"), FourCC("long"), 4, Kind::kDimension, nullptr},
    {FourCC("dedh"), FourCC("long"), 4, Kind::kDimension, nullptr},
    {FourCC("derw"), FourCC("long"), 4, Kind::kDimension, nullptr},
    {FourCC("derh"), FourCC("long"), 4, Kind::kDimension, nullptr},
    {FourCC("hrau"), kBool, 1, Kind::kFlag, &SpitMP4Globals::highResolutionAudio},
    {FourCC("macf"), FourCC("code"), 4, Kind::kFileType, nullptr},
    {FourCC("nssp"), kBool, 1, Kind::kCached, &SpitMP4Globals::noSourceSamplePass},
    {FourCC("fppp"), kBool, 1, Kind::kFlag, &SpitMP4Globals::postProcessFromProcedures},
    {FourCC("ftyp"), FourCC("code"), 4, Kind::kFileFormatMode, nullptr},
};

// The result points into the static table and stays valid. Null stands for a foreign class as well
// as for an unknown id.
const MP4Property* FindProperty(ComponentPropertyClass propClass, ComponentPropertyID propID) {
    if (propClass != kMovieExportPropertyClass) return nullptr;
    for (const MP4Property& p : kProperties)
        if (p.id == propID) return &p;
    return nullptr;
}

// Gives the function that decides a cached switch's default. The five ids here are the five
// kCached rows of the table.
Boolean (*MediaKeyOf(OSType id))() {
    switch (id) {
        case FourCC("smsc"): return ISOUtils_CheckSourceWithSoundMgrMediaKeyEnabled;
        case FourCC("vcom"): return ISOUtils_CheckForceCompositingMediaKeyEnabled;
        case FourCC("vgwr"): return ISOUtils_CheckThroughVisualContextMediaKeyDisabled;
        case FourCC("vseq"): return ISOUtils_CheckCompressWithSequenceMediaKeyEnabled;
        case FourCC("nssp"): return ISOUtils_SupportNoSourceSamplePassMediaKeyEnabled;
        default: return nullptr;
    }
}

// The marker bit tells "never asked" from "known to be false". Without it a false default would be
// looked up again at each read, and a false set by the caller would be replaced by the default.
Boolean ReadCached(UInt8* field, Boolean (*byDefault)()) {
    if (!(*field & kSpitMP4CachedBit))
        *field = static_cast<UInt8>(kSpitMP4CachedBit | (byDefault && byDefault() ? 1 : 0));
    // Only the low seven bits make the answer.
    return (*field & 0x7F) != 0;
}

// What a video configuration under the current settings derives for the sizing movie.
VYStatus GetDimension(SpitMP4Globals* g, OSType id, SInt32* value) {
    // A preference value of 0 means none was set on the instance.
    const UInt32 preferences = g->compressionPreferences ? g->compressionPreferences : kSpitMP4CompressionPreferences;
    // The settings handle is a temporary made from the current row with the instance's own video
    // settings on top. It is disposed as soon as the component has been configured.
    Handle settings = spitMP4_MakeVideoSettings(spitMP4_CurrentVideoRow(g), preferences, g->videoSettings);
    ComponentInstance c = nullptr;
    VYStatus err = spit::getConfigComponent(kStandardVideoCompressionSubType, preferences, settings, &c);
    DisposeHandle(settings);
    if (err || !c) {
        CloseComponent(c);
        return err ? err : kErrNoComponent;
    }
    OSType maker = 0;
    // The manufacturer is filled in only when the component reports that it has no such item; one
    // that is already chosen stays.
    if (SCGetInfo(c, kSCCodecManufacturerType, &maker) == kErrSCNoSettingsItem) {
        maker = kVistrelManufacturer;
        SCSetInfo(c, kSCCodecManufacturerType, &maker);
    }
    const OSType scaling = ISOUtils_GetDefaultScalingModeBasedOnApertureMode(spit::MovieApertureMode(g->sizingMovie));
    bool giveSize = scaling == 0;
    // The movie box is needed in two cases: no scaling mode follows from the aperture mode, or the
    // component refuses the mode it is given.
    if (scaling) giveSize = VYSetComponentProperty(c, kStdVideoClass, FourCC("dscm"), 4, &scaling) != kErrNone;
    if (giveSize) {
        Rect box{};
        GetMovieBox(g->sizingMovie, &box);
        // A box from left 10 to right 650 gives a width of 640.
        const SInt32 width = box.right - box.left, height = box.bottom - box.top;
        VYSetComponentProperty(c, kStdVideoClass, FourCC("swdt"), 4, &width);
        VYSetComponentProperty(c, kStdVideoClass, FourCC("shgt"), 4, &height);
    }
    // The id is one of the table's four dimension ids and is passed on unchanged. The source size
    // or scaling mode must be set before this read, because the component derives its answer from
    // them.
    err = VYGetComponentProperty(c, kStdVideoClass, id, 4, value, nullptr);
    CloseComponent(c);
    return err;
}

}  // namespace

// Also serves the flag, cached and always-true branches of the property getter. An unknown id or a
// property that is not boolean reads as false, so false alone does not prove that a switch exists.
Boolean spitMP4_GetBooleanProperty(SpitMP4Globals* g, OSType propID) {
    const MP4Property* p = FindProperty(kMovieExportPropertyClass, propID);
    if (!p) return false;
    switch (p->kind) {
        case Kind::kCached: return ReadCached(&(g->*(p->field)), MediaKeyOf(propID));
        case Kind::kFlag: return (g->*(p->field) & 0x7F) != 0;
        case Kind::kAlwaysTrue: return true;
        default: return false;
    }
}

VYStatus SpitMP4_GetComponentPropertyInfo(SpitMP4Globals* g, ComponentPropertyClass propClass,
                                          ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                          UInt32* flags) {
    const MP4Property* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    // Readable and writable is the starting point; the switch only takes rights away.
    UInt32 f = kGetSet;
    switch (p->kind) {
        case Kind::kAlwaysTrue:
        case Kind::kFileType: f = kGetOnly; break;
        // Without a sizing movie there is nothing to derive from, so the dimension is announced as
        // readable later. The getter then refuses it, which keeps GetDimension from running with a
        // null movie.
        case Kind::kDimension: f = g->sizingMovie ? kGetOnly : kComponentPropertyFlagCanGetLater; break;
        case Kind::kFlag:
            // On the classic sound path this switch has no effect on the audio path chosen, so it
            // can be read but not set.
            if (propID == FourCC("hrau") && g->classicSoundPath) f = kGetOnly;
            break;
        default: break;
    }
    // Each output is optional; the getter and setter below pass null for the type.
    if (type) *type = p->type;
    if (size) *size = p->size;
    if (flags) *flags = f;
    return kErrNone;
}

VYStatus SpitMP4_GetComponentProperty(SpitMP4Globals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                      ByteCount size, void* value, ByteCount* sizeUsed) {
    ByteCount propertySize = 0;
    UInt32 flags = 0;
    if (VYStatus err = VYGetComponentPropertyInfo(g->self, propClass, propID, nullptr, &propertySize, &flags))
        return err;
    // A larger buffer is accepted, and sizeUsed then reports how much of it was filled.
    if (propertySize > size) return kErrPropertySizeMismatch;
    if (!(flags & kComponentPropertyFlagCanGetNow)) return kErrParam;
    const MP4Property* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    if (!value) return kErrParam;

    switch (p->kind) {
        case Kind::kFlag:
        case Kind::kCached:
        case Kind::kAlwaysTrue:
            *static_cast<Boolean*>(value) = spitMP4_GetBooleanProperty(g, propID);
            break;
        case Kind::kMovieInsert: {
            // The registry entry is built in a local and copied out only on success, so a failure
            // leaves the caller's buffer untouched.
            VYAudioContextInsertRegistryInfo info{};
            if (VYStatus err = getAudioContextInsert(&g->movieAudioInsert, &info)) return err;
            std::memcpy(value, &info, sizeof info);
            break;
        }
        case Kind::kTrackInsert: {
            // Here the buffer is input as well as output: it must hold a filled-in track insert
            // record before the call.
            AudioTrackInsertInfo info{};
            std::memcpy(&info, value, sizeof info);  // the caller names the track
            if (VYStatus err = getAudioTrackInsert(&g->trackAudioInserts, &info)) return err;
            std::memcpy(value, &info, sizeof info);
            break;
        }
        case Kind::kSizingMovie:
            std::memcpy(value, &g->sizingMovie, sizeof(Movie));
            break;
        case Kind::kStorage: {
            const SpitMP4StorageNotification n{g->storageProc, g->storageRefCon};
            std::memcpy(value, &n, sizeof n);
            break;
        }
        case Kind::kFolder:
            // The flag separates a folder that was never set from one whose bytes happen to be
            // zero.
            if (!g->temporaryFolderSet) return kErrNotAvailableYet;
            std::memcpy(value, g->temporaryFolder, kSpitMP4TemporaryFolderSize);
            break;
        case Kind::kDimension: {
            SInt32 number = 0;
            if (VYStatus err = GetDimension(g, propID, &number)) return err;
            std::memcpy(value, &number, sizeof number);
            break;
        }
        case Kind::kFileType:
            std::memcpy(value, &g->fileType, sizeof(OSType));
            break;
        case Kind::kFileFormatMode:
            std::memcpy(value, &g->fileFormatMode, sizeof(OSType));
            break;
    }
    // Reached only on success; the error returns above leave sizeUsed as it was.
    if (sizeUsed) *sizeUsed = propertySize;
    return kErrNone;
}

VYStatus SpitMP4_SetComponentProperty(SpitMP4Globals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                      ByteCount size, const void* value) {
    ByteCount propertySize = 0;
    UInt32 flags = 0;
    if (VYStatus err = VYGetComponentPropertyInfo(g->self, propClass, propID, nullptr, &propertySize, &flags))
        return err;
    // Rights are checked before the value, so a read-only property is reported as such even when
    // the value is null or too short.
    if (!(flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    const MP4Property* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    // Every value is read whole: a shorter one would be read past its end.
    if (!value) return kErrParam;
    if (size < propertySize) return kErrPropertySizeMismatch;

    switch (p->kind) {
        case Kind::kFlag:
            // Any non-zero byte is stored as 1.
            g->*(p->field) = *static_cast<const UInt8*>(value) ? 1 : 0;
            return kErrNone;
        case Kind::kCached:
            // Storing the marker with the value makes an explicit choice final: after a write of
            // 0, ReadCached finds the marker and does not ask for the default.
            g->*(p->field) = static_cast<UInt8>(kSpitMP4CachedBit | (*static_cast<const UInt8*>(value) ? 1 : 0));
            return kErrNone;
        case Kind::kMovieInsert: {
            VYAudioContextInsertRegistryInfo info{};
            std::memcpy(&info, value, sizeof info);
            return setNewAudioContextInsert(&g->movieAudioInsert, &info);
        }
        case Kind::kTrackInsert: {
            AudioTrackInsertInfo info{};
            std::memcpy(&info, value, sizeof info);
            return setNewAudioTrackInsert(&g->trackAudioInserts, &info);
        }
        case Kind::kSizingMovie:
            // Only the reference is stored, so the movie must stay alive for as long as dimensions
            // are read. Storing null makes the dimensions unreadable again.
            std::memcpy(&g->sizingMovie, value, sizeof(Movie));
            return kErrNone;
        case Kind::kStorage: {
            SpitMP4StorageNotification n{};
            std::memcpy(&n, value, sizeof n);
            // The procedure and its refCon are replaced together, so a new procedure is not paired
            // with the previous refCon.
            g->storageProc = n.proc;
            g->storageRefCon = n.refCon;
            return kErrNone;
        }
        case Kind::kFolder:
            std::memcpy(g->temporaryFolder, value, kSpitMP4TemporaryFolderSize);
            g->temporaryFolderSet = 1;
            return kErrNone;
        // Setting the mode does more than store a value: it hands the instance to the routine that
        // applies the mode's defaults. Set the mode before individual settings that should survive
        // it.
        case Kind::kFileFormatMode: {
            OSType mode = 0;
            std::memcpy(&mode, value, sizeof mode);
            spitMP4_ApplyFileFormatDefaults(g, mode);
            return kErrNone;
        }
        // The get-only kinds end here should their flags ever let a write through.
        default:
            return kErrPropertyReadOnly;
    }
}
