#include "audio/purevoice/pv_dialog.h"

#include "host/core/status.h"

OSErr RunPureVoiceOptionsDialog(ComponentInstance, OSType*) {
    return kErrParam;
}

#include "audio/purevoice/pv_dialog_resources.h"
#include "audio/purevoice/pv_options.h"

namespace {
constexpr UInt8 kSoundInfoResource[8] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr const char* kNameStrings[] = {
    "PureVoice", "", "", "", "", "", "", "", "", "PureVoice Options",
};
constexpr ComponentStringListSpec kStrings[] = {{kPVStringListID, kNameStrings}};
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("snfo"), 1, kSoundInfoResource, sizeof kSoundInfoResource, true},
};
}  // namespace

std::span<const ComponentResourceSpec> PureVoiceCompressorResources() {
    return kResources;
}
std::span<const ComponentStringListSpec> PureVoiceCompressorStringLists() {
    return kStrings;
}
