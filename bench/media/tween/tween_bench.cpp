// The tween media handler's idle: a tween track feeding 8 tracks (two spins, two paths, two lists,
// two multi-matrix tweens of three spins) at a new time each idle, beside the same 8 tweens through
// VYDoTween alone and plain C++ of the same formulas; and an idle that moves to another
// zlib-compressed sample (fetch, decompress, 8 tweens made and evaluated) beside zlib's uncompress of
// the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/tween_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/tween/tween.h"
#include "media/tween/components/tween_components.h"
#include "media/tween/tween_handler.h"
#include "tests/support/temp_dir.h"
#include "tests/support/path_data.h"
#include "tests/support/tween_movies.h"

namespace {

// Fixture builds a movie with a tween track of two identical samples and eight receivers, then
// gets the handler ready for idling. Plain holds it uncompressed and Packed compressed with zlib;
// the benchmarks share these two. EightTweens makes the sample bytes, which also feed the run
// through VYDoTween and the zlib run. PlainFormulas repeats the same numbers by hand, so a change
// to the sample's values has to be made there too.
constexpr int kTargets = 8;
constexpr TimeValue kSampleDuration = 600;

// Adds one atom, with a null pointer and size 0 when there is no data, as for atoms that will hold
// children. The cast drops const because the call takes a plain pointer.
void Insert(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, const std::vector<UInt8>& data,
            VYAtom* out = nullptr) {
    VYInsertChild(c, parent, type, id, 0, static_cast<SInt32>(data.size()),
                  data.empty() ? nullptr : const_cast<UInt8*>(data.data()), out);
}
// Atom data is big-endian, so the word is stored byte by byte in that order: 0x20000 becomes 00 02
// 00 00.
std::vector<UInt8> Word(UInt32 v) {
    std::vector<UInt8> b(4);
    StoreBE32(b.data(), v);
    return b;
}
std::vector<UInt8> Words(std::initializer_list<UInt32> vs) {
    std::vector<UInt8> b;
    for (UInt32 v : vs) {
        const auto w = Word(v);
        b.insert(b.end(), w.begin(), w.end());
    }
    return b;
}

// A tween atom of `type` under `parent`, its data atom returned.
VYAtom Tween(VYAtomContainer c, VYAtom parent, VYAtomID id, OSType type, VYAtom* tweenOut = nullptr) {
    VYAtom t = 0, d = 0;
    Insert(c, parent, FourCC("twen"), id, {}, &t);
    Insert(c, t, FourCC("twnt"), 1, Word(type));
    if (tweenOut) *tweenOut = t;
    // The data atom is made empty; the caller either fills it with SetData or hangs child atoms
    // under it, as the list and multi-matrix tweens do.
    Insert(c, t, FourCC("data"), 1, {}, &d);
    return d;
}

constexpr Fixed kOne = 0x10000;
// The path: three straight legs.
const std::vector<FixedPoint> kPath = {{0, 0}, {100 * kOne, 0}, {100 * kOne, 100 * kOne}, {0, 100 * kOne}};

void SetData(VYAtomContainer c, VYAtom atom, const std::vector<UInt8>& bytes) {
    VYSetAtomData(c, atom, static_cast<SInt32>(bytes.size()), const_cast<UInt8*>(bytes.data()));
}

// The sample: tweens 1-2 spin, 3-4 path ('gxmt'), 5-6 list of 16, 7-8 multi-matrix of three spins.
std::vector<UInt8> EightTweens() {
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    // Two 16.16 numbers: a start of 0.25 turn and 2 turns over the duration, the 0.25 and 2 in
    // PlainFormulas.
    for (VYAtomID id = 1; id <= 2; ++id) SetData(c, Tween(c, kParentAtomIsContainer, id, kSpinTweenType), Words({0x4000, 0x20000}));
    std::vector<UInt8> stream;
    const std::vector<UInt8> path = vistrel::test::PathData(kPath);
    // The size counts the 8 bytes of size and type as well as the path data, so the closing 'zero'
    // entry, which has no data, is 8 long.
    const auto header = Words({static_cast<UInt32>(8 + path.size()), FourCC("path")});
    stream.insert(stream.end(), header.begin(), header.end());
    stream.insert(stream.end(), path.begin(), path.end());
    const auto zero = Words({8, FourCC("zero")});
    stream.insert(stream.end(), zero.begin(), zero.end());
    for (VYAtomID id = 3; id <= 4; ++id) SetData(c, Tween(c, kParentAtomIsContainer, id, kPathMatrixTranslation), stream);
    for (VYAtomID id = 5; id <= 6; ++id) {
        const VYAtom d = Tween(c, kParentAtomIsContainer, id, kListTweenType);
        Insert(c, d, FourCC("type"), 1, Word(FourCC("elem")));
        Insert(c, d, FourCC("daty"), 1, Word(kTweenTypeLong));
        for (UInt8 i = 1; i <= 16; ++i) Insert(c, d, FourCC("elem"), i, Word(i));
    }
    for (VYAtomID id = 7; id <= 8; ++id) {
        const VYAtom d = Tween(c, kParentAtomIsContainer, id, kMultiMatrixTweenType);
        // The three spins are complete tween atoms nested in the data atom. They start at 0 and
        // make 1, 2 and 3 turns.
        for (VYAtomID s = 1; s <= 3; ++s) SetData(c, Tween(c, d, s, kSpinTweenType), Words({0, static_cast<UInt32>(s) << 16}));
    }
    const auto* p = reinterpret_cast<const UInt8*>(*c);
    // The container's bytes are copied out while its handle is still valid; the disposal has to
    // come after.
    std::vector<UInt8> bytes(p, p + GetHandleSize(c));
    VYDisposeAtomContainer(c);
    return bytes;
}

// Start-up must come before EightTweens, which already uses atom containers. A failed step aborts,
// so a benchmark never times a half-built movie.
struct Fixture {
    explicit Fixture(OSType compressor) {
        if (VistrelInitialize()) std::abort();
        sample = EightTweens();
        movie = std::make_unique<vistrel::test::TweenMovie>(dir.Join("bench.mov"), 600, 600);
        if (!movie->AddTweenTrack({{sample, kSampleDuration}, {sample, kSampleDuration}}, compressor)) std::abort();
        // Receiver tracks take tween ids 1 to 8 in turn and last for both samples, 1200 units, so
        // they are still there when the compressed run idles in the second sample.
        for (SInt32 id = 1; id <= kTargets; ++id)
            if (!movie->AddReceiver(vistrel::test::kTweenReceiverSubType, {{1, kTrackModifierTypeMatrix, true, id}},
                                    1, 2 * kSampleDuration))
                std::abort();
        // The logs need to count values, not keep them, or storing them would add to the time of
        // each idle.
        for (auto& log : receiver.logs) log->keepsValues = false;
        h = movie->TweenHandler();
        if (MediaTrackReferencesChanged(h) || MediaSetRate(h, 0x10000) || MediaSetActive(h, true)) std::abort();
    }
    size_t Values() const {
        size_t n = 0;
        for (auto& log : receiver.logs) n += log->valueCount;
        return n;
    }
    ScopedTempDir dir;
    vistrel::test::TweenReceiver receiver;
    std::unique_ptr<vistrel::test::TweenMovie> movie;
    std::vector<UInt8> sample;
    ComponentInstance h = nullptr;
};

// Made on first use and never deleted, so no movie is torn down while the process exits.
Fixture& Plain() {
    static Fixture* f = new Fixture(0);
    return *f;
}
Fixture& Packed() {
    static Fixture* f = new Fixture(kZlibDataCodecSubType);
    return *f;
}

void IdleEightTargets(benchmark::State& state) {
    Fixture& f = Plain();
    SInt32 out = 0;
    static TimeValue t = 0;  // each run goes on from the last time, which a new idle must not repeat
    const size_t before = f.Values();
    for (auto _ : state) {
        // Runs through 1 to 599 and back to 1, so the time differs at each idle and stays inside
        // the first sample, which ends at 600.
        t = t % (kSampleDuration - 1) + 1;
        if (MediaIdle(f.h, t, 0, &out, nullptr)) std::abort();
    }
    // Each idle must deliver one value to each target: 1000 idles, 8000 values. Fewer would mean
    // that some idles did no work and the time is too good.
    if (f.Values() - before != static_cast<size_t>(state.iterations()) * kTargets) {
        std::fprintf(stderr, "%zu values for %ld idles\n", f.Values() - before, long(state.iterations()));
        std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kTargets);
    state.SetLabel("items: targets fed");
}
BENCHMARK(IdleEightTargets);

// Takes the place of a receiver: it marks the value as used and does nothing more, leaving the
// cost of the tween itself.
VYStatus Sink(TweenRecord*, void* data, SInt32 size, SInt32, Handle, void*, void*, RefConType) {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(size);
    return kErrNone;
}

void DoTweenEightTweens(benchmark::State& state) {
    Fixture& f = Plain();
    VYAtomContainer c = nullptr;
    // A container of its own, rebuilt from the sample's bytes, so this run does not touch the
    // movie's data. The tweens are made from its atoms before the timing and disposed before it.
    VYNewAtomContainerFromBytes(f.sample.data(), f.sample.size(), &c);
    VYLockContainer(c);
    VYTween tweens[kTargets] = {};
    for (int i = 0; i < kTargets; ++i) {
        const VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, FourCC("twen"), i + 1, nullptr);
        if (VYNewTween(&tweens[i], c, a, kSampleDuration)) std::abort();
    }
    TimeValue t = 0;
    for (auto _ : state) {
        t = t % (kSampleDuration - 1) + 1;
        for (VYTween tw : tweens) VYDoTween(tw, t, nullptr, nullptr, Sink, nullptr);
    }
    for (VYTween tw : tweens) VYDisposeTween(tw);
    VYDisposeAtomContainer(c);
    state.SetItemsProcessed(state.iterations() * kTargets);
}
BENCHMARK(DoTweenEightTweens);

// The same values in plain C++: rotations, a point along the legs, a list index, three rotations
// multiplied.
void PlainFormulas(benchmark::State& state) {
    TimeValue t = 0;
    // The length of kPath: three legs of 100.
    const double legs = 300;
    for (auto _ : state) {
        t = t % (kSampleDuration - 1) + 1;
        const double p = double(t) / kSampleDuration;
        double m[3][3] = {};
        for (int i = 0; i < 2; ++i) {  // spins
            // At t = 300, p is 0.5 and 0.5 * 2 + 0.25 = 1.25, which fmod brings to 0.25, a quarter
            // turn.
            const double a = std::fmod(p * 2 + 0.25, 1.0) * 2 * M_PI;
            m[0][0] = std::cos(a), m[0][1] = std::sin(a), m[1][0] = -m[0][1], m[1][1] = m[0][0];
            benchmark::DoNotOptimize(m);
        }
        for (int i = 0; i < 2; ++i) {  // paths
            double d = p * legs, x = 0, y = 0;
            for (size_t k = 1; k < kPath.size(); ++k) {
                const double ax = kPath[k - 1].x / 65536.0, ay = kPath[k - 1].y / 65536.0;
                const double bx = kPath[k].x / 65536.0, by = kPath[k].y / 65536.0;
                const double len = std::hypot(bx - ax, by - ay);
                // Whole legs are subtracted until the rest fits: at p = 0.5, d is 150, the first
                // leg takes 100 and the point lies 50 along the second, at (100, 50). The last leg
                // is accepted whatever is left, so rounding can't run past the end without a
                // point.
                if (d <= len || k + 1 == kPath.size()) {
                    x = ax + (bx - ax) * d / len, y = ay + (by - ay) * d / len;
                    break;
                }
                d -= len;
            }
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
        }
        for (int i = 0; i < 2; ++i) {  // lists
            // Gives 1 to 16, matching the element ids: t = 1 rounds up to 1, t = 300 gives 8 and t
            // = 599 gives 16. Zero can't occur, as t starts at 1.
            int index = static_cast<int>(std::ceil(p * 16));
            benchmark::DoNotOptimize(index);
        }
        for (int i = 0; i < 2; ++i) {  // multi-matrix
            double acc[2][2] = {{1, 0}, {0, 1}};
            for (int s = 1; s <= 3; ++s) {
                const double a = std::fmod(p * s, 1.0) * 2 * M_PI, c = std::cos(a), sn = std::sin(a);
                const double r[2][2] = {{c * acc[0][0] - sn * acc[1][0], c * acc[0][1] - sn * acc[1][1]},
                                        {sn * acc[0][0] + c * acc[1][0], sn * acc[0][1] + c * acc[1][1]}};
                // The product is finished in r first because its entries read both rows of acc;
                // writing straight into acc would mix old and new values.
                std::memcpy(acc, r, sizeof acc);
            }
            benchmark::DoNotOptimize(acc);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTargets);
}
BENCHMARK(PlainFormulas);

// Each idle in the other sample: the sample is fetched, decompressed and its 8 tweens made.
void IdleChangingCompressedSample(benchmark::State& state) {
    Fixture& f = Packed();
    SInt32 out = 0;
    bool second = false;
    for (auto _ : state) {
        second = !second;
        // The idle times alternate between 610 and 10, on either side of the sample boundary at
        // 600. The samples hold the same bytes, so the work is alike in both directions.
        if (MediaIdle(f.h, second ? kSampleDuration + 10 : 10, 0, &out, nullptr)) std::abort();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items: sample changes");
}
BENCHMARK(IdleChangingCompressedSample);

void ZlibUncompressSample(benchmark::State& state) {
    const std::vector<UInt8>& s = Plain().sample;
    uLongf packedSize = compressBound(static_cast<uLong>(s.size()));
    std::vector<Bytef> packed(packedSize);
    // Packed once, outside the timing. compressBound gives the room for the worst case, and
    // compress2 replaces packedSize with the real length, which is what uncompress must be given.
    if (compress2(packed.data(), &packedSize, s.data(), static_cast<uLong>(s.size()), 9) != Z_OK) std::abort();
    std::vector<Bytef> back(s.size());
    for (auto _ : state) {
        // Set anew each time because uncompress takes the room in n and overwrites it with the
        // length written.
        uLongf n = static_cast<uLongf>(back.size());
        if (uncompress(back.data(), &n, packed.data(), packedSize) != Z_OK) std::abort();
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(s.size()) + " bytes from " + std::to_string(packedSize));
}
BENCHMARK(ZlibUncompressSample);

}  // namespace
