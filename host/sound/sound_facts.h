// What a player's user wants to know of a sound description: the codec by the name the common
// media tools give it ("aac", "mp3", "ac3", "alac", "pcm_s16le", ...), the channels its decoder
// hands out and their layout by name ("mono", "stereo", "5.1", "5.1(side)", ...), and the rate
// it decodes to.
#pragma once

#include <string>

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/sound/sound_description.h"

struct SoundFacts {
    std::string codec;
    // AAC's profile by the same tools' names ("LC", "HE-AAC", "HE-AACv2", "Main", "LTP", ...), from
    // the stream's AudioSpecificConfig; empty for other codecs and when the configuration does not say.
    std::string profile;
    UInt32 channels = 0;
    std::string layout;  // empty when the channels have no known arrangement
    double sampleRate = 0;
};

// The facts of a description; its stream-description error when it has none. The media's first
// packet, when given, tells what a description does not: the channels of MPEG audio, whose
// frame headers hold them (MPEG-4 sample entries say two whatever the stream has).
VYStatus VYSoundDescriptionFacts(SoundDescriptionHandle description, const UInt8* firstPacket, size_t packetBytes,
                                 SoundFacts* out);
// The name of the arrangement a layout describes ("" for none known).
std::string SoundLayoutName(const AudioChannelLayout* layout, UInt32 size);
