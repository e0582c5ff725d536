// The output codec's own options dialog: a classic sound compressor behind the output converter
// shows it ('optd'), and the cookie the codec holds afterwards becomes the output's.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "compression/audio/std_audio_internal.h"
#include "host/core/fourcc.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/sound/audio_description_helpers.h"

namespace {

// Installed once by the host (or a test) and read on any thread.
std::atomic<StdAudioClassicCompressorProcPtr> gClassicCompressorProc{nullptr};

// The classic compressor behind the output converter: none without a converter or a procedure.
VYStatus ClassicCompressor(stdaudio::StdAudioGlobals* g, ComponentInstance* out) {
    *out = nullptr;
    const StdAudioClassicCompressorProcPtr proc = gClassicCompressorProc.load(std::memory_order_acquire);
    if (!proc || !g->outConverter) return kErrNone;
    return proc(g->outConverter, out);
}

}  // namespace

void StdAudioSetClassicCompressorProc(StdAudioClassicCompressorProcPtr proc) {
    gClassicCompressorProc.store(proc, std::memory_order_release);
}

namespace stdaudio {

VYStatus OutputCodecHasOptionsDialog(StdAudioGlobals* g, UInt8* has) {
    *has = 0;
    ComponentInstance compressor = nullptr;
    if (ClassicCompressor(g, &compressor) != kErrNone || !compressor) return kErrNone;
    SInt16 answer = 0;
    if (SoundComponentGetInfo(compressor, nullptr, kSoundInfoOptionsDialog, &answer) == kErrNone && answer != 0)
        *has = 1;
    return kErrNone;
}

VYStatus InvokeLegacyCodecOptionsDialog(StdAudioGlobals* g) {
    // A call from inside the codec's dialog (or a codec without one) shows nothing.
    if (g->legacyOptionsDialogRunning) return kErrNone;
    UInt8 has = 0;
    if (OutputCodecHasOptionsDialog(g, &has) != kErrNone || !has) return kErrNone;
    ComponentInstance compressor = nullptr;
    if (VYStatus err = ClassicCompressor(g, &compressor)) return err;
    if (!compressor) return kErrNone;

    g->legacyOptionsDialogRunning = 1;
    const VYStatus shown = SoundComponentSetInfo(compressor, nullptr, kSoundInfoOptionsDialog, nullptr);
    g->legacyOptionsDialogRunning = 0;
    if (shown) return shown;

    // The converter gives the codec's state back as its cookie ('ofmt' 1); converters without the
    // property keep their cookie current anyway.
    const UInt32 one = 1;
    const VYStatus told = AudioConverterSetProperty(g->outConverter, FourCC("ofmt"), sizeof one, &one);
    if (told != kErrNone && told != kErrPropertyNotSupported) return SonorelErrToOrvaneErr(told);
    Bytes cookie;
    UInt32 size = 0;
    if (SonorelConverterGetPropertyInfo(g->outConverter, kSonorelConverterCompressionMagicCookie, &size, nullptr) ==
            kErrNone &&
        size != 0) {
        std::vector<uint8_t> b(size);
        if (VYStatus err = AudioConverterGetProperty(g->outConverter, kSonorelConverterCompressionMagicCookie, &size,
                                                     b.data()))
            return SonorelErrToOrvaneErr(err);
        b.resize(std::min<size_t>(size, b.size()));
        cookie = std::move(b);
    }
    if (DataValuesAreEqual(cookie, g->outMagicCookie)) return kErrNone;

    g->outMagicCookie = std::move(cookie);
    ++g->notifyNesting;
    QueueNotification(g, FourCC("kuki"));
    const VYStatus synced = SynchronizeASBDWithAudioConverter(g, true);
    --g->notifyNesting;
    if (g->debug) {
        if (g->outMagicCookie) {
            PrintMagicCookie(stderr, "StdAudio InvokeLegacyCodecOptionsDialog changed outMagicCookie:",
                             g->outMagicCookie->data(), static_cast<UInt32>(g->outMagicCookie->size()));
        } else {
            std::fprintf(stderr, "\t\tStdAudio InvokeLegacyCodecOptionsDialog changed outMagicCookie to NULL\n");
        }
    }
    DeliverNotifications(g);
    return synced;
}

}  // namespace stdaudio
