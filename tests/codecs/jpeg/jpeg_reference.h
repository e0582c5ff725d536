// What the JPEG tests compare with: libjpeg-turbo, linked into this test program only, as a
// black-box reference (headers, coefficients, decoded pixels), and the fixtures of
// tests/data/codecs/jpeg (made by make_fixtures.sh there).
#pragma once

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <turbojpeg.h>

#include "tests/support/temp_dir.h"
// clang-format on

namespace jpeg_reference {

inline std::string FixturePath(const std::string& name) {
    std::string path = VISTREL_TEST_DATA;
    path += "/codecs/jpeg/";
    path += name;
    return path;
}

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
    return ReadBinaryFile(FixturePath(name));
}

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

inline void ErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

struct Header {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    int h[4] = {}, v[4] = {};
    unsigned restartInterval = 0;
    bool progressive = false;
};

// Everything below keeps libjpeg's calls apart from objects with destructors, since its
// errors leave by longjmp.
inline bool HeaderOf(const std::vector<uint8_t>& data, Header* out) {
    jpeg_decompress_struct info;
    ErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = ErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    out->width = static_cast<int>(info.image_width);
    out->height = static_cast<int>(info.image_height);
    out->components = info.num_components;
    for (int i = 0; i < info.num_components && i < 4; ++i) {
        out->h[i] = info.comp_info[i].h_samp_factor;
        out->v[i] = info.comp_info[i].v_samp_factor;
    }
    out->restartInterval = info.restart_interval;
    out->progressive = info.progressive_mode != 0;
    out->ok = true;
    jpeg_destroy_decompress(&info);
    return true;
}

// Quantised coefficients, natural order: per component, its blocks row by row.
struct Coefficients {
    int components = 0;
    int widthInBlocks[4] = {}, heightInBlocks[4] = {};
    std::vector<int16_t> blocks[4];
};

inline bool CoefficientsOf(const std::vector<uint8_t>& data, Coefficients* out) {
    jpeg_decompress_struct info;
    ErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = ErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    out->components = info.num_components > 4 ? 4 : info.num_components;
    for (int c = 0; c < out->components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        out->widthInBlocks[c] = static_cast<int>(comp.width_in_blocks);
        out->heightInBlocks[c] = static_cast<int>(comp.height_in_blocks);
        out->blocks[c].resize(static_cast<size_t>(comp.width_in_blocks) * comp.height_in_blocks * 64);
        for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
            JBLOCKARRAY line =
                info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, FALSE);
            for (JDIMENSION col = 0; col < comp.width_in_blocks; ++col) {
                for (int k = 0; k < 64; ++k)
                    out->blocks[c][(static_cast<size_t>(row) * comp.width_in_blocks + col) * 64 + k] =
                        line[0][col][k];
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// TurboJPEG's decode with the accurate DCT and replicated chroma, in a TJPF_ pixel format.
inline bool Decode(const std::vector<uint8_t>& data, int pixelFormat, std::vector<uint8_t>* pixels,
                   int* width, int* height) {
    tjhandle h = tjInitDecompress();
    if (h == nullptr) return false;
    int subsampling = 0, colourspace = 0;
    bool ok = tjDecompressHeader3(h, data.data(), static_cast<unsigned long>(data.size()), width, height,
                                  &subsampling, &colourspace) == 0;
    if (ok) {
        pixels->resize(static_cast<size_t>(*width) * *height * tjPixelSize[pixelFormat]);
        ok = tjDecompress2(h, data.data(), static_cast<unsigned long>(data.size()), pixels->data(), *width, 0,
                           *height, pixelFormat, TJFLAG_ACCURATEDCT | TJFLAG_FASTUPSAMPLE) == 0;
    }
    tjDestroy(h);
    return ok;
}

// Plain CMYK (w x h pixels of four bytes, C M Y K) compressed by libjpeg-turbo as it stands: its
// Adobe segment says transform 0, or with `adobe` false there is none (libjpeg reads both as
// CMYK); `progressive` for its standard progressive scans.
inline bool CompressPlainCMYK(const std::vector<uint8_t>& cmyk, int w, int h, bool progressive, bool adobe,
                              std::vector<uint8_t>* out) {
    jpeg_compress_struct info;
    ErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = ErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_CMYK);
    jpeg_set_quality(&info, 90, TRUE);
    info.write_Adobe_marker = adobe ? TRUE : FALSE;
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(cmyk.data() + static_cast<size_t>(info.next_scanline) * w * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    out->assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}

// Peak signal-to-noise ratio of one channel (every `stride`-th byte from `offset`).
inline double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t offset,
                   size_t stride) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = offset; i < a.size() && i < b.size(); i += stride, ++n) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (n == 0) return 0;
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// The same over the pixels [x0, x1) x [y0, y1) of two packed pictures `width` pixels wide, `bpp`
// bytes a pixel, channel `ch`.
inline double RegionPSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int bpp,
                         int ch, int x0, int x1, int y0, int y1) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
            const size_t i = (static_cast<size_t>(y) * width + x) * bpp + ch;
            const double d = static_cast<double>(a[i]) - b[i];
            sum += d * d;
        }
    if (n == 0) return 0;
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / n));
}

inline int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t offset = 0,
                         size_t stride = 1) {
    int worst = 0;
    for (size_t i = offset; i < a.size() && i < b.size(); i += stride) {
        const int d = std::abs(static_cast<int>(a[i]) - b[i]);
        if (d > worst) worst = d;
    }
    return worst;
}

}  // namespace jpeg_reference
