/*
 * Parses one XML file through the XML parser component and prints either its parse events or its
 * element tree. With --events, printing handlers are installed and a single parse drives them.
 * Otherwise the file is parsed twice on the same component instance: an event parse that stops at
 * the first start tag to learn the root's name, then, with that name registered, a document parse
 * whose tree is printed and disposed. The root's name passes from the first parse to the
 * registration and the printing through a file-level string.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/interfaces/xmlparser_glue.h"
#include "tools/commands.h"
#include "tools/movie_report.h"

namespace {
const ToolSyntax kSyntax{
    "xml",
    {"FILE [--events] [--flags N] [--offset O --limit L]"},
    "parse an XML file with the XML parser component",
    {
        {"events", nullptr, "the event parse: one line per handler call instead of the document"},
        {"flags", "N", "parse flags: 1 lower-case names, 2 unquoted values, 8 keep whitespace, 16 positions"},
        {"offset", "O", "the first byte of the file to read"},
        {"limit", "L", "the byte position at which reading stops"},
    },
    "The document is printed one line per element, indented by depth: its name, its attributes "
    "(name, kind and value) and its character data. The name of the text's first element is "
    "registered (identifier 1) before the document parse, so that what comes before it (a declaration, "
    "instructions, comments) is skipped. A failure prints the parser's error text, the status and the "
    "line, and exits 1.\n"};

// The parser's own statuses in words, and the host's names for the rest.
const char* StatusWords(VYStatus err) {
    switch (err) {
    case -43: return "the text ends before an expected construct";
    case -2158: return "malformed construct";
    case -8738: return "text encoding refused";
    default: return StatusName(err);
    }
}

// The first element's name, from an event parse stopped at its start tag.
constexpr VYStatus kFoundFirst = 1;
// The nonzero return ends the parse at the first start tag, and runXML expects the same value back
// from XMLParseFile as the sign that a name was found. refCon must point to a std::string, here
// gRootName.
VYStatus FirstElement(const char* name, const char**, void* refCon) {
    *static_cast<std::string*>(refCon) = name;
    return kFoundFirst;
}

const char* KindName(UInt32 kind) {
    switch (kind) {
    case kXMLAttributeValueKindInteger: return "integer";
    case kXMLAttributeValueKindPercent: return "percent";
    case kXMLAttributeValueKindBoolean: return "boolean";
    case kXMLAttributeValueKindOnOff: return "on/off";
    case kXMLAttributeValueKindColor: return "colour";
    case kXMLAttributeValueKindEnum: return "enumeration";
    case kXMLAttributeValueKindCaseSensEnum: return "case-sensitive enumeration";
    default: return "string";
    }
}

// PrintHead prints this for an element the parser recognized, since no other name is registered.
std::string gRootName;  // registered as element 1

// Two spaces a level up to kMostIndentedLevels; a deeper line begins with its depth instead, so a
// document nested a million deep prints in lines of bounded length.
constexpr size_t kMostIndentedLevels = 64;

// Depth 64 gives 128 spaces; depth 65 gives "[depth 65] " instead.
std::string Indent(size_t depth) {
    if (depth > kMostIndentedLevels) return "[depth " + std::to_string(depth) + "] ";
    return std::string(2 * depth, ' ');
}

// An element's record carries its own name only when it was not recognized; otherwise the
// registered name is printed. The attribute array ends at a record with identifier 0 and may be
// null. Attributes are printed one level deeper than their element.
void PrintHead(const XMLElementRecord& e, size_t depth) {
    const std::string indent = Indent(depth);
    if (e.identifier == kXMLUnrecognizedElementID) std::printf("%selement %s\n", indent.c_str(), e.name);
    else std::printf("%selement %s\n", indent.c_str(), gRootName.c_str());
    const std::string inner = Indent(depth + 1);
    for (const XMLAttributeRecord* a = e.attributes; a && a->identifier; ++a) {
        if (a->identifier == kXMLUnrecognizedAttributeID) std::printf("%s@%s", inner.c_str(), a->name);
        else std::printf("%s@#%u", inner.c_str(), a->identifier);
        std::printf(" (%s) \"%s\"\n", KindName(a->valueKind), a->valueStr);
    }
}

// Elements in document order, indented by depth; a stack on the heap, so deep documents print too.
void PrintElement(const XMLElementRecord& root) {
    // For <a><b>x</b></a>, a is printed at depth 0 before the loop, b at 1 while the stack holds
    // one entry, and the text at 2 once b's contents are pushed.
    std::vector<const XMLContentRecord*> stack;  // each open element's next content; its depth is its place
    PrintHead(root, 0);
    stack.push_back(root.contents);
    while (!stack.empty()) {
        // A reference into the vector, so it must not be used after the push_back below, which may
        // move the entries.
        const XMLContentRecord*& next = stack.back();
        if (!next || !next->kind) {
            stack.pop_back();
            continue;
        }
        // The parent's position advances before the child is entered, so that when the child's
        // entry is popped the parent goes on with the next sibling.
        const XMLContentRecord* c = next++;
        const size_t depth = stack.size();
        // Content that is not character data is taken to be an element.
        if (c->kind == kXMLContentTypeCharData) {
            std::printf("%stext \"%s\"\n", Indent(depth).c_str(), c->actualContent.charData);
        } else {
            PrintHead(c->actualContent.element, depth);
            stack.push_back(c->actualContent.element.contents);
        }
    }
}

// Returning kErrNone lets the parse go on to the next event, which is why the handlers can return
// this call directly.
VYStatus Line(const std::string& s) {
    std::printf("%s\n", s.c_str());
    return kErrNone;
}

// atts alternates names and values and ends at a null name; a null array gives an empty string.
// {"id", "7", null} becomes ` id="7"`, with a leading space so it can follow the element's name.
// Values are not escaped.
std::string Pairs(const char** atts) {
    std::string out;
    for (size_t i = 0; atts && atts[i]; i += 2) out += std::string(" ") + atts[i] + "=\"" + atts[i + 1] + "\"";
    return out;
}

// The lambdas capture nothing, which lets them convert to the plain function pointers the parser
// takes; they ignore the reference constant, so none is set for this mode.
void InstallPrinters(ComponentInstance ci) {
    XMLParseSetStartDocumentHandler(ci, [](void*) { return Line("start document"); });
    XMLParseSetEndDocumentHandler(ci, [](void*) { return Line("end document"); });
    XMLParseSetStartElementHandler(ci, [](const char* n, const char** a, void*) {
        return Line(std::string("start element ") + n + Pairs(a));
    });
    XMLParseSetEndElementHandler(ci, [](const char* n, void*) { return Line(std::string("end element ") + n); });
    XMLParseSetCharDataHandler(ci, [](const char* t, void*) { return Line(std::string("characters \"") + t + "\""); });
    XMLParseSetPreprocessInstructionHandler(ci, [](const char* n, const char** a, void*) {
        return Line(std::string("instruction ") + n + Pairs(a));
    });
    XMLParseSetCommentHandler(ci, [](const char* t, void*) { return Line(std::string("comment \"") + t + "\""); });
    XMLParseSetCDataHandler(ci, [](const char* t, void*) { return Line(std::string("cdata \"") + t + "\""); });
}

int runXML(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "takes one FILE");
    long long flags = 0, offset = 0, limit = 0x7FFFFFFF;
    if (!args.Integer("flags", 0, 31, 0, &flags) || !args.Integer("offset", 0, 0x7FFFFFFF, 0, &offset) ||
        !args.Integer("limit", 0, 0x7FFFFFFF, 0x7FFFFFFF, &limit))
        return ToolUsageError(kSyntax, args.Error());
    // The range 0 to 31 admits the event flag, but passing it this way would leave the events
    // variable false and ask for a document from an event-only parse.
    if (flags & kXMLParseFlagEventParseOnly) return ToolUsageError(kSyntax, "flag 4 is --events");
    const std::string& path = args.Operands()[0];
    char absolute[PATH_MAX];
    if (ToolRefuseUnreadableInput("xml", path)) return 1;
    if (!realpath(path.c_str(), absolute)) {
        std::fprintf(stderr, "vistrel xml: %s: %s: %d (%s)\n", path.c_str(), std::strerror(errno), kErrBadName,
                     StatusName(kErrBadName));
        return 1;
    }
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel xml: registering the bundle failed: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    FSRef ref{};
    FSSpec spec{};
    Boolean folder = false;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(absolute), &ref, &folder) != kErrNone || folder ||
        FSMakeFSSpecFromRef(&ref, &spec) != kErrNone) {
        std::fprintf(stderr, "vistrel xml: %s: not a file: %d (%s)\n", path.c_str(), kErrNotADirectory,
                     StatusName(kErrNotADirectory));
        return 1;
    }
    // Once the component is open there is no early return: errors are kept in status so that the
    // disposal and the close at the end are reached.
    ComponentInstance ci = nullptr;
    if (VYStatus err = OpenADefaultComponent(kXMLParseComponentType, kXMLParserComponentSubType, &ci)) {
        std::fprintf(stderr, "vistrel xml: no XML parser: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    // Set once before either parse, so the root's name is looked for in the same byte range that
    // the document is read from.
    XMLParseSetOffsetAndLimit(ci, static_cast<UInt32>(offset), static_cast<UInt32>(limit));
    const bool events = args.Has("events");
    if (events) {
        InstallPrinters(ci);
    } else {
        XMLParseSetEventParseRefCon(ci, &gRootName);
        XMLParseSetStartElementHandler(ci, FirstElement);
        // Results other than kFoundFirst are not reported here: no name is registered, and the
        // document parse below gives the status the user sees.
        const VYStatus found = XMLParseFile(ci, &spec, static_cast<UInt32>(flags) | kXMLParseFlagEventParseOnly, nullptr);
        // Removed so that FirstElement, which overwrites gRootName and stops the parse, is not
        // left installed for the document parse.
        XMLParseSetStartElementHandler(ci, nullptr);
        UInt32 id = 1;
        // The registered name is folded to match the lower-cased names of the document parse:
        // "RSS" becomes "rss". Only A to Z change; bytes of other characters are kept.
        if (flags & kXMLParseFlagLowerCaseNames)
            for (char& c : gRootName) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        if (found == kFoundFirst && !gRootName.empty())
            XMLParseAddElement(ci, gRootName.data(), 0, &id, 0);
    }
    XMLDoc doc = nullptr;
    UInt32 parseFlags = static_cast<UInt32>(flags) | (events ? kXMLParseFlagEventParseOnly : 0);
    const VYStatus err = XMLParseFile(ci, &spec, parseFlags, events ? nullptr : &doc);
    int status = 0;
    if (err) {
        SInt32 line = 0;
        // A Pascal string: the first byte is the length, the characters follow without a
        // terminator, hence the %.*s below. The zero fill makes it empty if nothing is written to
        // it.
        unsigned char text[256] = {};
        XMLParseGetDetailedParseError(ci, &line, text);
        std::fprintf(stderr, "vistrel xml: %s: %.*s (status %d, %s), line %d\n", path.c_str(), text[0], text + 1,
                     err, StatusWords(err), line);
        status = 1;
    } else if (doc) {
        if (doc->rootElement.identifier) PrintElement(doc->rootElement);
        else std::printf("no document element\n");
    }
    // Reached after failures and event parses as well, when doc may be null. It has to come before
    // CloseComponent because the disposal goes through the instance.
    XMLParseDisposeXMLDoc(ci, doc);
    CloseComponent(ci);
    return status;
}
const ToolCommandRegistrar reg({&kSyntax, runXML});
}  // namespace
