// Writes glass sprites for tests (no tool makes them): ops in order, the point and sample counts kept as
// the parser takes them, the header filled in by Bytes (its counts and total size may be overridden to
// make hostile data).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct GlassSpriteWriter {
    uint32_t key = 1;
    std::vector<uint8_t> ops;
    uint32_t points = 0, samples = 0;
    bool newPoint = true;
    std::optional<uint32_t> declaredPoints, declaredSamples, declaredTotal;

    explicit GlassSpriteWriter(uint32_t k = 1) : key(k) {}
    GlassSpriteWriter& Move(int16_t x, int16_t y) {
        ops.push_back(0);
        Be16(static_cast<uint16_t>(x));
        Be16(static_cast<uint16_t>(y));
        newPoint = true;
        return *this;
    }
    GlassSpriteWriter& Step() {
        ops.push_back(1);
        newPoint = true;
        return *this;
    }
    GlassSpriteWriter& Colour(uint8_t r, uint8_t g, uint8_t b) {
        Take();
        ops.insert(ops.end(), {2, r, g, b});
        return *this;
    }
    // u and v in 256ths of a pixel (integer part and fraction); w 0-255. live false writes an op 3.
    GlassSpriteWriter& Sample(int32_t u256, int32_t v256, uint8_t w, bool live = true) {
        Take();
        ++samples;
        ops.push_back(live ? 4 : 3);
        for (int32_t c : {u256, v256}) {
            const int32_t whole = c >> 8;  // floor
            Be16(static_cast<uint16_t>(static_cast<int16_t>(whole)));
            ops.push_back(static_cast<uint8_t>(c & 0xFF));
        }
        ops.push_back(w);
        return *this;
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out(20);
        const uint32_t total = declaredTotal.value_or(static_cast<uint32_t>(20 + ops.size()));
        Put(out, 0, key);
        Put(out, 4, total);
        Put(out, 12, declaredPoints.value_or(points));
        Put(out, 16, declaredSamples.value_or(samples));
        out.insert(out.end(), ops.begin(), ops.end());
        return out;
    }

  private:
    void Take() {
        if (newPoint) ++points;
        newPoint = false;
    }
    void Be16(uint16_t v) {
        ops.push_back(static_cast<uint8_t>(v >> 8));
        ops.push_back(static_cast<uint8_t>(v));
    }
    static void Put(std::vector<uint8_t>& out, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
};
