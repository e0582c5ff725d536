// MP3 streams arrive from files and the network: scan whatever bytes come for layer III
// frames (with and without the variable-packet option), measure each four bytes as a frame
// header, read a VBR header from the start, and decode the bytes with the kit's decoder.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/mp3/mp3_format.h"
#include "host/audio/mpga/mpga_decoder.h"
#include "host/core/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SInt32 length = static_cast<SInt32>(std::min<size_t>(size, 65536));
    std::vector<uint8_t> bytes(data, data + length);

    MovieImportGlobalsRecord globals;
    for (const bool option : {false, true}) {
        globals.variablePacketOption = option;
        globals.vbrCapable = option;
        SInt64 scanned = 0;
        SInt32 frames = 0;
        tagMPEGLAYER3WAVEFORMAT format;
        const SInt32 first =
            mp3ScanBufferFormat(&globals, bytes.data(), length, &scanned, &frames, &format, option);
        if (first >= length || scanned > length) __builtin_trap();
    }
    for (SInt32 i = 0; i + 4 <= std::min<SInt32>(length, 4096); ++i)
        __GetStuffedFrameSize(bytes.data() + i, 44100, 2);

    globals.readBuffer = reinterpret_cast<Ptr>(bytes.data());
    globals.readBufferSize = length;
    globals.dataSize = 1 << 20;
    globals.bytesScanned = 1000;
    globals.totalMediaTime = 11520;
    globals.samplesPerFrame = 1152;
    SInt32 count = 0;
    Boolean vbr = false;
    getStreamFrames(&globals, &count, &vbr);

    std::vector<unsigned char> ring(8192);
    CMpgaDecoder decoder(ring.data(), static_cast<int>(ring.size()), 0, 0, 0);
    unsigned char pcm[kMpgaMaxFrameOutputBytes];
    size_t fed = 0;
    for (int guard = 0; guard < 20000; ++guard) {
        int written = 0;
        const VYStatus s = decoder.DecodeFrame(pcm, sizeof pcm, &written);
        if (written) continue;
        if (s == kMpgaSyncSearched || s == kMpgaSyncNeedData) {
            if (fed == size) {
                decoder.SetInputEof();
                continue;
            }
            fed += static_cast<size_t>(
                decoder.Fill(data + fed, static_cast<int>(std::min<size_t>(size - fed, 1500))));
            continue;
        }
        if (s == kMpgaSyncLost) continue;
        break;
    }
    return 0;
}
