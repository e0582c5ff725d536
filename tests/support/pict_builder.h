// Pictures built in place for the tests: a header, opcodes and pixel images in the stored form, packed by a
// plain packer of its own (literals only, or runs of equal bytes when asked) so that the tests do not use
// the packer they check.
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/geometry.h"

namespace pict {

using Bytes = std::vector<uint8_t>;

class Builder {
  public:
    // A picture of that frame: the version opcode and, for version 2, an extended header.
    explicit Builder(const Rect& frame, int version = 2);

    void Op(uint16_t op);  // version 2: aligned to an even offset, two bytes
    void U8(uint8_t v) { b_.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void R(const Rect& r);
    void Raw(const Bytes& bytes) { b_.insert(b_.end(), bytes.begin(), bytes.end()); }
    // A region record: size, box and the inversion-point lines (empty for a rectangle).
    void Region(const Rect& box, const std::vector<int16_t>& lines = {});
    void Clip(const Rect& r) {
        Op(0x0001);
        Region(r);
    }
    void RGBFore(uint16_t r, uint16_t g, uint16_t b);
    void RGBBack(uint16_t r, uint16_t g, uint16_t b);
    // The whole picture with 0x00FF at its end.
    Bytes Finish();
    // The bytes so far (no end opcode).
    const Bytes& Data() const { return b_; }

  private:
    Bytes b_;
    int version_;
};

// A pixel image to put in a picture: its pixels packed per row into the stored form.
struct Image {
    int width = 0, height = 0;
    int pixelSize = 8;  // 1, 2, 4, 8 (indexed), 16, 32 (direct)
    int packType = 0;
    int cmpCount = 3;              // 32 bits: 3 or 4
    bool bitmap = false;           // a one-bit image without pixel-map record (fore and back colours)
    bool runs = false;             // pack equal bytes as runs
    std::vector<uint16_t> colors;  // r, g, b per table entry (indexed pixel maps)
    uint32_t seed = 0;             // the colour table's stored seed
    // Rows as the picture holds them before packing: indexed and 16-bit rows of rowBytes bytes, 32-bit
    // pixels as A, R, G, B.
    Bytes pixels;
    int RowBytes() const;  // stored row bytes
};

// Appends the image as opcode op (0x90, 0x91, 0x98, 0x99, 0x9A, 0x9B) from srcRect to dstRect; maskLines
// give a mask region's box and lines for the region forms.
void AddImage(Builder* b, uint16_t op, const Image& image, const Rect& srcRect, const Rect& dstRect,
              uint16_t mode = 0, const Rect* maskBox = nullptr, const std::vector<int16_t>& maskLines = {});

// PackBits of one row: literals of at most 128 bytes, and with runs, equal bytes of 3 or more as runs.
Bytes Pack(const uint8_t* row, size_t n, bool runs);

}  // namespace pict
