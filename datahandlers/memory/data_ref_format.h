// Layouts of the in-memory data references and their extension atoms, and "data:" URLs.
//
// Every layout here lives in a handle and is big-endian. A field that carries an address
// (the handle of a handle reference, the pointer of a pointer reference) is pointer-sized,
// so on this machine:
//
//   Handle reference ('hndl'):  handle (kRefAddressSize) | name length n (1) | name (n) | atoms
//   Pointer reference ('ptr '): pointer (kRefAddressSize) | size, signed (4) | atoms
//
// The extension atoms are read as every handler reads them (datahandlers/util/data_ref_extensions.h).
//
// Such references name memory of this process: the handlers accept an address only when
// it is a live block of this process's memory manager, and nothing builds one from bytes
// read from a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "datahandlers/util/data_ref_extensions.h"
#include "host/components/component_kit.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/memory/memory.h"

inline constexpr size_t kRefAddressSize = sizeof(RefConType);
inline constexpr size_t kHandleRefNameOffset = kRefAddressSize;
inline constexpr size_t kPointerRefSizeOffset = kRefAddressSize;
inline constexpr size_t kPointerRefAtomsOffset = kRefAddressSize + 4;

// The handle handler registered for URLs serves "data:" URLs.
inline constexpr OSType kDataURLHandlerSubType = FourCC("url ");

RefConType LoadRefAddress(const void* p);
void StoreRefAddress(void* p, RefConType address);

// A length-prefixed string held in a payload of `payloadSize` bytes: copied into a
// Str255, clipped to what the payload holds. False (and an empty string) when the
// payload is empty or its length byte is 0.
bool CopyPayloadString(const UInt8* payload, size_t payloadSize, StringPtr out);

// "data:" URLs.
struct DataURL {
    std::string mediaType;  // "text/plain" when the header gives none
    bool isBase64 = false;
    std::string_view data;  // the undecoded text after the ','
};

// Case-insensitive "data:" prefix.
bool IsDataURL(std::string_view text);
// Splits a URL; kErrParam when it is not a "data:" URL, kErrCouldNotResolveDataRef for a
// media type longer than 255 bytes.
VYStatus ParseDataURL(std::string_view text, DataURL* url);
// Decodes the data text into `out` (replaced). Percent escapes are undone in both
// forms; base64 skips white space and trailing '=' padding, drops the bits that do not
// make a whole byte, and refuses any other character with kErrCouldNotResolveDataRef.
VYStatus DecodeDataURLText(std::string_view text, bool base64, std::string* out);
// The URL text for bytes (no terminator).
std::string EncodeDataURL(std::string_view mediaType, const UInt8* bytes, size_t size, bool base64);

// ---------------------------------------------------------------------------------

// The read rule of the in-memory handlers: copies bytes [offset, offset + size) of
// src[0, srcSize) to dest. An offset at or past the end copies nothing and a range that
// runs past the end copies up to the end; both give kErrEOF. Negative values and a null
// destination for a non-empty read give kErrParam.
VYStatus CopyDataRange(const char* src, Size srcSize, Ptr dest, SInt32 offset, SInt32 size);

// Open of the handle and pointer data handlers: a cleared record that knows its instance
// and the reference type it serves, which is its component's subtype (one record type
// serves several registrations, 'ptr ' and 'null' for instance).
template <typename Globals>
VYStatus OpenMemoryDataHandler(ComponentInstance self) {
    Globals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    ComponentDescription description{};
    GetComponentInfo(self, &description, nullptr, nullptr, nullptr);
    g->dataRefType = description.componentSubType;
    return kErrNone;
}
