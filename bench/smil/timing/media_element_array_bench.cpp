// The media element array: writing and reading 10,000 elements beside the host inserting and reading
// the same atoms directly, and the relayout of a chain of elements (each beginning when the one before
// ends) after the first one's media changes length, at 2,000 elements and 4 times as many.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "smil/timing/media_element_array.h"

namespace {

using namespace smil;

// Times the conversion of a media element array to atoms and back, each way beside a loop of plain
// host atom calls, and times laying a chain of elements out again after an edit. The benchmarks
// share one kind of input: a chain whose elements carry one start time and one end time each, held
// in handles made here. The atom benchmarks hang their atoms under a single parent in a new
// container. The relayout benchmark pairs the chain with a movie that has one track per element.
Handle OneTime(uint32_t element, uint8_t kind, int32_t offset) {
    Handle h = NewHandleClear(kMediaElementTimeEntrySize);
    StoreTimeEntry(reinterpret_cast<uint8_t*>(*h), element, kind, offset);
    return h;
}

// A chain: element i begins when element i - 1 ends and ends 300 after it begins.
MediaElementArray Chain(SInt32 n) {
    // The array is one handle of consecutive elements. Clearing it matters, because fields not set
    // below, such as the scale-to-end and end-is-duration flags, are later read as zero.
    MediaElementArray a = NewHandleClear(static_cast<Size>(n) * static_cast<Size>(sizeof(MediaElement)));
    MediaElement* el = MediaElements(a);
    for (SInt32 i = 0; i < n; ++i) {
        // Track IDs count from 1, in the order in which the relayout benchmark makes its tracks,
        // so element i stands for track i + 1.
        el[i].trackID = i + 1;
        // The first element has none before it and names kNoMediaElement instead. If it begins at
        // 0, element 3 begins at 900 and ends at 1200.
        el[i].startTimes = OneTime(i ? static_cast<uint32_t>(i - 1) : kNoMediaElement, kMediaElementFromEnd, 0);
        el[i].endTimes = OneTime(static_cast<uint32_t>(i), kMediaElementFromBegin, 300);
        el[i].clipIn = el[i].clipOut = kMediaElementNoClip;
        el[i].repeat = 1;
        el[i].start = el[i].end = el[i].laidOutDuration = kMediaElementNotComputed;
    }
    // A second pass, run once all the elements are filled in, since a start time names another
    // element of the array. The end times need no such call here: each refers to its own element.
    for (SInt32 i = 0; i < n; ++i) MarkAllAsDependent(a, i, el[i].startTimes);
    return a;
}

// Makes a container holding one empty array atom and returns that atom. The container passes to
// the caller, who disposes of it.
VYAtom NewParent(VYAtomContainer* c) {
    VYNewAtomContainer(c);
    VYAtom parent = 0;
    VYInsertChild(*c, kParentAtomIsContainer, kMovieMediaElementArrayAtomType, 1, 1, 0, nullptr, &parent);
    return parent;
}

// Must stay within 32767, because the direct reading loop counts and indexes the elements with
// SInt16.
constexpr SInt32 kElements = 10000;

void BM_WriteArray(benchmark::State& state) {
    MediaElementArray a = Chain(kElements);
    for (auto _ : state) {
        VYAtomContainer c = nullptr;
        // Creating and disposing of the container is inside the timing here and in the direct
        // version, so it weighs on both alike.
        const VYAtom parent = NewParent(&c);
        benchmark::DoNotOptimize(BuildAtomFromMediaElementArray(c, parent, a));
        VYDisposeAtomContainer(c);
    }
    DisposeMediaElementArray(a);
}
BENCHMARK(BM_WriteArray)->Unit(benchmark::kMillisecond);

// The same atoms inserted by the host's calls, one by one into the caller's container.
void BM_WriteDirect(benchmark::State& state) {
    MediaElementArray a = Chain(kElements);
    const MediaElement* el = MediaElements(a);
    for (auto _ : state) {
        VYAtomContainer c = nullptr;
        const VYAtom parent = NewParent(&c);
        for (SInt32 i = 0; i < kElements; ++i) {
            VYAtom melm = 0, end = 0;
            uint8_t word[4];
            StoreBE32(word, static_cast<uint32_t>(el[i].trackID));
            VYInsertChild(c, parent, kMediaElementAtomType, i + 1, 0, 0, nullptr, &melm);
            VYInsertChild(c, melm, kMediaElementTrackIDAtomType, 1, 1, 4, word, nullptr);
            // The size of a single entry is enough because Chain gives each element one start time
            // and one end time; longer lists would need the handle's own size.
            VYInsertChild(c, melm, kMediaElementStartAtomType, 1, 1, kMediaElementTimeEntrySize, *el[i].startTimes,
                          nullptr);
            // The end atom has no data of its own. It is the parent of the next three: the time
            // entry and the two one-byte flags.
            VYInsertChild(c, melm, kMediaElementEndAtomType, 1, 1, 0, nullptr, &end);
            VYInsertChild(c, end, kMediaElementEndValueAtomType, 1, 1, kMediaElementTimeEntrySize, *el[i].endTimes,
                          nullptr);
            VYInsertChild(c, end, kMediaElementScaleToEndAtomType, 1, 1, 1, &el[i].scaleToEnd, nullptr);
            VYInsertChild(c, end, kMediaElementEndIsDurationAtomType, 1, 1, 1, &el[i].endIsDuration, nullptr);
            StoreBE32(word, el[i].repeat);
            VYInsertChild(c, melm, kMediaElementRepeatAtomType, 1, 1, 4, word, nullptr);
        }
        VYDisposeAtomContainer(c);
    }
    DisposeMediaElementArray(a);
}
BENCHMARK(BM_WriteDirect)->Unit(benchmark::kMillisecond);

void BM_ReadArray(benchmark::State& state) {
    MediaElementArray a = Chain(kElements);
    VYAtomContainer c = nullptr;
    const VYAtom parent = NewParent(&c);
    BuildAtomFromMediaElementArray(c, parent, a);
    for (auto _ : state) {
        // The atoms are built once before the loop, while each pass makes a new array and disposes
        // of it, so the time covers allocation as well as reading.
        MediaElementArray back = nullptr;
        benchmark::DoNotOptimize(BuildMediaElementArrayFromAtom(c, parent, &back));
        DisposeMediaElementArray(back);
    }
    VYDisposeAtomContainer(c);
    DisposeMediaElementArray(a);
}
BENCHMARK(BM_ReadArray)->Unit(benchmark::kMillisecond);

// The same atoms read by the host's calls, each found by type and index.
void BM_ReadDirect(benchmark::State& state) {
    MediaElementArray a = Chain(kElements);
    VYAtomContainer c = nullptr;
    const VYAtom parent = NewParent(&c);
    BuildAtomFromMediaElementArray(c, parent, a);
    for (auto _ : state) {
        int64_t sum = 0;
        const SInt16 n = VYCountChildrenOfType(c, parent, kMediaElementAtomType);
        // Atom indexes start at 1, so the loop runs up to and including the count.
        for (SInt16 i = 1; i <= n; ++i) {
            const VYAtom melm = VYFindChildByIndex(c, parent, kMediaElementAtomType, i, nullptr);
            uint8_t word[4] = {}, entry[kMediaElementTimeEntrySize] = {};
            VYCopyAtomDataToPtr(c, VYFindChildByIndex(c, melm, kMediaElementTrackIDAtomType, 1, nullptr), true, 4,
                                word, nullptr);
            VYCopyAtomDataToPtr(c, VYFindChildByIndex(c, melm, kMediaElementStartAtomType, 1, nullptr), true,
                                sizeof entry, entry, nullptr);
            const VYAtom end = VYFindChildByIndex(c, melm, kMediaElementEndAtomType, 1, nullptr);
            VYCopyAtomDataToPtr(c, VYFindChildByIndex(c, end, kMediaElementEndValueAtomType, 1, nullptr), true,
                                sizeof entry, entry, nullptr);
            VYCopyAtomDataToPtr(c, VYFindChildByIndex(c, melm, kMediaElementRepeatAtomType, 1, nullptr), true, 4,
                                word, nullptr);
            // By now the repeat has replaced the track ID in the word, and the end entry has
            // replaced the start entry. The sum gives the values read a use, so the compiler can't
            // drop them.
            sum += LoadBE32(word) + entry[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    VYDisposeAtomContainer(c);
    DisposeMediaElementArray(a);
}
BENCHMARK(BM_ReadDirect)->Unit(benchmark::kMillisecond);

// Relayout of the whole chain after its first element's media grows or shrinks by 60.
void BM_RelayoutChain(benchmark::State& state) {
    const SInt32 n = static_cast<SInt32>(state.range(0));
    Movie movie = NewMovie(0);
    SetMovieTimeScale(movie, 600);
    std::vector<Track> tracks;
    for (SInt32 i = 0; i < n; ++i) {
        Track t = NewMovieTrack(movie, 0, 0, 0);
        Media m = NewTrackMedia(t, FourCC("moov"), 600, nullptr, 0);
        // The media is 6000 long and 600 of it goes into the track, which leaves material for the
        // loop to add. Movie and media share the time scale 600, so lengths are the same number in
        // both.
        VYSetMediaDuration64(m, 6000);
        InsertMediaIntoTrack(t, 0, 0, 600, 0x10000);
        tracks.push_back(t);
    }
    MediaElementArray a = Chain(n);
    UInt8 changed = 0;
    // The first layout is done outside the loop, so the timed calls start from an array that has
    // already been through one.
    ProcessMovieChangedMessage(movie, a, &changed);
    bool grow = true;
    for (auto _ : state) {
        // Growing appends media time 600 to 660 at the track's end (a start of -1), and shrinking
        // cuts the last 60 off again. Alternating gives each call a change to handle and keeps the
        // track from growing with the number of iterations. The edit itself is timed too.
        if (grow)
            InsertMediaIntoTrack(tracks[0], -1, 600, 60, 0x10000);
        else
            DeleteTrackSegment(tracks[0], GetTrackDuration(tracks[0]) - 60, 60);
        grow = !grow;
        benchmark::DoNotOptimize(ProcessMovieChangedMessage(movie, a, &changed));
    }
    DisposeMediaElementArray(a);
    DisposeMovie(movie);
}
// With 4 times the elements, a relayout linear in the chain's length takes about 4 times as long,
// and a quadratic one about 16 times.
BENCHMARK(BM_RelayoutChain)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
