// The component type, atom types and records of video output components ('vout'); the selectors and
// wrappers are in videooutput_glue.h.
//
// The display mode list (VYVideoOutputGetDisplayModeList) is an atom container with one 'pwmi' atom per
// mode, its atom ID the mode number, holding 'dimn' (ID 1: width and height, two 32-bit values), 'pixl'
// (ID 1: the 32-bit pixel format), optionally 'resl' (ID 1: horizontal and vertical resolution, 16.16) and
// 'gama' (ID 1: gamma level, 16.16), and one 'deco' container per decompressor the mode offers (by index),
// each with a 'cmpt' atom (ID 1: the 32-bit component). Values are big-endian. The saved state is an atom
// container with a 'dsmd' atom (ID 1) holding the 32-bit display mode.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"

inline constexpr OSType kVideoOutputComponentType = FourCC("vout");
inline constexpr OSType kVideoOutputBaseSubType = FourCC("base");

inline constexpr OSType kVideoOutputModeAtom = FourCC("pwmi");
inline constexpr OSType kVideoOutputDimensionsAtom = FourCC("dimn");
inline constexpr OSType kVideoOutputPixelFormatAtom = FourCC("pixl");
inline constexpr OSType kVideoOutputResolutionAtom = FourCC("resl");
inline constexpr OSType kVideoOutputGammaAtom = FourCC("gama");
inline constexpr OSType kVideoOutputDecompressorAtom = FourCC("deco");
inline constexpr OSType kVideoOutputComponentAtom = FourCC("cmpt");
inline constexpr OSType kVideoOutputSavedModeAtom = FourCC("dsmd");

// The graphics device flag a video output sets on the device of the world it makes.
inline constexpr int32_t kVideoOutputDeviceFlag = 0x2000;

// Dialog filter of the custom configuration call (the dialog layer defines its records).
struct EventRecord;
struct VYDialogRecord;
using VideoOutputFilterProcPtr = Boolean (*)(VYDialogRecord* dialog, EventRecord* event, int16_t* itemHit);

// Sets the echo port in three calls: the base's preparation (0x14), the device's own (0x10), then the
// base's completion with the device's answer (0x15), whose status is returned.
VYStatus VYVideoOutputSetEchoPort(ComponentInstance vo, CGrafPtr echoPort);
