// The context tree (see audio_context.h).
#include "host/audio/audio_context.h"

#include <algorithm>
#include <new>

// Keeps a mutex-guarded registry of audio contexts linked as parent and children, and builds
// ready-made contexts on top of it. A node's own address is its token: AddContext hands it to the
// component instance, and later calls pass it back to remove the context or reach its relatives.
// The tree owns the nodes, while the destructor leaves their component instances alone. The
// creators at the end obtain a context, add processors and send settings where needed, and publish
// the result only after each step has succeeded.
AudioContextTree::~AudioContextTree() {
    for (auto& [token, node] : m_nodes)
        delete node;
}

// Takes no lock, so callers must already hold m_lock, which is not recursive. The token is only
// compared as a key, never dereferenced, so an unknown or null one simply gives null.
AudioContextTree::Node* AudioContextTree::Find(void* token) const {
    const auto it = m_nodes.find(token);
    return it == m_nodes.end() ? nullptr : it->second;
}

// Links the node first and initializes the component second, since that call receives the node as
// its token. A null parentToken makes a root. On failure no node is left behind, but the instance
// stays open for the caller to close.
VYStatus AudioContextTree::AddContext(ComponentInstance child, const ComponentDescription* childDescription,
                                      const AudioProcessorDescription* processor, void* parentToken) {
    if (!child || !childDescription) return kErrParam;
    auto* node = new (std::nothrow) Node;
    if (!node) return kErrMemFull;
    node->instance = child;
    node->description = *childDescription;
    if (processor) node->processor = *processor;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Node* parent = nullptr;
        // A parent token that is given but not registered is an error; the context does not
        // silently become a root.
        if (parentToken && !(parent = Find(parentToken))) {
            delete node;
            return kErrParam;
        }
        try {
            if (parent) parent->children.push_back(node);
            m_nodes.emplace(node, node);
        } catch (const std::bad_alloc&) {
            // The link to the parent may already exist when emplace throws. It has to go before
            // the delete, or the parent would keep a dangling child; if push_back itself threw,
            // this erases nothing.
            if (parent) std::erase(parent->children, node);
            delete node;
            return kErrMemFull;
        }
        node->parent = parent;
    }
    // OfInstance reads this value back to get from an instance to its tree.
    SetComponentRefcon(child, reinterpret_cast<RefConType>(this));
    ComponentDescription description = *childDescription;
    // Runs after the lock is released, so a component that calls back into the tree does not
    // deadlock; RemoveContext below takes the same lock.
    const VYStatus err = AudioContextPrivateInitializeContext(child, &description, node);
    if (err != kErrNone) RemoveContext(node);
    return err;
}

// Removes one node, not its subtree. With A > B > C, removing B takes it out of A's children and
// leaves C as a root of its own. An unknown token is ignored.
void AudioContextTree::RemoveContext(void* token) {
    std::lock_guard<std::mutex> lock(m_lock);
    Node* node = Find(token);
    if (!node) return;
    if (node->parent) std::erase(node->parent->children, node);
    for (Node* child : node->children)
        child->parent = nullptr;
    m_nodes.erase(token);
    delete node;
}

// Gathers the targets under the lock, then calls them without it, so that a component may use the
// tree while handling the call. An unknown token gives kErrParam.
VYStatus AudioContextTree::CallRelatedContexts(void* token, SInt16 operation, UInt32 relation,
                                               RefConType argument1, RefConType argument2) {
    std::vector<ComponentInstance> targets;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Node* node = Find(token);
        if (!node) return kErrParam;
        try {
            if (relation & kAudioContextRelationSelf) targets.push_back(node->instance);
            if (relation & kAudioContextRelationChildren)
                for (Node* child : node->children)
                    targets.push_back(child->instance);
            if ((relation & kAudioContextRelationParent) && node->parent)
                targets.push_back(node->parent->instance);
            // The relations are independent bits and duplicates are kept: for a context without a
            // parent, self and root together call the same instance twice.
            if (relation & kAudioContextRelationRoot) {
                Node* root = node;
                while (root->parent)
                    root = root->parent;
                targets.push_back(root->instance);
            }
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
    }
    VYStatus result = kErrNone;
    for (ComponentInstance target : targets) {
        const VYStatus err = CallComponent(target, operation, argument1, argument2);
        // A failure does not stop the round. If three targets return success, error A and error B,
        // all three are called and A is returned.
        if (result == kErrNone) result = err;
    }
    return result;
}

VYStatus AudioContextTree::NewRootContext(ComponentInstance* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    ComponentDescription looking = kAudioContextChannel;
    Component component = FindNextComponent(nullptr, &looking);
    if (!component) return kErrNeededObjectMissing;
    ComponentInstance instance = nullptr;
    if (VYStatus err = OpenAComponent(component, &instance)) return err;
    // On failure AddContext has already dropped its node, so only the instance remains to be
    // closed.
    if (VYStatus err = AddContext(instance, &looking, &kAudioContextProcessorNone, nullptr)) {
        CloseComponent(instance);
        return err;
    }
    *out = instance;
    return kErrNone;
}

AudioContextTree& AudioContextTree::Shared() {
    // Constructed on first use, which C++ makes thread-safe, and shared by the whole process.
    static AudioContextTree tree;
    return tree;
}

AudioContextTree* AudioContextTree::OfInstance(ComponentInstance instance) {
    return reinterpret_cast<AudioContextTree*>(GetComponentRefcon(instance));
}

ComponentInstance AudioContextTree::InstanceOf(void* token) const {
    std::lock_guard<std::mutex> lock(m_lock);
    Node* node = Find(token);
    return node ? node->instance : nullptr;
}

size_t AudioContextTree::ContextCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nodes.size();
}

// ---- Audio contexts for devices -----------------------------------------------------------

VYStatus VYAudioContextCreateForAudioDevice(BKAllocatorRef, BKStringRef deviceUID,
                                            VYAudioContextRef* outContext) {
    if (!outContext) return kErrParam;
    *outContext = nullptr;
    ComponentInstance context = nullptr;
    if (VYStatus err = AudioContextTree::Shared().NewRootContext(&context)) return err;
    AudioProcessorDescription device = kAudioContextProcessorOutputDevice;
    device.processorData = FourCC("huid");
    // The string reference travels as a plain number and is not retained here.
    device.processorDataRef = reinterpret_cast<RefConType>(deviceUID);
    AudioProcessorDescription mixer = kAudioContextProcessorInputMixer;
    VYStatus err = AudioContextAddProcessor(context, 1, &device);
    if (err == kErrNone) err = AudioContextAddProcessor(context, 1, &mixer);
    // Initialization comes last, once both processors are in; any earlier error skips the
    // remaining steps and leads to the release below.
    if (err == kErrNone) err = AudioContextInitialize(context);
    if (err != kErrNone) {
        AudioContextRelease(context, nullptr);
        return err;
    }
    *outContext = context;
    return kErrNone;
}

VYStatus VYAudioContextGetClientInfo(VYAudioContextRef context, BKStringRef key, BKTypeRef* outValue) {
    if (!context || !key || !outValue) return kErrParam;
    *outValue = nullptr;
    BKStringRef wanted =
        BKStringCreateWithCString(nullptr, kVYAudioContextClientInfoDeviceUID, kBKStringEncodingUTF8);
    const bool known = wanted && BKStringCompare(key, wanted, 0) == kBKCompareEqualTo;
    BKRelease(wanted);
    if (!known) return kErrParam;
    // The reply is written into this pointer. The "no device" word has just the low 32 bits set,
    // so in a 64-bit pointer it is 0x00000000FFFFFFFF, not all ones; it becomes a successful null
    // result.
    BKStringRef uid = nullptr;
    if (VYStatus err = AudioContextSendMessage(context, kAudioContextMessageClassProperty, FourCC("adid"),
                                               kAudioContextMessageGet, nullptr, nullptr, &uid))
        return err;
    // A context without a device of its own answers the "no device" word.
    if (reinterpret_cast<uintptr_t>(uid) == 0xFFFFFFFF) uid = nullptr;
    *outValue = uid;
    return kErrNone;
}

VYAudioContextRef VYAudioContextRetain(VYAudioContextRef context) {
    if (context) AudioContextRetain(context, nullptr);
    return context;
}

void VYAudioContextRelease(VYAudioContextRef context) {
    if (context) AudioContextRelease(context, nullptr);
}

// ---- Audio contexts pulled by a client -----------------------------------------------------------

namespace {

// The channel's 'cfmt' record: a rate of 0 and a null layout leave that value as it is.
struct ChannelFormatRecord {
    // Only the record's address is sent, so field order and sizes must stay as they are: with
    // 8-byte pointers the rates sit at offsets 8 and 16 and the layouts at 24 and 32.
    UInt8 reserved[8];
    Float64 inputSampleRate;
    Float64 outputSampleRate;
    const AudioChannelLayout* inputLayout;
    const AudioChannelLayout* outputLayout;
};

}  // namespace

VYStatus VYAudioOutputProcContextCreate(BKAllocatorRef, const AudioStreamBasicDescription* format,
                                        const AudioChannelLayout* layout, UInt32 maxFrames,
                                        VYAudioContextRef* outContext) {
    if (!outContext) return kErrParam;
    *outContext = nullptr;
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (!format || !layout || !(format->mSampleRate > 0)) return kErrParam;
    ComponentInstance context = nullptr;
    if (VYStatus err = AudioContextTree::Shared().NewRootContext(&context)) return err;
    AudioProcessorDescription output = kAudioContextProcessorOutputProc;
    AudioProcessorDescription mixer = kAudioContextProcessorInputMixer;
    VYStatus err = AudioContextAddProcessor(context, 1, &output);
    if (err == kErrNone) err = AudioContextAddProcessor(context, 1, &mixer);
    if (err == kErrNone) {
        // Input and output get the same rate and layout. The record borrows the caller's layout
        // pointer instead of copying the layout.
        ChannelFormatRecord formats{{}, format->mSampleRate, format->mSampleRate, layout, layout};
        err = AudioContextSendMessage(context, kAudioContextMessageClassProperty, FourCC("cfmt"),
                                      kAudioContextMessageSet, nullptr, nullptr, &formats);
    }
    // A maxFrames of 0 sends no message and leaves the context's own limit in place.
    if (err == kErrNone && maxFrames) {
        UInt32 frames = maxFrames;
        err = AudioContextSendMessage(context, kAudioContextMessageClassProperty, FourCC("maxf"),
                                      kAudioContextMessageSet, nullptr, nullptr, &frames);
    }
    if (err == kErrNone) err = AudioContextInitialize(context);
    if (err != kErrNone) {
        AudioContextRelease(context, nullptr);
        return err;
    }
    *outContext = context;
    return kErrNone;
}

// Creates a child of the given context and adds its output processor. Unlike the two creators
// above, it does not call AudioContextInitialize itself.
VYStatus VYAudioContextCreateMovieSubContext(BKAllocatorRef, VYAudioContextRef parent,
                                             VYAudioContextRef* outContext) {
    if (!outContext) return kErrParam;
    *outContext = nullptr;
    if (!parent) return kErrParam;
    ComponentDescription d = kAudioContextChannel;
    ComponentInstance child = nullptr;
    if (VYStatus err = AudioContextCreateChildContext(parent, &d, &child)) return err;
    AudioProcessorDescription output = kAudioContextProcessorOutputContext;
    if (VYStatus err = AudioContextAddProcessor(child, 1, &output)) {
        AudioContextRelease(child, nullptr);
        return err;
    }
    *outContext = child;
    return kErrNone;
}
