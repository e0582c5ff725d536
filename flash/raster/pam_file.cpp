/*
 * Reads two kinds of in-memory file: a PAM image, as a text header followed by raw 8-bit samples,
 * and a palette of bare 3-byte entries. Both readers clear the result first and fill it only after
 * the last check, so a failure leaves it empty, returns false and puts a reason in why. The
 * samples are copied, so the caller's bytes need not outlive the call.
 */
#include "flash/raster/pam_file.h"

#include <cstring>

namespace flash {

namespace {

constexpr size_t kMaxHeader = 4096;
// With at most 4 samples a pixel, a row stays within 131068 bytes, so the row size cannot
// overflow.
constexpr int64_t kMaxSide = 32767;

// Returns false so that a check can report and leave in one statement; why may be null.
bool Fail(std::string* why, const std::string& what) {
    if (why) *why = what;
    return false;
}

bool Number(const std::string& w, int64_t lo, int64_t hi, int64_t* out) {
    // Nine digits reach 999999999 at most, so v cannot overflow. Leading zeros count toward the
    // nine, and signs or blanks are refused by the digit test.
    if (w.empty() || w.size() > 9) return false;
    int64_t v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

bool ReadPam(const uint8_t* data, size_t size, PamImage* out, std::string* why) {
    *out = PamImage{};
    if (!data || size < 3 || std::memcmp(data, "P7\n", 3) != 0) return Fail(why, "not a PAM file (no P7 signature)");
    size_t pos = 3;
    // -1 means not seen yet. Accepted values start at 1, so a field that is already 0 or more was
    // given before.
    int64_t width = -1, height = -1, depth = -1, maxval = -1;
    std::string tuple;
    bool ended = false;
    while (!ended) {
        if (pos >= size) return Fail(why, "the PAM header ends before ENDHDR");
        if (pos >= kMaxHeader) return Fail(why, "a PAM header longer than 4096 bytes");
        size_t end = pos;
        while (end < size && end < kMaxHeader && data[end] != '\n') ++end;
        // The line feed is required, even after ENDHDR. Running out of data is tested before the
        // length limit, so a short file gets the right message.
        if (end >= size) return Fail(why, "the PAM header ends before ENDHDR");
        if (end >= kMaxHeader) return Fail(why, "a PAM header longer than 4096 bytes");
        const std::string line(reinterpret_cast<const char*>(data) + pos, end - pos);
        // Steps over the line feed, so after ENDHDR pos is the first sample byte. As end < size,
        // pos is at most size and size - pos below cannot wrap.
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const size_t blank = line.find(' ');
        // With no blank, find gives npos and substr takes the whole line as the key. Trailing
        // carriage returns are stripped from values only, not from a key that stands alone.
        const std::string key = line.substr(0, blank);
        std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
        if (key == "ENDHDR") {
            ended = true;
        } else if (key == "WIDTH") {
            if (width >= 0 || !Number(value, 1, kMaxSide, &width)) return Fail(why, "PAM WIDTH is not 1..32767 (or given twice)");
        } else if (key == "HEIGHT") {
            if (height >= 0 || !Number(value, 1, kMaxSide, &height))
                return Fail(why, "PAM HEIGHT is not 1..32767 (or given twice)");
        } else if (key == "DEPTH") {
            if (depth >= 0 || !Number(value, 1, 4, &depth)) return Fail(why, "PAM DEPTH is not 1..4 (or given twice)");
        } else if (key == "MAXVAL") {
            if (maxval >= 0 || !Number(value, 1, 65535, &maxval)) return Fail(why, "PAM MAXVAL is not 1..65535 (or given twice)");
        } else if (key == "TUPLTYPE") {
            if (!tuple.empty() || value.empty()) return Fail(why, "PAM TUPLTYPE empty or given twice");
            tuple = value;
        } else {
            return Fail(why, "an unknown PAM header field");
        }
    }
    if (width < 0 || height < 0 || depth < 0 || maxval < 0)
        return Fail(why, "the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL");
    // Other legal depths are parsed first so that they get this message rather than a range error.
    if (maxval != 255) return Fail(why, "PAM MAXVAL " + std::to_string(maxval) + ": only 8-bit samples (255) are read");
    // 0 stands for an unknown tuple type and also for a header with no TUPLTYPE, which the check
    // above does not cover.
    const int64_t want = tuple == "GRAYSCALE" ? 1 : tuple == "GRAYSCALE_ALPHA" ? 2 : tuple == "RGB" ? 3 : tuple == "RGB_ALPHA" ? 4 : 0;
    if (want == 0) return Fail(why, "PAM TUPLTYPE '" + tuple + "' is not GRAYSCALE, GRAYSCALE_ALPHA, RGB or RGB_ALPHA");
    if (want != depth) return Fail(why, "PAM DEPTH " + std::to_string(depth) + " does not match TUPLTYPE " + tuple);
    // The rows the file holds, by division: no product of the header's numbers is trusted.
    const size_t row = static_cast<size_t>(width * depth);
    // Ten RGB pixels make a 30-byte row, so 100 remaining bytes hold 3 whole rows and a height of
    // 4 is refused. Width and depth are at least 1, so the divisor is not zero. Bytes after the
    // last row are ignored.
    if ((size - pos) / row < static_cast<size_t>(height))
        return Fail(why, "the PAM file is cut short: " + std::to_string((size - pos) / row) + " of " +
                             std::to_string(height) + " rows");
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->depth = static_cast<int>(depth);
    out->tupleType = tuple;
    out->samples.assign(data + pos, data + pos + row * static_cast<size_t>(height));
    return true;
}

bool ReadPaletteFile(const uint8_t* data, size_t size, SColorTable* out, std::string* why) {
    *out = SColorTable{};
    // An empty file passes this test, as 0 is a multiple of 3, and is refused by the count below
    // before data is touched.
    if (size % 3 != 0) return Fail(why, "a palette file of " + std::to_string(size) + " bytes is not whole 3-byte entries");
    const size_t n = size / 3;
    if (n < 1 || n > 256) return Fail(why, "a palette file of " + std::to_string(n) + " entries (1 to 256 are taken)");
    out->n = static_cast<int32_t>(n);
    // 768 bytes give the full 256 entries. With a shorter file, entries from n on keep their
    // cleared values.
    for (size_t i = 0; i < n; ++i) out->colors[i] = MakeColorEntry(data[3 * i], data[3 * i + 1], data[3 * i + 2], 255);
    return true;
}

}  // namespace flash
