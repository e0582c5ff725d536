// Resource files come from disk: open whatever bytes are there and read every resource.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"

// Writes the input to a temporary file, because the resource calls open a file by reference, and
// opens it read-only. For two resource types it fetches each resource by index, asks for its name
// and releases it before closing the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once per process and reused; "wb" truncates it, so no bytes of a longer earlier input
    // remain.
    static std::string path = [] {
        char templ[] = "/tmp/vistrel-resfuzz-XXXXXX";
        int fd = mkstemp(templ);
        if (fd >= 0) close(fd);
        return std::string(templ);
    }();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != kErrNone) return 0;
    SInt16 refNum = FSOpenResFile(&ref, fsRdPerm);
    if (refNum == kResFileNotOpened) return 0;
    for (OSType type : {0x54455854u, 0x7374796Cu}) {
        SInt16 n = Count1Resources(type);
        // Resource indexes start at 1.
        for (SInt16 i = 1; i <= n; ++i) {
            Handle h = Get1IndResource(type, i);
            if (h) {
                Str255 name;
                GetResInfo(h, nullptr, nullptr, name);
                ReleaseResource(h);
            }
        }
    }
    CloseResFile(refNum);
    return 0;
}
