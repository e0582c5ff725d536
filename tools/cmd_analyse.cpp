// vistrel analyse FILE [--track ID] [--frames N] [--range R] [--qp Q] [--mb] [--json]: the first
// video track's frames drawn as '2vuy' through the image compression manager (as vistrel decode
// draws them) and each analysed against the frame before it as the H.264 encoder's precompressor
// does (the coarse 16x16 motion analysis of list 0, lambda 0): one line per frame with its SADs,
// the spread of its list-0 vectors and its macroblocks by coarse mode, then the picture analyses
// (texture statistics, masking strength and motion hint over 3 older and 3 newer frames, the
// share of flat macroblocks, the correlation with the frame before, the macroblock classes at
// the QP); --mb a line per macroblock. A frame is listed once its newer frames are analysed.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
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
    {"FILE [--track ID] [--frames N] [--range R] [--qp Q] [--mb] [--json]"},
    "analyse the motion of a movie's video frames, each against the frame before it",
    {{"track", "ID", "the video track, by its track ID (default: the first video track)"},
     {"frames", "N", "the first N frames only (default: all)"},
     {"range", "R", "the search range in whole samples, 1-64 (default 16)"},
     {"qp", "Q", "the QP of the macroblock classes and the flat test, 0-51 (default 26)"},
     {"mb", nullptr, "a line for every macroblock too: its mode, vectors and SADs"},
     {"json", nullptr, "one JSON document instead of lines"}},
    "Frames are taken in display order. Each line gives the frame's number, the sum of its macroblocks' "
    "chosen SADs (frameSad), their mean (avgMbSad), the spread of its list-0 vectors (vectorSpreadL0) and "
    "its macroblocks by coarse mode (none, l0, l1, bi); the first frame, with nothing before it, is listed "
    "as not analysed. Vectors are in quarter samples; a macroblock line gives its column and row, its "
    "mode, its list-0 vector, and the list-0 prediction's SAD and cost (SAD plus the vector's). After the "
    "motion figures each frame line gives the picture analyses: the average texture, frame activity and "
    "spatial complexity of its luma, the masking strength and motion hint over a window of 3 older and 3 "
    "newer frames (the motion measure of a frame is its avgMbSad, 0 for the first), the share of flat "
    "macroblocks as the fast mode decision tests them at the QP (none outside 16-29), the correlation of "
    "its luma with the frame before (- for the first) and its macroblocks by class at the QP."};

constexpr int kWindowOlder = 3, kWindowNewer = 3;
const char* const kClassNames[7] = {"flat", "horizontal", "vertical", "other", "ordinary", "highVariance", "textured"};

// A frame waiting for its newer frames.
struct Pending {
    size_t index = 0;
    VistrelMotionFrame report;
    std::vector<VistrelMotionMacroblock> mbs;
    UInt16 maskingStrength = 0, motionHint = 0;
};

const char* const kModeNames[4] = {"none", "l0", "l1", "bi"};

int fail(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "vistrel analyse: %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

void PictureJson(const Pending& p, nlohmann::json& j) {
    const VistrelMotionFrame& f = p.report;
    j["averageTexture"] = f.averageTexture;
    j["frameActivity"] = f.frameActivity;
    j["spatialComplexity"] = f.spatialComplexity;
    j["maskingStrength"] = p.maskingStrength;
    j["motionHint"] = p.motionHint;
    j["flatMacroblocks"] = f.flatMacroblocks;
    j["flatShare"] = f.mbWidth * f.mbHeight > 0 ? static_cast<double>(f.flatMacroblocks) / (f.mbWidth * f.mbHeight) : 0.0;
    j["correlation"] = f.haveCorrelation ? nlohmann::json(f.correlation) : nlohmann::json(nullptr);
    for (int k = 0; k < 7; ++k)
        j["classes"][kClassNames[k]] = f.classes[k];
}

nlohmann::json FrameJson(const Pending& p, const std::vector<VistrelMotionMacroblock>* mbs) {
    const VistrelMotionFrame& f = p.report;
    nlohmann::json j;
    j["frame"] = p.index;
    j["analysed"] = f.analysed;
    PictureJson(p, j);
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

void PrintFrameLine(const Pending& p) {
    const VistrelMotionFrame& f = p.report;
    if (!f.analysed)
        std::printf("frame %zu: not analysed (the first);", p.index);
    else
        std::printf("frame %zu: frameSad %u avgMbSad %u vectorSpreadL0 %u none %u l0 %u l1 %u bi %u;", p.index,
                    f.frameSad, f.avgMbSad, f.vectorSpreadL0, f.modes[0], f.modes[1], f.modes[2], f.modes[3]);
    const unsigned mbs = f.mbWidth * f.mbHeight;
    std::printf(" averageTexture %u frameActivity %u spatialComplexity %u maskingStrength %u motionHint %u flatShare "
                "%.3f",
                f.averageTexture, f.frameActivity, f.spatialComplexity, p.maskingStrength, p.motionHint,
                mbs > 0 ? static_cast<double>(f.flatMacroblocks) / mbs : 0.0);
    if (f.haveCorrelation)
        std::printf(" correlation %.6f", f.correlation);
    else
        std::printf(" correlation -");
    std::printf(" classes");
    for (int k = 0; k < 7; ++k)
        std::printf(" %s %u", kClassNames[k], f.classes[k]);
    std::printf("\n");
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
    long long track = 0, frames = 0, range = 16, qp = 26;
    if (!args.Integer("track", 1, 0x7FFFFFFF, 0, &track) || !args.Integer("frames", 1, 0x7FFFFFFF, 0, &frames) ||
        !args.Integer("range", 1, 64, 16, &range) || !args.Integer("qp", 0, 51, 26, &qp))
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
    VistrelMotionAnalyserSetQp(analyser, static_cast<UInt32>(qp));

    const size_t last = frames > 0 && static_cast<size_t>(frames) < source.FrameCount() ? static_cast<size_t>(frames)
                                                                                         : source.FrameCount();
    const size_t rowBytes = ToolPackedFrameBytes(FourCC("2vuy"), source.Width(), 1);
    size_t count = 0, printed = 0;
    if (json) std::printf("{\"file\": %s, \"track\": %d, \"range\": %lld, \"qp\": %lld, \"frames\": [",
                          nlohmann::json(path).dump().c_str(), static_cast<int>(source.TrackID()), range, qp);
    // The frames not yet listed, with up to kWindowOlder listed ones before them for the window.
    std::deque<Pending> window;
    size_t listedInWindow = 0;
    auto listOne = [&](size_t newer) {
        Pending& p = window[listedInWindow];
        std::vector<UInt16> measures;
        for (const Pending& w : window)
            measures.push_back(w.report.motionMeasure);
        VistrelMaskingStrength(p.report.spatialComplexity, measures.data(), static_cast<UInt32>(listedInWindow),
                               static_cast<UInt32>(newer), &p.maskingStrength, &p.motionHint);
        ++printed;
        if (json) {
            std::printf("%s\n  %s", printed > 1 ? "," : "", FrameJson(p, perMb ? &p.mbs : nullptr).dump().c_str());
        } else {
            PrintFrameLine(p);
            if (perMb && p.report.analysed) PrintMbLines(p.report, p.mbs);
        }
        p.mbs.clear();
        p.mbs.shrink_to_fit();
        if (listedInWindow < static_cast<size_t>(kWindowOlder))
            ++listedInWindow;
        else
            window.pop_front();
    };
    VYStatus err = kErrNone;
    if (last > 0)
        err = source.Run(
            1, last,
            [&](const ToolFrame& f, bool*) -> VYStatus {
                Pending p;
                p.index = f.index;
                if (VYStatus e = VistrelMotionAnalyseFrame(analyser, f.pixels, rowBytes, &p.report, perMb ? &p.mbs : nullptr))
                    return e;
                ++count;
                window.push_back(std::move(p));
                if (window.size() - listedInWindow > static_cast<size_t>(kWindowNewer)) listOne(kWindowNewer);
                return kErrNone;
            },
            &why);
    // The last frames, with what newer frames there are.
    while (err == kErrNone && listedInWindow < window.size())
        listOne(window.size() - listedInWindow - 1);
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
