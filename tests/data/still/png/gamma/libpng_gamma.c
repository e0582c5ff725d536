/* Reads a PNG file with libpng's gamma correction for a display of gamma 1.8 (the file's gAMA, or none)
   and writes its pixels: "argb" as 8-bit ARGB (palettes expanded, grey as RGB, 16-bit samples reduced
   after the correction, opaque alpha added), "own" in the file's own layout (grey 8-bit levels, 16-bit
   grey, grey and alpha, RGB or alpha and RGB, big-endian).
   Usage: libpng_gamma FILE.png argb|own OUT */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    FILE* in = fopen(argv[1], "rb");
    if (!in) return 1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return 1;
    png_init_io(png, in);
    png_read_info(png, info);
    const int argb = strcmp(argv[2], "argb") == 0;
    const int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    double fileGamma = 0;
    if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, 1.8, fileGamma);
    if (argb) {
        png_set_expand(png);
        png_set_strip_16(png);
        if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
        else
            png_set_swap_alpha(png);
    } else {
        if (depth < 8) png_set_expand(png);
        if (type & PNG_COLOR_MASK_ALPHA) png_set_swap_alpha(png);
    }
    png_read_update_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    png_bytep image = malloc(rowBytes * h);
    png_bytepp rows = malloc(sizeof(png_bytep) * h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = image + y * rowBytes;
    png_read_image(png, rows);
    FILE* out = fopen(argv[3], "wb");
    if (!out) return 1;
    fwrite(image, 1, rowBytes * h, out);
    fclose(out);
    fclose(in);
    return 0;
}
