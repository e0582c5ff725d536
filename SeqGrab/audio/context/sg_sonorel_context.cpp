// The Sonorel capture context: one output unit bound to the device serves both directions. Its input
// element hands captured buffers to the capture ring on the device's I/O thread; its output element plays
// what the output clients render, mixed by a matrix mixer (software play-through) unless the device's
// own play-through is used. The context follows the device through its property listeners.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "SeqGrab/audio/context/sg_audio_context_internal.h"
#include "host/audio/audio_device.h"
#include "host/components/components.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/interfaces/component_types.h"
#include "host/settings/settings.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"

namespace sgaudio {
namespace {

using FastRender = VYStatus (*)(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                AudioBufferList*);

constexpr UInt32 kPropVariableFrames = FourCC("vfsz");
constexpr UInt32 kPropFrames = FourCC("fsiz");
constexpr UInt32 kPropPlayThru = FourCC("thru");
constexpr UInt32 kPropVolume = FourCC("volm");
constexpr UInt32 kPropLayout = FourCC("srnd");
constexpr UInt32 kPropStereoPair = FourCC("dch2");
// The frame count FramesPerBuffer falls back on when the unit reports neither a variable nor a
// fixed size.
constexpr UInt32 kDefaultFrames = 2048;

// The device properties the context follows.
constexpr UInt32 kDeviceProperties[] = {
    kSonorelDevicePropertyDeviceIsAlive,      kSonorelDevicePropertyStreamFormat,
    kSonorelDevicePropertyStreamConfiguration, kPropFrames,
    kPropVariableFrames,                      kSonorelDevicePropertyDataSource,
    kSonorelDevicePropertyDeviceIsRunningSomewhere, kSonorelDevicePropertyHogMode,
    kSonorelDevicePropertyDataSources,        kSonorelDevicePropertyPhysicalFormatsOffered,
};

VYStatus Set(State* s, UInt32 id, UInt32 scope, UInt32 element, const void* data, UInt32 size) {
    return SonorelUnitSetProperty(s->unit, id, scope, element, data, size);
}
// Reads a property of fixed size from the output unit. The size the unit reports back is dropped,
// so T must be the property's own type.
template <typename T>
VYStatus Get(State* s, UInt32 id, UInt32 scope, UInt32 element, T* value) {
    UInt32 size = sizeof(T);
    return SonorelUnitGetProperty(s->unit, id, scope, element, value, &size);
}

// Asks for the variable buffer size first, then the fixed one, and takes a failed or zero answer
// as not given. The result is never zero, which the ring and the mixer's slice size depend on. The
// variable flag is set only when the first question is answered.
UInt32 FramesPerBuffer(State* s, UInt32 scope, UInt32 element, bool* variable) {
    UInt32 frames = 0;
    *variable = false;
    if (Get(s, kPropVariableFrames, scope, element, &frames) == kErrNone && frames != 0) {
        *variable = true;
        return frames;
    }
    if (Get(s, kPropFrames, scope, element, &frames) == kErrNone && frames != 0) return frames;
    return kDefaultFrames;
}

// Turns a format into its one-buffer-per-channel form with the same channel count. The byte sizes
// then cover a single channel: 32-bit samples with one frame per packet give 4 bytes per frame and
// 4 per packet, whatever the number of channels.
AudioStreamBasicDescription NonInterleaved(AudioStreamBasicDescription f) {
    f.mFormatFlags |= kSonorelFormatFlagIsNonInterleaved;
    const UInt32 bytes = f.mBitsPerChannel / 8;
    f.mBytesPerFrame = bytes;
    f.mBytesPerPacket = bytes * f.mFramesPerPacket;
    FillOutBasicDescriptionFieldsCompletely(&f, nullptr, 0);
    return f;
}

// Failure is not returned; unitInitialized stays false, so a later call tries again. The flag also
// keeps an initialized unit from being initialized twice.
void InitializeUnit(State* s) {
    if (!s->unitInitialized && SonorelUnitInitialize(s->unit) == kErrNone) s->unitInitialized = true;
}
void UninitializeUnit(State* s) {
    if (s->unitInitialized) SonorelUnitUninitialize(s->unit);
    s->unitInitialized = false;
}

// ---- The I/O and render threads --------------------------------------------------------

struct Counted {
    // Counts a callback in for as long as it runs. It must be built before the callback loads any
    // shared pointer: the message side swaps the pointer out first and then waits for the count to
    // settle, and so knows that no callback still holds the old object.
    explicit Counted(std::atomic<UInt32>& a) : active(a) { active.fetch_add(1); }
    ~Counted() { active.fetch_sub(1); }
    std::atomic<UInt32>& active;
};

// Pulls the captured audio from the unit's input element, copies it into the ring's current node
// and publishes the node under a new sequence number. It then signals the client thread, runs the
// input procs, and at last moves the ring on to the next node. An early return leaves writeNode
// where it was, so the next buffer reuses the same node.
VYStatus InputCallback(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32,
                       UInt32 frames, AudioBufferList*) {
    auto* s = static_cast<State*>(refCon);
    Counted counted(s->ioActive);
    // SonorelInitializeInput and SonorelUninitializeInput lower this flag while they change the
    // ring or the files.
    if (!s->inputInitialized.load()) return kErrNone;
    Ring* ring = s->ring.load();
    // A node holds framesPerNode samples per channel; a longer buffer would run over into the
    // following memory.
    if (!ring || frames > ring->framesPerNode) return kErrParam;
    AudioBufferList* list = ring->List();
    for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
        // A null data pointer asks the unit to lend its own buffers for the render. The list is
        // reused by later callbacks, so pointers and sizes are set again each time; the size is
        // the room of a node in bytes, 2048 for 512 frames of 4-byte samples.
        list->mBuffers[b].mData = nullptr;
        list->mBuffers[b].mDataByteSize = ring->framesPerNode * 4u;
    }
    // The render works on a copy of the flags, so the caller's are left as they were.
    SonorelUnitRenderActionFlags f = flags ? *flags : 0;
    // The direct entry point found by InitializeFastDispatch is used when there is one;
    // SonorelUnitRender is the ordinary way to the same render. Element 1 is the unit's input
    // side.
    VYStatus err = s->unitRender ? reinterpret_cast<FastRender>(s->unitRender)(s->unitRefCon, &f, time, 1, frames, list)
                                 : SonorelUnitRender(s->unit, &f, time, 1, frames, list);
    if (err != kErrNone) return err;
    const UInt32 index = ring->writeNode.load(std::memory_order_relaxed);
    RingNode& node = ring->nodes[index];
    for (UInt32 c = 0; c < ring->channels && c < list->mNumberBuffers; ++c)
        if (list->mBuffers[c].mData)
            std::memcpy(ring->Channel(c) + node.frameOffset, list->mBuffers[c].mData, frames * sizeof(float));
    if (VYSGNativeAudioFile* files = s->debugFiles.load()) {
        // The file writer goes by byte size, so it is cut here from the node's room to the frames
        // that arrived. A failed write returns before the node is published, and clients do not
        // see that buffer.
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b) list->mBuffers[b].mDataByteSize = frames * 4u;
        if (VYStatus e = VYSGAudioContextWritePackets(files, frames, list)) return e;
    }
    node.frameCount.store(frames, std::memory_order_relaxed);
    node.time = *time;
    // Numbering restarts from zero at initialization, so the first captured buffer is number 1.
    const UInt64 seq = s->sequence.fetch_add(1) + 1;
    // The new number goes into the slot the selector does not point at, and then the selector is
    // flipped: with selector 0, slot 1 is written and the selector becomes 1. The release store
    // comes last, so a reader that loads the selector with acquire also sees the samples, frame
    // count and time written before it.
    const UInt32 other = node.selector.load(std::memory_order_relaxed) ^ 1u;
    node.slot[other].store(seq, std::memory_order_relaxed);
    node.selector.store(other, std::memory_order_release);
    VYThread thread = s->clientThread.load();
    if (thread && VYThreadSignal(thread) != kErrNone) return kErrNone;  // the next fill replaces this node
    // The 64-bit sequence number travels as two 32-bit halves, high half first, so number 5
    // arrives as 0 and 5. The procs run on the device's I/O thread and get the ring's shared
    // buffer list, whose contents the next callback replaces.
    if (InputProcs* procs = s->inputProcs.load())
        for (const InputProcs::Entry& e : procs->entries)
            e.proc(e.instance, e.refCon, static_cast<UInt32>(seq >> 32), static_cast<UInt32>(seq), &node.time, frames,
                   list);
    // Moved on last, after the procs have used the time stored in this node.
    ring->writeNode.store(node.next, std::memory_order_release);
    return kErrNone;
}

// Marks the render as silent and also clears the samples, for a reader that does not look at the
// flag. The flags, the list and any single buffer may be null.
void Silence(SonorelUnitRenderActionFlags* flags, UInt32 frames, AudioBufferList* data) {
    if (flags) *flags |= kSonorelUnitRenderActionOutputIsSilence;
    for (UInt32 b = 0; data && b < data->mNumberBuffers; ++b)
        if (data->mBuffers[b].mData) std::memset(data->mBuffers[b].mData, 0, data->mBuffers[b].mDataByteSize);
    (void)frames;
}

// Feeds the unit's output element from the current mixer, which in turn pulls each client through
// MixerInputCallback. It does not wait or fail when there is nothing to play: during a rebuild,
// before initialization or without a mixer it returns silence and kErrNone.
VYStatus OutputCallback(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                        UInt32 frames, AudioBufferList* data) {
    auto* s = static_cast<State*>(refCon);
    Counted counted(s->renderActive);
    // Counts every render, the silent ones too.
    s->renders.fetch_add(1);
    if (s->rebuilding.load() || !s->outputInitialized.load()) {
        Silence(flags, frames, data);
        return kErrNone;
    }
    // A pending mixer is taken in one exchange; the message side closes the one it replaces.
    if (Mixer* next = s->pending.exchange(nullptr)) s->mixer.store(next);
    Mixer* m = s->mixer.load();
    if (!m) {
        Silence(flags, frames, data);
        return kErrNone;
    }
    // The mixer was counted as in use before it was loaded, so it stays open until this call
    // returns.
    return m->render ? reinterpret_cast<FastRender>(m->render)(m->refCon, flags, time, bus, frames, data)
                     : SonorelUnitRender(m->unit, flags, time, bus, frames, data);
}

// Called by the mixer for one of its inputs. The proc, instance and refCon are the copies
// BuildMixer put in the Mixer::Input, so values changed on the client are heard only after the
// next build.
VYStatus MixerInputCallback(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32,
                            UInt32 frames, AudioBufferList* data) {
    auto* input = static_cast<Mixer::Input*>(refCon);
    Client* c = input->client;
    // A client that is stopped or leaving stays wired to the mixer until a rebuild, and gives
    // silence so that the other inputs go on playing.
    if (!c->running.load() || c->removalPending.load() || !input->proc) {
        Silence(flags, frames, data);
        return kErrNone;
    }
    return input->proc(input->instance, input->refCon, 0, 0, time, frames, data);
}

// ---- The device listener ---------------------------------------------------------------

void UninitializeClients(State* s, bool input) {
    for (Client* c = input ? s->inputClients : s->outputClients; c; c = c->next)
        if (c->initialized) {
            c->running.store(false);
            UninitializeDirection(s, c);
        }
}

// Reads the device's buffer size and output format again, and gives the unit the planar form of
// that format as what it will be fed. BuildMixer uses the same fedFormat for the mixer's output,
// so the two sides match.
VYStatus ReadOutputConfiguration(State* s) {
    s->outputFrames = FramesPerBuffer(s, kSonorelUnitScopeInput, 0, &s->variableOutputFrames);
    AudioStreamBasicDescription f{};
    if (Get(s, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &f) != kErrNone ||
        f.mFormatID != kSonorelFormatLinearPCM || f.mChannelsPerFrame == 0)
        return kVYSGErrBadFormat;
    s->deviceOutputFormat = f;
    s->fedFormat = NonInterleaved(f);
    const bool wasInitialized = s->unitInitialized;
    // A stream format is set with the unit uninitialized. The unit is brought back even when
    // setting the format failed, so the caller finds it as it was.
    if (wasInitialized) UninitializeUnit(s);
    VYStatus err = Set(s, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 0, &s->fedFormat, sizeof s->fedFormat);
    if (wasInitialized) InitializeUnit(s);
    return err;
}

// Runs when the device reports a change, and holds the state's mutex while it works out what it
// means. Simple changes are passed on to the context's listeners; a new buffer size or stream
// format first uninitializes the affected clients and then reads the configuration again.
VYStatus DeviceListener(SonorelDeviceID device, UInt32, Boolean isInput, UInt32 property, void* clientData) {
    auto* s = static_cast<State*>(clientData);
    if (device != s->deviceID) return kErrNone;
    VYMLGrabMutex(s->mutex);
    VYStatus result = kErrNone;
    // The host reports each change once for the device, without a direction: device-wide properties go to
    // both directions, the data sources and physical formats (the input's) to the input clients, and a
    // stream change is followed on both sides.
    (void)isInput;
    // A context being torn down ignores the change. The last argument of NotifyListeners is the
    // direction: 1 for input, 0 for output, 2 for both.
    if (!s->dying) switch (property) {
        case kSonorelDevicePropertyPhysicalFormatsOffered:
            NotifyListeners(s, kVYSGAudioContextPropertyPhysicalFormats, 1);
            break;
        case kSonorelDevicePropertyDeviceIsRunningSomewhere:
            NotifyListeners(s, kVYSGAudioContextPropertyUsed, 2);
            break;
        case kSonorelDevicePropertyDeviceIsAlive:
            NotifyListeners(s, kVYSGAudioContextPropertyAlive, 2);
            break;
        case kSonorelDevicePropertyHogMode:
            NotifyListeners(s, kVYSGAudioContextPropertyHogMode, 2);
            break;
        case kSonorelDevicePropertyDataSources:
            NotifyListeners(s, kVYSGAudioContextPropertyInputSources, 1);
            break;
        case kSonorelDevicePropertyDataSource:
            NotifyListeners(s, kVYSGAudioContextPropertyInputSource, 1);
            break;
        case kPropFrames:
        case kPropVariableFrames: {
            // A notice that comes late (the size is what the context has) changes nothing.
            bool variable = false;
            // The size is read on the client side of the input, the output scope of element 1. The
            // clients are taken down before inputFrames changes, because their ring was made for
            // the old size; SonorelInitializeInput makes a new one.
            if (s->inputClients && s->inputEnabled &&
                FramesPerBuffer(s, kSonorelUnitScopeOutput, 1, &variable) != s->inputFrames) {
                UninitializeClients(s, true);
                s->inputFrames = FramesPerBuffer(s, kSonorelUnitScopeOutput, 1, &s->variableInputFrames);
            }
            if (s->outputClients && s->outputEnabled &&
                FramesPerBuffer(s, kSonorelUnitScopeInput, 0, &variable) != s->outputFrames) {
                UninitializeClients(s, false);
                s->outputFrames = FramesPerBuffer(s, kSonorelUnitScopeInput, 0, &s->variableOutputFrames);
            }
            break;
        }
        case kSonorelDevicePropertyStreamFormat:
        case kSonorelDevicePropertyStreamConfiguration: {
            // Collects who must be told: -1 is nobody, 1 the input, 0 the output. If the input has
            // already set 1 when the output changes too, it becomes 2, and a single notice covers
            // both.
            int direction = -1;
            AudioStreamBasicDescription in{}, out{};
            // A format that cannot be read counts as changed. Otherwise all of its bytes are
            // compared with the stored copy, so a late notice about a format already taken over
            // does nothing.
            const bool inputChanged =
                Get(s, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 1, &in) != kErrNone ||
                std::memcmp(&in, &s->deviceInputFormat, sizeof in) != 0;
            const bool outputChanged =
                Get(s, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &out) != kErrNone ||
                std::memcmp(&out, &s->deviceOutputFormat, sizeof out) != 0;
            if (s->inputClients && s->inputEnabled && inputChanged) {
                UninitializeClients(s, true);
                SonorelReadInputConfiguration(s);
                // The clients' copies of the format follow the device's.
                for (Client* c = s->inputClients; c; c = c->next) c->format = s->clientInputFormat;
                direction = 1;
            }
            if (s->outputClients && s->outputEnabled && outputChanged) {
                UninitializeClients(s, false);
                // The break leaves only the switch, so the mutex is still released before the
                // error is returned.
                if (ReadOutputConfiguration(s) != kErrNone) {
                    result = kVYSGErrBadFormat;
                    break;
                }
                direction = direction == 1 ? 2 : 0;
            }
            if (direction >= 0) NotifyListeners(s, kVYSGAudioContextPropertyPhysicalFormat, direction);
            break;
        }
        default:
            break;
    }
    VYMLReturnMutex(s->mutex);
    return result;
}

// ---- The software play-through mixer ---------------------------------------------------

std::vector<unsigned char> LayoutBytes(const AudioChannelLayout* layout, UInt32 size) {
    std::vector<unsigned char> out(size);
    std::memcpy(out.data(), layout, size);
    return out;
}
// Builds a layout that names each channel by its own description. The bytes start as zero, so
// every field other than the tag, the count and the labels is zero.
std::vector<unsigned char> DescribedLayout(const std::vector<SonorelChannelLabel>& labels) {
    std::vector<unsigned char> out(SonorelChannelLayoutSize(static_cast<UInt32>(labels.size())), 0);
    auto* l = reinterpret_cast<AudioChannelLayout*>(out.data());
    l->mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
    l->mNumberChannelDescriptions = static_cast<UInt32>(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) l->mChannelDescriptions[i].mChannelLabel = labels[i];
    return out;
}
// Rewrites a layout given by tag or bitmap as descriptions, so that callers can read labels one by
// one. If that is not possible the original bytes come back, which is why callers check the tag
// again.
std::vector<unsigned char> Expanded(std::vector<unsigned char> bytes) {
    std::vector<uint8_t> out;
    if (AudioChannelLayoutExpandIfPossible(reinterpret_cast<const AudioChannelLayout*>(bytes.data()),
                                           static_cast<UInt32>(bytes.size()), out) == kErrNone &&
        !out.empty())
        return std::vector<unsigned char>(out.begin(), out.end());
    return bytes;
}

// The output layout: the unit's 'srnd', labelled when it carries no labels; made from the channel count
// without one.
std::vector<unsigned char> OutputLayout(State* s) {
    const UInt32 channels = s->deviceOutputFormat.mChannelsPerFrame;
    UInt32 size = 0;
    Boolean writable = false;
    std::vector<unsigned char> bytes;
    if (SonorelUnitGetPropertyInfo(s->unit, kPropLayout, kSonorelUnitScopeGlobal, 0, &size, &writable) == kErrNone &&
        size >= kSonorelChannelLayoutHeaderSize) {
        bytes.assign(size, 0);
        // The property may return fewer bytes than announced, so the vector is cut to the size
        // actually filled; a failed read empties it and takes the path for a missing layout.
        if (SonorelUnitGetProperty(s->unit, kPropLayout, kSonorelUnitScopeGlobal, 0, bytes.data(), &size) != kErrNone)
            bytes.clear();
        else
            bytes.resize(size);
    }
    if (bytes.empty()) {
        // One channel is labelled Center. From two on, the first two are Left and Right and the
        // rest stay Unknown: four channels give Left, Right, Unknown, Unknown.
        std::vector<SonorelChannelLabel> labels(channels, kSonorelChannelLabel_Unknown);
        if (channels == 1) labels[0] = kSonorelChannelLabel_Center;
        if (channels >= 2) {
            labels[0] = kSonorelChannelLabel_Left;
            labels[1] = kSonorelChannelLabel_Right;
        }
        return DescribedLayout(labels);
    }
    bytes = Expanded(bytes);
    auto* l = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    if (l->mChannelLayoutTag == kSonorelChannelLayoutTag_UseChannelDescriptions &&
        bytes.size() >= SonorelChannelLayoutSize(l->mNumberChannelDescriptions)) {
        bool labelled = false;
        // A single known label is enough to leave the device's layout alone; labels are made up
        // only when all of them are Unknown.
        for (UInt32 i = 0; i < l->mNumberChannelDescriptions; ++i)
            if (l->mChannelDescriptions[i].mChannelLabel != kSonorelChannelLabel_Unknown) labelled = true;
        if (!labelled) {
            if (l->mNumberChannelDescriptions == 1) {
                l->mChannelDescriptions[0].mChannelLabel = kSonorelChannelLabel_Center;
            } else {
                // The stereo pair holds channel numbers counted from 1, with 1 and 2 as the
                // default. A pair of 3 and 4 labels descriptions 2 and 3 as Left and Right, and
                // the others stay Unknown.
                UInt32 pair[2] = {1, 2};
                UInt32 pairSize = sizeof pair;
                if (SonorelUnitGetProperty(s->unit, kPropStereoPair, kSonorelUnitScopeGlobal, 0, pair, &pairSize) !=
                    kErrNone)
                    pair[0] = 1, pair[1] = 2;
                // A channel number of zero or beyond the layout is skipped, since it would index
                // outside the descriptions.
                if (pair[0] >= 1 && pair[0] <= l->mNumberChannelDescriptions)
                    l->mChannelDescriptions[pair[0] - 1].mChannelLabel = kSonorelChannelLabel_Left;
                if (pair[1] >= 1 && pair[1] <= l->mNumberChannelDescriptions)
                    l->mChannelDescriptions[pair[1] - 1].mChannelLabel = kSonorelChannelLabel_Right;
            }
        }
    }
    return bytes;
}

// Returns exactly one label per channel, so the caller can index it without a check. Channels the
// layout does not describe, or a layout without descriptions, give Unknown.
std::vector<SonorelChannelLabel> Labels(const std::vector<unsigned char>& bytes, UInt32 channels) {
    std::vector<SonorelChannelLabel> labels(channels, kSonorelChannelLabel_Unknown);
    if (bytes.size() < kSonorelChannelLayoutHeaderSize) return labels;
    auto* l = reinterpret_cast<const AudioChannelLayout*>(bytes.data());
    if (l->mChannelLayoutTag != kSonorelChannelLayoutTag_UseChannelDescriptions) return labels;
    // The size is checked for each entry, so a count larger than the bytes at hand cannot lead the
    // loop past their end.
    for (UInt32 i = 0; i < channels && i < l->mNumberChannelDescriptions &&
                       bytes.size() >= SonorelChannelLayoutSize(i + 1);
         ++i)
        labels[i] = l->mChannelDescriptions[i].mChannelLabel;
    return labels;
}

// The mix-map row of one client channel against the output layout; false when the service has none.
bool MixRow(SonorelChannelLabel label, const std::vector<unsigned char>& output, UInt32 outputs,
            std::vector<Float32>* row) {
    // The client channel is described as a one-channel layout of its own, so the matrix the
    // service returns starts with the gains from that channel to each output.
    std::vector<unsigned char> one = DescribedLayout({label});
    AudioMixMapLayouts layouts{reinterpret_cast<const AudioChannelLayout*>(one.data()),
                               reinterpret_cast<const AudioChannelLayout*>(output.data())};
    UInt32 size = 0;
    // With two outputs at least 8 bytes are needed; a shorter answer could not fill the row.
    if (AudioFormatGetPropertyInfo(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size) != kErrNone ||
        size < outputs * sizeof(Float32))
        return false;
    std::vector<Float32> values(size / sizeof(Float32));
    size = static_cast<UInt32>(values.size() * sizeof(Float32));
    if (AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size, values.data()) !=
        kErrNone)
        return false;
    // Only the first gain for each output is kept; further values in the answer are dropped.
    row->assign(values.begin(), values.begin() + outputs);
    return true;
}

// Chooses which gains SetMixerVolumes writes, so that a change of the master or output gains need
// not work out the whole matrix again.
enum Volumes : UInt32 { kAll = 0, kMaster = 1, kOutputs = 2, kCrosspoints = 3 };

void SetVolume(Mixer* m, UInt32 element, Float32 value) {
    SonorelUnitSetParameter(m->unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, element, value, 0);
}

// Writes the mixer's gains at its four places: the master, the input channels, the output
// channels, and the crosspoints that say how much of each client channel reaches each output. A
// new mixer gets them all before it renders; the gain properties later renew just the master or
// the outputs.
void SetMixerVolumes(State* s, Mixer* m, UInt32 which) {
    const UInt32 outputs = s->deviceOutputFormat.mChannelsPerFrame;
    if (which == kAll || which == kMaster) SetVolume(m, kMatrixMixerMasterElement, s->masterGain);
    UInt32 total = 0;
    // The mixer numbers its input channels on through all the clients, so a stereo and a mono
    // client make three.
    for (const Mixer::Input& in : m->inputs) total += in.client->format.mChannelsPerFrame;
    if (which == kAll)
        for (UInt32 i = 0; i < total; ++i) SetVolume(m, MatrixMixerInputChannelElement(i), 1.0f);
    if (which == kAll || which == kOutputs)
        for (UInt32 j = 0; j < outputs; ++j) {
            // Outputs without a stored gain play at 1.0. A stored -1 means leave as it is, so the
            // mixer's present value is read and written back; any other negative gain becomes 0.
            Float32 gain = 1.0f;
            if (j < s->channelGains.size()) {
                gain = s->channelGains[j];
                if (gain == -1.0f) {
                    Float32 current = 1.0f;
                    SonorelUnitGetParameter(m->unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                            MatrixMixerOutputChannelElement(j), &current);
                    gain = current;
                }
                if (gain < 0) gain = 0;
            }
            SetVolume(m, MatrixMixerOutputChannelElement(j), gain);
        }
    if (which != kAll && which != kCrosspoints) return;
    const std::vector<unsigned char> output = OutputLayout(s);
    std::vector<std::vector<Float32>> matrix;
    // The number of a client's first channel in the matrix. With a stereo client followed by a
    // mono one, the clients start at 0 and 2.
    UInt32 start = 0;
    for (const Mixer::Input& in : m->inputs) {
        Client* c = in.client;
        const UInt32 channels = c->format.mChannelsPerFrame;
        std::vector<unsigned char> layout = c->layout;
        // A client that gave no layout is taken as mono or stereo by its channel count. With more
        // channels there is no order to assume, so each one is treated as Center.
        if (layout.empty()) {
            if (channels == 1)
                layout = DescribedLayout({kSonorelChannelLabel_Center});  // mono
            else if (channels == 2)
                layout = DescribedLayout({kSonorelChannelLabel_Left, kSonorelChannelLabel_Right});  // stereo
            else
                layout = DescribedLayout(std::vector<SonorelChannelLabel>(channels, kSonorelChannelLabel_Center));
        } else {
            layout = Expanded(layout);
        }
        const std::vector<SonorelChannelLabel> labels = Labels(layout, channels);
        for (UInt32 ch = 0; ch < channels; ++ch) {
            std::vector<Float32> row(outputs, 0.0f);
            const SonorelChannelLabel label = labels[ch];
            // A channel labelled Unused keeps its row of zeros and is heard nowhere.
            if (label != kSonorelChannelLabel_Unused) {
                // The service's own mix is tried first, and an Unknown channel is tried again as
                // Center. If neither gives a row, the channel is sent at full gain to a single
                // output, chosen below.
                bool ok = MixRow(label, output, outputs, &row);
                if (!ok && label == kSonorelChannelLabel_Unknown)
                    ok = MixRow(kSonorelChannelLabel_Center, output, outputs, &row);
                if (!ok) {
                    row.assign(outputs, 0.0f);
                    // Labels with 1 in the upper half are the discrete channels, whose lower half
                    // is the channel index: 0x10003 goes to output 3. An index beyond the outputs
                    // leaves the channel silent.
                    if ((label & 0xFFFF0000u) == 0x10000u) {
                        if ((label & 0xFFFF) < outputs) row[label & 0xFFFF] = 1.0f;
                    } else if (start + ch < outputs) {
                        // Other labels go straight across by matrix number: channel 1 of a client
                        // that starts at 2 goes to output 3, if there is one.
                        row[start + ch] = 1.0f;
                    }
                }
            }
            for (UInt32 j = 0; j < outputs; ++j) {
                const UInt32 element = MatrixMixerCrosspointElement(start + ch, j);
                // A gain of -1 from the service means leave the crosspoint alone. Its present
                // value is read into the row so that the debug table below shows what is in force.
                if (row[j] == -1.0f)
                    SonorelUnitGetParameter(m->unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, element, &row[j]);
                else
                    SetVolume(m, element, row[j]);
            }
            matrix.push_back(row);
        }
        start += channels;
    }
    if (s->debug) {
        std::fprintf(stderr, "SoftPlayMixerCoefficients:\n\t");
        for (UInt32 j = 0; j < outputs; ++j) std::fprintf(stderr, "out[%02lu]\t", static_cast<unsigned long>(j));
        std::fprintf(stderr, "\n");
        for (size_t i = 0; i < matrix.size(); ++i) {
            std::fprintf(stderr, "%sin[%02lu]:\t", "", static_cast<unsigned long>(i));
            for (Float32 v : matrix[i]) std::fprintf(stderr, "(%0.3f)\t", static_cast<double>(v));
            std::fprintf(stderr, "\n");
        }
    }
}

// Closes a mixer the render thread no longer has (the message side's only).
void CloseMixer(Mixer* m) {
    delete m;
}

// Takes the mixer the render thread has from it, and closes it once no render can still use it.
void RetireMixer(State* s) {
    Mixer* pending = s->pending.exchange(nullptr);
    Mixer* current = s->mixer.exchange(nullptr);
    s->mixerOwned = nullptr;
    if (!pending && !current) return;
    if (WaitQuiet(s->renderActive)) {
        CloseMixer(pending);
        CloseMixer(current);
    } else {
        // The render thread has not settled, so closing is put off by way of the retired list; the
        // pointers are copied into the closure because the state no longer holds them.
        s->retired.push_back([pending, current] {
            CloseMixer(pending);
            CloseMixer(current);
        });
    }
}

// Builds a new matrix mixer with one input for each client that can play, sets its gains, and
// hands it to the render thread. The old mixer stays in place until the new one is complete, so
// after a failure the old one plays on. The mixer it replaces is closed only when no render can be
// using it.
VYStatus BuildMixer(State* s) {
    ComponentDescription d{kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, kVistrelManufacturer, 0, 0};
    Component component = FindNextComponent(nullptr, &d);
    if (!component) return kVYSGErrNoDevice;
    // Only the message side (under the state's mutex) builds; the render thread plays silence meanwhile.
    s->rebuilding.store(true);
    // Every failure has to pass through here: were rebuilding left set, OutputCallback would play
    // silence from then on.
    auto fail = [s](Mixer* m, VYStatus err) {
        delete m;
        s->rebuilding.store(false);
        return err;
    };
    auto* m = new (std::nothrow) Mixer;
    if (!m) return fail(nullptr, kErrMemFull);
    bool metering = false;
    // A client counts only with a proc and a format, and when it is not about to leave. The order
    // of the list decides the mixer input each one gets. One client with metering is enough to
    // turn it on for the whole mixer.
    for (Client* c = s->outputClients; c; c = c->next)
        if (c->proc && c->hasFormat && !c->removalPending.load()) {
            m->inputs.push_back({c, c->instance, reinterpret_cast<VYSGAudioContextRenderProc>(c->proc), c->refCon});
            if (c->metering) metering = true;
        }
    if (m->inputs.empty()) {
        // No client plays: no mixer.
        delete m;
        // Done while rebuilding is still set, so renders give silence and do not reach for the
        // mixer being closed.
        RetireMixer(s);
        s->rebuilding.store(false);
        return kErrNone;
    }
    if (VYStatus err = OpenAComponent(component, &m->unit)) return fail(m, err);
    InitializeFastDispatch(m->unit, &m->refCon, &m->render, nullptr, nullptr);
    const UInt32 one = 1;
    const UInt32 inputs = static_cast<UInt32>(m->inputs.size());
    // Room for twice the usual buffer, so a render may ask for more than the device's reported
    // size: 512 frames give 1024.
    const UInt32 maxFrames = 2 * s->outputFrames;
    // From here each step runs only if those before it succeeded, and the first error is the one
    // returned.
    VYStatus err = SonorelUnitSetProperty(m->unit, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, 0, &one,
                                          sizeof one);
    if (!err)
        err = SonorelUnitSetProperty(m->unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0,
                                     &s->fedFormat, sizeof s->fedFormat);
    if (!err)
        err = SonorelUnitSetProperty(m->unit, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0,
                                     &maxFrames, sizeof maxFrames);
    if (!err && metering)
        err = SonorelUnitSetProperty(m->unit, kSonorelUnitPropertyMeteringMode, kSonorelUnitScopeOutput, 0, &one,
                                     sizeof one);
    if (!err)
        err = SonorelUnitSetProperty(m->unit, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &inputs,
                                     sizeof inputs);
    for (UInt32 k = 0; !err && k < inputs; ++k) {
        Mixer::Input& in = m->inputs[k];
        err = SonorelUnitSetProperty(m->unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, k,
                                     &in.client->format, sizeof in.client->format);
        // The callback keeps a pointer into the inputs vector, so nothing may be added to that
        // vector once this loop has begun.
        SonorelUnitRenderCallbackRecord cb{MixerInputCallback, &in};
        if (!err)
            err = SonorelUnitSetProperty(m->unit, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, k, &cb,
                                         sizeof cb);
    }
    // Initialized after the element counts, formats and slice size are set, and before any render
    // can see it.
    if (!err) err = SonorelUnitInitialize(m->unit);
    if (err) return fail(m, err);
    // The gains are set before the mixer is handed over, so that its first buffer is already at
    // the right levels.
    SetMixerVolumes(s, m, kAll);
    // mixerOwned is the message side's own note of the newest mixer, while pending and mixer are
    // what the render thread sees. Property calls use mixerOwned, so they reach the new mixer even
    // before it has rendered.
    Mixer* old = s->mixerOwned;
    s->mixerOwned = m;
    if (!s->running) {
        // Not rendering: installed at once.
        Mixer* was = s->mixer.exchange(m);
        Mixer* stale = s->pending.exchange(nullptr);
        s->rebuilding.store(false);
        if (WaitQuiet(s->renderActive)) {
            CloseMixer(was);
            CloseMixer(stale);
        } else {
            s->retired.push_back([was, stale] {
                CloseMixer(was);
                CloseMixer(stale);
            });
        }
        return kErrNone;
    }
    // Running: the render thread takes it at its next render; the old one is closed here once it has.
    Mixer* stale = s->pending.exchange(m);
    s->rebuilding.store(false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // Looks every half millisecond for the render thread to empty pending, for half a second at
    // most.
    while (s->pending.load() == m && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    if (s->pending.load() == m) {
        // The render did not come: install it with the output unit stopped.
        AudioOutputUnitStop(s->unit);
        // The render may have taken the mixer just before the stop. In that case the exchange
        // gives null, and the mixer it installed is left alone.
        if (Mixer* still = s->pending.exchange(nullptr)) s->mixer.store(still);
        AudioOutputUnitStart(s->unit);
    }
    // The render that took it may still be using the old one.
    if (WaitQuiet(s->renderActive)) {
        // old and stale can be the same mixer, when the one built before was never taken; the test
        // keeps it from being deleted twice.
        if (old != stale) CloseMixer(stale);
        CloseMixer(old);
    } else {
        s->retired.push_back([old, stale] {
            if (old != stale) CloseMixer(stale);
            CloseMixer(old);
        });
    }
    return kErrNone;
}

// The host time now on the device's own clock (a device stepped by hand keeps its time where it stands),
// else the host's.
}  // namespace
UInt64 SonorelDeviceHostTime(State* s) {
    AudioTimeStamp t{};
    // The device's time counts only when it is flagged as having a host time and that time is not
    // zero.
    if (AudioDeviceGetCurrentTime(s->deviceID, &t) == kErrNone && (t.mFlags & kSonorelTimeStampHostTimeValid) &&
        t.mHostTime != 0)
        return t.mHostTime;
    return AudioGetCurrentHostTime();
}
namespace {
UInt64 DeviceHostTime(State* s) {
    return SonorelDeviceHostTime(s);
}

// Closed once no input callback can be writing them.
void CloseDebugFiles(State* s) {
    // The exchange comes before the wait: later callbacks find no files, and only one already
    // running may still be writing. If it does not finish in time, the closing is left to the
    // retired list.
    VYSGNativeAudioFile* files = s->debugFiles.exchange(nullptr);
    if (!files) return;
    if (WaitQuiet(s->ioActive))
        VYSGAudioContextDisposeNativeFileList(files);
    else
        s->retired.push_back([files] { VYSGAudioContextDisposeNativeFileList(files); });
}

UInt32 ChannelsOfDirection(State* s, bool input) {
    return input ? s->deviceInputFormat.mChannelsPerFrame : s->deviceOutputFormat.mChannelsPerFrame;
}

}  // namespace

// ---- Construction ----------------------------------------------------------------------

VYStatus SonorelNewState(State* s, bool isInput) {
    s->kind = FourCC("audi");
    ComponentDescription d{kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, kVistrelManufacturer, 0, 0};
    Component component = FindNextComponent(nullptr, &d);
    if (!component) return kVYSGErrNoDevice;
    s->debug = VYDebugKeysGetBoolean("SeqGrab", "SGAudioDebug", false);
    if (VYStatus err = OpenAComponent(component, &s->unit)) {
        // With the pointer null, SonorelDestroy does not try to stop or close a unit that never
        // opened.
        s->unit = nullptr;
        return err;
    }
    InitializeFastDispatch(s->unit, &s->unitRefCon, &s->unitRender, nullptr, nullptr);
    const UInt32 zero = 0, on = 1;
    Set(s, kVYOutputUnitPropertyCaptureSetting, kSonorelUnitScopeGlobal, 0, &zero, sizeof zero);
    if (isInput) {
        // Capture is element 1 on the input scope, playback element 0 on the output scope. For a
        // capture context playback is switched off explicitly, since an output unit has it on by
        // default; SonorelEnableDirection turns it on later if an output client comes.
        if (VYStatus err = Set(s, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeInput, 1, &on, sizeof on))
            return err;
        if (VYStatus err = Set(s, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeOutput, 0, &zero, sizeof zero))
            return err;
        // Set before the configuration is read, because SonorelApplyMapInUse does nothing while
        // the input is not enabled.
        s->inputEnabled = true;
    } else {
        s->outputEnabled = true;
    }
    // The direction is settled before the device is bound, so a device with capture only is not
    // bound to a unit that expects to play.
    if (VYStatus err = Set(s, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &s->deviceID,
                           sizeof s->deviceID))
        return err;
    VYStatus err = isInput ? SonorelReadInputConfiguration(s) : kErrNone;
    if (!err && isInput) {
        SonorelUnitRenderCallbackRecord cb{InputCallback, s};
        err = Set(s, kSonorelOutputUnitPropertySetInputCallback, kSonorelUnitScopeGlobal, 0, &cb, sizeof cb);
    }
    if (!err && !isInput) {
        // The output goes through the same steps as when it is added later. The flag is lowered
        // first and comes back only if SonorelEnableDirection succeeds.
        s->outputEnabled = false;
        err = SonorelEnableDirection(s, false);
    }
    if (err) return err;
    for (UInt32 property : kDeviceProperties)
        AudioDeviceAddPropertyListener(s->deviceID, 0, false, property, DeviceListener, s);
    // Tells SonorelDestroy that there are listeners to remove.
    s->listenerToken = s;
    return kErrNone;
}

// Adds a direction to the unit: turns its element on, reads its configuration and installs its
// callback. An initialized unit is taken down for the change and brought back even after an error.
// The direction counts as enabled only when every step worked.
VYStatus SonorelEnableDirection(State* s, bool isInput) {
    const UInt32 on = 1;
    const bool wasInitialized = s->unitInitialized;
    if (wasInitialized) UninitializeUnit(s);
    VYStatus err = isInput ? Set(s, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeInput, 1, &on, sizeof on)
                           : Set(s, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeOutput, 0, &on, sizeof on);
    if (!err && isInput) {
        err = SonorelReadInputConfiguration(s);
        SonorelUnitRenderCallbackRecord cb{InputCallback, s};
        if (!err) err = Set(s, kSonorelOutputUnitPropertySetInputCallback, kSonorelUnitScopeGlobal, 0, &cb, sizeof cb);
    }
    if (!err && !isInput) {
        // A newly enabled output starts at full master gain, whatever was set before.
        s->masterGain = 1.0f;
        err = ReadOutputConfiguration(s);
        SonorelUnitRenderCallbackRecord cb{OutputCallback, s};
        if (!err)
            err = Set(s, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, 0, &cb, sizeof cb);
    }
    if (wasInitialized) InitializeUnit(s);
    if (err) return err;
    (isInput ? s->inputEnabled : s->outputEnabled) = true;
    return kErrNone;
}

// Takes over the device's capture format and derives from it the planar format clients get. The
// order matters: the channel map is worked out for the new format, and SonorelApplyMapInUse then
// starts from clientInputFormat. A format that is not linear PCM, or has no channels, is refused
// before any stored value changes.
VYStatus SonorelReadInputConfiguration(State* s) {
    AudioStreamBasicDescription f{};
    if (Get(s, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 1, &f) != kErrNone ||
        f.mFormatID != kSonorelFormatLinearPCM || f.mChannelsPerFrame == 0)
        return kVYSGErrBadFormat;
    s->deviceInputFormat = f;
    s->clientInputFormat = NonInterleaved(f);
    RecomputeMapInUse(s);
    if (VYStatus err = SonorelApplyMapInUse(s, s->mapInUse)) return err;
    s->inputFrames = FramesPerBuffer(s, kSonorelUnitScopeOutput, 1, &s->variableInputFrames);
    return kErrNone;
}

// Makes the unit deliver one client channel for each map entry, taken from the device channel the
// entry names. A map of 0, 0, 1 gives three channels, the first two both from device channel 0.
VYStatus SonorelApplyMapInUse(State* s, const std::vector<SInt32>& map) {
    if (!s->unit || !s->inputEnabled) return kErrNone;
    AudioStreamBasicDescription f = s->clientInputFormat;
    f.mChannelsPerFrame = static_cast<UInt32>(map.size());
    Set(s, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 1, &f, sizeof f);
    VYStatus err = Set(s, kSonorelOutputUnitPropertyChannelMap, kSonorelUnitScopeOutput, 1, map.data(),
                       static_cast<UInt32>(map.size() * sizeof(SInt32)));
    // Some units refuse the map as a value. If it is 0, 1, 2 and so on it would change nothing, so
    // the refusal does no harm and counts as success; with any other map the error stands.
    if (err == kErrAudioUnitInvalidPropertyValue) {
        bool identity = true;
        for (size_t i = 0; i < map.size(); ++i)
            if (map[i] != static_cast<SInt32>(i)) identity = false;
        if (identity) err = kErrNone;
    }
    // The channel count is taken over only when the map is in force, so the ring is not sized for
    // channels the unit does not deliver.
    if (err == kErrNone) s->clientInputFormat.mChannelsPerFrame = f.mChannelsPerFrame;
    return err;
}

// ---- Initialization, start and stop ---------------------------------------------------

VYStatus SonorelInitializeInput(State* s) {
    if (!s->inputEnabled) return kVYSGErrDeviceCannotDoIt;
    std::unique_ptr<Ring> ring =
        NewRing(s->clientInputFormat.mChannelsPerFrame, s->clientInputFormat.mSampleRate, s->inputFrames);
    if (!ring) return kErrMemFull;
    // From here callbacks return at once, so none fills the ring while it is replaced and the
    // sequence restarts.
    s->inputInitialized.store(false);
    Ring* old = s->ring.exchange(ring.release());
    if (old) {
        // A callback already running may have loaded the old ring, so it is deleted only once the
        // count is quiet, and otherwise through the retired list.
        if (WaitQuiet(s->ioActive))
            delete old;
        else
            s->retired.push_back([old] { delete old; });
    }
    s->sequence.store(0);
    CloseDebugFiles(s);
    if (VYDebugKeysGetBoolean("SeqGrab", "VYSGAudioContextWriteAIFs", false)) {
        const std::string folder = VYSGAudioContextDebugFolder();
        if (folder.empty()) return kErrDirNotFound;
        char prefix[4200];
        // For device 42 the files are SGAudioContext-42-0.aif, SGAudioContext-42-1.aif and so on,
        // one per channel because the client format is planar.
        std::snprintf(prefix, sizeof prefix, "%s/SGAudioContext-%lu-", folder.c_str(),
                      static_cast<unsigned long>(s->deviceID));
        VYSGNativeAudioFile* files = nullptr;
        if (VYStatus err = VYSGAudioContextDEBUGCreateNativeFileList(&s->clientInputFormat, prefix, &files)) return err;
        // Published only once every file is open, because the callback uses whatever list it finds
        // here.
        s->debugFiles.store(files);
    }
    InitializeUnit(s);
    // Raised last: once it is set a callback uses the ring, the sequence and the files.
    s->inputInitialized.store(true);
    return kErrNone;
}

// The first call decides between the device's own play-through and the mixer, and that choice
// holds until the output is uninitialized. Further calls, for clients that join later, just build
// the mixer again with them in it.
VYStatus SonorelInitializeOutput(State* s, Client*) {
    if (!s->outputEnabled) return kVYSGErrDeviceCannotDoIt;
    if (!s->outputInitialized.load()) {
        bool wants = false;
        // The device's own play-through is used when the device can do it and at least one input
        // client asks for it.
        for (Client* c = s->inputClients; c; c = c->next)
            if (c->wantsHardware) wants = true;
        s->useHardware = s->hardwareCapable && wants;
        InitializeUnit(s);
        s->outputInitialized.store(true);
    }
    // With the device's own play-through no client audio is mixed here, so there is no mixer to
    // build.
    if (s->useHardware) return kErrNone;
    return BuildMixer(s);
}

// Starts the unit once for whichever directions are in use, and sets the device's play-through to
// match. The host time is taken before the start, so no captured buffer can come before it; if
// nothing is started here, hostTime is left untouched.
VYStatus SonorelStartDevice(State* s, UInt64* hostTime) {
    if (s->inputEnabled) {
        *hostTime = DeviceHostTime(s);
        if (VYStatus err = AudioOutputUnitStart(s->unit)) return err;
        s->unitStarted = true;
    }
    if (s->outputEnabled && s->hardwareCapable) {
        UInt32 thru = 0;
        // The device's own setting is kept for SonorelStopDevice to put back, and marked valid
        // only if it could be read.
        if (Get(s, kPropPlayThru, kSonorelUnitScopeInput, 0, &thru) == kErrNone) {
            s->savedPlayThru = thru;
            s->savedPlayThruValid = true;
        }
        // Also written when the mixer is used: 0 turns the device's play-through off, so the input
        // is not heard twice.
        const UInt32 value = s->useHardware ? 1 : 0;
        Set(s, kPropPlayThru, kSonorelUnitScopeInput, 0, &value, sizeof value);
    }
    // An input start has already set the whole unit going, playback included. This start is for a
    // context with output only, and only when there is a mixer to play.
    if (s->outputEnabled && !s->useHardware && !s->unitStarted && s->mixerOwned) {
        *hostTime = DeviceHostTime(s);
        if (VYStatus err = AudioOutputUnitStart(s->unit)) return err;
        s->unitStarted = true;
    }
    s->running = true;
    return kErrNone;
}

// Puts the device's play-through back as SonorelStartDevice found it, then stops the unit. Here
// the host time is taken after the stop, so it lies past the last buffer.
VYStatus SonorelStopDevice(State* s, UInt64* hostTime) {
    if (s->outputEnabled && s->hardwareCapable && s->savedPlayThruValid) {
        Set(s, kPropPlayThru, kSonorelUnitScopeInput, 0, &s->savedPlayThru, sizeof s->savedPlayThru);
        // The saved value is used up, so a second stop does not write it over a setting changed
        // since.
        s->savedPlayThruValid = false;
    }
    if (s->unitStarted && (s->inputEnabled || (s->outputEnabled && !s->useHardware))) {
        AudioOutputUnitStop(s->unit);
        *hostTime = DeviceHostTime(s);
        s->unitStarted = false;
    }
    s->running = false;
    return kErrNone;
}

// Lowers the flag before it waits, so no new callback gets past its first check while the files
// are closed. The ring stays, and is replaced at the next initialization.
void SonorelUninitializeInput(State* s, bool otherGrabberHasOutput) {
    s->inputInitialized.store(false);
    WaitQuiet(s->ioActive);
    s->sequence.store(0);
    CloseDebugFiles(s);
    // Both directions share one unit, so it stays initialized while the other direction still
    // needs it.
    if (!otherGrabberHasOutput && !s->outputInitialized.load()) UninitializeUnit(s);
}

// The mixer goes first because its inputs point at client records; the records marked for removal
// are freed only after it has been retired.
void SonorelUninitializeOutput(State* s, bool otherGrabberHasInput) {
    RetireMixer(s);
    s->outputInitialized.store(false);
    if (!otherGrabberHasInput && !s->inputInitialized.load()) UninitializeUnit(s);
    // Records whose clients left while output was initialized go now.
    Client** link = &s->outputClients;
    // link points at the pointer that leads to the current record, so the head needs no special
    // case. With A, B, C and B leaving, A's next is set to C and link stays there to look at C.
    while (*link) {
        Client* c = *link;
        if (c->removalPending.load()) {
            *link = c->next;
            delete c;
        } else {
            link = &c->next;
        }
    }
}

void SonorelResetMixer(State* s) {
    if (Mixer* m = s->mixerOwned) SonorelUnitReset(m->unit, kSonorelUnitScopeGlobal, 0);
}

// Takes things apart in the order of who can call whom: the listeners go first, then the unit, and
// last what its callbacks used. With the unit closed the mixers and files can be freed without
// waiting for the callbacks to settle.
void SonorelDestroy(State* s) {
    if (s->listenerToken)
        for (UInt32 property : kDeviceProperties)
            AudioDeviceRemovePropertyListener(s->deviceID, 0, false, property, DeviceListener, s);
    s->listenerToken = nullptr;
    if (s->unit) {
        AudioOutputUnitStop(s->unit);
        UninitializeUnit(s);
        CloseComponent(s->unit);  // no callback of the unit runs after this
        s->unit = nullptr;
    }
    CloseMixer(s->pending.exchange(nullptr));
    CloseMixer(s->mixer.exchange(nullptr));
    s->mixerOwned = nullptr;
    // Disposing of a null list does nothing, so this also holds when no debug files were made.
    VYSGAudioContextDisposeNativeFileList(s->debugFiles.exchange(nullptr));
}

// ---- The kind's properties -------------------------------------------------------------

namespace {
// Replaces the vector's contents with the raw bytes of v, so it is meant for plain values that can
// be copied with memcpy.
template <typename T>
void Put(std::vector<unsigned char>* out, const T& v) {
    out->resize(sizeof v);
    std::memcpy(out->data(), &v, sizeof v);
}
// Gives callers one error for anything the device refuses, whatever code the device itself
// returned.
VYStatus DeviceStatus(VYStatus err) {
    return err == kErrNone ? kErrNone : kVYSGErrDeviceCannotDoIt;
}
}  // namespace

// Writes the property's type and its value as raw bytes. The direction is input whenever the
// caller has an input client, even if it has an output one too. wantValue matters for two
// properties, the gain in decibels and the output render, where producing the value costs more
// than its size.
VYStatus SonorelGetProperty(const Caller& caller, UInt32 id, UInt32* type, std::vector<unsigned char>* value,
                            BKTypeRef*, bool wantValue) {
    State* s = caller.state;
    Client* record = caller.Record();
    const bool input = caller.input != nullptr;
    switch (id) {
        case kVYSGAudioContextPropertyUsed: {
            *type = FourCC("bool");
            // The result of the read is not looked at: a device that cannot answer leaves the zero
            // and is reported as not in use.
            UInt32 gone = 0, size = sizeof gone;
            AudioDeviceGetProperty(s->deviceID, 0, false, kSonorelDevicePropertyDeviceIsRunningSomewhere, &size, &gone);
            Put<UInt8>(value, gone == 1 ? 1 : 0);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyHogMode: {
            *type = FourCC("long");
            SInt32 owner = -1;
            UInt32 size = sizeof owner;
            if (VYStatus err = AudioDeviceGetProperty(s->deviceID, 0, false, kSonorelDevicePropertyHogMode, &size, &owner))
                return DeviceStatus(err);
            Put(value, owner);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyPhysicalFormat: {
            *type = FourCC("asbd");
            if (!record) return kErrParam;
            AudioStreamBasicDescription f{};
            UInt32 size = sizeof f;
            // Channel 1 stands for the first stream, whose format may cover only some of the
            // device's channels. The count is then widened to all channels of the direction.
            if (VYStatus err = AudioDeviceGetProperty(s->deviceID, 1, input, kSonorelDevicePropertyPhysicalFormat, &size, &f))
                return DeviceStatus(err);
            const UInt32 channels = ChannelsOfDirection(s, input);
            if (channels && !(f.mFormatFlags & kSonorelFormatFlagIsNonInterleaved) && f.mChannelsPerFrame) {
                // In an interleaved format the frame grows with the channels: 4 bytes for 2
                // channels become 4 / 2 * 8 = 16 for 8. Planar sizes cover one channel and stay as
                // they are.
                f.mBytesPerFrame = f.mBytesPerFrame / f.mChannelsPerFrame * channels;
                f.mBytesPerPacket = f.mBytesPerFrame * f.mFramesPerPacket;
            }
            if (channels) f.mChannelsPerFrame = channels;
            Put(value, f);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyPhysicalFormats: {
            *type = FourCC("abd#");
            std::vector<AudioStreamBasicDescription> merged;
            UInt32 size = 0;
            if (SonorelDeviceGetPropertyInfo(s->deviceID, 0, input, kSonorelDevicePropertyPhysicalFormats, &size,
                                             nullptr) == kErrNone &&
                size >= sizeof(AudioStreamBasicDescription)) {
                std::vector<AudioStreamBasicDescription> list(size / sizeof(AudioStreamBasicDescription));
                size = static_cast<UInt32>(list.size() * sizeof(AudioStreamBasicDescription));
                if (AudioDeviceGetProperty(s->deviceID, 0, input, kSonorelDevicePropertyPhysicalFormats, &size,
                                           list.data()) == kErrNone)
                    list.resize(size / sizeof(AudioStreamBasicDescription));
                else
                    list.clear();
                // Formats of several streams that differ only in channels are merged into one with
                // the channels added up. Two stereo 16-bit entries of 4 bytes per frame become one
                // of 4 channels and 8 bytes per frame. Formats other than linear PCM are listed as
                // they come.
                for (const AudioStreamBasicDescription& f : list) {
                    bool added = false;
                    for (AudioStreamBasicDescription& m : merged)
                        if (f.mFormatID == kSonorelFormatLinearPCM && m.mFormatID == f.mFormatID &&
                            m.mSampleRate == f.mSampleRate && m.mFormatFlags == f.mFormatFlags &&
                            m.mBitsPerChannel == f.mBitsPerChannel) {
                            // The bytes per channel are worked out before the channel count grows,
                            // since the old frame size belongs to the old count.
                            const UInt32 perChannel = m.mChannelsPerFrame ? m.mBytesPerFrame / m.mChannelsPerFrame : 0;
                            m.mChannelsPerFrame += f.mChannelsPerFrame;
                            if (!(m.mFormatFlags & kSonorelFormatFlagIsNonInterleaved)) {
                                m.mBytesPerFrame = perChannel * m.mChannelsPerFrame;
                                m.mBytesPerPacket = m.mBytesPerFrame * m.mFramesPerPacket;
                            }
                            added = true;
                            break;
                        }
                    if (!added) merged.push_back(f);
                }
            }
            // A device that gives no list, or fails to read it, yields an empty value with
            // kErrNone.
            value->resize(merged.size() * sizeof(AudioStreamBasicDescription));
            if (!merged.empty()) std::memcpy(value->data(), merged.data(), value->size());
            return kErrNone;
        }
        case kVYSGAudioContextPropertyChannelLayout: {
            *type = FourCC("aclo");
            if (caller.input) {
                Client* c = caller.input;
                // The layout has to describe what the client receives: the entries of its own map
                // if it has one, else the channels of the client format. A layout kept from a time
                // with another count is dropped and reported as not available.
                const UInt32 entries = c->hasMap ? static_cast<UInt32>(c->map.size()) : s->clientInputFormat.mChannelsPerFrame;
                if (!c->layout.empty() &&
                    GetAudioChannelCountFromLayout(reinterpret_cast<const AudioChannelLayout*>(c->layout.data())) != entries)
                    c->layout.clear();
                if (c->layout.empty()) return kVYSGErrValueNotAvailable;
                *value = c->layout;
                return kErrNone;
            }
            if (!caller.output) return kErrParam;
            *value = OutputLayout(s);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyMasterGain: {
            *type = FourCC("sing");
            Float32 gain = s->masterGain;
            // Input volume and the device's own play-through volume live in the unit; the mixer's
            // master gain is the stored value.
            if (input || s->useHardware) {
                UInt32 size = sizeof gain;
                if (VYStatus err = SonorelUnitGetProperty(s->unit, kPropVolume,
                                                          input ? kSonorelUnitScopeInput : kSonorelUnitScopeGlobal, 0,
                                                          &gain, &size))
                    return err;
            }
            Put(value, gain);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyChannelGains: {
            *type = FourCC("sin#");
            if (!record) return kErrParam;
            const UInt32 channels = ChannelsOfDirection(s, input);
            // A channel whose volume cannot be read, or that has no stored gain, is reported as
            // 1.0. In the unit element 0 is the master, so channel j is element j + 1.
            std::vector<Float32> gains(channels, 1.0f);
            for (UInt32 j = 0; j < channels; ++j) {
                if (input || s->useHardware) {
                    UInt32 size = sizeof(Float32);
                    SonorelUnitGetProperty(s->unit, kPropVolume, input ? kSonorelUnitScopeInput : kSonorelUnitScopeGlobal,
                                           j + 1, &gains[j], &size);
                } else if (j < s->channelGains.size()) {
                    gains[j] = s->channelGains[j];
                }
            }
            value->resize(gains.size() * sizeof(Float32));
            if (!gains.empty()) std::memcpy(value->data(), gains.data(), value->size());
            return kErrNone;
        }
        case kVYSGAudioContextPropertyGainInDecibels: {
            *type = FourCC("sing");
            Float32 v = 0;
            UInt32 size = sizeof v;
            // Without a wanted value a zero is enough to give the size, and the unit is not asked.
            if (!wantValue) {
                Put(value, v);
                return kErrNone;
            }
            VYStatus err = SonorelUnitGetProperty(s->unit, kPropVolume, input ? kSonorelUnitScopeInput : kSonorelUnitScopeGlobal,
                                                  0, &v, &size);
            if (err) return err;
            size = sizeof v;
            // The conversion works in place: the scalar volume read above goes in through v, and
            // the decibels come back in it.
            err = SonorelUnitGetProperty(s->unit, kVYOutputUnitPropertyVolumeToDecibels,
                                         input ? kSonorelUnitScopeInput : kSonorelUnitScopeGlobal, 0, &v, &size);
            if (err) return err;
            Put(value, v);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyAveragePower:
        case kVYSGAudioContextPropertyPeakHoldLevel: {
            *type = FourCC("sin#");
            if (!caller.output) return kVYSGErrNoClientOfDirection;
            Mixer* m = s->mixerOwned;
            // Levels come from the software mixer, so there are none with the device's own
            // play-through or before the output is initialized. BuildMixer turns metering on in
            // the mixer only if a client had asked for it by then.
            if (!m) return kVYSGErrValueNotAvailable;
            const UInt32 outputs = s->deviceOutputFormat.mChannelsPerFrame;
            std::vector<Float32> levels(outputs, 0);
            for (UInt32 j = 0; j < outputs; ++j)
                SonorelUnitGetParameter(m->unit,
                                        id == kVYSGAudioContextPropertyAveragePower ? kMatrixMixerParamPostAveragePower
                                                                                    : kMatrixMixerParamPostPeakHoldLevel,
                                        kSonorelUnitScopeOutput, j, &levels[j]);
            value->resize(levels.size() * sizeof(Float32));
            if (!levels.empty()) std::memcpy(value->data(), levels.data(), value->size());
            return kErrNone;
        }
        case kVYSGAudioContextPropertyMetering:
            *type = FourCC("bool");
            if (!caller.output) return kVYSGErrNoClientOfDirection;
            Put<UInt8>(value, caller.output->metering ? 1 : 0);
            return kErrNone;
        case kVYSGAudioContextPropertyOutputRender: {
            *type = FourCC("ocri");
            if (!caller.output) return kVYSGErrNoClientOfDirection;
            Client* c = caller.output;
            // The layout size is given even when no layout is copied, so a caller can learn it
            // without taking a value.
            VYSGAudioContextOutputRender r{reinterpret_cast<VYSGAudioContextRenderProc>(c->proc), c->refCon, c->format,
                                           nullptr, static_cast<UInt32>(c->layout.size())};
            if (wantValue && !c->layout.empty()) {
                // The copy is made with malloc and not freed here; it belongs to whoever receives
                // the value.
                r.layout = static_cast<AudioChannelLayout*>(std::malloc(c->layout.size()));
                if (r.layout) std::memcpy(r.layout, c->layout.data(), c->layout.size());
            }
            Put(value, r);
            return kErrNone;
        }
        default:
            return kVYDataObjectClassNotFound;
    }
}

// Checks the size before reading data, and reports the property's type as SonorelGetProperty does.
// Some settings go straight to the device or unit; others are kept in the state or the client
// record and reach the mixer at once or at its next build.
VYStatus SonorelSetProperty(const Caller& caller, UInt32 id, const void* data, UInt32 size, UInt32* type) {
    State* s = caller.state;
    Client* record = caller.Record();
    const bool input = caller.input != nullptr;
    switch (id) {
        case kVYSGAudioContextPropertyHogMode: {
            *type = FourCC("long");
            if (size < sizeof(SInt32)) return kErrParam;
            return DeviceStatus(SonorelDeviceSetProperty(s->deviceID, 0, false, kSonorelDevicePropertyHogMode, sizeof(SInt32), data));
        }
        case kVYSGAudioContextPropertyPhysicalFormat: {
            *type = FourCC("asbd");
            if (!record || size < sizeof(AudioStreamBasicDescription)) return kErrParam;
            // The ring, the mixer and the client formats are made for the present format, so it
            // cannot be changed while this direction is initialized.
            if (input ? s->inputInitialized.load() : s->outputInitialized.load()) return kVYSGErrNotAllowedNow;
            AudioStreamBasicDescription want;
            std::memcpy(&want, data, sizeof want);
            if (SonorelDeviceSetProperty(s->deviceID, 1, input, kSonorelDevicePropertyPhysicalFormat, sizeof want, &want) ==
                kErrNone)
                return kErrNone;
            UInt32 listSize = 0;
            if (SonorelDeviceGetPropertyInfo(s->deviceID, 0, input, kSonorelDevicePropertyPhysicalFormats, &listSize,
                                             nullptr) != kErrNone)
                return kVYSGErrBadFormat;
            std::vector<AudioStreamBasicDescription> list(listSize / sizeof(AudioStreamBasicDescription));
            listSize = static_cast<UInt32>(list.size() * sizeof(AudioStreamBasicDescription));
            if (list.empty() || AudioDeviceGetProperty(s->deviceID, 0, input, kSonorelDevicePropertyPhysicalFormats,
                                                       &listSize, list.data()) != kErrNone)
                return kVYSGErrBadFormat;
            // The device may refuse a format whose channel count was widened or merged by
            // SonorelGetProperty. So the wanted format is looked for again without regard to
            // channels, and the device's own entry is set: a request for 4 channels can end as the
            // matching 2-channel stream format.
            for (const AudioStreamBasicDescription& f : list)
                if (f.mSampleRate == want.mSampleRate && f.mFormatID == want.mFormatID &&
                    f.mFormatFlags == want.mFormatFlags && f.mBitsPerChannel == want.mBitsPerChannel)
                    return DeviceStatus(
                        SonorelDeviceSetProperty(s->deviceID, 1, input, kSonorelDevicePropertyPhysicalFormat, sizeof f, &f));
            return kVYSGErrBadFormat;
        }
        case kVYSGAudioContextPropertyChannelLayout: {
            *type = FourCC("aclo");
            if (size < kSonorelChannelLayoutHeaderSize ||
                ValidateAudioChannelLayout(static_cast<const AudioChannelLayout*>(data), size) != kErrNone)
                return kErrParam;
            if (caller.input || (caller.output && !caller.input)) {
                // An output layout belongs to the device and goes to the unit, where OutputLayout
                // reads it back. An input layout is only a description of what this client gets,
                // so it stays in the client's record.
                if (caller.output && !caller.input)
                    return SonorelUnitSetProperty(s->unit, kPropLayout, kSonorelUnitScopeGlobal, 0, data, size);
                caller.input->layout = LayoutBytes(static_cast<const AudioChannelLayout*>(data), size);
                return kErrNone;
            }
            return kErrParam;
        }
        case kVYSGAudioContextPropertyMasterGain: {
            *type = FourCC("sing");
            // A null data pointer asks only whether the volume can be set, and changes nothing.
            if (!data) {
                Boolean writable = false;
                UInt32 infoSize = 0;
                SonorelUnitGetPropertyInfo(s->unit, kPropVolume, input ? kSonorelUnitScopeInput : kSonorelUnitScopeGlobal,
                                           0, &infoSize, &writable);
                return writable ? kErrNone : kVYSGErrNoClientOfDirection;
            }
            if (size < sizeof(Float32)) return kErrParam;
            Float32 gain;
            std::memcpy(&gain, data, sizeof gain);
            if (gain < 0) gain = 0;
            if (input || s->useHardware) {
                // The unit's volume ends at 1.0. The mixer's master gain has no upper limit here,
                // so software play-through can be louder than its source.
                gain = std::min(gain, 1.0f);
                return SonorelUnitSetProperty(s->unit, kPropVolume, input ? kSonorelUnitScopeInput : kSonorelUnitScopeGlobal,
                                              0, &gain, sizeof gain);
            }
            s->masterGain = gain;
            // A mixer in place gets the new gain at once; otherwise BuildMixer applies the stored
            // value when it sets all the gains.
            if (Mixer* m = s->mixerOwned) SetMixerVolumes(s, m, kMaster);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyChannelGains: {
            *type = FourCC("sin#");
            if (!record) return kErrParam;
            // The number of gains comes from the size, and a partial value at the end is ignored.
            const size_t n = size / sizeof(Float32);
            std::vector<Float32> gains(n);
            if (n) std::memcpy(gains.data(), data, n * sizeof(Float32));
            if (input || s->useHardware) {
                for (size_t j = 0; j < n; ++j) {
                    // -1 leaves a channel as it is. Gains of 0.5, -1 and 2 set channel 1 to 0.5,
                    // skip channel 2 and set channel 3 to 1.0.
                    if (gains[j] == -1.0f) continue;
                    const Float32 g = std::clamp(gains[j], 0.0f, 1.0f);
                    SonorelUnitSetProperty(s->unit, kPropVolume, input ? kSonorelUnitScopeInput : kSonorelUnitScopeGlobal,
                                           static_cast<UInt32>(j + 1), &g, sizeof g);
                }
                return kErrNone;
            }
            // The stored gains only ever grow, and new places start at 1.0, so a shorter list
            // changes the first channels and keeps the rest.
            if (s->channelGains.size() < n) s->channelGains.resize(n, 1.0f);
            for (size_t j = 0; j < n; ++j)
                if (gains[j] != -1.0f) s->channelGains[j] = std::clamp(gains[j], 0.0f, 1.0f);
            if (Mixer* m = s->mixerOwned) SetMixerVolumes(s, m, kOutputs);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyMetering:
            *type = FourCC("bool");
            if (!caller.output) return kVYSGErrNoClientOfDirection;
            if (size < 1) return kErrParam;
            // Only noted here; the mixer takes it up the next time BuildMixer runs.
            caller.output->metering = *static_cast<const UInt8*>(data) != 0;
            return kErrNone;
        case kVYSGAudioContextPropertyOutputRender: {
            *type = FourCC("ocri");
            if (!caller.output) return kVYSGErrNoClientOfDirection;
            if (size < sizeof(VYSGAudioContextOutputRender)) return kErrParam;
            VYSGAudioContextOutputRender r;
            std::memcpy(&r, data, sizeof r);
            Client* c = caller.output;
            // The mixer that is playing has its own copy of the proc and refCon, so the new ones
            // are heard after the next build.
            c->proc = reinterpret_cast<void*>(r.proc);
            c->refCon = r.refCon;
            c->format = r.format;
            // A format without an ID marks the client as having none, and BuildMixer leaves it
            // out.
            c->hasFormat = r.format.mFormatID != 0;
            // The old layout is dropped even when no new one is given, as it may not fit the new
            // format; SetMixerVolumes then assumes one from the channel count.
            c->layout.clear();
            if (r.layout && r.layoutSize >= kSonorelChannelLayoutHeaderSize)
                c->layout = LayoutBytes(r.layout, r.layoutSize);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyInputSource:
        case kVYSGAudioContextPropertyOutputSource: {
            *type = FourCC("code");
            const bool in = id == kVYSGAudioContextPropertyInputSource;
            if (size < sizeof(UInt32)) return kErrParam;
            // Another data source can bring another stream format, so the switch is refused while
            // the direction is initialized.
            if (in ? s->inputInitialized.load() : s->outputInitialized.load()) return kVYSGErrNotAllowedNow;
            Boolean writable = false;
            // A device without a data source, or with one that cannot be set, keeps what it has,
            // and the call still reports success.
            if (SonorelDeviceGetPropertyInfo(s->deviceID, 0, in, kSonorelDevicePropertyDataSource, nullptr, &writable) !=
                    kErrNone ||
                !writable)
                return kErrNone;
            return DeviceStatus(
                SonorelDeviceSetProperty(s->deviceID, 0, in, kSonorelDevicePropertyDataSource, sizeof(UInt32), data));
        }
        default:
            return kVYDataObjectClassNotFound;
    }
}

}  // namespace sgaudio
