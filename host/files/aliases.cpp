/*
 * Makes, reads, resolves and updates alias records: a handle holding a fixed header and a list of
 * tagged strings that name a target by absolute path and, when made from a file, by relative path.
 * The creating calls reduce their target to a POSIX path and pass it to BuildRecord, the one place
 * that lays a record out. The reading calls go through ParseAlias, which checks the record and
 * copies its strings out. Resolving and matching then turn these into candidate paths and try them
 * on the file system. ResolveAlias and FSResolveAlias also rewrite the caller's record when its
 * target turns up away from the recorded absolute path. Nothing is kept between calls except in
 * the handle.
 */
#include "host/files/aliases.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"

namespace {

constexpr UInt16 kAliasVersion = 1;
constexpr UInt16 kAliasFlagFolder = 0x0001;
// Set on records made without a from file; UpdateInPlace reads it to keep such a record minimal.
constexpr UInt16 kAliasFlagMinimal = 0x0002;
// The end marker counts as one of these, so a record has at most 31 entries before it. BuildRecord
// writes six at most.
constexpr int kMaxAliasEntries = 32;
// The record's size is kept in a 16-bit field of its header.
constexpr size_t kMaxAliasSize = 0xFFFF;

// The has flags tell an entry that is present but empty from one that is absent. parentName and
// volumeName have no flag, so for them the two cases look alike.
struct ParsedAlias {
    OSType userType = 0;
    UInt16 flags = 0;
    std::string name;
    std::string parentName;
    std::string colonPath;
    std::string relativePath;
    std::string volumeName;
    bool hasName = false, hasColonPath = false, hasRelative = false;
    std::string absolute;  // POSIX form of colonPath
};

// "/a/b" gives "/a"; "/a" and a name without a slash both give "/". A trailing slash is not
// skipped: "/a/b/" gives "/a/b".
std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos) return std::string(1, '/');
    return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// Empty parts are dropped, so "/a//b/" gives a and b. ".." is kept as a component, not folded.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        if (end > pos) out.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// A relative path from an alias: names and "..", joined by single '/'.
bool RelativePathIsSafe(const std::string& rel) {
    // These are tested on the string itself because Components drops empty parts and would hide a
    // leading, trailing or doubled slash.
    if (rel.empty() || rel.front() == '/' || rel.back() == '/') return false;
    if (rel.find('\0') != std::string::npos || rel.find("//") != std::string::npos) return false;
    for (const std::string& c : Components(rel)) {
        if (c != ".." && !VYIsSafeName(c)) return false;
    }
    return true;
}

// The header is big-endian: user type at 0, record size at 4, version at 6, flags at 8, parent
// folder ID at 10 (not read here). *out is written only on success, and its strings are copies, so
// the handle may be resized afterwards.
VYStatus ParseAlias(AliasHandle alias, ParsedAlias* out) {
    if (!alias || !IsValidHandle(alias) || !*alias) return kErrParam;
    Size handleSize = GetHandleSize(alias);
    if (handleSize < static_cast<Size>(kAliasHeaderSize + 4)) return kErrBadAliasRecord;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*alias);
    size_t size = LoadBE16(p + 4);
    // The recorded size, not the handle's, bounds the parsing; extra bytes at the end of the
    // handle are ignored. The smallest record is the header and one four-byte entry head.
    if (size < kAliasHeaderSize + 4 || size > static_cast<size_t>(handleSize)) return kErrBadAliasRecord;
    if (LoadBE16(p + 6) != kAliasVersion) return kErrBadAliasRecord;
    ParsedAlias a;
    a.userType = LoadBE32(p);
    a.flags = LoadBE16(p + 8);
    size_t pos = kAliasHeaderSize;
    bool ended = false;
    for (int n = 0; n < kMaxAliasEntries; ++n) {
        // The subtraction can't wrap: pos starts below size and moves on only after a check
        // against what is left.
        if (size - pos < 4) return kErrBadAliasRecord;
        SInt16 kind = LoadBES16(p + pos);
        SInt16 len = LoadBES16(p + pos + 2);
        pos += 4;
        // Tested before the length, so the marker's own length field is not looked at.
        if (kind == kAliasEntryEnd) {
            ended = true;
            break;
        }
        if (len < 0) return kErrBadAliasRecord;
        // Text of odd length is followed by one pad byte: a length of 5 takes 6 bytes. The padded
        // length is what must fit, or pos could pass size.
        size_t padded = static_cast<size_t>(len) + (len & 1);
        if (padded > size - pos) return kErrBadAliasRecord;
        std::string text(reinterpret_cast<const char*>(p + pos), static_cast<size_t>(len));
        pos += padded;
        // The paths go to stat as C strings, which would end at an embedded null and name another
        // file.
        if (text.find('\0') != std::string::npos) return kErrBadAliasRecord;
        // When a kind is repeated the first entry counts; for the parent and volume names, the
        // first that is not empty.
        switch (kind) {
            case kAliasEntryTargetName:
                if (!a.hasName) a.name = text, a.hasName = true;
                break;
            case kAliasEntryParentName:
                if (a.parentName.empty()) a.parentName = text;
                break;
            case kAliasEntryAbsolutePath:
                if (!a.hasColonPath) a.colonPath = text, a.hasColonPath = true;
                break;
            case kAliasEntryRelativePath:
                if (!a.hasRelative) a.relativePath = text, a.hasRelative = true;
                break;
            case kAliasEntryVolumeName:
                if (a.volumeName.empty()) a.volumeName = text;
                break;
            default:
                break;  // kinds of later versions are skipped
        }
    }
    // The end marker, the target's name and the absolute path are required; the other entries may
    // be missing.
    if (!ended || !a.hasName || !a.hasColonPath) return kErrBadAliasRecord;
    if (!VYIsSafeName(a.name)) return kErrBadAliasRecord;
    if (a.hasRelative && !RelativePathIsSafe(a.relativePath)) return kErrBadAliasRecord;
    if (VYColonPathToPOSIX(a.colonPath, &a.absolute) != kErrNone || a.absolute == "/") return kErrBadAliasRecord;
    *out = a;
    return kErrNone;
}

// The path from folder `fromDir` to `target`, by components.
std::string RelativePath(const std::string& fromDir, const std::string& target) {
    std::vector<std::string> from = Components(fromDir), to = Components(target);
    // Whole components are compared, so "/d/ab" and "/d/a" share only d. From "/d/a/b" to "/d/c/f"
    // one is shared, two are climbed and two appended: "../../c/f".
    size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common])
        ++common;
    std::string rel;
    for (size_t i = common; i < from.size(); ++i)
        rel += rel.empty() ? ".." : "/..";
    for (size_t i = common; i < to.size(); ++i) {
        if (!rel.empty()) rel += '/';
        rel += to[i];
    }
    return rel;
}

// An entry is kind, length, text and a zero pad byte if the length is odd; the length field leaves
// the pad out. "abc" takes 4 + 3 + 1 = 8 bytes with 3 as its length.
void AppendEntry(std::vector<unsigned char>* rec, SInt16 kind, const std::string& text) {
    size_t at = rec->size();
    rec->resize(at + 4 + text.size() + (text.size() & 1), 0);
    StoreBE16(rec->data() + at, static_cast<uint16_t>(kind));
    StoreBE16(rec->data() + at + 2, static_cast<uint16_t>(text.size()));
    std::memcpy(rec->data() + at + 4, text.data(), text.size());
}

// Builds the record for the normalised absolute path target (which need not exist).
VYStatus BuildRecord(const std::string& target, const std::string* fromFile, OSType userType,
                  std::vector<unsigned char>* rec) {
    if (target.empty() || target[0] != '/' || target == "/") return kErrParam;
    std::string name = LeafOf(target);
    if (!VYIsSafeName(name)) return kErrBadName;
    std::string parent = ParentOf(target);
    struct stat st;
    // A target that does not exist counts as not a folder, so its record lacks the folder flag.
    bool isDir = stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    FSVolumeRefNum vRefNum = 0;
    SInt32 parID = 0;
    // The ID stays 0 when the parent does not exist or has no ID. The volume number is fetched
    // only because the call returns both; it is not stored.
    if (stat(parent.c_str(), &st) == 0 && VYFolderIDForPath(parent, &vRefNum, &parID) != kErrNone) parID = 0;

    rec->assign(kAliasHeaderSize, 0);
    StoreBE32(rec->data(), userType);
    StoreBE16(rec->data() + 6, kAliasVersion);
    StoreBE16(rec->data() + 8,
              static_cast<uint16_t>((isDir ? kAliasFlagFolder : 0) | (fromFile ? 0 : kAliasFlagMinimal)));
    StoreBE32(rec->data() + 10, static_cast<uint32_t>(parID));
    AppendEntry(rec, kAliasEntryTargetName, name);
    // A target directly under the root has no parent entry, since the root has no leaf name.
    if (parent != "/") AppendEntry(rec, kAliasEntryParentName, LeafOf(parent));
    AppendEntry(rec, kAliasEntryAbsolutePath, VYPOSIXPathToColon(target));
    if (fromFile) AppendEntry(rec, kAliasEntryRelativePath, RelativePath(ParentOf(*fromFile), target));
    std::vector<std::string> comps = Components(target);
    // The volume name is taken from the path's first component: "d" for "/d/a/f".
    AppendEntry(rec, kAliasEntryVolumeName, comps.front());
    AppendEntry(rec, kAliasEntryEnd, std::string());
    if (rec->size() > kMaxAliasSize) return kErrParam;
    // Filled in last, as the size is known only once the entries are in; the check before it keeps
    // the value within 16 bits.
    StoreBE16(rec->data() + 4, static_cast<uint16_t>(rec->size()));
    return kErrNone;
}

// A missing target still gives an alias: *alias is then a new handle the caller owns, although the
// result is kErrFileNotFound. With the other errors *alias is null, so callers must look at the
// handle as well as the code.
VYStatus NewAliasForPath(const std::string& target, const std::string* fromFile, AliasHandle* alias) {
    if (!alias) return kErrParam;
    *alias = nullptr;
    std::vector<unsigned char> rec;
    VYStatus err = BuildRecord(target, fromFile, 0, &rec);
    if (err) return err;
    Handle h = NewHandle(static_cast<Size>(rec.size()));
    if (!h) return kErrMemFull;
    std::memcpy(*h, rec.data(), rec.size());
    *alias = h;
    struct stat st;
    return stat(target.c_str(), &st) == 0 ? kErrNone : kErrFileNotFound;
}

VYStatus WriteRecord(AliasHandle alias, const std::vector<unsigned char>& rec) {
    // The resize comes first because it may move the block; *alias must be read again after it.
    VYStatus err = VYSetHandleSize(alias, static_cast<Size>(rec.size()));
    if (err) return err;
    std::memcpy(*alias, rec.data(), rec.size());
    return kErrNone;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Tests the folder that holds path, not path itself, which may be missing.
bool FolderExists(const std::string& path) {
    struct stat st;
    return stat(ParentOf(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Candidate paths in the order the rules give.
std::vector<std::string> Candidates(const ParsedAlias& a, const std::string* fromFile, UInt32 rules) {
    std::vector<std::string> out;
    std::string relative;
    // The relative path counts only with a from file to start from, and is taken from that file's
    // folder. One that can't be normalised or ends at the root is dropped.
    bool haveRelative = fromFile && a.hasRelative &&
                        VYNormalizePath(a.relativePath, ParentOf(*fromFile).c_str(), &relative) == kErrNone &&
                        relative != "/";
    // The rule changes only the order: a usable relative path is tried either way. The result is
    // one path or two different ones, and the absolute path is among them.
    if (haveRelative && (rules & kARMSearchRelFirst)) out.push_back(relative);
    out.push_back(a.absolute);
    if (haveRelative && !(rules & kARMSearchRelFirst) && relative != a.absolute) out.push_back(relative);
    if (out.size() == 2 && out[0] == out[1]) out.pop_back();
    return out;
}

VYStatus SpecPath(const FSSpec* spec, std::string* out) {
    FSRef ref;
    VYStatus err = FSpMakeFSRef(spec, &ref);
    if (err) return err;
    return VYFSRefPath(&ref, out);
}

// Resolves to a path; when the target does not exist, the would-be path and kErrFileNotFound.
VYStatus ResolvePath(const std::string* fromFile, AliasHandle alias, UInt32 rules, std::string* path,
                  bool* changed, ParsedAlias* parsed) {
    VYStatus err = ParseAlias(alias, parsed);
    if (err) return err;
    std::vector<std::string> cands = Candidates(*parsed, fromFile, rules);
    // Every candidate is tested for existence before any is accepted as missing, so a second one
    // that exists wins over a first one that doesn't.
    for (const std::string& c : cands) {
        if (Exists(c)) {
            *path = c;
            *changed = c != parsed->absolute;
            return kErrNone;
        }
    }
    // Nothing exists, so the first candidate whose folder does is given as the would-be path.
    // changed stays false, which keeps callers from rewriting the record for a target not found.
    for (const std::string& c : cands) {
        if (FolderExists(c)) {
            *path = c;
            *changed = false;
            return kErrFileNotFound;
        }
    }
    return kErrDirNotFound;
}

// ResolveAlias updates a record that found its target somewhere new.
void UpdateInPlace(AliasHandle alias, const ParsedAlias& parsed, const std::string& found,
                   const std::string* fromFile) {
    std::vector<unsigned char> rec;
    // The record is rebuilt from nothing, so the user type is handed on, and a minimal record gets
    // no relative path even if a from file is given.
    bool wasMinimal = (parsed.flags & kAliasFlagMinimal) != 0;
    if (BuildRecord(found, wasMinimal ? nullptr : fromFile, parsed.userType, &rec) == kErrNone)
        WriteRecord(alias, rec);
}

// Relative first: when a file and its target have been moved or copied together, the target beside
// the file is found before one still at the old absolute path.
constexpr UInt32 kResolveRules = kARMSearchRelFirst;

}  // namespace

VYStatus NewAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle* alias) {
    if (alias) *alias = nullptr;
    if (!target || !alias) return kErrParam;
    // strnlen stops at the end of the field if it has no terminator.
    std::string parent(target->parentPath, strnlen(target->parentPath, kFSPathMax));
    std::string name(reinterpret_cast<const char*>(target->name + 1), target->name[0]);
    // A slash inside an FSSpec name is a colon in the POSIX name: "a/b" becomes "a:b". Left as it
    // is, it would split the name into two components when joined. ResolveAlias does the reverse.
    std::replace(name.begin(), name.end(), '/', ':');
    if (!VYIsSafeName(name)) return kErrBadName;
    std::string full;
    VYStatus err = VYNormalizePath(JoinPath(parent, name), nullptr, &full);
    if (err) return err;
    // The parent must be an absolute path and its folder must exist; the target itself need not,
    // which NewAliasForPath reports.
    if (parent.empty() || parent[0] != '/' || !FolderExists(full)) return kErrDirNotFound;
    std::string from;
    if (fromFile) {
        err = SpecPath(fromFile, &from);
        if (err) return err;
    }
    return NewAliasForPath(full, fromFile ? &from : nullptr, alias);
}

VYStatus NewAliasMinimal(const FSSpec* target, AliasHandle* alias) {
    return NewAlias(nullptr, target, alias);
}

// The two unnamed strings are ignored. The target is not looked for: unlike NewAlias, a missing
// one gives kErrNone.
VYStatus NewAliasMinimalFromFullPath(SInt16 fullPathLength, const void* fullPath, ConstStringPtr, ConstStringPtr,
                                  AliasHandle* alias) {
    if (alias) *alias = nullptr;
    if (!alias || !fullPath || fullPathLength <= 0) return kErrParam;
    std::string text(static_cast<const char*>(fullPath), static_cast<size_t>(fullPathLength));
    std::string posix;
    // A leading slash marks a POSIX path, anything else is read as a colon path. The length comes
    // from the caller, so the text needs no terminator.
    VYStatus err = text[0] == '/' ? VYNormalizePath(text, nullptr, &posix) : VYColonPathToPOSIX(text, &posix);
    if (err || posix == "/") return kErrParam;
    std::vector<unsigned char> rec;
    err = BuildRecord(posix, nullptr, 0, &rec);
    if (err) return kErrParam;
    Handle h = NewHandle(static_cast<Size>(rec.size()));
    if (!h) return kErrMemFull;
    std::memcpy(*h, rec.data(), rec.size());
    *alias = h;
    return kErrNone;
}

VYStatus FSNewAlias(const FSRef* fromFile, const FSRef* target, AliasHandle* alias) {
    if (alias) *alias = nullptr;
    std::string t, f;
    VYStatus err = VYFSRefPath(target, &t);
    if (err) return err;
    if (fromFile) {
        err = VYFSRefPath(fromFile, &f);
        if (err) return err;
    }
    return NewAliasForPath(t, fromFile ? &f : nullptr, alias);
}

VYStatus FSNewAliasMinimal(const FSRef* target, AliasHandle* alias) {
    return FSNewAlias(nullptr, target, alias);
}

// The target is given as a folder and a name, so it need not exist. As with NewAliasForPath,
// kErrFileNotFound then comes with a usable alias.
VYStatus FSNewAliasUnicode(const FSRef* fromFile, const FSRef* targetParentRef, UniCharCount nameLength,
                        const UniChar* name, AliasHandle* alias, Boolean* isDirectory) {
    if (alias) *alias = nullptr;
    if (!alias) return kErrParam;
    std::string folder, leaf, f;
    VYStatus err = VYFSRefPath(targetParentRef, &folder);
    if (err) return err;
    err = VYUnicodeNameToUTF8(name, nameLength, &leaf);
    if (err) return err;
    if (fromFile) {
        err = VYFSRefPath(fromFile, &f);
        if (err) return err;
    }
    std::string target = JoinPath(folder, leaf);
    if (target.size() >= kFSPathMax) return kErrBadName;
    err = NewAliasForPath(target, fromFile ? &f : nullptr, alias);
    // Set whatever NewAliasForPath returned, and to 0 for a missing target. The earlier error
    // returns leave it unwritten.
    if (isDirectory) {
        struct stat st;
        *isDirectory = stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return err;
}

VYStatus FSNewAliasMinimalUnicode(const FSRef* targetParentRef, UniCharCount nameLength, const UniChar* name,
                               AliasHandle* alias, Boolean* isDirectory) {
    return FSNewAliasUnicode(nullptr, targetParentRef, nameLength, name, alias, isDirectory);
}

VYStatus ResolveAlias(const FSSpec* fromFile, AliasHandle alias, FSSpec* target, Boolean* wasChanged) {
    if (wasChanged) *wasChanged = 0;
    if (!target) return kErrParam;
    std::string from;
    if (fromFile) {
        VYStatus err = SpecPath(fromFile, &from);
        if (err) return err;
    }
    std::string path;
    bool changed = false;
    ParsedAlias parsed;
    VYStatus err = ResolvePath(fromFile ? &from : nullptr, alias, kResolveRules, &path, &changed, &parsed);
    // A missing target in an existing folder goes on: the caller gets a filled spec together with
    // kErrFileNotFound.
    if (err != kErrNone && err != kErrFileNotFound) return err;
    FSSpec spec;
    unsigned char name[256];
    std::string leaf = LeafOf(path);
    std::replace(leaf.begin(), leaf.end(), ':', '/');
    // The name's length has to fit in the one byte in front of it.
    if (leaf.size() > 255) return kErrBadName;
    name[0] = static_cast<unsigned char>(leaf.size());
    std::memcpy(name + 1, leaf.data(), leaf.size());
    FSVolumeRefNum v;
    SInt32 parID;
    VYStatus idErr = VYFolderIDForPath(ParentOf(path), &v, &parID);
    if (idErr) return idErr;
    VYStatus specErr = FSMakeFSSpec(v, parID, name, &spec);
    if (specErr != kErrNone && specErr != kErrFileNotFound) return specErr;
    *target = spec;
    // The record is touched only after the spec has been made, so the error returns above leave it
    // as it was.
    if (err == kErrNone && changed) {
        UpdateInPlace(alias, parsed, path, fromFile ? &from : nullptr);
        if (wasChanged) *wasChanged = 1;
    }
    return err;
}

VYStatus FSResolveAlias(const FSRef* fromFile, AliasHandle alias, FSRef* target, Boolean* wasChanged) {
    if (wasChanged) *wasChanged = 0;
    if (!target) return kErrParam;
    std::string from;
    if (fromFile) {
        VYStatus err = VYFSRefPath(fromFile, &from);
        if (err) return err;
    }
    std::string path;
    bool changed = false;
    ParsedAlias parsed;
    VYStatus err = ResolvePath(fromFile ? &from : nullptr, alias, kResolveRules, &path, &changed, &parsed);
    // Unlike ResolveAlias, a missing target leaves *target unwritten, and a missing folder is
    // reported as a missing file.
    if (err) return err == kErrDirNotFound ? kErrFileNotFound : err;
    err = VYFSRefFromPath(path, target);
    if (err) return err;
    if (changed) {
        UpdateInPlace(alias, parsed, path, fromFile ? &from : nullptr);
        if (wasChanged) *wasChanged = 1;
    }
    return kErrNone;
}

VYStatus FSMatchAlias(const FSRef* fromFile, UInt32 rulesMask, AliasHandle alias, SInt16* aliasCount,
                   FSRef* aliasList, Boolean* needsUpdate, AliasFilterProcPtr filter, void* yourDataPtr) {
    if (needsUpdate) *needsUpdate = 0;
    if (!aliasCount || *aliasCount <= 0 || !aliasList) return kErrParam;
    // *aliasCount comes in as the room in aliasList and goes out as the number found. It is zeroed
    // here so that the error returns below report none.
    SInt16 wanted = *aliasCount;
    *aliasCount = 0;
    std::string from;
    if (fromFile) {
        VYStatus err = VYFSRefPath(fromFile, &from);
        if (err) return err;
    }
    ParsedAlias parsed;
    VYStatus err = ParseAlias(alias, &parsed);
    if (err) return err;
    SInt16 found = 0;
    bool quit = false;
    for (const std::string& c : Candidates(parsed, fromFile ? &from : nullptr, rulesMask)) {
        if (found == wanted || quit) break;
        FSRef ref;
        // A candidate that can't be made into an FSRef is passed over without the filter seeing
        // it.
        if (VYFSRefFromPath(c, &ref) != kErrNone) continue;
        bool duplicate = false;
        // Candidates removes equal strings only; two different paths may still lead to the same
        // object, which the comparison of references catches.
        for (SInt16 i = 0; i < found; ++i)
            duplicate = duplicate || FSCompareFSRefs(&aliasList[i], &ref) == kErrNone;
        if (duplicate) continue;
        Boolean quitFlag = 0;
        // The filter answers true to refuse a candidate.
        if (filter && filter(&ref, &quitFlag, yourDataPtr)) {
            quit = quitFlag != 0;
            continue;
        }
        // Looked at only on the next turn of the loop, so a candidate the filter accepts while
        // asking to stop is still stored.
        quit = quitFlag != 0;
        // Tells whether the first accepted candidate, not a later one, lies away from the recorded
        // absolute path.
        if (found == 0 && needsUpdate) *needsUpdate = c != parsed.absolute;
        aliasList[found++] = ref;
    }
    *aliasCount = found;
    return found ? kErrNone : kErrFileNotFound;
}

VYStatus MatchAlias(const FSSpec* fromFile, UInt32 rulesMask, AliasHandle alias, SInt16* aliasCount,
                 FSSpec* aliasList, Boolean* needsUpdate, AliasFilterProcPtr filter, void* yourDataPtr) {
    if (!aliasCount || *aliasCount <= 0 || !aliasList) return kErrParam;
    FSRef fromRef;
    if (fromFile) {
        VYStatus err = FSpMakeFSRef(fromFile, &fromRef);
        if (err) return err;
    }
    // Sized before the call, while *aliasCount is still the room the caller has; FSMatchAlias
    // overwrites it with the number found.
    std::vector<FSRef> refs(static_cast<size_t>(*aliasCount));
    VYStatus err = FSMatchAlias(fromFile ? &fromRef : nullptr, rulesMask, alias, aliasCount, refs.data(),
                             needsUpdate, filter, yourDataPtr);
    if (err) return err;
    SInt16 kept = 0;
    for (SInt16 i = 0; i < *aliasCount; ++i) {
        // kept moves on only after a success, so a reference that gives no spec leaves no gap in
        // aliasList.
        if (FSMakeFSSpecFromRef(&refs[static_cast<size_t>(i)], &aliasList[kept]) == kErrNone) ++kept;
    }
    *aliasCount = kept;
    return kept ? kErrNone : kErrFileNotFound;
}

VYStatus FSUpdateAlias(const FSRef* fromFile, const FSRef* target, AliasHandle alias, Boolean* wasChanged) {
    if (wasChanged) *wasChanged = 0;
    if (!alias || !IsValidHandle(alias) || !*alias) return kErrParam;
    std::string t, f;
    VYStatus err = VYFSRefPath(target, &t);
    if (err) return err;
    if (fromFile) {
        err = VYFSRefPath(fromFile, &f);
        if (err) return err;
    }
    // Read straight from the block and not through ParseAlias, so a handle whose contents don't
    // parse can still be given a new record. Under four bytes the type is 0.
    OSType userType = GetHandleSize(alias) >= 4 ? LoadBE32(*alias) : 0;
    std::vector<unsigned char> rec;
    err = BuildRecord(t, fromFile ? &f : nullptr, userType, &rec);
    if (err) return err;
    // The sizes are compared first, which keeps memcmp within both blocks. The whole record
    // counts, so a new folder ID or folder flag is a change even if the path is the same.
    bool same = GetHandleSize(alias) == static_cast<Size>(rec.size()) &&
                std::memcmp(*alias, rec.data(), rec.size()) == 0;
    if (same) return kErrNone;
    err = WriteRecord(alias, rec);
    if (!err && wasChanged) *wasChanged = 1;
    return err;
}

// Each output may be null. The values are those recorded in the alias; the target is not looked
// up. An error on the volume name comes after targetName has been filled.
VYStatus FSCopyAliasInfo(AliasHandle alias, KFSUniStr255* targetName, KFSUniStr255* volumeName,
                      std::string* path, FSAliasInfoBitmap* whichInfo, FSAliasInfo* info) {
    ParsedAlias parsed;
    VYStatus err = ParseAlias(alias, &parsed);
    if (err) return err;
    if (targetName) {
        err = VYUTF8NameToUnicode(parsed.name, targetName);
        if (err) return err;
    }
    if (volumeName) {
        err = VYUTF8NameToUnicode(parsed.volumeName, volumeName);
        if (err) return err;
    }
    if (path) *path = parsed.absolute;
    if (whichInfo) *whichInfo = kFSAliasInfoIsDirectory;
    if (info) info->isDirectory = (parsed.flags & kAliasFlagFolder) ? 1 : 0;
    return kErrNone;
}

VYStatus GetAliasInfo(AliasHandle alias, SInt16 index, StringPtr theString) {
    if (!theString) return kErrParam;
    theString[0] = 0;
    ParsedAlias parsed;
    if (VYStatus err = ParseAlias(alias, &parsed)) return err;
    std::string name;
    if (index == kAliasInfoTargetName) name = parsed.name;
    else if (index == kAliasInfoVolumeName) name = parsed.volumeName;
    else if (index == kAliasInfoParentName) name = parsed.parentName;
    // At most 63 bytes, so theString needs room for 64. If a two-byte character fills bytes 62 and
    // 63, the cut moves back to 62 and leaves it out whole. An index not handled above gives an
    // empty string.
    size_t n = std::min<size_t>(name.size(), 63);
    // Never end inside a UTF-8 sequence.
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    theString[0] = static_cast<UInt8>(n);
    std::memcpy(theString + 1, name.data(), n);
    return kErrNone;
}

UInt16 GetAliasSize(AliasHandle alias) {
    ParsedAlias parsed;
    if (ParseAlias(alias, &parsed) != kErrNone) return 0;
    // The size the record states, which may be less than the handle's; 0 stands for a record that
    // doesn't parse.
    return LoadBE16(*alias + 4);
}

OSType GetAliasUserType(AliasHandle alias) {
    ParsedAlias parsed;
    return ParseAlias(alias, &parsed) == kErrNone ? parsed.userType : 0;
}

VYStatus VYAliasTargetPath(const FSRef* fromFile, AliasHandle alias, UInt32 rulesMask, std::string* path) {
    if (!path) return kErrParam;
    std::string from;
    if (fromFile) {
        VYStatus err = VYFSRefPath(fromFile, &from);
        if (err) return err;
    }
    bool changed = false;
    ParsedAlias parsed;
    // The record is left alone even if the target was found elsewhere. *path is also set with
    // kErrFileNotFound, but not with the other errors.
    return ResolvePath(fromFile ? &from : nullptr, alias, rulesMask, path, &changed, &parsed);
}

bool mightResolveToFSSpecIfAliasDataRef(Handle dataRef, OSType dataRefType, FSSpec* spec) {
    if (!spec || dataRefType != FourCC("alis") || !IsValidHandle(dataRef)) return false;
    Boolean changed = false;
    const VYStatus err = ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(dataRef), spec, &changed);
    // A missing file counts as success because ResolveAlias has filled the spec by then. Without a
    // from file only the absolute path is tried, so the data reference is not rewritten.
    return err == kErrNone || err == kErrFileNotFound;
}
