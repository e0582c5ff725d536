// The input as a settings atom container handed to the MIDI importer, then its settings read back as
// a container and as the settings word.
#include <cstddef>
#include <cstdint>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/interfaces/movieimport_glue.h"
#include "music/midifile/import/midi_importer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ComponentInstance ci = [] {
        ComponentInstance out = nullptr;
        if (VistrelInitialize() != kErrNone) return out;
        ComponentDescription d{kMovieImportType, FourCC("MID "), kVYMIDIImporterManufacturer, 0, 0};
        if (Component c = FindNextComponent(nullptr, &d)) OpenAComponent(c, &out);
        return out;
    }();
    if (!ci) return 0;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &c) != kErrNone) return 0;
    MovieImportSetSettingsFromAtomContainer(ci, c);
    VYDisposeAtomContainer(c);
    VYAtomContainer back = nullptr;
    if (MovieImportGetSettingsAsAtomContainer(ci, &back) == kErrNone) VYDisposeAtomContainer(back);
    SInt32 word = 0;
    MIDIImportGetSettings(ci, &word);
    if (word & ~0xF) __builtin_trap();
    return 0;
}
