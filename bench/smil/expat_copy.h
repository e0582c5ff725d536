// The anchor of the XML parser's and the SMIL reader's benchmarks: expat parsing a text with
// handlers that copy every name, attribute value and run of character data, as a reader building
// its own records would.
#pragma once

#include <expat.h>

#include <cstring>
#include <string>
#include <vector>

struct ExpatCopySink {
    size_t bytes = 0;
    std::vector<std::string> keep;
    void Take(const char* s, size_t n) {
        std::string copy(s, n);
        bytes += copy.size();
        if (keep.size() < 16) keep.push_back(std::move(copy));
    }
};

// The bytes copied.
inline size_t ExpatParseCopying(const std::string& doc) {
    ExpatCopySink sink;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &sink);
    XML_SetElementHandler(
        p,
        [](void* u, const XML_Char* name, const XML_Char** atts) {
            auto* s = static_cast<ExpatCopySink*>(u);
            s->Take(name, std::strlen(name));
            for (size_t i = 0; atts[i]; ++i) s->Take(atts[i], std::strlen(atts[i]));
        },
        [](void* u, const XML_Char* name) { static_cast<ExpatCopySink*>(u)->Take(name, std::strlen(name)); });
    XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* s, int n) {
        static_cast<ExpatCopySink*>(u)->Take(s, static_cast<size_t>(n));
    });
    XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1);
    XML_ParserFree(p);
    return sink.bytes;
}
