// The audio context channel's messages and its pulled chain.
//
// BM_ParameterMessageToProcessor: a client's rate parameter message (class 'aelc', ID 0,
// set) to a channel, routed by its element to the varispeed processor, which sets the
// unit's parameter. Cost per message.
//
// BM_PropertyMessageThreeLevels: a property message with the to-children flag sent to the
// root of a tree of seven contexts (root, two children, four grandchildren), delivered to
// each once. Cost per message (all seven deliveries).
//
// BM_PullThroughChain: one 512-frame pull of a mono 44.1 kHz chain through the output
// procedure (input procedure, varispeed at rate 1.5, output procedure), and beside it in
// the same run, alternating, its anchor: the host's varispeed unit alone at rate 1.5 fed
// by the same supplier. "vs_unit" is the unit's time over the chain's (1 = as fast).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bundle/bundle.h"
#include "host/audio/audio_context.h"
#include "host/interfaces/audio_context_glue.h"
#include "render/audio/audio_context_channel.h"
#include "render/audio/audio_context_processor.h"

namespace {

// The size of each pull, of the buffers that receive it and of the anchor unit's maximum slice.
// The three have to agree.
constexpr UInt32 kFrames = 512;
using Clock = std::chrono::steady_clock;

// Supplies both the chain and the bare unit, each from its own instance. The running frame count
// carries the phase from one call to the next, so requests of differing length still join into one
// unbroken sine.
struct Sine {
    UInt64 produced = 0;
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* list) {
        auto* s = static_cast<Sine*>(refCon);
        // The count asked for is the puller's choice and need not be kFrames: at rate 1.5, 512
        // output frames consume about 768 input frames.
        for (UInt32 i = 0; i < frames; ++i) {
            const auto v = static_cast<float>(
                0.5 * std::sin(2 * M_PI * 1000 * static_cast<double>(s->produced + i) / 44100));
            // Each buffer holds one channel, so the same sample goes to the same index in all of
            // them.
            for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
                static_cast<float*>(list->mBuffers[b].mData)[i] = v;
        }
        s->produced += frames;
        return kErrNone;
    }
};

// A mono buffer list over 16-byte aligned memory.
struct MonoBuffer {
    // The four spare floats are 16 bytes, room for moving the start up to a 16-byte boundary,
    // which takes at most 15.
    std::vector<float> samples = std::vector<float>(kFrames + 4);
    AudioBufferList list{};
    // Rounds the address up and refills the list, so nothing an earlier render changed in it
    // carries over. An address ending in 0x4 moves on 12 bytes, or three floats, and the 512
    // samples still fit in the 516 allocated.
    AudioBufferList* Reset() {
        auto* data =
            reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(samples.data()) + 15) & ~uintptr_t{15});
        list.mNumberBuffers = 1;
        list.mBuffers[0] = {1, kFrames * 4, data};
        return &list;
    }
};

// One 32-bit sample per frame and one frame per packet, hence four bytes for both. It matches the
// 44.1 kHz mono format the chain is given.
AudioStreamBasicDescription MonoFormat() {
    AudioStreamBasicDescription f{};
    f.mSampleRate = 44100;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
    f.mBytesPerPacket = f.mBytesPerFrame = 4;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = 1;
    f.mBitsPerChannel = 32;
    return f;
}

// A started root: input procedure, the processors asked for, output procedure.
struct Chain {
    ComponentInstance root = nullptr;
    Sine sine;
    // Starts with no procedure. The constructor's last call fills it in, and BM_PullThroughChain
    // then pulls the chain by calling its proc with its refCon.
    AudioContextSupplier output{kAudioContextSupplierSize, 0, nullptr, nullptr};
    // The steps build on each other: processors, channel format, initialisation, input supplier,
    // start, and last the fetching of the output procedure. The supplier holds the address of this
    // object's sine, so a Chain must stay where it was built.
    explicit Chain(bool varispeed) {
        VistrelInitialize();
        AudioContextTree::Shared().NewRootContext(&root);
        std::vector<AudioProcessorDescription> d = {kAudioContextProcessorInputProc,
                                                    kAudioContextProcessorOutputProc};
        if (varispeed) d.push_back(kAudioContextProcessorVariSpeed);
        AudioContextAddProcessor(root, static_cast<UInt32>(d.size()), d.data());
        AudioChannelLayout mono{};
        mono.mChannelLayoutTag = kSonorelChannelLayoutTag_Mono;
        AudioContextChannelFormatPayload formats{};
        // Input and output have the same rate and layout, so the varispeed is the only stage that
        // changes the rate.
        formats.inputSampleRate = formats.outputSampleRate = 44100;
        formats.inputLayout = formats.outputLayout = &mono;
        AudioContextSendMessage(root, kAudioContextMessageClassProperty, kAudioContextPropertyChannelFormat,
                                kAudioContextMessageSet, nullptr, nullptr, &formats);
        AudioContextInitialize(root);
        AudioContextSupplier supplier{kAudioContextSupplierSize, 0, &Sine::Render, &sine};
        AudioContextElement input{kAudioContextElementSize, 0, kAudioContextScopeInput, 0};
        AudioContextSetSupplier(root, &input, &supplier);
        AudioContextStart(root, nullptr, 0x19);
        AudioContextElement out{kAudioContextElementSize, 10, kAudioContextScopeOutput, 0};
        AudioContextSupplier* record = &output;
        AudioContextGetSupplier(root, &out, &record);
    }
    ~Chain() { AudioContextRelease(root, nullptr); }
};

void BM_ParameterMessageToProcessor(benchmark::State& state) {
    Chain chain(true);
    // Element 2 in the output scope is what routes the message to the varispeed processor.
    AudioContextElement varispeed{kAudioContextElementSize, 2, kAudioContextScopeOutput, 0};
    Float32 rates[] = {1.5f, 1.25f};
    size_t i = 0;
    for (auto _ : state) {
        // Alternates 1.5 and 1.25, so each message carries a rate different from the one before
        // and cannot be answered as no change.
        Float32 rate = rates[i++ & 1];
        benchmark::DoNotOptimize(AudioContextSendMessage(chain.root, kAudioContextMessageClassParameter, 0,
                                                         kAudioContextMessageSet, nullptr, &varispeed,
                                                         &rate));
    }
}
BENCHMARK(BM_ParameterMessageToProcessor);

void BM_PropertyMessageThreeLevels(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance root = nullptr;
    AudioContextTree::Shared().NewRootContext(&root);
    ComponentDescription description = kAudioContextChannel;
    // Filled with each parent ahead of its own children: root, first child, its two, second child,
    // its two. The release loop at the end relies on this order.
    std::vector<ComponentInstance> all = {root};
    for (int i = 0; i < 2; ++i) {
        ComponentInstance child = nullptr;
        AudioContextCreateChildContext(root, &description, &child);
        all.push_back(child);
        for (int j = 0; j < 2; ++j) {
            ComponentInstance grandchild = nullptr;
            AudioContextCreateChildContext(child, &description, &grandchild);
            all.push_back(grandchild);
        }
    }
    // One message per iteration reaches seven contexts, so 700 ns here would mean about 100 ns a
    // delivery.
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioContextSendMessage(
            root, kAudioContextMessageClassProperty, FourCC("pnam"),
            kAudioContextMessageSet | kAudioContextMessageToChildren, nullptr, nullptr, nullptr));
    // Walking backwards releases grandchildren before their parent and the root last.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        AudioContextRelease(*it, nullptr);
}
BENCHMARK(BM_PropertyMessageThreeLevels);

void BM_PullThroughChain(benchmark::State& state) {
    Chain chain(true);
    Float32 rate = 1.5f;
    // Sent with no element, unlike the message in BM_ParameterMessageToProcessor. The rate has to
    // equal the one set on the bare unit below, or the two sides would do different amounts of
    // work.
    AudioContextSendMessage(chain.root, kAudioContextMessageClassParameter, 0, kAudioContextMessageSet,
                            nullptr, nullptr, &rate);
    // The anchor: the unit alone, as the chain's varispeed is set up.
    Sine sine;
    SonorelUnit unit = nullptr;
    ComponentDescription d{kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed, kVistrelManufacturer, 0,
                           0};
    OpenAComponent(FindNextComponent(nullptr, &d), &unit);
    AudioStreamBasicDescription f = MonoFormat();
    SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 0, &f, sizeof f);
    SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &f, sizeof f);
    // Has to be at least the number of frames asked for in one render, which is kFrames.
    UInt32 maxFrames = kFrames;
    SonorelUnitSetProperty(unit, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0, &maxFrames,
                         sizeof maxFrames);
    // The unit keeps using this sine through a raw pointer; it is a local that outlives the unit's
    // close at the end of the function.
    SonorelUnitRenderCallbackRecord callback{&Sine::Render, &sine};
    SonorelUnitSetProperty(unit, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, 0, &callback,
                         sizeof callback);
    SonorelUnitSetParameter(unit, kVarispeedParamPlaybackRate, kSonorelUnitScopeGlobal, 0, rate, 0);
    SonorelUnitInitialize(unit);

    MonoBuffer a, b;
    Float64 time = 0;
    // Calls the output procedure directly on this thread, with no device involved. It and the
    // lambda below read the same time variable, so both sides get identical timestamps within an
    // iteration.
    auto pull = [&] {
        AudioTimeStamp ts{};
        ts.mSampleTime = time;
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        SonorelUnitRenderActionFlags flags = 0;
        chain.output.proc(chain.output.refCon, &flags, &ts, 0, kFrames, a.Reset());
        benchmark::DoNotOptimize(a.samples.data());
    };
    auto alone = [&] {
        AudioTimeStamp ts{};
        ts.mSampleTime = time;
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        SonorelUnitRenderActionFlags flags = 0;
        SonorelUnitRender(unit, &flags, &ts, 0, kFrames, b.Reset());
        benchmark::DoNotOptimize(b.samples.data());
    };
    double chainSeconds = 0, unitSeconds = 0;
    // Flipped after each iteration, so neither side gains by always running second, after the
    // other has warmed the caches.
    bool chainFirst = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        chainFirst ? pull() : alone();
        const auto t1 = Clock::now();
        chainFirst ? alone() : pull();
        const auto t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        const double c = chainFirst ? first : second;
        chainSeconds += c;
        unitSeconds += chainFirst ? second : first;
        chainFirst = !chainFirst;
        // Moves on only after both sides have rendered, which keeps each one's timestamps
        // contiguous: 0, 512, 1024.
        time += kFrames;
        // Only the chain's share is reported as the iteration time; the anchor shows up in the
        // counters alone. This needs UseManualTime at the registration.
        state.SetIterationTime(c);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["chain_us"] = chainSeconds / n * 1e6;
    state.counters["unit_us"] = unitSeconds / n * 1e6;
    // With 4 us for the chain and 3 us for the unit this is 0.75, so a quarter of the chain's time
    // is spent outside what the bare unit needs.
    state.counters["vs_unit"] = unitSeconds / chainSeconds;
    CloseComponent(unit);
}
BENCHMARK(BM_PullThroughChain)->UseManualTime();

}  // namespace
