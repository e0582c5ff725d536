// libFuzzer target for tweens: the input is an atom container whose 'twen' atoms are made into
// tweens (the host's own types and every tween component, path tweens over the test Curve
// component) and evaluated across their progress; then the same container is the sample of a
// tween track (stored plain, or zlib-compressed behind its size word when the input's last byte is
// odd) that feeds a receiver of values and one of queued tweens: target discovery, idle at times
// in and out of the sample, the look-ahead walk, an edit and Close.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/tween_fuzz -max_total_time=120 -max_len=2048 -artifact_prefix=build/ fuzz/corpus/tween
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/tween/tween.h"
#include "tests/support/temp_dir.h"
#include "tests/support/path_data.h"
#include "tests/support/tween_movies.h"

namespace {

void Evaluate(VYAtomContainer c) {
    Handle result = NewHandle(0);
    for (SInt16 i = 1; i <= 4; ++i) {
        const VYAtom atom = VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("twen"), i, nullptr);
        if (!atom) break;
        VYTween t = nullptr;
        if (VYNewTween(&t, c, atom, 100) != kErrNone) continue;
        for (TimeValue time : {-1, 0, 1, 33, 50, 99, 100, 1000}) {
            SInt32 got = 0;
            VYDoTween(t, time, result, &got, nullptr, nullptr);
            SInt16 v = 0;
            VYDoTweenPtr(t, time, &v, sizeof v);
        }
        VYDisposeTween(t);
    }
    DisposeHandle(result);
}

void Play(const uint8_t* data, size_t size) {
    const ScopedTempDir* dir = &ProcessTempDir();
    vistrel::test::TweenReceiver receiver;
    receiver.queueing = false;
    auto movie = std::make_unique<vistrel::test::TweenMovie>(dir->Join("fuzz.mov"), 600, 600);
    const std::vector<UInt8> sample(data, data + size);
    const OSType packer = (data[size - 1] & 1) ? kZlibDataCodecSubType : 0;
    if (!movie->AddTweenTrack({{sample, 600}, {sample, 300}}, packer)) return;
    if (!movie->AddReceiver(vistrel::test::kTweenReceiverSubType, {{1, kTrackModifierTypeVolume, true, 1}}, 1, 900))
        return;
    receiver.queueing = true;
    if (!movie->AddReceiver(vistrel::test::kTweenReceiverSubType,
                            {{-2, kTrackModifierTypeMatrix, true, 2}, {-3, kTrackModifierTypeVolume, true, 3}}, 1, 900))
        return;
    ComponentInstance h = movie->TweenHandler();
    if (MediaTrackReferencesChanged(h) != kErrNone) return;
    MediaSetRate(h, 0x10000);
    MediaSetActive(h, true);
    SInt32 out = 0;
    for (TimeValue t : {0, 10, 299, 599, 600, 899, -1, 450}) {
        SetMovieTimeValue(movie->movie, t < 0 ? 0 : t);
        MediaIdle(h, t, 0, &out, nullptr);
    }
    MediaTrackEdited(h);
    for (auto& log : receiver.logs) log->CompleteAll();
    MediaSetRate(h, -0x10000);
    SetMovieTimeValue(movie->movie, 900);
    MediaIdle(h, 890, 0, &out, nullptr);
    movie.reset();  // Close with tweens still queued
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) abort();
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &c) != kErrNone) return 0;
    Evaluate(c);
    VYDisposeAtomContainer(c);
    Play(data, size);
    return 0;
}
