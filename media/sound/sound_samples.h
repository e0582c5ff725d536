// The sound sample model: how the sample table's entries of a sound description count.
//
// Older sound descriptions (version 0 or 1, compression ID other than -2) keep one table
// sample per sample frame, and the size the table keeps for a run is its frame count. Such a
// description is frame-counted when, in addition, its stream has a fixed number of bytes and
// frames per packet: its sizes are then computed from the frame count. Every other description
// (version 2, compression ID -2, or a stream of variable packets such as AAC in an MPEG-4 file,
// which is stored as version 0) is byte-sized: its table entries hold bytes.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/core/types.h"

struct SoundSampleModel {
    bool frameCounted = false;
    UInt32 bytesPerPacket = 0;   // B
    UInt32 framesPerPacket = 0;  // F
    // A version 0 or 1 description marked variable (compression ID -2, which some writers put on
    // every version 1 description) whose stream still has fixed packets of several frames: its
    // packet's bytes and frames. Its table holds bytes of whole packets, unless its samples are
    // one byte each: then it keeps the classic layout of one table sample a frame.
    UInt32 markedBytesPerPacket = 0;
    UInt32 markedFramesPerPacket = 0;
};

// The model of a stored sound description; a frame-counted candidate whose stream cannot be
// read gives the conversion's error.
VYStatus ClassifySoundDescription(Handle description, SoundSampleModel* model);

// The model of a marked description (above) as the table holding `sample` stores it: frame-counted
// when that sample's stored size is one byte. Any other model is left as it is.
VYStatus SoundModelForTable(ComponentInstance table, UInt32 sample, SoundSampleModel* model);

// Bytes of whole packets that hold `frames` frames: a trailing partial packet counts whole.
inline uint64_t SoundFramesToPacketBytes(uint64_t frames, const SoundSampleModel& m) {
    if (m.framesPerPacket == 0) return 0;
    return (frames / m.framesPerPacket + (frames % m.framesPerPacket != 0)) * m.bytesPerPacket;
}

// (frames / F) x B, whole packets only; 0 when F is 0.
inline uint64_t SoundFramesToBytes(uint64_t frames, const SoundSampleModel& m) {
    return m.framesPerPacket == 0 ? 0 : frames / m.framesPerPacket * m.bytesPerPacket;
}

// (bytes / B) x F; 0 when B is 0.
inline uint64_t SoundBytesToFrames(uint64_t bytes, const SoundSampleModel& m) {
    return m.bytesPerPacket == 0 ? 0 : bytes / m.bytesPerPacket * m.framesPerPacket;
}
