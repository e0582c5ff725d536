// vistrel h264enc: the first video track's frames drawn into '2vuy' (as vistrel decode draws
// them) and coded by the library's H.264 encoder through its interface with the encoder's option
// strings, flushed, and written as one raw stream with the parameter sets first.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/h264_encode.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/movie_frames.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"

namespace {

// Draws a movie's frames one by one, codes each as it arrives and gathers the results in memory.
// runH264Enc opens the movie, the frame source and the encoder in that order, since the encoder
// needs the source's picture size and rate; the source then calls back for each frame, and the
// callback feeds the encoder. Once the frames are done, empty calls draw out the pictures the
// encoder still holds. Files are written only after that, so an error during coding leaves the
// output path untouched.
const ToolSyntax kSyntax{
    "h264enc",
    {"FILE OUT.264 [--track ID] [--frames N] [--options \"OPTION ...\"] [--layout 0|5] [--recon OUT.y4m] "
     "[--source OUT.y4m] [--stats]"},
    "code a movie's video frames with the library's H.264 encoder into a raw stream",
    {
        {"track", "ID", "the video track, by its track ID (default: the first video track)"},
        {"frames", "N", "code the first N frames only (default: every frame)"},
        {"options", "TEXT",
         "the encoder's option strings, as its parser takes them (\"-20 500000 -30 2\"; the picture size "
         "and -00 are not given)"},
        {"layout", "L", "0 (start codes, the default) or 5 (4-byte big-endian lengths before each unit)"},
        {"recon", "OUT", "also write the encoder's reconstruction of each picture, in display order, as a y4m file"},
        {"source", "OUT", "also write the 4:2:0 pictures the encoder codes as a y4m file"},
        {"stats", nullptr,
         "print one line for each coded picture: coding order, display index, slice type, IDR and reference "
         "flags, QP, bits, masking strength, scene measure, CPB slack and PSNR (dB)"},
    },
    "The frames are drawn in display order and pushed with their display index and duration; the stream "
    "holds the sequence and picture parameter sets, then each access unit in coding order. OUT.264 "
    "must not be FILE. An encoder refusal names the status; exit 1 on any failure."};

// The path named is the movie's, whichever step failed; the result 1 is the command's exit status.
int fail(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "vistrel h264enc: %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

// Splits at white space only, with no quoting, so "-20 500000 -30 2" gives four strings and an
// empty text gives none.
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

int runH264Enc(ToolArgs& args) {
    const std::vector<std::string>& ops = args.Operands();
    if (ops.size() != 2) return ToolUsageError(kSyntax, "a movie and an output file are needed");
    const std::string& path = ops[0];
    const std::string& outPath = ops[1];
    if (outPath == path) return ToolUsageError(kSyntax, "the output would replace the input");
    long long track = 0, frames = 0, layout = 0;
    // The default 0 lies below the allowed range of track and frames, so 0 can only mean "not
    // given". For layout the range test lets 1 to 4 through, and the next check turns them away.
    if (!args.Integer("track", 1, 0x7FFFFFFF, 0, &track) || !args.Integer("frames", 1, 100000000, 0, &frames) ||
        !args.Integer("layout", 0, 5, 0, &layout))
        return ToolUsageError(kSyntax, args.Error());
    if (layout != 0 && layout != 5) return ToolUsageError(kSyntax, "layout is 0 or 5, not " + std::to_string(layout));
    if (VistrelInitialize() != kErrNone) return fail(path, "the component bundle could not start");
    Movie movie = ToolOpenMovie("h264enc", path);
    if (!movie) return 1;
    MovieFrameSource source;
    MovieFrameSource::Options so;
    so.track = static_cast<SInt32>(track);
    // This format packs a pixel into two bytes, which is why rows are passed on as 2 * width bytes
    // below.
    so.format = FourCC("2vuy");
    std::string why;
    // From here until the frames have run, each early return has to dispose of the movie itself.
    if (source.Open(movie, so, &why) != kErrNone) {
        DisposeMovie(movie);
        return fail(path, why + "; " + outPath + " is not written");
    }
    const int width = source.Width(), height = source.Height();
    const size_t count = frames > 0 ? std::min<size_t>(static_cast<size_t>(frames), source.FrameCount())
                                    : source.FrameCount();
    // The picture rate from the first frame's duration.
    const double scale = source.MediaScale() > 0 ? source.MediaScale() : 600;
    // Frames are numbered from 1. With a media scale of 600 and a first duration of 20 the rate is
    // 30 pictures a second; with no frame, or a duration of 0, it falls back to 25.
    const SInt64 first = count > 0 ? source.FrameDuration(1) : 0;
    const double rate = first > 0 ? scale / static_cast<double>(first) : 25.0;
    VistrelH264Encoder encoder;
    const bool wantRecon = args.Has("recon");
    // The controllers pay back what the stream owes over the pictures still to come: they are told
    // how many there are unless the options say (-70).
    std::vector<std::string> options = Tokens(args.Value("options"));
    // The count is appended only when "-70" is not already among the strings, so a value given by
    // the user stands. With --frames 50 on a longer movie the encoder is told 50, not the movie's
    // length.
    if (count > 0 && std::find(options.begin(), options.end(), "-70") == options.end()) {
        options.push_back("-70");
        options.push_back(std::to_string(count));
    }
    if (encoder.Open(width, height, rate, options, static_cast<int>(layout), args.Has("stats"),
                     wantRecon, &why) != kErrNone) {
        DisposeMovie(movie);
        return fail(path, why + "; " + outPath + " is not written");
    }
    // The parameter sets have to open the stream, and the later Encode calls append to this same
    // vector.
    std::vector<uint8_t> stream = encoder.Header();
    std::vector<std::string> lines;
    std::vector<uint8_t> y4m;
    const bool wantSource = args.Has("source");
    // One header serves both y4m files. The rate is written as a fraction of scale to first
    // duration, F600:20 for 30 pictures a second, which avoids rounding; the other fields declare
    // progressive frames, square pixels and 4:2:0 chroma.
    const std::string y4mHead = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
                                std::to_string(static_cast<long long>(scale)) + ":" +
                                std::to_string(static_cast<long long>(first > 0 ? first : 1)) + " Ip A1:1 C420jpeg\n";
    if (wantSource) y4m.assign(y4mHead.begin(), y4mHead.end());
    // The reconstructions come in coding order; they are written in display order.
    std::vector<std::vector<uint8_t>> recon;
    // Files a reconstruction under its display index and grows the list when needed. If pictures
    // come with display indexes 0, 3, 1, 2, the second call leaves slots 1 and 2 empty until their
    // turn; a slot still empty at the end marks a missing picture.
    auto takeRecon = [&]() {
        std::vector<uint8_t> planes;
        uint32_t display = 0;
        if (!wantRecon || !encoder.Reconstruction(&planes, &display)) return;
        if (display >= recon.size()) recon.resize(display + 1);
        recon[display] = std::move(planes);
    };
    bool pending = false;
    VYStatus err = kErrNone;
    uint32_t index = 0;
    if (count > 0) {
        err = source.Run(
            1, count,
            [&](const ToolFrame& f, bool*) {
                if (wantSource) {
                    std::vector<uint8_t> planes;
                    // The planes come from the encoder class's own conversion and are given its
                    // field coding setting, so they depend on the encoder having been opened
                    // first.
                    VistrelH264Encoder::SourcePlanes(f.pixels, 2 * width, width, height, &planes, encoder.FieldCoding());
                    static const char kFrame[] = "FRAME\n";
                    // The count 6 leaves out the string's closing null, which does not belong in
                    // the file.
                    y4m.insert(y4m.end(), kFrame, kFrame + 6);
                    y4m.insert(y4m.end(), planes.begin(), planes.end());
                }
                // A duration of zero or less is raised to 1, so each picture gets a positive
                // length.
                const uint32_t duration = static_cast<uint32_t>(f.duration > 0 ? f.duration : 1);
                // The display index counts from 0, although the source numbers frames from 1. It
                // also tells the code after the run whether any frame arrived at all.
                const VYStatus e = encoder.Encode(f.pixels, 2 * width, index++, duration,
                                                  static_cast<uint32_t>(scale), &stream, &lines, &pending, &why);
                if (e == kErrNone) takeRecon();
                return e;
            },
            &why);
    }
    DisposeMovie(movie);
    // A failure may come back without an explanation in why, in which case the status text stands
    // in for it.
    if (err != kErrNone) return fail(path, (why.empty() ? StatusText(err) : why) + "; " + outPath + " is not written");
    if (index == 0) return fail(path, "no frame was drawn; " + outPath + " is not written");
    // A null picture asks the encoder for what it still holds, and pending says whether to ask
    // again. The guard limits this to 1024 calls, so an encoder that keeps reporting pending
    // pictures cannot hang the command.
    for (int guard = 0; pending && guard < 1024; ++guard) {
        if (encoder.Encode(nullptr, 0, 0, 0, 0, &stream, &lines, &pending, &why) != kErrNone)
            return fail(path, why + "; " + outPath + " is not written");
        // Flushed pictures have reconstructions too, and one is taken after each call, as in the
        // callback.
        takeRecon();
    }
    int status = ToolWriteOutputFile("h264enc", outPath, stream.data(), stream.size());
    // Each file is written only if the one before it succeeded, and the first failing status
    // becomes the command's result.
    if (status == 0 && wantSource) status = ToolWriteOutputFile("h264enc", args.Value("source"), y4m.data(), y4m.size());
    if (status == 0 && wantRecon) {
        std::vector<uint8_t> out(y4mHead.begin(), y4mHead.end());
        for (const std::vector<uint8_t>& planes : recon) {
            // By now the stream, and the source file if asked for, have been written; only the
            // reconstruction file is given up.
            if (planes.empty()) return fail(path, "a picture's reconstruction was not kept; the --recon file is not written");
            static const char kFrame[] = "FRAME\n";
            out.insert(out.end(), kFrame, kFrame + 6);
            out.insert(out.end(), planes.begin(), planes.end());
        }
        status = ToolWriteOutputFile("h264enc", args.Value("recon"), out.data(), out.size());
    }
    if (status != 0) return status;
    // The statistics come last, so they are printed only when the requested files were all
    // written.
    if (args.Has("stats"))
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return 0;
}

const ToolCommandRegistrar kRegistrar({&kSyntax, runH264Enc});

}  // namespace
