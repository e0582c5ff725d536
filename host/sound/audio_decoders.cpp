/*
 * Makes the host's audio decoders and encoders known to the component registry, then brings in the
 * sound codecs and the sound source. A constant table pairs each component type and subtype with
 * its entry point, and one loop turns the rows into registrations. The public function hands that
 * routine to VYHostInitialize instead of calling it, and the first error met ends the routine and
 * becomes its result.
 */
#include "host/sound/audio_decoders.h"

#include "host/core/audio_format.h"
#include "host/interfaces/sound_glue.h"
#include "host/settings/host_init.h"
#include "host/sound/sound_codecs.h"
#include "host/sound/sound_source.h"

namespace {

constexpr UInt32 kDecoderVersion = 0x00010000;

VYStatus RegisterAll() {
    struct Row {
        OSType type;
        OSType subtype;
        ComponentRoutineProcPtr entry;
        const char* name;
    };
    // Rows may share an entry point, as 'ulaw' and 'alaw' do, so it is the pair of type and
    // subtype that must stay unique here.
    static constexpr Row kRows[] = {
        {kAudioDecoderComponentType, kSonorelFormatULaw, G711DecoderEntry, "mu-law Decoder"},
        {kAudioDecoderComponentType, kSonorelFormatALaw, G711DecoderEntry, "A-law Decoder"},
        {kAudioDecoderComponentType, kSonorelFormatIMA4, IMA4DecoderEntry, "IMA 4:1 Decoder"},
        {kAudioDecoderComponentType, kSonorelFormatMPEG4AAC, LibraryDecoderEntry, "AAC Decoder"},
        {kAudioDecoderComponentType, kSonorelFormatMPEG4AAC_HE, LibraryDecoderEntry, "HE-AAC Decoder"},
        {kAudioDecoderComponentType, kSonorelFormatMPEG4AAC_HE_V2, LibraryDecoderEntry, "HE-AAC v2 Decoder"},
        {kAudioDecoderComponentType, kSonorelFormatLossless, LibraryDecoderEntry, "Lossless Audio Decoder"},
        {kAudioDecoderComponentType, kSonorelFormatAC3, LibraryDecoderEntry, "AC-3 Decoder"},
        {kAudioDecoderComponentType, kSonorelFormatFLAC, LibraryDecoderEntry, "FLAC Decoder"},
        {kAudioEncoderComponentType, kSonorelFormatULaw, G711EncoderEntry, "mu-law Encoder"},
        {kAudioEncoderComponentType, kSonorelFormatALaw, G711EncoderEntry, "A-law Encoder"},
        {kAudioEncoderComponentType, kSonorelFormatIMA4, IMA4EncoderEntry, "IMA 4:1 Encoder"},
        {kAudioEncoderComponentType, kSonorelFormatMPEG4AAC, LibraryEncoderEntry, "AAC Encoder"},
        {kAudioEncoderComponentType, kSonorelFormatLossless, LibraryEncoderEntry, "Lossless Audio Encoder"},
        {kAudioEncoderComponentType, kSonorelFormatFLAC, LibraryEncoderEntry, "FLAC Encoder"},
        {kAudioEncoderComponentType, kSonorelFormatAMR, AmrnbEncoderEntry, "AMR Narrowband Encoder"},
        {kAudioEncoderComponentType, kSonorelFormatPureVoice, SoundCompressorEncoderEntry, "PureVoice Encoder"},
    };
    for (const Row& row : kRows) {
        ComponentRegistration r{};
        r.description = {row.type, row.subtype, kVistrelManufacturer,
                         kSonorelCodecComponentThreadSafe, 0};
        r.entry = row.entry;
        r.name = row.name;
        // The text hangs on the type alone: a row of any type but the decoders' is described as an
        // encoder.
        r.info = row.type == kAudioDecoderComponentType ? "Decodes to 32-bit float" : "Encodes 32-bit float";
        r.version = kDecoderVersion;
        r.sourceFolder = "host/sound";
        VYStatus err = kErrNone;
        // Rows registered before a failure stay registered, since nothing here takes them back;
        // the codecs and the sound source are then not attempted.
        if (!RegisterComponentWithEntry(r, &err)) return err;
    }
    if (VYStatus err = VYRegisterHostSoundCodecs()) return err;
    return VYRegisterHostSoundSource();
}

}  // namespace

VYStatus VYRegisterHostAudioDecoders() {
    return VYHostInitialize(RegisterAll);
}
