/*
 * Lays out a 100-byte big-endian sound description in a new handle, which the caller owns, or
 * returns null when allocation fails. The handle starts cleared, so fields that are not stored
 * read as zero.
 */
#include "audio/purevoice/qcp_description.h"

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_options.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"

Handle NewQCPSoundDescription(const SoundComponentData& header, const CompressionInfo& info,
                              UInt32 bytesPerPacket, OSType innerFormat, bool referencing) {
    Handle h = NewHandleClear(kQCPDescriptionSize);
    if (!h) return nullptr;
    auto* p = reinterpret_cast<UInt8*>(*h);
    StoreBE32(p + 0, kQCPDescriptionSize);
    StoreBE32(p + 4, kPVFormatQclp);
    StoreBE16(p + 14, referencing ? 1 : 0);
    StoreBE16(p + 16, 1);  // version
    StoreBE16(p + 24, static_cast<UInt16>(header.numChannels));
    StoreBE16(p + 26, static_cast<UInt16>(header.sampleSize));
    StoreBE32(p + 32, header.sampleRate);
    StoreBE32(p + 36, info.samplesPerPacket);
    StoreBE32(p + 40, bytesPerPacket);
    // Bytes per frame: one packet for each channel.
    StoreBE32(p + 44, bytesPerPacket * static_cast<UInt32>(header.numChannels));
    StoreBE32(p + 48, info.bytesPerSample);
    // The 'wave' atom's size counts its own header: 8 + 12 + 20 + 8 = 48, which ends exactly at
    // byte 100. Adding an atom means changing this and kQCPDescriptionSize together.
    StoreBE32(p + 52, 48);
    StoreBE32(p + 56, FourCC("wave"));
    StoreBE32(p + 60, 12);
    StoreBE32(p + 64, FourCC("frma"));
    StoreBE32(p + 68, kPVFormatQclp);
    StoreBE32(p + 72, 20);
    StoreBE32(p + 76, kPVFormatQclp);
    StorePureVoiceOptions({kPVOptionsRecordSize, innerFormat, 0}, p + 80);
    StoreBE32(p + 92, 8);
    StoreBE32(p + 96, 0);
    return h;
}
