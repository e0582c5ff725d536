/*
 * Builds the 'ftyp' box of an MP4 file, corrects atoms in a file that is already written, and runs
 * the flatten that writes a movie to its destination. The brand mode selects a row through two
 * parallel tables, and that row supplies both the 'ftyp' contents and its length. A flatten first
 * converts metadata into the temporary movie, then passes one stack-held context to
 * SpitMP4_FlattenCallback, either directly or through the hinting exporter. The correcting
 * functions work straight on a data handler at 64-bit offsets and overwrite bytes in place, so no
 * atom moves.
 */
#include "export/mpeg4/mp4_finish.h"
#include "export/mpeg4/mp4_metadata.h"

#include <cstring>
#include <vector>

#include "export/mpeg4/atom_translators.h"
#include "export/utils/export_utils.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_progress.h"
#include "host/movies/movie_storage.h"

namespace {

// These arrays need static storage because the table rows below keep pointers to them, not copies.
constexpr OSType kBrandsMP42[] = {FourCC("mp42"), FourCC("mp41")};
constexpr OSType kBrandsAVC1[] = {FourCC("mp42"), FourCC("avc1")};
constexpr OSType kBrandsM4V[] = {FourCC("M4V "), FourCC("M4A "), FourCC("mp42"), FourCC("isom")};
constexpr OSType kBrandsM4VH[] = {FourCC("M4VH"), FourCC("M4A "), FourCC("mp42"), FourCC("isom")};
constexpr OSType kBrandsM4VP[] = {FourCC("M4VP"), FourCC("M4A "), FourCC("mp42"), FourCC("isom")};
constexpr OSType kBrandsM4A[] = {FourCC("M4A "), FourCC("mp42"), FourCC("isom")};

// N is deduced from the array, so a row's brand count cannot drift from its list. Each row built
// here gets minor version 1.
template <size_t N>
constexpr MP4FileTypeAtomInfo Row(OSType major, const OSType (&brands)[N]) {
    return {major, 1, static_cast<UInt32>(N), brands};
}

// Sixteen bytes hold size, type, major brand and minor version; each compatible brand adds four.
// Two brands give 24 bytes, four give 32.
UInt32 FileTypeAtomSize(const MP4FileTypeAtomInfo* info) { return 16 + 4 * info->compatibleBrandCount; }

// Makes the final and the placeholder box with one size formula, so for the same row either can be
// written over the other. On success the caller owns the handle; on failure *out is left
// untouched.
VYStatus NewFileTypeAtom(const MP4FileTypeAtomInfo* info, bool placeholder, Handle* out) {
    // The cap of 256 brands keeps the box at 1040 bytes or less, so the size arithmetic cannot
    // overflow. A null brand list is accepted only with a count of zero.
    if (!info || !out || info->compatibleBrandCount > 256 || (info->compatibleBrandCount && !info->compatibleBrands))
        return kErrParam;
    const UInt32 size = FileTypeAtomSize(info);
    Handle h = NewHandleClear(static_cast<Size>(size));
    if (!h) return MemErrorOr(kErrMemFull);
    UInt8* p = reinterpret_cast<UInt8*>(*h);
    StoreBE32(p, size);
    StoreBE32(p + 4, FourCC("ftyp"));
    if (placeholder) {
        StoreBE32(p + 8, kMP4PlaceholderBrand);
        // Only the major brand and the first compatible slot are marked. Minor version and the
        // remaining slots stay zero from the cleared handle, and the size field is already the
        // final one.
        if (info->compatibleBrandCount) StoreBE32(p + 16, kMP4PlaceholderBrand);
    } else {
        StoreBE32(p + 8, info->majorBrand);
        StoreBE32(p + 12, info->minorVersion);
        for (UInt32 i = 0; i < info->compatibleBrandCount; ++i) StoreBE32(p + 16 + 4 * i, info->compatibleBrands[i]);
    }
    *out = h;
    return kErrNone;
}

// The high half is signed, so it goes through UInt32 first; widening it directly would smear a set
// top bit over the upper word.
UInt64 ToU64(const wide& w) { return static_cast<UInt64>(static_cast<UInt32>(w.hi)) << 32 | w.lo; }
wide ToWide(UInt64 v) {
    wide w{};
    w.hi = static_cast<SInt32>(static_cast<UInt32>(v >> 32));
    w.lo = static_cast<UInt32>(v);
    return w;
}

VYStatus ReadAt(DataHandler dh, UInt64 offset, void* bytes, SInt32 size) {
    const wide at = ToWide(offset);
    return ISOUtils_rScheduleData64(dh, static_cast<Ptr>(bytes), &at, size, 0, nullptr, nullptr);
}

VYStatus WriteAt(DataHandler dh, UInt64 offset, const void* bytes, SInt32 size) {
    const wide at = ToWide(offset);
    return rDataHWrite(dh, static_cast<Ptr>(const_cast<void*>(bytes)), &at, size);
}

}  // namespace

// The order is a contract: position n here selects row n of gMP4FileTypeAtomInfoList, and
// SpitMP4_BrandModeIndex hands the same position to the annotation lookup. Add or move entries in
// step.
const OSType gMP4MediaBrandIndexToModeTable[kMP4MediaBrandModeCount] = {
    FourCC("mp42"), FourCC("avc1"), FourCC("M4V "), FourCC("M4VH"), FourCC("M4VP"), FourCC("M4A ")};

// A row's major brand need not equal its mode. Mode 'avc1' is second in the mode table, so it
// takes the second row: major 'mp42', compatible 'mp42' and 'avc1', 24 bytes.
const MP4FileTypeAtomInfo gMP4FileTypeAtomInfoList[kMP4MediaBrandModeCount] = {
    Row(FourCC("mp42"), kBrandsMP42), Row(FourCC("mp42"), kBrandsAVC1), Row(FourCC("M4V "), kBrandsM4V),
    Row(FourCC("M4VH"), kBrandsM4VH), Row(FourCC("M4VP"), kBrandsM4VP), Row(FourCC("M4A "), kBrandsM4A)};

VYStatus SpitMP4_MakeFileTypeAtom(const MP4FileTypeAtomInfo* info, Handle* fileTypeAtom) {
    return NewFileTypeAtom(info, false, fileTypeAtom);
}

VYStatus SpitMP4_MakePlaceholderFileTypeAtom(const MP4FileTypeAtomInfo* info, Handle* fileTypeAtom) {
    return NewFileTypeAtom(info, true, fileTypeAtom);
}

// The lookup result is treated as one-based, with anything below 1 meaning not found, hence the
// index - 1. A count above the table length is refused, since a match past the end would index
// outside rows.
const MP4FileTypeAtomInfo* SpitMP4_FindFileTypeAtomInfo(OSType brandMode, const OSType* modes, SInt32 count,
                                                        const MP4FileTypeAtomInfo* rows) {
    if (!rows || count > kMP4MediaBrandModeCount) return nullptr;
    const SInt32 index = ISOUtils_GetOSTypeIndex(modes, count, brandMode);
    return index > 0 ? &rows[index - 1] : nullptr;
}

SInt32 SpitMP4_BrandModeIndex(OSType brandMode) {
    return ISOUtils_GetOSTypeIndex(gMP4MediaBrandIndexToModeTable, kMP4MediaBrandModeCount, brandMode);
}

// Reads one header and moves *offset on to the following atom, so repeated calls walk a file. The
// offset, size and header length change only on success; the header buffer may already be filled
// when an error is returned.
VYStatus SpitMP4_ReadAtomHeader(DataHandler dh, wide* offset, UInt64* atomSize, UInt8 header[8],
                                UInt32* headerLength) {
    if (!offset || !atomSize || !header || !headerLength) return kErrParam;
    const UInt64 at = ToU64(*offset);
    if (VYStatus err = ReadAt(dh, at, header, 8)) return err;
    UInt64 size = LoadBE32(header);
    UInt32 length = 8;
    // A 32-bit size of 1 means the real size follows the type as 64 bits. That header is 16 bytes
    // long, so a smaller total is impossible and is refused.
    if (size == 1) {
        UInt8 large[8];
        if (VYStatus err = ReadAt(dh, at + 8, large, 8)) return err;
        size = LoadBE64(large);
        length = 16;
        if (size < 16) return kErrMP4AtomSize;
    } else if (size < 8) {
        return kErrMP4AtomSize;  // 0 (to the end) is not written by the movie toolbox
    }
    // Keeps at + size from wrapping past 64 bits. A wrapped offset would send a walk backwards,
    // possibly forever.
    if (size > ~UInt64{0} - at) return kErrMP4AtomSize;
    *atomSize = size;
    *headerLength = length;
    *offset = ToWide(at + size);
    return kErrNone;
}

// Walks the top-level atoms once, rewriting 'ftyp' from the given row and turning 'skip' and empty
// 'wide' atoms into 'mdat'. Changes are made as the walk goes, so an error partway leaves the
// earlier ones in the file.
VYStatus SpitMP4_FinishFileAtoms(DataHandler dh, const MP4FileTypeAtomInfo* info) {
    if (!info) return kErrParam;
    wide sizeWide{};
    if (VYStatus err = rGetFileSize64(dh, &sizeWide)) return err;
    const UInt64 fileSize = ToU64(sizeWide);
    wide next{};
    bool first = true;
    while (ToU64(next) < fileSize) {
        // Kept before the header read, because that call advances next and the writes below need
        // the start of the current atom.
        const UInt64 at = ToU64(next);
        UInt64 size = 0;
        UInt8 header[8];
        UInt32 headerLength = 0;
        const VYStatus read = SpitMP4_ReadAtomHeader(dh, &next, &size, header, &headerLength);
        // A bad size is an error because the next atom cannot be located from it; other read
        // failures simply end the walk with success.
        if (read == kErrMP4AtomSize) return read;
        if (read) return kErrNone;  // a header past what can be read ends the file
        // In a file starting with XML text these four bytes sit where the size belongs. Read as a
        // number they are 0x3C3F786D, which passes the size check, so the text must be recognised
        // here before its bytes are taken for atoms. Only the first header is tested.
        if (first && std::memcmp(header, "<?xm", 4) == 0) return kErrNone;
        first = false;
        const OSType type = LoadBE32(header + 4);
        if (type == FourCC("text")) return kErrNone;
        if (type == FourCC("ftyp")) {
            // Rebuilt in place only over a box of its own length: a longer box would leave stray
            // bytes, a shorter one would be overrun into the next atom.
            if (size != FileTypeAtomSize(info)) return kErrMP4AtomSize;
            std::vector<UInt8> old(static_cast<size_t>(size));
            // Confirms that the whole box can be read before it is overwritten. If it cannot, the
            // walk ends with success and the box stays as it was.
            if (ReadAt(dh, at, old.data(), static_cast<SInt32>(size))) return kErrNone;
            Handle box = nullptr;
            if (VYStatus err = SpitMP4_MakeFileTypeAtom(info, &box)) return err;
            const VYStatus err = WriteAt(dh, at, *box, static_cast<SInt32>(GetHandleSize(box)));
            DisposeHandle(box);
            // For 'skip' and 'wide' only the four type bytes at offset 4 change. The size stays,
            // so the atom chain is intact; an 8-byte 'wide' becomes an 'mdat' with no payload.
            if (err) return err;
        } else if (type == FourCC("skip") || (type == FourCC("wide") && headerLength == 8 && size == 8)) {
            UInt8 mdat[4];
            StoreBE32(mdat, FourCC("mdat"));
            if (VYStatus err = WriteAt(dh, at + 4, mdat, 4)) return err;
        }
    }
    return kErrNone;
}

// Sets the size of the media data atom to run from its start to the current end of file, so
// everything belonging to it must be written beforehand. A null location means there is nothing to
// patch and succeeds.
VYStatus SpitMP4_PatchMediaDataSize(DataHandler dh, const wide* location) {
    if (!location) return kErrNone;
    // A location with all bits set stands for no recorded position, and the atom is then taken to
    // start at offset 8.
    const bool allOnes = location->hi == -1 && location->lo == 0xFFFFFFFFu;
    const UInt64 offset = allOnes ? 8 : static_cast<UInt64>(location->lo);
    wide fileSizeWide{};
    if (VYStatus err = rGetFileSize64(dh, &fileSizeWide)) return err;
    const UInt64 fileSize = ToU64(fileSizeWide);
    // The first comparison must come before the subtraction, which is unsigned and would otherwise
    // wrap. At least 8 bytes must remain for the atom's own header.
    if (fileSize < offset || fileSize - offset < 8) return kErrParam;
    const UInt64 size = fileSize - offset;
    // Only the size field is written; the type is left alone. With a file of 1008 bytes and the
    // atom at 8, the value stored is 1000.
    if (size <= 0xFFFFFFFFu) {
        UInt8 bytes[4];
        StoreBE32(bytes, static_cast<UInt32>(size));
        return WriteAt(dh, offset, bytes, 4);
    }
    // A 32-bit size cannot hold it: the 8-byte 'wide' before the atom gives the room for one 64-bit
    // header over both.
    if (offset < 8) return kErrValueTooLargeFor32;
    // The eight bytes before the atom are overwritten only if they really are an empty 'wide';
    // anything else there belongs to another atom.
    UInt8 wideAtom[8];
    if (ReadAt(dh, offset - 8, wideAtom, 8) || LoadBE32(wideAtom) != 8 || LoadBE32(wideAtom + 4) != FourCC("wide"))
        return kErrValueTooLargeFor32;
    UInt8 header[16];
    StoreBE32(header, 1);
    StoreBE32(header + 4, FourCC("mdat"));
    // The new header starts 8 bytes earlier, so the size grows by 8. With the atom at 8 in a file
    // of 0x140000008 bytes, size is 0x140000000 and 0x140000008 is stored. The 16 bytes cover
    // exactly the 'wide' and the old 8-byte header, so the media data keeps its offsets.
    StoreBE64(header + 8, size + 8);
    return WriteAt(dh, offset - 8, header, 16);
}

// ---- The flatten callback ------------------------------------------------------------------

namespace {

// Shared by the 'cfma' and 'cfml' answers so that both translate with the same options. Without
// globals the visual flag is 1 and writeIODS counts as false; only video mode 'pro0' sets the flag
// to 0.
VYStatus TranslateForFile(const SpitMP4FlattenContext* context, Handle* atom) {
    const SpitMP4ExportState* g = context->globals;
    const UInt32 visual = g && g->videoMode == FourCC("pro0") ? 0 : 1;
    return moov_TranslateMovieAtom(atom, nullptr, nullptr, 0, visual, g ? g->writeIODS : false);
}

void Report(UInt32* size, UInt32 value) {
    if (size) *size = value;
}

}  // namespace

// Answers the property requests made during a flatten, with refCon as the SpitMP4FlattenContext. A
// foreign class is turned down before any pointer is looked at, and an unknown ID gets the same
// status. The type that value points to depends on the ID, and size is optional.
VYStatus SpitMP4_FlattenCallback(OSType propClass, OSType propID, void* value, UInt32* size, void* refCon) {
    if (propClass != kFlattenPropertyClass) return kErrPropertyNotSupported;
    auto* context = static_cast<SpitMP4FlattenContext*>(refCon);
    if (!context || !value) return kErrParam;
    switch (propID) {
        case FourCC("ftyp"): {
            const MP4FileTypeAtomInfo* info = SpitMP4_FindFileTypeAtomInfo(
                context->fileFormat, gMP4MediaBrandIndexToModeTable, kMP4MediaBrandModeCount, gMP4FileTypeAtomInfoList);
            if (!info) return kErrParam;
            // Ownership of the new box passes to the requester through value; nothing here
            // disposes of it.
            Handle box = nullptr;
            if (VYStatus err = SpitMP4_MakeFileTypeAtom(info, &box)) return err;
            *static_cast<Handle*>(value) = box;
            Report(size, 4);
            return kErrNone;
        }
        // Translates the requester's own movie atom through its handle, and a failure is passed
        // back as an error.
        case FourCC("cfma"): {
            auto* atom = static_cast<Handle*>(value);
            if (VYStatus err = TranslateForFile(context, atom)) return err;
            Report(size, 4);
            return kErrNone;
        }
        // Reports how long the movie atom will be after translation, by translating a copy and
        // measuring it. The original must stay untranslated, because 'cfma' translates the real
        // atom in its own request.
        case FourCC("cfml"): {
            auto* record = static_cast<FlattenMovieAtomLength*>(value);
            Handle copy = record->movieAtom;
            if (!copy || HandToHand(&copy) != kErrNone) return kErrMemFull;
            // Measured before translation, which may resize the copy. If translation fails, this
            // length is reported and the request still succeeds, unlike 'cfma'.
            const UInt32 untranslated = static_cast<UInt32>(GetHandleSize(copy));
            record->length = TranslateForFile(context, &copy) == kErrNone ? static_cast<UInt32>(GetHandleSize(copy))
                                                                          : untranslated;
            DisposeHandle(copy);
            Report(size, 4);
            return kErrNone;
        }
        case FourCC("mftp"):
            *static_cast<OSType*>(value) = context->fileType;
            Report(size, 4);
            return kErrNone;
        case FourCC("fcrt"):
            *static_cast<OSType*>(value) = context->fileCreator;
            Report(size, 4);
            return kErrNone;
        case FourCC("mfid"):
        case FourCC("mffd"): {
            auto* time = static_cast<TimeRecord*>(value);
            // Both IDs share one path: 'mfid' reads slot 0 and 'mffd' slot 1. With the scale of
            // 1000, a stored 2500 reads as 2.5 seconds.
            const UInt32 v = context->fragmentValues[propID == FourCC("mfid") ? 0 : 1];
            time->value = ToWide(v);
            time->scale = 1000;
            Report(size, 16);
            return kErrNone;
        }
        case FourCC("mfrg"):
            *static_cast<UInt8*>(value) = context->fragmentByte;
            Report(size, 1);
            return kErrNone;
        case FourCC("frea"):
            *static_cast<UInt8*>(value) = 1;
            Report(size, 1);
            return kErrNone;
        case FourCC("prld"):
            *static_cast<UInt8*>(value) = context->preload;
            Report(size, 1);
            return kErrNone;
        case FourCC("mprt"):
            *static_cast<UInt8*>(value) = 0;
            Report(size, 1);
            return kErrNone;
        default:
            return kErrPropertyNotSupported;
    }
}

// ---- Hinting -------------------------------------------------------------------------------

namespace {

// Stores the words big-endian as the atom's data. The default bytes of -1 takes the size from the
// words, so two words give 8 bytes; passing 0 creates an atom without data, used for the parents
// that later inserts fill.
VYStatus Insert(Handle c, VYAtom parent, OSType type, const std::vector<UInt32>& words, VYAtom* atom = nullptr,
                SInt32 bytes = -1) {
    std::vector<UInt8> data(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) StoreBE32(data.data() + 4 * i, words[i]);
    const SInt32 size = bytes >= 0 ? bytes : static_cast<SInt32>(data.size());
    return VYInsertChild(c, parent, type, 1, 0, size, size ? data.data() : nullptr, atom);
}

VYStatus InsertBytes(Handle c, VYAtom parent, OSType type, const std::vector<UInt8>& data) {
    return VYInsertChild(c, parent, type, 1, 0, static_cast<SInt32>(data.size()), data.data(), nullptr);
}

}  // namespace

// Builds the settings container for the hinting exporter as a tree: 'hnex' holds 'hint', which
// holds 'rtp ', which holds 'pktz'. On success the caller must dispose of the container; on
// failure it is disposed of here and *settings is not written.
VYStatus SpitMP4_MakeHintSettings(const SpitMP4ExportState* g, OSType hintBrand, Handle* settings) {
    if (!g || !settings) return kErrParam;
    Handle c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    VYAtom hnex = 0, hint = 0, rtp = 0, pktz = 0;
    // Each insert runs only if all earlier ones succeeded, so a parent atom is never used before
    // it has been created. The first error is the one returned.
    VYStatus err = Insert(c, kParentAtomIsContainer, FourCC("hnex"), {}, &hnex, 0);
    if (!err) err = Insert(c, hnex, FourCC("vers"), {0x00010005, 0});
    if (!err) err = InsertBytes(c, hnex, FourCC("exst"), {1, 0, static_cast<UInt8>(g->hintLevel == 3 ? 1 : 0)});
    if (!err) err = Insert(c, hnex, FourCC("ehnt"), {FourCC("????"), FourCC("????"), 1});
    if (!err) err = Insert(c, hnex, FourCC("hint"), {}, &hint, 0);
    if (!err) err = Insert(c, hint, FourCC("rtp "), {}, &rtp, 0);
    if (!err) err = Insert(c, rtp, FourCC("vers"), {0x00010006, 0});
    if (!err) err = InsertBytes(c, rtp, FourCC("rtp "), std::vector<UInt8>(28, 0));
    if (!err) err = Insert(c, rtp, FourCC("pktz"), {}, &pktz, 0);
    // Twelve is taken off the packet size, and anything smaller becomes 0 because the unsigned
    // subtraction would wrap to a huge value. A maximum of 1450 is stored as 1438.
    if (!err) err = Insert(c, pktz, FourCC("msiz"), {g->maxPacketSize >= 12 ? g->maxPacketSize - 12 : 0});
    if (!err) err = Insert(c, pktz, FourCC("dura"), {g->maxPacketDuration});
    if (!err) err = Insert(c, pktz, FourCC("conf"), {hintBrand});
    if (err) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *settings = c;
    return kErrNone;
}

// ---- Re-flattening -------------------------------------------------------------------------

namespace {

// The value of the 'calb' property: the callback together with the context it receives as refCon.
struct HintCallbackRecord {
    FlattenPropertyProcPtr proc;
    void* context;
};

// Writes the movie through a separate exporter component that calls back into
// SpitMP4_FlattenCallback. Settings, progress and callback must all be in place before the export
// call, and the first failure skips the remaining steps.
VYStatus ExportWithHinting(SpitMP4ExportState* g, Movie movie, SpitMP4FlattenContext* context, Handle destDataRef,
                           OSType destDataRefType) {
    // H.264 video overrides the configured hint brand with 'ism2'.
    const OSType brand = g->videoCodec == FourCC("h264") ? FourCC("ism2") : g->hintBrand;
    Handle settings = nullptr;
    if (VYStatus err = SpitMP4_MakeHintSettings(g, brand, &settings)) return err;
    ComponentDescription looking{FourCC("spit"), FourCC("MooV"), FourCC("hint"), 0, 0};
    Component found = FindNextComponent(nullptr, &looking);
    ComponentInstance exporter = nullptr;
    // Without the hinting exporter nothing could be written: say so, rather than succeed empty.
    VYStatus err = found ? OpenAComponent(found, &exporter) : kErrNoComponent;
    if (!err) err = MovieExportSetSettingsFromAtomContainer(exporter, settings);
    if (!err && g->progressProc) err = MovieExportSetProgressProc(exporter, g->progressProc, g->progressRefCon);
    // The record lives in this frame and the context in the caller's. Both outlast the export
    // call, which is when the callback runs.
    HintCallbackRecord record{SpitMP4_FlattenCallback, context};
    if (!err)
        err = VYSetComponentProperty(exporter, kFlattenPropertyClass, FourCC("calb"), sizeof record, &record);
    if (!err) err = MovieExportToDataRef(exporter, destDataRef, destDataRefType, movie, nullptr, 0, GetMovieDuration(movie));
    // Reached on success and failure alike, so neither the component instance nor the settings
    // container leaks.
    if (exporter) CloseComponent(exporter);
    VYDisposeAtomContainer(settings);
    return err;
}

}  // namespace

// Opens the temporary export as a movie, flattens it to the destination and disposes of it again.
// The caller keeps ownership of movie and both data references.
VYStatus SpitMP4_FlattenToDataRef(SpitMP4ExportState* g, Movie movie, OSType fileFormat, Handle tempDataRef,
                                  OSType tempDataRefType, Handle destDataRef, OSType destDataRefType, Boolean hint) {
    if (!g || !tempDataRef || !destDataRef) return kErrParam;
    Movie temp = nullptr;
    VYStatus err = NewMovieFromDataRef(&temp, 0, nullptr, tempDataRef, tempDataRefType);
    if (!err) {
        // The export wrote this movie and every file it names: its references are followed.
        VYSecurityPolicy policy = nullptr;
        if (VYGetMovieSecurityPolicy(temp, &policy) == kErrNone) VYSecurityPolicySetFollowDataReferences(policy, true);
        VYReleaseSecurityPolicy(policy);
    }
    // The destination is deleted here only when the temporary movie could not be opened; after
    // that, SpitMP4_FlattenMovieToDataRef deletes it on its own failures.
    if (!err) err = SpitMP4_FlattenMovieToDataRef(g, movie, temp, fileFormat, destDataRef, destDataRefType, hint);
    else DeleteMovieStorage(destDataRef, destDataRefType);
    DisposeMovie(temp);
    return err;
}

// Flattens temp, which remains the caller's to dispose of. A null movie is allowed and only skips
// the metadata conversion. Any failure after the parameter check, including one in the metadata
// step, deletes the destination.
VYStatus SpitMP4_FlattenMovieToDataRef(SpitMP4ExportState* g, Movie movie, Movie temp, OSType fileFormat,
                                       Handle destDataRef, OSType destDataRefType, Boolean hint) {
    if (!g || !temp || !destDataRef) return kErrParam;
    VYStatus err = kErrNone;
    if (g->progressProc) SetMovieProgressProc(temp, g->progressProc, g->progressRefCon);
    // The exported movie's metadata, in the storage of the brand.
    if (movie)
        err = SpitMP4_ConvertMovieMetaData(
            SpitMP4_FindAnnotationConversionInfo(gMP4AnnotationConversionInfoList, kMP4MediaBrandModeCount,
                                                 SpitMP4_BrandModeIndex(fileFormat)),
            movie, temp);
    // Zeroed first, so a field not set below reads as 0; for example, the creator stays 0 when no
    // exporter instance is available or its query fails. Both export calls finish before this
    // frame ends, so the callback can use the pointer safely.
    SpitMP4FlattenContext context{};
    if (!err) {
        context.globals = g;
        context.movie = temp;
        context.fileFormat = fileFormat;
        context.fileType = g->fileType;
        OSType creator = 0;
        if (g->self && MovieExportGetCreatorType(g->self, &creator) == kErrNone) context.fileCreator = creator;
        context.fastStart = 1;
        context.fragmentByte = g->fragmentByte;
        context.preload = g->optionWord == FourCC("zvqc") ? 1 : 0;
        context.fragmentValues[0] = g->fragmentValues[0];
        context.fragmentValues[1] = g->fragmentValues[1];
        // Both branches deliver the same callback and context, so the answers about brands, movie
        // atom and fragments do not depend on hinting.
        if (hint) {
            err = ExportWithHinting(g, temp, &context, destDataRef, destDataRefType);
        } else {
            err = FlattenMovieDataWithProc(temp, kFlattenAddMovieToDataFork, destDataRef, destDataRefType,
                                           context.fileCreator, 0, kCreateMovieStorageDeleteCurrent,
                                           SpitMP4_FlattenCallback, &context, nullptr);
        }
    }
    if (err) DeleteMovieStorage(destDataRef, destDataRefType);
    return err;
}

// Reports completion on the first call and supplies no data, so a loop that waits for finished
// ends after one step. A null pointer is accepted.
VYStatus SpitMP4_TextSourceStep(Boolean* finished) {
    if (finished) *finished = true;
    return kErrNone;
}
