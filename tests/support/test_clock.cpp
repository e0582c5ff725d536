/*
 * Implements a hand-driven clock component whose two registered forms share one dispatcher. A call
 * enters through one of two thin wrappers, which fix whether that form schedules callbacks;
 * opening an instance stores the choice in its globals, and later calls read it there. The time,
 * the call log and the count of live callbacks belong to one process-wide object, so a test sees
 * the calls of all instances in one list. Its mutex is taken inside its methods and not held by
 * the dispatcher, so a callback run from there can use the clock again.
 */
#include "tests/support/test_clock.h"

#include <algorithm>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/clock_glue.h"

namespace {

struct TestClockGlobals {
    TimeBase timeBase = nullptr;
    bool schedules = false;
};

// The clock's own callback record: the host's header first.
struct TestClockCallBack {
    // Must stay the first member: the host is given &cb->header, and the routines below cast that
    // pointer back to the whole record.
    CallBackRecord header;
    SInt16 kind = 0;
    bool active = false;
};

VYStatus Dispatch(ComponentParameters* p, void* storage, bool schedules) {
    TestClock& clock = TestClock::Get();
    auto* g = static_cast<TestClockGlobals*>(storage);
    auto slot = [&](size_t i) { return p->params[i]; };
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = FromComponentSlot<ComponentInstance>(slot(0));
            // The storage is created here, so this case must not read g; the later selectors that
            // use g rely on it.
            auto* mine = new TestClockGlobals;
            mine->schedules = schedules;
            SetComponentInstanceStorage(self, mine);
            return kErrNone;
        }
        case kComponentCloseSelect:
            delete g;
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010001;
        case kComponentCanDoSelect: {
            const auto s = FromComponentSlot<SInt16>(slot(0));
            return (s >= kClockGetTimeSelect && s <= kClockStartStopChangedSelect) ? 1 : 0;
        }
        // Answered without Record, which keeps the frequent time queries out of the log. With
        // SetMicros(1500000) an instance answers 1500000 at scale 1000000, that is 1.5 seconds.
        case kClockGetTimeSelect: {
            auto* out = FromComponentSlot<TimeRecord*>(slot(0));
            *out = TimeRecord{Int64ToWide(clock.Micros()), 1000000, nullptr};
            return kErrNone;
        }
        case kClockSetTimeBaseSelect:
            g->timeBase = FromComponentSlot<TimeBase>(slot(0));
            clock.Record({p->what, g->timeBase, nullptr, 0, 0, 0});
            return kErrNone;
        default:
            break;
    }
    // The form that does not schedule refuses the selectors below as unknown, which leaves its
    // callbacks to the host.
    if (!g->schedules) return kErrBadComponentSelector;
    switch (p->what) {
        case kClockNewCallBackSelect: {
            auto tb = FromComponentSlot<TimeBase>(slot(0));
            auto type = FromComponentSlot<SInt16>(slot(1));
            auto* out = FromComponentSlot<TimeBaseCallBack*>(slot(2));
            auto* cb = new TestClockCallBack{};
            // Only the kind bits are kept for matching later; the log entry below holds the full
            // type as it was passed.
            cb->kind = type & kCallBackKindMask;
            clock.CallBackMade(1);
            clock.Record({p->what, tb, &cb->header, type, 0, 0});
            *out = &cb->header;
            return kErrNone;
        }
        case kClockCallMeWhenSelect: {
            auto* cb = reinterpret_cast<TestClockCallBack*>(FromComponentSlot<TimeBaseCallBack>(slot(0)));
            const auto flags = FromComponentSlot<SInt32>(slot(1));
            clock.Record({p->what, nullptr, &cb->header, flags, FromComponentSlot<SInt32>(slot(2)),
                          FromComponentSlot<SInt32>(slot(3))});
            // The record is marked active and given its notification flags before it joins the
            // time base, so it is complete once the host can reach it.
            cb->active = true;
            cb->header.notifications =
                kCallBackWantsRateChanges | kCallBackWantsTimeChanges | kCallBackWantsStartStopChanges;
            return AddCallBackToTimeBase(&cb->header);
        }
        case kClockCancelCallBackSelect: {
            auto* cb = reinterpret_cast<TestClockCallBack*>(FromComponentSlot<TimeBaseCallBack>(slot(0)));
            clock.Record({p->what, nullptr, &cb->header, 0, 0, 0});
            cb->active = false;
            return RemoveCallBackFromTimeBase(&cb->header);
        }
        case kClockDisposeCallBackSelect: {
            auto* cb = reinterpret_cast<TestClockCallBack*>(FromComponentSlot<TimeBaseCallBack>(slot(0)));
            clock.Record({p->what, nullptr, &cb->header, 0, 0, 0});
            // The log still holds this record's address after the delete, so a test may compare a
            // logged cb but must not read through it.
            delete cb;
            clock.CallBackMade(-1);
            return kErrNone;
        }
        case kClockRateChangedSelect:
        case kClockTimeChangedSelect: {
            auto* cb = reinterpret_cast<TestClockCallBack*>(FromComponentSlot<TimeBaseCallBack>(slot(0)));
            clock.Record({p->what, nullptr, &cb->header, 0, 0, 0});
            // A change is logged for whichever callback it is sent to, but runs only the matching
            // kind: a rate callback told of a time jump is recorded and not executed. Running does
            // not clear active; Cancel does.
            const bool runs = (p->what == kClockRateChangedSelect && cb->kind == kCallBackAtRate) ||
                              (p->what == kClockTimeChangedSelect && cb->kind == kCallBackAtTimeJump);
            if (cb->active && runs) ExecuteCallBack(&cb->header);
            return kErrNone;
        }
        case kClockStartStopChangedSelect: {
            auto* cb = FromComponentSlot<TimeBaseCallBack>(slot(0));
            clock.Record({p->what, nullptr, cb, FromComponentSlot<Boolean>(slot(1)),
                          FromComponentSlot<Boolean>(slot(2)), 0});
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

// The entry point has no argument for the form, so each form is registered with its own wrapper.
VYStatus WithCallBacksDispatch(ComponentParameters* p, void* storage) {
    return Dispatch(p, storage, true);
}
VYStatus WithoutCallBacksDispatch(ComponentParameters* p, void* storage) {
    return Dispatch(p, storage, false);
}

}  // namespace

TestClock& TestClock::Get() {
    // Never destroyed, so threads still running at exit can use it. Dispatch calls Get too, so the
    // constructor must have returned before an instance of either form is opened.
    static TestClock* clock = new TestClock;
    return *clock;
}

TestClock::TestClock() {
    // kClockImplementsCallBacks has to agree with the wrapper registered beside it: this form
    // passes true for schedules, and the one below leaves the flag out and passes false.
    ComponentRegistration with{{kClockComponentType, FourCC("tcks"), FourCC("test"),
                                kClockRateIsLinear | kClockImplementsCallBacks, 0},
                               WithCallBacksDispatch,
                               "test clock",
                               nullptr,
                               0x00010001};
    ComponentRegistration without{
        {kClockComponentType, FourCC("tckn"), FourCC("test"), kClockRateIsLinear, 0},
        WithoutCallBacksDispatch,
        "test clock, host callbacks",
        nullptr,
        0x00010001};
    withCallBacks_ = RegisterComponentWithEntry(with);
    withoutCallBacks_ = RegisterComponentWithEntry(without);
}

void TestClock::SetMicros(SInt64 t) {
    // Only the answer to later time queries changes; no time base is told of the jump from here.
    std::lock_guard<std::mutex> hold(lock_);
    micros_ = t;
}
void TestClock::Advance(SInt64 micros) {
    std::lock_guard<std::mutex> hold(lock_);
    micros_ += micros;
}
SInt64 TestClock::Micros() const {
    std::lock_guard<std::mutex> hold(lock_);
    return micros_;
}
std::vector<TestClockCall> TestClock::Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}
void TestClock::ClearCalls() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
}
std::vector<SInt16> TestClock::Selectors() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<SInt16> out;
    for (const auto& c : calls_)
        out.push_back(c.selector);
    return out;
}
int TestClock::LiveCallBacks() const {
    std::lock_guard<std::mutex> hold(lock_);
    return liveCallBacks_;
}
void TestClock::Record(const TestClockCall& call) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
}
void TestClock::CallBackMade(int delta) {
    std::lock_guard<std::mutex> hold(lock_);
    // Goes up by one for a new callback and down by one for a disposed one, so zero means none is
    // left over. ClearCalls does not reset it.
    liveCallBacks_ += delta;
}
