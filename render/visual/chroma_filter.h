// The '2vuy' chroma filter: packed 4:2:2 Y'CbCr (groups Cb Y0 Cr Y1) to 32-bit ARGB with bilinear chroma:
// the second pixel of a group takes the mean of its group's chroma and the next group's, and an odd row
// with a row below rebuilds its chroma from the rows above and below. One plain routine and two SSE2
// routines (the second issues no prefetch hints) compute the same conversion; the SSE2 ones round their
// chroma means half up, (a + b + 1) >> 1, where the plain one rounds down. One of them is chosen once per
// process.
#pragma once

#include <cstddef>
#include <cstdint>

// The conversion's coefficients, scaled by 32768: luma gain, Cb->green, Cr->green, Cb->blue, Cr->red.
struct ChromaFilterCoefficients {
    int32_t lumaGain;
    int32_t cbToGreen;
    int32_t crToGreen;
    int32_t cbToBlue;
    int32_t crToRed;
};
inline constexpr ChromaFilterCoefficients kChromaFilterBT601{38155, -12836, -26638, 66101, 52299};
inline constexpr ChromaFilterCoefficients kChromaFilterBT709{38155, -6987, -17461, 69219, 58745};

// Width and height in pixels; the source holds height rows of width / 2 groups, the destination height
// rows of width pixels (an odd width leaves the last column unwritten). Frames narrower than 2 pixels are
// left alone: there is no group to convert.
using ChromaFilterRoutine = void (*)(size_t width, size_t height, const uint8_t* src, size_t srcRowBytes,
                                     uint8_t* dst, size_t dstRowBytes, const ChromaFilterCoefficients& k);

void chroma_filter_2vuyframe_bilinear_rgb_scalar(size_t width, size_t height, const uint8_t* src,
                                                 size_t srcRowBytes, uint8_t* dst, size_t dstRowBytes,
                                                 const ChromaFilterCoefficients& k);
// Null where the processor has no SSE2.
extern const ChromaFilterRoutine kChromaFilterVector;  // with prefetch hints
extern const ChromaFilterRoutine kChromaFilterVectorNoPrefetch;

// The routine of this process: chosen at the first call and kept. scalarRequested (the first caller's
// "VYscalarChromaFilter" debug key) picks the plain routine; otherwise a vector unit ("hw.vectorunit")
// picks the vector routine, the second one when "hw.cpusubtype" is 100; the plain one without a vector
// unit or when the query fails.
ChromaFilterRoutine ChromaFilterRoutineForProcess(bool scalarRequested);
