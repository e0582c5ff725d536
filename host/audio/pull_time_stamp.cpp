// The pull time-stamp generator (see pull_time_stamp.h).
#include "host/audio/pull_time_stamp.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

struct Segment {
    Float64 outStart;   // output sample time of the first frame
    Float64 outFrames;  // output frames
    Float64 rate;       // input frames per output frame
    Float64 inStart;    // input time consumed from
    Float64 outScalar;  // the output stamp's rate scalar (1 when not given)
    UInt64 outHost;     // host time of outStart, when hostValid
    bool hostValid;
};

constexpr Float64 kNanosPerSecond = 1e9;

}  // namespace

struct AudioPullTimeStampGeneratorRecord {
    Segment segments[kAudioPullTimeStampSegments];
    UInt32 first = 0;  // ring index of the oldest segment
    UInt32 count = 0;
    bool started = false;
    bool startAtZero = true;
    Float64 inEnd = 0;   // input time where the last segment's input ends
    Float64 outEnd = 0;  // output sample time where the last segment ends
    Float64 cursor = 0;  // input time of the next frame to pull

    Segment& At(UInt32 i) { return segments[(first + i) % kAudioPullTimeStampSegments]; }
    // Drops the oldest segments the cursor has passed, keeping the last one.
    void DropPassed() {
        while (count > 1) {
            const Segment& s = At(0);
            if (s.inStart + s.outFrames * s.rate > cursor) break;
            first = (first + 1) % kAudioPullTimeStampSegments;
            --count;
        }
    }
};

AudioPullTimeStampGenerator AudioPullTimeStampGeneratorCreate() {
    return new (std::nothrow) AudioPullTimeStampGeneratorRecord;
}

void AudioPullTimeStampGeneratorDispose(AudioPullTimeStampGenerator generator) {
    delete generator;
}

VYStatus AudioPullTimeStampGeneratorReset(AudioPullTimeStampGenerator g) {
    if (!g) return kErrParam;
    g->first = 0;
    g->count = 0;
    g->started = false;
    g->inEnd = g->outEnd = g->cursor = 0;
    return kErrNone;
}

VYStatus AudioPullTimeStampGeneratorSetStartInputAtZero(AudioPullTimeStampGenerator g, Boolean startAtZero) {
    if (!g) return kErrParam;
    g->startAtZero = startAtZero != 0;
    return kErrNone;
}

VYStatus AudioPullTimeStampGeneratorAddOutputTime(AudioPullTimeStampGenerator g,
                                                  const AudioTimeStamp* outputTime, Float64 frames,
                                                  Float64 rate) {
    if (!g || !outputTime || !(rate > 0) || !std::isfinite(rate) || !std::isfinite(frames)) return kErrParam;
    if (frames == 0) return kErrNone;
    if (frames < 0) {
        if (g->started) g->inEnd += frames * rate;
        return kErrNone;
    }
    const bool hasSample = (outputTime->mFlags & kSonorelTimeStampSampleTimeValid) != 0;
    Segment s{};
    s.outStart = hasSample ? outputTime->mSampleTime : g->outEnd;
    s.outFrames = frames;
    s.rate = rate;
    s.outScalar = (outputTime->mFlags & kSonorelTimeStampRateScalarValid) && outputTime->mRateScalar > 0
                      ? outputTime->mRateScalar
                      : 1.0;
    s.hostValid = (outputTime->mFlags & kSonorelTimeStampHostTimeValid) != 0;
    s.outHost = outputTime->mHostTime;
    if (!g->started) {
        g->started = true;
        g->inEnd = g->startAtZero ? 0 : s.outStart;
        g->cursor = g->inEnd;
    }
    s.inStart = g->inEnd;
    if (g->count == kAudioPullTimeStampSegments) {
        g->first = (g->first + 1) % kAudioPullTimeStampSegments;
        --g->count;
    }
    ++g->count;
    g->At(g->count - 1) = s;
    g->inEnd += frames * rate;
    g->outEnd = s.outStart + frames;
    return kErrNone;
}

VYStatus AudioPullTimeStampGeneratorGenerateInputTime(AudioPullTimeStampGenerator g, Float64 inputOffset,
                                                      Float64 sampleRate, AudioTimeStamp* inputTime) {
    if (!g || !inputTime) return kErrParam;
    std::memset(inputTime, 0, sizeof *inputTime);
    if (!g->started || g->count == 0) return kErrStateForbids;
    const Float64 t = g->cursor + inputOffset;
    // The segment whose input holds t; the first or the last one outside them.
    UInt32 index = 0;
    while (index + 1 < g->count && t >= g->At(index + 1).inStart)
        ++index;
    const Segment& s = g->At(index);
    inputTime->mSampleTime = t;
    inputTime->mRateScalar = s.outScalar / s.rate;
    inputTime->mFlags = kSonorelTimeStampSampleTimeValid | kSonorelTimeStampRateScalarValid;
    if (s.hostValid && sampleRate > 0) {
        const Float64 outFrames = (t - s.inStart) / s.rate;  // output frames from the segment's start
        const Float64 ns = outFrames / sampleRate * kNanosPerSecond * s.outScalar;
        inputTime->mHostTime = s.outHost + static_cast<UInt64>(static_cast<SInt64>(std::llround(ns)));
        inputTime->mFlags |= kSonorelTimeStampHostTimeValid;
    }
    return kErrNone;
}

VYStatus AudioPullTimeStampGeneratorAdvanceInputTime(AudioPullTimeStampGenerator g, Float64 frames) {
    if (!g || !std::isfinite(frames)) return kErrParam;
    g->cursor += frames;
    g->DropPassed();
    return kErrNone;
}
