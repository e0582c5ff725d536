// The text transcoders on an hour of timed text: 3,600 one-second cues (a third of them with a bold
// run) made by ffmpeg from an .srt (-c:s mov_text, in milliseconds: 32-bit sample times), each sample 3GPP to text and the result back,
// per sample, in rounds; beside ffmpeg's own decoding of the same movie to .srt (one thread), per cue.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "compression/transcoders/transcoders.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

namespace {

// Measures converting timed text samples to plain text and back, beside ffmpeg decoding the same
// movie. A subtitle file is written and turned into a movie by ffmpeg, and the movie's description
// and samples are copied into memory, so no file reading falls inside our timings. Two transcoder
// instances are then started in order, since the second needs the description and first text that
// the first one produces. Each round passes every sample through both and then runs ffmpeg once on
// the movie file, which therefore has to stay on disk until the end.
struct Track {
    std::vector<uint8_t> description;
    std::vector<std::vector<uint8_t>> samples;
};

// Formats whole seconds as an .srt time, with the milliseconds fixed at 0: 3599 gives 00:59:59,000
// and 3600 gives 01:00:00,000, the minutes wrapping through the second % 60.
std::string Stamp(int s) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d,%03d", s / 3600, s / 60 % 60, s % 60, 0);
    return b;
}

// Returns the samples and leaves the movie at *moviePath for the caller to delete. If the movie
// cannot be opened the track comes back empty, which the caller notices by counting samples.
Track HourOfTimedText(std::string* moviePath) {
    const std::string srt = BenchScratchPath("text_transcoder", "hour.srt");
    *moviePath = BenchScratchPath("text_transcoder", "hour.mp4");
    {
        std::ofstream out(srt);
        // Cue i runs from second i to second i + 1, so the cues follow one another without gaps.
        // Every third one, starting with cue 0, has a bold run, 1,200 in all.
        for (int i = 0; i < 3600; ++i)
            out << i + 1 << "\n"
                << Stamp(i) << " --> " << Stamp(i + 1) << "\n"
                << (i % 3 == 0 ? "Cue <b>" + std::to_string(i) + "</b> of the hour"
                               : "Cue " + std::to_string(i) + " of the hour")
                << "\n\n";
    }
    RunForOutput("ffmpeg -v error -nostdin -y -i " + srt + " -c:s mov_text -time_base 1:1000 " + *moviePath);
    std::remove(srt.c_str());
    Track t;
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, moviePath->c_str(), 0) != kErrNone || !movie) return t;
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    Handle d = NewHandle(0);
    GetMediaSampleDescription(media, 1, d);
    t.description.assign(*d, *d + GetHandleSize(d));
    DisposeHandle(d);
    TimeValue time = 0;
    // The sample count bounds the loop, while `time` picks the sample: it moves to the end of the
    // one just read, so a sample at 5000 lasting 1000 is followed by a request for 6000.
    for (SInt32 n = 0; n < GetMediaSampleCount(media); ++n) {
        Handle data = NewHandle(0);
        SInt32 size = 0;
        TimeValue at = 0, duration = 0;
        const VYStatus err = GetMediaSample(media, data, 0, &size, time, &at, &duration, nullptr, nullptr, 1,
                                            nullptr, nullptr);
        // The bytes are copied out before the handle is disposed of, and only the `size` bytes
        // that the call reported are taken.
        if (err == kErrNone) t.samples.emplace_back(*data, *data + size);
        DisposeHandle(data);
        if (err != kErrNone) break;
        time = at + duration;
    }
    DisposeMovie(movie);
    return t;
}

// Finds a transcoder by its input and output formats, which go in the subtype and manufacturer
// fields. Returns null when the search finds none.
ComponentInstance Open(OSType from, OSType to) {
    ComponentDescription looking{kTextTranscoderComponentType, from, to, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    ComponentInstance ci = nullptr;
    if (c) OpenAComponent(c, &ci);
    return ci;
}

void BM_Tx3gToTextAndBack(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    std::string moviePath;
    Track track = HourOfTimedText(&moviePath);
    // Fewer than 3,600 samples means that ffmpeg failed or reading stopped early; the per-cue
    // figure below divides by 3,600 and relies on the full hour.
    if (track.samples.size() < 3600) {
        std::remove(moviePath.c_str());
        return state.SkipWithError(("ffmpeg made no hour of timed text: " + std::to_string(track.samples.size()) + " samples").c_str());
    }
    ComponentInstance toText = Open(FourCC("tx3g"), FourCC("text")),
                      toTx3g = Open(FourCC("text"), FourCC("tx3g"));
    Handle src = NewHandle(static_cast<Size>(track.description.size()));
    std::copy(track.description.begin(), track.description.end(), *src);
    ImageDescriptionHandle textDesc = nullptr, tx3gDesc = nullptr;
    ImageTranscoderBeginSequence(toText, src, &textDesc, track.samples[0].data(),
                                 int32_t(track.samples[0].size()));
    void* firstText = nullptr;
    int32_t firstSize = 0;
    // The first sample is converted outside the timing because the reverse transcoder is started
    // with its text. That text is released through `toText`, the instance that made it, once the
    // start call has returned.
    ImageTranscoderConvert(toText, track.samples[0].data(), int32_t(track.samples[0].size()), &firstText,
                           &firstSize);
    ImageTranscoderBeginSequence(toTx3g, textDesc, &tx3gDesc, firstText, firstSize);
    ImageTranscoderDisposeData(toText, firstText);
    const int rounds = BenchRounds(5);
    std::vector<double> toTextTimes, backTimes, ffmpegTimes;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            double there = 0, back = 0;
            for (std::vector<uint8_t>& s : track.samples) {
                void* text = nullptr;
                int32_t textSize = 0;
                // The clock is read around each conversion alone, so releasing the results further
                // down is not counted in either direction.
                auto t0 = std::chrono::steady_clock::now();
                ImageTranscoderConvert(toText, s.data(), int32_t(s.size()), &text, &textSize);
                there += SecondsSince(t0);
                void* again = nullptr;
                int32_t againSize = 0;
                t0 = std::chrono::steady_clock::now();
                ImageTranscoderConvert(toTx3g, text, textSize, &again, &againSize);
                back += SecondsSince(t0);
                ImageTranscoderDisposeData(toText, text);
                ImageTranscoderDisposeData(toTx3g, again);
            }
            toTextTimes.push_back(there / double(track.samples.size()));
            backTimes.push_back(back / double(track.samples.size()));
            // One ffmpeg run decodes the whole movie, so its user time is divided by the 3,600
            // cues to stand beside our per-sample means.
            ffmpegTimes.push_back(FfmpegUserSeconds("-threads 1 -i " + moviePath + " -c:s srt", 1) / 3600.0);
        }
    }
    // Takes its vector by value, so sorting leaves the caller's order alone. Five rounds give
    // v[2], the middle one; an even count gives the upper of the two middle values.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    state.counters["samples"] = double(track.samples.size());
    state.counters["tx3g_to_text_us"] = median(toTextTimes) * 1e6;
    state.counters["text_to_tx3g_us"] = median(backTimes) * 1e6;
    state.counters["ffmpeg_srt_per_cue_us"] = median(ffmpegTimes) * 1e6;
    ImageTranscoderEndSequence(toText);
    ImageTranscoderEndSequence(toTx3g);
    CloseComponent(toText);
    CloseComponent(toTx3g);
    DisposeHandle(src);
    DisposeHandle(textDesc);
    DisposeHandle(tx3gDesc);
    std::remove(moviePath.c_str());
}
BENCHMARK(BM_Tx3gToTextAndBack)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

