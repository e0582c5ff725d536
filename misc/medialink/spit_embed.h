// The media-link exporter ('spit' 'vylk'): writes a media-link file naming a movie by URL with
// its presentation settings, which come from a settings container, from the dialog, or else
// from the movie's own user data, volume and location. No media are copied. The file is what
// the media-link importer (eat_embed.h) reads: '&', '<', '>' and '"' in a value are written as
// entity references, which the XML parser decodes.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

namespace misc {

inline constexpr UInt32 kVYMediaLinkExporterVersion = 0x00010009;
inline constexpr OSType kVYMediaLinkFileType = FourCC("vylk");
inline constexpr OSType kVYMediaLinkCreator = FourCC("ZVRP");
inline constexpr OSType kVYMediaLinkExtension = FourCC("vyl ");
inline constexpr SInt16 kVYMediaLinkDialogID = -19167;
inline constexpr SInt16 kVYMediaLinkFullScreenMenuID = -19167;
inline constexpr SInt16 kVYMediaLinkLoopMenuID = -19166;

}  // namespace misc

extern const ComponentRegistration kMediaLinkExporterRegistration;
VYStatus SpitEmbedComponentDispatch(ComponentParameters* params, void* storage);
