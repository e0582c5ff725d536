// The bitmap reader against outside truth: lossless bitmaps against ffmpeg's swf demuxer (its raw
// video of the same movies), JPEG bitmaps against djpeg's decode of the same JPEG, the DefineBitsJPEG3
// alpha rule against a python model; then the Flash stream rules, the cache and the hostile tags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bundle/bundle.h"
#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/flash/swf/movie_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace flash {
namespace {

using testing::MovieBytes;

std::vector<uint8_t> ReadData(const std::string& name) {
    std::ifstream f(std::string(VISTREL_TEST_DATA "/flash/swf/bitmaps/") + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Loaded {
    explicit Loaded(const std::vector<uint8_t>& b) : display(&player), bytes(b) {
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        EXPECT_EQ(movie->DrawFrame(0, 0), 0);
    }
    // The character's bitmap after BuildBits, or null when it has no pixels.
    SBitmapCore* Build(uint16_t id) {
        SCharacter* ch = movie->FindCharacter(id);
        if (!ch) return nullptr;
        movie->BuildBits(ch);
        return ch->bitmap.pixelHandle && *ch->bitmap.pixelHandle ? &ch->bitmap : nullptr;
    }
    HeadlessPlayer player;
    RecordingDisplay display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
};

class FlashBitmaps : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

std::vector<std::vector<std::string>> Cases(const std::string& kind) {
    std::ifstream in(VISTREL_TEST_DATA "/flash/swf/bitmaps/cases.txt");
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::vector<std::string> words;
        for (std::string w; s >> w;) words.push_back(w);
        if (!words.empty() && words[0] == kind) out.push_back(words);
    }
    return out;
}

// The bitmap's pixel bytes as one run (rows with their padding): ffmpeg's demuxer reads the
// decompressed rows of formats 3 and 4 without skipping their padding, so its pixel i is our byte
// i of the same stream.
std::vector<uint8_t> Bytes(SBitmapCore* bm) {
    bm->LockBits();
    std::vector<uint8_t> out(bm->pixels, bm->pixels + static_cast<size_t>(bm->rowBytes) * bm->height);
    bm->UnlockBits();
    return out;
}

// The pixels row by row without the rows' padding (which a JPEG draw leaves as it was allocated).
std::vector<uint8_t> Rows(SBitmapCore* bm) {
    const int used = bm->width * SBitmapBitsPerPixel(bm->format) / 8;
    bm->LockBits();
    std::vector<uint8_t> out;
    for (int y = 0; y < bm->height; ++y) out.insert(out.end(), bm->pixels + y * bm->rowBytes, bm->pixels + y * bm->rowBytes + used);
    bm->UnlockBits();
    return out;
}

TEST_F(FlashBitmaps, LosslessAsFfmpegDecodesThem) {
    const auto cases = Cases("lossless");
    ASSERT_EQ(cases.size(), 11u);
    for (const auto& c : cases) {
        const std::string& name = c[1];
        const int code = std::stoi(c[2]), format = std::stoi(c[3]), w = std::stoi(c[4]), h = std::stoi(c[5]),
                  colors = std::stoi(c[6]);
        SCOPED_TRACE(name);
        Loaded l(ReadData(name + ".swf"));
        SBitmapCore* bm = l.Build(1);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(bm->format, format);
        EXPECT_EQ(bm->width, w);
        EXPECT_EQ(bm->height, h);
        EXPECT_EQ(bm->rowBytes, SBitmapCalcRowbytes(format, w));
        EXPECT_EQ(bm->transparent, code == 36 ? 1 : 0);
        const std::vector<uint8_t> ours = Bytes(bm);
        const std::vector<uint8_t> ff = ReadData(name + ".ffmpeg");
        if (format == 3) {
            ASSERT_EQ(ff.size(), static_cast<size_t>(w * h) + 1024);
            for (int i = 0; i < w * h; ++i) ASSERT_EQ(ours[i], ff[i]) << "byte " << i;
            ASSERT_NE(bm->colorTable, nullptr);
            ASSERT_EQ(bm->colorTable->n, colors);
            for (int i = 0; i < colors; ++i) {
                const uint8_t* e = ff.data() + w * h + 4 * i;  // little-endian A, R, G, B: B, G, R, A
                const uint32_t ent = bm->colorTable->colors[i];
                EXPECT_EQ(ColorEntryBlue(ent), e[0]) << i;
                EXPECT_EQ(ColorEntryGreen(ent), e[1]) << i;
                EXPECT_EQ(ColorEntryRed(ent), e[2]) << i;
                // ffmpeg gives every entry the first entry's alpha; code 20 has none (255).
                if (code == 20) {
                    EXPECT_EQ(ColorEntryAlpha(ent), 255u) << i;
                } else if (i == 0) {
                    EXPECT_EQ(ColorEntryAlpha(ent), e[3]);
                }
            }
        } else if (format == 4) {
            // ffmpeg reads the 16-bit words little-endian (asked for rgb555le it gives back the
            // stored bytes), row by row.
            ASSERT_EQ(ff.size(), static_cast<size_t>(w * h * 2));
            EXPECT_EQ(Rows(bm), ff);
        } else {
            ASSERT_EQ(ff.size(), static_cast<size_t>(w * h * 4));
            for (size_t i = 0; i < ff.size(); ++i) {
                // DefineBitsLossless's fourth byte is reserved: ffmpeg writes 255 there, we keep it.
                if (code == 20 && i % 4 == 0) continue;
                ASSERT_EQ(ours[i], ff[i]) << "byte " << i;
            }
        }
    }
}

TEST_F(FlashBitmaps, LosslessColourTableRules) {
    // A count byte of 255 is 256 entries; in DefineBitsLossless each is opaque (the file gives 3
    // bytes), and the same bytes in DefineBitsLossless2 mark the bitmap transparent.
    Loaded l(ReadData("l3-256.swf"));
    SBitmapCore* bm = l.Build(1);
    ASSERT_NE(bm, nullptr);
    ASSERT_EQ(bm->colorTable->n, 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(ColorEntryAlpha(bm->colorTable->colors[i]), 255u);
    EXPECT_EQ(bm->transparent, 0);
    Loaded a(ReadData("l3-256a.swf"));
    ASSERT_NE(a.Build(1), nullptr);
    EXPECT_EQ(a.Build(1)->transparent, 1);
}

// The picture's pixels as red, green, blue (a P6 file of djpeg's).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
Picture ReadPPM(const std::string& name) {
    const std::vector<uint8_t> b = ReadData(name);
    std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 32));
    std::istringstream s(head);
    std::string magic;
    int maxval = 0;
    Picture p;
    s >> magic >> p.width >> p.height >> maxval;
    const size_t at = static_cast<size_t>(s.tellg()) + 1;
    p.rgb.assign(b.begin() + static_cast<long>(at), b.end());
    EXPECT_EQ(p.rgb.size(), static_cast<size_t>(p.width * p.height * 3));
    return p;
}

// Every pixel of a 16-bit bitmap within one 5-bit step of djpeg's 8-bit channels.
void ExpectWithinOneStep(SBitmapCore* bm, const Picture& truth) {
    ASSERT_EQ(bm->format, kVYBitmap16);
    ASSERT_EQ(bm->width, truth.width);
    ASSERT_EQ(bm->height, truth.height);
    bm->LockBits();
    int worst = 0;
    for (int y = 0; y < bm->height; ++y) {
        for (int x = 0; x < bm->width; ++x) {
            const uint8_t* px = bm->pixels + y * bm->rowBytes + 2 * x;
            const int v = px[0] << 8 | px[1];
            const int ours[3] = {v >> 10 & 31, v >> 5 & 31, v & 31};
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(ours[c] * 8 - truth.rgb[3 * (y * truth.width + x) + c]);
                worst = std::max(worst, d);
            }
        }
    }
    bm->UnlockBits();
    EXPECT_LE(worst, 8 + 7) << "largest difference in 8-bit units";
}

TEST_F(FlashBitmaps, JPEGAsDjpegDecodesIt) {
    const auto cases = Cases("jpeg");
    ASSERT_EQ(cases.size(), 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c[1]);
        Loaded l(c[1].rfind("../", 0) == 0 ? testing::ReadMovieFile(c[1].substr(3)) : ReadData(c[1]));
        SBitmapCore* bm = l.Build(static_cast<uint16_t>(std::stoi(c[2])));
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(bm->transparent, 0);
        ExpectWithinOneStep(bm, ReadPPM(c[3]));
    }
}

// Every DefineBitsJPEG2 frame of the ffmpeg-made movie (each starting with an SOI EOI pair) against
// djpeg -nosmooth's decode of the same JPEG run now (djpeg refuses the leading pair: it is dropped
// for it): 5-bit channels within one step of djpeg's but for a few values at colour edges.
TEST_F(FlashBitmaps, EveryFfmpegFrameAsDjpegDecodesIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("djpeg"), "no djpeg on the PATH");
    ScopedTempDir dir;
    Loaded l(testing::ReadMovieFile("av.swf"));
    int frames = 0;
    for (int f = 0; f < 100; ++f) {
        if (f > 0 && (l.movie->DrawFrame(f, 0) != 0 || l.movie->currentFrame != f)) break;
        SCharacter* ch = l.movie->FindCharacter(0);
        ASSERT_NE(ch, nullptr);
        ASSERT_EQ(ch->tagCode, 21);
        // The tag's data after its 6-byte header and the id, less the leading FF D8 FF D9.
        const uint8_t* jpeg = ch->data + 6 + 2;
        ASSERT_EQ(std::vector<uint8_t>(jpeg, jpeg + 4), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
        const std::string in = dir.Join("frame.jpg"), out = dir.Join("frame.ppm");
        ASSERT_TRUE(WriteBinaryFile(in, jpeg + 4, static_cast<size_t>(ch->dataEnd - jpeg - 4)));
        ASSERT_EQ(RunCommand("djpeg -nosmooth -ppm -outfile " + ShellQuoted(out) + " " + ShellQuoted(in)).status, 0);
        std::ifstream ppm(out, std::ios::binary);
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(ppm)), std::istreambuf_iterator<char>());
        Picture truth;
        std::istringstream head(std::string(b.begin(), b.begin() + std::min<size_t>(b.size(), 32)));
        std::string magic;
        int maxval = 0;
        head >> magic >> truth.width >> truth.height >> maxval;
        truth.rgb.assign(b.begin() + static_cast<long>(head.tellg()) + 1, b.end());
        SCOPED_TRACE("frame " + std::to_string(f));
        SBitmapCore* bm = l.Build(0);
        ASSERT_NE(bm, nullptr);
        // The landed decoder and libjpeg round a few values at saturated colour edges apart (up to
        // 21 levels in 32 bits on these frames): a handful may be two or three 5-bit steps off.
        bm->LockBits();
        int worst = 0, beyondOne = 0;
        for (int y = 0; y < bm->height; ++y) {
            for (int x = 0; x < bm->width; ++x) {
                const uint8_t* px = bm->pixels + y * bm->rowBytes + 2 * x;
                const int v = px[0] << 8 | px[1];
                const int ours[3] = {v >> 10 & 31, v >> 5 & 31, v & 31};
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(ours[c] - (truth.rgb[3 * (y * truth.width + x) + c] >> 3));
                    worst = std::max(worst, d);
                    beyondOne += d > 1;
                }
            }
        }
        bm->UnlockBits();
        EXPECT_LE(worst, 3);
        EXPECT_LE(beyondOne, 10) << "of " << 3 * bm->width * bm->height << " values";
        ++frames;
    }
    EXPECT_EQ(frames, 12);
}

TEST_F(FlashBitmaps, JPEG3AlphaRuleAsThePythonModel) {
    Loaded l(ReadData("jpeg3.swf"));
    SBitmapCore* bm = l.Build(1);
    ASSERT_NE(bm, nullptr);
    ASSERT_EQ(bm->format, kVYBitmap32);
    EXPECT_EQ(bm->transparent, 1);
    const std::vector<uint8_t> model = ReadData("jpeg3.argb");
    ASSERT_EQ(model.size(), static_cast<size_t>(bm->width * bm->height * 4));
    bm->LockBits();
    int worst = 0;
    for (size_t i = 0; i < model.size(); ++i) {
        if (i % 4 == 0) {
            ASSERT_EQ(bm->pixels[i], model[i]) << "alpha of pixel " << i / 4;
        } else {
            // Never above the alpha, and within 2 of djpeg's channel lowered to it.
            ASSERT_LE(bm->pixels[i], bm->pixels[i - i % 4]);
            worst = std::max(worst, std::abs(bm->pixels[i] - model[i]));
        }
    }
    bm->UnlockBits();
    EXPECT_LE(worst, 2);
}

// A movie of the given tags, then a ShowFrame.
std::vector<uint8_t> Movie(std::initializer_list<std::pair<int, std::vector<uint8_t>>> tags) {
    MovieBytes mb;
    for (const auto& [code, body] : tags) mb.Tag(code, body, true);
    mb.Show();
    mb.End();
    return mb.Bytes();
}

std::vector<uint8_t> WithId(uint16_t id, const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> out{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// A zlib stream of one stored block (at most 65,535 bytes) and its Adler-32.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
    const size_t n = raw.size();
    std::vector<uint8_t> out{0x78, 0x01, 0x01, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)};
    out.insert(out.end(), raw.begin(), raw.end());
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = b << 16 | a;
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(adler >> (8 * i)));
    return out;
}

// The JPEG of jpeg2.swf's DefineBitsJPEG2 (after its 6-byte header and id).
std::vector<uint8_t> KitJPEG() {
    const std::vector<uint8_t> m = ReadData("jpeg2.swf");
    SParser p;
    std::vector<uint8_t> copy = m;
    const int rectBytes = (5 + 4 * (copy[8] >> 3) + 7) / 8;
    p.Attach(copy.data(), 8 + rectBytes + 4, static_cast<int32_t>(copy.size()));  // header, RECT, rate, count
    EXPECT_EQ(p.GetTag(static_cast<long>(copy.size())), 21);
    return std::vector<uint8_t>(copy.begin() + p.position + 2, copy.begin() + p.tagEnd);
}

TEST_F(FlashBitmaps, JPEGStreamRules) {
    const std::vector<uint8_t> jpg = KitJPEG();
    ASSERT_GT(jpg.size(), 100u);
    const Picture truth = ReadPPM("picture.ppm");
    // DefineBits without JPEGTables: no pixels.
    {
        Loaded l(Movie({{6, WithId(1, jpg)}}));
        EXPECT_EQ(l.Build(1), nullptr);
    }
    // A stream starting FF D9 FF D8 FF D8 decodes as the one starting FF D8, and so does one whose
    // final FF D9 is missing.
    {
        std::vector<uint8_t> lead{0xFF, 0xD9, 0xFF, 0xD8};
        lead.insert(lead.end(), jpg.begin(), jpg.end());
        std::vector<uint8_t> cut(jpg.begin(), jpg.end() - 2);
        Loaded l(Movie({{21, WithId(1, lead)}, {21, WithId(2, cut)}}));
        SBitmapCore* a = l.Build(1);
        ASSERT_NE(a, nullptr);
        ExpectWithinOneStep(a, truth);
        SBitmapCore* b = l.Build(2);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(Rows(a), Rows(b));
    }
    // A JPEG whose frame claims more pixels than the host's worlds hold (20,000 x 20,000, sides
    // within 32,767) gets no pixels, nothing allocated for them.
    {
        std::vector<uint8_t> big = jpg;
        size_t sof = 2;
        while (sof + 9 < big.size() && !(big[sof] == 0xFF && big[sof + 1] == 0xC0)) ++sof;
        ASSERT_LT(sof + 9, big.size());
        for (size_t at : {sof + 5, sof + 7}) {
            big[at] = 20000 >> 8;
            big[at + 1] = 20000 & 0xFF;
        }
        Loaded l(Movie({{21, WithId(1, big)}}));
        EXPECT_EQ(l.Build(1), nullptr);
        EXPECT_EQ(l.movie->FindCharacter(1)->bitmap.pixelHandle, nullptr);
    }
    // The tables keep their end of image blanked and are back to their size after each image.
    {
        const std::vector<uint8_t> tables = ReadData("bits.swf");
        Loaded l(tables);
        ASSERT_NE(l.movie->jpegTables, nullptr);
        const Size size = GetHandleSize(l.movie->jpegTables->tables);
        const uint8_t* t = reinterpret_cast<const uint8_t*>(*l.movie->jpegTables->tables);
        EXPECT_EQ(t[size - 2], 0xFF);
        EXPECT_EQ(t[size - 1], 0xFF);  // its end of image blanked
        SBitmapCore* bm = l.Build(1);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(GetHandleSize(l.movie->jpegTables->tables), size);
    }
}

TEST_F(FlashBitmaps, RebuiltAfterFreeCacheAndAfterAPurge) {
    for (const char* name : {"jpeg3.swf", "l3-255.swf", "bits.swf"}) {
        SCOPED_TRACE(name);
        Loaded l(ReadData(name));
        SBitmapCore* bm = l.Build(1);
        ASSERT_NE(bm, nullptr);
        const std::vector<uint8_t> first = Rows(bm);
        l.movie->FreeCache();
        EXPECT_EQ(l.movie->FindCharacter(1)->bitmap.pixelHandle, nullptr);
        bm = l.Build(1);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(Rows(bm), first);
        // A purge by the host empties the purgeable handle; the next use decodes again.
        VYPurgeMemoryNow();
        EXPECT_EQ(*l.movie->FindCharacter(1)->bitmap.pixelHandle, nullptr);
        bm = l.Build(1);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(Rows(bm), first);
        // Locked pixels stay through FreeCache.
        bm->LockBits();
        l.movie->FreeCache();
        EXPECT_NE(bm->pixels, nullptr);
        EXPECT_NE(l.movie->FindCharacter(1)->bitmap.pixelHandle, nullptr);
        bm->UnlockBits();
    }
}

std::vector<uint8_t> Lossless(int format, int w, int h, std::vector<uint8_t> head, const std::vector<uint8_t>& z) {
    std::vector<uint8_t> b{static_cast<uint8_t>(format), static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                           static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), z.begin(), z.end());
    return b;
}

TEST_F(FlashBitmaps, HostileTags) {
    const std::vector<uint8_t> jpg = KitJPEG();
    // The colour table's stream ends after one entry of three: the rest opaque black, the pixels
    // (which never came) cleared.
    const std::vector<uint8_t> shortTable = Deflate({10, 20, 30});
    // A pixel stream that ends after 3 of 8 bytes: the rest cleared.
    const std::vector<uint8_t> shortPixels = Deflate({1, 2, 3});
    std::vector<uint8_t> cutStream = Deflate(std::vector<uint8_t>(64, 7));
    cutStream.resize(cutStream.size() / 2);
    // A JPEG3 alpha offset past the tag, and one giving a plane shorter than the pixels.
    std::vector<uint8_t> farOffset{0xFF, 0xFF, 0xFF, 0x7F};
    farOffset.insert(farOffset.end(), jpg.begin(), jpg.end());
    const uint32_t n = static_cast<uint32_t>(jpg.size());
    std::vector<uint8_t> shortAlpha{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                                    static_cast<uint8_t>(n >> 24)};
    shortAlpha.insert(shortAlpha.end(), jpg.begin(), jpg.end());
    const std::vector<uint8_t> fewAlpha = Deflate({80, 81});
    shortAlpha.insert(shortAlpha.end(), fewAlpha.begin(), fewAlpha.end());

    Loaded l(Movie({
        {20, WithId(1, Lossless(3, 2, 2, {2}, shortTable))},
        {20, WithId(2, Lossless(5, 2, 1, {}, shortPixels))},
        {20, WithId(3, Lossless(5, 40000, 40000, {}, shortPixels))},  // beyond the worlds' pixel cap
        {36, WithId(4, Lossless(4, 40000, 1, {}, shortPixels))},      // a side beyond 32,767
        {20, WithId(5, Lossless(9, 4, 4, {}, shortPixels))},          // no such format
        {36, WithId(6, Lossless(5, 4, 4, {}, cutStream))},            // a damaged stream
        {20, WithId(7, {3, 4})},                                      // the header cut short
        {35, WithId(8, farOffset)},
        {35, WithId(9, shortAlpha)},
        {35, WithId(10, {1, 0})},                                     // no room for the offset
        {21, WithId(11, {0xFF, 0xD8, 0xFF, 0xD9})},                   // no image
    }));
    SBitmapCore* a = l.Build(1);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->colorTable->n, 3);
    EXPECT_EQ(a->colorTable->colors[0], MakeColorEntry(10, 20, 30, 255));
    EXPECT_EQ(a->colorTable->colors[1], MakeColorEntry(0, 0, 0, 255));
    EXPECT_EQ(a->colorTable->colors[2], MakeColorEntry(0, 0, 0, 255));
    EXPECT_EQ(Bytes(a), std::vector<uint8_t>(8, 0));
    SBitmapCore* b = l.Build(2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
    for (uint16_t id : {3, 4, 5, 7, 8, 10, 11}) {
        EXPECT_EQ(l.Build(id), nullptr) << id;
        EXPECT_EQ(l.movie->FindCharacter(id)->bitmap.colorTable, nullptr) << id;
    }
    SBitmapCore* c = l.Build(6);
    ASSERT_NE(c, nullptr);
    const std::vector<uint8_t> got = Bytes(c);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == 7 || got[i] == 0) << i;
    // Two alpha bytes for 37 x 23 pixels: the first two pixels take them, the rest keep the image.
    SBitmapCore* d = l.Build(9);
    ASSERT_NE(d, nullptr);
    d->LockBits();
    EXPECT_EQ(d->pixels[0], 80);
    EXPECT_EQ(d->pixels[4], 81);
    EXPECT_EQ(d->pixels[8], 255);
    d->UnlockBits();
}

}  // namespace
}  // namespace flash
