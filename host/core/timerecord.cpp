/*
 * Rescales time records, asking a callback installed at run time for the scale when the caller
 * passes 0.
 */
#include "host/core/timerecord.h"

#include <atomic>

#include "host/core/fixmath.h"

namespace {
std::atomic<TimeBaseScaleProc> gTimeBaseScaleProc{nullptr};
}

void SetTimeBaseScaleProc(TimeBaseScaleProc proc) {
    gTimeBaseScaleProc.store(proc, std::memory_order_release);
}

void ConvertTimeScale(TimeRecord* time, VYTimeScale newScale) {
    if (!time) return;
    // Without a base or an installed callback, newScale stays 0 and the check below returns with
    // the record unchanged.
    if (newScale == 0 && time->base) {
        if (TimeBaseScaleProc proc = gTimeBaseScaleProc.load(std::memory_order_acquire))
            newScale = proc(time->base);
    }
    if (newScale <= 0 || time->scale <= 0) return;
    if (newScale != time->scale) {
        time->value =
            Int64ToWide(MulDiv64(WideToInt64(time->value), newScale, time->scale, RoundMode::Nearest));
    }
    time->scale = newScale;
}
