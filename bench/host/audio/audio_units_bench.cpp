// The host's audio units against their anchors, 512-frame cycles at 48 kHz stereo, each
// cycle of the unit timed beside one cycle of its anchor on the same buffers in the same
// run (the two alternate, so both see the same machine). The counter "vs_anchor" is the
// anchor's time over the unit's (1 = as fast, above 1 = faster):
//   matrix mixer, 16 stereo inputs into stereo   vs a plain multiply-accumulate loop
//   varispeed at rate 1.5                        vs libsamplerate's callback API alone
//   time-pitch at rate 1.5                       vs SoundTouch alone
//   low shelf                                    vs a scalar biquad loop
// The units' sources hand out prepared buffers (they point the unit's buffers at them),
// as the engine's processors do; the prepared input is small enough to stay in cache,
// as the buffers an upstream processor has just written are, and the unit and its
// anchor take turns at going first.
#include <SoundTouch.h>
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/audio/audio_kernels.h"
#include "host/audio/audio_units.h"
#include "host/interfaces/audio_unit_glue.h"

namespace {

// Frames in a cycle, for the unit and its anchor alike; the buffers, the time stamps and the
// anchors' loops all rely on it.
constexpr UInt32 kFrames = 512;
constexpr Float64 kRate = 48000;
// Eight cycles of 512 frames fit exactly. A channel takes 16 KiB, so the mixer's 32 channels take
// 512 KiB.
constexpr size_t kSourceFrames = 4096;  // the prepared input, read round

using Clock = std::chrono::steady_clock;

// Runs both sides once an iteration and swaps which goes first, so that neither always finds the
// caches as the other left them. The callables keep their own state between calls, and their setup
// stays outside the timing.
template <class UnitCycle, class AnchorCycle>
void Alternate(benchmark::State& state, UnitCycle&& unit, AnchorCycle&& anchor) {
    double unitSeconds = 0, anchorSeconds = 0;
    bool unitFirst = true;
    for (auto _ : state) {
        double u, a;
        if (unitFirst) {
            const auto t0 = Clock::now();
            unit();
            const auto t1 = Clock::now();
            anchor();
            const auto t2 = Clock::now();
            u = std::chrono::duration<double>(t1 - t0).count();
            a = std::chrono::duration<double>(t2 - t1).count();
        } else {
            const auto t0 = Clock::now();
            anchor();
            const auto t1 = Clock::now();
            unit();
            const auto t2 = Clock::now();
            a = std::chrono::duration<double>(t1 - t0).count();
            u = std::chrono::duration<double>(t2 - t1).count();
        }
        unitFirst = !unitFirst;
        unitSeconds += u;
        anchorSeconds += a;
        // The benchmark's own time is the unit's alone, which is why the rows that use this are
        // registered with UseManualTime. The anchor shows up in the counters.
        state.SetIterationTime(u);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["unit_us"] = unitSeconds / n * 1e6;
    state.counters["anchor_us"] = anchorSeconds / n * 1e6;
    // A ratio of totals, not a mean of ratios, so uneven cycles weigh by the time they took: 2 us
    // for the unit against 3 us for the anchor gives 1.5.
    state.counters["vs_anchor"] = anchorSeconds / unitSeconds;
}

// Repeatable noise: the seed steps by unsigned arithmetic that wraps at 32 bits, and its value
// read as signed is scaled to -0.5 to 0.5. The same seed gives the same samples.
std::vector<float> Noise(size_t n, UInt32 seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<SInt32>(seed)) / 2147483648.0f * 0.5f;
    }
    return v;
}

AudioStreamBasicDescription Planar(UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = kRate;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
    // Non-interleaved, so a frame's bytes are those of one channel: 4, however many channels there
    // are.
    f.mBytesPerPacket = f.mBytesPerFrame = 4;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

// Registers the units before looking for one, since the search finds registered components. The
// caller closes the unit with CloseComponent.
SonorelUnit Open(OSType type, OSType subtype) {
    VYRegisterHostAudioUnits();
    const ComponentDescription d{type, subtype, kVistrelManufacturer, 0, 0};
    SonorelUnit unit = nullptr;
    OpenAComponent(FindNextComponent(nullptr, &d), &unit);
    return unit;
}

// Planar channels handed out in order, wrapping round; the unit's buffers are pointed at them.
struct Prepared {
    std::vector<std::vector<float>> channels;
    // In frames, shared by all the channels so that they stay aligned.
    size_t position = 0;
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* list) {
        auto* p = static_cast<Prepared*>(refCon);
        // A slice that wouldn't fit starts again from 0 instead of being split. With 512 frames
        // the eighth ends at 4096 and the ninth wraps; with 768 the fifth ends at 3840 and the
        // last 256 frames are passed over. A slice can't be longer than kSourceFrames.
        if (p->position + frames > kSourceFrames) p->position = 0;
        // No samples are copied: the buffers point into channels, which must stay in place while
        // the unit reads them and must have an entry for each buffer of the list.
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            list->mBuffers[c].mData = p->channels[c].data() + p->position;
        p->position += frames;
        return kErrNone;
    }
};

struct Output {
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    std::vector<unsigned char> storage = std::vector<unsigned char>(SonorelBufferListSize(2));
    // Filled in afresh for each render, so changes a unit made to the pointers or sizes last time
    // don't carry over. The list lives in storage and is valid as long as this object is.
    AudioBufferList* List() {
        auto* l = reinterpret_cast<AudioBufferList*>(storage.data());
        l->mNumberBuffers = 2;
        l->mBuffers[0] = {1, kFrames * 4, left.data()};
        l->mBuffers[1] = {1, kFrames * 4, right.data()};
        return l;
    }
};

// Sets up a stereo float unit with one Prepared source for each input bus. The order matters: the
// bus count comes first, so that the buses exist when their formats and callbacks are set, and
// initialising comes last.
SonorelUnit ReadyUnit(OSType type, OSType subtype, UInt32 buses, std::vector<Prepared>& sources) {
    SonorelUnit u = Open(type, subtype);
    if (buses > 1)
        SonorelUnitSetProperty(u, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &buses,
                             sizeof buses);
    const AudioStreamBasicDescription f = Planar(2);
    SonorelUnitSetProperty(u, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &f, sizeof f);
    for (UInt32 b = 0; b < buses; ++b) {
        SonorelUnitSetProperty(u, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, b, &f, sizeof f);
        // The unit keeps the address of this element, so sources needs at least `buses` entries
        // and must not be resized or destroyed while the unit is open.
        SonorelUnitRenderCallbackRecord cb{Prepared::Render, &sources[b]};
        SonorelUnitSetProperty(u, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, b, &cb, sizeof cb);
    }
    SonorelUnitInitialize(u);
    return u;
}

// Seeds 2b + 1 and 2b + 2 give each channel its own noise: bus 0 has 1 and 2, bus 15 has 31 and
// 32.
std::vector<Prepared> Sources(UInt32 buses) {
    std::vector<Prepared> s(buses);
    for (UInt32 b = 0; b < buses; ++b)
        s[b].channels = {Noise(kSourceFrames, 2 * b + 1), Noise(kSourceFrames, 2 * b + 2)};
    return s;
}

void BM_MatrixMixer16StereoInputs(benchmark::State& state) {
    constexpr UInt32 kBuses = 16;
    std::vector<Prepared> sources = Sources(kBuses);
    SonorelUnit u = ReadyUnit(kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, kBuses, sources);
    std::vector<float> gain(kBuses);
    for (UInt32 b = 0; b < kBuses; ++b) {
        // A different gain for each bus, from 1/2 down to 1/17; the anchor multiplies by the same
        // numbers.
        gain[b] = 1.0f / static_cast<float>(b + 2);
        // Left goes to left and right to right: the right channel of bus 3 is mixer input 7, sent
        // to output 1 at a gain of 0.2.
        for (UInt32 c = 0; c < 2; ++c)
            SonorelUnitSetParameter(u, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                  MatrixMixerCrosspointElement(2 * b + c, c), gain[b], 0);
    }
    Output out, anchorOut;
    // The sample time moves on by kFrames after each render, so the unit is asked for the next
    // slice rather than the same one again.
    AudioTimeStamp ts{};
    ts.mFlags = kSonorelTimeStampSampleTimeValid;
    // The anchor reads the same prepared samples with a position of its own, wrapped by the same
    // rule as in Prepared::Render, so it doesn't disturb the unit's source.
    size_t anchorPosition = 0;
    Alternate(
        state,
        [&] {
            SonorelUnitRenderActionFlags flags = 0;
            SonorelUnitRender(u, &flags, &ts, 0, kFrames, out.List());
            ts.mSampleTime += kFrames;
            benchmark::DoNotOptimize(out.left.data());
        },
        [&] {
            // The plain loop: clear, then each input channel multiplied into its side.
            if (anchorPosition + kFrames > kSourceFrames) anchorPosition = 0;
            float* l = anchorOut.left.data();
            float* r = anchorOut.right.data();
            std::memset(l, 0, kFrames * 4);
            std::memset(r, 0, kFrames * 4);
            // 16 buses x 2 channels x 512 frames: 16,384 multiply-adds a cycle.
            for (UInt32 b = 0; b < kBuses; ++b) {
                const float* x = sources[b].channels[0].data() + anchorPosition;
                const float* y = sources[b].channels[1].data() + anchorPosition;
                const float g = gain[b];
                for (UInt32 i = 0; i < kFrames; ++i) {
                    l[i] += g * x[i];
                    r[i] += g * y[i];
                }
            }
            anchorPosition += kFrames;
            benchmark::DoNotOptimize(l);
        });
    CloseComponent(u);
}
BENCHMARK(BM_MatrixMixer16StereoInputs)->UseManualTime();

// libsamplerate's callback API on its own, with the converter the unit uses by default.
struct SrcAnchor {
    std::vector<float> interleaved;
    size_t position = 0;
    static long Supply(void* refCon, float** data) {
        auto* a = static_cast<SrcAnchor*>(refCon);
        constexpr size_t kChunk = 768;  // what a 512-frame slice asks at rate 1.5
        // Wraps as the unit's source does: five chunks of 768 reach 3840, and the sixth starts
        // again from 0.
        if (a->position + kChunk > kSourceFrames) a->position = 0;
        *data = a->interleaved.data() + a->position * 2;
        // The position counts frames, hence the doubling for the interleaved pointer above; the
        // value returned is in frames too.
        a->position += kChunk;
        return static_cast<long>(kChunk);
    }
};

void BM_VarispeedRate1_5(benchmark::State& state) {
    std::vector<Prepared> sources = Sources(1);
    SonorelUnit u = ReadyUnit(kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed, 1, sources);
    SonorelUnitSetParameter(u, kVarispeedParamPlaybackRate, kSonorelUnitScopeGlobal, 0, 1.5f, 0);
    SrcAnchor anchor;
    anchor.interleaved.resize(kSourceFrames * 2);
    // libsamplerate takes interleaved frames, so the unit's own source samples are woven together
    // here, outside the timing.
    for (size_t i = 0; i < kSourceFrames; ++i) {
        anchor.interleaved[2 * i] = sources[0].channels[0][i];
        anchor.interleaved[2 * i + 1] = sources[0].channels[1][i];
    }
    int error = 0;
    // The library calls Supply with the address of anchor, so anchor must outlive src; src_delete
    // below runs first.
    SRC_STATE* src = src_callback_new(SrcAnchor::Supply, SRC_SINC_MEDIUM_QUALITY, 2, &error, &anchor);
    std::vector<float> converted(kFrames * 2);
    Output out;
    AudioTimeStamp ts{};
    ts.mFlags = kSonorelTimeStampSampleTimeValid;
    Alternate(
        state,
        [&] {
            SonorelUnitRenderActionFlags flags = 0;
            SonorelUnitRender(u, &flags, &ts, 0, kFrames, out.List());
            ts.mSampleTime += kFrames;
            benchmark::DoNotOptimize(out.left.data());
        },
        [&] {
            long made = 0;
            // A read may give fewer frames than asked, so it repeats until 512 are made. The ratio
            // is output over input, the inverse of the unit's playback rate: 1 / 1.5 makes 512
            // frames out of 768.
            while (made < kFrames)
                made += src_callback_read(src, 1.0 / 1.5, kFrames - made, converted.data() + made * 2);
            benchmark::DoNotOptimize(converted.data());
        });
    src_delete(src);
    CloseComponent(u);
}
BENCHMARK(BM_VarispeedRate1_5)->UseManualTime();

void BM_TimePitchRate1_5(benchmark::State& state) {
    std::vector<Prepared> sources = Sources(1);
    SonorelUnit u = ReadyUnit(kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeTimePitch, 1, sources);
    SonorelUnitSetParameter(u, kTimePitchParamRate, kSonorelUnitScopeGlobal, 0, 1.5f, 0);
    // SoundTouch alone, set as the unit sets it by default (quick seek), fed 1024-frame chunks.
    soundtouch::SoundTouch touch;
    touch.setSampleRate(48000);
    touch.setChannels(2);
    touch.setSetting(SETTING_USE_QUICKSEEK, 1);
    // Tempo shortens the sound without moving its pitch, the counterpart of the rate parameter set
    // on the unit.
    touch.setTempo(1.5);
    std::vector<float> interleaved(kSourceFrames * 2), stretched(kFrames * 2);
    for (size_t i = 0; i < kSourceFrames; ++i) {
        interleaved[2 * i] = sources[0].channels[0][i];
        interleaved[2 * i + 1] = sources[0].channels[1][i];
    }
    size_t position = 0;
    Output out;
    AudioTimeStamp ts{};
    ts.mFlags = kSonorelTimeStampSampleTimeValid;
    Alternate(
        state,
        [&] {
            SonorelUnitRenderActionFlags flags = 0;
            SonorelUnitRender(u, &flags, &ts, 0, kFrames, out.List());
            ts.mSampleTime += kFrames;
            benchmark::DoNotOptimize(out.left.data());
        },
        [&] {
            // SoundTouch hands out frames in batches, so one cycle may feed it several chunks and
            // another none. At tempo 1.5 a cycle uses 768 input frames on average, and the totals
            // kept by Alternate even this out.
            while (touch.numSamples() < kFrames) {
                // Four chunks of 1024 use up the prepared input exactly before it wraps.
                if (position + 1024 > kSourceFrames) position = 0;
                touch.putSamples(interleaved.data() + position * 2, 1024);
                position += 1024;
            }
            touch.receiveSamples(stretched.data(), kFrames);
            benchmark::DoNotOptimize(stretched.data());
        });
    CloseComponent(u);
}
BENCHMARK(BM_TimePitchRate1_5)->UseManualTime();

void BM_LowShelf(benchmark::State& state) {
    std::vector<Prepared> sources = Sources(1);
    SonorelUnit u = ReadyUnit(kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter, 1, sources);
    SonorelUnitSetParameter(u, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0, 6.0f, 0);
    // The 6 is the gain set on the unit just above. The unit's frequency isn't set, so 330 has to
    // agree with its default for both to run the same filter.
    const BiquadCoefficients c = LowShelfCoefficients(330, 6, kRate);
    // Two state values a channel, kept between cycles so that the filter carries on from slice to
    // slice.
    double s[2][2] = {};
    std::vector<float> filtered(kFrames);
    size_t position = 0;
    Output out;
    AudioTimeStamp ts{};
    ts.mFlags = kSonorelTimeStampSampleTimeValid;
    Alternate(
        state,
        [&] {
            SonorelUnitRenderActionFlags flags = 0;
            SonorelUnitRender(u, &flags, &ts, 0, kFrames, out.List());
            ts.mSampleTime += kFrames;
            benchmark::DoNotOptimize(out.left.data());
        },
        [&] {
            // The scalar loop: one channel after the other, the same section in double.
            if (position + kFrames > kSourceFrames) position = 0;
            for (int ch = 0; ch < 2; ++ch) {
                const float* x = sources[0].channels[ch].data() + position;
                double s1 = s[ch][0], s2 = s[ch][1];
                for (UInt32 i = 0; i < kFrames; ++i) {
                    const double in = x[i];
                    // s1 must take the old s2 before s2 is replaced. For an input of 1 then 0, the
                    // outputs are b0 and then b1 - a1 * b0.
                    const double y = c.b0 * in + s1;
                    s1 = c.b1 * in - c.a1 * y + s2;
                    s2 = c.b2 * in - c.a2 * y;
                    filtered[i] = static_cast<float>(y);
                }
                s[ch][0] = s1;
                s[ch][1] = s2;
                // Inside the channel loop because both channels write to filtered: without it the
                // compiler could drop the first channel's output, which the second overwrites.
                benchmark::DoNotOptimize(filtered.data());
            }
            position += kFrames;
        });
    CloseComponent(u);
}
BENCHMARK(BM_LowShelf)->UseManualTime();

}  // namespace
