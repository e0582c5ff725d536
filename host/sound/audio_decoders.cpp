#include "host/sound/audio_decoders.h"

#include "host/core/audio_format.h"
#include "host/interfaces/sound_glue.h"
#include "host/settings/host_init.h"
#include "host/sound/sound_source.h"

namespace {

constexpr UInt32 kDecoderVersion = 0x00010000;

OSErr RegisterAll() {
    struct Row {
        OSType subtype;
        ComponentRoutineProcPtr entry;
        const char* name;
    };
    static constexpr Row kRows[] = {
        {kAudioFormatULaw, G711DecoderEntry, "mu-law Decoder"},
        {kAudioFormatALaw, G711DecoderEntry, "A-law Decoder"},
        {kAudioFormatIMA4, IMA4DecoderEntry, "IMA 4:1 Decoder"},
        {kAudioFormatMPEG4AAC, LibraryDecoderEntry, "AAC Decoder"},
        {kAudioFormatMPEG4AAC_HE, LibraryDecoderEntry, "HE-AAC Decoder"},
        {kAudioFormatMPEG4AAC_HE_V2, LibraryDecoderEntry, "HE-AAC v2 Decoder"},
        {kAudioFormatLossless, LibraryDecoderEntry, "Lossless Audio Decoder"},
        {kAudioFormatAC3, LibraryDecoderEntry, "AC-3 Decoder"},
        {kAudioFormatFLAC, LibraryDecoderEntry, "FLAC Decoder"},
    };
    for (const Row& row : kRows) {
        ComponentRegistration r{};
        r.description = {kAudioDecoderComponentType, row.subtype, kVistrelManufacturer,
                         kAudioCodecComponentThreadSafe, 0};
        r.entry = row.entry;
        r.name = row.name;
        r.info = "Decodes to 32-bit float";
        r.version = kDecoderVersion;
        r.sourceFolder = "host/sound";
        OSErr err = noErr;
        if (!RegisterComponentWithEntry(r, &err)) return err;
    }
    return VYRegisterHostSoundSource();
}

}  // namespace

OSErr VYRegisterHostAudioDecoders() {
    return VYHostInitialize(RegisterAll);
}
