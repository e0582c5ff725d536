// The audio sample clock ('clok'/'samp'): the time of an audio stream, computed from
// the sample counts its client reports as it renders and kept smooth against the
// host clock. The record is public so that tests can look at the measurement windows.
#pragma once

#include <atomic>

#include "host/audio/audio_device.h"
#include "host/components/components.h"
#include "host/core/types.h"
#include "host/interfaces/clock_glue.h"

struct AudioSampleClockOldWindow {
    UInt64 start;          // host microseconds when the window opened
    UInt32 hostElapsed;    // host microseconds it lasted
    UInt32 sampleElapsed;  // sample microseconds reported in it
};

struct AudioSampleClockNewWindow {
    Float64 hostElapsed;     // host microseconds it lasted
    Float64 sampleDuration;  // sample microseconds reported in it
    UInt64 hostStart;        // host microseconds when it opened
    Float64 position;        // clock time at its start
};

struct AudioSampleClockGlobals {
    ComponentInstance self;
    ComponentInstance microClock;  // takes every selector this clock does not answer
    // Older algorithm: the anchor (host time and clock time), and the one prepared
    // while a reader held the lock.
    UInt64 anchorHost, anchorClock;
    UInt64 shadowHost, shadowClock;
    UInt64 lastSync;          // host time of the last correction step
    SInt32 correctionTarget;  // microseconds still to be added to the clock
    SInt32 correctionDone;    // older: part of the target already added
    AudioSampleClockOldWindow oldHistory[4];
    SInt16 current, oldest;  // history ring indexes, both algorithms
    UInt32 syncInterval;     // older: window length in microseconds
    Float64 lastRate;        // sample rate of the last report
    UInt32 lastSampleCount;  // sample count of the last report
    UInt32 lastChunk;        // older: that report's duration in microseconds, rounded
    bool shadowPending;
    bool restart;              // start over at the next report
    bool resetHistory;         // discard the history at the next window
    std::atomic<SInt32> lock;  // reader lock
    UInt64 lastReported;       // older: last time answered
    Float64 timeStampRateScalar;
    // Microseconds; set by the client (on a device change, while the device plays), read by the reports
    // on the render thread.
    std::atomic<SInt64> sampleOffset;
    std::atomic<SInt64> latency;  // microseconds
    std::atomic<SInt32> readers;   // newer: a reader is active
    std::atomic<SInt32> updating;  // newer: an update is in progress
    AudioSampleClockNewWindow newHistory[4];
    UInt64 baseTime;    // newer: host time of baseValue
    Float64 baseValue;  // newer: clock time at baseTime
    Float64 accumulated;
    Float64 lastChunkDuration;
    Float64 microsecondsPerHostTick;
    Float64 microsecondsPerSample;
    Float64 windowLength;  // sample microseconds per window
    Float64 rateScalar;    // host microseconds per sample microsecond
    bool rateScalarStale;
    // Switches read by Open.
    bool startupSync;
    bool newAlgorithm;
};
