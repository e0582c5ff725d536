/*
 * Builds the movie's atoms as byte vectors and writes them around frames that go straight to disk.
 * The stream's constructor lays down a 16-byte placeholder header, each Add appends one frame and
 * records its size, duration and sync flag, and Finish turns those records into the sample tables,
 * then rewrites the header. Calls must come in that order, with Finish once at the end. One flag,
 * ok_, is shared by them all: after a failure, later calls return false without writing.
 */
#include "tools/movie_writer.h"

#include <cstdio>
#include <initializer_list>

namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, as the file format stores its numbers: 1000 becomes 00 00 03 E8.
void Put32(Bytes* b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b->push_back(static_cast<uint8_t>(v >> s));
}
void Put16(Bytes* b, uint16_t v) {
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}
Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words)
        Put32(&b, w);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
// The size field counts its own 8 header bytes, so an empty payload gives a size of 8. The type
// must have at least four characters.
Bytes Atom(const char* type, const Bytes& payload) {
    Bytes b;
    b.reserve(8 + payload.size());
    Put32(&b, static_cast<uint32_t>(8 + payload.size()));
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(type[i]));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// The first two diagonal entries are 16.16 fixed point and the last is 2.30, so 0x40000000 is also
// 1.0.
Bytes Identity() {
    return Words({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000});
}

}  // namespace

// The stream stays the caller's to close. A null one only leaves ok_ false.
VideoTrackMovieStream::VideoTrackMovieStream(std::FILE* out) : out_(out) {
    const Bytes head = Cat({Atom("wide", {}), Words({8, 0x6D646174})});  // 'wide', then an empty 'mdat'
    ok_ = out_ != nullptr && std::fwrite(head.data(), 1, head.size(), out_) == head.size();
}

bool VideoTrackMovieStream::Add(const uint8_t* data, size_t size, int32_t duration, bool sync) {
    // Sizes are kept in 32 bits for the 'stsz' table, so a larger frame is refused before anything
    // is written.
    if (!ok_ || size > 0xFFFFFFFFu) return ok_ = false;
    ok_ = std::fwrite(data, 1, size, out_) == size;
    mediaBytes_ += size;
    sizes_.push_back(static_cast<uint32_t>(size));
    durations_.push_back(duration);
    // Taken after the push, so the count is already this frame's 1-based number.
    if (sync) syncSamples_.push_back(static_cast<uint32_t>(sizes_.size()));
    return ok_;
}

bool VideoTrackMovieStream::Finish(const std::vector<uint8_t>& description, int32_t timeScale, int width,
                                   int height) {
    if (!ok_) return false;
    Bytes stsz = Words({0, 0, static_cast<uint32_t>(sizes_.size())}), stts;
    uint32_t runs = 0;
    uint64_t duration = 0;
    for (size_t i = 0; i < sizes_.size(); ++i) {
        Put32(&stsz, sizes_[i]);
        const uint32_t d = static_cast<uint32_t>(durations_[i]);
        duration += d;
        // Runs of equal durations.
        if (i > 0 && static_cast<uint32_t>(durations_[i - 1]) == d) {
            // The last 8 bytes of stts are the current run, its count then its duration; the count
            // is raised in place. Durations 40, 40, 20 give (2, 40), (1, 20) and runs = 2.
            const size_t at = stts.size() - 8;
            const uint32_t n = (uint32_t{stts[at]} << 24 | uint32_t{stts[at + 1]} << 16 |
                                uint32_t{stts[at + 2]} << 8 | stts[at + 3]) +
                               1;
            stts[at] = static_cast<uint8_t>(n >> 24);
            stts[at + 1] = static_cast<uint8_t>(n >> 16);
            stts[at + 2] = static_cast<uint8_t>(n >> 8);
            stts[at + 3] = static_cast<uint8_t>(n);
        } else {
            Put32(&stts, 1);
            Put32(&stts, d);
            ++runs;
        }
    }
    const uint32_t count = static_cast<uint32_t>(sizes_.size());
    // Movie time runs at the 1000 units a second set in 'mvhd'. 250 units at a scale of 25 give
    // 10000; fractions are dropped. timeScale must not be zero.
    const uint32_t movieDuration = static_cast<uint32_t>(duration * 1000 / static_cast<uint64_t>(timeScale));
    // Without a sync-sample table every frame is a key frame.
    Bytes stss;
    if (syncSamples_.size() != sizes_.size()) {
        Bytes numbers = Words({0, static_cast<uint32_t>(syncSamples_.size())});
        for (uint32_t n : syncSamples_)
            Put32(&numbers, n);
        stss = Atom("stss", numbers);
    }
    // The frames sit in one chunk after the 16 bytes of the 'wide' and 'mdat' headers.
    const Bytes stbl = Atom(
        "stbl",
        Cat({Atom("stsd", Cat({Words({0, 1}), description})), Atom("stts", Cat({Words({0, runs}), stts})), stss,
             Atom("stsc", Words({0, 1, 1, count, 1})), Atom("stsz", stsz), Atom("stco", Words({0, 1, 16}))}));
    const Bytes dinf = Atom("dinf", Atom("dref", Cat({Words({0, 1}), Atom("alis", Words({1}))})));
    Bytes vmhd = Words({1});
    for (int i = 0; i < 4; ++i)
        Put16(&vmhd, 0);
    const Bytes hdlr = Atom("hdlr", Cat({Words({0, 0x6D686C72, 0x76696465, 0, 0, 0}), Bytes{0}}));
    Bytes mdhd = Words({0, 0, 0, static_cast<uint32_t>(timeScale), static_cast<uint32_t>(duration)});
    Put16(&mdhd, 0);
    Put16(&mdhd, 0);
    const Bytes mdia =
        Atom("mdia", Cat({Atom("mdhd", mdhd), hdlr, Atom("minf", Cat({Atom("vmhd", vmhd), dinf, stbl}))}));
    Bytes tkhd = Words({0xF, 0, 0, 1, 0, movieDuration, 0, 0});
    for (int i = 0; i < 4; ++i)
        Put16(&tkhd, 0);
    // Width and height are 16.16 fixed point: 640 is stored as 0x02800000.
    tkhd = Cat(
        {tkhd, Identity(), Words({static_cast<uint32_t>(width) << 16, static_cast<uint32_t>(height) << 16})});
    const Bytes trak = Atom("trak", Cat({Atom("tkhd", tkhd), mdia}));
    Bytes mvhd = Words({0, 0, 0, 1000, movieDuration, 0x10000});
    Put16(&mvhd, 0x100);
    mvhd = Cat({mvhd, Words({0, 0}), Bytes{0, 0}, Identity(), Words({0, 0, 0, 0, 0, 0, 2})});
    const Bytes moov = Atom("moov", Cat({Atom("mvhd", mvhd), trak}));
    // The 'mdat' header: its 32-bit size, or a 64-bit one over the 'wide' atom.
    Bytes head;
    // Both forms take 16 bytes, so the frames still start at the offset given in 'stco'. 1000
    // media bytes give an 'mdat' size of 1008.
    if (mediaBytes_ + 8 <= 0xFFFFFFFFu) {
        head = Cat({Atom("wide", {}), Words({static_cast<uint32_t>(mediaBytes_ + 8), 0x6D646174})});
    } else {
        const uint64_t total = mediaBytes_ + 16;
        head = Words({1, 0x6D646174, static_cast<uint32_t>(total >> 32), static_cast<uint32_t>(total)});
    }
    // The 'moov' must go out first, while the stream still stands just after the last frame; only
    // then is the placeholder at the start overwritten.
    ok_ = std::fwrite(moov.data(), 1, moov.size(), out_) == moov.size() &&
          std::fseek(out_, 0, SEEK_SET) == 0 &&
          std::fwrite(head.data(), 1, head.size(), out_) == head.size() && std::fseek(out_, 0, SEEK_END) == 0;
    return ok_;
}

bool WriteVideoTrackMovie(const std::string& path, const std::vector<uint8_t>& description, int32_t timeScale,
                          const std::vector<VideoTrackFrame>& frames, int width, int height) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    VideoTrackMovieStream movie(out);
    bool ok = true;
    for (const VideoTrackFrame& f : frames)
        ok = ok && movie.Add(f.data.data(), f.data.size(), f.duration, f.sync);
    ok = ok && movie.Finish(description, timeScale, width, height);
    // The file is closed even after a failure, and a failed close counts too, since buffered bytes
    // may be written only then.
    ok = std::fclose(out) == 0 && ok;
    return ok;
}
