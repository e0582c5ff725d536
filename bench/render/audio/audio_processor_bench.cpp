// The audio context engine's render path and event queue.
//
// BM_InputProcCycle: one 512-frame cycle of the input processor at 48 kHz stereo with a
// volume ramp active and two value events inside the cycle (posted untimed before it, as
// a client thread would, and dispatched by the cycle as messages to a context), so the
// cycle is pulled from its supplier in three slices, each with its coefficients. Beside
// it in the same run, alternating, its anchor: a plain loop that fills the same buffers
// from the same source and multiplies them by the same ramp. The counter "vs_anchor" is
// the anchor's time over the cycle's (1 = as fast).
//
// BM_EventPostingFourThreads: four client threads post timed events (a payload copied
// each) while one render thread drains the queue cycle by cycle; "events_per_second"
// counts events posted and processed per second of the whole run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "host/components/component_messages.h"
#include "host/components/components.h"
#include "render/audio/audio_context_channel.h"
#include "render/audio/input_processor.h"

namespace {

constexpr UInt32 kFrames = 512;
constexpr UInt32 kChannels = 2;
using Clock = std::chrono::steady_clock;

// A context that takes every message and replies 0.
VYStatus Sink(ComponentParameters* p, void*) {
    if (p->what == kComponentDispatchMessageSelect) {
        ReplyComponentMessage(FromComponentSlot<void*>(p->params[0]), 0, kErrNone, 0);
        return kErrNone;
    }
    return p->what == kComponentOpenSelect || p->what == kComponentCloseSelect ? kErrNone
                                                                               : kErrBadComponentSelector;
}

ComponentInstance OpenSink() {
    static Component c = [] {
        ComponentRegistration r{};
        r.description = {FourCC("acca"), FourCC("bsnk"), FourCC("vyts"), 0, 0};
        r.entry = &Sink;
        return RegisterComponentWithEntry(r);
    }();
    ComponentInstance ci = nullptr;
    OpenAComponent(c, &ci);
    return ci;
}

struct Source {
    std::vector<float> samples[kChannels];
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp* ts, UInt32,
                           UInt32 n, AudioBufferList* list) {
        auto* s = static_cast<Source*>(refCon);
        const size_t at = static_cast<size_t>(ts->mSampleTime) % kFrames;
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
            std::memcpy(list->mBuffers[b].mData, s->samples[b].data() + at, n * sizeof(float));
        return kErrNone;
    }
};

void BM_InputProcCycle(benchmark::State& state) {
    Source source;
    for (UInt32 c = 0; c < kChannels; ++c) {
        source.samples[c].resize(2 * kFrames);
        for (size_t i = 0; i < source.samples[c].size(); ++i)
            source.samples[c][i] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(i) + c));
    }
    AudioContextChannel channel;
    channel.CreateProcessor(0, &kAudioContextProcessorInputProc);
    auto* in = static_cast<AudioContextProcessorInputProc*>(channel.ProcessorAt(0));
    AudioStreamBasicDescription f{};
    InitializeCanonicalStreamFormat(kChannels, 48000, false, &f);
    in->SetFormat(kAudioContextScopeBoth, 0, &f);
    const AudioContextSupplier supplier{kAudioContextSupplierSize, 0, &Source::Render, &source};
    in->SetSupplier(0, &supplier);
    in->Initialize();
    in->Reset(nullptr);
    in->Start(nullptr, nullptr);

    // A ramp from 0.25 to 1 that lasts the whole run.
    constexpr UInt32 kRampFrames = 1u << 30;
    AudioContextRampPayload ramp{sizeof ramp, {}, kRampFrames, 0.25f, 1.0f};
    SInt64 zero = 0;
    in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterRampEvent, &zero, nullptr,
                                  &ramp);
    ComponentInstance sink = OpenSink();
    UInt32 value[10] = {
        24, 0, FourCC("aelc"), FourCC("aecm"), 1, static_cast<UInt32>(reinterpret_cast<uintptr_t>(sink))};

    std::vector<float> out[kChannels];
    std::vector<unsigned char> listBytes(SonorelBufferListSize(kChannels));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    for (auto& o : out)
        o.assign(kFrames, 0);
    SInt64 time = 0;
    // A client's part, on its own thread in use: posting the cycle's two events.
    auto post = [&] {
        for (SInt64 at : {time + 100, time + 300})
            in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterValueEvent, &at,
                                          nullptr, value);
    };
    auto cycle = [&] {
        list->mNumberBuffers = kChannels;
        for (UInt32 c = 0; c < kChannels; ++c)
            list->mBuffers[c] = {1, kFrames * 4, out[c].data()};
        AudioTimeStamp ts{};
        ts.mSampleTime = static_cast<Float64>(time);
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        SonorelUnitRenderActionFlags flags = 0;
        in->Render(&flags, &ts, 0, kFrames, list);
        benchmark::DoNotOptimize(out[0].data());
    };
    // The anchor: the same fill and the same ramp, one loop per channel.
    std::vector<float> anchorOut[kChannels];
    for (auto& o : anchorOut)
        o.assign(kFrames, 0);
    auto anchor = [&] {
        const double slope = 0.75 / kRampFrames;
        const size_t at = static_cast<size_t>(time) % kFrames;
        for (UInt32 c = 0; c < kChannels; ++c) {
            float* o = anchorOut[c].data();
            std::memcpy(o, source.samples[c].data() + at, kFrames * sizeof(float));
            const float g0 = static_cast<float>(0.25 + slope * static_cast<double>(time));
            const float step = static_cast<float>(slope);
            for (UInt32 i = 0; i < kFrames; ++i)
                o[i] *= g0 + static_cast<float>(i) * step;
        }
        benchmark::DoNotOptimize(anchorOut[0].data());
    };

    double unitSeconds = 0, anchorSeconds = 0;
    bool unitFirst = true;
    for (auto _ : state) {
        post();
        const auto t0 = Clock::now();
        if (unitFirst) {
            cycle();
        } else {
            anchor();
        }
        const auto t1 = Clock::now();
        if (unitFirst) {
            anchor();
        } else {
            cycle();
        }
        const auto t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        const double u = unitFirst ? first : second;
        unitSeconds += u;
        anchorSeconds += unitFirst ? second : first;
        unitFirst = !unitFirst;
        time += kFrames;
        state.SetIterationTime(u);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cycle_us"] = unitSeconds / n * 1e6;
    state.counters["anchor_us"] = anchorSeconds / n * 1e6;
    state.counters["vs_anchor"] = anchorSeconds / unitSeconds;
    in->Stop(nullptr);
    CloseComponent(sink);
}
BENCHMARK(BM_InputProcCycle)->UseManualTime();

void BM_EventPostingFourThreads(benchmark::State& state) {
    constexpr UInt32 kThreads = 4;
    constexpr UInt32 kPerThread = 100000;
    struct Payload {
        UInt32 size = sizeof(Payload);
        UInt32 thread, seq;
    };
    struct Counting : AudioContextScheduledTaskQueue {
        std::atomic<UInt64> processed{0};
        VYStatus ProcessEvent(Event* e, Float64 s, UInt32 f) override {
            processed.fetch_add(1, std::memory_order_relaxed);
            return AudioContextScheduledTaskQueue::ProcessEvent(e, s, f);
        }
    };
    UInt64 events = 0;
    for (auto _ : state) {
        Counting q;
        q.SetRendering(true);
        std::atomic<SInt64> now{0};
        const auto t0 = Clock::now();
        std::thread render([&] {
            AudioTimeStamp ts{};
            while (q.processed.load(std::memory_order_relaxed) < kThreads * kPerThread) {
                ts.mSampleTime = static_cast<Float64>(now.load());
                q.PreRender(0, &ts, 0, kFrames, nullptr);
                now.fetch_add(kFrames);
            }
        });
        std::vector<std::thread> clients;
        for (UInt32 t = 0; t < kThreads; ++t)
            clients.emplace_back([&, t] {
                for (UInt32 i = 0; i < kPerThread; ++i) {
                    const Payload p{sizeof(Payload), t, i};
                    q.ScheduleEvent(kAudioContextEventValue, now.load() + (i % 1024),
                                    reinterpret_cast<const AudioContextOpaquePayload*>(&p));
                }
            });
        for (auto& c : clients)
            c.join();
        render.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        events += kThreads * kPerThread;
    }
    state.SetItemsProcessed(static_cast<int64_t>(events));
    state.counters["events_per_second"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventPostingFourThreads)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
