// libFuzzer target for SMIL presentations of many media elements in nested sequences and parallel groups,
// as the mutation campaigns wrote them by hand: the input describes the elements, the presentation is
// written out and imported through the SMIL importer into a new movie, whose tracks are read back.
// Quadratic work in the count shows as time-outs; ASan checks the importer's arrays and the movie's.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/smil_sequence_fuzz -max_total_time=120 fuzz/corpus/smil_sequence
//
// Input: byte 0 bit 0: the body's group is a <par>, else a <seq>; then two bytes an element, at most
// kMaxElements: the first's bits 0-1 the element (video, audio, img, text), bits 2-3 what comes before it
// (0 nothing, 1 a nested <seq> opens, 2 a nested <par> opens, 3 the innermost group closes), bit 4 a
// begin of the second byte's tenths of a second, else the second byte's tenths are its dur (0: none).
// Every element names the same clip.
#include <cstddef>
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
#include "host/movies/movies.h"

namespace {

constexpr size_t kMaxElements = 256;  // a <par> of them lays out in time growing with their square
constexpr int kMaxDepth = 16;

std::string Presentation(const uint8_t* data, size_t size) {
    static const char* const kElements[] = {"video", "audio", "img", "text"};
    std::string s = "<smil><body>";
    std::string closing[kMaxDepth + 1];
    int depth = 0;
    const bool par = data[0] & 1;
    s += par ? "<par>" : "<seq>";
    closing[depth++] = par ? "</par>" : "</seq>";
    for (size_t i = 1; i + 1 < size && (i - 1) / 2 < kMaxElements; i += 2) {
        const uint8_t a = data[i], b = data[i + 1];
        const int before = (a >> 2) & 3;
        if ((before == 1 || before == 2) && depth < kMaxDepth) {
            s += before == 1 ? "<seq>" : "<par>";
            closing[depth++] = before == 1 ? "</seq>" : "</par>";
        } else if (before == 3 && depth > 1) {
            s += closing[--depth];
        }
        s += std::string("<") + kElements[a & 3] + " src=\"clip.mov\"";
        if (b != 0) s += std::string((a & 0x10) ? " begin=\"" : " dur=\"") + std::to_string(b / 10) + "." +
                         std::to_string(b % 10) + "s\"";
        s += "/>";
    }
    while (depth > 0) s += closing[--depth];
    return s + "</body></smil>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 1) return 0;
    const std::string text = Presentation(data, size);
    Handle bytes = NewHandle(static_cast<Size>(text.size()));
    Handle ref = NewHandleClear(static_cast<Size>(kRefAddressSize + 1));
    ComponentInstance ci = nullptr;
    Movie movie = NewMovie(0);
    if (bytes && ref && movie && OpenADefaultComponent(kMovieImportType, FourCC("SMIL"), &ci) == kErrNone) {
        std::memcpy(*bytes, text.data(), text.size());
        StoreRefAddress(*ref, reinterpret_cast<RefConType>(bytes));
        SInt32 flags = 0;
        (void)MovieImportDataRef(ci, ref, FourCC("hndl"), movie, nullptr, nullptr, 0, nullptr, 0, &flags);
        for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
            Track t = GetMovieIndTrack(movie, i);
            (void)GetTrackOffset(t);
            (void)GetTrackDuration(t);
        }
        (void)GetMovieDuration(movie);
        CloseComponent(ci);
    }
    if (movie) DisposeMovie(movie);
    DisposeHandle(ref);
    DisposeHandle(bytes);
    return 0;
}
