// Hostile DV samples through the frame source's pass-through and the frame audio. Input: a settings
// byte (bit 0 625/50, bits 1-2 the format 'dv  '/'dvp '/'dvp5', bit 3 16:9, bit 4 progressive, bit 5
// the sample repeated to the frame's size, bit 6 a wrong codec type, bit 7 'lett'), then the
// sample. The sample is handed out in a buffer of exactly its size; a frame of the right size gets
// blanked audio, a frame's share of sound (the input's bytes as samples) and its packs.
#include <cstdint>
#include <cstring>
#include <vector>

#include "export/formats/dv/dv_audio_frame.h"
#include "export/formats/dv/dv_frame_source.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

struct Input {
    std::vector<uint8_t> sample;
    Handle description = nullptr;
    int calls = 0;
};

VYStatus Proc(void* refCon, SourceDataRequest* r) {
    auto* in = static_cast<Input*>(refCon);
    if (in->calls++ > 0) return kErrEOF;
    r->dataPtr = reinterpret_cast<Ptr>(in->sample.data());
    r->dataSize = static_cast<UInt32>(in->sample.size());
    r->description = in->description;
    r->descriptionType = FourCC("vide");
    r->descriptionSeed = 1;
    r->actualSampleCount = 1;
    r->durationPerSample = 100;
    return kErrNone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    using namespace dvexport;
    const uint8_t flags = data[0];
    static const OSType kFormats[] = {kFormatDV, kFormatDVCPRO, kFormatDVCPRO50, kFormatDV};
    VideoSettings v;
    v.ntsc = (flags & 1) == 0;
    v.format = kFormats[(flags >> 1) & 3];
    v.wide = flags & 8;
    v.progressive = flags & 16;
    v.scalingMode = (flags & 128) ? FourCC("lett") : 0;
    const size_t frameSize = FrameSize(v.ntsc, v.format);

    Input in;
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;
    if ((flags & 32) && bodySize > 0) {
        in.sample.resize(frameSize);
        for (size_t i = 0; i < frameSize; ++i) in.sample[i] = body[i % bodySize];
    } else {
        in.sample.assign(body, body + bodySize);
    }
    in.description = NewHandleClear(86);
    StoreBE32(*in.description, 86);
    StoreBE32(*in.description + kIDCodecType, (flags & 64) ? FourCC("jpeg") : OutputCodecType(v.ntsc, v.format));

    DVVideoSource source;
    source.getDataProc = Proc;
    source.refCon = &in;
    source.sourceTimeScale = 2997;
    Handle frame = NewHandle(0);
    const VYStatus err = GetDVCVideoFrame(&source, v, 0, frame);
    if (err == kErrNone && static_cast<size_t>(GetHandleSize(frame)) == frameSize) {
        auto* bytes = reinterpret_cast<uint8_t*>(*frame);
        static const uint32_t kRates[] = {32000, 44100, 48000, 48000};
        AudioSettings a{v.ntsc, v.format, kRates[(flags >> 4) & 3], (flags & 8) != 0};
        BlankAudio(bytes, a);
        FrameSizeSequence seq;
        FrameSizeSequenceFor(a.sampleRate, a.ntsc, a.locked, &seq);
        uint32_t counter = 300, placed = 0;
        bool complete = false;
        SampleAccumulator acc;
        const RefillProc refill = [&](SampleAccumulator* s) -> VYStatus {
            s->Append(body, bodySize & ~size_t{3});
            return kErrNone;
        };
        PlaceFrameAudio(bytes, a, &seq, &counter, &acc, refill, &placed, &complete);
        // A repeat hands the same frame back untouched.
        GetDVCVideoFrame(&source, v, 0, frame);
    }
    DisposeHandle(frame);
    ReleaseVideoState(&source);
    DisposeHandle(in.description);
    return 0;
}
