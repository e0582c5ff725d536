// vistrel play FILE --out OUT.wav [--track ID]: plays a movie's sound track into a WAVE file, as
// the sound path plays it: the media handler hands the track's samples by time, the audio
// converter decodes them (compressed formats through their audio decoder or sound
// decompressor) into float frames, and a capture sink writes them as 16-bit samples.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/audio/audio_capture.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/sound/audio_converter.h"
#include "host/sound/sound_description.h"
#include "tools/commands.h"
#include "tools/movie_report.h"

namespace {

const char kUsage[] = "usage: vistrel play FILE --out OUT.wav [--track ID]\n";

// The track's samples, a run at a time, as the converter asks for packets.
struct TrackFeed {
    ComponentInstance handler = nullptr;
    AudioStreamBasicDescription format{};
    TimeValue64 next = 0;
    std::vector<char> bytes;
    OSErr failure = noErr;

    static OSStatus Proc(AudioConverterRef, UInt32* ioPackets, AudioBufferList* data,
                         AudioStreamPacketDescription** descriptions, void* user) {
        auto* f = static_cast<TrackFeed*>(user);
        if (descriptions) *descriptions = nullptr;
        TimeValue64 first = -1, duration = 0;
        SInt64 got = 0;
        SInt32 count = 0;
        const SInt32 wantFrames = static_cast<SInt32>(std::clamp<UInt64>(
            static_cast<UInt64>(*ioPackets) * std::max<UInt32>(f->format.mFramesPerPacket, 1), 1, 1 << 16));
        const ComponentResult r = MediaGetSampleB(f->handler, &f->next, &first, nullptr, nullptr,
                                                  f->bytes.data(), static_cast<SInt64>(f->bytes.size()), &got,
                                                  wantFrames, &count, nullptr, &duration, nullptr);
        const UInt32 packetBytes = f->format.mBytesPerPacket;
        if (r != noErr || count <= 0 || got <= 0 || packetBytes == 0) {
            if (r != noErr && r != kErrInvalidTime) f->failure = static_cast<OSErr>(r);
            *ioPackets = 0;  // the end of the track
            return noErr;
        }
        f->next = first + static_cast<TimeValue64>(count) * std::max<TimeValue64>(duration, 1);
        data->mBuffers[0].mData = f->bytes.data();
        data->mBuffers[0].mDataByteSize = static_cast<UInt32>(got);
        *ioPackets = static_cast<UInt32>(static_cast<UInt64>(got) / packetBytes);
        return noErr;
    }
};

int fail(const char* path, const char* what, OSStatus err) {
    std::fprintf(stderr, "vistrel play: %s: %s: %d (%s)\n", path, what, static_cast<int>(err),
                 StatusName(static_cast<OSErr>(err)));
    return 1;
}

int play(const char* path, const char* outPath, SInt32 trackID, Movie movie) {
    Track track = nullptr;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n && !track; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Media m = GetTrackMedia(t);
        OSType type = 0;
        if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if ((trackID && GetTrackID(t) == trackID) || (!trackID && type == FourCC("soun"))) track = t;
    }
    if (!track) {
        std::fprintf(stderr, "vistrel play: %s: no sound track\n", path);
        return 1;
    }
    Media media = GetTrackMedia(track);
    TrackFeed feed;
    feed.handler = GetMediaHandler(media);
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, 1, description);
    OSStatus err = VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                                 kSoundDescriptionPropertyID_PlaybackStreamDescription,
                                                 sizeof feed.format, &feed.format, nullptr);
    UInt32 cookieSize = 0;
    std::vector<UInt8> cookie;
    if (!err)
        err =
            VYSoundDescriptionGetPropertyInfo(description, kSoundDescriptionPropertyClass,
                                              kSoundDescriptionPropertyID_MagicCookie, &cookieSize, nullptr);
    if (!err && cookieSize) {
        cookie.resize(cookieSize);
        err = VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                            kSoundDescriptionPropertyID_MagicCookie, cookieSize,
                                            cookie.data(), nullptr);
    }
    DisposeHandle(description);
    if (err) return fail(path, "sound description", err);
    if (feed.format.mBytesPerPacket == 0 || feed.format.mFramesPerPacket == 0)
        return fail(path, "packets of varying size are not played here", kErrFormatUnsupported);
    const UInt32 channels = feed.format.mChannelsPerFrame;
    AudioStreamBasicDescription out{};
    out.mSampleRate = feed.format.mSampleRate;
    out.mFormatID = kAudioFormatLinearPCM;
    out.mFormatFlags = kAudioFormatFlagsCanonical;
    out.mChannelsPerFrame = channels;
    out.mBitsPerChannel = 32;
    out.mFramesPerPacket = 1;
    out.mBytesPerFrame = out.mBytesPerPacket = 4 * channels;
    AudioConverterRef converter = nullptr;
    if ((err = AudioConverterNew(&feed.format, &out, &converter))) return fail(path, "audio converter", err);
    std::unique_ptr<OpaqueAudioConverter, OSStatus (*)(AudioConverterRef)> owned(converter,
                                                                                 AudioConverterDispose);
    if (!cookie.empty() &&
        (err = AudioConverterSetProperty(converter, kAudioConverterDecompressionMagicCookie,
                                         static_cast<UInt32>(cookie.size()), cookie.data())))
        return fail(path, "decompression cookie", err);
    OSStatus sinkErr = noErr;
    auto sink =
        WavCaptureSink::Create(outPath, WavCaptureSink::Sample::kInt16, channels, out.mSampleRate, &sinkErr);
    if (!sink) return fail(outPath, "output file", sinkErr);
    feed.bytes.resize(static_cast<size_t>(std::max<UInt32>(feed.format.mBytesPerPacket, 1)) * (1u << 16) /
                          std::max<UInt32>(feed.format.mFramesPerPacket, 1) +
                      feed.format.mBytesPerPacket);
    constexpr UInt32 kFrames = 4096;
    std::vector<float> frames(static_cast<size_t>(kFrames) * channels);
    for (;;) {
        AudioBufferList list{1,
                             {AudioBuffer{channels, static_cast<UInt32>(frames.size() * 4), frames.data()}}};
        UInt32 n = kFrames;
        err = AudioConverterFillComplexBuffer(converter, TrackFeed::Proc, &feed, &n, &list, nullptr);
        if (n) sink->Write(frames.data(), n, channels, out.mSampleRate);
        if (err) return fail(path, "decoding", err);
        if (feed.failure) return fail(path, "reading samples", feed.failure);
        if (n == 0) break;
    }
    if ((err = sink->Finish())) return fail(outPath, "writing", err);
    return 0;
}

int runPlay(const std::vector<std::string>& args) {
    const char* path = nullptr;
    const char* outPath = nullptr;
    SInt32 track = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size() && !outPath) {
            outPath = args[++i].c_str();
        } else if (args[i] == "--track" && i + 1 < args.size() && !track) {
            track = static_cast<SInt32>(std::strtol(args[++i].c_str(), nullptr, 10));
            if (track <= 0) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (!path && !args[i].empty() && args[i][0] != '-') {
            path = args[i].c_str();
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!path || !outPath) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (OSErr err = VistrelInitialize()) return fail(path, "start-up", err);
    Movie movie = nullptr;
    if (OSErr err = VYNewMovieFromPath(&movie, path, 0)) {
        std::fprintf(stderr, "vistrel play: %s: %s\n", path, MovieFailureText(err).c_str());
        return 1;
    }
    const int status = play(path, outPath, track, movie);
    DisposeMovie(movie);
    return status;
}

const ToolCommandRegistrar reg({"play", "play FILE --out OUT.wav [--track ID]",
                                "play a movie's sound track through its decoder into a 16-bit WAVE file",
                                runPlay});

}  // namespace
