// The XML parser on untrusted text, through both parses: the first byte picks the parse flags, the
// second the vocabulary (elements and typed attributes, a namespace, self-contained and
// whitespace-preserving elements) and which handlers are set (one of them stopping the parse),
// the rest is the text, read through a handle data reference.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "datahandlers/memory/data_ref_format.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/xmlparser_glue.h"
#include "host/memory/memory.h"

namespace {

// Shared by Count and Element, and process-wide, so it carries over between inputs unless reset.
int gCalls = 0;

// Gives a nonzero status only on the call that brings gCalls to exactly 50.
VYStatus Count(void*) {
    return ++gCalls == 50 ? -128 : kErrNone;
}
// atts holds name and value pointers in turn, ended by a null. Taking both lengths reads each
// string to its terminator; a pair adds one to gCalls unless both strings are empty.
VYStatus Element(const char* name, const char** atts, void*) {
    for (size_t i = 0; atts && atts[i]; i += 2) gCalls += static_cast<int>(std::strlen(atts[i]) + std::strlen(atts[i + 1]) > 0);
    return name[0] == 'Q' ? 7 : kErrNone;
}
VYStatus Name(const char* name, void*) {
    return std::strlen(name) > 1000 ? 9 : kErrNone;
}

// Reads back every string of the tree down to the depth limit. Attribute and content arrays have
// no count: a zero identifier or kind ends them.
void Walk(const XMLElementRecord& e, int depth) {
    if (depth > 100000) return;
    if (e.identifier == kXMLUnrecognizedElementID) (void)std::strlen(e.name);
    for (const XMLAttributeRecord* a = e.attributes; a && a->identifier; ++a) {
        (void)std::strlen(a->valueStr);
        if (a->identifier == kXMLUnrecognizedAttributeID) (void)std::strlen(a->name);
    }
    for (const XMLContentRecord* c = e.contents; c && c->kind; ++c) {
        // kind selects the member of actualContent to read; any nonzero kind but character data is
        // followed as an element.
        if (c->kind == kXMLContentTypeCharData) (void)std::strlen(c->actualContent.charData);
        else Walk(c->actualContent.element, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 2) return 0;
    const UInt32 flags = data[0] & 0x1F;
    const uint8_t vocabulary = data[1];
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kXMLParseComponentType, kXMLParserComponentSubType, &ci) != kErrNone) return 0;
    if (vocabulary & 1) {
        // Names stand back to back, and the literal's own terminator adds the empty one that ends
        // the list. Being static, it outlasts this block, as the parse comes later.
        static char fills[] = "freeze\0remove\0";
        UInt32 ns = 0, root = 0, child = 0, img = 0, a = 0, b = 0, c = 0;
        // The namespace and elements come first because their IDs are passed to the calls below.
        XMLParseAddNameSpace(ci, const_cast<char*>("urn:x"), &ns);
        XMLParseAddElement(ci, const_cast<char*>("smil"), 0, &root, 0);
        XMLParseAddElement(ci, const_cast<char*>("par"), ns, &child, kXMLElementPreserveWhitespace);
        XMLParseAddElement(ci, const_cast<char*>("img"), 0, &img, kXMLElementAlwaysSelfContained);
        XMLParseAddAttributeAndValue(ci, root, ns, const_cast<char*>("dur"), &a, 0x7F, fills);
        XMLParseAddAttributeAndValue(ci, child, 0, const_cast<char*>("fill"), &b, kXMLAttributeValueKindEnum, fills);
        XMLParseAddAttributeAndValue(ci, child, ns, const_cast<char*>("color"), &c, kXMLAttributeValueKindColor, nullptr);
    }
    if (vocabulary & 2) {
        XMLParseSetStartDocumentHandler(ci, Count);
        XMLParseSetStartElementHandler(ci, Element);
        XMLParseSetEndElementHandler(ci, Name);
        XMLParseSetCharDataHandler(ci, Name);
    }
    if (vocabulary & 4) {
        XMLParseSetCommentHandler(ci, Name);
        XMLParseSetCDataHandler(ci, Name);
        XMLParseSetPreprocessInstructionHandler(ci, Element);
    }
    // The two values share bits: 0x38 gives offset 3 and limit size - 1, though the text has only
    // size - 2 bytes.
    if (vocabulary & 8) XMLParseSetOffsetAndLimit(ci, vocabulary >> 4, static_cast<UInt32>(size) - (vocabulary >> 5));
    // Without this, a result would depend on the inputs run before it.
    gCalls = 0;
    Handle text = NewHandle(static_cast<Size>(size - 2));
    Handle ref = NewHandleClear(kRefAddressSize + 1);
    if (text && ref) {
        std::memcpy(*text, data + 2, size - 2);
        // The reference holds the handle itself, not its bytes, so text must stay allocated until
        // parsing is over.
        StoreRefAddress(*ref, reinterpret_cast<RefConType>(text));
        XMLDoc doc = nullptr;
        // An event-only parse gets no place for a document, so doc stays null and the walk is
        // skipped.
        if (XMLParseDataRef(ci, ref, FourCC("hndl"), flags, (flags & kXMLParseFlagEventParseOnly) ? nullptr : &doc) ==
                kErrNone &&
            doc) {
            Walk(doc->rootElement, 0);
        }
        // Reached after failed parses too, so doc may be null.
        XMLParseDisposeXMLDoc(ci, doc);
        SInt32 line = 0;
        unsigned char error[256];
        XMLParseGetDetailedParseError(ci, &line, error);
    }
    DisposeHandle(ref);
    DisposeHandle(text);
    CloseComponent(ci);
    return 0;
}
