// The equaliser analyser: it watches what a context plays through the context's processor
// sniffer (a mono downmix) and measures the level of each band, on the render thread, with
// one Goertzel filter per band over each buffer. Bands are spaced evenly on a log scale from
// the description's lowest frequency to 16 kHz (or half the sample rate).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/audio_context_glue.h"
#include "host/movies/movie_playback.h"

namespace {

// The render thread writes its results into an array of this fixed size, so a change of band count
// needs no allocation. AudioAnalyzerSetNumBands refuses a larger count, which is what keeps
// Render's index inside the array.
constexpr UInt32 kMaxBands = 64;

// The record is filled by position in AudioAnalyzerCreate, so the order of these fields matters.
// refCon comes back as the first argument of render and the second of format.
struct SnifferRecord {
    void* refCon;
    RefConType reserved1;
    const AudioChannelLayout* layout;
    RefConType reserved2;
    RefConType mustBeZero;
    VYStatus (*render)(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, AudioBufferList*,
                       UInt32);
    void (*format)(Float64, void*);
    void (*dispose)(void*, Boolean);
};

}  // namespace

// The render thread and the client's calls share this record without a lock, so the fields both
// may touch while audio plays are atomic. The context and the lowest frequency are set before the
// sniffer is installed and stay as they are.
struct AudioAnalyzerRecord {
    VYAudioContextRef context = nullptr;
    Float64 lowest = 100;
    std::atomic<Float64> sampleRate{44100};
    std::atomic<UInt32> bands{0};
    std::atomic<Float32> levels[kMaxBands] = {};
    AudioChannelLayout mono{kSonorelChannelLayoutTag_Mono, 0, 0, {}};
    bool installed = false;

    // With lowest 100, a rate of 44100 and three bands, the top is 16000 and the bands lie at 100,
    // about 1265 and 16000. One band or none gives the lowest frequency, which also avoids
    // dividing by n - 1 = 0.
    Float64 BandFrequency(UInt32 i, UInt32 n) const {
        const Float64 top = std::min(16000.0, sampleRate.load() / 2);
        if (n <= 1) return lowest;
        return lowest * std::pow(top / lowest, static_cast<Float64>(i) / (n - 1));
    }

    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 frames,
                           AudioBufferList* list, UInt32) {
        auto* a = static_cast<AudioAnalyzerRecord*>(refCon);
        if (!list || list->mNumberBuffers == 0 || !list->mBuffers[0].mData) return kErrNone;
        const auto* x = static_cast<const Float32*>(list->mBuffers[0].mData);
        // The frame count is held to the bytes the buffer really has, at four bytes a mono float.
        frames = std::min<UInt32>(frames, list->mBuffers[0].mDataByteSize / 4);
        const UInt32 n = a->bands.load();
        const Float64 rate = a->sampleRate.load();
        for (UInt32 b = 0; b < n && frames; ++b) {
            const Float64 w = 2 * M_PI * a->BandFrequency(b, n) / rate;
            const Float64 c = 2 * std::cos(w);
            Float64 s1 = 0, s2 = 0;
            for (UInt32 i = 0; i < frames; ++i) {
                // s1 and s2 are the filter's last two outputs. They start from zero for each band
                // and buffer, so a level describes one buffer alone.
                const Float64 s0 = x[i] + c * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            // This is the squared magnitude at the band's frequency. Rounding can leave it
            // slightly below zero, hence the max before the root. A steady sine of amplitude A
            // gives a magnitude near A * frames / 2, so the factor 2 / frames brings back A.
            const Float64 power = s1 * s1 + s2 * s2 - c * s1 * s2;
            const Float64 amplitude = 2 * std::sqrt(std::max(power, 0.0)) / frames;
            a->levels[b].store(static_cast<Float32>(std::clamp(amplitude, 0.0, 1.0)));
        }
        return kErrNone;
    }
    static void Format(Float64 rate, void* refCon) {
        // A zero or negative rate is ignored, because Render divides by the stored one.
        if (rate > 0) static_cast<AudioAnalyzerRecord*>(refCon)->sampleRate.store(rate);
    }
    static void Dispose(void*, Boolean) {}
};

VYStatus AudioAnalyzerCreate(VYAudioContextRef context, const void* description, UInt32, UInt32,
                             AudioAnalyzerRef* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (!context) return kErrParam;
    auto a = std::make_unique<AudioAnalyzerRecord>();
    a->context = context;
    if (description) {
        UInt32 word = 0;
        std::memcpy(&word, description, 4);
        // The upper 16 bits of the first word are the frequency: 0x00C80000 gives 200. When they
        // are zero the default of 100 stays.
        if (word >> 16) a->lowest = word >> 16;
    }
    SnifferRecord record{a.get(),
                         0,
                         &a->mono,
                         0,
                         0,
                         AudioAnalyzerRecord::Render,
                         AudioAnalyzerRecord::Format,
                         AudioAnalyzerRecord::Dispose};
    // Render may run as soon as this succeeds, so the record is complete beforehand. On failure
    // the unique_ptr frees it and the caller's reference stays null.
    const VYStatus r =
        AudioContextSendMessage(context, kAudioContextMessageClassProperty, FourCC("aess"),
                                kAudioContextMessageSet, nullptr, nullptr, &record);
    if (r != kErrNone) return static_cast<VYStatus>(r);
    a->installed = true;
    *out = a.release();
    return kErrNone;
}

void AudioAnalyzerDispose(AudioAnalyzerRef a) {
    if (!a) return;
    if (a->installed) {
        // Removing the sniffer waits for a render that is using it.
        SnifferRecord none{};
        AudioContextSendMessage(a->context, kAudioContextMessageClassProperty, FourCC("aess"),
                                kAudioContextMessageSet, nullptr, nullptr, &none);
    }
    delete a;
}

VYStatus AudioAnalyzerSetNumBands(AudioAnalyzerRef a, UInt32, const void* bands) {
    if (!a || !bands) return kErrParam;
    UInt32 n = 0;
    std::memcpy(&n, bands, 4);
    // The record counts the bands plus one (a level of the whole).
    n = n > 0 ? n - 1 : 0;
    // A count word of 65 gives the full 64 bands, 66 is refused, and 0 or 1 both give none.
    if (n > kMaxBands) return kErrParam;
    a->bands.store(n);
    return kErrNone;
}

VYStatus AudioAnalyzerGetBandFreqs(AudioAnalyzerRef a, UInt32 count, Float32* frequencies) {
    if (!a || !frequencies) return kErrParam;
    const UInt32 n = a->bands.load();
    // Entries past the current band count are left untouched.
    for (UInt32 i = 0; i < count && i < n; ++i)
        frequencies[i] = static_cast<Float32>(a->BandFrequency(i, n));
    return kErrNone;
}

VYStatus AudioAnalyzerGetFreqLevels(AudioAnalyzerRef a, void* levels) {
    if (!a || !levels) return kErrParam;
    UInt32 n = 0;
    std::memcpy(&n, levels, 4);
    // The caller's first word says how many levels it has room for. They follow from byte 4 on,
    // and that word is not rewritten.
    n = std::min(n, a->bands.load());
    for (UInt32 i = 0; i < n; ++i) {
        const Float32 v = a->levels[i].load();
        std::memcpy(static_cast<UInt8*>(levels) + 4 + 4 * i, &v, 4);
    }
    return kErrNone;
}
