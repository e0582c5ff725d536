// The audio sample clock. Reports arrive on the audio render thread and must never
// block, so readers and the reporter share the record through atomic counters
// rather than a mutex: the newer algorithm skips an update while a reader is active
// (the samples are booked at the next report); the older one writes a shadow anchor
// when a reader holds the lock. Reports come from one thread at a time.
//
// Two algorithms, chosen by the debug key "AudioContextNewClockSync" (newer by
// default). Both measure windows of about 200 ms of reported samples against the host
// clock and steer the clock's time toward the samples' time in small steps.
#include "datahandlers/clocks/audio_sample_clock.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "datahandlers/clocks/clock_internal.h"
#include "datahandlers/clocks/clock_routines.h"
#include "datahandlers/clocks/clocks.h"
#include "host/components/component_kit.h"
#include "host/core/log.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

namespace {

// Sample reports enter through AudioSampleClock_UpdateSoundSamplesInternal, which passes them to
// NewReport or OldReport; these book the chunk's duration in the current window and, when a window
// closes, compare sample time with host time to set correctionTarget. In the newer algorithm the
// reader applies that correction, moving baseTime and baseValue as it reads; in the older one the
// reports move the anchor and the reader only extrapolates from it. A restart is a flag that the
// next report acts on. The rate-change answers add the client's sample offset and latency to the
// current time, so they need a nonzero offset first.
constexpr UInt32 kMicrosecondScale = 1000000;
constexpr Float64 kWindowLength = 200000.0;
constexpr UInt32 kOldWindowLength = 200000;
constexpr Float64 kRestartError = 1000000.0;  // a window this far off starts over
constexpr Float64 kResetError = 1000.0;       // one this far off discards the history
constexpr UInt64 kCorrectionSpan = 800000;    // the newer algorithm spreads a correction over 0.8 s
constexpr SInt64 kRateChangeLead = 50000;

using G = AudioSampleClockGlobals;

// ---- The reader lock -------------------------------------------------------------

void TakeLock(G* g) {
    // The previous count decides ownership: 0 means this caller now holds the lock, and anything
    // else is undone before sleeping. Only readers wait here; the reporter uses TryLock because it
    // must not sleep.
    while (g->lock.fetch_add(1) != 0) {
        g->lock.fetch_sub(1);
        usleep(25);
    }
}

// A waiting reader raises the count for a moment, so this can fail even when nobody holds the
// lock. Callers therefore need a fallback that is correct in both cases.
bool TryLock(G* g) {
    if (g->lock.fetch_add(1) == 0) return true;
    g->lock.fetch_sub(1);
    return false;
}

void ReleaseLock(G* g) {
    g->lock.fetch_sub(1);
}

// ---- Chunk durations -------------------------------------------------------------

Float64 NewChunkDuration(G* g, UInt32 n, Float64 r) {
    // The duration is recomputed only when the count or the rate changes. It stays a fraction, so
    // 512 samples at 44100 Hz give about 11609.977 microseconds and long sums gather no rounding
    // error.
    if (n != g->lastSampleCount || r != g->lastRate) {
        g->lastSampleCount = n;
        g->lastRate = r;
        g->microsecondsPerSample = r > 0 ? 1000000.0 / r : 0;
        g->lastChunkDuration = n * g->microsecondsPerSample;
    }
    return g->lastChunkDuration;
}

UInt32 OldChunkDuration(G* g, UInt32 n, Float64 r) {
    if (n != g->lastSampleCount || r != g->lastRate) {
        g->lastSampleCount = n;
        g->lastRate = r;
        const Float64 d = r > 0 ? std::round((static_cast<Float64>(n) * 1000000.0 + r / 2) / r) : 0;
        // Capped first, because converting a double beyond the 32-bit range is undefined.
        g->lastChunk = d > 4294967295.0 ? 0xFFFFFFFFu : static_cast<UInt32>(d);
    }
    return g->lastChunk;
}

// ---- Newer algorithm -------------------------------------------------------------

void NewStart(G* g, UInt64 now) {
    for (auto& e : g->newHistory)
        e = {};
    g->current = g->oldest = 0;
    // The first window after a start is not judged against the host clock; closing it only begins
    // a new history.
    g->resetHistory = true;
    g->correctionTarget = 0;
    // Carries the clock on to the present at the current rate, so a restart causes no jump in the
    // time readers see. A report time at or before baseTime leaves the base where it is.
    if (now > g->baseTime) {
        g->baseValue += static_cast<Float64>(now - g->baseTime) / g->rateScalar;
        g->baseTime = now;
    }
    g->newHistory[0].hostStart = g->baseTime;
    g->newHistory[0].position = g->baseValue;
}

void NewReport(G* g, UInt32 n, Float64 r, const AudioTimeStamp* ts) {
    UInt64 now;
    if (ts && (ts->mFlags & kSonorelTimeStampHostTimeValid)) {
        if (g->microsecondsPerHostTick == 0)
            g->microsecondsPerHostTick = 1000000.0 / AudioGetHostClockFrequency();
        // The stamp is in host ticks. The offset is in sample microseconds, so it is scaled to
        // host microseconds before it is subtracted, and a result below zero becomes 0.
        const Float64 t = static_cast<Float64>(ts->mHostTime) * g->microsecondsPerHostTick -
                          static_cast<Float64>(g->sampleOffset) * g->rateScalar;
        now = t > 0 ? static_cast<UInt64>(t) : 0;
    } else {
        now = Microseconds();
    }
    // Booked before the reader check, so a report that gives way to a reader loses nothing: its
    // duration stays in accumulated until a later report gets through.
    g->accumulated += NewChunkDuration(g, n, r);
    if (g->readers.load() != 0) return;
    g->updating.fetch_add(1);
    // Checked again once updating is raised. A reader raises readers and then waits for updating,
    // so at least one side sees the other and the two never work on the base together.
    if (g->readers.load() == 0) {
        for (;;) {
            if (g->restart) {
                NewStart(g, now);
                g->restart = false;
            }
            AudioSampleClockNewWindow& e = g->newHistory[g->current];
            // A window closes at the first report after it is full. With 10 ms chunks, 20 reports
            // fill it to 200000, and the 21st closes it and counts as the first chunk of the next.
            if (e.sampleDuration < g->windowLength) {
                e.sampleDuration += g->accumulated;
                break;
            }
            e.hostElapsed = now >= e.hostStart ? static_cast<Float64>(now - e.hostStart) : 0;
            if (!g->resetHistory) {
                // Positive when the host clock ran further than the samples. A window with 200000
                // of samples that lasted 1300000 at rate 1 is off by 1100000 and forces a restart;
                // one off by 1500 only discards the history.
                const Float64 error = e.hostElapsed / g->rateScalar - e.sampleDuration;
                if (error > kRestartError) {
                    g->restart = true;  // after a long silence: start over rather than jump
                    continue;
                }
                if (std::fabs(error) > kResetError) g->resetHistory = true;
            }
            // Positions are chained from window to window by sample time alone, which makes them
            // the reference the clock is steered toward.
            const Float64 position = e.position + e.sampleDuration;
            g->current = static_cast<SInt16>((g->current + 1) % 4);
            g->newHistory[g->current] = {0, g->accumulated, now, position};
            if (g->resetHistory) {
                g->resetHistory = false;
                g->oldest = g->current;
            } else {
                // The ring has come round to its oldest slot, which the new window has just
                // overwritten. The three closed windows that remain are enough for a new rate,
                // which the next reader works out.
                if (g->current == g->oldest) {
                    g->rateScalarStale = true;
                    g->oldest = static_cast<SInt16>((g->oldest + 1) % 4);
                }
                if (now >= g->baseTime) {
                    // How far the clock, run on from its base to now, lies behind the samples.
                    // With position 5000400, baseValue 4900000 and 100000 elapsed since baseTime,
                    // the target is 400 microseconds to add.
                    const Float64 target =
                        (position - g->baseValue) - static_cast<Float64>(now - g->baseTime);
                    g->correctionTarget = static_cast<SInt32>(std::trunc(target));
                    g->lastSync = g->baseTime;
                }
            }
            break;
        }
        g->accumulated = 0;
        // A rate supplied with the time stamp takes precedence over the measured one, so any
        // pending measurement is dropped.
        if (ts && (ts->mFlags & kSonorelTimeStampRateScalarValid) && ts->mRateScalar > 0) {
            g->rateScalar = ts->mRateScalar;
            g->rateScalarStale = false;
        }
    }
    g->updating.fetch_sub(1);
}

UInt64 NewGetTime(G* g) {
    TakeLock(g);
    // Raised before waiting on updating; in the other order a report could begin between the check
    // and the mark. The lock held around it admits one reader at a time, since reading also
    // rewrites the base.
    g->readers.fetch_add(1);
    while (g->updating.load() != 0)
        usleep(5);
    if (g->rateScalarStale) {
        Float64 host = 0, samples = 0;
        // Sums the closed windows only, as current is still filling. After a restart the two
        // indexes are equal, both sums stay 0 and the previous rate is kept.
        for (int i = g->oldest; i != g->current; i = (i + 1) % 4) {
            host += g->newHistory[i].hostElapsed;
            samples += g->newHistory[i].sampleDuration;
        }
        if (host > 0 && samples > 0) g->rateScalar = host / samples;
        g->rateScalarStale = false;
    }
    UInt64 now = Microseconds();
    // A stamped report can set the base ahead of the present; the clock then stands still until
    // host time catches up.
    if (now < g->baseTime) now = g->baseTime;
    if (now > g->baseTime) {
        Float64 v = g->baseValue + static_cast<Float64>(now - g->baseTime) / g->rateScalar;
        const UInt32 interval = static_cast<UInt32>(now - g->lastSync);
        if (g->correctionTarget != 0 && interval > 0) {
            // Applies the share of the target that matches the time since the last step: 400 after
            // 100000 microseconds gives 50 and leaves 350. After 800000 or more the whole
            // remainder is applied.
            const SInt32 step = interval >= kCorrectionSpan
                                    ? g->correctionTarget
                                    : static_cast<SInt32>(static_cast<SInt64>(g->correctionTarget) *
                                                          interval / SInt64(kCorrectionSpan));
            // A step that truncates to 0 leaves lastSync alone, so short intervals add up until
            // they are worth a microsecond. Frequent reads would otherwise never apply a small
            // correction.
            if (step != 0) {
                v += step;
                g->correctionTarget -= step;
                g->lastSync = now;
            }
        }
        // Storing the result as the new base means a later change of rateScalar affects only time
        // still to come, not time already answered.
        g->baseValue = v;
        g->baseTime = now;
    }
    const UInt64 answer = g->baseValue > 0 ? static_cast<UInt64>(g->baseValue) : 0;
    g->readers.fetch_sub(1);
    ReleaseLock(g);
    return answer;
}

// ---- Older algorithm -------------------------------------------------------------

void RememberStampRate(G* g, const AudioTimeStamp* ts) {
    if (g->startupSync && ts)
        g->timeStampRateScalar =
            (ts->mFlags & kSonorelTimeStampRateScalarValid) && ts->mRateScalar > 0 ? ts->mRateScalar : 1.0;
}

void OldStart(G* g, UInt64 now, const AudioTimeStamp* ts) {
    for (auto& e : g->oldHistory)
        e = {};
    g->current = g->oldest = 0;
    g->oldHistory[0].start = now;
    // With a reader in the way only the windows are reset. The anchor keeps running and the
    // unfinished correction stays recorded, so later reports continue it.
    if (!TryLock(g)) return;
    RememberStampRate(g, ts);
    // A pending shadow is newer than the anchor, so it has to be adopted before anything is added
    // to the anchor.
    if (g->shadowPending) {
        g->anchorHost = g->shadowHost;
        g->anchorClock = g->shadowClock;
        g->shadowPending = false;
    }
    if (now > g->anchorHost) g->anchorClock += now - g->anchorHost;
    g->anchorHost = now;
    // Applies what is left of the correction at once. A target of -300 with -100 done takes off
    // another 200, stopping at zero.
    const SInt64 remaining = static_cast<SInt64>(g->correctionTarget) - g->correctionDone;
    g->anchorClock = remaining < 0 && g->anchorClock < UInt64(-remaining) ? 0 : g->anchorClock + remaining;
    g->correctionTarget = g->correctionDone = 0;
    ReleaseLock(g);
}

// Moves an anchor to `now`, adding `step` microseconds.
void MoveAnchor(UInt64& host, UInt64& clock, UInt64 now, SInt32 step) {
    if (now > host) clock += now - host;
    host = now;
    // A correction early after the start must not wrap the clock below zero.
    clock = step < 0 && clock < UInt64(-SInt64(step)) ? 0 : clock + static_cast<SInt64>(step);
}

void OldReport(G* g, UInt32 n, Float64 r, const AudioTimeStamp* ts) {
    // The second pass runs only after a silence was found: it restarts the clock and books the
    // same chunk in a fresh window.
    for (int pass = 0; pass < 2; ++pass) {
        const UInt64 now = Microseconds();
        const UInt32 d = OldChunkDuration(g, n, r);
        // The window is cut to whole chunks: with chunks of 11610 it is 17 * 11610 = 197370. A
        // chunk longer than 200000 gives 0, which the code below treats as an interval that has
        // already passed.
        if (g->syncInterval == 0 || g->restart) g->syncInterval = d ? (kOldWindowLength / d) * d : 0;
        if (g->restart) {
            OldStart(g, now, ts);
            g->restart = false;
        } else if (g->correctionTarget != g->correctionDone) {
            const UInt64 elapsed = now > g->lastSync ? now - g->lastSync : 0;
            SInt64 wanted;
            if (g->syncInterval == 0 || elapsed >= g->syncInterval) {
                wanted = g->correctionTarget;
            } else {
                const SInt64 magnitude =
                    std::llabs(g->correctionTarget) * static_cast<SInt64>(elapsed) / g->syncInterval;
                wanted = g->correctionTarget < 0 ? -magnitude : magnitude;
            }
            // The correction grows in a straight line across the interval. For a target of 600, a
            // third of the way through wanted is 200; if 150 has been added, this step is 50.
            const SInt64 step = wanted - g->correctionDone;
            // A step against the target's direction would undo part of the correction, so it is
            // skipped.
            if (step != 0 && (step < 0) == (g->correctionTarget < 0)) {
                if (TryLock(g)) {
                    RememberStampRate(g, ts);
                    if (g->shadowPending) {
                        g->anchorHost = g->shadowHost;
                        g->anchorClock = g->shadowClock;
                        g->shadowPending = false;
                    }
                    MoveAnchor(g->anchorHost, g->anchorClock, now, static_cast<SInt32>(step));
                    ReleaseLock(g);
                } else {
                    // The shadow starts as a copy of the anchor, but one already pending holds
                    // earlier steps and must be moved on, not copied over.
                    if (!g->shadowPending) {
                        g->shadowHost = g->anchorHost;
                        g->shadowClock = g->anchorClock;
                    }
                    MoveAnchor(g->shadowHost, g->shadowClock, now, static_cast<SInt32>(step));
                    g->shadowPending = true;
                }
                g->correctionDone += static_cast<SInt32>(step);
            }
        }

        AudioSampleClockOldWindow& e = g->oldHistory[g->current];
        if (static_cast<UInt64>(d) + e.sampleElapsed <= g->syncInterval) {
            e.sampleElapsed += d;
            return;
        }
        e.hostElapsed = static_cast<UInt32>(now - e.start);
        if (g->resetHistory) {
            // Makes the first window after opening count as exactly on time, so it adds no error
            // to the sum.
            e.hostElapsed = e.sampleElapsed;
            g->resetHistory = false;
        }
        const SInt16 closed = g->current;
        g->current = static_cast<SInt16>((g->current + 1) % 4);
        SInt64 sum = 0;
        bool tooFar = false;
        // Runs from the oldest window through the one just closed, four at most. The sum is
        // positive when the samples ran ahead of the host clock.
        for (int i = g->oldest;; i = (i + 1) % 4) {
            const AudioSampleClockOldWindow& w = g->oldHistory[i];
            if (static_cast<SInt64>(w.hostElapsed) - w.sampleElapsed > 1000000) tooFar = true;
            sum += static_cast<SInt64>(w.sampleElapsed) - w.hostElapsed;
            if (i == closed) break;
        }
        if (tooFar && pass == 0) {
            g->restart = true;  // a silence: start over in the second pass
            continue;
        }
        if (!tooFar) {
            // Carries over the part not yet applied and adds a quarter of the summed error. The
            // divisor is 4 even while fewer windows exist, so a single early window 400 ahead adds
            // only 100.
            g->correctionTarget =
                static_cast<SInt32>(g->correctionTarget - g->correctionDone + (sum + 2) / 4);
            g->correctionDone = 0;
            g->lastSync = now;
        }
        g->oldHistory[g->current] = {now, 0, d};
        if (g->current == g->oldest) g->oldest = static_cast<SInt16>((g->oldest + 1) % 4);
        return;
    }
}

UInt64 OldGetTime(G* g) {
    TakeLock(g);
    const UInt64 host = g->anchorHost, clock = g->anchorClock;
    const UInt64 now = Microseconds();
    // The older clock runs at host speed between corrections. An anchor host time of 0 means no
    // anchor and answers 0, and one ahead of the present holds the clock at its anchor value.
    UInt64 t = host == 0 ? 0 : (host <= now ? clock + (now - host) : clock);
    // Never backwards, also between two readers.
    if (g->lastReported && t < g->lastReported) t = g->lastReported;
    g->lastReported = t;
    ReleaseLock(g);
    return t;
}

}  // namespace

// ---- Common ----------------------------------------------------------------------

VYStatus AudioSampleClock_UpdateSoundSamplesInternal(void* clock, UInt32 sampleCount,
                                                            Float64 sampleRate,
                                                            const AudioTimeStamp* timeStamp) {
    auto* g = static_cast<G*>(clock);
    if (!g) return kErrParam;
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(sampleRate > 0)) return kErrParam;
    if (g->newAlgorithm) {
        NewReport(g, sampleCount, sampleRate, timeStamp);
    } else {
        OldReport(g, sampleCount, sampleRate, timeStamp);
    }
    return kErrNone;
}

VYStatus AudioSampleClock_RestartSound(void* clock) {
    auto* g = static_cast<G*>(clock);
    if (!g) return kErrParam;
    // The record is left untouched here, so readers go on extrapolating until the next report
    // performs the restart.
    g->restart = true;
    return kErrNone;
}

// With startup sync on, the sum is scaled to host time and given the lead: an offset of 10000 and
// a latency of 5000 at scalar 1 give 65000. With it off the result is the plain 15000.
SInt64 RateChangeLatency(G* g) {
    SInt64 latency = g->sampleOffset + g->latency;
    if (g->startupSync) {
        const Float64 scalar = g->newAlgorithm ? g->rateScalar : g->timeStampRateScalar;
        latency = static_cast<SInt64>(std::trunc(static_cast<Float64>(latency) * scalar)) + kRateChangeLead;
    }
    return latency;
}

void SetMicroseconds(TimeRecord* t, SInt64 us) {
    t->value = Int64ToWide(us);
    t->scale = kMicrosecondScale;
    t->base = nullptr;
}

VYStatus AudioSampleClockOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // The microsecond clock must be available, as it answers the selectors this one leaves out;
    // without it Open fails.
    if (VYStatus err = OpenADefaultComponent(kClockComponentType, kMicrosecondClockSubType, &g->microClock)) {
        g->microClock = nullptr;
        return err;
    }
    const UInt64 now = Microseconds();
    g->restart = g->resetHistory = true;
    g->baseTime = g->anchorHost = now;
    // Must be nonzero from the start, because elapsed time is divided by rateScalar before any
    // window has been measured.
    g->rateScalar = g->timeStampRateScalar = 1.0;
    g->windowLength = kWindowLength;
    g->startupSync = VYDebugKeysGetBoolean(nullptr, "AudioContextStartupSync", true);
    // Read once, so the algorithm stays fixed for the life of the instance; each keeps its own
    // base and history.
    g->newAlgorithm = VYDebugKeysGetBoolean(nullptr, "AudioContextNewClockSync", true);
    if (!g->newAlgorithm) VYPrintStandardOutput("AudioSampleClock new algorithm %s\n", "disabled");
    return kErrNone;
}

VYStatus AudioSampleClockClose(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CloseComponent(g->microClock);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus AudioSampleClockVersion(G*) {
    return static_cast<VYStatus>(kAudioSampleClockVersion);
}

VYStatus AudioSampleClockGetTime(G* g, TimeRecord* out) {
    if (!out) return kErrParam;
    SetMicroseconds(out, static_cast<SInt64>(g->newAlgorithm ? NewGetTime(g) : OldGetTime(g)));
    return kErrNone;
}

VYStatus AudioSampleClockGetTimesForRateChange(G* g, Fixed fromRate, Fixed toRate, TimeRecord* current,
                                                      TimeRecord* preferred, TimeRecord* safeIncrement) {
    if (g->sampleOffset == 0) return kErrBadComponentSelector;  // the caller uses its own default
    if (toRate == 0) return kErrParam;
    TimeRecord now{};
    AudioSampleClockGetTime(g, &now);
    if (current) *current = now;
    if (preferred) {
        *preferred = now;
        // Only a start from rest or a change of direction has to wait for the latency. Going from
        // rate 1 to 2 can happen at the current time.
        if (fromRate == 0 || (fromRate < 0) != (toRate < 0))
            preferred->value = Int64ToWide(clocks::TimeValueOf(now) + RateChangeLatency(g));
    }
    if (safeIncrement) {
        safeIncrement->value = Int64ToWide(1);
        safeIncrement->scale = now.scale;
        safeIncrement->base = nullptr;
    }
    return kErrNone;
}

VYStatus AudioSampleClockGetRateChangeConstraints(G* g, TimeRecord* minimum, TimeRecord* maximum) {
    if (g->sampleOffset == 0) return kErrBadComponentSelector;
    const SInt64 latency = RateChangeLatency(g);
    // Minimum and maximum are equal because the latency is one fixed figure, not a range.
    if (minimum) SetMicroseconds(minimum, latency);
    if (maximum) SetMicroseconds(maximum, latency);
    return kErrNone;
}

VYStatus AudioSampleClockUpdateSoundSamples(G* g, UInt32 sampleCount, Fixed sampleRate) {
    // Turns a 16.16 fixed-point rate into a double, so 0x56220000 becomes 22050. Without a time
    // stamp the newer algorithm takes the current host time instead.
    return AudioSampleClock_UpdateSoundSamplesInternal(g, sampleCount, sampleRate / 65536.0, nullptr);
}

VYStatus AudioSampleClockRestartSoundSelector(G* g) {
    return AudioSampleClock_RestartSound(g);
}

VYStatus AudioSampleClockUpdateSoundSamples64(G* g, UInt32 sampleCount, const Float64* sampleRate) {
    if (!sampleRate) return kErrParam;
    return AudioSampleClock_UpdateSoundSamplesInternal(g, sampleCount, *sampleRate, nullptr);
}

// Samples to microseconds at a rate, rounded.
bool SamplesToMicroseconds(Float64 samples, const Float64* rate, SInt64* out) {
    if (!rate || !(*rate > 0)) return false;
    *out = std::llrint(samples * 1000000.0 / *rate);
    return true;
}

VYStatus AudioSampleClockSetSampleOffset(G* g, SInt32 sampleOffset, const Float64* sampleRate) {
    SInt64 offset;
    if (!SamplesToMicroseconds(sampleOffset, sampleRate, &offset)) return kErrParam;
    g->sampleOffset = offset;
    // This call carries no latency, so one left from an earlier call is cleared rather than added
    // to the new offset.
    g->latency = 0;
    return kErrNone;
}

VYStatus AudioSampleClockUpdateSoundSamplesAndTimeStamp(G* g, UInt32 sampleCount,
                                                               const Float64* sampleRate,
                                                               const AudioTimeStamp* timeStamp) {
    if (!sampleRate) return kErrParam;
    return AudioSampleClock_UpdateSoundSamplesInternal(g, sampleCount, *sampleRate, timeStamp);
}

VYStatus AudioSampleClockSetSampleOffsetAndLatency(G* g, UInt32 sampleOffset, UInt32 latency,
                                                          const Float64* sampleRate) {
    SInt64 offset, lat;
    // Both values are converted before either is stored, so a bad rate leaves the old settings in
    // place.
    if (!SamplesToMicroseconds(sampleOffset, sampleRate, &offset) ||
        !SamplesToMicroseconds(latency, sampleRate, &lat))
        return kErrParam;
    g->sampleOffset = offset;
    g->latency = lat;
    return kErrNone;
}

VYStatus AudioSampleClockGetFastDispatchInfo(G* g, AudioSampleClockFastDispatch* info) {
    // Gives the client direct pointers to the report and restart functions, with the record as
    // their first argument. They must not be used after Close, which disposes of that record.
    if (info) *info = {g, AudioSampleClock_UpdateSoundSamplesInternal, AudioSampleClock_RestartSound};
    return kErrNone;
}
