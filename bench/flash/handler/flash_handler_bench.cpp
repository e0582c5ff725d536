// The Flash media handler's idles, one run each, in processor time:
// - a 640 x 480 SWF that ffmpeg writes (Motion-JPEG bitmap fills, an MP3 stream; its frame count
//   patched from its ShowFrame tags), the one sample of a movie file, idled at each frame's time
//   with must-draw into a 32-bit port, beside `ffmpeg -i F.swf -f framemd5 -` (its user time):
//   the ratio of ffmpeg's time to ours (goal at least 0.5x).
// - the allow-list digest of a 64 MB sample over idles beside `sha1sum` of the same file (the
//   ratio of sha1sum's processor time to ours; goal at least 0.9x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "flash/handler/flash_handler.h"
#include "flash/player/flash_allow_list.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"

namespace {

using Clock = ThreadCpuClock;

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The frame count written from the ShowFrame tags (ffmpeg writes 0); the count.
int PatchFrameCount(std::vector<uint8_t>& b) {
    // The size check makes b[8] readable; the tag reads, the long length and the final store each
    // check their own bounds. The tags are read in place, so the body has to be uncompressed.
    if (b.size() < 21) return 0;
    const int nbits = b[8] >> 3;
    // The frame rectangle is a 5-bit width followed by four fields of that width, rounded up to
    // whole bytes. With nbits 15 that is 65 bits, or 9 bytes: the frame rate is at 17, the count
    // at 19 and the first tag at 21.
    size_t pos = 8 + (5 + 4 * nbits + 7) / 8;
    const size_t countAt = pos + 2;
    pos += 4;
    int shows = 0;
    while (pos + 2 <= b.size()) {
        // A tag starts with a little-endian word, the code in its upper ten bits and the length in
        // the lower six. Bytes 40 00 give code 1 and length 0, a ShowFrame. Length 63 means that a
        // 32-bit length follows, which makes the head 6 bytes.
        const unsigned word = b[pos] | b[pos + 1] << 8;
        const unsigned code = word >> 6;
        size_t length = word & 63, head = 2;
        if (length == 63 && pos + 6 <= b.size()) {
            length = LoadLE32(&b[pos + 2]);
            head = 6;
        }
        if (code == 1) ++shows;
        pos += head + length;
        if (code == 0) break;
    }
    // The field is 16 bits, low byte first; the caller gets the full int.
    if (countAt + 2 <= b.size()) {
        b[countAt] = static_cast<uint8_t>(shows);
        b[countAt + 1] = static_cast<uint8_t>(shows >> 8);
    }
    return shows;
}

// A movie file of one Flash track whose one sample is `sample`, lasting `duration` at 600.
struct FlashMovie {
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance handler = nullptr;

    // Builds the file in dependency order: storage and movie, track, media, then the sample. On
    // false the members set so far stay for the destructor to release.
    bool Make(const std::string& path, const std::vector<uint8_t>& sample, TimeValue duration, SInt32 security) {
        if (VYNewFileURLDataRef(path.c_str(), &ref) != kErrNone) return false;
        if (CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie) !=
            kErrNone)
            return false;
        SetMovieTimeScale(movie, 600);
        // A negative security leaves the property unset, as the digest benchmark does with -1.
        if (security >= 0) {
            VYSetMovieProperty(movie, FourCC("moov"), FourCC("flsc"), 4, &security);
        }
        // Width and height are 16.16 fixed point and the volume is 8.8, so 0x100 is full volume.
        track = NewMovieTrack(movie, 640 << 16, 480 << 16, 0x100);
        media = NewTrackMedia(track, kFlashMediaSubType, 600, ref, FourCC("url "));
        if (!media) return false;
        // A big-endian sample description: its own size at 0, the type at 4 and data reference
        // index 1 at 14. NewHandleClear leaves the other bytes zero.
        Handle desc = NewHandleClear(24);
        StoreBE32(reinterpret_cast<UInt8*>(*desc), 24);
        StoreBE32(reinterpret_cast<UInt8*>(*desc) + 4, kFlashMediaSubType);
        StoreBE16(reinterpret_cast<UInt8*>(*desc) + 14, 1);
        Handle data = NewHandle(static_cast<Size>(sample.size()));
        // From here failures gather in ok instead of returning, so that EndMediaEdits and both
        // DisposeHandle calls run on every path.
        bool ok = data != nullptr;
        if (ok) std::memcpy(*data, sample.data(), sample.size());
        ok = ok && BeginMediaEdits(media) == kErrNone &&
             AddMediaSample(media, data, 0, static_cast<UInt32>(sample.size()), duration, desc, 1, 0, nullptr) ==
                 kErrNone;
        EndMediaEdits(media);
        ok = ok && InsertMediaIntoTrack(track, 0, 0, duration, 0x10000) == kErrNone;
        DisposeHandle(data);
        DisposeHandle(desc);
        // The handler is obtained from the media, so the destructor has no separate release for
        // it.
        handler = ok ? GetMediaHandler(media) : nullptr;
        return handler != nullptr;
    }
    ~FlashMovie() {
        if (storage) CloseMovieStorage(storage);
        DisposeMovie(movie);
        DisposeHandle(ref);
    }
};

// The same time goes in twice, as the plain argument and in a time record at scale 600; the flags
// handed back in out are dropped.
VYStatus IdleAt(ComponentInstance h, TimeValue t, SInt32 flags) {
    TimeRecord tr{};
    tr.value.lo = static_cast<uint32_t>(t);
    tr.scale = 600;
    SInt32 out = 0;
    return MediaIdle(h, t, flags, &out, &tr);
}

void BM_IdlesBesideFfmpegFramemd5(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("the bundle cannot be initialised");
        return;
    }
    const std::string swf = BenchScratchPath("flash-handler", "av640.swf");
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=s=640x480:r=12:d=4 -f lavfi -i "
                             "sine=f=440:r=22050:d=4 -c:v mjpeg -q:v 5 -c:a libmp3lame -b:a 32k -ar 22050 -f swf '" +
                             swf + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("ffmpeg cannot write the SWF");
        return;
    }
    std::vector<uint8_t> bytes = ReadAll(swf);
    // Only the copy in memory is patched. The ffmpeg run below reads the file on disk as it was
    // written.
    const int frames = PatchFrameCount(bytes);
    if (frames <= 0) {
        state.SkipWithError("no frames in ffmpeg's SWF");
        return;
    }
    // Each frame lasts 600 / 12 = 50 units, so 48 frames would make 2400 units, or 4 seconds.
    const TimeValue duration = frames * 50;  // 12 fps at 600
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        FlashMovie m;
        if (!m.Make(BenchScratchPath("flash-handler", "av640.mov"), bytes, duration, 4)) {
            state.SkipWithError("the movie cannot be made");
            return;
        }
        const Rect bounds{0, 0, 480, 640};
        GWorldPtr port = nullptr;
        if (NewGWorld(&port, 32, &bounds, nullptr, nullptr, 0) != kErrNone) {
            state.SkipWithError("no port");
            return;
        }
        MediaSetGWorld(m.handler, port, nullptr);
        MediaSetRate(m.handler, 0x10000);
        // Only the idles are timed on our side; making the movie and the port stays outside. The
        // ffmpeg figure covers its whole process.
        const auto t0 = Clock::now();
        // Each idle falls on the start of its frame: k = 3 gives 150, a quarter of a second.
        for (int k = 0; k < frames; ++k) IdleAt(m.handler, k * 50, 0x08);
        ours = ThreadCpuSecondsSince(t0);
        // The port is detached before it is disposed, because the handler lives on until m is
        // destroyed at the end of the loop body.
        MediaSetGWorld(m.handler, nullptr, nullptr);
        DisposeGWorld(port);
        theirs = ChildCpuSeconds("ffmpeg -v error -i '" + swf + "' -f framemd5 - >/dev/null 2>&1");
    }
    std::remove(swf.c_str());
    state.counters["frames"] = frames;
    state.counters["idles_ms"] = ours * 1e3;
    state.counters["ffmpeg_framemd5_ms"] = theirs * 1e3;
    state.counters["ratio_vs_ffmpeg"] = ours > 0 ? theirs / ours : 0;
}
// One iteration suffices because the results are the counters; the benchmark's own time also
// includes the setup and the child process.
BENCHMARK(BM_IdlesBesideFfmpegFramemd5)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AllowListDigestBesideSha1sum(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("the bundle cannot be initialised");
        return;
    }
    constexpr size_t kBytes = size_t{64} << 20;
    std::vector<uint8_t> sample(kBytes);
    // A repeatable byte pattern: the product is shifted first, then cut to its low byte. For i =
    // 1, 2654435761 >> 13 is 324027, which is stored as 187.
    for (size_t i = 0; i < kBytes; ++i) sample[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const std::string path = BenchScratchPath("flash-handler", "digest.mov");
    double ours = 0, theirs = 0;
    int idles = 0;
    for (auto _ : state) {
        FlashMovie m;
        if (!m.Make(path, sample, 600, -1)) {
            state.SkipWithError("the movie cannot be made");
            return;
        }
        uint32_t size = 0, offset = 0;
        // The list entry describes a single extent by size and offset, so the sample must come
        // back as exactly one reference.
        if (GetMediaSizeAndOffset(m.media, &size, &offset) != 1) {
            state.SkipWithError("no sample reference");
            return;
        }
        FlashMediaWhitelistEntry e{};
        e.size = size;
        e.offset = offset;
        std::memset(e.digest, '0', 40);
        // The list is installed before MediaInitialize, and the idles start only after both.
        VYFlashSetMediaAllowList(&e, 1);
        UInt8 record[kMovieCompleteRecordSize] = {};
        VYBuildMovieCompleteRecord(m.media, record);
        MediaInitialize(m.handler, record);
        auto* g = static_cast<FlashMediaGlobals*>(GetComponentInstanceStorage(m.handler));
        const auto t0 = Clock::now();
        // The loop runs until the handler clears checkPending, and the cap keeps it finite if that
        // never happens. The idle count shows over how many calls the work was spread.
        while (g->checkPending && idles < 100000) {
            IdleAt(m.handler, 0, 0);
            ++idles;
        }
        ours = ThreadCpuSecondsSince(t0);
        // The list is set without naming a handler, so it is not tied to m. It is cleared while e
        // is still in scope.
        VYFlashSetMediaAllowList(nullptr, 0);
        // This reads the movie file itself, so it has to run before the remove below.
        theirs = ChildCpuSeconds("sha1sum '" + path + "' >/dev/null");
    }
    std::remove(path.c_str());
    state.counters["idles"] = idles;
    state.counters["digest_ms"] = ours * 1e3;
    state.counters["sha1sum_ms"] = theirs * 1e3;
    // Above 1 means that ours took less processor time: 90 ms for sha1sum against 100 ms for ours
    // gives 0.9.
    state.counters["ratio_vs_sha1sum"] = ours > 0 ? theirs / ours : 0;
}
BENCHMARK(BM_AllowListDigestBesideSha1sum)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
