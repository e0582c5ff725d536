// Compound files for the tool: the storage tree and stream bytes through the FlashPix reader's classes.
#include "bundle/compound_files.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <utility>

#include "codecs/image/flashpix/compound_file.h"
#include "codecs/image/flashpix/fpx_image_object.h"
#include "codecs/image/flashpix/fpx_property_set.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

struct RootDeleter {
    void operator()(TMS_OLEStorage* s) const { delete s; }
};
using RootPtr = std::unique_ptr<TMS_OLEStorage, RootDeleter>;

// Opens the root storage over the caller's bytes, and every entry point below goes through here
// first. The root pointer is set only when the open succeeds, so callers can return on a non-zero
// status without releasing anything themselves.
VYStatus OpenRoot(const uint8_t* bytes, size_t size, RootPtr* root, std::string* why) {
    // The spooler takes a 32-bit length, so a size of 4294967296 would be cast to 0. A size of
    // 4294967295 still passes.
    if (size > 0xFFFFFFFFu) {
        *why = "the file is larger than 4 GB";
        return kErrParam;
    }
    // The memory spooler only reads the buffer.
    TBasicSpooler* spooler = new (std::nothrow)
        TImdcSpooler(reinterpret_cast<Ptr>(const_cast<uint8_t*>(bytes)), static_cast<UInt32>(size), 10240,
                     ICMDataProcRecord{nullptr, 0});
    if (!spooler) return kErrMemFull;
    TMS_OLEStorage* storage = nullptr;
    VYStatus err = OpenRootOLEStorageBySpooler(&spooler, &storage);
    if (err) {
        *why = "not a compound file the reader can open";
        return err;
    }
    root->reset(storage);
    return kErrNone;
}

// Flattens a directory entry into the listing's own item. The path is supplied by the caller
// because an entry knows its own name but not the storages above it.
void StoreItem(const _FPXDirEntry& e, const std::string& path, VistrelStorageItem* item) {
    item->path = path;
    item->type = e.type;
    // A storage is listed with size 0 whatever its entry holds, so a size in the listing is a
    // count of stream bytes.
    item->size = e.type == kVYCFTypeStorage ? 0 : e.size;
    // The first three CLSID fields are written little-endian and the last eight bytes as they
    // stand. VistrelFormatCLSID reads the 16 bytes back in this same layout, so the two must
    // change together.
    StoreLE32(item->clsid, e.clsid.data1);
    StoreLE16(item->clsid + 4, e.clsid.data2);
    StoreLE16(item->clsid + 6, e.clsid.data3);
    std::copy(e.clsid.data4, e.clsid.data4 + 8, item->clsid + 8);
    // The widening cast has to come before the shift, since shifting a 32-bit value by 32 is
    // undefined. High word 1 and low word 2 give 4294967298.
    item->ctime = static_cast<uint64_t>(e.createTime.dwHighDateTime) << 32 | e.createTime.dwLowDateTime;
    item->mtime = static_cast<uint64_t>(e.modifyTime.dwHighDateTime) << 32 | e.modifyTime.dwLowDateTime;
}

// The entries of one storage's sibling tree, each at most once.
std::vector<_FPXDirEntry> Children(TMS_OLEHeader* header, UInt32 child) {
    std::vector<_FPXDirEntry> out;
    std::vector<UInt32> pending{child};
    std::unordered_set<UInt32> seen;
    while (!pending.empty()) {
        const UInt32 sid = pending.back();
        pending.pop_back();
        // kVYCFNoStream marks an absent link and ends that branch. The seen set ends the walk when
        // damaged sibling links lead back to an entry already taken; without it a loop would run
        // forever.
        if (sid == kVYCFNoStream || !seen.insert(sid).second) continue;
        _FPXDirEntry e;
        header->GetDirEntry(e, sid);
        out.push_back(e);
        pending.push_back(e.rightSibling);
        pending.push_back(e.leftSibling);
    }
    // Sorting makes the listing independent of the tree's shape. The comparison is by byte, not by
    // natural order: "Item10" comes before "Item2", and "B" before "a".
    std::sort(out.begin(), out.end(),
              [](const _FPXDirEntry& a, const _FPXDirEntry& b) { return std::string(a.name) < std::string(b.name); });
    return out;
}

// Storages nest at most this deep in the listing.
constexpr int kMaxDepth = 64;

// Each sibling tree is listed once: a damaged file whose storages share a child tree, or contain
// themselves, lists it under the first storage that names it, so the listing stays as long as the directory.
VYStatus ListStorage(TMS_OLEStorage* storage, const std::string& prefix, int depth,
                     std::unordered_set<UInt32>* listed, std::vector<VistrelStorageItem>* items, std::string* why) {
    // The key is the ID of the top entry of the child tree, not of the storage. Empty storages
    // share the kVYCFNoStream key, so the second one returns here, which loses nothing because it
    // has no children.
    if (!listed->insert(storage->GetEntry().child).second) return kErrNone;
    std::vector<_FPXDirEntry> children;
    try {
        // Directory reads report failure by raising, while the rest of this code passes status
        // values, so the exception is turned into a status here.
        children = Children(storage->GetHeader(), storage->GetEntry().child);
    } catch (const TMSRaised& r) {
        *why = "the directory below " + (prefix.empty() ? std::string("the root") : prefix) + " cannot be read";
        return r.status;
    }
    for (const _FPXDirEntry& e : children) {
        // Children of the root get no leading slash: "A" at the root, then "A/B" below it.
        // SplitPath takes such a path apart again when a stream is read.
        const std::string path = prefix.empty() ? std::string(e.name) : prefix + "/" + e.name;
        VistrelStorageItem item;
        StoreItem(e, path, &item);
        items->push_back(item);
        // The depth test comes after the item is stored, so a storage at the limit is still listed
        // and just its contents are left out. With the root's children at depth 0, storages at
        // depth 64 are not opened.
        if (e.type != kVYCFTypeStorage || depth >= kMaxDepth) continue;
        TMS_OLEStorage* sub = nullptr;
        VYStatus err = storage->OpenStorage(e.name, nullptr, storage->GetMode(), nullptr, 0, &sub);
        if (err != kErrNone) {
            *why = "the storage " + path + " cannot be opened";
            // The name was just read from this directory, so "not there" means the file
            // contradicts itself and is reported as a bad file. VistrelReadCompoundStream maps the
            // same status to "not found", because there the name comes from the caller.
            return err == kVYStorageNotThere ? kVYFPXErrBadFile : err;
        }
        // Held until the recursive call returns, so one storage per level of the current path is
        // open at a time.
        std::unique_ptr<TMS_OLEStorage> held(sub);
        if (VYStatus e2 = ListStorage(sub, path, depth + 1, listed, items, why)) return e2;
    }
    return kErrNone;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b" just as "a/b" does, and "" or "/" gives
// no parts, which callers must check before using back().
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t from = 0;
    // The bound is inclusive so that an empty path gets one harmless pass. For "a/b", from goes 0,
    // 2, 4 and the loop stops at 4, past the size of 3.
    while (from <= path.size()) {
        size_t to = path.find('/', from);
        if (to == std::string::npos) to = path.size();
        if (to > from) parts.push_back(path.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

}  // namespace

// The first item is the root, with an empty path. A failure below the root still leaves the root
// and whatever was listed before it in items, so the status has to be checked before the list is
// taken as complete.
VYStatus VistrelListCompoundFile(const uint8_t* bytes, size_t size, std::vector<VistrelStorageItem>* items,
                                 std::string* why) {
    items->clear();
    RootPtr root;
    if (VYStatus err = OpenRoot(bytes, size, &root, why)) return err;
    VistrelStorageItem item;
    StoreItem(root->GetEntry(), "", &item);
    items->push_back(item);
    std::unordered_set<UInt32> listed;
    return ListStorage(root.get(), "", 0, &listed, items, why);
}

// Opens each storage named by the leading parts, then the last part as a stream. The output is
// cleared at the start and again on a failed read, so an error never leaves partial bytes in it.
VYStatus VistrelReadCompoundStream(const uint8_t* bytes, size_t size, const std::string& path,
                                   std::vector<uint8_t>* out, std::string* why) {
    out->clear();
    const std::vector<std::string> parts = SplitPath(path);
    if (parts.empty()) {
        *why = "no stream named";
        return kErrParam;
    }
    RootPtr root;
    if (VYStatus err = OpenRoot(bytes, size, &root, why)) return err;
    TMS_OLEStorage* at = root.get();
    // Keeps every storage on the path open while a deeper one is in use. Growing the vector moves
    // the owning pointers but not the storages, so the raw pointer in at stays valid. Being
    // declared after root, the vector is destroyed before it.
    std::vector<std::unique_ptr<TMS_OLEStorage>> held;
    // Stops one short of the end: for "a/b/c" it opens "a" and "b" and leaves "c" for OpenStream.
    // A one-part path skips the loop and reads from the root.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        TMS_OLEStorage* sub = nullptr;
        VYStatus err = at->OpenStorage(parts[i].c_str(), nullptr, at->GetMode(), nullptr, 0, &sub);
        if (err != kErrNone) {
            *why = "no storage " + parts[i];
            return err == kVYStorageNotThere ? kVYStorageErrFileNotFound : err;
        }
        held.emplace_back(sub);
        at = sub;
    }
    TMS_OLEStream* stream = nullptr;
    if (VYStatus err = at->OpenStream(parts.back().c_str(), nullptr, 0, 0, &stream)) {
        *why = "no stream " + parts.back();
        return err;
    }
    std::unique_ptr<TMS_OLEStream> s(stream);
    UInt32 length = 0;
    s->GetLengthInBytes(&length);
    // No stream holds more bytes than the file: a size above it is damage, not an allocation to make.
    if (length > size) {
        *why = "the stream " + path + " claims more bytes than the file holds";
        return kVYFPXErrBadFile;
    }
    out->resize(length);
    UInt32 got = 0;
    VYStatus err = s->Read(out->data(), length, &got);
    if (err == kErrNone && got != length) err = kVYFPXErrBadFile;  // the chain ended before the size
    if (err != kErrNone) {
        // The buffer was sized before the read, so after a short read its tail would be zeros that
        // look like data.
        out->clear();
        *why = "the stream " + path + " cannot be read whole";
        return err == kVYStorageNotThere ? kVYFPXErrBadFile : err;
    }
    return kErrNone;
}

// Returns an empty string for an all-zero ID, so a caller can tell "no class" without comparing
// text. The first three fields are little-endian: bytes 00 to 0F in order give
// 03020100-0504-0706-0809-0A0B0C0D0E0F.
std::string VistrelFormatCLSID(const uint8_t c[16]) {
    if (std::all_of(c, c + 16, [](uint8_t b) { return b == 0; })) return "";
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", LoadLE32(c),
                  LoadLE16(c + 4), LoadLE16(c + 6), c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15]);
    return text;
}

// Names the statuses special to the compound file and FlashPix readers and leaves the rest to
// StatusName.
const char* VistrelCompoundStatusName(VYStatus status) {
    switch (status) {
        case kVYFPXErrBadFile: return "not a compound file, or a damaged one";
        case kVYFPXErrMissing: return "a sector size the reader does not serve";
        case kVYFPXErrNoData: return "the data ends before the bytes asked for";
        case kVYStorageErrFileNotFound: return "no such stream or storage";
        case kVYStorageErrNoMemory: return "no memory for the stream";
        case kVYStorageErrNullPointer: return "a null pointer";
        case kVYStorageErrNotAStream: return "not a stream";
        case kVYStorageErrBadSector: return "a sector past the allocation table";
        case kVYStorageErrDivisionGuard: return "a sector size that leaves no room";
        default: return StatusName(status);
    }
}

// ---- Property sets ----

namespace {

std::string Hex(const UInt8* p, UInt32 n) {
    std::string s;
    char b[4];
    for (UInt32 i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

std::string Quote(const std::string& s, bool json) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, json ? "\\u%04x" : "\\x%02X", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Wide(const UInt16* s, bool json) {
    std::string out = "\"";
    for (size_t i = 0; s && s[i]; ++i) {
        const UInt16 u = s[i];
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", u);
            out += b;
        }
    }
    (void)json;
    return out + "\"";
}

std::string Bytes(const UInt8* p, UInt32 n, bool json) {
    // At most 16 bytes are shown, so a large blob stays on one line. The full size is printed
    // beside them.
    const std::string first = Hex(p, n < 16 ? n : 16);
    if (json) return "{\"size\": " + std::to_string(n) + ", \"first\": \"" + first + "\"}";
    return std::to_string(n) + " bytes " + first;
}

// Returns the ID with its quotes, ready for JSON. It goes through the stored byte layout to share
// VistrelFormatCLSID, then replaces that function's empty answer with zeros, because here a null
// ID must still be printed.
std::string Guid(const GUID& g) {
    UInt8 stored[16];
    StoreLE32(stored, g.data1);
    StoreLE16(stored + 4, g.data2);
    StoreLE16(stored + 6, g.data3);
    std::copy(g.data4, g.data4 + 8, stored + 8);
    std::string s = VistrelFormatCLSID(stored);
    if (s.empty()) s = "00000000-0000-0000-0000-000000000000";
    std::string quoted;
    quoted.reserve(s.size() + 2);
    quoted += '"';
    quoted += s;
    quoted += '"';
    return quoted;
}

std::string Number(double v) {
    char b[40];
    // Nine significant digits tell any two floats apart, so a float 0.1 shows as 0.100000001.
    // Doubles are rounded to the same length.
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

std::string Value(const tagVARIANT& v, bool json, int depth);

// Formats item i of a vector whose type bit has been removed. Numbers, GUIDs and variants lie
// inline in the array, while strings, blobs and clipboard data are arrays of pointers, hence the
// extra indirection in those cases.
std::string Element(UInt16 t, const void* base, UInt32 i, bool json, int depth) {
    switch (t) {
        case kVY_VT_I2: return std::to_string(static_cast<const SInt16*>(base)[i]);
        case kVY_VT_UI2: case kVY_VT_BOOL: return std::to_string(static_cast<const UInt16*>(base)[i]);
        case kVY_VT_I4: case kVY_VT_ERROR: return std::to_string(static_cast<const SInt32*>(base)[i]);
        case kVY_VT_UI4: return std::to_string(static_cast<const UInt32*>(base)[i]);
        case kVY_VT_R4: return Number(static_cast<const float*>(base)[i]);
        case kVY_VT_R8: return Number(static_cast<const double*>(base)[i]);
        case kVY_VT_I1: case kVY_VT_UI1: return std::to_string(static_cast<const UInt8*>(base)[i]);
        case kVY_VT_LPSTR: {
            const char* s = static_cast<char* const*>(base)[i];
            return Quote(s ? s : "", json);
        }
        case kVY_VT_BSTR: case kVY_VT_LPWSTR: return Wide(static_cast<UInt16* const*>(base)[i], json);
        case kVY_VT_BLOB: {
            const BLOB* b = static_cast<BLOB* const*>(base)[i];
            return b ? Bytes(b->pBlobData, b->cbSize, json) : "null";
        }
        case kVY_VT_CF: {
            const tagCLIPDATA* c = static_cast<tagCLIPDATA* const*>(base)[i];
            return c ? Bytes(c->pClipData, c->cbSize, json) : "null";
        }
        case kVY_VT_CLSID: return Guid(static_cast<const GUID*>(base)[i]);
        case kVY_VT_VARIANT: {
            const tagVARIANT& e = static_cast<const tagVARIANT*>(base)[i];
            // This closes the recursion between Value and Element. The depth grows here alone,
            // which is what the limit in Value counts.
            const std::string inner = Value(e, json, depth + 1);
            return json ? "{\"type\": " + std::to_string(e.vt) + ", \"value\": " + inner + "}"
                        : "(" + std::to_string(e.vt) + ") " + inner;
        }
        default: return "null";
    }
}

// Formats one variant for either output. A type with no case prints as null, and since callers
// print the type number beside the value, an unsupported type can still be told from the dump.
std::string Value(const tagVARIANT& v, bool json, int depth) {
    const UInt16 t = v.vt;
    if (t & kVY_VT_VECTOR) {
        const VECTOR* vec = v.pvec;
        std::string s = "[";
        // The depth test bounds the recursion for variants that hold vectors of variants: at depth
        // 16 a vector prints as "[]". A missing vector or element array prints the same way.
        for (UInt32 i = 0; vec && vec->prgb && i < vec->cElements && depth < 16; ++i) {
            if (i) s += ", ";
            s += Element(static_cast<UInt16>(t & ~kVY_VT_VECTOR), vec->prgb, i, json, depth);
        }
        return s + "]";
    }
    switch (t) {
        case kVY_VT_I2: return std::to_string(v.iVal);
        case kVY_VT_UI2: case kVY_VT_BOOL: case kVY_VT_I1: case kVY_VT_UI1:
            // Booleans are printed as their stored 16-bit number, so a true value stored as 0xFFFF
            // shows as 65535, not as a word.
            return std::to_string(static_cast<UInt16>(v.iVal));
        case kVY_VT_I4: case kVY_VT_ERROR: return std::to_string(v.lVal);
        case kVY_VT_UI4: return std::to_string(static_cast<UInt32>(v.lVal));
        case kVY_VT_R4: return Number(v.fltVal);
        case kVY_VT_R8: case kVY_VT_DATE: return Number(v.dblVal);
        case kVY_VT_CY: case 20: case 21: case 22: case 23: case kVY_VT_FILETIME: {
            UInt64 x = 0;
            // The eight bytes are copied out and shown as one unsigned integer, with no currency
            // scaling or conversion to a calendar date.
            std::memcpy(&x, v.bytes, 8);
            return std::to_string(x);
        }
        case kVY_VT_LPSTR: case 66: case 67: case 68: case 69: case 70: return Quote(v.pszVal ? v.pszVal : "", json);
        case kVY_VT_BSTR: case kVY_VT_LPWSTR: return Wide(v.pwszVal, json);
        case kVY_VT_BLOB: return v.pblob ? Bytes(v.pblob->pBlobData, v.pblob->cbSize, json) : "null";
        case kVY_VT_CF: return v.pclipdata ? Bytes(v.pclipdata->pClipData, v.pclipdata->cbSize, json) : "null";
        case kVY_VT_CLSID: return v.puuid ? Guid(*v.puuid) : "null";
        default: return "null";
    }
}

}  // namespace

// Finds the stream the way VistrelReadCompoundStream does, then prints one record per property in
// table order. Since dump is built up as the walk goes, it is empty after any of the error
// returns.
VYStatus VistrelDumpPropertySet(const uint8_t* bytes, size_t size, const std::string& path, bool json,
                                std::string* dump, std::string* why) {
    dump->clear();
    const std::vector<std::string> parts = SplitPath(path);
    if (parts.empty()) {
        *why = "no property set named";
        return kErrParam;
    }
    RootPtr root;
    if (VYStatus err = OpenRoot(bytes, size, &root, why)) return err;
    TMS_OLEStorage* at = root.get();
    std::vector<std::unique_ptr<TMS_OLEStorage>> held;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        TMS_OLEStorage* sub = nullptr;
        VYStatus err = at->OpenStorage(parts[i].c_str(), nullptr, at->GetMode(), nullptr, 0, &sub);
        if (err != kErrNone) {
            *why = "no storage " + parts[i];
            return err == kVYStorageNotThere ? kVYStorageErrFileNotFound : err;
        }
        held.emplace_back(sub);
        at = sub;
    }
    TMS_OLEStream* stream = nullptr;
    if (VYStatus err = at->OpenStream(parts.back().c_str(), nullptr, 0, 0, &stream)) {
        *why = "no stream " + parts.back();
        return err;
    }
    TFPX_OLEPropertySet set(stream);
    if (!set.Init()) {
        *why = "the stream " + path + " is not a property set the reader can read";
        return kVYFPXErrBadFile;
    }
    // Guid supplies the quotes that JSON needs. The text form cuts off the first and last
    // character, leaving 36 of the 38.
    const std::string format = Guid(set.GetFormatID());
    *dump = json ? "{\"format\": " + format + ", \"properties\": [" : "format " + format.substr(1, format.size() - 2) + "\n";
    bool first = true;
    std::unordered_set<UInt32> seen;
    for (const TFPX_OLEPropertySet::Entry& e : set.GetTable()) {
        if (!seen.insert(e.id).second) continue;  // the set answers the first entry of an ID
        TFPX_OLEProperty* p = nullptr;
        // A property the reader cannot produce is left out and the dump goes on. Its ID is already
        // marked as seen, so a later entry with the same ID is not tried instead.
        if (!set.GetProperty(e.id, &p)) continue;
        std::unique_ptr<TFPX_OLEProperty> owned(p);
        char id[16];
        std::snprintf(id, sizeof id, "0x%08X", e.id);
        const std::string value = Value(std::as_const(*p).GetVariant(), json, 0);
        if (json) {
            *dump += std::string(first ? "\n" : ",\n") + "  {\"id\": " + std::to_string(e.id) + ", \"type\": " +
                     std::to_string(p->GetPropType()) + ", \"size\": " + std::to_string(p->GetPropSize()) +
                     ", \"value\": " + value + "}";
        } else {
            *dump += std::string(id) + "  " + std::to_string(p->GetPropType()) + "  " +
                     std::to_string(p->GetPropSize()) + "  " + value + "\n";
        }
        // Cleared only after a record is written, not at the top of the loop, so entries skipped
        // at the start cannot leave a stray comma in the JSON.
        first = false;
    }
    if (json) *dump += "\n]}\n";
    return kErrNone;
}

namespace {

constexpr const char* kFlashPixImage = "Data Object Store 000001";

// Small codes print as numbers, larger ones as four characters taken from the high byte down:
// 0x52474220 gives 'RGB ' with its trailing space.
std::string ColourName(OSType code) {
    if (code < 256) return std::to_string(code);
    std::string s = "'";
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((code >> shift) & 0xFF);
    return s + "'";
}

std::string ColourText(const FPXColorDescription& c, bool json) {
    char buffer[160];
    if (json) {
        std::snprintf(buffer, sizeof buffer, "{\"type\": \"%s\", \"depth\": %d, \"alpha\": %d}",
                      ColourName(c.colorType).c_str(), c.depth, c.hasAlpha);
    } else {
        std::snprintf(buffer, sizeof buffer, "colour %s, depth %d, alpha %d", ColourName(c.colorType).c_str(), c.depth,
                      c.hasAlpha);
    }
    return buffer;
}

// Holds the chain needed to use an image. Member order matters: members are destroyed in reverse,
// so the image goes before the storage object it was built on. Open must return kErrNone before
// image is used.
struct OpenedImage {
    RootPtr root;
    std::unique_ptr<TFPX_OLEStorage> storage;
    std::unique_ptr<TImageObject> image;
    VYStatus Open(const uint8_t* bytes, size_t size, std::string* why) {
        if (VYStatus err = OpenRoot(bytes, size, &root, why)) return err;
        // The raw root pointer passes to the new storage object, and root is empty from here on,
        // so its deleter no longer runs for this storage.
        storage = std::make_unique<TFPX_OLEStorage>(root.release());
        image = std::make_unique<TImageObject>(storage.get(), kFlashPixImage);
        // A constructor cannot return a status, so the image keeps one that has to be read before
        // any other call on it.
        if (VYStatus err = image->GetConstructorFlag()) {
            *why = std::string("no FlashPix image object '") + kFlashPixImage + "' the reader can open";
            return err;
        }
        return kErrNone;
    }
};

}  // namespace

// Prints a summary of the image and then one record per resolution. Trouble with a single
// resolution is written into its record and does not fail the call; only a failed open does.
VYStatus VistrelDescribeFlashPixImage(const uint8_t* bytes, size_t size, bool json, std::string* text,
                                      std::string* why) {
    OpenedImage o;
    if (VYStatus err = o.Open(bytes, size, why)) return err;
    UInt32 n = 0, w = 0, h = 0, unit = 0;
    float dw = 0, dh = 0;
    FPXColorDescription colour{};
    o.image->GetOverView(&n, &w, &h, &dw, &dh, &unit, &colour);
    char line[256];
    if (json) {
        std::snprintf(line, sizeof line,
                      "{\"width\": %u, \"height\": %u, \"resolutions\": %u, \"colour\": %s, \"display\": "
                      "{\"width\": %g, \"height\": %g, \"unit\": %u}, \"image_info\": %s, \"levels\": [",
                      w, h, n, ColourText(colour, true).c_str(), dw, dh, unit, o.image->ImageInfo_Exist() ? "true" : "false");
    } else {
        std::snprintf(line, sizeof line, "image: %u x %u, %u resolutions, %s\ndisplay: %g x %g, unit %u\nimage info: %s\n",
                      w, h, n, ColourText(colour, false).c_str(), dw, dh, unit,
                      o.image->ImageInfo_Exist() ? "present" : "absent");
    }
    *text = line;
    // The record count is capped at 256 so that a damaged resolution count cannot drive an endless
    // listing. The summary still prints the count as read, so the two can differ.
    for (UInt32 i = 0; i < n && i < 256; ++i) {
        SubImageResDesp d{};
        const VYStatus err = o.image->GetSubImageResDesp(i, &d);
        std::string tiles = json ? "null" : "not stored";
        if (err == kErrNone) {
            TSubImageObject sub(o.image->GetStorage(), static_cast<long>(i), d);
            // The tile table is read only after both calls return 0. Otherwise the preset "null"
            // or "not stored" stands for this resolution.
            if (sub.GetConstructorFlag() == 0 && sub.InitlizeTileMessageSet() == 0) {
                UInt32 counts[3] = {0, 0, 0}, other = 0;
                for (const FPXTileEntry& e : sub.GetTileTable()) {
                    // The compression value is the index into the counters, in the order they are
                    // printed: 0 uncompressed, 1 single colour, 2 JPEG. The test keeps a larger
                    // value from writing past the array.
                    if (e.compression < 3)
                        ++counts[e.compression];
                    else
                        ++other;
                }
                std::snprintf(line, sizeof line,
                              json ? "{\"tiles\": %u, \"uncompressed\": %u, \"single_colour\": %u, \"jpeg\": %u, "
                                     "\"other\": %u}"
                                   : "tiles %u: uncompressed %u, single colour %u, JPEG %u, other %u",
                              sub.GetNumberOfTiles(), counts[0], counts[1], counts[2], other);
                tiles = line;
            }
        }
        if (json) {
            // The temporary string from ColourText lives until the end of this full statement, so
            // its c_str() is valid during the call. A failed description prints zero sizes and a
            // null colour, which keeps the record's shape the same.
            std::snprintf(line, sizeof line, "%s\n  {\"index\": %u, \"width\": %u, \"height\": %u, \"colour\": %s, "
                          "\"tile_table\": ", i ? "," : "", i, d.width, d.height,
                          err ? "null" : ColourText(d.colour, true).c_str());
            *text += line + tiles + "}";
        } else if (err) {
            std::snprintf(line, sizeof line, "resolution %u: no description (%d)\n", i, err);
            *text += line;
        } else {
            std::snprintf(line, sizeof line, "resolution %u: %u x %u, %s, ", i, d.width, d.height,
                          ColourText(d.colour, false).c_str());
            *text += line + tiles + "\n";
        }
    }
    if (json) *text += "\n]}\n";
    return kErrNone;
}

// Decodes one resolution into tightly packed rows. The pixel size is not returned, but a caller
// can get it as pixels->size() / (width * height). The three outputs are written only at the end,
// so a failure leaves them as they were.
VYStatus VistrelReadFlashPixResolution(const uint8_t* bytes, size_t size, uint32_t index, std::vector<uint8_t>* pixels,
                                       uint32_t* width, uint32_t* height, std::string* why) {
    OpenedImage o;
    if (VYStatus err = o.Open(bytes, size, why)) return err;
    SubImageResDesp d{};
    if (VYStatus err = o.image->GetSubImageResDesp(index, &d)) {
        *why = "no description of resolution " + std::to_string(index);
        return err;
    }
    // The upper limit keeps the later casts to SInt16 in range, as 16384 is itself a multiple of
    // 64 and below 32767. Zero sizes are refused because there would be no tile to read.
    if (d.width == 0 || d.height == 0 || d.width > 16384 || d.height > 16384) {
        *why = "a resolution of " + std::to_string(d.width) + " x " + std::to_string(d.height) + " pixels";
        return kVYFPXErrBadValue;
    }
    // A draw place of whole tiles, so that every tile is decoded in place.
    const UInt32 w64 = FPXShlb_ToMultiplyOf64Bigger(d.width), h64 = FPXShlb_ToMultiplyOf64Bigger(d.height);
    FPXDrawPlace dp{};
    dp.pixMap.pixelSize = 32;
    // Chooses the pixel layout from the resolution's colour. It has to run before dp.pixelSize is
    // used for the bytes per pixel, the buffer size and the row length.
    if (VYStatus err = SetDrawPlaceDepthAndPixFormat(d.colour, &dp)) {
        *why = "a colour the tile reader does not write";
        return err;
    }
    const int bpp = dp.pixelSize / 8;
    // The cast makes the product a size_t: 16384 x 16384 x 4 is 4294967296, which would wrap to 0
    // in 32 bits. The zero fill gives any pixel that no tile writes a defined value.
    std::vector<uint8_t> buffer(static_cast<size_t>(w64) * h64 * bpp, 0);
    PixMap pm = dp.pixMap;
    pm.baseAddr = reinterpret_cast<Ptr>(buffer.data());
    pm.rowBytes = static_cast<int32_t>(w64 * bpp);
    pm.pixelSize = dp.pixelSize;
    pm.bounds = Rect{0, 0, static_cast<SInt16>(h64), static_cast<SInt16>(w64)};
    // The row limit is tighter than the pixel limit above. At 4 bytes per pixel, 4032 columns take
    // 16128 bytes and pass, while 4096 take 16384 and are refused.
    if (pm.rowBytes > 0x3FFF) {
        *why = "rows wider than the draw place's 14-bit row bytes";
        return kVYFPXErrBadValue;
    }
    FPXShlb_UpdateDrawPlace(nullptr, pm, pm.bounds, &dp);
    SubImageResDesp* out = nullptr;
    // This rectangle counts tiles, not pixels, in the order top, left, bottom, right. A place 192
    // wide and 128 high gives {0, 0, 2, 3}.
    const Rect tiles{0, 0, static_cast<SInt16>(h64 / 64), static_cast<SInt16>(w64 / 64)};
    if (VYStatus err = o.image->ReadRectangle(&dp, &out, tiles, index, nullptr)) {
        *why = "reading the tiles of resolution " + std::to_string(index);
        return err;
    }
    pixels->clear();
    // Copies out the real picture and drops the padding on the right and at the bottom. With a
    // width of 100, a padded width of 128 and 4 bytes per pixel, 400 of each 512-byte row are
    // kept.
    for (UInt32 y = 0; y < d.height; ++y)
        pixels->insert(pixels->end(), buffer.begin() + static_cast<ptrdiff_t>(y) * pm.rowBytes,
                       buffer.begin() + static_cast<ptrdiff_t>(y) * pm.rowBytes + static_cast<ptrdiff_t>(d.width) * bpp);
    *width = d.width;
    *height = d.height;
    return kErrNone;
}
