#include "host/sound/audio_decoders.h"

#include "host/core/audio_format.h"
#include "host/interfaces/sound_glue.h"
#include "host/settings/host_init.h"
#include "host/sound/sound_codecs.h"
#include "host/sound/sound_source.h"

namespace {

constexpr UInt32 kDecoderVersion = 0x00010000;

OSErr RegisterAll() {
    struct Row {
        OSType type;
        OSType subtype;
        ComponentRoutineProcPtr entry;
        const char* name;
    };
    static constexpr Row kRows[] = {
        {kAudioDecoderComponentType, kAudioFormatULaw, G711DecoderEntry, "mu-law Decoder"},
        {kAudioDecoderComponentType, kAudioFormatALaw, G711DecoderEntry, "A-law Decoder"},
        {kAudioDecoderComponentType, kAudioFormatIMA4, IMA4DecoderEntry, "IMA 4:1 Decoder"},
        {kAudioDecoderComponentType, kAudioFormatMPEG4AAC, LibraryDecoderEntry, "AAC Decoder"},
        {kAudioDecoderComponentType, kAudioFormatMPEG4AAC_HE, LibraryDecoderEntry, "HE-AAC Decoder"},
        {kAudioDecoderComponentType, kAudioFormatMPEG4AAC_HE_V2, LibraryDecoderEntry, "HE-AAC v2 Decoder"},
        {kAudioDecoderComponentType, kAudioFormatLossless, LibraryDecoderEntry, "Lossless Audio Decoder"},
        {kAudioDecoderComponentType, kAudioFormatAC3, LibraryDecoderEntry, "AC-3 Decoder"},
        {kAudioDecoderComponentType, kAudioFormatFLAC, LibraryDecoderEntry, "FLAC Decoder"},
        {kAudioEncoderComponentType, kAudioFormatULaw, G711EncoderEntry, "mu-law Encoder"},
        {kAudioEncoderComponentType, kAudioFormatALaw, G711EncoderEntry, "A-law Encoder"},
        {kAudioEncoderComponentType, kAudioFormatIMA4, IMA4EncoderEntry, "IMA 4:1 Encoder"},
        {kAudioEncoderComponentType, kAudioFormatMPEG4AAC, LibraryEncoderEntry, "AAC Encoder"},
        {kAudioEncoderComponentType, kAudioFormatLossless, LibraryEncoderEntry, "Lossless Audio Encoder"},
        {kAudioEncoderComponentType, kAudioFormatFLAC, LibraryEncoderEntry, "FLAC Encoder"},
    };
    for (const Row& row : kRows) {
        ComponentRegistration r{};
        r.description = {row.type, row.subtype, kVistrelManufacturer,
                         kAudioCodecComponentThreadSafe, 0};
        r.entry = row.entry;
        r.name = row.name;
        r.info = row.type == kAudioDecoderComponentType ? "Decodes to 32-bit float" : "Encodes 32-bit float";
        r.version = kDecoderVersion;
        r.sourceFolder = "host/sound";
        OSErr err = noErr;
        if (!RegisterComponentWithEntry(r, &err)) return err;
    }
    if (OSErr err = VYRegisterHostSoundCodecs()) return err;
    return VYRegisterHostSoundSource();
}

}  // namespace

OSErr VYRegisterHostAudioDecoders() {
    return VYHostInitialize(RegisterAll);
}
