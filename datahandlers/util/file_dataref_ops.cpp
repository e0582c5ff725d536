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
    while (getmntent_r(mounts, &entry, buf, sizeof buf)) {
        const size_t n = std::strlen(entry.mnt_dir);
        const bool under = std::strncmp(path, entry.mnt_dir, n) == 0 &&
                           (path[n] == '/' || path[n] == 0 || (n == 1 && entry.mnt_dir[0] == '/'));
        if (under && n >= best.size()) {
            best = entry.mnt_dir;
            type = entry.mnt_type;
        }
    }
    endmntent(mounts);
    return type;
}

}  // namespace

Handle FileDataRefCopy(Handle h) {
    if (!h) return nullptr;
    Handle copy = nullptr;
    return VYrHandToHand(h, &copy) == noErr ? copy : nullptr;
}

OSErr FileDataRefURLToAlias(Handle url, AliasHandle* alias) {
    if (!alias) return kErrParam;
    *alias = nullptr;
    if (!url || GetHandleSize(url) <= 0) return kErrParam;
    OSErr err = VYURLToAlias(url, alias);
    if (err == noErr && *alias) return noErr;
    DisposeHandle(*alias);
    *alias = nullptr;
    // The URL names no existing file: an alias from its path still names the file to be.
    Handle path = NewHandle(0);
    if (!path) return kErrMemFull;
    const Size size = GetHandleSize(url);
    std::string text(*url, strnlen(*url, static_cast<size_t>(size)));
    err = FileURLToPath(text.c_str(), path, true, nullptr);
    if (err == noErr) {
        HLock(path);
        err = NewAliasMinimalFromFullPath(static_cast<SInt16>(GetHandleSize(path)), *path, nullptr, nullptr,
                                          alias);
        if (err == kErrParam) err = kErrFileNotFound;
    }
    DisposeHandle(path);
    return err;
}

OSErr FileDataRefToAlias(OSType dataRefType, Handle dataRef, AliasHandle* alias) {
    if (!alias) return kErrParam;
    *alias = nullptr;
    if (!dataRef || GetHandleSize(dataRef) <= 0) return kErrParam;
    if (dataRefType == kURL) return FileDataRefURLToAlias(dataRef, alias);
    *alias = FileDataRefCopy(dataRef);
    return *alias ? noErr : kErrMemFull;
}

OSErr FileDataRefAsType(AliasHandle alias, OSType type, Handle* dataRef) {
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    if (!alias) return kErrParam;
    if (type == kAlis) {
        *dataRef = FileDataRefCopy(alias);
        return *dataRef ? noErr : kErrMemFull;
    }
    if (type == kURL) return VYAliasToURL(alias, dataRef);
    return kErrParam;
}

OSErr FileDataRefCanUse(OSType dataRefType, Handle dataRef, SInt32* flags) {
    if (!flags) return kErrParam;
    *flags = 0;
    if (dataRefType == kAlis ||
        (dataRef && GetHandleSize(dataRef) >= 5 && std::memcmp(*dataRef, "file:", 5) == 0))
        *flags = kDataHCanRead | kDataHCanWrite;
    return noErr;
}

void FileDataRefCompareMemoClear(FileDataRefCompareMemo* memo) {
    if (!memo) return;
    DisposeHandle(memo->given);
    DisposeHandle(memo->resolved);
    *memo = FileDataRefCompareMemo{};
}

OSErr FileDataRefCompare(OSType dataRefType, AliasHandle mine, Handle other, Boolean* equal,
                         FileDataRefCompareMemo* memo) {
    if (!equal) return kErrParam;
    *equal = false;
    AliasHandle converted = nullptr;
    if (dataRefType == kURL && other) {
        if (FileDataRefURLToAlias(other, &converted) != noErr) return noErr;
        other = converted;
    }
    struct Free {
        AliasHandle h;
        ~Free() { DisposeHandle(h); }
    } freeConverted{converted};
    if (!other || !mine) return noErr;
    if (EqualHandles(other, mine)) {
        *equal = true;
        return noErr;
    }
    FSRef mineRef{};
    if (FSResolveAlias(nullptr, mine, &mineRef, nullptr) != noErr) return noErr;
    FSRef theirs{};
    if (memo && ((memo->given && EqualHandles(other, memo->given)) ||
                 (memo->resolved && EqualHandles(other, memo->resolved)))) {
        theirs = memo->ref;
    } else {
        // Resolved on a copy: the caller's record stays as given.
        Handle before = FileDataRefCopy(other);
        Handle resolved = FileDataRefCopy(other);
        const bool ok = before && resolved && FSResolveAlias(nullptr, resolved, &theirs, nullptr) == noErr;
        if (ok && memo) {
            FileDataRefCompareMemoClear(memo);
            memo->given = before;
            memo->resolved = resolved;
            memo->ref = theirs;
        } else {
            DisposeHandle(before);
            DisposeHandle(resolved);
        }
        if (!ok) return noErr;
    }
    *equal = FSCompareFSRefs(&mineRef, &theirs) == noErr;
    return noErr;
}

OSErr FileDataRefResolveWithAnchor(OSType dataRefType, Handle anchor, OSType type, Handle dataRef,
                                   Handle* setTo) {
    if (!setTo) return kErrParam;
    *setTo = nullptr;
    if (!anchor || !dataRef || GetHandleSize(anchor) <= 0 || GetHandleSize(dataRef) <= 0) return noErr;
    AliasHandle anchorAlias = nullptr;
    if (dataRefType == kURL) {
        OSErr err = FileDataRefURLToAlias(anchor, &anchorAlias);
        if (err != noErr && err != kErrFileNotFound) return err;
    } else if (dataRefType == kAlis) {
        anchorAlias = FileDataRefCopy(anchor);
    } else {
        return kErrBadComponentSelector;
    }
    if (!anchorAlias) return kErrMemFull;
    FSRef anchorRef{};
    SInt16 count = 1;
    Boolean needsUpdate = false;
    OSErr err =
        FSMatchAlias(nullptr, kMatchRules, anchorAlias, &count, &anchorRef, &needsUpdate, nullptr, nullptr);
    // An anchor URL may name a file that does not exist yet; its folder still anchors.
    if (err != noErr && !(err == kErrFileNotFound && dataRefType == kURL)) {
        DisposeHandle(anchorAlias);
        return err;
    }
    const bool anchorFound = err == noErr;
    AliasHandle alias = nullptr;
    if (type == kAlis) {
        alias = FileDataRefCopy(dataRef);
        if (alias && anchorFound) {
            FSRef target{};
            Boolean update = false;
            SInt16 n = 1;
            if (FSMatchAlias(&anchorRef, kMatchRules | kARMSearchRelFirst, alias, &n, &target, &update,
                             nullptr, nullptr) == noErr &&
                update)
                FSUpdateAlias(&anchorRef, &target, alias, nullptr);
        }
        err = alias ? noErr : kErrMemFull;
    } else if (type == kURL) {
        err = VYURLToAliasOnAnchor(anchorAlias, dataRef, &alias);
        if (err != noErr || !alias) err = FileDataRefURLToAlias(dataRef, &alias);
    } else {
        err = kErrParam;
    }
    DisposeHandle(anchorAlias);
    if (err != noErr) {
        DisposeHandle(alias);
        return type != kAlis && type != kURL ? kErrParam : kErrCouldNotResolveDataRef;
    }
    if (dataRefType != kURL) {
        *setTo = alias;
        return noErr;
    }
    err = VYAliasToURL(alias, setTo);
    DisposeHandle(alias);
    return err == noErr ? noErr : kErrCouldNotResolveDataRef;
}

ComponentResult FileDataRefSetWithAnchor(ComponentInstance self, OSType dataRefType, Handle anchor,
                                         OSType type, Handle dataRef) {
    Handle setTo = nullptr;
    const OSErr err = FileDataRefResolveWithAnchor(dataRefType, anchor, type, dataRef, &setTo);
    if (err != noErr) return err;
    const ComponentResult result = CallComponent(self, kDataHSetDataRefSelect, setTo);
    DisposeHandle(setTo);
    return result;
}

OSErr FileDataRefCreateFile(AliasHandle alias, OSType creator) {
    if (!alias) return kErrDataNoDataRef;
    FSRef parent{};
    KFSUniStr255 name{};
    OSErr err = VYFSResolveAliasUnicode(nullptr, alias, &parent, &name, nullptr);
    if (err != noErr) return err;
    FSCatalogInfo info{};
    info.fileInfo.fileType = FourCC("MooV");
    info.fileInfo.fileCreator = creator;
    FSRef made{};
    return FSCreateFileUnicode(&parent, name.length, name.unicode, kFSCatInfoFileInfo, &info, &made, nullptr);
}

OSErr FileDataRefDeleteFile(AliasHandle alias) {
    if (!alias) return kErrDataNoDataRef;
    FSRef ref{};
    OSErr err = FSResolveAlias(nullptr, alias, &ref, nullptr);
    if (err != noErr) return err;
    return FSDeleteObject(&ref);
}

OSErr FileDataRefRename(AliasHandle alias, Handle newDataRef, AliasHandle* renamed) {
    if (!alias || !newDataRef || !renamed) return kErrParam;
    *renamed = nullptr;
    KFSUniStr255 newName{};
    OSErr err = FSCopyAliasInfo(newDataRef, &newName, nullptr, nullptr, nullptr, nullptr);
    if (err != noErr) return err;
    FSRef ref{}, parent{};
    err = FSResolveAlias(nullptr, alias, &ref, nullptr);
    if (err != noErr) return err;
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&ref, kFSCatInfoNone, &info, nullptr, nullptr, &parent);
    if (err != noErr) return err;
    AliasHandle made = nullptr;
    err = FSNewAliasMinimalUnicode(&parent, newName.length, newName.unicode, &made, nullptr);
    if (err != noErr && err != kErrFileNotFound) return err;
    FSRef after{};
    err = FSRenameUnicode(&ref, newName.length, newName.unicode, 0, &after);
    if (err != noErr) {
        DisposeHandle(made);
        return err;
    }
    *renamed = made;
    return noErr;
}

OSErr FileDataRefExchange(AliasHandle alias, Handle other) {
    if (!alias || !other) return kErrParam;
    FSRef mine{}, theirs{};
    OSErr err = FSResolveAlias(nullptr, alias, &mine, nullptr);
    if (err == noErr) err = FSResolveAlias(nullptr, other, &theirs, nullptr);
    if (err == noErr) err = FSExchangeObjects(&mine, &theirs);
    return err;
}

OSErr FileDataRefVolumeList(Handle* list) {
    if (!list) return kErrParam;
    *list = nullptr;
    Handle h = NewHandle(0);
    if (!h) return kErrMemFull;
    for (SInt16 index = 1; index < 0x7FFF; ++index) {
        HParamBlockRec pb{};
        pb.ioVolIndex = index;
        if (PBHGetVInfoSync(&pb) != noErr) break;
        UInt8 rec[6];
        StoreBE16(rec, static_cast<UInt16>(pb.ioVRefNum));
        StoreBE32(rec + 2, 9);
        if (PtrAndHand(rec, h, 6) != noErr) {
            DisposeHandle(h);
            return kErrMemFull;
        }
    }
    *list = h;
    return noErr;
}

OSErr FileDataRefTargetNameBKString(AliasHandle alias, BKStringRef* out) {
    if (!out || !alias) return kErrParam;
    *out = nullptr;
    KFSUniStr255 uni{};
    OSErr err = FSCopyAliasInfo(alias, &uni, nullptr, nullptr, nullptr, nullptr);
    if (err != noErr) return err;
    *out = BKStringCreateWithCharacters(kBKAllocatorDefault, uni.unicode, uni.length);
    return *out ? noErr : kErrMemFull;
}

OSErr FileDataRefTargetName(AliasHandle alias, std::string* name) {
    if (!alias) return kErrDataNoDataRef;
    BKStringRef s = nullptr;
    OSErr err = FileDataRefTargetNameBKString(alias, &s);
    if (err != noErr) return err;
    char buf[1024];
    const bool ok = BKStringGetCString(s, buf, sizeof buf, kBKStringEncodingUTF8);
    BKRelease(s);
    if (!ok) return kErrParam;
    *name = buf;
    return noErr;
}

OSErr FileDataRefTargetPascalName(AliasHandle alias, StringPtr out) {
    if (!out) return kErrParam;
    std::string name;
    OSErr err = FileDataRefTargetName(alias, &name);
    if (err != noErr) return err;
    if (name.size() >= 256) return kErrAliasNotResolved;
    out[0] = static_cast<UInt8>(name.size());
    std::memcpy(out + 1, name.data(), name.size());
    return noErr;
}

OSErr FileDataRefGetFileType(const FSRef* file, OSType* type, OSType* creator) {
    FSCatalogInfo info{};
    OSErr err = FSGetCatalogInfo(file, kFSCatInfoFileInfo, &info, nullptr, nullptr, nullptr);
    if (err != noErr) return err;
    if (type) *type = info.fileInfo.fileType;
    if (creator) *creator = info.fileInfo.fileCreator;
    return noErr;
}

OSErr FileDataRefSetFileType(const FSRef* file, OSType type) {
    FSCatalogInfo info{};
    OSErr err = FSGetCatalogInfo(file, kFSCatInfoFileInfo, &info, nullptr, nullptr, nullptr);
    if (err != noErr) return err;
    info.fileInfo.fileType = type;
    return FSSetCatalogInfo(file, kFSCatInfoFileInfo, &info);
}

OSErr FileDataRefMIMEType(AliasHandle alias, const FSRef* file, StringPtr mimeType) {
    if (!mimeType) return kErrParam;
    mimeType[0] = 0;
    std::string name;
    OSErr err = FileDataRefTargetName(alias, &name);
    if (err != noErr) return err;
    Str255 pname;
    const size_t n = name.size() < 255 ? name.size() : 255;
    pname[0] = static_cast<UInt8>(n);
    std::memcpy(pname + 1, name.data(), n);
    OSType type = 0, creator = 0;
    if (file) FileDataRefGetFileType(file, &type, &creator);
    ICInstance ic = nullptr;
    err = ICStart(&ic, 0x8C6E6436);
    if (err != noErr) return err;
    ICMapEntry entry{};
    err = ICMapTypeCreator(ic, type, creator, pname, &entry);
    ICStop(ic);
    if (err == noErr) std::memcpy(mimeType, entry.MIMEType, entry.MIMEType[0] + 1u);
    return err;
}

OSErr FileDataRefMakeTemporary(AliasHandle current, SInt32 flags, AliasHandle* made) {
    if (!made) return kErrParam;
    *made = nullptr;
    FSRef folder{};
    OSErr err = noErr;
    if (flags & kDataRefIsTemporary) {
        if (!current) return kErrDataNoDataRef;
        err = VYFSResolveAliasUnicode(nullptr, current, &folder, nullptr, nullptr);
    } else {
        // This host keeps one temporary folder for every volume.
        err = FSFindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &folder);
    }
    if (err != noErr) return err;
    // The name is taken with an exclusive create, so no other process can claim it
    // between choosing and using it.
    static std::atomic<UInt16> sPerCall{0};
    FSRef file{};
    err = VYFSCreateTemporaryFile(&folder, sPerCall.fetch_add(1), &file, nullptr);
    if (err != noErr) return err;
    err = FSNewAliasMinimal(&file, made);
    if (err != noErr) {
        FSDeleteObject(&file);
        *made = nullptr;
    }
    return err;
}

OSErr FileDataRefVolumeFlags(AliasHandle alias, bool checkClusterFileSystem, SInt32* flags, bool* written) {
    if (!flags || !written) return kErrParam;
    *written = false;
    if (!alias) return kErrNotAvailableYet;
    FSRef ref{};
    OSErr err = FSResolveAlias(nullptr, alias, &ref, nullptr);
    // A target that does not exist yet: its folder is on the same volume.
    if (err == kErrFileNotFound) err = VYFSResolveAliasUnicode(nullptr, alias, &ref, nullptr, nullptr);
    if (err != noErr) return err;
    FSCatalogInfo cat{};
    err = FSGetCatalogInfo(&ref, kFSCatInfoVolume, &cat, nullptr, nullptr, nullptr);
    if (err != noErr) return err;
    FSVolumeInfo vol{};
    err = FSGetVolumeInfo(cat.volume, 0, nullptr, kFSVolInfoFlags, &vol, nullptr, nullptr);
    if (err != noErr) return err;
    if (vol.flags & (kFSVolFlagHardwareLockedMask | kFSVolFlagSoftwareLockedMask)) return noErr;
    GetVolParmsInfoBuffer parms{};
    HParamBlockRec pb{};
    pb.ioVRefNum = cat.volume;
    pb.ioBuffer = reinterpret_cast<Ptr>(&parms);
    pb.ioReqCount = sizeof parms;
    SInt32 value = 3;
    if (PBHGetVolParmsSync(&pb) == noErr)
        value = (parms.vMVersion > 2 && (parms.vMExtendedAttributes & (1 << kVolParmsLargeFilesBit))) ? 0x33
                                                                                                      : 0x13;
    err = noErr;
    if (checkClusterFileSystem) {
        UInt8 path[256];
        err = FSRefMakePath(&ref, path, sizeof path);
        if (err == noErr && FileSystemTypeOf(reinterpret_cast<const char*>(path)) == "acfs") value |= 0x40;
    }
    *flags = value;
    *written = true;
    return err;
}
