// The context tree: the host's record of how audio contexts hang together. A movie's
// channel is a root; each track's channel is a child whose output is mixed into its
// parent. The tree names every context by a token it hands the context at private
// initialization, and calls context operations on the contexts related to one of them.
//
// A context finds the tree as the component refcon of its own instance, which is the
// refcon of its component: every context of a kind of component shares one tree, the
// process's (Shared), which holds any number of roots. AddContext sets the refcon
// before it calls AudioContextPrivateInitializeContext on the new context. The tree does
// not own the instances; a context leaves it with RemoveContext (the channel does so in
// its last release).
//
// Threads. Every operation may be called from any thread. The tree's lock is held only
// while it reads or changes its nodes, never while it calls a context, so a context may
// call the tree again from inside an operation the tree called.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/interfaces/audio_context_glue.h"

class AudioContextTree {
  public:
    AudioContextTree() = default;
    AudioContextTree(const AudioContextTree&) = delete;
    AudioContextTree& operator=(const AudioContextTree&) = delete;
    ~AudioContextTree();

    // Attaches a newly opened context under the context named by parentToken (null for a
    // root), makes this tree its refcon and initializes it privately with the
    // description and its new token. kErrParam for a null instance or description, or an
    // unknown parent token; the context's own failure is returned (it is then detached).
    VYStatus AddContext(ComponentInstance child, const ComponentDescription* childDescription,
                        const AudioProcessorDescription* processor, void* parentToken);
    // Detaches the context (its children keep their places, with no parent). An unknown
    // token is ignored.
    void RemoveContext(void* token);
    // Calls the operation of that selector, with the two arguments after the instance, on
    // every context in the relations given (kAudioContextRelation*; several may be
    // combined: itself first, then its children in the order they were added, its parent,
    // the root of its tree, which for a root is itself). Every related context is called;
    // the first failure is the result, 0 when none is related. kErrParam for an unknown
    // token.
    VYStatus CallRelatedContexts(void* token, SInt16 operation, UInt32 relation, RefConType argument1,
                                 RefConType argument2);
    template <class A = RefConType, class B = RefConType>
    VYStatus CallRelated(void* token, SInt16 operation, UInt32 relation, A argument1 = A{},
                         B argument2 = B{}) {
        return CallRelatedContexts(token, operation, relation, ToComponentSlot(argument1),
                                   ToComponentSlot(argument2));
    }

    // The process's tree.
    static AudioContextTree& Shared();

    // Opens a channel component ('acca' 'chnl') and adds it as a root.
    VYStatus NewRootContext(ComponentInstance* out);
    // The tree a context's instance belongs to (its refcon), or null.
    static AudioContextTree* OfInstance(ComponentInstance instance);

    // For callers that inspect the tree: the instance a token names (null when unknown),
    // and how many contexts the tree holds.
    ComponentInstance InstanceOf(void* token) const;
    size_t ContextCount() const;

  private:
    struct Node {
        ComponentInstance instance = nullptr;
        Node* parent = nullptr;
        std::vector<Node*> children;
        ComponentDescription description{};
        AudioProcessorDescription processor{};
    };

    Node* Find(void* token) const;  // under m_lock

    mutable std::mutex m_lock;
    std::map<void*, Node*> m_nodes;
};

// ---- Audio contexts for devices ---------------------------------------------------------

// An audio context is the channel component's instance; the calls below hand out and
// take references to it (VYAudioContextRelease drops one; the last closes it).
using VYAudioContextRef = ComponentInstance;

// The client information key naming the UID of the device a context plays to.
inline constexpr const char* kVYAudioContextClientInfoDeviceUID = "vy.audio.subcontextofdeviceuid";

// A new root context of the process's tree for the device with that UID (the default
// output device for null): the output device processor at the end of its chain, the
// input mixer at its head (position 0), initialized, so that child contexts can be made
// and mixed. `allocator` is accepted for callers that pass one. The caller owns the one
// reference; the context keeps its own reference to the UID.
VYStatus VYAudioContextCreateForAudioDevice(BKAllocatorRef allocator, BKStringRef deviceUID,
                                            VYAudioContextRef* outContext);
// The value of a client information key, not retained (null when the context has none).
// kVYAudioContextClientInfoDeviceUID: the device's UID string (null for the default
// output device). kErrParam for an unknown key or a null argument.
VYStatus VYAudioContextGetClientInfo(VYAudioContextRef context, BKStringRef key, BKTypeRef* outValue);
VYAudioContextRef VYAudioContextRetain(VYAudioContextRef context);
void VYAudioContextRelease(VYAudioContextRef context);

// ---- Audio contexts pulled by a client ------------------------------------------------------

// A new root context of the process's tree that drives no device: the output procedure at the end
// of its chain (its supplier, 'supp' at position 10, renders the chain on the caller's thread)
// and the input mixer at its head, so that child contexts can be made under it and mixed. Its
// rate is the format's, its layout the one given (both sides), `maxFrames` the most frames one
// pull asks for (0: the default); it is initialized. `allocator` is accepted for callers that pass
// one. The caller owns the one reference. kErrParam for a null format, layout or out.
VYStatus VYAudioOutputProcContextCreate(BKAllocatorRef allocator, const AudioStreamBasicDescription* format,
                                        const AudioChannelLayout* layout, UInt32 maxFrames,
                                        VYAudioContextRef* outContext);
// A new child context of `parent` whose output is mixed into the parent's input mixer on a bus of
// its own (the output context at the end of its chain); the caller adds the processors at its
// head, gives it its formats, initializes and starts it, and releases it (VYAudioContextRelease).
VYStatus VYAudioContextCreateMovieSubContext(BKAllocatorRef allocator, VYAudioContextRef parent,
                                             VYAudioContextRef* outContext);
