// The skin media handler on untrusted media information: the input is the skin info record a movie
// file would hand back (MediaGetMediaInfo). The handler looks up the selectors the record names and
// a few others, takes one more sample (a reference into the movie file, so the index is appended to
// or moved), and gives its record back; every read must stay inside the record's bytes. The handler
// stands on a skin track of a movie file made once at start-up.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "misc/skin/skin_media.h"

namespace {

char gFolder[] = "/tmp/skin-fuzz-XXXXXX";
void RemoveFolder() {
    unlink((std::string(gFolder) + "/skin.mov").c_str());
    rmdir(gFolder);
}

struct SkinTrack {
    Movie movie = nullptr;
    Media media = nullptr;
    ComponentInstance handler = nullptr;
    Handle description = nullptr;
};

// A skin track whose media holds one 'skcr' item, in a movie file of its own.
const SkinTrack& TheSkinTrack() {
    static const SkinTrack track = [] {
        SkinTrack t;
        if (VistrelInitialize() != kErrNone || !mkdtemp(gFolder)) return t;
        std::atexit(RemoveFolder);
        const std::string path = std::string(gFolder) + "/skin.mov";
        Handle ref = nullptr;
        DataHandler dh = nullptr;
        if (VYNewFileURLDataRef(path.c_str(), &ref) ||
            CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &t.movie))
            return t;
        Track track = NewMovieTrack(t.movie, 64 << 16, 48 << 16, 0);
        t.media = track ? NewTrackMedia(track, misc::kVYSkinMediaType, 600, ref, FourCC("url ")) : nullptr;
        t.handler = t.media ? GetMediaHandler(t.media) : nullptr;
        Handle item = NewHandleClear(32);
        if (t.handler && item) MediaSetPublicInfo(t.handler, FourCC("skcr"), item, 0);
        DisposeHandle(item);
        t.description = NewHandleClear(16);
        if (t.description) {
            StoreBE32(*t.description, 16);
            StoreBE32(*t.description + 4, FourCC("mask"));
        }
        return t;
    }();
    return track;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SkinTrack& t = TheSkinTrack();
    if (!t.handler || !t.description || size > 4096) return 0;
    Handle stored = NewHandle(static_cast<Size>(size));
    if (!stored) return 0;
    if (size) std::memcpy(*stored, data, size);
    if (MediaGetMediaInfo(t.handler, stored) == kErrNone) {
        Handle out = NewHandle(0);
        // The selectors the record names (as far as its bytes go), and some it may not.
        for (SInt32 i = 0, n = misc::SkinInfoUsableEntries(stored); i < n && i < 8; ++i)
            MediaGetPublicInfo(t.handler, misc::SkinInfoEntryAt(stored, i).selector, out, nullptr);
        for (OSType s : {FourCC("skcr"), FourCC("mask"), FourCC("wind")}) MediaGetPublicInfo(t.handler, s, out, nullptr);
        // One more sample: a reference to the item's bytes under 'mask' (moved or appended).
        AddMediaSampleReference(t.media, 0, 1, 1, t.description, 1, 0, nullptr);
        MediaGetPublicInfo(t.handler, FourCC("mask"), out, nullptr);
        MediaPutMediaInfo(t.handler, out);
        DisposeHandle(out);
    }
    DisposeHandle(stored);
    return 0;
}
