// Serialized export session states from untrusted bytes: a fresh session initialized from them; a
// state it takes is copied out again, and the movie it made is disposed (the session never does).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkdata.h"
#include "host/components/component_properties.h"
#include "host/interfaces/exportsession_glue.h"
#include "host/movies/movies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size > (1u << 20)) return 0;
    std::vector<uint8_t> exact(data, data + size);  // exactly the input, so a read past it shows
    BKDataRef state = BKDataCreate(nullptr, exact.data(), static_cast<BKIndex>(exact.size()));
    ComponentInstance session = nullptr;
    if (!state || OpenADefaultComponent(kMovieExportSessionType, kMovieExportSessionSubType, &session) != kErrNone) {
        BKRelease(state);
        return 0;
    }
    if (VYMovieExportSessionInitializeFromSerializedState(session, 0, state) == kErrNone) {
        Movie movie = nullptr;
        if (VYGetComponentProperty(session, kMovieExportSessionPropertyClass, kMovieExportSessionPropertyMovie,
                                   sizeof movie, &movie, nullptr) == kErrNone &&
            movie) {
            BKDataRef again = nullptr;
            VYMovieExportSessionCopySerializedState(session, 0, &again);
            BKRelease(again);
            CloseComponent(session);
            session = nullptr;
            DisposeMovie(movie);
        }
    }
    CloseComponent(session);
    BKRelease(state);
    return 0;
}
