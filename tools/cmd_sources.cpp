// vistrel sources FILE --media vide|soun|text [--track ID] [--start T --duration D] [--hash md5]: what
// the source procedures deliver for the movie (or one track), one line per request: the actual time,
// the duration per sample, the sample count, the size, the sample flags and the description seed
// (and with --hash md5 the MD5 of the bytes), all in the source's time scale, which the first line
// states; with --framemd5, the rendered movie's frames as ffmpeg's framemd5 lines instead; with
// --wav OUT, the sound of the bundle's sound source (the exporter's audioGetData, in the shape asked)
// as a WAVE file. Video and
// sound come from the standard movie exporter's hand-out; text, which the
// exporter does not hand out, from the bundle's text source.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/export_sources.h"
#include "host/audio/audio_capture.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"

namespace {

const ToolSyntax kSyntax{
    "sources",
    {"FILE --media vide|soun|text [--track ID] [--start T --duration D] [--hash md5]",
     "FILE --media vide --framemd5 [--start T --duration D]",
     "FILE --media soun [--track ID] [--start T --duration D] [--rate HZ] [--channels N] [--float] --wav OUT"},
    "list what the export source procedures deliver for a movie's video, sound or text",
    {{"media", "TYPE", "vide (video), soun (sound) or text (the first enabled text track, or --track)"},
     {"track", "ID", "the source is this track alone (its track ID)"},
     {"start", "T", "the source starts T seconds into the movie (0 by default)"},
     {"duration", "D", "the source lasts D seconds (to the movie's end by default)"},
     {"hash", "md5", "add the MD5 of each request's bytes"},
     {"framemd5", nullptr,
      "render the movie and list its frames as ffmpeg -f framemd5 does, in display order (32-bit ARGB from a "
      "world, or the visual context's 2vuy, yuvs or ARGB)"},
     {"wav", "OUT", "write the sound the sound procedures deliver into the WAVE file OUT (- writes the samples alone)"},
     {"rate", "HZ",
      "with --wav: the sound at HZ, 8000-192000 (default: the movie's highest rate; 16-bit sound at most 64000)"},
     {"channels", "N", "with --wav: N channels, 1-8 (default: the movie's most, at most 2; 16-bit sound at most 2)"},
     {"float", nullptr, "with --wav: 32-bit float samples (16-bit integers by default)"}},
    "The first line is \"scale N\"; then one line per request: time,duration,samples,size,flags,seed "
    "(,md5). A failure names the file and the status and exits 1."};

constexpr OSType kVideo = FourCC("vide");

int failure(const std::string& what, VYStatus err) {
    std::fprintf(stderr, "vistrel sources: %s: %d (%s)\n", what.c_str(), err, StatusName(err));
    return 1;
}

bool Seconds(const std::string& text, double* out) {
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && std::isfinite(*out) && *out >= 0 && *out < 2147483647.0;
}

struct Range {
    TimeValue start, duration;  // movie time
};

// Asks the data procedure from the start of the source to its end, each request where the one
// before ended, and hands every answer to `each`. A text source's answer that its first text comes
// later moves the request there (that answer is not listed). The status that ended the walk:
// kErrEOF at the end.
template <class Each>
VYStatus Walk(SourceDataProc data, void* refCon, VYTimeScale scale, Each each) {
    TimeValue t = 0;
    SInt32 seed = 0;  // a text source counts its descriptions on from the seed it is given
    for (long n = 0; n < 10000000; ++n) {
        SourceDataRequest q{};
        q.recordSize = kSourceDataRequestShortSize;
        q.sourceTimeScale = scale;
        q.requestedTime = t;
        q.durationPerSample = 1;
        q.descriptionSeed = seed;
        const VYStatus err = data(refCon, &q);
        if (err == kErrNoTextBeforeOffset && q.requestedTime > t) {
            t = q.requestedTime;
            continue;
        }
        if (err) return err;
        seed = q.descriptionSeed;
        if (!each(q)) return kErrNone;
        const TimeValue step = q.durationPerSample * static_cast<TimeValue>(q.actualSampleCount ? q.actualSampleCount : 1);
        const TimeValue next = q.actualTime + (step > 0 ? step : 1);
        t = next > t ? next : t + 1;
    }
    return kErrEOF;
}

// The listing: the scale, then one line per request; 0 when the source ended, else 1.
int List(const std::string& what, SourceDataProc data, void* refCon, VYTimeScale scale, bool md5) {
    std::printf("scale %d\n", static_cast<int>(scale));
    const VYStatus err = Walk(data, refCon, scale, [md5](const SourceDataRequest& q) {
        std::printf("%d,%d,%u,%u,%d,%d", static_cast<int>(q.actualTime), static_cast<int>(q.durationPerSample),
                    static_cast<unsigned>(q.actualSampleCount), static_cast<unsigned>(q.dataSize),
                    static_cast<int>(q.sampleFlags), static_cast<int>(q.descriptionSeed));
        if (md5) std::printf(",%s", MD5::Hex(q.dataPtr, q.dataSize).c_str());
        std::printf("\n");
        return true;
    });
    return err == kErrEOF ? 0 : failure(what, err);
}

// A rendered frame's shape, from its stored image description: the bytes of a pixel and the rows.
struct FrameShape {
    int width = 0, height = 0;
    UInt32 bytesPerPixel = 0;
    size_t rowBytes = 0;
};

// What a request's bytes hold: 32-bit ARGB ('raw ' of depth 32), '2vuy' or 'yuvs' of the size the
// description gives, rows of size / height bytes. False for anything else (a compressed sample) or
// bytes too few for the rows.
bool ShapeOf(const SourceDataRequest& q, FrameShape* shape) {
    constexpr Size kImageDescriptionBytes = 86;
    if (!q.description || !*q.description || GetHandleSize(q.description) < kImageDescriptionBytes || !q.dataPtr)
        return false;
    const auto* d = reinterpret_cast<const UInt8*>(*q.description);
    const OSType codec = LoadBE32(d + 4);
    const int width = LoadBES16(d + 32), height = LoadBES16(d + 34), depth = LoadBES16(d + 82);
    UInt32 bpp = 0;
    if (codec == FourCC("raw ") && depth == 32)
        bpp = 4;
    else if (codec == FourCC("2vuy") || codec == FourCC("yuvs"))
        bpp = 2;
    if (!bpp || width <= 0 || height <= 0) return false;
    const size_t rowBytes = q.dataSize / static_cast<size_t>(height);
    if (rowBytes < static_cast<size_t>(width) * bpp) return false;
    *shape = {width, height, bpp, rowBytes};
    return true;
}

// The frames as ffmpeg's framemd5 writes them: its header at the first frame (the source's time
// base), then per frame its time, duration, packed size and the MD5 of its rows without padding.
int Frames(const std::string& in, SourceDataProc data, void* refCon, VYTimeScale scale) {
    bool headed = false, shapeless = false;
    FrameShape first;
    const VYStatus err = Walk(data, refCon, scale, [&](const SourceDataRequest& q) {
        FrameShape f;
        if (!ShapeOf(q, &f) || (headed && (f.width != first.width || f.height != first.height))) {
            shapeless = true;
            return false;
        }
        if (!headed) {
            std::printf("#format: frame checksums\n#version: 2\n#hash: MD5\n#software: Vistrel %s\n#tb 0: 1/%d\n"
                        "#media_type 0: video\n#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n#sar 0: 1/1\n"
                        "#stream#, dts,        pts, duration,     size, hash\n",
                        VistrelBundleVersionString(), static_cast<int>(scale), f.width, f.height);
            first = f;
            headed = true;
        }
        const size_t row = static_cast<size_t>(f.width) * f.bytesPerPixel;
        MD5 md5;
        for (int y = 0; y < f.height; ++y)
            md5.Update(reinterpret_cast<const UInt8*>(q.dataPtr) + static_cast<size_t>(y) * f.rowBytes, row);
        std::printf("0, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8zu, %s\n", static_cast<int64_t>(q.actualTime),
                    static_cast<int64_t>(q.actualTime), static_cast<int64_t>(q.durationPerSample),
                    row * static_cast<size_t>(f.height), md5.FinalHex().c_str());
        return true;
    });
    if (shapeless) {
        std::fprintf(stderr, "vistrel sources: %s: a frame is not 32-bit ARGB or 4:2:2 pixels of the first's size\n",
                     in.c_str());
        return 1;
    }
    return err == kErrEOF ? 0 : failure(in + ": the vide source", err);
}

// The samples of one request as floats (big-endian 8- or 16-bit integers, or 32-bit floats), or
// false when the bytes are not whole frames of that shape.
bool Samples(const SourceDataRequest& q, UInt32 channels, bool floats, std::vector<float>* out) {
    const UInt64 samples = UInt64{q.actualSampleCount} * channels;
    if (samples == 0 || !q.dataPtr || q.dataSize % samples != 0) return false;
    const UInt64 bytes = q.dataSize / samples;
    if (floats ? bytes != 4 : (bytes != 1 && bytes != 2)) return false;
    out->resize(static_cast<size_t>(samples));
    const auto* p = reinterpret_cast<const UInt8*>(q.dataPtr);
    for (size_t i = 0; i < out->size(); ++i) {
        if (floats) {
            const UInt32 bits = LoadBE32(p + 4 * i);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            (*out)[i] = f;
        } else if (bytes == 2) {
            (*out)[i] = static_cast<float>(LoadBES16(p + 2 * i)) / 32768.0f;
        } else {
            (*out)[i] = static_cast<float>(static_cast<SInt8>(p[i])) / 128.0f;
        }
    }
    return true;
}

// The sound source's samples into a WAVE file (through a temporary file renamed at the end, so a
// failure leaves no file and an existing one as it was) of the source's rate and channels.
int writeWave(const std::string& in, Movie movie, Track track, Range range, const VistrelSoundShape& asked,
              const std::string& path) {
    VYTimeScale scale = 0;
    VistrelSoundShape shape;
    SourceDataProc data = nullptr;
    void* refCon = nullptr;
    if (VYStatus err =
            VistrelNewSoundSource(movie, track, range.start, range.duration, asked, &scale, &shape, &data, &refCon))
        return failure(in + (err == kErrParam ? ": no soun source of that shape" : ": no soun source"), err);
    struct SourceGuard {
        void* refCon;
        ~SourceGuard() { VistrelDisposeSoundSource(refCon); }
    } source{refCon};
    ToolOutput file;
    std::string why;
    const ToolOutput::Refusal refusal = file.Open(path, {in}, &why);
    if (refusal != ToolOutput::Refusal::kNone) {
        std::fprintf(stderr, "vistrel sources: %s: %s\n", path.c_str(), why.c_str());
        return refusal == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
    }
    const WavCaptureSink::Sample kind = shape.floats ? WavCaptureSink::Sample::kFloat32 : WavCaptureSink::Sample::kInt16;
    VYStatus sinkErr = kErrNone;
    std::shared_ptr<WavCaptureSink> sink;
    if (file.IsStandardOutput()) {
        sink = WavCaptureSink::CreateHeaderless(stdout, kind, shape.channels, shape.sampleRate, &sinkErr);
    } else {
        file.CloseStream();
        sink = WavCaptureSink::Create(file.WritePath(), kind, shape.channels, shape.sampleRate, &sinkErr);
    }
    if (!sink) return failure(path + ": cannot write", sinkErr);
    const UInt64 most = WavCaptureSink::MaxFrames(kind, shape.channels);
    UInt64 written = 0;
    bool malformed = false, tooLong = false;
    std::vector<float> samples;
    const VYStatus err = Walk(data, refCon, scale, [&](const SourceDataRequest& q) {
        if (!Samples(q, shape.channels, shape.floats, &samples)) return !(malformed = true);
        if (written + q.actualSampleCount > most) return !(tooLong = true);
        sink->Write(samples.data(), q.actualSampleCount, shape.channels, shape.sampleRate);
        written += q.actualSampleCount;
        return true;
    });
    if (malformed) {
        std::fprintf(stderr, "vistrel sources: %s: the soun source's samples are not of its shape\n", in.c_str());
        return 1;
    }
    if (tooLong) {
        std::fprintf(stderr, "vistrel sources: %s: more sound than a WAVE file holds (give --start and --duration)\n",
                     in.c_str());
        return 1;
    }
    if (err != kErrEOF) return failure(in + ": the soun source", err);
    if (VYStatus finished = sink->Finish()) return failure(path + ": cannot write", finished);
    sink.reset();
    if (!file.IsStandardOutput() && !file.Commit(&why)) {
        std::fprintf(stderr, "vistrel sources: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    return 0;
}

// Video and sound: the standard movie exporter's hand-out.
int listHandOut(const std::string& in, const std::string& media, Movie movie, Track track, Range range, bool md5,
                bool framemd5) {
    OwnedComponentInstance exporter;
    if (VYStatus err = OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, exporter.out()))
        return failure("cannot open the standard movie exporter", err);
    if (framemd5) {
        // Frames, never a lone video track's samples ('vcom': the movie is always rendered).
        const UInt8 on = 1;
        if (VYStatus err = VYSetComponentProperty(exporter.get(), kMovieExportPropertyClass, FourCC("vcom"), 1, &on))
            return failure("the standard movie exporter refuses to render", err);
    }
    VYTimeScale scale = 0;
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    void* refCon = nullptr;
    const OSType type = media == "vide" ? kVideo : FourCC("soun");
    if (VYStatus err = MovieExportNewGetDataAndPropertiesProcs(exporter.get(), type, &scale, movie, track, range.start,
                                                               range.duration, &property, &data, &refCon))
        return failure(in + ": no " + media + " source", err);
    const int status =
        framemd5 ? Frames(in, data, refCon, scale) : List(in + ": the " + media + " source", data, refCon, scale, md5);
    MovieExportDisposeGetDataAndPropertiesProcs(exporter.get(), property, data, refCon);
    return status;
}

// Text: the bundle's text source.
int listText(const std::string& in, Movie movie, Track track, Range range, bool md5) {
    VYTimeScale scale = 0;
    SourceDataProc data = nullptr;
    void* refCon = nullptr;
    if (VYStatus err = VistrelNewTextSource(movie, track, range.start, range.duration, &scale, &data, &refCon))
        return failure(in + ": no text source", err);
    const int status = List(in + ": the text source", data, refCon, scale, md5);
    VistrelDisposeTextSource(refCon);
    return status;
}

int runSources(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "give one movie FILE");
    const std::string media = args.Value("media");
    if (media != "vide" && media != "soun" && media != "text")
        return ToolUsageError(kSyntax, "--media is vide, soun or text");
    const bool md5 = args.Has("hash");
    if (md5 && args.Value("hash") != "md5") return ToolUsageError(kSyntax, "--hash takes md5");
    const bool framemd5 = args.Has("framemd5");
    if (framemd5 && media != "vide") return ToolUsageError(kSyntax, "--framemd5 lists video frames: --media vide");
    if (framemd5 && (md5 || args.Has("track")))
        return ToolUsageError(kSyntax, "--framemd5 renders the whole movie: no --hash, no --track");
    const bool wav = args.Has("wav");
    if ((args.Has("rate") || args.Has("channels") || args.Has("float")) && !wav)
        return ToolUsageError(kSyntax, "--rate, --channels and --float shape the --wav output");
    if (wav && (media != "soun" || md5)) return ToolUsageError(kSyntax, "--wav writes sound: --media soun, no --hash");
    VistrelSoundShape shape;
    shape.floats = args.Has("float");
    if (args.Has("rate")) {
        const std::string text = args.Value("rate");
        char* end = nullptr;
        const long hz = std::strtol(text.c_str(), &end, 10);
        if (!end || *end || hz < 8000 || hz > 192000) return ToolUsageError(kSyntax, "--rate is 8000-192000");
        if (!shape.floats && hz > 64000) return ToolUsageError(kSyntax, "16-bit sound is at most 64000 Hz: add --float");
        shape.sampleRate = static_cast<UInt32>(hz);
    }
    if (args.Has("channels")) {
        const std::string text = args.Value("channels");
        char* end = nullptr;
        const long n = std::strtol(text.c_str(), &end, 10);
        if (!end || *end || n < 1 || n > 8) return ToolUsageError(kSyntax, "--channels is 1-8");
        if (!shape.floats && n > 2) return ToolUsageError(kSyntax, "16-bit sound has at most 2 channels: add --float");
        shape.channels = static_cast<UInt32>(n);
    }
    const std::string in = args.Operands()[0];
    ToolSetInputs({in});
    if (VYStatus err = VistrelInitialize()) return failure("cannot start the host", err);

    Movie movie = ToolOpenMovie("sources", in, kNewMovieActive);
    if (!movie) return 1;
    struct MovieGuard {
        Movie m;
        ~MovieGuard() { DisposeMovie(m); }
    } guard{movie};
    Track track = nullptr;
    if (args.Has("track")) {
        const int id = std::atoi(args.Value("track").c_str());
        track = id > 0 ? GetMovieTrack(movie, id) : nullptr;
        if (!track) return failure(in + ": no track " + args.Value("track"), kErrInvalidTrack);
    }
    const VYTimeScale movieScale = GetMovieTimeScale(movie);
    TimeValue start = 0, duration = GetMovieDuration(movie);
    double seconds = 0;
    if (args.Has("start")) {
        if (!Seconds(args.Value("start"), &seconds)) return ToolUsageError(kSyntax, "--start takes seconds, 0 or more");
        start = static_cast<TimeValue>(std::llround(seconds * movieScale));
        duration = duration > start ? duration - start : 0;
    }
    if (args.Has("duration")) {
        if (!Seconds(args.Value("duration"), &seconds))
            return ToolUsageError(kSyntax, "--duration takes seconds, 0 or more");
        duration = static_cast<TimeValue>(std::llround(seconds * movieScale));
    }

    const Range range{start, duration};
    if (wav) return writeWave(in, movie, track, range, shape, args.Value("wav"));
    return media == "text" ? listText(in, movie, track, range, md5) : listHandOut(in, media, movie, track, range, md5, framemd5);
}

const ToolCommandRegistrar reg({&kSyntax, runSources});

}  // namespace
