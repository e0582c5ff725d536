// The MPEG-4 exporter's settings from untrusted bytes: the first byte picks a settings atom
// container (even) or a settings dictionary as XML (odd); the rest are its bytes, applied to an
// exporter; then its settings are written both ways and applied to a second exporter. Every call
// must answer with a status and never read outside what it is given.
#include <cstdint>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/property_list.h"
#include "host/interfaces/movieexport_glue.h"

namespace {
constexpr OSType kMPEG4Exporter = FourCC("mpg4");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    VistrelInitialize();
    ComponentInstance exporter = nullptr;
    if (OpenADefaultComponent(kMovieExportType, kMPEG4Exporter, &exporter) != kErrNone) return 0;
    if (data[0] % 2 == 0) {
        VYAtomContainer c = nullptr;
        if (VYNewAtomContainerFromBytes(data + 1, size - 1, &c) == kErrNone) {
            MovieExportSetSettingsFromAtomContainer(exporter, c);
            VYDisposeAtomContainer(c);
        }
    } else {
        BKTypeRef list = nullptr;
        if (BKPropertyListCreateFromXMLData(data + 1, size - 1, &list) == kErrNone) {
            if (BKGetTypeID(list) == BKDictionaryGetTypeID())
                MovieExportSetSettingsFromDictionary(exporter, static_cast<BKDictionaryRef>(list));
            BKRelease(list);
        }
    }
    ComponentInstance again = nullptr;
    OpenADefaultComponent(kMovieExportType, kMPEG4Exporter, &again);
    VYAtomContainer out = nullptr;
    if (MovieExportGetSettingsAsAtomContainer(exporter, &out) == kErrNone) {
        if (again) MovieExportSetSettingsFromAtomContainer(again, out);
        VYDisposeAtomContainer(out);
    }
    BKMutableDictionaryRef dictionary = nullptr;
    if (MovieExportGetSettingsAsDictionary(exporter, &dictionary) == kErrNone) {
        BKDataRef xml = nullptr;
        if (BKPropertyListCreateXMLData(dictionary, &xml) == kErrNone) BKRelease(xml);
        if (again) MovieExportSetSettingsFromDictionary(again, dictionary);
        BKRelease(dictionary);
    }
    CloseComponent(again);
    CloseComponent(exporter);
    return 0;
}
