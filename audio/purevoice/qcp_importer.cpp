// The QCP movie importer: one sound track of a QCP speech file, either copied into media
// samples of 35-byte packet slots ('Qclf'), or, when registered to import in place,
// referenced where the packets lie in the file ('Qcp0' + the average packet size).
#include <algorithm>
#include <cstring>

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_components.h"
#include "audio/purevoice/pv_options.h"
#include "audio/purevoice/qcp_description.h"
#include "audio/purevoice/qcp_reader.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/files/aliases.h"
#include "host/files/classic_files.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"

namespace {

constexpr SInt16 kQCPImportResourceID = -18930;
constexpr UInt32 kBlockPackets = 256;
constexpr UInt32 kSlot = 35;
constexpr UInt32 kBlockBytes = kBlockPackets * kSlot;  // 8960
constexpr SInt16 kFullVolume = 0x100;
constexpr Fixed kRateOne = 0x10000;

// One per open instance, made by ImpOpen and freed by ImpClose. importFlags is settled at open, so
// a later change of the user default reaches only instances opened after it.
struct PVxchgGlobalsRecord {
    ComponentInstance self = nullptr;
    ComponentDescription own{};
    MovieImportProgressProcPtr progress = nullptr;
    RefConType progressRefCon = 0;
    TimeValue sampleDuration = 0;
    VYTimeScale sampleDurationScale = 0;
    UInt32 importFlags = 0;  // bit 0: import in place
};
using G = PVxchgGlobalsRecord;

VYStatus ImpOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    GetComponentInfo(self, &g->own, nullptr, nullptr, nullptr);
    Boolean inPlace = false;
    // Either the component's own flag or the user default turns on in-place import. The default is
    // looked up only when the flag is clear, and counts only when it is both present and true.
    if ((g->own.componentFlags & kQCPImportInPlaceFlag) ||
        (VYGetUserDefaultYesNo(kQCPImportInPlaceDefault, &inPlace) && inPlace))
        g->importFlags |= 1;
    return kErrNone;
}

VYStatus ImpClose(G* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ImpVersion(G*) {
    return static_cast<VYStatus>(kQCPImporterVersion);
}

VYStatus ImpRegister(G*) {
    return kErrNone;
}

VYStatus ImpSetSampleDuration(G* g, TimeValue duration, VYTimeScale scale) {
    g->sampleDuration = duration;
    g->sampleDurationScale = scale;
    return kErrNone;
}

VYStatus ImpSetProgressProc(G* g, MovieImportProgressProcPtr proc, RefConType refCon) {
    g->progress = proc;
    g->progressRefCon = refCon;
    return kErrNone;
}

// There is nothing to ask, so the import is reported as not canceled and can go ahead.
VYStatus ImpDoUserDialog(G*, const FSSpec*, Handle, Boolean* canceled) {
    if (canceled) *canceled = false;
    return kErrNone;
}

VYStatus ImpGetFileType(G*, OSType* type) {
    if (type) *type = FourCC("MooV");
    return kErrNone;
}

VYStatus ImpGetMIMETypeList(G* g, VYAtomContainer* list) {
    if (!list) return kErrParam;
    *list = nullptr;
    if (GetComponentResource(g->self, FourCC("mime"), kQCPImportResourceID, list) != kErrNone || !*list)
        return kErrMemFull;
    return kErrNone;
}

// A file that cannot be opened or parsed is an answer, not an error: the result is kErrNone with
// *valid false. Only a null valid pointer fails.
VYStatus ImpValidate(G*, const FSSpec* file, Handle, Boolean* valid) {
    if (!valid) return kErrParam;
    *valid = false;
    SInt16 ref = 0;
    if (!file || FSpOpenDF(file, fsRdPerm, &ref) != kErrNone) return kErrNone;
    SoundComponentData header{};
    const VYStatus err = ParseQCPHeader(ref, &header, nullptr, nullptr, nullptr, nullptr, nullptr);
    FSClose(ref);
    *valid = err == kErrNone && header.format == kPVFormatQclp;
    return kErrNone;
}

// Copies the packets into blocks of up to 256 slots of 35 bytes, one media sample each.
VYStatus CopyPackets(SInt16 ref, Media media, Handle description, UInt32 dataOffset, UInt32 dataSize,
                  UInt32 samplesPerPacket) {
    if (VYStatus err = SetFPos(ref, fsFromStart, static_cast<SInt32>(dataOffset))) return err;
    Handle block = NewHandleClear(kBlockBytes);
    if (!block) return MemErrorOr(kErrMemFull);
    // The extra slot leaves room for the unread tail: a refill happens with at most 34 bytes left,
    // and 34 + 8960 fits in 8995.
    UInt8 in[kBlockBytes + kSlot];
    UInt32 have = 0, pos = 0, left = dataSize, used = 0;
    bool first = true;
    // Adds the filled part of the block as one media sample and starts the block over. Its
    // duration is whole slots times samples per packet: at 160 samples a packet, a full block
    // lasts 256 * 160 = 40960. An empty block adds nothing, so the final call is harmless when the
    // data ended on a block boundary.
    auto flush = [&]() -> VYStatus {
        if (used == 0) return kErrNone;
        // Every block is new sound: the media must not take it for samples it already holds
        // (its search for reusable samples matches sound runs by their counts, not bytes).
        TimeValue t = 0;
        const VYStatus err = AddMediaSample(media, block, 0, used, 1, description,
                                         static_cast<SInt32>(used / kSlot * samplesPerPacket),
                                         kSTAddNeverReuse, first ? &t : nullptr);
        first = false;
        used = 0;
        std::memset(*block, 0, kBlockBytes);
        return err;
    };
    VYStatus err = kErrNone;
    for (;;) {
        // Refilling below 35 bytes means the packet at pos is complete in the buffer unless the
        // data itself has run out. The tail moves to the front first, so a packet split between
        // two reads is joined again.
        if (have - pos < kSlot && left > 0) {
            std::memmove(in, in + pos, have - pos);
            have -= pos;
            pos = 0;
            SInt32 n = static_cast<SInt32>(std::min(left, kBlockBytes));
            const VYStatus read = FSRead(ref, &n, in + have);
            // End of file is not a failure: a file shorter than its header claims yields the
            // packets that are there, and left becomes 0 so that no further read is tried.
            if (read != kErrNone && read != kErrEOF) {
                err = read;
                break;
            }
            have += static_cast<UInt32>(n);
            left = read == kErrEOF ? 0 : left - static_cast<UInt32>(n);
        }
        if (pos >= have) break;
        UInt32 length = VocoderData::GetPacketLength(in[pos]);
        // A first byte that gives no length still uses up one byte and one slot; otherwise pos
        // would stand still and the loop would never end.
        if (length == 0) length = 1;
        // Only reached with too few bytes when no more data is to come, so a cut-off last packet
        // is dropped.
        if (have - pos < length) break;
        // The address is taken from the handle again for each packet, as the block may move during
        // the calls flush makes. The padding below needs length to be at most 35.
        UInt8* slot = reinterpret_cast<UInt8*>(*block) + used;
        std::memcpy(slot, in + pos, length);
        std::memset(slot + length, 0, kSlot - length);
        used += kSlot;
        pos += length;
        if (used == kBlockBytes)
            if ((err = flush())) break;
    }
    // Writes the last, partly filled block: 300 packets give one sample of 256 slots and one of
    // 44. After an error nothing more is added.
    if (!err) err = flush();
    DisposeHandle(block);
    return err;
}

VYStatus ImpFile(G* g, const FSSpec* file, Movie movie, Track, Track* used, TimeValue atTime,
                        TimeValue* added, SInt32 inFlags, SInt32* outFlags) {
    // The outputs are cleared before any check, so every failure leaves them empty.
    if (outFlags) *outFlags = 0;
    if (used) *used = nullptr;
    if (added) *added = 0;
    // The target track is ignored and a new one is made each time, so a caller insisting on its
    // own track is refused.
    if (inFlags & kMovieImportMustUseTrack) return kErrInvalidTrack;
    if (!file || !movie) return kErrParam;
    const VYTimeScale movieScale = GetMovieTimeScale(movie);
    SInt16 ref = 0;
    if (VYStatus err = FSpOpenDF(file, fsRdPerm, &ref)) return err;
    SoundComponentData header{};
    UInt32 packets = 0, dataOffset = 0, dataSize = 0;
    CompressionInfo info{};
    VYStatus err = ParseQCPHeader(ref, &header, &packets, &dataOffset, &dataSize, &info, nullptr);
    const bool inPlace = g->importFlags & 1;
    // An in-place import takes the average packet size, which a file of no packets lacks.
    if (!err && inPlace && (packets == 0 || dataSize == 0)) err = kErrBadSampleDescription;
    if (err) {
        FSClose(ref);
        return err;
    }
    const UInt32 spp = info.samplesPerPacket;
    UInt32 slot = kSlot;
    OSType inner = kPVFormatQclf;
    if (inPlace) {
        // The average is rounded up: 1000 bytes in 30 packets give (1000 + 29) / 30 = 34. The size
        // is then carried in the format code itself.
        slot = (dataSize + packets - 1) / packets;
        if (slot > 35) slot = 35;
        inner = kPVFormatQcp0 + slot;
    }
    // From here on err gates each step, and all paths meet at the cleanup below, so a new step
    // must test err and release what it takes there.
    Handle description = NewQCPSoundDescription(header, info, slot, inner, inPlace);
    AliasHandle alias = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    if (!description) err = MemErrorOr(kErrMemFull);
    if (!err && inPlace) {
        // In-place import needs no more reading, only an alias to the file. Zeroing ref keeps the
        // cleanup from closing it a second time.
        FSClose(ref);
        ref = 0;
        err = NewAliasMinimal(file, &alias);
    }
    if (!err) {
        track = NewMovieTrack(movie, 0, 0, kFullVolume);
        if (!track) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    // Copies go where the movie keeps its own data.
    Handle movieRef = nullptr;
    OSType movieRefType = 0;
    if (!err && !inPlace) err = GetMovieDefaultDataRef(movie, &movieRef, &movieRefType);
    if (!err) {
        // sampleRate is 16.16 fixed point, so the shift keeps whole hertz: 0x1F400000 gives 8000.
        // One media time unit is then one sample, which is why sample counts serve as durations
        // below.
        media = NewTrackMedia(track, FourCC("soun"), static_cast<VYTimeScale>(header.sampleRate >> 16),
                              inPlace ? alias : movieRef, inPlace ? FourCC("alis") : movieRefType);
        if (!media) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (!err && !inPlace) {
        err = BeginMediaEdits(media);
        if (!err) err = CopyPackets(ref, media, description, dataOffset, dataSize, spp);
        // Editing is ended even when the copy failed, and the earlier error is the one kept.
        const VYStatus ended = EndMediaEdits(media);
        if (!err) err = ended;
    }
    if (!err && inPlace) {
        TimeValue t = 0;
        // One reference covers the whole data, with its duration in whole units of slot bytes:
        // 1000 / 34 gives 29 packets' worth of samples, one short of the 30 declared.
        err = AddMediaSampleReference(media, static_cast<SInt32>(dataOffset), dataSize, 1, description,
                                      static_cast<SInt32>(dataSize / slot * spp), 0, &t);
    }
    const TimeValue mediaDuration = media ? GetMediaDuration(media) : 0;
    // Media without duration is not inserted, so copying a file with no packets succeeds with an
    // empty track.
    if (!err && mediaDuration > 0) err = InsertMediaIntoTrack(track, atTime, 0, mediaDuration, kRateOne);
    const VYTimeScale mediaScale = media ? GetMediaTimeScale(media) : 1;
    TimeValue addedDuration = 0;
    if (!err && mediaScale > 0)
        addedDuration = static_cast<TimeValue>(static_cast<double>(mediaDuration) * movieScale / mediaScale);
    if (!err && inPlace) {
        // The references declare whole packets of the average size: the last unit lasts as
        // long as the samples they leave out.
        const UInt64 declared = static_cast<UInt64>(spp) * packets;
        // Continuing that case at 160 samples a packet, the media lasts 4640 of 4800 samples. At a
        // media scale of 8000 and a movie scale of 600 the missing 160 come to 12 movie units.
        if (static_cast<UInt64>(mediaDuration) < declared && mediaScale > 0) {
            const auto missing = static_cast<TimeValue>(
                static_cast<double>(declared - static_cast<UInt64>(mediaDuration)) * movieScale / mediaScale);
            const TimeValue end = GetTrackDuration(track);
            // Stretches the last movie unit from 1 to 1 + missing, here 13, so the added time
            // grows from 348 to 360. If scaling fails the import still succeeds, and the shorter
            // duration is reported.
            if (missing > 0 && end > 0 && ScaleTrackSegment(track, end - 1, 1, 1 + missing) == kErrNone)
                addedDuration += missing;
        }
    }
    if (ref) FSClose(ref);
    DisposeHandle(description);
    DisposeHandle(alias);
    DisposeHandle(movieRef);
    if (err) {
        // Removing the track undoes the import in the movie, so a failed call leaves no partial
        // track there.
        if (track) DisposeMovieTrack(track);
        return err;
    }
    if (used) *used = track;
    if (added) *added = addedDuration;
    if (outFlags) *outFlags = kMovieImportResultTrackCreated;
    return kErrNone;
}

// Imports from an alias by resolving it to a file and handing over to ImpFile; other reference
// types are refused.
VYStatus ImpDataRef(G* g, Handle dataRef, OSType type, Movie movie, Track target, Track* used,
                           TimeValue atTime, TimeValue* added, SInt32 inFlags, SInt32* outFlags) {
    if (type != FourCC("alis") || !dataRef) return kErrParam;
    Handle copy = dataRef;
    // HandToHand swaps copy for a duplicate, so that ResolveAlias works on that and the caller's
    // handle is neither changed nor disposed of.
    if (HandToHand(&copy) != kErrNone || !copy) return MemErrorOr(kErrMemFull);
    FSSpec spec{};
    Boolean changed = false;
    VYStatus err = ResolveAlias(nullptr, copy, &spec, &changed);
    // Disposed of before err is tested, so a failed resolve does not leak the duplicate.
    DisposeHandle(copy);
    if (err) return err;
    return ImpFile(g, &spec, movie, target, used, atTime, added, inFlags, outFlags);
}

constexpr SelectorEntry kImpSelectors[] = {
    ROW(ComponentRegister, ImpRegister),
    ROW(ComponentVersion, ImpVersion),
    CANDO,
    ROW(ComponentClose, ImpClose),
    ROW(ComponentOpen, ImpOpen),
    ROW(MovieImportFile, ImpFile),
    ROW(MovieImportSetSampleDuration, ImpSetSampleDuration),
    ROW(MovieImportSetProgressProc, ImpSetProgressProc),
    ROW(MovieImportDoUserDialog, ImpDoUserDialog),
    ROW(MovieImportValidate, ImpValidate),
    ROW(MovieImportGetFileType, ImpGetFileType),
    ROW(MovieImportDataRef, ImpDataRef),
    ROW(MovieImportGetMIMETypeList, ImpGetMIMETypeList),
};
constexpr SelectorRange kImpRanges[] = {{0x13}};
constexpr SelectorTable kImpTable{kImpSelectors, 5, kImpRanges};

// The MIME types the importer takes: an atom container of one 'mime' atom.
constexpr UInt8 kMimeList[] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // container header
    0,   0,   0,   55,  's', 'e', 'a', 'n', 0,   0,   0,   1,   0,   0,   0,
    1,   0,   0,   0,   0,  // root, one child
    0,   0,   0,   35,  'm', 'i', 'm', 'e', 0,   0,   0,   1,   0,   0,   0,
    0,   0,   0,   0,   0,  // 'mime' 1
    'a', 'u', 'd', 'i', 'o', '/', 'v', 'n', 'd', '.', 'q', 'c', 'e', 'l', 'p',
};

// The ID must match the one ImpGetMIMETypeList asks for, or that call reports kErrMemFull.
constexpr ComponentResourceSpec kImpResources[] = {
    {FourCC("mime"), kQCPImportResourceID, kMimeList, sizeof kMimeList, true},
};

}  // namespace

VYStatus PVEat__ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kImpTable>(params, storage);
}

// The component flags are 0 here, so an instance opened from this row imports in place only when
// the user default says so.
constinit const ComponentRegistration kQCPImporterRegistration{
    {kMovieImportType, kQCPImporterSubType, kVistrelManufacturer, 0, 0},
    PVEat__ComponentDispatch,
    "QCP Importer",
    "Imports QCP speech files as PureVoice sound tracks",
    kQCPImporterVersion,
    kImpResources,
    {},
    "audio/purevoice",
};
