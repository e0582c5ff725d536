// The JPEG compressor's settings: the atom container ('fiel', 'fdom', 'rtpj', 'iccp', 'jpqt' and
// 'exdi' under the root 'sean'), the quantisation tables of 'jpqt' data, and the settings text.
#include <cstring>

#include "codecs/common/codec_settings.h"
#include "codecs/jpeg/jpeg_compress_routines.h"
#include "codecs/jpeg/jpeg_compressor.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kJPEG = FourCC("jpeg");
constexpr OSType kMJPA = FourCC("mjpa");

// This and UsesRTPJ decide which settings a type has; extractSettings and JPEG_CGetSettings both
// ask them, so a type writes the same atoms it reads.
bool UsesFields(const JPEGDGlobals* g) {
    return g->codecSubtype != kJPEG;
}
bool UsesRTPJ(const JPEGDGlobals* g) {
    return g->codecSubtype == kJPEG || g->codecSubtype == kMJPA;
}

// Looks for the atom with ID 1 at the container's root. *out is written only on success, so a
// caller's preset value survives a missing or unreadable atom.
bool ReadByte(Handle settings, OSType type, UInt8* out) {
    const VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, type, 1, nullptr);
    UInt8 v = 0;
    if (atom == 0 || VYCopyAtomDataToPtr(settings, atom, false, 1, &v, nullptr) != kErrNone) return false;
    *out = v;
    return true;
}

// The data of atom `type` as a new handle: *present says whether the atom is there; an empty atom
// gives a null handle.
VYStatus ReadData(Handle settings, OSType type, bool* present, Handle* out) {
    *present = false;
    *out = nullptr;
    const VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, type, 1, nullptr);
    if (atom == 0) return kErrNone;
    int32_t size = 0;
    Ptr data = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(settings, atom, &size, &data)) return err;
    *present = true;
    // Present with a null handle is a result of its own: extractSettings uses it to clear stored
    // data, while an absent atom keeps it.
    if (size <= 0) return kErrNone;
    // The new handle belongs to the caller once it is returned; a failed copy disposes of it here.
    Handle h = NewHandle(size);
    if (h == nullptr) return MemErrorOr(kErrMemFull);
    if (VYStatus err = VYCopyAtomDataToHandle(settings, atom, h)) {
        DisposeHandle(h);
        return err;
    }
    *out = h;
    return kErrNone;
}

// The slot takes over h and its old handle is disposed of; a null h empties the slot.
void Replace(Handle* slot, Handle h) {
    DisposeHandle(*slot);
    *slot = h;
}

// Validates DQT segments; with define, defines their tables too.
VYStatus WalkSegments(JPEGDGlobals* g, const UInt8* d, SInt64 size, bool define) {
    SInt64 at = 0;
    // Empty data counts as malformed, not as a sequence of no segments.
    if (size <= 0) return kErrCodecBadData;
    while (at < size) {
        if (size - at < 4 || d[at] != 0xFF || d[at + 1] != 0xDB) return kErrCodecBadData;
        const SInt64 length = LoadBE16(d + at + 2);
        // The length counts its own 2 bytes and each table takes 65, an identifier byte and 64
        // values, so 67, 132, 197 and so on are valid. The last test keeps the tables inside the
        // data.
        if (length < 2 + 65 || (length - 2) % 65 != 0 || length - 2 > size - at - 4) return kErrCodecBadData;
        // With at = 0 and length 132, t takes the values 4 and 69 and the loop stops at 134, the
        // start of the next segment.
        for (SInt64 t = at + 4; t < at + 2 + length; t += 65) {
            const UInt8 pq = d[t];
            // The high four bits are the precision and the low four the table number, so this
            // accepts 8-bit tables numbered 0 and 1.
            if (pq != 0x00 && pq != 0x01) return kErrCodecBadData;
            if (define) {
                UInt8 natural[64];
                // A DQT segment stores its values in zigzag order; the table is handed on in
                // natural order.
                for (int k = 0; k < 64; ++k)
                    natural[JPEGNaturalIndex(k)] = d[t + 1 + k];
                if (VYStatus err = JPEG_CDefineQuantizationTable(g, pq, natural)) return err;
            }
        }
        // The length leaves out the 2 marker bytes, hence the added 2.
        at += 2 + length;
    }
    return kErrNone;
}

// A line from a template: its "^0" replaced by `substitute` (when given), then a carriage return.
VYStatus AppendLine(const unsigned char* line, const unsigned char* substitute, Handle text) {
    // Both strings have a length byte, so the longest result is 253 + 255 + 1 = 509 bytes: a full
    // line less its "^0", a full substitute and the return.
    unsigned char out[512];
    size_t n = 0;
    const size_t length = line[0];
    // Without a substitute the line counts as already replaced, and a "^0" in it is copied as it
    // stands.
    bool replaced = substitute == nullptr;
    for (size_t i = 0; i < length;) {
        if (!replaced && i + 1 < length && line[1 + i] == '^' && line[2 + i] == '0') {
            std::memcpy(out + n, substitute + 1, substitute[0]);
            n += substitute[0];
            i += 2;
            replaced = true;
            continue;
        }
        out[n++] = line[1 + i++];
    }
    out[n++] = 13;
    return PtrAndHand(out, text, static_cast<Size>(n));
}

}  // namespace

// The first pass defines nothing, so bad data in a late segment leaves the tables alone. After it,
// the second pass can fail only in JPEG_CDefineQuantizationTable.
VYStatus JPEGDefineQuantTablesFromSegments(JPEGDGlobals* g, const UInt8* data, SInt64 size) {
    if (VYStatus err = WalkSegments(g, data, size, false)) return err;
    return WalkSegments(g, data, size, true);
}

VYStatus extractSettings(JPEGDGlobals* g, Handle settings, UInt8* fieldCount, UInt8* topFirst, UInt8* rtpjMode,
                      bool storeData) {
    // The size test comes first because the root's type is read from bytes 16 to 19.
    if (settings == nullptr || GetHandleSize(settings) < 20 ||
        LoadBE32(reinterpret_cast<const UInt8*>(*settings) + 16) != FourCC("sean"))
        return kErrNone;
    if (UsesFields(g)) {
        UInt8 v = 0;
        // A field count other than 1 or 2 leaves the caller's value. For the order, 2 means bottom
        // field first and every other value top first.
        if (ReadByte(settings, FourCC("fiel"), &v) && (v == 1 || v == 2)) *fieldCount = v;
        if (ReadByte(settings, FourCC("fdom"), &v)) *topFirst = v == 2 ? 0 : 1;
    }
    if (UsesRTPJ(g)) {
        UInt8 v = 0;
        // Modes 0, 1 and 2 are kept; a larger value turns the mode off.
        if (ReadByte(settings, FourCC("rtpj"), &v)) *rtpjMode = v <= 2 ? v : 0;
    }
    if (!storeData) return kErrNone;
    bool iccThere = false, exifThere = false, jpqtThere = false;
    Handle icc = nullptr, exif = nullptr, jpqt = nullptr;
    VYStatus err = ReadData(settings, FourCC("iccp"), &iccThere, &icc);
    if (err == kErrNone) err = ReadData(settings, FourCC("exdi"), &exifThere, &exif);
    if (err == kErrNone) err = ReadData(settings, FourCC("jpqt"), &jpqtThere, &jpqt);
    // 'jpqt' data is checked whole before anything is kept.
    if (err == kErrNone && jpqt != nullptr)
        err = WalkSegments(g, reinterpret_cast<const UInt8*>(*jpqt), GetHandleSize(jpqt), false);
    // The new handles are still local here, so a failure frees them and the instance keeps its
    // earlier data.
    if (err != kErrNone) {
        DisposeHandle(icc);
        DisposeHandle(exif);
        DisposeHandle(jpqt);
        return err;
    }
    // From here the instance owns the handles. An atom that is there but empty replaces the stored
    // data with null.
    if (iccThere) Replace(&g->enc.iccProfile, icc);
    if (exifThere) Replace(&g->enc.exifData, exif);
    if (jpqtThere) Replace(&g->enc.jpqtData, jpqt);
    return kErrNone;
}

VYStatus JPEG_CSetSettings(JPEGDGlobals* g, Handle settings) {
    // The values go through locals, so a container that fails leaves the instance's count, order
    // and mode unchanged.
    UInt8 count = g->enc.fieldCount, top = g->enc.topFieldFirst, mode = g->enc.rtpjMode;
    if (VYStatus err = extractSettings(g, settings, &count, &top, &mode, true)) return err;
    g->enc.fieldCount = count;
    g->enc.topFieldFirst = top;
    g->enc.rtpjMode = mode;
    // The stored data is applied on every call, also when this container had no 'jpqt' atom and
    // the data came from an earlier one.
    if (Handle jpqt = g->enc.jpqtData)
        return JPEGDefineQuantTablesFromSegments(g, reinterpret_cast<const UInt8*>(*jpqt),
                                                 GetHandleSize(jpqt));
    return kErrNone;
}

VYStatus JPEG_CGetSettings(JPEGDGlobals* g, Handle settings) {
    if (settings == nullptr) return kErrParam;
    VYAtomContainer container = nullptr;
    VYStatus err = VYNewAtomContainer(&container);
    // After the first error, a failed container creation included, each further insert does
    // nothing, so the calls below need no checks.
    auto insert = [&](OSType type, const void* data, Size size) {
        if (err == kErrNone)
            err = VYInsertChild(container, kParentAtomIsContainer, type, 1, 0, static_cast<int32_t>(size),
                                const_cast<void*>(data), nullptr);
    };
    if (UsesFields(g)) {
        // The order is written as 1 or 2, the values extractSettings reads back as top and bottom
        // first.
        const UInt8 count = g->enc.fieldCount, order = g->enc.topFieldFirst ? 1 : 2;
        insert(FourCC("fiel"), &count, 1);
        insert(FourCC("fdom"), &order, 1);
    }
    if (UsesRTPJ(g)) insert(FourCC("rtpj"), &g->enc.rtpjMode, 1);
    for (const auto& [type, h] :
         {std::pair{FourCC("iccp"), g->enc.iccProfile}, std::pair{FourCC("jpqt"), g->enc.jpqtData}}) {
        if (h != nullptr && err == kErrNone) err = InsertHandleSetting(container, type, h);
    }
    return HandOverSettings(container, settings, err);
}

VYStatus JPEG_CGetSettingsAsText(JPEGDGlobals* g, Handle* text) {
    if (text == nullptr) return kErrParam;
    *text = nullptr;
    Handle h = NewHandle(0);
    if (h == nullptr) return MemErrorOr(kErrMemFull);
    // The current resource file is saved before the component's own is opened. The code up to
    // UseResFile has no early return, so the restore is reached on errors too.
    const SInt16 saved = CurResFile();
    const SInt16 file = OpenComponentResFile(g->self);
    VYStatus err = kErrNone;
    Str255 line{}, insert{};
    if (g->codecSubtype == kMJPA || g->codecSubtype == FourCC("mjpb")) {
        // A string built by hand, its length byte 1 and then the digit; this holds for counts of
        // one digit.
        unsigned char count[2] = {1, static_cast<unsigned char>('0' + g->enc.fieldCount)};
        err = GetComponentIndString(g->self, line, kJPEGSettingsStrings, 1);
        if (err == kErrNone) err = AppendLine(line, count, h);
        if (err == kErrNone && g->enc.fieldCount == 2) {
            err = GetComponentIndString(g->self, line, kJPEGSettingsStrings, 2);
            if (err == kErrNone)
                err = GetComponentIndString(g->self, insert, kJPEGSettingsStrings,
                                            g->enc.topFieldFirst ? 3 : 4);
            if (err == kErrNone) err = AppendLine(line, insert, h);
        }
    }
    if (err == kErrNone && UsesRTPJ(g) && g->enc.rtpjMode != 0) {
        // Mode 1 takes string 5 and mode 2 string 6; mode 0 adds no line.
        err = GetComponentIndString(g->self, line, kJPEGSettingsStrings,
                                    static_cast<SInt16>(4 + g->enc.rtpjMode));
        if (err == kErrNone) err = AppendLine(line, nullptr, h);
    }
    if (file != kResFileNotOpened) CloseComponentResFile(file);
    UseResFile(saved);
    // Text gathered before an error is dropped, and *text stays null.
    if (err != kErrNone) {
        DisposeHandle(h);
        return err;
    }
    *text = h;
    return kErrNone;
}
