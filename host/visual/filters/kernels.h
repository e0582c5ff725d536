// Image kernels on the host's OpenGL: small GLSL functions, written in one source text, that compute one
// output pixel from samples of their input images and a few numbers; images made by applying them to
// textures, to pixels in memory and to each other; and the drawing of such an image through the OpenGL
// context's current model-view and projection matrices.
//
// A kernel in the source text is a GLSL function declared
//     kernel vec4 NAME(sampler a, sampler b, float x, ...) { BODY }
// whose body reads its images with sample(a, point) and its own point with destCoord(), both in the image
// coordinates of the result (pixels, origin at the bottom left, pixel centres at +0.5). The text is
// compiled once when the kernels are made; a drawing compiles one program per shape of image chain and
// keeps it for the process.
//
// Images are counted (one reference from each Create and Apply call). A kernel image is defined only
// inside its definition rectangle and is transparent black outside. Images may be made on any thread; a
// drawing needs the OpenGL context of the filter context current or free.
#pragma once

#include <cstddef>

#include "host/bedrock/bkdictionary.h"
#include "host/core/types.h"
#include "host/gl/gl_context.h"
#include "host/visual/filters/image_filters.h"

struct PMKernel;
using PMKernelRef = PMKernel*;
struct PMKernelImage;
using PMKernelImageRef = PMKernelImage*;

// Up to capacity kernels of the source in their order (one reference each); *count receives the number
// found. kErrParam for a missing argument or a text without kernels; -4960 when the text does not
// compile (the compiler's log goes to the system log).
VYStatus PMKernelsCreateWithString(const char* source, PMKernelRef* kernels, size_t capacity, size_t* count);
PMKernelRef PMKernelRetain(PMKernelRef kernel);  // null passes
void PMKernelRelease(PMKernelRef kernel);        // null passes
const char* PMKernelGetName(PMKernelRef kernel);
// The number of parameters, and whether parameter i is an image (else a number).
size_t PMKernelGetParameterCount(PMKernelRef kernel);
bool PMKernelParameterIsImage(PMKernelRef kernel, size_t index);

// An image of a texture of width x height pixels (rectangle textures in pixels, 2-D ones in 0..1);
// flipped: the texture holds the picture's top row first. Options as PMImageCreateWithTexture's: its
// colour space and the BT.601 fix-up. Null for a missing name or an empty size.
PMKernelImageRef PMKernelImageCreateWithTexture(GLuint name, GLenum target, double width, double height,
                                                bool flipped, BKDictionaryRef options);
// An image of 8-bit ARGB pixels (rows of rowBytes, the top row first), copied into a texture of the host
// share group; its pixels are read as they are (nearest, no filtering). Null for bad arguments or without
// OpenGL.
PMKernelImageRef PMKernelImageCreateWithARGB8(const void* pixels, size_t rowBytes, size_t width,
                                              size_t height);
PMKernelImageRef PMKernelImageRetain(PMKernelImageRef image);  // null passes
void PMKernelImageRelease(PMKernelImageRef image);             // null passes
// Where the image is defined: its pixels for a texture or bytes, the definition for a kernel, unbounded
// after a clamping transform.
PMRect PMKernelImageGetExtent(PMKernelImageRef image);
// The image's colour space from its texture's options (not retained), or null.
BKTypeRef PMKernelImageGetColorSpace(PMKernelImageRef image);

// One argument of a kernel: an image, or a number.
struct PMKernelArgument {
    PMKernelImageRef image;  // null for a number
    double number;
};

// The kernel applied to its arguments (one per parameter, of the parameter's kind), defined inside the
// definition. Null for a mismatch or an empty definition.
PMKernelImageRef PMKernelApply(PMKernelRef kernel, PMRect definition, const PMKernelArgument* arguments,
                               size_t count);
// The one-input kernels' form: the image as the first argument, the numbers after it, defined where the
// image is.
PMKernelImageRef applySimpleKernel(PMKernelRef kernel, PMKernelImageRef image, const double* numbers,
                                   size_t count);
// The image moved by the transform, its edge pixels extended without end (the clamp filter's result).
PMKernelImageRef PMKernelImageCreateByClampedTransform(PMKernelImageRef image,
                                                       const XJAffineTransform& transform);
// The image scaled by (sx, sy) about the origin, transparent outside (for mattes of another size).
PMKernelImageRef PMKernelImageCreateByScaling(PMKernelImageRef image, double sx, double sy);

// Draws the part `from` of the image onto the rectangle `to` of the OpenGL context's current model-view
// and projection (the corners of from land on the corners of to), into the context's drawable, with the
// blending state as the caller set it. A colour-matched filter context matches an image with a colour
// space into its output space first. kErrParam for a missing argument or an empty rectangle; -4960 when
// the program cannot be made; kErrMemFull when OpenGL fails.
VYStatus PMContextDrawKernelImage(PMContextRef context, PMKernelImageRef image, PMRect to, PMRect from);
