// The DV compressor's frames block by block: the header, subcode, video auxiliary and audio DIF blocks of
// every sequence and the video DIF block IDs, byte for byte as the format fixes them (the first and second
// subcode halves, the packs of odd and even sequences, the 16:9 and interlace bits, the sequence number of
// thirteen frames in a row), and the same blocks of an ffmpeg-made frame of each system compared field by
// field where both write the same thing.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/components/component_properties.h"
#include "tests/codecs/image/dv/dv_compressor_support.h"

namespace {

using dvtest::SystemCase;

constexpr size_t kBlock = 80;

struct Coded {
    std::vector<std::vector<UInt8>> frames;
};

// `count` frames of a grey '2vuy' picture through one instance, by hand.
Coded CodeFrames(const SystemCase& s, int count, UInt8 progressive, UInt8 widescreen) {
    Coded out;
    dvcomp::Compressor c(s.subtype);
    VYSetComponentProperty(c.Instance(), kDVCPropertyClass, kDVCProgressiveProperty, 1, &progressive);
    VYSetComponentProperty(c.Instance(), kDVCPropertyClass, kDVCWidescreenProperty, 1, &widescreen);
    dvcomp::Picture pic(FourCC("2vuy"), 720, s.height);
    dvcomp::DirectRun run;
    EXPECT_EQ(kErrNone, run.PreCompress(c.Instance(), s.subtype, **pic.PixMap(), 720, s.height));
    const size_t bytes = DVSystemForSubtype(s.subtype).frameBytes;
    for (int i = 0; i < count; ++i) {
        std::vector<UInt8> frame(bytes, 0xA5);
        EXPECT_EQ(kErrNone, run.Band(c.Instance(), **pic.PixMap(), frame.data(), static_cast<int32_t>(bytes)));
        out.frames.push_back(std::move(frame));
    }
    return out;
}

bool Is625(const SystemCase& s) { return s.height == 576; }
bool Fifty(const SystemCase& s) { return s.sampling == DVSampling::k422; }
bool Family(const SystemCase& s) { return s.subtype != FourCC("dvc ") && s.subtype != FourCC("dvcp"); }

// The expected non-video blocks of one sequence, written out from the format's tables.
std::vector<UInt8> ExpectedSequence(const SystemCase& s, int channel, int seq, int n, bool progressive,
                                    bool widescreen) {
    std::vector<UInt8> e(12000, 0xFF);
    const UInt8 id1 = static_cast<UInt8>(seq << 4 | channel << 3 | 7);
    auto ids = [&](size_t at, UInt8 b0, UInt8 b2) {
        e[at] = b0;
        e[at + 1] = id1;
        e[at + 2] = b2;
    };
    ids(0, 0x1F, 0);
    e[3] = Is625(s) ? 0xBF : 0x3F;
    e[4] = Family(s) ? 0xF9 : 0xF8;
    e[5] = e[6] = e[7] = Family(s) ? 0x79 : 0x78;
    const bool first = seq <= (Is625(s) ? 5 : 4);
    // Sync blocks 0 .. 11: which pack each carries.
    static constexpr char kFirst[] = "TBTTBTTBTTBT", kSecond[] = "T--T--T--T--";
    for (int half = 0; half < 2; ++half) {
        const size_t b = kBlock * (1 + half);
        ids(b, 0x3F, static_cast<UInt8>(half));
        for (int i = 0; i < 6; ++i) {
            const int k = 6 * half + i;
            const size_t at = b + 3 + 8 * i;
            const bool marked = k == 0 || k == 6 || k == 11;
            e[at] = first ? (marked ? 0x80 : 0xF0) : (marked ? 0x00 : 0x70);
            e[at + 1] = static_cast<UInt8>(k);
            const char pack = (first ? kFirst : kSecond)[k];
            if (pack == 'T') {
                const UInt8 tc[5] = {0x13, 0x40, 0, 0, 0};
                std::copy(tc, tc + 5, e.begin() + static_cast<ptrdiff_t>(at + 3));
            } else if (pack == 'B') {
                const UInt8 bg[5] = {0x14, 0, 0, 0, 0};
                std::copy(bg, bg + 5, e.begin() + static_cast<ptrdiff_t>(at + 3));
            }
        }
    }
    for (int v = 0; v < 3; ++v) ids(kBlock * (3 + v), static_cast<UInt8>(0x50 | n), static_cast<UInt8>(v));
    const size_t packs = (seq & 1) ? 3 * kBlock + 3 : 5 * kBlock + 48;
    const UInt8 p[10] = {0x60, 0xFF, 0xFF, static_cast<UInt8>((Is625(s) ? 0x20 : 0) | (Fifty(s) ? 0x04 : 0)), 0xFF,
                         0x61, 0x33, static_cast<UInt8>(widescreen ? 0xCA : 0xC8),
                         static_cast<UInt8>(progressive ? 0xEC : 0xFC), 0xFF};
    std::copy(p, p + 10, e.begin() + static_cast<ptrdiff_t>(packs));
    for (int g = 0; g < 9; ++g) ids(480 + 1280 * g, static_cast<UInt8>(0x70 | n), static_cast<UInt8>(g));
    return e;
}

bool IsVideoBlock(size_t offset) {
    const size_t block = offset / kBlock;
    return block >= 6 && (block - 6) % 16 != 0;
}

TEST(DVCompressorBlocks, NonVideoBlocksAndVideoIDsFollowTheFormat) {
    struct Settings {
        bool progressive, widescreen;
    };
    for (const SystemCase& s : dvtest::kSystems)
        for (Settings set : {Settings{false, false}, Settings{true, true}, Settings{false, true}}) {
            const Coded coded = CodeFrames(s, 1, set.progressive, set.widescreen);
            ASSERT_EQ(coded.frames.size(), 1u);
            const std::vector<UInt8>& f = coded.frames[0];
            const int channels = Fifty(s) ? 2 : 1, sequences = Is625(s) ? 12 : 10;
            for (int c = 0; c < channels; ++c)
                for (int q = 0; q < sequences; ++q) {
                    const std::vector<UInt8> e = ExpectedSequence(s, c, q, 0, set.progressive, set.widescreen);
                    const UInt8* seq = f.data() + DVSequenceOffset(c, q, sequences);
                    int wrong = 0;
                    for (size_t i = 0; i < 12000 && wrong < 4; ++i) {
                        if (IsVideoBlock(i)) continue;
                        if (seq[i] != e[i]) {
                            ADD_FAILURE() << s.name << " channel " << c << " sequence " << q << " byte " << i
                                          << ": " << int(seq[i]) << " instead of " << int(e[i]);
                            ++wrong;
                        }
                    }
                    for (int j = 0; j < 135; ++j) {
                        const UInt8* b = seq + DVVideoBlockOffset(j);
                        EXPECT_EQ(b[0], 0x90) << s.name << " video block " << j;
                        EXPECT_EQ(b[1], (q << 4) | (c << 3) | 7) << s.name << " video block " << j;
                        EXPECT_EQ(b[2], j) << s.name << " video block " << j;
                    }
                }
        }
}

TEST(DVCompressorBlocks, ThirteenFramesCarryTheSequenceNumbersZeroToElevenThenZero) {
    const SystemCase& s = dvtest::kSystems[0];
    const Coded coded = CodeFrames(s, 13, 0, 0);
    ASSERT_EQ(coded.frames.size(), 13u);
    for (int i = 0; i < 13; ++i) {
        const UInt8* seq = coded.frames[i].data() + DVSequenceOffset(0, 3, 10);
        const int n = i % 12;
        EXPECT_EQ(seq[0], 0x1F) << "frame " << i;  // the header and subcode carry none
        EXPECT_EQ(seq[80], 0x3F) << "frame " << i;
        for (int v = 0; v < 3; ++v) EXPECT_EQ(seq[kBlock * (3 + v)], 0x50 | n) << "frame " << i;
        for (int g = 0; g < 9; ++g) EXPECT_EQ(seq[480 + 1280 * g], 0x70 | n) << "frame " << i;
        for (int j : {0, 77, 134}) EXPECT_EQ(seq[DVVideoBlockOffset(j)], 0x90 | n) << "frame " << i;
    }
}

// The fields of the non-video blocks where our frames and an ffmpeg-made frame of the system say the same;
// the others (listed in the family's page) are printed.
TEST(DVCompressorBlocks, AgreesWithAnFfmpegFrameFieldByField) {
    for (const SystemCase& s : dvtest::kSystems) {
        const std::vector<UInt8> theirs = dvtest::ReadBytes(dvtest::kFixtureDir + "/flat_" + s.name + ".dv");
        const Coded coded = CodeFrames(s, 1, 0, 0);
        const std::vector<UInt8>& ours = coded.frames[0];
        ASSERT_EQ(theirs.size(), ours.size()) << s.name;
        const int channels = Fifty(s) ? 2 : 1, sequences = Is625(s) ? 12 : 10;
        std::vector<std::string> differ;
        auto note = [&](const std::string& field, bool same) {
            if (!same && std::find(differ.begin(), differ.end(), field) == differ.end()) differ.push_back(field);
        };
        for (int c = 0; c < channels; ++c)
            for (int q = 0; q < sequences; ++q) {
                const size_t at = DVSequenceOffset(c, q, sequences);
                const UInt8* a = ours.data() + at;
                const UInt8* b = theirs.data() + at;
                const std::string where = std::string(s.name) + " channel " + std::to_string(c) + " sequence " +
                                          std::to_string(q);
                // Every block's section type and its sequence, channel and block numbers.
                for (size_t k = 0; k < 150; ++k) {
                    EXPECT_EQ(a[kBlock * k] & 0xE0, b[kBlock * k] & 0xE0) << where << " block " << k;
                    EXPECT_EQ(a[kBlock * k + 1], b[kBlock * k + 1]) << where << " block " << k;
                    EXPECT_EQ(a[kBlock * k + 2], b[kBlock * k + 2]) << where << " block " << k;
                }
                // Header: the system bit and the rest of byte 3.
                EXPECT_EQ(a[3], b[3]) << where;
                note("header application IDs (bytes 4-7)", std::equal(a + 4, a + 8, b + 4));
                // Subcode: the half bit and the sync block numbers; the time-code pack IDs where both have one.
                for (int half = 0; half < 2; ++half)
                    for (int i = 0; i < 6; ++i) {
                        const UInt8* sa = a + kBlock * (1 + half) + 3 + 8 * i;
                        const UInt8* sb = b + kBlock * (1 + half) + 3 + 8 * i;
                        EXPECT_EQ(sa[0] & 0x80, sb[0] & 0x80) << where << " sync block " << 6 * half + i;
                        if (half == 0) {
                            EXPECT_EQ(sa[1] & 0x0F, sb[1] & 0x0F) << where << " sync block " << i;
                        }
                        note("sync block numbers of the second subcode block (ffmpeg: 0 .. 5 again)",
                             (sa[1] & 0x0F) == (sb[1] & 0x0F));
                        note("subcode ID0 and ID1 beyond the half bit and the number", sa[0] == sb[0] && sa[1] == sb[1]);
                        note("subcode packs other than the time code's ID", sa[3] == sb[3] && std::equal(sa + 4, sa + 8, sb + 4));
                        if (sa[3] == 0x13) {
                            EXPECT_EQ(sb[3], 0x13) << where;
                        }
                    }
                // The packs where ours stand: the source pack's system bits, the source-control pack's aspect
                // and interlace bits.
                const size_t packs = (q & 1) ? 3 * kBlock + 3 : 5 * kBlock + 48;
                EXPECT_EQ(a[packs], b[packs]) << where;
                EXPECT_EQ(a[packs + 3] & 0x3F, b[packs + 3] & 0x3F) << where;
                note("source pack byte 3 bits 0xC0", a[packs + 3] == b[packs + 3]);
                EXPECT_EQ(a[packs + 5], b[packs + 5]) << where;
                EXPECT_EQ(a[packs + 7] & 0x07, b[packs + 7] & 0x07) << where;
                EXPECT_EQ(a[packs + 8] & 0x10, b[packs + 8] & 0x10) << where;
                note("source-control pack byte 1", a[packs + 6] == b[packs + 6]);
                note("packs in the other VAUX places (ffmpeg repeats them)",
                     std::equal(a + 3 * kBlock + 3, a + 6 * kBlock, b + 3 * kBlock + 3));
            }
        for (const std::string& d : differ) std::printf("[ differ ] %s: %s\n", s.name, d.c_str());
    }
}

}  // namespace
