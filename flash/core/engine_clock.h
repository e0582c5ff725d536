// The engine's clocks, read from one tick count: the host's TickCount (60 a second), or the tick
// source the running player installed on its thread (a hand clock for the tool and the tests), so
// that pacing, blinking, the stuck check and the collector's timing can be stepped by hand.
#pragma once

#include <cstdint>

namespace flash {

// A tick source: ticks of 1/60 s, wrapping at 32 bits.
using EngineTickSource = uint32_t (*)(void* data);

// Installs a tick source for the calling thread (null: the host's TickCount again).
void SetEngineTickSource(EngineTickSource source, void* data);
// The calling thread's tick source and its data (null: the host's TickCount).
void CurrentEngineTickSource(EngineTickSource* source, void** data);
// Installs a source for the life of the object, then puts back the one before.
class EngineTickScope {
public:
    EngineTickScope(EngineTickSource source, void* data);
    ~EngineTickScope();
    EngineTickScope(const EngineTickScope&) = delete;
    EngineTickScope& operator=(const EngineTickScope&) = delete;

private:
    EngineTickSource oldSource_;
    void* oldData_;
};

// The host's hand clock as ticks: VYHandClockMicros() x 60 / 1,000,000.
uint32_t HandClockTicks(void* data);

// The tick count of this thread's source.
uint32_t FlashTicks();
// The player clock, about milliseconds: ticks x 16 with the sign bit cleared (the low four bits
// are clear). One unit is 1/960 s.
int32_t GetTime();
// Milliseconds: ticks x 1000 / 60.
double FlashGetTimer();
// The sound mixer's clock: the same units as GetTime.
uint32_t SoundMixTime();

}  // namespace flash
