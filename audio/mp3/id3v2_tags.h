// ID3v2 tags (versions 2.2, 2.3 and 2.4): the tag header and footer, and the text frames read
// into movie annotations: classic user-data text items ('©nam', ...) and items of the movie's
// metadata container in the common key format ('name', ...).
//
// A tag: "ID3", major version, revision, flags, a 28-bit size in four bytes of seven bits.
// Tag size = size + 10, plus 10 for a 2.4 footer ("3DI" and the same fields at its end).
// Header size = 10, plus a 2.3 extended header (4 + its size) or a 2.4 one (its size). The
// frames follow the header; the tag's last bytes may be padding (a zero frame ID).
#pragma once

#include <cstdint>

#include "audio/mp3/mp3_import_globals.h"
#include "host/atoms/metadata.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"

inline constexpr SInt32 kID3v2HeaderSize = 10;
inline constexpr UInt8 kID3v2FlagUnsynchronisation = 0x80;
inline constexpr UInt8 kID3v2FlagCompression = 0x40;  // version 2.2
inline constexpr UInt8 kID3v2FlagExtendedHeader = 0x40;
inline constexpr UInt8 kID3v2FlagFooter = 0x10;
// The buffers a tag larger than the caller's is read with.
inline constexpr SInt32 kID3v2LargeBufferSize = 98304;
inline constexpr SInt32 kID3v2SmallBufferSize = 32768;
// A compressed frame inflates to at most this many bytes.
inline constexpr SInt32 kID3v2MaxInflatedSize = 32767;

// Reads the header in `bytes` (`length` of them). tagSize is 0 when they are no ID3v2 header,
// or when its extended header does not fit in its tag (an extended header is only read when
// its size field is within `length`).
void ScanID3v2Tag(const UInt8* bytes, SInt32 length, SInt32* tagSize, UInt8* version, UInt8* flags,
                  SInt32* headerSize, SInt32* framesSize);

// Reads the 10 bytes before *endPosition: a footer gives the size of the tag it ends (footer
// included), else 0. kErrParam for an end position below 10; read errors as they come.
VYStatus CheckTrailingID3v2Tag(DataHandler dh, const SInt64* endPosition, SInt32* tagSize);

// Reads the tag at *tagPosition through the globals' data handler, in chunks of the buffer (or
// of a temporary block when the tag does not fit in it), and adds its annotations to the movie.
// *tagSize receives the tag's size (0 when there is no tag there).
VYStatus AddID3v2MovieAnnotations(MovieImportGlobalsRecord* globals, Movie movie, Ptr buffer, SInt32 bufferSize,
                               const SInt64* tagPosition, SInt32* tagSize);

// Parses the frames of one chunk, [start, end), of a tag of that version and those flags.
// bytesConsumed receives the bytes of the complete frames taken (0 for an unsynchronised tag,
// whose chunk is undone in place); a frame larger than bufferSize counts as consumed.
VYStatus ParseID3v2Frames(UserData userData, VYMetaDataRef metaData, UInt8 version, UInt8 flags,
                       const UInt8* encodingTable, SInt32 bufferSize, UInt8* start, UInt8* end,
                       SInt32* bytesConsumed);

// One frame's data (after its header and any size prefix). The four-char frame ID of a 2.2
// frame is its three characters and '!'.
VYStatus ID3FrameToAnnotation(UserData userData, VYMetaDataRef metaData, OSType frameID, UInt8* data,
                           SInt32 size, SInt32 decompressedSize, const UInt8* encodingTable,
                           Boolean compressed, Boolean unsynchronised);

// One text frame: its encoding byte, then (per frame) the language and description, then the
// text. kErrParam for a frame that is not a text frame.
VYStatus AddID3v2TextAnnotation(UserData userData, OSType userDataType, VYMetaDataRef metaData,
                             OSType metaDataKey, OSType frameID, UInt8* text, SInt32 size,
                             const UInt8* encodingTable);

// Undoes unsynchronisation in place (each 0xFF 0x00 becomes 0xFF); returns the new length.
SInt32 ID3v2Resynchronise(UInt8* bytes, SInt32 length);

// The importer's text-encoding table ('vyet' -18206) as a 256-entry map, when the component has
// it in its expected size. *resource receives the handle to dispose of (null when none).
const UInt8* Mp3GetTextEncodingTable(ComponentInstance self, Handle* resource);
