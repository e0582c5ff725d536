// The standard image compression component's settings forms: a settings container written and read
// back into a second instance (round trips per second), and the settings state copied out and in.
#include <benchmark/benchmark.h>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

namespace {

struct Pair {
    ComponentInstance from = nullptr;
    ComponentInstance to = nullptr;
    Pair() {
        VistrelInitialize();
        OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &from);
        OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &to);
        uint32_t pref = 1;
        SCSetInfo(from, kSCPreferenceFlagsType, &pref);
        SCDefaultPixMapSettings(from, nullptr, 1);
        SCDataRateLimits limits{1, {{100000, 2.0f}, {0, 0.0f}}};
        SCSetInfo(from, kSCDataRateLimitsType, &limits);
    }
    ~Pair() {
        CloseComponent(from);
        CloseComponent(to);
    }
};

void BM_ContainerRoundTrip(benchmark::State& state) {
    Pair p;
    for (auto _ : state) {
        VYAtomContainer c = nullptr;
        SCGetSettingsAsAtomContainer(p.from, &c);
        SCSetSettingsFromAtomContainer(p.to, c);
        VYDisposeAtomContainer(c);
    }
    state.counters["round trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ContainerRoundTrip);

void BM_SettingsStateRoundTrip(benchmark::State& state) {
    Pair p;
    for (auto _ : state) {
        Handle h = nullptr;
        SCGetInfo(p.from, kSCSettingsStateType, &h);
        SCSetInfo(p.to, kSCSettingsStateType, &h);
        DisposeHandle(h);
    }
    state.counters["round trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SettingsStateRoundTrip);

}  // namespace
