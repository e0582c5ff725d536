// Property lists as XML text: dictionaries (string keys), arrays, strings, numbers, Booleans and
// data in the standard XML property-list form (<plist version="1.0"> holding one <dict>, <array>,
// <string>, <integer>, <real>, <true/>, <false/> or <data> of base64), written and read back, and
// the deep mutable copy their users edit.
//
// The reader is bounded: at most kBKPropertyListMaxXMLBytes of text, kBKPropertyListMaxDepth
// nested containers and kBKPropertyListMaxObjects objects; entity declarations are refused (no
// entity expansion), and anything that is not a property list of these kinds gives kErrParam.
#pragma once

#include <cstddef>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdata.h"
#include "host/core/status.h"

inline constexpr size_t kBKPropertyListMaxXMLBytes = 16u << 20;
inline constexpr size_t kBKPropertyListMaxDepth = 64;
inline constexpr size_t kBKPropertyListMaxObjects = 1u << 20;

// The XML text (UTF-8, ending in a line feed) of a property list, as new data the caller releases.
// kErrParam for a null list, an object of another kind, a dictionary key that is not a string, a
// string that XML cannot carry (control characters other than tab and line ends), or nesting
// deeper than kBKPropertyListMaxDepth.
VYStatus BKPropertyListCreateXMLData(BKTypeRef propertyList, BKDataRef* outData);

// The property list the XML text holds, the caller releasing it. Dictionaries and arrays come back
// mutable; integers as 64-bit numbers, reals as 64-bit floats. kErrParam for anything else, the
// limits above included; kErrMemFull when memory runs out.
VYStatus BKPropertyListCreateFromXMLData(const UInt8* bytes, size_t length, BKTypeRef* outPropertyList);

// A copy whose dictionaries and arrays are new and mutable at every depth (strings, numbers,
// Booleans and data are shared, retained); null for null or an object of another kind.
BKTypeRef BKPropertyListCreateDeepMutableCopy(BKTypeRef propertyList);
