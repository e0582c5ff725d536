// The convolve filters of one source, one component chosen by its subtype: emboss ('embs'), edges
// ('edge'), a general kernel given cell by cell ('genk'), sharpen ('shrp') and, for every other subtype,
// blur. Emboss, edges and the general kernel run a square kernel of up to 15 x 15 16.16 weights; blur
// and sharpen build a symmetric kernel from a table of smoothing kernels, sized so that the contrast at a
// feature scale changes by a number of decibels, and run it as two separable passes through packed
// tables (sharpen then adds a multiple of the source less its blur). 16- and 32-bit destinations.
#pragma once

#include <cstdint>

#include "effects/framework/source_frame.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kEmbossEffectType = FourCC("embs");
inline constexpr OSType kEdgeEffectType = FourCC("edge");
inline constexpr OSType kGeneralKernelEffectType = FourCC("genk");
inline constexpr OSType kSharpenEffectType = FourCC("shrp");
inline constexpr OSType kBlurEffectType = FourCC("blur");
inline constexpr UInt32 kConvolveEffectVersion = 0x00030013;
inline constexpr SInt16 kConvolveCodecInfoID = -19088;
inline constexpr int32_t kVYConvolveMaxKernel = 15;
inline constexpr double kVYDefaultFeatureScale = 10.0;

extern const ComponentRegistration kEmbossEffectRegistration;
extern const ComponentRegistration kEdgeEffectRegistration;
extern const ComponentRegistration kGeneralKernelEffectRegistration;
extern const ComponentRegistration kSharpenEffectRegistration;
extern const ComponentRegistration kBlurEffectRegistration;
VYStatus ConvolveComponentDispatch(ComponentParameters* params, void* storage);

// A one-dimensional symmetric kernel: c[0] the centre, c[j] the samples j before and after it.
struct ConvolveKernel {
    float c[9];
    int32_t taps;
};
// The kernel changing the contrast at feature scale m (a variance) by d decibels: a sharpen kernel and
// its factor k (16.16) for d > 0, a mix of two smoothing kernels for d < 0, the two-tap identity when no
// kernel of the table qualifies (d = 0 among others).
ConvolveKernel CreateKernel(double d, double m, Fixed* k);

struct ConvolveSeparable {
    uint32_t tables[3][256];
    int32_t biasSum;
    int32_t groups;
    int32_t width, height, rowBytes, bytes;
    uint8_t* pixels;    // the vertical pass's result
    uint32_t* line;     // max(height, width) + 2 (3 groups - 1) words
};

struct ConvolveGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    SourceFrame frame;
    ComponentInstance conversionTarget;
    int16_t pixelSize;
    Fixed weights[kVYConvolveMaxKernel][kVYConvolveMaxKernel];
    int32_t rows, columns;
    int32_t luminance;
    Fixed bias;
    ConvolveSeparable* separable;
    Fixed sharpenFactor;
    uint8_t sharpenMode;
    uint8_t* rowBuffer;
};

// The packed tables of a kernel (groups of three taps, the centre halved); false when out of memory.
bool ConvolveBuildSeparable(const ConvolveKernel& kernel, int32_t width, int32_t height, int bytes,
                            ConvolveSeparable** out);
void ConvolveFreeSeparable(ConvolveSeparable* s);
// The two passes (blur, or sharpen by k into `row` when it is given) from source to destination.
void ConvolveSeparableDraw(ConvolveSeparable* s, int bytes, const uint8_t* source, int32_t sourceRowBytes,
                           uint8_t* destination, int32_t destinationRowBytes, Fixed sharpen, uint8_t* row);
// The general filter of an n x n kernel.
void ConvolveGeneralDraw(const Fixed (*weights)[kVYConvolveMaxKernel], int32_t n, bool luminance, Fixed bias, int bytes,
                         const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                         int32_t destinationRowBytes, int32_t width, int32_t height);
