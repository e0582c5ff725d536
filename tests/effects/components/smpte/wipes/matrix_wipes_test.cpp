// The matrix and spiral wipes against a plain enumeration of their tiles (rows, columns, diagonals,
// halves, rings and their shifts walked here one tile at a time), the random choice of a code, and the
// patterns' own cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/smpte/wipes/wipe_generator.h"
#include "effects/path/codec/path_codec.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/interfaces/pathcodec_glue.h"

namespace {

struct Pt {
    double x, y;
};
using Poly = std::vector<Pt>;

// Rounds to the nearest 16.16 value, so 0.2 becomes 13107 rather than 13107.2. The model
// multiplies by this same rounded progress, which keeps its tile counts on the same side of a
// rounding step as the path's.
Fixed F(double v) {
    return static_cast<Fixed>(std::lround(v * 65536.0));
}

// Unpacks a big-endian path: a contour count, then for each contour its point count, one control
// bit a point packed into whole 32-bit words, and the points as pairs of 16.16 coordinates. Fewer
// than four bytes give no contours, which covers codes that produce no path.
std::vector<Poly> Read(const uint8_t* path, size_t bytes) {
    std::vector<Poly> out;
    if (bytes < 4) return out;
    const uint32_t count = LoadBE32(path);
    size_t at = 4;
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t n = LoadBE32(path + at);
        const size_t words = (n + 31) / 32;
        // No point may have its control bit set, and the padding bits of the last word must be
        // zero as well.
        for (size_t w = 0; w < words; ++w)
            EXPECT_EQ(LoadBE32(path + at + 4 + 4 * w), 0u);
        const uint8_t* pts = path + at + 4 + 4 * words;
        Poly k;
        // The words pass through int32_t before the division so that coordinates left of or above
        // the origin keep their sign.
        for (uint32_t i = 0; i < n; ++i)
            k.push_back({static_cast<int32_t>(LoadBE32(pts + 8 * i)) / 65536.0,
                         static_cast<int32_t>(LoadBE32(pts + 8 * i + 4)) / 65536.0});
        out.push_back(k);
        at += 4 + 4 * words + 8 * n;
    }
    // The contours must use up exactly the number of bytes reported: a longer or shorter walk
    // means a count and its data disagree.
    EXPECT_EQ(at, bytes);
    return out;
}

// The tile grid as the patterns define it: an eighth of the shorter side, held to 3 ... 16 pixels.
struct Grid {
    int C = 0, R = 0;
    double tw = 0, th = 0;
    // How many steps of the pattern are done at the given progress. Diagonals, snakes and sweeps
    // work out a count of their own, and in a spiral a step need not reveal exactly one tile.
    long n = 0;
};

Grid GridOf(double W, double H, double p) {
    Grid g;
    const int64_t w = std::llround(W * 65536), h = std::llround(H * 65536);
    const int64_t m = std::min(w, h) / 8;
    // 0x2FFFF is the largest 16.16 value below 3, so anything under three pixels is raised to
    // exactly 3. A 20 × 20 cell has 2.5 here and gets 6 × 6 tiles.
    const int64_t size = m > 16 * 65536 ? 16 * 65536 : (m <= 0x2FFFF ? 3 * 65536 : m);
    g.C = static_cast<int>(w / size);
    g.R = static_cast<int>(h / size);
    g.tw = W / g.C;
    g.th = H / g.R;
    // Adding 0x8000 before the shift rounds to the nearest tile. With 96 tiles at 0.2 the product
    // is about 19.2 and n is 19.
    g.n = static_cast<long>((static_cast<int64_t>(g.C) * g.R * F(p) + 0x8000) >> 16);
    return g;
}

using Tiles = std::vector<std::vector<bool>>;  // [column][row]

// Rings walked from their starting corner as four runs, with the clockwise and anticlockwise shifts.
Tiles SpiralTiles(int code, const Grid& g) {
    // The walk is done once in a frame of its own, with u along the first run and v across it, and
    // reveal turns each (u, v) into a column and row for the code. 310 to 313 start at the top
    // left, top right, bottom right and bottom left and go clockwise; 314 to 317 start at the same
    // corners and go anticlockwise.
    Tiles shown(g.C, std::vector<bool>(g.R, false));
    const int k = code - 310;
    // In these four the first run goes along a row, so u counts columns. In the others it goes
    // along a column, and the two extents A and B change places.
    const bool acrossColumns = k == 0 || k == 2 || k == 5 || k == 7;
    const int A = acrossColumns ? g.C : g.R, B = acrossColumns ? g.R : g.C;
    auto reveal = [&](std::pair<int, int> t) {
        auto [u, v] = t;
        int c, r;
        switch (k) {
            case 0:
                c = u, r = v;
                break;
            case 1:
                c = g.C - 1 - v, r = u;
                break;
            case 2:
                c = g.C - 1 - u, r = g.R - 1 - v;
                break;
            case 3:
                c = v, r = g.R - 1 - u;
                break;
            case 4:
                c = v, r = u;
                break;
            case 5:
                c = g.C - 1 - u, r = v;
                break;
            case 6:
                c = g.C - 1 - v, r = g.R - 1 - u;
                break;
            default:
                c = u, r = g.R - 1 - v;
                break;
        }
        shown[c][r] = true;
    };
    // Counts steps, not revealed tiles: some steps reveal two or three tiles and some none, so the
    // number shown can differ from g.n by one partway through a ring.
    long steps = 0;
    // Each pass handles the ring i tiles in from the sides and ends when either extent is used up.
    // On 12 × 8 tiles the rings have 36, 28, 20 and 12 tiles.
    for (int i = 0; A - 2 * i > 0 && B - 2 * i > 0; ++i) {
        // Runs 0 and 2 own the corners, and runs 1 and 3 leave them out, so a ring at least two
        // tiles wide both ways visits each tile once. In a ring two tiles high, runs 1 and 3 are
        // empty. In a ring one tile wide, later runs go over tiles already shown, which changes
        // nothing.
        std::vector<std::pair<int, int>> run[4];
        for (int u = i; u <= A - 1 - i; ++u)
            run[0].push_back({u, i});
        for (int v = i + 1; v <= B - 2 - i; ++v)
            run[1].push_back({A - 1 - i, v});
        for (int u = A - 1 - i; u >= i; --u)
            run[2].push_back({u, B - 1 - i});
        for (int v = B - 2 - i; v >= i + 1; --v)
            run[3].push_back({i, v});
        for (int r = 0; r < 4; ++r) {
            for (size_t j = 0; j < run[r].size(); ++j) {
                // The test comes before the step, so n = 0 reveals nothing and the walk stops
                // after exactly n steps, even in the middle of a run.
                if (steps == g.n) return shown;
                ++steps;
                const bool last = j + 1 == run[r].size();
                // Clockwise, the third run is one tile ahead. The last step of run 1 also shows
                // the first tile of run 2, and each step of run 2 shows the tile after its own. On
                // 12 × 8 tiles n = 18 shows 19 tiles, and the lead is gone by n = 30, at the end
                // of the run.
                if (code <= 313) {
                    reveal(run[r][j]);
                    if (r == 1 && last && !run[2].empty()) reveal(run[2][0]);
                    if (r == 2 && !last) reveal(run[2][j + 1]);
                } else if (r == 1) {
                    // Anticlockwise, the second run is one tile behind. Its first step shows
                    // nothing unless it is also the last, and its last step catches up and adds
                    // the corner that begins run 2. On 12 across by 8 along, n = 13 shows 12 tiles
                    // and n = 18 shows 19.
                    if (j > 0) reveal(run[1][j - 1]);
                    if (last) {
                        reveal(run[1][j]);
                        if (!run[2].empty()) reveal(run[2][0]);
                    }
                } else {
                    reveal(run[r][j]);
                }
            }
        }
    }
    return shown;
}

Tiles TilesOf(int code, const Grid& g, double W, double H, double p, int onlyHalf = -1) {
    Tiles shown(g.C, std::vector<bool>(g.R, false));
    const long n = g.n;
    // Shows the first count tiles of an order. A count beyond the end of the order shows the whole
    // of it.
    auto walk = [&](const std::vector<std::pair<int, int>>& order, long count) {
        for (long i = 0; i < count && i < static_cast<long>(order.size()); ++i)
            shown[order[i].first][order[i].second] = true;
    };
    std::vector<std::pair<int, int>> order;
    if (code == 301) {
        // Rows from the top: the even ones run right to left and the odd ones left to right, so
        // each row begins under the tile where the previous one ended.
        for (int r = 0; r < g.R; ++r)
            for (int i = 0; i < g.C; ++i)
                order.push_back({r % 2 == 0 ? g.C - 1 - i : i, r});
        walk(order, n);
    } else if (code == 302) {
        // Columns from the left: the even ones run down and the odd ones back up.
        for (int c = 0; c < g.C; ++c)
            for (int i = 0; i < g.R; ++i)
                order.push_back({c, c % 2 == 0 ? i : g.R - 1 - i});
        walk(order, n);
    } else if (code >= 303 && code <= 306) {
        // The diagonals are counted on a virtual square of A × A tiles, not on the real grid. A is
        // the longer tile count scaled by the cell's diagonal over its longer side: for 60 × 40
        // that is 12 × 1.2019, cut to 14, so progress is a share of 196 tiles.
        const double longer = std::max(W, H);
        const int64_t diag = static_cast<int64_t>(std::sqrt(W * W + H * H) * 65536);
        const int64_t factor = diag * 65536 / std::llround(longer * 65536);
        const int64_t A = (std::max(g.C, g.R) * factor) >> 16;
        const int64_t np = (A * A * F(p) + 0x8000) >> 16;
        // The root can come out one too large, because d full diagonals hold d(d + 1)/2 tiles and
        // not d²/2. For np = 14 it gives 5, whose 15 tiles are too many, and the loop below steps
        // back to 4.
        int64_t d = static_cast<int64_t>(std::sqrt(2.0 * np));
        while (d * (d + 1) / 2 > np)
            --d;
        // What is left for diagonal d lies between 0 and d, since a remainder of d + 1 would have
        // completed that diagonal. For np = 14 and d = 4 it is 4.
        const int64_t e = np - d * (d + 1) / 2;
        for (int c = 0; c < g.C; ++c) {
            for (int r = 0; r < g.R; ++r) {
                // Flipping the indices moves the starting corner: 303 grows from the top left, 304
                // from the top right, 305 from the bottom right and 306 from the bottom left.
                const int cc = (code == 304 || code == 305) ? g.C - 1 - c : c;
                const int rr = (code == 305 || code == 306) ? g.R - 1 - r : r;
                const int64_t D = cc + rr;
                bool on = D < d;
                // Successive diagonals fill from opposite ends. An odd one shows e tiles from
                // column 0. An even one shows one more than e from row 0, held to d so that its
                // last tile waits for the next diagonal: d = 4 and e = 4 show rows 0 to 3 of five.
                if (D == d) on = d % 2 == 1 ? cc < e : rr < std::min(e + 1, d);
                shown[c][r] = on;
            }
        }
    } else if (code >= 310 && code <= 317) {
        return SpiralTiles(code, g);
    } else if (code >= 320 && code <= 327) {
        const bool columns = code <= 323;
        static constexpr bool kFlipA[] = {false, true, false, true}, kFlipB[] = {false, true, true, false};
        const int kind = (code - 320) % 4;
        // Both halves get this same count. It is based on half of the tiles plus one row's worth,
        // so at full progress the halves overlap: 12 × 8 tiles give 54 steps a half, though half
        // the grid is 48.
        const long h =
            static_cast<long>((((static_cast<int64_t>(g.C) * g.R + g.C) / 2) * F(p) + 0x8000) >> 16);
        const int lines = columns ? g.C : g.R, length = columns ? g.R : g.C;
        for (const bool halfB : {false, true}) {
            if (onlyHalf >= 0 && halfB != (onlyHalf == 1)) continue;
            order.clear();
            for (int j = 0; j < lines; ++j) {
                const bool down = (j % 2 == 0) != (halfB ? kFlipB[kind] : kFlipA[kind]);
                for (int i = 0; i < length; ++i) {
                    // The second half takes its lines from the far side inwards, while the
                    // direction within a line still follows j.
                    const int line = halfB ? lines - 1 - j : j, at = down ? i : length - 1 - i;
                    order.push_back(columns ? std::pair{line, at} : std::pair{at, line});
                }
            }
            walk(order, h);
        }
    } else if (code == 350 || code == 351) {
        // Tile (c, r) appears at step 2c + r + 1: each column fills downwards one tile a step, and
        // the next column starts two steps later. On 12 × 8 tiles at 0.5, s is 16, so columns 0 to
        // 4 are full and column 5 shows six tiles. 351 is the mirror image.
        const long s = static_cast<long>(((2L * g.C + g.R) * F(p) + 0x8000) >> 16);
        for (int c = 0; c < g.C; ++c)
            for (int r = 0; r < g.R; ++r)
                shown[code == 350 ? c : g.C - 1 - c][r] = s >= 2 * c + r + 1;
    }
    return shown;
}

// True where the region is made of whole tiles of the cell's own grid, which is what Model::tiles
// can hold. The excepted codes leave tiles empty, so it must not be indexed for them.
bool IsTileCode(int code) {
    return code != 328 && code != 329 && code != 352 && code != 353 && !(code >= 340 && code <= 345);
}

// Whether a point of the W × H cell is revealed, by the tiles or, for the bands, split spirals and the
// pixel-measured sweeps, by their own rule.
struct Model {
    int code;
    double W, H, p;
    Grid g;
    Tiles tiles;
    // Filled only for 340 to 345, and then In asks the parts and uses neither the tiles nor the
    // grid of the whole.
    std::vector<Model> parts;
    double ox = 0, oy = 0;  // a part's offset in the cell

    Model(int code, double W, double H, double p, int onlyHalf = -1)
        : code(code), W(W), H(H), p(p), g(GridOf(W, H, p)) {
        if (IsTileCode(code)) tiles = TilesOf(code, g, W, H, p, onlyHalf);
        if (code >= 340 && code <= 345) {
            struct Part {
                int code;
                bool right, bottom;
            };
            // One row a code from 340 to 345, naming the spiral in each half or quarter and where
            // that part sits.
            const std::vector<std::vector<Part>> table = {
                {{314, false, false}, {311, true, false}},
                {{313, false, false}, {316, true, false}},
                {{310, false, false}, {317, false, true}},
                {{315, false, false}, {312, false, true}},
                {{314, false, false}, {313, false, true}, {311, true, false}, {316, true, true}},
                {{310, false, false}, {317, false, true}, {315, true, false}, {312, true, true}},
            };
            const bool quarters = code >= 344, vertical = code == 340 || code == 341;
            // 340 and 341 put two parts side by side, 342 and 343 put them one above the other,
            // and 344 and 345 use quarters.
            const double hw = (quarters || vertical) ? W / 2 : W, hh = (quarters || !vertical) ? H / 2 : H;
            for (const Part& part : table[code - 340]) {
                // A part takes its grid from its own size and not from the cell's. A quarter of 60
                // × 40 is 30 × 20, which has 10 × 6 tiles of 3 × 3.33 pixels, where the whole cell
                // would have 5-pixel tiles.
                Model m(part.code, hw, hh, p);
                m.ox = part.right ? W / 2 : 0;
                m.oy = part.bottom ? H / 2 : 0;
                parts.push_back(std::move(m));
            }
        }
    }

    bool In(double x, double y) const {
        if (!parts.empty()) {
            // The ranges are closed at the left and top and open at the right and bottom, so a
            // point on the line between two parts belongs to just one of them.
            for (const Model& m : parts)
                if (x >= m.ox && x < m.ox + m.W && y >= m.oy && y < m.oy + m.H)
                    return m.In(x - m.ox, y - m.oy);
            return false;
        }
        if (x < 0 || y < 0 || x >= W || y >= H) return false;
        if (code == 352 || code == 353) {
            // 352 measures with steps half a pixel larger than the tiles in both directions, so
            // its bands drift from the grid's rows.
            const double tw = g.tw + (code == 352 ? 0.5 : 0), th = g.th + (code == 352 ? 0.5 : 0);
            // The front is at its full reach in the top band and falls back two tile widths with
            // each band below. For 353 on 60 × 40 at 0.5 it is 28 × 0.5 × 5 = 70: band 0 is shown
            // whole, band 1 for 50 pixels from the right and band 2 for 40.
            const double front = (g.C + 2.0 * g.R) * (F(p) / 65536.0) * tw, at = code == 352 ? x : W - x;
            const int band = static_cast<int>(y / th);
            return front - 2 * band * tw > W || at < front - 2 * (band + 1) * tw;
        }
        if (code == 328 || code == 329) {
            // These two work on a square count of m × m tiles stretched over the cell, and grow
            // outwards from its diagonal as strips one tile thick, with h tiles on each side.
            const int m = std::max(g.C, g.R);
            const long h = static_cast<long>(((static_cast<int64_t>(m) * m / 2) * F(p) + 0x8000) >> 16);
            // q strips are complete and e is what remains for the next one. For m = 12 at 0.3, h
            // is 22, which gives q = 3 and e = 8.
            const long q = 2 * h / m, e = 2 * h % m;
            // Without this exit the partial strip below would show its first piece at zero
            // progress, since it is cut at e + 1 tiles.
            if (h == 0) return false;
            // The second pass tests the point turned half round the centre, which covers the other
            // side of the diagonal by the same rule. s is the distance from the diagonal in tiles.
            for (const bool turned : {false, true}) {
                double u = x / (W / m), v = y / (H / m);
                if (code == 329) u = m - u;
                if (turned) u = m - u, v = m - v;
                const double s = u + v - m;
                if (s >= 0 && s < q) return true;
                if (s >= q && s < q + 1) {
                    // The partial strip, cut square through its centre line e + 1 tiles from its start.
                    const double uc = q % 2 == 0 ? m - (e + 1.0) : q + 0.5 + (e + 1.0);
                    // The cut point lies on the centre line of strip q, where u + v = m + q + 0.5.
                    // Even strips are shown from the right side up to the cut and odd ones from
                    // the bottom side, so successive strips grow in opposite directions.
                    const double vc = m + q + 0.5 - uc;
                    if (q % 2 == 0 ? u - v > uc - vc : u - v < uc - vc) return true;
                }
            }
            return false;
        }
        // For a point just inside the right or bottom side, the division can round up to the tile
        // count itself, so the index is held to the last tile.
        const int c = std::min(g.C - 1, static_cast<int>(x / g.tw)),
                  r = std::min(g.R - 1, static_cast<int>(y / g.th));
        return tiles[c][r];
    }
};

class MatrixWipes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone,
                  OpenADefaultComponent(kImageDecompressorComponentType, kVYPathCodecSubType, &codec));
    }
    // The work buffer goes before the codec instance that its teardown needs. It is null in tests
    // that only build paths.
    void TearDown() override {
        if (work != nullptr) CurveDrawPathTeardown(codec, work);
        CloseComponent(codec);
    }

    // The wipe drawn into a 1-bit mask of the cell's size; one bit a pixel.
    std::vector<uint8_t> Draw(int32_t code, int32_t fill, double p, int w, int h, Fixed pen = 0,
                              uint32_t* seed = nullptr) {
        // Rows are padded to whole 32-bit words: 37 pixels take 8 bytes.
        const int32_t rowBytes = ((w + 31) / 32) * 4;
        std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * h);
        // Rect lists top, left, bottom, right, so the height comes before the width.
        const Rect cell{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        EXPECT_EQ(kErrNone, WipeWorkBufferSetup(codec, &work, WipeMaxPoints(&cell), fill));
        std::vector<uint8_t> path(WipePathBytesLimit(&cell));
        // Draw never passes a null seed: a caller that gives none gets this local one. The test of
        // a missing seed has to call DrawAWipe itself.
        uint32_t own = 1;
        DrawAWipe(seed != nullptr ? seed : &own, codec, work, code, fill, pen, 0xFFFFFFFF, 0, F(p), &cell, 0,
                  0, bits.data(), &cell, nullptr, rowBytes, 1, 32, nullptr, nullptr, path.data(),
                  path.size());
        std::vector<uint8_t> out(static_cast<size_t>(w) * h);
        // Unpacks to one byte a pixel. The leftmost pixel of each byte is its highest bit.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[static_cast<size_t>(y) * w + x] =
                    (bits[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        return out;
    }

    ComponentInstance codec = nullptr;
    Ptr work = nullptr;
};

// Builds the path without drawing it. fill goes in as the requested type and may come back
// changed, so callers set it again before each call.
std::vector<Poly> PathOf(int32_t code, int32_t* fill, double p, int w, int h, size_t* bytes = nullptr) {
    const Rect cell{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    std::vector<uint8_t> path(WipePathBytesLimit(&cell));
    const size_t n = MakeWipePath(code, fill, F(p), &cell, path.data(), path.size());
    if (bytes != nullptr) *bytes = n;
    return Read(path.data(), n);
}

constexpr int kMatrixCodes[] = {301, 302, 303, 304, 305, 306, 310, 311, 312, 313, 314, 315,
                                316, 317, 320, 321, 322, 323, 324, 325, 326, 327, 328, 329,
                                340, 341, 342, 343, 344, 345, 350, 351, 352, 353};
// Chosen for their grids: 176 × 136 meets the 16-pixel limit, 20 × 20 the 3-pixel one, 60 × 40 and
// 48 × 48 have whole-pixel tiles, 161 × 121 has fractional ones, and 37 × 91 is taller than wide.
constexpr std::pair<int, int> kCells[] = {{176, 136}, {60, 40}, {20, 20}, {48, 48}, {161, 121}, {37, 91}};
constexpr double kProgresses[] = {0.02, 0.15, 0.3, 0.5, 0.62, 0.8, 0.97};

std::string What(int code, double p, int w, int h) {
    return "code " + std::to_string(code) + " p " + std::to_string(p) + " " + std::to_string(w) + "x" +
           std::to_string(h);
}

// Every pixel whose centre lies clearly inside or outside (a 64th of a pixel either way) is as the
// enumeration of the pattern's tiles says.
// One cell size a test, so that they run side by side.
class MatrixWipeCells : public MatrixWipes, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(MatrixWipeCells, RegionsAreTheFirstTilesOfEachPatternsOrder) {
    constexpr double kJitter = 1.0 / 64;
    {
        const int w = GetParam().first, h = GetParam().second;
        for (const int code : kMatrixCodes) {
            for (const double p : kProgresses) {
                const auto mask = Draw(code, 4, p, w, h);
                const Model model(code, w, h, p);
                // The model at every pixel centre; only where a neighbour differs can a centre lie on an
                // edge (no revealed or hidden part is thinner than a pixel), and there it is tested jittered.
                std::vector<uint8_t> at(static_cast<size_t>(w) * h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        at[static_cast<size_t>(y) * w + x] = model.In(x + 0.5, y + 0.5);
                // Positions outside the mask are held to the nearest pixel, so the rim of the cell
                // does not count as an edge by itself.
                auto value = [&](int x, int y) {
                    return at[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
                };
                int wrong = 0;
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const bool in = value(x, y) != 0;
                        bool edge = false;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                edge = edge || value(x + dx, y + dy) != in;
                        if (edge) {
                            bool tie = false;
                            for (const auto& [dx, dy] : {std::pair{-1, -1},
                                                         {1, 1},
                                                         {-1, 1},
                                                         {1, -1},
                                                         {1, 0},
                                                         {-1, 0},
                                                         {0, 1},
                                                         {0, -1}})
                                tie = tie || in != model.In(x + 0.5 + dx * kJitter, y + 0.5 + dy * kJitter);
                            if (tie) continue;
                        }
                        if (in == (mask[static_cast<size_t>(y) * w + x] != 0)) continue;
                        // Only the first two wrong pixels are listed for each case; the total is
                        // reported after the loop.
                        if (++wrong <= 2)
                            ADD_FAILURE()
                                << What(code, p, w, h) << " pixel " << x << "," << y << " model " << in;
                    }
                }
                EXPECT_EQ(wrong, 0) << What(code, p, w, h);
            }
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Cells, MatrixWipeCells, ::testing::ValuesIn(kCells));

// Shortest distance from a point to the outline. A closed one also includes the segment from the
// last point back to the first, and an outline without segments gives 1e30.
double Distance(const Poly& k, bool closed, double px, double py) {
    double best = 1e30;
    for (size_t i = 0; i + (closed ? 0 : 1) < k.size(); ++i) {
        const Pt a = k[i], b = k[(i + 1) % k.size()];
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        // The projection is held to the segment's ends. A repeated point, such as the one that
        // ends the 302 case below, has no length and counts as a single point.
        const double u = len2 == 0 ? 0 : std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0);
        best = std::min(best, std::hypot(a.x + u * dx - px, a.y + u * dy - py));
    }
    return best;
}

// The edge is the front between revealed and hidden: every stretch of it inside the cell has the
// region on one side and not the other, and (for the tile patterns) every side between a revealed and a
// hidden tile lies on it.
TEST_F(MatrixWipes, EdgesRunAlongTheFrontBetweenRevealedAndHiddenTiles) {
    for (const auto& [w, h] : kCells) {
        for (const int code : kMatrixCodes) {
            for (const double p : kProgresses) {
                int32_t fill = 1;
                const auto edges = PathOf(code, &fill, p, w, h);
                const Model model(code, w, h, p);
                // A snake's halves are each drawn as if the other were not there.
                std::vector<Model> models = {model};
                if (code >= 320 && code <= 327) {
                    // Each half is modelled alone as well, because part of its front may run
                    // through tiles the other half has already shown, where the joint model sees
                    // no change.
                    models.emplace_back(code, w, h, p, 0);
                    models.emplace_back(code, w, h, p, 1);
                }
                const std::string what = What(code, p, w, h);
                ASSERT_TRUE(fill == 1 || fill == 2) << what;
                for (const Poly& k : edges) {
                    for (size_t i = 0; i + (fill == 2 ? 0 : 1) < k.size(); ++i) {
                        const Pt a = k[i], b = k[(i + 1) % k.size()];
                        const double len = std::hypot(b.x - a.x, b.y - a.y);
                        // A segment without length has no normal to step along.
                        if (len < 1e-9) continue;
                        const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
                        if (mx <= 0 || my <= 0 || mx >= w || my >= h) continue;  // along a side or outside
                        if ((a.x == b.x && (a.x == 0 || a.x == w)) || (a.y == b.y && (a.y == 0 || a.y == h)))
                            continue;
                        // A hundredth of a pixel to either side of the segment's midpoint: well
                        // above the 1/65536 steps of the path's coordinates and well below the
                        // smallest tile.
                        const double nx = -(b.y - a.y) / len * 0.01, ny = (b.x - a.x) / len * 0.01;
                        EXPECT_TRUE(std::any_of(
                            models.begin(), models.end(),
                            [&](const Model& m) { return m.In(mx + nx, my + ny) != m.In(mx - nx, my - ny); }))
                            << what << " segment " << a.x << "," << a.y << " " << b.x << "," << b.y;
                    }
                }
                if (!IsTileCode(code)) continue;
                // The reverse check, from the tiles to the path. The tolerance of a thousandth of
                // a pixel absorbs the rounding of the path's coordinates to 16.16.
                auto onEdge = [&](double x, double y) {
                    for (const Poly& k : edges)
                        if (Distance(k, fill == 2, x, y) < 1e-3) return true;
                    return false;
                };
                const Grid& g = model.g;
                for (int c = 0; c < g.C; ++c) {
                    for (int r = 0; r < g.R; ++r) {
                        if (c + 1 < g.C && model.tiles[c][r] != model.tiles[c + 1][r]) {
                            EXPECT_TRUE(onEdge((c + 1) * g.tw, (r + 0.5) * g.th))
                                << what << " tile " << c << "," << r << " right";
                        }
                        if (r + 1 < g.R && model.tiles[c][r] != model.tiles[c][r + 1]) {
                            EXPECT_TRUE(onEdge((c + 0.5) * g.tw, (r + 1) * g.th))
                                << what << " tile " << c << "," << r << " below";
                        }
                    }
                }
            }
        }
    }
}

// The size check returns from this helper before the loop can index past the shorter polyline. The
// caller carries on.
void ExpectPoly(const Poly& got, const Poly& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1.0 / 256) << what << " point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1.0 / 256) << what << " point " << i;
    }
}

// Counts tiles by the single pixel at each tile's centre, so it relies on the region being made of
// whole tiles.
long Revealed(const std::vector<uint8_t>& mask, int w, const Grid& g) {
    long n = 0;
    for (int c = 0; c < g.C; ++c)
        for (int r = 0; r < g.R; ++r)
            n += mask[static_cast<size_t>((r + 0.5) * g.th) * w + static_cast<size_t>((c + 0.5) * g.tw)];
    return n;
}

TEST_F(MatrixWipes, ThePatternsCases) {
    // The grids: 320 × 240 of 16-pixel tiles (m = 30 held to 16), 60 × 40 of 5, 20 × 20 of 3.333.
    struct GridCase {
        int w, h, C, R;
    };
    for (const GridCase& c : {GridCase{320, 240, 20, 15}, GridCase{60, 40, 12, 8}, GridCase{20, 20, 6, 6},
                              GridCase{48, 48, 8, 8}, GridCase{4096, 3, 1365, 1}}) {
        const Grid g = GridOf(c.w, c.h, 0.5);
        EXPECT_EQ(g.C, c.C) << c.w;
        EXPECT_EQ(g.R, c.R) << c.w;
    }
    // Progress is written as steps over the pattern's total, such as 11/54, so that rounding gives
    // exactly the intended step count.
    struct EdgeCase {
        int code, w, h;
        double p;
        std::vector<Poly> want;
    };
    const EdgeCase cases[] = {
        // 301 at 0.25: 75 tiles, rows 0-2 and row 3's left 15.
        {301, 320, 240, 0.25, {{{320, 48}, {240, 48}, {240, 64}, {0, 64}}}},
        // 302 with two columns: the empty third column's front lies on the top side.
        {302, 60, 40, 16.0 / 96, {{{10, 40}, {10, 0}, {15, 0}, {15, 0}}}},
        // 303 with d = 4, e = 4: the staircase ends one tile short of the left side.
        {303,
         60,
         40,
         14.0 / 196,
         {{{25, 0}, {25, 5}, {20, 5}, {20, 10}, {15, 10}, {15, 15}, {10, 15}, {10, 20}, {5, 20}}}},
        // 320 with h = 11 (q = 1, e = 3): the left half walks up column 1, the right half likewise from the
        // right; the left front keeps its side along column 0 (as the right one does).
        {320,
         60,
         40,
         11.0 / 54,
         {{{10, 40}, {10, 25}, {5, 25}, {5, 0}}, {{55, 0}, {55, 25}, {50, 25}, {50, 40}}}},
    };
    for (const EdgeCase& c : cases) {
        int32_t fill = 1;
        const auto got = PathOf(c.code, &fill, c.p, c.w, c.h);
        ASSERT_EQ(got.size(), c.want.size()) << c.code;
        for (size_t i = 0; i < got.size(); ++i) {
            // A half's polyline may run either way.
            Poly k = got[i];
            // The direction is taken from the first point alone: if it is not where the expected
            // polyline starts, the polyline is turned round before the comparison.
            if (std::abs(k[0].x - c.want[i][0].x) + std::abs(k[0].y - c.want[i][0].y) > 0.01)
                std::reverse(k.begin(), k.end());
            ExpectPoly(k, c.want[i], "code " + std::to_string(c.code));
        }
        EXPECT_EQ(fill, 1) << c.code;
    }
    // Tile counts: 301 at 0.25 on 320 × 240 reveals 75; 302 at 0.2 on 60 × 40 19 (columns 0, 1 and the
    // top 3 of column 2).
    {
        const auto m = Draw(301, 4, 0.25, 320, 240);
        EXPECT_EQ(Revealed(m, 320, GridOf(320, 240, 0.25)), 75);
        const auto k = Draw(302, 4, 0.2, 60, 40);
        EXPECT_EQ(Revealed(k, 60, GridOf(60, 40, 0.2)), 19);
        // Column 2 covers x from 10 to 15. Row 12 lies in its third tile, which is shown, and row
        // 17 in its fourth, which is not.
        EXPECT_TRUE(k[12 * 60 + 12]);
        EXPECT_FALSE(k[17 * 60 + 12]);
    }
    // 303 on the 8 × 8 grid of 6-pixel tiles: at 0.15 diagonals 0-4 and rows 5, 4, 3 of diagonal 5; at 0.2
    // rows 0-3 of diagonal 6.
    {
        const auto a = Draw(303, 4, 0.15, 48, 48);
        const auto at = [&](const std::vector<uint8_t>& m, int c, int r) {
            return m[(r * 6 + 3) * 48 + c * 6 + 3] != 0;
        };
        for (int r = 0; r <= 5; ++r)
            EXPECT_EQ(at(a, 5 - r, r), r >= 3) << r;
        EXPECT_EQ(Revealed(a, 48, GridOf(48, 48, 0.15)), 15 + 3);
        const auto b = Draw(303, 4, 0.2, 48, 48);
        for (int r = 0; r <= 6; ++r)
            EXPECT_EQ(at(b, 6 - r, r), r <= 3) << r;
        // The step count is 24, which leaves e = 3 after the 21 tiles of diagonals 0 to 5, but an
        // even diagonal shows one tile more than e.
        EXPECT_EQ(Revealed(b, 48, GridOf(48, 48, 0.2)), 21 + 4);
    }
    // 310 on the 12 × 8 grid: the innermost ring (6 × 2) starts at n = 84, its first run one tile a step
    // to n = 90, and n = 91 reveals two tiles of its third run.
    for (const auto& [p, tiles] : {std::pair{84.0 / 96, 84L}, {90.0 / 96, 90L}, {91.0 / 96, 92L}}) {
        // The three outer rings hold 36, 28 and 20 tiles, which makes the 84. The innermost has no
        // second run to show the next corner early, so the first step of its third run shows two
        // tiles at once.
        const auto m = Draw(310, 4, p, 60, 40);
        EXPECT_EQ(Revealed(m, 60, GridOf(60, 40, p)), tiles) << p;
    }
    // Codes without a pattern draw nothing.
    for (const int code : {307, 308, 309, 318, 319, 330, 335, 339, 346, 349, 354, 399}) {
        // Starts at 1 so that the zero below has to come from the call.
        size_t bytes = 1;
        int32_t fill = 4;
        PathOf(code, &fill, 0.5, 60, 40, &bytes);
        EXPECT_EQ(bytes, 0u) << code;
    }
}

// Spiral edges: open polylines from side to side while the front touches the cell's sides, framed
// closed once it is inside; the split spirals share the last part's fill type.
TEST_F(MatrixWipes, SpiralEdgesOpenOrClosed) {
    int32_t fill = 1;
    auto k = PathOf(310, &fill, 5.0 / 96, 60, 40);  // five tiles of the top row
    EXPECT_EQ(fill, 1);
    ASSERT_EQ(k.size(), 1u);
    ExpectPoly(k[0], {{0, 5}, {25, 5}, {25, 0}}, "310 first run");
    fill = 1;
    // The outer ring takes 36 steps, so at 50 it is complete and the front no longer reaches a
    // side of the cell.
    k = PathOf(310, &fill, 50.0 / 96, 60, 40);  // into the second ring: inside the cell
    EXPECT_EQ(fill, 2);
    ASSERT_EQ(k.size(), 1u);
    for (const Pt& pt : k[0]) {
        EXPECT_GT(pt.x, 0);
        EXPECT_LT(pt.x, 60);
    }
    fill = 1;
    k = PathOf(344, &fill, 0.6, 60, 40);
    EXPECT_EQ(k.size(), 4u);
    // Asked for the region instead of the edge, the same wipe needs eight contours for its four
    // quarters rather than four. Each quarter is past its first ring here, at 36 steps against 28.
    fill = 4;
    k = PathOf(344, &fill, 0.6, 60, 40);
    EXPECT_EQ(k.size(), 8u);
}

TEST(RandomWipe, TheChoiceFromASeedAndItsFamilies) {
    // Pins the exact sequence from a fixed seed, so a change to the generator or to the order of
    // the codes it picks from fails here.
    uint32_t state = 12345;
    for (const int32_t want : {74, 128, 67, 131, 350})
        EXPECT_EQ(RandomWipe(&state, 0), want);
    struct Family {
        int32_t family, wipeFamily;
    };
    for (const Family f : {Family{501, kVYWipeFamilyEdge}, Family{502, kVYWipeFamilyShape},
                           Family{503, kVYWipeFamilyClock}, Family{504, kVYWipeFamilyMatrix}}) {
        std::set<int32_t> seen;
        // Each family starts from the same state, so the set of codes seen is the same on every
        // run.
        state = 777;
        for (int i = 0; i < 2000; ++i) {
            const int32_t code = RandomWipe(&state, f.family);
            EXPECT_EQ(WipeCodeFamily(code), f.wipeFamily) << f.family << " gave " << code;
            seen.insert(code);
        }
        EXPECT_GT(seen.size(), 20u) << f.family;
    }
    std::set<int32_t> all;
    // With 20,000 draws over 133 codes each comes up about 150 times on average, and the fixed
    // seed keeps the result repeatable.
    state = 1;
    for (int i = 0; i < 20000; ++i)
        all.insert(RandomWipe(&state, 409));
    EXPECT_EQ(all.size(), 133u);
}

// DrawAWipe draws a fresh code from the seed for 409 and 501-504 (and none at either end of the
// progress, nor without a seed).
TEST_F(MatrixWipes, RandomCodesDrawTheChosenWipe) {
    for (const int32_t code : {409, 501, 502, 503, 504}) {
        // Two copies of one seed: one is advanced by RandomWipe directly and the other inside
        // DrawAWipe. Equal values afterwards show that the draw used up the same amount of the
        // sequence.
        uint32_t seed = 4242, copy = 4242;
        const int32_t chosen = RandomWipe(&copy, code == 409 ? 0 : code);
        const auto got = Draw(code, 4, 0.4, 60, 40, 0, &seed);
        EXPECT_EQ(seed, copy) << code;
        const auto want = Draw(chosen, 4, 0.4, 60, 40);
        EXPECT_EQ(got, want) << code << " chose " << chosen;
        // At full progress the seed must be left as it was, so no code is drawn.
        uint32_t still = 4242;
        Draw(code, 4, 1.0, 60, 40, 0, &still);
        EXPECT_EQ(still, 4242u);
    }
    const int32_t rowBytes = 4;
    std::vector<uint8_t> bits(rowBytes * 8);
    const Rect cell{0, 0, 8, 8};
    ASSERT_EQ(kErrNone, WipeWorkBufferSetup(codec, &work, WipeMaxPoints(&cell), 4));
    std::vector<uint8_t> path(12000);
    DrawAWipe(nullptr, codec, work, 409, 4, 0, 0xFFFFFFFF, 0, F(0.5), &cell, 0, 0, bits.data(), &cell,
              nullptr, rowBytes, 1, 32, nullptr, nullptr, path.data(), path.size());
    EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0; }));
}

// Large grids: a cell 32,767 pixels wide has 2,047 columns of 16-pixel tiles, and the diagonals' outline
// runs past 32 points (several control-bit words); the path fits the buffer sized for the cell, and one
// byte less writes nothing.
TEST_F(MatrixWipes, LargeGridsAndTheBufferLimit) {
    // At 200 pixels high, an eighth is 25, held to 16, so the grid is 2,047 × 12.
    const Rect wide{0, 0, 200, 32767};
    for (const int32_t code : kMatrixCodes) {
        for (const int32_t fill0 : {1, 4}) {
            int32_t fill = fill0;
            std::vector<uint8_t> path(WipePathBytesLimit(&wide));
            const size_t n = MakeWipePath(code, &fill, F(0.7), &wide, path.data(), path.size());
            ASSERT_GT(n, 0u) << code;
            const auto k = Read(path.data(), n);
            // The first call may have changed the fill type, and the second must ask for the same
            // path to make the byte limit the only difference.
            fill = fill0;
            EXPECT_EQ(MakeWipePath(code, &fill, F(0.7), &wide, path.data(), n - 1), 0u) << code;
            size_t points = 0;
            for (const Poly& c : k)
                points += c.size();
            // The work buffer is set up for WipeMaxPoints, so a path with more points than this
            // would not match its size.
            EXPECT_LE(points, WipeMaxPoints(&wide)) << code;
        }
    }
    int32_t fill = 4;
    std::vector<uint8_t> path(WipePathBytesLimit(&wide));
    const size_t n = MakeWipePath(303, &fill, F(0.5), &wide, path.data(), path.size());
    const auto k = Read(path.data(), n);
    ASSERT_EQ(k.size(), 1u);
    // More than 64 points need at least three control words, so Read has to step over several of
    // them to find the coordinates.
    EXPECT_GT(k[0].size(), 64u);
    // Hostile cells: tiny, empty and 4,096 pixels of 3-pixel tiles draw inside the mask or nothing.
    for (const Rect& cell :
         {Rect{0, 0, 2, 2}, Rect{5, 5, 5, 5}, Rect{0, 0, 3, 4096}, Rect{-100, -100, 100, 100}}) {
        for (const int32_t code : kMatrixCodes) {
            for (const int32_t f : {1, 4}) {
                // The mask is 64 × 8 pixels however large the cell is, so the bounds have to clip
                // the drawing. The last cell reaches past the mask on all four sides, and the 2 ×
                // 2 one is smaller than a single 3-pixel tile.
                const Rect bounds{0, 0, 8, 64};
                std::vector<uint8_t> bits(8 * 8);
                ASSERT_EQ(kErrNone, WipeWorkBufferSetup(codec, &work, WipeMaxPoints(&cell), f));
                std::vector<uint8_t> buf(WipePathBytesLimit(&cell));
                // A null seed is enough because these codes are fixed ones. No pixels are checked:
                // the loop only requires that every call returns, here with a pen two pixels wide.
                DrawAWipe(nullptr, codec, work, code, f, F(2), 0xFFFFFFFF, 0, F(0.45), &cell, 0, 0,
                          bits.data(), &bounds, nullptr, 8, 1, 32, nullptr, nullptr, buf.data(), buf.size());
            }
        }
    }
}

}  // namespace
