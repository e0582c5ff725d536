// Reading a text through a data handler (offset and limit, the character encoding), starting the
// parses, the document record, the detailed error and the component properties.
#include <algorithm>
#include <cstring>

#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"
#include "host/text/text_encodings.h"
#include "smil/xml/xml_parser_routines.h"

namespace {

// The property routines at the end compare against these four codes; the cache pair is also sent
// to the data handler in ReadAndParse.
constexpr ComponentPropertyClass kCacheClass = FourCC("cach");
constexpr ComponentPropertyID kPersistentID = FourCC("pers");
constexpr ComponentPropertyClass kContextClass = FourCC("ctxt");
constexpr ComponentPropertyID kSecurityPolicyID = FourCC("cops");

enum class Encoding { kUTF8, kUTF16BE, kUTF16LE, kRefused };

// skip counts the byte-order mark bytes to drop before the text; it has no use when the encoding
// is refused.
struct Detected {
    Encoding encoding;
    size_t skip;
};

// The encoding from the first four bytes; no declaration inside the text is consulted.
Detected DetectEncoding(const UInt8* b) {
    // Built first byte highest, so the cases read in text order on any host: 3C 3F 78 6D gives
    // 0x3C3F786D. The casts come before the shifts because a promoted byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    const UInt32 four = static_cast<UInt32>(b[0]) << 24 | static_cast<UInt32>(b[1]) << 16 |
                        static_cast<UInt32>(b[2]) << 8 | b[3];
    // The four-byte patterns must be tried before the two-byte marks: FF FE 00 00 is refused here,
    // but would otherwise pass for a UTF-16 little-endian mark.
    switch (four) {
    case 0x0000FEFF: case 0xFFFE0000: case 0x0000FFFE: case 0xFEFF0000: return {Encoding::kRefused, 4};
    case 0x0000003C: case 0x3C000000: case 0x00003C00: case 0x003C0000: return {Encoding::kRefused, 0};
    // Without a mark, UTF-16 is recognised by "<?" as its first two characters.
    case 0x003C003F: return {Encoding::kUTF16BE, 0};
    case 0x3C003F00: return {Encoding::kUTF16LE, 0};
    case 0x3C3F786D: return {Encoding::kUTF8, 0};
    case 0x4C6FA794: return {Encoding::kRefused, 0};  // EBCDIC
    default: break;
    }
    if (b[0] == 0xFE && b[1] == 0xFF) return {Encoding::kUTF16BE, 2};
    if (b[0] == 0xFF && b[1] == 0xFE) return {Encoding::kUTF16LE, 2};
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return {Encoding::kUTF8, 3};
    // Any other start is taken as UTF-8 with nothing to skip.
    return {Encoding::kUTF8, 0};
}

// Owns what a read acquires, so each early return in ReadAndParse releases it. dataHandler must be
// either null or an open instance.
struct ReadState {
    DataHandler dataHandler = nullptr;
    Ptr buffer = nullptr;
    Handle converted = nullptr;
    ~ReadState() {
        if (dataHandler) CloseComponent(dataHandler);
        DisposePtr(buffer);
        DisposeHandle(converted);
    }
    // Clearing the member keeps the destructor from closing the instance a second time.
    void CloseHandler() {
        CloseComponent(dataHandler);
        dataHandler = nullptr;
    }
};

// Reads the selected bytes, brings them to zero-terminated UTF-8 and runs one or both parses. The
// document stays the caller's, who also disposes of it on failure; it is null for an events-only
// parse.
VYStatus ReadAndParse(XMLParseGlobals* g, Handle dataRef, OSType dataRefType, UInt32 parseFlags, XMLDoc document) {
    ReadState r;
    if (VYStatus err = OpenAComponent(GetDataHandler(dataRef, dataRefType, kDataHCanRead), &r.dataHandler)) {
        // Whatever a failed open left here must not reach the destructor's close.
        r.dataHandler = nullptr;
        return err;
    }
    if (!g->allowPersistentCaching) {
        const UInt8 off = 0;
        VYSetComponentProperty(r.dataHandler, kCacheClass, kPersistentID, 1, &off);  // a hint only
    }
    // Without a policy of its own the parser reads what its caller names.
    if (g->securityPolicy)
        if (VYStatus err = VYSecurityPolicyCanUseDataRef(g->securityPolicy, dataRef, dataRefType)) return err;
    if (VYStatus err = DataHSetDataRef(r.dataHandler, dataRef)) return err;
    DataHSetTimeHints(r.dataHandler, 1, 30, 600, 0, 0x7FFFFFFF);
    if (VYStatus err = DataHOpenForRead(r.dataHandler)) return err;
    SInt32 fileSize = 0;
    if (VYStatus err = DataHGetFileSize(r.dataHandler, &fileSize)) return err;
    // A negative size counts as 0, which the next test turns into an empty document.
    const UInt32 size = fileSize > 0 ? static_cast<UInt32>(fileSize) : 0;
    // Nothing at the offset, or a limit at or below it: no text, an empty document.
    if (g->offset >= size) return kErrNone;
    // The limit is a position in the data, not a length: with size 1000, offset 200 and limit 500,
    // end is 500 and 300 bytes are read.
    const UInt32 end = std::min(size, g->limit);
    if (end <= g->offset) return kErrNone;
    const UInt32 length = end - g->offset;
    // The extra cleared byte is the terminator that stops the scans of the parses.
    if (!(r.buffer = NewPtrClear(static_cast<Size>(length) + 1))) return MemErrorOr(kErrMemFull);
    if (VYStatus err = DataHScheduleData(r.dataHandler, r.buffer, static_cast<SInt32>(g->offset),
                                         static_cast<SInt32>(length), 0, nullptr, nullptr))
        return err;
    // The bytes are in memory now, so the data handler is not kept open while the parses call the
    // caller's handlers.
    r.CloseHandler();

    char* text = r.buffer;
    // DetectEncoding looks at four bytes; a shorter text goes to the parses as it was read.
    if (length > 3) {
        const Detected d = DetectEncoding(reinterpret_cast<const UInt8*>(r.buffer));
        if (d.encoding == Encoding::kRefused) return kXMLErrEncodingRefused;
        if (d.encoding == Encoding::kUTF8) {
            // Only text moves past the mark; r.buffer must keep the address that DisposePtr needs.
            text += d.skip;
        } else {
            if (!(r.converted = NewHandle(0))) return MemErrorOr(kErrMemFull);
            const TextEncoding from = d.encoding == Encoding::kUTF16BE ? 0x10000100 : 0x14000100;
            if (VYStatus err = VYTextConvertBufferToHandle(r.buffer + d.skip, length - d.skip, from,
                                                           kXMLTextEncodingUTF8, r.converted))
                return err;
            // n is taken before growing, so the terminator lands just behind the converted text.
            const Size n = GetHandleSize(r.converted);
            if (VYStatus err = VYSetHandleSize(r.converted, n + 1)) return err;
            (*r.converted)[n] = 0;
            // text points into this relocatable block during the parses, so it is locked, and only
            // after its last resize.
            HLock(r.converted);
            DisposePtr(r.buffer);
            r.buffer = nullptr;
            text = *r.converted;
        }
        g->textEncoding = kXMLTextEncodingUTF8;
    }

    // The table hangs on the instance, not on ReadState; XMLParse_DataRef frees it after success
    // and failure alike.
    if (parseFlags & kXMLParseFlagSourcePositions)
        if (VYStatus err = BuildSourceLineTable(text, &g->lineTable)) return err;
    VYStatus err = kErrNone;
    // Registered handlers can bring on the event parse even without the flag. The text is then
    // parsed twice, first for the handlers and then for the document, and an error in the first
    // pass prevents the second.
    const bool events = (parseFlags & kXMLParseFlagEventParseOnly) || g->startDocument || g->endDocument ||
                        g->startElement || g->endElement || g->charData || g->preprocessInstruction;
    if (events) err = ParseBufferEventParse(g, text, parseFlags);
    if (!err && !(parseFlags & kXMLParseFlagEventParseOnly)) err = ParseBuffer(g, text, parseFlags, document);
    return err;
}

}  // namespace

// Creates the document record, runs the read and cleans up after it. On success the caller owns
// *document and gives it back through XMLParse_DisposeXMLDoc; an events-only parse never touches
// *document.
VYStatus XMLParse_DataRef(XMLParseGlobals* g, Handle dataRef, OSType dataRefType, UInt32 parseFlags,
                          XMLDoc* document) {
    const bool eventsOnly = parseFlags & kXMLParseFlagEventParseOnly;
    if (!dataRef || dataRefType == 0 || (!eventsOnly && !document)) return kErrParam;
    // Clears the previous parse's error, so XMLParse_GetDetailedParseError reports on this one. A
    // call rejected for its parameters leaves the old error in place.
    g->errorLine = 0;
    g->errorText[0] = 0;
    XMLDoc doc = nullptr;
    if (!eventsOnly) {
        // The record starts zeroed, and stays so when there is no text to parse and the read still
        // succeeds.
        if (!(doc = reinterpret_cast<XMLDoc>(NewPtrClear(sizeof(XMLDocRecord))))) return MemErrorOr(kErrMemFull);
        *document = doc;
    }
    const VYStatus err = ReadAndParse(g, dataRef, dataRefType, parseFlags, doc);
    DisposeHandle(g->lineTable);
    // Must be null again, or the next call, which disposes of it whether or not it built a table,
    // would free the same handle twice.
    g->lineTable = nullptr;
    // After a failure the caller gets null rather than a partly filled document.
    if (err && !eventsOnly) {
        XMLParse_DisposeXMLDoc(g, doc);
        *document = nullptr;
    }
    return err;
}

// Wraps the file in a temporary alias and parses it as a data reference; the alias is needed only
// until that call returns.
VYStatus XMLParse_File(XMLParseGlobals* g, const FSSpec* fileSpec, UInt32 parseFlags, XMLDoc* document) {
    if (!fileSpec || (!(parseFlags & kXMLParseFlagEventParseOnly) && !document)) return kErrParam;
    AliasHandle alias = nullptr;
    if (VYStatus err = NewAliasMinimal(fileSpec, &alias)) return err;
    const VYStatus err = XMLParse_DataRef(g, alias, FourCC("alis"), parseFlags, document);
    DisposeHandle(alias);
    return err;
}

VYStatus XMLParse_DisposeXMLDoc(XMLParseGlobals*, XMLDoc document) {
    if (!document) return kErrNone;
    // The storage handle is read out of the record, so it goes first.
    DisposeHandle(document->xmlDataStorage);
    DisposePtr(reinterpret_cast<Ptr>(document));
    return kErrNone;
}

// Either output may be null. The text is copied with its length byte, so a 5-character message
// takes 6 bytes, and errDesc needs room for up to 256.
VYStatus XMLParse_GetDetailedParseError(XMLParseGlobals* g, SInt32* errorLine, StringPtr errDesc) {
    if (errorLine) *errorLine = g->errorLine;
    if (errDesc) std::memcpy(errDesc, g->errorText, g->errorText[0] + 1u);
    return kErrNone;
}

// ---- Properties ----

VYStatus XMLParse_GetComponentPropertyInfo(XMLParseGlobals*, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentValueType* outType,
                                           ByteCount* outSize, UInt32* outFlags) {
    if (propClass == kCacheClass && propID == kPersistentID) {
        if (outType) *outType = FourCC("bool");
        if (outSize) *outSize = 1;
        if (outFlags) *outFlags = 10;
        return kErrNone;
    }
    if (propClass == kContextClass && propID == kSecurityPolicyID) {
        if (outType) *outType = FourCC("cfty");
        if (outSize) *outSize = sizeof(VYSecurityPolicy);
        if (outFlags) *outFlags = 106;
        return kErrNone;
    }
    return kErrPropertyNotSupported;
}

VYStatus XMLParse_GetComponentProperty(XMLParseGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                       ByteCount* outSizeUsed) {
    if (propClass == kCacheClass && propID == kPersistentID) {
        if (bufferSize < 1) return kErrPropertySizeMismatch;
        if (!buffer) return kErrParam;
        *static_cast<Boolean*>(buffer) = g->allowPersistentCaching;
        if (outSizeUsed) *outSizeUsed = 1;
        return kErrNone;
    }
    if (propClass == kContextClass && propID == kSecurityPolicyID) {
        if (bufferSize < sizeof(VYSecurityPolicy)) return kErrPropertySizeMismatch;
        if (!buffer) return kErrParam;
        // The caller receives a reference of its own and has to release it; a null policy is
        // handed out as null.
        if (g->securityPolicy) VYRetainSecurityPolicy(g->securityPolicy);
        std::memcpy(buffer, &g->securityPolicy, sizeof g->securityPolicy);
        if (outSizeUsed) *outSizeUsed = sizeof(VYSecurityPolicy);
        return kErrNone;
    }
    return kErrPropertyNotSupported;
}

VYStatus XMLParse_SetComponentProperty(XMLParseGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, const void* value) {
    if (propClass == kCacheClass && propID == kPersistentID) {
        if (size < 1) return kErrPropertySizeMismatch;
        if (!value) return kErrParam;
        // Stores 0 or 1, whatever nonzero byte was passed.
        g->allowPersistentCaching = *static_cast<const Boolean*>(value) != 0;
        return kErrNone;
    }
    if (propClass == kContextClass && propID == kSecurityPolicyID) {
        if (size < sizeof(VYSecurityPolicy)) return kErrPropertySizeMismatch;
        if (!value) return kErrParam;
        VYSecurityPolicy policy = nullptr;
        std::memcpy(&policy, value, sizeof policy);
        // Retaining before releasing matters when the same policy is set again: the other order
        // could drop its last reference. Setting null removes the policy, and ReadAndParse then
        // skips its check.
        if (policy) VYRetainSecurityPolicy(policy);
        VYReleaseSecurityPolicy(g->securityPolicy);
        g->securityPolicy = policy;
        return kErrNone;
    }
    return kErrPropertyNotSupported;
}
