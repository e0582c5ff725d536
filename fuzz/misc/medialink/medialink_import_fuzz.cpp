// The media-link importer on untrusted bytes: the input is a link file handed over in a 'hndl'
// reference, through the parse, the element's attributes and the URL resolution. The text
// "@CLIP@" in it stands for the file URL of a small movie written at start-up, so that links
// the importer accepts go on to make a movie and take their settings; the new movie is read
// back and disposed.
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "datahandlers/memory/data_ref_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "misc/medialink/eat_embed.h"

namespace {

// The folder of the movie, removed when the process exits.
char gFolder[] = "/tmp/medialink-fuzz-XXXXXX";
void RemoveFolder() {
    unlink((std::string(gFolder) + "/clip.mov").c_str());
    rmdir(gFolder);
}

// The file URL of a movie of one empty video track, written once.
const std::string& ClipURL() {
    static const std::string url = [] {
        if (!mkdtemp(gFolder)) return std::string();
        std::atexit(RemoveFolder);
        const std::string path = std::string(gFolder) + "/clip.mov";
        Movie m = NewMovie(0);
        if (!m) return std::string();
        Track t = NewMovieTrack(m, 64 << 16, 48 << 16, 0);
        if (t) NewTrackMedia(t, FourCC("vide"), 600, nullptr, 0);
        const VYStatus err = VYPutMovieIntoFile(m, path.c_str());
        DisposeMovie(m);
        Handle h = nullptr;
        if (err || VYNewFileURLDataRef(path.c_str(), &h)) return std::string();
        std::string text(*h);
        DisposeHandle(h);
        return text;
    }();
    return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) return 0;
    VYSetMoviesFollowDataReferences(true);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (size_t at = bytes.find("@CLIP@"); at != std::string::npos; at = bytes.find("@CLIP@", at + 1))
        bytes.replace(at, 6, ClipURL());
    Handle text = NewHandle(static_cast<Size>(bytes.size()));
    Handle ref = NewHandleClear(static_cast<Size>(kRefAddressSize));
    ComponentInstance ci = nullptr;
    Movie movie = NewMovie(0);
    if (text && ref && movie && OpenADefaultComponent(kMovieImportType, misc::kVYMediaLinkSubType, &ci) == kErrNone) {
        std::memcpy(*text, bytes.data(), bytes.size());
        StoreRefAddress(*ref, reinterpret_cast<RefConType>(text));
        SInt32 flags = 0;
        const SInt32 inFlags = size && (data[0] & 1) ? kMovieImportWithIdle : 0;
        (void)MovieImportDataRef(ci, ref, FourCC("hndl"), movie, nullptr, nullptr, 0, nullptr, inFlags, &flags);
        SInt32 state = 0;
        (void)MovieImportGetLoadState(ci, &state);
        if (flags & kMovieImportResultNeedIdles) (void)MovieImportIdle(ci, 0, &flags);
        if (Movie made = misc::EatEmbedGetState(ci).newMovie) {
            UserData ud = GetMovieUserData(made);
            Handle item = NewHandle(0);
            for (OSType type = GetNextUserDataType(ud, 0); item && type; type = GetNextUserDataType(ud, type))
                (void)GetUserData(ud, item, type, 1);
            DisposeHandle(item);
            DisposeMovie(made);
        }
        CloseComponent(ci);
    }
    if (movie) DisposeMovie(movie);
    DisposeHandle(ref);
    DisposeHandle(text);
    return 0;
}
