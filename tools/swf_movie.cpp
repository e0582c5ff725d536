/*
 * Wraps an SWF file in a new movie whose single media sample is the whole file, and reads the SWF
 * header back out of such a track. Wrapping loads the file, inflates it if compressed, parses the
 * stage, rate and frame count, then copies the bytes to a handle that the media's data reference
 * points at. That handle must therefore live as long as the movie, so the two are returned and
 * disposed of together. Reading starts from any media's first sample and needs only its first 64
 * bytes; both directions share the same rectangle parser.
 */
#include "tools/swf_movie.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/movies/media_queries.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"

namespace {

constexpr OSType kFlashTrackType = FourCC("flsh");
// Bounds the file read, the length a compressed header claims before it is allocated, and the
// sample size accepted for reading back.
constexpr long kMaxSwfBytes = 256L << 20;
// Movie and media both use this scale, so one duration serves the sample and its insertion into
// the track.
constexpr TimeValue kScale = 600;

// The frames a header that counts none holds: its ShowFrame tags, walked within the file.
long ShowFrames(const std::vector<uint8_t>& b, size_t pos) {
    long shows = 0;
    while (pos + 2 <= b.size()) {
        // A tag word holds the code in its upper 10 bits and the length in its low 6; a length of
        // 63 means a 32-bit length follows. Bytes 40 00 give 0x0040: code 1, length 0, one shown
        // frame.
        const unsigned word = b[pos] | unsigned{b[pos + 1]} << 8;
        const unsigned code = word >> 6;
        uint64_t length = word & 63, head = 2;
        if (length == 63) {
            if (pos + 6 > b.size()) break;
            length = LoadLE32(&b[pos + 2]);
            head = 6;
        }
        if (code == 1) ++shows;
        // The length is compared with the bytes left instead of being added to pos first, so a
        // huge claim ends the walk. A ShowFrame tag has been counted by then.
        if (code == 0 || length > b.size() - pos - head) break;
        pos += static_cast<size_t>(head + length);
    }
    return shows;
}

// The stage rectangle at b[8] into v (xmin, xmax, ymin, ymax); the bytes it takes, or 0 when b
// holds fewer.
size_t ReadRect(const uint8_t* b, size_t n, int32_t v[4]) {
    if (n < 9) return 0;
    const int nbits = b[8] >> 3;
    // Five bits of width, four fields, rounded up to bytes: nbits 15 gives (5 + 60 + 7) / 8 = 9.
    const size_t rectBytes = (5 + 4 * static_cast<size_t>(nbits) + 7) / 8;
    if (n < 8 + rectBytes) return 0;
    size_t bit = 5;
    for (int k = 0; k < 4; ++k) {
        uint32_t u = 0;
        for (int i = 0; i < nbits; ++i, ++bit) u = u << 1 | ((b[8 + bit / 8] >> (7 - bit % 8)) & 1);
        // Sign extension from nbits to 32: with 4 bits, 1110 is 14, its top bit is set, and
        // filling the bits above gives -2. The nbits test comes first because a width of 0 would
        // shift by -1.
        v[k] = nbits && (u >> (nbits - 1)) ? static_cast<int32_t>(u | ~((uint64_t{1} << nbits) - 1))
                                           : static_cast<int32_t>(u);
    }
    return rectBytes;
}

// A compressed movie ("CWS": the 8-byte header as stored, then one zlib stream of the rest) made
// the uncompressed movie it stands for, of the length its header gives. A stream that ends early
// leaves the movie as short as a truncated file is; false only when nothing inflates.
bool InflateCompressedSwf(std::vector<uint8_t>& b, std::string* why) {
    if (b.size() < 8) {
        *why = "the SWF header is incomplete";
        return false;
    }
    const uint32_t length = LoadLE32(&b[4]);
    // The lower limit also keeps length - 8, the room left for output, from wrapping below zero.
    if (length < 8 || length > static_cast<uint32_t>(kMaxSwfBytes)) {
        *why = "a compressed SWF movie (CWS) of " + std::to_string(length) + " bytes (8 to 256 MB)";
        return false;
    }
    std::vector<uint8_t> out(length);
    std::memcpy(out.data(), b.data(), 8);
    out[0] = 'F';
    size_t made = 8;
    ComponentInstance z = nullptr;
    if (b.size() > 8 && OpenADefaultComponent(FourCC("ddec"), FourCC("zlib"), &z) == kErrNone) {
        void* nextIn = b.data() + 8;
        void* nextOut = out.data() + 8;
        UInt32 availIn = static_cast<UInt32>(b.size() - 8), totalIn = 0, availOut = length - 8, totalOut = 0;
        Boolean finished = false;
        // Ends when the output is full, the stream finishes, a call fails, or a call neither
        // consumes nor produces anything, which would otherwise loop for ever. What was inflated
        // before that is kept.
        while (availOut > 0 && !finished) {
            const UInt32 before = totalOut, used = totalIn;
            if (DataCodecDecompressPartial(z, &nextIn, &availIn, &totalIn, &nextOut, &availOut, &totalOut,
                                           &finished) != kErrNone ||
                (totalOut == before && totalIn == used))
                break;
        }
        made = 8 + totalOut;
        CloseComponent(z);
    }
    if (made == 8) {
        *why = "a compressed SWF movie (CWS) whose zlib stream does not inflate";
        return false;
    }
    // Trimmed to the bytes really made, since the header checks and the tag walk go by b.size(). b
    // is replaced only on success.
    out.resize(made);
    b.swap(out);
    return true;
}

}  // namespace

bool ToolIsSwfFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char head[3] = {};
    const bool swf = std::fread(head, 1, 3, f) == 3 && (head[0] == 'F' || head[0] == 'C') && head[1] == 'W' &&
                     head[2] == 'S';
    std::fclose(f);
    return swf;
}

// On success *out owns both the movie and the data handle, to be released with
// ToolDisposeSwfMovie; on failure *out is untouched and everything made here is released.
VYStatus ToolWrapSwf(const std::string& path, ToolSwfMovie* out, std::string* why) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) {
        *why = "cannot be read";
        return kErrFileNotFound;
    }
    const long size = static_cast<long>(f.tellg());
    if (size < 0 || size > kMaxSwfBytes) {
        *why = "larger than 256 MB";
        return kErrParam;
    }
    std::vector<uint8_t> b(static_cast<size_t>(size));
    f.seekg(0);
    // An empty file skips the read and is refused by the header check below.
    if (size && !f.read(reinterpret_cast<char*>(b.data()), size)) {
        *why = "cannot be read";
        return kErrIO;
    }
    if (b.size() >= 3 && b[0] == 'C' && !InflateCompressedSwf(b, why)) return kErrCodecBadData;
    // The header: signature, version, length, the stage rectangle, rate (8.8) and frame count.
    if (b.size() < 9) {
        *why = "the SWF header is incomplete";
        return kErrCodecBadData;
    }
    int32_t v[4] = {};
    const size_t rectBytes = ReadRect(b.data(), b.size(), v);
    if (!rectBytes || b.size() < 8 + rectBytes + 4) {
        *why = "the SWF header is incomplete";
        return kErrCodecBadData;
    }
    // Stage coordinates are twentieths of a pixel: 0 to 11000 is 550 pixels. Widening to 64 bits
    // first keeps the subtraction from overflowing.
    const int64_t width = (int64_t{v[1]} - v[0]) / 20, height = (int64_t{v[3]} - v[2]) / 20;
    if (width < 1 || height < 1 || width > 4096 || height > 4096) {
        *why = "a stage of " + std::to_string(width) + " x " + std::to_string(height) + " pixels (1 to 4096 each way)";
        return kErrCodecBadData;
    }
    const size_t at = 8 + rectBytes;
    const unsigned rate = b[at] | unsigned{b[at + 1]} << 8;  // 8.8 frames a second
    long frames = b[at + 2] | long{b[at + 3]} << 8;
    if (frames == 0) frames = ShowFrames(b, at + 4);
    // 24 frames at 12 a second (rate 3072) last 24 * 600 * 256 / 3072 = 1200 units, two seconds. A
    // rate of 0 counts as 12 a second, and the result is at least 1 because a sample needs some
    // duration.
    const int64_t duration = std::max<int64_t>(1, int64_t{std::max(frames, 1L)} * kScale * 256 / (rate ? rate : 12 * 256));

    Movie movie = NewMovie(0);
    if (!movie) {
        *why = "no memory for the movie";
        return kErrMemFull;
    }
    SetMovieTimeScale(movie, kScale);
    Handle data = NewHandle(static_cast<Size>(b.size()));
    Handle ref = NewHandle(8);
    Handle desc = NewHandleClear(24);
    VYStatus err = data && ref && desc ? kErrNone : kErrMemFull;
    Track track = nullptr;
    Media media = nullptr;
    if (!err) {
        std::memcpy(*data, b.data(), b.size());
        // The reference holds the handle's own value, big-endian, and not the bytes it leads to.
        StoreBE64(*ref, reinterpret_cast<uintptr_t>(data));
        // A bare sample description: its size, its format, and data reference index 1. The rest
        // stays zero, including the field at 20 that ToolFlashTrackHeader checks for zlib.
        StoreBE32(reinterpret_cast<UInt8*>(*desc), 24);
        StoreBE32(reinterpret_cast<UInt8*>(*desc) + 4, kFlashTrackType);
        StoreBE16(reinterpret_cast<UInt8*>(*desc) + 14, 1);
        track = NewMovieTrack(movie, static_cast<Fixed>(width << 16), static_cast<Fixed>(height << 16), 0x100);
        media = track ? NewTrackMedia(track, kFlashTrackType, kScale, ref, kHandleDataRefType) : nullptr;
        err = media ? BeginMediaEdits(media) : kErrMemFull;
        if (!err) {
            err = AddMediaSampleReference(media, 0, static_cast<UInt32>(b.size()), static_cast<TimeValue>(duration),
                                          desc, 1, 0, nullptr);
            // Runs even when adding the sample failed, so the edit session is closed; the earlier
            // error wins.
            const VYStatus ended = EndMediaEdits(media);
            if (!err) err = ended;
        }
        if (!err) err = InsertMediaIntoTrack(track, 0, 0, duration, 0x10000);
        if (err) *why = "the movie around it cannot be made";
    } else {
        *why = "no memory for the movie";
    }
    DisposeHandle(ref);
    DisposeHandle(desc);
    if (err) {
        // The movie goes before the data its media refers to.
        DisposeMovie(movie);
        DisposeHandle(data);
        return err ? err : kErrMemFull;
    }
    out->movie = movie;
    out->data = data;
    return kErrNone;
}

void ToolDisposeSwfMovie(ToolSwfMovie* swf) {
    DisposeMovie(swf->movie);
    DisposeHandle(swf->data);
    swf->movie = nullptr;
    swf->data = nullptr;
}

// The sample reference is asked for first, since it gives the size and compression without loading
// the data. zlibSample is only ever set to true here, so the caller must start with it false.
bool ToolFlashTrackHeader(Media media, ToolSwfHeader* out, std::string* why) {
    Handle desc = NewHandle(0);
    SInt32 offset = 0, size = 0;
    if (!desc || GetMediaSampleReference(media, &offset, &size, 0, nullptr, nullptr, desc, nullptr, 1, nullptr,
                                         nullptr) != kErrNone) {
        DisposeHandle(desc);
        *why = "no first sample";
        return false;
    }
    // A description too short to hold the field at 20 is taken as uncompressed.
    const OSType compression = GetHandleSize(desc) >= 24 ? LoadBE32(*desc + 20) : 0;
    DisposeHandle(desc);
    if (size < 0 || size > kMaxSwfBytes) {
        *why = "a first sample of " + std::to_string(size) + " bytes";
        return false;
    }
    Handle data = NewHandle(0);
    SInt32 got = 0;
    if (!data || GetMediaSample(media, data, 0, &got, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr) !=
                     kErrNone) {
        DisposeHandle(data);
        *why = "the first sample cannot be read";
        return false;
    }
    std::vector<uint8_t> head;
    const auto* bytes = reinterpret_cast<const uint8_t*>(*data);
    // Trusts neither count alone: the smaller of the reported size and the handle's size, and
    // never below zero.
    const size_t n = static_cast<size_t>(std::max<Size>(0, std::min<Size>(got, GetHandleSize(data))));
    if (compression == FourCC("zlib")) {
        // The header is in the first bytes the stream inflates to.
        ComponentInstance z = nullptr;
        // The zlib stream starts after the sample's first four bytes.
        if (n > 4 && OpenADefaultComponent(FourCC("ddec"), FourCC("zlib"), &z) == kErrNone) {
            head.resize(64);
            void* nextIn = const_cast<uint8_t*>(bytes + 4);
            void* nextOut = head.data();
            UInt32 availIn = static_cast<UInt32>(n - 4), totalIn = 0, availOut = 64, totalOut = 0;
            Boolean finished = false;
            // One call is enough: the longest header is 8 + 17 + 4 = 29 bytes, well within 64. The
            // status is not needed, because head is cut to what was produced and its length is
            // checked below.
            DataCodecDecompressPartial(z, &nextIn, &availIn, &totalIn, &nextOut, &availOut, &totalOut, &finished);
            head.resize(64 - std::min<UInt32>(availOut, 64));
            CloseComponent(z);
        }
        out->zlibSample = true;
    } else {
        head.assign(bytes, bytes + std::min<size_t>(n, 64));
    }
    DisposeHandle(data);
    int32_t v[4] = {};
    const size_t rectBytes = head.size() >= 3 && head[0] == 'F' && head[1] == 'W' && head[2] == 'S'
                                 ? ReadRect(head.data(), head.size(), v)
                                 : 0;
    if (!rectBytes || head.size() < 8 + rectBytes + 4) {
        *why = "no SWF header (FWS) in the first sample";
        return false;
    }
    const size_t at = 8 + rectBytes;
    out->version = head[3];
    out->length = LoadLE32(&head[4]);
    out->xmin = v[0];
    out->xmax = v[1];
    out->ymin = v[2];
    out->ymax = v[3];
    // Dividing by 256.0 keeps the fraction: 0x0C80 is 12.5 frames a second.
    out->rate = (head[at] | unsigned{head[at + 1]} << 8) / 256.0;
    // Given as stored: a count of 0 is not replaced by a tag walk here, as only the start of the
    // sample is at hand.
    out->frames = head[at + 2] | head[at + 3] << 8;
    return true;
}
