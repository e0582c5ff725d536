// libFuzzer target for tweens: the input is an atom container whose 'twen' atoms are made into
// tweens (the host's own types and every tween component, path tweens over the test Curve
// component) and evaluated across their progress.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/tween_fuzz -max_total_time=120 -max_len=2048 -artifact_prefix=build/ fuzz/corpus/tween
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/tween/tween.h"
#include "tests/support/test_curve_component.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone && vistrel::test::RegisterTestCurveComponent();
    if (!ready) abort();
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &c) != kErrNone) return 0;
    Handle result = NewHandle(0);
    for (SInt16 i = 1; i <= 4; ++i) {
        const VYAtom atom = VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("twen"), i, nullptr);
        if (!atom) break;
        VYTween t = nullptr;
        if (VYNewTween(&t, c, atom, 100) != kErrNone) continue;
        for (TimeValue time : {-1, 0, 1, 33, 50, 99, 100, 1000}) {
            SInt32 got = 0;
            VYDoTween(t, time, result, &got, nullptr, nullptr);
        }
        VYDisposeTween(t);
    }
    DisposeHandle(result);
    VYDisposeAtomContainer(c);
    return 0;
}
