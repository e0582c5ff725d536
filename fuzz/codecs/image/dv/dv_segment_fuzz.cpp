// libFuzzer target of the DV decoding engine's segment path: any 80-byte DIF blocks as one
// video segment, through both variable-length decoders of both kernel families, every
// level's transform and every format's pixel output.
//
// Input: byte 0 chooses the system (bits 0-2: 'dvc ', 'dvcp', 'dvpp', 'dv5n', 'dv5p') and the
// gamma level (bit 3: 2.2); the rest is the segment's five DIF blocks, zero-filled to 400
// bytes. The segment is copied into a block of exactly 400 bytes, so that a read outside it
// shows under AddressSanitizer; the destination is one whole picture.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/dv_segment_fuzz -max_total_time=60 fuzz/corpus/dv_segment
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/image/dv/dv_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const OSType kSubtypes[5] = {FourCC("dvc "), FourCC("dvcp"), FourCC("dvpp"), FourCC("dv5n"),
                                        FourCC("dv5p")};
    const OSType subtype = kSubtypes[(data[0] & 7) % 5];
    const Fixed gamma = (data[0] & 8) ? 0x00023333 : 0x10000;
    std::unique_ptr<UInt8[]> segment(new UInt8[400]);
    std::memset(segment.get(), 0, 400);
    std::memcpy(segment.get(), data + 1, std::min<size_t>(size - 1, 400));

    struct Level {
        SInt16 accuracy;
        bool single;
    } const levels[] = {{1023, false}, {1023, true}, {512, false}, {256, false}};
    static std::vector<UInt8> picture(720 * 576 * 4);
    for (bool vector : {false, true}) {
        for (const Level& l : levels) {
            for (OSType format : {kDV2vuyFormat, kDVyuvsFormat, kDVv408Format, kDVr408Format}) {
                DVCDecoGlobals g;
                DVSetSystem(&g, subtype, static_cast<UInt8>(kDVFastQS | (vector ? kDVVector : 0)));
                g.accuracy = l.accuracy;
                g.singleField = l.single;
                g.fxGammaExponent = gamma;
                DVBuildGammaTables(&g);
                DVChooseKernels(&g, format);
                const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(DVPictureWidth(&g)) * g.bytesPerPixel;
                DVDecodeThreadState state;
                DVBeginFrameDecode(&g, &state, picture.data(), rowBytes);
                // The last segment of the last sequence of the last channel: the right and bottom edges.
                const int sequence = g.DseqCount - 1;
                VideoSegmentDecoSetup(segment.get(), &state.context, picture.data(), rowBytes, sequence, 130,
                                      g.mbpTablesPtr);
                state.vld(segment.get(), &state.context, state.modes);
                g.IDCTProc(&state.context);
                if (state.context.gammaProcPtr) state.context.gammaProcPtr(&state.context);
                state.context.pixOutProcPtr(&state.context);
            }
        }
    }
    return 0;
}
