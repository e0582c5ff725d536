/*
 * Parses one input into a Script and the 'wave' atoms, sets up the decompressor it names, and
 * pulls decoded sound until an error, an empty record or 64 pulls. The decompressor gets its data
 * through Next, which finds the Script by refCon. The Script sits on the caller's stack, so the
 * decompressor is closed before it goes away.
 */
#include "fuzz/audio/soundcomponents/sound_decompressor_input.h"

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/sound/sound_source.h"

namespace {

struct Script {
    std::vector<UInt8> data;
    SInt16 channels = 1;
    SInt32 frames = 0;
    UInt32 flags = 0;
    bool sized = true;
    OSType format = 0;
    bool handed = false;
};

// The format fields are written on every call, but the data only on the first. Later calls return
// before touching the buffer or the count.
VYStatus Next(void* refCon, ExtendedSoundComponentData* r) {
    auto* s = static_cast<Script*>(refCon);
    r->desc.format = s->format;
    r->desc.numChannels = s->channels;
    r->desc.sampleSize = 16;
    r->desc.sampleRate = 44100u << 16;
    if (s->handed) return kErrNone;  // the end
    s->handed = true;
    r->desc.flags |= s->flags;
    r->desc.buffer = s->data.data();
    r->desc.sampleCount = s->frames;
    r->bufferSize = static_cast<SInt32>(s->data.size());
    if (!s->sized) r->extendedFlags = 0;
    return kErrNone;
}

}  // namespace

VYStatus RunSoundDecompressorInput(const uint8_t* in, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    // Nine bytes are the least that parse: five before the atoms and four of frame count, with no
    // atoms and no data.
    if (!ready || size < 9) return kErrNone;
    static const OSType kFormats[] = {0x6D730002, 0x6D730011, FourCC("dvca"), FourCC("QDMC"), FourCC("QDM2")};
    Script s;
    s.format = kFormats[in[0] % 5];
    s.flags = (in[1] & 1) ? 0x10000 : 0;
    const bool eightBit = (in[1] & 2) != 0;
    s.sized = (in[1] & 4) == 0;
    s.channels = static_cast<SInt16>(in[2] % 4);
    const size_t waveBytes = LoadBE16(in + 3);
    // The first test keeps the second subtraction from wrapping. With 20 bytes, 11 of atoms leave
    // exactly the frame count and empty data, while 12 are refused.
    if (waveBytes > size - 5 || size - 5 - waveBytes < 4) return kErrNone;
    // One byte longer than the largest 16-bit length, so at least one zero follows the atoms.
    std::vector<UInt8> wave(64 * 1024, 0);
    std::memcpy(wave.data(), in + 5, waveBytes);
    const UInt8* rest = in + 5 + waveBytes;
    s.frames = static_cast<SInt32>(LoadBE32(rest));
    s.data.assign(rest + 4, in + size);

    ComponentInstance codec = nullptr;
    if (OpenADefaultComponent(FourCC("sdec"), s.format, &codec) != kErrNone) return kErrNone;
    if (waveBytes) SoundComponentSetInfo(codec, nullptr, FourCC("wave"), wave.data());
    SoundComponentData want{};
    want.format = eightBit ? FourCC("raw ") : FourCC("twos");
    want.sampleSize = eightBit ? 8 : 16;
    // Keeps the request within 0 to 4095 even for a negative count: 0x12345 frames ask for 0x345,
    // or 837.
    want.sampleCount = static_cast<SInt32>(s.frames & 0xFFF);
    SoundComponentData* actual = nullptr;
    SoundComponentSetOutput(codec, &want, &actual);
    VYSoundSourceProcs procs;
    procs.getData = Next;
    procs.refCon = &s;
    ComponentInstance source = nullptr;
    VYStatus status = kErrNone;
    if (VYNewSoundSource(procs, &source) == kErrNone) {
        SoundComponentSetSource(codec, nullptr, source);
        SoundComponentPlaySourceBuffer(codec, nullptr, nullptr, 0);  // the QDesign decoders start here
        for (int i = 0; i < 64; ++i) {
            SoundComponentData* out = nullptr;
            if (VYStatus err = SoundComponentGetSourceData(codec, &out)) {
                status = static_cast<VYStatus>(err);
                break;
            }
            if (!out || out->sampleCount <= 0) break;
            // Touch what the record hands out: it must lie in the decompressor's own buffer.
            const size_t frameBytes =
                s.format == FourCC("dvca") ? 4 : static_cast<size_t>(s.channels) * (eightBit ? 1 : 2);
            const size_t bytes = static_cast<size_t>(out->sampleCount) * frameBytes;
            volatile UInt8 sink = 0;
            // Reads one byte in 64, which is cheap: 1152 frames of 4 bytes take 72 reads. The
            // volatile sink keeps the compiler from dropping them.
            for (size_t b = 0; b < bytes && out->buffer; b += 64)
                sink = sink ^ out->buffer[b];
        }
    }
    CloseComponent(codec);
    return status;
}
