// The one wake-up of the movie-data writers.
#include "SeqGrab/common/sg_write_wait.h"

SGWriteWake& SGWriteWakeState() {
    static SGWriteWake* wake = new SGWriteWake;
    return *wake;
}

void SGWakeWriteWaiters() {
    SGWriteWake& w = SGWriteWakeState();
    { std::lock_guard<std::mutex> hold(w.lock); }
    w.ended.notify_all();
}
