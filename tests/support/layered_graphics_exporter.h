// A graphics exporter layered above a format exporter, as a component that extends one would be: it opens
// the format exporter of LayeredGraphicsExporter::innerSubType, makes itself that exporter's target and
// passes every selector on to it, except GetSettingsAsAtomContainer, which it answers with a container of
// its own ('vide'/'sptl' of codec type `settingsCodecType`, depth `settingsDepth`), and, when
// `overridesDimensions`, GetInputImageDimensions, which it answers with `dimensions`. It counts the calls it
// receives of each selector, so a test can tell which calls reach the layer and which stay below. With
// `failWriteAt` N (0: never), the Nth GraphicsExportWriteOutputData it receives answers `failWriteStatus`
// without writing.
#pragma once

#include <map>

#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/types.h"

inline constexpr OSType kLayeredGraphicsExporterSubType = 0x744C6179;  // 'tLay'

struct LayeredGraphicsExporter {
    static OSType innerSubType;
    static OSType settingsCodecType;
    static SInt16 settingsDepth;
    static bool overridesDimensions;
    static Rect dimensions;
    static std::map<SInt16, int> heard;  // selector -> calls received
    static int failWriteAt;
    static VYStatus failWriteStatus;

    static Component Register();
};
