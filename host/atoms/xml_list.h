// Host parameter lists: trees of named elements, each with a four-char data type, data,
// children in index order and named attributes, read from XML text.
//
// Every list has a root element without a name. Reading XML into an element appends the
// document's top element as that element's last child. An element read from XML that has
// child elements is of type 'list' (its text between children is dropped); one without
// children but with text is of type 'str ', its data the text followed by a NUL; one with
// neither is an empty 'list'. Attributes are of type 'str ' the same way.
//
// Element and attribute references are cursors the caller makes on a list, points at an
// element or attribute with the Find calls, and disposes. A reference keeps the list's
// storage alive, so a reference that outlives VYListDispose fails cleanly (kErrParam)
// instead of reaching freed memory. A list and its references are used by one thread at a
// time.
//
// Indexes are 1-based. Status codes: kErrParam for null or foreign references, a zero
// index or bad text; kErrAtomNotFound when no element or attribute matches;
// kErrMaxSizeToGrowTooSmall when a buffer cannot hold a name or data (nothing is copied,
// the length out tells what is needed); kErrMemFull when memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/memory/memory.h"

struct OpaqueVYList;
struct OpaqueVYListElementRef;
struct OpaqueVYListAttributeRef;
using VYListRef = OpaqueVYList*;
using VYListElementRef = OpaqueVYListElementRef*;
using VYListAttributeRef = OpaqueVYListAttributeRef*;

inline constexpr OSType kVYListTypeList = FourCC("list");    // children only
inline constexpr OSType kVYListTypeString = FourCC("str ");  // text ending in a NUL
inline constexpr OSType kVYListTypeFloat = FourCC("floa");   // a 4-byte single float

// Bounds on XML read into a list, so that hostile text cannot exhaust memory or stack.
inline constexpr uint32_t kVYListMaxXMLBytes = 16u << 20;
inline constexpr uint32_t kVYListMaxXMLDepth = 256;
inline constexpr uint32_t kVYListMaxXMLElements = 1u << 18;  // elements and attributes of one read
// Bounds on lists built by calls: elements ever made in one list (deleted ones included) and the
// depth of an element below the root, as the reader and the writer bound them.
inline constexpr uint32_t kVYListMaxElements = 1u << 22;
inline constexpr uint32_t kVYListMaxDepth = kVYListMaxXMLDepth;

// Placements of VYListReadFromXML: where the document's top element goes.
inline constexpr UInt32 kVYListPlaceLastChild = 1;      // after the element's children
inline constexpr UInt32 kVYListPlaceFirstChild = 2;     // before them
inline constexpr UInt32 kVYListPlaceReplaceChildren = 3;  // instead of them (its data stays)

// A new, empty list. outRoot, when given, receives a new element reference on its root,
// which the caller disposes.
VYStatus VYListNew(VYListRef* outList, UInt32 reserved1, UInt32 reserved2, VYListElementRef* outRoot);
void VYListDispose(VYListRef list);  // null passes

// A new reference on the list, pointing at its root.
VYStatus VYListElementRefNew(VYListRef list, VYListElementRef* outRef, UInt32 reserved);
void VYListElementRefDispose(VYListElementRef ref);       // null passes
VYListRef VYListElementRefGetList(VYListElementRef ref);  // null once the list is disposed

VYStatus VYListCountChildElements(VYListElementRef parent, UInt32* outCount);
// Points outElement (a reference on the same list) at a child of parent.
VYStatus VYListFindElementByIndex(VYListElementRef parent, UInt32 index, VYListElementRef outElement);
// The index-th child named name (index 1: the first).
VYStatus VYListFindElementByName(VYListElementRef parent, const char* name, UInt32 index,
                                 VYListElementRef outElement);
// Names joined by ".", each the first child of that name of the one before.
VYStatus VYListFindChildElementByPathName(VYListElementRef parent, const char* path,
                                          VYListElementRef outElement);

// Names are copied with a NUL; outLength (optional) receives the length without it.
VYStatus VYListGetElementName(VYListElementRef element, char* buffer, UInt32 bufferSize, UInt32* outLength);
// The names from the root's child down to the element, joined by "." ("" for the root).
VYStatus VYListGetElementPathName(VYListElementRef element, char* buffer, UInt32 bufferSize,
                                  UInt32* outLength);
VYStatus VYListGetElementTypeAndSize(VYListElementRef element, OSType* outType, UInt32* outSize);
// outSize (optional) receives the data's size.
VYStatus VYListCopyElementDataToPtr(VYListElementRef element, UInt32 bufferSize, void* buffer,
                                    UInt32* outSize);

VYStatus VYListCountAttributes(VYListElementRef element, UInt32* outCount);
VYStatus VYListAttributeRefNew(VYListRef list, VYListAttributeRef* outRef, UInt32 reserved);
void VYListAttributeRefDispose(VYListAttributeRef ref);  // null passes
VYStatus VYListFindAttributeByIndex(VYListElementRef element, UInt32 index, VYListAttributeRef outAttribute);
VYStatus VYListFindAttributeByName(VYListElementRef element, const char* name,
                                   VYListAttributeRef outAttribute);
VYStatus VYListGetAttributeName(VYListAttributeRef attribute, char* buffer, UInt32 bufferSize,
                                UInt32* outLength);
VYStatus VYListGetAttributeTypeAndSize(VYListAttributeRef attribute, OSType* outType, UInt32* outSize);
VYStatus VYListCopyAttributeDataToPtr(VYListAttributeRef attribute, UInt32 bufferSize, void* buffer,
                                      UInt32* outSize);

// Parses length bytes of XML text (no NUL needed) and places its top element under element as
// the placement says (kVYListPlace...). Text that is not well-formed XML, declares entities, or
// passes the bounds above gives kErrParam and leaves the list unchanged; other placements give
// kErrParam.
VYStatus VYListReadFromXML(UInt32 length, const char* text, VYListElementRef element, UInt32 placement);

// Writes the children firstChild .. firstChild + childCount - 1 of element (those that exist) as XML
// text into xml, which the caller made; its old contents are replaced and no NUL is added. Each
// child becomes an element of its name with its attributes in order: a 'list' element holds its
// children, a 'str ' element its text without the NUL, a 'floa' element its number, and one with
// neither children nor text is written empty. An element without a name is written as its children
// alone. Reading the text back gives the same elements, names, types, text and attributes (an
// empty 'str ' reads back as an empty 'list'). kErrParam for bad references, a firstChild of 0, a
// name or text XML cannot carry (invalid UTF-8, a control character other than tab, line feed and
// carriage return, a NUL inside the text), other data types, or elements nested deeper than
// kVYListMaxXMLDepth; kErrMemFull when the text cannot be made. The handle is unchanged on failure.
VYStatus VYListWriteToXML(VYListElementRef element, UInt32 firstChild, UInt32 childCount, Handle xml);

// Building lists. A new element is an empty 'list' element; index runs from 1 to the child
// count + 1 (which appends). newElement, a reference the caller made on the same list, points
// at it. kErrParam for an index out of that range, a null name, or an element that would pass
// kVYListMaxDepth or kVYListMaxElements.
VYStatus VYListInsertNewElement(VYListElementRef parent, const char* name, UInt32 index,
                                VYListElementRef newElement);
// Deletes the children first .. last of parent (last beyond the count stops at the count) with
// everything below them; references on them fail afterwards (kErrParam). first 0: kErrParam;
// first beyond the count: kErrAtomNotFound; first above last: nothing, kErrNone.
VYStatus VYListDeleteSublist(VYListElementRef parent, UInt32 first, UInt32 last);
// Sets an element's type and data. 'str ': the bytes up to the first NUL become the text, stored
// with one NUL after it; 'floa': exactly 4 bytes; 'list': no bytes (the data is cleared); any
// other type keeps the bytes as given (at most kVYListMaxXMLBytes). The children stay.
VYStatus VYListSetElementDataAs(VYListElementRef element, OSType type, const void* data, UInt32 size);
// Copies data from source's tree onto destination's: for each child of source, in order, the
// first child of destination with the same name is its match (none: the child is passed over).
// A matched child that has children of its own is matched the same way one level down; one
// without children gives its match its type and data, unless it is an empty 'list' element.
// Each attribute of a matched child sets the data of the match's first attribute of that name.
// Nothing is added or removed. source and destination may be in different lists.
VYStatus VYListSetMatchingElementData(VYListElementRef source, VYListElementRef destination);

// A new attribute of element, with empty text, at index 1 .. the count + 1 (which appends);
// newAttribute, a reference the caller made on the same list, points at it.
VYStatus VYListInsertNewAttribute(VYListElementRef element, const char* name, UInt32 index,
                                  VYListAttributeRef newAttribute);
// Deletes the attribute the reference points at; the reference then points at none.
VYStatus VYListDeleteAttribute(VYListAttributeRef attribute);
// Attributes hold text: type 'str ' only (the bytes as VYListSetElementDataAs takes them).
VYStatus VYListSetAttributeDataAs(VYListAttributeRef attribute, OSType type, const void* data, UInt32 size);
