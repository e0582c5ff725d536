// The matrix wipes (codes 301-353): the cell revealed tile by tile, in rows or columns walked back and
// forth, diagonals, mirrored snakes, diagonal bands and staircase sweeps; the spirals and split spirals
// are written by FillInSpiralWipe (spiral.cpp).
#include "effects/components/smpte/wipes/matrix.h"

#include <algorithm>
#include <cmath>

#include "effects/components/smpte/wipes/wipe_generator.h"
#include "effects/components/smpte/wipes/wipe_path.h"
#include "host/core/endian.h"

namespace {

constexpr int64_t kOne = 65536;

}  // namespace

bool MakeWipeTileGrid(int64_t W, int64_t H, Fixed p, WipeTileGrid* grid) {
    if (W <= 0 || H <= 0 || grid == nullptr) return false;
    // The tile size: an eighth of the shorter side, held to 3.0 ... 16.0.
    const int64_t m = std::min(W, H) / 8;
    const int64_t size = m > 16 * kOne ? 16 * kOne : (m <= 0x2FFFF ? 3 * kOne : m);
    grid->columns = W / size;
    grid->rows = H / size;
    if (grid->columns <= 0 || grid->rows <= 0) return false;
    grid->tileWidth = W / grid->columns;
    grid->tileHeight = H / grid->rows;
    grid->revealed = (grid->columns * grid->rows * static_cast<int64_t>(p) + 0x8000) >> 16;
    return true;
}

size_t WipeGrowPath::Bytes() const {
    size_t bytes = 4;
    for (const WipeContour& c : contours)
        bytes += 4 + 4 * ((c.size() + 31) / 32) + 8 * c.size();
    return bytes;
}

size_t WipeGrowPath::Write(uint8_t* path, size_t bytes) const {
    const size_t need = Bytes();
    if (contours.empty() || path == nullptr || need > bytes) return 0;
    uint8_t* at = path;
    StoreBE32(at, static_cast<uint32_t>(contours.size()));
    at += 4;
    for (const WipeContour& c : contours) {
        StoreBE32(at, static_cast<uint32_t>(c.size()));
        at += 4;
        // Every point on-curve: the control-bit words are all zero.
        for (size_t w = 0; w < (c.size() + 31) / 32; ++w, at += 4)
            StoreBE32(at, 0);
        for (const WipePoint& pt : c) {
            StoreBE32(at, static_cast<uint32_t>(WipeClamp(pt.x)));
            StoreBE32(at + 4, static_cast<uint32_t>(WipeClamp(pt.y)));
            at += 8;
        }
    }
    return need;
}

double WipeContourArea(const WipeContour& c) {
    double sum = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const WipePoint& a = c[i];
        const WipePoint& b = c[(i + 1) % c.size()];
        sum += static_cast<double>(a.x) * static_cast<double>(b.y) -
               static_cast<double>(b.x) * static_cast<double>(a.y);
    }
    return sum / 2;
}

void WipeOrient(WipeContour* c, bool clockwise) {
    if ((WipeContourArea(*c) < 0) == clockwise) std::reverse(c->begin(), c->end());
}

namespace {

struct Cell {
    int64_t l, t, r, b;
    bool Corner(const WipePoint& p) const { return (p.x == l || p.x == r) && (p.y == t || p.y == b); }
    bool OnSide(const WipePoint& p) const { return p.x == l || p.x == r || p.y == t || p.y == b; }
    bool SameSide(const WipePoint& a, const WipePoint& c) const {
        return (a.x == l && c.x == l) || (a.x == r && c.x == r) || (a.y == t && c.y == t) ||
               (a.y == b && c.y == b);
    }
};

void PushUnlessRepeated(WipeContour* c, WipePoint p) {
    if (c->empty() || !(c->back() == p)) c->push_back(p);
}

WipeContour WithoutCorners(const Cell& cell, const WipeContour& c) {
    WipeContour out;
    for (const WipePoint& p : c)
        if (!cell.Corner(p)) out.push_back(p);
    return out;
}

// A staircase front without its stretches along the cell's sides at either end.
WipeContour TrimAlongSides(const Cell& cell, WipeContour c) {
    size_t first = 0;
    while (c.size() - first >= 2 && cell.SameSide(c[first], c[first + 1]))
        ++first;
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(first));
    while (c.size() >= 2 && cell.SameSide(c[c.size() - 2], c.back()))
        c.pop_back();
    if (c.size() < 2) c.clear();
    return c;
}

int64_t ISqrt(int64_t v) {
    if (v <= 0) return 0;
    int64_t s = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (s * s > v)
        --s;
    while ((s + 1) * (s + 1) <= v)
        ++s;
    return s;
}

// Rows (301) or columns (302) walked back and forth.
void BackAndForth(const Cell& c, int32_t code, const WipeTileGrid& g, bool edge, WipeGrowPath* path) {
    const int64_t tw = g.tileWidth, th = g.tileHeight, n = g.revealed;
    // Whole tiles from a side; the far side itself exactly (C·tw falls short of W by its rounding).
    auto X = [&](int64_t k) { return k == g.columns ? c.r : c.l + k * tw; };
    auto Y = [&](int64_t k) { return k == g.rows ? c.b : c.t + k * th; };
    WipeContour k;
    if (code == 301) {
        const int64_t q = n / g.columns, e = n % g.columns;
        int64_t x, ya, yb;
        if (q % 2 == 1) {
            x = X(e), ya = Y(q), yb = Y(q + 1);
        } else {
            x = X(g.columns - e), ya = Y(q + 1), yb = Y(q);
        }
        if (edge) {
            k = {{c.r, ya}, {x, ya}, {x, yb}};
            if (!c.Corner({c.l, yb})) k.push_back({c.l, yb});
        } else {
            k = {{c.l, c.t}, {c.r, c.t}, {c.r, ya}, {x, ya}, {x, yb}, {c.l, yb}};
        }
    } else {
        const int64_t q = n / g.rows, e = n % g.rows;
        int64_t y, xa, xb;
        if (q % 2 == 0) {
            y = Y(e), xa = X(q), xb = X(q + 1);
        } else {
            y = Y(g.rows - e), xa = X(q + 1), xb = X(q);
        }
        if (edge) {
            k = WithoutCorners(c, {{xa, c.b}, {xa, y}, {xb, y}, {xb, c.t}});
        } else {
            k = {{c.l, c.t}, {c.l, c.b}, {xa, c.b}, {xa, y}, {xb, y}, {xb, c.t}};
        }
    }
    if (!edge) WipeOrient(&k, true);
    path->contours.push_back(k);
}

// Diagonals from a corner (303 top-left, 304 top-right, 305 bottom-right, 306 bottom-left).
void Diagonals(const Cell& c, int32_t code, const WipeTileGrid& g, Fixed p, bool edge, WipeGrowPath* path) {
    const int64_t W = c.r - c.l, H = c.b - c.t, longer = std::max(W, H);
    const double dw = static_cast<double>(W) / kOne, dh = static_cast<double>(H) / kOne;
    const int64_t diagonal = static_cast<int64_t>(std::sqrt(dw * dw + dh * dh) * kOne);
    const int64_t factor = (diagonal * kOne) / longer;
    const int64_t A = (std::max(g.columns, g.rows) * factor) >> 16;
    const int64_t n = (A * A * static_cast<int64_t>(p) + 0x8000) >> 16;
    int64_t d = ISqrt(2 * n);
    if (d * (d + 1) / 2 > n) --d;
    const int64_t e = n - d * (d + 1) / 2;
    const int64_t tw = g.tileWidth, th = g.tileHeight;
    const bool fromRight = code == 304 || code == 305, fromBottom = code == 305 || code == 306;
    // An offset from the starting corner as a point of the cell, clamped into it.
    auto place = [&](int64_t x, int64_t y, bool* clamped) {
        int64_t X = fromRight ? c.r - x : c.l + x, Y = fromBottom ? c.b - y : c.t + y;
        const int64_t cx = std::clamp(X, c.l, c.r), cy = std::clamp(Y, c.t, c.b);
        if (clamped != nullptr) *clamped = cx != X || cy != Y;
        return WipePoint{cx, cy};
    };
    WipeContour stair;
    std::vector<bool> clamped;
    // The staircase in whole tiles from the corner (the far sides exactly at W and H).
    int64_t x = d % 2 == 1 ? d : d + 1, y = 0;
    auto emit = [&] {
        bool cut = false;
        stair.push_back(place(x == g.columns ? W : x * tw, y == g.rows ? H : y * th, &cut));
        clamped.push_back(cut);
    };
    emit();
    for (int64_t i = 0; i < d; ++i) {
        y += 1;
        if (d % 2 == 1 && i == d - e) y += 1;
        emit();
        x -= 1;
        if (d % 2 == 0 && i == e) x -= 1;
        emit();
    }
    WipeContour k;
    if (edge) {
        // The staircase alone, without repeated points or its stretches clamped onto the sides: it starts
        // where it enters the cell (the last clamped point before the first inside one) and ends where it
        // leaves it (the first clamped point after them).
        bool inside = false, left = false;
        for (size_t i = 0; i < stair.size() && !left; ++i) {
            if (!k.empty() && k.back() == stair[i]) continue;
            if (clamped[i]) {
                if (!inside) {
                    k.assign(1, stair[i]);
                } else {
                    k.push_back(stair[i]);
                    left = true;
                }
                continue;
            }
            k.push_back(stair[i]);
            inside = true;
        }
        if (k.size() < 2) k.clear();
    } else {
        PushUnlessRepeated(&k, place(0, d == g.rows ? H : d * th, nullptr));
        PushUnlessRepeated(&k, place(0, 0, nullptr));
        for (const WipePoint& pt : stair)
            PushUnlessRepeated(&k, pt);
        while (k.size() > 1 && k.back() == k.front())
            k.pop_back();
        WipeOrient(&k, true);
    }
    path->contours.push_back(k);
}

// The mirrored snakes (320-327): two halves walked back and forth from the cell's outer sides inwards.
void Snakes(const Cell& c, int32_t code, const WipeTileGrid& g, Fixed p, bool edge, int32_t* fillType,
            WipeGrowPath* path) {
    const bool columns = code <= 323;
    // Whether each half's outermost line is walked from its far end (321, 325, and one half of the rest).
    static constexpr bool kFlipA[] = {false, true, false, true};
    static constexpr bool kFlipB[] = {false, true, true, false};
    const int32_t kind = (code - 320) % 4;
    const int64_t lines = columns ? g.columns : g.rows, length = columns ? g.rows : g.columns;
    const int64_t across = columns ? g.tileWidth : g.tileHeight, along = columns ? g.tileHeight : g.tileWidth;
    const int64_t h = ((((g.columns * g.rows + g.columns) / 2) * static_cast<int64_t>(p)) + 0x8000) >> 16;
    const int64_t q = h / length, e = h % length;
    // A point of a half: u lines in from its outer side, at an along-position measured from the start of
    // the line (v) or from its end (fromEnd).
    const int64_t alongStart = columns ? c.t : c.l, alongEnd = columns ? c.b : c.r;
    auto at = [&](bool halfB, int64_t u, int64_t v, bool fromEnd) {
        const int64_t a = fromEnd ? alongEnd - v * along : alongStart + v * along;
        // The far half's lines are counted from the near side too, so the halves' shared lines meet
        // exactly (r − u·tw and l + (C − u)·tw part by the tile size's rounding).
        const int64_t near = columns ? c.l : c.t, far = columns ? c.r : c.b;
        int64_t x;
        if (halfB) {
            x = u == 0 ? far : near + (lines - u) * across;
        } else {
            x = u == lines ? far : near + u * across;
        }
        return columns ? WipePoint{x, a} : WipePoint{a, x};
    };
    auto forward = [&](bool halfB) { return (q % 2 == 0) != (halfB ? kFlipB[kind] : kFlipA[kind]); };
    if (!edge) {
        for (const bool halfB : {false, true}) {
            WipeContour k;
            if (forward(halfB)) {
                k = {at(halfB, 0, 0, false), at(halfB, 0, 0, true),      at(halfB, q, 0, true),
                     at(halfB, q, e, false), at(halfB, q + 1, e, false), at(halfB, q + 1, 0, false)};
            } else {
                k = {at(halfB, 0, 0, false),    at(halfB, 0, 0, true), at(halfB, q + 1, 0, true),
                     at(halfB, q + 1, e, true), at(halfB, q, e, true), at(halfB, q, 0, false)};
            }
            WipeOrient(&k, true);
            path->contours.push_back(k);
        }
        return;
    }
    if (2 * (q + 1) > lines) {
        // The partial lines overlap: one contour, the hidden part of a shared middle line or nothing.
        WipeContour k;
        if (2 * q < lines) {
            if (kFlipA[kind] == kFlipB[kind]) {
                // Both halves walk the middle line from the same end: its hidden part, open at the far side.
                if (forward(false)) {
                    k = {at(false, q, 0, true), at(false, q, e, false), at(false, q + 1, e, false),
                         at(false, q + 1, 0, true)};
                } else {
                    k = {at(false, q, 0, false), at(false, q, e, true), at(false, q + 1, e, true),
                         at(false, q + 1, 0, false)};
                }
            } else if (e < length - e) {
                // From opposite ends: the hidden middle, framed closed.
                k = {at(false, q, e, false), at(false, q + 1, e, false), at(false, q + 1, e, true),
                     at(false, q, e, true)};
                *fillType = 2;
            }
        }
        path->contours.push_back(WithoutCorners(c, k));
        return;
    }
    for (const bool halfB : {false, true}) {
        WipeContour k;
        if (forward(halfB)) {
            k = {at(halfB, q, 0, true), at(halfB, q, e, false), at(halfB, q + 1, e, false),
                 at(halfB, q + 1, 0, false)};
        } else {
            k = {at(halfB, q + 1, 0, true), at(halfB, q + 1, e, true), at(halfB, q, e, true),
                 at(halfB, q, 0, false)};
        }
        path->contours.push_back(WithoutCorners(c, k));
    }
}

// The diagonal bands (328, 329): strips parallel to a diagonal of a square grid, one band on each side.
bool Bands(const Cell& c, int32_t code, const WipeTileGrid& g, Fixed p, bool edge, WipeGrowPath* path) {
    const int64_t m = std::max(g.columns, g.rows);
    const int64_t tw = (c.r - c.l) / m, th = (c.b - c.t) / m;
    const int64_t h = (((m * m / 2) * static_cast<int64_t>(p)) + 0x8000) >> 16;
    if (h == 0) return false;
    const int64_t q = 2 * h / m, e = 2 * h % m;
    // Points in quarter tiles from the top-left corner of the band towards the bottom-right (328): the
    // diagonal runs from (m, 0) to (0, m), strip j lies between u + v = m + j and m + j + 1. The partial
    // strip is cut square to its length through its centre line, e + 1 tiles from its starting end.
    struct Q {
        int64_t u4, v4;
    };
    std::vector<Q> front;
    const int64_t m4 = 4 * m, q4 = 4 * q;
    if (q % 2 == 0) {
        const int64_t uc = m4 - 4 * (e + 1), vc = m4 + q4 + 2 - uc;
        front = {{m4, q4 + 4}, {uc + 1, vc + 1}, {uc - 1, vc - 1}};
        // The first strip's inner side is the diagonal itself: no front runs along it.
        if (q > 0) front.push_back({q4, m4});
    } else {
        const int64_t uc = q4 + 2 + 4 * (e + 1), vc = m4 + q4 + 2 - uc;
        front = {{m4, q4}, {uc - 1, vc - 1}, {uc + 1, vc + 1}, {q4 + 4, m4}};
    }
    for (const bool turned : {false, true}) {
        auto place = [&](const Q& pt) {
            const int64_t u4 = turned ? m4 - pt.u4 : pt.u4, v4 = turned ? m4 - pt.v4 : pt.v4;
            const int64_t x = code == 328 ? c.l + u4 * tw / 4 : c.r - u4 * tw / 4;
            const int64_t y = c.t + v4 * th / 4;
            const int64_t X =
                u4 == m4 ? (code == 328 ? c.r : c.l) : (u4 == 0 ? (code == 328 ? c.l : c.r) : x);
            const int64_t Y = v4 == m4 ? c.b : (v4 == 0 ? c.t : y);
            return WipePoint{X, Y};
        };
        WipeContour k;
        if (!edge) k.push_back(place({m4, 0}));
        for (const Q& pt : front)
            PushUnlessRepeated(&k, place(pt));
        if (!edge) {
            if (q > 0) PushUnlessRepeated(&k, place({0, m4}));
            WipeOrient(&k, true);
        }
        path->contours.push_back(k);
    }
    return true;
}

// The staircase sweeps (350-353).
void Sweeps(const Cell& c, int32_t code, const WipeTileGrid& g, Fixed p, bool edge, WipeGrowPath* path) {
    const bool mirrored = code == 351 || code == 353;
    auto X = [&](int64_t w) { return mirrored ? c.r - w : c.l + w; };
    const int64_t W = c.r - c.l;
    WipeContour k;
    bool nothing = false;
    if (code <= 351) {
        const int64_t s = (((2 * g.columns + g.rows) * static_cast<int64_t>(p)) + 0x8000) >> 16;
        nothing = s == 0;
        k.push_back({X(0), c.t});
        int64_t last = -1;
        for (int64_t col = 0; col < g.columns; ++col) {
            const int64_t rows = std::clamp<int64_t>(s - 2 * col, 0, g.rows);
            if (rows == 0) break;
            const int64_t y = rows == g.rows ? c.b : c.t + rows * g.tileHeight;
            const int64_t x1 = col + 1 == g.columns ? W : (col + 1) * g.tileWidth;
            PushUnlessRepeated(&k, {X(col * g.tileWidth), y});
            PushUnlessRepeated(&k, {X(x1), y});
            last = x1;
        }
        if (last >= 0) PushUnlessRepeated(&k, {X(last), c.t});
    } else {
        const int64_t tw = g.tileWidth + (code == 352 ? 0x8000 : 0),
                      th = g.tileHeight + (code == 352 ? 0x8000 : 0);
        const int64_t F = ((g.columns + 2 * g.rows) * static_cast<int64_t>(p) * tw) >> 16;
        k.push_back({X(0), c.t});
        int64_t bottom = -1;
        // 353's bands are the grid's rows (the last ending at b exactly); 352's larger ones are cut at b.
        const bool rows = code == 353;
        for (int64_t band = 0; rows ? band < g.rows : c.t + band * th < c.b; ++band) {
            const int64_t w = F - 2 * band * tw > W ? W : std::max<int64_t>(0, F - 2 * (band + 1) * tw);
            if (w == 0) break;
            const int64_t y1 = rows && band + 1 == g.rows ? c.b : std::min(c.b, c.t + (band + 1) * th);
            PushUnlessRepeated(&k, {X(w), c.t + band * th});
            PushUnlessRepeated(&k, {X(w), y1});
            bottom = y1;
        }
        if (bottom >= 0) PushUnlessRepeated(&k, {X(0), bottom});
    }
    if (edge) {
        k = TrimAlongSides(c, k);
        // Before the first tile the first column's top side is stroked.
        if (k.empty() && nothing) k = {{X(0), c.t}, {X(g.tileWidth), c.t}};
    } else {
        if (k.size() < 3) k.clear();
        WipeOrient(&k, true);
    }
    path->contours.push_back(k);
}

}  // namespace

size_t FillInMatrixWipe(Fixed l, Fixed t, Fixed r, Fixed b, int32_t code, int32_t* fillType, Fixed p,
                        uint8_t* path, size_t pathBytes) {
    if (fillType == nullptr) return 0;
    const Cell cell{l, t, r, b};
    const int64_t W = static_cast<int64_t>(r) - l, H = static_cast<int64_t>(b) - t;
    WipeTileGrid grid;
    if (!MakeWipeTileGrid(W, H, p, &grid)) return 0;
    const bool edge = *fillType == 1;
    WipeGrowPath out;
    if (code == 301 || code == 302) {
        BackAndForth(cell, code, grid, edge, &out);
    } else if (code >= 303 && code <= 306) {
        Diagonals(cell, code, grid, p, edge, &out);
    } else if (code >= 310 && code <= 317) {
        FillInSpiralWipe(&out, code, fillType, l, t, r, b, p);
    } else if (code >= 320 && code <= 327) {
        Snakes(cell, code, grid, p, edge, fillType, &out);
    } else if (code == 328 || code == 329) {
        if (!Bands(cell, code, grid, p, edge, &out)) return 0;
    } else if (code >= 340 && code <= 345) {
        struct Part {
            int32_t code;
            bool right, bottom;
        };
        static constexpr Part kHalves[4][2] = {
            {{314, false, false}, {311, true, false}},
            {{313, false, false}, {316, true, false}},
            {{310, false, false}, {317, false, true}},
            {{315, false, false}, {312, false, true}},
        };
        static constexpr Part kQuarters[2][4] = {
            {{314, false, false}, {313, false, true}, {311, true, false}, {316, true, true}},
            {{310, false, false}, {317, false, true}, {315, true, false}, {312, true, true}},
        };
        const int64_t cx = l + W / 2, cy = t + H / 2;
        const bool quarters = code >= 344;
        const bool vertical = code == 340 || code == 341;
        const Part* parts = quarters ? kQuarters[code - 344] : kHalves[code - 340];
        for (int32_t i = 0; i < (quarters ? 4 : 2); ++i) {
            const Part& part = parts[i];
            const bool cutX = quarters || vertical, cutY = quarters || !vertical;
            const int64_t pl = cutX && part.right ? cx : l, pr = cutX && !part.right ? cx : r;
            const int64_t pt = cutY && part.bottom ? cy : t, pb = cutY && !part.bottom ? cy : b;
            FillInSpiralWipe(&out, part.code, fillType, pl, pt, pr, pb, p);
        }
    } else if (code >= 350 && code <= 353) {
        Sweeps(cell, code, grid, p, edge, &out);
    } else {
        return 0;
    }
    if (edge && *fillType != 2) *fillType = 1;
    return out.Write(path, pathBytes);
}

size_t WipePathBytesFor(size_t points) {
    // At most eight contours: each with its count and its control-bit words.
    return 4 + 8 * 4 + 4 * ((points + 31) / 32 + 8) + 8 * points;
}

size_t WipePathBytesLimit(const Rect* cell) {
    return std::max<size_t>(WipePathBytesFor(WipeMaxPoints(cell)), 12000);
}

size_t WipeMaxPoints(const Rect* cell) {
    constexpr size_t kFew = 128;  // every wipe but the diagonals and sweeps stays below this
    if (cell == nullptr) return kFew;
    const int64_t w = static_cast<int64_t>(cell->right) - cell->left,
                  h = static_cast<int64_t>(cell->bottom) - cell->top;
    WipeTileGrid g;
    if (!MakeWipeTileGrid(w * 65536, h * 65536, 0, &g)) return kFew;
    // A diagonal's staircase crosses at most 2 max(C, R) diagonals, two points each; the sweeps two
    // points a column or band (352's bands are fewer than R + 1).
    return static_cast<size_t>(4 * std::max(g.columns, g.rows + 1)) + kFew;
}
