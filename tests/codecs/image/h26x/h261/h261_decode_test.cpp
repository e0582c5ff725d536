// The H.261 picture decoder against ffmpeg: ffmpeg-made QCIF and CIF streams decoded picture by
// picture (each picture alone, as a movie stores it, and followed by the next start code), the
// planes compared with ffmpeg's decoding of the same stream; and the decoder's edge cases on
// hand-built pictures: the start code search, redraws, skipped and copied macroblocks, vector
// prediction, DC 255, the first-coefficient code, resynchronisation, group numbers, destinations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codecs/image/h26x/h261/h261_decode.h"
#include "codecs/image/h26x/core/h26x_dct.h"
#include "codecs/image/h26x/h261/h261_mb.h"
#include "codecs/image/h26x/h261/h261_me.h"
#include "codecs/image/h26x/h261/h261_vlc.h"
#include "host/core/fourcc.h"
#include "tests/codecs/image/h26x/h261/h261_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/sample_difference.h"

namespace {

constexpr OSType kYUVS = FourCC("yuvs");

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Byte offsets of a raw stream's byte-aligned picture start codes.
std::vector<size_t> PictureStarts(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 1 && (s[i + 2] & 0xF0) == 0) starts.push_back(i);
    return starts;
}

std::vector<uint8_t> FfmpegFrames(const std::string& path) {
    const std::string cmd = "ffmpeg -v error -f h261 -i '" + path + "' -f rawvideo -pix_fmt yuv420p -";
    std::vector<uint8_t> out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        pclose(p);
    }
    return out;
}

struct Decoder {
    H261Instance instance;
    int32_t w, h;
    std::vector<uint8_t> out;
    explicit Decoder(int32_t isCIF)
        : instance(kH261DecodeRole, isCIF), w(isCIF ? 352 : 176), h(isCIF ? 288 : 144),
          out(static_cast<size_t>(4 * w * h), 0) {}
    H261InstanceGlobals* g() { return instance.g(); }
    VYStatus Decode(const uint8_t* data, int32_t size, int32_t frame, OSType format = kYUVS, int32_t depth = 16) {
        H261DecompressRecord r{};
        r.data = const_cast<uint8_t*>(data);
        r.bufferSize = size;
        r.frameNumber = frame;
        r.pixelFormat = format;
        r.pixelSize = depth;
        r.width = w;
        r.height = h;
        r.rowBytes = depth == 32 ? 4 * w : 2 * w;
        r.baseAddr = out.data();
        r.storage = &instance.storage;
        return H261DMPR_Decompress(&r);
    }
    VYStatus Decode(const std::vector<uint8_t>& d, int32_t frame, bool sized = true) {
        return Decode(d.data(), sized ? static_cast<int32_t>(d.size()) : 0, frame);
    }
    std::vector<uint8_t> Planes() const {
        const H261FrameStore* f = const_cast<Decoder*>(this)->g()->current;
        std::vector<uint8_t> p(f->y, f->y + w * h);
        p.insert(p.end(), f->cb, f->cb + w * h / 4);
        p.insert(p.end(), f->cr, f->cr + w * h / 4);
        return p;
    }
};

// Pictures alone (the data ends after the last macroblock and its padding) and pictures followed
// by the next picture's start code decode alike, and as ffmpeg decodes them.
TEST(H261Decoder, FfmpegStreamsDecodeAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* file;
        int32_t isCIF;
        size_t keyEvery;    // the key picture interval the file was made with
        int32_t intraPeak;  // the largest difference allowed in key pictures
        double psnr;        // the least PSNR of any picture
    };
    for (const Case& c : {Case{"testsrc2_qcif", 0, 5, 2, 40.0}, Case{"pan_cif", 1, 10, 2, 40.0}}) {
        const std::string path = TestDataPath("/codecs/h26x/h261/", c.file, ".h261");
        const std::vector<uint8_t> stream = ReadFile(path);
        const std::vector<size_t> starts = PictureStarts(stream);
        ASSERT_EQ(starts.size(), 10u) << c.file;
        const std::vector<uint8_t> ffmpeg = FfmpegFrames(path);
        Decoder alone(c.isCIF), followed(c.isCIF);
        const size_t frame = static_cast<size_t>(alone.w * alone.h * 3 / 2);
        ASSERT_EQ(ffmpeg.size(), starts.size() * frame) << c.file;
        double worst = 99;
        for (size_t k = 0; k < starts.size(); ++k) {
            const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
            const uint8_t* p = stream.data() + starts[k];
            const auto n = static_cast<int32_t>(end - starts[k]);
            const int32_t more = k + 1 < starts.size() ? 3 : 0;
            ASSERT_EQ(alone.Decode(p, n, static_cast<int32_t>(k + 1)), kErrNone) << c.file << " " << k;
            ASSERT_EQ(followed.Decode(p, n + more, static_cast<int32_t>(k + 1)), kErrNone) << c.file << " " << k;
            const std::vector<uint8_t> ours = alone.Planes();
            ASSERT_EQ(ours, followed.Planes()) << c.file << " picture " << k;
            const SampleDifference d = CompareSamples(ours.data(), ffmpeg.data() + k * frame, frame);
            if (k % c.keyEvery == 0) {
                EXPECT_LE(d.peak, c.intraPeak) << c.file << " picture " << k;
            }
            EXPECT_GE(d.psnr, c.psnr) << c.file << " picture " << k;
            worst = std::min(worst, d.psnr);
        }
        RecordProperty(std::string(c.file) + "_least_psnr", std::to_string(worst));
        std::printf("%s: least PSNR against ffmpeg %.2f dB\n", c.file, worst);
    }
}

// Hand-built QCIF pictures: a bit writer with the encoding tables of the code lists.
struct Writer {
    H261SharedTables tables{};
    std::vector<bool> bits;
    Writer() { EXPECT_EQ(H261_InitSharedTables(&tables, kH261EncodeRole), kErrNone); }
    ~Writer() { EXPECT_EQ(H261_KillSharedTables(&tables), kErrNone); }
    const H261VLCTables* vlc() const { return tables.vlcTables; }
    Writer& Put(uint32_t value, int32_t n) {
        for (int32_t i = n - 1; i >= 0; --i) bits.push_back(((value >> i) & 1u) != 0);
        return *this;
    }
    Writer& Picture(int32_t tr = 0) { return Put(16, 20).Put(static_cast<uint32_t>(tr), 5).Put(0, 6).Put(0, 1); }
    Writer& GOB(int32_t gn, int32_t gquant = 8) {
        return Put(1, 16).Put(static_cast<uint32_t>(gn), 4).Put(static_cast<uint32_t>(gquant), 5).Put(0, 1);
    }
    Writer& MBA(int32_t mba) { return Put(vlc()->mbaEncode->code[mba], vlc()->mbaEncode->length[mba]); }
    Writer& MType(int32_t t) { return Put(vlc()->mtypeEncode->code[t], vlc()->mtypeEncode->length[t]); }
    Writer& MVD(int32_t d) {
        const int32_t v = (d + 32) % 32;
        return Put(vlc()->mvdEncode->code[v], vlc()->mvdEncode->length[v]);
    }
    Writer& CBP(int32_t cbp) { return Put(vlc()->cbpEncode->code[cbp], vlc()->cbpEncode->length[cbp]); }
    // An intra macroblock whose six blocks hold only the DC byte.
    Writer& IntraMB(int32_t mba, int32_t dc) {
        MBA(mba).MType(kH261Intra);
        for (int32_t b = 0; b < 6; ++b) Put(static_cast<uint32_t>(dc), 8).Put(2, 2);
        return *this;
    }
    // A whole intra picture of one DC value.
    Writer& IntraPicture(int32_t dc) {
        Picture();
        for (int32_t gn : {1, 3, 5}) {
            GOB(gn);
            for (int32_t k = 0; k < 33; ++k) IntraMB(1, dc);
        }
        return *this;
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return out;
    }
};

// The luma sample at the top left of macroblock `index` of QCIF group `gob` (0..2).
int32_t LumaAt(Decoder& d, int32_t gob, int32_t index, int32_t dx = 0) {
    const int32_t x = 16 * (index % 11) + dx, y = 48 * gob + 16 * (index / 11);
    return d.g()->current->y[y * 176 + x];
}

TEST(H261Decoder, PictureStartCodeIsSearchedInTheFirst64BitOffsets) {
    for (const auto& [lead, want] : {std::pair{0, kErrNone}, std::pair{1, kErrNone}, std::pair{63, kErrNone},
                                     std::pair{64, kH261NoPictureStart}}) {
        Writer w;
        for (int32_t i = 0; i < lead; ++i) w.Put(1, 1);
        w.IntraPicture(90).Picture();
        Decoder d(0);
        EXPECT_EQ(d.Decode(w.Bytes(), 1), want) << lead;
        if (want == kErrNone) {
            EXPECT_EQ(LumaAt(d, 2, 32), 90) << lead;
        }
    }
}

TEST(H261Decoder, IntraDCBytes) {
    for (const auto& [dc, sample] : {std::pair{1, 1}, std::pair{128, 128}, std::pair{254, 254}, std::pair{255, 128}}) {
        Writer w;
        w.IntraPicture(dc).Picture();
        Decoder d(0);
        ASSERT_EQ(d.Decode(w.Bytes(), 1), kErrNone);
        EXPECT_EQ(LumaAt(d, 1, 17), sample) << dc;
        EXPECT_EQ(d.g()->current->cr[100], sample) << dc;
    }
}

// Frame 1 is intra 50 everywhere; frame 2 codes what `second` writes into each group.
struct TwoPictures {
    Decoder d{0};
    std::vector<uint8_t> first;
    TwoPictures() {
        Writer w;
        w.IntraPicture(50).Picture();
        first = w.Bytes();
        EXPECT_EQ(d.Decode(first, 1), kErrNone);
    }
};

TEST(H261Decoder, GroupsEndingAtAStartCodeCopyTheRestAndRedrawsExchangeNothing) {
    TwoPictures t;
    Writer w;
    w.Picture(1).GOB(1);  // macroblocks 1..6 intra 200, the rest copied
    for (int32_t k = 0; k < 6; ++k) w.IntraMB(1, 200);
    w.GOB(3).GOB(5).Put(1, 16).Put(0, 4);  // MBA 35 right after the header; the picture's end
    const std::vector<uint8_t> second = w.Bytes();
    for (int32_t pass = 0; pass < 2; ++pass) {  // the second pass is a redraw of frame 2
        ASSERT_EQ(t.d.Decode(second, 2), kErrNone) << pass;
        EXPECT_EQ(LumaAt(t.d, 0, 5), 200) << pass;
        EXPECT_EQ(LumaAt(t.d, 0, 6), 50) << pass;
        EXPECT_EQ(LumaAt(t.d, 0, 32), 50) << pass;
        EXPECT_EQ(LumaAt(t.d, 1, 0), 50) << pass;
        EXPECT_EQ(LumaAt(t.d, 2, 32), 50) << pass;
    }
    // Stuffing between macroblocks is skipped.
    Writer s;
    s.Picture(2).GOB(1).Put(0xF, 11).IntraMB(1, 70).Put(0xF, 11).Put(0xF, 11).IntraMB(2, 80).GOB(3).GOB(5).Picture();
    ASSERT_EQ(t.d.Decode(s.Bytes(), 3), kErrNone);
    EXPECT_EQ(LumaAt(t.d, 0, 0), 70);
    EXPECT_EQ(LumaAt(t.d, 0, 1), 200);  // skipped: copied from frame 2
    EXPECT_EQ(LumaAt(t.d, 0, 2), 80);
}

TEST(H261Decoder, VectorPrediction) {
    struct Case {
        int32_t firstIndex, firstDx, step, diff, want;
    };
    for (const Case& c : {Case{2, 15, 1, 3, -14}, Case{2, 15, 2, 3, 3}, Case{10, -5, 1, 3, 3}, Case{3, -4, 1, -2, -6}}) {
        TwoPictures t;
        Writer w;
        w.Picture(1).GOB(1).MBA(c.firstIndex + 1).MType(kH261InterMC).MVD(c.firstDx).MVD(0);
        w.MBA(c.step).MType(kH261InterMC).MVD(c.diff).MVD(0).GOB(3).GOB(5).Picture();
        ASSERT_EQ(t.d.Decode(w.Bytes(), 2), kErrNone);
        EXPECT_EQ(t.d.g()->motion->currentVector[0], c.want) << c.firstIndex << " " << c.step;
        EXPECT_EQ(t.d.g()->motion->currentVector[1], 0);
    }
}

TEST(H261Decoder, FirstInterCoefficientCodeAndEndOfBlock) {
    TwoPictures t;
    Writer w;
    // Inter, Y0 coded: '10' first is run 0 level +1, '10' next is end of block.
    w.Picture(1).GOB(1).MBA(1).MType(kH261Inter).CBP(32).Put(2, 2).Put(2, 2);
    w.IntraMB(1, 99).GOB(3).GOB(5).Picture();
    ASSERT_EQ(t.d.Decode(w.Bytes(), 2), kErrNone);
    int32_t fill[64];
    Mr_LaForge(1, fill, 0, 8);
    EXPECT_NE(fill[0], 0);
    EXPECT_EQ(LumaAt(t.d, 0, 0), 50 + fill[0]);
    EXPECT_EQ(LumaAt(t.d, 0, 0, 8), 50);  // Y1 not coded
    EXPECT_EQ(LumaAt(t.d, 0, 1), 99);     // the next macroblock read where it lies
}

TEST(H261Decoder, DamagedGroupsResynchroniseAtTheNextStartCode) {
    struct Case {
        const char* what;
        bool sized;
        int32_t group1;  // what group 1 (GN 1) ends with
    };
    for (const Case& c : {Case{"nine zeros", true, 0}, Case{"nine zeros, no size", false, 0},
                          Case{"vector out of the picture", true, 1}, Case{"GN 7", true, 2}}) {
        TwoPictures t;
        Writer w;
        w.Picture(1);
        if (c.group1 == 2) {
            w.GOB(7).IntraMB(1, 10);
        } else {
            w.GOB(1).IntraMB(1, 120);
            if (c.group1 == 0)
                w.MBA(1).MType(kH261Intra).Put(7, 8).Put(0, 9);  // TCOEFF of nine zeros
            else
                w.MBA(10).MType(kH261InterMC).MVD(15).MVD(0);  // index 10: x 160 + 15 + 16 > 176
        }
        w.Put(0xFF, 8).GOB(5);
        for (int32_t k = 0; k < 33; ++k) w.IntraMB(1, 200);
        w.Picture();
        ASSERT_EQ(t.d.Decode(w.Bytes(), 2, c.sized), kErrNone) << c.what;
        if (c.group1 != 2) {
            EXPECT_EQ(LumaAt(t.d, 0, 0), 120) << c.what;
        }
        // Without a size the picture ends at the failed group: the last group keeps what the
        // store held two pictures back (the empty picture).
        EXPECT_EQ(LumaAt(t.d, 2, 20), c.sized ? 200 : 0) << c.what;
    }
    // No start code after the damage: the data ends inside the picture, which is bad data, and nothing
    // is drawn.
    TwoPictures t;
    Writer w;
    w.Picture(1).GOB(1).IntraMB(1, 120).MBA(1).MType(kH261Intra).Put(7, 8).Put(0, 9).Put(0x5555, 16);
    std::fill(t.d.out.begin(), t.d.out.end(), uint8_t{7});
    ASSERT_EQ(t.d.Decode(w.Bytes(), 2), kErrCodecBadData);
    EXPECT_EQ(t.d.out[0], 7);
}

TEST(H261Decoder, PictureLayerRefusals) {
    Writer noGBSC;
    noGBSC.Picture().Put(0x0F0F, 16);
    Decoder d(0);
    EXPECT_EQ(d.Decode(noGBSC.Bytes(), 1), kErrCodecBadData);
    EXPECT_EQ(d.g()->picture->tr, 1);  // the header's TR 0, then one on the return
}

TEST(H261Decoder, PicturesCutAfterTheirLastMacroblockAreDrawn) {
    Writer w;
    w.IntraPicture(60);
    const std::vector<uint8_t> bytes = w.Bytes();  // no start code after it, zero padding
    Decoder d(0);
    std::fill(d.out.begin(), d.out.end(), uint8_t{7});
    ASSERT_EQ(d.Decode(bytes, 1), kErrNone);
    EXPECT_EQ(d.out[0], 60);  // 'yuvs': Y0 first
    EXPECT_EQ(LumaAt(d, 2, 32), 60);
}

TEST(H261Decoder, Destinations) {
    Writer w;
    w.IntraPicture(128).Picture();
    const std::vector<uint8_t> bytes = w.Bytes();
    struct Case {
        OSType format;
        int32_t depth;
        VYStatus want;
    };
    for (const Case& c : {Case{kYUVS, 16, kErrNone}, Case{FourCC("yuvu"), 16, kErrNone}, Case{0, 16, kErrCodecNothingToBlit},
                          Case{0, 32, kErrNone}}) {
        Decoder d(0);
        std::fill(d.out.begin(), d.out.end(), uint8_t{7});
        EXPECT_EQ(d.Decode(bytes.data(), static_cast<int32_t>(bytes.size()), 1, c.format, c.depth), c.want);
        if (c.want != kErrNone) {
            EXPECT_EQ(d.out[0], 7);
        } else if (c.depth == 32) {
            EXPECT_EQ(d.out[0], 255);
            EXPECT_EQ(d.out[1], d.out[2]);
            EXPECT_EQ(d.out[2], d.out[3]);
            EXPECT_NEAR(d.out[1], 130, 1);
        } else {
            EXPECT_EQ(d.out[0], 128);
            EXPECT_EQ(d.out[1], c.format == kYUVS ? 128 : 0);
        }
    }
}

}  // namespace

namespace {

// 512 mutants of each fixture's pictures (bit flips, byte runs, truncations) decode to a status
// without reading or writing outside their data and planes, with a size given and, for
// truncations, ending where the data ends.
TEST(H261Decoder, MutantsGiveAStatus) {
    for (const char* name : {"testsrc2_qcif", "pan_cif"}) {
        const std::vector<uint8_t> stream = ReadFile(TestDataPath("/codecs/h26x/h261/", name, ".h261"));
        const std::vector<size_t> starts = PictureStarts(stream);
        ASSERT_GE(starts.size(), 2u);
        Decoder d(std::string(name) == "pan_cif" ? 1 : 0);
        std::mt19937 rng(261);
        for (int32_t m = 0; m < 512; ++m) {
            const size_t k = rng() % starts.size();
            const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
            std::vector<uint8_t> p(stream.begin() + static_cast<ptrdiff_t>(starts[k]),
                                   stream.begin() + static_cast<ptrdiff_t>(end));
            switch (m % 3) {
                case 0:
                    for (int32_t f = 0; f < 1 + static_cast<int32_t>(rng() % 8); ++f)
                        p[rng() % p.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    break;
                case 1: {
                    const size_t at = rng() % p.size();
                    const size_t run = std::min<size_t>(p.size() - at, 1 + rng() % 64);
                    std::fill(p.begin() + static_cast<ptrdiff_t>(at), p.begin() + static_cast<ptrdiff_t>(at + run),
                              static_cast<uint8_t>(rng() & 1 ? 0xFF : 0x00));
                    break;
                }
                default:
                    p.resize(1 + rng() % p.size());
                    break;
            }
            const VYStatus status = d.Decode(p, m + 1);
            EXPECT_TRUE(status == kErrNone || status == kErrCodecBadData || status == kH261NoPictureStart)
                << name << " mutant " << m << ": " << status;
        }
    }
}

}  // namespace
