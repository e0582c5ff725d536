// The shared state of an audio capture context, its client records and its capture ring, shared by the
// context model (sg_audio_context.cpp), the Sonorel kind (sg_sonorel_context.cpp) and the Sound Manager kind
// (sg_soundmgr_context.cpp).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/audio/push_time_stamp.h"
#include "host/sound/audio_converter.h"
#include "host/sound/sound_input.h"
#include "host/threads/threads.h"
#include <mutex>

namespace sgaudio {

struct Listener {  // one 16-byte entry of the protocol, here with pointer-sized fields
    UInt32 propertyClass;
    UInt32 propertyID;
    VYSGAudioContextListenerProc proc;
    void* refCon;
};

struct Client {
    VYDataObjectRef instance = nullptr;
    bool isInput = false;
    bool hasMap = false;
    std::vector<SInt32> map;
    std::vector<unsigned char> layout;  // empty: none
    void* proc = nullptr;  // input: VYSGAudioContextInputProc; output: VYSGAudioContextRenderProc
    void* refCon = nullptr;
    bool wantsHardware = false;
    bool metering = false;
    std::atomic<bool> running{false};
    bool initialized = false;
    std::atomic<bool> removalPending{false};
    UInt64 startHostTime = 0;
    UInt64 stopHostTime = 0;
    void* grabber = nullptr;
    bool hasFormat = false;
    AudioStreamBasicDescription format{};
    // Input clients: the position in the ring.
    UInt32 readNode = 0;
    UInt32 framesRead = 0;
    UInt64 expectedSequence = ~0ull;
    UInt32 overrunFrames = 0;
    std::vector<Listener> listeners;
    Client* next = nullptr;
};

// One node of the capture ring. The writer fills the samples, the frame count and the time stamp, then
// stores the sequence number in the slot not selected and selects it (release); a reader takes the
// selector (acquire) and then the slot.
struct RingNode {
    std::atomic<UInt32> selector{0};
    std::atomic<UInt64> slot[2] = {0, 0};
    AudioTimeStamp time{};
    UInt32 frameOffset = 0;
    std::atomic<UInt32> frameCount{0};
    UInt32 next = 0;

    UInt64 Sequence() const { return slot[selector.load(std::memory_order_acquire)].load(std::memory_order_relaxed); }
};

struct Ring {
    UInt32 channels = 0;
    UInt32 framesPerNode = 0;
    UInt32 nodeCount = 0;
    std::unique_ptr<float[]> samples;  // channel c's buffer at c x nodeCount x framesPerNode
    std::unique_ptr<RingNode[]> nodes;
    std::atomic<UInt32> writeNode{0};
    // The buffer list the output unit's element 1 renders into (one buffer per channel in use).
    std::vector<unsigned char> listBytes;
    AudioBufferList* List() { return reinterpret_cast<AudioBufferList*>(listBytes.data()); }
    float* Channel(UInt32 c) { return samples.get() + static_cast<size_t>(c) * nodeCount * framesPerNode; }
};

// Node count = ceil(rate x 0.5 / frames per node), at least 2. Null when the sizes cannot be held.
std::unique_ptr<Ring> NewRing(UInt32 channels, Float64 rate, UInt32 framesPerNode);

// What the input callback calls after each filled node: a copy made whenever the input clients change.
struct InputProcs {
    struct Entry {
        VYDataObjectRef instance;
        VYSGAudioContextInputProc proc;
        void* refCon;
    };
    std::vector<Entry> entries;
};

// The software play-through mixer with its fast render entry and the client records it calls.
struct Mixer {
    SonorelUnit unit = nullptr;
    void* refCon = nullptr;
    void* render = nullptr;
    struct Input {
        Client* client;
        VYDataObjectRef instance;
        VYSGAudioContextRenderProc proc;
        void* refCon;
    };
    std::vector<Input> inputs;  // one per mixer input element
    ~Mixer();
};

struct State {
    OSType kind = FourCC("audi");
    UInt32 deviceID = 0;
    BKStringRef uid = nullptr;
    Client* inputClients = nullptr;
    Client* outputClients = nullptr;
    bool inputEnabled = false;
    bool outputEnabled = false;
    bool canRecord = false;
    bool canPreview = false;
    bool hardwareCapable = false;
    bool useHardware = false;
    UInt32 savedPlayThru = 0;
    bool savedPlayThruValid = false;
    bool running = false;
    std::atomic<bool> inputInitialized{false};
    std::atomic<bool> outputInitialized{false};
    AudioStreamBasicDescription deviceInputFormat{};
    AudioStreamBasicDescription clientInputFormat{};
    AudioStreamBasicDescription deviceOutputFormat{};
    AudioStreamBasicDescription fedFormat{};
    std::vector<SInt32> mapInUse;
    UInt32 inputFrames = 2048;
    UInt32 outputFrames = 2048;
    std::atomic<UInt64> sequence{0};
    std::atomic<VYThread> clientThread{nullptr};
    VYMLMutex mutex = nullptr;
    bool dying = false;

    // The Sonorel kind.
    SonorelUnit unit = nullptr;
    void* unitRefCon = nullptr;
    void* unitRender = nullptr;
    bool unitStarted = false;
    bool unitInitialized = false;
    Float32 masterGain = 1.0f;
    std::vector<Float32> channelGains;
    bool variableInputFrames = false;
    bool variableOutputFrames = false;
    bool debug = false;
    // The debug AIFF files of what is captured ("VYSGAudioContextWriteAIFs"), written on the I/O thread.
    std::atomic<VYSGNativeAudioFile*> debugFiles{nullptr};
    void* listenerToken = nullptr;
    // Handed to the I/O and render threads: replaced whole, and freed once no callback can hold them.
    std::atomic<Ring*> ring{nullptr};
    std::atomic<InputProcs*> inputProcs{nullptr};
    std::atomic<UInt32> ioActive{0};
    std::atomic<Mixer*> mixer{nullptr};    // the render thread's
    std::atomic<Mixer*> pending{nullptr};  // built, waiting for the render thread to take it
    std::atomic<bool> rebuilding{false};
    std::atomic<UInt32> renderActive{0};
    std::atomic<UInt64> renders{0};  // output callbacks ever begun
    Mixer* mixerOwned = nullptr;      // the message side's record of the mixer the render thread has
    std::vector<std::function<void()>> retired;  // freed at the state's end

    // The Sound Manager kind: the fields below the interrupt mutex are the interrupt and completion
    // routines' (and the message side's only while no recording runs).
    SInt32 driver = 0;
    bool driverOpen = false;
    std::mutex interruptMutex;
    SonorelConverterRef converter = nullptr;
    bool rateConversion = false;
    bool flush = false;
    SPB block{};
    std::vector<UInt8> copyBuffer;
    std::vector<UInt8> recordBuffer;  // what the driver records into between interrupts (unread)
    UInt32 availableBytes = 0;
    UInt32 consumedBytes = 0;
    UInt64 recordStart = 0;
    Float64 sampleCount = 0;
    AudioTimeStamp currentStamp{};
    AudioPushTimeStampGenerator stamps = nullptr;
    std::atomic<bool> recording{false};

    ~State();
};

// The calling client's records.
struct Caller {
    State* state;
    Client* input;   // its input record, or null
    Client* output;  // its output record, or null
    Client* Record() const { return input ? input : output; }
};

inline bool IsSoundMgr(const State* state) {
    return state->kind == FourCC("soun");
}

// ---- Context model (sg_audio_context.cpp) --------------------------------------------

void NotifyListeners(State* state, UInt32 propertyID, int direction);  // 0 out, 1 in, 2 both
void RecomputeMapInUse(State* state);
void UninitializeDirection(State* state, Client* client);  // the client's grabber's records of its direction
template <typename F>
void ForEachClient(Client* list, F&& f) {
    for (Client* c = list; c;) {
        Client* next = c->next;
        f(c);
        c = next;
    }
}
// Publishes a new set of input procedures from the input records.
void PublishInputProcs(State* state);
// Waits (at most half a second) until no callback counted by `active` runs; false when one still does.
bool WaitQuiet(const std::atomic<UInt32>& active);

// ---- Sonorel kind (sg_sonorel_context.cpp) ------------------------------------------

VYStatus SonorelNewState(State* state, bool isInput);
VYStatus SonorelEnableDirection(State* state, bool isInput);
VYStatus SonorelReadInputConfiguration(State* state);
VYStatus SonorelApplyMapInUse(State* state, const std::vector<SInt32>& map);
VYStatus SonorelInitializeInput(State* state);
VYStatus SonorelInitializeOutput(State* state, Client* client);
// The host time now on the device's clock.
UInt64 SonorelDeviceHostTime(State* state);
VYStatus SonorelStartDevice(State* state, UInt64* hostTime);
VYStatus SonorelStopDevice(State* state, UInt64* hostTime);
void SonorelUninitializeInput(State* state, bool otherGrabberHasOutput);
void SonorelUninitializeOutput(State* state, bool otherGrabberHasInput);
void SonorelResetMixer(State* state);
void SonorelDestroy(State* state);
// The kind's answers; kVYDataObjectClassNotFound when the property is not the kind's.
VYStatus SonorelGetProperty(const Caller& caller, UInt32 id, UInt32* type, std::vector<unsigned char>* value,
                            BKTypeRef* object, bool wantValue);
VYStatus SonorelSetProperty(const Caller& caller, UInt32 id, const void* data, UInt32 size, UInt32* type);

}  // namespace sgaudio

namespace sgaudio {

// ---- Sound Manager kind (sg_soundmgr_context.cpp) ---------------------------------------

VYStatus SoundMgrNewState(State* state, bool isInput, BKDictionaryRef attributes);
VYStatus SoundMgrEnableDirection(State* state, bool isInput);
VYStatus SoundMgrInitializeInput(State* state);
UInt64 SoundMgrHostTime();
VYStatus SoundMgrStartDevice(State* state, UInt64* hostTime);
VYStatus SoundMgrStopDevice(State* state, UInt64* hostTime);
void SoundMgrUninitializeInput(State* state);
void SoundMgrDestroy(State* state);
VYStatus SoundMgrGetProperty(const Caller& caller, UInt32 id, UInt32* type, std::vector<unsigned char>* value,
                             BKTypeRef* object, bool wantValue);
VYStatus SoundMgrSetProperty(const Caller& caller, UInt32 id, const void* data, UInt32 size, UInt32* type);

}  // namespace sgaudio
