// Bedrock URLs (RFC 3986): a URL string, possibly relative to a base URL, and the conversions between
// file URLs and file-system paths.
//
// Safety rules of the path conversions:
//  - A path is built from the URL's segments one by one after decoding them; "." and ".." (also when
//    written with escapes, "%2E%2E") resolve as path components and never climb above "/".
//  - An escape that decodes to NUL or '/' inside a segment would change which file a name means: such
//    URLs are refused (kErrBadName), as are malformed escapes (kErrInvalidURL).
//  - Only "file" URLs on the local host ("" or "localhost") have paths (else kErrInvalidURL).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"

// Percent escapes ("%XX", two hexadecimal digits of either case): the one decoder of the host,
// the name utilities, the data handlers and the movie toolbox.
//
// The byte the escape at text[0] stands for, or -1 when the `length` bytes there do not start
// with one (no '%', fewer than three bytes, or a digit that is not hexadecimal).
int VYPercentEscapeAt(const char* text, size_t length);
// Every escape of `text` decoded into `out`. kStrict refuses a '%' that starts no escape (false,
// `out` left as it was); kKeepMalformed copies such a '%' as it stands and always succeeds.
enum class VYPercentDecoding { kStrict, kKeepMalformed };
bool VYPercentDecode(std::string_view text, VYPercentDecoding mode, std::string* out);

struct BKURL;
using BKURLRef = const BKURL*;
struct FSRef;

using BKURLPathStyle = BKIndex;
inline constexpr BKURLPathStyle kBKURLPOSIXPathStyle = 0;

BKTypeID BKURLGetTypeID();

// A URL from its text, relative to baseURL when the text has no scheme (baseURL is then retained).
// Characters that may not stand in a URL (spaces, non-ASCII, quotes ...) are escaped as UTF-8 bytes; an
// escape that is not '%' with two hexadecimal digits, or a NUL character, gives null.
BKURLRef BKURLCreateWithString(BKAllocatorRef alloc, BKStringRef urlString, BKURLRef baseURL);
// A file URL for a POSIX path; a relative path is taken relative to the current directory. isDirectory
// gives the URL a trailing '/'. Null for an empty path, a NUL in it or another path style.
BKURLRef BKURLCreateWithFileSystemPath(BKAllocatorRef alloc, BKStringRef filePath, BKURLPathStyle pathStyle,
                                       Boolean isDirectory);
BKURLRef BKURLCreateFromFileSystemRepresentation(BKAllocatorRef alloc, const UInt8* buffer, BKIndex bufLen,
                                                 Boolean isDirectory);
// The URL of an existing file or folder (folders get a trailing '/'); null when the reference names none.
BKURLRef BKURLCreateFromFSRef(BKAllocatorRef alloc, const FSRef* ref);

BKStringRef BKURLGetString(BKURLRef url);  // the text as given (escaped), relative when it was
BKURLRef BKURLGetBaseURL(BKURLRef url);
BKURLRef BKURLCopyAbsoluteURL(BKURLRef url);  // resolved against its base; the same URL, retained, if none
BKStringRef BKURLCopyScheme(BKURLRef url);    // as written; null when there is none
BKStringRef BKURLCopyHostName(BKURLRef url);  // decoded; null without an authority
BKStringRef BKURLCopyPath(BKURLRef url);      // of the absolute URL, escapes kept
// The last path segment, decoded (a trailing '/' ignored); null when it would hold NUL or '/'.
BKStringRef BKURLCopyLastPathComponent(BKURLRef url);
Boolean BKURLHasDirectoryPath(BKURLRef url);

// The URL with one more segment: the component is one name (null when it is empty or holds '/' or NUL),
// escaped as needed; isDirectory adds a trailing '/'.
BKURLRef BKURLCreateCopyAppendingPathComponent(BKAllocatorRef alloc, BKURLRef url, BKStringRef pathComponent,
                                               Boolean isDirectory);
BKURLRef BKURLCreateCopyDeletingLastPathComponent(BKAllocatorRef alloc, BKURLRef url);

// The normalised absolute POSIX path of a file URL (no trailing '/' but for "/"). kErrNone, kErrParam
// (null argument), kErrInvalidURL (not a local file URL, malformed escape) or kErrBadName (an escape
// that would put NUL or '/' in a name; a path that is not UTF-8, for the string form).
VYStatus BKURLCreateFileSystemPath(BKURLRef url, BKStringRef* outPath);
BKStringRef BKURLCopyFileSystemPath(BKURLRef url, BKURLPathStyle pathStyle);  // null on any failure
// The same path as NUL-terminated bytes; false when it fails or does not fit in maxBufLen bytes.
Boolean BKURLGetFileSystemRepresentation(BKURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         BKIndex maxBufLen);
// The reference of the existing file or folder the URL names; false when there is none.
Boolean BKURLGetFSRef(BKURLRef url, FSRef* ref);
