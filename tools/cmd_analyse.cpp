// vistrel analyse FILE [--track ID] [--frames N] [--range R] [--qp Q] [--decode-model] [--mb] [--json]: the first
// video track's frames drawn as '2vuy' through the image compression manager (as vistrel decode
// draws them) and each analysed against the frame before it as the H.264 encoder's precompressor
// does (the coarse 16x16 motion analysis of list 0, lambda 0): one line per frame with its SADs,
// the spread of its list-0 vectors and its macroblocks by coarse mode, then the picture analyses
// (texture statistics, masking strength and motion hint over 3 older and 3 newer frames, the
// share of flat macroblocks, the correlation with the frame before, the macroblock classes at
// the QP); --decode-model the decode-time estimate of each picture of an H.264 track as the
// library's decoder decodes it; --mb a line per macroblock. A frame is listed once its newer
// frames are analysed.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/bundle.h"
#include "bundle/motion_analysis.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/movie_frames.h"
#include "tools/movie_report.h"

namespace {

// Runs one pass over a movie's video track: runAnalyse opens the movie, a frame source draws each
// frame, the analyser fills a Pending, and a sliding window holds it back until its neighbours are
// known. Listing a frame then completes its masking figures and hands it to the JSON or the text
// writer. The optional decode-time pass reads every sample beforehand, and its results are matched
// to frames by display position. Frames must reach the analyser one by one in order, since it is
// given just the current picture and keeps what it compares with.
const ToolSyntax kSyntax{
    "analyse",
    {"FILE [--track ID] [--frames N] [--range R] [--qp Q] [--decode-model] [--mb] [--json]"},
    "analyse a movie's video frames as the H.264 precompressor does: motion against the frame before, texture, flatness, classes",
    {{"track", "ID", "the video track, by its track ID (default: the first video track)"},
     {"frames", "N", "the first N frames only (default: all)"},
     {"range", "R", "the search range in whole samples, 1-64 (default 16)"},
     {"qp", "Q", "the QP of the macroblock classes and the flat test, 0-51 (default 26)"},
     {"decode-model", nullptr, "each picture's decode-time estimate as the H.264 decoder decodes it (H.264 tracks only)"},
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
    "its luma with the frame before (- for the first) and its macroblocks by class at the QP. With "
    "--decode-model the line ends with the picture's decode-time estimate in microseconds (decodeTimeUs) "
    "from the statistics the H.264 library's decoder gathers as it decodes the track's samples."};

constexpr int kWindowOlder = 3, kWindowNewer = 3;
// In the order of the report's classes array: entry k labels classes[k] in both the text and the
// JSON, so the two orders must change together.
const char* const kClassNames[7] = {"flat", "horizontal", "vertical", "other", "ordinary", "highVariance", "textured"};

// A frame waiting for its newer frames.
struct Pending {
    // Counted from 1, as the frame source numbers frames.
    size_t index = 0;
    VistrelMotionFrame report;
    // Filled only with --mb, and emptied once the frame is listed.
    std::vector<VistrelMotionMacroblock> mbs;
    // Both stay 0 until the frame is listed, because they depend on frames that come after it.
    UInt16 maskingStrength = 0, motionHint = 0;
    // Kept apart from the value, as 0 is a possible estimate and cannot also mean that there is
    // none.
    bool haveDecodeTime = false;
    UInt32 decodeTimeUs = 0;
};

// The decode-time estimates of the track's pictures in display order, from the library's decoder
// run over its samples in decode order. *why says what failed.
VYStatus DecodeTimes(Movie movie, SInt32 trackID, std::vector<UInt32>* times, std::string* why) {
    // 64 MiB, or 67,108,864 bytes; a sample that claims more is refused before memory is taken for
    // it.
    constexpr SInt64 kMaxSampleBytes = 64 << 20;
    Media media = GetTrackMedia(GetMovieTrack(movie, trackID));
    if (!media) {
        *why = "no media";
        return kErrInvalidTrack;
    }
    Handle d = NewHandle(0);
    // Only the track's first sample description is looked at, so its 'avcC' configures the decoder
    // for every sample.
    GetMediaSampleDescription(media, 1, d);
    ImageDescriptionFields fields{};
    Handle avcC = nullptr;
    // An empty handle means no description was delivered, so it is not parsed. This case, a type
    // other than 'avc1' and a missing 'avcC' all end in the same message below.
    VYStatus err = GetHandleSize(d) > 0 ? GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(d), &fields)
                                        : kErrInvalidTrack;
    if (err == kErrNone && fields.cType == FourCC("avc1"))
        err = GetImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(d), &avcC, FourCC("avcC"), 1);
    else if (err == kErrNone)
        err = kErrInvalidTrack;
    // Released before the status is tested, so the failing and the succeeding path both free it.
    DisposeHandle(d);
    if (err != kErrNone) {
        *why = "--decode-model takes H.264 tracks only";
        return err;
    }
    VistrelH264DecodeModel* model = nullptr;
    // The call below is given a raw pointer into the handle's block, which must not move
    // meanwhile. The handle is disposed right after, so the model cannot rely on those bytes
    // later.
    HLock(avcC);
    err = VistrelH264DecodeModelNew(reinterpret_cast<const uint8_t*>(*avcC), static_cast<size_t>(GetHandleSize(avcC)),
                                    &model);
    DisposeHandle(avcC);
    if (err != kErrNone) {
        *why = "cannot start the decoder from the track's 'avcC': " + StatusText(err);
        return err;
    }
    // Set up only once the model exists; from here on every return disposes it, including those
    // inside the loop.
    struct Closer {
        VistrelH264DecodeModel* m;
        ~Closer() { VistrelH264DecodeModelDispose(m); }
    } closer{model};
    std::vector<std::pair<TimeValue64, UInt32>> byDisplay;
    std::vector<uint8_t> bytes;
    const SInt32 count = GetMediaSampleCount(media);
    // n is wider than count, so the loop also ends when count is the largest SInt32, where a
    // 32-bit n would overflow on its last step.
    for (SInt64 n = 1; n <= count; ++n) {
        TimeValue64 time = 0, offset = 0;
        SInt64 size = 0;
        if ((err = SampleNumToMediaDecodeTime(media, n, &time, nullptr)) != kErrNone) break;
        // The sample's size first, then its bytes.
        if ((err = GetMediaSample2(media, nullptr, 0, &size, time, nullptr, nullptr, &offset, nullptr, nullptr, 1,
                                   nullptr, nullptr)) != kErrNone)
            break;
        // Tested before the cast below, which would turn a negative size into a huge one. One bad
        // size ends the whole pass, unlike a picture the decoder refuses.
        if (size <= 0 || size > kMaxSampleBytes) {
            *why = "sample " + std::to_string(n) + ": " + std::to_string(size) + " bytes";
            return kErrCodecBadData;
        }
        bytes.resize(static_cast<size_t>(size));
        if ((err = GetMediaSample2(media, bytes.data(), size, &size, time, nullptr, nullptr, &offset, nullptr, nullptr,
                                   1, nullptr, nullptr)) != kErrNone)
            break;
        // Fresh for each sample, so the estimate of the picture before cannot carry over to one
        // that sets none.
        UInt32 us = 0;
        UInt8 type = 0;
        // A picture the decoder refuses keeps an estimate of 0; the decoder goes on with the next.
        VistrelH264DecodeModelPush(model, bytes.data(), bytes.size(), &us, &type);
        // Decode time plus display offset is the display time. With samples decoded at 0, 1, 2 and
        // offsets 1, 2, 0 the keys are 1, 3, 2, so the third sample is shown second.
        byDisplay.emplace_back(time + offset, us);
    }
    if (err != kErrNone) {
        *why = "cannot read the track's samples: " + StatusText(err);
        return err;
    }
    // Stable, so samples with equal display times keep their decode order.
    std::stable_sort(byDisplay.begin(), byDisplay.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    times->clear();
    for (const auto& e : byDisplay)
        times->push_back(e.second);
    return kErrNone;
}

// Indexed both by a macroblock's mode and by the position in the report's modes array.
const char* const kModeNames[4] = {"none", "l0", "l1", "bi"};

// Returns the exit status 1, so that a caller can report and leave in one statement.
int fail(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "vistrel analyse: %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

// Adds the figures that every frame has, the first one included; FrameJson adds the motion figures
// after it.
void PictureJson(const Pending& p, nlohmann::json& j) {
    const VistrelMotionFrame& f = p.report;
    j["averageTexture"] = f.averageTexture;
    j["frameActivity"] = f.frameActivity;
    j["spatialComplexity"] = f.spatialComplexity;
    j["maskingStrength"] = p.maskingStrength;
    j["motionHint"] = p.motionHint;
    j["flatMacroblocks"] = f.flatMacroblocks;
    // 30 flat macroblocks in a picture of 20 x 15 give 30 / 300 = 0.1; a report without
    // macroblocks gives 0 instead of dividing by zero.
    j["flatShare"] = f.mbWidth * f.mbHeight > 0 ? static_cast<double>(f.flatMacroblocks) / (f.mbWidth * f.mbHeight) : 0.0;
    // The key is present for every frame, as null where the text prints "-"; decodeTimeUs is left
    // out altogether when there is no estimate.
    j["correlation"] = f.haveCorrelation ? nlohmann::json(f.correlation) : nlohmann::json(nullptr);
    if (p.haveDecodeTime) j["decodeTimeUs"] = p.decodeTimeUs;
    for (int k = 0; k < 7; ++k)
        j["classes"][kClassNames[k]] = f.classes[k];
}

// A null mbs leaves out the macroblock list. A frame that was not analysed ends after its picture
// figures, with no motion keys.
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
        // The macroblocks are stored row by row: with 20 to a row, number 43 is column 3 of row 2.
        e["x"] = k % f.mbWidth;
        e["y"] = k / f.mbWidth;
        // The mask keeps the index within the four names whatever the mode holds.
        e["mode"] = kModeNames[mb.mode & 3];
        // The list-0 figures are written only for modes that use list 0; "none" and "l1"
        // macroblocks get position and mode alone.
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

// Builds one line from several printf calls; the newline comes only at the end, so whatever is
// added must go before it. A semicolon parts the motion figures from the picture analyses.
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
    if (p.haveDecodeTime) std::printf(" decodeTimeUs %u", p.decodeTimeUs);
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
    // For track and frames 0 means "not given"; the lower bound of 1 keeps it from being typed.
    long long track = 0, frames = 0, range = 16, qp = 26;
    if (!args.Integer("track", 1, 0x7FFFFFFF, 0, &track) || !args.Integer("frames", 1, 0x7FFFFFFF, 0, &frames) ||
        !args.Integer("range", 1, 64, 16, &range) || !args.Integer("qp", 0, 51, 26, &qp))
        return ToolUsageError(kSyntax, args.Error());
    const bool perMb = args.Has("mb"), json = args.Has("json"), decodeModel = args.Has("decode-model");
    const std::string path = args.Operands()[0];
    if (VYStatus err = VistrelInitialize()) return fail(path, "cannot start the host: " + StatusText(err));
    Movie movie = ToolOpenMovie("analyse", path);
    if (!movie) return 1;
    // Declared before the frame source and the analyser, so it is destroyed after them and the
    // movie outlives the source that reads from it.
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
    std::vector<UInt32> decodeTimes;
    // Done before anything is printed, so a track that cannot be modelled leaves standard output
    // empty. The source's own track ID is passed, which is also right when no --track was given.
    if (decodeModel) {
        if (VYStatus e = DecodeTimes(movie, source.TrackID(), &decodeTimes, &why))
            return fail(path, ToolTrackText(source.TrackID()) + ": " + (why.empty() ? StatusText(e) : why));
    }

    // Of 12 frames, --frames 5 takes 5, while --frames 50 or no option takes all 12.
    const size_t last = frames > 0 && static_cast<size_t>(frames) < source.FrameCount() ? static_cast<size_t>(frames)
                                                                                         : source.FrameCount();
    // The packed size of a frame one row high is the distance between rows.
    const size_t rowBytes = ToolPackedFrameBytes(FourCC("2vuy"), source.Width(), 1);
    size_t count = 0, printed = 0;
    // The document is written piece by piece as frames are listed, so it is never held whole;
    // dump() quotes and escapes the path.
    if (json) std::printf("{\"file\": %s, \"track\": %d, \"range\": %lld, \"qp\": %lld, \"frames\": [",
                          nlohmann::json(path).dump().c_str(), static_cast<int>(source.TrackID()), range, qp);
    // The frames not yet listed, with up to kWindowOlder listed ones before them for the window.
    std::deque<Pending> window;
    // The position in the window of the next frame to list, and so also the number of older frames
    // before it, at most 3.
    size_t listedInWindow = 0;
    // Lists window[listedInWindow]. The caller passes how many frames follow it, and the window
    // must hold exactly the older ones, this one and those. After a movie of two frames, the
    // closing loop lists frame 1 with one newer, then frame 2 with one older and none newer.
    auto listOne = [&](size_t newer) {
        Pending& p = window[listedInWindow];
        std::vector<UInt16> measures;
        for (const Pending& w : window)
            measures.push_back(w.report.motionMeasure);
        // The measures run from oldest to newest, and the two counts tell which of them belongs to
        // this frame.
        VistrelMaskingStrength(p.report.spatialComplexity, measures.data(), static_cast<UInt32>(listedInWindow),
                               static_cast<UInt32>(newer), &p.maskingStrength, &p.motionHint);
        ++printed;
        if (json) {
            std::printf("%s\n  %s", printed > 1 ? "," : "", FrameJson(p, perMb ? &p.mbs : nullptr).dump().c_str());
        } else {
            PrintFrameLine(p);
            if (perMb && p.report.analysed) PrintMbLines(p.report, p.mbs);
        }
        // A listed frame stays only for its motion measure, so its macroblocks are let go; clear()
        // alone would keep their memory.
        p.mbs.clear();
        p.mbs.shrink_to_fit();
        // Either way the position moves on by one frame: the index grows until 3 older frames are
        // held, after which dropping the oldest shifts the next frame into the same place.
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
                // Frame 1 takes decodeTimes[0]; a frame past the last estimate is listed without
                // one.
                if (decodeModel && f.index >= 1 && f.index <= decodeTimes.size()) {
                    p.haveDecodeTime = true;
                    p.decodeTimeUs = decodeTimes[f.index - 1];
                }
                if (VYStatus e = VistrelMotionAnalyseFrame(analyser, f.pixels, rowBytes, &p.report, perMb ? &p.mbs : nullptr))
                    return e;
                ++count;
                window.push_back(std::move(p));
                // Frame 4 is the first to leave more than 3 unlisted, so it releases frame 1 with
                // no older frames; frame 7 releases frame 4 with 3 on either side, and frame 1 is
                // dropped.
                if (window.size() - listedInWindow > static_cast<size_t>(kWindowNewer)) listOne(kWindowNewer);
                return kErrNone;
            },
            &why);
    // The last frames, with what newer frames there are.
    while (err == kErrNone && listedInWindow < window.size())
        listOne(window.size() - listedInWindow - 1);
    // Closed before the error is looked at, so the document is complete JSON even when the run
    // stopped early; the exit status then tells of the failure.
    if (json) std::printf("\n]}\n");
    if (err != kErrNone)
        return fail(path, ToolTrackText(source.TrackID()) + ": " + (why.empty() ? StatusText(err) : why));
    // count is the number of frames analysed, so a run that ended without an error can still exit
    // 1 here, after its listing is out.
    if (VYStatus shortfall = source.RunShortfall(count, &why)) return fail(path, why.empty() ? StatusText(shortfall) : why);
    // printf buffers its output, so a full disk may show only at this flush; unchecked, a cut
    // listing would exit 0.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vistrel analyse: cannot write the listing: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// Its constructor runs during static initialisation and adds the command; kSyntax stands above it
// in the same file and so is built first.
const ToolCommandRegistrar reg({&kSyntax, runAnalyse});

}  // namespace
