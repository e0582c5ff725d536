// Measurements of rendered notes (see audio_measure.h).
#include "tests/support/audio_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace audio_measure {

namespace {

// The floor keeps the logarithm finite: a ratio of 0 gives -240 dB.
double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

// In-place radix-2 transform; the length must be a power of two, which Pitch sees to.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // Puts the entries in bit-reversed order, j being i with its bits mirrored. With 8 entries, 1
    // (001) trades places with 4 (100); i < j makes each pair swap once and not back again.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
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
}

}  // namespace

std::vector<double> RmsEnvelope(const std::vector<float>& x, double rate) {
    // The window is a whole number of frames: 44100 Hz gives 44, not 44.1. Onset and
    // MeasureEnvelope must round the same way to turn window indices into frames.
    const size_t w = static_cast<size_t>(std::lround(rate / 1000));
    std::vector<double> env;
    // A last stretch shorter than a window is left out.
    for (size_t at = 0; at + w <= x.size(); at += w) {
        double sum = 0;
        for (size_t i = at; i < at + w; ++i) sum += static_cast<double>(x[i]) * x[i];
        env.push_back(std::sqrt(sum / static_cast<double>(w)));
    }
    return env;
}

long Onset(const std::vector<float>& x, double rate, size_t from, size_t to) {
    const size_t w = static_cast<size_t>(std::lround(rate / 1000));
    const std::vector<double> env = RmsEnvelope(x, rate);
    const size_t a = from / w, b = std::min(env.size(), to / w);
    double peak = 0;
    for (size_t k = a; k < b; ++k) peak = std::max(peak, env[k]);
    if (peak <= 0) return -1;
    // -30 dB is a factor of about 0.032 of the peak. The result is the first frame of a window, so
    // it is a multiple of w.
    for (size_t k = a; k < b; ++k)
        if (env[k] >= peak * std::pow(10.0, -30.0 / 20)) return static_cast<long>(k * w);
    return -1;
}

double Pitch(const std::vector<float>& x, size_t from, size_t n, double rate) {
    size_t size = 1;
    while (size < n) size <<= 1;
    // 1000 frames round up to 1024 and are padded to 4096, which puts the bins closer together.
    size *= 4;
    std::vector<std::complex<double>> a(size);
    for (size_t i = 0; i < n && from + i < x.size(); ++i)
        a[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n)));
    Fft(a);
    size_t best = 1;
    // Bin 0 and the last bin of the lower half are passed over, so the peak has a neighbour on
    // both sides for the parabola.
    for (size_t k = 1; k < size / 2 - 1; ++k)
        if (std::abs(a[k]) > std::abs(a[best])) best = k;
    const double l = std::log(std::abs(a[best - 1]) + 1e-30), c = std::log(std::abs(a[best]) + 1e-30),
                 r = std::log(std::abs(a[best + 1]) + 1e-30);
    // The vertex of the parabola, in bins from the peak. Logs of 0, 2 and 1 give 0.5 * -1 / -3,
    // about 0.17 towards the louder right side.
    const double shift = 0.5 * (l - r) / (l - 2 * c + r);
    return (static_cast<double>(best) + shift) * rate / static_cast<double>(size);
}

Envelope MeasureEnvelope(const std::vector<float>& x, double rate, size_t on, size_t off, size_t end) {
    Envelope e;
    // The true length of a window in seconds, 44/44100 at 44100 Hz, so times don't drift from the
    // rounding of w.
    const double ms = static_cast<double>(std::lround(rate / 1000)) / rate;
    const size_t w = static_cast<size_t>(std::lround(rate / 1000));
    const std::vector<double> env = RmsEnvelope(x, rate);
    const long onset = Onset(x, rate, on, off);
    if (onset < 0) return e;
    const size_t k0 = static_cast<size_t>(onset) / w, kOff = std::min(env.size(), off / w),
                 kEnd = std::min(env.size(), end / w);
    size_t kp = k0;
    for (size_t k = k0; k < kOff; ++k)
        if (env[k] > env[kp]) kp = k;
    const double peak = env[kp];
    size_t k = k0;
    while (k < kp && env[k] < peak * std::pow(10.0, -3.0 / 20)) ++k;
    e.attack = static_cast<double>(k - k0) * ms;
    // The sustain: the median of the last fifth before the end.
    // (a note whose peak falls in its last milliseconds holds its last one)
    std::vector<double> held(env.begin() + static_cast<long>(kOff - std::max<size_t>((kOff - kp) / 5, 1)),
                             env.begin() + static_cast<long>(kOff));
    // The median needs just the middle value in place, not a full sort. With the peak in window
    // 100 and the release at 600, held has windows 500 to 599.
    std::nth_element(held.begin(), held.begin() + static_cast<long>(held.size() / 2), held.end());
    const double sustain = held[held.size() / 2];
    e.sustainDb = Db(sustain / peak);
    // The geometric mean is the middle in dB: a peak of 1 and a sustain of 0.25 give 0.5.
    const double halfway = std::sqrt(peak * sustain);
    for (k = kp; k < kOff && env[k] > halfway; ++k) {}
    e.decay = static_cast<double>(k - kp) * ms;
    // Release times are measured against the last window before the note's end, not against the
    // peak or the sustain median.
    const double level = env[kOff - 1];
    for (k = kOff; k < kEnd && env[k] > level * 0.1; ++k) {}
    e.release20 = static_cast<double>(k - kOff) * ms;
    // Goes on from the -20 dB point, so release40 is at least release20. A tail that doesn't fall
    // far enough by kEnd gives the time to kEnd.
    for (; k < kEnd && env[k] > level * 0.01; ++k) {}
    e.release40 = static_cast<double>(k - kOff) * ms;
    return e;
}

double VibratoRate(const std::vector<float>& x, double rate, size_t from, size_t to) {
    // Rising zero crossings, interpolated; the frequency of each period at its middle.
    std::vector<double> times, freqs;
    double last = -1;
    for (size_t i = from + 1; i < to && i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Samples of -1 and 3 put the crossing a quarter of the way from the first to the
            // second.
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (last >= 0) {
                times.push_back((t + last) / 2 / rate);
                freqs.push_back(rate / (t - last));
            }
            last = t;
        }
    }
    // Too few periods for a rate to mean anything; 0 stands for no result.
    if (freqs.size() < 16) return 0;
    // Smoothed over 9 periods, less its mean; rising crossings with hysteresis count the cycles.
    std::vector<double> s(freqs.size());
    for (size_t i = 0; i < freqs.size(); ++i) {
        double sum = 0;
        int n = 0;
        for (size_t j = i >= 4 ? i - 4 : 0; j <= i + 4 && j < freqs.size(); ++j) sum += freqs[j], ++n;
        s[i] = sum / n;
    }
    double mean = 0, var = 0;
    for (double v : s) mean += v;
    mean /= static_cast<double>(s.size());
    for (double v : s) var += (v - mean) * (v - mean);
    // A rise counts once the curve passes this far above the mean, and the next one needs a fall
    // this far below it first, so small wobbles around the mean aren't counted as cycles.
    const double band = 0.3 * std::sqrt(var / static_cast<double>(s.size()));
    std::vector<double> rises;
    bool low = s[0] < mean;
    for (size_t i = 1; i < s.size(); ++i) {
        if (low && s[i] > mean + band) {
            // The crossing of the mean, interpolated, before this point.
            size_t j = i;
            while (j > 0 && s[j - 1] > mean) --j;
            const double t = j > 0 ? times[j - 1] + (times[j] - times[j - 1]) * (mean - s[j - 1]) / (s[j] - s[j - 1])
                                   : times[j];
            rises.push_back(t);
            low = false;
        } else if (!low && s[i] < mean - band) {
            low = true;
        }
    }
    if (rises.size() < 2) return 0;
    // Rises mark the ends of cycles, so there is one cycle fewer: rises at 0.1, 0.3 and 0.5 s are
    // 2 cycles in 0.4 s, or 5 Hz.
    return static_cast<double>(rises.size() - 1) / (rises.back() - rises.front());
}

}  // namespace audio_measure
