// Eight parser instances parsing on eight threads at once, each its own documents through both
// parses: every thread gets the documents it would get alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "tests/smil/xml/xml_fixture.h"

namespace {

// Runs the same work serially to get reference strings, then on eight threads, and compares the
// two sets by index. Each call builds its own parser and writes one preallocated slot, so the
// result strings need no lock.
TEST(XMLParserThreads, EightInstancesOnEightThreads) {
    std::vector<std::string> texts;
    for (int t = 0; t < 8; ++t) {
        std::string s = "<?xml version=\"1.0\"?><r n=\"" + std::to_string(t) + "\">";
        // The thread number is in each element's text, so output mixed between documents would
        // show: for t = 3 the first element is <e i="0&amp;">t3</e>.
        for (int i = 0; i < 200; ++i) s += "<e i=\"" + std::to_string(i) + "&amp;\">t" + std::to_string(t) + "</e>";
        texts.push_back(s + "</r>");
    }
    std::vector<std::string> alone(8), together(8);
    auto work = [&](int t, std::string* out) {
        XMLParser p;
        UInt32 r = 0;
        XMLParseAddElement(p.ci, const_cast<char*>("r"), 0, &r, 0);
        for (int round = 0; round < 5; ++round) {
            EventLog log;
            log.Install(p.ci);
            XMLDoc doc = nullptr;
            if (p.Parse(texts[static_cast<size_t>(t)], 0, &doc) != kErrNone || !doc) {
                *out = "failed";
                return;
            }
            *out = DumpElement(doc->rootElement) + log.Joined();
            XMLParseDisposeXMLDoc(p.ci, doc);
        }
    };
    for (int t = 0; t < 8; ++t) work(t, &alone[static_cast<size_t>(t)]);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back(work, t, &together[static_cast<size_t>(t)]);
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 8; ++t) {
        // Without this check, two runs that both failed would compare equal.
        EXPECT_NE(alone[static_cast<size_t>(t)], "failed");
        EXPECT_EQ(together[static_cast<size_t>(t)], alone[static_cast<size_t>(t)]) << t;
    }
}

}  // namespace
