/*
 * Turns one per-thread tick count into the engine's time units. FlashTicks asks the installed
 * source, or TickCount when there is none, and the other clocks scale its answer, so stepping the
 * source moves them all together.
 */
#include "flash/core/engine_clock.h"

#include "host/movies/hand_clock.h"
#include "host/threads/time.h"

namespace flash {

namespace {
thread_local EngineTickSource tSource = nullptr;
thread_local void* tSourceData = nullptr;
}  // namespace

void SetEngineTickSource(EngineTickSource source, void* data) {
    tSource = source;
    tSourceData = source ? data : nullptr;
}

void CurrentEngineTickSource(EngineTickSource* source, void** data) {
    if (source) *source = tSource;
    if (data) *data = tSourceData;
}

EngineTickScope::EngineTickScope(EngineTickSource source, void* data) : oldSource_(tSource), oldData_(tSourceData) {
    SetEngineTickSource(source, data);
}

EngineTickScope::~EngineTickScope() {
    SetEngineTickSource(oldSource_, oldData_);
}

uint32_t HandClockTicks(void*) {
    const int64_t micros = VYHandClockMicros();
    // Whole seconds and the remainder are scaled apart, which keeps the products small: 1,500,000
    // micros gives 60 + 30 = 90 ticks.
    return static_cast<uint32_t>(static_cast<uint64_t>(micros) / 1000000u * 60u +
                                 static_cast<uint64_t>(micros) % 1000000u * 60u / 1000000u);
}

uint32_t FlashTicks() {
    return tSource ? tSource(tSourceData) : TickCount();
}

int32_t GetTime() {
    // The masked product returns to 0 every 134,217,728 ticks (2^27), so times either side of that
    // point do not compare in order.
    return static_cast<int32_t>((FlashTicks() * 16u) & 0x7FFFFFFFu);
}

double FlashGetTimer() {
    return static_cast<double>(FlashTicks()) * 1000.0 / 60.0;
}

uint32_t SoundMixTime() {
    return (FlashTicks() * 16u) & 0x7FFFFFFFu;
}

}  // namespace flash
