// A component in front of an image decompressor, made the decompressor's target through the real
// image codec base, that counts where DrawBand runs and checks that QueueStarting locks the
// decompressor's remap table and QueueStopping unlocks it, in pairs. One front per decompressor
// type: `Globals` is the decompressor's record (its `remapTable` and the flag `LockedFlag` names).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/video_decode_task.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace vistrel::test {

// The counters are atomic because bands may be drawn on several threads at once. `open` is the
// number of queue starts not yet stopped, and stays 0 or 1 while the calls pair up.
struct FrontCounts {
    std::atomic<int> starting{0}, stopping{0}, open{0}, draws{0}, drawsElsewhere{0}, drawsOnVideoTask{0};
    std::atomic<bool> unbalanced{false}, lockNotTaken{false}, lockNotReleased{false};
    std::thread::id caller;
    // Call it on the thread that asks for the decompression and before any drawing starts:
    // `caller` is a plain field that DrawBand reads, and draws on other threads are told apart by
    // it.
    void Reset() {
        starting = stopping = open = draws = drawsElsewhere = drawsOnVideoTask = 0;
        unbalanced = lockNotTaken = lockNotReleased = false;
        caller = std::this_thread::get_id();
    }
    void ExpectQueueCallsPaired() const {
        // Without this, a codec that got no queue calls at all would pass the comparison of 0 with
        // 0.
        EXPECT_GE(starting.load(), 1);
        EXPECT_EQ(starting.load(), stopping.load());
        EXPECT_FALSE(unbalanced.load());
        EXPECT_FALSE(lockNotTaken.load()) << "QueueStarting locks the remap table";
        EXPECT_FALSE(lockNotReleased.load()) << "QueueStopping unlocks it";
    }
};

// Each instantiation has its own counts and its own registered component, so fronts for different
// decompressors do not mix. Instances of the same front share one set of counts.
template <class Globals, OSType kSubType, auto LockedFlag>
class CountedFront {
  public:
    static FrontCounts& Counts() {
        static FrontCounts counts;
        return counts;
    }
    // Registered once, ahead of nothing: open it by the component it returns.
    static Component Register(const char* name) {
        // The static is initialised once, even with several threads calling, so the name given by
        // a later call has no effect.
        static Component c = [name] {
            EXPECT_EQ(VistrelInitialize(), kErrNone);
            ComponentRegistration reg{{kImageDecompressorComponentType, kSubType, FourCC("tEst"), 0, 0},
                                      Dispatch, name, nullptr, 0x00010001};
            return RegisterComponentWithEntry(reg);
        }();
        return c;
    }

    // The front itself (public: the selector table names its routines).
  public:
    struct Front {
        ComponentInstance self = nullptr;
        ComponentInstance codec = nullptr;
        // Casts the decompressor's own storage without a check, so Globals has to be the very
        // record type that decompressor stores.
        Globals* Inner() const { return static_cast<Globals*>(GetComponentInstanceStorage(codec)); }
    };

    // The globals do not exist yet, so the first parameter is ignored and the record is made here.
    static VYStatus Open(Front*, ComponentInstance self) {
        Front* f = nullptr;
        if (VYStatus err = NewComponentGlobals(self, &f)) return err;
        f->self = self;
        if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, kSubType, &f->codec)) return err;
        // With the front as its target, the decompressor sends the calls it makes on itself to the
        // front first, which is how DrawBand and the queue calls can be counted before they are
        // passed on.
        return static_cast<VYStatus>(CallComponentTarget(f->codec, self));
    }
    static VYStatus Close(Front* f, ComponentInstance self) {
        // Null when the open failed before the globals were made.
        if (f == nullptr) return kErrNone;
        // The decompressor is closed first, because its instance is kept in the globals freed
        // next.
        CloseComponent(f->codec);
        DisposeComponentGlobals(f, self);
        return kErrNone;
    }
    static VYStatus DrawBand(Front* f, BaseCodecBandRecord* band) {
        FrontCounts& n = Counts();
        ++n.draws;
        if (std::this_thread::get_id() != n.caller) ++n.drawsElsewhere;
        if (ICMIsVideoDecodeThread()) ++n.drawsOnVideoTask;
        return ImageCodecDrawBand(f->codec, band);
    }
    static VYStatus QueueStarting(Front* f) {
        FrontCounts& n = Counts();
        ++n.starting;
        // fetch_add returns the earlier value: 0 for a proper start, 1 when the previous start was
        // not stopped.
        if (n.open.fetch_add(1) != 0) n.unbalanced = true;
        const VYStatus r = ImageCodecQueueStarting(f->codec);
        const Globals* g = f->Inner();
        // Tested after the decompressor's own routine has run, since that is what takes the lock.
        // Without a remap table there is nothing to lock and the test passes.
        if (g->remapTable != nullptr && !(HGetState(g->remapTable) & kHandleLockedBit)) n.lockNotTaken = true;
        return r;
    }
    static VYStatus QueueStopping(Front* f) {
        FrontCounts& n = Counts();
        ++n.stopping;
        // The earlier value has to be 1; a stop without a start sees 0 and is marked.
        if (n.open.fetch_sub(1) != 1) n.unbalanced = true;
        const VYStatus r = ImageCodecQueueStopping(f->codec);
        const Globals* g = f->Inner();
        // The decompressor's flag and the handle's state are both tested, so a flag cleared
        // without unlocking the handle, or the reverse, is caught. The flag has to be clear even
        // without a table.
        if (g->*LockedFlag || (g->remapTable != nullptr && (HGetState(g->remapTable) & kHandleLockedBit)))
            n.lockNotReleased = true;
        return r;
    }

    // clang-format off
    static constexpr SelectorEntry kSelectors[] = {
        CANDO,
        ROW(ComponentClose, Close),
        ROW(ComponentOpen, Open),
        ROW(ImageCodecDrawBand, DrawBand),
        ROW(ImageCodecQueueStarting, QueueStarting),
        ROW(ImageCodecQueueStopping, QueueStopping),
    };
    // clang-format on
    static constexpr SelectorRange kRanges[] = {{0x43}, {0}, {0x10}};
    static constexpr SelectorTable kTable{kSelectors, 3, kRanges};
    static VYStatus Dispatch(ComponentParameters* params, void* storage) {
        return DispatchFromTable<kTable, &Front::codec>(params, storage);
    }
};

}  // namespace vistrel::test
