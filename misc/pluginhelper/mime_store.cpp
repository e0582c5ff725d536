// The MIME preferences tree: reading and writing configuration records, the merges of the published
// resources, the application overrides, the full rescan and the stored preference.
#include "misc/pluginhelper/mime_store.h"

#include "misc/pluginhelper/mime_plist.h"

#include <algorithm>
#include <cstring>

#include "host/atoms/framework_preferences.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace misc {

namespace {

// A bounded reader over big-endian bytes; every read past the end fails and sticks.
class Reader {
public:
    // Null bytes count as size 0, so the first read fails instead of following the pointer.
    Reader(const void* bytes, size_t size) : base_(static_cast<const uint8_t*>(bytes)), size_(bytes ? size : 0) {}
    bool U32(UInt32* v) {
        // pos_ never passes size_, so the subtraction cannot wrap. Once ok_ is false each later
        // read fails too, which lets callers run several reads and test only the last.
        if (!ok_ || size_ - pos_ < 4) return ok_ = false;
        *v = LoadBE32(base_ + pos_);
        pos_ += 4;
        return true;
    }
    bool S32(SInt32* v) {
        UInt32 u = 0;
        if (!U32(&u)) return false;
        *v = static_cast<SInt32>(u);
        return true;
    }
    bool Bytes(void* out, size_t n) {
        if (!ok_ || size_ - pos_ < n) return ok_ = false;
        std::memcpy(out, base_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool PString(std::string* s) {
        if (!ok_ || pos_ >= size_) return ok_ = false;
        const size_t n = base_[pos_];
        // The length byte exists at this point, so taking it off the remaining size cannot wrap. A
        // length of 5 with 4 bytes left fails and leaves the string untouched.
        if (size_ - pos_ - 1 < n) return ok_ = false;
        s->assign(reinterpret_cast<const char*>(base_ + pos_ + 1), n);
        pos_ += 1 + n;
        return true;
    }
    // Filler up to the next multiple of 4 from the start (a pad may end exactly at the end).
    bool Pad() {
        // Rounds up to a multiple of 4: position 13 becomes 16, and 16 stays 16.
        const size_t to = (pos_ + 3) & ~size_t{3};
        if (!ok_ || to > size_) return ok_ = false;
        pos_ = to;
        return true;
    }
    bool AtEnd() const { return pos_ >= size_; }
    bool Ok() const { return ok_; }

private:
    const uint8_t* base_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

void PutU32(std::vector<uint8_t>& out, UInt32 v) {
    uint8_t b[4];
    StoreBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

// The length prefix is one byte, so text beyond 255 bytes is dropped rather than given a wrong
// length.
void PutPString(std::vector<uint8_t>& out, const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 255);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// Folds only a to z. Bytes outside ASCII compare exactly, whatever encoding the text has.
char FoldASCII(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads the fixed part (offsets 0-43) of a record or an 'mcfg' entry.
bool ReadFixed(Reader& r, VYMIMERecord* rec) {
    // The order of the reads is the layout: nine 32-bit words at offsets 0 to 35, then carried up
    // to offset 43. VYWriteMIMERecord puts out the same sequence, so a change here needs one
    // there.
    return r.U32(&rec->groupID) && r.U32(&rec->flags) && r.U32(&rec->fileType) && r.U32(&rec->fileCreator) &&
           r.U32(&rec->importer.componentType) && r.U32(&rec->importer.componentSubType) &&
           r.U32(&rec->importer.componentManufacturer) && r.U32(&rec->importer.componentFlags) &&
           r.U32(&rec->importer.componentFlagsMask) && r.Bytes(rec->carried, sizeof rec->carried);
}

// The atom's data as a pointer into the locked container; false for a non-leaf or missing atom.
struct LockedData {
    // The pointer from Get is good only while this object lives, so callers copy or parse the data
    // before the scope ends.
    explicit LockedData(VYAtomContainer c) : container(c) { VYLockContainer(c); }
    ~LockedData() { VYUnlockContainer(container); }
    bool Get(VYAtom atom, const void** data, size_t* size) const {
        int32_t n = 0;
        Ptr p = nullptr;
        if (VYGetAtomDataPtr(container, atom, &n, &p) != kErrNone || n < 0) return false;
        *data = p;
        *size = static_cast<size_t>(n);
        return true;
    }
    VYAtomContainer container;
};

// Replaces the atom's whole data, so the caller passes a complete record, normally one just read
// and altered.
VYStatus WriteRecordAtom(VYAtomContainer container, VYAtom atom, const VYMIMERecord& rec) {
    const std::vector<uint8_t> bytes = VYWriteMIMERecord(rec);
    return VYSetAtomData(container, atom, static_cast<int32_t>(bytes.size()), bytes.data());
}

// Gives 0 for a null container or one without the root atom. Callers ask again after edits instead
// of keeping the old atom.
VYAtom FindMima(VYAtomContainer container) {
    return container ? VYFindChildByIndex(container, kParentAtomIsContainer, kVYMIMEPrefsType, 1, nullptr) : 0;
}

// Leaves *value alone on failure, so callers start it at 0. Data longer than four bytes is
// accepted and only its first word read.
bool ReadU32Atom(VYAtomContainer container, VYAtom atom, UInt32* value) {
    LockedData lock(container);
    const void* data = nullptr;
    size_t size = 0;
    if (!lock.Get(atom, &data, &size) || size < 4) return false;
    *value = LoadBE32(data);
    return true;
}

// Uses the importer's type, subtype and manufacturer but not the record's own flags and mask.
// Flags of 0 with this one bit in the mask ask for a component that has the bit clear.
bool ImporterPresent(const ComponentDescription& importer) {
    const ComponentDescription looking{importer.componentType, importer.componentSubType,
                                       importer.componentManufacturer, 0, kVYMIMEDefaultPlugin};
    return FindNextComponent(nullptr, &looking) != nullptr;
}

// Component flags and mask are left out, so an importer whose published flags changed still finds
// its stored record.
bool SameImporter(const VYMIMERecord& a, const VYMIMERecord& b) {
    return a.importer.componentType == b.importer.componentType &&
           a.importer.componentSubType == b.importer.componentSubType &&
           a.importer.componentManufacturer == b.importer.componentManufacturer;
}

bool ListsMIMEType(const VYMIMERecord& rec, const std::string& type) {
    return std::any_of(rec.mimeTypes.begin(), rec.mimeTypes.end(),
                       [&](const std::string& t) { return VYMIMETextEqual(t, type); });
}

// Order and ASCII case do not count. {video/mpeg, video/x-mpeg} against {VIDEO/X-MPEG, video/mpeg}
// is no difference, while a list of another length is.
bool MIMEListsDiffer(const VYMIMERecord& stored, const VYMIMERecord& fresh) {
    if (stored.mimeTypes.size() != fresh.mimeTypes.size()) return true;
    return std::any_of(stored.mimeTypes.begin(), stored.mimeTypes.end(),
                       [&](const std::string& t) { return !ListsMIMEType(fresh, t); });
}

// Clearing comes after setting, so a bit in both masks ends clear: value 1 with set 6 and clear 2
// gives 5. The flag atom is created when the tree has none.
VYStatus OrGlobalFlags(VYAtomContainer container, VYAtom mima, UInt32 set, UInt32 clear) {
    VYAtom flag = VYFindChildByIndex(container, mima, kVYMIMEFlagAtom, 1, nullptr);
    UInt32 value = 0;
    if (flag) ReadU32Atom(container, flag, &value);
    value = (value | set) & ~clear;
    uint8_t bytes[4];
    StoreBE32(bytes, value);
    if (flag) return VYSetAtomData(container, flag, 4, bytes);
    return VYInsertChild(container, mima, kVYMIMEFlagAtom, 1, 0, 4, bytes, nullptr);
}

// The handle's bytes as a new container; a stored preference that is not a well-formed container
// counts as absent.
VYAtomContainer ContainerFromHandle(Handle h) {
    // The handle stays with the caller, who disposes it right after; it is locked because its
    // bytes are passed by plain pointer.
    if (!h) return nullptr;
    VYAtomContainer c = nullptr;
    HLock(h);
    const VYStatus err = VYNewAtomContainerFromBytes(*h, static_cast<size_t>(GetHandleSize(h)), &c);
    HUnlock(h);
    return err == kErrNone ? c : nullptr;
}

// Copies the helper's own group or configuration resource into the tree. A store without a
// component instance has nowhere to read it from and reports kErrResNotFound. The handle is locked
// during the merge because the insertions allocate memory while the parser still points into it.
VYStatus MergeOwnResource(VYPluginHelperStore* store, OSType type, VYAtomContainer container) {
    Handle res = nullptr;
    if (!store->self) return kErrResNotFound;
    if (VYStatus err = GetComponentResource(store->self, type, kVYPluginHelperResourceID, &res)) return err;
    if (!res) return kErrResNotFound;
    HLock(res);
    const size_t size = static_cast<size_t>(GetHandleSize(res));
    const VYStatus err = type == kVYMIMEGroupAtom ? InsertMIMEGroupRSRCIntoPrefs(*res, size, container)
                                                 : InsertMIMEConfigRSRCIntoPrefs(*res, size, container);
    DisposeHandle(res);
    return err;
}

// The choices of the earlier preference: the listed MIME types become enabled in the first record
// listing each; the earlier preference is then removed (unless its list is 2 bytes or less).
VYStatus ApplyEarlierChoices(VYAtomContainer container) {
    Handle stored = nullptr;
    if (VYStatus err = GetVistrelPreference(kVYEarlierMIMEPrefsType, &stored)) return err;
    if (!stored) return kErrNone;
    VYAtomContainer earlier = ContainerFromHandle(stored);
    DisposeHandle(stored);
    // Stays true when the stored bytes are no container or hold no list, so such a preference is
    // removed as well.
    bool remove = true;
    if (earlier) {
        const VYAtom top = VYFindChildByID(earlier, kParentAtomIsContainer, kVYEarlierMIMEPrefsType, 1, nullptr);
        const VYAtom list = top ? VYFindChildByID(earlier, top, kVYEarlierMIMETypesAtom, 1, nullptr) : 0;
        std::vector<std::string> types;
        if (list) {
            LockedData lock(earlier);
            const void* data = nullptr;
            size_t size = 0;
            if (lock.Get(list, &data, &size)) {
                if (size <= 2) {
                    remove = false;
                } else {
                    const UInt16 count = LoadBE16(data);
                    Reader r(static_cast<const uint8_t*>(data) + 2, size - 2);
                    for (UInt16 i = 0; i < count; ++i) {
                        std::string s;
                        if (!r.PString(&s)) break;
                        // The strings come in pairs and only the first of each pair is a MIME
                        // type. With a count of 4, positions 0 and 2 are taken.
                        if (i % 2 == 0) types.push_back(s);
                    }
                }
            }
        }
        VYDisposeAtomContainer(earlier);
        for (const std::string& type : types) {
            // A fresh refcon per type keeps a match for one type from standing in for the next. A
            // type that no record lists is passed over.
            VYFindMIMETypeRefcon find;
            find.mimeType = type;
            CallForEachMediaConfigSetting(container, FindMIMETypeInPrefsContainerCB, &find);
            VYMIMERecord rec;
            if (!find.record || !VYReadMIMERecordAtom(container, find.record, &rec)) continue;
            // The two handling flags exclude each other, so turning on the plug-in turns off the
            // helper application.
            rec.flags = (rec.flags | kVYMIMEPluginEnabled) & ~kVYMIMEHelperApplication;
            if (VYStatus err = WriteRecordAtom(container, find.record, rec)) return err;
        }
    }
    // Reached only after each record found was rewritten. An error above returns before this, so
    // the earlier preference is still there for another try.
    return remove ? SetVistrelPreference(kVYEarlierMIMEPrefsType, nullptr) : kErrNone;
}

// The callback's result can only say that the scan should stop; err holds the reason.
struct MergeRefcon {
    VYAtomContainer container;
    OSType resourceType;
    VYStatus err = kErrNone;
};

// Here a nonzero result stops the scan, the reverse of the record callbacks, where 0 stops.
SInt32 MergePublishedCB(const void* data, size_t size, Component, void* refcon) {
    auto* m = static_cast<MergeRefcon*>(refcon);
    VYStatus err = kErrNone;
    if (m->resourceType == kVYMIMEGroupAtom)
        err = InsertMIMEGroupRSRCIntoPrefs(data, size, m->container);
    else if (m->resourceType == kVYMIMEConfigResource)
        err = InsertMIMEConfigRSRCIntoPrefs(data, size, m->container);
    else
        err = InsertAppConfigRSRCIntoPrefs(data, size, m->container);
    // A publisher's malformed resource is passed over; memory and atom errors end the scan.
    if (err != kErrNone && err != kErrParam) {
        m->err = err;
        return 1;
    }
    return 0;
}

// Zeros for subtype and manufacturer leave both open, so components are picked by type alone. A
// null list means nothing was published and is no error.
VYStatus MergePublished(VYAtomContainer container, OSType componentType, OSType resourceType, bool aliases) {
    const ComponentDescription looking{componentType, 0, 0, 0, 0};
    VYAtomContainer list = nullptr;
    if (VYStatus err = GetComponentPublicResourceList(resourceType, kVYPublishedMIMEResourceID, 0, &looking, nullptr,
                                                      nullptr, &list))
        return err;
    if (!list) return kErrNone;
    MergeRefcon m{container, resourceType};
    CallForEachPublicResourceOfType(list, resourceType, aliases, MergePublishedCB, &m);
    VYDisposeAtomContainer(list);
    return m.err;
}

// Looks only at the first three characters, with case folded. "swf,spl" is retired, but "mov,swf"
// is not, and neither is ".swf", whose head is ".SW".
bool ExtensionListIsRetired(const std::string& list) {
    std::string head = list.substr(0, 3);
    for (char& c : head) c = FoldASCII(c);
    return head == "SWF" || head == "VUP";
}

// Works as mark and sweep. The seen bit is cleared on the stored records, the merges set it again
// on each record they meet, and the clean-up removes those left without it unless they are kept
// without an importer. A merge error returns before the sweep, so records are not dropped after an
// incomplete scan.
VYStatus FullRescan(VYPluginHelperStore* store, VYAtomContainer container) {
    // A tree just built from the helper's own resource already carries seen bits, so they are
    // cleared before this scan sets its own.
    CallForEachMediaConfigSetting(container, SetupForImporterScanCB, nullptr);
    if (VYStatus err = MergeOwnResource(store, kVYMIMEConfigResource, container)) return err;
    for (OSType type : {kVYMovieImporterType, kVYGraphicsImporterType}) {
        // Groups go in before configurations because an entry whose group is not in the tree is
        // skipped.
        if (VYStatus err = MergePublished(container, type, kVYMIMEGroupAtom, false)) return err;
        if (VYStatus err = MergePublished(container, type, kVYMIMEConfigResource, false)) return err;
    }
    // Overrides come last so that they also meet the records this scan has just added.
    if (VYStatus err = MergePublished(container, kVYApplicationConfigType, kVYMIMEAppConfigResource, true))
        return err;
    // Clean-up from the last group and record: empty groups go (a group emptied now stays until the
    // next rescan), then records no one published, retired ones and unreadable ones.
    const VYAtom mima = FindMima(container);
    if (!mima) return kErrParam;
    // Counting down keeps the remaining indexes valid, since removing an atom shifts only those
    // after it. The root and the group are looked up again in each round, so no atom is carried
    // across a removal or rewrite.
    for (SInt16 g = VYCountChildrenOfType(container, mima, kVYMIMEGroupAtom); g >= 1; --g) {
        VYAtom group = VYFindChildByIndex(container, FindMima(container), kVYMIMEGroupAtom, g, nullptr);
        if (!group) continue;
        const SInt16 records = VYCountChildrenOfType(container, group, kVYMIMERecordAtom);
        if (records == 0) {
            if (VYStatus err = VYRemoveAtom(container, group)) return err;
            continue;
        }
        for (SInt16 i = records; i >= 1; --i) {
            group = VYFindChildByIndex(container, FindMima(container), kVYMIMEGroupAtom, g, nullptr);
            const VYAtom atom = VYFindChildByIndex(container, group, kVYMIMERecordAtom, i, nullptr);
            if (!atom) continue;
            VYMIMERecord rec;
            const bool readable = VYReadMIMERecordAtom(container, atom, &rec);
            if (!readable || !(rec.flags & (kVYMIMESeenInScan | kVYMIMEKeepWithoutImporter)) ||
                ExtensionListIsRetired(rec.Extensions())) {
                if (VYStatus err = VYRemoveAtom(container, atom)) return err;
                continue;
            }
            // The seen bit is scan state and is taken off before the tree is saved.
            rec.flags &= ~kVYMIMESeenInScan;
            if (VYStatus err = WriteRecordAtom(container, atom, rec)) return err;
        }
    }
    return kErrNone;
}

}  // namespace

// Parses into a local record and moves it out only when the last byte has been read, so a failed
// read leaves *record as it was. The MIME types have a count, but the synonyms have none and run
// to the end of the data.
bool VYReadMIMERecord(const void* bytes, size_t size, VYMIMERecord* record) {
    Reader r(bytes, size);
    VYMIMERecord rec;
    SInt32 count = 0;
    // The count is read as signed, so a stored value with the top bit set is refused here.
    if (!ReadFixed(r, &rec) || !r.S32(&count) || count < 0) return false;
    for (std::string& s : rec.strings)
        if (!r.PString(&s)) return false;
    // Each MIME type takes at least its length byte.
    if (static_cast<size_t>(count) > size) return false;
    for (SInt32 i = 0; i < count; ++i) {
        std::string s;
        if (!r.PString(&s)) return false;
        rec.mimeTypes.push_back(std::move(s));
    }
    // Each remaining byte belongs to a synonym. A trailing zero byte would read as one empty
    // synonym, so a stored record must not be padded.
    while (!r.AtEnd()) {
        std::string s;
        if (!r.PString(&s)) return false;
        rec.synonyms.push_back(std::move(s));
    }
    *record = std::move(rec);
    return true;
}

// Holds the lock only while parsing. The record has its own strings, so it may be used after the
// container changes.
bool VYReadMIMERecordAtom(VYAtomContainer container, VYAtom atom, VYMIMERecord* record) {
    VYLockContainer(container);
    int32_t size = 0;
    Ptr data = nullptr;
    const bool ok = VYGetAtomDataPtr(container, atom, &size, &data) == kErrNone && size >= 0 &&
                    VYReadMIMERecord(data, static_cast<size_t>(size), record);
    VYUnlockContainer(container);
    return ok;
}

// Mirrors VYReadMIMERecord field by field and adds no padding. The synonyms must stay last,
// because the reader takes everything after the counted MIME types as synonyms.
std::vector<uint8_t> VYWriteMIMERecord(const VYMIMERecord& rec) {
    std::vector<uint8_t> out;
    for (UInt32 v : {rec.groupID, rec.flags, rec.fileType, rec.fileCreator, rec.importer.componentType,
                     rec.importer.componentSubType, rec.importer.componentManufacturer, rec.importer.componentFlags,
                     rec.importer.componentFlagsMask})
        PutU32(out, v);
    out.insert(out.end(), rec.carried, rec.carried + sizeof rec.carried);
    PutU32(out, static_cast<UInt32>(rec.mimeTypes.size()));
    for (const std::string& s : rec.strings) PutPString(out, s);
    for (const std::string& s : rec.mimeTypes) PutPString(out, s);
    for (const std::string& s : rec.synonyms) PutPString(out, s);
    return out;
}

// Gives each element a leading dot, so "mov,.qt" yields ".mov" and ".qt". The first empty element
// ends the list: "mov,,qt" yields only ".mov". The length limit counts the dot.
std::vector<std::string> VYMIMEExtensionElements(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        std::string element = list.substr(start, comma - start);
        if (element.empty()) break;
        if (element[0] != '.') element.insert(element.begin(), '.');
        if (element.size() > kVYMIMEExtensionMax) element.resize(kVYMIMEExtensionMax);
        out.push_back(std::move(element));
        // After the last element comma equals the list's size, so start passes the end and the
        // loop stops.
        start = comma + 1;
    }
    return out;
}

bool VYMIMETextEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldASCII(a[i]) != FoldASCII(b[i])) return false;
    return true;
}

// Order, ASCII case and leading dots do not count: "mov,qt" matches "QT,.MOV". The lists must have
// the same number of elements, so "mov" does not match "mov,qt".
bool VYMIMEExtensionListsMatch(const std::string& entry, const std::string& stored) {
    if (VYMIMETextEqual(entry, stored)) return true;
    const std::vector<std::string> a = VYMIMEExtensionElements(entry);
    const std::vector<std::string> b = VYMIMEExtensionElements(stored);
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(), [&](const std::string& e) {
        return std::any_of(b.begin(), b.end(), [&](const std::string& s) { return VYMIMETextEqual(e, s); });
    });
}

// Visits readable records in group and index order until the callback returns 0. An early stop
// still returns kErrNone, so callbacks report errors through refcon. A container without the root
// atom gives kErrParam.
VYStatus CallForEachMediaConfigSetting(VYAtomContainer container, VYMIMEConfigCallback callback, void* refcon) {
    if (!FindMima(container) || !callback) return kErrParam;
    for (SInt16 g = 1;; ++g) {
        VYAtomID groupID = 0;
        VYAtom mima = FindMima(container);
        if (!mima) break;
        VYAtom group = VYFindChildByIndex(container, mima, kVYMIMEGroupAtom, g, &groupID);
        if (!group) break;
        for (SInt16 i = 1;; ++i) {
            // The path is walked again by index for each record because the callback may have
            // rewritten the previous one. A callback must not remove its record: the next would
            // move into index i and be passed over.
            mima = FindMima(container);
            group = mima ? VYFindChildByIndex(container, mima, kVYMIMEGroupAtom, g, &groupID) : 0;
            const VYAtom record = group ? VYFindChildByIndex(container, group, kVYMIMERecordAtom, i, nullptr) : 0;
            if (!record) break;
            VYMIMERecord rec;
            if (!VYReadMIMERecordAtom(container, record, &rec)) continue;  // unreadable: passed over
            if (callback(container, static_cast<UInt32>(groupID), mima, group, record, i, refcon) == 0)
                return kErrNone;
        }
    }
    return kErrNone;
}

// Returns the first nonzero callback result, or 0 when the list is exhausted. Components without a
// resource of this type are skipped.
SInt32 CallForEachPublicResourceOfType(VYAtomContainer list, OSType resourceType, bool,
                                       VYPublicResourceCallback callback, void* refcon) {
    if (!list || !callback) return 0;
    const SInt16 count = VYCountChildrenOfType(list, kParentAtomIsContainer, FourCC("comp"));
    for (SInt16 i = 1; i <= count; ++i) {
        VYAtomID id = 0;
        const VYAtom comp = VYFindChildByIndex(list, kParentAtomIsContainer, FourCC("comp"), i, &id);
        const VYAtom res = comp ? VYFindChildByID(list, comp, resourceType, 1, nullptr) : 0;
        if (!res) continue;
        // The callback gets a copy of the bytes, made under a lock that is released before the
        // call, so the list is not locked while the callback runs.
        std::vector<uint8_t> bytes;
        {
            LockedData lock(list);
            const void* data = nullptr;
            size_t size = 0;
            if (!lock.Get(res, &data, &size)) continue;
            bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        }
        // The ID of the 'comp' atom holds the component itself, the same convention
        // FindPotentialImportersForVYMediaType uses for its result.
        const Component component = reinterpret_cast<Component>(static_cast<uintptr_t>(static_cast<UInt32>(id)));
        if (SInt32 result = callback(bytes.data(), bytes.size(), component, refcon)) return result;
    }
    return 0;
}

// Rewrites only records that carry the seen bit, and returns 1 so that the walk reaches them all.
SInt32 SetupForImporterScanCB(VYAtomContainer container, UInt32, VYAtom, VYAtom, VYAtom record, SInt16, void*) {
    VYMIMERecord rec;
    if (VYReadMIMERecordAtom(container, record, &rec) && (rec.flags & kVYMIMESeenInScan)) {
        rec.flags &= ~kVYMIMESeenInScan;
        WriteRecordAtom(container, record, rec);
    }
    return 1;
}

// Stops at the first record listing the type. Without a match the refcon keeps its initial values,
// so the caller tests record to learn whether anything was found.
SInt32 FindMIMETypeInPrefsContainerCB(VYAtomContainer container, UInt32 groupID, VYAtom, VYAtom, VYAtom record,
                                      SInt16 index, void* refcon) {
    auto* find = static_cast<VYFindMIMETypeRefcon*>(refcon);
    VYMIMERecord rec;
    if (!VYReadMIMERecordAtom(container, record, &rec) || !ListsMIMEType(rec, find->mimeType)) return 1;
    find->record = record;
    find->recordIndex = index;
    find->groupID = groupID;
    return 0;
}

// Reads version 1 of the group resource: three words, then per group an ID, a name and a
// description, padded to a multiple of 4. A first group named "Video" with an empty description
// runs from offset 12 to 23 and is padded to 24. Groups merged before a malformed one stay in the
// tree.
VYStatus InsertMIMEGroupRSRCIntoPrefs(const void* data, size_t size, VYAtomContainer container) {
    const VYAtom mima = FindMima(container);
    if (!data || !mima) return kErrParam;
    Reader r(data, size);
    UInt32 version = 0, unused = 0, count = 0;
    if (!r.U32(&version) || version != 1 || !r.U32(&unused) || !r.U32(&count)) return kErrParam;
    for (UInt32 i = 0; i < count; ++i) {
        UInt32 id = 0;
        std::string name, description;
        if (!r.U32(&id) || !r.PString(&name) || !r.PString(&description) || !r.Pad()) return kErrParam;
        std::vector<uint8_t> nameBytes, descriptionBytes;
        PutPString(nameBytes, name);
        PutPString(descriptionBytes, description);
        const VYAtom top = FindMima(container);
        VYAtom group = VYFindChildByID(container, top, kVYMIMEGroupAtom, static_cast<VYAtomID>(id), nullptr);
        // A known group gets only its name and description replaced; the records under it stay.
        if (group) {
            if (VYAtom a = VYFindChildByIndex(container, group, kVYMIMEGroupNameAtom, 1, nullptr))
                if (VYStatus err = VYSetAtomData(container, a, static_cast<int32_t>(nameBytes.size()), nameBytes.data()))
                    return err;
            // The group is looked up again because setting the name may have changed the tree.
            group = VYFindChildByID(container, FindMima(container), kVYMIMEGroupAtom, static_cast<VYAtomID>(id), nullptr);
            if (VYAtom a = VYFindChildByIndex(container, group, kVYMIMEGroupDescriptionAtom, 1, nullptr))
                if (VYStatus err = VYSetAtomData(container, a, static_cast<int32_t>(descriptionBytes.size()),
                                                 descriptionBytes.data()))
                    return err;
            continue;
        }
        if (VYStatus err = VYInsertChild(container, top, kVYMIMEGroupAtom, static_cast<VYAtomID>(id), 0, 0, nullptr, &group))
            return err;
        if (VYStatus err = VYInsertChild(container, group, kVYMIMEGroupNameAtom, 1, 0,
                                         static_cast<int32_t>(nameBytes.size()), nameBytes.data(), nullptr))
            return err;
        group = VYFindChildByID(container, FindMima(container), kVYMIMEGroupAtom, static_cast<VYAtomID>(id), nullptr);
        if (VYStatus err = VYInsertChild(container, group, kVYMIMEGroupDescriptionAtom, 1, 0,
                                         static_cast<int32_t>(descriptionBytes.size()), descriptionBytes.data(), nullptr))
            return err;
    }
    return kErrNone;
}

// Merges version 2 of the configuration resource. An entry has the same fixed part as a stored
// record but another order after it: counted synonyms, the strings, then counted MIME types, each
// section padded. An entry replaces the stored record in its group that has the same importer and
// a matching extension list, or else is added as new.
VYStatus InsertMIMEConfigRSRCIntoPrefs(const void* data, size_t size, VYAtomContainer container) {
    VYAtom mima = FindMima(container);
    if (!data || !mima) return kErrParam;
    Reader r(data, size);
    UInt32 version = 0, unused = 0, count = 0;
    if (!r.U32(&version) || version != 2 || !r.U32(&unused) || !r.U32(&count)) return kErrParam;
    UInt32 global = 0;
    if (VYAtom flag = VYFindChildByIndex(container, mima, kVYMIMEFlagAtom, 1, nullptr))
        ReadU32Atom(container, flag, &global);
    const bool fullScanMade = (global & kVYMIMEFullScanMade) != 0;
    UInt32 running = 0;
    VYStatus result = kErrNone;
    for (UInt32 e = 0; e < count; ++e) {
        VYMIMERecord rec;
        UInt32 synonyms = 0, types = 0;
        // A synonym takes at least its length byte, so a count above the resource size cannot be
        // true and is refused before the loop.
        if (!ReadFixed(r, &rec) || !r.U32(&synonyms) || synonyms > size) {
            // Leaves the loop instead of the function, so the flags gathered from earlier entries
            // still reach the global flags below.
            result = kErrParam;
            break;
        }
        for (UInt32 i = 0; i < synonyms && r.Ok(); ++i) {
            std::string s;
            if (r.PString(&s)) rec.synonyms.push_back(std::move(s));
        }
        r.Pad();
        // These results need no test: a failed read sticks in the reader, and the count read next
        // fails with it.
        for (std::string& s : rec.strings) r.PString(&s);
        r.Pad();
        if (!r.U32(&types) || types > size) {
            result = kErrParam;
            break;
        }
        for (UInt32 i = 0; i < types && r.Ok(); ++i) {
            std::string s;
            if (r.PString(&s)) rec.mimeTypes.push_back(std::move(s));
        }
        if (!r.Pad()) {
            result = kErrParam;
            break;
        }
        // Defaults.
        if (rec.flags & kVYMIMEDefaultPlugin)
            rec.flags = (rec.flags | kVYMIMEPluginEnabled) & ~kVYMIMEHelperApplication;
        else if (rec.flags & kVYMIMEDefaultHelper)
            rec.flags = (rec.flags | kVYMIMEHelperApplication) & ~kVYMIMEPluginEnabled;
        else
            rec.flags &= ~(kVYMIMEPluginEnabled | kVYMIMEHelperApplication);
        // The working option bit follows the published default; for a record already stored, the
        // mask further down decides whether the old bit comes back.
        if (rec.flags & kVYMIMEDefaultUserOption)
            rec.flags |= kVYMIMEUserOption;
        else
            rec.flags &= ~kVYMIMEUserOption;
        mima = FindMima(container);
        VYAtom group = VYFindChildByID(container, mima, kVYMIMEGroupAtom, static_cast<VYAtomID>(rec.groupID), nullptr);
        // The entry has been read to its end by now, so skipping it leaves the reader at the start
        // of the next one.
        if (!group) continue;
        // The stored counterpart.
        VYAtom counterpart = 0;
        VYMIMERecord stored;
        for (SInt16 i = 1;; ++i) {
            const VYAtom atom = VYFindChildByIndex(container, group, kVYMIMERecordAtom, i, nullptr);
            if (!atom) break;
            VYMIMERecord candidate;
            if (!VYReadMIMERecordAtom(container, atom, &candidate) || !SameImporter(candidate, rec)) continue;
            if (VYMIMEExtensionListsMatch(rec.Extensions(), candidate.Extensions())) {
                counterpart = atom;
                stored = std::move(candidate);
                break;
            }
        }
        // Records marked to be kept without an importer keep the presence bit as published; for
        // others it is cleared when no matching component is registered.
        if (!(rec.flags & kVYMIMEKeepWithoutImporter) && !ImporterPresent(rec.importer))
            rec.flags &= ~kVYMIMEImporterPresent;
        rec.flags |= kVYMIMESeenInScan;
        if (!counterpart) {
            // A record seen for the first time counts as changed as well as new.
            rec.flags |= kVYMIMEListChanged | kVYMIMERecordNew;
            const std::vector<uint8_t> bytes = VYWriteMIMERecord(rec);
            if ((result = VYInsertChild(container, group, kVYMIMERecordAtom, 0, 0, static_cast<int32_t>(bytes.size()),
                                        bytes.data(), nullptr)))
                break;
        } else {
            // The bits in the mask come from the stored record and the rest from the resource.
            // Before a full scan has been made fewer bits are kept. With fresh flags 0x8000 and
            // stored 0x12000, the result is 0x12000 after a full scan and 0x18000 before one.
            const UInt32 mask = fullScanMade ? 0x3A000u : 0x30000u;
            rec.flags = (rec.flags & ~mask) | (stored.flags & mask);
            // Applied after the mask, so a stored value cannot switch the option off for a record
            // that forces it.
            if (rec.flags & kVYMIMEForceUserOption) rec.flags |= kVYMIMEUserOption;
            if (MIMEListsDiffer(stored, rec))
                rec.flags |= kVYMIMEListChanged;
            else
                rec.flags &= ~kVYMIMEListChanged;
            if ((result = WriteRecordAtom(container, counterpart, rec))) break;
        }
        // Gathers the flags of all merged entries without the seen bit, which belongs to single
        // records during a scan.
        running |= rec.flags & ~kVYMIMESeenInScan;
    }
    if (running && result != kErrMemFull) {
        if (VYAtom top = FindMima(container))
            if (VYStatus err = OrGlobalFlags(container, top, running, 0); err && !result) result = err;
    }
    return result;
}

// Applies version 1 of an application's overrides. For each entry the matching records lose both
// handling flags, and the entry is remembered in the tree so that a later scan does not apply it
// again. Of the three strings in an entry only the middle one, the extension list, is used.
VYStatus InsertAppConfigRSRCIntoPrefs(const void* data, size_t size, VYAtomContainer container) {
    if (!data || !FindMima(container)) return kErrParam;
    Reader r(data, size);
    UInt32 version = 0, value = 0, count = 0;
    std::string s1, s2;
    if (!r.U32(&version) || version != 1 || !r.U32(&value) || !r.PString(&s1) || !r.PString(&s2) || !r.Pad() ||
        !r.U32(&count))
        return kErrParam;
    for (UInt32 e = 0; e < count; ++e) {
        uint8_t over[16];
        std::string a, extensions, c;
        UInt32 types = 0;
        if (!r.Bytes(over, 12) || !r.PString(&a) || !r.PString(&extensions) || !r.PString(&c) || !r.Pad() ||
            !r.U32(&types) || types > size)
            return kErrParam;
        std::vector<std::string> mimeTypes;
        for (UInt32 i = 0; i < types; ++i) {
            std::string t;
            if (!r.PString(&t)) return kErrParam;
            mimeTypes.push_back(std::move(t));
        }
        if (!r.Pad()) return kErrParam;
        // Completes the 16-byte key: 12 bytes from the entry, then the value from the resource
        // header.
        StoreBE32(over + 12, value);
        const std::vector<std::string> elements = VYMIMEExtensionElements(extensions);
        // The records listing one of the MIME types and one of the extensions, less those that
        // refuse overrides and repeats of one importer and extension list.
        struct Hit {
            UInt32 groupID;
            SInt16 index;
            VYMIMERecord rec;
        };
        std::vector<Hit> hits;
        const VYAtom mima = FindMima(container);
        for (SInt16 g = 1;; ++g) {
            VYAtomID gid = 0;
            const VYAtom group = VYFindChildByIndex(container, mima, kVYMIMEGroupAtom, g, &gid);
            if (!group) break;
            for (SInt16 i = 1;; ++i) {
                const VYAtom atom = VYFindChildByIndex(container, group, kVYMIMERecordAtom, i, nullptr);
                if (!atom) break;
                VYMIMERecord rec;
                if (!VYReadMIMERecordAtom(container, atom, &rec) || (rec.flags & kVYMIMENoOverrides)) continue;
                // A record must match by MIME type and by extension; an empty type in the entry
                // matches nothing. An entry for video/mpeg with "mpg" leaves a video/mpeg record
                // alone if that lists only "m1v".
                const bool typeHit = std::any_of(mimeTypes.begin(), mimeTypes.end(), [&](const std::string& t) {
                    return !t.empty() && ListsMIMEType(rec, t);
                });
                const std::vector<std::string> own = VYMIMEExtensionElements(rec.Extensions());
                const bool extensionHit = std::any_of(elements.begin(), elements.end(), [&](const std::string& x) {
                    return std::any_of(own.begin(), own.end(), [&](const std::string& y) { return VYMIMETextEqual(x, y); });
                });
                if (!typeHit || !extensionHit) continue;
                const bool repeat = std::any_of(hits.begin(), hits.end(), [&](const Hit& h) {
                    return SameImporter(h.rec, rec) && VYMIMEExtensionListsMatch(rec.Extensions(), h.rec.Extensions());
                });
                // Keeps the group ID and index rather than the atom, because the tree is edited
                // before the record is written.
                if (!repeat) hits.push_back({static_cast<UInt32>(gid), i, std::move(rec)});
            }
        }
        // An entry that matches nothing is not remembered, so it can still take effect in a later
        // scan once a fitting record exists.
        if (hits.empty()) continue;
        // Each override is applied once: a user who re-enables the type keeps that choice.
        bool applied = false;
        for (SInt16 i = 1;; ++i) {
            const VYAtom atom = VYFindChildByIndex(container, FindMima(container), kVYMIMEOverrideAtom, i, nullptr);
            if (!atom) break;
            LockedData lock(container);
            const void* bytes = nullptr;
            size_t n = 0;
            // Compares bytes 4 to 15 and leaves out the first word. The header value is in the
            // compared part, so the same entry under a new value is applied again.
            if (lock.Get(atom, &bytes, &n) && n >= 16 && std::memcmp(static_cast<const uint8_t*>(bytes) + 4, over + 4, 12) == 0)
                applied = true;
        }
        if (applied) continue;
        if (VYStatus err = VYInsertChild(container, FindMima(container), kVYMIMEOverrideAtom, 0, 0, 16, over, nullptr))
            return err;
        for (Hit& h : hits) {
            // The override atom went in under the root, not into a group, so the index noted for
            // the record still finds it.
            const VYAtom group = VYFindChildByID(container, FindMima(container), kVYMIMEGroupAtom,
                                                 static_cast<VYAtomID>(h.groupID), nullptr);
            const VYAtom atom = group ? VYFindChildByIndex(container, group, kVYMIMERecordAtom, h.index, nullptr) : 0;
            if (!atom) continue;
            h.rec.flags &= ~(kVYMIMEPluginEnabled | kVYMIMEHelperApplication);
            if (VYStatus err = WriteRecordAtom(container, atom, h.rec)) return err;
        }
    }
    return kErrNone;
}

// A tree without the root or the flag atom reads as 0, the same as one with no flags set.
UInt32 VYMIMEGlobalFlags(VYAtomContainer container) {
    const VYAtom mima = FindMima(container);
    const VYAtom flag = mima ? VYFindChildByIndex(container, mima, kVYMIMEFlagAtom, 1, nullptr) : 0;
    UInt32 value = 0;
    if (flag) ReadU32Atom(container, flag, &value);
    return value;
}

VYStatus SetorClearVYMIMConfigFlags(VYPluginHelperStore* store, VYAtomContainer container, UInt32 set, UInt32 clear) {
    if (!container) {
        VYAtomContainer loaded = nullptr;
        if (VYStatus err = GetVYMIMEMappingPrefs(store, &loaded, false, 0)) return err;
        const VYStatus err = SetorClearVYMIMConfigFlags(store, loaded, set, clear);
        VYDisposeAtomContainer(loaded);
        return err;
    }
    // The change is made in the given tree, which is why the full rescan sets its flag before the
    // tree is saved.
    const VYAtom mima = FindMima(container);
    if (!mima) return kErrParam;
    return OrGlobalFlags(container, mima, set, clear);
}

// Empties the stored container and copies the given tree into it, or starts a new one when none
// can be read. The passed container stays the caller's.
VYStatus SetVYMIMEPrefs(VYPluginHelperStore* store, VYAtomContainer container, bool writePropertyList) {
    if (!container) return kErrParam;
    Handle stored = nullptr;
    if (VYStatus err = GetVistrelPreference(kVYMIMEPrefsType, &stored)) return err;
    VYAtomContainer target = ContainerFromHandle(stored);
    DisposeHandle(stored);
    if (!target) {
        if (VYStatus err = VYNewAtomContainer(&target)) return err;
    } else {
        VYAtom child = 0;
        // Asks for the first child each time, since the previous one has just been removed.
        while (VYNextChildAnyType(target, kParentAtomIsContainer, 0, &child) == kErrNone && child)
            if (VYStatus err = VYRemoveAtom(target, child)) {
                VYDisposeAtomContainer(target);
                return err;
            }
    }
    VYStatus err = VYInsertChildren(target, kParentAtomIsContainer, container);
    if (!err) err = SetVistrelPreference(kVYMIMEPrefsType, target);
    VYDisposeAtomContainer(target);
    // Passes the caller's tree along, so the property list is made from what was just saved and
    // nothing is loaded again. It is skipped when saving failed.
    if (!err && writePropertyList) err = CreateMIMETypesPreferencesPList(store, container);
    return err;
}

// Loads the stored tree and rebuilds it when it is absent, unreadable or of another version; a
// full rescan follows if asked for. The tree is saved only after a rebuild or rescan, so a plain
// load writes nothing. On success the caller disposes the result.
VYStatus GetVYMIMEMappingPrefs(VYPluginHelperStore* store, VYAtomContainer* result, bool writePropertyList,
                               UInt32 flags) {
    if (!store || !result) return kErrParam;
    *result = nullptr;
    Handle stored = nullptr;
    if (VYStatus err = GetVistrelPreference(kVYMIMEPrefsType, &stored)) return err;
    VYAtomContainer container = ContainerFromHandle(stored);
    DisposeHandle(stored);
    VYStatus err = kErrNone;
    bool save = false;
    if (!container && (err = VYNewAtomContainer(&container))) return err;
    // Published for the length of the build so that importer lookups made meanwhile read this tree
    // and do not start another load. From here on there must be no return before it is reset.
    store->workingPrefs = container;
    UInt32 version = 0;
    VYAtom mima = FindMima(container);
    const VYAtom vers = mima ? VYFindChildByIndex(container, mima, kVYMIMEVersionAtom, 1, nullptr) : 0;
    const bool current = vers && ReadU32Atom(container, vers, &version) && version == kVYMIMEPrefsVersion;
    if (!current) {
        VYAtom child = 0;
        while (!err && VYNextChildAnyType(container, kParentAtomIsContainer, 0, &child) == kErrNone && child)
            err = VYRemoveAtom(container, child);
        uint8_t four[4];
        StoreBE32(four, kVYMIMEPrefsVersion);
        // The order matters: the root comes first, then the groups, then the configurations that
        // need them, and last the earlier choices, which need records to act on.
        if (!err) err = VYInsertChild(container, kParentAtomIsContainer, kVYMIMEPrefsType, 1, 0, 0, nullptr, &mima);
        if (!err) err = VYInsertChild(container, mima, kVYMIMEVersionAtom, 1, 0, 4, four, nullptr);
        if (!err) err = MergeOwnResource(store, kVYMIMEGroupAtom, container);
        if (!err) err = MergeOwnResource(store, kVYMIMEConfigResource, container);
        if (!err) err = ApplyEarlierChoices(container);
        save = true;
    } else {
        // A current tree gets its group names refreshed in memory. The result is not checked, so a
        // missing resource does not keep the stored preferences from loading.
        MergeOwnResource(store, kVYMIMEGroupAtom, container);
    }
    if (!err && (flags & kVYMIMEFullRescan)) {
        err = FullRescan(store, container);
        // Set only after the scan has succeeded, so the first full scan still merges with the
        // narrower mask and later ones with the wider.
        if (!err) err = SetorClearVYMIMConfigFlags(store, container, kVYMIMEFullScanMade, 0);
        save = true;
    }
    if (!err && save) err = SetVYMIMEPrefs(store, container, writePropertyList);
    store->workingPrefs = nullptr;
    if (err) {
        VYDisposeAtomContainer(container);
        return err;
    }
    *result = container;
    return kErrNone;
}

// Returns copies in tree order, so the container may be changed or disposed afterwards. A tree
// without the root gives an empty list, and the walk's error is not reported.
std::vector<VYMIMERecord> VYMIMEListRecords(VYAtomContainer container) {
    std::vector<VYMIMERecord> out;
    CallForEachMediaConfigSetting(
        container,
        [](VYAtomContainer c, UInt32, VYAtom, VYAtom, VYAtom record, SInt16, void* refcon) -> SInt32 {
            VYMIMERecord rec;
            if (VYReadMIMERecordAtom(c, record, &rec)) static_cast<std::vector<VYMIMERecord>*>(refcon)->push_back(std::move(rec));
            return 1;
        },
        &out);
    return out;
}

}  // namespace misc
