// Open and Close, and the vocabulary: elements, their attributes and value kinds, namespaces.
#include <cstring>

#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "smil/util/smil_utils.h"
#include "smil/xml/xml_parser_routines.h"

using namespace smil;

namespace {

// Builds and frees the parser's vocabulary in the component's globals: an element table whose
// entries each own an attribute table, beside a namespace table. Open must run first, since the
// other calls work on the globals it creates. Elements go in before their attributes, and a
// namespace before whatever refers to it, because references are resolved by identifier at the
// moment of adding. Names and URLs are copied, so callers keep their own strings, and Close
// releases the copies. The remaining setters only store parse settings and callbacks in the same
// globals.
constexpr SInt32 kElementSize = sizeof(XMLElementEntry);
constexpr SInt32 kAttributeSize = sizeof(XMLAttributeEntry);
constexpr SInt32 kNameSpaceSize = sizeof(XMLNameSpaceEntry);

// The element entry with the identifier (the first), or null.
XMLElementEntry* FindElementEntry(XMLParseGlobals* g, UInt32 id) {
    // The result points into the element table, so it holds only until the next element is added,
    // which may move the table.
    const SInt32 i = GetArrayElementIndex(g->elements, id, kElementSize);
    return i < 0 ? nullptr : &g->elements[i];
}

// The namespace table's index + 1 of the identifier, 0 for none.
SInt32 NameSpaceRef(XMLParseGlobals* g, UInt32 id) {
    // Identifier 0 means no namespace. The + 1 leaves 0 free for that in the stored reference: the
    // first table entry is stored as 1, the second as 2. An identifier that isn't found also ends
    // as 0, so the attribute or element is still added, without a namespace.
    if (id == 0) return 0;
    return GetArrayElementIndex(g->nameSpaces, id, kNameSpaceSize) + 1;
}

// Appends one attribute to an element. The identifier is read and written through id: a nonzero
// value is kept, zero asks for one to be assigned. It is written back only after the append
// succeeds.
VYStatus CommonAddAttribute(XMLElementEntry* element, SInt32 nameSpace, const char* name, UInt32* id,
                            UInt32 valueKinds, void* kindInfo) {
    XMLAttributeEntry entry{};
    // Assigned identifiers start at 1: with two attributes present, the next one asked for with 0
    // becomes 3.
    entry.identifier = *id ? *id : static_cast<UInt32>(element->attributeCount + 1);
    entry.nameSpace = nameSpace;
    entry.valueKinds = valueKinds;
    // Only the pointer is kept. Close doesn't free it, so what it points to stays the caller's.
    entry.kindInfo = kindInfo;
    if (!(entry.name = MallocStrCopy(name))) return MemErrorOr(kErrMemFull);
    void* array = element->attributes;
    // The count is passed by address for the append to update, while the table goes through a
    // local so that its address, which may change, can be stored back below. On failure the name
    // copy has no owner yet and is freed here.
    if (VYStatus err = AddToArray(&array, &entry, &element->attributeCount, kAttributeSize)) {
        DisposePtr(entry.name);
        return err;
    }
    element->attributes = static_cast<XMLAttributeEntry*>(array);
    *id = entry.identifier;
    return kErrNone;
}

}  // namespace

VYStatus XMLParse_Open(XMLParseGlobals*, ComponentInstance self) {
    XMLParseGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->allowPersistentCaching = true;
    // The largest signed 32-bit value, which stands until XMLParse_SetOffsetAndLimit replaces it.
    g->limit = 0x7FFFFFFF;
    return kErrNone;
}

// Releases from the inside out: the strings of each entry, then the table holding them, and the
// globals last because everything else is reached through them. Null globals count as already
// closed.
VYStatus XMLParse_Close(XMLParseGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    for (SInt32 i = 0; i < g->elementCount; ++i) {
        XMLElementEntry& e = g->elements[i];
        DisposePtr(e.name);
        for (SInt32 j = 0; j < e.attributeCount; ++j) DisposePtr(e.attributes[j].name);
        DisposePtr(reinterpret_cast<Ptr>(e.attributes));
    }
    DisposePtr(reinterpret_cast<Ptr>(g->elements));
    for (SInt32 i = 0; i < g->nameSpaceCount; ++i) {
        DisposePtr(g->nameSpaces[i].url);
        DisposePtr(g->nameSpaces[i].prefix);
    }
    DisposePtr(reinterpret_cast<Ptr>(g->nameSpaces));
    DisposeHandle(g->lineTable);
    VYReleaseSecurityPolicy(g->securityPolicy);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus XMLParse_Version(XMLParseGlobals*) {
    return static_cast<VYStatus>(kXMLParserVersion);
}

// Registers an element and hands back its identifier, by the same rule as for attributes: a
// nonzero *elementID is kept, zero gets the element count plus 1. Names aren't compared, so adding
// the same name twice makes two entries.
VYStatus XMLParse_AddElement(XMLParseGlobals* g, char* elementName, UInt32 nameSpaceID, UInt32* elementID,
                             SInt32 elementFlags) {
    if (!elementName || !elementID) return kErrParam;
    XMLElementEntry entry{};
    entry.identifier = *elementID ? *elementID : static_cast<UInt32>(g->elementCount + 1);
    entry.flags = static_cast<UInt32>(elementFlags);
    entry.nameSpace = NameSpaceRef(g, nameSpaceID);
    // The copy is made before the table is touched, so running out of memory here leaves the
    // vocabulary as it was.
    if (!(entry.name = MallocStrCopy(elementName))) return MemErrorOr(kErrMemFull);
    void* array = g->elements;
    if (VYStatus err = AddToArray(&array, &entry, &g->elementCount, kElementSize)) {
        DisposePtr(entry.name);
        return err;
    }
    g->elements = static_cast<XMLElementEntry*>(array);
    *elementID = entry.identifier;
    return kErrNone;
}

VYStatus XMLParse_AddAttributeAndValue(XMLParseGlobals* g, UInt32 elementID, UInt32 nameSpaceID,
                                       char* attributeName, UInt32* attributeID, UInt32 attributeValueKind,
                                       void* attributeValueKindInfo) {
    // Zero is refused because it is the request for a new identifier, never the identifier of a
    // stored element.
    if (elementID == 0 || !attributeName || !attributeID) return kErrParam;
    XMLElementEntry* element = FindElementEntry(g, elementID);
    if (!element) return kXMLErrNotRegistered;
    return CommonAddAttribute(element, NameSpaceRef(g, nameSpaceID), attributeName, attributeID, attributeValueKind,
                              attributeValueKindInfo);
}

VYStatus XMLParse_AddAttribute(XMLParseGlobals* g, UInt32 elementID, UInt32 nameSpaceID, char* attributeName,
                               UInt32* attributeID) {
    // Value kinds of 0 and no info; XMLParse_AddAttributeValueKind can add them to the attribute
    // later.
    return XMLParse_AddAttributeAndValue(g, elementID, nameSpaceID, attributeName, attributeID, 0, nullptr);
}

// Adds several attributes to one element. The namespace, kind and info arrays may be null, but
// those given, and attributeIDs, need one entry per name. attributeIDs is input as well as output,
// so its entries must be set beforehand, to 0 where an identifier is to be assigned.
VYStatus XMLParse_AddMultipleAttributesAndValues(XMLParseGlobals* g, UInt32 elementID, UInt32* nameSpaceIDs,
                                                 char* attributeNames, UInt32* attributeIDs,
                                                 UInt32* attributeValueKinds, void** attributeValueKindInfos) {
    if (elementID == 0 || !attributeNames || !attributeIDs) return kErrParam;
    XMLElementEntry* element = FindElementEntry(g, elementID);
    if (!element) return kXMLErrNotRegistered;
    VYStatus result = kErrNone;
    SInt32 i = 0;
    // The names lie end to end, each with its own terminator, and an empty name closes the list:
    // "id\0src\0\0" gives "id" with i = 0 and "src" with i = 1. Without that extra terminator the
    // walk would run past the buffer.
    for (const char* name = attributeNames; *name; name += std::strlen(name) + 1, ++i) {
        // The table moves as it grows: look the element up again for every name.
        element = FindElementEntry(g, elementID);
        result = CommonAddAttribute(element, nameSpaceIDs ? NameSpaceRef(g, nameSpaceIDs[i]) : 0, name,
                                    &attributeIDs[i], attributeValueKinds ? attributeValueKinds[i] : 0,
                                    attributeValueKindInfos ? attributeValueKindInfos[i] : nullptr);
    }
    return result;
}

VYStatus XMLParse_AddMultipleAttributes(XMLParseGlobals* g, UInt32 elementID, UInt32* nameSpaceIDs,
                                        char* attributeNames, UInt32* attributeIDs) {
    return XMLParse_AddMultipleAttributesAndValues(g, elementID, nameSpaceIDs, attributeNames, attributeIDs, nullptr,
                                                   nullptr);
}

VYStatus XMLParse_AddAttributeValueKind(XMLParseGlobals* g, UInt32 elementID, UInt32 attributeID,
                                        UInt32 attributeValueKind, void* attributeValueKindInfo) {
    if (elementID == 0 || attributeID == 0) return kErrParam;
    XMLElementEntry* element = FindElementEntry(g, elementID);
    if (!element) return kXMLErrNotRegistered;
    const SInt32 i = GetArrayElementIndex(element->attributes, attributeID, kAttributeSize);
    if (i < 0) return kXMLErrNotRegistered;
    // Kinds accumulate while the info is replaced: adding 4 to an attribute with 1 leaves 5, with
    // only the latest info pointer. A null info therefore clears an earlier one.
    element->attributes[i].valueKinds |= attributeValueKind;
    element->attributes[i].kindInfo = attributeValueKindInfo;
    return kErrNone;
}

// Registers a namespace by URL. Its prefix starts out null, and RecalculateAttributesInNameSpace
// does nothing for it until one is set.
VYStatus XMLParse_AddNameSpace(XMLParseGlobals* g, char* nameSpaceURL, UInt32* nameSpaceID) {
    if (!nameSpaceURL || !nameSpaceID) return kErrParam;
    XMLNameSpaceEntry entry{};
    entry.identifier = *nameSpaceID ? *nameSpaceID : static_cast<UInt32>(g->nameSpaceCount + 1);
    if (!(entry.url = MallocStrCopy(nameSpaceURL))) return MemErrorOr(kErrMemFull);
    void* array = g->nameSpaces;
    if (VYStatus err = AddToArray(&array, &entry, &g->nameSpaceCount, kNameSpaceSize)) {
        DisposePtr(entry.url);
        return err;
    }
    g->nameSpaces = static_cast<XMLNameSpaceEntry*>(array);
    *nameSpaceID = entry.identifier;
    return kErrNone;
}

// Puts the namespace's prefix in front of the names of its attributes, across all elements.
// Element names are left alone. The index is the zero-based table position, not the identifier,
// and must be in range.
VYStatus RecalculateAttributesInNameSpace(XMLParseGlobals* g, SInt32 nameSpaceIndex) {
    const char* prefix = g->nameSpaces[nameSpaceIndex].prefix;
    if (!prefix) return kErrNone;
    for (SInt32 i = 0; i < g->elementCount; ++i) {
        XMLElementEntry& e = g->elements[i];
        for (SInt32 j = 0; j < e.attributeCount; ++j) {
            XMLAttributeEntry& a = e.attributes[j];
            // Stored references are one higher than the index: index 0 matches attributes holding
            // 1, and those holding 0, without a namespace, never match.
            if (a.nameSpace != nameSpaceIndex + 1) continue;
            // The new name is built from the old one, so the old is freed only afterwards; if
            // memory runs out, this attribute still has a valid name.
            char* renamed = MallocStrCat(prefix, a.name);
            if (!renamed) return MemErrorOr(kErrMemFull);
            DisposePtr(a.name);
            a.name = renamed;
        }
    }
    return kErrNone;
}

VYStatus XMLParse_SetOffsetAndLimit(XMLParseGlobals* g, UInt32 offset, UInt32 limit) {
    g->offset = offset;
    g->limit = limit;
    return kErrNone;
}

VYStatus XMLParse_SetEventParseRefCon(XMLParseGlobals* g, void* refCon) {
    g->refCon = refCon;
    return kErrNone;
}

// Defines one setter per callback, each replacing the handler stored before. The first use below
// becomes XMLParse_SetStartDocumentHandler, which writes g->startDocument.
#define XML_HANDLER_SETTER(Name, Type, field)                 \
    VYStatus XMLParse_Set##Name(XMLParseGlobals* g, Type h) { \
        g->field = h;                                         \
        return kErrNone;                                      \
    }
XML_HANDLER_SETTER(StartDocumentHandler, StartDocumentHandler, startDocument)
XML_HANDLER_SETTER(EndDocumentHandler, EndDocumentHandler, endDocument)
XML_HANDLER_SETTER(StartElementHandler, StartElementHandler, startElement)
XML_HANDLER_SETTER(EndElementHandler, EndElementHandler, endElement)
XML_HANDLER_SETTER(CharDataHandler, CharDataHandler, charData)
XML_HANDLER_SETTER(PreprocessInstructionHandler, PreprocessInstructionHandler, preprocessInstruction)
XML_HANDLER_SETTER(CommentHandler, CommentHandler, comment)
XML_HANDLER_SETTER(CDataHandler, CDataHandler, cdata)
#undef XML_HANDLER_SETTER
