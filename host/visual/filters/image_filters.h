// Image filters on the host's OpenGL: images made from textures, filters found by name whose keyed inputs
// make an "outputImage", and filter contexts that draw an image into the drawable of an OpenGL context.
// Nothing is computed until an image is drawn: a drawing runs the image's whole chain of filters in one
// pass of a GLSL program (made once per shape of chain and kept by the filter context), in floating point,
// and rounds only when it writes the drawable.
//
// Colour: a plain context (or one whose working and output spaces are the null marker) draws the pixels
// as they are. A colour-matched context takes an image that has a colour space from that space into its
// working space before the first filter that changes colour and from the working space into its output
// space after the last (straight from the image's space into the output space when no filter changes
// colour): each match is a cube of colour-space matches (host/colour) sampled between its points. The
// parametric option asks for a finer cube (64 points) instead of the given size.
//
// The filters:
//   "PMColorControls"  "inputSaturation" (1): mixes each pixel with its BT.709 luma (0.2126, 0.7152,
//                      0.0722) by that factor; then "inputBrightness" (0) is added; then "inputContrast"
//                      (1) scales about 0.5.
//   "PMHueAdjust"      "inputAngle" (0): rotates the colour about the grey axis by that many radians.
//   "PMGammaAdjust"    "inputPower" (1): raises each component (negative ones taken as 0) to the power.
//   "PMAffineClamp"    "inputTransform" (identity): the image moved by the transform, its edge pixels
//                      extended without end.
// Each takes "inputImage"; its "outputImage" is null until that is set.
//
// Objects are counted (one reference from Create and Copy calls). Filters and images may be made on any
// thread; a context draws on the thread that calls it, with its OpenGL context made current for the call.
#pragma once

#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/core/types.h"
#include "host/gl/gl_context.h"

struct PMContext;
using PMContextRef = PMContext*;
struct PMImage;
using PMImageRef = PMImage*;
struct PMFilter;
using PMFilterRef = PMFilter*;

// A 2-D affine transform: (x, y) -> (a x + c y + tx, b x + d y + ty).
struct XJAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

struct PMRect {
    double x, y, width, height;
};

// The marker for "no colour management" (one object for the process, never freed).
BKTypeRef PMNullColorSpace();
// True for the marker (or an equal string "XJNull").
bool PMIsNullColorSpace(BKTypeRef space);

// ---- Contexts ----

// Options: the working and output spaces (colour spaces or the null marker; both absent or both the
// marker: a plain context), a boolean for parametric matching, the cube's number of points a side (an
// integer 2..64, 32 when absent) and a boolean for the software renderer (this host has no other).
extern const BKStringRef kPMContextWorkingColorSpace;
extern const BKStringRef kPMContextOutputColorSpace;
extern const BKStringRef kPMContextParametricColorMatching;
extern const BKStringRef kPMContextColorCubeSize;
extern const BKStringRef kPMContextUseSoftwareRenderer;

// A context drawing with the OpenGL context (kept, not retained: it must outlive the filter context).
// kErrParam without one or out, or for a working or output space that is neither a space nor the marker.
VYStatus PMContextCreate(ZGLContextObj glContext, BKDictionaryRef options, PMContextRef* out);
PMContextRef PMContextRetain(PMContextRef context);  // null passes
void PMContextRelease(PMContextRef context);         // null passes
bool PMContextIsColorMatched(PMContextRef context);
// Draws the part `from` of the image (its coordinates, origin at the bottom left) with its bottom-left
// corner at (x, y) of the context's current viewport, into the OpenGL context's drawable. kErrParam for
// a missing argument or an empty rectangle; kErrMemFull when OpenGL fails.
VYStatus PMContextDrawImage(PMContextRef context, PMImageRef image, double x, double y, PMRect from);
// When a whole-pixel drawing of the image (the whole texture at a whole-pixel point) changes colour by one
// affine step alone (colour controls and hue; no gamma, colour matching or 601 fix-up; clamps without a
// transform), that step as the drawing uses it (color_step.h) into step, and true; otherwise false.
// VYApplyColorStep over the texture's pixels then gives the drawing's pixels.
bool PMContextGetAffineColorStep(PMContextRef context, PMImageRef image, float step[12]);

// ---- Images ----

// Image options: its colour space (a colour space, or the null marker: none), and a boolean asking that
// the pixels be taken as converted from YCbCr through the BT.601 matrix whatever their format says, and
// put right as BT.709 ones. The automatic video filters (a dictionary) are kept and not read.
extern const BKStringRef kPMImageColorSpace;
extern const BKStringRef kPMImageIgnorePixelFormatFor601Fixup;
extern const BKStringRef kPMImageAutomaticVideoFilters;
extern const BKStringRef kPMImageVideoGeometryCorrection;  // a key of the automatic video filters

// An image of a texture of width x height pixels (rectangle textures in pixels, 2-D ones in 0..1);
// flipped: the texture holds the picture's top row first. Null for a missing name or an empty size.
PMImageRef PMImageCreateWithTexture(GLuint name, GLenum target, double width, double height, bool flipped,
                                    BKDictionaryRef options);
PMImageRef PMImageRetain(PMImageRef image);  // null passes
void PMImageRelease(PMImageRef image);       // null passes
PMRect PMImageGetExtent(PMImageRef image);   // the texture's rectangle; unbounded after a clamp

// ---- Filters ----

// A filter with its default values, or null for a name the host has no filter of.
PMFilterRef PMFilterCreateWithName(const char* name);
PMFilterRef PMFilterRetain(PMFilterRef filter);
void PMFilterRelease(PMFilterRef filter);
// Puts back the default values (the input image stays).
void PMFilterSetDefaults(PMFilterRef filter);
// kErrParam for a key the filter does not have or a value of another kind.
VYStatus PMFilterSetNumber(PMFilterRef filter, const char* key, double value);
VYStatus PMFilterSetImage(PMFilterRef filter, const char* key, PMImageRef image);  // retained
VYStatus PMFilterSetTransform(PMFilterRef filter, const char* key, const XJAffineTransform& transform);
VYStatus PMFilterGetNumber(PMFilterRef filter, const char* key, double* value);
// The image of the key "outputImage" (one reference); null for another key or without an input image.
PMImageRef PMFilterCopyOutputImage(PMFilterRef filter, const char* key);

// The OpenGL context a filter context draws with, and its output colour space (null for a plain context);
// neither is retained for the caller.
ZGLContextObj PMContextGetOpenGLContext(PMContextRef context);
BKTypeRef PMContextGetOutputColorSpace(PMContextRef context);
