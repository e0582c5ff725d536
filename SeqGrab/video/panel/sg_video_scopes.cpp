/*
 * Turns a 32-bit video picture into one of five analysis plots, then draws the matching grid, axes
 * or targets over it. SGRenderScopeView joins the two halves: it locks both worlds, wraps each in
 * an SGScopePixels, runs one plot kernel and, only when that answers true, makes the scope world
 * current for the port calls. Each kernel checks its pictures, clears the scope, scans the same
 * top-left part of the video and writes through Put, which clips. The marks have to follow the
 * plot, because its clearing would wipe them.
 */
#include "SeqGrab/video/panel/sg_video_scopes.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/graphics/drawing.h"
#include "host/text/port_text.h"

namespace {

// Rows are stepped by rowBytes, since a row may be longer than its visible pixels. Nothing is
// checked here: callers keep row and column inside the picture.
inline uint8_t* At(const SGScopePixels& p, int32_t row, int32_t col) {
    return p.base + static_cast<ptrdiff_t>(row) * p.rowBytes + static_cast<ptrdiff_t>(col) * 4;
}
// Drops pixels outside the picture, which the target dots need: in a scope 10 wide, blue's dot is
// centred at column 5 + 234 * 10 / 512 = 9, so its column 10 is not drawn.
inline void Put(const SGScopePixels& p, int32_t row, int32_t col, uint8_t r, uint8_t g, uint8_t b) {
    if (row < 0 || col < 0 || row >= p.height || col >= p.width) return;
    uint8_t* q = At(p, row, col);
    q[0] = 0xFF;
    q[1] = r;
    q[2] = g;
    q[3] = b;
}
void Clear(const SGScopePixels& p) {
    for (int32_t y = 0; y < p.height; ++y) {
        uint8_t* q = At(p, y, 0);
        for (int32_t x = 0; x < p.width; ++x, q += 4) {
            q[0] = 0xFF;
            q[1] = q[2] = q[3] = 0;
        }
    }
}
// The 2 x 2 minimum keeps height - 1 and width - 1 at 1 or more, so the scans cover at least one
// pixel.
bool Usable(const SGScopePixels& video, const SGScopePixels& scope) {
    return video.base && scope.base && scope.width >= 2 && scope.height >= 2 && video.width > 0 && video.height > 0;
}
// The rows and columns of the video the views scan.
int32_t ScanRows(const SGScopePixels& v, const SGScopePixels& s) { return std::min(s.height - 1, v.height); }
// The video is cropped, not scaled: a 640-wide video in a 320-wide scope has only its first 319
// columns read.
int32_t ScanCols(const SGScopePixels& v, const SGScopePixels& s) { return std::min(s.width - 1, v.width); }

// The inside of the histograms' axes: the scope inset by 4, the left edge one more.
struct Inner {
    int32_t left, top, right, bottom;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};
// Right and bottom are exclusive. A 320 x 240 scope gives columns 5 to 315 and rows 4 to 235; a
// very small one gives a zero or negative size, so callers test Width and Height before use.
Inner HistogramInner(const SGScopePixels& s) { return {5, 4, s.width - 4, s.height - 4}; }

// The row range is half open, so equal ends draw nothing.
void FillColumn(const SGScopePixels& s, int32_t col, int32_t fromRow, int32_t toRow, uint8_t r, uint8_t g,
                uint8_t b) {
    for (int32_t y = fromRow; y < toRow; ++y)
        Put(s, y, col, r, g, b);
}

}  // namespace

RGBColor SGClassicColour(int32_t number) {
    switch (number) {
        case 30: return {0xFFFF, 0xFFFF, 0xFFFF};
        case 69: return {0xFFFF, 0xFFFF, 0};
        case 137: return {0xFFFF, 0, 0xFFFF};
        case 205: return {0xFFFF, 0, 0};
        case 273: return {0, 0xFFFF, 0xFFFF};
        case 341: return {0, 0xFFFF, 0};
        case 409: return {0, 0, 0xFFFF};
        default: return {0, 0, 0};
    }
}

// Blue minus luma runs to the right and red minus luma upward, so greys land on the centre. Pure
// red in a 256 x 256 scope has luma 1275 >> 4 = 79 and lands at column 128 - 39 = 89, row 128 - 88
// = 40. Where pixels meet, the last one scanned shows.
bool SGPlotVectorscope(const SGScopePixels& video, const SGScopePixels& scope) {
    if (!Usable(video, scope)) return false;
    Clear(scope);
    const int32_t rows = ScanRows(video, scope), cols = ScanCols(video, scope);
    const int32_t w = scope.width, h = scope.height;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* p = At(video, y, 0);
        for (int32_t x = 0; x < cols; ++x, p += 4) {
            const int r = p[1], g = p[2], b = p[3];
            Put(scope, SGVectorscopeRow(r, g, b, h), SGVectorscopeColumn(r, g, b, w), p[1], p[2], p[3]);
        }
    }
    return true;
}

bool SGPlotLumaWaveform(const SGScopePixels& video, const SGScopePixels& scope) {
    if (!Usable(video, scope)) return false;
    Clear(scope);
    // Level 255 maps to row 0 and level 0 to row h1. With a height of 101, luma 128 goes to row
    // 127 * 100 / 255 = 49.
    const int32_t rows = ScanRows(video, scope), cols = ScanCols(video, scope), h1 = scope.height - 1;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* p = At(video, y, 0);
        for (int32_t x = 0; x < cols; ++x, p += 4)
            Put(scope, (255 - SGVideoLuma(p[1], p[2], p[3])) * h1 / 255, x, 0, 255, 0);
    }
    return true;
}

bool SGPlotRGBParade(const SGScopePixels& video, const SGScopePixels& scope) {
    if (!Usable(video, scope)) return false;
    Clear(scope);
    const int32_t rows = ScanRows(video, scope), cols = ScanCols(video, scope), h1 = scope.height - 1;
    // Three video columns share one plotted column. In a scope 301 wide, third is 100, and red
    // fills columns 0 to 99, green 100 to 199 and blue 200 to 299.
    const int32_t third = (scope.width - 1) / 3;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* p = At(video, y, 0);
        for (int32_t x = 0; x < cols; ++x, p += 4) {
            Put(scope, (255 - p[1]) * h1 / 255, x / 3, 255, 63, 63);
            Put(scope, (255 - p[2]) * h1 / 255, third + x / 3, 63, 255, 63);
            Put(scope, (255 - p[3]) * h1 / 255, 2 * third + x / 3, 63, 63, 255);
        }
    }
    return true;
}

bool SGPlotLumaHistogram(const SGScopePixels& video, const SGScopePixels& scope) {
    if (!Usable(video, scope)) return false;
    Clear(scope);
    std::array<uint32_t, 256> bins{};
    const int32_t rows = ScanRows(video, scope), cols = ScanCols(video, scope);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* p = At(video, y, 0);
        for (int32_t x = 0; x < cols; ++x, p += 4)
            ++bins[static_cast<size_t>(SGVideoLuma(p[1], p[2], p[3]))];
    }
    const Inner in = HistogramInner(scope);
    // A column's bin is x * 255 / (width - 1): a one-column inside has no bins to spread.
    if (in.Width() < 2 || in.Height() < 1) return true;
    // The fullest bin gets the whole inside height. The product below is taken in 64 bits because
    // a count times the height can pass 32: with a height of 100, a count of 50 against a largest
    // of 200 gives 25 rows.
    const uint64_t largest = std::max<uint32_t>(1, *std::max_element(bins.begin(), bins.end()));
    for (int32_t x = 0; x < in.Width(); ++x) {
        // The first column shows bin 0 and the last bin 255. Narrow scopes skip bins and wide ones
        // repeat them: 52 inside columns show every fifth bin.
        const uint32_t count = bins[static_cast<size_t>(x * 255 / (in.Width() - 1))];
        const auto height = static_cast<int32_t>(static_cast<uint64_t>(in.Height()) * count / largest);
        FillColumn(scope, in.left + x, in.bottom - height, in.bottom, 0, 255, 0);
    }
    return true;
}

bool SGPlotRGBHistogram(const SGScopePixels& video, const SGScopePixels& scope) {
    if (!Usable(video, scope)) return false;
    Clear(scope);
    std::array<std::array<uint32_t, 256>, 3> bins{};
    const int32_t rows = ScanRows(video, scope), cols = ScanCols(video, scope);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* p = At(video, y, 0);
        for (int32_t x = 0; x < cols; ++x, p += 4) {
            ++bins[0][p[1]];
            ++bins[1][p[2]];
            ++bins[2][p[3]];
        }
    }
    const Inner in = HistogramInner(scope);
    if (in.Width() < 2 || in.Height() < 1) return true;
    // One maximum serves all three colours, so their bar heights can be compared with each other.
    uint32_t top = 1;
    for (const auto& c : bins)
        top = std::max(top, *std::max_element(c.begin(), c.end()));
    static constexpr uint8_t kColours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int32_t x = 0; x < in.Width(); ++x) {
        const size_t bin = static_cast<size_t>(x * 255 / (in.Width() - 1));
        std::array<std::pair<int32_t, int>, 3> h{};
        for (int c = 0; c < 3; ++c)
            h[static_cast<size_t>(c)] = {
                static_cast<int32_t>(static_cast<uint64_t>(in.Height()) * bins[static_cast<size_t>(c)][bin] / top), c};
        // Shortest first, so each colour paints only the part above the one before. Heights of red
        // 40, green 10 and blue 25 give green the lowest 10 rows, blue the next 15 and red the top
        // 15; of two equal heights the second paints nothing.
        std::sort(h.begin(), h.end());
        int32_t from = 0;
        for (const auto& [height, c] : h) {
            const uint8_t* k = kColours[c];
            FillColumn(scope, in.left + x, in.bottom - height, in.bottom - from, k[0], k[1], k[2]);
            from = std::max(from, height);
        }
    }
    return true;
}

namespace {

// The base address is good only while the pixels are locked, so the caller locks the world first.
SGScopePixels PixelsOf(GWorldPtr world) {
    PixMapHandle pm = GetGWorldPixMap(world);
    Rect b{};
    GetPortBounds(world, &b);
    return {reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)), GetPixRowBytes(pm), b.right - b.left, b.bottom - b.top};
}

void Grey(uint16_t level) {
    const RGBColor c{level, level, level};
    RGBForeColor(&c);
}
void Label(int16_t h, int16_t v, const char* text) {
    Str255 s{};
    s[0] = static_cast<uint8_t>(std::strlen(text));
    std::memcpy(s + 1, text, s[0]);
    MoveTo(h, v);
    DrawString(s);
}
void SmallFont() {
    TextFont(1);
    TextSize(9);
    TextMode(kSrcOrMode);
}

// The percent lines of the waveform and the parade, labelled at left + 5 of each part, one ascent below.
void PercentGrid(int32_t w, int32_t h, std::initializer_list<int32_t> lefts) {
    // The font is set before GetFontInfo, which measures the port's current font.
    SmallFont();
    FontInfo fi{};
    GetFontInfo(&fi);
    for (int p = 10; p <= 100; p += 10) {
        // For a height of 240, 10% is at row 216 and 100% at row 0. The loop starts at 10 because
        // 0% would be row 240, below the picture.
        const auto y = static_cast<int16_t>(h - h * p / 100);
        RGBForeColor(&kSGScopeGridColour);
        MoveTo(0, y);
        LineTo(static_cast<int16_t>(w - 1), y);
        char text[8];
        std::snprintf(text, sizeof text, "%d%%", p);
        for (int32_t left : lefts)
            Label(static_cast<int16_t>(left + 5), static_cast<int16_t>(y + fi.ascent), text);
    }
}

void HistogramAxes(int32_t w, int32_t h) {
    // The axes use column 4 and row h - 4, just outside the area HistogramInner gives the bars, so
    // they cover none of them.
    RGBForeColor(&kSGScopeGridColour);
    MoveTo(4, 0);
    LineTo(4, static_cast<int16_t>(h - 4));
    MoveTo(4, static_cast<int16_t>(h - 4));
    LineTo(static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 4));
}

void VectorscopeMarks(const SGScopePixels& s) {
    const int32_t w = s.width, h = s.height, cx = w / 2, cy = h / 2;
    Grey(0x1999);
    MoveTo(10, static_cast<int16_t>(cy));
    LineTo(static_cast<int16_t>(w - 10), static_cast<int16_t>(cy));
    MoveTo(static_cast<int16_t>(cx), 10);
    LineTo(static_cast<int16_t>(cx), static_cast<int16_t>(h - 10));
    SmallFont();
    Label(static_cast<int16_t>(cx), 10, " +v");
    Label(static_cast<int16_t>(cx), static_cast<int16_t>(h - 10), " -v");
    Label(10, static_cast<int16_t>(cy + 11), "-u");
    Label(static_cast<int16_t>(w - 20), static_cast<int16_t>(cy - 3), "+u");
    // Red, magenta, blue, cyan, green, yellow and back to red.
    static constexpr int kTargets[7][3] = {{1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    // Two closed hexagons, the smaller one dimmer. The seventh target repeats red, which closes
    // each outline.
    for (const auto& [component, grey] : {std::pair{255, 0x7FFF}, std::pair{191, 0x3FFF}}) {
        Grey(static_cast<uint16_t>(grey));
        for (int i = 0; i < 7; ++i) {
            const int r = kTargets[i][0] * component, g = kTargets[i][1] * component, b = kTargets[i][2] * component;
            const auto col = static_cast<int16_t>(SGVectorscopeColumn(r, g, b, w));
            const auto row = static_cast<int16_t>(SGVectorscopeRow(r, g, b, h));
            if (i == 0) MoveTo(col, row);
            else LineTo(col, row);
        }
    }
    // The target dots, placed as if full components were 267: a little beyond the hexagon's corners.
    for (int i = 0; i < 6; ++i) {
        // In a 512 x 512 scope blue's hexagon corner is at column 256 + 224 = 480 and its dot is
        // centred on 256 + 234 = 490.
        const int r = kTargets[i][0] * 267, g = kTargets[i][1] * 267, b = kTargets[i][2] * 267;
        const int32_t col = SGVectorscopeColumn(r, g, b, w), row = SGVectorscopeRow(r, g, b, h);
        const auto k = [&](int c) { return static_cast<uint8_t>(kTargets[i][c] * 255); };
        // A 4 x 4 oval: the corners left out.
        for (int dy = -2; dy < 2; ++dy)
            for (int dx = -2; dx < 2; ++dx)
                if (!((dy == -2 || dy == 1) && (dx == -2 || dx == 1))) Put(s, row + dy, col + dx, k(0), k(1), k(2));
    }
}

}  // namespace

bool SGRenderScopeView(int32_t view, GWorldPtr video, GWorldPtr scope) {
    if (!video || !scope) return false;
    // The live and compressed views need no scope, so they succeed with the scope world untouched.
    if (view < kSGVideoViewVectorscope || view > kSGVideoViewRGBHistogram) return true;
    LockPixels(GetGWorldPixMap(video));
    LockPixels(GetGWorldPixMap(scope));
    const SGScopePixels v = PixelsOf(video), s = PixelsOf(scope);
    bool drawn = false;
    switch (view) {
        case kSGVideoViewVectorscope: drawn = SGPlotVectorscope(v, s); break;
        case kSGVideoViewLumaWaveform: drawn = SGPlotLumaWaveform(v, s); break;
        case kSGVideoViewLumaHistogram: drawn = SGPlotLumaHistogram(v, s); break;
        case kSGVideoViewRGBParade: drawn = SGPlotRGBParade(v, s); break;
        case kSGVideoViewRGBHistogram: drawn = SGPlotRGBHistogram(v, s); break;
        default: break;
    }
    // Leaving here comes before the port is switched, so there is nothing to restore.
    if (!drawn) return false;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(scope, nullptr);
    // These are the scope port's own colours, read after the switch to it; they have to be put
    // back before the saved port returns.
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    switch (view) {
        case kSGVideoViewVectorscope: VectorscopeMarks(s); break;
        case kSGVideoViewLumaWaveform: PercentGrid(s.width, s.height, {0}); break;
        case kSGVideoViewRGBParade: {
            // The same division as in SGPlotRGBParade, so the labels start where the parts do.
            const int32_t third = (s.width - 1) / 3;
            PercentGrid(s.width, s.height, {0, third, 2 * third});
            break;
        }
        default: HistogramAxes(s.width, s.height); break;
    }
    RGBForeColor(&fore);
    RGBBackColor(&back);
    SetGWorld(savedPort, savedDevice);
    return true;
}
