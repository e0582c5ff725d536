// Alias records arrive inside movie files: parse whatever bytes come.
#include <cstring>
#include <string>

#include "host/files/aliases.h"
#include "host/memory/memory.h"

// Copies the input into a handle, reads it as an alias record, then looks for its target path.
// Results are ignored, since any status is acceptable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) return 0;
    // Empty input still runs, as a zero-length handle.
    if (size) std::memcpy(*h, data, size);
    KFSUniStr255 name, volume;
    std::string path;
    FSAliasInfo info;
    FSCopyAliasInfo(h, &name, &volume, &path, nullptr, &info);
    GetAliasSize(h);
    std::string target;
    VYAliasTargetPath(nullptr, h, kARMSearchRelFirst, &target);
    DisposeHandle(h);
    return 0;
}
