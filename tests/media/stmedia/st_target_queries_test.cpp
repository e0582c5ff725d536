// Inner lookups of the sample-table queries reach the media handler's target: a derived
// component stacked on a base that answers from STTargetQueries sees the base's own calls.
// Both components are test doubles with hand-written dispatch; the real base is STMedia.
#include <gtest/gtest.h>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_target_queries.h"
#include "tests/support/st_table_builder.h"

namespace {

// Registers two components: a base that answers sample-table calls, and a derived one that opens
// its own base instance, makes itself that base's target and delegates to it. A call on the
// derived instance goes to the base, whose inner lookups come back through the target and are
// delegated again. The derived double counts lookups and alters decode times, so a result tells
// which way it came. Base instances share one global table, which a test has to build before it
// makes a lookup.
Handle gTable = nullptr;  // the table every base instance answers from
Component gBase = nullptr, gDerived = nullptr;

// target starts out equal to self and changes when a target call arrives, so a base opened on its
// own sends inner lookups to itself.
struct BaseGlobals {
    ComponentInstance self, target;
};

// Reads argument i of the call, counted from 0 after the instance; the open and target calls carry
// an instance in slot 0.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

VYStatus BaseDispatch(ComponentParameters* p, void* storage) {
    auto* g = static_cast<BaseGlobals*>(storage);
    // Calls that manage the instance are handled first and return, because the query object below
    // reads the target from globals that the open call has yet to create.
    switch (p->what) {
        case kComponentOpenSelect: {
            auto* fresh = reinterpret_cast<BaseGlobals*>(NewPtrClear(sizeof(BaseGlobals)));
            fresh->self = fresh->target = Arg<ComponentInstance>(p, 0);
            SetComponentInstanceStorage(fresh->self, fresh);
            return kErrNone;
        }
        case kComponentCloseSelect:
            DisposePtr(reinterpret_cast<Ptr>(g));
            return kErrNone;
        case kComponentTargetSelect:
            g->target = Arg<ComponentInstance>(p, 0);
            return kErrNone;
    }
    STTargetQueries q(gTable, g->target);
    using Q = STSampleTableQueries;
    switch (p->what) {
        case kMediaSTMediaTimeToSampleNumSelect:
            // The Q:: prefix picks the base class's method and skips the virtual override. Through
            // the override the outer call would go to the target, which delegates it back here,
            // and so on without end. Lookups made inside the method are still virtual and do reach
            // the target.
            return q.Q::MediaTimeToSampleNum(Arg<TimeValue>(p, 0), Arg<STSampleTimeInfo32*>(p, 1));
        case kMediaSTDecodeTimeToSampleNumSelect:
            return q.Q::DecodeTimeToSampleNum(Arg<const int64_t*>(p, 0), Arg<STSampleTimeInfo*>(p, 1));
        case kMediaSTSampleNumToDecodeTimeSelect:
            return q.Q::SampleNumToDecodeTime(Arg<UInt32>(p, 0), Arg<STSampleTimeInfo*>(p, 1));
        case kMediaSTDisplayTimeToSampleNumSelect:
            return q.Q::DisplayTimeToSampleNum(Arg<const int64_t*>(p, 0), Arg<STSampleTimeInfo*>(p, 1),
                                               Arg<int64_t*>(p, 2), Arg<int64_t*>(p, 3));
        case kMediaSTSampleNumToDisplayTimeSelect:
            return q.Q::SampleNumToDisplayTime(Arg<UInt32>(p, 0), Arg<STSampleTimeInfo*>(p, 1),
                                               Arg<int64_t*>(p, 2), Arg<int64_t*>(p, 3));
        case kMediaSTSampleNumToNextDisplayTimeSelect:
            return q.Q::SampleNumToNextDisplayTime(Arg<UInt32>(p, 0), Arg<Boolean>(p, 1), Arg<int64_t*>(p, 2),
                                                   Arg<UInt32*>(p, 3));
        case kMediaSTChunkNumToChunkInfoSelect:
            return q.Q::ChunkNumToChunkInfo(Arg<UInt32>(p, 0), Arg<STChunkInfo*>(p, 1));
        case kMediaSTGetChunkOffset64SizeSelect:
            return q.Q::GetChunkOffset64Size(Arg<UInt32>(p, 0), Arg<UInt32*>(p, 1), Arg<int64_t*>(p, 2));
        case kMediaSTGetSizeOfSamplesSelect:
            return q.Q::GetSizeOfSamples(Arg<UInt32>(p, 0), Arg<UInt32>(p, 1), Arg<UInt32*>(p, 2));
        case kMediaSTGetSizeOfSamples64Select:
            return q.Q::GetSizeOfSamples64(Arg<UInt32>(p, 0), Arg<UInt32>(p, 1), Arg<int64_t*>(p, 2));
    }
    return kErrBadComponentSelector;
}

// Takes over the decode-time lookups: counts them and shifts every decode time by 1000.
struct DerivedGlobals {
    ComponentInstance self, base;
    // Both start at 0 because NewPtrClear zeroes the storage. They count calls made by a test and
    // those coming back from the base alike.
    int decodeLookups, sampleLookups;
};

VYStatus DerivedDispatch(ComponentParameters* p, void* storage) {
    auto* g = static_cast<DerivedGlobals*>(storage);
    switch (p->what) {
        case kComponentOpenSelect: {
            auto* fresh = reinterpret_cast<DerivedGlobals*>(NewPtrClear(sizeof(DerivedGlobals)));
            fresh->self = Arg<ComponentInstance>(p, 0);
            SetComponentInstanceStorage(fresh->self, fresh);
            // The base's own open sets its target to itself, so the target call has to come after
            // it.
            fresh->base = OpenComponent(gBase);
            if (!fresh->base) return kErrCantOpenHandler;
            return CallComponentTarget(fresh->base, fresh->self);
        }
        case kComponentCloseSelect:
            // The base instance is read from the storage, so it is closed before the storage is
            // freed.
            CloseComponent(g->base);
            DisposePtr(reinterpret_cast<Ptr>(g));
            return kErrNone;
        case kMediaSTDecodeTimeToSampleNumSelect:
            // Counted here, then passed on by the delegate call at the end with its answer
            // unchanged.
            ++g->decodeLookups;
            break;
        case kMediaSTSampleNumToDecodeTimeSelect: {
            ++g->sampleLookups;
            const VYStatus result = DelegateComponentCall(p, g->base);
            // Applied to the base's answer on success, when the output holds a time: sample 3,
            // decoded at 20, comes out as 1020. Argument 1 is dereferenced, so callers must pass
            // an info struct.
            if (result == kErrNone) Arg<STSampleTimeInfo*>(p, 1)->decodeTime += 1000;
            return result;
        }
    }
    return DelegateComponentCall(p, g->base);
}

class STTargetRule : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Opening a derived instance opens gBase, so the base has to be registered before a test
        // does that.
        gBase = RegisterComponentWithEntry({{FourCC("tstq"), FourCC("base"), FourCC("test"), 0, 0},
                                            BaseDispatch,
                                            "ST base double",
                                            nullptr,
                                            1});
        gDerived = RegisterComponentWithEntry({{FourCC("tstq"), FourCC("drvd"), FourCC("test"), 0, 0},
                                               DerivedDispatch,
                                               "ST derived double",
                                               nullptr,
                                               1});
    }
    static void TearDownTestSuite() {
        UnregisterComponent(gDerived);
        UnregisterComponent(gBase);
    }
    // Runs after the test body, which closes its instances at its end. Clearing the pointer keeps
    // a later test from disposing of the same table again.
    void TearDown() override {
        if (gTable) STDisposeSampleTable(gTable);
        gTable = nullptr;
    }
    static STTableContents Contents(bool offsets) {
        STTableContents contents = OneSamplePerChunk({10, 20, 30, 40, 50});
        contents.stts = {{5, 10}};
        // The first two samples decode at 0 and 10 and are shown at 10 and 40; the other three are
        // shown when they decode.
        if (offsets) contents.ctts = {{1, 10}, {1, 30}, {3, 0}};
        return contents;
    }
};

TEST_F(STTargetRule, InnerLookupsReachTheDerivedHandler) {
    // Without offsets the display time equals the decode time, so the 1000 added by the derived
    // handler appears directly in the result.
    gTable = BuildSampleTable(Contents(false));
    ComponentInstance derived = OpenComponent(gDerived);
    ASSERT_NE(derived, nullptr);
    auto* dg = static_cast<DerivedGlobals*>(GetComponentInstanceStorage(derived));
    ComponentInstance base = OpenComponent(gBase);  // on its own: its target is itself
    ASSERT_NE(base, nullptr);

    int64_t shown = 0, shownFor = 0;
    ASSERT_EQ(MediaSTSampleNumToDisplayTime(base, 3, nullptr, &shown, &shownFor), kErrNone);
    EXPECT_EQ(shown, 20);
    ASSERT_EQ(MediaSTSampleNumToDisplayTime(derived, 3, nullptr, &shown, &shownFor), kErrNone);
    EXPECT_EQ(shown, 1020);  // the base's decode-time lookup went through the derived handler
    EXPECT_EQ(dg->sampleLookups, 1);

    // The 32-bit decode lookup is answered by the base itself, never through the target.
    STSampleTimeInfo32 info32{};
    // 25 lies within sample 3, which runs from 20 to 30.
    ASSERT_EQ(MediaSTMediaTimeToSampleNum(derived, 25, &info32), kErrNone);
    EXPECT_EQ(info32.sampleNumber, 3u);
    EXPECT_EQ(dg->decodeLookups, 0);

    // A chunk's size is the base's size query, reached through the target.
    uint32_t size = 0;
    int64_t offset = 0;
    // Chunk 4 holds sample 4 alone, so its size is 40, and its offset is the sum of the chunks
    // before it: 10 + 20 + 30.
    ASSERT_EQ(MediaSTGetChunkOffset64Size(derived, 4, &size, &offset), kErrNone);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(offset, 60);

    CloseComponent(base);
    CloseComponent(derived);
}

TEST_F(STTargetRule, DisplayLookupsWithOffsetsUseTheTargetsDecodeLookup) {
    gTable = BuildSampleTable(Contents(true));
    ComponentInstance derived = OpenComponent(gDerived);
    ASSERT_NE(derived, nullptr);
    auto* dg = static_cast<DerivedGlobals*>(GetComponentInstanceStorage(derived));
    const int64_t D = 20;  // sample 3, decoded at 20 with offset 0
    STSampleTimeInfo info{};
    ASSERT_EQ(MediaSTDisplayTimeToSampleNum(derived, &D, &info, nullptr, nullptr), kErrNone);
    EXPECT_EQ(info.sampleNumber, 3u);
    // Lower bounds, because the number of inner lookups depends on how the search proceeds; what
    // counts is that both kinds pass through the derived handler.
    EXPECT_GE(dg->decodeLookups, 1);
    EXPECT_GE(dg->sampleLookups, 1);
    EXPECT_EQ(info.decodeTime, 1020);  // the timing came from the derived handler's answer
    STSampleTimeInfo32 info32{};
    // The refusal comes from the display offsets in the table, not from the time asked for.
    EXPECT_EQ(MediaSTMediaTimeToSampleNum(derived, 0, &info32), kErrDisplayOffsetsIn32BitCall);
    CloseComponent(derived);
}

}  // namespace
