#include "host/files/classic_files.h"

#include <algorithm>
#include <string>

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

VYStatus FSRead(SInt16 refNum, SInt32* count, void* buffer) {
    if (!count || *count < 0 || (!buffer && *count > 0)) return kErrParam;
    UInt32 n = static_cast<UInt32>(*count);
    const VYStatus err = KQRead64WithFlags(refNum, &n, buffer, nullptr, nullptr, 0);
    *count = static_cast<SInt32>(n);
    return err;
}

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
    catalog.fileInfo = *info;
    return FSSetCatalogInfo(&ref, kFSCatInfoFileInfo, &catalog);
}
