// libFuzzer target for the JPEG decoder engine: header parsing in every form and the MCU loop.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/jpeg-corpus && cp tests/data/codecs/jpeg/*.jpg tests/data/codecs/jpeg/*.mjp?
//     /tmp/jpeg-corpus/ build/asan/fuzz/jpeg_engine_fuzz -max_total_time=60 -max_len=8192 /tmp/jpeg-corpus
// The seeds are the JPEG fixtures (tests/data/codecs/jpeg, made by make_fixtures.sh there).
//
// Each input is the compressed frame itself. It is parsed as 'jpeg', 'mjpa', 'mjpb' and 'dmb1'
// data; whatever parses is decoded whole into a destination format (and scale, kernels and
// alignment) picked from the input's size, and 'jpeg' data is also measured.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/jpeg/jpeg_markers.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/support/jpeg_engine_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const OSType kFormats[] = {32,
                                      16,
                                      FourCC("2vuy"),
                                      FourCC("yuvs"),
                                      FourCC("yuvu"),
                                      FourCC("r408"),
                                      FourCC("v408"),
                                      8,
                                      FourCC("AYCC")};
    const unsigned pick = static_cast<unsigned>(size * 2654435761u) >> 20;
    for (OSType subtype : {FourCC("jpeg"), FourCC("mjpa"), FourCC("mjpb"), FourCC("dmb1")}) {
        JPEGEngineFrame frame(subtype, pick & 1 ? 0x10 : 0);
        UInt8 fieldHeader[kMJPGHeaderSize] = {};
        if (subtype == FourCC("dmb1")) frame.globals()->fieldHeaderBuffer = fieldHeader;
        if (frame.Parse(data, size, static_cast<int>((pick >> 1) % 3)) == kErrNone) {
            JPEGEngineFrame::Output out;
            out.format = kFormats[(pick >> 3) % 9];
            out.scale = pick & 4 ? 0x20000 : 0x10000;
            out.tableFlag = (pick >> 7) & 1;
            out.misalign = (pick >> 8) & 7;
            std::vector<uint8_t> pixels;
            SInt32 rowBytes;
            frame.Decode(out, &pixels, &rowBytes);
        }
        frame.globals()->fieldHeaderBuffer = nullptr;
    }
    JPEGEngineFrame sizer(FourCC("jpeg"), 0);
    SetDefaultTables(sizer.globals());
    (void)jpeggetsize(sizer.globals(), reinterpret_cast<Ptr>(const_cast<uint8_t*>(data)),
                      static_cast<SInt32>(size), nullptr, 512);
    return 0;
}
