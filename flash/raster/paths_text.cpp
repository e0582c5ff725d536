/*
 * Turns the text form of filled paths into a PathsScene in one pass: each line is cut at '#',
 * split into word views and handled by its first word. Records after a fill change the last block
 * in scene->fills, so order matters: stage first, a fill before what describes it, a gradient
 * before its stops, a move before its sides. The number readers check form and range before a
 * value is stored, and the first bad record ends the parse with its line number. The pen, the
 * outline's start and the open flag carry over between lines.
 */
#include "flash/raster/paths_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "flash/raster/edges.h"
#include "flash/raster/gradient.h"

namespace flash {

namespace {

// 2^30 is 1,073,741,824, which int32_t holds, so the narrowing casts of parsed coordinates further
// down lose nothing.
constexpr int64_t kMaxCoordinate = int64_t{1} << 30;
// Measured before the comment is cut off, so a long comment counts too; the newline does not.
constexpr size_t kMaxLine = 4096;

// A word as a C string for the number readers (a word this long is refused before).
struct WordText {
    // 32 characters and the terminator that strtoll and strtod need and a view into the text
    // lacks.
    char text[33];
    explicit WordText(std::string_view w) {
        const size_t n = w.size() < 32 ? w.size() : 32;
        std::memcpy(text, w.data(), n);
        text[n] = 0;
    }
};

// Reads a whole decimal number in lo..hi, both ends included. *out is written only on success. For
// "-12" the sign is skipped, the digits build 12 and the result is negated at the end.
bool Integer(std::string_view w, int64_t lo, int64_t hi, int64_t* out) {
    if (w.empty() || w.size() > 20) return false;
    // The usual word, an optional minus and at most 18 digits, read here (strtoll's value; no
    // overflow); anything else through strtoll.
    const size_t sign = w[0] == '-' ? 1 : 0;
    // Eighteen nines are below the int64_t limit of about 9.22 x 10^18, so the digit loop has
    // room. A lone "-" fails this test; strtoll then finds no digits, leaves end on the '-', and
    // the word is refused.
    if (w.size() > sign && w.size() - sign <= 18) {
        int64_t v = 0;
        size_t i = sign;
        while (i < w.size() && w[i] >= '0' && w[i] <= '9') v = v * 10 + (w[i++] - '0');
        // A stray character stops the loop early and the word falls through: "+5" stops at once
        // and is then read by strtoll as 5.
        if (i == w.size()) {
            if (sign) v = -v;
            if (v < lo || v > hi) return false;
            *out = v;
            return true;
        }
    }
    const WordText t(w);
    char* end = nullptr;
    // On overflow strtoll returns the nearest int64_t limit, which lies outside the much narrower
    // ranges the parser passes.
    const long long v = std::strtoll(t.text, &end, 10);
    if (*end != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Converts a decimal word to 16.16 fixed point: 1.5 becomes 98304 and -0.25 becomes -16384.
bool Scale(std::string_view w, int32_t* out) {
    if (w.empty() || w.size() > 32) return false;
    const WordText t(w);
    char* end = nullptr;
    const double v = std::strtod(t.text, &end);
    // strtod also accepts words such as "inf" and "nan", so the finite test is needed. The bound
    // of 32767 keeps the product at 2,147,418,112 or less, inside int32_t.
    if (*end != 0 || !std::isfinite(v) || std::fabs(v) > 32767.0) return false;
    *out = static_cast<int32_t>(std::lround(v * 65536.0));
    return true;
}

// Takes exactly the given number of digits, in either case, with no prefix. Up to eight digits fit
// the result.
bool Hex(std::string_view w, size_t digits, uint32_t* out) {
    if (w.size() != digits) return false;
    uint32_t v = 0;
    for (char c : w) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

}  // namespace

bool ParsePathsText(const char* text, size_t length, PathsScene* scene, std::string* why) {
    *scene = PathsScene{};
    long lineNumber = 0;
    // Counts over all blocks together, including the sides closeOutline adds.
    long segments = 0;
    bool open = false;
    SPOINT start{0, 0}, pen{0, 0};
    auto fail = [&](const char* what) {
        if (why) *why = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    auto closeOutline = [&]() {
        if (open && (pen.x != start.x || pen.y != start.y)) {
            CURVE c;
            CurveSetLine(&pen, &start, &c);
            scene->fills.back().segments.push_back(c);
            ++segments;
        }
        open = false;
        pen = start;
    };
    size_t pos = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n') ++end;
        ++lineNumber;
        if (end - pos > kMaxLine) return fail("line longer than 4096 bytes");
        std::string_view line(text + pos, end - pos);
        // Steps over the newline. At the end of text without one, pos becomes length + 1 and the
        // loop still stops.
        pos = end + 1;
        const size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        // The line's words (views into the text: nothing is copied).
        struct Words {
            // Eleven is the longest record: bitmap with a palette file.
            std::string_view word[11];
            size_t count = 0;
            size_t size() const { return count; }
            bool empty() const { return count == 0; }
            const std::string_view& operator[](size_t i) const { return word[i]; }
        } w;
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
            if (j > i) {
                // Tested before the write, so a twelfth word cannot land past the array.
                if (w.count == 11) return fail("too many words");
                w.word[w.count++] = line.substr(i, j - i);
            }
            i = j;
        }
        // Blank and comment lines are skipped only after lineNumber has counted them, so messages
        // match the text's own numbering.
        if (w.empty()) continue;
        const std::string_view k = w[0];
        // A width of 0 means no stage yet, since an accepted stage is at least 1 wide.
        if (scene->width == 0 && k != "stage") return fail("the first record must be stage");
        if (k == "stage") {
            int64_t wd, ht;
            if (scene->width != 0) return fail("a second stage");
            if (w.size() != 3 || !Integer(w[1], 1, kVYPathsMaxStage, &wd) || !Integer(w[2], 1, kVYPathsMaxStage, &ht))
                return fail("stage takes a width and a height of 1 to 8192 pixels");
            scene->width = static_cast<int>(wd);
            scene->height = static_cast<int>(ht);
        } else if (k == "background") {
            uint32_t rgb;
            if (w.size() == 2 && w[1] == "none") {
                scene->hasBackground = false;
            } else if (w.size() == 2 && Hex(w[1], 6, &rgb)) {
                scene->hasBackground = true;
                // The first two digits are the top byte of the value: FF8000 gives red 255, green
                // 128, blue 0.
                scene->background = MakeSRGB(rgb >> 16 & 255, rgb >> 8 & 255, rgb & 255, 255);
            } else {
                return fail("background takes RRGGBB or none");
            }
        } else if (k == "fill") {
            uint32_t rgba;
            if (w.size() != 3 || !Hex(w[1], 8, &rgba)) return fail("fill takes RRGGBBAA and a rule");
            if (w[2] != "evenodd" && w[2] != "winding") return fail("the rule is evenodd or winding");
            // Must come before the new block is pushed, or the closing side would go to the new
            // block instead of the one it belongs to.
            if (!scene->fills.empty()) closeOutline();
            if (scene->fills.size() >= static_cast<size_t>(kVYPathsMaxFills)) return fail("more than 10000 fills");
            PathsFill f;
            f.color = MakeSRGB(rgba >> 24, rgba >> 16 & 255, rgba >> 8 & 255, rgba & 255);
            f.fillRule = w[2] == "evenodd" ? kVYFillEvenOdd : kVYFillWinding;
            scene->fills.push_back(std::move(f));
        } else if (k == "matrix") {
            if (scene->fills.empty()) return fail("matrix before any fill");
            MATRIX m;
            int64_t tx, ty;
            // The word count is tested first, so the indexes after it are in range. The terms go
            // to a local matrix, and a refused record leaves the block's own unchanged.
            if (w.size() != 7 || !Scale(w[1], &m.a) || !Scale(w[2], &m.b) || !Scale(w[3], &m.c) || !Scale(w[4], &m.d) ||
                !Integer(w[5], -kMaxCoordinate, kMaxCoordinate, &tx) || !Integer(w[6], -kMaxCoordinate, kMaxCoordinate, &ty))
                return fail("matrix takes A B C D (at most 32767) and TX TY twips");
            m.tx = static_cast<int32_t>(tx);
            m.ty = static_cast<int32_t>(ty);
            scene->fills.back().matrix = m;
        } else if (k == "gradient") {
            if (scene->fills.empty()) return fail("gradient before any fill");
            // The bitmap record makes the opposite test, so the two exclude each other in either
            // order.
            if (scene->fills.back().bitmap) return fail("a block is a gradient or a bitmap, not both");
            MATRIX m;
            int64_t tx, ty;
            if (w.size() != 8 || (w[1] != "linear" && w[1] != "radial") || !Scale(w[2], &m.a) || !Scale(w[3], &m.b) ||
                !Scale(w[4], &m.c) || !Scale(w[5], &m.d) || !Integer(w[6], -kMaxCoordinate, kMaxCoordinate, &tx) ||
                !Integer(w[7], -kMaxCoordinate, kMaxCoordinate, &ty))
                return fail("gradient takes linear or radial, A B C D (at most 32767) and TX TY twips");
            m.tx = static_cast<int32_t>(tx);
            m.ty = static_cast<int32_t>(ty);
            PathsFill& f = scene->fills.back();
            f.gradient = w[1] == "linear" ? kVYFillLinearGradient : kVYFillRadialGradient;
            f.gradientMatrix = m;
        } else if (k == "bitmap") {
            if (scene->fills.empty()) return fail("bitmap before any fill");
            MATRIX m;
            int64_t tx, ty;
            if ((w.size() != 10 && w.size() != 11) || (w[1] != "tiled" && w[1] != "clipped") ||
                (w[2] != "nearest" && w[2] != "smooth") || !Scale(w[3], &m.a) || !Scale(w[4], &m.b) || !Scale(w[5], &m.c) ||
                !Scale(w[6], &m.d) || !Integer(w[7], -kMaxCoordinate, kMaxCoordinate, &tx) ||
                !Integer(w[8], -kMaxCoordinate, kMaxCoordinate, &ty))
                return fail("bitmap takes tiled or clipped, nearest or smooth, A B C D (at most 32767), TX TY twips, "
                            "a PAM file and an optional palette file");
            m.tx = static_cast<int32_t>(tx);
            m.ty = static_cast<int32_t>(ty);
            PathsFill& f = scene->fills.back();
            if (f.gradient) return fail("a block is a gradient or a bitmap, not both");
            f.bitmap = true;
            f.bitmapClipped = w[1] == "clipped";
            f.bitmapSmooth = w[2] == "smooth";
            f.bitmapMatrix = m;
            // Copied, because the views end with the caller's text while the scene lives on. A
            // name cannot hold a blank or '#', as both end a word here.
            f.bitmapFile = std::string(w[9]);
            f.paletteFile = w.size() == 11 ? std::string(w[10]) : std::string();
        } else if (k == "stop") {
            if (scene->fills.empty() || !scene->fills.back().gradient) return fail("stop outside a gradient");
            int64_t ratio;
            uint32_t rgba;
            if (w.size() != 3 || !Integer(w[1], 0, 255, &ratio) || !Hex(w[2], 8, &rgba))
                return fail("stop takes a ratio 0..255 and RRGGBBAA");
            GradColorRamp& r = scene->fills.back().ramp;
            // nColors is the next free slot, so the limit is tested before anything is written.
            // Stops stay in the order of the text; nothing here sorts them by ratio.
            if (r.nColors >= 8) return fail("more than 8 stops");
            r.ratios[r.nColors] = static_cast<uint8_t>(ratio);
            r.colors[r.nColors++] = MakeSRGB(rgba >> 24, rgba >> 16 & 255, rgba >> 8 & 255, rgba & 255);
        } else if (k == "transform") {
            if (scene->fills.empty()) return fail("transform before any fill");
            int64_t v[8];
            if (w.size() != 9) return fail("transform takes AM AA RM RA GM GA BM BA");
            for (int i = 0; i < 8; ++i) {
                if (!Integer(w[static_cast<size_t>(i) + 1], -32768, 32767, &v[i])) return fail("transform terms are -32768..32767");
            }
            ColorTransform& t = scene->fills.back().transform;
            t = ColorTransform{0, static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]),
                               static_cast<int16_t>(v[3]), static_cast<int16_t>(v[4]), static_cast<int16_t>(v[5]),
                               static_cast<int16_t>(v[6]), static_cast<int16_t>(v[7])};
            t.CalcFlags();
        } else if (k == "move" || k == "line" || k == "curve") {
            if (scene->fills.empty()) return fail("a path before any fill");
            // The count includes the record's own word: curve with four numbers is 5, move and
            // line with two are 3.
            const size_t want = k == "curve" ? 5 : 3;
            if (w.size() != want) return fail(k == "curve" ? "curve takes CX CY X Y" : "takes X Y");
            int64_t v[4];
            for (size_t i = 1; i < want; ++i) {
                if (!Integer(w[i], -kMaxCoordinate, kMaxCoordinate, &v[i - 1])) return fail("a coordinate beyond 2^30 twips");
            }
            if (k == "move") {
                // closeOutline sets the pen back to the old start, so it has to run before start
                // and pen take the new point.
                closeOutline();
                start = pen = SPOINT{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1])};
                open = true;
                continue;
            }
            // A close clears the flag, so the next side needs a new move even though the pen has a
            // position.
            if (!open) return fail("a side before move");
            if (++segments > kVYPathsMaxSegments) return fail("more than 1000000 segments");
            CURVE c;
            if (k == "line") {
                const SPOINT to{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1])};
                CurveSetLine(&pen, &to, &c);
                pen = to;
            } else {
                const SPOINT ctl{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1])};
                const SPOINT to{static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3])};
                CurveSet(&pen, &ctl, &to, &c);
                pen = to;
            }
            scene->fills.back().segments.push_back(c);
        } else if (k == "close") {
            if (scene->fills.empty()) return fail("close before any fill");
            closeOutline();
        } else {
            return fail("unknown record");
        }
    }
    if (scene->width == 0) return fail("no stage");
    // The last outline has no later record to close it, so the end of the text does.
    if (!scene->fills.empty()) closeOutline();
    return true;
}

}  // namespace flash
