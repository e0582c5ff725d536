// A clock component for tests: its time moves only when the test says so, and it
// records every clock selector it is called with. Registered in two forms: one that
// schedules callbacks itself (as the microsecond clock does: it arms them, and runs
// rate and time-jump callbacks when told of changes), and one that does not, so the
// host schedules them.
#pragma once

#include <mutex>
#include <vector>

#include "host/components/components.h"
#include "host/timebase/timebase.h"

struct TestClockCall {
    SInt16 selector;
    TimeBase timeBase;    // for SetTimeBase and NewCallBack
    TimeBaseCallBack cb;  // for the callback selectors
    SInt32 a, b, c;       // flags, param2, param3 / start changed, stop changed
};

class TestClock {
  public:
    // Registers both forms once per process.
    static TestClock& Get();
    Component WithCallBacks() const { return withCallBacks_; }
    Component WithoutCallBacks() const { return withoutCallBacks_; }

    // The time every instance answers, in microseconds (scale 1000000).
    void SetMicros(SInt64 t);
    void Advance(SInt64 micros);
    SInt64 Micros() const;

    std::vector<TestClockCall> Calls() const;
    void ClearCalls();
    // Selectors seen, in order, ignoring GetTime (asked all the time).
    std::vector<SInt16> Selectors() const;
    int LiveCallBacks() const;

    // For the component's routines.
    void Record(const TestClockCall& call);
    void CallBackMade(int delta);

  private:
    TestClock();
    Component withCallBacks_ = nullptr;
    Component withoutCallBacks_ = nullptr;
    mutable std::mutex lock_;
    SInt64 micros_ = 0;
    std::vector<TestClockCall> calls_;
    int liveCallBacks_ = 0;
};
