// vistrel analyse FILE [--track ID] [--frames N] [--range R] [--mb] [--json]: the first video
// track's frames drawn as '2vuy' through the image compression manager (as vistrel decode draws
// them) and each analysed against the frame before it as the H.264 encoder's precompressor does
// (the coarse 16x16 motion analysis of list 0, lambda 0): one line per frame with its SADs, the
// spread of its list-0 vectors and its macroblocks by coarse mode; --mb a line per macroblock.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/bundle.h"
#include "bundle/motion_analysis.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/movie_frames.h"
#include "tools/movie_report.h"

namespace {

const ToolSyntax kSyntax{
    "analyse",
    {"FILE [--track ID] [--frames N] [--range R] [--mb] [--json]"},
    "analyse the motion of a movie's video frames, each against the frame before it",
    {{"track", "ID", "the video track, by its track ID (default: the first video track)"},
     {"frames", "N", "the first N frames only (default: all)"},
     {"range", "R", "the search range in whole samples, 1-64 (default 16)"},
     {"mb", nullptr, "a line for every macroblock too: its mode, vectors and SADs"},
     {"json", nullptr, "one JSON document instead of lines"}},
    "Frames are taken in display order. Each line gives the frame's number, the sum of its macroblocks' "
    "chosen SADs (frameSad), their mean (avgMbSad), the spread of its list-0 vectors (vectorSpreadL0) and "
    "its macroblocks by coarse mode (none, l0, l1, bi); the first frame, with nothing before it, is listed "
    "as not analysed. Vectors are in quarter samples; a macroblock line gives its column and row, its "
    "mode, its list-0 vector, and the list-0 prediction's SAD and cost (SAD plus the vector's)."};

const char* const kModeNames[4] = {"none", "l0", "l1", "bi"};

int fail(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "vistrel analyse: %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

nlohmann::json FrameJson(size_t index, const VistrelMotionFrame& f, const std::vector<VistrelMotionMacroblock>* mbs) {
    nlohmann::json j;
    j["frame"] = index;
    j["analysed"] = f.analysed;
    if (!f.analysed) return j;
    j["frameSad"] = f.frameSad;
    j["avgMbSad"] = f.avgMbSad;
    j["vectorSpreadL0"] = f.vectorSpreadL0;
    for (int m = 0; m < 4; ++m)
        j["modes"][kModeNames[m]] = f.modes[m];
    if (mbs == nullptr) return j;
    nlohmann::json list = nlohmann::json::array();
    for (size_t k = 0; k < mbs->size(); ++k) {
        const VistrelMotionMacroblock& mb = (*mbs)[k];
        nlohmann::json e;
        e["x"] = k % f.mbWidth;
        e["y"] = k / f.mbWidth;
        e["mode"] = kModeNames[mb.mode & 3];
        if (mb.mode == kVistrelMotionL0 || mb.mode == kVistrelMotionBi) {
            e["mvL0"] = {mb.mvL0[0], mb.mvL0[1]};
            e["sadL0"] = mb.sadL0;
            e["costL0"] = mb.costL0;
        }
        list.push_back(std::move(e));
    }
    j["macroblocks"] = std::move(list);
    return j;
}

void PrintFrameLine(size_t index, const VistrelMotionFrame& f) {
    if (!f.analysed) {
        std::printf("frame %zu: not analysed (the first)\n", index);
        return;
    }
    std::printf("frame %zu: frameSad %u avgMbSad %u vectorSpreadL0 %u none %u l0 %u l1 %u bi %u\n", index,
                f.frameSad, f.avgMbSad, f.vectorSpreadL0, f.modes[0], f.modes[1], f.modes[2], f.modes[3]);
}

void PrintMbLines(const VistrelMotionFrame& f, const std::vector<VistrelMotionMacroblock>& mbs) {
    for (size_t k = 0; k < mbs.size(); ++k) {
        const VistrelMotionMacroblock& mb = mbs[k];
        const size_t x = k % f.mbWidth, y = k / f.mbWidth;
        if (mb.mode == kVistrelMotionL0 || mb.mode == kVistrelMotionBi)
            std::printf("  mb %zu,%zu: %s mvL0 %d,%d sadL0 %u costL0 %u\n", x, y, kModeNames[mb.mode & 3], mb.mvL0[0],
                        mb.mvL0[1], mb.sadL0, mb.costL0);
        else
            std::printf("  mb %zu,%zu: %s\n", x, y, kModeNames[mb.mode & 3]);
    }
}

int runAnalyse(ToolArgs& args) {
    if (args.Operands().size() != 1)
        return ToolUsageError(kSyntax, args.Operands().empty() ? "no FILE given" : "one FILE at a time");
    long long track = 0, frames = 0, range = 16;
    if (!args.Integer("track", 1, 0x7FFFFFFF, 0, &track) || !args.Integer("frames", 1, 0x7FFFFFFF, 0, &frames) ||
        !args.Integer("range", 1, 64, 16, &range))
        return ToolUsageError(kSyntax, args.Error());
    const bool perMb = args.Has("mb"), json = args.Has("json");
    const std::string path = args.Operands()[0];
    if (VYStatus err = VistrelInitialize()) return fail(path, "cannot start the host: " + StatusText(err));
    Movie movie = ToolOpenMovie("analyse", path);
    if (!movie) return 1;
    struct Closer {
        Movie m;
        ~Closer() { DisposeMovie(m); }
    } closer{movie};
    MovieFrameSource source;
    MovieFrameSource::Options so;
    so.track = static_cast<SInt32>(track);
    so.format = FourCC("2vuy");
    std::string why;
    if (source.Open(movie, so, &why) != kErrNone) return fail(path, why);
    VistrelMotionAnalyser* analyser = nullptr;
    if (VYStatus err = VistrelMotionAnalyserNew(source.Width(), source.Height(), static_cast<UInt32>(range), &analyser))
        return fail(path, ToolTrackText(source.TrackID()) + ": cannot analyse frames of " +
                              std::to_string(source.Width()) + "x" + std::to_string(source.Height()) + ": " +
                              StatusText(err));
    struct AnalyserCloser {
        VistrelMotionAnalyser* a;
        ~AnalyserCloser() { VistrelMotionAnalyserDispose(a); }
    } analyserCloser{analyser};

    const size_t last = frames > 0 && static_cast<size_t>(frames) < source.FrameCount() ? static_cast<size_t>(frames)
                                                                                         : source.FrameCount();
    const size_t rowBytes = ToolPackedFrameBytes(FourCC("2vuy"), source.Width(), 1);
    size_t count = 0;
    std::vector<VistrelMotionMacroblock> mbs;
    if (json) std::printf("{\"file\": %s, \"track\": %d, \"range\": %lld, \"frames\": [", nlohmann::json(path).dump().c_str(),
                          static_cast<int>(source.TrackID()), range);
    VYStatus err = kErrNone;
    if (last > 0)
        err = source.Run(
            1, last,
            [&](const ToolFrame& f, bool*) -> VYStatus {
                VistrelMotionFrame report;
                if (VYStatus e = VistrelMotionAnalyseFrame(analyser, f.pixels, rowBytes, &report, perMb ? &mbs : nullptr))
                    return e;
                ++count;
                if (json) {
                    std::printf("%s\n  %s", count > 1 ? "," : "", FrameJson(f.index, report, perMb ? &mbs : nullptr).dump().c_str());
                } else {
                    PrintFrameLine(f.index, report);
                    if (perMb && report.analysed) PrintMbLines(report, mbs);
                }
                return kErrNone;
            },
            &why);
    if (json) std::printf("\n]}\n");
    if (err != kErrNone)
        return fail(path, ToolTrackText(source.TrackID()) + ": " + (why.empty() ? StatusText(err) : why));
    if (VYStatus shortfall = source.RunShortfall(count, &why)) return fail(path, why.empty() ? StatusText(shortfall) : why);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vistrel analyse: cannot write the listing: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

const ToolCommandRegistrar reg({&kSyntax, runAnalyse});

}  // namespace
