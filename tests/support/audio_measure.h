// Measurements of rendered notes, for comparing a synthesizer with an outside renderer: onsets by a
// 1 ms RMS envelope crossing -30 dB of the note's peak, pitch by the peak of a zero-padded Hann FFT
// refined parabolically, envelope times at the -3, -20 and -40 dB points, and the vibrato rate from
// a pitch track of interpolated zero crossings.
#pragma once

#include <cstddef>
#include <vector>

namespace audio_measure {

// The RMS of each whole millisecond of `x`.
std::vector<double> RmsEnvelope(const std::vector<float>& x, double rate);

// The frame where the note in [from, to) starts: the first millisecond whose RMS reaches -30 dB of
// the stretch's largest; -1 when silent.
long Onset(const std::vector<float>& x, double rate, size_t from, size_t to);

// The frequency (Hz) of the largest peak of `n` frames from `from` (Hann window, zero-padded to four
// times the next power of two), refined by the parabola through the log magnitudes beside it.
double Pitch(const std::vector<float>& x, size_t from, size_t n, double rate);

struct Envelope {
    double attack = 0;     // seconds from the onset to -3 dB of the peak
    double decay = 0;      // seconds from the peak to halfway (in dB) down to the sustain level
    double sustainDb = 0;  // the level held before the note's end, against the peak
    double release20 = 0;  // seconds from the note's end to 20 dB below its level there
    double release40 = 0;  // and to 40 dB below
};
// The envelope of a note sounding from `on` and released at `off` (frames), silent by `end`.
Envelope MeasureEnvelope(const std::vector<float>& x, double rate, size_t on, size_t off, size_t end);

// The vibrato rate (Hz) over [from, to): the pitch track's oscillations a second.
double VibratoRate(const std::vector<float>& x, double rate, size_t from, size_t to);

}  // namespace audio_measure
