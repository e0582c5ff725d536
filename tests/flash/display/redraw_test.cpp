// The redraw and the hit tests on stages of paths characters: Update against cairo drawing the
// same shapes in depth order (cairo clips for the clip brackets), the incremental redraw against a
// full one of the same frame byte for byte over 200 frames of random moves, removals and swaps,
// and HitTest against cairo_in_fill over 10,000 points a stage.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "flash/bits/bit_buffer.h"
#include "flash/display/character_edges.h"
#include "flash/display/paths_characters.h"
#include "tests/flash/display/display_fixtures.h"

namespace flash {
namespace {

constexpr int kW = 160, kH = 120;

// One character: closed outlines in twips, a colour, a rule; its data is the paths text.
struct PathsChar {
    struct Seg {
        double x0, y0, cx, cy, x1, y1;
        bool curve;
    };
    std::vector<Seg> segs;
    uint32_t rgba = 0;  // r, g, b, a bytes from the top
    bool evenOdd = true;
    std::string text;
    std::unique_ptr<SCharacter> ch;
};

std::unique_ptr<PathsChar> RandomChar(std::mt19937& rng, int id, ScriptPlayer* movie, bool curves = true) {
    auto pc = std::make_unique<PathsChar>();
    std::uniform_int_distribution<int> coord(0, kW * 20), ycoord(0, kH * 20), col(0, 255), sides(3, 6);
    std::uniform_int_distribution<int> alpha(0, 2);
    const int cx = coord(rng), cy = ycoord(rng), r = 200 + col(rng) * 4;
    const int n = sides(rng);
    std::vector<std::pair<int, int>> pts;
    for (int k = 0; k < n; ++k) {
        const double th = 2 * M_PI * k / n + (col(rng) / 255.0 - 0.5) * 0.6;
        const double rr = r * (0.5 + col(rng) / 512.0);
        pts.emplace_back(cx + static_cast<int>(std::lround(rr * std::cos(th))), cy + static_cast<int>(std::lround(rr * std::sin(th))));
    }
    const int a = alpha(rng) == 0 ? 128 : 255;
    pc->rgba = static_cast<uint32_t>(col(rng)) << 24 | static_cast<uint32_t>(col(rng)) << 16 |
               static_cast<uint32_t>(col(rng)) << 8 | static_cast<uint32_t>(a);
    pc->evenOdd = col(rng) % 2 == 0;
    std::ostringstream t;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", pc->rgba);
    t << "stage 1 1\nfill " << hex << (pc->evenOdd ? " evenodd" : " winding") << "\n";
    t << "move " << pts[0].first << " " << pts[0].second << "\n";
    int xmin = INT32_MAX, xmax = INT32_MIN, ymin = INT32_MAX, ymax = INT32_MIN;
    for (int k = 0; k < n; ++k) {
        const auto [x0, y0] = pts[k];
        const auto [x1, y1] = pts[(k + 1) % n];
        const bool curve = curves && k % 2 == 1;
        const int ccx = (x0 + x1) / 2 + (y1 - y0) / 3, ccy = (y0 + y1) / 2 - (x1 - x0) / 3;
        if (curve) {
            t << "curve " << ccx << " " << ccy << " " << x1 << " " << y1 << "\n";
        } else {
            t << "line " << x1 << " " << y1 << "\n";
        }
        pc->segs.push_back({double(x0), double(y0), double(ccx), double(ccy), double(x1), double(y1), curve});
        for (auto [x, y] : {std::pair{x0, y0}, std::pair{ccx, ccy}}) {
            if (!curve && x == ccx && y == ccy) continue;
            xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
        }
    }
    t << "close\n";
    pc->text = t.str();
    pc->ch = std::make_unique<SCharacter>();
    pc->ch->player = movie;
    pc->ch->tag = static_cast<uint16_t>(id);
    pc->ch->type = kVYCharKindShape;
    pc->ch->data = reinterpret_cast<uint8_t*>(pc->text.data());
    pc->ch->dataEnd = pc->ch->data + pc->text.size();
    pc->ch->bounds = SRECT{xmin, xmax, ymin, ymax};
    return pc;
}

struct Scene {
    Scene() : display(&player) {
        InstallPathsCharacters();
        bits.CreateBits(32, nullptr, kW, kH);
        display.SetTheBits(&bits);
        const SRECT frame{0, kW * 20, 0, kH * 20}, view{0, kW, 0, kH};
        display.SetCamera(frame, view, 2, 2, 0);  // factor 4, exact fit
        FlashPlaceInfo h;
        h.depth = 1000;
        holder = display.PlaceObject(&player.displayRoot, h);
    }
    SObject* Place(int depth, PathsChar* c, const MATRIX& m, const ColorTransform* cx = nullptr, int clipDepth = 0,
                   SObject* parent = nullptr) {
        FlashPlaceInfo i;
        i.depth = depth;
        i.flags = kVYPlaceCharacter | kVYPlaceMatrix | (clipDepth ? kVYPlaceClipDepth : 0);
        i.character = c->ch->tag;
        i.characterEntry = c->ch.get();
        i.characterType = kVYCharKindShape;
        i.matrix = m;
        i.clipDepth = clipDepth;
        if (cx) {
            i.identityColorTransform = 0;
            i.cxform = *cx;
        }
        return display.PlaceObject(parent ? parent : holder, i);
    }
    // The bits as A, R, G, B words.
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> out;
        bits.LockBits();
        for (int y = 0; y < kH; ++y) {
            const uint8_t* p = bits.bits + static_cast<size_t>(bits.rowBytes) * y;
            for (int x = 0; x < kW; ++x, p += 4) out.push_back(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
        }
        bits.UnlockBits();
        return out;
    }
    HeadlessPlayer player;
    DisplayList display;
    CBitBuffer bits;
    SObject* holder = nullptr;
};

// cairo's drawing of the same tree: objects in depth order, clip layers as cairo clips.
void CairoTree(cairo_t* cr, SObject* parent, const std::map<const SCharacter*, PathsChar*>& chars, const cairo_matrix_t& pm) {
    for (SObject* o = parent->firstChild; o;) {
        cairo_matrix_t own, m;
        cairo_matrix_init(&own, o->matrix.a / 65536.0, o->matrix.b / 65536.0, o->matrix.c / 65536.0, o->matrix.d / 65536.0,
                          o->matrix.tx, o->matrix.ty);
        cairo_matrix_multiply(&m, &own, &pm);
        auto it = chars.find(o->character);
        const auto path = [&](PathsChar* c) {
            cairo_save(cr);
            cairo_set_matrix(cr, &m);
            cairo_new_path(cr);
            cairo_move_to(cr, c->segs[0].x0, c->segs[0].y0);
            for (const auto& s : c->segs) {
                if (s.curve) {
                    double x0, y0;
                    cairo_get_current_point(cr, &x0, &y0);
                    cairo_curve_to(cr, x0 + 2.0 / 3 * (s.cx - x0), y0 + 2.0 / 3 * (s.cy - y0), s.x1 + 2.0 / 3 * (s.cx - s.x1),
                                   s.y1 + 2.0 / 3 * (s.cy - s.y1), s.x1, s.y1);
                } else {
                    cairo_line_to(cr, s.x1, s.y1);
                }
            }
            cairo_close_path(cr);
            cairo_restore(cr);
            cairo_set_fill_rule(cr, c->evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        };
        if (o->clipDepth) {
            cairo_save(cr);
            if (it != chars.end()) {
                path(it->second);
                cairo_clip(cr);
            }
            const int limit = o->clipDepth;
            // The members, as a tree of their own.
            SObject fake;
            SObject* first = o->next;
            SObject* last = nullptr;
            for (SObject* k = first; k && k->depth <= limit; k = k->next) last = k;
            SObject* after = last ? last->next : first;
            if (last) {
                last->next = nullptr;
                fake.firstChild = first;
                CairoTree(cr, &fake, chars, pm);
                fake.firstChild = nullptr;
                last->next = after;
            }
            cairo_restore(cr);
            o = after;
            continue;
        }
        if (it != chars.end()) {
            PathsChar* c = it->second;
            path(c);
            ColorTransform cx = o->cxform;
            const SRGB s = cx.Apply(SRGB{(c->rgba >> 24) | (c->rgba >> 8 & 0xFF00) | (c->rgba << 8 & 0xFF0000) | (c->rgba & 0xFF) << 24});
            cairo_set_source_rgba(cr, (s.all & 255) / 255.0, (s.all >> 8 & 255) / 255.0, (s.all >> 16 & 255) / 255.0,
                                  (s.all >> 24) / 255.0);
            cairo_fill(cr);
        }
        CairoTree(cr, o, chars, m);
        o = o->next;
    }
}

std::vector<uint32_t> CairoPicture(Scene& s, const std::map<const SCharacter*, PathsChar*>& chars) {
    cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = cairo_create(cs);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Twips to pixels, half a sub-row down as the raster samples.
    cairo_matrix_t camera;
    cairo_matrix_init(&camera, 1.0 / 20, 0, 0, 1.0 / 20, 0, 0.5 / 4);
    CairoTree(cr, s.holder, chars, camera);
    cairo_surface_flush(cs);
    std::vector<uint32_t> out;
    const int stride = cairo_image_surface_get_stride(cs);
    const uint8_t* data = cairo_image_surface_get_data(cs);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint32_t p;
            std::memcpy(&p, data + y * stride + 4 * x, 4);
            out.push_back(p);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(cs);
    return out;
}

double Psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int sh : {0, 8, 16}) {
            const double d = double(a[i] >> sh & 255) - double(b[i] >> sh & 255);
            se += d * d;
        }
    }
    const double mse = se / (3.0 * a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

MATRIX Move(int tx, int ty, double s = 1.0) {
    const int32_t k = static_cast<int32_t>(std::lround(s * 65536));
    return MATRIX{k, 0, 0, k, tx, ty};
}

TEST(FlashRedraw, UpdateAgainstCairo) {
    std::mt19937 rng(287);
    double worst = 99;
    for (int stage = 0; stage < 6; ++stage) {
        Scene s;
        std::vector<std::unique_ptr<PathsChar>> chars;
        std::map<const SCharacter*, PathsChar*> byChar;
        for (int i = 0; i < 9; ++i) {
            chars.push_back(RandomChar(rng, i + 1, s.player.Level0()));
            byChar[chars.back()->ch.get()] = chars.back().get();
        }
        ColorTransform tint;
        tint.Clear();
        tint.redMul = 128;
        tint.blueAdd = 60;
        tint.CalcFlags();
        s.Place(1, chars[0].get(), Move(0, 0));
        s.Place(2, chars[1].get(), Move(200, -100, 1.2), &tint);
        // A clip layer at 3 over 4..7, a nested one at 5 over 6..7.
        s.Place(3, chars[2].get(), Move(0, 0, 2.0), nullptr, 7);
        s.Place(4, chars[3].get(), Move(-300, 100));
        s.Place(5, chars[4].get(), Move(0, 0, 1.5), nullptr, 7);
        s.Place(6, chars[5].get(), Move(100, 100));
        s.Place(7, chars[6].get(), Move(-100, 0));
        s.Place(8, chars[7].get(), Move(0, 0));
        SObject* sprite = s.Place(9, chars[8].get(), Move(400, 200, 0.8));
        s.Place(1, chars[0].get(), Move(-400, 0), nullptr, 0, sprite);  // a child, under its parent's matrix
        s.display.Update();
        const double p = Psnr(s.Pixels(), CairoPicture(s, byChar));
        worst = std::min(worst, p);
    }
    EXPECT_GE(worst, 40.0);
    RecordProperty("worstPsnr", std::to_string(worst));
}

TEST(FlashRedraw, BackgroundAndFocusRectangle) {
    Scene s;
    s.display.SetBackgroundColor(SRGB{0xFF204080u}, 1);  // r 0x80, g 0x40, b 0x20
    s.display.tabFocusRect = SRECT{40, 200, 40, 120};  // sub-pixels: pixels 10..50 x 10..30
    s.display.InvalidateRect(&s.display.tabFocusRect);
    s.display.Update();
    const std::vector<uint32_t> px = s.Pixels();
    EXPECT_EQ(px[5 * kW + 5] & 0xFFFFFF, 0x804020u);
    EXPECT_EQ(px[20 * kW + 10] & 0xFFFFFF, 0xFFFF00u);  // the left bar, 3 pixels wide
    EXPECT_EQ(px[20 * kW + 12] & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(px[20 * kW + 13] & 0xFFFFFF, 0x804020u);
    EXPECT_EQ(px[10 * kW + 30] & 0xFFFFFF, 0xFFFF00u);  // the top bar
    EXPECT_EQ(px[29 * kW + 30] & 0xFFFFFF, 0xFFFF00u);  // the bottom bar
    EXPECT_EQ(px[20 * kW + 30] & 0xFFFFFF, 0x804020u);  // inside
    EXPECT_FALSE(RectIsEmpty(&s.display.screenDirtyRect));
    EXPECT_EQ(s.display.dirtyCount, 0);
}

// The dirty rectangles repaint exactly what a full redraw paints, frame after frame: byte for
// byte with straight-edged characters. With curves, pixels along a curve that enters a rectangle
// from above may differ: the raster sets a curve up at the clip's first row by its own
// evaluation, where a whole-view paint reaches that row by stepping (a step or so apart); a
// handful of pixels a frame at most.
TEST(FlashRedraw, IncrementalEqualsFullRedraw) {
    for (bool curves : {false, true}) {
        for (int quality : {0, 2}) {
            SCOPED_TRACE(std::string(curves ? "curved" : "straight") + ", quality " + std::to_string(quality));
            std::mt19937 rng(2870 + quality + (curves ? 10 : 0));
            Scene s;
            const SRECT frame{0, kW * 20, 0, kH * 20}, view{0, kW, 0, kH};
            s.display.SetCamera(frame, view, quality, 2, 0);
            CBitBuffer full;
            full.CreateBits(32, nullptr, kW, kH);
            std::vector<std::unique_ptr<PathsChar>> chars;
            for (int i = 0; i < 12; ++i) chars.push_back(RandomChar(rng, i + 1, s.player.Level0(), curves));
            std::uniform_int_distribution<int> pick(0, 11), depth(1, 20), shift(-400, 400), op(0, 9);
            for (int i = 0; i < 12; ++i) s.Place(depth(rng), chars[i].get(), Move(shift(rng), shift(rng)));
            s.display.Update();
            long rectangles = 0, curvePixels = 0;
            int worstFrame = 0;
            for (int f = 0; f < 200; ++f) {
                for (int k = 0; k < 3; ++k) {
                    const int o = op(rng);
                    const int d = depth(rng);
                    if (o < 6) {
                        FlashPlaceInfo m;
                        m.depth = d;
                        m.flags = kVYPlaceMove | kVYPlaceMatrix;
                        m.matrix = Move(shift(rng), shift(rng), 0.8 + (shift(rng) + 400) / 1000.0);
                        s.display.MoveObject(s.holder, m);
                    } else if (o < 8) {
                        s.display.RemoveObject(s.holder, d);
                        s.Place(depth(rng), chars[pick(rng)].get(), Move(shift(rng), shift(rng)));
                    } else {
                        s.display.SwapObjects(s.holder, d, s.holder, depth(rng));
                    }
                }
                s.display.CalcUpdate();
                s.display.DecomposeDirtyList();
                rectangles += s.display.dirtyCount;
                s.display.Update();
                const std::vector<uint32_t> incremental = s.Pixels();
                // The same frame drawn whole into other bits.
                s.display.SetTheBits(&full);
                s.display.Update();
                std::vector<uint32_t> whole;
                full.LockBits();
                for (int y = 0; y < kH; ++y) {
                    const uint8_t* p = full.bits + static_cast<size_t>(full.rowBytes) * y;
                    for (int x = 0; x < kW; ++x, p += 4) {
                        whole.push_back(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
                    }
                }
                full.UnlockBits();
                s.display.SetTheBits(&s.bits);
                s.display.dirtyCount = 0;  // the incremental bits are already this frame's
                RectSetEmpty(&s.display.dirtyBounds);
                int differ = 0;
                for (size_t i = 0; i < whole.size(); ++i) differ += whole[i] != incremental[i];
                if (!curves) {
                    ASSERT_EQ(differ, 0) << "frame " << f;
                }
                worstFrame = std::max(worstFrame, differ);
                curvePixels += differ;
            }
            EXPECT_GT(rectangles, 200);
            EXPECT_LE(worstFrame, 8);
            EXPECT_LE(curvePixels, 400);
            RecordProperty(std::string(curves ? "curved" : "straight") + std::to_string(quality) + "DifferingPixels",
                           std::to_string(curvePixels));
        }
    }
}

// Hit tests against cairo_in_fill at the same sub-pixel points, objects in depth order, the last
// hit winning, clip layers' members only inside the layer; points within 2 sub-pixels of an
// outline are left out (either answer is right there).
TEST(FlashRedraw, HitTestAgainstCairoInFill) {
    std::mt19937 rng(2871);
    for (int stage = 0; stage < 3; ++stage) {
        Scene s;
        std::vector<std::unique_ptr<PathsChar>> chars;
        for (int i = 0; i < 8; ++i) chars.push_back(RandomChar(rng, i + 1, s.player.Level0()));
        std::vector<SObject*> objs;
        for (int i = 0; i < 8; ++i) objs.push_back(s.Place(i + 1, chars[i].get(), Move(0, 0), nullptr, i == 2 ? 4 : 0));
        objs[6]->visible = 0;
        // cairo paths in sub-pixels (4 to a pixel, 20 twips a pixel).
        cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(cs);
        const auto in = [&](PathsChar* c, double x, double y, double* nearest) {
            cairo_new_path(cr);
            cairo_move_to(cr, c->segs[0].x0 / 5, c->segs[0].y0 / 5);
            for (const auto& g : c->segs) {
                if (g.curve) {
                    double x0, y0;
                    cairo_get_current_point(cr, &x0, &y0);
                    const double cx = g.cx / 5, cy = g.cy / 5, x1 = g.x1 / 5, y1 = g.y1 / 5;
                    cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x1 + 2.0 / 3 * (cx - x1),
                                   y1 + 2.0 / 3 * (cy - y1), x1, y1);
                } else {
                    cairo_line_to(cr, g.x1 / 5, g.y1 / 5);
                }
            }
            cairo_close_path(cr);
            cairo_set_fill_rule(cr, c->evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_path_t* flat = cairo_copy_path_flat(cr);
            double px = 0, py = 0, sx = 0, sy = 0;
            for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
                const cairo_path_data_t* d = &flat->data[i];
                if (d->header.type == CAIRO_PATH_MOVE_TO) {
                    px = sx = d[1].point.x, py = sy = d[1].point.y;
                } else if (d->header.type == CAIRO_PATH_LINE_TO || d->header.type == CAIRO_PATH_CLOSE_PATH) {
                    const double qx = d->header.type == CAIRO_PATH_LINE_TO ? d[1].point.x : sx;
                    const double qy = d->header.type == CAIRO_PATH_LINE_TO ? d[1].point.y : sy;
                    const double vx = qx - px, vy = qy - py, len = vx * vx + vy * vy;
                    double t = len > 0 ? ((x - px) * vx + (y - py) * vy) / len : 0;
                    t = std::clamp(t, 0.0, 1.0);
                    *nearest = std::min(*nearest, std::hypot(px + t * vx - x, py + t * vy - y));
                    px = qx, py = qy;
                }
            }
            cairo_path_destroy(flat);
            return cairo_in_fill(cr, x, y) != 0;
        };
        std::uniform_int_distribution<int> X(0, kW * 4 - 1), Y(0, kH * 4 - 1);
        int compared = 0, hits = 0;
        for (int n = 0; n < 10000; ++n) {
            const SPOINT sub{X(rng), Y(rng)};
            double nearest = 1e9;
            SObject* want = nullptr;
            bool clipIn = true;
            for (int i = 0; i < 8; ++i) {
                const bool inside = in(chars[i].get(), sub.x, sub.y, &nearest);
                if (i == 2) {
                    clipIn = inside;  // the layer itself is never the answer
                    continue;
                }
                if (i > 2 && i <= 3 && !clipIn) continue;  // members of the bracket: depth 4
                if (objs[i]->visible && inside) want = objs[i];
            }
            if (nearest < 2.0) continue;
            const SObject* got = s.display.HitTestObject(s.holder, &s.display.camera, &sub, 0);
            ++compared;
            hits += want != nullptr;
            ASSERT_EQ(got, want) << "stage " << stage << " point " << sub.x << "," << sub.y;
        }
        EXPECT_GT(compared, 9000);
        EXPECT_GT(hits, 500);
        // A hidden object counts with includeHidden.
        cairo_destroy(cr);
        cairo_surface_destroy(cs);
    }
}

// The edges and colours each object keeps between redraws: built again exactly when the object's
// character, ratio, colour transform or matrix (its own, a parent's or the camera's) changed, or
// after FreeCache; a hit test uses what the redraw kept. After each change the incremental redraw
// equals, byte for byte, a whole redraw built from nothing into other bits.
int gBuilds = 0;
CharacterEdgesProc gPaths = nullptr;
int CountingPaths(DisplayList* d, SCharacter* ch, int ratio, const MATRIX* m, const ColorTransform* cx, REdge** edges,
                  RColor** colors) {
    ++gBuilds;
    return gPaths(d, ch, ratio, m, cx, edges, colors);
}

using testing::ItemsInUse;

TEST(FlashRedraw, KeptEdgesBuiltAgainOnlyWhenTheirObjectChanged) {
    struct Case {
        const char* name;
        int builds;  // of the 6 objects (one child of a sprite-like parent)
        std::function<void(Scene&, std::vector<SObject*>&, std::vector<std::unique_ptr<PathsChar>>&)> change;
    };
    const auto move = [](Scene& s, SObject* parent, int depth, int flags, const MATRIX& m) {
        FlashPlaceInfo i;
        i.depth = depth;
        i.flags = kVYPlaceMove | flags;
        i.matrix = m;
        s.display.MoveObject(parent, i);
    };
    const Case cases[] = {
        {"nothing, the view repainted", 0,
         [](Scene& s, auto&, auto&) {
             const SRECT all{0, kW * 4, 0, kH * 4};
             s.display.InvalidateRect(&all);
         }},
        {"a hit test", 0,
         [](Scene& s, auto&, auto&) {
             for (int y = 0; y < kH; y += 7) {
                 for (int x = 0; x < kW; x += 7) {
                     SPOINT p{x, y};
                     s.display.HitTest(&p);
                 }
             }
         }},
        {"one matrix", 1, [&](Scene& s, auto& o, auto&) { move(s, s.holder, o[1]->depth, kVYPlaceMatrix, Move(90, -40)); }},
        {"one colour transform", 1,
         [&](Scene& s, auto& o, auto&) {
             FlashPlaceInfo i;
             i.depth = o[2]->depth;
             i.flags = kVYPlaceMove | kVYPlaceColorTransform;
             i.identityColorTransform = 0;
             i.cxform = ColorTransform{kVYColorTransformMul, 128, 0, 256, 40, 200, 0, 256, 0};
             s.display.MoveObject(s.holder, i);
         }},
        {"one ratio", 1,
         [&](Scene& s, auto& o, auto&) {
             FlashPlaceInfo i;
             i.depth = o[3]->depth;
             i.flags = kVYPlaceMove | kVYPlaceRatio;
             i.ratio = 30000;
             s.display.MoveObject(s.holder, i);
         }},
        {"one character", 1,
         [&](Scene& s, auto& o, auto& c) {
             FlashPlaceInfo i;
             i.depth = o[0]->depth;
             i.flags = kVYPlaceMove | kVYPlaceCharacter;
             i.character = c[5]->ch->tag;
             i.characterEntry = c[5]->ch.get();
             i.characterType = kVYCharKindShape;
             s.display.MoveObject(s.holder, i);
         }},
        {"a parent's matrix: it and its child", 2,
         [&](Scene& s, auto& o, auto&) { move(s, s.holder, o[4]->depth, kVYPlaceMatrix, Move(-120, 60, 1.1)); }},
        {"the camera", 6, [](Scene& s, auto&, auto&) { s.display.ModifyCamera(); }},
        {"FreeCache", 6,
         [](Scene& s, auto&, auto&) {
             s.display.FreeCache();
             const SRECT all{0, kW * 4, 0, kH * 4};
             s.display.InvalidateRect(&all);
         }},
    };
    gPaths = GetCharacterEdges(kVYCharKindShape);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::mt19937 rng(2871);
        Scene s;
        gPaths = gPaths ? gPaths : GetCharacterEdges(kVYCharKindShape);
        SetCharacterEdges(kVYCharKindShape, CountingPaths);
        std::vector<std::unique_ptr<PathsChar>> chars;
        for (int i = 0; i < 6; ++i) chars.push_back(RandomChar(rng, i + 1, s.player.Level0()));
        std::vector<SObject*> objs;
        for (int i = 0; i < 5; ++i) objs.push_back(s.Place(i + 1, chars[i].get(), Move(30 * i, 20 * i)));
        objs.push_back(s.Place(1, chars[5].get(), Move(200, 100), nullptr, 0, objs[4]));  // a child of object 4
        s.display.Update();
        for (SObject* o : objs) EXPECT_NE(o->cache, nullptr);
        gBuilds = 0;
        k.change(s, objs, chars);
        s.display.Update();
        EXPECT_EQ(gBuilds, k.builds);
        const std::vector<uint32_t> incremental = s.Pixels();
        // Nothing kept: the same tree built and drawn whole into other bits.
        s.display.FreeCache();
        for (SObject* o : objs) EXPECT_EQ(o->cache, nullptr);
        CBitBuffer full;
        full.CreateBits(32, nullptr, kW, kH);
        s.display.SetTheBits(&full);
        s.display.Update();
        s.display.SetTheBits(&s.bits);
        s.display.dirtyCount = 0;
        full.LockBits();
        int differ = 0;
        for (int y = 0; y < kH; ++y) {
            const uint8_t* p = full.bits + static_cast<size_t>(full.rowBytes) * y;
            for (int x = 0; x < kW; ++x, p += 4) {
                const uint32_t w = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
                differ += w != incremental[static_cast<size_t>(y) * kW + x];
            }
        }
        full.UnlockBits();
        EXPECT_EQ(differ, 0);
        SetCharacterEdges(kVYCharKindShape, gPaths);
    }
}

// A moved object is hit where it now is, before any redraw (its kept edges are for the old place).
TEST(FlashRedraw, HitTestBeforeTheRedrawFollowsTheNewMatrix) {
    std::mt19937 rng(2872);
    Scene s;
    std::unique_ptr<PathsChar> c = RandomChar(rng, 1, s.player.Level0(), false);
    SObject* o = s.Place(1, c.get(), Move(0, 0));
    s.display.Update();
    ASSERT_NE(o->cache, nullptr);
    // A point inside the outline: the middle of its first two vertices and a third.
    const auto& g = c->segs;
    const double fx = (g[0].x0 + g[1].x0 + g[2].x0) / 3, fy = (g[0].y0 + g[1].y0 + g[2].y0) / 3;
    SPOINT at{static_cast<int>(fx / 20), static_cast<int>(fy / 20)};
    SPOINT p = at;
    EXPECT_EQ(s.display.HitTest(&p), o);
    // Scripted away by a whole stage width: the old place misses, the new one hits.
    o->matrix.tx += kW * 20;
    o->matrix.ty += 0;
    s.display.Modify(o);
    p = at;
    EXPECT_EQ(s.display.HitTest(&p), nullptr);
    o->matrix.tx -= kW * 20 / 2;
    s.display.Modify(o);
    p = SPOINT{at.x + kW / 2, at.y};
    EXPECT_EQ(s.display.HitTest(&p), o);
}

// Every kept edge and colour goes back to the list's pools: with the objects the list removes,
// with a subtree the player removes itself, and with the list (and its objects) when it goes
// before the player.
TEST(FlashRedraw, KeptEdgesFreedWithTheirObjects) {
    std::mt19937 rng(2873);
    std::vector<std::unique_ptr<PathsChar>> chars;
    for (int i = 0; i < 8; ++i) chars.push_back(RandomChar(rng, i + 1, nullptr));
    {
        Scene s;
        std::vector<SObject*> objs;
        for (int i = 0; i < 4; ++i) objs.push_back(s.Place(i + 1, chars[i].get(), Move(10 * i, 0)));
        // A parent with children, and a clip layer over two of them.
        for (int i = 4; i < 8; ++i) s.Place(i - 3, chars[i].get(), Move(0, 10 * i), nullptr, i == 4 ? 3 : 0, objs[3]);
        s.display.Update();
        EXPECT_GT(ItemsInUse(s.display.edgeAlloc), 0);
        EXPECT_GT(ItemsInUse(s.display.objectAlloc), 7);
        s.display.RemoveObject(s.holder, 1);
        s.display.RemoveObject(s.holder, 2);
        // The player removes a subtree itself.
        s.player.RemoveObject(objs[3]);
        s.player.RemoveObject(objs[2]);
        EXPECT_EQ(ItemsInUse(s.display.edgeAlloc), 0);
        EXPECT_EQ(ItemsInUse(s.display.colorAlloc), 0);
        EXPECT_EQ(ItemsInUse(s.display.objectAlloc), 1);  // the holder
    }
    {
        // The list goes first; the player's objects then go without it.
        auto player = std::make_unique<HeadlessPlayer>();
        InstallPathsCharacters();
        CBitBuffer bits;
        bits.CreateBits(32, nullptr, kW, kH);
        auto display = std::make_unique<DisplayList>(player.get());
        display->SetTheBits(&bits);
        const SRECT frame{0, kW * 20, 0, kH * 20}, view{0, kW, 0, kH};
        display->SetCamera(frame, view, 2, 2, 0);
        FlashPlaceInfo i;
        i.depth = 1;
        i.flags = kVYPlaceCharacter | kVYPlaceMatrix;
        i.characterEntry = chars[0].get()->ch.get();
        i.characterType = kVYCharKindShape;
        SObject* o = display->PlaceObject(&player->displayRoot, i);
        display->Update();
        EXPECT_NE(o->cache, nullptr);
        // The object came from the list's pool: it goes with the list, its kept drawing first.
        display.reset();
        for (SObject* c = player->displayRoot.firstChild; c; c = c->next) EXPECT_EQ(c->pool, nullptr);
        player.reset();
    }
}

}  // namespace
}  // namespace flash
