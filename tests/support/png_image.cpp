/*
 * Moves pixels between the graphics layer, PNG files on disk and plain RGBA rows. Writing draws a
 * pixel map into a 32-bit world, reorders its bytes, puts a zero filter byte before each row,
 * deflates the whole and wraps it in chunks. Reading runs the other way: it gathers the IDAT
 * bytes, inflates them in one call, undoes the row filters and widens each pixel to four bytes. No
 * state outlives a call. Failures come back as false, and the reader can add a short reason.
 */
#include "tests/support/png_image.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/core/endian.h"

namespace vistrel::test {
namespace {

// Appends one chunk: big-endian data length, four type letters, data, CRC. The length counts the
// data alone, so an empty IEND still takes 12 bytes. `type` must have at least four characters;
// its terminator isn't copied.
void PutChunk(std::vector<uint8_t>* file, const char* type, const std::vector<uint8_t>& data) {
    uint8_t head[8];
    StoreBE32(head, static_cast<uint32_t>(data.size()));
    std::memcpy(head + 4, type, 4);
    file->insert(file->end(), head, head + 8);
    file->insert(file->end(), data.begin(), data.end());
    // The CRC covers the type letters and the data but not the length, hence the start at head +
    // 4.
    uLong crc = crc32(0, head + 4, 4);
    // zlib answers its starting value for a null buffer, as an empty vector's may be.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    uint8_t tail[4];
    StoreBE32(tail, static_cast<uint32_t>(crc));
    file->insert(file->end(), tail, tail + 4);
}

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Picks whichever of left (a), above (b) and upper left (c) lies nearest to a + b - c. Ties go to
// a, then b, and the order matters because the encoder made the same choice. For a=10, b=20, c=15
// the estimate is 15, the distances are 5, 5 and 0, and the result is c.
int Paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Always returns false, so a caller can set the reason and leave in one statement. A null `error`
// is allowed.
bool Fail(std::string* error, const char* what) {
    if (error != nullptr) *error = what;
    return false;
}

}  // namespace

bool PixMapToRgba(PixMapHandle pm, RgbaImage* out) {
    if (pm == nullptr || *pm == nullptr) return false;
    Rect bounds = (*pm)->bounds;
    // Let the graphics layer do the conversion: copy into a 32-bit world of the same bounds.
    GWorldPtr argb = nullptr;
    if (VYNewGWorld(&argb, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) != 0) return false;
    PixMapHandle dst = GetGWorldPixMap(argb);
    CopyBits(pm, dst, &bounds, &bounds, kSrcCopyMode, nullptr);
    // Bounds need not start at 0,0, so the size is taken from the differences between edges.
    out->width = bounds.right - bounds.left;
    out->height = bounds.bottom - bounds.top;
    out->rgba.resize(static_cast<size_t>(out->width) * out->height * 4);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(dst));
    int32_t rowBytes = GetPixRowBytes(dst);
    for (int y = 0; y < out->height; ++y) {
        for (int x = 0; x < out->width; ++x) {
            // Rows are stepped by rowBytes, which can be larger than 4 * width; the output rows
            // are packed without gaps.
            const uint8_t* p = base + static_cast<size_t>(y) * rowBytes + 4 * x;
            uint8_t* q = &out->rgba[(static_cast<size_t>(y) * out->width + x) * 4];
            // The world holds alpha first (A, R, G, B); the image wants it last.
            q[0] = p[1];
            q[1] = p[2];
            q[2] = p[3];
            q[3] = p[0];
        }
    }
    DisposeGWorld(argb);
    return true;
}

// Expects image.rgba to hold width * height * 4 bytes, since the rows are copied by offset without
// a check.
bool WritePng(const std::string& path, const RgbaImage& image) {
    std::vector<uint8_t> raw;
    const size_t stride = static_cast<size_t>(image.width) * 4;
    raw.reserve((stride + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), image.rgba.begin() + y * stride, image.rgba.begin() + (y + 1) * stride);
    }
    // compressBound gives the worst-case size, so one compress2 call has enough room. The call
    // then lowers packedSize to the length really used, and the buffer is cut to it.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::vector<uint8_t> file(kSignature, kSignature + 8);
    std::vector<uint8_t> ihdr(13, 0);
    StoreBE32(ihdr.data(), static_cast<uint32_t>(image.width));
    StoreBE32(ihdr.data() + 4, static_cast<uint32_t>(image.height));
    ihdr[8] = 8;  // bits per channel
    ihdr[9] = 6;  // RGBA
    PutChunk(&file, "IHDR", ihdr);
    PutChunk(&file, "IDAT", packed);
    PutChunk(&file, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

bool WritePng(const std::string& path, PixMapHandle pm) {
    RgbaImage image;
    return PixMapToRgba(pm, &image) && WritePng(path, image);
}

// Works on the whole file in memory. `*out` is resized before the rows are decoded, so a bad
// filter byte returns false with the image partly filled.
bool ReadPng(const std::string& path, RgbaImage* out, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return Fail(error, "cannot open");
    std::vector<uint8_t> file;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        file.insert(file.end(), buf, buf + n);
    std::fclose(f);
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return Fail(error, "not a PNG");
    size_t pos = 8;
    uint32_t width = 0, height = 0;
    int colorType = -1;
    std::vector<uint8_t> packed;
    while (pos + 12 <= file.size()) {
        uint32_t len = LoadBE32(&file[pos]);
        // The loop condition guarantees at least 12 bytes from pos, so this subtraction can't
        // wrap, and a huge length can't overflow as it might in pos + len.
        if (len > file.size() - pos - 12) return Fail(error, "chunk past end");
        const char* type = reinterpret_cast<const char*>(&file[pos + 4]);
        const uint8_t* data = &file[pos + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (len != 13) return Fail(error, "bad IHDR");
            width = LoadBE32(data);
            height = LoadBE32(data + 4);
            if (data[8] != 8 || data[12] != 0) return Fail(error, "only 8-bit non-interlaced");
            colorType = data[9];
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // A PNG may split its compressed stream over several IDAT chunks at arbitrary bytes,
            // so they are joined before inflating.
            packed.insert(packed.end(), data, data + len);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        pos += 12 + len;
    }
    int channels = colorType == 0 ? 1 : colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 0;
    // The size limit also keeps the arithmetic below in range: at 16384 by 16384 RGBA, raw is
    // 65537 * 16384 bytes, about 1 GiB, which fits a 32-bit uLong.
    if (channels == 0 || width == 0 || height == 0 || width > 16384 || height > 16384) {
        return Fail(error, "unsupported header");
    }
    const size_t stride = width * channels;
    std::vector<uint8_t> raw((stride + 1) * height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        rawSize != raw.size()) {
        return Fail(error, "bad image data");
    }
    std::vector<uint8_t> prev(stride, 0), cur(stride);
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = &raw[y * (stride + 1)];
        int filter = line[0];
        for (size_t i = 0; i < stride; ++i) {
            // The left neighbour is the same channel one pixel back, read from bytes of this row
            // already restored. Neighbours outside the image count as 0, and prev starts as zeros
            // for the first row.
            int a = i >= static_cast<size_t>(channels) ? cur[i - channels] : 0;
            int b = prev[i];
            int c = i >= static_cast<size_t>(channels) ? prev[i - channels] : 0;
            int x = line[1 + i];
            switch (filter) {
                case 0:
                    break;
                case 1:
                    x += a;
                    break;
                case 2:
                    x += b;
                    break;
                case 3:
                    x += (a + b) / 2;
                    break;
                case 4:
                    x += Paeth(a, b, c);
                    break;
                default:
                    return Fail(error, "bad filter");
            }
            // Filters add modulo 256: a stored 200 with 100 above gives 300, kept as 44. The
            // average and Paeth sums are made in int first, so they don't wrap early.
            cur[i] = static_cast<uint8_t>(x);
        }
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &cur[x * channels];
            uint8_t* q = &out->rgba[(static_cast<size_t>(y) * width + x) * 4];
            switch (channels) {
                case 1:
                    q[0] = q[1] = q[2] = p[0];
                    q[3] = 255;
                    break;
                case 2:
                    q[0] = q[1] = q[2] = p[0];
                    q[3] = p[1];
                    break;
                case 3:
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                    q[3] = 255;
                    break;
                default:
                    std::memcpy(q, p, 4);
                    break;
            }
        }
        // The finished row becomes the row above. The old one left in cur is fully overwritten
        // before any byte of it is read.
        prev.swap(cur);
    }
    return true;
}

}  // namespace vistrel::test
