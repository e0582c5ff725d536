// The text exporter's routines besides the dialog: life, the exports to a handle, a file and a data
// reference, the style table as auxiliary data, validation and the settings.
//
// This host keeps no resource forks, so a text-only export into a file adds no 'styl' resource: its
// style table stays with the instance, read with MovieExportGetAuxiliaryData.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "export/formats/text/text_exporter_internal.h"
#include "export/utils/source_readable.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/files/aliases.h"
#include "host/files/classic_files.h"
#include "host/files/file_layer.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/memory/memory.h"

namespace spit_text {

namespace {

constexpr OSType kTextMedia = FourCC("text");
constexpr OSType kSubtitleMedia = FourCC("sbtl");  // 3GPP timed text as MPEG-4 files hold it
constexpr SInt32 kEnabledOfMediaType = kMovieTrackMediaType | kMovieTrackEnabledOnly;

// File output of the walk: gathered into blocks, each written at its explicit offset from the start
// of the data fork; a failed write ends the export with its status.
struct ForkWriter {
    static constexpr size_t kBlock = 64 * 1024;
    SInt16 refNum;
    SInt64 offset = 0;  // where the gathered bytes go
    std::string pending;
    VYStatus Flush() {
        const UInt8* bytes = reinterpret_cast<const UInt8*>(pending.data());
        size_t size = pending.size();
        while (size > 0) {
            UInt32 count = static_cast<UInt32>(std::min<size_t>(size, 1u << 30));
            const UInt32 asked = count;
            if (VYStatus err = KQWrite64(refNum, &count, bytes, &offset)) return err;
            if (count != asked) return kErrDiskFull;
            offset += count;
            bytes += count;
            size -= count;
        }
        pending.clear();
        return kErrNone;
    }
    static VYStatus Write(void* context, const void* bytes, size_t size) {
        auto* w = static_cast<ForkWriter*>(context);
        w->pending.append(static_cast<const char*>(bytes), size);
        return w->pending.size() >= kBlock ? w->Flush() : kErrNone;
    }
};

bool BadSelector(VYStatus err) {
    return static_cast<SInt16>(err) == static_cast<SInt16>(kErrBadComponentSelector);
}

// The descriptor string list of the component's resources: how many strings it holds.
VYStatus InitCommonEatSpitText(SpitTextInstance* g) {
    SInt16 count = 0;
    for (SInt16 i = 1; i <= kDescriptorStringCount; ++i) {
        Str255 s{};
        if (GetComponentIndString(g->self, s, kDescriptorStringListID, i) != kErrNone) break;
        count = i;
    }
    if (count < kDescriptorStringCount) return kErrResNotFound;
    g->descriptorStrings = count;
    return kErrNone;
}

// The data handler's reference as an alias, the file made when it is not there yet (with the
// exporters' creator and the text file type): a target to be written need not exist.
VYStatus AliasOfDataRef(Handle dataRef, OSType dataRefType, Handle* alias) {
    Component c = GetDataHandler(dataRef, dataRefType, kDataHCanWrite);
    if (!c) return kErrCantFindHandler;
    DataHandler dh = nullptr;
    if (VYStatus err = OpenAComponent(c, &dh)) return err;
    VYStatus err = DataHSetDataRef(dh, dataRef);
    if (err == kErrCouldNotResolveDataRef) err = kErrNone;
    if (!err) {
        err = DataHCreateFileWithFlags(dh, kTextCreator, false, 1);
        if (BadSelector(err)) err = DataHCreateFile(dh, kTextCreator, false);
        if (err == kErrDuplicateName) err = kErrNone;
    }
    if (!err) DataHSetOrvaneOSFileType(dh, kTextFileType);
    if (!err) err = DataHGetDataRefAsType(dh, FourCC("alis"), alias);
    CloseComponent(dh);
    return err;
}

}  // namespace

VYStatus FindTextTrack(Movie movie, Track track, Media* media) {
    *media = nullptr;
    if (!track) {
        track = GetMovieIndTrackType(movie, 1, kTextMedia, kEnabledOfMediaType);
        if (!track) track = GetMovieIndTrackType(movie, 1, kSubtitleMedia, kEnabledOfMediaType);
        if (!track) return kErrInvalidTrack;
    }
    Media m = GetTrackMedia(track);
    if (!m) return kErrInvalidMedia;
    OSType type = 0;
    GetMediaHandlerDescription(m, &type, nullptr, nullptr);
    if (type != kTextMedia && type != kSubtitleMedia) return kErrInvalidTrack;
    *media = m;
    return kErrNone;
}

VYStatus SpitTextOpen(SpitTextInstance*, ComponentInstance self) {
    SpitTextInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->state.textOnly = true;
    return InitCommonEatSpitText(g);
}

VYStatus SpitTextClose(SpitTextInstance* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitTextVersion(SpitTextInstance*) {
    return static_cast<VYStatus>(kSpitTextVersion);
}

VYStatus SpitTextToHandle(SpitTextInstance* g, Handle dataH, Movie movie, Track track, TimeValue start,
                          TimeValue duration) {
    if (!dataH) return kErrParam;
    if (VYStatus err = ExportSourceReadable(movie, track, FourCC("text"), SInt64{start} + duration)) return err;
    g->exported = true;
    return SpitTextCommon(&g->state, dataH, nullptr, movie, track, start, duration);
}

VYStatus SpitTextToFile(SpitTextInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                        TimeValue duration) {
    if (!file) return kErrParam;
    if (VYStatus err = ExportSourceReadable(movie, track, FourCC("text"), SInt64{start} + duration)) return err;
    SInt16 ref = 0;
    VYStatus err = FSpOpenDF(file, fsRdWrPerm, &ref);
    if (err == kErrFileNotFound) {
        // The file is made when it is missing, as every exporter makes its file.
        err = KQOpenWithFlags(nullptr, fsRdWrPerm, &ref, nullptr, file, nullptr, kKQOpenCreate);
    }
    if (err) return err;
    SInt32 length = 0;
    err = GetEOF(ref, &length);
    if (!err) {
        ForkWriter writer{ref, 0, {}};
        const TextSink sink{ForkWriter::Write, &writer};
        g->exported = true;
        err = SpitTextCommon(&g->state, nullptr, &sink, movie, track, start, duration);
        // What the walk wrote before a failure stays written, as it would have unbuffered.
        if (const VYStatus flushed = writer.Flush(); !err) err = flushed;
        // The file holds the export alone: what a longer file held past it is cut off.
        if (!err && writer.offset < length) err = KQSetEOF64(ref, writer.offset);
    }
    const VYStatus closed = FSClose(ref);
    return err ? err : closed;
}

VYStatus SpitTextToDataRef(SpitTextInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                           TimeValue start, TimeValue duration) {
    if (!dataRef) return kErrParam;
    // Before the reference's file is made for its alias.
    if (VYStatus err = ExportSourceReadable(movie, track, FourCC("text"), SInt64{start} + duration)) return err;
    Handle alias = nullptr;
    VYStatus err = kErrNone;
    if (dataRefType == FourCC("alis")) {
        err = VYrHandToHand(dataRef, &alias);
    } else {
        err = AliasOfDataRef(dataRef, dataRefType, &alias);
    }
    FSSpec spec{};
    if (!err) {
        Boolean changed = false;
        err = ResolveAlias(nullptr, alias, &spec, &changed);
        // A file not made yet still names its place.
        if (err == kErrFileNotFound) err = kErrNone;
    }
    if (!err) err = SpitTextToFile(g, &spec, movie, track, start, duration);
    DisposeHandle(alias);
    return err;
}

VYStatus SpitTextGetAuxiliaryData(SpitTextInstance* g, Handle dataH, OSType* handleType) {
    if (handleType) *handleType = FourCC("styl");
    if (!dataH) return kErrNone;
    if (!g->exported) return kErrNoAuxiliaryData;
    const std::vector<uint8_t> table = g->state.styles.Stored();
    if (table.size() < 3) return kErrNoAuxiliaryData;
    if (VYStatus err = VYSetHandleSize(dataH, static_cast<Size>(table.size()))) return err;
    std::memcpy(*dataH, table.data(), table.size());
    return kErrNone;
}

VYStatus SpitTextValidate(SpitTextInstance*, Movie movie, Track track, Boolean* valid) {
    if (!valid) return kErrParam;
    Media media = nullptr;
    *valid = (track || movie) && FindTextTrack(movie, track, &media) == kErrNone;
    return kErrNone;
}

VYStatus SpitTextGetSettingsAsAtomContainer(SpitTextInstance* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    OwnedAtomContainer c;
    VYStatus err = VYNewAtomContainer(c.out());
    VYAtom text = 0;
    SInt32 setting = 0, fraction = 0;
    UInt8 value[4];
    if (!err) err = VYInsertChild(c.get(), kParentAtomIsContainer, FourCC("text"), 1, 0, 0, nullptr, &text);
    if (!err) err = SpitTextGetSettings(g, &setting);
    StoreBE32(value, static_cast<UInt32>(setting));
    if (!err) err = VYInsertChild(c.get(), text, FourCC("sttg"), 1, 0, 4, value, nullptr);
    if (!err) err = SpitTextGetTimeFraction(g, &fraction);
    StoreBE32(value, static_cast<UInt32>(fraction));
    if (!err && fraction != 0) err = VYInsertChild(c.get(), text, FourCC("timf"), 1, 0, 4, value, nullptr);
    if (err) return err;
    *settings = c.release();
    return kErrNone;
}

VYStatus SpitTextSetSettingsFromAtomContainer(SpitTextInstance* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    const VYAtom text = VYFindChildByIndex(settings, kParentAtomIsContainer, FourCC("text"), 1, nullptr);
    if (!text) return kErrNone;
    UInt8 value[4];
    if (VYAtom sttg = VYFindChildByIndex(settings, text, FourCC("sttg"), 1, nullptr)) {
        if (VYStatus err = VYCopyAtomDataToPtr(settings, sttg, false, 4, value, nullptr)) return err;
        SpitTextSetSettings(g, static_cast<SInt32>(LoadBE32(value)));
    }
    if (VYAtom timf = VYFindChildByIndex(settings, text, FourCC("timf"), 1, nullptr)) {
        if (VYStatus err = VYCopyAtomDataToPtr(settings, timf, false, 4, value, nullptr)) return err;
        SpitTextSetTimeFraction(g, static_cast<SInt32>(LoadBE32(value)));
    }
    return kErrNone;
}

VYStatus SpitTextGetFileNameExtension(SpitTextInstance*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = kTextExtension;
    return kErrNone;
}

VYStatus SpitTextGetShortFileTypeString(SpitTextInstance* g, StringPtr typeString) {
    if (!typeString) return kErrParam;
    return GetComponentIndString(g->self, typeString, kTextStringList, kTextShortTypeIndex);
}

VYStatus SpitTextGetDisplayData(SpitTextInstance* g, void* displayData) {
    if (displayData) std::memcpy(displayData, &g->state.displayData, sizeof(SpitTextDisplayData));
    return kErrNone;
}

VYStatus SpitTextGetTimeFraction(SpitTextInstance* g, SInt32* fraction) {
    if (!fraction) return kErrParam;
    *fraction = g->state.timeFraction;
    return kErrNone;
}

VYStatus SpitTextSetTimeFraction(SpitTextInstance* g, SInt32 fraction) {
    g->state.timeFraction = fraction;
    return kErrNone;
}

VYStatus SpitTextGetSettings(SpitTextInstance* g, SInt32* setting) {
    if (!setting) return kErrParam;
    *setting = g->state.textOnly ? kTextSettingTextOnly
                                 : (g->state.relativeTime ? kTextSettingRelative : kTextSettingAbsolute);
    return kErrNone;
}

VYStatus SpitTextSetSettings(SpitTextInstance* g, SInt32 setting) {
    g->state.textOnly = setting != kTextSettingAbsolute && setting != kTextSettingRelative;
    if (!g->state.textOnly) g->state.relativeTime = setting == kTextSettingRelative;
    return kErrNone;
}

}  // namespace spit_text
