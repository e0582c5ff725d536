// The shape reader against yaswfp's decode of the same DefineShape, DefineShape2 and DefineShape3
// tags (shapes.txt: the style tables and the records summed to absolute points), read under an
// identity matrix; then the order numbers, the bounds and index mends, and morph styles.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "bundle/bundle.h"
#include "flash/player/recording_display.h"
#include "flash/raster/raster.h"
#include "flash/swf/script_player.h"
#include "flash/swf/shape_parser.h"
#include "host/core/status.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

using testing::MovieBytes;

std::vector<uint8_t> ReadShapesFile(const std::string& name) {
    std::ifstream f(std::string(VISTREL_TEST_DATA "/flash/swf/shapes/") + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct TruthShape {
    std::string file;
    int id = 0, code = 0;
    std::vector<std::vector<long>> lines;  // each line's words after the first, with its keyword
    std::vector<std::string> keys;
};

std::vector<TruthShape> ReadTruth() {
    std::ifstream in(VISTREL_TEST_DATA "/flash/swf/shapes/shapes.txt");
    std::vector<TruthShape> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "shape") {
            out.emplace_back();
            s >> out.back().file >> out.back().id >> out.back().code;
            continue;
        }
        std::vector<long> v;
        for (std::string w; s >> w;) v.push_back(w == "-" ? -1 : std::stol(w));
        out.back().keys.push_back(key);
        out.back().lines.push_back(v);
    }
    return out;
}

struct Loaded {
    explicit Loaded(const std::vector<uint8_t>& b) : display(&player), bytes(b) {
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        EXPECT_EQ(movie->DrawFrame(0, 0), 0);
    }
    HeadlessPlayer player;
    RecordingDisplay display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
};

MATRIX Identity() {
    MATRIX m;
    MatrixIdentity(&m);
    return m;
}

uint32_t Premultiplied(uint32_t c, uint32_t a) { return a < 255 ? (c * (a + 1)) >> 8 : c; }

void ExpectMatrix(const MATRIX& m, const std::vector<long>& v, size_t at, const std::string& what) {
    const long got[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], v[at + i]) << what << " matrix term " << i;
}

// The fill and line lines from index k on against the parser's tables; k moves past them.
void ExpectStyles(const TruthShape& t, size_t& k, SShapeParser& p, Loaded& l) {
    int fills = 0, lines = 0;
    for (; k < t.keys.size() && (t.keys[k] == "fill" || t.keys[k] == "line"); ++k) {
        const std::vector<long>& v = t.lines[k];
        const std::string what = t.keys[k] + " " + std::to_string(v[0]);
        if (t.keys[k] == "fill") {
            ++fills;
            ASSERT_LE(v[0], p.fillCount) << what;
            RColor* c = p.fillTable[v[0]];
            ASSERT_NE(c, nullptr) << what;
            EXPECT_EQ(c->order, static_cast<uint32_t>(p.colorOrderBase + v[0])) << what;
            const long type = v[1];
            if (type == 0) {
                const uint32_t a = static_cast<uint32_t>(v[5]);
                EXPECT_EQ(c->colorType, kVYColorSolid) << what;
                EXPECT_EQ(RGBIRed(c->rgb), Premultiplied(static_cast<uint32_t>(v[2]), a)) << what;
                EXPECT_EQ(RGBIGreen(c->rgb), Premultiplied(static_cast<uint32_t>(v[3]), a)) << what;
                EXPECT_EQ(RGBIBlue(c->rgb), Premultiplied(static_cast<uint32_t>(v[4]), a)) << what;
                EXPECT_EQ(RGBIAlpha(c->rgb), a) << what;
                EXPECT_EQ(c->transparent, a < 255 ? 1 : 0) << what;
            } else if (type == 0x10 || type == 0x12) {
                EXPECT_EQ(c->colorType, kVYColorGradient) << what;
                EXPECT_EQ(c->grad.fillType, static_cast<uint32_t>(type)) << what;
                ExpectMatrix(c->grad.gradientMatrix, v, 2, what);
                const GradColorRamp& ramp = c->grad.ramp;
                ASSERT_EQ(ramp.nColors, v[8]) << what;
                bool clear = false;
                for (int j = 0; j < ramp.nColors; ++j) {
                    const size_t at = 9 + 5 * static_cast<size_t>(j);
                    EXPECT_EQ(ramp.ratios[j], v[at]) << what << " entry " << j;
                    EXPECT_EQ(ramp.colors[j].all, MakeSRGB(static_cast<uint32_t>(v[at + 1]), static_cast<uint32_t>(v[at + 2]),
                                                           static_cast<uint32_t>(v[at + 3]), static_cast<uint32_t>(v[at + 4])).all)
                        << what << " entry " << j;
                    clear |= v[at + 4] != 255;
                }
                EXPECT_EQ(c->transparent, clear ? 1 : 0) << what;
            } else {
                SCharacter* bitmap = l.movie->FindCharacter(static_cast<uint16_t>(v[2]));
                if (bitmap && bitmap->type == kVYCharKindBitmap) {
                    EXPECT_EQ(c->colorType, kVYColorBitmap) << what;
                    EXPECT_EQ(c->bm.fillType, type) << what;
                    EXPECT_EQ(c->bm.bitmap, &bitmap->bitmap) << what;
                    EXPECT_NE(bitmap->bitmap.pixelHandle, nullptr) << what << ": decoded when read";
                    ExpectMatrix(c->bm.bitmapMatrix, v, 3, what);
                } else {
                    // A missing bitmap fills opaque red.
                    EXPECT_EQ(c->colorType, kVYColorSolid) << what;
                    EXPECT_EQ(c->rgb.redAlpha, MakeRGBI(255, 0, 0, 255).redAlpha) << what;
                    EXPECT_EQ(c->rgb.blueGreen, 0u) << what;
                }
            }
        } else {
            ++lines;
            ASSERT_LE(v[0], p.lineCount) << what;
            const SLineSlot& s = p.lineTable[v[0]];
            EXPECT_EQ(s.width, v[1]) << what;
            ASSERT_NE(s.color, nullptr);
            EXPECT_EQ(s.color->order, static_cast<uint32_t>(p.colorOrderBase + p.fillCount + v[0])) << what;
            EXPECT_EQ(RGBIAlpha(s.color->rgb), static_cast<uint32_t>(v[5])) << what;
            EXPECT_EQ(RGBIRed(s.color->rgb), Premultiplied(static_cast<uint32_t>(v[2]), static_cast<uint32_t>(v[5]))) << what;
        }
    }
    EXPECT_EQ(p.fillCount, fills);
    EXPECT_EQ(p.lineCount, lines);
}

class FlashShapeParser : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

TEST_F(FlashShapeParser, StylesAndRecordsAsYaswfpDecodesThem) {
    const std::vector<TruthShape> truth = ReadTruth();
    ASSERT_EQ(truth.size(), 5u);
    for (const TruthShape& t : truth) {
        SCOPED_TRACE(t.file + " shape " + std::to_string(t.id));
        Loaded l(t.file.rfind("../", 0) == 0 ? testing::ReadMovieFile(t.file.substr(3)) : ReadShapesFile(t.file));
        SCharacter* ch = l.movie->FindCharacter(static_cast<uint16_t>(t.id));
        ASSERT_NE(ch, nullptr);
        ASSERT_EQ(ch->tagCode, t.code);
        MATRIX m = Identity();
        SShapeParser p(l.movie, ch->data, 0, &m, ch->dataEnd - ch->data);
        p.hasAlpha = t.code == 32;
        ASSERT_EQ(p.GetStyles(), 1);
        size_t k = 0;
        ExpectStyles(t, k, p, l);
        uint32_t highest = 0;
        for (RColor* c = p.ownColors; c; c = c->next) highest = std::max(highest, c->order);
        for (int guard = 0; guard < 1000; ++guard) {
            CURVE c{};
            const int r = p.GetEdge(&c);
            ASSERT_LT(k, t.keys.size());
            if (r == kVYShapeEndRecord) {
                EXPECT_EQ(t.keys[k], "end");
                break;
            }
            if (r == 0) {
                const std::vector<long>& v = t.lines[k];
                ASSERT_TRUE(t.keys[k] == "line" || t.keys[k] == "curve") << t.keys[k];
                EXPECT_EQ(c.anchor1.x, v[0]);
                EXPECT_EQ(c.anchor1.y, v[1]);
                if (t.keys[k] == "line") {
                    EXPECT_EQ(c.isLine, 1);
                    EXPECT_EQ(c.anchor2.x, v[2]);
                    EXPECT_EQ(c.anchor2.y, v[3]);
                    // The control point of a straight edge is its midpoint.
                    EXPECT_EQ(c.control.x, (v[0] + v[2]) >> 1);
                    EXPECT_EQ(c.control.y, (v[1] + v[3]) >> 1);
                } else {
                    EXPECT_EQ(c.isLine, 0);
                    EXPECT_EQ(c.control.x, v[2]);
                    EXPECT_EQ(c.control.y, v[3]);
                    EXPECT_EQ(c.anchor2.x, v[4]);
                    EXPECT_EQ(c.anchor2.y, v[5]);
                }
                ++k;
                continue;
            }
            if (r & kVYShapeMoveTo) {
                ASSERT_EQ(t.keys[k], "move");
                EXPECT_EQ(p.position.x, t.lines[k][0]);
                EXPECT_EQ(p.position.y, t.lines[k][1]);
                ++k;
            }
            if (r & (kVYShapeFill0 | kVYShapeFill1 | kVYShapeLine)) {
                ASSERT_EQ(t.keys[k], "style");
                const std::vector<long>& v = t.lines[k];
                EXPECT_EQ((r & kVYShapeFill0) != 0, v[0] >= 0);
                EXPECT_EQ((r & kVYShapeFill1) != 0, v[1] >= 0);
                EXPECT_EQ((r & kVYShapeLine) != 0, v[2] >= 0);
                if (v[0] >= 0) {
                    EXPECT_EQ(p.fill0Index, v[0]);
                }
                if (v[1] >= 0) {
                    EXPECT_EQ(p.fill1Index, v[1]);
                }
                if (v[2] >= 0) {
                    EXPECT_EQ(p.lineIndex, v[2]);
                }
                ++k;
            }
            if (r & kVYShapeNewStyles) {
                ASSERT_EQ(t.keys[k], "newstyles");
                ++k;
                ExpectStyles(t, k, p, l);
                // The new colours are numbered above every earlier one.
                for (int i = 1; i <= p.fillCount; ++i) EXPECT_GT(p.fillTable[i]->order, highest);
                for (int i = 1; i <= p.lineCount; ++i) EXPECT_GT(p.lineTable[i].color->order, highest);
            }
        }
    }
}

// A DefineShape body in memory (after the id and bounds): the style bytes and the record bits.
struct ShapeBytes {
    std::vector<uint8_t> bytes;
    uint64_t acc = 0;
    int have = 0;
    ShapeBytes& Byte(int v) {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ShapeBytes& Bits(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++have == 8) {
                bytes.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                have = 0;
            }
        }
        return *this;
    }
    ShapeBytes& Flush() {
        if (have) Bits(0, 8 - have);
        return *this;
    }
};

TEST_F(FlashShapeParser, BoundsAndIndexMends) {
    MATRIX m = Identity();
    // Two solid fills and one line; a gradient ramp of 9 keeps the first 8 and reads past the rest.
    ShapeBytes s;
    s.Byte(3);
    s.Byte(0x00).Byte(10).Byte(20).Byte(30);
    s.Byte(0x10).Byte(0x00);  // a gradient with the identity matrix (no scale, no rotation, 0-bit translation)
    s.Byte(9);
    for (int j = 0; j < 9; ++j) s.Byte(j * 10).Byte(j).Byte(j).Byte(j);
    s.Byte(0x00).Byte(40).Byte(50).Byte(60);
    s.Byte(1).Byte(20).Byte(0).Byte(1).Byte(2).Byte(3);
    s.Bits(2, 4).Bits(1, 4);
    // A style change to fill 3 (in the table), fill 3 past... then indexes past the tables: fill0 3
    // is fill 3 of 3, fill1 of 2 bits can name 3 too; line 1 of 1 bit; then no end record.
    s.Bits(0, 1).Bits(0x02 | 0x08, 5).Bits(3, 2).Bits(1, 1);
    s.Bits(0, 1).Bits(0x04, 5).Bits(0, 2);
    s.Flush();
    SShapeParser p(nullptr, s.bytes.data(), 0, &m, static_cast<long>(s.bytes.size()));
    ASSERT_EQ(p.GetStyles(), 1);
    ASSERT_EQ(p.fillCount, 3);
    EXPECT_EQ(p.fillTable[2]->grad.ramp.nColors, 8);
    EXPECT_EQ(p.fillTable[2]->grad.ramp.ratios[7], 70);
    EXPECT_EQ(RGBIRed(p.fillTable[3]->rgb), 40u);  // read after the ninth entry
    EXPECT_EQ(p.lineTable[1].width, 20);
    CURVE c;
    EXPECT_EQ(p.GetEdge(&c), 0x0A);
    EXPECT_EQ(p.fill0Index, 3);
    EXPECT_EQ(p.lineIndex, 1);
    EXPECT_EQ(p.GetEdge(&c), 0x04);
    // The bytes end without an end record: the bound gives one.
    EXPECT_EQ(p.GetEdge(&c), kVYShapeEndRecord);
    EXPECT_EQ(p.GetEdge(&c), kVYShapeEndRecord);

    // An index beyond its table counts as none; a count beyond what the bytes can hold is cut.
    ShapeBytes t;
    t.Byte(1).Byte(0).Byte(1).Byte(2).Byte(3);
    t.Byte(0);
    t.Bits(2, 4).Bits(0, 4);
    t.Bits(0, 1).Bits(0x02 | 0x04, 5).Bits(3, 2).Bits(2, 2);
    t.Bits(0, 6).Flush();
    SShapeParser q(nullptr, t.bytes.data(), 0, &m, static_cast<long>(t.bytes.size()));
    ASSERT_EQ(q.GetStyles(), 1);
    EXPECT_EQ(q.GetEdge(&c), 0x06);
    EXPECT_EQ(q.fill0Index, 0);
    EXPECT_EQ(q.fill1Index, 0);
    EXPECT_EQ(q.GetEdge(&c), kVYShapeEndRecord);
    // New styles with fewer entries: the current indexes past the new tables count as none.
    ShapeBytes n;
    n.Byte(2).Byte(0).Byte(1).Byte(2).Byte(3).Byte(0).Byte(4).Byte(5).Byte(6);
    n.Byte(1).Byte(20).Byte(0).Byte(1).Byte(2).Byte(3);
    n.Bits(2, 4).Bits(1, 4);
    n.Bits(0, 1).Bits(0x02 | 0x08, 5).Bits(2, 2).Bits(1, 1);
    n.Bits(0, 1).Bits(0x10, 5).Flush();
    n.Byte(1).Byte(0).Byte(7).Byte(8).Byte(9).Byte(0);
    n.Bits(1, 4).Bits(0, 4).Bits(0, 6).Flush();
    SShapeParser r(nullptr, n.bytes.data(), 0, &m, static_cast<long>(n.bytes.size()));
    r.hasAlpha = 0;
    ASSERT_EQ(r.GetStyles(), 1);
    EXPECT_EQ(r.GetEdge(&c), 0x0A);
    EXPECT_EQ(r.fill0Index, 2);
    EXPECT_EQ(r.GetEdge(&c), 0x10);
    EXPECT_EQ(r.fillCount, 1);
    EXPECT_EQ(r.lineCount, 0);
    EXPECT_EQ(r.fill0Index, 0);
    EXPECT_EQ(r.lineIndex, 0);
    EXPECT_EQ(r.GetEdge(&c), kVYShapeEndRecord);

    const std::vector<uint8_t> huge{255, 0xFF, 0xFF, 0, 1, 2, 3, 0, 0, 0};
    SShapeParser h(nullptr, const_cast<uint8_t*>(huge.data()), 0, &m, static_cast<long>(huge.size()));
    ASSERT_EQ(h.GetStyles(), 1);
    EXPECT_LE(h.fillCount, 2);
}

TEST_F(FlashShapeParser, MorphStylesAtBothEnds) {
    // One solid fill, one gradient of two entries, one bitmap fill of a missing id, one line.
    ShapeBytes s;
    s.Byte(3);
    s.Byte(0x00).Byte(10).Byte(20).Byte(30).Byte(255).Byte(110).Byte(120).Byte(130).Byte(101);
    // Gradient matrices: the start the identity, the end translated by (16, -16) in 6-bit fields.
    s.Byte(0x10).Byte(0x00);
    s.Bits(0, 1).Bits(0, 1).Bits(6, 5).Bits(16, 6).Bits(static_cast<uint32_t>(-16) & 63, 6).Flush();
    s.Byte(2);
    s.Byte(0).Byte(1).Byte(2).Byte(3).Byte(255).Byte(100).Byte(4).Byte(5).Byte(6).Byte(255);
    s.Byte(255).Byte(7).Byte(8).Byte(9).Byte(255).Byte(200).Byte(10).Byte(11).Byte(12).Byte(255);
    s.Byte(0x41).Byte(99).Byte(0).Byte(0x00).Byte(0x00);
    s.Byte(1).Byte(20).Byte(0).Byte(60).Byte(0).Byte(1).Byte(2).Byte(3).Byte(255).Byte(9).Byte(8).Byte(7).Byte(255);
    MATRIX m = Identity();
    for (int32_t ratio : {0, 65535}) {
        SCOPED_TRACE(ratio);
        SShapeParser p(nullptr, s.bytes.data(), 0, &m, static_cast<long>(s.bytes.size()));
        p.ratio = ratio;
        ASSERT_EQ(p.GetMorphStyles(), 1);
        ASSERT_EQ(p.fillCount, 3);
        ASSERT_EQ(p.lineCount, 1);
        const bool start = ratio == 0;
        RColor* solid = p.fillTable[1];
        EXPECT_EQ(RGBIAlpha(solid->rgb), start ? 255u : 101u);
        EXPECT_EQ(RGBIRed(solid->rgb), start ? 10u : Premultiplied(110, 101));
        const RColorGradient& g = p.fillTable[2]->grad;
        EXPECT_EQ(g.gradientMatrix.tx, start ? 0 : 16);
        EXPECT_EQ(g.gradientMatrix.ty, start ? 0 : -16);
        EXPECT_EQ(g.ramp.ratios[0], start ? 0 : 100);
        EXPECT_EQ(g.ramp.ratios[1], start ? 255 : 200);
        EXPECT_EQ(SRGBRed(g.ramp.colors[1]), start ? 7u : 10u);
        EXPECT_EQ(p.fillTable[3]->colorType, kVYColorSolid);  // the missing bitmap: opaque red
        EXPECT_EQ(RGBIRed(p.fillTable[3]->rgb), 255u);
        EXPECT_EQ(p.lineTable[1].width, start ? 20 : 60);
        EXPECT_EQ(RGBIRed(p.lineTable[1].color->rgb), start ? 1u : 9u);
    }
}

// With a raster, SetupColor gives gradient and bitmap fills their device-to-fill matrices: the
// device pixel where the fill's own point lands maps back to that point (the raster's super-sample
// factor taken out of the shape's matrix); a bitmap fill whose bitmap has no pixels turns solid.
TEST_F(FlashShapeParser, SetupColorMapsDevicePixelsBackToTheFill) {
    Loaded l(ReadShapesFile("shapes.swf"));
    SCharacter* ch = l.movie->FindCharacter(2);
    ASSERT_NE(ch, nullptr);
    CRaster raster;
    raster.factor = 4;
    MATRIX m{4 << 16, 0, 0, 4 << 16, 0, 0};  // twips to sub-pixels: one twip a device pixel
    SShapeParser p(l.movie, ch->data, 0, &m, ch->dataEnd - ch->data);
    p.raster = &raster;
    ASSERT_EQ(p.GetStyles(), 1);
    auto map = [](const MATRIX& inv, double x, double y, double scale, double* gx, double* gy) {
        SPOINT q{static_cast<int32_t>(x * scale), static_cast<int32_t>(y * scale)}, r;
        MatrixTransformPoint(&inv, &q, &r);
        *gx = r.x / scale;
        *gy = r.y / scale;
    };
    double gx, gy;
    // The gradient square's centre is at (100, -100) twips; its right edge (16384) at 100 + 0.05 x 16384.
    const RColor* g = p.fillTable[2];
    ASSERT_EQ(g->colorType, kVYColorGradient);
    map(g->grad.invMatrix, 100, -100, 256, &gx, &gy);
    EXPECT_NEAR(gx, 0, 2);
    EXPECT_NEAR(gy, 0, 2);
    map(g->grad.invMatrix, 100 + 0.05 * 16384, -100 + 0.025 * 16384, 256, &gx, &gy);
    EXPECT_NEAR(gx, 16384, 8);
    EXPECT_NEAR(gy, 16384, 8);
    // Bitmap pixel (1, 1) lands at (1.5 - 0.125 - 30, 0.25 + 0.5 + 40) twips.
    const RColor* b = p.fillTable[3];
    ASSERT_EQ(b->colorType, kVYColorBitmap);
    map(b->bm.invMatrix, -28.625, 40.75, 65536, &gx, &gy);
    EXPECT_NEAR(gx, 1, 0.01);
    EXPECT_NEAR(gy, 1, 0.01);

    // DefineBits without tables decodes to no pixels: its fill is the solid red placeholder with a
    // raster, and stays a bitmap fill without one.
    MovieBytes mb;
    mb.Tag(6, {1, 0, 0xFF, 0xD8, 0xFF, 0xD9}, true);
    mb.Tag(2, {2, 0, 0x00, 1, 0x40, 1, 0, 0x00, 0, 0x10, 0x00}, false);
    mb.Show();
    mb.End();
    Loaded e(mb.Bytes());
    SCharacter* shape = e.movie->FindCharacter(2);
    ASSERT_NE(shape, nullptr);
    for (bool withRaster : {false, true}) {
        SShapeParser q(e.movie, shape->data, 0, &m, shape->dataEnd - shape->data);
        if (withRaster) q.raster = &raster;
        ASSERT_EQ(q.GetStyles(), 1);
        ASSERT_EQ(q.fillCount, 1);
        EXPECT_EQ(q.fillTable[1]->colorType, withRaster ? kVYColorSolid : kVYColorBitmap);
        EXPECT_EQ(RGBIRed(q.fillTable[1]->rgb), 255u);
    }
}

// The colour transform acts on every colour read when it is active: solids before their
// premultiplication, gradient ramps entry by entry, and an alpha effect (multiplier below 256, or a
// negative alpha offset) marks a gradient transparent.
TEST_F(FlashShapeParser, ColourTransformOnTheStyles) {
    ShapeBytes s;
    s.Byte(2);
    s.Byte(0x00).Byte(200).Byte(100).Byte(50);
    s.Byte(0x10).Byte(0x00).Byte(2).Byte(0).Byte(10).Byte(20).Byte(30).Byte(255).Byte(250).Byte(240).Byte(230);
    s.Byte(1).Byte(20).Byte(0).Byte(100).Byte(100).Byte(100);
    s.Byte(0x10);
    struct Case {
        int16_t redMul, redAdd, alphaMul, alphaAdd;
        uint32_t solidRed, solidAlpha, rampRed0, lineRed;
        int gradientTransparent;
    };
    const Case cases[] = {
        {256, 0, 256, 0, 200, 255, 10, 100, 0},      // the identity: not active
        {128, 0, 256, 0, 100, 255, 5, 50, 0},        // red halved
        {256, 20, 256, 0, 220, 255, 30, 120, 0},     // red raised
        {256, 0, 128, 0, 100, 127, 10, 50, 1},       // alpha halved: premultiplied, transparent
        {256, 0, 256, -10, 192, 245, 10, 96, 1},     // a negative alpha offset
    };
    MATRIX m = Identity();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.redMul) + " " + std::to_string(c.redAdd) + " " + std::to_string(c.alphaMul) + " " +
                     std::to_string(c.alphaAdd));
        SShapeParser p(nullptr, s.bytes.data(), 0, &m, static_cast<long>(s.bytes.size()));
        p.colorTransform.Clear();
        p.colorTransform.redMul = c.redMul;
        p.colorTransform.redAdd = c.redAdd;
        p.colorTransform.alphaMul = c.alphaMul;
        p.colorTransform.alphaAdd = c.alphaAdd;
        p.colorTransform.CalcFlags();
        ASSERT_EQ(p.GetStyles(), 1);
        EXPECT_EQ(RGBIRed(p.fillTable[1]->rgb), c.solidRed);
        EXPECT_EQ(RGBIAlpha(p.fillTable[1]->rgb), c.solidAlpha);
        EXPECT_EQ(p.fillTable[1]->transparent, c.solidAlpha < 255 ? 1 : 0);
        EXPECT_EQ(SRGBRed(p.fillTable[2]->grad.ramp.colors[0]), c.rampRed0);
        EXPECT_EQ(p.fillTable[2]->transparent, c.gradientTransparent);
        EXPECT_EQ(RGBIRed(p.lineTable[1].color->rgb), c.lineRed);
    }
}

}  // namespace
}  // namespace flash
