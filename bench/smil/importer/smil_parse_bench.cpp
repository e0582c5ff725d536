// The SMIL document reader on a generated presentation of 5,000 media objects (a layout of
// regions, pars of video, text and images with timing, clip times, composite modes, links and
// anchors), SMILParser_ReadFile (the XML parse and the records) beside expat parsing the same text
// with handlers that copy every name, value and text, in one run. Throughput in bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/smil/expat_copy.h"
#include "bundle/bundle.h"
#include "datahandlers/memory/data_ref_format.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "smil/importer/smil_parser.h"

namespace {

// Builds one SMIL text in memory and times two readers over it, so that the two throughputs
// compare the same bytes. The text is generated on the first call and kept in a function static,
// so both benchmarks get a reference to one string and its generation stays outside the timed
// loops. The expat side parses the string directly, while the SMIL reader gets it through a handle
// that a data reference points to. Both report iterations times the text's size.
const std::string& Presentation() {
    static const std::string doc = [] {
        std::string s =
            "<?xml version=\"1.0\"?>\n<smil xmlns:vy=\"http://www.vistrel.com/resources/smilextensions\" "
            "vy:autoplay=\"true\">\n<head>\n<meta name=\"title\" content=\"Generated\"/>\n<layout>\n"
            "<root-layout width=\"640\" height=\"480\" background-color=\"black\"/>\n";
        for (int i = 0; i < 20; ++i)
            s += "<region id=\"r" + std::to_string(i) + "\" left=\"" + std::to_string(i * 5) +
                 "%\" top=\"10%\" width=\"50%\" height=\"40%\" z-index=\"" + std::to_string(i) + "\" fit=\"meet\"/>\n";
        s += "</layout>\n</head>\n<body>\n<seq id=\"all\">\n";
        // The step of 5 matches the five media objects in each par (video, text, audio, img, ref):
        // 1,000 pars make the 5,000. Adding or removing one changes that total. The numbers in the
        // ids are multiples of 5 too, so the videos use regions r0, r5, r10 and r15, and each text
        // times itself against the video of its own par.
        for (int i = 0; i < 5000; i += 5) {
            const std::string n = std::to_string(i);
            s += "<par id=\"p" + n + "\" dur=\"" + std::to_string(i % 97) + "s\" endsync=\"id(v" + n + ")\">\n";
            s += "  <video id=\"v" + n + "\" src=\"clips/movie" + n + ".mov\" region=\"r" + std::to_string(i % 20) +
                 "\" clip-begin=\"smpte=00:00:01:10\" clip-end=\"npt=12.5s\" vy:composite-mode=\"blend;50%\"/>\n";
            s += "  <text src=\"captions/" + n + ".txt\" region=\"r1\" begin=\"id(v" + n +
                 ")(3s)\" end=\"id(v" + n + ")(end)\" system-language=\"en\"/>\n";
            s += "  <audio src=\"music/" + n + ".aiff\" system-bitrate=\"56000\" repeat=\"2\"/>\n";
            s += "  <a href=\"http://example.com/" + n + "\" show=\"new\">\n";
            s += "    <img src=\"stills/" + n + ".png\" region=\"r2\" dur=\"1.5min\" alt=\"still " + n +
                 "\">\n      <anchor href=\"#x\" coords=\"0,0,50%,50%\" begin=\"2s\"/>\n    </img>\n  </a>\n";
            s += "  <ref src=\"more/" + n + ".mov\" fill=\"freeze\" dur=\"indefinite\"/>\n";
            s += "</par>\n";
        }
        return s + "</seq>\n</body>\n</smil>\n";
    }();
    return doc;
}

void BM_Expat(benchmark::State& state) {
    const std::string& doc = Presentation();
    for (auto _ : state) benchmark::DoNotOptimize(ExpatParseCopying(doc));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

void BM_SMILParserReadFile(benchmark::State& state) {
    VistrelInitialize();
    const std::string& doc = Presentation();
    Handle text = NewHandle(static_cast<Size>(doc.size()));
    std::memcpy(*text, doc.data(), doc.size());
    // The reference holds the address of the text's handle, not the text, so the text must stay
    // allocated until the last parse. The extra byte after the address stays zero from
    // NewHandleClear.
    Handle ref = NewHandleClear(kRefAddressSize + 1);
    StoreRefAddress(*ref, reinterpret_cast<RefConType>(text));
    for (auto _ : state) {
        smil::SMILFile* file = nullptr;
        // The status is tested first, so the container count is read from the file only after a
        // parse that returned 0. The one container expected is the outer seq.
        if (smil::SMILParser_ReadFile(ref, FourCC("hndl"), 0, 0x7FFFFFFF, &file, false, nullptr) != 0 ||
            file->containerCount != 1) {
            state.SkipWithError("parse failed");
        }
        smil::SMILParse_DisposeSMILFile(file);
    }
    DisposeHandle(ref);
    DisposeHandle(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SMILParserReadFile)->Unit(benchmark::kMillisecond);

}  // namespace
