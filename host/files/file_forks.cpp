// The file manager's calls on open references, over the file layer's descriptors.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/core/status.h"
#include "host/files/file_layer.h"
#include "host/files/file_manager.h"

namespace {

// The absolute offset a position mode and offset name.
VYStatus Position(SInt16 refNum, UInt16 mode, SInt64 offset, SInt64* out) {
    SInt64 base = 0;
    VYStatus err = kErrNone;
    switch (mode) {
        case fsAtMark:
            err = KQGetPosition(refNum, &base);
            // This mode ignores the caller's offset.
            offset = 0;
            break;
        case fsFromStart:
            break;
        case fsFromLEOF:
            err = KQGetEOF64(refNum, &base);
            break;
        case fsFromMark:
            err = KQGetPosition(refNum, &base);
            break;
        default:
            return kErrParam;
    }
    if (err) return err;
    // The first test avoids signed overflow in the sum; a negative offset cannot underflow because
    // base is never negative. From an end of 1000, offset -1000 gives 0 and -1001 gives
    // kErrPosition.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return kErrPosition;
    *out = base + offset;
    return kErrNone;
}

// Caps values for the 32-bit record fields: 3000000000 becomes 2147483647 instead of wrapping
// negative.
SInt32 Clamp31(SInt64 v) {
    return static_cast<SInt32>(std::min<SInt64>(v, INT32_MAX));
}

}  // namespace

VYStatus PBSetEOFSync(ParamBlockRec* pb) {
    if (!pb) return kErrParam;
    if (pb->ioMisc > UINT32_MAX) return pb->ioResult = kErrNeedsForkCall;
    return pb->ioResult = KQSetEOF64(pb->ioRefNum, static_cast<SInt64>(pb->ioMisc));
}

VYStatus PBGetFPosSync(ParamBlockRec* pb) {
    if (!pb) return kErrParam;
    SInt64 mark = 0;
    VYStatus err = KQGetPosition(pb->ioRefNum, &mark);
    // ioPosOffset is assigned as a signed 32-bit value, so a mark past 2147483647 is an error and
    // the field keeps its old value.
    if (!err && mark > INT32_MAX) err = kErrNeedsForkCall;
    if (!err) pb->ioPosOffset = static_cast<SInt32>(mark);
    return pb->ioResult = err;
}

// The mode and offset are resolved against the fork's present state: fsFromLEOF with -100 on 1000
// bytes cuts it to 900. The mark does not move, even if it then lies past the end.
VYStatus PBSetForkSizeSync(FSForkIOParam* pb) {
    if (!pb) return kErrParam;
    SInt64 size = 0;
    VYStatus err = Position(pb->forkRefNum, pb->positionMode, pb->positionOffset, &size);
    if (!err) err = KQSetEOF64(pb->forkRefNum, size);
    return pb->ioResult = err;
}

VYStatus PBGetForkPositionSync(FSForkIOParam* pb) {
    if (!pb) return kErrParam;
    SInt64 mark = 0;
    VYStatus err = KQGetPosition(pb->forkRefNum, &mark);
    if (!err) pb->positionOffset = mark;
    return pb->ioResult = err;
}

VYStatus PBGetFCBInfoSync(FCBPBRec* pb) {
    if (!pb) return kErrParam;
    if (pb->ioFCBIndx != 0) return pb->ioResult = kErrParam;  // walking every open file is not offered
    KQFileInfo info;
    VYStatus err = KQGetFileInfo(pb->ioRefNum, &info);
    if (err) return pb->ioResult = err;
    struct stat st;
    if (fstat(info.fd, &st) != 0) return pb->ioResult = VYErrnoToOSErr(errno);
    SInt64 mark = 0;
    KQGetPosition(pb->ioRefNum, &mark);
    std::string path;
    // With no usable path the root stands in, so the rfind below still finds a slash and the name
    // comes out empty.
    if (info.path.empty() || VYNormalizePath(info.path, nullptr, &path) != kErrNone) path.assign(1, '/');
    size_t slash = path.rfind('/');
    std::string parent = slash == 0 ? std::string(1, '/') : path.substr(0, slash);
    FSVolumeRefNum vRefNum = 0;
    SInt32 parID = 0;
    VYFolderIDForPath(parent, &vRefNum, &parID);
    FSCatalogInfo catalog;
    FSRef ref;
    if (VYFSRefFromPath(path, &ref) == kErrNone &&
        FSGetCatalogInfo(&ref, kFSCatInfoVolume, &catalog, nullptr, nullptr, nullptr) == kErrNone)
        vRefNum = catalog.volume;
    // Folds a 64-bit inode number into 32 bits by XOR of its halves: 0x100000005 gives 5 ^ 1 = 4.
    // Different files can therefore share a value.
    pb->ioFCBFlNm =
        static_cast<SInt32>(static_cast<uint32_t>(st.st_ino ^ (static_cast<uint64_t>(st.st_ino) >> 32)));
    pb->ioFCBFlags = info.writable ? kFCBWriteMask : 0;
    pb->ioFCBStBlk = 0;
    pb->ioFCBEOF = Clamp31(st.st_size);
    // st_blocks counts 512-byte units whatever st_blksize says, so 8 blocks are 4096 bytes.
    pb->ioFCBPLen = Clamp31(static_cast<SInt64>(st.st_blocks) * 512);
    pb->ioFCBCrPs = Clamp31(mark);
    pb->ioFCBVRefNum = vRefNum;
    pb->ioFCBClpSiz = static_cast<SInt32>(st.st_blksize);
    pb->ioFCBParID = parID;
    if (pb->ioNamePtr) {
        std::string leaf = path.substr(slash + 1);
        std::replace(leaf.begin(), leaf.end(), ':', '/');
        // A Pascal string keeps its length in one byte, hence the cut at 255; the caller's buffer
        // may receive up to 256 bytes.
        size_t n = std::min<size_t>(leaf.size(), 255);
        pb->ioNamePtr[0] = static_cast<unsigned char>(n);
        std::memcpy(pb->ioNamePtr + 1, leaf.data(), n);
    }
    return pb->ioResult = kErrNone;
}

VYStatus FSAllocateFork(SInt16 forkRefNum, UInt16 flags, UInt16 positionMode, SInt64 positionOffset,
                     UInt64 requestCount, UInt64* actualCount) {
    if (actualCount) *actualCount = 0;
    KQFileInfo info;
    VYStatus err = KQGetFileInfo(forkRefNum, &info);
    if (err) return err;
    if (!info.writable) return kErrWritePermission;
    SInt64 start = 0;
    err = Position(forkRefNum, positionMode, positionOffset, &start);
    if (err) return err;
    if (requestCount == 0) return kErrNone;
    // Keeps start plus count within SInt64, which also lets the count fit the off_t cast below.
    if (requestCount > static_cast<UInt64>(INT64_MAX - start)) return kErrParam;
    int r;
    do {
        // FALLOC_FL_KEEP_SIZE reserves the blocks without moving the end of file, even when the
        // range lies past it.
        r = fallocate(info.fd, FALLOC_FL_KEEP_SIZE, start, static_cast<off_t>(requestCount));
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        if (actualCount) *actualCount = requestCount;
        return kErrNone;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        // The file system cannot reserve space: an all-or-nothing request fails, while others
        // succeed with *actualCount still 0.
        return (flags & kFSAllocAllOrNothingMask) ? kErrDiskFull : kErrNone;
    }
    return VYErrnoToOSErr(errno);
}
