// The registry of installed video outputs, under one lock; the echo copy is made outside it.
#include "host/icm/video_output.h"

#include <mutex>
#include <vector>

#include "host/core/status.h"

namespace {

// Keeps one entry per video output, tying the world it draws in to an echo port. Install and
// remove edit the list by output; the echo call searches the other way, from a frame's pixel map
// to the entry whose world owns it. Install lets no two entries share a non-null world, so that
// search can stop at its first match.
struct Installation {
    ComponentInstance output;
    GWorldPtr world;
    CGrafPtr echoPort;
};

struct OutputRegistry {
    std::mutex lock;
    std::vector<Installation> outputs;
};

// Allocated at the first call and never deleted, so no static destructor can end it while another
// thread still calls in at process exit.
OutputRegistry& R() {
    static OutputRegistry* registry = new OutputRegistry;
    return *registry;
}

// The caller must hold r.lock; the pointer is good only until the vector next grows or erases.
Installation* FindLocked(OutputRegistry& r, ComponentInstance output) {
    for (Installation& i : r.outputs)
        if (i.output == output) return &i;
    return nullptr;
}

}  // namespace

VYStatus ICMInstallVideoOutput(ComponentInstance videoOutput, GWorldPtr world, CGrafPtr echoPort, int32_t,
                            int32_t) {
    if (!IsValidComponentInstance(videoOutput)) return kErrParam;
    if (echoPort != nullptr && !IsValidPort(echoPort)) return kErrParam;
    if (world != nullptr && !IsValidPort(world)) return kErrParam;
    OutputRegistry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    // Checked before any change, so a refused call leaves the old entry as it was. The output's
    // own entry is passed over, so it can install the same world again with a new echo port.
    if (world != nullptr) {
        for (const Installation& i : r.outputs)
            if (i.world == world && i.output != videoOutput) return kErrParam;
    }
    if (Installation* i = FindLocked(r, videoOutput)) {
        i->world = world;
        i->echoPort = echoPort;
    } else {
        r.outputs.push_back({videoOutput, world, echoPort});
    }
    return kErrNone;
}

VYStatus ICMRemoveVideoOutput(ComponentInstance videoOutput) {
    OutputRegistry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    for (size_t k = 0; k < r.outputs.size(); ++k) {
        if (r.outputs[k].output == videoOutput) {
            r.outputs.erase(r.outputs.begin() + static_cast<std::ptrdiff_t>(k));
            return kErrNone;
        }
    }
    return kErrParam;
}

VYStatus ICMGetVideoOutputInstallation(ComponentInstance videoOutput, GWorldPtr* world, CGrafPtr* echoPort) {
    OutputRegistry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    const Installation* i = FindLocked(r, videoOutput);
    if (i == nullptr) return kErrParam;
    if (world != nullptr) *world = i->world;
    if (echoPort != nullptr) *echoPort = i->echoPort;
    return kErrNone;
}

bool ICMEchoVideoOutputFrame(PixMapHandle pm) {
    if (pm == nullptr) return false;
    GWorldPtr world = nullptr;
    CGrafPtr echo = nullptr;
    {
        OutputRegistry& r = R();
        std::lock_guard<std::mutex> hold(r.lock);
        for (const Installation& i : r.outputs) {
            // Entries are not dropped when their ports die, so validity is tested again for each
            // frame, before the pixel map is asked for.
            if (i.world != nullptr && IsValidPort(i.world) && GetGWorldPixMap(i.world) == pm) {
                world = i.world;
                echo = i.echoPort;
                break;
            }
        }
    }
    if (world == nullptr) return false;
    // Without a live echo port the copy is skipped but the result is still true: it tells whose
    // world pm is, not whether anything was copied.
    if (echo != nullptr && IsValidPort(echo)) {
        Rect from{}, to{};
        GetPortBounds(world, &from);
        GetPortBounds(echo, &to);
        CopyBits(GetGWorldPixMap(world), GetPortPixMap(echo), &from, &to, kSrcCopyMode, nullptr);
    }
    return true;
}
