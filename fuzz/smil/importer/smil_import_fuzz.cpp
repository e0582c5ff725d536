// The SMIL importer on untrusted bytes: the first byte picks how the rest is handed over (as a
// presentation, or under a playlist's name so that it is converted first) and the offset the
// import starts at; the rest is imported through the component into a new movie whose tracks,
// sample atoms and media element array are then read back, and the movie is disposed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "datahandlers/memory/data_ref_format.h"
#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 1) return 0;
    const uint8_t pick = data[0];
    const bool playlist = pick & 1;
    static const char kName[] = "list.m3u";
    const size_t nameLength = playlist ? sizeof kName - 1 : 0;
    Handle text = NewHandle(static_cast<Size>(size - 1));
    Handle ref = NewHandleClear(static_cast<Size>(kRefAddressSize + 1 + nameLength));
    ComponentInstance ci = nullptr;
    Movie movie = NewMovie(0);
    if (text && ref && movie && OpenADefaultComponent(kMovieImportType, FourCC("SMIL"), &ci) == kErrNone) {
        std::memcpy(*text, data + 1, size - 1);
        StoreRefAddress(*ref, reinterpret_cast<RefConType>(text));
        (*ref)[kRefAddressSize] = static_cast<char>(nameLength);
        std::memcpy(*ref + kRefAddressSize + 1, kName, nameLength);
        MovieImportSetOffsetAndLimit(ci, (pick >> 4) & 3, 0x7FFFFFFF);
        SInt32 flags = 0;
        (void)MovieImportDataRef(ci, ref, FourCC("hndl"), movie, nullptr, nullptr, 0, nullptr, 0, &flags);
        // Whatever was made is read back: each track's sample and property atoms.
        for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
            Track t = GetMovieIndTrack(movie, i);
            Handle sample = NewHandle(0);
            SInt32 sampleSize = 0;
            if (sample && GetMediaSample(GetTrackMedia(t), sample, 0, &sampleSize, 0, nullptr, nullptr, nullptr, nullptr,
                                         1, nullptr, nullptr) == kErrNone)
                (void)VYValidateAtomContainer(sample);
            DisposeHandle(sample);
            VYAtomContainer props = nullptr;
            if (GetMediaPropertyAtom(GetTrackMedia(t), &props) == kErrNone && props) (void)VYValidateAtomContainer(props);
            VYDisposeAtomContainer(props);
        }
        CloseComponent(ci);
    }
    if (movie) DisposeMovie(movie);
    DisposeHandle(ref);
    DisposeHandle(text);
    return 0;
}
