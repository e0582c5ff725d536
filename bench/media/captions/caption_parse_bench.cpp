// The caption parsers beside ffmpeg on the same files, one run each:
//   an hour of CEA-608 pop-on captions (a caption file written here, with a new two-row caption every
//   two seconds, copied by ffmpeg into a movie of 'c608' samples), parsed at 1/30 s steps (every pair
//   of the hour) through the movie toolbox into the caption memory;
//   10,000 3GPP timed text samples (ffmpeg's mov_text from a generated .srt, a third with bold and
//   italic runs) parsed into attributed strings, one advance per sample.
// ffmpeg decodes the same subtitle stream on one thread and writes it as .ass to nothing
// (`-threads 1 -i F -map 0:s -c:s ass -f null -`, its user time from -benchmark). Both sides open the
// file. The counters: ratio (above 1: ours the faster), the rounds' range, and the work a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/bedrock/bkdata.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "media/captions/cea608_parser.h"
#include "media/captions/tx3g_parser.h"

namespace {

constexpr int kCaptionSeconds = 3600;
constexpr int kSubtitleCues = 10000;

std::string Base() {
    return "/tmp/vistrel_caption_bench_" + std::to_string(getpid());
}

void WriteFile(const std::string& path, const std::string& text) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

unsigned Parity(unsigned b) {
    b &= 0x7F;
    return __builtin_popcount(b) % 2 ? b : b | 0x80;
}

std::string Word(unsigned a, unsigned b) {
    char w[8];
    std::snprintf(w, sizeof w, "%02x%02x ", Parity(a), Parity(b));
    return w;
}

std::string Pairs(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2)
        out += Word(static_cast<unsigned char>(text[i]), i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0);
    return out;
}

const std::string& CaptionMovie() {
    static const std::string path = [] {
        std::string scc = "Scenarist_SCC V1.0\n\n";
        for (int s = 0; s < kCaptionSeconds; s += 2) {
            char when[32];
            std::snprintf(when, sizeof when, "%02d:%02d:%02d;00\t", s / 3600, s / 60 % 60, s % 60);
            scc += when;
            scc += Word(0x14, 0x20) + Word(0x14, 0x20) + Word(0x14, 0x2E) + Word(0x14, 0x2E);
            scc += Word(0x13, 0x70) + Word(0x13, 0x70) + Pairs("Caption number " + std::to_string(s / 2));
            scc += Word(0x14, 0x70) + Word(0x14, 0x70) + Pairs("on two rows of text");
            scc += Word(0x14, 0x2F) + Word(0x14, 0x2F) + "\n\n";
        }
        WriteFile(Base() + ".scc", scc);
        RunForOutput("ffmpeg -v error -y -nostdin -i '" + Base() + ".scc' -c:s copy '" + Base() + ".mov'");
        std::remove((Base() + ".scc").c_str());
        return Base() + ".mov";
    }();
    return path;
}

std::string Clock(int ms) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return b;
}

const std::string& SubtitleMovie() {
    static const std::string path = [] {
        std::string srt;
        for (int i = 0; i < kSubtitleCues; ++i) {
            srt += std::to_string(i + 1) + "\n" + Clock(i * 1000) + " --> " + Clock(i * 1000 + 900) + "\n";
            if (i % 3 == 0)
                srt += "Cue " + std::to_string(i) + " with <b>bold</b> and <i>italic</i> words\nand a second line\n\n";
            else
                srt += "Cue " + std::to_string(i) + ": plain words on one line\n\n";
        }
        WriteFile(Base() + ".srt", srt);
        RunForOutput("ffmpeg -v error -y -nostdin -i '" + Base() + ".srt' -c:s mov_text '" + Base() + ".mp4'");
        std::remove((Base() + ".srt").c_str());
        return Base() + ".mp4";
    }();
    return path;
}

struct Source {
    Media media;
    SInt64 end;  // the end of the last sample answered
    // The description last copied and its index: a track's samples share one, copied once.
    SInt32 descriptionIndex = 0;
    Handle description = nullptr;
    ~Source() {
        if (description) DisposeHandle(description);
    }
};

VYStatus SampleData(SInt64 t, SInt64* st, SInt64* dur, BKMutableDataRef data, BKMutableDataRef description,
                    void* refCon) {
    auto* source = static_cast<Source*>(refCon);
    Media media = source->media;
    static UInt8 buffer[65536];
    SInt64 size = 0;
    SInt32 index = 0;
    const VYStatus err = GetMediaSample2(media, data ? buffer : nullptr, data ? sizeof buffer : 0, &size, t, st, dur,
                                         nullptr, nullptr, &index, 1, nullptr, nullptr);
    if (err == kErrNone && data) {
        BKDataSetLength(data, 0);
        BKDataAppendBytes(data, buffer, static_cast<BKIndex>(size));
    }
    if (err == kErrNone && description) {
        if (!source->description || index != source->descriptionIndex) {
            if (!source->description) source->description = NewHandle(0);
            GetMediaSampleDescription(media, index, source->description);
            source->descriptionIndex = index;
        }
        BKDataSetLength(description, 0);
        BKDataAppendBytes(description, reinterpret_cast<const UInt8*>(*source->description),
                          GetHandleSize(source->description));
    }
    if (err == kErrNone) source->end = *st + *dur;
    return err;
}

class CountingCaptions : public CEA608Renderer {
  public:
    VYStatus Render(ZGContextRef, ZGRect, ZGRect) override {
        DidRender(true);
        return kErrNone;
    }
};

class KeptSubtitles : public Tx3gRenderer {
  public:
    VYStatus Render(ZGContextRef, ZGRect, ZGRect) override { return kErrNone; }
    int strings = 0;
    void SetAttributedString(VYBKAttributedStringRef s) override {
        if (s && VYBKAttributedStringGetLength(s) > 0) ++strings;
        Tx3gRenderer::SetAttributedString(s);
    }
};

// Processor seconds to open the movie and parse all of it; -1 on a failure. *work: the captions shown
// or the subtitle strings made.
double ParseCaptions(int* work) {
    const double start = ProcessCpuSeconds();
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, CaptionMovie().c_str(), 0) != kErrNone || !movie) return -1;
    Track track = GetMovieIndTrack(movie, 1);
    Media media = GetTrackMedia(track);
    const SInt32 scale = GetMediaTimeScale(media);
    auto* renderer = new CountingCaptions;
    Source source{media, 0};
    TextParserBase* parser = TextParserCreate(kCaptionMediaType, kCEA608Format, scale, SampleData, &source, renderer);
    int shown = 0;
    const double offset = static_cast<double>(GetTrackOffset(track)) / GetMovieTimeScale(movie);
    for (SInt64 k = 0; k * 1001 < static_cast<SInt64>(kCaptionSeconds) * 30000; ++k) {
        const SInt64 t = static_cast<SInt64>((k * 1001.0 / 30000 - offset) * scale);
        if (t < 0) continue;
        (void)TextParserAdvanceToTime(parser, t, 0);
        if (renderer->IsDisplayDirty()) {
            ++shown;
            renderer->Render(nullptr, {}, {});
        }
    }
    TextParserDestroy(parser);
    DisposeMovie(movie);
    *work = shown;
    return ProcessCpuSeconds() - start;
}

double ParseSubtitles(int* work) {
    const double start = ProcessCpuSeconds();
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, SubtitleMovie().c_str(), 0) != kErrNone || !movie) return -1;
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    auto* renderer = new KeptSubtitles;
    Source source{media, 0};
    TextParserBase* parser =
        TextParserCreate(kSubtitleMediaType, kTx3gFormat, GetMediaTimeScale(media), SampleData, &source, renderer);
    // Each sample in turn: the next time is the end of the one the parser read.
    const SInt32 count = GetMediaSampleCount(media);
    for (SInt32 i = 0; i < count; ++i) {
        if (TextParserAdvanceToTime(parser, source.end, 0) != kErrNone) break;
    }
    *work = renderer->strings;
    TextParserDestroy(parser);
    DisposeMovie(movie);
    return ProcessCpuSeconds() - start;
}

void Run(benchmark::State& state, double (*ours)(int*), const std::string& file, int expected, const char* unit) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("no bundle");
        return;
    }
    int work = 0;
    if (ours(&work) < 0 || work < expected) {
        state.SkipWithError("the file did not parse whole");
        return;
    }
    AgainstFfmpeg t{};
    for (auto _ : state)
        t = TimeAgainstFfmpeg(BenchRounds(1), [&] { return ours(&work); },
                              "-threads 1 -i '" + file + "' -map 0:s -c:s ass");
    ReportAgainstFfmpeg(state, t, expected, unit);
    state.counters["work"] = work;
    std::remove(file.c_str());
}

void BM_CEA608HourBesideFfmpeg(benchmark::State& state) {
    Run(state, ParseCaptions, CaptionMovie(), kCaptionSeconds / 2, "captions_per_s");
}
BENCHMARK(BM_CEA608HourBesideFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Tx3gSamplesBesideFfmpeg(benchmark::State& state) {
    Run(state, ParseSubtitles, SubtitleMovie(), kSubtitleCues, "samples_per_s");
}
BENCHMARK(BM_Tx3gSamplesBesideFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
