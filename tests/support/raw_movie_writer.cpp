/*
 * Builds the movie in memory from the inside out, each atom wrapping the finished bytes of its
 * children, then writes mdat followed by moov. With the media data at the head of the file, the
 * chunk offset is already known when the sample table is built.
 */
#include "tests/support/raw_movie_writer.h"

#include <fstream>

#include "tests/support/stbl_bytes.h"

namespace vistrel::test {

namespace {

// Stores each value high byte first: 0x0100 becomes the bytes 01 00.
Bytes Halves(std::initializer_list<uint16_t> values) {
    Bytes b;
    for (uint16_t v : values) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

// The unit matrix by rows: the first two columns are 16.16 fixed point, the third is 2.30, hence
// the different last value.
Bytes Identity() {
    return Words({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000});
}

}  // namespace

bool WriteSingleTrackMovie(const std::string& path, const std::vector<uint8_t>& description,
                           const std::vector<std::vector<uint8_t>>& frames, int width, int height) {
    Bytes media;
    std::vector<uint32_t> sizes;
    for (const auto& f : frames) {
        media.insert(media.end(), f.begin(), f.end());
        sizes.push_back(static_cast<uint32_t>(f.size()));
    }
    const Bytes mdat = MakeAtom("mdat", media);
    const uint32_t count = static_cast<uint32_t>(frames.size());
    const uint32_t duration = count;  // media units: one a frame
    // A common sample size of 0 tells readers to use the table after the count, one size a frame.
    Bytes stsz = Words({0, 0, count});
    for (uint32_t s : sizes)
        stsz = Cat({stsz, Words({s})});
    // All frames form one chunk: stsc puts count samples in it, and stco places it at 8, just past
    // the size and type of mdat.
    const Bytes stbl = MakeAtom(
        "stbl", Cat({MakeAtom("stsd", Cat({Words({0, 1}), description})),
                     MakeFullAtom("stts", 0, {1, count, 1}), MakeFullAtom("stsc", 0, {1, 1, count, 1}),
                     MakeAtom("stsz", stsz), MakeFullAtom("stco", 0, {1, 8})}));
    const Bytes dinf = MakeAtom("dinf", MakeAtom("dref", Cat({Words({0, 1}), MakeFullAtom("alis", 1, {})})));
    const Bytes vmhd = MakeAtom("vmhd", Cat({Words({1}), Halves({0, 0, 0, 0})}));
    const Bytes hdlr =
        MakeAtom("hdlr", Cat({Words({0, 0x6D686C72 /* mhlr */, 0x76696465 /* vide */, 0, 0, 0}), Bytes{0}}));
    const Bytes mdhd = MakeAtom("mdhd", Cat({Words({0, 0, 0, 10, duration}), Halves({0, 0})}));
    const Bytes mdia = MakeAtom("mdia", Cat({mdhd, hdlr, MakeAtom("minf", Cat({vmhd, dinf, stbl}))}));
    // Here and in mvhd durations use the movie time scale of 1000, so 5 frames last 500, against 5
    // in mdhd. The sides are 16.16: 320 is stored as 0x01400000.
    const Bytes tkhd = MakeAtom(
        "tkhd", Cat({Words({0xF, 0, 0, 1, 0, duration * 100, 0, 0}), Halves({0, 0, 0, 0}), Identity(),
                     Words({static_cast<uint32_t>(width) << 16, static_cast<uint32_t>(height) << 16})}));
    const Bytes trak = MakeAtom("trak", Cat({tkhd, mdia}));
    const Bytes mvhd =
        MakeAtom("mvhd", Cat({Words({0, 0, 0, 1000, duration * 100, 0x10000}), Halves({0x100}), Words({0, 0}),
                              Halves({0}), Identity(), Words({0, 0, 0, 0, 0, 0, 2})}));
    const Bytes moov = MakeAtom("moov", Cat({mvhd, trak}));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(mdat.data()), static_cast<std::streamsize>(mdat.size()));
    out.write(reinterpret_cast<const char*>(moov.data()), static_cast<std::streamsize>(moov.size()));
    return static_cast<bool>(out);
}

}  // namespace vistrel::test
