// Transfer modes and colour conversion of the path renderer.
//
// A path may be painted through a transfer mode: the paint colour (the source) and the pixel already
// there (the device colour) are converted into the transfer's colour space, passed through matrices,
// tested against ranges, combined component by component, clamped and converted back. A VectorStream
// carries the mode as the 320-byte big-endian form of a TransferModeRecord ('xfer'), read into the
// native record by ReadTransferModeRecord and prepared once by GetTransferInformation.
//
// Components are unsigned 16-bit (0xFFFF = 1.0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

// --- Colour spaces -------------------------------------------------------------------------------------

enum : uint32_t {
    kVYPathSpaceFourComponent = 0,  // four components of the RGB family
    kVYPathSpaceRGB = 1,
    kVYPathSpaceCMYK = 2,
    kVYPathSpaceHSV = 3,
    kVYPathSpaceHLS = 4,
    kVYPathSpaceYxy = 5,
    kVYPathSpaceXYZ = 6,
    kVYPathSpaceLuv = 7,
    kVYPathSpaceLab = 8,
    kVYPathSpaceYIQ = 9,
    kVYPathSpaceGray = 10,
    kVYPathSpaceIndexed = 11,  // one component: a 1-based entry of the colour's set
    kVYPathSpaceCount = 12,

    kVYPathSpaceAlphaFlag = 0x80,          // an alpha component after the others
    kVYPathSpacePackingMask = 0xF00,       // bits per packed field (0 meaning 16); 0 for unpacked
    kVYPathSpaceAlphaFirstFlag = 0x1000,   // packed alpha above the colour fields (else the lowest)

    kVYPathSpaceRGBA = kVYPathSpaceRGB | kVYPathSpaceAlphaFlag,    // 0x81
    kVYPathSpaceGrayA = kVYPathSpaceGray | kVYPathSpaceAlphaFlag,  // 0x8A
    kVYPathSpaceRGB16 = 0x501,   // 16-bit pixel, red, green, blue in bits 14-10, 9-5, 4-0
    kVYPathSpaceRGB32 = 0x801,   // 32-bit pixel 0x00RRGGBB
    kVYPathSpaceARGB32 = 0x1881, // 32-bit pixel 0xAARRGGBB
};

// The component count of each base space (the alpha component not counted).
extern const uint8_t kVYPathSpaceComponentCounts[kVYPathSpaceCount];

// A colour: its space, the colour set of an indexed colour, and four components in component order. A
// packed colour holds its pixel in the first 32 bits of the components (components[0] the high half):
// a pixel of 16 bits or fewer is components[0] alone.
struct PathColor {
    uint32_t space;
    Handle colorSet;  // for the indexed space
    uint16_t components[4];
};

inline uint32_t PathColorPixel(const PathColor& c) {
    return (static_cast<uint32_t>(c.components[0]) << 16) | c.components[1];
}
inline void SetPathColorPixel(PathColor* c, uint32_t pixel) {
    c->components[0] = static_cast<uint16_t>(pixel >> 16);
    c->components[1] = static_cast<uint16_t>(pixel);
    c->components[2] = 0;
    c->components[3] = 0;
}

// Converts the colour in place into `targetSpace` (with `targetSet` recorded for an indexed target)
// and returns it; null, leaving it unchanged, when an indexed colour's index lies outside its set, the
// set is missing or its entry count does not fit its handle.
//
// The conversions: packed formats unpacked field by field (fields widened by repeating their bits); HSV
// and HLS through RGB; gray as red = green = blue, RGB to gray with the weights 5/16, 9/16, 2/16; CMYK
// with black as 0xFFFF less the largest of red, green and blue; XYZ, Yxy, L*u*v* and L*a*b* by their CIE
// definitions with the D50 white point (L* as L*/100, a* and b* (and u*, v*) as 0x8000 + 256 per unit,
// clamped); RGB and XYZ through sRGB (its curve and its primaries adapted to D50 by the Bradford
// transform, as the ICC's sRGB profile); YIQ by the NTSC matrix on components gamma-encoded with 2.2,
// I and Q offset by 0x8000 and clamped. Converting into the indexed space keeps the components.
PathColor* ConvertColor(PathColor* color, uint32_t targetSpace, Handle targetSet);

void hsv_to_rgb(const uint16_t hsv[3], uint16_t rgb[3]);
void rgb_to_hsv(const uint16_t rgb[3], uint16_t hsv[3]);

// --- Transfer mode record ------------------------------------------------------------------------------

inline constexpr size_t kVYTransferModeRecordBytes = 320;

struct TransferComponentRecord {
    uint8_t mode;   // 0 to 17
    uint8_t flags;  // kVYTransferComponentWrap, kVYTransferComponentSwap
    uint16_t sourceMin, sourceMax;
    uint16_t deviceMin, deviceMax;
    uint16_t clampMin, clampMax;
    uint16_t operand;
};

enum : uint8_t {
    kVYTransferComponentWrap = 1,  // results wrapped to 16 bits before the clamp
    kVYTransferComponentSwap = 2,  // source and device exchange roles
};

enum : uint32_t {
    kVYTransferInvertSourceRange = 1,
    kVYTransferInvertDeviceRange = 2,
    kVYTransferFirstComponentOnly = 4,  // preparation examines only the first component
};

// Prepared flags (GetTransferInformation).
enum : uint32_t {
    kVYTransferPreparedGeneral = 1,       // the general combination (kind 3)
    kVYTransferPreparedSourceMatrix = 2,
    kVYTransferPreparedDeviceMatrix = 4,
    kVYTransferPreparedResultMatrix = 8,
    kVYTransferPreparedPlainSource = 0x10,  // every examined component takes the source whole
    kVYTransferPreparedUsed = 0x20,         // the record changes the paint: drawing goes through it
};

enum : uint8_t {
    kVYTransferKindCopy = 1,     // the source, converted into the device's space
    kVYTransferKindGeneral = 3,  // converted, matrices, ranges, component modes, clamps
    kVYTransferKindXor = 10,     // device pixel XOR source pixel
};

struct TransferModeRecord {
    uint32_t space;
    uint32_t storedColorSet;  // the stored 32-bit word where the record kept its set: never followed
    uint32_t profile;         // non-zero: the record always changes the paint
    Fixed sourceMatrix[5][4];  // rows 1-4 weight the components, row 5 adds; column i gives component i
    Fixed deviceMatrix[5][4];
    Fixed resultMatrix[5][4];
    uint32_t flags;
    TransferComponentRecord components[4];
    // Given by the record's owner, never read from a stream: the set of an indexed transfer space.
    Handle colorSet;
    // Written by GetTransferInformation.
    uint32_t preparedFlags;
    uint8_t combiningKind;
};

// Reads the stored form (kVYTransferModeRecordBytes big-endian bytes). kErrParam for fewer bytes.
VYStatus ReadTransferModeRecord(const uint8_t* bytes, size_t size, TransferModeRecord* record);
// Writes the stored form.
void WriteTransferModeRecord(const TransferModeRecord& record, uint8_t bytes[kVYTransferModeRecordBytes]);

// Prepares the record: its combining kind and prepared flags, stored in it and returned.
void GetTransferInformation(TransferModeRecord* record, uint8_t* combiningKind, uint32_t* preparedFlags);

// Combines the source colour with the device colour (changed in place).
void DoMode(const PathColor* source, PathColor* device, const TransferModeRecord* record, uint8_t combiningKind,
            uint32_t preparedFlags);

// The last 16 combinations of one drawing, used round-robin.
struct TransferCache {
    uint32_t source[16];
    uint32_t destination[16];
    uint32_t result[16];
    uint8_t valid[16];
    int32_t next;
};

inline void ClearTransferCache(TransferCache* cache) {
    for (uint8_t& v : cache->valid) v = 0;
    cache->next = 0;
}

// One destination word combined with one source word: for 16-bit pixels the two halves each as a 5-5-5
// colour, for 32-bit pixels the word as 0x00RRGGBB; other pixel sizes, or no record, give the source.
uint32_t CalculateTransferModeWord(uint32_t destination, uint32_t source, const TransferModeRecord* record,
                                   int32_t pixelSize, TransferCache* cache);
