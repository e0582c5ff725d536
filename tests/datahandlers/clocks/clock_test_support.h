// Helpers for the clock tests: a time base driven by one of the bundle's clocks, and
// a callback procedure that records when it ran.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bundle/bundle.h"
#include "datahandlers/clocks/clocks.h"
#include "host/core/fixmath.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"

namespace clocktest {

inline Component FindClock(OSType subType) {
    ComponentDescription d{kClockComponentType, subType, FourCC("brnk"), 0, 0};
    return FindNextComponent(nullptr, &d);
}

inline SInt64 Now(TimeBase tb, VYTimeScale scale) {
    TimeRecord tr{};
    GetTimeBaseTime(tb, scale, &tr);
    return WideToInt64(tr.value);
}

inline void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Counts runs of a callback and keeps the host time of the first.
struct Runs {
    std::atomic<int> count{0};
    std::atomic<UInt64> firstAt{0};
};

inline void Record(TimeBaseCallBack, RefConType refCon) {
    auto* r = reinterpret_cast<Runs*>(refCon);
    UInt64 expected = 0;
    r->firstAt.compare_exchange_strong(expected, Microseconds());
    r->count.fetch_add(1);
}

inline RefConType Ref(Runs& r) {
    return reinterpret_cast<RefConType>(&r);
}

// Waits up to `ms` for at least `n` runs.
inline bool WaitForRuns(const Runs& r, int n, int ms) {
    for (int i = 0; i < ms && r.count.load() < n; ++i)
        SleepMs(1);
    return r.count.load() >= n;
}

// A time base whose master is the bundle's clock of that subtype, at time 0 in
// `scale`, rate 1.
struct ClockedTimeBase {
    TimeBase tb = nullptr;
    explicit ClockedTimeBase(OSType subType, VYTimeScale scale = 1000) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        tb = NewTimeBase();
        SetTimeBaseMasterClock(tb, FindClock(subType), nullptr);
        SetTimeBaseValue(tb, 0, scale);
        SetTimeBaseRate(tb, 0x10000);
    }
    ~ClockedTimeBase() { DisposeTimeBase(tb); }
    ComponentInstance Clock() const { return GetTimeBaseMasterClock(tb); }
};

}  // namespace clocktest
