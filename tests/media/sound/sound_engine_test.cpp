// Sound tracks played in-process through their handlers and audio sub-contexts into a
// hand-stepped device whose output is captured: the constant-pitch varispeed chosen through the
// movie's 'audi'/'aucp' property; the underflows a slow data handler causes, counted by the
// render procedure and reported at the next idle; a volume tween's ramp, and the ramps of a tween
// in a gap scheduled when a fill passes it; a reverse queue that ends at the segment's start;
// AC-3 pass-through asked and refused; a decoder that is missing; a change of the movie's rate
// while it plays on over edits of other rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/audio/audio_device.h"
#include "host/components/component_properties.h"
#include "host/core/log.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "media/sound/sound_events.h"
#include "media/sound/sound_media.h"
#include "media/sound/sound_queue.h"
#include "tests/support/counting_data_handler.h"
#include "tests/support/input_maps.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

struct Capture : AudioCaptureSink {
    std::mutex lock;
    std::vector<float> samples;
    UInt32 channels = 0;
    void Write(const float* interleaved, UInt32 frames, UInt32 n, Float64) override {
        std::lock_guard<std::mutex> l(lock);
        channels = n;
        samples.insert(samples.end(), interleaved, interleaved + size_t{frames} * n);
    }
    std::vector<float> Channel(UInt32 c) {
        std::lock_guard<std::mutex> l(lock);
        std::vector<float> out;
        for (size_t i = c; channels && i < samples.size(); i += channels)
            out.push_back(samples[i]);
        return out;
    }
};

size_t Crossings(const std::vector<float>& v) {
    size_t n = 0;
    for (size_t i = 1; i < v.size(); ++i)
        n += v[i - 1] < 0 && v[i] >= 0;
    return n;
}

class SoundEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
        ASSERT_EQ(kErrNone, VistrelInitialize());
        device = VYAudioAddDevice("SoundEngineTest", 8000);
        ASSERT_NE(device, 0u);
        ASSERT_EQ(kErrNone, VYAudioDeviceSetHandStepped(device, true));
        ASSERT_EQ(kErrNone, VYAudioDeviceSetBufferFrameSize(device, 256));
        ASSERT_EQ(kErrNone, VYAudioSetDefaultOutputDevice(device));
        ASSERT_EQ(kErrNone, VYAudioDeviceSetCaptureSink(device, capture));
        VYAudioWaitForNotifications();
    }
    void TearDown() override {
        if (movie) {
            SetMovieRate(movie, 0);
            DisposeMovie(movie);
        }
        if (device) {
            VYAudioDeviceSetCaptureSink(device, nullptr);
            VYAudioRemoveDevice(device);
        }
    }
    // A movie of a stereo sine at 8000 Hz made by ffmpeg, with a tiny video between its chunks
    // when `video` names a lavfi source.
    void Open(double frequency, double seconds, const std::string& video = "") {
        const std::string path = dir.Join("sine.mov");
        const std::string videoInput = video.empty() ? "" : " -f lavfi -i " + video;
        const std::string videoOutput = video.empty() ? "" : " -c:v rawvideo -pix_fmt gray";
        const ToolRun made = RunCommand("ffmpeg -v error -y -nostdin -threads 1" + videoInput +
                                        " -f lavfi -i sine=f=" + std::to_string(frequency) +
                                        ":r=8000:d=" + std::to_string(seconds) + " -ac 2 -c:a pcm_s16le" +
                                        videoOutput + " " + ShellQuoted(path) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        ASSERT_NO_FATAL_FAILURE(OpenPath(path));
    }
    void OpenPath(const std::string& path) {
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), 0));
        // The movie's time follows the frames the device has played, as a running device's
        // clock does: the device's own clock runs on the machine's clock between its steps, so a
        // slow machine would see the movie run ahead of its sound.
        VYHandClockSetMicros(0);
        clockFrames = 0;
        ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
        for (SInt32 i = 1; i <= GetMovieTrackCount(movie) && !mh; ++i) {
            Media m = GetTrackMedia(GetMovieIndTrack(movie, i));
            OSType type = 0;
            GetMediaHandlerDescription(m, &type, nullptr, nullptr);
            if (type == FourCC("soun")) mh = GetMediaHandler(m);
        }
        ASSERT_NE(nullptr, mh);
        s = static_cast<Sound3Instance*>(GetComponentInstanceStorage(mh));
    }
    void Synchronous() {
        const UInt8 on = 1;
        ASSERT_EQ(kErrNone, VYSetComponentProperty(mh, FourCC("audi"), FourCC("sync"), 1, &on));
    }
    void Start(Fixed rate) {
        ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, rate));
        SetMovieRate(movie, rate);
        ASSERT_TRUE(s->audioContextReady);
    }
    // The device's buffer (256 frames unless told otherwise).
    void SetBuffer(UInt32 frames) {
        ASSERT_EQ(kErrNone, VYAudioDeviceSetBufferFrameSize(device, frames));
        VYAudioWaitForNotifications();
        buffer = frames;
    }
    // Whole device buffers, each after an idle call unless told otherwise.
    void Step(UInt32 frames, bool idle = true) {
        for (UInt32 done = 0; done < frames; done += buffer) {
            if (idle) MoviesTask(movie, 0);
            const UInt32 n = std::min<UInt32>(buffer, frames - done);
            ASSERT_EQ(kErrNone, VYAudioDeviceStep(device, n));
            clockFrames += n;
            VYHandClockSetMicros(
                static_cast<SInt64>(std::llround(static_cast<double>(clockFrames) * 1e6 / 8000)));
        }
    }
    ScopedTempDir dir;
    SonorelDeviceID device = 0;
    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
    Movie movie = nullptr;
    ComponentInstance mh = nullptr;
    Sound3Instance* s = nullptr;
    UInt64 clockFrames = 0;  // played since the movie opened
    UInt32 buffer = 256;
};

TEST_F(SoundEngine, ConstantPitchKeepsTheFrequencyAtRateTwo) {
    struct Case {
        UInt8 constantPitch;
        double cycles;  // in the 4000 frames played (half a second): 200 Hz or 400 Hz
    } cases[] = {{0, 200}, {1, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.constantPitch));
        ASSERT_NO_FATAL_FAILURE(Open(200, 1));
        ASSERT_NO_FATAL_FAILURE(Synchronous());
        ASSERT_EQ(kErrNone, VYSetMovieProperty(movie, FourCC("audi"), FourCC("aucp"), 1, &c.constantPitch));
        ASSERT_NO_FATAL_FAILURE(Start(0x20000));
        EXPECT_EQ(s->constantPitch, c.constantPitch);
        capture->samples.clear();
        ASSERT_NO_FATAL_FAILURE(Step(4000));
        const std::vector<float> left = capture->Channel(0);
        ASSERT_EQ(left.size(), 4000u);
        // The first buffers of the time-pitch unit are its latency: counted from the middle.
        size_t n = Crossings(std::vector<float>(left.begin() + 1000, left.end()));
        EXPECT_NEAR(static_cast<double>(n), c.cycles * 0.75, c.cycles * 0.05);
        SetMovieRate(movie, 0);
        DisposeMovie(movie);
        movie = nullptr;
        mh = nullptr;
    }
}

// Played backwards the queue ends at the segment's start: once the fill reached it, the
// synchronous hand-over queues nothing more (it once started again on the movie's last edit,
// whose rate changes then landed inside the play). The fixture's four edits, at -1.0.
TEST_F(SoundEngine, AReverseQueueEndsAtTheSegmentsStart) {
    ASSERT_NO_FATAL_FAILURE(OpenPath(std::string(VISTREL_TEST_DATA "/sound/edits/edit_rates_pcm.mov")));
    ASSERT_NO_FATAL_FAILURE(Synchronous());
    SetMovieTimeValue(movie, GetMovieDuration(movie));
    ASSERT_EQ(kErrNone, PrerollMovie(movie, GetMovieTime(movie, nullptr), -0x10000));
    SetMovieRate(movie, -0x10000);
    ASSERT_TRUE(s->audioContextReady);
    // Three quarters of a second in (movie time 1.25 s): what is queued lies below the play
    // point, in the track's samples.
    capture->samples.clear();
    ASSERT_NO_FATAL_FAILURE(Step(6000));
    ASSERT_EQ(capture->Channel(0).size(), 6000u);
    const SInt64 now = 10000;
    size_t queued = 0;
    for (auto* e = static_cast<SoundQueueElement*>(s->queueHead); e; e = e->next, ++queued)
        EXPECT_LT(e->start, now) << "element at sample " << e->start;
    EXPECT_GT(queued, 0u);
}

// The movie's rate changed while it plays on forwards over edits of other rates: from the
// change on, each edit plays at its own rate times the new movie rate, also the edits whose
// changes were posted before it (edits/make_edit_rates.py: a 250 Hz sine through half-second
// edits of rates 1, 2, 1/2 and 1). The change falls between two device buffers, inside the first
// edit, inside the rate-2 edit or inside the rate-1/2 edit. The device plays on from case to case,
// so each play starts at another sample time of it: the output side's times count from there.
TEST_F(SoundEngine, AMovieRateChangeWhilePlayingKeepsEachEditsRate) {
    struct Stretch {
        double from, to, editRate;  // movie seconds
    };
    const Stretch stretches[] = {{0, 0.5, 1}, {0.5, 1.0, 2}, {1.0, 1.5, 0.5}, {1.5, 2.0, 1}};
    struct Case {
        double before, after;  // movie rates
        UInt32 changeFrame;    // output frames played at the first rate
    } cases[] = {
        {1, 2, 2048},
        {1, 0.5, 2048},
        {2, 1, 1024},
        {0.5, 1, 1024},
        {1, 2, 6144},
        {2, 0.5, 2560},
        // The change late: the edits before it play at twice their rates from a start at 2.0.
        {2, 1, 5120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " to " + std::to_string(c.after) + " after " +
                     std::to_string(c.changeFrame) + " frames");
        ASSERT_NO_FATAL_FAILURE(OpenPath(std::string(VISTREL_TEST_DATA "/sound/edits/edit_rates_pcm.mov")));
        ASSERT_NO_FATAL_FAILURE(Synchronous());
        ASSERT_NO_FATAL_FAILURE(Start(static_cast<Fixed>(std::lround(c.before * 65536))));
        capture->samples.clear();
        ASSERT_NO_FATAL_FAILURE(Step(c.changeFrame));
        SetMovieRate(movie, static_cast<Fixed>(std::lround(c.after * 65536)));
        const double changeTime = c.changeFrame * c.before / 8000;  // movie seconds
        const double total = c.changeFrame + (2.0 - changeTime) * 8000 / c.after;
        ASSERT_NO_FATAL_FAILURE(Step(static_cast<UInt32>(std::lround(total)) - c.changeFrame));
        const std::vector<float> left = capture->Channel(0);
        ASSERT_GE(left.size(), static_cast<size_t>(total));
        // Output frame of a movie time, and the movie rate there.
        auto frameAt = [&](double t) {
            return t <= changeTime ? t * 8000 / c.before : c.changeFrame + (t - changeTime) * 8000 / c.after;
        };
        for (const Stretch& st : stretches) {
            // Each part of the stretch at one movie rate, less 50 ms of movie time at each end,
            // where the varispeed's filter spans two rates.
            const double parts[2][2] = {{st.from, std::min(st.to, changeTime)},
                                        {std::max(st.from, changeTime), st.to}};
            for (const auto& part : parts) {
                if (part[1] - part[0] < 0.15) continue;
                const double speed = part[1] <= changeTime ? c.before : c.after;
                SCOPED_TRACE("movie " + std::to_string(part[0]) + " to " + std::to_string(part[1]) + " s");
                const auto from = static_cast<size_t>(frameAt(part[0] + 0.05));
                const auto to = static_cast<size_t>(frameAt(part[1] - 0.05));
                ASSERT_LT(from, to);
                const size_t cycles = Crossings(std::vector<float>(left.begin() + from, left.begin() + to));
                const double hz = 250 * st.editRate * speed;
                EXPECT_NEAR(static_cast<double>(cycles), hz * static_cast<double>(to - from) / 8000, 1.5)
                    << hz << " Hz expected";
            }
        }
        SetMovieRate(movie, 0);
        DisposeMovie(movie);
        movie = nullptr;
        mh = nullptr;
    }
}

// Every edit's rate change lands on time, also those due inside the first device buffer after a
// start, the buffer whose render takes the render anchor: with buffers of 4096 frames (half a
// second) it holds the change to rate 2 at movie rate 1, the first two changes at movie rate 2
// and the last two at -2. Each stretch plays at its edit's rate times the movie's, and nowhere
// near silence (a change placed after its time leaves the preparation's frames behind the
// render's). A render that comes at another time than the start predicted (here made to miss by
// 2000 frames) plays its buffer with the changes misplaced, and from the next idle call on they
// are where the render's anchor puts them.
TEST_F(SoundEngine, EditRateChangesInsideTheFirstDeviceBufferLandOnTime) {
    struct Stretch {
        double from, to, editRate;  // movie seconds
    };
    const Stretch stretches[] = {{0, 0.5, 1}, {0.5, 1.0, 2}, {1.0, 1.5, 0.5}, {1.5, 2.0, 1}};
    struct Case {
        double rate;  // the movie's
        UInt32 buffer;
        double miss;  // frames added to the predicted anchor
    } cases[] = {{1, 4096, 0},  {2, 4096, 0}, {0.5, 4096, 0}, {-2, 4096, 0},
                 {-1, 4096, 0}, {2, 256, 0},  {1, 256, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("movie rate " + std::to_string(c.rate) + ", " + std::to_string(c.buffer) +
                     "-frame buffers, missed by " + std::to_string(c.miss));
        ASSERT_NO_FATAL_FAILURE(SetBuffer(c.buffer));
        ASSERT_NO_FATAL_FAILURE(OpenPath(std::string(VISTREL_TEST_DATA "/sound/edits/edit_rates_pcm.mov")));
        ASSERT_NO_FATAL_FAILURE(Synchronous());
        const auto rate = static_cast<Fixed>(std::lround(c.rate * 65536));
        if (c.rate < 0) SetMovieTimeValue(movie, GetMovieDuration(movie));
        ASSERT_EQ(kErrNone, PrerollMovie(movie, GetMovieTime(movie, nullptr), rate));
        SetMovieRate(movie, rate);
        ASSERT_TRUE(s->audioContextReady);
        ASSERT_TRUE(s->anchorPredicted);
        s->predictedAnchorRender = s->predictedAnchorRender + c.miss;
        capture->samples.clear();
        const double speed = std::fabs(c.rate);
        const auto total = static_cast<size_t>(std::lround(2.0 / speed * 8000));
        ASSERT_NO_FATAL_FAILURE(Step(static_cast<UInt32>(total)));
        const std::vector<float> left = capture->Channel(0);
        ASSERT_EQ(left.size(), total);
        // Less 50 ms of movie time at each end of a stretch, where the varispeed's filter spans
        // two rates.
        const auto margin = static_cast<size_t>(0.05 / speed * 8000);
        for (const Stretch& st : stretches) {
            SCOPED_TRACE("edit at " + std::to_string(st.from) + " s");
            // The stretch's frames, mirrored when it plays backwards.
            double a = st.from / speed * 8000, b = st.to / speed * 8000;
            if (c.rate < 0) {
                std::swap(a, b);
                a = static_cast<double>(total) - a;
                b = static_cast<double>(total) - b;
            }
            const auto from = static_cast<size_t>(a) + margin, to = static_cast<size_t>(b) - margin;
            ASSERT_LT(from, to);
            const size_t cycles = Crossings(std::vector<float>(left.begin() + from, left.begin() + to));
            const double hz = 250 * st.editRate * speed;
            EXPECT_NEAR(static_cast<double>(cycles), hz * static_cast<double>(to - from) / 8000, 1.5)
                << hz << " Hz expected";
        }
        // The sine's level is 1/8; at its lowest pitch here (62.5 Hz) it stays under 1/16 of that
        // for three frames at a crossing.
        size_t run = 0, longest = 0, at = 0;
        for (size_t i = margin; i < total - margin; ++i) {
            run = std::fabs(left[i]) < 0.008f ? run + 1 : 0;
            if (run > longest) {
                longest = run;
                at = i + 1 - run;
            }
        }
        EXPECT_LE(longest, 8u) << "near silence from frame " << at;
        SetMovieRate(movie, 0);
        DisposeMovie(movie);
        movie = nullptr;
        mh = nullptr;
    }
}

// A stop withdraws the edits' rate changes still waiting: a play stopped inside the first edit of
// edits/make_edit_rates.py and started again in its last (rate 1) plays 250 Hz throughout, where
// the change to rate 2 posted for the first play once fired 2000 frames into the second.
TEST_F(SoundEngine, AStopWithdrawsTheRateChangesStillWaiting) {
    ASSERT_NO_FATAL_FAILURE(OpenPath(std::string(VISTREL_TEST_DATA "/sound/edits/edit_rates_pcm.mov")));
    ASSERT_NO_FATAL_FAILURE(Synchronous());
    ASSERT_NO_FATAL_FAILURE(Start(0x10000));
    ASSERT_NO_FATAL_FAILURE(Step(2048));
    SetMovieRate(movie, 0);
    SetMovieTimeValue(movie, GetMovieTimeScale(movie) * 3 / 2);
    ASSERT_EQ(kErrNone, PrerollMovie(movie, GetMovieTime(movie, nullptr), 0x10000));
    SetMovieRate(movie, 0x10000);
    capture->samples.clear();
    ASSERT_NO_FATAL_FAILURE(Step(4000));
    const std::vector<float> left = capture->Channel(0);
    ASSERT_EQ(left.size(), 4000u);
    for (size_t from = 0; from + 500 <= 4000; from += 500) {
        const size_t cycles = Crossings(std::vector<float>(left.begin() + from, left.begin() + from + 500));
        EXPECT_NEAR(static_cast<double>(cycles), 250.0 * 500 / 8000, 1.5) << "frames from " << from;
    }
}

TEST_F(SoundEngine, UnderflowsOfASlowDataHandlerAreCountedAndReportedAtIdle) {
    // Three seconds in many chunks (a tiny video between them): the preroll reads the first
    // second, and the reads of the rest are held by the data handler.
    ASSERT_NO_FATAL_FAILURE(Open(440, 3, "testsrc=size=16x16:rate=8:d=3"));
    ASSERT_NE(nullptr, CountingDataHandler::Register());
    CountingDataHandler source;
    const std::vector<uint8_t> bytes = ReadBinaryFile(dir.Join("sine.mov"));
    source.bytes.assign(bytes.begin(), bytes.end());
    CountingDataHandler::current = &source;
    CountingDataHandler* counting = &source;
    ComponentInstance dh = OpenDefaultComponent(FourCC("dhlr"), kCountingDataRefType);
    ASSERT_NE(nullptr, dh);
    ASSERT_EQ(kErrNone, MediaSetDataHandler(mh, 1, dh));
    ASSERT_NO_FATAL_FAILURE(Start(0x10000));
    counting->holdScheduled = true;
    // The preroll read about two seconds; the idle calls queue the rest, whose reads the data
    // handler holds: the render runs dry while the hand-over waits for them (until the clock
    // passes each, which gives it up as silence). Two and a half seconds in, inside the track.
    ASSERT_NO_FATAL_FAILURE(Step(20000));
    UInt32 counts[2] = {};
    ASSERT_EQ(kErrNone,
              VYGetComponentProperty(mh, FourCC("perf"), FourCC("ufct"), sizeof counts, counts, nullptr));
    EXPECT_GT(counts[0] + counts[1], 0u);
    UInt32 hadStall = 0;
    EXPECT_EQ(kErrNone, VYGetMovieProperty(movie, FourCC("perf"), FourCC("mhst"), 4, &hadStall, nullptr));
    EXPECT_EQ(hadStall, 1u);
    // The render thread does not set the movie's property itself: a dry render without an idle
    // call after it leaves it as it was, and the next idle call sets it.
    // The preparation thread may still hand the render a buffer given up as silence (which is
    // not a dry render) for a buffer or two, as its timing goes: render buffers without idle
    // calls, at most eight (still inside the track), until one runs dry.
    hadStall = 0;
    ASSERT_EQ(kErrNone, VYSetMovieProperty(movie, FourCC("perf"), FourCC("mhst"), 4, &hadStall));
    UInt32 after[2] = {};
    for (int i = 0; i < 8 && after[0] + after[1] <= counts[0] + counts[1]; ++i) {
        ASSERT_NO_FATAL_FAILURE(Step(256, false));
        ASSERT_EQ(kErrNone,
                  VYGetComponentProperty(mh, FourCC("perf"), FourCC("ufct"), sizeof after, after, nullptr));
    }
    EXPECT_GT(after[0] + after[1], counts[0] + counts[1]);
    EXPECT_EQ(kErrNone, VYGetMovieProperty(movie, FourCC("perf"), FourCC("mhst"), 4, &hadStall, nullptr));
    EXPECT_EQ(hadStall, 0u);
    MoviesTask(movie, 0);
    EXPECT_EQ(kErrNone, VYGetMovieProperty(movie, FourCC("perf"), FourCC("mhst"), 4, &hadStall, nullptr));
    EXPECT_EQ(hadStall, 1u);
    counting->holdScheduled = false;
    counting->Deliver();
    SetMovieRate(movie, 0);
    DisposeMovie(movie);
    movie = nullptr;
    CloseComponent(dh);
    CountingDataHandler::current = nullptr;
}

}  // namespace

// A volume tween queued by another track (input 1, named a volume input by the input map):
// its ramp is posted to the track's sub-context and imposed frame by frame. Forward: silence
// before the ramp, a straight rise over it, full level after; in reverse the ramp is mirrored
// (full level, a straight fall, silence). The device's clock has run on before the movie opens,
// so its render times lie 1000 frames past the track's sample times: a ramp posted at the
// track's times lands 1000 frames early.
TEST_F(SoundEngine, AVolumeTweenRampsTheTrackFrameByFrame) {
    struct Case {
        const char* name;
        Fixed rate;
        // The gain at output frame i (frame i plays track frame i forward, 7999 - i in reverse).
        double (*gain)(double i);
        UInt32 buffer;  // the device's
    } cases[] = {
        {"forward", 0x10000, [](double i) { return std::clamp((i - 2000) / 2000, 0.0, 1.0); }, 256},
        {"reverse", -0x10000, [](double i) { return std::clamp((6000 - i) / 2000, 0.0, 1.0); }, 256},
        // The ramp inside the first buffer, whose render takes the render anchor.
        {"forward, 4096-frame buffers", 0x10000,
         [](double i) { return std::clamp((i - 2000) / 2000, 0.0, 1.0); }, 4096},
        {"reverse, 4096-frame buffers", -0x10000,
         [](double i) { return std::clamp((6000 - i) / 2000, 0.0, 1.0); }, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(SetBuffer(c.buffer));
        ASSERT_EQ(kErrNone, VYAudioDeviceStep(device, 1000));
        ASSERT_NO_FATAL_FAILURE(Open(200, 1));
        ASSERT_NO_FATAL_FAILURE(Synchronous());
        VYAtomContainer map = NewTrackInputMap({{1, kTrackModifierTypeVolume}});
        ASSERT_NE(nullptr, map);
        ASSERT_EQ(kErrNone, MediaTrackInputMapChanged(mh, map));
        if (c.rate < 0) SetMovieTimeValue(movie, GetMovieDuration(movie));
        ASSERT_EQ(kErrNone, PrerollMovie(movie, GetMovieTime(movie, nullptr), c.rate));
        SetMovieRate(movie, c.rate);
        ASSERT_TRUE(s->audioContextReady);
        // The tween's track times are in the movie's time scale.
        const VYTimeScale scale = GetMovieTimeScale(movie);
        ASSERT_GT(scale, 0);
        // From silence at a quarter second to full level at half a second (tween times 0..100),
        // over the whole second of the track.
        struct {
            SInt16 start, end;
            SInt32 t0, t1;
            UInt8 rest[80];
        } tween{0, 0x100, 0, 100, {}};
        const SoundTweenData data{&tween, 0, scale, scale / 4, scale / 2, 0, 100};
        struct Done {
            static void Proc(VYStatus, short, RefConType ref) { ++*reinterpret_cast<int*>(ref); }
        };
        int completions = 0;
        MediaSourceDataCompletion completion{Done::Proc, reinterpret_cast<RefConType>(&completions)};
        SInt32 seed = 0;
        ASSERT_EQ(kErrNone,
                  MediaQueueNonPrimarySourceData(mh, 1, seed, nullptr, const_cast<SoundTweenData*>(&data),
                                                 sizeof data, &completion, nullptr, nullptr, 0));
        capture->samples.clear();
        ASSERT_NO_FATAL_FAILURE(Step(8000));
        const std::vector<float> left = capture->Channel(0);
        ASSERT_EQ(left.size(), 8000u);
        // The peak of each 40-frame cycle of the 200 Hz sine lies between the cycle's lowest and
        // highest gain times the level without a tween.
        auto peak = [&](size_t from) {
            float p = 0;
            for (size_t i = from; i < from + 40; ++i)
                p = std::max(p, std::fabs(left[i]));
            return p;
        };
        const float full = peak(c.rate > 0 ? 7000 : 1000);
        ASSERT_GT(full, 0.05f);
        for (size_t from = 0; from < 8000; from += 40) {
            const double a = c.gain(static_cast<double>(from)), b = c.gain(static_cast<double>(from + 39));
            EXPECT_GE(peak(from), full * (std::min(a, b) - 0.02)) << "cycle at frame " << from;
            EXPECT_LE(peak(from), full * (std::max(a, b) + 0.02)) << "cycle at frame " << from;
        }
        // The tween's completion is called once, at the latest when the handler closes.
        SetMovieRate(movie, 0);
        DisposeMovie(movie);
        movie = nullptr;
        mh = nullptr;
        EXPECT_EQ(completions, 1);
        VYDisposeAtomContainer(map);
    }
}

// A volume tween inside an empty edit that the queue reaches only after the tween was queued:
// when the fill passes the gap it schedules the ramps of the tweens the gap overlaps, in both
// directions. The movie's time scale (1000) is not the sample rate (8000), so a gap given in
// sample time where the tween's track times are compared is missed. Each case's layout keeps
// the gap out of what the preroll queued (in reverse the queued range runs from the track's end).
TEST_F(SoundEngine, AFillThatPassesAGapSchedulesTheRampsOfTweensInIt) {
    struct Edit {
        SInt64 mediaTime, duration;  // ms of the 8 s sine; -1: an empty edit
    };
    struct Case {
        const char* name;
        Fixed rate;
        std::vector<Edit> edits;
        SInt32 gapStart, gapEnd;  // track time (ms)
    } cases[] = {
        {"forward", 0x10000, {{0, 4000}, {-1, 1000}, {4000, 4000}}, 4000, 5000},
        {"reverse", -0x10000, {{0, 1000}, {-1, 1000}, {1000, 7000}}, 1000, 2000},
    };
    ASSERT_NO_FATAL_FAILURE(Open(200, 8));
    const std::string sine = dir.Join("sine.mov");
    DisposeMovie(movie);
    movie = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, sine.c_str(), 0));
            ASSERT_EQ(1000, GetMovieTimeScale(movie));
            Track track = GetMovieIndTrack(movie, 1);
            DeleteTrackEdits(track);
            for (const Edit& e : c.edits)
                ASSERT_EQ(kErrNone,
                          InsertMediaIntoTrack(track, -1, e.mediaTime < 0 ? -1 : e.mediaTime * 8,
                                               e.mediaTime < 0 ? e.duration : e.duration * 8, 0x10000));
            const std::string edited = dir.Join(std::string(c.name) + ".mov");
            ASSERT_EQ(kErrNone, VYPutMovieIntoFile(movie, edited.c_str()));
            DisposeMovie(movie);
            movie = nullptr;
            mh = nullptr;
            ASSERT_NO_FATAL_FAILURE(OpenPath(edited));
        }
        ASSERT_EQ(9000, GetMovieDuration(movie));
        ASSERT_NO_FATAL_FAILURE(Synchronous());
        VYAtomContainer map = NewTrackInputMap({{1, kTrackModifierTypeVolume}});
        ASSERT_NE(nullptr, map);
        ASSERT_EQ(kErrNone, MediaTrackInputMapChanged(mh, map));
        if (c.rate < 0) SetMovieTimeValue(movie, GetMovieDuration(movie));
        ASSERT_NO_FATAL_FAILURE(Start(c.rate));
        struct {
            SInt16 start, end;
            SInt32 t0, t1;
            UInt8 rest[80];
        } tween{0, 0x100, 0, 100, {}};
        const SoundTweenData data{
            &tween, c.gapStart + 200, c.gapEnd - 200, c.gapStart + 300, c.gapEnd - 300, 0, 100};
        struct Done {
            static void Proc(VYStatus, short, RefConType) {}
        };
        MediaSourceDataCompletion completion{Done::Proc, 0};
        SInt32 seed = 0;
        ASSERT_EQ(kErrNone,
                  MediaQueueNonPrimarySourceData(mh, 1, seed, nullptr, const_cast<SoundTweenData*>(&data),
                                                 sizeof data, &completion, nullptr, nullptr, 0));
        // The first render takes the render anchor; the idle call after it posts what waited for it.
        ASSERT_NO_FATAL_FAILURE(Step(256));
        SoundTweenEntry* entry = nullptr;
        for (SInt32 i = 0; i < s->tweenCapacity; ++i)
            if (s->tweens[i].inputIndex >= 0) entry = &s->tweens[i];
        ASSERT_NE(nullptr, entry);
        ASSERT_TRUE(entry->rampCapable);
        ASSERT_FALSE(entry->rampScheduled) << "the queued range does not reach the tween";
        // The fill from where the queue stands, through a window that ends inside the gap.
        const SInt64 at = c.rate > 0 ? s->queuedTrackTime : s->activeSegmentEnd - s->queuedTrackTime;
        ASSERT_EQ(c.rate > 0 ? c.gapStart : c.gapEnd, at);
        sound3::AcquireSoundQueue3(s);
        EXPECT_EQ(kErrNone, sound3::TrackTimeToSoundQueue3(static_cast<SInt32>(at), 500, s));
        sound3::ReleaseSoundQueue3(s);
        EXPECT_EQ(c.gapEnd, s->lastEmptyEditEnd) << "the fill passed the gap";
        EXPECT_TRUE(entry->rampScheduled);
        SetMovieRate(movie, 0);
        DisposeMovie(movie);
        movie = nullptr;
        mh = nullptr;
        VYDisposeAtomContainer(map);
    }
}

// Pass-through asked of an AC-3 track ('audi'/'ac3p'): the track's audio is set up again,
// the movie's output (PCM only here) refuses 'AC3E', and the track goes on decoding, with
// pass-through off for good.
TEST_F(SoundEngine, AskingAC3PassThroughRebuildsAndFallsBackToDecoding) {
    ASSERT_NO_FATAL_FAILURE(OpenPath(std::string(VISTREL_TEST_DATA "/sound/ac3.mov")));
    ASSERT_NO_FATAL_FAILURE(Synchronous());
    ASSERT_NO_FATAL_FAILURE(Start(0x10000));
    ASSERT_NO_FATAL_FAILURE(Step(4096));
    auto loudest = [&] {
        float p = 0;
        for (float v : capture->Channel(0))
            p = std::max(p, std::fabs(v));
        return p;
    };
    EXPECT_GT(loudest(), 0.01f);
    const UInt8 on = 1;
    ASSERT_EQ(kErrNone, VYSetMovieProperty(movie, FourCC("audi"), FourCC("ac3p"), 1, &on));
    EXPECT_EQ(s->ac3PassThrough, 0);
    EXPECT_EQ(s->ac3PassThroughDisabled, 1);
    EXPECT_TRUE(s->audioContextReady);
    EXPECT_NE(s->audioContext, nullptr);
    capture->samples.clear();
    ASSERT_NO_FATAL_FAILURE(Step(8192));
    EXPECT_GT(loudest(), 0.01f) << "decoding goes on after the rebuild";
    // Pass-through stays off: asking again leaves the track as it is.
    void* const now = s->audioContext;
    ASSERT_EQ(kErrNone, VYSetMovieProperty(movie, FourCC("audi"), FourCC("ac3p"), 1, &on));
    EXPECT_EQ(s->audioContext, now);
}

// A track whose format no decoder takes: the set-up fails and the missing decoder is named in
// the system log, as an audio decoder and as a sound decompressor.
TEST_F(SoundEngine, AMissingDecoderIsReported) {
    std::vector<uint8_t> bytes = ReadBinaryFile(std::string(VISTREL_TEST_DATA "/sound/pcm_s16le.mov"));
    // The sound description's format, just after the stsd header and the entry's size.
    const std::string stsd = "stsd";
    auto at = std::search(bytes.begin(), bytes.end(), stsd.begin(), stsd.end());
    ASSERT_NE(at, bytes.end());
    const size_t format = static_cast<size_t>(at - bytes.begin()) + 4 + 4 + 4 + 4;
    ASSERT_LT(format + 4, bytes.size());
    std::memcpy(&bytes[format], "zzzz", 4);
    const std::string path = dir.Join("unknown.mov");
    ASSERT_TRUE(WriteBinaryFile(path, bytes));
    ASSERT_NO_FATAL_FAILURE(OpenPath(path));
    HostLogCapture log;
    PrerollMovie(movie, 0, 0x10000);
    SetMovieRate(movie, 0x10000);
    EXPECT_FALSE(s->audioContextReady);
    std::vector<std::string> missing;
    for (const std::string& line : log.SystemLogLines())
        if (line.find("Missing software") != std::string::npos) missing.push_back(line);
    // Each set-up that fails (the preroll's, the start's) names both.
    ASSERT_GE(missing.size(), 2u);
    ASSERT_EQ(missing.size() % 2, 0u);
    for (size_t i = 0; i < missing.size(); ++i)
        EXPECT_NE(missing[i].find(i % 2 ? "'sdec' 'zzzz'" : "'adec' 'zzzz'"), std::string::npos)
            << missing[i];
}
