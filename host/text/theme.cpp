/*
 * Keeps small tagged data collections and answers what the highlight colour is. The colour comes
 * from the user's setting, or a default when that is absent or malformed, and GetTheme stores it
 * in a collection as six big-endian bytes. A process-wide override, guarded by a mutex, takes
 * precedence in LMGetHiliteRGB alone; GetTheme and VYThemeHighlightColor do not consult it.
 */
#include "host/text/theme.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/settings/settings.h"

struct OpaqueCollection {
    struct Item {
        OSType tag;
        SInt32 id;
        std::vector<uint8_t> data;
    };
    std::vector<Item> items;
};

namespace {

// Three components of 0-65535, decimal or 0x hexadecimal, separated by commas or spaces, and nothing
// else.
bool ParseColor(const std::string& text, RGBColor* out) {
    uint16_t parts[3];
    const char* p = text.c_str();
    for (int i = 0; i < 3; ++i) {
        while (*p == ' ' || *p == ',' || *p == '\t')
            ++p;
        // Requiring a digit keeps out the signs that strtoul would accept.
        if (!(*p >= '0' && *p <= '9')) return false;
        char* end = nullptr;
        const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
        // The prefix is skipped by hand. "65535, 0x8000 0" gives 65535, 32768 and 0, while 65536
        // fails the range test below.
        const unsigned long v = std::strtoul(hex ? p + 2 : p, &end, hex ? 16 : 10);
        if (hex && !std::isxdigit(static_cast<unsigned char>(p[2]))) return false;
        if (end == p || v > 0xFFFF) return false;
        parts[i] = static_cast<uint16_t>(v);
        p = end;
        // The first two numbers need a separator after them; what follows the third is checked
        // after the loop, where a trailing comma is refused.
        if (i < 2 && *p != ' ' && *p != ',' && *p != '\t') return false;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p) return false;
    *out = RGBColor{parts[0], parts[1], parts[2]};
    return true;
}

// The colour counts only while `set` is true; both are read and written under the lock.
struct HighlightState {
    std::mutex lock;
    bool set = false;
    RGBColor colour{};
};

HighlightState& Highlight() {
    static HighlightState* h = new HighlightState;  // lives as long as the process
    return *h;
}

// The pointer goes into the vector, so adding an item may invalidate it. The collection must not
// be null.
OpaqueCollection::Item* FindItem(Collection c, OSType tag, SInt32 id) {
    for (auto& item : c->items)
        if (item.tag == tag && item.id == id) return &item;
    return nullptr;
}

}  // namespace

Collection NewCollection() {
    return new (std::nothrow) OpaqueCollection;
}

void DisposeCollection(Collection c) {
    delete c;
}

VYStatus GetCollectionItem(Collection c, OSType tag, SInt32 id, Size* itemSize, void* itemData) {
    if (!c || !itemSize) return kErrParam;
    const OpaqueCollection::Item* item = FindItem(c, tag, id);
    if (!item) return kErrCollectionItemNotFound;
    const Size size = static_cast<Size>(item->data.size());
    // With a null itemData the call just reports the size. Otherwise *itemSize must hold the
    // buffer's capacity on entry, and it is left as it was when that is too small.
    if (itemData) {
        if (*itemSize < size) return kErrParam;
        if (size) std::memcpy(itemData, item->data.data(), item->data.size());
    }
    *itemSize = size;
    return kErrNone;
}

RGBColor VYThemeHighlightColor() {
    RGBColor colour = kVYDefaultHighlightColor;
    if (const auto text = VYGetUserDefault(kVYHighlightColorKey)) {
        RGBColor parsed;
        if (ParseColor(*text, &parsed)) colour = parsed;
    }
    return colour;
}

VYStatus GetTheme(Collection c) {
    if (!c) return kErrParam;
    const RGBColor colour = VYThemeHighlightColor();
    std::vector<uint8_t> bytes(6);
    StoreBE16(&bytes[0], colour.red);
    StoreBE16(&bytes[2], colour.green);
    StoreBE16(&bytes[4], colour.blue);
    try {
        // An existing item has its bytes swapped, so repeated calls do not pile up duplicates.
        if (OpaqueCollection::Item* item = FindItem(c, kVYThemeHighlightColorTag, 0))
            item->data.swap(bytes);
        else
            c->items.push_back({kVYThemeHighlightColorTag, 0, std::move(bytes)});
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

VYStatus SetHighlightColor(const RGBColor* colour, UInt32) {
    if (!colour) return kErrParam;
    HighlightState& h = Highlight();
    std::lock_guard<std::mutex> hold(h.lock);
    h.colour = *colour;
    h.set = true;
    return kErrNone;
}

void LMGetHiliteRGB(RGBColor* colour) {
    if (!colour) return;
    {
        // The inner block releases the lock before the setting is read.
        HighlightState& h = Highlight();
        std::lock_guard<std::mutex> hold(h.lock);
        if (h.set) {
            *colour = h.colour;
            return;
        }
    }
    *colour = VYThemeHighlightColor();
}

void VYResetHighlightColor() {
    HighlightState& h = Highlight();
    std::lock_guard<std::mutex> hold(h.lock);
    // The old colour stays in place but is no longer read, so LMGetHiliteRGB goes back to the
    // user's setting.
    h.set = false;
}
