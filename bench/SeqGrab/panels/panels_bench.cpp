// The capture panels' control paths (no outside peer):
// - a source list of 64 devices with 8 inputs each: rows built from the channel's device list, the list
//   made in a dialog and every visible row drawn, then the panel removed;
// - one level-meter update of two rows of twelve segments, frames included.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "SeqGrab/panels/source/sg_source_panel.h"
#include "SeqGrab/sound/sg_sound_internal.h"
#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/memory/memory.h"

namespace {

// Times the source panel as it builds and draws a long device list, and the sound meter as it
// draws two rows. A fake channel component answers the device list call, and each pass opens a new
// panel, installs it in a new dialog over that channel, sends it one update event and takes
// everything down again. The meter benchmark uses neither panel nor dialog: it draws into an
// offscreen port, with a tick that advances and peaks that carry over from call to call.
constexpr int kDevices = 64, kInputs = 8;

// Empty because the fake handlers keep no state.
struct FakeChannel {};

// The device list a channel of 64 devices with 8 inputs each gives.
VYStatus FakeDeviceList(FakeChannel*, int32_t, SGDeviceList* out) {
    auto list = reinterpret_cast<SGDeviceList>(
        NewHandleClear(kSGDeviceListHeaderSize + static_cast<Size>(kDevices * sizeof(SGDeviceName))));
    if (!list) return kErrMemFull;
    (**list).count = kDevices;
    (**list).selectedIndex = 3;
    for (int d = 0; d < kDevices; ++d) {
        SGDeviceName& e = (**list).entry[d];
        const std::string name = "Camera " + std::to_string(d + 1);
        // Names are Pascal strings: a length byte, then the characters. "Camera 12" is stored as 9
        // and nine bytes.
        e.name[0] = static_cast<uint8_t>(name.size());
        std::memcpy(e.name + 1, name.data(), name.size());
        // This allocation may move an unlocked handle's block, so e is not used past it and the
        // entry is reached through list again below.
        auto inputs = reinterpret_cast<SGDeviceInputList>(
            NewHandleClear(kSGDeviceInputListHeaderSize + static_cast<Size>(kInputs * sizeof(SGDeviceInputName))));
        (**inputs).count = kInputs;
        (**inputs).selectedIndex = 2;
        for (int i = 0; i < kInputs; ++i) {
            const std::string in = "Input " + std::to_string(i + 1);
            (**inputs).entry[i].name[0] = static_cast<uint8_t>(in.size());
            std::memcpy((**inputs).entry[i].name + 1, in.data(), in.size());
        }
        (**list).entry[d].inputs = inputs;
    }
    *out = list;
    return kErrNone;
}

VYStatus FakeOpen(FakeChannel*, ComponentInstance) { return kErrNone; }
VYStatus FakeClose(FakeChannel*, ComponentInstance) { return kErrNone; }
constexpr SelectorEntry kFakeSelectors[] = {ROW(ComponentClose, FakeClose), ROW(ComponentOpen, FakeOpen),
                                            ROW(SGGetChannelDeviceList, FakeDeviceList)};
constexpr SelectorRange kFakeRanges[] = {{0, kSelectorRefuse}, {0x20, kSelectorRefuse}};
constexpr SelectorTable kFakeTable{kFakeSelectors, 2, kFakeRanges, 128};
VYStatus FakeDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kFakeTable>(params, storage);
}

void BM_SourceListOf64DevicesBuiltAndDrawn(benchmark::State& state) {
    VistrelInitialize();
    const ComponentRegistration reg{{kSeqGrabChannelType, FourCC("fake"), FourCC("test"), 0, 0}, FakeDispatch,
                                    "Fake", "", 1};
    Component fake = RegisterComponentWithEntry(reg);
    ComponentInstance channel = nullptr;
    OpenAComponent(fake, &channel);
    // Type, subtype and manufacturer together pick out the panel to be timed.
    ComponentDescription looking{kSeqGrabPanelType, FourCC("soun"), FourCC("ssrc"), 0, 0};
    Component source = FindNextComponent(nullptr, &looking);
    for (auto _ : state) {
        ComponentInstance panel = nullptr;
        OpenAComponent(source, &panel);
        Handle items = nullptr;
        SGPanelGetDitl(panel, &items);
        DialogRef dialog = VYNewDialogFromItems(items);
        DisposeHandle(items);
        if (StatusOf(SGPanelInstall(panel, channel, dialog, 0)) != kErrNone) {
            state.SkipWithError("the source panel could not be installed");
            break;
        }
        // The event is made by hand and given straight to the panel, with the dialog's window in
        // its message, so drawing does not depend on the event queue.
        EventRecord update{};
        update.what = kUpdateEvt;
        update.message = reinterpret_cast<uintptr_t>(GetDialogWindow(dialog));
        int16_t hit = 0;
        Boolean handled = false;
        SGPanelEvent(panel, channel, dialog, 0, &update, &hit, &handled);
        // The panel is removed while the dialog still exists, then closed, and the dialog goes
        // last.
        SGPanelRemove(panel, channel, dialog, 0);
        CloseComponent(panel);
        VYCloseDialog(dialog);
    }
    // A device takes one row and each of its inputs another: 64 * 9 = 576.
    state.counters["rows"] = kDevices * (kInputs + 1);
    // The instance is closed before its component is unregistered.
    CloseComponent(channel);
    UnregisterComponent(fake);
}
BENCHMARK(BM_SourceListOf64DevicesBuiltAndDrawn)->Unit(benchmark::kMicrosecond);

void BM_LevelMeterUpdate(benchmark::State& state) {
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 40, 200};
    NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The current port is kept so it can be put back before the offscreen world is disposed;
    // otherwise a disposed world would stay current.
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    const Rect box{10, 10, 30, 190};
    UInt32 peaks[2] = {0, 0};
    UInt32 tick = 100;
    for (auto _ : state) {
        // The levels stay at 250 and 120 while the tick grows by one per pass. Each row has its
        // own peak, which the call may update through the pointer.
        int lit[2] = {SGSoundMeterLit(250, &peaks[0], tick), SGSoundMeterLit(120, &peaks[1], tick)};
        SGSoundDrawMeter(box, 2, lit, true);
        ++tick;
    }
    SetGWorld(port, device);
    DisposeGWorld(world);
}
BENCHMARK(BM_LevelMeterUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
