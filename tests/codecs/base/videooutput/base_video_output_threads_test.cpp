// The client list every base video output instance shares, used from many threads at once: devices of
// their own begin and end concurrently (no entry may be lost or duplicated), and clients of one device
// take turns. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/videooutput/base_video_output.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/videooutput_glue.h"

namespace {

struct DeviceGlobals {
    ComponentInstance self;
    ComponentInstance base;
};

// The storage is attached before the base is opened, and the base then gets this instance as its
// target so that it asks the device for the mode list.
VYStatus DeviceOpen(DeviceGlobals*, ComponentInstance self) {
    auto* g = new DeviceGlobals{self, nullptr};
    SetComponentInstanceStorage(self, g);
    if (VYStatus err = OpenADefaultComponent(kVideoOutputComponentType, kVideoOutputBaseSubType, &g->base))
        return err;
    return CallComponentTarget(g->base, self);
}
VYStatus DeviceClose(DeviceGlobals* g, ComponentInstance) {
    if (g != nullptr) CloseComponent(g->base);
    delete g;
    return kErrNone;
}
// One mode with no properties is enough: SetDisplayMode(1) and Begin need the mode to exist, and
// the test never asks for a world, which would need its size and pixel format.
VYStatus DeviceGetDisplayModeList(DeviceGlobals*, VYAtomContainer* out) {
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    VYAtom mode = 0;
    VYInsertChild(c, kParentAtomIsContainer, kVideoOutputModeAtom, 1, 0, 0, nullptr, &mode);
    *out = c;
    return kErrNone;
}

// With no row for Begin, End or the client names, those calls go to the base, whose shared list is
// what the threads compete for.
constexpr SelectorEntry kDeviceSelectors[] = {
    ROW(ComponentClose, DeviceClose),
    ROW(ComponentOpen, DeviceOpen),
    ROW(VYVideoOutputGetDisplayModeList, DeviceGetDisplayModeList),
};
constexpr SelectorRange kDeviceRanges[] = {{0x17}};
constexpr SelectorTable kDeviceTable{kDeviceSelectors, 6, kDeviceRanges};

VYStatus DeviceDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kDeviceTable, &DeviceGlobals::base>(p, storage);
}

// Devices told apart by the last word of their descriptions.
std::vector<Component> Devices(int count) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    std::vector<Component> devices;
    for (int k = 0; k < count; ++k) {
        // The subtype is counted up as a number, so eight devices become 'tdv0' to 'tdv7'.
        ComponentRegistration r{{kVideoOutputComponentType, FourCC("tdv0") + static_cast<OSType>(k),
                                 FourCC("vyts"), 0, 0x100u + k},
                                DeviceDispatch,
                                "Test device",
                                nullptr,
                                1};
        devices.push_back(RegisterComponentWithEntry(r));
    }
    return devices;
}

// Writes a length byte and the characters: "client 3" becomes 8 and eight letters. The string may
// have at most 255 characters.
void NameOf(const std::string& s, Str255 out) {
    out[0] = static_cast<unsigned char>(s.size());
    std::memcpy(out + 1, s.data(), s.size());
}

TEST(VideoOutputThreads, SharedClientListLosesNoEntry) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    const std::vector<Component> devices = Devices(kThreads);
    // Each device's own clients, one per thread, plus a second client of device 0 racing the first.
    std::atomic<int> failures{0}, turnsTaken{0};
    std::vector<std::thread> threads;
    // One thread more than there are devices; the last, with k = 8, shares device 0 with thread 0.
    for (int k = 0; k <= kThreads; ++k) {
        // k is captured by value because the loop changes it while threads run. The rest is shared
        // by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, k] {
            const int device = k == kThreads ? 0 : k;
            ComponentInstance ci = nullptr;
            if (OpenAComponent(devices[device], &ci) != kErrNone) {
                // Threads report through the atomic counter, which the main thread checks after
                // the join.
                ++failures;
                return;
            }
            Str255 mine{}, current{};
            NameOf("client " + std::to_string(k), mine);
            VYVideoOutputSetClientName(ci, mine);
            VYVideoOutputSetDisplayMode(ci, 1);
            for (int round = 0; round < kRounds; ++round) {
                const VYStatus began = static_cast<VYStatus>(VYVideoOutputBegin(ci));
                if (device != 0 && began != kErrNone) ++failures;  // nobody else uses this device
                // For device 0 this is a normal outcome: the other client has its turn, and the
                // round is used up without waiting.
                if (began == kErrVideoOutputInUse) continue;
                if (began != kErrNone) {
                    ++failures;
                    continue;
                }
                ++turnsTaken;
                VYVideoOutputGetCurrentClientName(ci, current);
                // Between Begin and End the list must name this client for its device. The
                // comparison takes in the length byte as well as the text, so a longer name with
                // the same start does not pass.
                if (std::memcmp(current, mine, static_cast<size_t>(mine[0]) + 1) != 0) ++failures;
                VYVideoOutputEnd(ci);
            }
            CloseComponent(ci);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Seven devices with one client each give 7 * 300 = 2100 turns, so a larger number needs at
    // least one from device 0.
    EXPECT_GT(turnsTaken.load(), (kThreads - 1) * kRounds) << "device 0 was taken at least once";
    // Every entry was taken out again: each device is free.
    for (Component d : devices) {
        // A fresh instance that never began reads the shared list; a name found here would be an
        // entry left behind by a thread.
        ComponentInstance ci = OpenComponent(d);
        Str255 current{};
        VYVideoOutputGetCurrentClientName(ci, current);
        EXPECT_EQ(current[0], 0);
        CloseComponent(ci);
    }
}

}  // namespace
