// What the media-information fuzz targets share: a handler of a given subtype opened on a
// media, a 'minf' atom read into it from the input bytes, and its own 'minf' written out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/atoms/atoms.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace fuzz_media_info {

inline ComponentInstance OpenOn(OSType subType, Media media) {
    ComponentInstance mh = nullptr;
    if (OpenADefaultComponent(kMediaHandlerComponentType, subType, &mh) != kErrNone) return nullptr;
    if (MediaHandlerInit(mh, media, nullptr, 0) != kErrNone) {
        CloseComponent(mh);
        return nullptr;
    }
    return mh;
}

inline VYStatus Read(ComponentInstance mh, const uint8_t* data, size_t size) {
    MemoryAtomSource source(data, size);
    AtomReader reader(source);
    return static_cast<VYStatus>(MediaGetMediaInfoAtom(mh, &reader));
}

// The handler's media information as it writes it; `wrap` puts it in a 'minf' atom of its own
// (for a handler that writes only the atom's contents).
inline std::vector<uint8_t> Write(ComponentInstance mh, bool wrap, VYStatus* status) {
    Handle h = NewHandle(0);
    HandleAtomSink sink(h);
    AtomWriter w;
    w.sink = &sink;
    AtomMark mark;
    *status = wrap ? PutAtomSizeID(&w, &mark, FourCC("minf")) : kErrNone;
    if (!*status) *status = static_cast<VYStatus>(MediaPutMediaInfoAtom(mh, &w, 0));
    if (!*status && wrap) *status = PatchAtomSize(&w, mark);
    std::vector<uint8_t> out(*h, *h + GetHandleSize(h));
    DisposeHandle(h);
    return out;
}

}  // namespace fuzz_media_info
