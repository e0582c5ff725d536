// MPEG-4 metadata conversion: the descriptive items of the exported movie (copyright, author,
// comment, name, artist, album, artwork, tempo, encoder) carried into the movie being written,
// in the storage its brand expects: user data for the plain MPEG-4 brands, the 'zkst' item
// list for the 'M4V ' family and 'M4A '. Text is re-encoded between the storages' conventions.
#pragma once

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

struct MP4AnnotationKey {
    OSType key;
    OSType keyFormat;  // 'comn' or 'zkkf'
};

inline constexpr UInt32 kMP4AnnotationStorageUserData = 0;
inline constexpr UInt32 kMP4AnnotationStorageZKST = 1;

struct MP4AnnotationConversionInfo {
    UInt32 keyCount;
    UInt32 storageMode;  // kMP4AnnotationStorage...
    const MP4AnnotationKey* keys;
};

// One row per brand mode, in gMP4MediaBrandIndexToModeTable's order (kMP4MediaBrandModeCount).
extern const MP4AnnotationConversionInfo gMP4AnnotationConversionInfoList[];

// The row at the 1-based brand position among `count` rows; the first row for a position of 0 or
// past the count. The count is taken no further than the list's own rows. Null without rows.
const MP4AnnotationConversionInfo* SpitMP4_FindAnnotationConversionInfo(const MP4AnnotationConversionInfo* rows,
                                                                        SInt32 count, SInt32 brandPosition);

// The free space reserved in the 'zkst' box once an item went there.
inline constexpr UInt32 kMP4AnnotationZKSTFreeSpace = 2048;

// Copies the row's items of `source` (in any storage) into `dest` in the row's storage: the value,
// its type (text re-encoded: UTF-8 into 'zkst', the language's classic encoding into user data),
// its locale ("und" when it has none). Items that cannot be read, re-encoded or given their locale
// are skipped, as is an item the destination already holds with that key and value. kErrParam
// without a row; kErrNone otherwise (no metadata, the same movie, an unknown storage: nothing).
VYStatus SpitMP4_ConvertMovieMetaData(const MP4AnnotationConversionInfo* row, Movie source, Movie dest);
