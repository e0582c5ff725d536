// What the sound engine's two paths share inside export/engine.
#pragma once

#include "export/engine/sound_engine.h"

// Offsets of the stored (big-endian) sound description.
inline constexpr size_t kNuSDFormat = 4;
inline constexpr size_t kNuSDDataRefIndex = 14;
inline constexpr size_t kNuSDVersion = 16;
inline constexpr size_t kNuSDChannels = 24;
inline constexpr size_t kNuSDSampleSize = 26;
inline constexpr size_t kNuSDCompressionID = 28;
inline constexpr size_t kNuSDSampleRate = 32;
inline constexpr size_t kNuSDSamplesPerPacket = 36;
inline constexpr size_t kNuSDBytesPerPacket = 40;
inline constexpr size_t kNuSDBytesPerFrame = 44;
inline constexpr size_t kNuSDBytesPerSample = 48;

inline constexpr OSType kNuSoundType = 0x736f756e;  // 'soun'

// What a source description gives the classic settings: its stored format and sample size (for a
// version-2 description the integer format of its stream) and its stream's channels and rate.
struct NuSourceSound {
    OSType format = 0;
    SInt16 channels = 0;
    SInt16 sampleSize = 0;
    UnsignedFixed rate = 0;
    UInt32 integerRate = 0;
};
// kErrParam for no description, a rate outside 1 <= r < 65536 or no channels.
VYStatus NuReadSourceSound(Handle description, NuSourceSound* out);
SInt16 NuDescriptionVersion(Handle description);
SInt16 NuDescriptionCompressionID(Handle description);
// The request of getDataParams for nextSourceTime (the short form, duration per sample 1).
void NuFillSoundRequest(NuOutputTrack* track);
// Keeps the first failure of the output path (the end of the source is none).
void NuNoteSoundFailure(NuOutputTrack* track, VYStatus err);
// The stored version-0 description of the classic settings, each 0 replaced by the source's.
VYStatus NuMakeClassicDescription(const NuOutputTrack* track, const NuSourceSound& source, Handle* out);
// The output track (0 x 0, volume 0x100) and its sound media at the integer rate; edits begun.
VYStatus NuMakeOutputSoundTrack(NuOutputTrack* track, UInt32 rate);
