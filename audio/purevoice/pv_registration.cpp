// The registration rows of the PureVoice sound components and the resources they share.
#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_components.h"
#include "audio/purevoice/pv_dialog_resources.h"
#include "audio/purevoice/pv_options.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/sound_types.h"

namespace {

constexpr UInt32 kThreadSafe = 0x10000000;
// The 'snfo' public resource 1: a version word and a flags word, no flags set.
constexpr UInt8 kSoundInfoResource[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// "PureVoice Options" must stay the tenth entry, since kPVPreferenceNameIndex asks for string 10
// when the preference is read or written. Moving it would make saved options unreachable under
// their old name.
constexpr const char* kNameStrings[] = {
    "PureVoice", "", "", "", "", "", "", "", "", "PureVoice Options",
};

constexpr ComponentStringListSpec kDecStrings[] = {{kPVStringListID, kNameStrings}};
constexpr ComponentResourceSpec kDecResources[] = {
    {FourCC("snfo"), 1, kSoundInfoResource, sizeof kSoundInfoResource, true},
};

}  // namespace

constinit const ComponentRegistration kPureVoiceDecompressorRegistration{
    {kSoundDecompressorComponentType, kPVFormatQclp, kVistrelManufacturer, kThreadSafe, 0},
    PVSdec__ComponentDispatch,
    "PureVoice",
    "Decodes PureVoice (QCELP 13 kbit/s) speech",
    kPVDecompressorVersion,
    kDecResources,
    kDecStrings,
    "audio/purevoice",
};

// Unlike the decompressor's row, this one is not constinit: its last two spans come from calls to
// functions that are not constexpr, so it may be filled in only during start-up. Static
// initialisers elsewhere must not count on reading it earlier.
const ComponentRegistration kPureVoiceCompressorRegistration{
    {kSoundCompressorComponentType, kPVFormatQclp, kVistrelManufacturer, kThreadSafe, 0},
    PVScom__ComponentDispatch,
    "PureVoice",
    "Encodes speech as PureVoice (QCELP 13 kbit/s)",
    kPVCompressorVersion,
    PureVoiceCompressorResources(),
    PureVoiceCompressorStringLists(),
    "audio/purevoice",
};
