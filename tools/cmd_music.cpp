// vistrel music devices: the note allocator's registry once the configured devices are open, after
// the devices asked for are registered, the preferred one chosen and the configuration saved.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/midi_types.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "tools/commands.h"

namespace {

const ToolSyntax kSyntax{
    "music",
    {"devices [--register TYPE:NAME[:PORT]]... [--prefer N] [--save-config]"},
    "list the note allocator's music devices",
    {{"register", "TYPE:NAME[:PORT]",
      "register a device of synthesizer type TYPE (four characters) named NAME (may be empty); PORT, a "
      "virtual MIDI port's number, connects a MIDI device to it",
      true},
     {"prefer", "N", "make device N (a public index or a unique ID) the preferred one"},
     {"save-config", nullptr, "save the music configuration afterwards"}},
    "Each device's line gives its public index, unique ID, type, name, description flags, connections "
    "(client, input port, output port, MIDI channel, flags, file word), whether it is preferred and its open "
    "instance."};

int fail(const std::string& what, VYStatus err) {
    std::fprintf(stderr, "vistrel music: %s: %d (%s)\n", what.c_str(), err, StatusName(err));
    return 1;
}

std::string Code(OSType t) { return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)}; }

int runMusic(ToolArgs& args) {
    if (args.Operands().size() != 1 || args.Operands()[0] != "devices")
        return ToolUsageError(kSyntax, "the sub-command is devices");
    if (VYStatus err = VistrelInitialize()) return fail("initialising", err);
    const ComponentDescription d{FourCC("nota"), 0, 0, 0, 0};
    ComponentInstance na = nullptr;
    if (VYStatus err = OpenAComponent(FindNextComponent(nullptr, &d), &na)) return fail("the note allocator", err);
    int status = 0;
    for (const std::string& spec : args.Values("register")) {
        const size_t colon = spec.find(':');
        if (colon != 4) {
            CloseComponent(na);
            return ToolUsageError(kSyntax, "--register takes TYPE:NAME[:PORT], TYPE four characters: " + spec);
        }
        std::string name = spec.substr(5), port;
        if (const size_t c2 = name.rfind(':'); c2 != std::string::npos) {
            port = name.substr(c2 + 1);
            name = name.substr(0, c2);
        }
        uint8_t shortName[32] = {};
        shortName[0] = static_cast<uint8_t>(std::min<size_t>(name.size(), 31));
        std::memcpy(shortName + 1, name.data(), shortName[0]);
        SynthesizerConnections c{};
        StoreBE32(c.bytes + kSCMIDIChannel, 1);
        if (!port.empty()) {
            char* end = nullptr;
            const long n = std::strtol(port.c_str(), &end, 10);
            if (*end || n < 1 || n > 16) {
                CloseComponent(na);
                return ToolUsageError(kSyntax, "PORT is a virtual port's number, 1-16: " + port);
            }
            StoreBE32(c.bytes + kSCClientID, 1);
            StoreBE32(c.bytes + kSCInputPortID, static_cast<uint32_t>(n));
            StoreBE32(c.bytes + kSCFlags, kVYMIDIPortFamilyVirtual);
        }
        const OSType type = LoadBE32(spec.data());
        if (VYStatus err = NARegisterMusicDevice(na, type, shortName, &c)) status = fail("registering " + spec, err);
    }
    if (args.Has("prefer")) {
        long long n = 0;
        if (!args.Integer("prefer", -0x7FFFFFFFLL, 0x7FFFFFFFLL, 0, &n)) {
            CloseComponent(na);
            return ToolUsageError(kSyntax, args.Error());
        }
        if (VYStatus err = NASetPreferredMusicDevice(na, static_cast<SInt32>(n), 0)) status = fail("--prefer", err);
    }
    if (args.Has("save-config"))
        if (VYStatus err = NASaveMusicConfiguration(na)) status = fail("saving the configuration", err);
    SInt32 preferred = 0, reserved = 0;
    NAGetPreferredMusicDevice(na, &preferred, &reserved);
    const SInt32 count = NAGetRegisteredMusicDevice(na, 0, nullptr, nullptr, nullptr, nullptr);
    for (SInt32 i = 1; i <= count; ++i) {
        OSType type = 0;
        uint8_t name[32] = {};
        SynthesizerConnections c{};
        ComponentInstance instance = nullptr;
        NAGetRegisteredMusicDevice(na, i, &type, name, &c, &instance);
        SynthesizerDescription description{};
        if (instance) MusicGetDescription(instance, &description);
        auto w = [&](size_t offset) { return LoadBE32(c.bytes + offset); };
        std::printf("%" PRId32 " id %u '%s' \"%.*s\" flags 0x%X connections %u %u %u %u 0x%08X %u%s%s\n", i,
                    w(kSCUniqueID), Code(type).c_str(), name[0], reinterpret_cast<const char*>(name + 1),
                    LoadBE32(description.bytes + kSDFlags), w(kSCClientID), w(kSCInputPortID), w(kSCOutputPortID),
                    w(kSCMIDIChannel), w(kSCFlags), w(kSCFileWord), i == preferred ? " preferred" : "",
                    instance ? " open" : "");
    }
    CloseComponent(na);
    return status;
}

const ToolCommandRegistrar reg({&kSyntax, runMusic});
}  // namespace
