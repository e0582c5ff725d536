// The shared graph manager (see shared_graph.h).
#include "host/music/shared_graph.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "host/audio/audio_device.h"
#include "host/core/endian.h"
#include "host/audio/audio_unit_base.h"
#include "host/audio/audio_units.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/music/synth_unit.h"
#include "host/settings/settings.h"

namespace {

// Opens and closes music device units and keeps the one process-wide audio graph that the
// real-time ones feed. Sound is pulled: the output unit calls RenderInput for the mixer, and the
// mixer calls the same function for the unit on a connected input. The New call opens a unit,
// gives it its bank, builds the graph if no unit is in it yet, and connects the unit to a free
// slot; the Release call undoes that. Both work on gGraph under gLock, and a half-built graph left
// by MakeGraph is cleaned up by CloseGraph.
struct Graph {
    SonorelUnit mixer = nullptr;
    SonorelUnit output = nullptr;
    // Slot n feeds mixer input n; null marks a free slot. The units belong to the callers, so
    // CloseGraph forgets them without closing them.
    SonorelUnit inputs[kVYSharedGraphInputs] = {};
    // The number of non-null inputs. Zero makes the New call build the graph and the Release call
    // close it.
    UInt32 count = 0;
    // The device's rate, read when the graph is made; units joining later must be set to it.
    Float64 rate = 0;
};

std::mutex gLock;
Graph gGraph;

// On failure returns null with the reason in *err, so callers test the unit and pass *err on.
SonorelUnit Open(OSType type, OSType subtype, VYStatus* err) {
    const ComponentDescription d{type, subtype, kVistrelManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    if (!c) {
        *err = kErrUnimplemented;
        return nullptr;
    }
    SonorelUnit unit = nullptr;
    *err = OpenAComponent(c, &unit);
    return *err == kErrNone ? unit : nullptr;
}

VYStatus SetFormat(SonorelUnit unit, SonorelUnitScope scope, UInt32 element, Float64 rate, UInt32 channels) {
    const AudioStreamBasicDescription f = CanonicalNonInterleavedFormat(rate, channels);
    return SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, scope, element, &f, sizeof f);
}

// Serves both connections: refCon is the source unit, the mixer or a synthesizer. The bus asked
// for is ignored, since the source is pulled from its output 0.
VYStatus RenderInput(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32,
                     UInt32 frames, AudioBufferList* list) {
    return SonorelUnitRender(static_cast<SonorelUnit>(refCon), flags, time, 0, frames, list);
}

VYStatus SetInputCallback(SonorelUnit unit, UInt32 element, SonorelUnitRenderCallback proc, void* refCon) {
    const SonorelUnitRenderCallbackRecord cb{proc, refCon};
    return SonorelUnitSetProperty(unit, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, element, &cb,
                                  sizeof cb);
}

void CloseGraph(Graph& g) {
    // The output stops and closes before the mixer, because its callback pulls the mixer. Null
    // members are skipped, so a graph that failed halfway can be passed.
    if (g.output) {
        AudioOutputUnitStop(g.output);
        CloseComponent(g.output);
    }
    if (g.mixer) CloseComponent(g.mixer);
    g = Graph{};
}

// Under gLock: the mixer into the default output, started, every input silent and disabled.
VYStatus MakeGraph(Graph& g) {
    VYStatus err = kErrNone;
    // Stored in g at once, so that CloseGraph finds it if a later step fails.
    if (!(g.output = Open(kSonorelUnitTypeOutput, kSonorelUnitSubTypeDefaultOutput, &err))) return err;
    AudioStreamBasicDescription device{};
    UInt32 size = sizeof device;
    if ((err = SonorelUnitGetProperty(g.output, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &device,
                                      &size)))
        return err;
    g.rate = device.mSampleRate;
    if (!(g.mixer = Open(kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, &err))) return err;
    const UInt32 inputs = kVYSharedGraphInputs;
    // The inputs must exist before the loop below can set their formats.
    if ((err = SonorelUnitSetProperty(g.mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &inputs,
                                      sizeof inputs)))
        return err;
    for (UInt32 b = 0; b < inputs; ++b)
        if ((err = SetFormat(g.mixer, kSonorelUnitScopeInput, b, g.rate, 2))) return err;
    if ((err = SetFormat(g.mixer, kSonorelUnitScopeOutput, 0, g.rate, 2))) return err;
    if ((err = SonorelUnitInitialize(g.mixer))) return err;
    for (UInt32 b = 0; b < inputs; ++b) {
        if ((err = SonorelUnitSetParameter(g.mixer, kMatrixMixerParamEnable, kSonorelUnitScopeInput, b, 0, 0)))
            return err;
        // Joins left to left and right to right: input 3 uses the crosspoints (6, 0) and (7, 1).
        for (UInt32 c = 0; c < 2; ++c)
            if ((err = SonorelUnitSetParameter(g.mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                               MatrixMixerCrosspointElement(2 * b + c, c), 1.0f, 0)))
                return err;
    }
    if ((err = SetFormat(g.output, kSonorelUnitScopeInput, 0, g.rate, 2))) return err;
    if ((err = SetInputCallback(g.output, 0, RenderInput, g.mixer))) return err;
    if ((err = SonorelUnitInitialize(g.output))) return err;
    // Comes last, since from here on the output may pull the mixer, which must be set up and
    // initialized.
    return AudioOutputUnitStart(g.output);
}

}  // namespace

OSType VYMusicSynthUnitSubType() {
    char text[8] = {};
    // Four characters pack into the type code with the first in the high byte: 'dls ' gives
    // 0x646C7320. A text of another length falls back to the default.
    if (!VYDebugKeysGetString("music", "synthUnit", "dls ", text, sizeof text) || strlen(text) != 4)
        return kSonorelUnitSubTypeDLSSynth;
    return LoadBE32(reinterpret_cast<const uint8_t*>(text));
}

VYStatus SharedGraphMgr_NewDLSMusicDevice(const FSSpec* bankFile, Boolean offline, SonorelUnit* outUnit) {
    if (!outUnit) return kErrParam;
    *outUnit = nullptr;
    // Both registrations come before Open, which can find only registered components.
    if (VYStatus err = VYRegisterHostAudioUnits()) return err;
    if (VYStatus err = VYRegisterHostMusicUnits()) return err;
    std::string path;
    if (bankFile) {
        // The file need not exist: a bank that fails to load leaves the unit its user collection,
        // and its preparations answer the load's status.
        const size_t n = std::min<size_t>(bankFile->name[0], sizeof bankFile->name - 1);
        // The length of the name is in its first byte and the characters follow it; both lengths
        // are capped to their arrays, in case the length byte is too large or the parent path has
        // no terminator.
        const size_t parent = strnlen(bankFile->parentPath, sizeof bankFile->parentPath);
        path.assign(bankFile->parentPath, parent);
        if (path.empty() || path.back() != '/') path += '/';
        path.append(reinterpret_cast<const char*>(bankFile->name + 1), n);
    }
    std::lock_guard<std::mutex> lock(gLock);
    VYStatus err = kErrNone;
    SonorelUnit unit = Open(kSonorelUnitTypeMusicDevice, VYMusicSynthUnitSubType(), &err);
    if (!unit) return err;
    // The size counts the terminator, which the synthesizer's property demands. With no bankFile
    // the path is empty, and that selects the built-in bank.
    err = SonorelUnitSetProperty(unit, kVYMusicDevicePropertyBankFile, kSonorelUnitScopeGlobal, 0, path.c_str(),
                                 static_cast<UInt32>(path.size() + 1));
    if (err == kErrNone && !offline) {
        // Passing this check also guarantees that the slot search below finds a null entry.
        if (gGraph.count == kVYSharedGraphInputs) err = kErrQueueFull;
        if (err == kErrNone && gGraph.count == 0 && (err = MakeGraph(gGraph)) != kErrNone) CloseGraph(gGraph);
        UInt32 slot = 0;
        if (err == kErrNone) {
            while (gGraph.inputs[slot]) ++slot;
            // The unit gets its format, is initialized and is connected before its input is
            // enabled, so the mixer does not pull a unit that is not ready.
            if ((err = SetFormat(unit, kSonorelUnitScopeOutput, 0, gGraph.rate, 2)) == kErrNone &&
                (err = SonorelUnitInitialize(unit)) == kErrNone &&
                (err = SetInputCallback(gGraph.mixer, slot, RenderInput, unit)) == kErrNone)
                err = SonorelUnitSetParameter(gGraph.mixer, kMatrixMixerParamEnable, kSonorelUnitScopeInput, slot, 1, 0);
            if (err == kErrNone) {
                gGraph.inputs[slot] = unit;
                ++gGraph.count;
            } else {
                // Takes the unit out of the mixer before it is closed below; otherwise the
                // callback would keep a dangling refCon.
                SetInputCallback(gGraph.mixer, slot, nullptr, nullptr);
                // A graph built just for this unit goes with it.
                if (gGraph.count == 0) CloseGraph(gGraph);
            }
        }
    }
    if (err != kErrNone) {
        CloseComponent(unit);
        return err;
    }
    *outUnit = unit;
    return kErrNone;
}

VYStatus SharedGraphMgr_ReleaseDLSMusicDevice(SonorelUnit unit) {
    if (!unit) return kErrParam;
    std::lock_guard<std::mutex> lock(gLock);
    // An offline unit is in no slot, so the loop finds nothing and the unit is simply closed.
    for (UInt32 slot = 0; slot < kVYSharedGraphInputs; ++slot) {
        if (gGraph.inputs[slot] != unit) continue;
        SonorelUnitSetParameter(gGraph.mixer, kMatrixMixerParamEnable, kSonorelUnitScopeInput, slot, 0, 0);
        // Returns once no render of the mixer can still call it.
        SetInputCallback(gGraph.mixer, slot, nullptr, nullptr);
        gGraph.inputs[slot] = nullptr;
        if (--gGraph.count == 0) CloseGraph(gGraph);
        break;
    }
    // Closed after it has left the graph and still under the lock.
    return CloseComponent(unit);
}
