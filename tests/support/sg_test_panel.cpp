/*
 * Answers the component calls of a scripted settings panel from a setup and a state that the test
 * owns, and logs them. Registration stores the panel object's address as the component's refcon;
 * each open reads it back into a small per-instance record, which the later handlers receive as
 * their first argument. Instances of one panel therefore share one setup, state and log, and a
 * test can change the state between calls. The panel object has to stay at its address while
 * instances are open. Two builders at the end make the resource bytes that a setup can carry.
 */
#include "tests/support/sg_test_panel.h"

#include <new>

#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

constexpr OSType kSettingsItem = FourCC("tset");

// One per open instance. It points to the test's panel object without owning it.
struct PanelGlobals {
    RegisteredSGTestDialogPanel* panel;
};

void Log(PanelGlobals* g, const std::string& what) {
    if (g->panel->log) g->panel->log->push_back(g->panel->setup.name + " " + what);
}
// Hands out a fresh handle with a copy of the bytes, so the caller can change or dispose it
// without touching the setup. An empty list is answered as an unimplemented selector, which is how
// a test leaves out an answer.
VYStatus Give(const SGTestBytes& bytes, Handle* out) {
    if (bytes.empty()) return kErrBadComponentSelector;
    return PtrToHand(bytes.data(), out, static_cast<Size>(bytes.size()));
}

VYStatus Open(PanelGlobals*, ComponentInstance self) {
    auto* g = new (std::nothrow) PanelGlobals;
    if (!g) return kErrMemFull;
    // The refcon belongs to the component, not to the instance, so every instance finds the same
    // panel object.
    g->panel = reinterpret_cast<RegisteredSGTestDialogPanel*>(GetComponentRefcon(GetComponentOfInstance(self)));
    // Counted only after the allocation succeeded, so a failed open does not show.
    ++g->panel->state.opens;
    SetComponentInstanceStorage(self, g);
    return kErrNone;
}
VYStatus Close(PanelGlobals* g, ComponentInstance) {
    // Frees only the instance's record; the panel, its state and its log remain for the test to
    // inspect.
    delete g;
    return kErrNone;
}
VYStatus Version(PanelGlobals*) {
    return 0x00010000;
}
VYStatus GetDitl(PanelGlobals* g, Handle* ditl) {
    Log(g, "GetDitl");
    return Give(g->panel->setup.ditl, ditl);
}
VYStatus CanRun(PanelGlobals* g, SGChannel) {
    Log(g, "CanRun");
    return g->panel->state.canRun;
}
VYStatus Install(PanelGlobals* g, SGChannel, DialogRef, int16_t offset) {
    Log(g, "Install " + std::to_string(offset));
    return kErrNone;
}
VYStatus Item(PanelGlobals* g, SGChannel, DialogRef, int16_t, int16_t item) {
    Log(g, "Item " + std::to_string(item));
    return kErrNone;
}
VYStatus Remove(PanelGlobals* g, SGChannel, DialogRef, int16_t offset) {
    Log(g, "Remove " + std::to_string(offset));
    return kErrNone;
}
VYStatus SetGrabber(PanelGlobals* g, SeqGrabComponent) {
    Log(g, "SetGrabber");
    return kErrNone;
}
// Wraps the raw settings bytes as item 1 of one type in a new user data container, the same place
// SetSettings reads them from, so settings survive a round trip unchanged.
VYStatus GetSettings(PanelGlobals* g, SGChannel, UserData* settings, int32_t) {
    Log(g, "GetSettings");
    if (g->panel->state.keepsNoSettings) return kErrBadComponentSelector;
    if (VYStatus err = NewUserData(settings)) return err;
    const SGTestBytes& b = g->panel->state.settings;
    return SetUserDataItem(*settings, b.data(), static_cast<Size>(b.size()), kSettingsItem, 1);
}
VYStatus SetSettings(PanelGlobals* g, SGChannel, UserData settings, int32_t flags) {
    Log(g, "SetSettings " + std::to_string(flags));
    SGTestBytes b;
    Handle h = NewHandle(0);
    // The bytes stay empty if the container lacks the item, and the call is still recorded below.
    if (h && GetUserData(settings, h, kSettingsItem, 1) == kErrNone)
        b.assign(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    // Recorded before the scripted result is looked at, so refused settings show up here too.
    g->panel->state.applied.emplace_back(b, flags);
    // A scripted failure leaves the current settings as they were; only a zero status replaces
    // them.
    if (!g->panel->state.setSettings) g->panel->state.settings = b;
    return g->panel->state.setSettings;
}
VYStatus Validate(PanelGlobals* g, Boolean* ok) {
    Log(g, "Validate");
    *ok = g->panel->state.validates;
    return kErrNone;
}
VYStatus GetDITLForSize(PanelGlobals* g, Handle* ditl, Point* size) {
    const SGTestDialogPanelSetup& s = g->panel->setup;
    // Noted before any answer is chosen, so refused sizes are listed as well.
    g->panel->state.sizesAsked.push_back(*size);
    Log(g, "GetDITLForSize " + std::to_string(size->h) + "," + std::to_string(size->v));
    // The two negative pairs are special requests and must be tested before everyExactSize, which
    // would otherwise answer them with the normal list.
    if (size->h == -1 && size->v == -1) return s.answersNormalForSize ? Give(s.ditl, ditl) : kErrBadComponentSelector;
    if (size->h == -2 && size->v == -2) return Give(s.dito, ditl);
    if (s.everyExactSize) return Give(s.ditl, ditl);
    // Keys are width first: a request 300 wide and 200 high looks up {300, 200}. A size that is
    // not in the map, or one mapped to an empty list, is refused.
    const auto at = s.exact.find({size->h, size->v});
    return at == s.exact.end() ? kErrBadComponentSelector : Give(at->second, ditl);
}

// clang-format off
constexpr SelectorEntry kSelectors[] = {
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(SGPanelGetDitl, GetDitl),
    ROW(SGPanelCanRun, CanRun),
    ROW(SGPanelInstall, Install),
    ROW(SGPanelItem, Item),
    ROW(SGPanelRemove, Remove),
    ROW(SGPanelSetGrabber, SetGrabber),
    ROW(SGPanelGetSettings, GetSettings),
    ROW(SGPanelSetSettings, SetSettings),
    ROW(SGPanelValidateInput, Validate),
    ROW(SGPanelGetDITLForSize, GetDITLForSize),
};
// clang-format on
constexpr SelectorRange kRanges[] = {{128}, {128}, {128}, {128}, {128}};
constexpr SelectorTable kTable{kSelectors, 4, kRanges, 128};

VYStatus Dispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kTable>(p, storage);
}

}  // namespace

SGTestBytes SGTestItemList(const std::vector<Rect>& rects, const std::vector<uint8_t>& kinds) {
    SGTestBytes b(2);
    StoreBE16(b.data(), static_cast<uint16_t>(rects.size()));
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        // Kinds may be shorter than the rectangles; the items beyond them get kind 0.
        b.push_back(i < kinds.size() ? kinds[i] : 0);
        for (SInt16 v : {r.top, r.left, r.bottom, r.right, SInt16{0}, SInt16{0}, SInt16{0}, SInt16{0}}) {
            // High byte first, with negative coordinates in two's complement: -2 becomes FF FE.
            b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            b.push_back(static_cast<uint8_t>(v & 0xFF));
        }
        b.push_back(0);  // no text
    }
    return b;
}

SGTestBytes SGTestPanelGroup(const std::string& code, const std::string& title) {
    SGTestBytes b{0, 2};
    for (const std::string* s : {&code, &title}) {
        // Each string is preceded by one length byte, so it can hold at most 255 characters. Code
        // "ab" and title "Xyz" give 00 02 02 'a' 'b' 03 'X' 'y' 'z'.
        b.push_back(static_cast<uint8_t>(s->size()));
        b.insert(b.end(), s->begin(), s->end());
    }
    return b;
}

RegisteredSGTestDialogPanel::RegisteredSGTestDialogPanel(OSType subType, SGTestDialogPanelSetup s,
                                                         std::vector<std::string>* l)
    : setup(std::move(s)), log(l) {
    const ComponentResourceSpec group[] = {
        {FourCC("sgp#"), 1, setup.group.data(), setup.group.size(), true}};
    ComponentRegistration r{{kSeqGrabPanelType, subType, setup.manufacturer, setup.flags, 0},
                            Dispatch,
                            setup.name.c_str(),
                            "",
                            1};
    // Without group bytes the registration carries no resource at all, rather than an empty one.
    if (!setup.group.empty()) r.resources = group;
    component = RegisterComponentWithEntry(r);
    if (component) SetComponentRefcon(component, reinterpret_cast<RefConType>(this));
}

RegisteredSGTestDialogPanel::~RegisteredSGTestDialogPanel() {
    Unregister();
}

// A test may call this early to take the panel away; clearing the pointer makes the destructor's
// later call do nothing.
void RegisteredSGTestDialogPanel::Unregister() {
    if (component) UnregisterComponent(component);
    component = nullptr;
}
