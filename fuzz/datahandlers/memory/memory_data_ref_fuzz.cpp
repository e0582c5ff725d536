// References to the in-memory data handlers may be made from any bytes: a "data:" URL,
// a handle reference (whatever address it names) and a pointer reference. Each handler
// must refuse or serve them without reading outside what it owns.
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"

namespace {

// Walks the 'dhlr' components of one subtype and opens the first whose name matches, since several
// handlers can share a subtype. Gives null when none matches.
ComponentInstance openHandler(OSType subType, const char* name) {
    ComponentDescription looking{FourCC("dhlr"), subType, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        Handle h = NewHandle(0);
        GetComponentInfo(c, nullptr, h, nullptr, nullptr);
        // The name is a Pascal string, a length byte and then the characters, so the size is
        // checked before that byte is read.
        const bool match = GetHandleSize(h) > 0 && std::string(*h + 1, static_cast<size_t>(**h)) == name;
        DisposeHandle(h);
        if (match) return OpenComponent(c);
    }
    return nullptr;
}

// Takes one handler through a reference's whole life: asked about, compared, set, read, queried,
// then fetched back and set again. A null instance is skipped.
void exercise(ComponentInstance dh, const uint8_t* data, size_t size) {
    if (!dh) return;
    Handle ref = NewHandle(static_cast<Size>(size));
    if (!ref) return;
    if (size) std::memcpy(*ref, data, size);
    SInt32 flags = 0;
    DataHCanUseDataRef(dh, ref, &flags);
    Boolean equal = false;
    // This comparison comes before the set, so it meets whatever the instance still holds from
    // earlier inputs; the one after the set compares the reference with itself.
    DataHCompareDataRef(dh, ref, &equal);
    if (DataHSetDataRef(dh, ref) == kErrNone) {
        SInt32 fileSize = 0;
        DataHGetFileSize(dh, &fileSize);
        char buffer[64];
        DataHScheduleData(dh, buffer, 0, sizeof buffer, 0, nullptr, nullptr);
        // A read that straddles the end: with a fileSize of 20 it asks for 64 bytes from offset
        // 12, where only 8 remain.
        if (fileSize > 8) DataHScheduleData(dh, buffer, fileSize - 8, sizeof buffer, 0, nullptr, nullptr);
        unsigned char text[256];
        DataHGetFileName(dh, text);
        DataHGetMIMEType(dh, text);
        OSType type = 0;
        DataHGetOrvaneOSFileType(dh, &type);
        DataHCompareDataRef(dh, ref, &equal);
        Handle extension = nullptr;
        DataHGetDataRefExtension(dh, &extension, FourCC("mime"));
        // The 'mime' extension is deliberately put back under another type, 'fnam'.
        if (extension) DataHSetDataRefExtension(dh, extension, FourCC("fnam"));
        DisposeHandle(extension);
        Handle back = nullptr;
        if (DataHGetDataRef(dh, &back) == kErrNone && back) DataHSetDataRef(dh, back);
        DisposeHandle(back);
    }
    DisposeHandle(ref);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) return 0;
    // The three instances are opened once and kept for the whole run, so state left by one input
    // carries into the next.
    static ComponentInstance url = openHandler(FourCC("url "), "Data URL Data Handler");
    static ComponentInstance handle = openHandler(FourCC("hndl"), "Handle Data Handler");
    static ComponentInstance pointer = openHandler(FourCC("ptr "), "Pointer Data Handler");
    exercise(url, data, size);
    exercise(handle, data, size);
    exercise(pointer, data, size);
    return 0;
}
