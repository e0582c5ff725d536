/*
 * Answers lookups against the MIME preferences tree and hands each result back as a new handle or
 * container that the caller owns. The two importer searches reach the tree through Preferences,
 * which borrows the tree of a running build or loads the stored one. The string lists load the
 * preferences directly and walk copies of the records. Results are built in locals and stored
 * through the output pointers only on success, so a failed call that got past its argument check
 * leaves null there.
 */
#include "misc/pluginhelper/mime_lookups.h"

#include <algorithm>
#include <cstring>

#include "host/bedrock/text_utils.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace misc {

namespace {

// The working preferences during a build, else the stored ones (loaded here, disposed by Release).
struct Preferences {
    // When the build's tree is borrowed, loaded stays null, so the destructor does not dispose a
    // container that GetVYMIMEMappingPrefs is still filling. The error goes back to the caller,
    // which must not walk the container after a failure.
    VYStatus Load(VYPluginHelperStore* store, UInt32 flags) {
        if (store->workingPrefs) {
            container = store->workingPrefs;
            return kErrNone;
        }
        const VYStatus err = GetVYMIMEMappingPrefs(store, &loaded, true, flags);
        container = loaded;
        return err;
    }
    ~Preferences() { VYDisposeAtomContainer(loaded); }
    VYAtomContainer container = nullptr;
    VYAtomContainer loaded = nullptr;
};

// Appends one length-prefixed string and raises the big-endian count in the first two bytes.
// Adding "abc" to an empty list turns 00 00 into 00 01 03 61 62 63. The length has one byte, so
// longer text is cut to 255 bytes.
VYStatus AppendString(Handle list, const std::string& s) {
    const Size size = GetHandleSize(list);
    const size_t n = std::min<size_t>(s.size(), 255);
    if (VYStatus err = VYSetHandleSize(list, size + 1 + static_cast<Size>(n))) return err;
    // The handle is dereferenced only after the resize, because growing a handle can move its
    // block.
    auto* bytes = reinterpret_cast<uint8_t*>(*list);
    bytes[size] = static_cast<uint8_t>(n);
    std::memcpy(bytes + size + 1, s.data(), n);
    StoreBE16(bytes, static_cast<UInt16>(LoadBE16(bytes) + 1));
    return kErrNone;
}

// The lock covers both the parsing and the copy into bytes, since data points into the container
// itself. The record and the byte copy are the caller's own and outlast the unlock.
bool ReadAt(VYAtomContainer container, VYAtom atom, VYMIMERecord* rec, std::vector<uint8_t>* bytes = nullptr) {
    VYLockContainer(container);
    int32_t size = 0;
    Ptr data = nullptr;
    bool ok = VYGetAtomDataPtr(container, atom, &size, &data) == kErrNone && size >= 0 &&
              VYReadMIMERecord(data, static_cast<size_t>(size), rec);
    if (ok && bytes) bytes->assign(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size);
    VYUnlockContainer(container);
    return ok;
}

}  // namespace

// Takes the text after the last dot and stops at a space or once the result holds five characters
// with its dot. So "clip.mp4 copy" gives ".MP4" and "a.mpeg4" gives ".MPEG".
std::string VYMIMESearchExtension(const char* fileName) {
    std::string out = ".";
    const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
    if (!dot) return out;
    for (const char* p = dot + 1; *p && *p != ' ' && out.size() < 5; ++p)
        out.push_back(*p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p);
    return out;
}

// The lists run in step: MIME type n, counted from 1, is string 2n-1 of *types, its extension list
// is string 2n, and its description is string n of *descriptions. A record with two MIME types
// therefore adds four strings to one list and two to the other.
VYStatus GetVYMIMEMappingStrings(VYPluginHelperStore* store, Handle* types, Handle* descriptions, UInt32 flags) {
    if (!store || !types || !descriptions) return kErrParam;
    *types = *descriptions = nullptr;
    VYAtomContainer prefs = nullptr;
    if (VYStatus err = GetVYMIMEMappingPrefs(store, &prefs, true, flags)) return err;
    Handle t = NewHandleClear(2), d = NewHandleClear(2);
    VYStatus err = t && d ? kErrNone : kErrMemFull;
    // After a failed allocation the loop gets an empty list, so control falls through to the
    // shared clean-up.
    for (const VYMIMERecord& rec : err ? std::vector<VYMIMERecord>{} : VYMIMEListRecords(prefs)) {
        const bool takes = (rec.flags & kVYMIMEPluginEnabled) ||
                           ((flags & kVYMIMEListPluginDefaults) && (rec.flags & kVYMIMEDefaultPlugin));
        if (!takes) continue;
        for (const std::string& mime : rec.mimeTypes) {
            if (!err) err = AppendString(d, rec.Description());
            if (!err) err = AppendString(t, mime);
            if (!err) err = AppendString(t, rec.Extensions());
        }
    }
    VYDisposeAtomContainer(prefs);
    if (err) {
        DisposeHandle(t);
        DisposeHandle(d);
        return err;
    }
    *types = t;
    *descriptions = d;
    return kErrNone;
}

VYStatus FindPotentialImportersForMIMEType(VYPluginHelperStore* store, const char* fileName, const char* mimeType,
                                           VYAtomContainer* result) {
    if (!store || !result || !fileName) return kErrParam;
    *result = nullptr;
    VYAtomContainer found = nullptr;
    if (VYStatus err = VYNewAtomContainer(&found)) return err;
    const std::string extension = VYMIMESearchExtension(fileName);
    std::string mime = mimeType ? mimeType : "";
    // Stored MIME types have a one-byte length, so none is longer than 255 bytes.
    if (mime.size() > 255) mime.resize(255);
    Preferences prefs;
    VYStatus err = prefs.Load(store, 0);
    // This walks the atoms itself instead of using VYMIMEListRecords because each match needs the
    // record's atom and its raw bytes. A tree without groups ends the loop at once and gives an
    // empty container with no error.
    for (SInt16 g = 1; !err; ++g) {
        const VYAtom mima = VYFindChildByIndex(prefs.container, 0, kVYMIMEPrefsType, 1, nullptr);
        const VYAtom group = mima ? VYFindChildByIndex(prefs.container, mima, kVYMIMEGroupAtom, g, nullptr) : 0;
        if (!group) break;
        for (SInt16 i = 1; !err; ++i) {
            const VYAtom atom = VYFindChildByIndex(prefs.container, group, kVYMIMERecordAtom, i, nullptr);
            if (!atom) break;
            VYMIMERecord rec;
            std::vector<uint8_t> bytes;
            if (!ReadAt(prefs.container, atom, &rec, &bytes)) continue;
            const std::vector<std::string> elements = VYMIMEExtensionElements(rec.Extensions());
            const bool byExtension = std::any_of(elements.begin(), elements.end(),
                                                 [&](const std::string& e) { return VYMIMETextEqual(e, extension); });
            const bool byMIME = !mime.empty() && std::any_of(rec.mimeTypes.begin(), rec.mimeTypes.end(),
                                                             [&](const std::string& t) { return VYMIMETextEqual(t, mime); });
            // The record atom serves as the ID, so matches from different groups stay apart and
            // the caller can find the record in the preferences again.
            if (byExtension || byMIME)
                err = VYInsertChild(found, kParentAtomIsContainer, kVYMIMERecordAtom, atom, 0,
                                    static_cast<int32_t>(bytes.size()), bytes.data(), nullptr);
        }
    }
    if (err) {
        VYDisposeAtomContainer(found);
        return err;
    }
    *result = found;
    return kErrNone;
}

VYStatus FindPotentialImportersForVYMediaType(VYPluginHelperStore* store, const char* typeName, size_t length,
                                              VYAtomContainer* result) {
    if (!store || !result || !typeName) return kErrParam;
    *result = nullptr;
    VYAtomContainer found = nullptr;
    if (VYStatus err = VYNewAtomContainer(&found)) return err;
    Preferences prefs;
    VYStatus err = prefs.Load(store, 0);
    // IdenticalText takes 16-bit signed lengths, so the name length is capped at 0x7FFF before the
    // cast.
    const SInt16 nameLength = static_cast<SInt16>(std::min<size_t>(length, 0x7FFF));
    for (const VYMIMERecord& rec : err ? std::vector<VYMIMERecord>{} : VYMIMEListRecords(prefs.container)) {
        for (const std::string& synonym : rec.synonyms) {
            if (IdenticalText(synonym.data(), typeName, static_cast<SInt16>(synonym.size()), nameLength, nullptr) != 0)
                continue;
            const Component c = FindNextComponent(nullptr, &rec.importer);
            const VYAtomID id = static_cast<VYAtomID>(reinterpret_cast<uintptr_t>(c));
            // Two records can name the same importer; the search by ID keeps that component from
            // being added twice.
            if (c && !VYFindChildByID(found, kParentAtomIsContainer, FourCC("comp"), id, nullptr))
                err = VYInsertChild(found, kParentAtomIsContainer, FourCC("comp"), id, 0, 0, nullptr, nullptr);
            // One matching synonym settles the record. An insertion error also leaves through here
            // and is caught just below the inner loop.
            break;
        }
        if (err) break;
    }
    if (err) {
        VYDisposeAtomContainer(found);
        return err;
    }
    *result = found;
    return kErrNone;
}

}  // namespace misc
