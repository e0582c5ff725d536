// What the three QDesign components share: the 'QDCA' configuration in 'wave' atom lists and
// handles, the compression information it gives, and the encoder's packet rule.
#include <algorithm>
#include <cstring>

#include "audio/soundcomponents/qdesign_components.h"
#include "audio/soundcomponents/sound_component_frame.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"

// Derives, checks, reads and writes the seven-word stream configuration. This function works out
// packet length and size from rate and bit rate; QDesignWalkWave reads a configuration from a
// 'wave' list and stores it only if TakeQDCA finds that it fits, and QDesignWaveHandle writes the
// same words back out big-endian. The other two helpers turn a configuration into compression
// information and copy that out.
void QDesignUpdateInit(QDesignConfig& c) {
    const UInt32 rate = c.words[2];
    const UInt32 spp = rate < 16000 ? 1024 : rate < 32000 ? 2048 : 4096;
    c.words[4] = spp;
    c.words[5] = spp / 16;
    if (rate == 0) {
        c.words[6] = 0;
        return;
    }
    // 24000 bits a second at 44100 Hz with 4096 samples is 2229 bits, or 278 whole bytes; an odd
    // result loses one below, so 557 becomes 556.
    const float bits = static_cast<float>(c.words[3]) * static_cast<float>(spp) / static_cast<float>(rate);
    const UInt32 bytes = static_cast<UInt32>(bits) / 8;
    c.words[6] = bytes & ~1u;
}

void QDesignInfoFromConfig(CompressionInfo& info, const QDesignConfig& c) {
    // A channel count of zero is taken as one, to keep the division below defined.
    const UInt32 channels = std::max<UInt32>(c.words[1], 1);
    info.samplesPerPacket = static_cast<UInt16>(c.words[4]);
    info.bytesPerPacket = static_cast<UInt16>(c.words[6] / channels);
    info.bytesPerFrame = static_cast<UInt16>(c.words[6]);
}

void QDesignCopyCompressionInfo(CompressionInfo* to, const CompressionInfo& from) {
    // A smaller size given by the caller is kept, and a larger one is lowered to 20.
    to->recordSize = std::min<SInt32>(to->recordSize, 20);
    to->format = from.format;
    to->compressionID = from.compressionID;
    to->samplesPerPacket = from.samplesPerPacket;
    to->bytesPerPacket = from.bytesPerPacket;
    to->bytesPerFrame = from.bytesPerFrame;
    to->bytesPerSample = from.bytesPerSample;
}

namespace {

struct WalkState {
    QDesignConfig* config;
    UInt32 outputBytes;
    bool encoder;
};

VYStatus TakeQDCA(void* refCon, const UInt8* atom, size_t size) {
    auto* w = static_cast<WalkState*>(refCon);
    if (size < 8 + 4 * 7) return kErrFormatUnsupported;
    // Filled aside so that a refused atom leaves the caller's configuration alone.
    QDesignConfig c{};
    for (int i = 0; i < 7; ++i)
        c.words[i] = LoadBE32(atom + 8 + 4 * i);
    if (!QDesignConfigFits(c, w->outputBytes, w->encoder)) return kErrFormatUnsupported;
    *w->config = c;
    return kErrNone;
}

}  // namespace

VYStatus QDesignWalkWave(const void* list, OSType format, QDesignConfig& config, UInt32 outputBytes,
                      bool encoder, bool* configured) {
    WalkState w{&config, outputBytes, encoder};
    bool terminated = false;
    const VYStatus err = SoundFrameWalkWave(list, kMaxWaveListBytes, format, FourCC("QDCA"), TakeQDCA, &w,
                                         WaveWalkEnd::kMalformedOnShortAtom, &terminated);
    // Set only when the walk succeeds and reaches the terminator, and never cleared here, so the
    // caller must start it at false.
    if (!err && terminated) *configured = true;
    return err;
}

Handle QDesignWaveHandle(OSType format, const QDesignConfig& c, VYStatus* err) {
    // 12 bytes of 'frma', 36 of 'QDCA' (8 of header, 28 of words) and an 8-byte terminator make
    // 56.
    Handle h = NewHandleClear(56);
    if (!h) {
        *err = MemErrorOr(kErrMemFull);
        return nullptr;
    }
    UInt8* p = reinterpret_cast<UInt8*>(*h);
    StoreBE32(p, 12);
    StoreBE32(p + 4, FourCC("frma"));
    StoreBE32(p + 8, format);
    StoreBE32(p + 12, 36);
    StoreBE32(p + 16, FourCC("QDCA"));
    for (int i = 0; i < 7; ++i)
        StoreBE32(p + 20 + 4 * i, c.words[i]);
    StoreBE32(p + 48, 8);
    StoreBE32(p + 52, 0);
    *err = kErrNone;
    return h;
}
