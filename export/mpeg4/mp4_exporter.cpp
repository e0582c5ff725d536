// The MPEG-4 exporter ('spit'/'mpg4'): its selector table, registration and dispatch entry, Open
// and Close, the small selectors, data sources and Validate. It has no settings dialog.
#include "export/mpeg4/mp4_exporter.h"

#include <cstring>

#include "export/mpeg4/mp4_exporter_internal.h"
#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/icm/mp4v_compressor.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

// clang-format off
constexpr SelectorEntry kSpitMP4Selectors[] = {
    ROW(ComponentSetComponentProperty, SpitMP4_SetComponentProperty),
    ROW(ComponentGetComponentProperty, SpitMP4_GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SpitMP4_GetComponentPropertyInfo),
    ROW(ComponentTarget, SpitMP4_Target),
    ROW(ComponentVersion, SpitMP4_Version),
    CANDO,
    ROW(ComponentClose, SpitMP4_Close),
    ROW(ComponentOpen, SpitMP4_Open),
    // 0x80 (to a handle), 0x82, 0x83, 0x85 and 0x86 (no dialog): in the table, not implemented.
    ROW(MovieExportToFile, SpitMP4_ToFile),
    ROW(MovieExportSetProgressProc, SpitMP4_SetProgressProc),
    ROW(MovieExportGetCreatorType, SpitMP4_GetCreatorType),
    ROW(MovieExportToDataRef, SpitMP4_ToDataRef),
    ROW(MovieExportFromProceduresToDataRef, SpitMP4_FromProceduresToDataRef),
    ROW(MovieExportAddDataSource, SpitMP4_AddDataSource),
    ROW(MovieExportValidate, SpitMP4_Validate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitMP4_GetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitMP4_SetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitMP4_GetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitMP4_GetShortFileTypeString),
    ROW(MovieExportGetSourceMediaType, SpitMP4_GetSourceMediaType),
    ROW(MovieExportSetGetMoviePropertyProc, SpitMP4_SetGetMoviePropertyProc),
    ROW(MovieExportNewGetDataAndPropertiesProcs, SpitMP4_NewGetDataAndPropertiesProcs),
    ROW(MovieExportDisposeGetDataAndPropertiesProcs, SpitMP4_DisposeGetDataAndPropertiesProcs),
    ROW(MovieExportGetSettingsAsDictionary, SpitMP4_GetSettingsAsDictionary),
    ROW(MovieExportSetSettingsFromDictionary, SpitMP4_SetSettingsFromDictionary),
};
// clang-format on

// Negative selectors -13..-1; ranges of 128: 0x00, 0x80-0x91, 0x100-0x103. Every slot without a
// routine, and everything outside, answers the bad-selector status (there is no base).
constexpr SelectorRange kSpitMP4Ranges[] = {{0x01}, {0x12}, {0x04}};
// The three counts set how many slots each range has: {0x12} is 18 slots, 0x80 through 0x91. A new
// row whose selector lies past its range needs the count raised as well.
constexpr SelectorTable kSpitMP4Table{kSpitMP4Selectors, 13, kSpitMP4Ranges, 128};

// Strings are looked up by their position in this list, so entries must keep their places;
// "MPEG-4" is the seventh.
constexpr const char* kSpitMP4Strings[] = {"", "", "", "", "", "", "MPEG-4"};
constexpr ComponentStringListSpec kStringLists[] = {{kSpitMP4StringList, kSpitMP4Strings}};

constexpr UInt32 kCanExportToFiles = 0x10;
// SpitMP4_GetCreatorType reports this for the modes outside its device and music list; the modes
// on that list get 0.
constexpr OSType kFileCreator = FourCC("ZVRP");

}  // namespace

// The table is a template argument, so it has to stay constexpr. The storage passed along is the
// instance's globals, which do not exist yet when the open call arrives.
VYStatus ASN1MediaComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitMP4Table>(params, storage);
}

// constinit has the record built at compile time, so code that reads it during static
// initialisation finds it complete.
constinit const ComponentRegistration kSpitMP4Registration{
    // It exports to files (the session's save dialog lists it), from procedures, validates movies
    // and is asked for its source media type, as the session's searches want.
    .description = {kMovieExportType, kSpitMP4SubType, kVistrelManufacturer,
                    kCanExportToFiles | kMovieExportFromProcedures | kMovieExportValidatesMovies |
                        kMovieExportMustGetSourceMediaType,
                    0},
    .entry = ASN1MediaComponentDispatch,
    .name = "MPEG-4",
    .info = "Exports movies as MPEG-4 files: generic, ISMA and the device and music presets",
    .version = static_cast<UInt32>(kSpitMP4Version),
    .stringLists = kStringLists,
    .sourceFolder = "export/mpeg4",
};

// ---- Frame -----------------------------------------------------------------------------------

VYStatus SpitMP4_Open(SpitMP4Globals*, ComponentInstance self) {
    // The globals argument has no name because there are none to receive yet: this routine creates
    // them and ties them to the instance.
    SpitMP4Globals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // self stays this instance for good, while target starts equal to it and is replaced when
    // SpitMP4_Target is called.
    g->self = self;
    g->target = self;
    // Once the globals exist, every failing exit has to go through here. It frees only the source
    // handle and the globals, so a step that allocates more and can still fail must extend it.
    auto fail = [&](VYStatus err) {
        DisposeHandle(g->sources);
        DisposeComponentGlobals(g, self);
        return err;
    };
    // The handle starts at zero bytes, which SpitMP4_Sources reads as no sources;
    // SpitMP4_AddDataSource grows it by one record at a time.
    if (!(g->sources = NewHandle(0))) return fail(MemErrorOr(kErrMemFull));
    // The MPEG-4 visual rows encode through the host's compressor; without the system's codec
    // library they stay without one (kErrNoCodec at the export), which Open does not refuse.
    VYRegisterHostMPEG4VisualCompressor();
    ComponentDescription description{};
    if (VYStatus err = GetComponentInfo(self, &description, nullptr, nullptr, nullptr)) return fail(err);

    // Phone is the starting mode until settings are loaded. The flags below come after the
    // defaults, so they stand whatever the defaults write.
    spitMP4_ApplyFileFormatDefaults(g, kMP4ModePhone);
    g->exportThroughTemporaryFile = 1;
    g->writeFinishedFile = 1;
    // On the classic path both sound manager answers are stored at once as 1 together with the
    // cached bit. Otherwise the three fields are left as they are.
    if (ISOUtils_CheckAudioArchitectureUseClassicExport()) {
        g->classicSoundPath = 1;
        g->soundManagerSource = kSpitMP4CachedBit | 1;
        g->soundManagerCompression = kSpitMP4CachedBit | 1;
    }
    g->highResolutionAudio = 0;
    return kErrNone;
}

// The count comes from the handle's byte size divided by the record size, not from g->sourceCount.
// It is set to 0 first, so a caller can loop over it even when null is returned.
SpitMP4SourceRecord* SpitMP4_Sources(SpitMP4Globals* g, SInt32* count) {
    *count = 0;
    if (!g->sources || !*g->sources) return nullptr;
    *count = static_cast<SInt32>(GetHandleSize(g->sources) / static_cast<Size>(sizeof(SpitMP4SourceRecord)));
    // This points straight into a relocatable block. Adding a source resizes that block, so fetch
    // the pointer again after SpitMP4_AddDataSource and do not keep it.
    return reinterpret_cast<SpitMP4SourceRecord*>(*g->sources);
}

// Globals are null when Open did not get as far as making them. The records are emptied before the
// handle that holds them is freed, and the globals go last because every step before reads its
// handle from them.
VYStatus SpitMP4_Close(SpitMP4Globals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    SInt32 count = 0;
    SpitMP4SourceRecord* records = SpitMP4_Sources(g, &count);
    for (SInt32 i = 0; i < count; ++i) spitMP4_EmptySource(&records[i]);
    DisposeHandle(g->sources);
    DisposeHandle(g->videoSettings);
    DisposeHandle(g->thumbnailSettings);
    DisposeHandle(g->soundSettings);
    DisposeHandle(g->textTracks);
    DisposeHandle(g->captionTracks);
    DisposeHandle(g->subtitleTracks);
    setNewAudioContextInsert(&g->movieAudioInsert, nullptr);
    clearAudioTrackInserts(&g->trackAudioInserts);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitMP4_Version(SpitMP4Globals*) {
    return kSpitMP4Version;
}

// A component that wraps this one names itself here, and calls that should reach the wrapper first
// then use g->target in place of g->self.
VYStatus SpitMP4_Target(SpitMP4Globals* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

// The export is handed on with g->target, not g->self, so a component that has targeted this one
// stays in the path of the call.
VYStatus SpitMP4_ToFile(SpitMP4Globals* g, const FSSpec* file, Movie movie, Track track, TimeValue startTime,
                        TimeValue duration) {
    return ExportToFileThroughAlias(g->target, file, movie, track, startTime, duration);
}

VYStatus SpitMP4_SetProgressProc(SpitMP4Globals* g, MovieProgressProcPtr proc, RefConType refCon) {
    g->progressProc = proc;
    g->progressRefCon = refCon;
    return kErrNone;
}

VYStatus SpitMP4_SetGetMoviePropertyProc(SpitMP4Globals* g, SourcePropertyProc proc, void* refCon) {
    g->moviePropertyProc = proc;
    g->moviePropertyRefCon = refCon;
    return kErrNone;
}

// Device, HD, phone, web and music modes give creator 0; ISMA, for example, is not among them and
// gives kFileCreator.
VYStatus SpitMP4_GetCreatorType(SpitMP4Globals* g, OSType* creator) {
    if (!creator) return kErrParam;
    const OSType m = g->fileFormatMode;
    const bool deviceOrMusic =
        m == kMP4ModeDevice || m == kMP4ModeHD || m == kMP4ModePhone || m == kMP4ModeWeb || m == kMP4ModeMusic;
    *creator = deviceOrMusic ? 0 : kFileCreator;
    return kErrNone;
}

// The first row with the current file type supplies the extension. An unknown file type gives the
// same kErrParam as a null pointer and leaves the output untouched.
VYStatus SpitMP4_GetFileNameExtension(SpitMP4Globals* g, OSType* extension) {
    if (!extension) return kErrParam;
    for (const MP4FileTypeRow& row : gMP4FileTypeTable) {
        if (row.fileType != g->fileType) continue;
        *extension = row.extension;
        return kErrNone;
    }
    return kErrParam;
}

// The string list belongs to this component's own registration, hence g->self here and not the
// target.
VYStatus SpitMP4_GetShortFileTypeString(SpitMP4Globals* g, StringPtr typeString) {
    if (!typeString) return kErrParam;
    return GetComponentIndString(g->self, typeString, kSpitMP4StringList, kSpitMP4ShortTypeString);
}

VYStatus SpitMP4_GetSourceMediaType(SpitMP4Globals*, OSType* mediaType) {
    if (!mediaType) return kErrParam;
    *mediaType = 0;  // any media
    return kErrNone;
}

// The verdict is in *valid and the status stays kErrNone for a movie that cannot be exported; only
// a null valid is an error. Passing neither a movie nor a track gives false.
VYStatus SpitMP4_Validate(SpitMP4Globals*, Movie movie, Track onlyThisTrack, Boolean* valid) {
    if (!valid) return kErrParam;
    *valid = false;
    if (!movie && !onlyThisTrack) return kErrNone;
    // A track without duration (a movie-in-movie or wired track) cannot be exported.
    if (SourceIsUntimed(movie, onlyThisTrack)) return kErrNone;
    Boolean video = true, sound = true;
    updateTempEnableVideoAndSound(movie, onlyThisTrack, &video, &sound);
    if (video || sound) {
        *valid = true;
        return kErrNone;
    }
    // Text is looked at only after video and sound both came back false, so a movie with nothing
    // but text still validates. The call requires multipleText, but its answer plays no part here.
    Boolean text = false, multipleText = false;
    updateTempEnableText(movie, onlyThisTrack, &text, &multipleText);
    *valid = text;
    return kErrNone;
}

VYStatus SpitMP4_AddDataSource(SpitMP4Globals* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                               SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon) {
    // A null refCon is refused like the other missing arguments, so a caller without state of its
    // own must still pass a non-null pointer.
    if (!trackType || !scale || !trackID || !getPropertyProc || !getDataProc || !refCon) return kErrParam;
    SpitMP4SourceRecord record;
    // The record is appended to the handle byte for byte, so whatever is not set below has to be
    // zero already.
    std::memset(&record, 0, sizeof record);
    NuOutputTrack& t = record.track;
    record.sourceType = trackType;
    t.trackType = trackType;
    // IDs count from 1: with two sources already added, the next one gets 3. The counter moves
    // only after the append succeeded, so a failed call uses up no ID.
    t.trackID = g->sourceCount + 1;
    t.getPropertyProc = getPropertyProc;
    t.getDataProc = getDataProc;
    t.refCon = refCon;
    t.sourceTimeScale = scale;
    // A thumbnail source becomes an ordinary video track; only record.sourceType still tells the
    // two apart.
    if (trackType == FourCC("vide") || trackType == FourCC("thmb")) {
        t.trackType = FourCC("vide");
        t.isVideo = 1;
        // The flag is the inverse of the property: 'vseq' on turns the compression session off,
        // while 'nssp' below is carried over as it is.
        t.useCompressionSession = spitMP4_GetBooleanProperty(g, FourCC("vseq")) ? 0 : 1;
        t.supportsNoSourceSamplePass = spitMP4_GetBooleanProperty(g, FourCC("nssp")) ? 1 : 0;
        if (g->videoMode == kMP4VideoModeH264 && spitMP4_IsDeviceBrand(g->brand)) t.avcLevel = g->h264Level;
        if (spitMP4_IsDeviceBrand(g->brand)) t.deviceMode = 1;
    } else if (trackType == FourCC("soun")) {
        // The result is 0 only when 'smec' is on and AAC does not go through the audio converter;
        // every other combination gives 1.
        t.useAudioPath =
            spitMP4_GetBooleanProperty(g, FourCC("smec")) && !spitMP4_AACThroughAudioConverter(g) ? 0 : 1;
    } else if (trackType == FourCC("text") || trackType == FourCC("chap") || trackType == FourCC("href")) {
        // Chapter and link sources are written as text tracks, with record.sourceType keeping the
        // original type. A type that matches none of these branches keeps its own trackType and
        // gets no flags.
        t.trackType = FourCC("text");
    }
    if (g->temporaryFolderSet) t.temporaryStorage = g->temporaryFolder;
    // Growing the handle can move it, which makes pointers from SpitMP4_Sources stale. On failure
    // neither sourceCount nor *trackID has changed.
    if (VYStatus err = PtrAndHand(&record, g->sources, sizeof record)) return err;
    ++g->sourceCount;
    *trackID = t.trackID;
    return kErrNone;
}
