// The data codecs on 8 MB of raw video (ffmpeg's testsrc2, 640x480 RGB frames): the zlib components
// beside zlib called directly (the library the bundle links) on the same bytes, in whole-buffer calls and
// in partial calls of 16 KiB in and out; the MLZ decoder beside inflate of the same source and beside
// memcpy; the MLZ compressor beside deflate at level 6. Each benchmark reports the compressed size.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/data/mlz/mlz_codec.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"

namespace {

// Compares the data codecs, reached through component calls, with zlib and memcpy on one shared
// source. Get makes that source once with ffmpeg, compresses it both ways and opens the codec
// instances; Ready calls it ahead of the timed loop, so this cost is not measured, and skips the
// benchmark if anything is wanting. The whole-buffer cases reuse the shared instances, while the
// partial cases open a new stream per iteration on both sides. Report turns the results into rates
// over the uncompressed size, whichever way the data went.
constexpr size_t kSourceSize = size_t{8} << 20;
constexpr size_t kStep = 16384;

// Inputs and open instances shared by the benchmarks. Get hands it out as const, which is why they
// copy the bytes into buffers of their own before passing them to calls that take writable
// pointers.
struct Data {
    std::vector<uint8_t> source;
    std::vector<uint8_t> deflated;  // zlib at the default level, by zlib itself
    std::vector<uint8_t> mlz;       // by the MLZ compressor
    ComponentInstance inflater = nullptr, deflater = nullptr, mlzDecoder = nullptr, mlzEncoder = nullptr;
    bool ok = false;
};

const Data& Get() {
    // Built on the first call and kept for the process. A failure is kept as well: ok stays false
    // and later benchmarks skip without starting ffmpeg again.
    static Data d = [] {
        Data d;
        if (VistrelInitialize() != kErrNone) return d;
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=640x480:rate=25 "
            "-frames:v 10 "
            "-pix_fmt rgb24 -f rawvideo - 2>/dev/null";
        if (FILE* p = popen(command.c_str(), "r")) {
            d.source.resize(kSourceSize);
            // Ten frames of 640 x 480 x 3 bytes are 9216000 bytes, more than the 8388608 wanted,
            // so the read ends inside the tenth frame.
            const size_t got = fread(d.source.data(), 1, kSourceSize, p);
            // The exit status says little here, since ffmpeg may be stopped by the closed pipe
            // with frames still to write; the byte count decides instead.
            pclose(p);
            if (got != kSourceSize) return d;
        } else {
            return d;
        }
        uLongf size = compressBound(kSourceSize);
        d.deflated.resize(size);
        // size goes in as the room available and comes back as the length written, and the resize
        // below trims the buffer to it.
        if (compress2(d.deflated.data(), &size, d.source.data(), kSourceSize, Z_DEFAULT_COMPRESSION) != Z_OK)
            return d;
        d.deflated.resize(size);
        OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &d.inflater);
        OpenADefaultComponent(kDataCompressorComponentType, kZlibDataCodecSubType, &d.deflater);
        OpenADefaultComponent(kDataDecompressorComponentType, kMLZDataCodecSubType, &d.mlzDecoder);
        OpenADefaultComponent(kDataCompressorComponentType, kMLZDataCodecSubType, &d.mlzEncoder);
        d.mlz.resize(kSourceSize + 132);
        UInt32 actual = 0, slop = 0;
        if (DataCodecCompress(d.mlzEncoder, d.source.data(), kSourceSize, d.mlz.data(),
                              static_cast<UInt32>(d.mlz.size()), &actual, &slop) != kErrNone)
            return d;
        // Trimmed to the bytes produced, because the decoding benchmark passes the vector's size
        // as the input length.
        d.mlz.resize(actual);
        // The results of the four opens are judged here together, by whether there is an instance.
        d.ok = d.inflater && d.deflater && d.mlzDecoder && d.mlzEncoder;
        return d;
    }();
    return d;
}

bool Ready(benchmark::State& state) {
    if (!Get().ok) {
        state.SkipWithError("the source could not be made (ffmpeg needed) or a codec did not open");
        return false;
    }
    return true;
}

void Report(benchmark::State& state, size_t compressed) {
    // Counts source bytes and not compressed ones, so inflate, deflate and memcpy rates share one
    // scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSourceSize));
    state.counters["compressed_bytes"] = static_cast<double>(compressed);
    // Compressed over source: smaller is better, and memcpy reports 1.
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(kSourceSize);
}

// ---- Inflate ----

void BM_ZlibComponentInflateWhole(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.deflated, out(kSourceSize);
    for (auto _ : state) {
        // Any result other than zero counts as failure.
        if (DataCodecDecompress(d.inflater, in.data(), static_cast<UInt32>(in.size()), out.data(),
                                kSourceSize))
            state.SkipWithError("inflate failed");
    }
    Report(state, in.size());
}

void BM_ZlibDirectInflateWhole(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.deflated, out(kSourceSize);
    z_stream s{};
    // Set up once and only reset in the loop, so zlib's allocations stay out of the timing, as the
    // component's opening does in the case above.
    inflateInit(&s);
    for (auto _ : state) {
        inflateReset(&s);
        s.next_in = in.data();
        s.avail_in = static_cast<uInt>(in.size());
        s.next_out = out.data();
        s.avail_out = kSourceSize;
        // Input and output are both offered whole, so one call must reach the end of the stream;
        // Z_OK would mean that it stopped short.
        if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    }
    inflateEnd(&s);
    Report(state, in.size());
}

void BM_ZlibComponentInflatePartial16K(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.deflated, out(kSourceSize);
    for (auto _ : state) {
        // Opening and closing are timed here, matched by inflateInit and inflateEnd inside the
        // loop of the direct version.
        ComponentInstance c = nullptr;  // one stream per instance
        OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &c);
        void* from = in.data();
        void* to = out.data();
        UInt32 inLeft = 0, inTotal = 0, outLeft = 0, outTotal = 0;
        Boolean finished = 0;
        while (!finished) {
            // Input is topped up only when the last piece is used up, while output room is renewed
            // for every call. The codec moves the pointers and keeps the totals, so a piece partly
            // consumed simply goes on where it stopped.
            if (inLeft == 0) inLeft = static_cast<UInt32>(std::min(kStep, in.size() - inTotal));
            outLeft = static_cast<UInt32>(std::min(kStep, kSourceSize - outTotal));
            if (DataCodecDecompressPartial(c, &from, &inLeft, &inTotal, &to, &outLeft, &outTotal,
                                           &finished)) {
                state.SkipWithError("partial inflate failed");
                break;
            }
        }
        CloseComponent(c);
    }
    Report(state, in.size());
}

void BM_ZlibDirectInflatePartial16K(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.deflated, out(kSourceSize);
    for (auto _ : state) {
        z_stream s{};
        inflateInit(&s);
        s.next_in = in.data();
        s.next_out = out.data();
        int r = Z_OK;
        while (r == Z_OK) {
            // The same feeding as in the component case, with zlib's own total_in and total_out as
            // the running counts.
            if (s.avail_in == 0) s.avail_in = static_cast<uInt>(std::min(kStep, in.size() - s.total_in));
            s.avail_out = static_cast<uInt>(std::min(kStep, kSourceSize - s.total_out));
            r = inflate(&s, Z_NO_FLUSH);
        }
        if (r != Z_STREAM_END) state.SkipWithError("partial inflate failed");
        inflateEnd(&s);
    }
    Report(state, in.size());
}

// ---- Deflate ----

void BM_ZlibComponentDeflateWhole(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.source, out(kSourceSize + kSourceSize / 100 + 16);
    UInt32 actual = 0, slop = 0;
    for (auto _ : state) {
        if (DataCodecCompress(d.deflater, in.data(), kSourceSize, out.data(), static_cast<UInt32>(out.size()),
                              &actual, &slop))
            state.SkipWithError("deflate failed");
    }
    Report(state, actual);
}

void BM_ZlibDirectDeflateWhole(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.source, out(compressBound(kSourceSize));
    z_stream s{};
    deflateInit(&s, Z_DEFAULT_COMPRESSION);
    for (auto _ : state) {
        deflateReset(&s);
        s.next_in = in.data();
        s.avail_in = kSourceSize;
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        if (deflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
    }
    // deflateReset sets the total back to zero, so this is the size of the last stream and not a
    // sum over iterations.
    const size_t size = s.total_out;
    deflateEnd(&s);
    Report(state, size);
}

void BM_ZlibComponentDeflatePartial16K(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.source, out(compressBound(kSourceSize));
    UInt32 outTotal = 0;
    for (auto _ : state) {
        ComponentInstance c = nullptr;
        OpenADefaultComponent(kDataCompressorComponentType, kZlibDataCodecSubType, &c);
        void* from = in.data();
        void* to = out.data();
        UInt32 inLeft = 0, inTotal = 0, outLeft = 0;
        // Declared outside the loop for the report, so it must go back to zero for each new
        // stream.
        outTotal = 0;
        Boolean finished = 0;
        while (!finished) {
            if (inLeft == 0) inLeft = static_cast<UInt32>(std::min(kStep, kSourceSize - inTotal));
            outLeft = static_cast<UInt32>(std::min(kStep, out.size() - outTotal));
            // True once the piece in hand reaches the end of the source: after 511 full steps,
            // 8372224 + 16384 = 8388608. It stays true while that piece is being consumed, as
            // inLeft falls by what inTotal gains, so the codec keeps hearing that no more input
            // follows.
            const Boolean last = inTotal + inLeft == kSourceSize;
            if (DataCodecCompressPartial(c, &from, &inLeft, &inTotal, &to, &outLeft, &outTotal, last,
                                         &finished)) {
                state.SkipWithError("partial deflate failed");
                break;
            }
        }
        CloseComponent(c);
    }
    Report(state, outTotal);
}

void BM_ZlibDirectDeflatePartial16K(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.source, out(compressBound(kSourceSize));
    size_t size = 0;
    for (auto _ : state) {
        z_stream s{};
        deflateInit(&s, Z_DEFAULT_COMPRESSION);
        s.next_in = in.data();
        s.next_out = out.data();
        int r = Z_OK;
        while (r == Z_OK) {
            if (s.avail_in == 0) s.avail_in = static_cast<uInt>(std::min(kStep, kSourceSize - s.total_in));
            s.avail_out = static_cast<uInt>(std::min(kStep, out.size() - s.total_out));
            // zlib wants Z_FINISH repeated once it has been given. The sum does not change as
            // input is consumed, so the flag holds until the end. Z_OK means that more output room
            // is needed, and the loop goes round again.
            r = deflate(&s, s.total_in + s.avail_in == kSourceSize ? Z_FINISH : Z_NO_FLUSH);
        }
        if (r != Z_STREAM_END) state.SkipWithError("partial deflate failed");
        size = s.total_out;
        deflateEnd(&s);
    }
    Report(state, size);
}

// ---- MLZ ----

void BM_MLZDecode(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.mlz, out(kSourceSize);
    for (auto _ : state) {
        if (DataCodecDecompress(d.mlzDecoder, in.data(), static_cast<UInt32>(in.size()), out.data(),
                                kSourceSize))
            state.SkipWithError("MLZ decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Checked once after the timed loop, so the comparison costs no measured time; it covers the
    // last decode.
    if (out != d.source) state.SkipWithError("MLZ did not give the source back");
    Report(state, in.size());
}

// The bare cost of moving the source through memory, as a ceiling for the decoders.
void BM_Memcpy(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.source, out(kSourceSize);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kSourceSize);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, kSourceSize);
}

void BM_MLZCompress(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.source, out(kSourceSize + 132);
    UInt32 actual = 0, slop = 0;
    for (auto _ : state) {
        if (DataCodecCompress(d.mlzEncoder, in.data(), kSourceSize, out.data(),
                              static_cast<UInt32>(out.size()), &actual, &slop))
            state.SkipWithError("MLZ compress failed");
    }
    Report(state, actual);
    state.counters["slop"] = slop;
}

void BM_DeflateLevel6(benchmark::State& state) {
    if (!Ready(state)) return;
    const Data& d = Get();
    std::vector<uint8_t> in = d.source, out(compressBound(kSourceSize));
    uLongf size = 0;
    for (auto _ : state) {
        // Must be set again each time, because compress2 overwrites it with the compressed length;
        // the next call would otherwise be told it has only that much room.
        size = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &size, in.data(), kSourceSize, 6) != Z_OK)
            state.SkipWithError("deflate failed");
    }
    Report(state, size);
}

}  // namespace

// Registering runs nothing, so ffmpeg starts only when a chosen benchmark first asks for the data.
// Benchmarks run in the order given here, which prints component and direct figures side by side.
BENCHMARK(BM_ZlibComponentInflateWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDirectInflateWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibComponentInflatePartial16K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDirectInflatePartial16K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibComponentDeflateWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDirectDeflateWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibComponentDeflatePartial16K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDirectDeflatePartial16K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MLZDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MLZCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateLevel6)->Unit(benchmark::kMillisecond);
