// The classic-sound movie exporter's settings from untrusted bytes: a settings atom container
// applied to the exporter, then written and applied to a second one. Every call must answer with a
// status and never read outside what it is given.
#include <cstdint>

#include "bundle/bundle.h"
#include "export/classicsound/classic_movie.h"
#include "host/atoms/atom_container.h"
#include "host/interfaces/movieexport_glue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    VistrelInitialize();
    const ComponentDescription twin{kClassicMovieExportType, kMovieExportMovieSubType, 0, 0, 0};
    if (!FindNextComponent(nullptr, &twin)) RegisterComponentWithEntry(kSpitMovieSoundMgrRegistration);
    ComponentInstance exporter = nullptr;
    if (OpenADefaultComponent(kClassicMovieExportType, kMovieExportMovieSubType, &exporter) != kErrNone) return 0;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &c) == kErrNone) {
        MovieExportSetSettingsFromAtomContainer(exporter, c);
        VYDisposeAtomContainer(c);
    }
    ComponentInstance again = nullptr;
    OpenADefaultComponent(kClassicMovieExportType, kMovieExportMovieSubType, &again);
    VYAtomContainer out = nullptr;
    if (MovieExportGetSettingsAsAtomContainer(exporter, &out) == kErrNone) {
        if (again) MovieExportSetSettingsFromAtomContainer(again, out);
        VYDisposeAtomContainer(out);
    }
    if (again) CloseComponent(again);
    CloseComponent(exporter);
    return 0;
}
