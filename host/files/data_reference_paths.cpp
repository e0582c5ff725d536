/*
 * Turns 'alis' data references into absolute paths, edits the path text and wraps the result in a
 * new alias. TargetPath does the unwrapping for the public calls, and AliasOf the wrapping for the
 * two that return a reference. Those two clear the output handle before the path work, so a
 * refused input leaves null there.
 */
#include "host/files/data_reference_paths.h"

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kAliasDataRefType = FourCC("alis");

// On success the path starts with '/' and ends in one only when it is the root, so the callers'
// rfind('/') cannot miss. "/a/b//" becomes "/a/b".
VYStatus TargetPath(Handle dataRef, OSType dataRefType, std::string* path) {
    if (!dataRef || !path || dataRefType != kAliasDataRefType || GetAliasSize(dataRef) == 0) return kErrParam;
    if (VYStatus err = FSCopyAliasInfo(dataRef, nullptr, nullptr, path, nullptr, nullptr)) return err;
    if (path->empty() || (*path)[0] != '/') return kErrParam;
    while (path->size() > 1 && path->back() == '/')
        path->pop_back();
    return kErrNone;
}

VYStatus AliasOf(const std::string& path, Handle* dataRef, OSType* dataRefType) {
    // The length is passed as an SInt16, so 32767 bytes is the longest path the cast below can
    // carry.
    if (path.size() > 0x7FFF) return kErrParam;
    if (VYStatus err = NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.data(), nullptr, nullptr,
                                                   dataRef))
        return err;
    if (dataRefType) *dataRefType = kAliasDataRefType;
    return kErrNone;
}

}  // namespace

VYStatus VYGetDataReferenceTargetName(Handle dataRef, OSType dataRefType, std::string* name) {
    if (!name) return kErrParam;
    std::string path;
    if (VYStatus err = TargetPath(dataRef, dataRefType, &path)) return err;
    const size_t slash = path.rfind('/');
    *name = path.substr(slash + 1);
    return name->empty() ? kErrParam : kErrNone;
}

VYStatus VYGetDataReferenceDirectoryDataReference(Handle dataRef, OSType dataRefType, UInt32,
                                                  Handle* directoryRef, OSType* directoryRefType) {
    if (!directoryRef) return kErrParam;
    *directoryRef = nullptr;
    std::string path;
    if (VYStatus err = TargetPath(dataRef, dataRefType, &path)) return err;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return kErrParam;
    // The folder of "/a" is "/"; cutting at slash 0 would give an empty path.
    return AliasOf(slash == 0 ? std::string("/") : path.substr(0, slash), directoryRef, directoryRefType);
}

VYStatus VYNewDataReferenceWithDirectory(Handle directoryRef, OSType directoryRefType, const std::string& name,
                                         UInt32, Handle* dataRef, OSType* dataRefType) {
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return kErrParam;
    std::string folder;
    if (VYStatus err = TargetPath(directoryRef, directoryRefType, &folder)) return err;
    // The root already ends in '/', so "/" and "a" join as "/a", not "//a".
    return AliasOf(folder == "/" ? "/" + name : folder + "/" + name, dataRef, dataRefType);
}
