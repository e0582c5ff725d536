// The converter members of the output conversion (see jpeg_convert.h), each with the
// converter signature. The name says what a member reads and writes:
//   One       one 8x8 block per component (8x8 pixels);
//   2111, yuv422to   a 4:2:2 MCU in the separate layout: left Y, right Y, Cb, Cr (16x8);
//   yuv411to, the RGB members without a shape word, YCbCr411To32AYCbCrTabB
//             a 4:2:0 MCU in the 4:2:0 layout (16x16);
//   YCbCrA4114To   four components 2x2, 1x1, 1x1, 2x2 in the separate layout (16x16);
//   2x        every pixel as a 2x2 square;  Tab  the table form of the colour equations.
// vec_ members are the vector twins: the same bytes as their plain members for every input
// (the kernel tests hold them to that), at a 16-byte-aligned destination address and row bytes.
// Only those that are exact are twins; every other member runs plain.
#pragma once

#include "codecs/jpeg/jpeg_convert.h"

#define JPEG_CONVERTER(name) \
    void name(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes, const ConversionTables* t)

// 16-bit big-endian 555.
JPEG_CONVERTER(yto16BERGBOne);
JPEG_CONVERTER(yuvto16BERGBOne);
JPEG_CONVERTER(yuvto16BERGBTabOne);
JPEG_CONVERTER(yuvto16BERGBOne2x);
JPEG_CONVERTER(yuvto16BERGB2111Tab);
JPEG_CONVERTER(yuvto16BERGB2111Tab2x);
JPEG_CONVERTER(yuvto16BERGB);
JPEG_CONVERTER(yuvto16BERGBTab);
JPEG_CONVERTER(yuvto16BERGB2x);
JPEG_CONVERTER(yuvto16BERGBTab2x);
// 32-bit A R G B, and the A B G R, B G R A and R G B A orders of the same shapes.
JPEG_CONVERTER(yto32ARGBOne);
JPEG_CONVERTER(yuvto32ARGBOne);
JPEG_CONVERTER(yuvto32ARGB2111);
JPEG_CONVERTER(yuvto32ARGB);
JPEG_CONVERTER(yuvto32ARGBTab);
JPEG_CONVERTER(yto32ABGROne);
JPEG_CONVERTER(yuvto32ABGROne);
JPEG_CONVERTER(yuvto32ABGR2111);
JPEG_CONVERTER(yuvto32ABGR);
JPEG_CONVERTER(yuvto32ABGRTab);
JPEG_CONVERTER(yto32BGRAOne);
JPEG_CONVERTER(yuvto32BGRAOne);
JPEG_CONVERTER(yuvto32BGRA2111);
JPEG_CONVERTER(yuvto32BGRA);
JPEG_CONVERTER(yuvto32BGRATab);
JPEG_CONVERTER(yto32RGBAOne);
JPEG_CONVERTER(yuvto32RGBAOne);
JPEG_CONVERTER(yuvto32RGBA2111);
JPEG_CONVERTER(yuvto32RGBA);
JPEG_CONVERTER(yuvto32RGBATab);
// Inverted grey, one byte per pixel: luma only.
JPEG_CONVERTER(ytogreyOnePin);
// '2vuy' (Cb Y0 Cr Y1), 'yuvs' (Y0 Cb Y1 Cr), 'yuvu' ('yuvs' with signed chroma).
JPEG_CONVERTER(yto2vuyOne);
JPEG_CONVERTER(ytoYUV422UOne);
JPEG_CONVERTER(ytoYUV422SOne);
JPEG_CONVERTER(yuvto2vuyOne);
JPEG_CONVERTER(yuvtoYUV422UOne);
JPEG_CONVERTER(yuvtoYUV422SOne);
JPEG_CONVERTER(yuv422to2vuy);
JPEG_CONVERTER(yuv422toYUV422U);
JPEG_CONVERTER(yuv422toYUV422S);
JPEG_CONVERTER(yuv411to2vuy);
JPEG_CONVERTER(yuv411toYUV422U);
JPEG_CONVERTER(yuv411toYUV422S);
// 'r408' (A Y Cb Cr, Y black at 0) and 'v408' (Cb Y Cr A, A 235).
JPEG_CONVERTER(ytoR408One);
JPEG_CONVERTER(ytoV408One);
JPEG_CONVERTER(yuvtoR408One);
JPEG_CONVERTER(yuvtoV408One);
JPEG_CONVERTER(yuv422toR408);
JPEG_CONVERTER(yuv422toV408);
JPEG_CONVERTER(yuv411toR408);
JPEG_CONVERTER(yuv411toV408);
// 'AYCC', alpha, 'cmyk', grey with alpha, RGB.
JPEG_CONVERTER(YCbCr411To32AYCbCrTabB);
JPEG_CONVERTER(YCbCrA4114To32AYCbCrTabB);
JPEG_CONVERTER(YCbCrATo32AYCbCrTabB);
JPEG_CONVERTER(YCbCrA4114To32ARGBTabAB);
JPEG_CONVERTER(YCbCrKto32CMYK);
JPEG_CONVERTER(CMYKto32CMYK);
JPEG_CONVERTER(GrayATo32ARGBTabB);
JPEG_CONVERTER(RGBTo32ARGBTabB);

// Vector twins.
JPEG_CONVERTER(vec_yto16BERGBOne);
JPEG_CONVERTER(vec_yto32ARGBOne);
JPEG_CONVERTER(vec_yuvto32ARGBOne);
JPEG_CONVERTER(vec_yuvto32ARGB2111);
JPEG_CONVERTER(vec_yuvto32ARGB);
JPEG_CONVERTER(vec_yuvto32ARGBTab);
JPEG_CONVERTER(vec_yto32ABGROne);
JPEG_CONVERTER(vec_yuvto32ABGROne);
JPEG_CONVERTER(vec_yuvto32ABGR2111);
JPEG_CONVERTER(vec_yuvto32ABGR);
JPEG_CONVERTER(vec_yuvto32ABGRTab);
JPEG_CONVERTER(vec_yto32BGRAOne);
JPEG_CONVERTER(vec_yuvto32BGRAOne);
JPEG_CONVERTER(vec_yuvto32BGRA2111);
JPEG_CONVERTER(vec_yuvto32BGRA);
JPEG_CONVERTER(vec_yuvto32BGRATab);
JPEG_CONVERTER(vec_yto32RGBAOne);
JPEG_CONVERTER(vec_yuvto32RGBAOne);
JPEG_CONVERTER(vec_yuvto32RGBA2111);
JPEG_CONVERTER(vec_yuvto32RGBA);
JPEG_CONVERTER(vec_yuvto32RGBATab);
JPEG_CONVERTER(vec_yto2vuyOne);
JPEG_CONVERTER(vec_ytoYUV422UOne);
JPEG_CONVERTER(vec_ytoYUV422SOne);
JPEG_CONVERTER(vec_yuvto2vuyOne);
JPEG_CONVERTER(vec_yuvtoYUV422UOne);
JPEG_CONVERTER(vec_yuvtoYUV422SOne);
JPEG_CONVERTER(vec_yuv422to2vuy);
JPEG_CONVERTER(vec_yuv422toYUV422U);
JPEG_CONVERTER(vec_yuv422toYUV422S);
JPEG_CONVERTER(vec_yuv411to2vuy);
JPEG_CONVERTER(vec_yuv411toYUV422U);
JPEG_CONVERTER(vec_yuv411toYUV422S);

#undef JPEG_CONVERTER

// The named constants of the vector YUV members: eight equal 16-bit lanes each.
// y' = ((Y + y_bias) * y_scale) >> 15 and c' = ((C + c_bias) * c_scale) >> 15, saturated.
extern const SInt16 Two_vuy_y_scale[8], Two_vuy_y_bias[8], Two_vuy_c_scale[8], Two_vuy_c_bias[8];
extern const SInt16 yuvs_y_scale[8], yuvs_y_bias[8], yuvs_c_scale[8], yuvs_c_bias[8];
extern const SInt16 yuvu_y_scale[8], yuvu_y_bias[8], yuvu_c_scale[8], yuvu_c_bias[8];
extern const SInt16 r408_y_scale[8], r408_y_bias[8], r408_c_scale[8], r408_c_bias[8];
extern const SInt16 v408_y_scale[8], v408_y_bias[8], v408_c_scale[8], v408_c_bias[8];
