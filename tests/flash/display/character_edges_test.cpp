// Character edges on the characters of objects.swf (written by the fixture kit,
// tests/data/flash/shapes/make_shapes.py): each drawn alone through a display list at factor 4
// against cairo drawing the geometry the script wrote (solid, gradient and bitmap fills, lines
// with round joins and caps, glyph outlines from fontTools) and against the sampling model of the
// same geometry (cairo's coverage of every sub-sample without anti-aliasing), and the builders'
// own cases: fill 1 alone, a morph at ratio 0 against its start shape, morph fills on both sides
// and zero widths, clip layers, big coordinates, missing and hostile glyphs, a movie with a load
// error.
#include <gtest/gtest.h>

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "flash/bits/bit_buffer.h"
#include "flash/display/character_edges.h"
#include "flash/display/character_parser.h"
#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/flash/display/display_fixtures.h"
#include "tests/support/requirements.h"

namespace flash {
namespace {

constexpr int kW = 120, kH = 90;

// One character's geometry: fills and strokes of paths in twips; a fill's colour is solid, a
// gradient's stops or a bitmap's pixels under a matrix (gradient square or bitmap pixels to twips).
struct Paint {
    enum Kind { kSolid, kLinear, kRadial, kBitmap } kind = kSolid;
    bool stroke = false;
    double width = 0;  // twips
    uint32_t rgba = 0;
    double matrix[6] = {1, 0, 0, 1, 0, 0};  // a b c d tx ty
    std::vector<std::pair<int, uint32_t>> stops;
    int bitmap = 0;
    bool tiled = false;
    std::vector<std::vector<std::string>> paths;
};
struct Geometry {
    std::map<int, std::vector<Paint>> byRatio;  // -1: not a morph
};

std::map<int, Geometry> ReadGeometry() {
    std::map<int, Geometry> out;
    std::ifstream f(VISTREL_TEST_DATA "/flash/shapes/objects.txt");
    std::string line;
    int id = -1, ratio = -1;
    while (std::getline(f, line)) {
        std::istringstream w(line);
        std::string op;
        w >> op;
        if (op == "char") {
            w >> id;
            ratio = -1;
        } else if (op == "morph") {
            w >> ratio;
        } else if (op == "fill" || op == "stroke") {
            Paint p;
            p.stroke = op == "stroke";
            if (p.stroke) w >> p.width;
            std::string hex;
            w >> hex;
            p.rgba = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
            out[id].byRatio[ratio].push_back(p);
        } else if (op == "gradient" || op == "bitmap") {
            Paint p;
            std::string kind;
            if (op == "bitmap") {
                p.kind = Paint::kBitmap;
                w >> p.bitmap >> kind;
                p.tiled = kind == "tiled";
            } else {
                w >> kind;
                p.kind = kind == "radial" ? Paint::kRadial : Paint::kLinear;
            }
            for (double& v : p.matrix) w >> v;
            for (std::string stop; w >> stop;) {
                const size_t colon = stop.find(':');
                p.stops.emplace_back(std::stoi(stop.substr(0, colon)),
                                     static_cast<uint32_t>(std::stoul(stop.substr(colon + 1), nullptr, 16)));
            }
            out[id].byRatio[ratio].push_back(p);
        } else if (op == "path") {
            std::vector<std::string> tokens;
            for (std::string t; w >> t;) tokens.push_back(t);
            out[id].byRatio[ratio].back().paths.push_back(tokens);
        }
    }
    return out;
}

// Bitmap 15 of objects.swf as make_shapes.py writes it: 128 x 128 opaque pixels in blocks 32 a
// side, block (i, j) red 40 i, green 60 j, blue 255 - 50 i.
cairo_surface_t* BitmapImage(int id) {
    EXPECT_EQ(id, 15);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 128, 128);
    cairo_surface_flush(s);
    uint8_t* d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const uint32_t v = 0xFF000000u | uint32_t(40 * (x / 32)) << 16 | uint32_t(60 * (y / 32)) << 8 |
                               uint32_t(255 - 50 * (x / 32));
            std::memcpy(d + y * stride + 4 * x, &v, 4);
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// A paint's paths (twips) on cr, their points rounded to a multiple of `grid` twips if it is set.
void CairoPaths(cairo_t* cr, const Paint& p, double grid = 0) {
    cairo_new_path(cr);
    for (const auto& t : p.paths) {
        double cx = 0, cy = 0;
        for (size_t i = 0; i < t.size();) {
            const std::string& op = t[i++];
            auto num = [&]() {
                const double v = std::stod(t[i++]);
                return grid > 0 ? std::floor(v / grid + 0.5) * grid : v;
            };
            if (op == "M") {
                cx = num(), cy = num();
                cairo_move_to(cr, cx, cy);
            } else if (op == "L") {
                cx = num(), cy = num();
                cairo_line_to(cr, cx, cy);
            } else if (op == "Q") {
                const double qx = num(), qy = num(), x = num(), y = num();
                cairo_curve_to(cr, cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), x + 2.0 / 3 * (qx - x),
                               y + 2.0 / 3 * (qy - y), x, y);
                cx = x, cy = y;
            } else if (op == "Z") {
                cairo_close_path(cr);
            }
        }
    }
}

// A paint's colour as cr's source (user space in twips, half a sub-row down). The raster takes a
// gradient's or a bitmap's colour once a pixel, at its top-left corner, where cairo samples the
// pixel's centre: the pattern is moved by the difference (10 twips across, 7.5 down). The smoothed
// bitmap read weighs bitmap pixels by their top-left corners, cairo's bilinear by their centres:
// half a bitmap pixel more. The gradient square's stop at ratio r lies at r / 255 of its width.
struct Source {
    cairo_pattern_t* pattern = nullptr;
    cairo_surface_t* image = nullptr;
    Source(cairo_t* cr, const Paint& p) {
        if (p.kind == Paint::kSolid) {
            cairo_set_source_rgba(cr, (p.rgba >> 24) / 255.0, (p.rgba >> 16 & 255) / 255.0,
                                  (p.rgba >> 8 & 255) / 255.0, (p.rgba & 255) / 255.0);
            return;
        }
        if (p.kind == Paint::kBitmap) {
            image = BitmapImage(p.bitmap);
            pattern = cairo_pattern_create_for_surface(image);
            cairo_pattern_set_extend(pattern, p.tiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);  // smoothed at factor 4
        } else {
            // The square in units of 16384 (pixman's radial gradients of a radius 16384 draw
            // nothing on an ARGB surface).
            pattern = p.kind == Paint::kRadial ? cairo_pattern_create_radial(0, 0, 0, 0, 0, 1)
                                               : cairo_pattern_create_linear(-1, 0, 1, 0);
            for (const auto& [ratio, c] : p.stops) {
                cairo_pattern_add_color_stop_rgba(pattern, ratio / 255.0, (c >> 24) / 255.0, (c >> 16 & 255) / 255.0,
                                                  (c >> 8 & 255) / 255.0, (c & 255) / 255.0);
            }
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        }
        // The fill's matrix takes the gradient square or the bitmap's pixels to twips; cairo's takes
        // the user space to the pattern.
        cairo_matrix_t m;
        cairo_matrix_init(&m, p.matrix[0], p.matrix[1], p.matrix[2], p.matrix[3], p.matrix[4], p.matrix[5]);
        cairo_matrix_invert(&m);
        cairo_matrix_translate(&m, -10, -7.5);
        if (p.kind == Paint::kBitmap) {
            m.x0 += 0.5, m.y0 += 0.5;
        } else {
            cairo_matrix_t unit;
            cairo_matrix_init_scale(&unit, 1 / 16384.0, 1 / 16384.0);
            cairo_matrix_multiply(&m, &m, &unit);
        }
        cairo_pattern_set_matrix(pattern, &m);
        cairo_set_source(cr, pattern);
    }
    ~Source() {
        if (pattern) cairo_pattern_destroy(pattern);
        if (image) cairo_surface_destroy(image);
    }
};

// A context on an n x n sub-sampled surface: twips under (tx, ty), half a sub-row down at factor 4.
cairo_t* TwipsContext(cairo_surface_t* s, int n, double tx, double ty) {
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, n, n);
    cairo_translate(cr, 0, 0.125);
    cairo_scale(cr, 1 / 20.0, 1 / 20.0);
    cairo_translate(cr, tx, ty);
    return cr;
}

void DrawPaint(cairo_t* cr, const Paint& p, bool winding, double grid = 0) {
    CairoPaths(cr, p, grid);
    if (p.stroke) {
        // A width below one device pixel is drawn one pixel wide.
        cairo_set_line_width(cr, std::max(p.width, 20.0));
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
    } else {
        cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
    }
}

// cairo's picture of paints under (tx, ty) twips, white behind: R, G, B of every pixel.
std::vector<double> CairoPicture(const std::vector<Paint>& paints, double tx, double ty, bool winding) {
    cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cairo_t* cr = TwipsContext(cs, 1, tx, ty);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_restore(cr);
    for (const Paint& p : paints) {
        Source source(cr, p);
        DrawPaint(cr, p, winding);
    }
    cairo_surface_flush(cs);
    std::vector<double> out;
    const int stride = cairo_image_surface_get_stride(cs);
    const uint8_t* d = cairo_image_surface_get_data(cs);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int k = 2; k >= 0; --k) out.push_back(d[y * stride + 4 * x + k]);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(cs);
    return out;
}

// The sampling model of the same paints at factor 4: each paint's coverage of the 4 x 4
// sub-samples of a pixel without anti-aliasing (cairo, the points on the whole sub-pixels the
// raster's edges run between: 5 twips), its colour once a pixel (cairo's pattern at the pixel's
// top-left corner); each sub-sample's stack composited over white, averaged over the pixel.
std::vector<double> ModelPicture(const std::vector<Paint>& paints, double tx, double ty, bool winding) {
    constexpr int n = 4;
    std::vector<double> sub(static_cast<size_t>(kW * n) * kH * n * 3, 255.0);
    for (const Paint& p : paints) {
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, kW * n, kH * n);
        cairo_t* cr = TwipsContext(mask, n, tx, ty);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        DrawPaint(cr, p, winding, 5);
        cairo_destroy(cr);
        cairo_surface_flush(mask);
        cairo_surface_t* color = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
        cr = TwipsContext(color, 1, tx, ty);
        {
            Source source(cr, p);
            cairo_paint(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(color);
        const uint8_t* m = cairo_image_surface_get_data(mask);
        const int mstride = cairo_image_surface_get_stride(mask);
        const uint8_t* c = cairo_image_surface_get_data(color);
        const int cstride = cairo_image_surface_get_stride(color);
        for (int y = 0; y < kH * n; ++y) {
            for (int x = 0; x < kW * n; ++x) {
                if (!m[y * mstride + x]) continue;
                const uint8_t* px = c + (y / n) * cstride + 4 * (x / n);  // premultiplied B, G, R, A
                double* s = &sub[(static_cast<size_t>(y) * kW * n + x) * 3];
                for (int k = 0; k < 3; ++k) s[k] = s[k] * (1 - px[3] / 255.0) + px[2 - k];
            }
        }
        cairo_surface_destroy(mask);
        cairo_surface_destroy(color);
    }
    std::vector<double> out;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int k = 0; k < 3; ++k) {
                double sum = 0;
                for (int sy = 0; sy < n; ++sy) {
                    for (int sx = 0; sx < n; ++sx) sum += sub[(static_cast<size_t>(y * n + sy) * kW * n + x * n + sx) * 3 + k];
                }
                out.push_back(sum / (n * n));
            }
        }
    }
    return out;
}

double Psnr(const std::vector<double>& a, const std::vector<double>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

// objects.swf on the headless player with a display list drawing into kW x kH pixels at factor 4.
struct ObjectsStage {
    explicit ObjectsStage(int width = kW, int height = kH)
        : stage(testing::ReadDisplayFile("../shapes/objects.swf")), w(width), h(height) {
        saved[0] = GetCharacterEdges(kVYCharKindShape);
        saved[1] = GetCharacterEdges(kVYCharKindMorphShape);
        saved[2] = GetCharacterEdges(kVYCharKindText);
        InstallCharacterBuilders();
        stage.movie->SetDataComplete(1);
        stage.movie->DrawFrame(0, 0);
        bits.CreateBits(32, nullptr, w, h);
        stage.display.SetTheBits(&bits);
        const SRECT frame{0, w * 20, 0, h * 20}, view{0, w, 0, h};
        stage.display.SetCamera(frame, view, 2, 2, 0);
        stage.display.backgroundColor = SRGB{0xFFFFFFFFu};
    }
    ~ObjectsStage() {
        SetCharacterEdges(kVYCharKindShape, saved[0]);
        SetCharacterEdges(kVYCharKindMorphShape, saved[1]);
        SetCharacterEdges(kVYCharKindText, saved[2]);
    }
    SCharacter* Character(int id) { return stage.movie->FindCharacter(static_cast<uint16_t>(id)); }
    SObject* Place(int id, int depth, int32_t tx, int32_t ty, int ratio = 0, int clipDepth = 0) {
        SCharacter* ch = Character(id);
        if (!ch) return nullptr;
        FlashPlaceInfo i;
        i.depth = depth;
        i.flags = kVYPlaceCharacter | kVYPlaceMatrix | kVYPlaceRatio | (clipDepth ? kVYPlaceClipDepth : 0);
        i.character = static_cast<uint16_t>(id);
        i.characterEntry = ch;
        i.characterType = ch->type;
        i.matrix = MATRIX{0x10000, 0, 0, 0x10000, tx, ty};
        i.ratio = ratio;
        i.clipDepth = clipDepth;
        return stage.display.PlaceObject(stage.Root(), i);
    }
    // Draws the stage again from scratch.
    std::vector<double> Redraw() {
        const SRECT all{0, w * 4, 0, h * 4};
        stage.display.InvalidateRect(&all);
        return Draw();
    }
    // Draws the stage; R, G, B of every pixel.
    std::vector<double> Draw() {
        stage.display.CalcUpdate();
        stage.display.DecomposeDirtyList();
        stage.display.Update();
        std::vector<double> out;
        bits.LockBits();
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = bits.bits + static_cast<size_t>(bits.rowBytes) * y;
            for (int x = 0; x < w; ++x, p += 4) {
                for (int k = 1; k < 4; ++k) out.push_back(p[k]);
            }
        }
        bits.UnlockBits();
        return out;
    }
    testing::Stage stage;
    int w, h;
    CBitBuffer bits;
    CharacterEdgesProc saved[3];
};

TEST(CharacterEdges, CharactersAgainstCairoAndTheSamplingModel) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);  // the lossless bitmap's zlib decompressor
    const std::map<int, Geometry> geometry = ReadGeometry();
    ASSERT_FALSE(geometry.empty());
    struct Case {
        int id;
        int ratio;     // -1: not a morph
        double cairo;  // least dB to cairo's anti-aliasing
        double model;  // least dB to the sampling model
    };
    // To cairo: fills at 36 dB; characters with lines at 30 (the stroker offsets a thick curve by
    // refitting it), the sharply bent curves of 6 at 29 (29.6 measured); glyph outlines, drawn by
    // the winding rule, at 30. To the sampling model: 42 where the outlines are filled; 6's thin
    // and refitted curves at 30 (30.7), the small curves of 12's glyphs, stepped by the raster, at
    // 35 (37.1; the raster's own curved scenes reach 38). Gradient and bitmap fills (17-19) are held near what they measure (55.8,
    // 47.1, 48.4 to the model): their colour half a pixel off drops them 6-16 dB.
    for (const Case& c : {Case{1, -1, 30, 42}, Case{2, -1, 36, 42}, Case{3, -1, 36, 42}, Case{4, -1, 36, 42},
                          Case{5, -1, 36, 42}, Case{6, -1, 29, 30}, Case{7, -1, 36, 42}, Case{9, -1, 30, 42},
                          Case{8, 0, 30, 42}, Case{8, 32768, 30, 42}, Case{8, 65535, 30, 42}, Case{14, 0, 36, 42},
                          Case{14, 32768, 36, 42}, Case{14, 65535, 36, 42}, Case{12, -1, 30, 35},
                          Case{13, -1, 30, 42}, Case{17, -1, 36, 50}, Case{18, -1, 36, 44}, Case{19, -1, 36, 45}}) {
        ObjectsStage s;
        ASSERT_NE(s.Place(c.id, 1, 200, 300, c.ratio < 0 ? 0 : c.ratio), nullptr) << c.id;
        const std::vector<double> ours = s.Draw();
        const auto& paints = geometry.at(c.id).byRatio.at(c.ratio);
        const double cairo = Psnr(ours, CairoPicture(paints, 200, 300, c.id >= 12));
        const double model = Psnr(ours, ModelPicture(paints, 200, 300, c.id >= 12));
        EXPECT_GE(cairo, c.cairo) << "character " << c.id << " ratio " << c.ratio;
        EXPECT_GE(model, c.model) << "character " << c.id << " ratio " << c.ratio;
        const std::string name = "char" + std::to_string(c.id) + (c.ratio < 0 ? "" : "r" + std::to_string(c.ratio));
        RecordProperty(name + "Cairo", std::to_string(cairo));
        RecordProperty(name + "Model", std::to_string(model));
    }
}

TEST(CharacterEdges, TheBuildersOwnCases) {
    // Fill 1 alone fills as fill 0 does; a morph at ratio 0 is its start shape, pixel for pixel.
    struct Same {
        int a, ratioA, b;
    };
    for (const Same& c : {Same{3, 0, 4}, Same{8, 0, 9}}) {
        ObjectsStage one, two;
        one.Place(c.a, 1, 200, 300, c.ratioA);
        two.Place(c.b, 1, 200, 300);
        EXPECT_EQ(one.Draw(), two.Draw()) << c.a << " and " << c.b;
    }
    // A shape hit test (hitTest's shape flag): inside the quad of 3, and inside its bounds but
    // outside its outline (points in sub-pixels: twips / 5 at factor 4).
    {
        ObjectsStage hs;
        SObject* quad = hs.Place(3, 1, 200, 300);
        ASSERT_NE(quad, nullptr);
        SPOINT inside{(200 + 300) / 5, (300 + 300) / 5}, corner{(200 + 700) / 5, (300 + 700) / 5};
        EXPECT_EQ(hs.stage.display.HitTestShape(quad, &inside), quad);
        EXPECT_EQ(hs.stage.display.HitTestShape(quad, &corner), nullptr);
        quad->visible = 0;
        EXPECT_EQ(hs.stage.display.HitTestShape(quad, &inside), quad);
    }
    // Edges of one character built by hand: a clip layer's are clip colours only, without its
    // line's strokes; a movie with a load error builds nothing.
    ObjectsStage s;
    SObject* shape = s.Place(1, 1, 0, 0);
    ASSERT_NE(shape, nullptr);
    const MATRIX m{0x10000, 0, 0, 0x10000, 0, 0};
    const ColorTransform none{0, 256, 0, 256, 0, 256, 0, 256, 0};
    const auto build = [&](SObject* o, int* edgeCount, int* clipEdges) {
        REdge* edges = nullptr;
        RColor* colors = nullptr;
        const int made = BuildEdges(&s.stage.display, o, &m, &none, &edges, &colors);
        *edgeCount = *clipEdges = 0;
        for (REdge* e = edges; e; e = e->next) {
            ++*edgeCount;
            *clipEdges += e->color1 && e->color1->colorType == kVYColorClip && !e->color2;
        }
        s.stage.display.FreeEdges(edges);
        s.stage.display.FreeColors(colors);
        return made;
    };
    int plain = 0, plainClip = 0, clipped = 0, clipOnly = 0;
    EXPECT_EQ(build(shape, &plain, &plainClip), 2);  // the fill and the line
    EXPECT_EQ(plainClip, 0);
    shape->clipDepth = 5;
    build(shape, &clipped, &clipOnly);
    EXPECT_GT(clipped, 0);
    EXPECT_EQ(clipOnly, clipped);
    EXPECT_LT(clipped, plain);  // no strokes
    shape->clipDepth = 0;
    s.stage.movie->errorState = -1;
    EXPECT_EQ(build(shape, &plain, &plainClip), 0);
    EXPECT_EQ(plain, 0);
    s.stage.movie->errorState = 0;
}

TEST(CharacterEdges, BigCoordinatesAndGlyphBounds) {
    ObjectsStage s;
    DisplayList& d = s.stage.display;
    SCharacter* ch = s.Character(1);
    ASSERT_NE(ch, nullptr);
    // Shape 1 (-100..1200 twips) at 40 sub-pixels a twip passes 32000: built with the clip flag;
    // at 1/5 (the camera's at factor 4) it is not.
    for (int32_t scale : {0x10000 / 5, 40 * 0x10000}) {
        const MATRIX m{scale, 0, 0, scale, 0, 0};
        REdge* edges = nullptr;
        RColor* colors = nullptr;
        SCharacterParser p(&d, ch->player, ch->data, 0, static_cast<long>(ch->dataEnd - ch->data), &m, &edges, &colors, 0);
        SRECT b;
        MatrixTransformRect(&m, &ch->bounds, &b);
        p.BuildEdges(1, &b);
        EXPECT_EQ(p.clip, scale > 0x10000 ? 1 : 0) << scale;
        int n = 0;
        for (REdge* e = edges; e; e = e->next) ++n;
        EXPECT_GT(n, 0) << scale;
        d.FreeEdges(edges);
        d.FreeColors(colors);
    }
    // Fonts: the glyph counts of both offset widths, and glyphs that are not there draw nothing.
    SCharacter* narrow = s.Character(10);
    SCharacter* wide = s.Character(11);
    ASSERT_TRUE(narrow && wide);
    EXPECT_EQ(FontGlyphCount(narrow), 9);
    EXPECT_EQ(FontGlyphCount(wide), 9);
    RColor* color = d.NewSolidColor(SRGB{0xFF000000u});
    ASSERT_NE(color, nullptr);
    const MATRIX gm{0x10000, 0, 0, 0x10000, 1000, 1000};
    for (SCharacter* f : {narrow, wide}) {
        REdge* edges = nullptr;
        EXPECT_EQ(BuildGlyphEdges(&d, f, 0, &gm, color, &edges, nullptr), 1);
        EXPECT_NE(edges, nullptr);
        d.FreeEdges(edges);
        edges = nullptr;
        EXPECT_EQ(BuildGlyphEdges(&d, f, 9, &gm, color, &edges, nullptr), 0);
        EXPECT_EQ(BuildGlyphEdges(&d, f, -1, &gm, color, &edges, nullptr), 0);
        EXPECT_EQ(edges, nullptr);
    }
    // A font whose glyph count claims more than its offset table holds, and an offset past its data.
    std::vector<uint8_t> bytes{4, 0, 200, 0, 0, 0};  // 16-bit entries 4, 200 (past the 6 bytes) and 0
    SCharacter fake;
    fake.type = kVYCharKindFont;
    fake.tagCode = 48;
    fake.glyphCount = 1000;
    fake.data = bytes.data();
    fake.dataEnd = bytes.data() + bytes.size();
    EXPECT_EQ(FontGlyphCount(&fake), 3);
    REdge* edges = nullptr;
    EXPECT_EQ(BuildGlyphEdges(&d, &fake, 1, &gm, color, &edges, nullptr), 0);
    EXPECT_EQ(BuildGlyphEdges(&d, &fake, 0, &gm, color, &edges, nullptr), 1);  // 4: zeros, the end record
    EXPECT_EQ(edges, nullptr);
    fake.data = fake.dataEnd = nullptr;
    d.FreeColors(color);
}

// Purgeable pixels: purged after a draw, the next draw has the decoder rebuild them (the same
// picture); when their memory is refused the fill draws the placeholder (opaque red) and the
// engine's flag is raised; with memory back the decoded pixels return.
TEST(CharacterEdges, PurgedPixelsAreRebuiltOrDrawThePlaceholder) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);  // the lossless bitmaps' zlib decompressor
    VYResetMemoryTestHooks();
    allocFailed.store(0);
    ObjectsStage s;
    ASSERT_NE(s.Place(16, 1, 200, 300), nullptr);
    const std::vector<double> decoded = s.Draw();
    SBitmapCore& bm = s.Character(15)->bitmap;
    ASSERT_NE(bm.pixelHandle, nullptr);
    // Block (1, 2) of the bitmap: red 40, green 120, blue 205 at its middle (pixel (10 + 10 + 5,
    // 15 + 20 + 5) of the stage: 200 twips a block).
    const size_t at = (static_cast<size_t>(15 + 25) * kW + (10 + 15)) * 3;
    EXPECT_NEAR(decoded[at], 40, 2);
    EXPECT_NEAR(decoded[at + 1], 120, 2);
    EXPECT_NEAR(decoded[at + 2], 205, 2);
    VYPurgeMemoryNow();
    EXPECT_EQ(*bm.pixelHandle, nullptr);
    EXPECT_EQ(s.Redraw(), decoded);
    EXPECT_NE(*bm.pixelHandle, nullptr);
    // Purged again, and no block of 40,000 bytes or more to be had (the pools' chunks are smaller).
    VYPurgeMemoryNow();
    VYSetMemoryTestFailAbove(40000, 40000);
    const std::vector<double> placeholder = s.Redraw();
    EXPECT_EQ(allocFailed.load(), 1);
    EXPECT_EQ(placeholder[at], 255);
    EXPECT_EQ(placeholder[at + 1], 0);
    EXPECT_EQ(placeholder[at + 2], 0);
    VYResetMemoryTestHooks();
    allocFailed.store(0);
    EXPECT_EQ(s.Redraw(), decoded);
}

// One stage of shapes, lines, a morph, texts and gradients (24 objects, some 1,500 edges) drawn
// under host limits from 64 KB to 4 MB: the heap's free space and the largest block the host
// gives both at the limit. Chunks the pools cannot have are refused (edges dropped, runs
// skipped, colours not made), and allocFailed is raised; nothing faults, and every pixel drawn
// equals the unlimited drawing's or is the background. With the memory back the next redraw is
// the whole stage again (what a limited build made was not kept).
TEST(CharacterEdges, StageUnderShrinkingHeapLimits) {
    constexpr int kSceneW = 400, kSceneH = 300;
    const int ids[] = {1, 2, 3, 5, 6, 7, 8, 12, 13, 14, 17, 18};
    const auto build = [&](ObjectsStage& s) {
        int depth = 1;
        for (int copy = 0; copy < 2; ++copy) {
            for (size_t i = 0; i < std::size(ids); ++i) {
                const int32_t tx = static_cast<int32_t>(i % 4) * 2000 + copy * 700;
                const int32_t ty = static_cast<int32_t>(i / 4) * 1900 + copy * 400;
                ASSERT_NE(s.Place(ids[i], depth++, tx, ty, ids[i] == 8 ? 32768 : 0), nullptr) << ids[i];
            }
        }
    };
    const auto clear = [](ObjectsStage& s) {
        s.bits.LockBits();
        for (int y = 0; y < s.h; ++y) std::memset(s.bits.bits + static_cast<size_t>(s.bits.rowBytes) * y, 0xFF, s.w * 4u);
        s.bits.UnlockBits();
    };
    VYResetMemoryTestHooks();
    allocFailed.store(0);
    std::vector<double> unlimited;
    {
        ObjectsStage s(kSceneW, kSceneH);
        build(s);
        clear(s);
        unlimited = s.Draw();
        ASSERT_EQ(allocFailed.load(), 0);
    }
    int background = 0;
    for (size_t i = 0; i < unlimited.size(); ++i) background += unlimited[i] == 255;
    ASSERT_LT(background, static_cast<int>(unlimited.size()) * 9 / 10);  // the stage is mostly drawn
    int failedAt = 0, wholeAt = 0;
    for (const Size limit : {64 << 10, 80 << 10, 96 << 10, 128 << 10, 256 << 10, 512 << 10, 1 << 20, 2 << 20, 4 << 20}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        ObjectsStage s(kSceneW, kSceneH);
        build(s);
        clear(s);
        allocFailed.store(0);
        VYSetMemoryTestAnswers(limit, limit, limit);
        VYSetMemoryTestLargestBlocks(limit, limit);
        VYSetMemoryTestFailAbove(limit, limit);
        const std::vector<double> got = s.Draw();
        const int failed = allocFailed.load();
        VYResetMemoryTestHooks();
        int differ = 0;
        for (size_t i = 0; i < got.size(); i += 3) {
            const bool same = got[i] == unlimited[i] && got[i + 1] == unlimited[i + 1] && got[i + 2] == unlimited[i + 2];
            const bool bare = got[i] == 255 && got[i + 1] == 255 && got[i + 2] == 255;
            differ += !same && !bare;
        }
        EXPECT_EQ(differ, 0);
        if (failed && !failedAt) failedAt = static_cast<int>(limit);
        if (!failed && got == unlimited && !wholeAt) wholeAt = static_cast<int>(limit);
        if (!failed) {
            EXPECT_EQ(got, unlimited);
        }
        // The memory back: the whole stage.
        allocFailed.store(0);
        EXPECT_EQ(s.Redraw(), unlimited);
    }
    EXPECT_EQ(failedAt, 64 << 10);  // the smallest limit refuses the pools' chunks
    EXPECT_GT(wholeAt, 0);          // and a large one draws everything
    RecordProperty("WholeFromLimit", std::to_string(wholeAt));
    allocFailed.store(0);
}

// A clip layer whose build the pools cut short (the edge pool full a few edges into it, its next
// chunk refused once) hides its members: drawn, they would show unclipped. The members' own
// builds get the chunk; the next redraw with the memory back is the clipped picture.
TEST(CharacterEdges, AClipLayerCutShortHidesItsMembers) {
    VYResetMemoryTestHooks();
    allocFailed.store(0);
    std::vector<double> whole;
    {
        ObjectsStage s;
        ASSERT_NE(s.Place(18, 1, 200, 300, 0, 3), nullptr);
        ASSERT_NE(s.Place(17, 2, 0, 0), nullptr);
        ASSERT_NE(s.Place(2, 3, 1000, 900), nullptr);
        whole = s.Draw();
    }
    ObjectsStage s;
    s.Place(18, 1, 200, 300, 0, 3);
    s.Place(17, 2, 0, 0);
    s.Place(2, 3, 1000, 900);
    // The edge pool with room for the background's two edges and one of the layer's; the colour
    // and ramp pools with a chunk each.
    ChunkAllocBase& pool = s.stage.display.edgeAlloc;
    void* color = s.stage.display.colorAlloc.Alloc();
    void* ramp = s.stage.display.raster.rampAlloc.Alloc();
    std::vector<void*> held{pool.Alloc()};
    while (static_cast<int>(held.size()) < pool.itemsPerChunk - 3) held.push_back(pool.Alloc());
    ASSERT_EQ(pool.chunkCounter, 1u);
    VYSetMemoryTestFailBlock(1, false);
    const std::vector<double> got = s.Draw();
    VYResetMemoryTestHooks();
    EXPECT_EQ(pool.failures, 1u);
    EXPECT_EQ(allocFailed.load(), 1);
    int members = 0, other = 0;
    for (size_t i = 0; i < got.size(); i += 3) {
        const bool bare = got[i] == 255 && got[i + 1] == 255 && got[i + 2] == 255;
        const bool same = got[i] == whole[i] && got[i + 1] == whole[i + 1] && got[i + 2] == whole[i + 2];
        members += !bare;
        other += !bare && !same;
    }
    EXPECT_EQ(members, 0);
    EXPECT_EQ(other, 0);
    for (void* e : held) pool.Free(e);
    s.stage.display.colorAlloc.Free(color);
    s.stage.display.raster.rampAlloc.Free(ramp);
    allocFailed.store(0);
    EXPECT_EQ(s.Redraw(), whole);
    EXPECT_EQ(allocFailed.load(), 0);
}

// A gradient whose ramp cannot be had draws its placeholder, opaque red, over its own coverage
// (the drawing of the same shape under a transform to opaque red), and raises allocFailed; with
// the memory back its kept build takes a ramp and draws the gradient. The stage is drawn whole
// first, its caches freed (the ramp pool's chunk goes back), and redrawn with no new block to be
// had: the test holds an item of the edge, colour, run and active-edge pools so that their chunks
// stay.
TEST(CharacterEdges, AGradientWithoutARampDrawsItsPlaceholder) {
    VYResetMemoryTestHooks();
    allocFailed.store(0);
    const auto place = [](ObjectsStage& s, bool red) {
        SCharacter* ch = s.Character(17);
        FlashPlaceInfo i;
        i.depth = 1;
        i.flags = kVYPlaceCharacter | kVYPlaceMatrix | (red ? kVYPlaceColorTransform : 0);
        i.character = 17;
        i.characterEntry = ch;
        i.characterType = ch->type;
        i.matrix = MATRIX{0x10000, 0, 0, 0x10000, 200, 300};
        if (red) {
            i.identityColorTransform = 0;
            i.cxform = ColorTransform{0, 0, 255, 0, 255, 0, 0, 0, 0};
            i.cxform.CalcFlags();
        }
        return s.stage.display.PlaceObject(s.stage.Root(), i);
    };
    std::vector<double> placeholder;
    {
        ObjectsStage s;
        ASSERT_NE(place(s, true), nullptr);
        placeholder = s.Draw();
    }
    ObjectsStage s;
    ASSERT_NE(place(s, false), nullptr);
    const std::vector<double> whole = s.Draw();
    ASSERT_NE(whole, placeholder);
    DisplayList& d = s.stage.display;
    void* held[4] = {d.edgeAlloc.Alloc(), d.colorAlloc.Alloc(), d.raster.runAlloc.Alloc(),
                     d.raster.activeEdgeAlloc.Alloc()};
    d.FreeCache();
    EXPECT_EQ(d.raster.rampAlloc.firstChunk, nullptr);
    VYSetMemoryTestFailBlock(1, true);
    const std::vector<double> got = s.Redraw();
    VYResetMemoryTestHooks();
    EXPECT_GT(d.raster.rampAlloc.failures, 0u);
    EXPECT_EQ(allocFailed.load(), 1);
    EXPECT_EQ(got, placeholder);
    d.edgeAlloc.Free(held[0]);
    d.colorAlloc.Free(held[1]);
    d.raster.runAlloc.Free(held[2]);
    d.raster.activeEdgeAlloc.Free(held[3]);
    allocFailed.store(0);
    EXPECT_EQ(s.Redraw(), whole);
    EXPECT_EQ(allocFailed.load(), 0);
}

// Static text 12 (DejaVu Sans through fontTools: "Vistrel" at 24 pixels in black, "g" at 12 in
// red) against FreeType's unhinted grey rendering of the same face at the same sizes and pen
// positions (the records' pens, objects.txt), blended over white: at least 30 dB.
TEST(CharacterEdges, GlyphsAgainstFreeType) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    REQUIRE_OR_SKIP(FT_Init_FreeType(&library) == 0 &&
                        FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) == 0,
                    "no DejaVu Sans (fonts-dejavu-core)");
    std::vector<std::pair<int, int>> pens;
    {
        std::ifstream f(VISTREL_TEST_DATA "/flash/shapes/objects.txt");
        bool in = false;
        for (std::string line; std::getline(f, line);) {
            std::istringstream w(line);
            std::string op;
            w >> op;
            if (op == "char") {
                int id = 0;
                w >> id;
                in = id == 12;
            } else if (in && op == "pen") {
                int x = 0, y = 0;
                w >> x >> y;
                pens.emplace_back(x, y);
            }
        }
    }
    ASSERT_EQ(pens.size(), 8u);
    struct Glyph {
        char c;
        int pixels;
        double r, g, b;
    };
    std::vector<Glyph> glyphs;
    for (char c : std::string("Vistrel")) glyphs.push_back({c, 24, 0, 0, 0});
    glyphs.push_back({'g', 12, 255, 0, 0});
    std::vector<double> theirs(static_cast<size_t>(kW) * kH * 3, 255.0);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(g.pixels));
        ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(g.c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        // The pen in pixels (the object at 200, 300 twips), half a sub-row down as the raster samples.
        const double px = (200 + pens[i].first) / 20.0, py = (300 + pens[i].second) / 20.0 + 0.125;
        const int ix = static_cast<int>(std::floor(px)), iy = static_cast<int>(std::floor(py));
        FT_Outline_Translate(&face->glyph->outline, static_cast<FT_Pos>(std::lround((px - ix) * 64)),
                             -static_cast<FT_Pos>(std::lround((py - iy) * 64)));
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& b = face->glyph->bitmap;
        for (unsigned r = 0; r < b.rows; ++r) {
            for (unsigned c = 0; c < b.width; ++c) {
                const int x = ix + face->glyph->bitmap_left + static_cast<int>(c);
                const int y = iy - face->glyph->bitmap_top + static_cast<int>(r);
                if (x < 0 || x >= kW || y < 0 || y >= kH) continue;
                const double a = b.buffer[r * b.pitch + c] / 255.0;
                double* p = &theirs[(static_cast<size_t>(y) * kW + x) * 3];
                p[0] = p[0] * (1 - a) + g.r * a;
                p[1] = p[1] * (1 - a) + g.g * a;
                p[2] = p[2] * (1 - a) + g.b * a;
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    ObjectsStage s;
    ASSERT_NE(s.Place(12, 1, 200, 300), nullptr);
    const double psnr = Psnr(s.Draw(), theirs);
    RecordProperty("psnr", std::to_string(psnr));
    EXPECT_GE(psnr, 30.0);
}


// The pressure stage: 84 cells of objects.swf's characters on a 322 x 180 stage, big enough
// that every pool of the list and the raster needs two chunks or more (checked). A cell: shapes
// of solid fills and lines (1, 2, 5, 6), texts (12, 13), gradients (17, 18), a clipped bitmap
// under a colour transform (16), a sprite (a timeline object placed without a character of its
// own) of three children (3, 17 and the tiled bitmap 19 under a colour transform), or a clip
// layer (18) over 19 and text 13, both passing its outline. Each object lies in its own box, two
// pixels or more from every other, so an object that is not drawn leaves only the background.
struct PressureStage : ObjectsStage {
    static constexpr int kCols = 14, kRows = 6, kCellW = 460, kCellH = 600;
    // A character's bounds (twips) as make_shapes.py writes them.
    static SRECT BoundsOf(int id) {
        switch (id) {
            case 1: return SRECT{-100, 1200, -100, 1100};
            case 2: return SRECT{0, 1000, 0, 600};
            case 3: return SRECT{0, 750, 0, 750};
            case 5: case 18: return SRECT{100, 1300, 100, 1100};
            case 6: return SRECT{0, 2100, 0, 1500};
            case 12: case 13: return SRECT{0, 4000, 0, 1400};
            case 16: return SRECT{0, 800, 0, 800};
            case 17: return SRECT{0, 1600, 0, 1000};
            default: return SRECT{0, 1500, 0, 1100};  // 19
        }
    }
    // noTransforms: the bitmaps without their colour transforms (the drawing of degraded maps).
    explicit PressureStage(bool noTransforms = false)
        : ObjectsStage(kCols * kCellW / 20, kRows * kCellH / 20), plain(noTransforms) {
        bits.LockBits();
        for (int y = 0; y < h; ++y) std::memset(bits.bits + static_cast<size_t>(bits.rowBytes) * y, 0xFF, w * 4u);
        bits.UnlockBits();
    }
    // id fitted into the box (x, y, bw, bh) of its parent's twips.
    SObject* Put(SObject* parent, int depth, int id, int32_t x, int32_t y, int32_t bw, int32_t bh, int clipDepth = 0) {
        if (SObject* there = SPlayer::ChildAt(parent, depth)) return there;
        FlashPlaceInfo i;
        i.depth = depth;
        i.flags = kVYPlaceCharacter | kVYPlaceMatrix | kVYPlaceRatio | (clipDepth ? kVYPlaceClipDepth : 0);
        if (id == 0) {
            i.characterType = kVYCharSprite;
        } else {
            SCharacter* ch = Character(id);
            if (!ch) return nullptr;
            const SRECT b = BoundsOf(id);
            const double k = std::min(double(bw) / (b.xmax - b.xmin), double(bh) / (b.ymax - b.ymin));
            const auto fixed = static_cast<int32_t>(k * 65536);
            i.character = static_cast<uint16_t>(id);
            i.characterEntry = ch;
            i.characterType = ch->type;
            x -= static_cast<int32_t>(std::lround(b.xmin * k));
            y -= static_cast<int32_t>(std::lround(b.ymin * k));
            i.matrix = MATRIX{fixed, 0, 0, fixed, 0, 0};
            if ((id == 16 || id == 19) && !plain) {
                i.flags |= kVYPlaceColorTransform;
                i.identityColorTransform = 0;
                i.cxform = ColorTransform{0, 256, 0, 128, 90, 200, -20, 256, 40};
                i.cxform.CalcFlags();
            }
        }
        i.matrix.tx = x;
        i.matrix.ty = y;
        i.clipDepth = clipDepth;
        return stage.display.PlaceObject(parent, i);
    }
    // Places what is not placed yet.
    void Build() {
        static constexpr int kinds[] = {1, 12, 2, 5, 6, 17, 13, 18, 16, -1, -2, 12};
        int depth = 1;
        for (int cell = 0; cell < kCols * kRows; ++cell) {
            const int32_t x = (cell % kCols) * kCellW, y = (cell / kCols) * kCellH;
            const int kind = kinds[cell % std::size(kinds)];
            if (kind > 0) {
                Put(stage.Root(), depth++, kind, x + 40, y + 40, 380, 520);
            } else if (kind == -1) {
                if (SObject* sprite = Put(stage.Root(), depth++, 0, x, y, 0, 0)) {
                    Put(sprite, 1, 3, 40, 40, 170, 240);
                    Put(sprite, 2, 17, 250, 40, 170, 240);
                    Put(sprite, 3, 19, 40, 320, 380, 240);
                }
            } else {
                Put(stage.Root(), depth, 18, x + 40, y + 40, 380, 520, depth + 2);
                Put(stage.Root(), depth + 1, 19, x + 40, y + 40, 170, 520);
                Put(stage.Root(), depth + 2, 13, x + 230, y + 200, 190, 200);
                depth += 3;
            }
        }
    }
    // Objects in the tree, and those with a character of solid and gradient fills whose edges
    // are not kept (the bitmaps' builds never are).
    void Count(SObject* parent, int* objects, int* unkept) {
        for (SObject* o = parent->firstChild; o; o = o->next) {
            ++*objects;
            if (o->character && o->characterId != 16 && o->characterId != 19 && !o->cache) ++*unkept;
            Count(o, objects, unkept);
        }
    }
    bool plain;
};

// Failures of the pools, by pool: the list's edges, colours and objects, the raster's active
// edges, runs, ramps and colour maps.
std::array<uint32_t, 7> PoolFailures(DisplayList& d) {
    const CRaster& r = d.raster;
    return {d.edgeAlloc.failures,         d.colorAlloc.failures, d.objectAlloc.failures, r.activeEdgeAlloc.failures,
            r.runAlloc.failures, r.rampAlloc.failures,  r.colorMapAlloc.failures};
}

// The pressure stage placed and drawn while the host refuses its nth new block (alone, or with
// every later one: a heap that runs out there), for every block the stage asks for; and drawn
// whole before it runs out, then again with no block to be had. Each time: nothing faults,
// allocFailed is raised whenever a block was refused, every pixel is the unlimited drawing's, the
// background's or (a colour map refused) the bitmap's without its colour transform, and the next
// redraw with the memory back is the whole stage. Between them the sweep drops edges, skips runs,
// degrades colours, leaves objects unplaced and builds unkept.
TEST(CharacterEdges, PressureStageUnderRefusedBlocks) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);  // the lossless bitmap's zlib decompressor
    VYResetMemoryTestHooks();
    allocFailed.store(0);
    std::vector<double> unlimited, plainMaps;
    int allObjects = 0, kept = 0;
    long blocks = 0;
    {
        PressureStage s;
        VYSetMemoryTestFailBlock(1L << 40, false);  // counts every block
        s.Build();
        unlimited = s.Draw();
        blocks = VYMemoryTestBlocksAsked();
        VYResetMemoryTestHooks();
        ASSERT_EQ(allocFailed.load(), 0);
        s.Count(s.stage.Root(), &allObjects, &kept);
        EXPECT_EQ(kept, 0);
        const auto& d = s.stage.display;
        const CRaster& r = d.raster;
        // Several chunks of every pool.
        for (uint32_t chunks : {d.edgeAlloc.chunkCounter, d.colorAlloc.chunkCounter, d.objectAlloc.chunkCounter,
                                r.activeEdgeAlloc.chunkCounter, r.runAlloc.chunkCounter, r.rampAlloc.chunkCounter,
                                r.colorMapAlloc.chunkCounter}) {
            EXPECT_GE(chunks, 2u);
        }
    }
    {
        PressureStage s(true);
        s.Build();
        plainMaps = s.Draw();
    }
    // The bitmap without pixels (no block of 64 KB to be had): its fills draw the placeholder.
    std::vector<double> noPixels;
    {
        PressureStage s;
        s.Build();
        VYSetMemoryTestFailAbove(60000, 60000);
        noPixels = s.Draw();
        VYResetMemoryTestHooks();
        EXPECT_EQ(allocFailed.load(), 1);
        allocFailed.store(0);
    }
    ASSERT_GT(blocks, 10);
    enum Path { kEdges, kColors, kObjects, kActive, kRuns, kRamps, kMaps, kUnplaced, kUnkept, kPaths };
    int reached[kPaths] = {};
    const auto check = [&](PressureStage& s, const std::vector<double>& got) {
        const std::array<uint32_t, 7> f = PoolFailures(s.stage.display);
        int objects = 0, unkept = 0;
        s.Count(s.stage.Root(), &objects, &unkept);
        for (int k = 0; k < 7; ++k) reached[k] += f[k] != 0;
        reached[kUnplaced] += objects < allObjects;
        reached[kUnkept] += unkept > 0;
        const bool failed = allocFailed.load() != 0;
        // The same tree with the memory back, before what was not placed is placed.
        allocFailed.store(0);
        const std::vector<double> sameTree = objects < allObjects ? s.Redraw() : unlimited;
        EXPECT_EQ(allocFailed.load(), 0);
        bool dropped = objects < allObjects || unkept > 0 || got != unlimited;
        for (uint32_t n : f) dropped |= n != 0;
        if (dropped) {
            EXPECT_TRUE(failed);
        }
        // A run or an active edge that cannot be had loses coverage inside a shape or over the
        // rows it spans (the raster's rule); every other loss takes whole objects or colours: each
        // pixel is the unlimited drawing's, the background, the same tree's (a clip layer not
        // placed leaves its members unclipped), or a bitmap's drawn without its colour transform
        // (no colour map) or as the placeholder (no pixels).
        if (f[kActive] == 0 && f[kRuns] == 0) {
            int differ = 0;
            for (size_t i = 0; i < got.size(); i += 3) {
                const auto is = [&](const std::vector<double>& v) {
                    return got[i] == v[i] && got[i + 1] == v[i + 1] && got[i + 2] == v[i + 2];
                };
                const bool bare = got[i] == 255 && got[i + 1] == 255 && got[i + 2] == 255;
                differ += !is(unlimited) && !bare && !is(sameTree) && !(f[kMaps] && is(plainMaps)) &&
                          !(failed && is(noPixels));
            }
            EXPECT_EQ(differ, 0);
        } else {
            // Coverage is only lost: what is background in the same tree drawn with memory (the
            // unlimited drawing when all is placed) stays so; no shape streaks to the row's end.
            int gained = 0;
            for (size_t i = 0; i < got.size(); i += 3) {
                const bool bare = sameTree[i] == 255 && sameTree[i + 1] == 255 && sameTree[i + 2] == 255;
                gained += bare && !(got[i] == 255 && got[i + 1] == 255 && got[i + 2] == 255);
            }
            EXPECT_EQ(gained, 0);
        }
        // The memory back: what was not placed is placed, and the whole stage drawn.
        s.Build();
        EXPECT_EQ(s.Redraw(), unlimited);
        EXPECT_EQ(allocFailed.load(), 0);
    };
    for (const bool andAfter : {false, true}) {
        for (long n = 1; n <= blocks; ++n) {
            SCOPED_TRACE("block " + std::to_string(n) + (andAfter ? " and after" : ""));
            PressureStage s;
            allocFailed.store(0);
            VYSetMemoryTestFailBlock(n, andAfter);
            s.Build();
            const std::vector<double> got = s.Draw();
            VYResetMemoryTestHooks();
            check(s, got);
        }
    }
    // Drawn whole, then redrawn with no new block to be had: the kept builds draw, the bitmaps'
    // builds (never kept) find no colour map and draw without their transforms.
    {
        SCOPED_TRACE("no block after a whole drawing");
        PressureStage s;
        s.Build();
        ASSERT_EQ(s.Draw(), unlimited);
        allocFailed.store(0);
        VYSetMemoryTestFailBlock(1, true);
        const std::vector<double> got = s.Redraw();
        VYResetMemoryTestHooks();
        EXPECT_GT(PoolFailures(s.stage.display)[kMaps], 0u);
        EXPECT_NE(got, unlimited);
        check(s, got);
    }
    const char* names[kPaths] = {"edges", "colours", "objects", "active edges", "runs", "ramps", "colour maps",
                                 "objects not placed", "builds not kept"};
    for (int k = 0; k < kPaths; ++k) {
        EXPECT_GT(reached[k], 0) << names[k];
        RecordProperty(std::string("Reached ") + names[k], std::to_string(reached[k]));
    }
    RecordProperty("Blocks", std::to_string(blocks));
    allocFailed.store(0);
}

}  // namespace
}  // namespace flash
