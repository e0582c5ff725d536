// The SMIL movie importer ('eat ' 'SMIL', also registered as 'eat ' 'M3U '): a presentation
// read from a file or a data reference becomes tracks of the movie (smil_build.h). Playlists
// (file type 'm3u ', the MIME types "audio/x-mpegurl" and "audio/mpegurl", or the .m3u
// extension) are rewritten in memory as a presentation of one audio element per line, played
// one after the other, and imported the same way.
#pragma once

#include <string>
#include <string_view>

#include "host/components/components.h"

namespace smil {

inline constexpr UInt32 kSMILImporterVersion = 0x10010;
inline constexpr SInt16 kSMILImportMIMEResourceID = -18506;
inline constexpr SInt16 kSMILPlaylistOpeningTextID = -19183;
inline constexpr SInt16 kSMILPlaylistClosingTextID = -19182;

// The presentation a playlist's bytes make: the opening text, one element per line that is not
// empty and does not begin with "#" (lines end at a carriage return or a line feed; a zero byte
// ends the data), then the closing text. Each line stands in its src attribute with "&", "<",
// ">" and the double quote written as references, so the src the parser reads is the line.
std::string ConvertPlaylistToSMIL(std::string_view bytes, std::string_view opening, std::string_view closing);

}  // namespace smil

extern const ComponentRegistration kSMILImporterRegistration;
extern const ComponentRegistration kM3UImporterRegistration;
VYStatus SMILImportComponentDispatch(ComponentParameters* params, void* storage);
