// The push time-stamp generator (see push_time_stamp.h).
#include "host/audio/push_time_stamp.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// A point of the input's clock: a stamp with a host time.
struct Mark {
    UInt64 host;
    Float64 scalar;   // host nanoseconds per nominal nanosecond from here on
    Float64 nominal;  // nominal seconds since the first mark
};

constexpr Float64 kNanosPerSecond = 1e9;

}  // namespace

struct AudioPushTimeStampGeneratorRecord {
    Mark marks[kAudioPushTimeStampSegments];
    UInt32 first = 0;  // ring index of the oldest mark
    UInt32 count = 0;
    bool started = false;
    bool startAtZero = true;
    Float64 inEnd = 0;     // input sample time where the last input ended
    Float64 outStart = 0;  // output sample time of the output's first frame
    Float64 cursor = 0;    // output sample time of the next output frame

    Mark& At(UInt32 i) { return marks[(first + i) % kAudioPushTimeStampSegments]; }
    // Drops the oldest marks the output has passed, keeping the one it is in.
    void DropPassed(Float64 t) {
        while (count > 1 && At(1).nominal <= t) {
            first = (first + 1) % kAudioPushTimeStampSegments;
            --count;
        }
    }
};

AudioPushTimeStampGenerator AudioPushTimeStampGeneratorCreate() {
    return new (std::nothrow) AudioPushTimeStampGeneratorRecord;
}

void AudioPushTimeStampGeneratorDispose(AudioPushTimeStampGenerator generator) {
    delete generator;
}

VYStatus AudioPushTimeStampGeneratorReset(AudioPushTimeStampGenerator g) {
    if (!g) return kErrParam;
    g->first = 0;
    g->count = 0;
    g->started = false;
    g->inEnd = g->outStart = g->cursor = 0;
    return kErrNone;
}

VYStatus AudioPushTimeStampGeneratorSetStartOutputAtZero(AudioPushTimeStampGenerator g, Boolean startAtZero) {
    if (!g) return kErrParam;
    g->startAtZero = startAtZero != 0;
    return kErrNone;
}

VYStatus AudioPushTimeStampGeneratorAddInputTime(AudioPushTimeStampGenerator g, Float64 frames,
                                                 const AudioTimeStamp* inputTime) {
    if (!g || !inputTime || !(frames >= 0) || !std::isfinite(frames)) return kErrParam;
    const bool hasSample = (inputTime->mFlags & kSonorelTimeStampSampleTimeValid) != 0;
    const Float64 sample = hasSample ? inputTime->mSampleTime : g->inEnd;
    if (!g->started) {
        g->started = true;
        g->outStart = g->startAtZero ? 0 : sample;
        g->cursor = g->outStart;
    }
    g->inEnd = sample + frames;
    if (!(inputTime->mFlags & kSonorelTimeStampHostTimeValid)) return kErrNone;
    Mark m{};
    m.host = inputTime->mHostTime;
    m.scalar = (inputTime->mFlags & kSonorelTimeStampRateScalarValid) && inputTime->mRateScalar > 0 &&
                       std::isfinite(inputTime->mRateScalar)
                   ? inputTime->mRateScalar
                   : 1.0;
    if (g->count > 0) {
        const Mark& last = g->At(g->count - 1);
        // A clock that went back is taken as standing still there.
        const Float64 ns = m.host >= last.host ? static_cast<Float64>(m.host - last.host) : 0.0;
        m.nominal = last.nominal + ns / kNanosPerSecond / last.scalar;
    }
    if (g->count == kAudioPushTimeStampSegments) {
        g->first = (g->first + 1) % kAudioPushTimeStampSegments;
        --g->count;
    }
    ++g->count;
    g->At(g->count - 1) = m;
    return kErrNone;
}

VYStatus AudioPushTimeStampGeneratorGenerateOutputTime(AudioPushTimeStampGenerator g, Float64 frames,
                                                       Float64 outputSampleRate, AudioTimeStamp* outputTime) {
    if (!g || !outputTime) return kErrParam;
    std::memset(outputTime, 0, sizeof *outputTime);
    if (!(outputSampleRate > 0) || !std::isfinite(outputSampleRate) || !(frames >= 0) || !std::isfinite(frames))
        return kErrParam;
    if (!g->started) return kErrStateForbids;
    outputTime->mSampleTime = g->cursor;
    outputTime->mRateScalar = 1.0;
    outputTime->mFlags = kSonorelTimeStampSampleTimeValid | kSonorelTimeStampRateScalarValid;
    if (g->count > 0) {
        const Float64 t = (g->cursor - g->outStart) / outputSampleRate;
        // The mark the output has reached (the first one for an output before it).
        UInt32 index = 0;
        while (index + 1 < g->count && g->At(index + 1).nominal <= t)
            ++index;
        const Mark& m = g->At(index);
        const Float64 ns = (t - m.nominal) * kNanosPerSecond * m.scalar;
        outputTime->mHostTime = m.host + static_cast<UInt64>(static_cast<SInt64>(std::llround(ns)));
        outputTime->mRateScalar = m.scalar;
        outputTime->mFlags |= kSonorelTimeStampHostTimeValid;
        g->DropPassed(t);
    }
    g->cursor += frames;
    return kErrNone;
}
