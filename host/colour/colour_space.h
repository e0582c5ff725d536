// Colour spaces: RGB spaces described by ICC profiles, kept as the profile's bytes in a Bedrock data
// object (so they are retained, released, compared and stored as attachments like any other object).
// Two spaces are equal when their profiles are byte for byte the same. The named spaces are made once per
// process; matching between two spaces goes through Little CMS (lcms2).
//
// Every call may be made on any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkstring.h"
#include "host/core/types.h"

using ZGColorSpaceRef = BKTypeRef;

// Names of the spaces the host knows.
extern const BKStringRef kZGColorSpaceSRGB;        // "kZGColorSpaceSRGB": IEC 61966-2-1
extern const BKStringRef kZGColorSpaceITUR_709;    // "kZGColorSpaceITUR_709": BT.709 primaries and curve
extern const BKStringRef kZGColorSpaceGenericRGB;  // "kZGColorSpaceGenericRGB": gamma 1.8, D65

// A named space (one reference), or null for a name the host does not know.
ZGColorSpaceRef ZGColorSpaceCreateWithName(BKStringRef name);
// A space of an ICC profile (one reference): null unless the bytes are an RGB display or colour-space
// profile Little CMS can use both ways.
ZGColorSpaceRef ZGColorSpaceCreateWithICCProfile(BKDataRef profile);
// True for an object made by the two calls above (or an equal one).
bool ZGColorSpaceIsColorSpace(BKTypeRef object);
// The profile's bytes (one reference), or null for anything that is not a colour space.
BKDataRef ZGColorSpaceCopyICCProfile(ZGColorSpaceRef space);
// The profile's description text (one reference), or null without one.
BKStringRef ZGColorSpaceCopyProfileDescription(ZGColorSpaceRef space);
// Equal profiles; false when either is not a colour space.
bool ZGColorSpaceEqual(ZGColorSpaceRef a, ZGColorSpaceRef b);

// How a space matches into another (perceptual intent, no black-point compensation), tabulated: a cube of
// size^3 RGB entries (red varying fastest, then green, then blue), each the match of the grid point
// (r, g, b) / (size - 1), as floats in 0..1. kErrParam for something that is not a space or a size outside
// 2..64; kErrMemFull when Little CMS cannot make the transform.
VYStatus ZGColorSpaceBakeCube(ZGColorSpaceRef from, ZGColorSpaceRef to, int size, std::vector<float>* cube);
// Matches count RGB float triples in place (the exact transform, for references and tests).
VYStatus ZGColorSpaceMatchPixels(ZGColorSpaceRef from, ZGColorSpaceRef to, float* rgb, size_t count);
