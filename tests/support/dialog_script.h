// What the exporters' dialog tests share: a headless dialog answered round by round (each round
// looks at the dialog, may change it, and names the item hit; past the last round, the cancel
// item), and reading and typing its items.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/dialogs/dialogs.h"

namespace dialog_script {

using Round = std::function<SInt16(DialogRef)>;

template <SInt16 kCancelItem>
struct Script {
    std::vector<Round> rounds;
    size_t next = 0;
    static SInt16 Answer(DialogRef dialog, RefConType refCon) {
        auto* s = reinterpret_cast<Script*>(refCon);
        if (s->next >= s->rounds.size()) return kCancelItem;
        return s->rounds[s->next++](dialog);
    }
};

inline VYControlHandle Control(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(dialog, item, &c);
    return c;
}
inline std::string Text(DialogRef dialog, SInt16 item) {
    Str255 t{};
    VYGetDialogItemText(dialog, item, t);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}
inline void TypeInto(DialogRef dialog, SInt16 item, const std::string& text) {
    Str255 p{};
    p[0] = static_cast<UInt8>(text.size() > 255 ? 255 : text.size());
    std::memcpy(p + 1, text.data(), p[0]);
    VYSetDialogItemText(dialog, item, p);
}
// A pop-up's item texts in order, a separator as "-".
inline std::vector<std::string> PopupItems(DialogRef dialog, SInt16 item) {
    std::vector<std::string> out;
    VYMenuHandle m = GetControlPopupMenuHandle(Control(dialog, item));
    for (SInt16 k = 1; m && k <= CountMenuItems(m); ++k) {
        Str255 t{};
        GetMenuItemText(m, k, t);
        out.push_back(VYIsMenuItemSeparator(m, k) ? "-" : std::string(reinterpret_cast<const char*>(t + 1), t[0]));
    }
    return out;
}

}  // namespace dialog_script
