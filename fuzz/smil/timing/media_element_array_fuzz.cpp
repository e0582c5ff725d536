// Media element arrays from untrusted property atoms: a flattened atom container whose first 'mmdp'
// atom (or, without one, whose top level) holds 'melm' atoms is read, laid out on a small movie of
// movie-in-movie tracks, evaluated element by element and written back.
#include <cstddef>
#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/movies/movies.h"
#include "smil/timing/media_element_array.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &c) != kErrNone) return 0;
    VYAtom parent = VYFindChildByIndex(c, kParentAtomIsContainer, smil::kMovieMediaElementArrayAtomType, 1, nullptr);
    smil::MediaElementArray array = nullptr;
    if (smil::BuildMediaElementArrayFromAtom(c, parent, &array) == kErrNone && array) {
        Movie movie = NewMovie(0);
        SetMovieTimeScale(movie, 600);
        for (int i = 0; i < 3; ++i) {
            Track t = NewMovieTrack(movie, 0, 0, 0);
            Media m = NewTrackMedia(t, FourCC("moov"), 600, nullptr, 0);
            VYSetMediaDuration64(m, 6000);
            InsertMediaIntoTrack(t, 0, 0, 600 * (i + 1), 0x10000);
        }
        UInt8 changed = 0;
        smil::ProcessMovieChangedMessage(movie, array, &changed);
        smil::ProcessMovieChangedMessage(movie, array, &changed);
        for (SInt32 i = 0, n = smil::MediaElementCount(array); i < n && i < 256; ++i) {
            smil::GetStart(movie, array, i);
            smil::GetEnd(movie, array, i);
            smil::GetFill(movie, array, i);
        }
        VYAtomContainer out = nullptr;
        if (VYNewAtomContainer(&out) == kErrNone) {
            smil::BuildAtomFromMediaElementArray(out, kParentAtomIsContainer, array);
            VYDisposeAtomContainer(out);
        }
        DisposeMovie(movie);
    }
    smil::DisposeMediaElementArray(array);
    VYDisposeAtomContainer(c);
    return 0;
}
