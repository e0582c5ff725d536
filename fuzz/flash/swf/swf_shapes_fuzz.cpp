// The shape reader on untrusted bytes: byte 0 chooses the form (bit 0: morph styles, bit 1: colours
// with alpha, bit 2: a scaling matrix, bits 3-7 the morph ratio's top bits); the rest is a shape's
// record after its bounds (styles, then records), in a buffer of exactly its size, read as its tag
// would be: the style tables, then GetEdge to the end record. Seeds: fuzz/corpus/swf_shapes (the
// fixture shapes, by tests/data/flash/swf/shapes/make_shapes.py's movie). No read may leave the
// buffer; every index stays within its table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "flash/swf/shape_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const uint8_t mode = input[0];
    std::unique_ptr<uint8_t[]> data(new uint8_t[size - 1 + 1]);
    std::memcpy(data.get(), input + 1, size - 1);
    flash::MATRIX m;
    flash::MatrixIdentity(&m);
    if (mode & 4) {
        m.a = 3 << 16;
        m.d = -(1 << 15);
        m.tx = 12345;
    }
    flash::SShapeParser p(nullptr, data.get(), 0, &m, static_cast<long>(size - 1));
    p.hasAlpha = (mode & 2) ? 1 : 0;
    p.ratio = (mode >> 3) << 11;
    const int ok = (mode & 1) ? p.GetMorphStyles() : p.GetStyles();
    if (!ok) return 0;
    if (mode & 1) {
        p.InitBits();
        p.fillBits = static_cast<int32_t>(p.GetBits(4));
        p.lineBits = static_cast<int32_t>(p.GetBits(4));
    }
    for (int i = 0; i < 1 << 20; ++i) {
        flash::CURVE c;
        const int r = p.GetEdge(&c);
        if (p.fill0Index > p.fillCount || p.fill1Index > p.fillCount || p.lineIndex > p.lineCount) std::abort();
        if (p.SParser::position > static_cast<int32_t>(size - 1)) std::abort();
        if (r == flash::kVYShapeEndRecord) break;
    }
    return 0;
}
