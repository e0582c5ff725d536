// Device lists, which channels hand out: disposed, sorted by name and put into menus. A list comes
// from another component, so its count and its input lists are checked against their handles'
// sizes before anything is read (-50 otherwise), and a handle two entries share is freed once.
#include <algorithm>
#include <cstring>
#include <vector>

#include "SeqGrab/grabber/sg_internal.h"
#include "host/bedrock/text_utils.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/memory/memory.h"

namespace {

// True when the handle holds a header and `count` entries of `entrySize` bytes, count not negative.
bool Fits(Handle h, Size header, size_t entrySize) {
    if (!h || !*h) return false;
    const Size size = GetHandleSize(h);
    if (size < header) return false;
    int16_t count = 0;
    std::memcpy(&count, *h, sizeof count);
    return count >= 0 && count <= (size - header) / static_cast<Size>(entrySize);
}

bool ListFits(SGDeviceList list, bool withInputs) {
    if (!Fits(reinterpret_cast<Handle>(list), kSGDeviceListHeaderSize, sizeof(SGDeviceName))) return false;
    if (!withInputs) return true;
    for (int16_t i = 0; i < (**list).count; ++i) {
        const SGDeviceInputList inputs = (**list).entry[i].inputs;
        if (inputs &&
            !Fits(reinterpret_cast<Handle>(inputs), kSGDeviceInputListHeaderSize, sizeof(SGDeviceInputName)))
            return false;
    }
    return true;
}

// The name as a counted string of at most 63 characters.
void EntryName(const uint8_t* name, Str255 out) {
    const uint8_t n = std::min<uint8_t>(name[0], 63);
    out[0] = n;
    std::memcpy(out + 1, name + 1, n);
}

}  // namespace

VYStatus SGDisposeDeviceListCall(SGGlobals*, SGDeviceList list) {
    if (!list) return kErrNone;
    if (!ListFits(list, true)) return kErrParam;
    // Every handle the list holds, last device to first, each input's icon before its list.
    std::vector<Handle> held;
    for (int16_t i = static_cast<int16_t>((**list).count - 1); i >= 0; --i) {
        SGDeviceName& d = (**list).entry[i];
        if (d.icon) held.push_back(d.icon);
        if (d.inputs) {
            for (int16_t k = static_cast<int16_t>((**d.inputs).count - 1); k >= 0; --k)
                if (Handle icon = (**d.inputs).entry[k].icon) held.push_back(icon);
            held.push_back(reinterpret_cast<Handle>(d.inputs));
            d.inputs = nullptr;
        }
    }
    std::vector<Handle> freed;
    for (Handle h : held) {
        if (h == reinterpret_cast<Handle>(list) || std::find(freed.begin(), freed.end(), h) != freed.end())
            continue;
        DisposeHandle(h);
        freed.push_back(h);
    }
    DisposeHandle(reinterpret_cast<Handle>(list));
    return kErrNone;
}

VYStatus SGSortDeviceListCall(SGGlobals*, SGDeviceList list) {
    if (!list || !ListFits(list, false)) return kErrParam;
    SGDeviceListRecord& r = **list;
    const int16_t n = r.count;
    for (int16_t pass = 0; pass < n - 1; ++pass) {
        for (int16_t i = 0; i + 1 < n; ++i) {
            Str255 a, b;
            EntryName(r.entry[i].name, a);
            EntryName(r.entry[i + 1].name, b);
            if (RelString(a, b, false, false) <= 0) continue;
            std::swap(r.entry[i], r.entry[i + 1]);
            if (r.selectedIndex == i)
                r.selectedIndex = static_cast<int16_t>(i + 1);
            else if (r.selectedIndex == i + 1)
                r.selectedIndex = i;
        }
    }
    return kErrNone;
}

VYStatus SGAppendDeviceListToMenuCall(SGGlobals*, SGDeviceList list, VYMenuRecord* menu) {
    if (!list || !menu || !ListFits(list, false)) return kErrParam;
    static constexpr uint8_t kPlaceholder[] = {1, 'a'};
    for (int16_t i = 0; i < (**list).count; ++i) {
        AppendMenu(menu, kPlaceholder);
        const SInt16 item = CountMenuItems(menu);
        Str255 name;
        EntryName((**list).entry[i].name, name);
        // Set after the append, so that characters special to menus show as they are.
        SetMenuItemText(menu, item, name);
        if ((**list).entry[i].flags & kSGDeviceNameUnavailable) DisableMenuItem(menu, item);
    }
    return kErrNone;
}
