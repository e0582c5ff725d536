// The DV exporter's settings from untrusted bytes: a settings atom container applied to an exporter,
// its seven settings written back and applied to a second one, whose container must then be the same
// bytes. Every call must answer with a status and never read outside what it is given.
// Seeds (fuzz/corpus/dv_export_settings/): containers `vistrel export --settings-only --format 'dv  '
// --save-settings` and `vistrel dialog export` wrote (the defaults; DVCPRO with locked 48 kHz; 625/50
// DVCPRO50, 16:9 and progressive, letterboxed).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bundle/bundle.h"
#include "export/formats/dv/dv_exporter.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    VistrelInitialize();
    ComponentInstance exporter = nullptr, again = nullptr;
    if (OpenADefaultComponent(kMovieExportType, kMovieExportDVSubType, &exporter) != kErrNone) return 0;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &c) == kErrNone) {
        MovieExportSetSettingsFromAtomContainer(exporter, c);
        VYDisposeAtomContainer(c);
    }
    VYAtomContainer out = nullptr, back = nullptr;
    if (MovieExportGetSettingsAsAtomContainer(exporter, &out) == kErrNone &&
        OpenADefaultComponent(kMovieExportType, kMovieExportDVSubType, &again) == kErrNone) {
        if (MovieExportSetSettingsFromAtomContainer(again, out) != kErrNone) std::abort();
        if (MovieExportGetSettingsAsAtomContainer(again, &back) != kErrNone) std::abort();
        const Size n = GetHandleSize(out);
        if (GetHandleSize(back) != n || std::memcmp(*out, *back, static_cast<size_t>(n)) != 0)
            std::abort();  // the container round trip lost a setting
    }
    VYDisposeAtomContainer(back);
    VYDisposeAtomContainer(out);
    CloseComponent(again);
    CloseComponent(exporter);
    return 0;
}
