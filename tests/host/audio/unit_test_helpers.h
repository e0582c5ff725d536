// Helpers of the audio unit tests: opening a host unit, buffer lists, sources that a
// unit pulls through its render callback, and spectral and level measurements.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "host/audio/audio_units.h"
#include "host/components/components.h"
#include "host/interfaces/audio_unit_glue.h"

namespace unit_test {

inline SonorelUnit OpenUnit(OSType type, OSType subtype) {
    EXPECT_EQ(VYRegisterHostAudioUnits(), kErrNone);
    const ComponentDescription d{type, subtype, kVistrelManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    SonorelUnit unit = nullptr;
    EXPECT_EQ(OpenAComponent(c, &unit), kErrNone);
    return unit;
}

inline AudioStreamBasicDescription Planar(Float64 rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
    f.mBytesPerPacket = f.mBytesPerFrame = 4;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

inline VYStatus SetFormat(SonorelUnit unit, SonorelUnitScope scope, UInt32 element,
                          const AudioStreamBasicDescription& f) {
    return SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, scope, element, &f, sizeof f);
}

inline VYStatus SetCallback(SonorelUnit unit, UInt32 element, SonorelUnitRenderCallback proc, void* refCon) {
    SonorelUnitRenderCallbackRecord cb{proc, refCon};
    return SonorelUnitSetProperty(unit, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, element, &cb,
                                sizeof cb);
}

// Non-interleaved float buffers and the list over them.
class PlanarBuffers {
  public:
    PlanarBuffers(UInt32 channels, UInt32 frames)
        : data_(channels, std::vector<float>(frames)), storage_(SonorelBufferListSize(channels)) {
        Reset(frames);
    }
    // Points the list at the buffers again, with room for `frames`.
    AudioBufferList* Reset(UInt32 frames) {
        auto* l = List();
        l->mNumberBuffers = static_cast<UInt32>(data_.size());
        for (size_t c = 0; c < data_.size(); ++c)
            l->mBuffers[c] = {1, frames * 4, data_[c].data()};
        return l;
    }
    AudioBufferList* List() { return reinterpret_cast<AudioBufferList*>(storage_.data()); }
    std::vector<float>& Channel(size_t c) { return data_[c]; }

  private:
    std::vector<std::vector<float>> data_;
    std::vector<unsigned char> storage_;
};

// A source of precomputed channels, read on from where the last pull ended.
struct Source {
    std::vector<std::vector<float>> channels;
    size_t position = 0;
    int calls = 0;
    std::vector<Float64> times;  // sample time of each pull
    std::vector<UInt32> frames;  // frames of each pull

    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp* time, UInt32,
                           UInt32 n, AudioBufferList* list) {
        auto* s = static_cast<Source*>(refCon);
        ++s->calls;
        s->times.push_back(time->mSampleTime);
        s->frames.push_back(n);
        if (list->mNumberBuffers != s->channels.size()) return kErrParam;
        for (size_t c = 0; c < s->channels.size(); ++c) {
            auto* out = static_cast<float*>(list->mBuffers[c].mData);
            for (UInt32 i = 0; i < n; ++i) {
                const size_t at = s->position + i;
                out[i] = at < s->channels[c].size() ? s->channels[c][at] : 0.0f;
            }
        }
        s->position += n;
        return kErrNone;
    }
};

inline std::vector<float> Sine(double frequency, double rate, size_t frames, double amplitude = 1.0) {
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
    return v;
}

// Renders `total` frames of output element 0 in slices of `slice`, one channel vector each.
inline std::vector<std::vector<float>> RenderAll(SonorelUnit unit, UInt32 channels, size_t total, UInt32 slice,
                                                 VYStatus* status = nullptr) {
    std::vector<std::vector<float>> out(channels);
    PlanarBuffers buffers(channels, slice);
    AudioTimeStamp ts{};
    ts.mFlags = kSonorelTimeStampSampleTimeValid;
    VYStatus first = kErrNone;
    for (size_t done = 0; done < total; done += slice) {
        const UInt32 n = static_cast<UInt32>(std::min<size_t>(slice, total - done));
        SonorelUnitRenderActionFlags flags = 0;
        const VYStatus err = SonorelUnitRender(unit, &flags, &ts, 0, n, buffers.Reset(n));
        if (err != kErrNone && first == kErrNone) first = err;
        for (UInt32 c = 0; c < channels; ++c) {
            const float* p = static_cast<const float*>(buffers.List()->mBuffers[c].mData);
            out[c].insert(out[c].end(), p, p + n);
        }
        ts.mSampleTime += n;
    }
    if (status) *status = first;
    return out;
}

// Root-mean-square of a stretch of samples.
inline double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The frequency (Hz) of the largest bin of a Hann-windowed DFT of `n` samples from `from`
// (n a power of two), refined by the parabola through the bins beside it.
inline double PeakFrequency(const std::vector<float>& v, size_t from, size_t n, double rate) {
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] =
            v[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n)));
    for (size_t i = 1, j = 0; i < n; ++i) {  // bit reversal, then radix-2 butterflies
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], t = a[i + k + len / 2] * wk;
                a[i + k] = u + t;
                a[i + k + len / 2] = u - t;
            }
        }
    }
    size_t best = 1;
    for (size_t k = 1; k < n / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[best])) best = k;
    const double l = std::abs(a[best - 1]), c = std::abs(a[best]), r = std::abs(a[best + 1]);
    const double shift = 0.5 * (l - r) / (l - 2 * c + r);
    return (static_cast<double>(best) + shift) * rate / static_cast<double>(n);
}

}  // namespace unit_test
