// The encoder over hostile settings and hostile pictures: the input's first line holds
// option tokens (parsed into a record of defaults as a host caller would), its next bytes
// choose a small picture size, the layout and, picture by picture, descriptions that lie
// (null pixels, short rows, another size or pixel format), the slice lists each picture's
// control record carries (up to 10 entries, any addresses) with their enables, and whether the
// pictures are alpha planes coded as auxiliary pictures; the rest fills the pictures.
// The encoder is created, given three pictures, flushed and disposed: every call answers a
// status, never reads outside the caller's rows or writes past the buffer it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/options.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"

using namespace h264;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    std::vector<std::string> tokens;
    std::string current;
    for (; at < size && data[at] != '\n' && tokens.size() < 256; ++at) {
        const char c = static_cast<char>(data[at]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\0') {
            if (!current.empty()) tokens.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) tokens.push_back(current);
    if (at < size) ++at;
    std::vector<const char*> argv;
    for (const std::string& t : tokens) argv.push_back(t.c_str());
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };

    JVTLibCompParams params;
    std::memset(&params, 0, sizeof params);
    JVTLibCompParametersDefault(&params);
    JVTLibCompFlags flags;
    if (JVTLibCompParseArgs(0, 0, 0, static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data(), &params,
                            &flags) != 0)
        return 0;
    // Small pictures and few threads keep a run short.
    const int width = 16 + next() % 65, height = 16 + next() % 49;
    params.width = static_cast<int16_t>(width);
    params.height = static_cast<int16_t>(height);
    params.codedHeight = static_cast<uint16_t>(params.fieldCoding ? height / 2 : height);
    if (params.threadCount < 0 || params.threadCount > 4) params.threadCount = 4;
    if (params.precompPipeDepth > 8) params.precompPipeDepth = 8;
    const int32_t layout = next() % 7;
    const uint8_t extras = next();
    params.sliceListAEnable = extras & 1;
    params.sliceListBEnable = (extras >> 1) & 1;
    params.sliceListCEnable = (extras >> 2) & 1;
    // Alpha planes, one byte a sample, on an encoder without chroma (or, refused, with it).
    const bool alpha = extras & 8;
    if (alpha && (extras & 16) == 0) {
        params.monochrome = 1;
        params.profileRequest = 100;
    }

    JVTLibCompGlobalsStruct* h = nullptr;
    if (JVTLibCompNew(3, &params, &h) != 0) {
        JVTLibCompDispose(h);
        return 0;
    }
    std::vector<uint8_t> sets(512);
    uint32_t setSize = static_cast<uint32_t>(sets.size());
    JVTLibCompEncodeSPS(h, layout, &setSize, sets.data());
    setSize = static_cast<uint32_t>(sets.size());
    JVTLibCompEncodePPS(h, layout, &setSize, sets.data());

    const uint32_t max = JVTLibCompGetMaxAccessUnitSize(h);
    std::vector<uint8_t> out(max);
    uint32_t pending = 1;
    for (int i = 0; i < 3 + 40 && (i < 3 || pending); ++i) {
        const uint8_t lie = i < 3 ? next() : 0;
        // The caller's rows: exactly as many bytes as the description claims.
        // With field coding each picture is one field of codedHeight lines, the pair's two
        // in turn.
        const int lines = params.fieldCoding ? static_cast<int>(params.codedHeight) : height;
        const int w = lie & 1 ? width + 2 : width, hgt = lie & 2 ? lines - 1 : lines;
        const int sample = alpha ? 1 : 2;
        const int rowBytes = lie & 4 ? sample * w - 1 : sample * w + (lie & 8 ? 6 : 0);
        std::vector<uint8_t> px(static_cast<size_t>(rowBytes > 0 ? rowBytes : 1) * static_cast<size_t>(hgt));
        for (uint8_t& b : px) b = next();
        JVTLibCompPixelData d{};
        d.baseAddress = lie & 16 ? nullptr : px.data();
        d.rowBytes = rowBytes;
        d.pixelFormat = lie & 32 ? 0x79757673u : kPixelFormat2vuy;
        d.width = w;
        d.height = hgt;
        d.fieldFlag = params.fieldCoding ? 1 : 0;
        d.bottomField = d.secondField = params.fieldCoding ? static_cast<uint32_t>(i & 1) : 0;
        d.greyChroma = lie & 64 ? 1 : 0;
        d.duration = lie & 128 ? 0 : 1;
        d.timeScale = 30;
        d.displayIndex = static_cast<uint32_t>(i);
        d.pictureControl = next() & 1;
        JVTLibCompDataRateParams control{};
        JVTLibCompDataRateParametersDefault(&control);
        control.frameNumber = static_cast<uint32_t>(i);
        control.frameTypeHint = next() & 1;
        for (JVTLibCompSliceList* list : {&control.listA, &control.listB, &control.listC}) {
            list->count = next() % 11;
            for (uint16_t& e : list->entries) e = static_cast<uint16_t>(next() % 16);
        }
        uint32_t outSize = lie & 1 && lie & 2 ? max - 1 : max, metaSize = 0;
        FrameMetaData meta;
        JVTLibCompEncodeFrame(h, i % 2 ? &control : nullptr, i < 3 ? &d : nullptr, layout, &outSize, out.data(),
                              &metaSize, &meta, nullptr, &pending, nullptr, alpha ? 1 : 0);
        if (outSize > max) __builtin_trap();
    }
    JVTLibCompDispose(h);
    return 0;
}
