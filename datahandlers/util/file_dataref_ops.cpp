/*
 * Does the file work that data handlers share: converting references between alias and URL form,
 * comparing them, resolving them against an anchor, and creating, renaming, exchanging or
 * describing the files they name. The alias is the working form; a URL is turned into one on the
 * way in and back again only where the caller's type asks for it. Handles returned through out
 * parameters belong to the caller, and temporaries are disposed here. The routines keep no state
 * between calls except a counter for temporary names and the compare memo, which the caller owns.
 */
#include "datahandlers/util/file_dataref_ops.h"

#include <mntent.h>

#include <atomic>
#include <cstring>
#include <string>

#include "common/names/file_utils.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/internet_config.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kAlis = FourCC("alis");
constexpr OSType kURL = FourCC("url ");
// Alias matching for the file data handlers: the target, by any means, without asking.
constexpr UInt32 kMatchRules = 0x102;

// The file system type of the mount that holds `path` (the longest matching mount point).
std::string FileSystemTypeOf(const char* path) {
    std::string best, type;
    FILE* mounts = setmntent("/proc/self/mounts", "r");
    if (!mounts) return type;
    mntent entry{};
    char buf[4096];
    // getmntent_r puts the strings of entry in buf, so the next pass overwrites them; best and
    // type hold copies.
    while (getmntent_r(mounts, &entry, buf, sizeof buf)) {
        const size_t n = std::strlen(entry.mnt_dir);
        // The match must end at a path component: "/mnt/data" holds "/mnt/data/x" but not
        // "/mnt/database", where path[9] is 'b'. The root needs its own case, because path[1] is
        // already the first letter of a name.
        const bool under = std::strncmp(path, entry.mnt_dir, n) == 0 &&
                           (path[n] == '/' || path[n] == 0 || (n == 1 && entry.mnt_dir[0] == '/'));
        // With equal lengths the later entry wins, so a file system mounted over another at the
        // same point is the one reported.
        if (under && n >= best.size()) {
            best = entry.mnt_dir;
            type = entry.mnt_type;
        }
    }
    endmntent(mounts);
    return type;
}

}  // namespace

// Null comes back both for a null handle and for a failed copy. Callers that report kErrMemFull
// therefore test their input first.
Handle FileDataRefCopy(Handle h) {
    if (!h) return nullptr;
    Handle copy = nullptr;
    return VYrHandToHand(h, &copy) == kErrNone ? copy : nullptr;
}

VYStatus FileDataRefURLToAlias(Handle url, AliasHandle* alias) {
    if (!alias) return kErrParam;
    *alias = nullptr;
    if (!url || GetHandleSize(url) <= 0) return kErrParam;
    VYStatus err = VYURLToAlias(url, alias);
    if (err == kErrNone && *alias) return kErrNone;
    DisposeHandle(*alias);
    *alias = nullptr;
    // The URL names no existing file: an alias from its path still names the file to be.
    Handle path = NewHandle(0);
    if (!path) return kErrMemFull;
    const Size size = GetHandleSize(url);
    // Takes the text up to its first zero or the end of the handle, whichever comes first, so
    // atoms after the zero do not become part of the path.
    std::string text(*url, strnlen(*url, static_cast<size_t>(size)));
    err = FileURLToPath(text.c_str(), path, true, nullptr);
    if (err == kErrNone) {
        HLock(path);
        err = NewAliasMinimalFromFullPath(static_cast<SInt16>(GetHandleSize(path)), *path, nullptr, nullptr,
                                          alias);
        // A path that cannot be made into an alias is reported as a missing file.
        // FileDataRefResolveWithAnchor treats that status differently from other errors.
        if (err == kErrParam) err = kErrFileNotFound;
    }
    DisposeHandle(path);
    return err;
}

VYStatus FileDataRefToAlias(OSType dataRefType, Handle dataRef, AliasHandle* alias) {
    if (!alias) return kErrParam;
    *alias = nullptr;
    if (!dataRef || GetHandleSize(dataRef) <= 0) return kErrParam;
    // Only 'url ' is converted. A reference of another type is copied as it stands, without being
    // resolved here.
    if (dataRefType == kURL) return FileDataRefURLToAlias(dataRef, alias);
    *alias = FileDataRefCopy(dataRef);
    return *alias ? kErrNone : kErrMemFull;
}

VYStatus FileDataRefAsType(AliasHandle alias, OSType type, Handle* dataRef) {
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    if (!alias) return kErrParam;
    if (type == kAlis) {
        *dataRef = FileDataRefCopy(alias);
        return *dataRef ? kErrNone : kErrMemFull;
    }
    if (type == kURL) return VYAliasToURL(alias, dataRef);
    return kErrParam;
}

VYStatus FileDataRefCanUse(OSType dataRefType, Handle dataRef, SInt32* flags) {
    if (!flags) return kErrParam;
    *flags = 0;
    // An alias is accepted by its type alone; otherwise the data must begin with "file:" in lower
    // case, so "http:" leaves the flags 0. A refusal is still kErrNone, and callers have to look
    // at the flags.
    if (dataRefType == kAlis ||
        (dataRef && GetHandleSize(dataRef) >= 5 && std::memcmp(*dataRef, "file:", 5) == 0))
        *flags = kDataHCanRead | kDataHCanWrite;
    return kErrNone;
}

// Disposes both handles and resets the whole record, so the memo can be filled again or dropped
// afterwards.
void FileDataRefCompareMemoClear(FileDataRefCompareMemo* memo) {
    if (!memo) return;
    DisposeHandle(memo->given);
    DisposeHandle(memo->resolved);
    *memo = FileDataRefCompareMemo{};
}

// Compares in order of cost: identical records first, then the files both resolve to. A reference
// that cannot be converted or resolved counts as not equal, with kErrNone; the only error returned
// is for a missing `equal`.
VYStatus FileDataRefCompare(OSType dataRefType, AliasHandle mine, Handle other, Boolean* equal,
                         FileDataRefCompareMemo* memo) {
    if (!equal) return kErrParam;
    *equal = false;
    AliasHandle converted = nullptr;
    if (dataRefType == kURL && other) {
        if (FileDataRefURLToAlias(other, &converted) != kErrNone) return kErrNone;
        other = converted;
    }
    // Frees the alias made from a URL on the returns below. It holds `converted` rather than
    // `other`, which may be the caller's own handle.
    struct Free {
        AliasHandle h;
        ~Free() { DisposeHandle(h); }
    } freeConverted{converted};
    if (!other || !mine) return kErrNone;
    if (EqualHandles(other, mine)) {
        *equal = true;
        return kErrNone;
    }
    FSRef mineRef{};
    if (FSResolveAlias(nullptr, mine, &mineRef, nullptr) != kErrNone) return kErrNone;
    FSRef theirs{};
    // Resolving may rewrite an alias record, so the memo knows the reference in both forms, as
    // given and as resolved. A match with either one reuses the stored FSRef and skips resolving
    // `other`.
    if (memo && ((memo->given && EqualHandles(other, memo->given)) ||
                 (memo->resolved && EqualHandles(other, memo->resolved)))) {
        theirs = memo->ref;
    } else {
        // Resolved on a copy: the caller's record stays as given.
        Handle before = FileDataRefCopy(other);
        Handle resolved = FileDataRefCopy(other);
        const bool ok = before && resolved && FSResolveAlias(nullptr, resolved, &theirs, nullptr) == kErrNone;
        if (ok && memo) {
            // The memo takes over both handles here, which is why this branch does not dispose
            // them. The old contents go first, or their handles would be lost.
            FileDataRefCompareMemoClear(memo);
            memo->given = before;
            memo->resolved = resolved;
            memo->ref = theirs;
        } else {
            DisposeHandle(before);
            DisposeHandle(resolved);
        }
        if (!ok) return kErrNone;
    }
    *equal = FSCompareFSRefs(&mineRef, &theirs) == kErrNone;
    return kErrNone;
}

// Two types are in play: dataRefType is the form of the anchor and of the result, while `type` is
// the form of dataRef. The target always passes through an alias in between.
VYStatus FileDataRefResolveWithAnchor(OSType dataRefType, Handle anchor, OSType type, Handle dataRef,
                                   Handle* setTo) {
    if (!setTo) return kErrParam;
    *setTo = nullptr;
    // With no anchor or no reference, or an empty one, the call succeeds and *setTo stays null.
    if (!anchor || !dataRef || GetHandleSize(anchor) <= 0 || GetHandleSize(dataRef) <= 0) return kErrNone;
    AliasHandle anchorAlias = nullptr;
    if (dataRefType == kURL) {
        VYStatus err = FileDataRefURLToAlias(anchor, &anchorAlias);
        // A missing file does not end the call here; the test of anchorAlias below decides whether
        // there is a record to go on with.
        if (err != kErrNone && err != kErrFileNotFound) return err;
    } else if (dataRefType == kAlis) {
        anchorAlias = FileDataRefCopy(anchor);
    } else {
        return kErrBadComponentSelector;
    }
    if (!anchorAlias) return kErrMemFull;
    FSRef anchorRef{};
    // Asks for a single match; count is the size of the result array on entry.
    SInt16 count = 1;
    Boolean needsUpdate = false;
    VYStatus err =
        FSMatchAlias(nullptr, kMatchRules, anchorAlias, &count, &anchorRef, &needsUpdate, nullptr, nullptr);
    // An anchor URL may name a file that does not exist yet; its folder still anchors.
    if (err != kErrNone && !(err == kErrFileNotFound && dataRefType == kURL)) {
        DisposeHandle(anchorAlias);
        return err;
    }
    const bool anchorFound = err == kErrNone;
    AliasHandle alias = nullptr;
    if (type == kAlis) {
        alias = FileDataRefCopy(dataRef);
        if (alias && anchorFound) {
            FSRef target{};
            Boolean update = false;
            SInt16 n = 1;
            // The search relative to the anchor comes first, so a file moved together with its
            // anchor is preferred over one at the old place. The copy is rewritten only when the
            // match says it is out of date; if nothing matches, it is used as given.
            if (FSMatchAlias(&anchorRef, kMatchRules | kARMSearchRelFirst, alias, &n, &target, &update,
                             nullptr, nullptr) == kErrNone &&
                update)
                FSUpdateAlias(&anchorRef, &target, alias, nullptr);
        }
        err = alias ? kErrNone : kErrMemFull;
    } else if (type == kURL) {
        err = VYURLToAliasOnAnchor(anchorAlias, dataRef, &alias);
        // A URL that does not resolve against the anchor is tried by itself.
        if (err != kErrNone || !alias) err = FileDataRefURLToAlias(dataRef, &alias);
    } else {
        err = kErrParam;
    }
    DisposeHandle(anchorAlias);
    if (err != kErrNone) {
        DisposeHandle(alias);
        // Failures of a known type are reported as one status, running out of memory included; an
        // unknown type stays kErrParam.
        return type != kAlis && type != kURL ? kErrParam : kErrCouldNotResolveDataRef;
    }
    // For an alias handler the record is already the result, and its ownership passes to the
    // caller. For a URL handler it is only an intermediate and is disposed after conversion.
    if (dataRefType != kURL) {
        *setTo = alias;
        return kErrNone;
    }
    err = VYAliasToURL(alias, setTo);
    DisposeHandle(alias);
    return err == kErrNone ? kErrNone : kErrCouldNotResolveDataRef;
}

VYStatus FileDataRefSetWithAnchor(ComponentInstance self, OSType dataRefType, Handle anchor,
                                         OSType type, Handle dataRef) {
    Handle setTo = nullptr;
    const VYStatus err = FileDataRefResolveWithAnchor(dataRefType, anchor, type, dataRef, &setTo);
    if (err != kErrNone) return err;
    // The reference is set through the component's selector rather than directly, and setTo may be
    // null. It is disposed right after the call, so whoever answers the selector must copy what it
    // keeps.
    const VYStatus result = CallComponent(self, kDataHSetDataRefSelect, setTo);
    DisposeHandle(setTo);
    return result;
}

VYStatus FileDataRefCreateFile(AliasHandle alias, OSType creator) {
    if (!alias) return kErrDataNoDataRef;
    FSRef parent{};
    KFSUniStr255 name{};
    // Resolves to the parent folder and a name, since the file itself is yet to be created.
    VYStatus err = VYFSResolveAliasUnicode(nullptr, alias, &parent, &name, nullptr);
    if (err != kErrNone) return err;
    FSCatalogInfo info{};
    info.fileInfo.fileType = FourCC("MooV");
    info.fileInfo.fileCreator = creator;
    FSRef made{};
    return FSCreateFileUnicode(&parent, name.length, name.unicode, kFSCatInfoFileInfo, &info, &made, nullptr);
}

VYStatus FileDataRefDeleteFile(AliasHandle alias) {
    if (!alias) return kErrDataNoDataRef;
    FSRef ref{};
    VYStatus err = FSResolveAlias(nullptr, alias, &ref, nullptr);
    if (err != kErrNone) return err;
    return FSDeleteObject(&ref);
}

// Only the name is taken from newDataRef. The file stays in its present folder, whatever folder
// that reference points to.
VYStatus FileDataRefRename(AliasHandle alias, Handle newDataRef, AliasHandle* renamed) {
    if (!alias || !newDataRef || !renamed) return kErrParam;
    *renamed = nullptr;
    KFSUniStr255 newName{};
    VYStatus err = FSCopyAliasInfo(newDataRef, &newName, nullptr, nullptr, nullptr, nullptr);
    if (err != kErrNone) return err;
    FSRef ref{}, parent{};
    err = FSResolveAlias(nullptr, alias, &ref, nullptr);
    if (err != kErrNone) return err;
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&ref, kFSCatInfoNone, &info, nullptr, nullptr, &parent);
    if (err != kErrNone) return err;
    AliasHandle made = nullptr;
    // The alias for the new name is made before the rename, so a failure here leaves the file
    // untouched. The name does not normally exist yet, hence kErrFileNotFound is accepted.
    err = FSNewAliasMinimalUnicode(&parent, newName.length, newName.unicode, &made, nullptr);
    if (err != kErrNone && err != kErrFileNotFound) return err;
    FSRef after{};
    err = FSRenameUnicode(&ref, newName.length, newName.unicode, 0, &after);
    if (err != kErrNone) {
        DisposeHandle(made);
        return err;
    }
    *renamed = made;
    return kErrNone;
}

VYStatus FileDataRefExchange(AliasHandle alias, Handle other) {
    if (!alias || !other) return kErrParam;
    FSRef mine{}, theirs{};
    VYStatus err = FSResolveAlias(nullptr, alias, &mine, nullptr);
    if (err == kErrNone) err = FSResolveAlias(nullptr, other, &theirs, nullptr);
    if (err == kErrNone) err = FSExchangeObjects(&mine, &theirs);
    return err;
}

// Builds packed 6-byte records: a 2-byte volume reference number, then a 4-byte value, both
// big-endian. Volume -1 gives FF FF 00 00 00 09.
VYStatus FileDataRefVolumeList(Handle* list) {
    if (!list) return kErrParam;
    *list = nullptr;
    Handle h = NewHandle(0);
    if (!h) return kErrMemFull;
    // Volume indexes start at 1, and the first error ends the list. The bound keeps the SInt16
    // index from overflowing.
    for (SInt16 index = 1; index < 0x7FFF; ++index) {
        HParamBlockRec pb{};
        pb.ioVolIndex = index;
        if (PBHGetVInfoSync(&pb) != kErrNone) break;
        UInt8 rec[6];
        StoreBE16(rec, static_cast<UInt16>(pb.ioVRefNum));
        StoreBE32(rec + 2, 9);
        if (PtrAndHand(rec, h, 6) != kErrNone) {
            DisposeHandle(h);
            return kErrMemFull;
        }
    }
    *list = h;
    return kErrNone;
}

VYStatus FileDataRefTargetNameBKString(AliasHandle alias, BKStringRef* out) {
    if (!out || !alias) return kErrParam;
    *out = nullptr;
    KFSUniStr255 uni{};
    VYStatus err = FSCopyAliasInfo(alias, &uni, nullptr, nullptr, nullptr, nullptr);
    // The name comes from the alias record without resolving it, so it is available for a file
    // that does not exist.
    if (err != kErrNone) return err;
    *out = BKStringCreateWithCharacters(kBKAllocatorDefault, uni.unicode, uni.length);
    return *out ? kErrNone : kErrMemFull;
}

VYStatus FileDataRefTargetName(AliasHandle alias, std::string* name) {
    if (!alias) return kErrDataNoDataRef;
    BKStringRef s = nullptr;
    VYStatus err = FileDataRefTargetNameBKString(alias, &s);
    if (err != kErrNone) return err;
    // A name of 255 UTF-16 units takes at most 765 bytes in UTF-8 plus the zero, which fits.
    char buf[1024];
    const bool ok = BKStringGetCString(s, buf, sizeof buf, kBKStringEncodingUTF8);
    BKRelease(s);
    if (!ok) return kErrParam;
    *name = buf;
    return kErrNone;
}

VYStatus FileDataRefTargetPascalName(AliasHandle alias, StringPtr out) {
    if (!out) return kErrParam;
    std::string name;
    VYStatus err = FileDataRefTargetName(alias, &name);
    if (err != kErrNone) return err;
    // The length byte holds at most 255. The count is in UTF-8 bytes, so 100 characters of three
    // bytes each make 300 and are refused rather than cut.
    if (name.size() >= 256) return kErrAliasNotResolved;
    out[0] = static_cast<UInt8>(name.size());
    std::memcpy(out + 1, name.data(), name.size());
    return kErrNone;
}

VYStatus FileDataRefGetFileType(const FSRef* file, OSType* type, OSType* creator) {
    FSCatalogInfo info{};
    VYStatus err = FSGetCatalogInfo(file, kFSCatInfoFileInfo, &info, nullptr, nullptr, nullptr);
    if (err != kErrNone) return err;
    if (type) *type = info.fileInfo.fileType;
    if (creator) *creator = info.fileInfo.fileCreator;
    return kErrNone;
}

VYStatus FileDataRefSetFileType(const FSRef* file, OSType type) {
    FSCatalogInfo info{};
    // Reads the current info first, so that writing it back changes the type and keeps the creator
    // and the other fields.
    VYStatus err = FSGetCatalogInfo(file, kFSCatInfoFileInfo, &info, nullptr, nullptr, nullptr);
    if (err != kErrNone) return err;
    info.fileInfo.fileType = type;
    return FSSetCatalogInfo(file, kFSCatInfoFileInfo, &info);
}

VYStatus FileDataRefMIMEType(AliasHandle alias, const FSRef* file, StringPtr mimeType) {
    if (!mimeType) return kErrParam;
    mimeType[0] = 0;
    std::string name;
    VYStatus err = FileDataRefTargetName(alias, &name);
    if (err != kErrNone) return err;
    Str255 pname;
    // Unlike FileDataRefTargetPascalName, a longer name is cut to 255 bytes here, as it serves
    // only for the lookup.
    const size_t n = name.size() < 255 ? name.size() : 255;
    pname[0] = static_cast<UInt8>(n);
    std::memcpy(pname + 1, name.data(), n);
    OSType type = 0, creator = 0;
    // The status is ignored on purpose of the fallback: without a file, or when the read fails,
    // type and creator stay 0 and the lookup goes on with the name.
    if (file) FileDataRefGetFileType(file, &type, &creator);
    ICInstance ic = nullptr;
    err = ICStart(&ic, 0x8C6E6436);
    if (err != kErrNone) return err;
    ICMapEntry entry{};
    err = ICMapTypeCreator(ic, type, creator, pname, &entry);
    ICStop(ic);
    // Copies the length byte and the text. On failure mimeType remains the empty string set at the
    // start.
    if (err == kErrNone) std::memcpy(mimeType, entry.MIMEType, entry.MIMEType[0] + 1u);
    return err;
}

VYStatus FileDataRefMakeTemporary(AliasHandle current, SInt32 flags, AliasHandle* made) {
    if (!made) return kErrParam;
    *made = nullptr;
    FSRef folder{};
    VYStatus err = kErrNone;
    // With this flag the file is made in the folder of `current`, which must then be given;
    // without it, `current` is not used.
    if (flags & kDataRefIsTemporary) {
        if (!current) return kErrDataNoDataRef;
        err = VYFSResolveAliasUnicode(nullptr, current, &folder, nullptr, nullptr);
    } else {
        // This host keeps one temporary folder for every volume.
        err = FSFindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &folder);
    }
    if (err != kErrNone) return err;
    // The name is taken with an exclusive create, so no other process can claim it
    // between choosing and using it.
    static std::atomic<UInt16> sPerCall{0};
    FSRef file{};
    // The counter is atomic, so concurrent calls pass different numbers until it wraps after 65535
    // to 0.
    err = VYFSCreateTemporaryFile(&folder, sPerCall.fetch_add(1), &file, nullptr);
    if (err != kErrNone) return err;
    err = FSNewAliasMinimal(&file, made);
    if (err != kErrNone) {
        // Without an alias the caller could not find the new file, so it is deleted again.
        FSDeleteObject(&file);
        *made = nullptr;
    }
    return err;
}

// *written tells whether *flags was set, separately from the status: a locked volume returns
// kErrNone with *written false and *flags untouched.
VYStatus FileDataRefVolumeFlags(AliasHandle alias, bool checkClusterFileSystem, SInt32* flags, bool* written) {
    if (!flags || !written) return kErrParam;
    *written = false;
    if (!alias) return kErrNotAvailableYet;
    FSRef ref{};
    VYStatus err = FSResolveAlias(nullptr, alias, &ref, nullptr);
    // A target that does not exist yet: its folder is on the same volume.
    if (err == kErrFileNotFound) err = VYFSResolveAliasUnicode(nullptr, alias, &ref, nullptr, nullptr);
    if (err != kErrNone) return err;
    FSCatalogInfo cat{};
    err = FSGetCatalogInfo(&ref, kFSCatInfoVolume, &cat, nullptr, nullptr, nullptr);
    if (err != kErrNone) return err;
    FSVolumeInfo vol{};
    err = FSGetVolumeInfo(cat.volume, 0, nullptr, kFSVolInfoFlags, &vol, nullptr, nullptr);
    if (err != kErrNone) return err;
    if (vol.flags & (kFSVolFlagHardwareLockedMask | kFSVolFlagSoftwareLockedMask)) return kErrNone;
    GetVolParmsInfoBuffer parms{};
    HParamBlockRec pb{};
    pb.ioVRefNum = cat.volume;
    pb.ioBuffer = reinterpret_cast<Ptr>(&parms);
    pb.ioReqCount = sizeof parms;
    // The value stays 3 if the volume parameters cannot be read. Otherwise it is 0x13, or 0x33
    // when the record is newer than version 2 and has the large files bit.
    SInt32 value = 3;
    if (PBHGetVolParmsSync(&pb) == kErrNone)
        value = (parms.vMVersion > 2 && (parms.vMExtendedAttributes & (1 << kVolParmsLargeFilesBit))) ? 0x33
                                                                                                      : 0x13;
    err = kErrNone;
    if (checkClusterFileSystem) {
        UInt8 path[256];
        err = FSRefMakePath(&ref, path, sizeof path);
        // Adds a bit to the value found above, so 0x33 becomes 0x73. If the path cannot be had,
        // the value is still stored without this bit, and the error is returned along with
        // *written true.
        if (err == kErrNone && FileSystemTypeOf(reinterpret_cast<const char*>(path)) == "acfs") value |= 0x40;
    }
    *flags = value;
    *written = true;
    return err;
}
