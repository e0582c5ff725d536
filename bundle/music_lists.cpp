/*
 * Lists the instruments of one note allocator device, or the general list for device 0. The
 * configured devices are opened first, then a list handle is chosen, and each of its records
 * becomes an entry with its name.
 */
#include "bundle/music_lists.h"

#include "host/core/status.h"
#include "host/interfaces/music_types.h"
#include "music/noteallocator/na_instruments.h"
#include "music/noteallocator/na_registry.h"

VYStatus VistrelInstrumentList(ComponentInstance na, SInt32 device, std::vector<VistrelInstrumentEntry>* out) {
    out->clear();
    auto* instance = static_cast<music::NoteAllocatorInstance*>(GetComponentInstanceStorage(na));
    if (!instance || !instance->processStorage) return kErrParam;
    music::NAProcessStorage& ps = *instance->processStorage;
    music::NAOpenConfiguredDevices(ps);
    Handle list = nullptr;
    if (device == 0) {
        if (VYStatus err = music::NALoadGeneralList(ps)) return err;
        list = ps.gmList;
    } else {
        const int32_t slot = music::NAResolveDevice(ps, device);
        if (slot < 0 || !ps.devices[slot]->instance) return kErrMusicNoDeviceOrPart;
        list = music::NADeviceInstrumentList(ps, *ps.devices[slot]);
    }
    const music::InstrumentInfoListHeader* h = music::ListHeader(list);
    // A list without a header gives an empty result, not an error.
    for (int32_t i = 0; h && i < h->count; ++i) {
        const music::InstrumentInfoRecord& e = music::ListEntries(list)[i];
        uint8_t name[256];
        // The name is a Pascal string with its length in name[0]. String 30 stands in when the
        // list has none for this record.
        if (!music::NAListString(h->names, e.nameNumber, name)) music::NAGetString(ps, 30, name);
        out->push_back({e.number, e.flags, std::string(reinterpret_cast<const char*>(name + 1), name[0])});
    }
    return kErrNone;
}
