// The host's mixer sound component ('mixr'/'mixr'): the head of a sound component chain that
// mixes any number of sources into one stream of 8-bit offset-binary ('raw ') or 16-bit
// big-endian ('twos') sound at the rate and channel count it was opened on.
//
// A source is added with SoundComponentAddSource and given its first buffer with
// SoundComponentPlaySourceBuffer (an ExtendedSoundParamBlock: its sound data record, the buffer's
// bytes when extended flag 2 is set, a 16.16 rate multiplier and 8.8 left and right volumes).
// SoundComponentGetSourceData pulls the next mixed buffer; a source whose buffer is used up is
// asked for the next one by calling its more routine (else its completion routine) with the
// block, synchronously inside that call, on the caller's thread. A routine that answers false
// ends the source; a buffer without samples (a null buffer) is that many frames of silence at
// the block's rate. Each source's sound is brought to the mixer's format by a sound converter
// of its own (any format the host's sound converter reads; a mono source into a stereo mix at
// the converter's -3 dB on each side; 16-bit 'twos' of the mix's rate and channels as it is),
// then scaled by its volumes and summed, with clipping. The mix ends (a record of 0 frames) when every source has ended and
// what they gave is out. Source information: 'cmfa', 'dcfg', 'flap' (kept), 'wave' (the
// decompression atoms handed to the source's converter).
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/sound_types.h"

inline constexpr OSType kSoundMixerComponentType = FourCC("mixr");
inline constexpr OSType kSoundMixerComponentSubType = FourCC("mixr");
// The sound converter component of the classic chain: 'sift'/'conv', a linear format from its
// source's (at the source's rate and channels) into the linear format asked with SetOutput.
inline constexpr OSType kSoundConverterComponentType = FourCC("sift");
inline constexpr OSType kSoundConverterComponentSubType = FourCC("conv");
inline constexpr OSType kSoundInfoDecompressionConfig = FourCC("dcfg");
inline constexpr OSType kSoundInfoFlapParams = FourCC("flap");

// Registers the mixer (once; later calls pass).
VYStatus VYRegisterSoundMixer();

// Opens a mixer whose output is `output`'s format ('raw ' 8-bit or 'twos' 16-bit), channels (1 or
// 2) and rate; kErrParam for another format, channel count or a rate of 0. `flags` is passed on
// unread.
VYStatus OpenMixerSoundComponent(const SoundComponentData* output, SInt32 flags, ComponentInstance* mixer);
VYStatus CloseMixerSoundComponent(ComponentInstance mixer);
