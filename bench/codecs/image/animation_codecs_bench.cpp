// The animation codecs on 640x480 clips of ffmpeg's testsrc2, beside ffmpeg (`ffmpeg -threads 1
// -benchmark`, its user time for the clip): RPZA decoded into 16-, 32- and 8-bit destinations (ffmpeg's
// rpza decoder), RPZA encoded from 16-bit frames (ffmpeg's rpza encoder, the same frames), Microsoft Video 1
// 16-bit frames (ffmpeg's msvideo1 decoder) and an FLC clip of our own writing (ffmpeg's flic decoder).
// Each decode runs the clip's 300 frames through one decompression sequence (which hands the RPZA
// decompressor bands of its minimum height, 4 lines) and, as /one_band, straight to the decompressor as one
// band a frame; the encode takes 100 frames. ffmpeg decodes the clip ten times over (-stream_loop 9), so
// that its start-up weighs little.
// Both sides are timed in processor time (ours on the benchmark thread, ffmpeg its user time). Counters:
// fps (ours), ffmpeg_fps (the ratio fps / ffmpeg_fps at least 1 means as fast or faster),
// and for RPZA the clip's size in bytes, ours and ffmpeg's.
//
//     build/release/bench/animation_codecs_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

namespace {

// DeltaFlc compares pixels in pairs, so kWidth must stay even. Source and the encoder's ffmpeg
// input spell the size out as text and have to change with these.
constexpr int kWidth = 640, kHeight = 480, kFrames = 300, kEncodeFrames = 100;

// One clip in two forms: the file at path, which ffmpeg decodes, and its frames in memory, which
// our decoders take together with the description. ok is set last, so a clip without it may still
// have a path or some samples.
struct Clip {
    std::string path;
    std::vector<uint8_t> description;
    std::vector<std::vector<uint8_t>> samples;
    bool ok = false;
};

// Makes the scratch folder at the first call and returns the same path afterwards. mkdtemp
// overwrites the X's in tmpl; if it fails the path is empty, which the callers test before they
// build file names on it.
std::string Dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/vistrel_anim_bench_XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "");
    }();
    return dir;
}

// The ffmpeg input options shared by the clips and the encoder's source, so that the codecs work
// on the same pictures.
std::string Source(int frames) {
    return "-f lavfi -i testsrc2=size=640x480:rate=30 -frames:v " + std::to_string(frames);
}

// Copies the first video track's sample description and its samples, in time order, out of the
// movie. A sample that can't be read ends the walk early, and the count at the end then leaves ok
// false.
void ReadMovie(Clip* c) {
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, c->path.c_str(), 0) != kErrNone) return;
    Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    if (track != nullptr) {
        Media media = GetTrackMedia(track);
        Handle desc = NewHandle(0), sample = NewHandle(0);
        GetMediaSampleDescription(media, 1, desc);
        c->description.assign(reinterpret_cast<uint8_t*>(*desc),
                              reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
        // Steps through media time, not sample numbers. The next time is the found sample's own
        // start plus its duration, so it lands on the following sample; a duration of zero would
        // ask for the same sample forever, hence the test for it.
        for (TimeValue t = 0; t < GetMediaDuration64(media);) {
            SInt32 size = 0, count = 0;
            TimeValue at = 0, duration = 0;
            if (GetMediaSample(media, sample, 0, &size, t, &at, &duration, nullptr, nullptr, 1, &count,
                               nullptr) != kErrNone ||
                duration <= 0)
                break;
            // The one handle is refilled by the next GetMediaSample, so the bytes are copied out
            // before t moves on.
            c->samples.emplace_back(reinterpret_cast<uint8_t*>(*sample),
                                    reinterpret_cast<uint8_t*>(*sample) + GetHandleSize(sample));
            t = at + duration;
        }
        DisposeHandle(desc);
        DisposeHandle(sample);
    }
    DisposeMovie(movie);
    c->ok = c->samples.size() == kFrames;
}

// Returns the clip kept for this codec, making it at first use, outside the timed loop. A name
// other than "rpza" selects the second clip and ffmpeg's msvideo1 encoder; the name also becomes
// the file's name.
const Clip& MovieClip(const char* codec) {
    static Clip rpza, msvc;
    Clip& c = std::strcmp(codec, "rpza") == 0 ? rpza : msvc;
    if (c.ok || VistrelInitialize() != kErrNone || Dir().empty()) return c;
    c.path = Dir() + "/" + codec + ".mov";
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + Source(kFrames) +
                 " -pix_fmt rgb555le -c:v " + (std::strcmp(codec, "rpza") == 0 ? "rpza" : "msvideo1") + " '" +
                 c.path + "'");
    ReadMovie(&c);
    return c;
}

// An FLC clip of the testsrc2 frames as ffmpeg's pal8 gives them: the first frame a colour map and
// BYTE_RUN lines, every later one DELTA_FLC lines of the changed pixel pairs.
void Le16(std::vector<uint8_t>* v, uint32_t x) {
    v->push_back(static_cast<uint8_t>(x));
    v->push_back(static_cast<uint8_t>(x >> 8));
}
void Le32(std::vector<uint8_t>* v, uint32_t x) {
    Le16(v, x & 0xFFFF);
    Le16(v, x >> 16);
}
// Wraps data as an FLC chunk: a 32-bit size, a 16-bit type, then the data. The size counts its own
// 6 header bytes, so the 772 bytes of the colour map make a chunk of size 778.
std::vector<uint8_t> Chunk(uint16_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c;
    Le32(&c, static_cast<uint32_t>(6 + data.size()));
    Le16(&c, type);
    c.insert(c.end(), data.begin(), data.end());
    return c;
}
// Joins finished chunks behind a 16-byte frame header. The size includes that header; size, type
// and chunk count fill 8 bytes, and the resize pads the rest with zeros.
std::vector<uint8_t> Frame(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> body;
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> f;
    Le32(&f, static_cast<uint32_t>(16 + body.size()));
    Le16(&f, 0xF1FA);
    Le16(&f, static_cast<uint32_t>(chunks.size()));
    f.resize(16, 0);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}
// Codes each line as packets led by a signed count: a positive count repeats the one byte after
// it, a negative one is followed by that many literal bytes. A line ending 5 5 5 5 9 8 ends in the
// bytes 4, 5, then 254 (-2), 9, 8. Counts stop at 127 to fit the signed byte.
std::vector<uint8_t> ByteRun(const uint8_t* pixels) {
    std::vector<uint8_t> d;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * kWidth;
        d.push_back(0);
        for (int x = 0; x < kWidth;) {
            int n = 1;
            while (x + n < kWidth && n < 127 && row[x + n] == row[x])
                ++n;
            // A run takes two bytes, so two equal pixels gain nothing as a run and stay among the
            // literals.
            if (n >= 3) {
                d.push_back(static_cast<uint8_t>(n));
                d.push_back(row[x]);
            } else {
                n = std::min(kWidth - x, 127);
                // The pixel at x is known not to start a run of three, so the literal takes it
                // unseen and x is sure to advance. The literal stops just before the next three
                // equal pixels, which the next pass codes as a run.
                int k = 1;
                while (k < n &&
                       !(x + k + 2 < kWidth && row[x + k] == row[x + k + 1] && row[x + k] == row[x + k + 2]))
                    ++k;
                n = k;
                d.push_back(static_cast<uint8_t>(-n));
                d.insert(d.end(), row + x, row + x + n);
            }
            x += n;
        }
    }
    return d;
}
// Codes the lines of cur that differ from prev. Each packet holds a count of pixels to skip, a
// count of pixel pairs, and the new pairs; a changed line is led by its number of packets. A frame
// equal to the one before comes out as a lone zero word.
std::vector<uint8_t> DeltaFlc(const uint8_t* prev, const uint8_t* cur) {
    std::vector<uint8_t> lines;
    int coded = 0, skip = 0;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* a = prev + static_cast<size_t>(y) * kWidth;
        const uint8_t* b = cur + static_cast<size_t>(y) * kWidth;
        std::vector<uint8_t> packets;
        int count = 0, x = 0;
        while (x < kWidth) {
            int start = x;
            while (start < kWidth && a[start] == b[start] && a[start + 1] == b[start + 1])
                start += 2;
            if (start >= kWidth) break;
            int end = start;
            // The pair count must stay within a positive signed byte, so a packet ends at 254
            // pixels. A longer change goes on in another packet whose skip is 0.
            while (end < kWidth && (a[end] != b[end] || a[end + 1] != b[end + 1]) && end - start < 2 * 127)
                end += 2;
            // The skip field is one byte. A gap of 600 pixels becomes (255, 0), (255, 0) and then
            // 90 with the changed pairs, three packets in the line's count.
            int gap = start - x;
            while (gap > 255) {  // a zero packet carries a long skip
                packets.push_back(255);
                packets.push_back(0);
                ++count;
                gap -= 255;
            }
            packets.push_back(static_cast<uint8_t>(gap));
            packets.push_back(static_cast<uint8_t>((end - start) / 2));
            packets.insert(packets.end(), b + start, b + end);
            ++count;
            x = end;
        }
        if (count == 0) {
            ++skip;
            continue;
        }
        // Unchanged lines are written as one negative word once a changed line follows: 3 of them
        // give 0xFFFD, stored as FD FF, whose high bits tell it from a packet count. Those at the
        // bottom of the frame are left out.
        if (skip > 0) Le16(&lines, static_cast<uint16_t>(-skip));
        skip = 0;
        Le16(&lines, static_cast<uint32_t>(count));
        lines.insert(lines.end(), packets.begin(), packets.end());
        ++coded;
    }
    std::vector<uint8_t> d;
    // This is the number of lines that carry packets; the skip words between them are not counted.
    Le16(&d, static_cast<uint32_t>(coded));
    d.insert(d.end(), lines.begin(), lines.end());
    return d;
}

// Writes the same frame bytes to clip.flc for ffmpeg and to samples for our decoder, so both sides
// decode identical data. ok is set once the file and the description both exist.
const Clip& FlcClip() {
    static Clip c;
    if (c.ok || VistrelInitialize() != kErrNone || Dir().empty()) return c;
    const std::string pal = Dir() + "/clip.pal8";
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + Source(kFrames) +
                 " -sws_dither none -f rawvideo -pix_fmt pal8 '" + pal + "'");
    FILE* in = std::fopen(pal.c_str(), "rb");
    if (in == nullptr) return c;
    // A pal8 frame is its pixels followed by 256 palette entries of 4 bytes: 307200 + 1024 =
    // 308224 bytes.
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight + 1024;
    std::vector<uint8_t> prev, cur(frameBytes);
    // Room for the file header, filled in after the loop because it needs the total size and the
    // length of the first frame.
    std::vector<uint8_t> file(128, 0);
    for (int i = 0; i < kFrames; ++i) {
        if (std::fread(cur.data(), 1, frameBytes, in) != frameBytes) break;
        std::vector<uint8_t> frame;
        if (i == 0) {
            std::vector<uint8_t> map;
            // One colour packet that skips no entries. Its count byte can't hold 256, so FLC
            // writes 0 for a full map.
            Le16(&map, 1);
            map.push_back(0);
            map.push_back(0);
            for (int k = 0; k < 256; ++k) {
                // The word is put together from its low byte up and written out as red, green,
                // blue: bytes 10 20 30 FF give 0xFF302010 and the map entry 30 20 10. The first
                // frame's palette alone goes into the file, so later frames' pixels are read
                // through it.
                const uint8_t* e = &cur[static_cast<size_t>(kWidth) * kHeight + 4 * k];  // native ARGB words
                const uint32_t v =
                    static_cast<uint32_t>(e[0]) | e[1] << 8 | e[2] << 16 | static_cast<uint32_t>(e[3]) << 24;
                map.push_back(static_cast<uint8_t>(v >> 16));
                map.push_back(static_cast<uint8_t>(v >> 8));
                map.push_back(static_cast<uint8_t>(v));
            }
            frame = Frame({Chunk(4, map), Chunk(15, ByteRun(cur.data()))});
        } else {
            frame = Frame({Chunk(7, DeltaFlc(prev.data(), cur.data()))});
        }
        c.samples.push_back(frame);
        file.insert(file.end(), frame.begin(), frame.end());
        prev = cur;
    }
    std::fclose(in);
    std::remove(pal.c_str());
    if (c.samples.size() != kFrames) return c;
    uint8_t* h = file.data();
    StoreLE32(h, static_cast<uint32_t>(file.size()));
    StoreLE16(h + 4, 0xAF12);
    StoreLE16(h + 6, kFrames);
    StoreLE16(h + 8, kWidth);
    StoreLE16(h + 10, kHeight);
    StoreLE16(h + 12, 8);
    StoreLE32(h + 16, 33);
    // Offsets of the first and second frames from the start of the file; the second begins where
    // the first frame's bytes end.
    StoreLE32(h + 80, 128);
    StoreLE32(h + 84, 128 + static_cast<uint32_t>(c.samples[0].size()));
    c.path = Dir() + "/clip.flc";
    FILE* out = std::fopen(c.path.c_str(), "wb");
    if (out == nullptr) return c;
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    ImageDescriptionFields f{};
    f.cType = FourCC("flc ");
    f.width = kWidth;
    f.height = kHeight;
    f.depth = 24;
    f.clutID = -1;
    f.frameCount = 1;
    // Resolutions are 16.16 fixed point, so this is 72 pixels an inch.
    f.hRes = f.vRes = 72 << 16;
    ImageDescriptionHandle d = nullptr;
    if (NewImageDescription(f, &d) != kErrNone) return c;
    c.description.assign(reinterpret_cast<uint8_t*>(*d),
                         reinterpret_cast<uint8_t*>(*d) + GetHandleSize(reinterpret_cast<Handle>(d)));
    DisposeHandle(reinterpret_cast<Handle>(d));
    c.ok = true;
    return c;
}

// The clip's frames straight to a decompressor instance, one band a frame, drawn at once.
bool DecodeOneBand(benchmark::State& state, const Clip& c, GWorldPtr world, Handle desc) {
    ImageDescriptionFields f{};
    GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(desc), &f);
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kImageDecompressorComponentType, f.cType, &ci) != kErrNone) return false;
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = reinterpret_cast<ImageDescriptionHandle>(desc);
    p.capabilities = &caps;
    p.dstPixMap = **GetGWorldPixMap(world);
    p.dstRect = p.srcRect = p.dstPixMap.bounds;
    p.matrixFlags = kCodecMatrixSameSize;
    p.accuracy = kCodecNormalQuality;
    p.stopLine = kHeight;
    p.conditionFlags = kCodecConditionNewDestination | kCodecConditionNewDepth | kCodecConditionNewColorTable;
    bool ok = ImageCodecPreDecompress(ci, &p) == kErrNone;
    // The codec takes a non-const pointer, so it gets a copy of the kept clip, made before the
    // timed loop starts.
    std::vector<std::vector<uint8_t>> frames = c.samples;
    for (auto _ : state) {
        for (size_t i = 0; ok && i < frames.size(); ++i) {
            p.data = reinterpret_cast<Ptr>(frames[i].data());
            p.bufferSize = static_cast<int32_t>(frames[i].size());
            p.conditionFlags |= kCodecConditionFirstBand | kCodecConditionLastBand;
            ok = ImageCodecBandDecompress(ci, &p) == kErrNone;
            // The flags for a new destination, depth and colour table go with the first band of
            // the run alone. From the second frame on just the first-band and last-band flags
            // remain, as each frame is one whole band.
            p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
        }
    }
    CloseComponent(ci);
    return ok;
}

// The clip's frames through one decompression sequence (or one band a frame straight to the codec) into a
// world of `format`, once per iteration.
void DecodeClip(benchmark::State& state, const Clip& c, OSType format, bool oneBand = false) {
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    GWorldPtr world = nullptr;
    // A Rect is top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, kHeight, kWidth};
    VYNewGWorld(&world, format, &bounds, nullptr, nullptr, 0);
    Handle desc = NewHandle(static_cast<Size>(c.description.size()));
    std::memcpy(*desc, c.description.data(), c.description.size());
    ImageSequence seq = 0;
    if (oneBand) {
        if (!DecodeOneBand(state, c, world, desc)) state.SkipWithError("decode failed");
    } else if (DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(desc), world, nullptr,
                                       nullptr, nullptr, kSrcCopyMode, nullptr, 0, kCodecNormalQuality,
                                       AnyCodec()) != kErrNone) {
        state.SkipWithError("no sequence");
    } else {
        std::vector<std::vector<uint8_t>> frames = c.samples;
        for (auto _ : state)
            for (auto& f : frames)
                if (DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(f.data()),
                                             static_cast<int32_t>(f.size()), 0, nullptr, nullptr) != kErrNone) {
                    state.SkipWithError("decode failed");
                    break;
                }
        // The sequence draws into world, so it ends before the world is disposed of.
        CDSequenceEnd(seq);
    }
    DisposeGWorld(world);
    DisposeHandle(desc);
    // -stream_loop 9 plays the clip once and repeats it nine times, so a tenth of the time is one
    // clip: 2 s for 3000 frames gives 0.2 s, or 1500 frames a second.
    const double ffmpeg = FfmpegUserSeconds("-threads 1 -stream_loop 9 -i '" + c.path + "'", 3) / 10;
    // The library multiplies this by the iterations and divides by the measured time, so 10
    // iterations in 2 s report 1500. ffmpeg_fps is already a finished rate and is stored as a
    // plain number, 0 when no time was measured.
    state.counters["fps"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ffmpeg_fps"] = ffmpeg > 0 ? kFrames / ffmpeg : 0;
}

void BM_RPZADecode(benchmark::State& state) {
    DecodeClip(state, MovieClip("rpza"), static_cast<OSType>(state.range(0)), state.range(1) != 0);
    state.counters["clip_bytes"] = 0;
    for (const auto& s : MovieClip("rpza").samples)
        state.counters["clip_bytes"] += static_cast<double>(s.size());
}
// Three depths by two paths make six runs, all on the one clip kept by MovieClip.
BENCHMARK(BM_RPZADecode)
    ->ArgsProduct({{16, 32, 8}, {0, 1}})
    ->ArgNames({"depth", "one_band"})
    ->Unit(benchmark::kMillisecond);

void BM_MSVCDecode16(benchmark::State& state) {
    DecodeClip(state, MovieClip("msvc"), 16);
}
BENCHMARK(BM_MSVCDecode16)->Unit(benchmark::kMillisecond);

void BM_FLCDecode(benchmark::State& state) {
    DecodeClip(state, FlcClip(), 32);
}
BENCHMARK(BM_FLCDecode)->Unit(benchmark::kMillisecond);

// Compresses each frame on its own with FCompressImage and compares speed and size with ffmpeg's
// encoder. The raw file stays on disk after loading because ffmpeg reads its input from it below.
void BM_RPZAEncode(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone || Dir().empty()) return;
    static std::vector<uint8_t> frames;
    const std::string raw = Dir() + "/source.rgb555be";
    if (frames.empty()) {
        RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + Source(kEncodeFrames) +
                     " -f rawvideo -pix_fmt rgb555be '" + raw + "'");
        FILE* in = std::fopen(raw.c_str(), "rb");
        if (in != nullptr) {
            frames.resize(static_cast<size_t>(kWidth) * kHeight * 2 * kEncodeFrames);
            // Trimming to what was really read lets the size check below catch a short file as
            // well as a missing one.
            frames.resize(std::fread(frames.data(), 1, frames.size(), in));
            std::fclose(in);
        }
    }
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 2;
    if (frames.size() != frameBytes * kEncodeFrames) {
        state.SkipWithError("the source could not be made (ffmpeg needed)");
        return;
    }
    const Rect bounds{0, 0, kHeight, kWidth};
    std::vector<uint8_t> data(frameBytes * 2 + 16);
    Handle desc = NewHandle(0);
    double bytes = 0;
    for (auto _ : state) {
        // Restarted in each iteration, so the counter reports the size of one pass over the clip,
        // not the sum of them.
        bytes = 0;
        for (int i = 0; i < kEncodeFrames; ++i) {
            GWorldPtr world = nullptr;
            VYNewGWorldFromPtr(&world, k16BE555PixelFormat, &bounds, nullptr, nullptr, 0,
                               reinterpret_cast<Ptr>(frames.data() + frameBytes * i), kWidth * 2);
            if (FCompressImage(GetGWorldPixMap(world), nullptr, 16, kCodecNormalQuality, FourCC("rpza"),
                               AnyCodec(), nullptr, 0, static_cast<int32_t>(data.size()), nullptr, nullptr,
                               reinterpret_cast<ImageDescriptionHandle>(desc),
                               reinterpret_cast<Ptr>(data.data())) != kErrNone)
                state.SkipWithError("encode failed");
            // The compressed size is taken from the description, which FCompressImage fills in for
            // the frame just coded.
            ImageDescriptionFields f{};
            GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(desc), &f);
            bytes += f.dataSize;
            DisposeGWorld(world);
        }
    }
    DisposeHandle(desc);
    const std::string input = "-f rawvideo -pix_fmt rgb555be -s 640x480 -i '" + raw + "'";
    // With -g 1 ffmpeg codes every frame as a key frame, to match our side, where no frame refers
    // to another.
    const double ffmpeg = FfmpegUserSeconds("-threads 1 " + input + " -pix_fmt rgb555le -c:v rpza -g 1", 3);
    const std::string theirs = Dir() + "/ffmpeg_intra.mov";
    // A second run, apart from the timed one, writes the packets with no container around them, so
    // the file's length compares directly with our sum of frame sizes.
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + input +
                 " -pix_fmt rgb555le -c:v rpza -g 1 -f rawvideo '" + theirs + "'");
    FILE* t = std::fopen(theirs.c_str(), "rb");
    double theirBytes = 0;
    if (t != nullptr) {
        std::fseek(t, 0, SEEK_END);
        theirBytes = static_cast<double>(std::ftell(t));
        std::fclose(t);
    }
    state.counters["fps"] = benchmark::Counter(kEncodeFrames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ffmpeg_fps"] = ffmpeg > 0 ? kEncodeFrames / ffmpeg : 0;
    state.counters["clip_bytes"] = bytes;
    state.counters["ffmpeg_clip_bytes"] = theirBytes;
}
// The count is fixed at two passes, 200 frames, in place of the library's own search for a long
// enough run.
BENCHMARK(BM_RPZAEncode)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
