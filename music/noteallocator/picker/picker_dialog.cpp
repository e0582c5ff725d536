/*
 * Runs the modal instrument picker on a tone and, for an instrument container, writes the result
 * back into its atoms. RunPicker keeps the state in a Picker on its stack and publishes it in
 * gOpenPicker, where the drawing procedure and the filters find it. A new device goes through
 * Rebuild, which remakes the list and menus and calls Select to match the popups to an entry.
 * Preview then builds the tone and puts it on a note channel that the drawn keyboard plays, so
 * Select has to come before Preview. The caller's tone and head are written on OK alone.
 */
#include "music/noteallocator/picker/picker_dialog.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "music/noteallocator/na_registry.h"
#include "music/noteallocator/picker/instrument_info.h"
#include "music/noteallocator/picker/keyboard_diagram.h"
#include "music/noteallocator/picker/picker_menus.h"
#include "music/noteallocator/picker/picker_resources.h"

namespace music::picker {

namespace {

namespace res = picker_resources;

constexpr SInt32 kVYPickerKnob = 0x10000;  // 2 while a picker is open on the channel, else 0
constexpr int kMostRounds = 100000;        // a responder that never ends the picker cancels it
constexpr VYStatus kVYPickerCancelled = -128;
constexpr uint16_t kCommandKey = 0x100, kOptionKey = 0x800;
constexpr uint8_t kVYAnyMIDIChannel = 128;
constexpr UInt32 kVYButtonFlashTicks = 7;  // a request's channel assignment: 128 + channel 1-16, or 128

// Both dialog templates, with and without a client filter, are addressed through these numbers, so
// their items must keep the same order.
enum Item : SInt16 {
    kOK = 1,
    kCancel = 2,
    kPrompt = 3,
    kDevicePopup = 4,
    kCategoryPopup = 5,
    kInstrumentPopup = 6,
    kSecondCategory = 7,
    kSecondInstrument = 8,
    kKeyboard = 9,
    kSecondCategoryLabel = 12,
    kSecondInstrumentLabel = 13,
    kSecondText = 14,
    kChannelPopup = 15,
    kChannelLabel = 16,
    kSecondFrame = 17,
    kGroupFrame = 18,
    kInfoButton = 19,
};

// Menu items count from 1 and the vectors from 0: item i of the device, category and instrument
// menus belongs to index i - 1 of deviceSlots, categories and items. A negative value there marks
// a menu item that stands for no slot or entry. The menus, the preview channel and the keyboard's
// tables are released at the end of RunPicker.
struct Picker {
    NoteAllocatorInstance* g = nullptr;
    ComponentInstance self = nullptr;
    NAProcessStorage* ps = nullptr;
    DialogRef dialog = nullptr;
    ModalFilterProcPtr clientFilter = nullptr;
    UInt32 flags = 0;
    VYMenuHandle deviceMenu = nullptr, categoryMenu = nullptr, instrumentMenu = nullptr;
    std::vector<int32_t> deviceSlots, categories, items;
    PickerList list;
    std::vector<int32_t> remembered;  // per category item: the entry last chosen in it (-1: none)
    SInt16 deviceItem = 1, categoryItem = 1, instrumentItem = 1;
    int32_t entry = -1;
    // tone is built from the current selection, while given is the caller's tone after normalising
    // and stays unchanged while the picker runs.
    uint8_t tone[kToneDescriptionSize] = {};
    uint8_t given[kToneDescriptionSize] = {};
    bool sameKindKits = false;
    bool hasHead = false;
    bool changed = false;  // the user changed the selection
    // A working copy of the note request head. The channel popup changes it here, and the caller's
    // head receives it on OK.
    uint8_t head[kNoteRequestInfoSize] = {};
    VYMenuHandle channelMenu = nullptr;
    NoteChannel preview = 0;
    uint8_t previewTone[kToneDescriptionSize] = {};
    KeyboardDiagram keyboard{};
};

// It serves as both the lock that admits one picker at a time and the way for callbacks to reach
// its state. It points into RunPicker's stack frame, so it must be null again before that returns.
std::atomic<Picker*> gOpenPicker{nullptr};
constexpr unsigned char kNoTitle[] = {0};

VYControlHandle Control(DialogRef d, SInt16 item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(d, item, &c);
    return c;
}

void SetPopup(Picker& p, SInt16 item, VYMenuHandle menu, SInt16 value) {
    VYControlHandle c = Control(p.dialog, item);
    if (!c) return;
    SetControlPopupMenuHandle(c, menu);
    SetControlValue(c, value);
}

std::string MenuText(VYMenuHandle menu, SInt16 item) {
    Str255 t;
    GetMenuItemText(menu, item, t);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

// The field is a 32-byte Pascal string: a length byte and up to 31 characters, so a name of 40
// characters is cut to 31. The rest is zeroed, which lets Preview compare such fields byte by
// byte.
void PutShort(uint8_t* field, const std::string& s) {
    std::memset(field, 0, 32);
    field[0] = static_cast<uint8_t>(std::min<size_t>(s.size(), 31));
    std::memcpy(field + 1, s.data(), field[0]);
}

int32_t DeviceSlot(const Picker& p) {
    // A device item of 0 wraps to a huge index and counts as having no slot of its own. Such an
    // item falls back to the preferred device, whose index may itself be negative; Device turns
    // that into null.
    const size_t i = static_cast<size_t>(p.deviceItem - 1);
    const int32_t slot = i < p.deviceSlots.size() ? p.deviceSlots[i] : -1;
    return slot >= 0 ? slot : p.ps->preferredIndex;
}

const MusicDevice* Device(const Picker& p) {
    const int32_t slot = DeviceSlot(p);
    return slot >= 0 && slot < p.ps->deviceSlots ? p.ps->devices[slot] : nullptr;
}

bool Excluded(const Picker& p, const PickerEntry& e) {
    // With the flag set, drum kits and other instruments do not mix: the tone the picker was
    // opened with decides which of the two is offered.
    return (p.flags & kVYPickSameKind) && IsKitNumber(e.number) != p.sameKindKits;
}

// The category item holding entry (its header the last one before it).
SInt16 CategoryOf(const Picker& p, int32_t entry) {
    SInt16 found = 1;
    // The last header at or before the entry wins. Example: with categories {0, -1, 9, 18}, entry
    // 12 belongs to item 3, whose header is 9. An entry of -1 matches none and leaves item 1.
    for (size_t i = 0; i < p.categories.size(); ++i)
        if (p.categories[i] >= 0 && p.categories[i] <= entry) found = static_cast<SInt16>(i + 1);
    return found;
}

void FillInstruments(Picker& p) {
    const int32_t header = p.categories.empty() ? -1 : p.categories[static_cast<size_t>(p.categoryItem - 1)];
    const MusicDevice* d = Device(p);
    FillInstrumentMenu(p.list, header, d ? &d->description : nullptr, p.flags, p.sameKindKits,
                       p.instrumentMenu, &p.items);
    SetPopup(p, kInstrumentPopup, p.instrumentMenu, p.instrumentItem);
}

// Shows entry: its category and instrument items.
void Select(Picker& p, int32_t entry) {
    p.entry = entry;
    // The category has to be set before FillInstruments, which takes the header from it. The
    // instrument item can be found only afterwards, in the refilled items, so the popup gets its
    // final value in a second step.
    p.categoryItem = CategoryOf(p, entry);
    SetPopup(p, kCategoryPopup, p.categoryMenu, p.categoryItem);
    p.instrumentItem = 1;
    FillInstruments(p);
    for (size_t i = 0; i < p.items.size(); ++i)
        if (p.items[i] == entry) p.instrumentItem = static_cast<SInt16>(i + 1);
    SetControlValue(Control(p.dialog, kInstrumentPopup), p.instrumentItem);
    p.remembered[static_cast<size_t>(p.categoryItem - 1)] = entry;
}

// The tone of the selection.
void BuildTone(const Picker& p, uint8_t* tone) {
    std::memset(tone, 0, kToneDescriptionSize);
    // Device item 1 names no particular device: the synthesizer type is stored as 0, though the
    // item's text is still stored as the name.
    const MusicDevice* d = p.deviceItem == 1 ? nullptr : Device(p);
    StoreBE32(tone + kTDSynthesizerType, d ? LoadBE32(d->description.bytes + kSDSynthesizerType) : 0);
    PutShort(tone + kTDSynthesizerName, MenuText(p.deviceMenu, p.deviceItem));
    // Without an entry the tone keeps an empty instrument name and number 0.
    if (p.entry < 0) return;
    const PickerEntry& e = p.list.entries[static_cast<size_t>(p.entry)];
    PutShort(tone + kTDInstrumentName, e.name);
    SetToneInstrumentNumber(tone, e.number);
    int32_t gm = e.number;
    // Numbers above 128 repeat the 128 general-MIDI places: 130 gives 129 % 128 + 1 = 2, and 256
    // gives 128. From 16384 up there is no counterpart here and 0 is stored.
    if (gm >= 129 && gm <= 16383) gm = ((gm - 1) % 128) + 1;
    if (gm >= 16384) gm = 0;
    SetToneGMNumber(tone, gm);
}

void UpdateKeyboardAndInfo(Picker& p) {
    SInt32 index = 0, part = 0;
    // The keyboard can play only when the preview channel exists and is bound to a registered
    // device, that is, when its index is above 0.
    const bool bound =
        p.preview && NAGetNoteChannelInfo(p.self, p.preview, &index, &part) == kErrNone && index > 0;
    SetKeyboardGray(&p.keyboard, !bound || p.entry < 0);
    bool info = false;
    if (bound && p.entry >= 0) {
        ComponentInstance mc = nullptr;
        OSType type = 0;
        Str255 name;
        NAGetRegisteredMusicDevice(p.self, index, &type, name, nullptr, &mc);  // answers the device count
        // The button is enabled only if the device's component says that it implements the call
        // ShowInfo makes later.
        if (mc) info = CallComponentCanDo(mc, kMusicGetInstrumentAboutInfoSelect) == 1;
    }
    HiliteControl(Control(p.dialog, kInfoButton), info ? 0 : 255);
}

// The preview channel follows the selection: reused (reset, then given the new instrument) on the same
// device for the same kind, else made anew.
void Preview(Picker& p) {
    BuildTone(p, p.tone);
    // The bytes before the instrument name hold the synthesizer's type and name, so the comparison
    // ignores the instrument. A change between a kit and another instrument needs a new channel
    // even on the same device.
    const bool sameDevice =
        p.preview && std::memcmp(p.previewTone, p.tone, kTDInstrumentName) == 0 &&
        IsKitNumber(ToneInstrumentNumber(p.previewTone)) == IsKitNumber(ToneInstrumentNumber(p.tone));
    bool done = false;
    if (sameDevice) {
        VYAtomContainer c = nullptr;
        if (VYNewAtomContainer(&c) == kErrNone) {
            uint8_t head[kNoteRequestInfoSize] = {};
            StoreBE16(head + kNRIPolyphony, 2);
            StoreBE32(head + kNRITypicalPolyphony, 0x10000);
            if (VYInsertChild(c, 0, FourCC("tone"), 1, 0, kToneDescriptionSize, p.tone, nullptr) ==
                    kErrNone &&
                VYInsertChild(c, 0, FourCC("ntrq"), 1, 0, sizeof head, head, nullptr) == kErrNone) {
                NAResetNoteChannel(p.self, p.preview);
                // The call gets the raw pointer inside the handle, so the block must not move
                // until it returns.
                HLock(c);
                done = NASetAtomicInstrument(p.self, p.preview, reinterpret_cast<AtomicInstrumentPtr>(*c),
                                             0x4) == kErrNone;
                HUnlock(c);
            }
            VYDisposeAtomContainer(c);
        }
    }
    // Reached when the device or kind changed, and also when setting the instrument on the old
    // channel failed. The old channel goes first. If no new one can be had, preview is 0 and
    // UpdateKeyboardAndInfo greys the keyboard.
    if (!done) {
        if (p.preview) NADisposeNoteChannel(p.self, p.preview);
        p.preview = 0;
        NoteRequest request{};
        StoreBE16(request.bytes + kNRIPolyphony, 2);
        StoreBE32(request.bytes + kNRITypicalPolyphony, 0x10000);
        std::memcpy(request.bytes + kNRTone, p.tone, kToneDescriptionSize);
        // With a request head the preview asks for the MIDI channel chosen in the popup.
        request.bytes[kNRIMidiChannel] = p.hasHead ? p.head[kNRIMidiChannel] : kVYAnyMIDIChannel;
        if (NANewNoteChannel(p.self, &request, &p.preview) != kErrNone) p.preview = 0;
    }
    std::memcpy(p.previewTone, p.tone, kToneDescriptionSize);
    UpdateKeyboardAndInfo(p);
}

// Whether a tone naming a device's own instrument (65536-131070, or -1) is found by a device of its
// synthesizer type: MusicFindTone's fit with bit 0 and any of bits 2-5. Other tones are available.
bool ToneAvailable(const Picker& p) {
    const int32_t n = ToneInstrumentNumber(p.given);
    if (!((n >= 65536 && n <= 131070) || n == -1)) return true;
    const OSType type = LoadBE32(p.given + kTDSynthesizerType);
    ToneDescription t{};
    std::memcpy(t.bytes, p.given, kToneDescriptionSize);
    for (int32_t slot = 0; slot < p.ps->deviceSlots; ++slot) {
        const MusicDevice* d = p.ps->devices[slot];
        if (!d || !d->instance || LoadBE32(d->description.bytes + kSDSynthesizerType) != type) continue;
        SInt32 index = 0, fit = 0;
        // One device that answers well enough settles it; a device whose call fails is passed
        // over.
        if (MusicFindTone(d->instance, &t, &index, &fit) == kErrNone && (fit & 1) && (fit & 0x3C))
            return true;
    }
    return false;
}

// The lists and menus for the device item chosen.
void Rebuild(Picker& p, const uint8_t* tone) {
    // The order matters: the categories come from the new list, remembered must have one place for
    // each category item, and Select at the end writes into it.
    MakePickerList(*p.ps, DeviceSlot(p), &p.list);
    FillCategoryMenu(p.list, p.categoryMenu, &p.categories);
    p.remembered.assign(p.categories.size(), -1);
    const MusicDevice* d = Device(p);
    const bool gmOnly = d && (LoadBE32(d->description.bytes + kSDFlags) & kSynthGeneralMIDI) &&
                        p.list.kind == PickerListKind::kGeneral && !p.list.softSynth;
    int32_t first = InitialPickerEntry(*p.ps, p.list, tone, gmOnly);
    // If the suggested entry is of the excluded kind, the first permitted instrument of the list
    // takes its place.
    if (first >= 0 && Excluded(p, p.list.entries[static_cast<size_t>(first)])) {
        for (size_t i = 0; i < p.list.entries.size(); ++i)
            if (p.list.entries[i].kind == PickerEntry::kInstrument && !Excluded(p, p.list.entries[i])) {
                first = static_cast<int32_t>(i);
                break;
            }
    }
    Select(p, first);
}

bool Selectable(const Picker& p, size_t i) {
    const PickerEntry& e = p.list.entries[i];
    if (e.kind != PickerEntry::kInstrument || Excluded(p, e)) return false;
    // Entries the instrument menu of their category leaves out cannot be reached.
    if (p.list.kind == PickerListKind::kGeneral && !p.list.softSynth) {
        // shown becomes the entry's position after its header. Example: with a header at 10, entry
        // 14 passes 13, 12 and 11, so shown is 3 and the header is 14 - 3 - 1 = 10. Entry 19 has
        // position 8 and is out of reach; in a drum category position 0 alone counts.
        int shown = 0;
        for (size_t k = i; k > 0 && p.list.entries[k - 1].kind != PickerEntry::kHeader; --k)
            ++shown;
        const size_t header = i - static_cast<size_t>(shown) - 1;
        const bool drums = p.list.entries[header].flags & kNAInstrumentDrumFlag;
        return shown < (drums ? 1 : 8);
    }
    return true;
}

void StepInstrument(Picker& p, int direction) {
    if (p.entry < 0) return;
    // Set before the search, so the attempt counts as a change even when no further instrument is
    // found.
    p.changed = true;
    // The search crosses category borders and stops at the ends of the list without wrapping.
    for (int32_t i = p.entry + direction; i >= 0 && i < static_cast<int32_t>(p.list.entries.size());
         i += direction) {
        if (Selectable(p, static_cast<size_t>(i))) {
            Select(p, i);
            Preview(p);
            return;
        }
    }
}

void StepCategory(Picker& p, int direction) {
    p.changed = true;
    const int n = static_cast<int>(p.categories.size());
    for (int item = p.categoryItem + direction; item >= 1 && item <= n; item += direction) {
        const int32_t header = p.categories[static_cast<size_t>(item - 1)];
        if (header < 0) continue;
        // A category without a selectable instrument is skipped. Otherwise the entry last chosen
        // in it is preferred to the first selectable one.
        for (size_t i = static_cast<size_t>(header) + 1;
             i < p.list.entries.size() && p.list.entries[i].kind != PickerEntry::kHeader; ++i) {
            if (Selectable(p, i)) {
                const int32_t r = p.remembered[static_cast<size_t>(item - 1)];
                Select(p, r >= 0 ? r : static_cast<int32_t>(i));
                Preview(p);
                return;
            }
        }
    }
}

void StepDevice(Picker& p, int direction) {
    // The device is fixed by the caller's flag, so the step is ignored and does not count as a
    // change.
    if (p.flags & kVYPickCurrentDevice) return;
    p.changed = true;
    const int n = CountMenuItems(p.deviceMenu);
    for (int k = 1; k < n; ++k) {
        // The steps wrap around the menu. The second % keeps a negative remainder in range: with n
        // = 5, item 1 and direction -1, (-1 % 5 + 5) % 5 + 1 = 5.
        const int item = ((p.deviceItem - 1 + direction * k) % n + n) % n + 1;
        const int32_t slot = p.deviceSlots[static_cast<size_t>(item - 1)];
        // Item 1 has no slot of its own and counts as a device when a preferred one is set and at
        // least one device exists.
        const bool hasDevice = slot >= 0 || (item == 1 && p.ps->preferredIndex >= 0 && p.ps->deviceCount > 0);
        if (!hasDevice || !IsMenuItemEnabled(p.deviceMenu, static_cast<SInt16>(item))) continue;
        p.deviceItem = static_cast<SInt16>(item);
        SetControlValue(Control(p.dialog, kDevicePopup), p.deviceItem);
        // The current tone is handed over so that the new device's list can open at an entry
        // suited to it.
        Rebuild(p, p.tone);
        Preview(p);
        return;
    }
}

void DrawPickerItem(DialogRef dialog, SInt16 item) {
    Picker* p = gOpenPicker.load();
    if (!p || p->dialog != dialog) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(GetDialogPort(dialog));
    if (item == kKeyboard) {
        DrawKeyboard(&p->keyboard);
    } else if (item == kGroupFrame) {
        Rect box{};
        VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
        const RGBColor grey = {0x8000, 0x8000, 0x8000}, black = {0, 0, 0};
        RGBForeColor(&grey);
        FrameRect(&box);
        RGBForeColor(&black);
        // The default button's outline: three pixels wide, four outside OK.
        Rect ok{};
        VYGetDialogItem(dialog, kOK, nullptr, &ok, nullptr);
        // Three nested one-pixel frames, 2, 3 and 4 pixels outside the button.
        for (int16_t k = 2; k <= 4; ++k) {
            const Rect outline{static_cast<int16_t>(ok.top - k), static_cast<int16_t>(ok.left - k),
                               static_cast<int16_t>(ok.bottom + k), static_cast<int16_t>(ok.right + k)};
            FrameRect(&outline);
        }
    }
    SetPort(saved);
}

// Plays the keyboard while the mouse stays down: each move of the held mouse is a click at its place
// with the modifier keys then held; the release ends the note, a bend drag's too (off the keys a held
// bend key would keep it sounding).
void TrackKeyboard(Picker& p, Point local, uint16_t modifiers) {
    ClickKeyboard(&p.keyboard, local, modifiers, p.self, p.preview);
    while (VYTrackStillDown()) {
        Point at{};
        // GetMouse answers in the coordinates of the current port, so the caller must have set the
        // dialog's port, as PickerFilter does.
        GetMouse(&at);
        ClickKeyboard(&p.keyboard, at, static_cast<uint16_t>(GetCurrentKeyModifiers()), p.self, p.preview);
    }
    const auto held = static_cast<uint16_t>(GetCurrentKeyModifiers());
    // The far point lies outside the bounds, so ClickKeyboard finds no key and ends the note. The
    // other modifiers are passed on, so a held sustain key keeps its effect.
    ClickKeyboard(&p.keyboard, Point{-32000, -32000}, static_cast<uint16_t>(held & ~kVYKeyboardBendBit), p.self,
                  p.preview);
}

// A button pressed from the keyboard shows pressed for 7 ticks.
void Flash(DialogRef dialog, SInt16 item) {
    VYControlHandle c = Control(dialog, item);
    if (!c) return;
    HiliteControl(c, 1);
    UInt32 done = 0;
    Delay(kVYButtonFlashTicks, &done);
    HiliteControl(c, 0);
}

Boolean PickerFilter(DialogRef dialog, EventRecord* event, int16_t* itemHit) {
    Picker* p = gOpenPicker.load();
    if (!p || p->dialog != dialog) return false;
    // The allocator gets its time here while the modal dialog holds the thread, once for each
    // event filtered.
    NATask(p->self);
    if (event->what == kKeyDown || event->what == kAutoKey) {
        const char c = static_cast<char>(event->message & 0xFF);
        // The keys for OK and Cancel are handled before the client's filter, so a client cannot
        // take them over.
        if (c == '\r' || c == 0x03) {
            Flash(dialog, kOK);
            *itemHit = kOK;
            return true;
        }
        if (c == 0x1B || (c == '.' && (event->modifiers & kCommandKey))) {
            Flash(dialog, kCancel);
            *itemHit = kCancel;
            return true;
        }
    }
    // With a client filter the window is movable: a press on its title drags it.
    if (p->clientFilter && DragDialogByTitle(dialog, event)) {
        *itemHit = 0;
        return true;
    }
    // True from the client's filter ends the handling here with the item it set. Null events are
    // kept from it.
    if (p->clientFilter && event->what != kNullEvent && p->clientFilter(dialog, event, itemHit)) return true;
    if (event->what == kKeyDown || event->what == kAutoKey) {
        const char c = static_cast<char>(event->message & 0xFF);
        // The up and down arrow keys. Command steps through the devices, Option through the
        // categories and neither through the instruments; with both held, Command wins.
        if (c == 0x1E || c == 0x1F) {
            const int direction = c == 0x1E ? -1 : 1;
            if (event->modifiers & kCommandKey)
                StepDevice(*p, direction);
            else if (event->modifiers & kOptionKey)
                StepCategory(*p, direction);
            else
                StepInstrument(*p, direction);
            *itemHit = 0;
            return true;
        }
    }
    // The modifier keys alone, while no key sounds: the keyboard follows them (sustain with shift; the
    // others are what the next click is compared with).
    constexpr uint16_t kKeyboardModifiers =
        kVYKeyboardLoudBit | kVYKeyboardSustainBit | kVYKeyboardAccentBit | kVYKeyboardBendBit;
    // This runs only while no key sounds, because a click off the keys would end the note.
    if (event->what == kNullEvent && !p->keyboard.gray && p->keyboard.currentKey == 0 &&
        ((event->modifiers ^ p->keyboard.lastModifiers) & kKeyboardModifiers))
        ClickKeyboard(&p->keyboard, Point{-32000, -32000}, event->modifiers, p->self, p->preview);
    if (event->what == kMouseDown) {
        Point local = event->where;
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPort(GetDialogPort(dialog));
        // The event's place is in screen coordinates and the keyboard's bounds are in the
        // dialog's, so it is converted with the dialog's port set.
        GlobalToLocal(&local);
        const bool inKeyboard = PtInRect(local, &p->keyboard.bounds);
        if (inKeyboard && !p->keyboard.gray) TrackKeyboard(*p, local, event->modifiers);
        SetPort(saved);
        // A press on the keyboard is used up even while it is grey, so the dialog manager does not
        // report it as an item hit.
        if (inKeyboard) {
            *itemHit = 0;
            return true;
        }
    }
    return false;
}

// The information dialog's filter while the picker is open: updates of the picker's window redraw the
// picker, other events go to the client's filter.
Boolean InfoPassingFilter(DialogRef dialog, EventRecord* event, int16_t* itemHit) {
    Picker* p = gOpenPicker.load();
    if (!p) return false;
    if (event->what == kUpdateEvt) {
        if (event->message == reinterpret_cast<uintptr_t>(GetDialogWindow(p->dialog))) DrawDialog(p->dialog);
        return false;
    }
    return p->clientFilter ? p->clientFilter(dialog, event, itemHit) : false;
}

// The bound device's information on the preview channel's instrument, in the information dialog.
void ShowInfo(Picker& p) {
    SInt32 index = 0, part = 0;
    // The conditions under which UpdateKeyboardAndInfo enables the button are checked again, so a
    // hit without a bound channel does nothing.
    if (!p.preview || NAGetNoteChannelInfo(p.self, p.preview, &index, &part) != kErrNone || index <= 0)
        return;
    ComponentInstance mc = nullptr;
    OSType type = 0;
    Str255 name;
    NAGetRegisteredMusicDevice(p.self, index, &type, name, nullptr, &mc);  // answers the device count
    if (!mc) return;
    InstrumentAboutInfo about{};
    if (MusicGetInstrumentAboutInfo(mc, part, &about) != kErrNone) return;
    auto picture = reinterpret_cast<PicHandle>(StoredPointer(about.bytes, kIAIPicture));
    // The texts point into about, a local that outlives the modal call. The title is the tone's
    // instrument name, which PutShort stored as a Pascal string.
    ShowInstrumentInfo(p.self, picture, about.bytes + InstrumentAboutString(0),
                       about.bytes + InstrumentAboutString(1), about.bytes + InstrumentAboutString(2),
                       p.tone + kTDInstrumentName, p.clientFilter ? InfoPassingFilter : nullptr,
                       GetWRefCon(GetDialogWindow(p.dialog)));
    if (picture) KillPicture(picture);  // the device's detached copy
}

// Called for whatever ModalDialog reports. Item 0, left by an event the filter used up, and items
// without an action fall through to the default.
void Hit(Picker& p, SInt16 item) {
    if (item == kDevicePopup || item == kCategoryPopup || item == kInstrumentPopup) p.changed = true;
    switch (item) {
        case kDevicePopup: {
            p.deviceItem = GetControlValue(Control(p.dialog, kDevicePopup));
            Rebuild(p, p.tone);
            Preview(p);
            break;
        }
        case kCategoryPopup: {
            const SInt16 c = GetControlValue(Control(p.dialog, kCategoryPopup));
            const int32_t header = p.categories[static_cast<size_t>(c - 1)];
            // A menu item that stands for no category changes nothing.
            if (header < 0) break;
            int32_t entry = p.remembered[static_cast<size_t>(c - 1)];
            // A remembered entry skips the loop altogether; otherwise it ends at the first
            // selectable instrument, or at the next header with entry still -1.
            for (size_t i = static_cast<size_t>(header) + 1;
                 entry < 0 && i < p.list.entries.size() && p.list.entries[i].kind != PickerEntry::kHeader;
                 ++i)
                if (Selectable(p, i)) entry = static_cast<int32_t>(i);
            if (entry < 0) {  // an empty category: nothing chosen
                p.categoryItem = c;
                p.entry = -1;
                FillInstruments(p);
            } else {
                Select(p, entry);
            }
            Preview(p);
            break;
        }
        case kInstrumentPopup: {
            const SInt16 i = GetControlValue(Control(p.dialog, kInstrumentPopup));
            // Items outside the menu and items without an entry come out as -1 and are ignored.
            const int32_t entry =
                i >= 1 && static_cast<size_t>(i) <= p.items.size() ? p.items[static_cast<size_t>(i - 1)] : -1;
            if (entry >= 0) {
                Select(p, entry);
                Preview(p);
            }
            break;
        }
        case kInfoButton:
            ShowInfo(p);
            break;
        case kChannelPopup: {
            const SInt16 c = GetControlValue(Control(p.dialog, kChannelPopup));
            // Item 1 is any channel, item 2 the separator, and 3 to 18 are the channels 1 to 16:
            // item 7 gives 128 + 7 - 2 = 133, channel 5.
            p.head[kNRIMidiChannel] =
                static_cast<uint8_t>(c <= 2 ? kVYAnyMIDIChannel : kVYAnyMIDIChannel + c - 2);
            // The old channel is disposed first because Preview would otherwise reuse it for the
            // same device, and the MIDI channel is passed only when a new one is requested.
            if (p.preview) NADisposeNoteChannel(p.self, p.preview);
            p.preview = 0;
            Preview(p);
            break;
        }
        default:
            break;
    }
}

// Publishes the state for CurrentPickerState.
PickerState StateOf(const Picker& p) {
    PickerState s;
    s.open = true;
    s.deviceItem = p.deviceItem;
    s.categoryItem = p.categoryItem;
    s.instrumentItem = p.instrumentItem;
    s.preview = p.preview;
    s.keyboardGray = p.keyboard.gray;
    std::memcpy(s.tone.bytes, p.tone, kToneDescriptionSize);
    s.dialog = p.dialog;
    return s;
}

}  // namespace

void NormalizePickerTone(uint8_t* tone) {
    // A missing number is filled in from the other one. Example: 200 with general-MIDI number 0
    // gives 199 % 128 + 1 = 72 for the latter. If both are 0 they stay 0, and numbers from 16384
    // up are copied unreduced.
    int32_t number = ToneInstrumentNumber(tone), gm = ToneGMNumber(tone);
    if (number == 0) number = gm;
    if (gm == 0) gm = number;
    if (gm >= 129 && gm <= 16383) gm = ((gm - 1) % 128) + 1;
    SetToneInstrumentNumber(tone, number);
    SetToneGMNumber(tone, gm);
}

PickerState CurrentPickerState() {
    Picker* p = gOpenPicker.load();
    return p ? StateOf(*p) : PickerState{};
}

namespace {

// The picker on tone (normalised in place first) and, when given, a note request head.
VYStatus RunPicker(NoteAllocatorInstance* g, ModalFilterProcPtr filter, ConstStringPtr prompt,
                   ToneDescription* tone, uint8_t* head, UInt32 flags, RefConType refCon, NoteChannel channel,
                   bool* changed = nullptr) {
    if (!g || !g->processStorage || !tone) return -1;
    Picker p;
    Picker* none = nullptr;
    // One picker at a time: a second (another thread's, or one from the client's own filter) changes nothing.
    if (!gOpenPicker.compare_exchange_strong(none, &p)) return -1;
    if (!VYUserInterfaceAllowed()) {
        // The claim on gOpenPicker is already made, so it has to be given back on this way out
        // too.
        gOpenPicker.store(nullptr);
        return kVYMusicDialogNotAllowed;
    }
    p.g = g;
    p.self = g->selfInstance;
    p.ps = g->processStorage;
    NAOpenConfiguredDevices(*p.ps);  // the saved configuration's devices, as every device call opens them
    p.clientFilter = filter;
    p.flags = flags;
    // The picker works on a copy, so after Cancel or a failure the caller still has the tone it
    // passed.
    std::memcpy(p.given, tone->bytes, kToneDescriptionSize);
    NormalizePickerTone(p.given);
    const int32_t kind =
        ToneInstrumentNumber(p.given) ? ToneInstrumentNumber(p.given) : ToneGMNumber(p.given);
    // Fixed once from the tone given; choices made later do not change which kind is permitted.
    p.sameKindKits = IsKitNumber(kind);
    // The knob is set back to 0 at the end on success, cancel and failure alike, as the paths from
    // here on all run through the common cleanup.
    NASetKnob(p.self, channel, kVYPickerKnob, 2);
    const SInt16 savedFile = CurResFile();
    GrafPtr savedPort = nullptr;
    GetPort(&savedPort);
    const SInt16 file = OpenComponentResFile(p.self);
    VYStatus answer = -1;
    // If the file or the dialog cannot be had, p.dialog stays null, the whole block below is
    // skipped and the answer stays -1.
    if (file != kResFileNotOpened)
        p.dialog = VYGetNewDialog(filter ? res::kPickerWithFilterID : res::kPickerID, nullptr,
                                  reinterpret_cast<WindowRef>(-1), 0);
    if (p.dialog) {
        WindowRef window = GetDialogWindow(p.dialog);
        // Hidden while items are moved, filled and given their procedures; it is shown once the
        // first selection and preview are in place.
        HideWindow(window);
        if (prompt) VYSetDialogItemText(p.dialog, kPrompt, prompt);
        SetWRefCon(window, refCon);
        for (SInt16 item : {kSecondCategory, kSecondInstrument, kSecondCategoryLabel, kSecondInstrumentLabel,
                            kSecondText, kSecondFrame})
            HideDialogItem(p.dialog, item);
        if (head) {
            p.hasHead = true;
            std::memcpy(p.head, head, sizeof p.head);
            p.channelMenu = NewMenu(-19033, kNoTitle);
            uint8_t any[256];
            Str255 text;
            text[0] = 0;
            if (NAGetString(*p.ps, kVYPickerAnyChannelString, any)) std::memcpy(text, any, any[0] + 1u);
            VYInsertMenuItemText(p.channelMenu, text, 0, kMenuItemAttrIgnoreMeta, 0);
            static const uint8_t kSeparator[] = {2, '(', '-'};
            // The menu text "(-" makes a disabled dividing line. It takes item 2, which is why the
            // channel arithmetic here and in Hit uses an offset of 2.
            AppendMenu(p.channelMenu, kSeparator);
            for (int c = 1; c <= 16; ++c) {
                const std::string n = std::to_string(c);
                text[0] = static_cast<uint8_t>(n.size());
                std::memcpy(text + 1, n.data(), n.size());
                VYInsertMenuItemText(p.channelMenu, text, CountMenuItems(p.channelMenu),
                                     kMenuItemAttrIgnoreMeta, 0);
            }
            // The inverse of the sum in Hit: 133 selects item 133 - 128 + 2 = 7, channel 5. An
            // assignment of 128 or less selects item 1, any channel.
            const int assignment = p.head[kNRIMidiChannel];
            SetPopup(
                p, kChannelPopup, p.channelMenu,
                static_cast<SInt16>(assignment > kVYAnyMIDIChannel ? assignment - kVYAnyMIDIChannel + 2 : 1));
        } else {
            // Without a note request head the channel row goes and the dialog is that much shorter.
            HideDialogItem(p.dialog, kChannelPopup);
            HideDialogItem(p.dialog, kChannelLabel);
            for (SInt16 item : {kOK, kCancel, kInfoButton}) {
                Rect r{};
                VYGetDialogItem(p.dialog, item, nullptr, &r, nullptr);
                // The three buttons move up by the height of the channel row before the window is
                // shortened by the same amount.
                OffsetRect(&r, 0, static_cast<int16_t>(-res::kPickerChannelRows));
                SetDialogItemRect(p.dialog, item, &r);
            }
            SizeWindow(window, 360, static_cast<SInt16>(res::kPickerHeight - res::kPickerChannelRows), false);
        }
        Rect keys{};
        VYGetDialogItem(p.dialog, kKeyboard, nullptr, &keys, nullptr);
        // This needs the component's resource file open, since the layout tables are read from it
        // now and the pictures at each drawing.
        InitializeKeyboard(&p.keyboard, &keys, res::kKeyboardLowKey, res::kWhiteKeyTableID,
                           res::kUpperKeyTableID, res::kOctavePictureID, res::kFinalPictureID);
        VYSetDialogItemUserProc(p.dialog, kKeyboard, DrawPickerItem);
        VYSetDialogItemUserProc(p.dialog, kGroupFrame, DrawPickerItem);
        p.deviceMenu = NewMenu(-19036, kNoTitle);
        p.categoryMenu = NewMenu(-19035, kNoTitle);
        p.instrumentMenu = NewMenu(-19034, kNoTitle);
        FillDeviceMenu(*p.ps, p.deviceMenu, p.given, flags, &p.deviceSlots, &p.deviceItem);
        SetPopup(p, kDevicePopup, p.deviceMenu, p.deviceItem);
        // A tone of a device's own numbers that no device of its type finds well enough is not available:
        // its general-MIDI number is offered instead.
        const bool notAvailable = !ToneAvailable(p);
        uint8_t offered[kToneDescriptionSize];
        std::memcpy(offered, p.given, sizeof offered);
        // given itself stays unchanged; the substitute number goes into offered, which chooses the
        // first entry of the list.
        if (notAvailable) SetToneInstrumentNumber(offered, ToneGMNumber(p.given));
        Rebuild(p, offered);
        Preview(p);
        ShowWindow(window);
        SInt16 item = 0;
        // The round limit also counts events the filter used up, not just item hits.
        for (int round = 0; round < kMostRounds; ++round) {
            ModalDialog(PickerFilter, &item);
            if (item == kOK || item == kCancel) break;
            Hit(p, item);
        }
        // Running out of rounds counts as Cancel, so nothing is written back.
        if (item != kOK) item = kCancel;
        if (item == kOK) {
            BuildTone(p, p.tone);
            std::memcpy(tone->bytes, p.tone, kToneDescriptionSize);
            // If the tone was unavailable and the user chose nothing else, the answer is the
            // offered tone with the caller's own names, not the one built from the selected entry.
            if (notAvailable && !p.changed) std::memcpy(tone->bytes, offered, kToneDescriptionSize);
            if (head) std::memcpy(head, p.head, sizeof p.head);
            if (changed) *changed = p.changed;
            answer = kErrNone;
        } else {
            answer = kVYPickerCancelled;
        }
        DisposeMenu(p.deviceMenu);
        DisposeMenu(p.categoryMenu);
        DisposeMenu(p.instrumentMenu);
        DisposeMenu(p.channelMenu);
        // Channel and keyboard tables go before the dialog, and the resource file that supplied
        // the dialog and pictures is closed last.
        if (p.preview) NADisposeNoteChannel(p.self, p.preview);
        TerminateKeyboard(&p.keyboard);
        VYCloseDialog(p.dialog);
    }
    if (file != kResFileNotOpened) CloseComponentResFile(file);
    UseResFile(savedFile);
    SetPort(savedPort);
    NASetKnob(p.self, channel, kVYPickerKnob, 0);
    // The last step before returning, since p stops existing with this frame; from here another
    // picker may open.
    gOpenPicker.store(nullptr);
    return answer;
}

}  // namespace

VYStatus PickInstrument(NoteAllocatorInstance* g, ModalFilterProcPtr filter, ConstStringPtr prompt,
                        ToneDescription* tone, UInt32 flags, RefConType refCon, NoteChannel channel) {
    // Without a head the channel row is hidden and the preview asks for any MIDI channel.
    return RunPicker(g, filter, prompt, tone, nullptr, flags, refCon, channel);
}

VYStatus PickEditInstrument(NoteAllocatorInstance* g, ModalFilterProcPtr filter, ConstStringPtr prompt,
                            RefConType refCon, NoteChannel channel, VYAtomContainer instrument,
                            UInt32 flags) {
    if (!instrument) return kErrParam;
    ToneDescription tone{};
    const VYAtom toneAtom = VYFindChildByIndex(instrument, 0, FourCC("tone"), 1, nullptr);
    int32_t size = 0;
    // A tone atom that is missing, unreadable or shorter than a tone description ends the call
    // before any dialog appears, with the container untouched.
    if (!toneAtom ||
        VYCopyAtomDataToPtr(instrument, toneAtom, true, kToneDescriptionSize, tone.bytes, &size) !=
            kErrNone ||
        size < static_cast<int32_t>(kToneDescriptionSize))
        return kVYPickerNoTone;
    uint8_t head[kNoteRequestInfoSize] = {};
    const VYAtom headAtom = VYFindChildByIndex(instrument, 0, FourCC("ntrq"), 1, nullptr);
    bool headRead = headAtom &&
                    VYCopyAtomDataToPtr(instrument, headAtom, true, sizeof head, head, &size) == kErrNone &&
                    size == static_cast<int32_t>(sizeof head);
    const int assignment = head[kNRIMidiChannel];
    // The stored head is kept only if it was read in full and names a channel, 129 to 144.
    // Anything else, a head set to any channel included, is replaced whole by these defaults, its
    // polyphony too.
    if (!headRead || assignment < kVYAnyMIDIChannel + 1 || assignment > kVYAnyMIDIChannel + 16) {
        std::memset(head, 0, sizeof head);
        head[kNRIMidiChannel] = kVYAnyMIDIChannel;
        StoreBE16(head + kNRIPolyphony, 2);
        StoreBE32(head + kNRITypicalPolyphony, 0x10000);
    }
    // Kept because RunPicker overwrites tone on OK, while the decision below needs the tone as it
    // was stored.
    const ToneDescription given = tone;
    bool changed = false;
    const VYStatus answer = RunPicker(g, filter, prompt, &tone, head, flags, refCon, channel, &changed);
    if (answer != kErrNone) return answer;
    // The container's own instrument, still named (no other instrument chosen): only its tone atom
    // changes; else a new tone and head replace everything.
    const int32_t number = ToneInstrumentNumber(given.bytes);
    // The container's own instrument is recognised by number -1, or by both numbers being 0,
    // together with a name. Any change the user made to the selection rules it out.
    const bool own = (number == -1 || (number == 0 && ToneGMNumber(given.bytes) == 0)) &&
                     given.bytes[kTDInstrumentName] > 0 && !changed;
    if (own) {
        ToneDescription updated = given;
        // Written as -1 even if it was stored as 0, so that next time the tone is recognised by
        // its number alone.
        SetToneInstrumentNumber(updated.bytes, -1);
        if (VYStatus err = VYSetAtomData(instrument, toneAtom, kToneDescriptionSize, updated.bytes))
            return err;
        // A MIDI channel chosen meanwhile is kept too.
        if (headAtom) return VYSetAtomData(instrument, headAtom, sizeof head, head);
        return VYInsertChild(instrument, 0, FourCC("ntrq"), 1, 0, sizeof head, head, nullptr);
    }
    // The first child is taken again in each round because the previous one is gone by then. The
    // count taken at the start bounds the loop. An error is answered at once, with the atoms
    // removed so far already gone.
    for (int16_t left = VYCountChildrenOfType(instrument, 0, 0); left > 0; --left) {
        VYAtom first = 0;
        if (VYNextChildAnyType(instrument, 0, 0, &first) != kErrNone || !first) break;
        if (VYStatus err = VYRemoveAtom(instrument, first)) return err;
    }
    if (VYStatus err =
            VYInsertChild(instrument, 0, FourCC("tone"), 1, 0, kToneDescriptionSize, tone.bytes, nullptr))
        return err;
    return VYInsertChild(instrument, 0, FourCC("ntrq"), 1, 0, sizeof head, head, nullptr);
}

}  // namespace music::picker
