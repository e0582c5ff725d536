// The XML parser on a generated 10 MB document (nested elements with attributes, text with
// entities and numeric references, comments, CDATA sections), the document parse and the event
// parse beside expat (XML_Parse with handlers copying every name, value and text) in one run.
// Throughput in bytes per second of the text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/smil/expat_copy.h"
#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/xmlparser_glue.h"
#include "host/memory/memory.h"

#include "datahandlers/memory/data_ref_format.h"

namespace {

// Generates one large XML text and times three ways through it: expat with copying handlers, the
// parser building a document, and the parser calling handlers without building one. The text is
// made once, on the first call, and shared. The two benchmarks of the parser component set up
// their instance and the handle reference to a copy of the text through one helper struct, before
// timing starts. The event handlers copy into the same kind of sink as expat's, which keeps those
// two comparable.
const std::string& Document() {
    static const std::string doc = [] {
        std::string s = "<?xml version=\"1.0\"?>\n<smil>\n";
        // Stops on size, not on a count: the par that reaches 10,485,760 bytes is still written
        // whole, so the text ends slightly above that.
        for (int i = 0; s.size() < (10u << 20); ++i) {
            s += "  <par id=\"p" + std::to_string(i) + "\" dur=\"" + std::to_string(i % 97) +
                 "s\" title=\"caf&#233; &amp; more\">\n";
            s += "    <video src=\"movie" + std::to_string(i) + ".mov\" region=\"main\" fill=\"freeze\"/>\n";
            s += "    <text>Some text &lt;with&gt; entities and a longer run of ordinary words</text>\n";
            // One par in eight gets a comment and a CDATA section, whose <data> is character data
            // and not a tag.
            if (i % 8 == 0) s += "    <!-- a comment --><![CDATA[raw <data>]]>\n";
            s += "  </par>\n";
        }
        return s + "</smil>\n";
    }();
    return doc;
}

void BM_Expat(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) benchmark::DoNotOptimize(ExpatParseCopying(doc));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

// Owns the parser instance, the copy of the text and the reference to it, and releases them when
// the benchmark returns. The reference holds the address of the text's handle, so both must live
// as long as the parsing. It must not be copied, since each copy would dispose of the same
// handles.
struct Parser {
    ComponentInstance ci = nullptr;
    Handle text = nullptr;
    Handle ref = nullptr;
    Parser() {
        VistrelInitialize();
        OpenADefaultComponent(kXMLParseComponentType, kXMLParserComponentSubType, &ci);
        const std::string& doc = Document();
        text = NewHandle(static_cast<Size>(doc.size()));
        std::memcpy(*text, doc.data(), doc.size());
        ref = NewHandleClear(kRefAddressSize + 1);
        StoreRefAddress(*ref, reinterpret_cast<RefConType>(text));
    }
    ~Parser() {
        DisposeHandle(ref);
        DisposeHandle(text);
        CloseComponent(ci);
    }
};

void BM_DocumentParse(benchmark::State& state) {
    Parser p;
    UInt32 smil = 0, par = 0, dur = 0;
    XMLParseAddElement(p.ci, const_cast<char*>("smil"), 0, &smil, 0);
    XMLParseAddElement(p.ci, const_cast<char*>("par"), 0, &par, 0);
    // The attribute is registered under the ID that adding par returned, so the element has to be
    // added first.
    XMLParseAddAttributeAndValue(p.ci, par, 0, const_cast<char*>("dur"), &dur, kXMLAttributeValueKindInteger, nullptr);
    for (auto _ : state) {
        XMLDoc doc = nullptr;
        if (XMLParseDataRef(p.ci, p.ref, FourCC("hndl"), 0, &doc) != 0) state.SkipWithError("parse failed");
        XMLParseDisposeXMLDoc(p.ci, doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}
BENCHMARK(BM_DocumentParse)->Unit(benchmark::kMillisecond);

void BM_EventParse(benchmark::State& state) {
    Parser p;
    // Static because the handlers are lambdas without captures, passed as plain functions, and
    // they ignore their last argument; a local sink would be out of their reach.
    static ExpatCopySink sink;
    XMLParseSetStartElementHandler(p.ci, [](const char* name, const char** atts, void*) {
        sink.Take(name, std::strlen(name));
        // Names and values alternate in one array that ends with a null pointer, so each entry is
        // copied the same way.
        for (size_t i = 0; atts[i]; ++i) sink.Take(atts[i], std::strlen(atts[i]));
        return VYStatus{0};
    });
    XMLParseSetEndElementHandler(p.ci, [](const char* name, void*) {
        sink.Take(name, std::strlen(name));
        return VYStatus{0};
    });
    XMLParseSetCharDataHandler(p.ci, [](const char* t, void*) {
        sink.Take(t, std::strlen(t));
        return VYStatus{0};
    });
    for (auto _ : state) {
        // Starts each pass from an empty sink. Otherwise the byte count would add up over the
        // passes, and the 16 kept strings would be stored in the first pass alone.
        sink = ExpatCopySink{};
        // With the event-only flag no document is asked for, so the result pointer is null and
        // there is nothing to dispose of.
        if (XMLParseDataRef(p.ci, p.ref, FourCC("hndl"), kXMLParseFlagEventParseOnly, nullptr) != 0)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}
BENCHMARK(BM_EventParse)->Unit(benchmark::kMillisecond);

}  // namespace
