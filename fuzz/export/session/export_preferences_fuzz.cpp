// The export dialog's preferences from untrusted bytes (the file the tool keeps them in): taken as
// the process's preferences when they are a sound atom container, the standard movie exporter's
// remembered choice looked up in them, and a choice recorded over them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "export/session/session_dialog.h"
#include "host/core/status.h"
#include "host/interfaces/movieexport_types.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    static const Component standard = [] {
        const ComponentDescription d{kMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer, 0, 0};
        return ready ? FindNextComponent(nullptr, &d) : nullptr;
    }();
    static ComponentInstance instance = [] {
        ComponentInstance ci = nullptr;
        if (standard && OpenAComponent(standard, &ci) != kErrNone) ci = nullptr;
        return ci;
    }();
    if (!instance || size == 0 || size > (1u << 20)) return 0;
    // Exactly the input, so that a read past it shows.
    Handle prefs = NewHandle(static_cast<Size>(size));
    if (!prefs) return 0;
    std::memcpy(*prefs, data, size);
    if (exse::SetExportPreferences(prefs) == kErrNone) {
        exse::SaveAsGlobals g;
        g.table.push_back({reinterpret_cast<uintptr_t>(standard), nullptr, 0, exse::kWhichDefault});
        g.currentFormatItem = 1;
        UInt8 which = 0;
        VYAtomContainer settings = nullptr;
        UInt32 key = 0;
        exse::getLastExporterSettings(reinterpret_cast<uintptr_t>(standard), &g, nullptr, &which, &settings, &key);
        exse::RecordExporterChoice(&g, instance);
        exse::DisposeSaveAsGlobals(&g);
    }
    DisposeHandle(prefs);
    exse::SetExportPreferences(nullptr);
    return 0;
}
