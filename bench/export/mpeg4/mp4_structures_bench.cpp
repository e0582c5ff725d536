// MPEG-4 structures: MP4VParseVisualHeaders over the visual configurations of the MPEG-4 visual
// fixtures (tests/data/mpeg4), beside libavcodec's mpeg4video parser (av_parser_parse2) reading the
// same bytes, registered in turns (ours, libavcodec's, ours, libavcodec's) so that both meet the
// same machine state; and each audio mapping (sound description to sample entry, and back) per
// fixture description.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/mpeg4/mp4_structures.h"
#include "host/memory/memory.h"
#include "tests/support/mp4_boxes.h"

namespace {

// Times the parsing of MPEG-4 visual headers and the mapping of sound descriptions, on fixtures
// read and unpacked ahead of the timed loops. The visual benchmarks share one cached list of
// configuration bytes, which our parser takes as handles and libavcodec's as padded copies. The
// sound benchmarks get a fixture name and map its first sample entry in one direction each, the
// backward one starting from an entry that the forward mapping made. Registration happens while
// the program's constants are initialised, and its order sets the order of the turns.
const char* const kVisual[] = {"mp4v_simple", "mp4v_asp", "mp4v_data_partitioning", "mp4v_bframes",
                               "mp4v_ildct", "mp4v_qpel", "mp4v_mpeg_quant"};
// Each name is used twice: as the file under the data directory and as the suffix of the
// benchmark's name, as in BM_MapSoundDescriptionToAudioSampleEntry/aac_mono.mov.
const char* const kAudio[] = {"aac_mono.mov", "aac_stereo.mov", "aac_51.mov", "alac_16.mov", "alac_24.mov",
                              "ac3_stereo.mov", "ac3_51.mov", "pcm_twos.mov", "ima4.mov"};

std::string DataPath(const std::string& name) { return std::string(VISTREL_TEST_DATA) + "/mpeg4/" + name; }

// The visual configuration bytes of each fixture, from its 'esds'.
const std::vector<std::vector<uint8_t>>& Configurations() {
    // Built on the first call and kept for the rest of the run. Callers fetch it before their
    // timed loop, so file reading is not measured.
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const char* name : kVisual) {
            Handle d = HandleWithBytes(FirstSampleEntry(ReadBinaryFile(DataPath(std::string(name) + ".mp4"))));
            Handle info = NewHandle(0);
            // A fixture that yields no decoder information is left out, so the list can be shorter
            // than kVisual and its positions need not match the names.
            if (MP4GetVideoDecoderSpecificInfo(d, info, nullptr) == kErrNone) out.push_back(BytesOfHandle(info));
            DisposeHandle(info);
            DisposeHandle(d);
        }
        return out;
    }();
    return all;
}

void BM_MP4VParseVisualHeaders(benchmark::State& state) {
    std::vector<Handle> handles;
    for (const auto& c : Configurations()) handles.push_back(HandleWithBytes(c));
    // With 6 configurations for the 7 names the benchmark is marked as skipped. There is no
    // return: the loop below then runs no iteration and the handles are still disposed at the end.
    if (handles.size() != std::size(kVisual)) state.SkipWithError("fixtures missing");
    size_t bytes = 0;
    int target = 0;
    for (auto _ : state) {
        for (Handle h : handles) {
            UInt32 w = 0, hgt = 0;
            benchmark::DoNotOptimize(MP4VParseVisualHeaders(h, &target, &w, &hgt));
            benchmark::DoNotOptimize(w);
            bytes += size_t(GetHandleSize(h));
        }
        // The parser was given this same address, so whatever movie errors are kept for it are
        // cleared after each pass and do not carry into the next.
        VYClearMovieErrors(&target);
    }
    // An item is one configuration, not one pass: 1000 iterations over 7 configurations count as
    // 7000 items.
    state.SetItemsProcessed(int64_t(state.iterations() * handles.size()));
    state.SetBytesProcessed(int64_t(bytes));
    for (Handle h : handles) DisposeHandle(h);
}

void BM_LibavcodecMPEG4Parser(benchmark::State& state) {
    const auto& configs = Configurations();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    // One context serves all the parsers made in the loop and is freed after it; only the parser
    // is new for each configuration.
    AVCodecContext* context = avcodec_alloc_context3(codec);
    std::vector<std::vector<uint8_t>> padded;
    for (const auto& c : configs) {  // the parser reads up to its input padding
        std::vector<uint8_t> p(c);
        // The added bytes are zero and only guard against reads past the end. The calls below pass
        // the unpadded size, so a 40-byte configuration is still parsed as 40 bytes.
        p.resize(c.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        padded.push_back(std::move(p));
    }
    size_t bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < configs.size(); ++i) {
            AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG4);
            uint8_t* out = nullptr;
            int outSize = 0;
            benchmark::DoNotOptimize(av_parser_parse2(parser, context, &out, &outSize, padded[i].data(),
                                                      int(configs[i].size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0));
            // The parser finds the end of a frame by the start of the next one, so a lone
            // configuration can stay buffered after the first call. The empty input marks the end
            // of the stream and makes it process what it holds.
            benchmark::DoNotOptimize(av_parser_parse2(parser, context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE,
                                                      AV_NOPTS_VALUE, 0));  // flush: the headers are read
            // The width has to be read before the parser is closed, which frees it.
            benchmark::DoNotOptimize(parser->width);
            av_parser_close(parser);
            bytes += configs[i].size();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * configs.size()));
    state.SetBytesProcessed(int64_t(bytes));
    avcodec_free_context(&context);
}

// libavcodec's parser keeps state between calls, so each configuration gets a fresh one; the same
// is timed for ours by making its handle in the loop.
void BM_MP4VParseVisualHeadersFresh(benchmark::State& state) {
    const auto& configs = Configurations();
    int target = 0;
    for (auto _ : state) {
        for (const auto& c : configs) {
            // Making and disposing the handle are inside the timed loop on purpose, to match the
            // parser opened and closed per configuration on the libavcodec side.
            Handle h = HandleWithBytes(c);
            UInt32 w = 0, hgt = 0;
            benchmark::DoNotOptimize(MP4VParseVisualHeaders(h, &target, &w, &hgt));
            DisposeHandle(h);
        }
        VYClearMovieErrors(&target);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * configs.size()));
}

void BM_MapSoundDescriptionToAudioSampleEntry(benchmark::State& state, const char* name) {
    Handle d = HandleWithBytes(FirstSampleEntry(ReadBinaryFile(DataPath(name))));
    for (auto _ : state) {
        // Every pass starts from null and disposes the entry it got, so the time includes
        // allocating and freeing the result and nothing piles up over the iterations.
        Handle e = nullptr;
        benchmark::DoNotOptimize(MP4UtilsMapSoundDescriptionToAudioSampleEntry(d, &e));
        DisposeHandle(e);
    }
    DisposeHandle(d);
}

void BM_MapAudioSampleEntryToSoundDescription(benchmark::State& state, const char* name) {
    VistrelInitialize();
    Handle d = HandleWithBytes(FirstSampleEntry(ReadBinaryFile(DataPath(name))));
    Handle e = nullptr;
    // The forward mapping runs once, outside the timing. If it fails, the loop is skipped and
    // control still reaches the two disposals below.
    if (MP4UtilsMapSoundDescriptionToAudioSampleEntry(d, &e) != kErrNone) state.SkipWithError("no entry");
    for (auto _ : state) {
        SoundDescriptionHandle back = nullptr;
        benchmark::DoNotOptimize(MP4UtilsMapAudioSampleEntryToSoundDescription(e, &back));
        DisposeHandle(back);
    }
    DisposeHandle(e);
    DisposeHandle(d);
}

// The value is of no interest; initialising this constant runs the registrations. The two turns
// register 6 visual entries, and the 9 sound fixtures add 18, two for each.
const int kRegistered = [] {
    for (int turn = 0; turn < 2; ++turn) {
        benchmark::RegisterBenchmark("BM_MP4VParseVisualHeaders", BM_MP4VParseVisualHeaders);
        benchmark::RegisterBenchmark("BM_LibavcodecMPEG4Parser", BM_LibavcodecMPEG4Parser);
        benchmark::RegisterBenchmark("BM_MP4VParseVisualHeadersFresh", BM_MP4VParseVisualHeadersFresh);
    }
    for (const char* name : kAudio) {
        // The library copies the joined name, so the temporary string may go at the end of the
        // statement. The fixture name is kept as a bare pointer, which stays valid because it
        // points to a string literal.
        benchmark::RegisterBenchmark((std::string("BM_MapSoundDescriptionToAudioSampleEntry/") + name).c_str(),
                                     BM_MapSoundDescriptionToAudioSampleEntry, name);
        benchmark::RegisterBenchmark((std::string("BM_MapAudioSampleEntryToSoundDescription/") + name).c_str(),
                                     BM_MapAudioSampleEntryToSoundDescription, name);
    }
    return 0;
}();

}  // namespace
