// The spiral wipes (codes 310-317, and each part of the split spirals 340-345): the tiles revealed ring
// by ring from the outside in, each ring walked from its starting corner as four runs.
#include <algorithm>
#include <map>

#include "effects/components/smpte/wipes/matrix.h"

namespace {

// A rectangle of tiles [u0, u1) × [v0, v1) in the spiral's own frame (u along its first run).
struct TileBox {
    int64_t u0, v0, u1, v1;
};

// The outlines of the union of `inside` boxes less the `outside` ones, in tile corners, each running
// clockwise on the screen (the region on its right, y downwards), collinear points merged.
std::vector<std::vector<std::pair<int64_t, int64_t>>> Outline(const TileBox& inside,
                                                              const std::vector<TileBox>& outside) {
    std::vector<int64_t> us = {inside.u0, inside.u1}, vs = {inside.v0, inside.v1};
    for (const TileBox& b : outside) {
        us.push_back(std::clamp(b.u0, inside.u0, inside.u1));
        us.push_back(std::clamp(b.u1, inside.u0, inside.u1));
        vs.push_back(std::clamp(b.v0, inside.v0, inside.v1));
        vs.push_back(std::clamp(b.v1, inside.v0, inside.v1));
    }
    std::sort(us.begin(), us.end());
    us.erase(std::unique(us.begin(), us.end()), us.end());
    std::sort(vs.begin(), vs.end());
    vs.erase(std::unique(vs.begin(), vs.end()), vs.end());
    const int32_t nu = static_cast<int32_t>(us.size()) - 1, nv = static_cast<int32_t>(vs.size()) - 1;
    auto hidden = [&](int32_t i, int32_t j) {
        if (i < 0 || j < 0 || i >= nu || j >= nv) return false;
        const int64_t u = us[i], v = vs[j];
        for (const TileBox& b : outside)
            if (u >= b.u0 && u < b.u1 && v >= b.v0 && v < b.v1) return false;
        return true;
    };
    // Directed boundary edges between compressed corners, keyed by their start.
    std::multimap<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> edges;
    for (int32_t i = 0; i < nu; ++i) {
        for (int32_t j = 0; j < nv; ++j) {
            if (!hidden(i, j)) continue;
            if (!hidden(i, j - 1)) edges.insert({{i, j}, {i + 1, j}});
            if (!hidden(i + 1, j)) edges.insert({{i + 1, j}, {i + 1, j + 1}});
            if (!hidden(i, j + 1)) edges.insert({{i + 1, j + 1}, {i, j + 1}});
            if (!hidden(i - 1, j)) edges.insert({{i, j + 1}, {i, j}});
        }
    }
    std::vector<std::vector<std::pair<int64_t, int64_t>>> loops;
    while (!edges.empty()) {
        std::vector<std::pair<int32_t, int32_t>> loop;
        auto it = edges.begin();
        const auto start = it->first;
        auto at = start;
        while (true) {
            it = edges.find(at);
            if (it == edges.end()) break;
            loop.push_back(at);
            at = it->second;
            edges.erase(it);
            if (at == start) break;
        }
        // Merge straight runs: keep only the corners.
        std::vector<std::pair<int64_t, int64_t>> corners;
        const size_t n = loop.size();
        for (size_t k = 0; k < n; ++k) {
            const auto a = loop[(k + n - 1) % n], b = loop[k], c = loop[(k + 1) % n];
            const bool straight =
                (a.first == b.first && b.first == c.first) || (a.second == b.second && b.second == c.second);
            if (!straight) corners.push_back({us[b.first], vs[b.second]});
        }
        if (!corners.empty()) loops.push_back(corners);
    }
    return loops;
}

}  // namespace

void FillInSpiralWipe(WipeGrowPath* path, int32_t code, int32_t* fillType, int64_t l, int64_t t, int64_t r,
                      int64_t b, Fixed p) {
    if (path == nullptr || fillType == nullptr || code < 310 || code > 317) return;
    if (*fillType == 1) *fillType = 2;
    const bool edge = *fillType == 2;
    WipeTileGrid g;
    if (!MakeWipeTileGrid(r - l, b - t, p, &g)) return;
    const int32_t k = code - 310;
    // The spiral's frame: A tiles along the first run, B along the second.
    const bool firstAcrossColumns = k == 0 || k == 2 || k == 5 || k == 7;
    const int64_t A = firstAcrossColumns ? g.columns : g.rows, B = firstAcrossColumns ? g.rows : g.columns;
    const bool clockwise = code <= 313;
    // Find the ring the n-th step falls in.
    int64_t n = g.revealed, ring = 0;
    int64_t a = 0, bb = 0, steps = 0;
    bool done = true;
    while (true) {
        a = A - 2 * ring, bb = B - 2 * ring;
        if (a <= 0 || bb <= 0) break;
        const int64_t side = std::max<int64_t>(bb - 2, 0);
        steps = 2 * a + 2 * side;
        if (n < steps) {
            done = false;
            break;
        }
        n -= steps;
        ++ring;
    }
    std::vector<std::vector<std::pair<int64_t, int64_t>>> loops;
    if (!done) {
        const int64_t r1 = a, r2 = std::max<int64_t>(bb - 2, 0), r3 = a;
        const int64_t s = n;
        int64_t shown;  // tiles of the ring's walk revealed after s steps
        if (s <= r1) {
            shown = s;
        } else if (s <= r1 + r2) {
            const int64_t j = s - r1;
            if (clockwise) {
                shown = j == r2 ? s + 1 : s;
            } else {
                shown = j == r2 ? r1 + r2 + 1 : r1 + j - 1;
            }
        } else if (s <= r1 + r2 + r3) {
            const int64_t j = s - r1 - r2;
            shown = clockwise ? r1 + r2 + std::min(j + 1, r3) : r1 + r2 + j;
        } else {
            shown = s;
        }
        const int64_t i = ring;
        const int64_t k1 = std::clamp<int64_t>(shown, 0, r1), k2 = std::clamp<int64_t>(shown - r1, 0, r2);
        const int64_t k3 = std::clamp<int64_t>(shown - r1 - r2, 0, r3);
        const int64_t k4 = std::clamp<int64_t>(shown - r1 - r2 - r3, 0, r2);
        const std::vector<TileBox> seen = {
            {i, i, i + k1, i + 1},
            {A - 1 - i, i + 1, A - i, i + 1 + k2},
            {A - i - k3, B - 1 - i, A - i, B - i},
            {i, B - 1 - i - k4, i + 1, B - 1 - i},
        };
        loops = Outline({i, i, A - i, B - i}, seen);
    }
    // A corner of the spiral's frame as a point of the rectangle.
    auto place = [&](int64_t u, int64_t v) {
        int64_t X, Y;
        switch (k) {
            case 0:
                X = u, Y = v;
                break;
            case 1:
                X = g.columns - v, Y = u;
                break;
            case 2:
                X = g.columns - u, Y = g.rows - v;
                break;
            case 3:
                X = v, Y = g.rows - u;
                break;
            case 4:
                X = v, Y = u;
                break;
            case 5:
                X = g.columns - u, Y = v;
                break;
            case 6:
                X = g.columns - v, Y = g.rows - u;
                break;
            default:
                X = u, Y = g.rows - v;
                break;
        }
        return WipePoint{X == g.columns ? r : l + X * g.tileWidth, Y == g.rows ? b : t + Y * g.tileHeight};
    };
    WipeContour inner;
    if (!loops.empty()) {
        for (const auto& [u, v] : loops.front())
            inner.push_back(place(u, v));
    }
    if (!edge) {
        path->contours.push_back({{l, t}, {r, t}, {r, b}, {l, b}});
        WipeOrient(&inner, false);
        path->contours.push_back(inner);
        // Hidden tiles touching only at a corner make further outlines.
        for (size_t j = 1; j < loops.size(); ++j) {
            WipeContour more;
            for (const auto& [u, v] : loops[j])
                more.push_back(place(u, v));
            WipeOrient(&more, false);
            path->contours.push_back(more);
        }
        return;
    }
    auto corner = [&](const WipePoint& q) { return (q.x == l || q.x == r) && (q.y == t || q.y == b); };
    auto onSide = [&](const WipePoint& q) { return q.x == l || q.x == r || q.y == t || q.y == b; };
    WipeContour front;
    for (const WipePoint& q : inner)
        if (!corner(q)) front.push_back(q);
    const size_t m = front.size();
    size_t start = m;
    for (size_t j = 0; j < m; ++j) {
        if (onSide(front[j]) && !onSide(front[(j + 1) % m])) {
            start = j;
            break;
        }
    }
    if (start < m) {
        std::rotate(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(start), front.end());
        while (front.size() > 2 && onSide(front.back()) && onSide(front[front.size() - 2]))
            front.pop_back();
        *fillType = 1;
    } else if (std::any_of(front.begin(), front.end(), onSide)) {
        // Every point on a side: no front crosses the rectangle.
        front.clear();
        *fillType = 1;
    }
    path->contours.push_back(front);
}
