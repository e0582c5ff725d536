// The DV exporter's routines besides the dialog: life, data sources, the export of a movie through
// the helper's source procedures, validation, the settings container and the component properties.
//
// The sources an export from a movie adds hold procedures that the export disposes when it returns;
// they leave the list then too, so that a later export never calls them.
#include <cmath>
#include <cstring>

#include "export/formats/dv/dv_exporter.h"
#include "export/formats/dv/dv_internal.h"
#include "export/utils/source_readable.h"
#include "export/utils/export_utils.h"
#include "host/bedrock/bkbase.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/files/aliases.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"

namespace dvexport {

namespace {

// Answers the exporter's component calls from one SpitDVCInstance, which holds the settings, the
// list of data sources and a helper movie exporter. Settings arrive as properties or as an atom
// container and are read when an export starts. SpitDVCToDataRef gets sound and video procedures
// from the helper, registers them as sources through the component's own instance, and starts the
// export from procedures. SpitDVCFromProceduresToDataRef then gathers the settings and source
// pointers for WriteDVStream. Some properties are kept here, while others are passed on to the
// helper, so the helper must be open for those.
constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kSoundType = FourCC("soun");
constexpr OSType kDVPropertyClass = FourCC("dvc!");
constexpr OSType kDVCompressorClass = FourCC("dvco");
constexpr OSType kInterfaceClass = FourCC("intf");
constexpr OSType kStdVideoPropertyClass = FourCC("scdv");
constexpr UInt32 kHelperFlags = 0x88000;
constexpr OSType kCharacteristicVisual = FourCC("eyes");
constexpr SInt32 kEnabledVisualTracks = kMovieTrackCharacteristic | kMovieTrackEnabledOnly;
// The behaviour kept for older clients: video through compression sessions unless told otherwise.
constexpr char kSequencesFix[] = "3954443";

constexpr UInt32 kReadWrite = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow;  // 0x0A
constexpr UInt32 kReadOnly = kComponentPropertyFlagCanGetNow;                                       // 0x08
constexpr UInt32 kReadOnlyObject = 0x20 | kComponentPropertyFlagValueIsObject | kReadOnly;           // 0x68

// One row of the property table. The size is a minimum when a value is read and must match exactly
// when it is set; the flags decide whether setting is allowed.
struct ExportProperty {
    OSType propClass;
    OSType propID;
    OSType type;
    UInt32 size;
    UInt32 flags;
};

// The component's properties; pointer-valued ones (the movie, the dictionary) are pointer-sized.
constexpr ExportProperty kExportProps[] = {
    {kDVPropertyClass, FourCC("lock"), FourCC("bool"), 1, kReadWrite},
    {kDVPropertyClass, FourCC("frmt"), FourCC("code"), 4, kReadWrite},
    {kVideoType, FourCC("frmt"), FourCC("code"), 4, kReadWrite},
    {kSoundType, FourCC("srat"), FourCC("doub"), 8, kReadWrite},
    {kInterfaceClass, FourCC("iall"), FourCC("cfdr"), sizeof(BKDictionaryRef), kReadOnlyObject},
    {kInterfaceClass, FourCC("iprp"), FourCC("cfdr"), sizeof(BKDictionaryRef), kReadOnlyObject},
    {kMovieExportPropertyClass, FourCC("vcom"), FourCC("bool"), 1, kReadWrite},
    {kMovieExportPropertyClass, FourCC("vgwr"), FourCC("bool"), 1, kReadWrite},
    {kMovieExportPropertyClass, FourCC("vseq"), FourCC("bool"), 1, kReadWrite},
    {kMovieExportPropertyClass, FourCC("smss"), FourCC("bool"), 1, kReadOnly},
    {kMovieExportPropertyClass, FourCC("smsc"), FourCC("bool"), 1, kReadOnly},
    {kMovieExportPropertyClass, FourCC("smec"), FourCC("bool"), 1, kReadOnly},
    {kMovieExportPropertyClass, FourCC("regt"), FourCC("opaq"), 36, kReadWrite},
    {kMovieExportPropertyClass, FourCC("regm"), FourCC("opaq"), 32, kReadWrite},
    {kMovieExportPropertyClass, FourCC("derw"), FourCC("long"), 4, kReadOnly},
    {kMovieExportPropertyClass, FourCC("derh"), FourCC("long"), 4, kReadOnly},
    {kMovieExportPropertyClass, FourCC("dedw"), FourCC("long"), 4, kReadOnly},
    {kMovieExportPropertyClass, FourCC("dedh"), FourCC("long"), 4, kReadOnly},
    {kMovieExportPropertyClass, FourCC("pfsm"), FourCC("moov"), sizeof(Movie), kReadWrite},
    {kDVCompressorClass, FourCC("prog"), FourCC("bool"), 1, kReadWrite},
    {kDVCompressorClass, FourCC("16x9"), FourCC("bool"), 1, kReadWrite},
};

// Both class and ID have to match, since 'frmt' is listed twice: once for the DV format and once
// for the video system.
const ExportProperty* FindProperty(ComponentPropertyClass c, ComponentPropertyID id) {
    for (const ExportProperty& p : kExportProps)
        if (p.propClass == c && p.propID == id) return &p;
    return nullptr;
}

// The property records as the interface dictionary reads them: 20 big-endian bytes each.
VYStatus PropertyList(SpitDVCInstance* g, BKDataRef* out) {
    // Built on the first request and kept in the instance until SpitDVCClose. A failed creation
    // leaves the field null, so the next request tries again.
    if (!g->propertyList) {
        UInt8 bytes[sizeof kExportProps / sizeof kExportProps[0] * 20];
        UInt8* p = bytes;
        for (const ExportProperty& e : kExportProps) {
            // Fields are written one by one at fixed offsets, which keeps the records independent
            // of the host's byte order and of padding in ExportProperty.
            StoreBE32(p, e.propClass);
            StoreBE32(p + 4, e.propID);
            StoreBE32(p + 8, e.type);
            StoreBE32(p + 12, e.size);
            StoreBE32(p + 16, e.flags);
            p += 20;
        }
        g->propertyList = BKDataCreate(nullptr, bytes, static_cast<BKIndex>(sizeof bytes));
        if (!g->propertyList) return kErrMemFull;
    }
    *out = static_cast<BKDataRef>(BKRetain(g->propertyList));
    return kErrNone;
}

// Copies bytewise, so the buffer needs no particular alignment. It does not check the buffer's
// size; the caller must do that first.
template <class T>
VYStatus Put(void* buffer, ByteCount* used, const T& value) {
    std::memcpy(buffer, &value, sizeof value);
    if (used) *used = sizeof value;
    return kErrNone;
}

// The settings atoms, in container order: type, bytes.
struct SettingAtom {
    OSType type;
    int32_t size;
};
// Sizes may not exceed 4, the length of the buffers used for saving and loading. A new entry also
// needs a case in StoreSetting and in LoadSetting, whose default branches silently do nothing.
constexpr SettingAtom kSettingAtoms[] = {
    {FourCC("dvcv"), 1}, {FourCC("lock"), 1}, {FourCC("dvcf"), 4}, {FourCC("ssrt"), 4},
    {FourCC("prog"), 1}, {FourCC("16x9"), 1}, {FourCC("scam"), 4},
};

// A setting in its stored form (one byte, or four big-endian) and back.
void StoreSetting(const SpitDVCInstance* g, OSType type, UInt8* out) {
    switch (type) {
    case FourCC("dvcv"): out[0] = g->ntsc ? 1 : 0; break;
    case FourCC("lock"): out[0] = g->locked ? 1 : 0; break;
    case FourCC("dvcf"): StoreBE32(out, g->format); break;
    // The rate is stored as 16.16 fixed point, not as plain hertz: 32000 becomes 0x7D000000.
    case FourCC("ssrt"): StoreBE32(out, g->sampleRate); break;
    case FourCC("prog"): out[0] = g->progressive ? 1 : 0; break;
    case FourCC("16x9"): out[0] = g->wide ? 1 : 0; break;
    case FourCC("scam"): StoreBE32(out, g->scalingMode); break;
    default: break;
    }
}
void LoadSetting(SpitDVCInstance* g, OSType type, const UInt8* in) {
    switch (type) {
    case FourCC("dvcv"): g->ntsc = in[0]; break;
    case FourCC("lock"): g->locked = in[0]; break;
    case FourCC("dvcf"): g->format = LoadBE32(in); break;
    case FourCC("ssrt"): g->sampleRate = LoadBE32(in); break;
    case FourCC("prog"): g->progressive = in[0]; break;
    case FourCC("16x9"): g->wide = in[0]; break;
    case FourCC("scam"): g->scalingMode = LoadBE32(in); break;
    default: break;
    }
}

// A manufacturer of 0 matches a compressor from any maker, and the zero flag mask leaves the
// component flags out of the search.
bool HasCompressor(OSType subtype, OSType manufacturer) {
    ComponentDescription d{FourCC("imco"), subtype, manufacturer, 0, 0};
    return FindNextComponent(nullptr, &d) != nullptr;
}

// The DV compressor's settings for the export's system, format, scanning and aspect, into a new
// handle; null when the compressor or its settings cannot be had.
Handle DVCompressorSettings(const SpitDVCInstance* g) {
    OwnedComponentInstance codec;
    if (OpenADefaultComponent(FourCC("imco"), OutputCodecType(g->ntsc, g->format), codec.out()) != kErrNone ||
        !codec.get())
        return nullptr;
    const UInt8 progressive = g->progressive ? 1 : 0, wide = g->wide ? 1 : 0;
    // The results of both calls are ignored, so a compressor that refuses one of these properties
    // still delivers its settings.
    VYSetComponentProperty(codec.get(), kDVCompressorClass, FourCC("prog"), 1, &progressive);
    VYSetComponentProperty(codec.get(), kDVCompressorClass, FourCC("16x9"), 1, &wide);
    // The handle is created empty for the codec to fill. Until release() it is owned locally, so a
    // failure on the next line does not leak it.
    OwnedHandle settings(NewHandle(0));
    if (!settings.get() || ImageCodecGetSettings(codec.get(), settings.get()) != kErrNone) return nullptr;
    return settings.release();
}

// 'derw', 'derh', 'dedw', 'dedh': the encoded frame's dimensions as the standard video compression
// component derives them for the DV compressor's settings and the source movie.
VYStatus EncodedDimension(SpitDVCInstance* g, ComponentPropertyID id, SInt32* out) {
    // The dimensions depend on a movie, so 'pfsm' has to be set before any of these four
    // properties can be read.
    if (!g->sourceMovie) return kErrNotAvailableYet;
    OwnedHandle settings(DVCompressorSettings(g));
    if (!settings.get()) return kErrNotAvailableYet;
    OwnedComponentInstance sc;
    if (OpenADefaultComponent(kStandardCompressionType, kStandardVideoCompressionSubType, sc.out()) != kErrNone ||
        !sc.get())
        return kErrParam;
    UInt32 preferences = 0x125;
    SCSetInfo(sc.get(), kSCPreferenceFlagsType, &preferences);
    OSType manufacturer = kVistrelManufacturer;
    if (VYStatus err = SCSetInfo(sc.get(), kSCCodecManufacturerType, &manufacturer)) return err;
    // Only the handle is passed, and settings keeps owning it. As settings is declared before sc,
    // it is destroyed after sc and outlives the component that was given the handle.
    Handle codecSettings = settings.get();
    SCSetInfo(sc.get(), kSCCodecSettingsType, &codecSettings);
    SCSpatialSettings spatial{OutputCodecType(g->ntsc, g->format), nullptr, 0, 0x200};
    if (VYStatus err = SCSetInfo(sc.get(), kSCSpatialSettingsType, &spatial)) return err;
    const UInt8 on = 1;
    if (VYStatus err = VYSetComponentProperty(sc.get(), kStdVideoPropertyClass, kSCUseEnhancedFieldsType, 1, &on))
        return err;
    UInt8 hasMode = 0;
    // Remains in force when the movie reports no aperture mode of its own or the mode cannot be
    // read.
    OSType aperture = FourCC("clas");
    if (VYGetMovieProperty(g->sourceMovie, FourCC("visu"), FourCC("hamd"), 1, &hasMode, nullptr) == kErrNone &&
        hasMode)
        VYGetMovieProperty(g->sourceMovie, FourCC("visu"), FourCC("apmd"), 4, &aperture, nullptr);
    const OSType scaling = ISOUtils_GetDefaultScalingModeBasedOnApertureMode(aperture);
    // The source size is sent unless a scaling mode was found and then refused. With no scaling
    // mode at all the size is still sent, and the dimension is asked for in every case.
    bool sizes = true;
    if (scaling)
        sizes = VYSetComponentProperty(sc.get(), kStdVideoPropertyClass, FourCC("dscm"), 4, &scaling) == kErrNone;
    if (sizes) {
        Rect box{};
        GetMovieBox(g->sourceMovie, &box);
        // The box need not start at the origin, so the size comes from differences: left 10 and
        // right 730 give a width of 720. The height is sent only if the width was accepted.
        const SInt32 width = box.right - box.left, height = box.bottom - box.top;
        if (VYSetComponentProperty(sc.get(), kStdVideoPropertyClass, FourCC("swdt"), 4, &width) == kErrNone)
            VYSetComponentProperty(sc.get(), kStdVideoPropertyClass, FourCC("shgt"), 4, &height);
    }
    return VYGetComponentProperty(sc.get(), kStdVideoPropertyClass, id, 4, out, nullptr);
}

// Takes the sources from index `first` on off the list (their procedures are being disposed).
void RemoveSourcesFrom(SpitDVCInstance* g, size_t first) {
    while (g->sources.size() > first) {
        DVStreamSource* s = &g->sources.back()->stream;
        EmptyOutputTracks(&s, 1);
        g->sources.pop_back();
    }
}

}  // namespace

// SpitDVCSetComponentProperty asks this before it accepts 'dvp5' as the format.
bool HasDVCPRO50Compressor() {
    return HasCompressor(FourCC("dv5n"), kVistrelManufacturer);
}

VYStatus SpitDVCOpen(SpitDVCInstance*, ComponentInstance self) {
    SpitDVCInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // 16.16 fixed point, so the product is 2097152000; the export shifts it back down to 32000.
    g->sampleRate = 32000u << 16;
    g->ntsc = true;
    g->format = kFormatDV;
    // The flags serve as both value and mask, so a component matches only if it has both bits of
    // kHelperFlags set.
    const ComponentDescription helper{kMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer, kHelperFlags,
                                      kHelperFlags};
    Component c = FindNextComponent(nullptr, &helper);
    // The globals already belong to the instance at this point and are not freed here.
    // SpitDVCClose frees them and tests the helper before closing it.
    if (!c) return kErrCantFindHandler;
    return OpenAComponent(c, &g->helper);
}

VYStatus SpitDVCClose(SpitDVCInstance* g, ComponentInstance self) {
    // There are no globals when opening failed before they were made, and then there is nothing to
    // undo.
    if (!g) return kErrNone;
    // Sources go first, while the helper that may have supplied their procedures is still open.
    // The globals go last because each step before reads them.
    RemoveSourcesFrom(g, 0);
    if (g->helper) CloseComponent(g->helper);
    BKRelease(g->interfaceDictionary);
    BKRelease(g->propertyList);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitDVCVersion(SpitDVCInstance*) {
    // The result is a version number carried in the status type, not an error code.
    return static_cast<VYStatus>(kSpitDVCVersion);
}

VYStatus SpitDVCSetProgressProc(SpitDVCInstance* g, MovieProgressProcPtr proc, RefConType refCon) {
    // Only remembered here; SpitDVCFromProceduresToDataRef passes both values on, so a change
    // counts from the next export.
    g->progressProc = proc;
    g->progressRefCon = refCon;
    return kErrNone;
}

VYStatus SpitDVCAddDataSource(SpitDVCInstance* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                              SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon) {
    // A source needs a type, a nonzero time scale and both procedures. The reference constant may
    // be null, as it is only handed back to the procedures.
    if (!trackType || !scale || !getPropertyProc || !getDataProc) return kErrParam;
    std::unique_ptr<SpitDVCDataSource> s(new (std::nothrow) SpitDVCDataSource{});
    if (!s) return kErrMemFull;
    s->trackType = trackType;
    // IDs follow the list's length, so the first source gets 1. After sources have been removed,
    // the same numbers are given out again.
    s->trackID = static_cast<SInt32>(g->sources.size()) + 1;
    s->getPropertyProc = getPropertyProc;
    s->getDataProc = getDataProc;
    s->refCon = refCon;
    s->timeScale = scale;
    // A plain back pointer: the source must not outlive the instance, which holds it in its list.
    s->owner = g;
    if (trackType == kVideoType) {
        UInt8 sequences = 0;
        // Reads the exporter's own property, so the fallback for 'vseq' applies here too. A
        // failure is not reported; whatever value was delivered is used, or 0 if there was none.
        SpitDVCGetComponentProperty(g, kMovieExportPropertyClass, FourCC("vseq"), 1, &sequences, nullptr);
        s->useSequences = sequences != 0;
        s->stream.video.useSequences = s->useSequences;
    }
    // The stream record repeats the fields set above because WriteDVStream is given only the
    // stream part. A change to one set has to be made in the other.
    s->stream.trackType = trackType;
    s->stream.getPropertyProc = getPropertyProc;
    s->stream.getDataProc = getDataProc;
    s->stream.refCon = refCon;
    s->stream.sourceTimeScale = scale;
    // Saved before the move below, after which s no longer points to the source.
    const SInt32 id = s->trackID;
    try {
        g->sources.push_back(std::move(s));
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    // The ID is optional for the caller and is written only once the source is really in the list.
    if (trackID) *trackID = id;
    return kErrNone;
}

VYStatus SpitDVCToFile(SpitDVCInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                       TimeValue duration) {
    return ExportToFileThroughAlias(g->self, file, movie, track, start, duration);
}

VYStatus SpitDVCToDataRef(SpitDVCInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                          TimeValue start, TimeValue duration) {
    if (!g->helper) return kErrCantFindHandler;
    // The field made records that the helper handed out procedures, and it alone decides whether
    // they are disposed at the end.
    struct Procs {
        bool made = false;
        SourcePropertyProc property = nullptr;
        SourceDataProc data = nullptr;
        void* refCon = nullptr;
    } sound, video;
    // Sources a client added earlier sit below this index. They are exported together with the
    // movie's own and stay in the list afterwards.
    const size_t before = g->sources.size();
    auto handOut = [&](OSType type, Procs& p) -> VYStatus {
        VYTimeScale scale = 0;
        if (VYStatus err = MovieExportNewGetDataAndPropertiesProcs(g->helper, type, &scale, movie, track, start,
                                                                   duration, &p.property, &p.data, &p.refCon))
            return err;
        // Set before the source is added, so that the procedures are still disposed when adding
        // them fails.
        p.made = true;
        SInt32 id = 0;
        return MovieExportAddDataSource(g->self, type, scale, &id, p.property, p.data, p.refCon);
    };
    VYStatus err = kErrNone;
    // Stereo sound from the helper's procedures. On the classic sound path the helper cannot be told
    // 'smss' and hands out the sound as its classic resources, which the sound source converts as it
    // converts any other: the export has no sound only when the movie has none.
    const UInt8 on = 1;
    VYSetComponentProperty(g->helper, kMovieExportPropertyClass, FourCC("smss"), 1, &on);
    err = handOut(kSoundType, sound);
    // No sound procedures: no sound, unless the sound is there and cannot be read.
    if (err && !sound.made) err = ExportSourceReadable(movie, track, kSoundType, SInt64{start} + duration);
    // Sound has been added before video, which fixes their order in the source list. Unlike
    // missing sound, a failure to get video procedures ends the export.
    if (!err) err = handOut(kVideoType, video);
    if (!err) {
        // Stays 0 without a movie or when the property cannot be read, and the default scaling
        // mode is then derived from 0.
        OSType aperture = 0;
        if (movie) VYGetMovieProperty(movie, FourCC("visu"), FourCC("apmd"), 4, &aperture, nullptr);
        g->defaultScalingMode = ISOUtils_GetDefaultScalingModeBasedOnApertureMode(aperture);
        err = MovieExportFromProceduresToDataRef(g->self, dataRef, dataRefType);
    }
    // The sources this call added hold the procedures disposed below: they leave the list now.
    RemoveSourcesFrom(g, before);
    // Runs after success and failure alike. The disposal results are dropped, so err still reports
    // how the export itself went.
    if (sound.made) MovieExportDisposeGetDataAndPropertiesProcs(g->helper, sound.property, sound.data, sound.refCon);
    if (video.made) MovieExportDisposeGetDataAndPropertiesProcs(g->helper, video.property, video.data, video.refCon);
    return err;
}

VYStatus SpitDVCFromProceduresToDataRef(SpitDVCInstance* g, Handle dataRef, OSType dataRefType) {
    DVStreamSettings settings;
    settings.audio.ntsc = settings.video.ntsc = g->ntsc;
    settings.audio.format = settings.video.format = g->format;
    settings.audio.sampleRate = g->sampleRate >> 16;
    // A rate of 44100.5 has 0x8000 in its low half and becomes 0, a rate for which
    // FrameSizeSequenceFor finds no sequence.
    if (g->sampleRate & 0xFFFF) settings.audio.sampleRate = 0;  // not a whole rate: refused with the others
    settings.audio.locked = g->locked;
    settings.video.progressive = g->progressive;
    settings.video.wide = g->wide;
    settings.video.scalingMode = g->scalingMode;
    settings.video.defaultScalingMode = g->defaultScalingMode;
    settings.progressProc = g->progressProc;
    settings.progressRefCon = g->progressRefCon;
    std::vector<DVStreamSource*> sources;
    try {
        // Reserving up front confines allocation failure to this spot; the push_back calls below
        // fit in the reserved space and cannot throw.
        sources.reserve(g->sources.size());
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    // These pointers are borrowed from the instance's list, so no source may be removed while
    // WriteDVStream is running.
    for (auto& s : g->sources) sources.push_back(&s->stream);
    g->frameCounter = 0;
    return WriteDVStream(settings, sources.data(), sources.size(), dataRef, dataRefType);
}

VYStatus SpitDVCValidate(SpitDVCInstance* g, Movie movie, Track track, Boolean* valid) {
    if (!g->helper) return kErrCantFindHandler;
    if (!valid) return kErrParam;
    if (VYStatus err = MovieExportValidate(g->helper, movie, track, valid)) return err;
    // The helper's refusal is final, and it is an answer rather than an error. The checks below
    // can only turn a yes into a no.
    if (!*valid) return kErrNone;
    bool visual = false;
    if (!track) {
        // Without a track, one enabled visual track anywhere in the movie is enough. A movie with
        // sound alone is therefore not valid for this exporter.
        visual = movie && GetMovieIndTrackType(movie, 1, kCharacteristicVisual, kEnabledVisualTracks) != nullptr;
    } else {
        Boolean has = false;
        Media media = GetTrackMedia(track);
        // A track without media or without a handler leaves visual false, so it is reported as not
        // valid instead of failing.
        if (ComponentInstance mh = media ? GetMediaHandler(media) : nullptr)
            visual = MediaHasCharacteristic(mh, kCharacteristicVisual, &has) == kErrNone && has;
    }
    *valid = visual && HasCompressor(FourCC("dvc "), 0);
    return kErrNone;
}

VYStatus SpitDVCGetSettingsAsAtomContainer(SpitDVCInstance* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    // Owns the container until release(). If an insertion fails, the partial container is freed
    // and the caller is left with the null set above.
    OwnedAtomContainer c;
    if (VYStatus err = VYNewAtomContainer(c.out())) return err;
    for (const SettingAtom& a : kSettingAtoms) {
        UInt8 bytes[4] = {};
        StoreSetting(g, a.type, bytes);
        // Every atom gets ID 1, the ID that SpitDVCSetSettingsFromAtomContainer looks for. Index 0
        // appends it, which keeps the table's order.
        if (VYStatus err = VYInsertChild(c.get(), kParentAtomIsContainer, a.type, 1, 0, a.size, bytes, nullptr))
            return err;
    }
    *settings = c.release();
    return kErrNone;
}

VYStatus SpitDVCSetSettingsFromAtomContainer(SpitDVCInstance* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    for (const SettingAtom& a : kSettingAtoms) {
        VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, a.type, 1, nullptr);
        // A missing atom leaves the setting as it is, so a container may carry just a few of them.
        if (!atom) continue;
        // A shorter atom replaces the setting's first bytes, as it is stored.
        UInt8 bytes[4] = {};
        // Loading the current value first matters for short atoms. With 7D 00 00 00 in place, a
        // two-byte 'ssrt' of BB 80 gives BB 80 00 00, which is 48000 in 16.16.
        StoreSetting(g, a.type, bytes);
        // Atoms are applied one at a time, so those handled before an error keep their new values.
        if (VYStatus err = VYCopyAtomDataToPtr(settings, atom, true, a.size, bytes, nullptr)) return err;
        LoadSetting(g, a.type, bytes);
    }
    return kErrNone;
}

VYStatus SpitDVCGetFileNameExtension(SpitDVCInstance*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = kDVExtension;
    return kErrNone;
}

VYStatus SpitDVCGetShortFileTypeString(SpitDVCInstance* g, StringPtr typeString) {
    if (!typeString) return kErrParam;
    return GetComponentIndString(g->self, typeString, kSpitDVCStringList, kSpitDVCShortTypeString);
}

VYStatus SpitDVCGetSourceMediaType(SpitDVCInstance*, OSType* mediaType) {
    if (!mediaType) return kErrParam;
    *mediaType = 0;  // any media
    return kErrNone;
}

VYStatus SpitDVCNewGetDataAndPropertiesProcs(SpitDVCInstance* g, OSType trackType, VYTimeScale* scale, Movie movie,
                                             Track track, TimeValue start, TimeValue duration,
                                             SourcePropertyProc* getPropertyProc, SourceDataProc* getDataProc,
                                             void** refCon) {
    // Clients get the helper's own procedures, with nothing wrapped around them. They go back
    // through SpitDVCDisposeGetDataAndPropertiesProcs, which passes them to the same helper.
    if (!g->helper) return kErrCantFindHandler;
    return MovieExportNewGetDataAndPropertiesProcs(g->helper, trackType, scale, movie, track, start, duration,
                                                   getPropertyProc, getDataProc, refCon);
}

VYStatus SpitDVCDisposeGetDataAndPropertiesProcs(SpitDVCInstance* g, SourcePropertyProc getPropertyProc,
                                                 SourceDataProc getDataProc, void* refCon) {
    if (!g->helper) return kErrCantFindHandler;
    return MovieExportDisposeGetDataAndPropertiesProcs(g->helper, getPropertyProc, getDataProc, refCon);
}

VYStatus SpitDVCGetComponentPropertyInfo(SpitDVCInstance*, ComponentPropertyClass propClass,
                                         ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                         UInt32* flags) {
    // Answered from the table alone, without asking the helper. The 'pnfo' list that
    // SpitDVCGetComponentProperty also serves has no row, so it is reported here as not supported.
    const ExportProperty* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    if (type) *type = p->type;
    if (size) *size = p->size;
    if (flags) *flags = p->flags;
    return kErrNone;
}

VYStatus SpitDVCGetComponentProperty(SpitDVCInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, void* value, ByteCount* sizeUsed) {
    // The property records, for the interface dictionary alone (it is not one of the table's).
    if (propClass == FourCC("pnfo") && propID == FourCC("list")) {
        if (!value) return kErrParam;
        if (size < sizeof(BKDataRef)) return kErrPropertySizeMismatch;
        BKDataRef list = nullptr;
        if (VYStatus err = PropertyList(g, &list)) return err;
        // The buffer receives a retained reference, which the caller has to release.
        return Put(value, sizeUsed, list);
    }
    const ExportProperty* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    if (size < p->size) return kErrPropertySizeMismatch;
    if (!value || !(p->flags & kComponentPropertyFlagCanGetNow)) return kErrParam;
    VYStatus err = kErrNone;
    // Switching on the ID alone is enough because FindProperty has already checked the class. Only
    // 'frmt' occurs in two classes and looks at the class again.
    switch (propID) {
    case FourCC("pfsm"): std::memcpy(value, &g->sourceMovie, sizeof(Movie)); break;
    case FourCC("lock"): *static_cast<UInt8*>(value) = g->locked ? 1 : 0; break;
    case FourCC("prog"): *static_cast<UInt8*>(value) = g->progressive ? 1 : 0; break;
    case FourCC("16x9"): *static_cast<UInt8*>(value) = g->wide ? 1 : 0; break;
    case FourCC("smec"): *static_cast<UInt8*>(value) = 1; break;
    case FourCC("srat"): {
        const double rate = g->sampleRate / 65536.0;
        std::memcpy(value, &rate, sizeof rate);
        break;
    }
    case FourCC("frmt"): {
        const OSType v = propClass == kDVPropertyClass ? g->format : (g->ntsc ? FourCC("ntsc") : FourCC("pal "));
        std::memcpy(value, &v, 4);
        break;
    }
    case FourCC("iall"):
    case FourCC("iprp"): {
        // Both IDs share one dictionary, made on first use. It is stored only after success, so a
        // failed attempt is repeated on the next request.
        if (!g->interfaceDictionary) {
            BKDictionaryRef made = nullptr;
            if ((err = CopyComponentInterfaceDictionary(&made, g->self, nullptr, 0))) return err;
            g->interfaceDictionary = made;
        }
        // This reference goes to the caller, while the instance's own lasts until SpitDVCClose.
        BKRetain(g->interfaceDictionary);
        std::memcpy(value, &g->interfaceDictionary, sizeof(BKDictionaryRef));
        break;
    }
    case FourCC("vcom"):
    case FourCC("vgwr"):
    case FourCC("smsc"):
    case FourCC("smss"):
    case FourCC("regt"):
    case FourCC("regm"):
        if (!g->helper) return kErrCantFindHandler;
        // Returns directly because the helper fills in sizeUsed itself; the common ending would
        // replace it with the table's size.
        return VYGetComponentProperty(g->helper, propClass, propID, size, value, sizeUsed);
    case FourCC("vseq"): {
        UInt8 sequences = 0;
        err = g->helper ? VYGetComponentProperty(g->helper, propClass, propID, 1, &sequences, nullptr)
                        : kErrCantFindHandler;
        // A 0 from the helper is treated like no answer. The result is then 1 unless the
        // compatibility fix is on, and a 1 is also set in the helper so that later reads agree.
        if (err || !sequences) {
            sequences = VYCheckCompatibilityFix(kSequencesFix) ? 0 : 1;
            if (sequences && g->helper) VYSetComponentProperty(g->helper, propClass, propID, 1, &sequences);
        }
        *static_cast<UInt8*>(value) = sequences;
        break;  // a failure of the helper is answered with the value delivered
    }
    case FourCC("derw"):
    case FourCC("derh"):
    case FourCC("dedw"):
    case FourCC("dedh"): {
        SInt32 v = 0;
        // On failure neither the value nor sizeUsed is written.
        if ((err = EncodedDimension(g, propID, &v))) return err;
        std::memcpy(value, &v, 4);
        break;
    }
    default: return kErrPropertyNotSupported;
    }
    if (sizeUsed) *sizeUsed = p->size;
    return err;
}

VYStatus SpitDVCSetComponentProperty(SpitDVCInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, const void* value) {
    if (!value) return kErrParam;
    const ExportProperty* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    // Stricter than reading, which accepts a larger buffer. The match also guarantees that the
    // fixed-size copies below stay inside the caller's value.
    if (size != p->size) return kErrPropertySizeMismatch;
    if (!(p->flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    const UInt8 byte = *static_cast<const UInt8*>(value);
    switch (propID) {
    case FourCC("lock"): g->locked = byte != 0; return kErrNone;
    case FourCC("prog"): g->progressive = byte != 0; return kErrNone;
    case FourCC("16x9"): g->wide = byte != 0; return kErrNone;
    // Copies only the movie reference and takes no ownership. The movie has to stay alive for as
    // long as the encoded dimensions may be requested.
    case FourCC("pfsm"): std::memcpy(&g->sourceMovie, value, sizeof(Movie)); return kErrNone;
    case FourCC("frmt"): {
        OSType v = 0;
        std::memcpy(&v, value, 4);
        if (propClass == kDVPropertyClass) {
            // 'dvp5' is refused when its compressor is not installed, and the format set earlier
            // then stays in force.
            if (v == kFormatDVCPRO50 && !HasDVCPRO50Compressor()) return kErrParam;
            if (v != kFormatDV && v != kFormatDVCPRO && v != kFormatDVCPRO50) return kErrParam;
            g->format = v;
            return kErrNone;
        }
        if (v == FourCC("ntsc"))
            g->ntsc = true;
        else if (v == FourCC("pal "))
            g->ntsc = false;
        else
            return kErrParam;
        return kErrNone;
    }
    case FourCC("srat"): {
        double rate = 0;
        std::memcpy(&rate, value, sizeof rate);
        // Held to what 16.16 can say (the writer refuses all but three rates anyway).
        const double fixed = rate * 65536.0;
        // Writing the test as !(fixed > 0) sends NaN to 0 along with negative rates. A rate of
        // 70000 exceeds 16.16 and becomes 0xFFFFFFFF, whose fraction bits make the export treat it
        // as rate 0.
        g->sampleRate = !(fixed > 0) ? 0 : fixed >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<UInt32>(fixed);
        return kErrNone;
    }
    case FourCC("vcom"):
    case FourCC("vgwr"):
    case FourCC("vseq"):
    case FourCC("regt"):
    case FourCC("regm"):
        // These values live in the helper, not in the instance, so they are lost when it closes
        // and are not part of the settings container.
        if (!g->helper) return kErrCantFindHandler;
        return VYSetComponentProperty(g->helper, propClass, propID, size, value);
    // A new writable row in kExportProps needs its own case above, otherwise setting it ends here
    // and is answered as read-only.
    default: return kErrPropertyReadOnly;
    }
}

}  // namespace dvexport
