// Test hooks of the audio channel, for its tests only: the pull the shared processing thread will make,
// the queue's shape, and taking nodes out of the queue as the writer will.
#pragma once

#include <vector>

#include "host/components/components.h"
#include "host/core/audio_format.h"
#include "host/core/status.h"

// One pull of the chain into the queue (under the shared mutex), as the processing thread makes it.
VYStatus SGAudioChannelTestPull(ComponentInstance channel);

struct SGAudioTestQueueShape {
    UInt32 nodeCount;
    UInt32 nodeCapacity;
    UInt32 packetsPerFill;
    UInt32 fillSize;
    UInt32 maxPacketSize;
    UInt32 maxPacketsPerNode;
    bool describesPackets;
};
VYStatus SGAudioChannelTestQueueShape(ComponentInstance channel, SGAudioTestQueueShape* out);

struct SGAudioTestNode {
    std::vector<UInt8> bytes;
    UInt32 packets = 0;
    std::vector<SonorelStreamPacketDescription> descriptions;
    std::vector<AudioTimeStamp> stamps;  // one a fill; mFlags holds the node's packets before it
};
// Takes the oldest node the fill position has left (the writer's node), moving the write position on;
// with `evenTheFillNode`, the fill node itself when it is the oldest and holds packets (it is emptied).
// False when there is none.
bool SGAudioChannelTestTakeNode(ComponentInstance channel, bool evenTheFillNode, SGAudioTestNode* out);

// The shared processing thread (null when there is none) and how many channels its list holds.
void* SGAudioChannelTestSharedThread();
UInt32 SGAudioChannelTestListedChannels();
// Whether the channel's fill node holds packets now (read while the thread may be pulling).
bool SGAudioChannelTestHasQueuedPackets(ComponentInstance channel);

// The preview chain as prepare built it: whether it was built, hardware play-through, the play-through
// source format (empty when nothing is fed), the slots, and whether the preview context's render record
// names a procedure; `backlog` is the frames the full slots hold now (read while nothing renders).
struct SGAudioTestPreviewChain {
    bool built = false;
    bool hardware = false;
    AudioStreamBasicDescription source{};
    UInt32 slotCount = 0, framesPerSlot = 0;
    bool fed = false;
    UInt64 backlog = 0;
};
VYStatus SGAudioChannelTestPreviewChain(ComponentInstance channel, SGAudioTestPreviewChain* out);
