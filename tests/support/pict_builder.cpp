/*
 * Assembles picture data for tests byte by byte, in the version 1 or version 2 format. The
 * constructor writes the header, further calls append opcodes with their data, and Finish closes
 * the picture and fills in its size. All numbers go through U16 and U32 high byte first, and
 * opcodes go through Op, which knows their width and alignment. AddImage writes a whole bitmap or
 * pixel map opcode, packing its rows with Pack where the format calls for it.
 */
#include "tests/support/pict_builder.h"

#include <algorithm>

namespace pict {

Builder::Builder(const Rect& frame, int version) : version_(version) {
    // Holds the place of the size word, which Finish fills in.
    U16(0);
    R(frame);
    if (version == 1) {
        U8(0x11);
        U8(0x01);
        return;
    }
    U16(0x0011);
    U16(0x02FF);
    U16(0x0C00);
    U16(0xFFFE);
    U16(0);
    // Resolutions are 16.16 fixed point: 72 dots per inch is 0x00480000.
    U32(72u << 16);
    U32(72u << 16);
    R(frame);
    U32(0);
}

void Builder::Op(uint16_t op) {
    if (version_ == 1) {
        U8(static_cast<uint8_t>(op));
        return;
    }
    // Version 2 opcodes start at even offsets, so data of odd length, such as packed rows, gets a
    // pad byte before the next opcode.
    if (b_.size() & 1) U8(0);
    U16(op);
}

void Builder::U16(uint16_t v) {
    b_.push_back(static_cast<uint8_t>(v >> 8));
    b_.push_back(static_cast<uint8_t>(v));
}

void Builder::U32(uint32_t v) {
    U16(static_cast<uint16_t>(v >> 16));
    U16(static_cast<uint16_t>(v));
}

void Builder::R(const Rect& r) {
    U16(static_cast<uint16_t>(r.top));
    U16(static_cast<uint16_t>(r.left));
    U16(static_cast<uint16_t>(r.bottom));
    U16(static_cast<uint16_t>(r.right));
}

void Builder::Region(const Rect& box, const std::vector<int16_t>& lines) {
    // The size counts itself (2), the box (8) and 2 for each line word: three words give 16.
    U16(static_cast<uint16_t>(10 + 2 * lines.size()));
    R(box);
    for (int16_t v : lines)
        U16(static_cast<uint16_t>(v));
}

void Builder::RGBFore(uint16_t r, uint16_t g, uint16_t b) {
    Op(0x001A);
    U16(r);
    U16(g);
    U16(b);
}

void Builder::RGBBack(uint16_t r, uint16_t g, uint16_t b) {
    Op(0x001B);
    U16(r);
    U16(g);
    U16(b);
}

Bytes Builder::Finish() {
    // The end opcode goes into the builder's own bytes, so a second call would append another one.
    Op(0x00FF);
    Bytes out = b_;
    // Only the low 16 bits of the size fit: a picture of 70000 bytes stores 4464.
    out[0] = static_cast<uint8_t>(out.size() >> 8);
    out[1] = static_cast<uint8_t>(out.size());
    return out;
}

// PackBits coding of one row: 5 5 5 7 8 becomes FE 05 01 07 08, a run of three and then two
// literals. With runs false everything is written as literals.
Bytes Pack(const uint8_t* row, size_t n, bool runs) {
    Bytes out;
    size_t i = 0;
    while (i < n) {
        size_t same = 1;
        while (runs && i + same < n && same < 128 && row[i + same] == row[i])
            ++same;
        if (runs && same >= 3) {
            // The run flag is 1 minus the length, as a signed byte: 3 gives 0xFE and 128 gives
            // 0x81. The cap of 128 keeps the flag from reaching 0x80, which codes no run.
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(same)));
            out.push_back(row[i]);
            i += same;
            continue;
        }
        size_t count = 1;
        while (i + count < n && count < 128) {
            // A literal stops where three equal bytes begin, so that they become a run; two equal
            // bytes stay in it, as a run would save nothing.
            if (runs && i + count + 2 < n && row[i + count] == row[i + count + 1] &&
                row[i + count] == row[i + count + 2])
                break;
            ++count;
        }
        out.push_back(static_cast<uint8_t>(count - 1));
        out.insert(out.end(), row + i, row + i + count);
        i += count;
    }
    return out;
}

int Image::RowBytes() const {
    if (pixelSize == 32) return width * 4;
    const int bytes = (width * pixelSize + 7) / 8;
    // Rows are padded to an even length: 17 pixels of 1 bit need 3 bytes and take 4.
    return (bytes + 1) & ~1;
}

void AddImage(Builder* b, uint16_t op, const Image& im, const Rect& srcRect, const Rect& dstRect,
              uint16_t mode, const Rect* maskBox, const std::vector<int16_t>& maskLines) {
    const bool direct = op >= 0x9A;
    b->Op(op);
    if (direct) b->U32(0xFF);
    const int rowBytes = im.RowBytes();
    // The high bit of the row bytes tells a reader that a pixel map follows and not a plain
    // bitmap.
    b->U16(static_cast<uint16_t>(rowBytes | (im.bitmap ? 0 : 0x8000)));
    const Rect bounds{0, 0, static_cast<int16_t>(im.height), static_cast<int16_t>(im.width)};
    b->R(bounds);
    if (!im.bitmap) {
        b->U16(0);  // version
        b->U16(static_cast<uint16_t>(im.packType));
        b->U32(0);
        b->U32(72u << 16);
        b->U32(72u << 16);
        b->U16(direct ? 16 : 0);
        b->U16(static_cast<uint16_t>(im.pixelSize));
        b->U16(static_cast<uint16_t>(direct ? im.cmpCount : 1));
        // Bits per component: 8 for 32-bit pixels, 5 for 16-bit ones, the whole pixel for indexed
        // ones.
        b->U16(static_cast<uint16_t>(im.pixelSize == 32 ? 8 : im.pixelSize == 16 ? 5 : im.pixelSize));
        b->U32(0);
        b->U32(0);
        b->U32(0);
        if (!direct) {
            b->U32(im.seed);
            b->U16(0);
            const size_t n = im.colors.size() / 3;
            // The table stores its last index, not its length: 256 colors write 255. It therefore
            // needs at least one color.
            b->U16(static_cast<uint16_t>(n - 1));
            for (size_t i = 0; i < n; ++i) {
                b->U16(static_cast<uint16_t>(i));
                b->U16(im.colors[3 * i]);
                b->U16(im.colors[3 * i + 1]);
                b->U16(im.colors[3 * i + 2]);
            }
        }
    }
    b->R(srcRect);
    b->R(dstRect);
    b->U16(mode);
    // Odd opcodes carry a mask region, so maskBox must not be null for them.
    if (op & 1) b->Region(*maskBox, maskLines);
    const size_t w = static_cast<size_t>(im.width);
    for (int y = 0; y < im.height; ++y) {
        Bytes row;
        if (im.pixelSize == 32) {
            const uint8_t* p = im.pixels.data() + static_cast<size_t>(y) * w * 4;
            // Pack type 2 leaves out each pixel's first byte, writing three bytes for four.
            if (im.packType == 2) {
                for (size_t x = 0; x < w; ++x)
                    row.insert(row.end(), p + 4 * x + 1, p + 4 * x + 4);
            } else if (im.packType == 1 || rowBytes < 8) {
                row.assign(p, p + 4 * w);
            } else {
                // Components are written one after another across the row, which gives Pack longer
                // runs. With three components the first byte of each pixel is skipped: two pixels
                // give R R G G B B.
                for (int c = im.cmpCount == 4 ? 0 : 1; c < 4; ++c)
                    for (size_t x = 0; x < w; ++x)
                        row.push_back(p[4 * x + static_cast<size_t>(c)]);
            }
        } else {
            // These pixels are taken with their row padding, so im.pixels must hold RowBytes() for
            // each row.
            row.assign(im.pixels.begin() + static_cast<ptrdiff_t>(y) * rowBytes,
                       im.pixels.begin() + static_cast<ptrdiff_t>(y + 1) * rowBytes);
        }
        // Rows shorter than 8 bytes are stored unpacked and without a byte count, whatever the
        // opcode.
        const bool packed = op >= 0x98 && rowBytes >= 8 && im.packType != 1 && im.packType != 2;
        if (!packed) {
            b->Raw(row);
            continue;
        }
        Bytes data;
        if (im.pixelSize == 16) {
            // Word literals of at most 128 words.
            for (size_t i = 0; i < row.size(); i += 256) {
                const size_t n = std::min<size_t>(256, row.size() - i);
                // The flag counts words, not bytes: a full piece of 256 bytes gives 127.
                data.push_back(static_cast<uint8_t>(n / 2 - 1));
                data.insert(data.end(), row.begin() + static_cast<ptrdiff_t>(i),
                            row.begin() + static_cast<ptrdiff_t>(i + n));
            }
        } else {
            data = Pack(row.data(), row.size(), im.runs);
        }
        // The width of the count follows the unpacked row length, which a reader knows beforehand,
        // not the packed size: a 250-byte row has a one-byte count, a 252-byte row a two-byte one.
        if (rowBytes > 250)
            b->U16(static_cast<uint16_t>(data.size()));
        else
            b->U8(static_cast<uint8_t>(data.size()));
        b->Raw(data);
    }
}

}  // namespace pict
