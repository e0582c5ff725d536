// vistrel midi ports: every MIDI component's output ports, in the component manager's order.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/midi_glue.h"
#include "host/memory/memory.h"
#include "tools/commands.h"

namespace {

const ToolSyntax kSyntax{
    "midi",
    {"ports"},
    "list the MIDI output ports of the host's MIDI components",
    {},
    "Each port's line gives its component (subtype), its index in that component's list, its name, client ID, "
    "input port ID and connection flags. A component whose ports cannot be read is reported and passed over."};

std::string Code(OSType t) { return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)}; }

int runMidi(ToolArgs& args) {
    if (args.Operands().size() != 1 || args.Operands()[0] != "ports")
        return ToolUsageError(kSyntax, "the sub-command is ports");
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel midi: initialising: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    const ComponentDescription looking{kMIDIComponentType, 0, 0, 0, 0};
    int status = 0;
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentDescription info{};
        GetComponentInfo(c, &info, nullptr, nullptr, nullptr);
        ComponentInstance mc = nullptr;
        Handle outputs = nullptr;
        VYStatus err = OpenAComponent(c, &mc);
        if (!err) err = VYMIDIGetMIDIPorts(mc, nullptr, &outputs);
        if (mc) CloseComponent(mc);
        if (err) {
            std::fprintf(stderr, "vistrel midi: '%s': %d (%s)\n", Code(info.componentSubType).c_str(), err,
                         StatusName(err));
            status = 1;
            continue;
        }
        const Size size = outputs ? GetHandleSize(outputs) : 0;
        size_t count = size >= 2 ? LoadBE16(*outputs) : 0;
        if (size >= 2 && count > (static_cast<size_t>(size) - 2) / kVYMIDIPortRecordSize)
            count = (static_cast<size_t>(size) - 2) / kVYMIDIPortRecordSize;
        for (size_t i = 0; i < count; ++i) {
            const auto* r = reinterpret_cast<const uint8_t*>(*outputs) + 2 + kVYMIDIPortRecordSize * i;
            const int length = r[kVYMIDIPortName] > kVYMIDIPortNameMax ? int(kVYMIDIPortNameMax) : r[kVYMIDIPortName];
            std::printf("'%s' %zu \"%.*s\" client %u port %u flags 0x%X\n", Code(info.componentSubType).c_str(), i + 1,
                        length, reinterpret_cast<const char*>(r + kVYMIDIPortName + 1), LoadBE32(r + kSCClientID),
                        LoadBE32(r + kSCInputPortID), LoadBE32(r + kSCFlags));
        }
        if (outputs) DisposeHandle(outputs);
    }
    return status;
}

const ToolCommandRegistrar reg({&kSyntax, runMidi});
}  // namespace
