// The grabber's settings: the whole configuration and single channels saved as nested user data
// ('chan' items of 'ctom', 'use ', 'plyf', 'posn' and 'ptom' lists) and restored from it. Settings
// come back from files applications keep, so every item is read at its own size (a shorter one
// counts as missing) and nested lists only through NewUserDataFromHandle, which checks them.
#include <cstring>

#include "SeqGrab/grabber/sg_internal.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

constexpr OSType kChanItem = FourCC("chan");
constexpr OSType kChannelAtomItem = FourCC("ctom");
constexpr OSType kPanelAtomItem = FourCC("ptom");
constexpr OSType kUsageItem = FourCC("use ");
constexpr OSType kPlayFlagsItem = FourCC("plyf");
constexpr OSType kPositionItem = FourCC("posn");
constexpr OSType kSheetItem = FourCC("shee");
constexpr Size kDescriptionSize = 16;
constexpr Size kPositionSize = 16;

// A handle freed at the end of its scope.
struct ScopedHandle {
    Handle h = nullptr;
    ~ScopedHandle() { DisposeHandle(h); }
};
struct ScopedUserData {
    UserData ud = nullptr;
    ~ScopedUserData() {
        if (ud) DisposeUserData(ud);
    }
};

// The first `size` bytes of item (type, index). An item shorter than that counts as missing.
VYStatus ReadItem(UserData ud, OSType type, SInt32 index, void* out, Size size) {
    ScopedHandle h{NewHandle(0)};
    if (!h.h) return kErrMemFull;
    if (VYStatus err = GetUserData(ud, h.h, type, index)) return err;
    if (GetHandleSize(h.h) < size) return kErrUserDataItemNotFound;
    std::memcpy(out, *h.h, static_cast<size_t>(size));
    return kErrNone;
}

VYStatus AddBytes(UserData ud, const void* data, Size size, OSType type) {
    ScopedHandle h;
    if (VYStatus err = PtrToHand(data, &h.h, size)) return err;
    return AddUserData(ud, h.h, type);
}

// The list flattened into a new handle and added as an item of `into`.
VYStatus AddList(UserData into, UserData list, OSType type) {
    ScopedHandle h{NewHandle(0)};
    if (!h.h) return kErrMemFull;
    if (VYStatus err = PutUserDataIntoHandle(list, h.h)) return err;
    return AddUserData(into, h.h, type);
}

// The nested list held by item (type, index); -2026 when the item is missing.
VYStatus ReadList(UserData ud, OSType type, SInt32 index, UserData* list) {
    *list = nullptr;
    ScopedHandle h{NewHandle(0)};
    if (!h.h) return kErrMemFull;
    if (VYStatus err = GetUserData(ud, h.h, type, index)) return err;
    return NewUserDataFromHandle(h.h, list);
}

VYStatus AddInt32(UserData ud, int32_t value, OSType type) {
    uint8_t b[4];
    StoreBE32(b, static_cast<uint32_t>(value));
    return AddBytes(ud, b, 4, type);
}

OSType ChannelSubType(SGChannel channel) {
    ComponentDescription d{};
    GetComponentInfo(GetComponentOfInstance(channel), &d, nullptr, nullptr, nullptr);
    return d.componentSubType;
}

// The atom of a component (the channel itself, or one of its panels): its description and the
// settings it gives, flattened into *atom.
VYStatus MakeAtom(SGGlobals* g, ComponentInstance component, SGChannel channel, int32_t flags, bool isPanel,
                  Handle* atom) {
    *atom = nullptr;
    StatusOf(SGPanelSetGrabber(component, g->self));
    // A component without the call (a channel with no settings pane of its own) can run.
    const VYStatus canRun = StatusOf(SGPanelCanRun(component, channel));
    if (canRun && canRun != kErrBadComponentSelector) return canRun;
    ScopedUserData list;
    if (VYStatus err = NewUserData(&list.ud)) return err;
    ComponentDescription d{};
    if (VYStatus err = GetComponentInfo(GetComponentOfInstance(component), &d, nullptr, nullptr, nullptr))
        return err;
    uint8_t description[kDescriptionSize];
    StoreBE32(description, d.componentType);
    StoreBE32(description + 4, d.componentSubType);
    StoreBE32(description + 8, d.componentManufacturer);
    StoreBE32(description + 12, d.componentFlags);
    if (VYStatus err =
            AddBytes(list.ud, description, kDescriptionSize, isPanel ? FourCC("pdsc") : FourCC("cdsc")))
        return err;
    ScopedUserData settings;
    const VYStatus got = StatusOf(SGPanelGetSettings(component, channel, &settings.ud, flags));
    // Any status but the bad-selector one is taken as success with whatever list came back.
    if (got != kErrBadComponentSelector && settings.ud)
        if (VYStatus err = AddList(list.ud, settings.ud, isPanel ? FourCC("pset") : FourCC("cset")))
            return err;
    ScopedHandle h{NewHandle(0)};
    if (!h.h) return kErrMemFull;
    if (VYStatus err = PutUserDataIntoHandle(list.ud, h.h)) return err;
    *atom = h.h;
    h.h = nullptr;
    return kErrNone;
}

// Restores an atom. A channel atom with *channel 0 makes the channel from the component found
// (returned in *channel, disposed again if a later step fails).
VYStatus SetPanelAtom(SGGlobals* g, UserData atom, SGChannel* channel, bool isPanel, int32_t flags) {
    uint8_t description[kDescriptionSize];
    if (VYStatus err =
            ReadItem(atom, isPanel ? FourCC("pdsc") : FourCC("cdsc"), 1, description, kDescriptionSize))
        return err;
    ComponentDescription looking{LoadBE32(description), LoadBE32(description + 4), LoadBE32(description + 8),
                                 0, 0};
    Component found = FindNextComponent(nullptr, &looking);
    if (!found && !isPanel) {
        looking.componentManufacturer = 0;
        found = FindNextComponent(nullptr, &looking);
    }
    if (!found) return kErrCantFindHandler;

    ComponentInstance panel = nullptr;
    bool made = false;
    if (isPanel) {
        if (OpenAComponent(found, &panel) != kErrNone || !panel) return kErrCantOpenHandler;
        StatusOf(SGPanelSetGrabber(panel, g->self));
    } else if (!*channel) {
        if (VYStatus err = SGNewChannelFromComponentCall(g, channel, found)) return err;
        made = true;
    }
    const ComponentInstance component = isPanel ? panel : *channel;

    VYStatus err = kErrNone;
    ScopedHandle h{NewHandle(0)};
    if (!h.h) err = kErrMemFull;
    const VYStatus present = err ? err : GetUserData(atom, h.h, isPanel ? FourCC("pset") : FourCC("cset"), 1);
    if (!err && present == kErrNone) {
        ScopedUserData settings;
        err = NewUserDataFromHandle(h.h, &settings.ud);
        if (!err && made) StatusOf(SGSetChannelSettingsStateChanging(*channel, 1));
        if (!err) err = StatusOf(SGPanelCanRun(component, *channel));
        if (err == kErrBadComponentSelector) err = kErrNone;
        if (!err) err = StatusOf(SGPanelSetSettings(component, *channel, settings.ud, flags));
    } else if (present != kErrUserDataItemNotFound) {
        err = present;
    }
    if (panel) CloseComponent(panel);
    if (err && made) {
        SGDisposeChannelCall(g, *channel);
        *channel = nullptr;
    }
    return err;
}

}  // namespace

VYStatus SGGetChannelSettingsCall(SGGlobals* g, SGChannel channel, UserData* settings, int32_t flags) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    if (!channel) return kErrParam;
    ScopedUserData list;
    if (VYStatus err = NewUserData(&list.ud)) return err;
    {
        ScopedHandle atom;
        if (VYStatus err = MakeAtom(g, channel, channel, 0, false, &atom.h)) return err;
        if (VYStatus err = AddUserData(list.ud, atom.h, kChannelAtomItem)) return err;
    }
    int32_t usage = 0, playFlags = 0;
    if (VYStatus err = StatusOf(SGGetChannelUsage(channel, &usage))) return err;
    if (VYStatus err = AddInt32(list.ud, usage, kUsageItem)) return err;
    // A channel without play flags (the text channel) saves none.
    const VYStatus flagsErr = StatusOf(SGGetChannelPlayFlags(channel, &playFlags));
    if (flagsErr && flagsErr != kErrBadComponentSelector) return flagsErr;
    if (!flagsErr)
        if (VYStatus err = AddInt32(list.ud, playFlags, kPlayFlagsItem)) return err;

    const OSType subType = ChannelSubType(channel);
    uint8_t position[kPositionSize];
    if (g->dialogPositions && ReadItem(g->dialogPositions, subType, 1, position, kPositionSize) == kErrNone)
        if (VYStatus err = AddBytes(list.ud, position, kPositionSize, kPositionItem)) return err;

    ComponentDescription looking{kSeqGrabPanelType, subType, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentInstance panel = nullptr;
        if (OpenAComponent(c, &panel) != kErrNone || !panel) continue;
        ScopedHandle atom;
        VYStatus added = kErrNone;
        if (MakeAtom(g, panel, channel, flags, true, &atom.h) == kErrNone)
            added = AddUserData(list.ud, atom.h, kPanelAtomItem);
        CloseComponent(panel);
        if (added) return added;
    }
    *settings = list.ud;
    list.ud = nullptr;
    return kErrNone;
}

VYStatus SGGetSettingsCall(SGGlobals* g, UserData* settings, int32_t flags) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    ScopedUserData list;
    if (VYStatus err = NewUserData(&list.ud)) return err;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        ScopedUserData channelList;
        if (VYStatus err = SGGetChannelSettingsCall(g, Entries(g)[i].channel, &channelList.ud, flags))
            return err;
        if (VYStatus err = AddList(list.ud, channelList.ud, kChanItem)) return err;
    }
    *settings = list.ud;
    list.ud = nullptr;
    return kErrNone;
}

VYStatus SGSetChannelSettingsCall(SGGlobals* g, SGChannel channel, UserData settings, int32_t flags) {
    if (!channel || !settings) return kErrParam;
    uint8_t sheet[kSGSheetRecordSize];
    if (ReadItem(settings, kSheetItem, 1, sheet, kSGSheetRecordSize) == kErrNone)
        std::memcpy(g->sheetRecord, sheet, kSGSheetRecordSize);
    {
        ScopedUserData atom;
        if (VYStatus err = ReadList(settings, kChannelAtomItem, 1, &atom.ud)) return err;
        SGChannel given = channel;
        if (VYStatus err = SetPanelAtom(g, atom.ud, &given, false, flags)) return err;
    }
    for (SInt32 i = 1;; ++i) {
        ScopedUserData atom;
        if (ReadList(settings, kPanelAtomItem, i, &atom.ud) == kErrUserDataItemNotFound) break;
        if (!atom.ud) continue;  // a malformed panel atom: skipped like a failing one
        SGChannel given = channel;
        SetPanelAtom(g, atom.ud, &given, true, flags);
    }
    uint8_t word[4];
    if (ReadItem(settings, kUsageItem, 1, word, 4) == kErrNone)
        if (VYStatus err = StatusOf(SGSetChannelUsage(channel, static_cast<int32_t>(LoadBE32(word)))))
            return err;
    if (ReadItem(settings, kPlayFlagsItem, 1, word, 4) == kErrNone)
        if (VYStatus err = StatusOf(SGSetChannelPlayFlags(channel, static_cast<int32_t>(LoadBE32(word)))))
            if (err != kErrBadComponentSelector) return err;
    if (!g->dialogPositions && NewUserData(&g->dialogPositions) != kErrNone) {
        g->dialogPositions = nullptr;
        return kErrNone;
    }
    uint8_t position[kPositionSize];
    if (ReadItem(settings, kPositionItem, 1, position, kPositionSize) == kErrNone) {
        const OSType subType = ChannelSubType(channel);
        if (VYStatus err = SetUserDataItem(g->dialogPositions, position, kPositionSize, subType, 1))
            return err;
    }
    return kErrNone;
}

VYStatus SGSetSettingsCall(SGGlobals* g, UserData settings, int32_t flags) {
    (void)flags;
    if (g->recording) return kErrSGWrongMode;
    if (!settings) return kErrParam;
    const Boolean preparedPreview = g->preparedForPreview, preparedRecord = g->preparedForRecord;
    const Boolean previewing = g->previewing;
    const uint8_t paused = g->paused;
    if (previewing) SGStopCall(g);
    while (g->channelCount > 0)
        SGDisposeChannelCall(g, Entries(g)[0].channel);

    for (SInt32 i = 1;; ++i) {
        ScopedUserData channelList;
        const VYStatus got = ReadList(settings, kChanItem, i, &channelList.ud);
        if (got == kErrUserDataItemNotFound) break;
        if (got) return got;
        ScopedUserData atom;
        if (VYStatus err = ReadList(channelList.ud, kChannelAtomItem, 1, &atom.ud)) return err;
        SGChannel made = nullptr;
        if (VYStatus err = SetPanelAtom(g, atom.ud, &made, false, 0)) return err;
        if (VYStatus err = SGSetChannelSettingsCall(g, made, channelList.ud, 0)) {
            SGDisposeChannelCall(g, made);
            return err;
        }
        StatusOf(SGSetChannelSettingsStateChanging(made, 2));
    }
    uint8_t sheet[kSGSheetRecordSize];
    if (ReadItem(settings, kSheetItem, 1, sheet, kSGSheetRecordSize) == kErrNone)
        std::memcpy(g->sheetRecord, sheet, kSGSheetRecordSize);
    if (!preparedPreview && !preparedRecord) return kErrNone;
    VYStatus first = SGPrepareCall(g, preparedPreview, preparedRecord);
    if (previewing) {
        const VYStatus err = SGStartPreviewCall(g);
        if (!first) first = err;
    }
    if (paused) {
        const VYStatus err = SGPauseCall(g, 1);
        if (!first) first = err;
    }
    return first;
}
