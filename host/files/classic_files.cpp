/*
 * Implements the older calls, which take an FSSpec or a 32-bit position, on top of the FSRef calls
 * and the 64-bit file layer. Calls on an open file pass its reference number down and fit the
 * answer into 32 bits. Calls on a name go through an FSRef when the object must exist, and through
 * SpecPath when it may not. A resource fork is a sibling file whose name ends in a fixed suffix.
 * Delete, exchange and move therefore handle the data file first and the sibling second, and
 * trouble with the sibling does not change the result.
 */
#include "host/files/classic_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/core/status.h"
#include "host/files/file_layer.h"

VYStatus FSpOpenDF(const FSSpec* spec, SInt8 permission, SInt16* refNum) {
    if (!spec || !refNum) return kErrParam;
    *refNum = 0;
    FSRef ref{};
    if (VYStatus err = FSpMakeFSRef(spec, &ref)) return err;
    std::string path;
    if (VYStatus err = VYFSRefPath(&ref, &path)) return err;
    return KQOpenPath(path.c_str(), permission, refNum);
}

// The same variable carries the request in and the amount out. count is written back whatever the
// status, so a short transfer can be reported along with an error.
VYStatus FSRead(SInt16 refNum, SInt32* count, void* buffer) {
    if (!count || *count < 0 || (!buffer && *count > 0)) return kErrParam;
    UInt32 n = static_cast<UInt32>(*count);
    const VYStatus err = KQRead64WithFlags(refNum, &n, buffer, nullptr, nullptr, 0);
    *count = static_cast<SInt32>(n);
    return err;
}

// Turns the three modes into one absolute position and checks it against the file's end. With an
// end of 100, fsFromLEOF and -30 give 70. From a mark at 90, an offset of 20 gives 110, so the
// mark stops at 100 and the result is kErrEOF. A target below zero leaves the mark alone.
VYStatus SetFPos(SInt16 refNum, SInt16 posMode, SInt32 posOffset) {
    SInt64 base = 0;
    switch (posMode) {
        case fsFromStart:
            break;
        case fsFromLEOF:
            if (VYStatus err = KQGetEOF64(refNum, &base)) return err;
            break;
        case fsFromMark:
            if (VYStatus err = KQGetPosition(refNum, &base)) return err;
            break;
        default:
            return kErrParam;
    }
    SInt64 eof = 0;
    if (VYStatus err = KQGetEOF64(refNum, &eof)) return err;
    const SInt64 target = base + posOffset;
    if (target < 0) return kErrPosition;
    if (target > eof) {
        if (VYStatus err = KQSetPosition(refNum, eof)) return err;
        return kErrEOF;
    }
    return KQSetPosition(refNum, target);
}

VYStatus GetFPos(SInt16 refNum, SInt32* filePos) {
    if (!filePos) return kErrParam;
    SInt64 at = 0;
    if (VYStatus err = KQGetPosition(refNum, &at)) return err;
    // A position that does not fit 32 bits is an error here, whereas GetEOF caps its answer: a
    // file of 3,000,000,000 bytes reports 2,147,483,647.
    if (at > 0x7FFFFFFF) return kErrParam;
    *filePos = static_cast<SInt32>(at);
    return kErrNone;
}

VYStatus GetEOF(SInt16 refNum, SInt32* logEOF) {
    if (!logEOF) return kErrParam;
    SInt64 eof = 0;
    if (VYStatus err = KQGetEOF64(refNum, &eof)) return err;
    *logEOF = static_cast<SInt32>(std::min<SInt64>(eof, 0x7FFFFFFF));
    return kErrNone;
}

VYStatus SetEOF(SInt16 refNum, SInt32 logEOF) {
    if (logEOF < 0) return kErrParam;
    SInt64 at = 0;
    if (VYStatus err = KQGetPosition(refNum, &at)) return err;
    if (VYStatus err = KQSetEOF64(refNum, logEOF)) return err;
    // Shortening the file must not leave the mark beyond its end: a mark at 500 with a new end of
    // 200 moves to 200. Growing the file leaves the mark in place.
    return at > logEOF ? KQSetPosition(refNum, logEOF) : kErrNone;
}

VYStatus FSWrite(SInt16 refNum, SInt32* count, const void* buffer) {
    if (!count || *count < 0 || (!buffer && *count > 0)) return kErrParam;
    UInt32 n = static_cast<UInt32>(*count);
    const VYStatus err = KQWrite64(refNum, &n, buffer, nullptr);
    *count = static_cast<SInt32>(n);
    return err;
}

VYStatus FSClose(SInt16 refNum) {
    return KQClose(refNum);
}

namespace {
// The plain file an FSSpec names, for its information record.
VYStatus PlainFileRef(const FSSpec* spec, FSRef* ref) {
    if (VYStatus err = FSpMakeFSRef(spec, ref)) return err;
    FSCatalogInfo info{};
    if (VYStatus err = FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr)) return err;
    return (info.nodeFlags & kFSNodeIsDirectoryMask) ? kErrNotADirectory : kErrNone;
}
}  // namespace

VYStatus FSpGetFInfo(const FSSpec* spec, FileInfo* info) {
    if (!spec || !info) return kErrParam;
    FSRef ref{};
    if (VYStatus err = PlainFileRef(spec, &ref)) return err;
    FSCatalogInfo catalog{};
    if (VYStatus err = FSGetCatalogInfo(&ref, kFSCatInfoFileInfo, &catalog, nullptr, nullptr, nullptr)) return err;
    *info = catalog.fileInfo;
    return kErrNone;
}

VYStatus FSpSetFInfo(const FSSpec* spec, const FileInfo* info) {
    if (!spec || !info) return kErrParam;
    FSRef ref{};
    if (VYStatus err = PlainFileRef(spec, &ref)) return err;
    FSCatalogInfo catalog{};
    // Only this field is filled in, and the mask passed below names only this field.
    catalog.fileInfo = *info;
    return FSSetCatalogInfo(&ref, kFSCatInfoFileInfo, &catalog);
}

namespace {
// The POSIX path an FSSpec names, whether or not the object exists.
VYStatus SpecPath(const FSSpec* spec, std::string* path) {
    if (!spec) return kErrParam;
    // A length of kFSPathMax means no terminator was found within the limit, so the path is
    // refused, as are empty and relative ones.
    const size_t plen = strnlen(spec->parentPath, kFSPathMax);
    if (plen == 0 || plen == kFSPathMax || spec->parentPath[0] != '/') return kErrParam;
    std::string name(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
    // A slash may be part of an FSSpec name but separates folders in a POSIX path, so it is stored
    // as a colon: "a/b" in "/home/x" becomes "/home/x/a:b". The name is checked after this, in the
    // form used on disk.
    std::replace(name.begin(), name.end(), '/', ':');
    if (!VYIsSafeName(name)) return kErrBadName;
    std::string parent(spec->parentPath, plen);
    // Dropping the trailing slash here, and treating the root as empty below, keeps the joined
    // path from containing "//".
    if (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    *path = (parent == "/" ? std::string() : parent) + "/" + name;
    if (path->size() >= kFSPathMax) return kErrBadName;
    return kErrNone;
}

// Uses lstat, so a symbolic link counts as existing even when its target does not.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
}  // namespace

VYStatus VYResourceForkSpec(const FSSpec* spec, FSSpec* fork) {
    if (!spec || !fork) return kErrParam;
    const size_t suffix = sizeof kVYResourceForkSuffix - 1;
    // A name holds at most 63 bytes, so a file whose name leaves no room for the suffix has no
    // fork name.
    if (spec->name[0] + suffix > 63) return kErrBadName;
    *fork = *spec;
    std::memcpy(fork->name + 1 + spec->name[0], kVYResourceForkSuffix, suffix);
    fork->name[0] = static_cast<UInt8>(spec->name[0] + suffix);
    return kErrNone;
}

VYStatus FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, SInt16) {
    std::string path;
    if (VYStatus err = SpecPath(spec, &path)) return err;
    // O_EXCL makes the existence check and the creation one step, so an existing file is never
    // opened or altered.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? kErrDuplicateName : VYErrnoToOSErr(errno);
    close(fd);
    FSRef ref{};
    VYStatus err = VYFSRefFromPath(path, &ref);
    FSCatalogInfo catalog{};
    catalog.fileInfo = {fileType, creator, 0};
    if (!err) err = FSSetCatalogInfo(&ref, kFSCatInfoFileInfo, &catalog);
    // A file whose type and creator could not be set is removed again, so failure leaves nothing
    // behind.
    if (err) unlink(path.c_str());
    return err;
}

VYStatus FSpDelete(const FSSpec* spec) {
    FSRef ref{};
    if (VYStatus err = FSpMakeFSRef(spec, &ref)) return err;
    // The data file goes first: if it cannot be deleted, its fork is left untouched.
    if (VYStatus err = FSDeleteObject(&ref)) return err;
    FSSpec fork{};
    FSRef forkRef{};
    if (VYResourceForkSpec(spec, &fork) == kErrNone && FSpMakeFSRef(&fork, &forkRef) == kErrNone) {
        // The lock is cleared beforehand, lest it stop the deletion.
        FSpRstFLock(&fork);
        FSDeleteObject(&forkRef);
    }
    return kErrNone;
}

namespace {
VYStatus SetLock(const FSSpec* spec, bool locked) {
    FSRef ref{};
    if (VYStatus err = FSpMakeFSRef(spec, &ref)) return err;
    FSCatalogInfo catalog{};
    catalog.nodeFlags = locked ? kFSNodeLockedMask : 0;
    return FSSetCatalogInfo(&ref, kFSCatInfoNodeFlags, &catalog);
}
}  // namespace

VYStatus FSpRstFLock(const FSSpec* spec) { return SetLock(spec, false); }
VYStatus FSpSetFLock(const FSSpec* spec) { return SetLock(spec, true); }

VYStatus FSpExchangeFiles(const FSSpec* source, const FSSpec* dest) {
    FSRef a{}, b{};
    if (VYStatus err = FSpMakeFSRef(source, &a)) return err;
    if (VYStatus err = FSpMakeFSRef(dest, &b)) return err;
    if (VYStatus err = FSExchangeObjects(&a, &b)) return err;
    // The resource forks go with the contents.
    FSSpec forkA{}, forkB{};
    std::string pa, pb;
    // The contents are already exchanged by now, so forks that cannot be named still count as
    // success.
    if (VYResourceForkSpec(source, &forkA) || VYResourceForkSpec(dest, &forkB) || SpecPath(&forkA, &pa) ||
        SpecPath(&forkB, &pb))
        return kErrNone;
    // Both answers are taken before anything is renamed. Two forks are exchanged; a single one
    // moves to the other file's fork name, which is free.
    const bool hasA = Exists(pa), hasB = Exists(pb);
    if (hasA && hasB) {
        FSRef ra{}, rb{};
        if (FSpMakeFSRef(&forkA, &ra) == kErrNone && FSpMakeFSRef(&forkB, &rb) == kErrNone) FSExchangeObjects(&ra, &rb);
    } else if (hasA) {
        rename(pa.c_str(), pb.c_str());
    } else if (hasB) {
        rename(pb.c_str(), pa.c_str());
    }
    return kErrNone;
}

// Each result past the null check is both stored in ioResult and returned.
VYStatus PBCatMoveSync(CMovePBRec* pb) {
    if (!pb) return kErrParam;
    FSSpec from{};
    VYStatus err = FSMakeFSSpec(pb->ioVRefNum, pb->ioDirID, pb->ioNamePtr, &from);
    std::string source, folder;
    if (!err) err = SpecPath(&from, &source);
    if (!err) err = VYPathForFolderID(pb->ioVRefNum, pb->ioNewDirID, &folder);
    if (err) return pb->ioResult = err;
    struct stat sf, sd;
    // The source is examined with lstat, so a symbolic link is itself what moves; the folder is
    // examined with stat, so a link to a folder is accepted as the destination.
    if (lstat(source.c_str(), &sf) != 0 || stat(folder.c_str(), &sd) != 0) return pb->ioResult = VYErrnoToOSErr(errno);
    if (!S_ISDIR(sd.st_mode)) return pb->ioResult = kErrDirNotFound;
    if (sf.st_dev != sd.st_dev) return pb->ioResult = kErrDifferentVolumes;
    const std::string leaf = source.substr(source.rfind('/') + 1);
    const std::string target = (folder == "/" ? std::string() : folder) + "/" + leaf;
    // Must come before the rename, which would find the item itself at the target and report a
    // duplicate. Moving "/a/c" into "/a" ends here.
    if (target == source) return pb->ioResult = kErrNone;
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return pb->ioResult = kErrDuplicateName;
        // EINVAL and ENOSYS can mean that the no-replace flag is not supported. The plain rename
        // below would replace an existing file, hence the explicit check before it. EINVAL also
        // arises when a folder is moved into itself; the plain rename then fails likewise and its
        // error is returned.
        if (errno != EINVAL && errno != ENOSYS) return pb->ioResult = VYErrnoToOSErr(errno);
        if (Exists(target)) return pb->ioResult = kErrDuplicateName;
        if (rename(source.c_str(), target.c_str()) != 0) return pb->ioResult = VYErrnoToOSErr(errno);
    }
    const std::string fork = source + kVYResourceForkSuffix;
    if (Exists(fork)) rename(fork.c_str(), (target + kVYResourceForkSuffix).c_str());
    return pb->ioResult = kErrNone;
}
