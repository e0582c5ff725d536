// The audio channel's instance record and the calls its files share: the component and run states
// (sg_audio_channel.cpp), the property vocabulary (sg_audio_properties.cpp) and the recording chain
// with its packet queue (sg_audio_chain.cpp).
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "SeqGrab/audio/channel/sg_audio_channel.h"
#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/audio/push_time_stamp.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdata.h"
#include "host/components/component_properties.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/interfaces/media_types.h"
#include "host/core/object_refs.h"
#include "host/memory/memory.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/sound/audio_converter.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"

namespace sgaudio {

// One node of the packet queue's ring.
struct QueueNode {
    QueueNode* next;        // the last points to the first
    UInt8* data;            // its data area in the ring block
    UInt32 capacity;        // bytes
    UInt32 usedBytes;
    UInt32 packets;
    BKMutableDataRef packetDescriptions;  // 16 bytes a packet, offsets within the node; null for framed formats
    BKMutableDataRef timeStamps;          // one AudioTimeStamp a fill; its flags word holds the packets before it
    UInt32 readPosition;                  // the encoded play-through reader's packet
};

// One slot of the soft play-through ring (PCM points): its frames, one non-interleaved float buffer a
// source channel, in the slot's own sample area. The state flags are the only thing the processing thread
// (which fills slots) and the preview device's output thread (which empties them) share.
inline constexpr UInt32 kSoftSlotFull = 1, kSoftSlotBeingRead = 2, kSoftSlotBeingWritten = 4;
struct SoftPlaySlot {
    UInt32 index;  // 1, 2, ... in allocation order
    std::atomic<UInt32> state;
    AudioTimeStamp time;      // as received at the copy point
    AudioBufferList* buffers;  // the slot's buffer list
    UInt32 frames;            // still unread
    UInt32 readOffset;        // bytes, inside each buffer
    SoftPlaySlot* next;       // circular
};

// The four client callbacks in the order of the chain.
enum CallbackPoint { kPreMix = 0, kPostMix = 1, kPreConversion = 2, kPostConversion = 3 };

// Debug dump bits of "SGAudioWriteAIFs".
inline constexpr UInt32 kDumpPreMix = 1, kDumpPostMix = 2, kDumpPostConversion = 4, kDumpEnqueue = 8,
                        kDumpDequeue = 16;
inline constexpr int kDumpCount = 5;

struct Channel {
    ComponentInstance self;
    ComponentInstance target;
    SeqGrabComponent grabber;
    int32_t refCon;
    int32_t usage;
    int32_t playFlags;
    TimeBase grabberTimeBase;
    TimeBase channelTimeBase;
    ComponentInstance sampleClock;
    // Run and prepare state: written on the grabber's thread, read by the processing thread.
    std::atomic<uint8_t> recording, previewing;
    uint8_t preparedForRecord, preparedForPreview;
    uint8_t previewChainBuilt;
    std::atomic<uint8_t> paused;
    std::atomic<uint8_t> flushing;
    uint8_t settingsStateChanging;
    uint8_t hardwarePlayThruActive;
    VYSGAudioContext recordContext;
    VYSGAudioContext previewContext;
    std::vector<VYSGAudioContext> retiredContexts;  // under the shared mutex
    AudioStreamBasicDescription previewDeviceFormat;
    AudioStreamBasicDescription recordDeviceFormat;
    AudioStreamBasicDescription mixerOutputFormat;
    AudioStreamBasicDescription outputFormat;
    AudioChannelLayout* layout;  // malloc'd
    UInt32 layoutSize;
    BKArrayRef codecSettings;  // retained
    UInt8* cookie;             // malloc'd
    UInt32 cookieSize;
    uint8_t layoutDerived, formatFollowsDevice, recordLayoutSetByChannel, recordFormatSetExplicitly;
    float chunkDuration;
    SInt32* channelMap;  // malloc'd
    UInt32 channelMapSize;
    UInt64 renderedDeviceFrames;
    UInt64 convertedFrames;
    // The matrix mixer and its fast entries (null when it has none).
    SonorelUnit mixer;
    void* mixerStorage;
    void* mixerRender;
    void* mixerGetParameter;
    void* mixerSetParameter;
    UInt32 mixerMaxFrames;
    uint8_t recordMetering, channelMetering, debugPrinting;
    std::atomic<uint8_t> playThroughStarted;  // the preview device's output thread's, cleared while stopped
    float masterGain;
    float* inputGains;  // malloc'd
    UInt32 inputGainCount;
    float* mixerCoefficients;  // malloc'd
    UInt32 coefficientCount;
    // Converter and queue.
    SonorelConverterRef converter;
    UInt32 maxPacketSize;  // computed by the build; 0 before
    UInt32 maxPacketsPerNode;
    AudioBufferList fillList;  // one buffer
    SonorelStreamPacketDescription* fillDescriptions;  // in the ring block; null for framed formats
    UInt32 packetsPerFill;
    AudioPushTimeStampGenerator stamps;
    UInt8* ring;  // the one block
    UInt32 nodeCapacity;
    UInt32 fillSize;
    UInt32 nodeCount;
    QueueNode* nodes;                     // the first node
    std::atomic<QueueNode*> fillNode;     // advanced only by the pull
    std::atomic<QueueNode*> writeNode;    // advanced only by the writer
    UInt64 nodesAdvanced;
    std::atomic<UInt64> nodesWritten;
    std::atomic<UInt32> droppedPackets;
    SGAudioCallbackRecord callbacks[4];
    VYComponentPropertyListenersRef listeners;  // under listenersLock, which is held for nothing else
    std::mutex listenersLock;
    // Roles whose device died (1 record, 2 preview), told by the context on its notification thread and
    // handled on the grabber's thread by the next idle.
    std::atomic<UInt32> devicesDied;
    UInt64 writtenBytes, writtenPackets;
    VYSGNativeAudioFile* nativeFile;
    VYSGNativeAudioFile* debugFiles[kDumpCount];
    UInt32 debugDumpBits;
    // Copies of the written chunks' packet descriptions; a chunk's reference constant is its index + 1.
    std::vector<BKDataRef> chunkDescriptions;
    // Soft play-through (the preview chain, sg_audio_preview.cpp).
    float softLatency;
    AudioStreamBasicDescription softSourceFormat;  // empty: the preview context is fed nothing
    AudioChannelLayout* softLayout;                // malloc'd; the source layout, null for none
    UInt32 softLayoutSize;
    UInt8* slotBlock;  // the slots, their buffer lists and samples, in one block
    UInt32 slotCount, framesPerSlot;
    SoftPlaySlot* readSlot;   // moved by the output thread only
    SoftPlaySlot* writeSlot;  // moved by the processing thread only
    UInt64 softPiecesSkipped;  // pieces a slot being read too long kept out (processing thread)
    SonorelUnit varispeed;
    void* varispeedStorage;
    void* varispeedRender;
    void* varispeedSetParameter;
    // The encoded point: the decoding converter, its input and descriptions, and the node it reads. The
    // pull holds softPlayQueueLock while it appends to a node or moves to the next; the output thread
    // reads the queue only while it has it (or plays silence).
    SonorelConverterRef decoder;
    UInt8* decodeInput;
    UInt32 decodeInputSize;
    UInt32 packetsPerDecode;
    SonorelStreamPacketDescription* decodeDescriptions;
    UInt32 decodeDescriptionCount;
    QueueNode* readNode;
    std::mutex softPlayQueueLock;
    // Get calls: the caller's buffer, its size and the size the get used (set by the get procedure).
    void* getBuffer;
    ByteCount getBufferSize;
    ByteCount getUsed;
};

// The process-wide mutex of resets and the processing of channels (recursive).
VYMLMutex SharedMutex();

// Run states (sg_audio_channel.cpp).
VYStatus Prepare(Channel* c, Boolean forPreview, Boolean forRecord);
VYStatus Release(Channel* c);
VYStatus Stop(Channel* c);
inline bool Running(const Channel* c) { return c->recording.load() || c->previewing.load(); }
inline bool HasChain(const Channel* c) { return c->preparedForRecord || c->preparedForPreview; }

// Properties (sg_audio_properties.cpp).
VYStatus GetPropertyInfo(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id, ComponentValueType* type,
                         ByteCount* size, UInt32* flags);
VYStatus GetProperty(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id, ByteCount size, void* buffer,
                     ByteCount* used);
VYStatus SetProperty(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id, ByteCount size,
                     const void* value);
VYStatus AddListener(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id,
                     ComponentPropertyListenerProc proc, void* refCon);
VYStatus RemoveListener(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id,
                        ComponentPropertyListenerProc proc, void* refCon);
void Notify(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id);
// Moves off the devices that died since the last call (stopping the channel) and tells the listeners.
void HandleDeadDevices(Channel* c);
// The record or preview device chosen by UID (a BKString), as a 'uid ' set does.
VYStatus ChooseDevice(Channel* c, BKStringRef uid, bool record);
VYStatus ChooseNamedDevice(Channel* c, const char* uid, bool record);
// Removes the channel's listeners from a context it gives up.
void DetachContext(Channel* c, VYSGAudioContext context, bool record);

// The preview chain (sg_audio_preview.cpp): built by prepare when a preview context exists and the usage
// plays; taken down with the recording chain.
VYStatus BuildPreviewChain(Channel* c);
void TearDownPreviewChain(Channel* c);
// Empties the slots and the encoded reader's place (the channel stopped).
void ResetPreviewChain(Channel* c);
// True when the chain copies at this point now (recording with play during record or previewing with
// preview, no hardware play-through, a preview context, the point's play flag).
bool SoftPlayCopies(const Channel* c, int32_t point);
// Copies frames of the source format into the slots (the processing thread).
void SoftPlayCopy(Channel* c, const AudioTimeStamp* time, UInt32 frames, const AudioBufferList* data);

// The recording chain (sg_audio_chain.cpp).
VYStatus BuildRecordingChain(Channel* c);
void TearDownRecordingChain(Channel* c);
// Empties the queue and puts both positions on the first node.
void ResetQueue(Channel* c);
// selection: 0 everything, 'mgan' the master, 'cgan' the input gains, 'mixc' the matrix.
VYStatus SetMixerVolumes(Channel* c, UInt32 selection);
VYStatus PullAndProcessOneChannel(Channel* c);
// The pull of write-samples: drains the record context and the converter, running or not.
VYStatus DrainChannel(Channel* c);

// Stored forms (sg_audio_settings.cpp): values of 32-bit words (layouts, maps, gains, codes) to and from
// big-endian, and a format's 40 bytes (the rate a big-endian double, then its eight words).
std::vector<UInt8> WordsBE(const void* value, size_t size);
std::vector<UInt8> WordsFromBE(const UInt8* in, size_t size);
void FormatToBE(const AudioStreamBasicDescription& f, UInt8* out);
AudioStreamBasicDescription FormatFromBE(const UInt8* in);

// Settings (sg_audio_settings.cpp): the settings list alone with flag bit 31, else the panel form with
// 'use ', 'plyf' and 'ctom'; applying either form (flag bit 0: nothing), the previous settings put back
// on a failure when saveForRestore is set.
VYStatus PanelGetSettings(Channel* c, UserData* out, int32_t flags);
VYStatus SetSettingsInternal(Channel* c, UserData settings, int32_t flags, bool saveForRestore);

// The shared processing thread and writing (sg_audio_writing.cpp).
VYStatus InitSharedThread(Channel* c);
VYStatus KillSharedThread(Channel* c);
bool OnSharedThread(Channel* c);
void* TestSharedThread();
UInt32 TestListedChannels();
// Tells the channel's record context to wake the thread, when the channel is on its list.
void GiveThreadToContext(Channel* c);
VYStatus Idle(Channel* c);
VYStatus WriteSamples(Channel* c, Movie movie, Handle alias);
// The record device's identity and configuration as the track's 'mdta' metadata (errors not reported).
void AddRecordDeviceMetaData(Channel* c, Track track);
void ReleaseChunkDescriptions(Channel* c);
// The sample references of one chunk of the output format: constant-bit-rate pieces, or one a packet.
std::vector<STSampleReference> ConstantBitRateReferences(int64_t offset, UInt32 size,
                                                         const AudioStreamBasicDescription& out);
std::vector<STSampleReference> PacketReferences(int64_t offset, UInt32 chunkSize,
                                                const std::vector<SonorelStreamPacketDescription>& packets,
                                                UInt32 framesPerPacket);
VYStatus MixerGetParameter(Channel* c, SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                           Float32* value);
VYStatus MixerSetParameter(Channel* c, SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                           Float32 value);

}  // namespace sgaudio
