// The note allocator's MIDI output through the virtual MIDI ports: the port lists it builds and hands
// out, the buses MIDI-driven devices are connected to (shared instances, channel reservations, the
// release of unused buses), and the send procedure with the closing flag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "host/interfaces/midi_glue.h"
#include "host/memory/memory.h"
#include "host/midi/virtual_midi.h"
#include "music/noteallocator/midi_bus.h"
#include "tests/music/noteallocator/na_fixtures.h"

using namespace na_test;
using music::MIDIOutputBus;

namespace {

// A MIDI component whose port list lies: a count of 5 over one record whose name claims 200 bytes.
VYStatus LyingPorts(void*, Handle* inputs, Handle* outputs) {
    if (inputs) *inputs = NewHandleClear(2);
    Handle h = NewHandleClear(2 + 96 + 50);
    auto* p = reinterpret_cast<uint8_t*>(*h);
    StoreBE16(p, 5);
    StoreBE32(p + 2 + kSCClientID, 77);
    StoreBE32(p + 2 + kSCInputPortID, 1);
    StoreBE32(p + 2 + kSCFlags, 5);
    p[2 + 32] = 200;
    std::memset(p + 2 + 33, 'n', 63);
    *outputs = h;
    return kErrNone;
}
VYStatus NoSend(void*, SInt32, SInt32) { return kErrParam; }
constexpr SelectorEntry kLyingRows[] = {
    CANDO,
    ACCEPT(ComponentClose),
    ACCEPT(ComponentOpen),
    ROW(VYMIDIGetMIDIPorts, LyingPorts),
    ROW(VYMIDIUseSendPort, NoSend),
};
constexpr SelectorRange kLyingRanges[] = {{4}};
constexpr SelectorTable kLyingTable{kLyingRows, 3, kLyingRanges};
VYStatus LyingEntry(ComponentParameters* p, void* storage) { return DispatchFromTable<kLyingTable>(p, storage); }

void RegisterLyingComponent() {
    static Component c = RegisterComponentWithEntry(
        ComponentRegistration{{kMIDIComponentType, FourCC("lies"), FourCC("test"), 0, 0}, LyingEntry, "Lies", nullptr, 1});
    ASSERT_NE(c, nullptr);
}

struct VirtualPorts {
    explicit VirtualPorts(int n) { VYSetUserDefault("music.virtualPorts", std::to_string(n).c_str()); }
    ~VirtualPorts() { VYRemoveUserDefault("music.virtualPorts"); }
};

std::vector<uint8_t> PortConnections(uint32_t client, uint32_t port, uint32_t family, uint32_t channel = 1) {
    std::vector<uint8_t> c(32, 0);
    StoreBE32(c.data() + kSCClientID, client);
    StoreBE32(c.data() + kSCInputPortID, port);
    StoreBE32(c.data() + kSCFlags, family);
    StoreBE32(c.data() + kSCMIDIChannel, channel);
    return c;
}

VYStatus Register(const NoteAllocator& na, OSType type, std::vector<uint8_t> c) {
    return NARegisterMusicDevice(na.ci, type, nullptr, reinterpret_cast<SynthesizerConnections*>(c.data()));
}

std::vector<std::vector<uint8_t>> Captured(SInt32 port) {
    std::vector<VYMIDICapturedMessage> m;
    EXPECT_EQ(VYVirtualMIDICopyCapture(port, &m), kErrNone);
    std::vector<std::vector<uint8_t>> out;
    for (auto& x : m) out.push_back(x.bytes);
    return out;
}

MusicMIDIPacket Packet(std::initializer_list<uint8_t> bytes) {
    MusicMIDIPacket p{};
    p.length = static_cast<UInt16>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), p.data);
    return p;
}

int Reserved(const MIDIOutputBus* bus) {
    int mask = 0;
    for (int c = 0; c < 16; ++c)
        if (bus->reserved[c]) mask |= 1 << c;
    return mask;
}

}  // namespace

TEST(NoteAllocatorMIDI, PortListsFromEveryMIDIComponent) {
    StoredConfig none;
    RegisterLyingComponent();
    struct Case {
        int virtualPorts;
        size_t count;
    } cases[] = {{2, 3}, {0, 1}, {4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.virtualPorts);
        VirtualPorts ports(c.virtualPorts);
        NoteAllocator na;
        Handle inputs = nullptr, outputs = nullptr;
        ASSERT_EQ(NAGetMIDIPorts(na.ci, &inputs, &outputs), kErrNone);
        ASSERT_EQ(GetHandleSize(inputs), 2);
        EXPECT_EQ(LoadBE16(*inputs), 0);
        ASSERT_EQ(GetHandleSize(outputs), static_cast<Size>(2 + 96 * c.count));
        const auto* p = reinterpret_cast<const uint8_t*>(*outputs);
        ASSERT_EQ(LoadBE16(p), c.count);
        // In the component manager's order: each component's ports together, in its own order.
        std::vector<std::string> names;
        for (size_t i = 0; i < c.count; ++i) {
            const uint8_t* r = p + 2 + 96 * i;
            if (LoadBE32(r + kSCClientID) == 77) {  // the lying component: one record, its name cut
                EXPECT_EQ(NameOf(r + 32), std::string(63, 'n'));
                EXPECT_EQ(LoadBE32(r + kSCFlags), 5u);
                continue;
            }
            names.push_back(NameOf(r + 32));
            EXPECT_EQ(LoadBE32(r + kSCClientID), 1u);
            EXPECT_EQ(LoadBE32(r + kSCInputPortID), names.size());
            EXPECT_EQ(LoadBE32(r + kSCFlags), 2u);
        }
        ASSERT_EQ(names.size(), static_cast<size_t>(c.virtualPorts));
        for (int n = 1; n <= c.virtualPorts; ++n) EXPECT_EQ(names[n - 1], "Vistrel Virtual MIDI " + std::to_string(n));
        DisposeHandle(inputs);
        DisposeHandle(outputs);
        EXPECT_EQ(NAGetMIDIPorts(na.ci, nullptr, nullptr), kErrNone);
    }
}

// With no 'midi' component at all the output list is a list of count 0. The host's components are
// set aside in a child process, so the other tests keep theirs.
TEST(NoteAllocatorMIDIDeathTest, NoMIDIComponentGivesAnEmptyOutputList) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        StoredConfig none;
        VistrelInitialize();
        const ComponentDescription midi{kMIDIComponentType, 0, 0, 0, 0};
        while (Component c = FindNextComponent(nullptr, &midi))
            if (UnregisterComponent(c) != kErrNone) std::_Exit(2);
        NoteAllocator na;
        Handle inputs = nullptr, outputs = nullptr;
        if (NAGetMIDIPorts(na.ci, &inputs, &outputs) != kErrNone) std::_Exit(3);
        if (!outputs || GetHandleSize(outputs) != 2 || LoadBE16(*outputs) != 0) std::_Exit(4);
        if (!inputs || GetHandleSize(inputs) != 2 || LoadBE16(*inputs) != 0) std::_Exit(5);
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

TEST(NoteAllocatorMIDI, BusesSharedReservedAndReleased) {
    StoredConfig none;
    VirtualPorts ports(2);
    MidiA::Register();
    MidiB::Register();
    MidiC::Register();
    VYVirtualMIDIClearCapture(1);
    VYVirtualMIDIClearCapture(2);
    NoteAllocator na;
    ASSERT_EQ(Register(na, FourCC("mda "), PortConnections(1, 1, 2)), kErrNone);
    ASSERT_EQ(MidiA::proc, &music::NAMusicSend);
    auto* busA = reinterpret_cast<MIDIOutputBus*>(MidiA::procRefCon);
    ASSERT_NE(busA, nullptr);
    EXPECT_EQ(busA->portIndex, 1);
    EXPECT_EQ(Reserved(busA), 0xFFFF);  // the channel mask 0xFDFF and the drum mask 0x0200

    // Port 2 of the same component: another bus on the same instance.
    ASSERT_EQ(Register(na, FourCC("mdb "), PortConnections(1, 2, 2)), kErrNone);
    auto* busB = reinterpret_cast<MIDIOutputBus*>(MidiB::procRefCon);
    ASSERT_NE(busB, nullptr);
    EXPECT_NE(busB, busA);
    EXPECT_EQ(busB->midiInstance, busA->midiInstance);
    EXPECT_EQ(Reserved(busB), 0);  // 0x80 without 0x100 reserves nothing
    ASSERT_EQ(Register(na, FourCC("mdc "), PortConnections(1, 2, 2, 3)), kErrNone);
    EXPECT_EQ(reinterpret_cast<MIDIOutputBus*>(MidiC::procRefCon), busB);
    EXPECT_EQ(Reserved(busB), 1 << 2);  // its own channel, 3

    // Sends reach the ports as they were sent.
    auto noteOn = Packet({0x90, 60, 100});
    auto program = Packet({0xC9, 5});
    EXPECT_EQ(MidiA::proc(nullptr, MidiA::procRefCon, &noteOn), kErrNone);
    EXPECT_EQ(MidiB::proc(nullptr, MidiB::procRefCon, &program), kErrNone);
    EXPECT_EQ(Captured(1), (std::vector<std::vector<uint8_t>>{{0x90, 60, 100}}));
    EXPECT_EQ(Captured(2), (std::vector<std::vector<uint8_t>>{{0xC9, 5}}));
    EXPECT_EQ(music::NAMusicSend(nullptr, 0, &noteOn), music::kErrNANoMIDIPort);
    EXPECT_EQ(music::NAMusicSend(nullptr, MidiA::procRefCon, nullptr), music::kErrNANoMIDIPort);

    // A device on a port nobody lists stays registered without a bus.
    MidiA::procRefCon = 99;
    ASSERT_EQ(Register(na, FourCC("mda "), PortConnections(1, 9, 2)), kErrNone);
    EXPECT_EQ(MidiA::procRefCon, 0u);

    // Unregistering the first device releases its bus and closes nothing the other bus holds.
    const ComponentInstance shared = busB->midiInstance;
    // (The answer is the rebuild's: the device on port 9 still finds no port.)
    ASSERT_EQ(NAUnregisterMusicDevice(na.ci, 2), music::kErrNANoMIDIPort);  // the first 'mda '
    EXPECT_EQ(busA->midiInstance, nullptr);
    EXPECT_EQ(busB->midiInstance, shared);
    EXPECT_EQ(MidiB::proc(nullptr, MidiB::procRefCon, &noteOn), kErrNone);
    EXPECT_EQ(music::NAMusicSend(nullptr, reinterpret_cast<RefConType>(busA), &noteOn), music::kErrNANoMIDIPort);
    EXPECT_EQ(Captured(2).size(), 2u);

    // Another instance opening and closing leaves this one's sends going out.
    {
        NoteAllocator other;
    }
    EXPECT_EQ(MidiB::proc(nullptr, MidiB::procRefCon, &noteOn), kErrNone);
    EXPECT_EQ(Captured(2).size(), 3u);
}

// The virtual ports themselves: sends only on ports opened for sending, captures with host times, and
// the capture file's lines.
TEST(VirtualMIDI, SendsCapturesAndTheCaptureFile) {
    VistrelInitialize();
    VirtualPorts ports(2);
    const std::string file = testing::TempDir() + "virtual_capture_" + std::to_string(::getpid()) + ".txt";
    std::remove(file.c_str());
    VYSetUserDefault("music.virtualCapture.2", file.c_str());
    const ComponentDescription d{kMIDIComponentType, kVYVirtualMIDISubType, 0, 0, 0};
    ComponentInstance mc = nullptr;
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &mc), kErrNone);
    VYVirtualMIDIClearCapture(2);
    auto p = Packet({0xB0, 7, 100});
    EXPECT_EQ(VYMIDISendMIDI(mc, 2, &p), kErrParam);  // not opened for sending
    EXPECT_EQ(VYMIDIUseSendPort(mc, 3, 1), kErrParam);
    ASSERT_EQ(VYMIDIUseSendPort(mc, 2, 1), kErrNone);
    EXPECT_EQ(VYMIDISendMIDI(mc, 2, &p), kErrNone);
    auto bend = Packet({0xE0, 0x00, 0x40});
    EXPECT_EQ(VYMIDISendMIDI(mc, 2, &bend), kErrNone);
    ASSERT_EQ(VYMIDIUseSendPort(mc, 2, 0), kErrNone);
    EXPECT_EQ(VYMIDISendMIDI(mc, 2, &p), kErrParam);
    std::vector<VYMIDICapturedMessage> m;
    ASSERT_EQ(VYVirtualMIDICopyCapture(2, &m), kErrNone);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_LE(m[0].microseconds, m[1].microseconds);
    std::ifstream in(file);
    std::string line1, line2;
    std::getline(in, line1);
    std::getline(in, line2);
    EXPECT_EQ(line1, std::to_string(m[0].microseconds) + " B0 07 64");
    EXPECT_EQ(line2, std::to_string(m[1].microseconds) + " E0 00 40");
    VYRemoveUserDefault("music.virtualCapture.2");
    CloseComponent(mc);
    std::remove(file.c_str());
}
