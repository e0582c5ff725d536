// The MPEG-4 exporter end to end, as `vistrel export IN OUT --format mpg4 --settings C` runs it (the
// settings container written first by `vistrel export --settings-only` from a settings dictionary),
// each side in turns (VISTREL_BENCH_ROUNDS rounds; 5 by default, 3 for the sound), both timed by the
// wall clock around the whole program (its start, reading, encoding and writing), with the processor
// time of each program beside it:
//  - pass-through ('mp42', video and sound 'past') of ten minutes of 1080p H.264 and AAC beside
//    `ffmpeg -threads 1 -benchmark -i F -c copy out.mp4` (goal: ours at least 0.8x);
//  - PCM to AAC at 128 kbit/s ('M4A ', ten minutes of 44.1 kHz stereo) beside
//    `ffmpeg -threads 1 -i F -threads 1 -c:a aac -b:a 128k out.m4a` (goal 0.9x);
//  - 'raw ' to 'mp4v' ('mp42', 'pro0' at the source's 1280x720 and 15 fps, one key frame in 150)
//    beside `ffmpeg -threads 1 -i F -threads 1 -c:v mpeg4 -b:v R -g 150 -bf 0 out.mp4`, R being
//    the bit rate our output has (goal 0.9x: both are libavcodec's mpeg4 encoder on one thread).
// The source movies are made by make_export_sources.sh into TMPDIR (else /tmp)/vistrel-mp4-export-bench
// (about 600 MB, some 10 s of ffmpeg), reused when there and removed at exit unless
// VISTREL_BENCH_KEEP_SOURCES is set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

namespace {

std::string SourceDir() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vistrel-mp4-export-bench";
}
std::string Scratch(const char* name) { return BenchScratchPath("mp4-export-bench", name); }

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// One run of a command line: its wall-clock seconds (negative when it fails), its processor time
// (user and system, of the shell and what it ran) appended to `cpu`.
double Timed(const std::string& line, std::vector<double>* cpu) {
    const double cpuBefore = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (std::system(line.c_str()) != 0) return -1;
    const double seconds = SecondsSince(start);
    cpu->push_back(ChildrenCpuSeconds() - cpuBefore);
    return seconds;
}

// The sources, made once for the program.
bool Sources() {
    static const bool made = [] {
        const std::string script = (std::filesystem::path(VISTREL_TEST_DATA) / ".." / ".." / "bench" / "export" /
                                    "mpeg4" / "make_export_sources.sh")
                                       .string();
        return std::system((script + " " + SourceDir()).c_str()) == 0;
    }();
    return made;
}

struct SourcesRemoval {
    ~SourcesRemoval() {
        if (std::getenv("VISTREL_BENCH_KEEP_SOURCES")) return;
        std::error_code ec;
        std::filesystem::remove_all(SourceDir(), ec);
    }
} gSourcesRemoval;

// A settings dictionary of the MPEG-4 exporter with these top-level keys and video settings.
std::string Dictionary(const std::string& fileFormat, const std::string& video, const std::string& audio,
                       const std::string& videoSettings) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>AudioMode</key><string>" +
           audio + "</string>\n<key>FileFormatMode</key><string>" + fileFormat +
           "</string>\n<key>Target</key><string>mpg4</string>\n<key>Type</key><string>spit</string>\n"
           "<key>TypeIdentifier</key><string>com.brannick.vistrel.settings.export</string>\n"
           "<key>Version</key><string>1.0</string>\n<key>VideoMode</key><string>" +
           video + "</string>\n" +
           (videoSettings.empty() ? std::string() : "<key>VideoSettings</key><dict>" + videoSettings + "</dict>\n") +
           "</dict>\n</plist>\n";
}

// The settings container of the dictionary, written by the tool; empty on failure.
std::string Settings(const std::string& tool, const std::string& dictionary, const char* name) {
    const std::string plist = Scratch((std::string(name) + ".plist").c_str());
    const std::string container = Scratch((std::string(name) + ".set").c_str());
    std::ofstream(plist) << dictionary;
    const std::string line = tool + " export --settings-only --format mpg4 --dictionary " + plist +
                             " --save-settings " + container + " >/dev/null";
    const bool ok = std::system(line.c_str()) == 0;
    std::remove(plist.c_str());
    return ok ? container : std::string();
}

std::string Probe(const std::string& what, const std::string& path) {
    return RunForOutput("ffprobe -v error " + what + " -of default=nw=1:nk=1 " + path);
}

struct Export {
    const char* name;
    const char* source;
    const char* extension;
    std::string dictionary;
    std::string ffmpegOutputOptions;  // after the input; "@RATE@" stands for our output's video bit rate
    int rounds;
};

void RunExport(benchmark::State& state, const Export& e) {
    const std::string tool = BenchToolPath();
    if (tool.empty()) return state.SkipWithError("no vistrel tool beside the benchmarks");
    if (!Sources()) return state.SkipWithError("no ffmpeg with libx264 to make the sources");
    const std::string settings = Settings(tool, e.dictionary, e.name);
    if (settings.empty()) return state.SkipWithError("the settings dictionary was refused");
    const std::string in = SourceDir() + "/" + e.source;
    const std::string ours = Scratch((std::string("ours.") + e.extension).c_str());
    const std::string theirs = Scratch((std::string("theirs.") + e.extension).c_str());
    const std::string oursLine = tool + " export " + in + " " + ours + " --format mpg4 --settings " + settings;
    std::vector<double> oursCpu, theirsCpu;
    // Once first: the output our side makes (its bit rate for ffmpeg's), and the caches warm.
    std::remove(ours.c_str());
    if (Timed(oursLine, &oursCpu) < 0) {
        std::remove(settings.c_str());
        return state.SkipWithError("our export failed");
    }
    oursCpu.clear();
    std::string options = e.ffmpegOutputOptions;
    const double oursVideoRate = std::atof(Probe("-select_streams v -show_entries stream=bit_rate", ours).c_str());
    if (const size_t at = options.find("@RATE@"); at != std::string::npos)
        options.replace(at, 6, std::to_string(static_cast<long>(oursVideoRate / 1000)) + "k");
    const std::string theirsLine = "ffmpeg -v error -y -nostdin -threads 1 -benchmark -i " + in + " " + options + " " +
                                   theirs + " >/dev/null";
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(e.rounds),
            [&] {
                std::remove(ours.c_str());
                return Timed(oursLine, &oursCpu);
            },
            [&] {
                std::remove(theirs.c_str());
                return Timed(theirsLine, &theirsCpu);
            });
    if (t.ok) {
        ReportPairs(state, t, "ffmpeg", 0);
        state.counters.erase("MP/s");
        state.counters["ours_cpu_ms"] = SpreadOf(oursCpu).median * 1e3;
        state.counters["ffmpeg_cpu_ms"] = SpreadOf(theirsCpu).median * 1e3;
        std::error_code ec;
        state.counters["ours_MB"] = static_cast<double>(std::filesystem::file_size(ours, ec)) / 1e6;
        state.counters["ffmpeg_MB"] = static_cast<double>(std::filesystem::file_size(theirs, ec)) / 1e6;
        if (oursVideoRate > 0) {
            state.counters["ours_kbps"] = oursVideoRate / 1000;
            state.counters["ffmpeg_kbps"] =
                std::atof(Probe("-select_streams v -show_entries stream=bit_rate", theirs).c_str()) / 1000;
        }
    }
    std::remove(settings.c_str());
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    if (!t.ok) state.SkipWithError("a side failed");
}

void BM_PassThrough(benchmark::State& state) {
    RunExport(state, {"pass", "pass.mov", "mp4", Dictionary("mp42", "past", "past", ""), "-c copy", 5});
}
BENCHMARK(BM_PassThrough)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PCMToAAC(benchmark::State& state) {
    RunExport(state, {"aac", "pcm.mov", "m4a", Dictionary("M4A ", "none", "aac ", ""),
                      "-threads 1 -c:a aac -b:a 128k", 3});
}
BENCHMARK(BM_PCMToAAC)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RawToMP4V(benchmark::State& state) {
    const std::string video = "<key>TrackWidth</key><real>1280.0</real><key>TrackHeight</key><real>720.0</real>"
                              "<key>VideoFrameRate</key><real>15.0</real>"
                              "<key>VideoKeyFrameInterval</key><integer>150</integer>";
    RunExport(state, {"mp4v", "raw.mov", "mp4", Dictionary("mp42", "pro0", "none", video),
                      "-threads 1 -c:v mpeg4 -b:v @RATE@ -g 150 -bf 0", 5});
}
BENCHMARK(BM_RawToMP4V)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
