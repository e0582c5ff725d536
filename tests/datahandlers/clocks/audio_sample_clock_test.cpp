// The audio sample clock fed with 512-sample reports at 44100 Hz from a hand-stepped
// virtual device: its measurement windows, restarts, corrections and rate-change
// latency under both algorithms.
#include "datahandlers/clocks/audio_sample_clock.h"

#include <gtest/gtest.h>

#include "host/audio/audio_device.h"
#include "host/interfaces/clock_glue.h"
#include "host/settings/settings.h"
#include "host/core/status.h"
#include "tests/datahandlers/clocks/clock_test_support.h"

namespace {

using namespace clocktest;

constexpr double kChunk = 512 * 1000000.0 / 44100.0;  // 11609.977 µs

// An audio sample clock opened with the two switches as given.
struct SampleClock {
    ComponentInstance clock = nullptr;
    AudioSampleClockGlobals* g = nullptr;
    SonorelDeviceID device = 0;

    explicit SampleClock(bool newAlgorithm = true, bool startupSync = true) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        VYSetDebugKey(nullptr, "AudioContextNewClockSync", newAlgorithm ? "1" : "0");
        VYSetDebugKey(nullptr, "AudioContextStartupSync", startupSync ? "1" : "0");
        EXPECT_EQ(OpenAComponent(FindClock(kAudioSampleClockSubType), &clock), kErrNone);
        VYRemoveDebugKey(nullptr, "AudioContextNewClockSync");
        VYRemoveDebugKey(nullptr, "AudioContextStartupSync");
        g = static_cast<AudioSampleClockGlobals*>(GetComponentInstanceStorage(clock));
        // Stepped after the clock opened, so its host times come after the clock's start.
        device = VYAudioAddDevice("sample-clock-test", 44100);
        VYAudioDeviceSetHandStepped(device, true);
    }
    ~SampleClock() {
        CloseComponent(clock);
        VYAudioRemoveDevice(device);
    }

    // One render report of `samples`, time-stamped by the device (host time only).
    void Report(UInt32 samples = 512, double stepSamples = 512) {
        VYAudioDeviceStep(device, stepSamples);
        AudioTimeStamp ts{};
        ASSERT_EQ(AudioDeviceGetCurrentTime(device, &ts), kErrNone);
        ts.mFlags = kSonorelTimeStampSampleTimeValid | kSonorelTimeStampHostTimeValid;
        const double rate = 44100;
        ASSERT_EQ(CallComponent(clock, kClockUpdateSoundSamplesAndTimeStampSelect, samples, &rate, &ts),
                  kErrNone);
    }
    void Report64() {
        const double rate = 44100;
        ASSERT_EQ(ClockUpdateSoundSamples64(clock, 512, &rate), kErrNone);
    }
    UInt64 Time() {
        TimeRecord t{};
        EXPECT_EQ(ClockGetTime(clock, &t), kErrNone);
        EXPECT_EQ(t.scale, 1000000);
        return UInt64(WideToInt64(t.value));
    }
};

TEST(AudioSampleClock, NewerAlgorithmWindowsHoldEighteenReports) {
    SampleClock c;
    EXPECT_EQ(GetComponentVersion(c.clock), 0x00010003);
    for (int i = 1; i <= 18; ++i)
        c.Report();
    EXPECT_FALSE(c.g->restart);
    EXPECT_EQ(c.g->current, 0);
    EXPECT_NEAR(c.g->newHistory[0].sampleDuration, 18 * kChunk, 0.01);  // about 209 ms
    c.Report();                                                         // the nineteenth closes it
    EXPECT_EQ(c.g->current, 1);
    EXPECT_EQ(c.g->oldest, 1);  // the first window after a start resets the history
    EXPECT_NEAR(c.g->newHistory[0].hostElapsed, 18 * kChunk, 1.0);
    EXPECT_NEAR(c.g->newHistory[1].sampleDuration, kChunk, 0.01);
    EXPECT_NEAR(c.g->newHistory[1].position, c.g->newHistory[0].position + 18 * kChunk, 0.01);
    // A second window on time: kept, and no correction wanted.
    for (int i = 0; i < 18; ++i)
        c.Report();
    EXPECT_EQ(c.g->current, 2);
    EXPECT_EQ(c.g->oldest, 1);
    EXPECT_LE(std::abs(c.g->correctionTarget), 1);
}

TEST(AudioSampleClock, NewerAlgorithmSteersTowardAFastDevice) {
    SampleClock c;
    VYAudioDeviceSetSkew(c.device, 1.002);  // host time per 512 samples is 0.2% short
    for (int i = 0; i < 19 + 18; ++i)
        c.Report();
    ASSERT_EQ(c.g->current, 2);
    // Two windows of samples against 36 reports of host time.
    const double expected = 2 * 18 * kChunk - 36 * kChunk / 1.002;
    EXPECT_NEAR(c.g->correctionTarget, expected, 2.0);  // about +834 µs
    // A window 0.5% off (beyond ±1000 µs) throws the history away.
    VYAudioDeviceSetSkew(c.device, 1.01);
    for (int i = 0; i < 18; ++i)
        c.Report();
    EXPECT_EQ(c.g->oldest, c.g->current);
}

TEST(AudioSampleClock, ASilenceOfMoreThanASecondRestarts) {
    SampleClock c;
    for (int i = 0; i < 19; ++i)
        c.Report();
    ASSERT_EQ(c.g->current, 1);
    for (int i = 0; i < 17; ++i)
        c.Report();
    c.Report(512, 512 + 2 * 44100);  // two seconds pass before this report, which closes the window
    EXPECT_FALSE(c.g->restart);
    EXPECT_EQ(c.g->current, 0);
    EXPECT_EQ(c.g->oldest, 0);
    EXPECT_TRUE(c.g->resetHistory);
    EXPECT_EQ(c.g->correctionTarget, 0);
    EXPECT_NEAR(c.g->newHistory[0].sampleDuration, kChunk, 0.01);
}

TEST(AudioSampleClock, NewerAlgorithmSpreadsACorrectionOverEightTenthsOfASecond) {
    // Since the last step: at least 0.8 s adds all of the target, 0.4 s about half.
    for (UInt64 sinceLastStep : {UInt64(800000), UInt64(1500000), UInt64(400000)}) {
        SCOPED_TRACE(sinceLastStep);
        SampleClock c;
        c.Time();
        const double value = c.g->baseValue;
        const UInt64 base = c.g->baseTime;
        c.g->correctionTarget = 800;
        c.g->lastSync = base - sinceLastStep;
        SleepMs(1);  // the step is taken only when time has moved on
        c.Time();
        const UInt64 interval = sinceLastStep + (c.g->baseTime - base);
        const SInt32 expected = interval >= 800000 ? 800 : SInt32(800 * interval / 800000);
        const double step = (c.g->baseValue - value) - double(c.g->baseTime - base);
        EXPECT_NEAR(step, expected, 0.01);
        EXPECT_EQ(c.g->correctionTarget, 800 - expected);
        // About half: at least the 0.4 s given, less than the whole unless this machine
        // itself stalled for 0.4 s between the two reads.
        if (sinceLastStep == 400000 && c.g->baseTime - base < 400000) {
            EXPECT_GE(expected, 400);
            EXPECT_LT(expected, 800);
        }
        EXPECT_EQ(c.g->lastSync, c.g->baseTime);
    }
}

TEST(AudioSampleClock, OlderAlgorithmWindowsOfSeventeenRoundedReports) {
    testing::internal::CaptureStdout();
    SampleClock c(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AudioSampleClock new algorithm disabled\n");
    c.Report64();
    EXPECT_EQ(c.g->lastChunk, 11610u);
    EXPECT_EQ(c.g->syncInterval, 17u * 11610u);  // 197370 µs
    for (int i = 2; i <= 17; ++i)
        c.Report64();
    EXPECT_EQ(c.g->current, 0);
    EXPECT_EQ(c.g->oldHistory[0].sampleElapsed, 197370u);
    c.Report64();
    EXPECT_EQ(c.g->current, 1);
    EXPECT_EQ(c.g->oldHistory[0].hostElapsed, 197370u);  // the first window is taken as on time
    EXPECT_EQ(c.g->oldHistory[1].sampleElapsed, 11610u);
}

TEST(AudioSampleClock, OlderAlgorithmNeverAnswersLess) {
    SampleClock c(false);
    c.Report64();
    UInt64 last = c.Time();
    // A large negative correction moves the anchor back.
    c.g->correctionTarget = -50000;
    c.g->correctionDone = 0;
    c.g->lastSync = Microseconds() - 1000000;
    c.Report64();
    EXPECT_EQ(c.g->correctionDone, -50000);
    for (int i = 0; i < 200; ++i) {
        const UInt64 t = c.Time();
        EXPECT_GE(t, last);
        last = t;
    }
}

TEST(AudioSampleClock, RateChangeTimesCarryTheSampleOffset) {
    const double rate = 44100;
    const struct {
        const char* what;
        bool startupSync;
        UInt32 offset, latency;
        SInt64 lead;
    } cases[] = {
        {"offset 441 samples, startup sync", true, 441, 0, 60000},
        {"offset and latency", true, 441, 882, 80000},
        {"no startup sync", false, 441, 0, 10000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SampleClock c(true, k.startupSync);
        TimeRecord current{}, preferred{}, increment{}, lo{}, hi{};
        EXPECT_EQ(ClockGetTimesForRateChange(c.clock, 0, 0x10000, &current, &preferred, &increment),
                  kErrBadComponentSelector);
        EXPECT_EQ(ClockGetRateChangeConstraints(c.clock, &lo, &hi), kErrBadComponentSelector);
        if (k.latency) {
            ASSERT_EQ(ClockSetSampleOffsetAndLatency(c.clock, k.offset, k.latency, &rate), kErrNone);
        } else {
            ASSERT_EQ(ClockSetSampleOffset(c.clock, SInt32(k.offset), &rate), kErrNone);
        }
        const struct {
            Fixed from, to;
            bool lead;
        } changes[] = {{0, 0x10000, true}, {0x10000, 0x20000, false}, {0x10000, -0x10000, true}};
        for (const auto& ch : changes) {
            ASSERT_EQ(ClockGetTimesForRateChange(c.clock, ch.from, ch.to, &current, &preferred, &increment),
                      kErrNone);
            EXPECT_EQ(WideToInt64(preferred.value) - WideToInt64(current.value), ch.lead ? k.lead : 0);
            EXPECT_EQ(WideToInt64(increment.value), 1);
            EXPECT_EQ(increment.scale, current.scale);
        }
        EXPECT_EQ(ClockGetTimesForRateChange(c.clock, 0x10000, 0, &current, &preferred, &increment),
                  kErrParam);
        ASSERT_EQ(ClockGetRateChangeConstraints(c.clock, &lo, &hi), kErrNone);
        EXPECT_EQ(WideToInt64(lo.value), k.lead);
        EXPECT_EQ(WideToInt64(hi.value), k.lead);
        EXPECT_EQ(lo.scale, 1000000);
    }
    SampleClock c;
    EXPECT_EQ(ClockSetSampleOffset(c.clock, 441, nullptr), kErrParam);
    EXPECT_EQ(ClockGetTime(c.clock, nullptr), kErrParam);
}

TEST(AudioSampleClock, FastDispatchAndTheMicrosecondClockBelow) {
    SampleClock c;
    AudioSampleClockFastDispatch info{};
    ASSERT_EQ(CallComponent(c.clock, kClockGetFastDispatchInfoSelect, &info), kErrNone);
    ASSERT_EQ(info.clock, c.g);
    ASSERT_NE(info.update, nullptr);
    EXPECT_EQ(info.update(info.clock, 512, 44100, nullptr), kErrNone);
    EXPECT_NEAR(c.g->newHistory[0].sampleDuration, kChunk, 0.01);
    EXPECT_EQ(info.restart(info.clock), kErrNone);
    EXPECT_TRUE(c.g->restart);
    EXPECT_EQ(CallComponent(c.clock, kClockGetFastDispatchInfoSelect, static_cast<void*>(nullptr)), kErrNone);
    // Callbacks are the microsecond clock's.
    EXPECT_EQ(CallComponentCanDo(c.clock, kClockCallMeWhenSelect), 1);
    EXPECT_EQ(CallComponentCanDo(c.clock, kClockSetSampleOffsetSelect), 1);
    EXPECT_EQ(CallComponentCanDo(c.clock, kClockSetAudioDeviceUIDSelect), 0);

    ClockedTimeBase t(kAudioSampleClockSubType);
    const SInt64 t0 = Now(t.tb, 1000);
    Runs runs;
    TimeBaseCallBack cb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
    ASSERT_NE(cb, nullptr);
    ASSERT_EQ(CallMeWhen(cb, Record, Ref(runs), kTriggerTimeFwd, SInt32(t0 + 50), 1000), kErrNone);
    EXPECT_TRUE(WaitForRuns(runs, 1, 500));
    EXPECT_GE(Now(t.tb, 1000), t0 + 50);
    DisposeCallBack(cb);
}

// The sound clock is the same clock under its own subtype: reports of 16.16 rates move its time by the
// samples' duration, and a restart starts it afresh.
TEST(AudioSampleClock, TheSoundClockCountsReportedSamples) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Component sound = FindClock(kSoundClockSubType);
    ASSERT_NE(sound, nullptr);
    ComponentInstance clock = nullptr;
    ASSERT_EQ(OpenAComponent(sound, &clock), kErrNone);
    EXPECT_EQ(GetComponentVersion(clock), 0x00010003);
    auto* g = static_cast<AudioSampleClockGlobals*>(GetComponentInstanceStorage(clock));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ClockUpdateSoundSamples(clock, 512, 0x56EE8BA3), kErrNone);
    EXPECT_NEAR(g->newHistory[0].sampleDuration, 3 * 512 * 1000000.0 / 22254.545454, 0.05);
    ASSERT_EQ(ClockRestartSound(clock), kErrNone);
    EXPECT_TRUE(g->restart);
    CloseComponent(clock);
}

}  // namespace
