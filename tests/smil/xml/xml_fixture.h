// Opening the XML parser through the component manager, parsing a text through a handle data
// reference, and writing a document or a run of handler calls out as text to compare.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/xmlparser_glue.h"
#include "host/memory/memory.h"
#include "tests/support/data_handlers.h"

struct XMLParser {
    ComponentInstance ci = nullptr;
    XMLParser();
    ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;
    // Parses the bytes (a 'hndl' reference to a handle holding them).
    VYStatus Parse(std::string_view bytes, UInt32 flags, XMLDoc* doc);
    // The last failure: "text @line".
    std::string Error();
};

// The document as text: an element is its identifier (#n) or its name, then its attributes in
// brackets (id or name, "=", kind letter and value for typed ones, the value text in quotes),
// then its contents in braces (character data in quotes).
std::string DumpElement(const XMLElementRecord& e);

// Every handler call, one line each ("start a x=1 y=2", "end a", "chars ...", "pi ...",
// "comment ...", "cdata ...", "startdoc", "enddoc"); installs all eight handlers.
struct EventLog {
    std::vector<std::string> lines;
    std::string stopAt;       // a line prefix whose handler answers stopStatus
    VYStatus stopStatus = 0;
    void Install(ComponentInstance ci);
    std::string Joined() const;
};

inline XMLParser::XMLParser() {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    EXPECT_EQ(OpenADefaultComponent(kXMLParseComponentType, kXMLParserComponentSubType, &ci), kErrNone);
}

inline XMLParser::~XMLParser() {
    CloseComponent(ci);
}

inline VYStatus XMLParser::Parse(std::string_view bytes, UInt32 flags, XMLDoc* doc) {
    Handle data = HandleWithBytes(bytes);
    Handle ref = MakeHandleDataRef(reinterpret_cast<RefConType>(data));
    const VYStatus err = XMLParseDataRef(ci, ref, FourCC("hndl"), flags, doc);
    DisposeHandle(ref);
    DisposeHandle(data);
    return err;
}

inline std::string XMLParser::Error() {
    SInt32 line = -1;
    unsigned char text[256] = {};
    XMLParseGetDetailedParseError(ci, &line, text);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]) + " @" + std::to_string(line);
}

namespace xml_fixture_detail {

inline std::string Value(const XMLAttributeRecord& a) {
    switch (a.valueKind) {
    case kXMLAttributeValueKindInteger: return "i" + std::to_string(a.value.number);
    case kXMLAttributeValueKindPercent: return "p" + std::to_string(a.value.percent);
    case kXMLAttributeValueKindBoolean: return "b" + std::to_string(a.value.boolean);
    case kXMLAttributeValueKindOnOff: return "o" + std::to_string(a.value.onOff);
    case kXMLAttributeValueKindColor: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "c%04X%04X%04X", a.value.color.red, a.value.color.green, a.value.color.blue);
        return buf;
    }
    case kXMLAttributeValueKindEnum: return "e" + std::to_string(a.value.enumType);
    case kXMLAttributeValueKindCaseSensEnum: return "E" + std::to_string(a.value.enumType);
    default: return "";
    }
}

}  // namespace xml_fixture_detail

inline std::string DumpElement(const XMLElementRecord& e) {
    std::string out = e.identifier == kXMLUnrecognizedElementID ? std::string(e.name) : "#" + std::to_string(e.identifier);
    if (e.attributes) {
        out += "[";
        for (const XMLAttributeRecord* a = e.attributes; a->identifier; ++a) {
            if (a != e.attributes) out += " ";
            out += a->identifier == kXMLUnrecognizedAttributeID ? std::string(a->name) : "#" + std::to_string(a->identifier);
            out += "=" + xml_fixture_detail::Value(*a) + "\"" + a->valueStr + "\"";
        }
        out += "]";
    }
    if (e.contents) {
        out += "{";
        for (const XMLContentRecord* c = e.contents; c->kind; ++c) {
            if (c != e.contents) out += ",";
            if (c->kind == kXMLContentTypeCharData) out += "'" + std::string(c->actualContent.charData) + "'";
            else out += DumpElement(c->actualContent.element);
        }
        out += "}";
    }
    return out;
}

namespace xml_fixture_detail {

inline EventLog* Log(void* refCon) {
    return static_cast<EventLog*>(refCon);
}

inline VYStatus Add(void* refCon, std::string line) {
    EventLog* log = Log(refCon);
    const bool stop = !log->stopAt.empty() && line.rfind(log->stopAt, 0) == 0;
    log->lines.push_back(std::move(line));
    return stop ? log->stopStatus : kErrNone;
}

inline std::string WithAttributes(std::string line, const char** atts) {
    for (size_t i = 0; atts && atts[i]; i += 2) line += std::string(" ") + atts[i] + "=" + atts[i + 1];
    return line;
}

}  // namespace xml_fixture_detail

inline void EventLog::Install(ComponentInstance ci) {
    XMLParseSetEventParseRefCon(ci, this);
    XMLParseSetStartDocumentHandler(ci, [](void* r) { return xml_fixture_detail::Add(r, "startdoc"); });
    XMLParseSetEndDocumentHandler(ci, [](void* r) { return xml_fixture_detail::Add(r, "enddoc"); });
    XMLParseSetStartElementHandler(ci, [](const char* n, const char** a, void* r) {
        return xml_fixture_detail::Add(r, xml_fixture_detail::WithAttributes(std::string("start ") + n, a));
    });
    XMLParseSetEndElementHandler(ci, [](const char* n, void* r) { return xml_fixture_detail::Add(r, std::string("end ") + n); });
    XMLParseSetCharDataHandler(ci, [](const char* t, void* r) { return xml_fixture_detail::Add(r, std::string("chars ") + t); });
    XMLParseSetPreprocessInstructionHandler(ci, [](const char* n, const char** a, void* r) {
        return xml_fixture_detail::Add(r, xml_fixture_detail::WithAttributes(std::string("pi ") + n, a));
    });
    XMLParseSetCommentHandler(ci, [](const char* t, void* r) { return xml_fixture_detail::Add(r, std::string("comment ") + t); });
    XMLParseSetCDataHandler(ci, [](const char* t, void* r) { return xml_fixture_detail::Add(r, std::string("cdata ") + t); });
}

inline std::string EventLog::Joined() const {
    std::string out;
    for (const std::string& l : lines) out += l + "|";
    return out;
}
