// vistrel transcode IN OUT --track ID --to TYPE: the video track's samples rewritten as samples of
// another codec type by the image transcoder the host finds for the two types (Motion-JPEG A and B,
// 'raw ' and 'WRAW'), without decoding them, into a new movie of that one track.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/icm/image_transcode.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/media_samples.h"
#include "tools/movie_report.h"
#include "tools/progress.h"
#include "tools/tool_output.h"
#include "tools/video_movie.h"

namespace {

const ToolSyntax kSyntax{
    "transcode",
    {"IN OUT --track ID --to mjpa|mjpb|WRAW|raw [--progress] [--quiet]"},
    "rewrite a video track's samples as another codec type without decoding them, into a new movie",
    {{"track", "ID", "the video track to transcode"},
     {"to", "TYPE", "the codec type to write: mjpa or mjpb (Motion-JPEG A or B), WRAW or raw (uncompressed RGB)"},
     kToolProgressOption,
     kToolQuietOption}};

int failure(const std::string& path, const std::string& what, VYStatus err) {
    std::fprintf(stderr, "vistrel transcode: %s: %s: %d (%s)\n", path.c_str(), what.c_str(), err, StatusName(err));
    return 1;
}

struct SequenceHolder {
    ImageTranscodeSequence its = nullptr;
    ~SequenceHolder() { ImageTranscodeSequenceEnd(its); }
};

int runTranscode(ToolArgs& args) {
    if (args.Operands().size() != 2) return ToolUsageError(kSyntax, "needs IN and OUT");
    long long trackID = 0;
    std::string to;
    if (!args.Integer("track", 1, INT32_MAX, 0, &trackID) || !args.Choice("to", {"mjpa", "mjpb", "WRAW", "raw"}, "", &to))
        return ToolUsageError(kSyntax, args.Error());
    if (!trackID) return ToolUsageError(kSyntax, "--track is needed");
    if (to.empty()) return ToolUsageError(kSyntax, "--to is needed");
    const OSType destType = to == "raw"    ? FourCC("raw ")
                            : to == "WRAW" ? FourCC("WRAW")
                            : to == "mjpa" ? FourCC("mjpa")
                                           : FourCC("mjpb");
    const std::string& in = args.Operands()[0];
    const std::string& outPath = args.Operands()[1];
    if (VYStatus err = VistrelInitialize()) return failure(in, "cannot start the host", err);
    ToolSetInputs({in});

    Movie movie = ToolOpenMovie("transcode", in);
    if (!movie) return 1;
    struct MovieHolder {
        Movie m;
        ~MovieHolder() { DisposeMovie(m); }
    } holder{movie};
    Track track = nullptr;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n && !track; ++i)
        if (GetTrackID(GetMovieIndTrack(movie, i)) == trackID) track = GetMovieIndTrack(movie, i);
    if (!track) {
        std::fprintf(stderr, "vistrel transcode: %s: no track with ID %lld\n", in.c_str(), trackID);
        return 1;
    }
    Media media = GetTrackMedia(track);
    OSType mediaType = 0;
    if (media) GetMediaHandlerDescription(media, &mediaType, nullptr, nullptr);
    if (mediaType != FourCC("vide")) {
        std::fprintf(stderr, "vistrel transcode: %s: track %lld is not a video track\n", in.c_str(), trackID);
        return 1;
    }
    if (GetMediaSampleDescriptionCount(media) != 1) {
        std::fprintf(stderr, "vistrel transcode: %s: track %lld has %d sample descriptions; one is transcoded\n",
                     in.c_str(), trackID, static_cast<int>(GetMediaSampleDescriptionCount(media)));
        return 1;
    }
    OwnedHandle source(NewHandle(0));
    GetMediaSampleDescription(media, 1, source.get());
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(source.get(), &fields)) return failure(in, "its image description", err);
    SequenceHolder seq;
    ImageDescriptionHandle dst = nullptr;
    if (VYStatus err = ImageTranscodeSequenceBegin(&seq.its, source.get(), destType, &dst, nullptr, 0))
        return failure(in, "no transcoder from '" + FourCCString(fields.cType) + "' to '" + FourCCString(destType) + "'",
                       err);
    OwnedHandle destination(dst);

    ToolOutput out;
    std::string why;
    const ToolOutput::Refusal refusal = out.Open(outPath, {in}, &why);
    if (refusal != ToolOutput::Refusal::kNone) {
        std::fprintf(stderr, "vistrel transcode: %s: %s\n", outPath.c_str(), why.c_str());
        return refusal == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
    }
    if (out.IsStandardOutput() || out.WritePath() == out.Path()) {
        std::fprintf(stderr, "vistrel transcode: %s: a movie is written to a file\n", outPath.c_str());
        return 1;
    }
    out.CloseStream();
    VideoTrackMovie writer;
    if (VYStatus err = writer.Create(out.WritePath(), GetMediaTimeScale(media), fields.width, fields.height)) {
        out.Discard();
        return failure(outPath, "cannot be written", err);
    }
    MediaSampleTable table;
    if (VYStatus err = table.Open(media)) {
        out.Discard();
        return failure(in, "its sample table", err);
    }
    ToolProgress progress(args);
    const double scale = GetMediaTimeScale(media) > 0 ? GetMediaTimeScale(media) : 1;
    long long frames = 0;
    std::vector<uint8_t> buffer;
    VYStatus frameErr = kErrNone;
    MediaSampleWalkStop stop;
    const VYStatus walked = ForEachMediaSample(
        table.Handler(),
        [&](const MediaSampleInfo& s) -> VYStatus {
            if (s.description != 1 || s.size <= 0 || s.size > INT32_MAX || s.duration > INT32_MAX)
                return frameErr = kErrCodecBadData;
            buffer.resize(static_cast<size_t>(s.size));
            const TimeValue64 at = s.decodeTime;
            TimeValue64 first = -1;
            SInt64 read = 0;
            SInt32 count = 0;
            if (VYStatus err = StatusOf(MediaGetSampleB(table.Handler(), &at, &first, nullptr, nullptr, buffer.data(),
                                                     s.size, &read, 1, &count, nullptr, nullptr, nullptr)))
                return frameErr = err;
            if (count != 1 || read != s.size) return frameErr = kErrCodecBadData;
            void* data = nullptr;
            int32_t size = 0;
            if (VYStatus err = ImageTranscodeFrame(seq.its, buffer.data(), static_cast<int32_t>(read), &data, &size))
                return frameErr = err;
            const VYStatus added = writer.Add(data, static_cast<size_t>(size), destination.get(),
                                           static_cast<TimeValue>(s.duration), s.sync);
            ImageTranscodeDisposeFrameData(seq.its, data);
            progress.Update(++frames, static_cast<double>(s.decodeTime + s.duration) / scale);
            return frameErr = added;
        },
        &stop);
    progress.Done();
    VYStatus err = walked;
    std::string where = "sample " + std::to_string(stop.sample);
    if (walked && !frameErr) where = MediaSampleWalkStopText(stop, walked);
    if (!err && frames == 0) {
        err = kErrInvalidTrack;
        where = "no samples";
    }
    if (!err && (err = writer.Finish()) != kErrNone) where = "cannot be written";
    if (!err && !out.Commit(&why)) {
        err = kErrIO;
        where = "cannot be written: " + why;
    }
    if (!err) return 0;
    out.Discard();
    std::fprintf(stderr, "vistrel transcode: %s: track %lld: %s: %d (%s); %s is not written\n", in.c_str(), trackID,
                 where.c_str(), err, StatusName(err), outPath.c_str());
    return 1;
}

const ToolCommandRegistrar reg({&kSyntax, runTranscode});
}  // namespace
