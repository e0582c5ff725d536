// The visual compositor unit as its clients see it: the bundle's unit of subtype 'vcmp' (type 'vyvu'),
// the property classes and ids of the unit and of its input ports (a port is named by its input
// context; host/interfaces/visualunit_glue.h has the port calls), their value records and the transfer
// modes it draws.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/types.h"

inline constexpr OSType kVYVisualCompositorUnitSubType = FourCC("vcmp");

// Property classes and ids of the compositor (classes 'vcom', 'vunt' and 'visu') and of its ports ('vcom').
inline constexpr OSType kVisualCompositorUnitPropertyClass = FourCC("vunt");
inline constexpr OSType kVisualCompositorDrawingPropertyClass = FourCC("visu");
inline constexpr OSType kVisualCompositorPropertyClass = FourCC("vcom");
inline constexpr OSType kVisualCompositorMatteBox = FourCC("mbox");          // 'pwrt'
inline constexpr OSType kVisualCompositorClipMatte = FourCC("mclp");         // 'fwpb'
inline constexpr OSType kVisualCompositorPassThrough = FourCC("psth");       // 'bool', class 'vunt'
inline constexpr OSType kVisualCompositorBackgroundColor = FourCC("bclr");   // 'argb', class 'visu'
inline constexpr OSType kVisualCompositorMatteBoxColor = FourCC("mbxc");     // 'argb', class 'visu'
inline constexpr OSType kVisualCompositorDrawMatteBox = FourCC("mbxd");      // 'bool', class 'visu'
inline constexpr OSType kVisualCompositorUseFilters = FourCC("vuci");        // 'bool', class 'visu'
inline constexpr OSType kVisualCompositorPortTrackID = FourCC("vtid");       // 'long'
inline constexpr OSType kVisualCompositorPortMatrix = FourCC("vmtx");        // 'matr'
inline constexpr OSType kVisualCompositorPortWidth = FourCC("vwid");         // 'fixd'
inline constexpr OSType kVisualCompositorPortHeight = FourCC("vhit");        // 'fixd'
inline constexpr OSType kVisualCompositorPortLayer = FourCC("vlay");         // 'long'
inline constexpr OSType kVisualCompositorPortOpacity = FourCC("vopa");       // 'sing'
inline constexpr OSType kVisualCompositorPortMatte = FourCC("vmat");         // 'fwpb'
inline constexpr OSType kVisualCompositorPortTransferMode = FourCC("vxfr");  // 'vxfr'
inline constexpr OSType kVisualCompositorPortActivation = FourCC("vcia");    // 'vcas'

// Transfer modes the drawing tells apart; any other is drawn as premultiplied-black alpha.
inline constexpr UInt32 kVisualCompositorModeCopy = 0;
inline constexpr UInt32 kVisualCompositorModeBlend = 32;
inline constexpr UInt32 kVisualCompositorModeDither = 64;  // a flag, cleared from the effective mode
inline constexpr UInt32 kVisualCompositorModeStraightAlpha = 256;
inline constexpr UInt32 kVisualCompositorModePreMulWhiteAlpha = 257;
inline constexpr UInt32 kVisualCompositorModePreMulBlackAlpha = 258;
inline constexpr UInt32 kVisualCompositorModeStraightAlphaBlend = 260;

// The property values as the property calls carry them.
struct VisualCompositorColor {  // 'argb': 0-65535 each
    UInt16 alpha, red, green, blue;
};
#pragma pack(push, 2)
struct VisualCompositorTransferMode {  // 'vxfr', 10 bytes
    UInt32 mode;
    UInt16 red, green, blue;  // the operation colour
};
struct VisualCompositorActivation {  // 'vcas', 10 bytes
    UInt64 hostTime;
    UInt8 active;
    UInt8 pad;
};
#pragma pack(pop)
static_assert(sizeof(VisualCompositorTransferMode) == 10);
static_assert(sizeof(VisualCompositorActivation) == 10);
static_assert(sizeof(MatrixRecord) == 36);
