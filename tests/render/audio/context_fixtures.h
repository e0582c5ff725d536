// Fixtures of the audio context tests: the real channel component opened through the
// component manager and the process's context tree, messages sent as a client sends
// them, a chain that ends in the output procedure with a supplier of a sine, and a
// spectrum peak finder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bundle/bundle.h"
#include "host/audio/audio_context.h"
#include "host/interfaces/audio_context_glue.h"
#include "host/sound/channel_layout.h"
#include "render/audio/audio_context_channel.h"
#include "render/audio/audio_context_processor.h"
#include "tests/render/audio/engine_fixtures.h"

namespace context_test {

using engine_test::Planar;

using engine_test::TagLayout;

inline void StartEngine() {
    static const VYStatus err = VistrelInitialize();
    ASSERT_EQ(err, kErrNone);
}

inline AudioContextChannel* ChannelOf(ComponentInstance context) {
    void* channel = nullptr;
    EXPECT_EQ(AudioContextPrivateGetChannel(context, &channel), kErrNone);
    return static_cast<AudioContextChannel*>(AudioContextBase::FromOpaque(channel));
}

// A root context that goes with its last release.
struct Root {
    ComponentInstance ci = nullptr;
    Root() {
        StartEngine();
        EXPECT_EQ(AudioContextTree::Shared().NewRootContext(&ci), kErrNone);
    }
    ~Root() {
        if (ci) AudioContextRelease(ci, nullptr);
    }
    AudioContextChannel* channel() const { return ChannelOf(ci); }
};

inline VYStatus Property(ComponentInstance ci, UInt32 id, UInt32 flags, void* data,
                         AudioContextElement* element = nullptr) {
    return AudioContextSendMessage(ci, kAudioContextMessageClassProperty, id, flags, nullptr, element, data);
}

inline VYStatus Parameter(ComponentInstance ci, UInt32 id, UInt32 flags, void* data,
                          AudioContextElement* element = nullptr) {
    return AudioContextSendMessage(ci, kAudioContextMessageClassParameter, id, flags, nullptr, element, data);
}

inline VYStatus SetFormats(ComponentInstance ci, Float64 inRate, Float64 outRate,
                           const AudioChannelLayout* inLayout, const AudioChannelLayout* outLayout) {
    AudioContextChannelFormatPayload formats{};
    formats.inputSampleRate = inRate;
    formats.outputSampleRate = outRate;
    formats.inputLayout = inLayout;
    formats.outputLayout = outLayout;
    return Property(ci, kAudioContextPropertyChannelFormat, kAudioContextMessageSet, &formats);
}

inline VYStatus Add(ComponentInstance ci, AudioProcessorDescription d) {
    return AudioContextAddProcessor(ci, 1, &d);
}

inline AudioContextElement At(UInt32 position, UInt32 scope = kAudioContextScopeBoth, UInt32 bus = 0) {
    return {kAudioContextElementSize, position, scope, bus};
}

// A sine of its own phase, whatever times it is pulled at: two suppliers made alike give
// the same samples however the pulls are cut.
struct SineSupplier {
    double frequency = 1000, rate = 44100;
    UInt64 produced = 0;
    UInt64 calls = 0;
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* list) {
        auto* s = static_cast<SineSupplier*>(refCon);
        ++s->calls;
        for (UInt32 i = 0; i < frames; ++i) {
            const double t = static_cast<double>(s->produced + i) / s->rate;
            const auto v = static_cast<float>(0.5 * std::sin(2 * M_PI * s->frequency * t));
            for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
                static_cast<float*>(list->mBuffers[b].mData)[i] = v;
        }
        s->produced += frames;
        return kErrNone;
    }
    AudioContextSupplier Record() { return {kAudioContextSupplierSize, 0, &Render, this}; }
};

// A mono chain at one rate from an input procedure to the output procedure, with the
// rate processors asked for, initialized and started; the client pulls it through the
// output procedure's supplier.
struct PulledChain {
    Root root;
    SineSupplier sine;
    AudioContextSupplier output{kAudioContextSupplierSize, 0, nullptr, nullptr};
    Float64 sampleTime = 0;

    explicit PulledChain(std::vector<AudioProcessorDescription> extra = {}, Float64 inRate = 44100,
                         Float64 outRate = 44100) {
        sine.rate = inRate;
        EXPECT_EQ(Add(root.ci, kAudioContextProcessorInputProc), kErrNone);
        EXPECT_EQ(Add(root.ci, kAudioContextProcessorOutputProc), kErrNone);
        for (const AudioProcessorDescription& d : extra)
            EXPECT_EQ(Add(root.ci, d), kErrNone);
        StreamLayoutPtr mono = TagLayout(kSonorelChannelLayoutTag_Mono);
        EXPECT_EQ(SetFormats(root.ci, inRate, outRate, mono.get(), mono.get()), kErrNone);
        EXPECT_EQ(AudioContextInitialize(root.ci), kErrNone);
        AudioContextSupplier supplier = sine.Record();
        AudioContextElement input = At(kAudioContextInputPosition, kAudioContextScopeInput);
        EXPECT_EQ(AudioContextSetSupplier(root.ci, &input, &supplier), kErrNone);
        EXPECT_EQ(AudioContextStart(root.ci, nullptr, 0x19), kErrNone);
        AudioContextElement out = At(kAudioContextOutputPosition, kAudioContextScopeOutput);
        AudioContextSupplier* record = &output;
        EXPECT_EQ(AudioContextGetSupplier(root.ci, &out, &record), kErrNone);
    }

    // `frames` frames pulled in cycles of `cycle` frames.
    std::vector<float> Pull(UInt32 frames, UInt32 cycle = 512) {
        std::vector<float> out;
        Planar buffer(1, cycle);
        while (out.size() < frames) {
            AudioTimeStamp ts = engine_test::AtSample(sampleTime);
            SonorelUnitRenderActionFlags flags = 0;
            AudioBufferList* list = buffer.Reset();
            EXPECT_EQ(output.proc(output.refCon, &flags, &ts, 0, cycle, list), kErrNone);
            const std::vector<float> got = buffer.Channel(0);
            out.insert(out.end(), got.begin(), got.end());
            sampleTime += cycle;
        }
        out.resize(frames);
        return out;
    }
};

// The frequency of the strongest bin of a plain DFT over the samples (Hann window).
inline double PeakFrequency(const std::vector<float>& x, double rate) {
    const size_t n = x.size();
    std::vector<double> c(n), s(n), w(n);
    for (size_t i = 0; i < n; ++i) {
        c[i] = std::cos(2 * M_PI * i / n);
        s[i] = std::sin(2 * M_PI * i / n);
        w[i] = (0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1))) * x[i];
    }
    double best = 0, bestMagnitude = -1;
    for (size_t k = 1; k < n / 2; ++k) {
        double re = 0, im = 0;
        for (size_t i = 0, a = 0; i < n; ++i, a = (a + k) % n) {
            re += w[i] * c[a];
            im -= w[i] * s[a];
        }
        const double m = re * re + im * im;
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = static_cast<double>(k) * rate / static_cast<double>(n);
        }
    }
    return best;
}

// A processor that records the property messages and format calls it gets and answers
// them with `answer` (SetFormat on the input side with `inputFormatResult`).
class RecordingProcessor : public engine_test::TestProcessor {
  public:
    RecordingProcessor(AudioContextChannel* channel, UInt32 position,
                       UInt32 flags = kAudioContextProcessorPullsInput)
        : TestProcessor(channel, position, flags) {}
    struct Call {
        UInt32 position, flags, id;
        bool hasElement;
        AudioContextElement element;
    };
    VYStatus ProcessorPropertyMessage(UInt32 flags, UInt32 id, AudioContextElement* element, void*) override {
        calls->push_back(
            {Position(), flags, id, element != nullptr, element ? *element : AudioContextElement{}});
        return answer;
    }
    VYStatus ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64*, AudioContextElement* element,
                                       void*) override {
        calls->push_back(
            {Position(), flags, id, element != nullptr, element ? *element : AudioContextElement{}});
        return answer;
    }
    VYStatus SetLayout(UInt32 scope, UInt32, const AudioChannelLayout* l) override {
        layoutChannels.push_back({scope, GetAudioChannelCountFromLayout(l)});
        return kErrNone;
    }
    VYStatus SetFormat(UInt32 scope, UInt32, const AudioStreamBasicDescription* f) override {
        formatScopes->push_back(scope);
        formatChannels.push_back(f->mChannelsPerFrame);
        if (scope == kAudioContextScopeInput && inputFormatResult) return inputFormatResult;
        format = *f;
        return kErrNone;
    }
    std::vector<Call>* calls = &ownCalls;
    std::vector<UInt32>* formatScopes = &ownScopes;
    VYStatus answer = kErrParam;
    VYStatus inputFormatResult = kErrNone;
    std::vector<std::pair<UInt32, UInt32>> layoutChannels;  // scope and channel count of each SetLayout
    std::vector<UInt32> formatChannels;                     // channel count of each SetFormat

  private:
    std::vector<Call> ownCalls;
    std::vector<UInt32> ownScopes;
};

}  // namespace context_test
