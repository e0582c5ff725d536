// The base video output component's routines.
//
// The client list is shared by every instance: a handle kept as the component's reference value, made
// once and changed only under one process-wide lock, of 260-byte entries (the device's target key, then
// the client's name as a 256-byte length-prefixed string).
#include "codecs/base/videooutput/base_video_output_routines.h"

#include <cstring>
#include <mutex>

#include "codecs/base/videooutput/base_video_output.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/video_output.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

// One instance's state, made in Open and freed in Close. Calls that a device may answer itself go
// out through target; clientList is the one field whose contents other instances also change, so
// it is read and written under the lock.
struct BaseVideoOutputInstance {
    ComponentInstance self;
    // The instance itself until ComponentTarget names a device's component, so calls through it
    // work from the start.
    ComponentInstance target;
    uint32_t targetKey;  // the last word of the target's description: names the device in the client list
    Handle clientList;   // shared by all instances
    // The ID of a mode atom in displayModeList. Begin refuses 0, so 0 stands for no mode chosen.
    int32_t displayMode;
    VYAtomContainer displayModeList;  // the target's, kept until Close
    // Made by the first GetGWorld after Begin and owned here; End disposes of it.
    GWorldPtr gWorld;
    // Belongs to the caller; it is remembered and handed on but not disposed of here.
    CGrafPtr echoPort;
    Str255 clientName;
    // Set while this instance holds its entry in the client list. The display mode cannot change
    // during that time.
    uint8_t began;
    // Tells PostSetEchoPort whether BaseSetEchoPort has run since PreSetEchoPort.
    uint8_t echoPortSettled;
    uint8_t outputInstalled;  // installed with the image compression manager
};

namespace {

constexpr size_t kClientEntrySize = 260;  // 32-bit target key, 256-byte name

std::mutex& ClientListLock() {
    // Allocated once and never deleted, so a component closed during process exit still finds a
    // live mutex.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Copies the length byte and the characters it counts: a name of 3 characters moves 4 bytes, the
// longest 256. The destination needs room for 256 bytes.
void CopyName(StringPtr to, ConstStringPtr from) {
    std::memcpy(to, from, static_cast<size_t>(from[0]) + 1);
}

// Under the client-list lock: the offset of the first entry with the key, or -1.
long FindClient(Handle list, uint32_t key) {
    // Callers get an offset because a resize may move the handle's block; they add it to a freshly
    // read *list. With three entries the offsets tried are 0, 260 and 520.
    const size_t size = static_cast<size_t>(GetHandleSize(list));
    for (size_t at = 0; at + kClientEntrySize <= size; at += kClientEntrySize) {
        uint32_t k = 0;
        std::memcpy(&k, *list + at, sizeof k);
        if (k == key) return static_cast<long>(at);
    }
    return -1;
}

// Asks the target for its mode list on first need and keeps it only on success, so a failed
// request is tried again by the next caller. A device's later changes to its modes are not seen.
VYStatus EnsureModeList(BaseVideoOutputInstance* g) {
    if (g->displayModeList != nullptr) return kErrNone;
    VYAtomContainer list = nullptr;
    if (VYStatus err = static_cast<VYStatus>(VYVideoOutputGetDisplayModeList(g->target, &list))) return err;
    if (list == nullptr) return kErrParam;
    g->displayModeList = list;
    return kErrNone;
}

// Reads big-endian 32-bit words from an atom; the 8-byte buffer limits count to 2. Atom 0 simply
// fails, so a lookup result can be passed in unchecked. On failure words is left untouched, which
// lets callers preset defaults.
bool ReadWords(VYAtomContainer list, VYAtom atom, uint32_t* words, int count) {
    uint8_t bytes[8]{};
    if (atom == 0 || VYCopyAtomDataToPtr(list, atom, false, 4 * count, bytes, nullptr) != kErrNone) return false;
    for (int k = 0; k < count; ++k)
        words[k] = LoadBE32(bytes + 4 * k);
    return true;
}

// Installs the output with the image compression manager; the output counts as installed only when that
// succeeded.
VYStatus Install(BaseVideoOutputInstance* g, GWorldPtr world, CGrafPtr echo) {
    // The target is what gets installed, not the base. A failed call leaves the flag as it was, so
    // an earlier installation is still removed by End or Close.
    const VYStatus err = ICMInstallVideoOutput(g->target, world, echo, 0, 0);
    if (err == kErrNone) g->outputInstalled = 1;
    return err;
}

}  // namespace

// --- Standard calls -------------------------------------------------------------------------------------

VYStatus BaseVideoOutputOpen(BaseVideoOutputInstance*, ComponentInstance self) {
    BaseVideoOutputInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->target = self;
    {
        // The lock covers both the test and the store of the reference value; otherwise two
        // instances opening together could each make a list and miss the other's clients.
        std::lock_guard<std::mutex> hold(ClientListLock());
        auto list = reinterpret_cast<Handle>(GetComponentRefcon(self));
        if (list == nullptr) {
            list = NewHandle(0);
            if (list == nullptr) return MemErrorOr(kErrMemFull);
            SetComponentRefcon(self, reinterpret_cast<RefConType>(list));
        }
        g->clientList = list;
    }
    // A null name selects the current program's name, so a client that never names itself is still
    // listed under something useful.
    VYVideoOutputSetClientName(self, nullptr);
    return kErrNone;
}

// Undoes whatever the client left open. The output is removed first, so the image compression
// manager no longer uses the world when it is disposed of.
VYStatus BaseVideoOutputClose(BaseVideoOutputInstance* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (g->outputInstalled) {
        ICMRemoveVideoOutput(g->target);
        g->outputInstalled = 0;
    }
    // Goes through the target so that the device can stop its hardware; the base's own End then
    // releases the client entry if the target passes the call on.
    if (g->began) VYVideoOutputEnd(g->target);
    if (g->gWorld != nullptr) DisposeGWorld(g->gWorld);  // a target whose End did not reach the base
    VYDisposeAtomContainer(g->displayModeList);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus BaseVideoOutputVersion(BaseVideoOutputInstance*) {
    return static_cast<VYStatus>(kBaseVideoOutputVersion);
}

VYStatus BaseVideoOutputTarget(BaseVideoOutputInstance* g, ComponentInstance target) {
    g->target = target;
    ComponentDescription cd{};
    const VYStatus err = GetComponentInfo(target, &cd, nullptr, nullptr, nullptr);
    // This word is the device's identity in the client list: two devices with the same mask would
    // exclude each other. It must not change between Begin and End, because End finds the entry by
    // it.
    if (err == kErrNone) g->targetKey = cd.componentFlagsMask;
    return err;
}

// --- Clients --------------------------------------------------------------------------------------------

VYStatus BaseVideoOutputSetClientName(BaseVideoOutputInstance* g, ConstStringPtr name) {
    // The name is copied, so the caller's string may go away. Begin copies it again into the
    // client list, so a change made after Begin does not show in GetCurrentClientName.
    if (name != nullptr) {
        CopyName(g->clientName, name);
    } else {
        ConstStringPtr program = LMGetCurApName();
        if (program != nullptr) {
            CopyName(g->clientName, program);
        } else {
            g->clientName[0] = 0;
        }
    }
    return kErrNone;
}

VYStatus BaseVideoOutputGetClientName(BaseVideoOutputInstance* g, StringPtr name) {
    if (name == nullptr) return kErrParam;
    CopyName(name, g->clientName);
    return kErrNone;
}

// Reports who holds the device, which may be another instance. When nobody does, the name is empty
// and the call still succeeds.
VYStatus BaseVideoOutputGetCurrentClientName(BaseVideoOutputInstance* g, StringPtr name) {
    if (name == nullptr) return kErrParam;
    name[0] = 0;
    std::lock_guard<std::mutex> hold(ClientListLock());
    const long at = FindClient(g->clientList, g->targetKey);
    // Skips the 4-byte key to reach the name, and copies it while the lock still keeps the entry
    // in place.
    if (at >= 0) CopyName(name, reinterpret_cast<ConstStringPtr>(*g->clientList + at + 4));
    return kErrNone;
}

// Claims the device for this instance. A display mode must have been set first.
VYStatus BaseVideoOutputBegin(BaseVideoOutputInstance* g) {
    if (g->began) return kErrVideoOutputInUse;
    if (g->displayMode == 0) return kErrParam;
    {
        // Search and append share one lock, so two instances cannot both find the device free and
        // claim it.
        std::lock_guard<std::mutex> hold(ClientListLock());
        if (FindClient(g->clientList, g->targetKey) >= 0) return kErrVideoOutputInUse;
        uint8_t entry[kClientEntrySize]{};
        std::memcpy(entry, &g->targetKey, sizeof g->targetKey);
        CopyName(entry + 4, g->clientName);
        if (VYStatus err = PtrAndHand(entry, g->clientList, kClientEntrySize)) return err;
    }
    g->began = 1;
    // With an echo port already set, output starts at once without a world; GetGWorld installs
    // again once there is one.
    if (g->echoPort != nullptr) return Install(g, nullptr, g->echoPort);
    return kErrNone;
}

// Releases the device; a second call does nothing. The client entry goes last, so no other client
// can begin while this one's world still covers the frame buffer.
VYStatus BaseVideoOutputEnd(BaseVideoOutputInstance* g) {
    if (!g->began) return kErrNone;
    if (g->outputInstalled) {
        ICMRemoveVideoOutput(g->target);
        g->outputInstalled = 0;
    }
    if (g->gWorld != nullptr) DisposeGWorld(g->gWorld);
    g->gWorld = nullptr;
    {
        std::lock_guard<std::mutex> hold(ClientListLock());
        const long at = FindClient(g->clientList, g->targetKey);
        if (at >= 0) {
            const size_t size = static_cast<size_t>(GetHandleSize(g->clientList));
            const size_t from = static_cast<size_t>(at) + kClientEntrySize;
            // Closes the gap left by the entry. With three entries (780 bytes) and the match at
            // 260, the 260 bytes from 520 move down and the handle shrinks to 520. For the last
            // entry nothing moves.
            std::memmove(*g->clientList + at, *g->clientList + from, size - from);
            SetHandleSize(g->clientList, static_cast<Size>(size - kClientEntrySize));
        }
    }
    g->began = 0;
    return kErrNone;
}

// --- Display modes and state ------------------------------------------------------------------------------

VYStatus BaseVideoOutputSetDisplayMode(BaseVideoOutputInstance* g, int32_t mode) {
    // An existing world was built with the dimensions and pixel format of the current mode, so the
    // mode is fixed until End.
    if (g->began) return kErrVideoOutputInUse;
    if (VYStatus err = EnsureModeList(g)) return err;
    if (VYFindChildByID(g->displayModeList, kParentAtomIsContainer, kVideoOutputModeAtom, mode, nullptr) == 0)
        return kErrParam;
    g->displayMode = mode;
    return kErrNone;
}

VYStatus BaseVideoOutputGetDisplayMode(BaseVideoOutputInstance* g, int32_t* mode) {
    if (mode == nullptr) return kErrParam;
    *mode = g->displayMode;
    return kErrNone;
}

// Gives the caller a new container to own, holding the mode as one big-endian word: mode 3 is
// stored as 00 00 00 03. The result stays null on failure.
VYStatus BaseVideoOutputSaveState(BaseVideoOutputInstance* g, VYAtomContainer* state) {
    if (state == nullptr) return kErrParam;
    *state = nullptr;
    VYAtomContainer c = nullptr;
    VYStatus err = VYNewAtomContainer(&c);
    if (err == kErrNone) {
        uint8_t mode[4];
        StoreBE32(mode, static_cast<uint32_t>(g->displayMode));
        err = VYInsertChild(c, kParentAtomIsContainer, kVideoOutputSavedModeAtom, 1, 0, 4, mode, nullptr);
    }
    if (err) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *state = c;
    return kErrNone;
}

VYStatus BaseVideoOutputRestoreState(BaseVideoOutputInstance* g, VYAtomContainer state) {
    if (state == nullptr) return kErrParam;
    if (g->began) return kErrVideoOutputInUse;
    const VYAtom atom = VYFindChildByID(state, kParentAtomIsContainer, kVideoOutputSavedModeAtom, 1, nullptr);
    if (atom == 0) return kErrParam;
    uint32_t mode = 0;
    if (!ReadWords(state, atom, &mode, 1)) return kErrParam;
    // Set through the target so that the device sees the change. The base's SetDisplayMode also
    // checks the mode against the current list, so a saved mode the device no longer offers is
    // refused.
    return VYVideoOutputSetDisplayMode(g->target, static_cast<int32_t>(mode));
}

// --- The world over the device ----------------------------------------------------------------------------

VYStatus BaseVideoOutputGetGWorld(BaseVideoOutputInstance* g, GWorldPtr* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    if (!g->began) return kErrSGWrongMode;  // -9402: the output has not begun
    // Later calls return the same world, which the base still owns; the caller must not dispose of
    // it.
    if (g->gWorld != nullptr) {
        *out = g->gWorld;
        return kErrNone;
    }
    if (VYStatus err = EnsureModeList(g)) return err;
    Ptr base = nullptr;
    int32_t rowBytes = 0;
    CTabHandle ctab = nullptr;
    if (VYStatus err = static_cast<VYStatus>(VYVideoOutputGetGWorldParameters(g->target, &base, &rowBytes, &ctab)))
        return err;
    VYAtomContainer list = g->displayModeList;
    const VYAtom mode =
        VYFindChildByID(list, kParentAtomIsContainer, kVideoOutputModeAtom, g->displayMode, nullptr);
    // The resolution presets are 72.0 in 16.16 fixed point and the gamma level 0; they stand when
    // the mode has no such atoms.
    uint32_t dimensions[2]{}, format = 0, resolution[2]{0x00480000, 0x00480000}, gamma = 0;
    VYStatus err = kErrNone;
    // Dimensions and pixel format are required, unlike the gamma and resolution read below.
    if (mode == 0 ||
        !ReadWords(list, VYFindChildByID(list, mode, kVideoOutputDimensionsAtom, 1, nullptr), dimensions,
                   2) ||
        !ReadWords(list, VYFindChildByID(list, mode, kVideoOutputPixelFormatAtom, 1, nullptr), &format, 1)) {
        err = kErrParam;
    }
    if (err == kErrNone) {
        if (VYAtom a = VYFindChildByID(list, mode, kVideoOutputGammaAtom, 1, nullptr))
            ReadWords(list, a, &gamma, 1);
        if (VYAtom a = VYFindChildByID(list, mode, kVideoOutputResolutionAtom, 1, nullptr))
            ReadWords(list, a, resolution, 2);
    }
    GWorldPtr world = nullptr;
    if (err == kErrNone) {
        // A Rect is top, left, bottom, right while the atom holds width first: 1920 by 1080
        // becomes {0, 0, 1080, 1920}.
        const Rect bounds{0, 0, static_cast<int16_t>(dimensions[1]), static_cast<int16_t>(dimensions[0])};
        err = VYNewGWorldFromPtr(&world, format, &bounds, ctab, nullptr, 0, base, rowBytes);
    }
    if (err == kErrNone) {
        GDHandle device = GetGWorldDevice(world);
        if (device != nullptr) (*device)->gdFlags |= kVideoOutputDeviceFlag;
        PixMapHandle pm = GetGWorldPixMap(world);
        (*pm)->hRes = static_cast<Fixed>(resolution[0]);
        (*pm)->vRes = static_cast<Fixed>(resolution[1]);
        VYSetPixMapPtrGammaLevel(*pm, static_cast<Fixed>(gamma));
        // The world is stored in the instance only after this succeeds. On failure it is disposed
        // of below, and the next call builds a new one.
        err = Install(g, world, g->echoPort);
    }
    // The color table from the target is released here whether or not the world was made.
    if (ctab != nullptr) DisposeCTable(ctab);
    if (err) {
        if (world != nullptr) DisposeGWorld(world);
        return err;
    }
    g->gWorld = world;
    *out = world;
    return kErrNone;
}

// --- Decompressors --------------------------------------------------------------------------------------

VYStatus BaseVideoOutputGetIndImageDecompressor(BaseVideoOutputInstance* g, int32_t index,
                                                       Component* codec) {
    if (codec == nullptr) return kErrParam;
    *codec = nullptr;
    if (VYStatus err = EnsureModeList(g)) return err;
    VYAtomContainer list = g->displayModeList;
    const VYAtom mode =
        VYFindChildByID(list, kParentAtomIsContainer, kVideoOutputModeAtom, g->displayMode, nullptr);
    // No mode or an index past the end gives a null codec without an error, which is how callers
    // find the end of the list. The upper bound keeps the cast to int16_t exact.
    if (mode == 0 || index < 1 || index > 0x7FFF) return kErrNone;
    const VYAtom deco =
        VYFindChildByIndex(list, mode, kVideoOutputDecompressorAtom, static_cast<int16_t>(index), nullptr);
    if (deco == 0) return kErrNone;
    uint32_t value = 0;
    if (ReadWords(list, VYFindChildByID(list, deco, kVideoOutputComponentAtom, 1, nullptr), &value, 1))
        *codec = reinterpret_cast<Component>(static_cast<uintptr_t>(value));
    return kErrNone;
}

// Collects the decompressors into a handle of 32-bit values by asking the target for index 1, 2
// and so on until it gives null, 99 at most. Three of them make 12 bytes; none at all leaves the
// handle null. The caller owns the result.
VYStatus BaseVideoOutputGetVideoOutputTransferCodecList(BaseVideoOutputInstance* g, int32_t, int32_t,
                                                               Handle* codecs, int32_t, int32_t* reserved5) {
    Handle list = nullptr;
    for (int32_t i = 1; i <= 99; ++i) {
        Component c = nullptr;
        if (VYStatus err = static_cast<VYStatus>(VYVideoOutputGetIndImageDecompressor(g->target, i, &c))) {
            DisposeHandle(list);
            return err;
        }
        if (c == nullptr) break;
        const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c));
        if (list == nullptr) list = NewHandle(0);
        if (list == nullptr || PtrAndHand(&value, list, sizeof value) != kErrNone) {
            DisposeHandle(list);
            return kErrMemFull;
        }
    }
    if (codecs != nullptr) {
        *codecs = list;
    } else {
        DisposeHandle(list);
    }
    if (reserved5 != nullptr) *reserved5 = 0;
    return kErrNone;
}

// --- Echo port ------------------------------------------------------------------------------------------

VYStatus BaseVideoOutputBaseSetEchoPort(BaseVideoOutputInstance* g, CGrafPtr port) {
    // Before Begin a port is only remembered. After it, a new port is installed with the current
    // world, if any. Clearing the port removes the output when there is no world, and otherwise
    // installs the world alone.
    g->echoPort = port;
    VYStatus err = kErrNone;
    if (port != nullptr) {
        if (g->began) err = Install(g, g->gWorld, port);
    } else if (g->gWorld == nullptr) {
        if (g->outputInstalled) {
            ICMRemoveVideoOutput(g->target);
            g->outputInstalled = 0;
        }
    } else {
        err = Install(g, g->gWorld, nullptr);
    }
    g->echoPortSettled = 1;
    return err;
}

// Opens a bracket around a device's own handling of the echo port. If BaseSetEchoPort runs inside
// it, PostSetEchoPort has nothing left to do; otherwise PostSetEchoPort makes the change.
VYStatus BaseVideoOutputPreSetEchoPort(BaseVideoOutputInstance* g, CGrafPtr) {
    g->echoPortSettled = 0;
    return kErrNone;
}

VYStatus BaseVideoOutputPostSetEchoPort(BaseVideoOutputInstance* g, CGrafPtr port, VYStatus result) {
    // When the device's handling failed, its error is passed back and the base keeps its previous
    // port.
    if (result != kErrNone) return result;
    if (g->echoPortSettled) return kErrNone;
    return BaseVideoOutputBaseSetEchoPort(g, port);
}

// The base knows no audio devices and answers as if the selector did not exist, leaving the string
// reference untouched.
VYStatus BaseVideoOutputCopyIndAudioOutputDeviceUID(BaseVideoOutputInstance*, int32_t, BKStringRef*) {
    return kErrBadComponentSelector;
}
