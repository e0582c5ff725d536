// The base video output component under a test device component that stands on it as a device's video
// output would: its selector table, clients, display modes and saved state, the world over the device's
// frame buffer, the decompressor list and the echo-port protocol.
#include "codecs/base/videooutput/base_video_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/video_output.h"
#include "host/interfaces/videooutput_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// Mode 1 and the device's frame buffer share this size, and DeviceGetGWorldParameters derives its
// row length from the width.
constexpr OSType kDeviceSubType = FourCC("tdev");
constexpr int16_t kW = 32;
constexpr int16_t kH = 24;

// How the test device answers; set before an instance is opened.
struct DeviceSettings {
    bool ownEchoCallsBase = false;  // its SetEchoPort does the base's work itself (with its own port)
    CGrafPtr ownEchoPort = nullptr;
    bool refusesEcho = false;     // it has no SetEchoPort of its own
    int decompressorAnswers = 0;  // GetIndImageDecompressor answers non-zero for this many indices (-1: all)
    // Also counts the questions passed on to the base.
    int decompressorAsks = 0;
    // Counts across instances, so a test compares it after opening a single output.
    int modeListCalls = 0;
};
// The dispatch routines read this at the time of each call, so a test may change it while an
// instance is open. SetUp puts the defaults back before every test.
DeviceSettings gDevice;

// Storage of one open device instance. The base instance is opened and closed with it, and the
// frame buffer is the memory the base's world draws into, so it has to outlive that world.
struct DeviceGlobals {
    ComponentInstance self;
    ComponentInstance base;
    ComponentInstance target;
    std::vector<uint8_t> frameBuffer;
};

// Adds a leaf atom whose data is the words in big-endian order, whatever the host's byte order:
// 144 << 16 becomes the bytes 00 90 00 00, and {16, 8} becomes eight bytes.
void Insert32(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, std::vector<uint32_t> words) {
    std::vector<uint8_t> bytes(4 * words.size());
    for (size_t k = 0; k < words.size(); ++k)
        StoreBE32(bytes.data() + 4 * k, words[k]);
    // A failed ASSERT returns from this helper alone. The test is marked as failed, but the caller
    // carries on building the container.
    ASSERT_EQ(
        VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(bytes.size()), bytes.data(), nullptr),
        kErrNone);
}

// Mode 1: 32 x 24 32-bit at 144 dpi, gamma 2.2, three decompressor entries (the second without a
// component). Mode 2: 16 x 8 16-bit, nothing optional. Mode 3: no pixel format.
VYAtomContainer MakeModes() {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom m1 = 0, m2 = 0, m3 = 0;
    VYInsertChild(c, kParentAtomIsContainer, kVideoOutputModeAtom, 1, 0, 0, nullptr, &m1);
    Insert32(c, m1, kVideoOutputDimensionsAtom, 1, {kW, kH});
    Insert32(c, m1, kVideoOutputPixelFormatAtom, 1, {32});
    // Horizontal, then vertical resolution, both as 16.16 fixed point.
    Insert32(c, m1, kVideoOutputResolutionAtom, 1, {144 << 16, 144 << 16});
    // 16.16 fixed point: 2 + 0x3333 / 0x10000 is about 2.2.
    Insert32(c, m1, kVideoOutputGammaAtom, 1, {0x23333});
    for (int k = 1; k <= 3; ++k) {
        VYAtom deco = 0;
        // The mode is looked up by its ID on each pass, so the loop does not rely on an atom
        // offset obtained before the earlier inserts.
        m1 = VYFindChildByID(c, kParentAtomIsContainer, kVideoOutputModeAtom, 1, nullptr);
        VYInsertChild(c, m1, kVideoOutputDecompressorAtom, k, 0, 0, nullptr, &deco);
        // The made-up component value carries the entry's number, so an answer of 0x1003 can only
        // have come from entry 3. Entry 2 exists but is left empty, which must read as no
        // decompressor.
        if (k != 2) Insert32(c, deco, kVideoOutputComponentAtom, 1, {0x1000u + static_cast<uint32_t>(k)});
    }
    VYInsertChild(c, kParentAtomIsContainer, kVideoOutputModeAtom, 2, 0, 0, nullptr, &m2);
    Insert32(c, m2, kVideoOutputDimensionsAtom, 1, {16, 8});
    Insert32(c, m2, kVideoOutputPixelFormatAtom, 1, {16});
    // Choosing and beginning this mode still succeed; the missing pixel format shows up as
    // kErrParam when the world is asked for.
    VYInsertChild(c, kParentAtomIsContainer, kVideoOutputModeAtom, 3, 0, 0, nullptr, &m3);
    Insert32(c, m3, kVideoOutputDimensionsAtom, 1, {16, 8});
    return c;
}

// Sets up the storage, then opens the base and makes this instance its target. Through the target
// the base comes back to the device for its mode list and frame buffer, although clients call
// Begin or SetDisplayMode on the device and the base does that work.
VYStatus DeviceOpen(DeviceGlobals*, ComponentInstance self) {
    auto* g = new DeviceGlobals{};
    SetComponentInstanceStorage(self, g);
    g->self = g->target = self;
    // 32 * 24 pixels of 4 bytes are 3072 bytes, enough for the largest mode; the 16-bit mode uses
    // part of it.
    g->frameBuffer.assign(static_cast<size_t>(kW) * kH * 4, 0);
    if (VYStatus err = OpenADefaultComponent(kVideoOutputComponentType, kVideoOutputBaseSubType, &g->base))
        return err;
    return CallComponentTarget(g->base, self);
}
VYStatus DeviceClose(DeviceGlobals* g, ComponentInstance) {
    // Without storage there is no base to close and nothing to free.
    if (g == nullptr) return kErrNone;
    // The base goes first, while the frame buffer its world may still refer to exists; deleting g
    // frees that buffer.
    CloseComponent(g->base);
    delete g;
    return kErrNone;
}
// When another component is put on top of the device, the new target has to reach the base as
// well, or the base would go on calling the device directly.
VYStatus DeviceTarget(DeviceGlobals* g, ComponentInstance target) {
    g->target = target;
    return CallComponentTarget(g->base, target);
}
// Builds a new container for every call and keeps no reference to it, so it belongs to the caller.
// The counter shows whether the base keeps the list or asks again.
VYStatus DeviceGetDisplayModeList(DeviceGlobals*, VYAtomContainer* out) {
    ++gDevice.modeListCalls;
    *out = MakeModes();
    return kErrNone;
}
// Gives the same address and a row length of 128 bytes in every mode. In mode 2 a row of 16 pixels
// at 2 bytes fills 32 of them. No colour table is needed at 16 or 32 bits.
VYStatus DeviceGetGWorldParameters(DeviceGlobals* g, Ptr* base, int32_t* rowBytes, CTabHandle* ctab) {
    *base = reinterpret_cast<Ptr>(g->frameBuffer.data());
    *rowBytes = kW * 4;
    *ctab = nullptr;
    return kErrNone;
}
// Plays one of three devices: one that refuses the call, one that hands its own port to the base,
// or one that accepts and does nothing, leaving the work to the base. The refusal is tested first
// and so wins if both switches are set.
VYStatus DeviceSetEchoPort(DeviceGlobals* g, CGrafPtr port) {
    // The error a component gives for a selector it lacks, so the caller sees a device without
    // this routine even though the table has a row for it.
    if (gDevice.refusesEcho) return kErrBadComponentSelector;
    // Goes straight to the base instance with the device's own port; the port the client asked for
    // is dropped here.
    if (gDevice.ownEchoCallsBase) return VYVideoOutputBaseSetEchoPort(g->base, gDevice.ownEchoPort);
    (void)port;
    return kErrNone;
}
// With a setting of 0 the base answers from the mode's atoms. Otherwise the device makes up a
// value: with 5, indices 1 to 5 give 0x2001 to 0x2005 and index 6 gives null. With -1 there is no
// end to the answers, which leaves the limit to the caller.
VYStatus DeviceGetIndImageDecompressor(DeviceGlobals* g, int32_t index, Component* codec) {
    // Counted before the choice below, so the asks of both ways of answering are seen.
    ++gDevice.decompressorAsks;
    if (gDevice.decompressorAnswers == 0) return VYVideoOutputGetIndImageDecompressor(g->base, index, codec);
    *codec = gDevice.decompressorAnswers < 0 || index <= gDevice.decompressorAnswers
                 ? reinterpret_cast<Component>(static_cast<uintptr_t>(0x2000 + index))
                 : nullptr;
    return kErrNone;
}

// The calls the device answers itself. Others, such as Begin, End and SetDisplayMode, have no row
// here and are left to the base instance.
constexpr SelectorEntry kDeviceSelectors[] = {
    ROW(ComponentTarget, DeviceTarget),
    ROW(ComponentClose, DeviceClose),
    ROW(ComponentOpen, DeviceOpen),
    ROW(VYVideoOutputGetDisplayModeList, DeviceGetDisplayModeList),
    ROW(VYVideoOutputGetGWorldParameters, DeviceGetGWorldParameters),
    ROW(VYVideoOutputSetEchoPort, DeviceSetEchoPort),
    ROW(VYVideoOutputGetIndImageDecompressor, DeviceGetIndImageDecompressor),
};
constexpr SelectorRange kDeviceRanges[] = {{0x17}};
constexpr SelectorTable kDeviceTable{kDeviceSelectors, 6, kDeviceRanges};

// Names the base member as the place calls go when the table has no row for them, so DeviceOpen
// must have filled it in before a client's first call.
VYStatus DeviceDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kDeviceTable, &DeviceGlobals::base>(p, storage);
}

// Registers the device on the first call and returns the same component afterwards. Since all
// tests open this one component, they share one device, and a client left begun would block the
// next test.
Component Device() {
    static Component c = [] {
        // The library is initialized before the registration; both happen once in the process
        // because the result is a static local.
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        ComponentRegistration r{{kVideoOutputComponentType, kDeviceSubType, FourCC("vyts"), 0, 0x7E57},
                                DeviceDispatch,
                                "Test device",
                                nullptr,
                                1};
        return RegisterComponentWithEntry(r);
    }();
    return c;
}

// An open instance of the test device for the length of a scope. Closing it in the destructor also
// closes the base below it, which keeps the live counts of the fixture balanced even when an
// ASSERT leaves a test early.
struct Output {
    explicit Output(const char* client = nullptr) {
        EXPECT_EQ(OpenAComponent(Device(), &ci), kErrNone);
        // Without a client name the call is left out altogether, so that the base's default name
        // can be tested.
        if (client != nullptr) {
            Str255 name{};
            // A Pascal string: the length byte comes first, then the characters without a
            // terminator. "holder" is stored as 6 followed by six letters. The name must fit in
            // 255 characters.
            name[0] = static_cast<unsigned char>(std::strlen(client));
            std::memcpy(name + 1, client, name[0]);
            EXPECT_EQ(VYVideoOutputSetClientName(ci, name), kErrNone);
        }
    }
    ~Output() { CloseComponent(ci); }
    // A copy would close the same instance a second time.
    Output(const Output&) = delete;
    ComponentInstance ci = nullptr;
};

// Takes the length from the first byte, so a length of 0 gives an empty string and later bytes are
// ignored.
std::string Name(const unsigned char* s) {
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// Compares the numbers of live handles and component instances before and after each test, so a
// test also fails when the base or the device leaks.
class VideoOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The component must be registered before any count is taken.
        Device();
        gDevice = DeviceSettings{};
        // The shared client list is made by the first instance and lives on: make it before counting.
        CloseComponent(OpenDefaultComponent(kVideoOutputComponentType, kVideoOutputBaseSubType));
        CGrafPtr port = nullptr;  // this thread's screen port and the main device live on too
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        // Counted last, when the objects that live as long as the process or thread already exist;
        // otherwise the first test to run would appear to leak them.
        handles = LiveHandleCount();
        instances = LiveComponentInstanceCount();
    }
    // Runs after the test body's locals are destroyed, so every Output has been closed by now.
    void TearDown() override {
        EXPECT_EQ(LiveComponentInstanceCount(), instances);
        EXPECT_EQ(LiveHandleCount(), handles);
    }
    size_t handles = 0, instances = 0;
};

TEST_F(VideoOutputTest, SelectorTableAndVersion) {
    ComponentInstance base = nullptr;
    // The base is opened by itself here, with no device as its target, so the answers are its own.
    ASSERT_EQ(OpenADefaultComponent(kVideoOutputComponentType, kVideoOutputBaseSubType, &base), kErrNone);
    const SInt16 routines[] = {-1,  -2,  -3,  -4,  -6,   0x2,  0x3,  0x4,  0x5,  0x6, 0x7,
                               0x8, 0xA, 0xB, 0xC, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
    const SInt16 refused[] = {-5, 0x0, 0x1, 0x9, 0xD, 0xE, 0xF, 0x10, 0x17, 0x100};
    for (SInt16 s : routines)
        EXPECT_EQ(CallComponentCanDo(base, s), 1) << s;
    for (SInt16 s : refused)
        EXPECT_EQ(CallComponentCanDo(base, s), 0) << s;
    EXPECT_EQ(GetComponentVersion(base), static_cast<long>(kBaseVideoOutputVersion));
    // A selector the base does not have must be refused when called too, before the null arguments
    // matter.
    EXPECT_EQ(CallComponent(base, kVYVideoOutputCustomConfigureDisplaySelect, nullptr),
              kErrBadComponentSelector);
    EXPECT_EQ(VYVideoOutputCopyIndAudioOutputDeviceUID(base, 1, nullptr), kErrBadComponentSelector);
    CloseComponent(base);
}

// Both outputs are instances of the same registered component and therefore compete for one
// device. The test follows the device from free to held by a, then free again and held by b, with
// the name read through the other instance each time.
TEST_F(VideoOutputTest, OneClientPerDevice) {
    Output a("first client"), b("second client");
    Str255 name{};
    // Begin needs a chosen mode; without this both calls below would fail with kErrParam instead
    // of showing who holds the device.
    ASSERT_EQ(VYVideoOutputSetDisplayMode(a.ci, 1), kErrNone);
    ASSERT_EQ(VYVideoOutputSetDisplayMode(b.ci, 1), kErrNone);
    ASSERT_EQ(VYVideoOutputGetCurrentClientName(b.ci, name), kErrNone);
    EXPECT_EQ(Name(name), "") << "nobody has the device yet";
    ASSERT_EQ(VYVideoOutputBegin(a.ci), kErrNone);
    EXPECT_EQ(VYVideoOutputBegin(a.ci), kErrVideoOutputInUse) << "begun already";
    EXPECT_EQ(VYVideoOutputBegin(b.ci), kErrVideoOutputInUse) << "the device is in use";
    ASSERT_EQ(VYVideoOutputGetCurrentClientName(b.ci, name), kErrNone);
    EXPECT_EQ(Name(name), "first client");
    EXPECT_EQ(VYVideoOutputSetDisplayMode(a.ci, 2), kErrVideoOutputInUse) << "no mode change while begun";
    ASSERT_EQ(VYVideoOutputEnd(a.ci), kErrNone);
    // The test ends with b still begun. Closing the instance must then give up the device, as
    // later tests begin the same one.
    ASSERT_EQ(VYVideoOutputBegin(b.ci), kErrNone) << "free again";
    ASSERT_EQ(VYVideoOutputGetCurrentClientName(a.ci, name), kErrNone);
    EXPECT_EQ(Name(name), "second client");
}

// End on an instance that never began is not an error, but it must not go by the device alone: b
// shares the device with a, and a's entry has to stay.
TEST_F(VideoOutputTest, EndWithoutBeginChangesNothing) {
    Output a("holder"), b;
    ASSERT_EQ(VYVideoOutputSetDisplayMode(a.ci, 1), kErrNone);
    ASSERT_EQ(VYVideoOutputBegin(a.ci), kErrNone);
    EXPECT_EQ(VYVideoOutputEnd(b.ci), kErrNone);
    Str255 name{};
    ASSERT_EQ(VYVideoOutputGetCurrentClientName(b.ci, name), kErrNone);
    EXPECT_EQ(Name(name), "holder") << "the other client's entry stays";
}

TEST_F(VideoOutputTest, ClientNameDefaultsToTheProgramsName) {
    Output a;
    Str255 name{};
    ASSERT_EQ(VYVideoOutputGetClientName(a.ci, name), kErrNone);
    EXPECT_EQ(Name(name), Name(LMGetCurApName()));
    // Rules out that the comparison above passed with two empty names.
    EXPECT_FALSE(Name(name).empty());
    EXPECT_EQ(VYVideoOutputGetClientName(a.ci, nullptr), kErrParam);
}

// Walks one output through choosing, saving and restoring a mode, including the refusals before a
// mode is chosen and while the output is begun.
TEST_F(VideoOutputTest, DisplayModesAndSavedState) {
    Output a;
    EXPECT_EQ(VYVideoOutputBegin(a.ci), kErrParam) << "no mode chosen";
    EXPECT_EQ(VYVideoOutputSetDisplayMode(a.ci, 9), kErrParam) << "the device has no mode 9";
    ASSERT_EQ(VYVideoOutputSetDisplayMode(a.ci, 2), kErrNone);
    VYAtomContainer state = nullptr;
    ASSERT_EQ(VYVideoOutputSaveState(a.ci, &state), kErrNone);
    // Moves away from the saved mode, so that mode 2 can come back through the restore alone.
    ASSERT_EQ(VYVideoOutputSetDisplayMode(a.ci, 1), kErrNone);
    ASSERT_EQ(VYVideoOutputRestoreState(a.ci, state), kErrNone);
    int32_t mode = 0;
    ASSERT_EQ(VYVideoOutputGetDisplayMode(a.ci, &mode), kErrNone);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(gDevice.modeListCalls, 1) << "the mode list is asked once and kept";
    ASSERT_EQ(VYVideoOutputBegin(a.ci), kErrNone);
    // A restore sets the mode, so it is refused while begun just as SetDisplayMode is.
    EXPECT_EQ(VYVideoOutputRestoreState(a.ci, state), kErrVideoOutputInUse);
    // Ends first, so that the refusals below are about the container and not about the output
    // being in use.
    VYVideoOutputEnd(a.ci);
    VYAtomContainer empty = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&empty), kErrNone);
    EXPECT_EQ(VYVideoOutputRestoreState(a.ci, empty), kErrParam) << "no 'dsmd'";
    EXPECT_EQ(VYVideoOutputRestoreState(a.ci, nullptr), kErrParam);
    VYDisposeAtomContainer(empty);
    // The saved state belongs to the caller, who disposes of it.
    VYDisposeAtomContainer(state);
}

TEST_F(VideoOutputTest, WorldOverTheFrameBuffer) {
    struct Case {
        int32_t mode;
        VYStatus result;
        int16_t depth;
        Fixed resolution;
        Fixed gamma;
    };
    const Case cases[] = {
        {1, kErrNone, 32, 144 << 16, 0x23333},
        {2, kErrNone, 16, 72 << 16, 0},  // no 'resl': 72 dpi; no 'gama': 0
        {3, kErrParam, 0, 0, 0},      // no 'pixl'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new instance for each case, so neither the mode nor the begun state carries over;
        // closing it also covers the case that continues without calling End.
        Output a;
        GWorldPtr world = nullptr;
        ASSERT_EQ(VYVideoOutputSetDisplayMode(a.ci, c.mode), kErrNone);
        // This error is kept apart from kErrParam: the first means not begun, the second that the
        // mode cannot give a world.
        EXPECT_EQ(VYVideoOutputGetGWorld(a.ci, &world), kErrSGWrongMode) << "not begun";
        ASSERT_EQ(VYVideoOutputBegin(a.ci), kErrNone);
        ASSERT_EQ(VYVideoOutputGetGWorld(a.ci, &world), c.result);
        if (c.result != kErrNone) {
            EXPECT_EQ(world, nullptr);
            continue;
        }
        PixMapHandle pm = GetGWorldPixMap(world);
        // The instance opened is the device itself, so its storage holds the frame buffer that the
        // pixel map must point to.
        auto* g = static_cast<DeviceGlobals*>(GetComponentInstanceStorage(a.ci));
        EXPECT_EQ(GetPixBaseAddr(pm), reinterpret_cast<Ptr>(g->frameBuffer.data())) << "the device's memory";
        EXPECT_EQ(GetPixDepth(pm), c.depth);
        EXPECT_EQ((*pm)->hRes, c.resolution);
        EXPECT_EQ((*pm)->vRes, c.resolution);
        EXPECT_EQ(VYGetPixMapHandleGammaLevel(pm), c.gamma);
        EXPECT_TRUE((*GetGWorldDevice(world))->gdFlags & kVideoOutputDeviceFlag);
        GWorldPtr installed = nullptr;
        ASSERT_EQ(ICMGetVideoOutputInstallation(a.ci, &installed, nullptr), kErrNone);
        EXPECT_EQ(installed, world) << "installed with the image compression manager";
        GWorldPtr again = nullptr;
        // A second request returns the world already made instead of building another.
        ASSERT_EQ(VYVideoOutputGetGWorld(a.ci, &again), kErrNone);
        EXPECT_EQ(again, world);
        ASSERT_EQ(VYVideoOutputEnd(a.ci), kErrNone);
        EXPECT_EQ(ICMGetVideoOutputInstallation(a.ci, nullptr, nullptr), kErrParam) << "removed at End";
    }
}

// An echo port the host refuses: the output is not installed, the world not kept; a good port later works.
TEST_F(VideoOutputTest, FailedInstallationLeavesTheOutputUninstalled) {
    Output a;
    // The address of a plain int stands in for a port. The host recognizes that it is no port and
    // refuses it, which makes the installation fail on demand.
    int notAPort = 0;
    auto dead = reinterpret_cast<CGrafPtr>(&notAPort);
    const Rect r{0, 0, 8, 8};
    ASSERT_EQ(VYVideoOutputSetDisplayMode(a.ci, 1), kErrNone);
    ASSERT_EQ(VYVideoOutputSetEchoPort(a.ci, dead), kErrNone) << "not begun: only kept";
    // The error does not undo the begun state: GetGWorld below fails with kErrParam, not with the
    // kErrSGWrongMode of an output that has not begun, and later succeeds without a second Begin.
    EXPECT_EQ(VYVideoOutputBegin(a.ci), kErrParam) << "the host refuses the echo port";
    EXPECT_EQ(ICMGetVideoOutputInstallation(a.ci, nullptr, nullptr), kErrParam);
    GWorldPtr world = nullptr;
    EXPECT_EQ(VYVideoOutputGetGWorld(a.ci, &world), kErrParam);
    EXPECT_EQ(world, nullptr);
    EXPECT_EQ(ICMGetVideoOutputInstallation(a.ci, nullptr, nullptr), kErrParam);
    GWorldPtr echo = nullptr;
    ASSERT_EQ(NewGWorld(&echo, 32, &r, nullptr, nullptr, 0), kErrNone);
    // Replaces the refused port, which would make every further installation fail.
    ASSERT_EQ(VYVideoOutputSetEchoPort(a.ci, echo), kErrNone);
    ASSERT_EQ(VYVideoOutputGetGWorld(a.ci, &world), kErrNone);
    CGrafPtr installedEcho = nullptr;
    ASSERT_EQ(ICMGetVideoOutputInstallation(a.ci, nullptr, &installedEcho), kErrNone);
    EXPECT_EQ(installedEcho, echo);
    // The output is ended before the echo world is disposed of, because the installation still
    // names that world.
    VYVideoOutputEnd(a.ci);
    DisposeGWorld(echo);
}

TEST_F(VideoOutputTest, DecompressorsOfTheMode) {
    Output a;
    ASSERT_EQ(VYVideoOutputSetDisplayMode(a.ci, 1), kErrNone);
    Component c = nullptr;
    // Entry 2 has no component and index 4 lies past the three entries. Both read as 0 with no
    // error, so a caller cannot tell a gap from the end.
    const uintptr_t expected[] = {0x1001, 0, 0x1003, 0};
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(VYVideoOutputGetIndImageDecompressor(a.ci, i, &c), kErrNone);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c), expected[i - 1]) << i;
    }
    EXPECT_EQ(VYVideoOutputGetIndImageDecompressor(a.ci, 1, nullptr), kErrParam);

    struct Case {
        int answers;
        size_t listed;
        int asks;
    };
    // With 0 the base answers from mode 1: index 1 gives a component and index 2 gives 0, so one
    // is listed after two asks and entry 3 is never reached. With 5 the sixth ask ends the list.
    // With -1 the limit of 99 ends it.
    const Case cases[] = {{0, 1, 2}, {5, 5, 6}, {-1, 99, 99}};
    for (const Case& k : cases) {
        gDevice.decompressorAnswers = k.answers;
        gDevice.decompressorAsks = 0;
        Handle list = nullptr;
        // Starts at -1, so that the 0 expected below must have been written by the call.
        int32_t fifth = -1;
        ASSERT_EQ(VYVideoOutputGetVideoOutputTransferCodecList(a.ci, 0, 0, &list, 0, &fifth), kErrNone);
        EXPECT_EQ(fifth, 0);
        ASSERT_NE(list, nullptr);
        // The list holds 4 bytes for each entry and no terminator, so its size gives the count.
        EXPECT_EQ(static_cast<size_t>(GetHandleSize(list)), 4 * k.listed) << "answers " << k.answers;
        EXPECT_EQ(gDevice.decompressorAsks, k.asks) << "stops at the first 0 and never asks past 99";
        DisposeHandle(list);
    }
}

TEST_F(VideoOutputTest, EchoPortProtocol) {
    const Rect r{0, 0, 8, 8};
    // Two different worlds, so the installed port shows whether the client's or the device's was
    // used. They are disposed of after the blocks below have closed their outputs.
    GWorldPtr asked = nullptr, own = nullptr;
    ASSERT_EQ(NewGWorld(&asked, 32, &r, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(NewGWorld(&own, 32, &r, nullptr, nullptr, 0), kErrNone);
    {
        // The device does the base's work itself with its own port: the base's completion does nothing more.
        gDevice.ownEchoCallsBase = true;
        gDevice.ownEchoPort = own;
        Output a;
        ASSERT_EQ(VYVideoOutputSetDisplayMode(a.ci, 1), kErrNone);
        ASSERT_EQ(VYVideoOutputBegin(a.ci), kErrNone);
        ASSERT_EQ(VYVideoOutputSetEchoPort(a.ci, asked), kErrNone);
        CGrafPtr echo = nullptr;
        ASSERT_EQ(ICMGetVideoOutputInstallation(a.ci, nullptr, &echo), kErrNone);
        EXPECT_EQ(echo, own);
    }
    {
        // A device that only accepts: the base's completion installs the port asked for.
        gDevice = DeviceSettings{};
        Output a;
        ASSERT_EQ(VYVideoOutputSetDisplayMode(a.ci, 1), kErrNone);
        ASSERT_EQ(VYVideoOutputBegin(a.ci), kErrNone);
        ASSERT_EQ(VYVideoOutputSetEchoPort(a.ci, asked), kErrNone);
        CGrafPtr echo = nullptr;
        ASSERT_EQ(ICMGetVideoOutputInstallation(a.ci, nullptr, &echo), kErrNone);
        EXPECT_EQ(echo, asked);
        // No world was ever asked for, so the echo port was all that kept the output installed.
        ASSERT_EQ(VYVideoOutputSetEchoPort(a.ci, nullptr), kErrNone);
        EXPECT_EQ(ICMGetVideoOutputInstallation(a.ci, nullptr, nullptr), kErrParam)
            << "no world and no echo port: removed";
    }
    {
        // A device without a SetEchoPort of its own: its refusal comes back and nothing is set.
        gDevice = DeviceSettings{};
        gDevice.refusesEcho = true;
        Output a;
        ASSERT_EQ(VYVideoOutputSetDisplayMode(a.ci, 1), kErrNone);
        ASSERT_EQ(VYVideoOutputBegin(a.ci), kErrNone);
        EXPECT_EQ(VYVideoOutputSetEchoPort(a.ci, asked), kErrBadComponentSelector);
        // Begin alone installs nothing here, so an installation could have come only from the
        // refused call.
        EXPECT_EQ(ICMGetVideoOutputInstallation(a.ci, nullptr, nullptr), kErrParam);
    }
    DisposeGWorld(asked);
    DisposeGWorld(own);
}

}  // namespace
