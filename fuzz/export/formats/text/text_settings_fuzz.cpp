// The text exporter's settings from untrusted bytes: a settings atom container applied to an exporter,
// its settings written back and applied to a second one, which must then answer the same settings and
// time fraction. Every call must answer with a status and never read outside what it is given.
// Seeds (fuzz/corpus/text_settings/): containers `vistrel export --settings-only --format TEXT
// --save-settings` wrote (text only; descriptors, relative stamps, time fraction 1001).
#include <cstdint>
#include <cstdlib>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/textexport_glue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    VistrelInitialize();
    ComponentInstance exporter = nullptr, again = nullptr;
    if (OpenADefaultComponent(kMovieExportType, FourCC("TEXT"), &exporter) != kErrNone) return 0;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &c) == kErrNone) {
        MovieExportSetSettingsFromAtomContainer(exporter, c);
        VYDisposeAtomContainer(c);
    }
    VYAtomContainer out = nullptr;
    if (MovieExportGetSettingsAsAtomContainer(exporter, &out) == kErrNone &&
        OpenADefaultComponent(kMovieExportType, FourCC("TEXT"), &again) == kErrNone) {
        if (MovieExportSetSettingsFromAtomContainer(again, out) != kErrNone) std::abort();
        SInt32 a = 0, b = 0, fa = 0, fb = 0;
        TextExportGetSettings(exporter, &a);
        TextExportGetSettings(again, &b);
        TextExportGetTimeFraction(exporter, &fa);
        TextExportGetTimeFraction(again, &fb);
        if (a != b || fa != fb) std::abort();  // the container round trip lost a setting
    }
    VYDisposeAtomContainer(out);
    CloseComponent(again);
    CloseComponent(exporter);
    return 0;
}
