// The sound compression panel ('sgpn'/'soun'/'scmp'): how a sound channel's sound is stored, as it
// comes or through one of the compressors both the device and the system offer, and the chosen
// compressor's own options dialog.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "SeqGrab/common/sg_panel_resources.h"
#include "SeqGrab/panels/sound/sg_sound_panels.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/sound/sound_input.h"

namespace {

constexpr SInt16 kItemsID = -19194;
constexpr SInt16 kMenuID = -19196;
constexpr SInt16 kStringsID = -19195;
// Item numbers count from 1 in the order the item lists below add their entries. They are relative
// to the panel, so SCPItem takes itemOffset off before comparing.
constexpr int16_t kItemType = 2, kItemOptions = 3;
// HiliteControl draws a control inactive for part code 255 and active for 0.
constexpr SInt16 kInactive = 255;
constexpr OSType kNone = FourCC("NONE");
constexpr UInt32 kHiddenComponentFlag = 0x00800000;

struct HiddenCompressor {
    OSType subType;
    Component component;
    UInt32 flags;
};

// State of one open panel, made by SCPOpen and deleted by SCPClose. types runs parallel to the
// popup menu, so menu item n stands for types[n - 1], and an item added to one must be added to
// the other.
struct CompressionPanelRecord {
    std::vector<OSType> types;  // the type of each menu item
    ComponentInstance self = nullptr;
    SGChannel channel = nullptr;
    bool newSoundManager = false;
    std::vector<HiddenCompressor> hidden;
};

// The order of the entries fixes the item numbers: label 1, popup 2, button 3. The leading 3 is
// the number of entries that follow.
constexpr auto kItems = [] {
    DialogResourceBytes<128> b;
    b.I16(3);
    b.Item(kDialogItemStaticText, 0, 0, 16, 90, 0, 0, 0, 0, "Compressor:");
    b.Item(kDialogItemPopUp, 0, 96, 20, 260, 1, 1, 1, kMenuID, "");
    b.Item(kDialogItemButton, 30, 180, 50, 260, 0, 0, 1, 0, "Options...");
    return b;
}();
// Same entries in the same order as kItems, only wider, because the code uses one set of item
// numbers for both lists.
constexpr auto kLargeItems = [] {
    DialogResourceBytes<128> b;
    b.I16(3);
    b.Item(kDialogItemStaticText, 0, 0, 16, 110, 0, 0, 0, 0, "Compressor:");
    b.Item(kDialogItemPopUp, 0, 116, 20, 360, 1, 1, 1, kMenuID, "");
    b.Item(kDialogItemButton, 30, 280, 50, 360, 0, 0, 1, 0, "Options...");
    return b;
}();
// These two fixed items pair with the {kNone, 0} that SCPInstall puts into types. A change here
// needs the same change there, or every later item would stand for the wrong type.
constexpr auto kMenu = MenuBytes(kMenuID, {"None", "(-"});
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("DITL"), kItemsID, kItems.bytes.data(), kItems.size},
    {FourCC("dito"), kItemsID, kLargeItems.bytes.data(), kLargeItems.size},
    {FourCC("MENU"), kMenuID, kMenu.bytes.data(), kMenu.size},
};
// AddCompressionType asks for these by a place counted from 1, so 3 is "Voice 3:1" and 4 is "Voice
// 6:1".
constexpr const char* kStrings[] = {"None", "Other", "Voice 3:1", "Voice 6:1"};
constexpr ComponentStringListSpec kStringLists[] = {{kStringsID, kStrings}};

VYControlHandle Control(DialogRef dialog, int16_t itemOffset, int16_t item) {
    return SGPanelControl(dialog, itemOffset, item);
}

// The zero manufacturer, flags and mask match anything, so the first component with this type and
// subtype is returned, or null when there is none.
Component FirstOf(OSType type, OSType subType) {
    const ComponentDescription looking{type, subType, 0, 0, 0};
    return FindNextComponent(nullptr, &looking);
}

// Adds a type to types and, when there is a menu, an item for it at the end. Uncompressed types
// fold into kNone, which SCPInstall has already listed, so they add nothing. A type is also
// dropped when it is listed already, has no decompressor to play it back, or is in the hidden
// list.
void AddCompressionType(CompressionPanelRecord* r, VYMenuHandle menu, OSType type) {
    if (type == 0 || type == FourCC("raw ") || type == FourCC("twos")) type = kNone;
    if (std::find(r->types.begin(), r->types.end(), type) != r->types.end()) return;
    // The two voice types are let through without a decompressor component being found for them.
    if (type != kNone && type != FourCC("ORV3") && type != FourCC("ORV6") &&
        !FirstOf(kSoundDecompressorComponentType, type))
        return;
    for (const HiddenCompressor& h : r->hidden)
        if (h.subType == type) return;
    // From here on the type is certain to be listed, so the menu item must follow in the same call
    // to keep the two in step.
    r->types.push_back(type);
    if (!menu) return;
    std::string name = SGPanelComponentName(kSoundCompressorComponentType, type);
    if (name.empty() && type == FourCC("ORV3")) name = SGPanelIndText(r->self, kStringsID, 3);
    if (name.empty() && type == FourCC("ORV6")) name = SGPanelIndText(r->self, kStringsID, 4);
    // With no name from a component or a string, the label is the type's own four characters, high
    // byte first: 'ima4' gives "ima4".
    if (name.empty())
        for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>(type >> shift & 0xFF);
    static constexpr uint8_t kPlaceholder[] = {1, '1'};
    // Inserting after the last item appends. The item goes in with a one-character placeholder,
    // and the second CountMenuItems then gives the number of the new item, whose real name is set
    // there.
    VYInsertMenuItemText(menu, kPlaceholder, CountMenuItems(menu), 0, 0);
    Str255 text{};
    SGSetPascal(text, name);
    SetMenuItemText(menu, CountMenuItems(menu), text);
}

// Compressors whose 'snfo' flags word says they are not for capture: variable bit rate ((w & 3) == 2)
// or a rate change (w & 8).
void BuildHiddenList(CompressionPanelRecord* r) {
    r->hidden.clear();
    // With the flag in the mask but not in the flags, only components that have it clear match.
    const ComponentDescription looking{kSoundCompressorComponentType, 0, 0, 0, kHiddenComponentFlag};
    Handle container = nullptr;
    if (GetComponentPublicResourceList(FourCC("snfo"), 1, 0, &looking, nullptr, nullptr, &container) != kErrNone)
        return;
    OwnedAtomContainer owned(container);
    const int16_t count = VYCountChildrenOfType(container, kParentAtomIsContainer, FourCC("comp"));
    for (int16_t i = 1; i <= count; ++i) {
        VYAtomID id = 0;
        // The atom's ID is kept because it is the component reference itself, turned back into a
        // Component below.
        const VYAtom comp = VYFindChildByIndex(container, kParentAtomIsContainer, FourCC("comp"), i, &id);
        if (!comp) continue;
        const VYAtom info = VYFindChildByID(container, comp, FourCC("snfo"), 1, nullptr);
        // Under 8 bytes an 'snfo' says nothing of the flags.
        int32_t size = 0;
        Ptr data = nullptr;
        if (!info || VYGetAtomDataPtr(container, info, &size, &data) != kErrNone || size < 8 || !data) continue;
        // The flags are the second big-endian word, at bytes 4 to 7, which is why 8 bytes are
        // required above.
        const UInt32 w = LoadBE32(data + 4);
        // For example, w = 2 and w = 8 are both hidden, while w = 1 and w = 3 are not, since only
        // the exact value 2 in the low two bits counts.
        if ((w & 3) != 2 && !(w & 8)) continue;
        const auto component = reinterpret_cast<Component>(static_cast<uintptr_t>(static_cast<uint32_t>(id)));
        ComponentDescription d{};
        // The subtype is what AddCompressionType compares, so a reference that no longer yields a
        // description is left out.
        if (GetComponentInfo(component, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
        r->hidden.push_back({d.componentSubType, component, w});
    }
}

// Gives the channel's type in the menu's terms: 'raw ' becomes kNone, so that uncompressed sound
// finds the "None" item.
OSType ChannelType(SGChannel channel) {
    int16_t size = 0, channels = 0;
    OSType type = 0;
    SGGetSoundInputParameters(channel, &size, &channels, &type);
    return type == FourCC("raw ") ? kNone : type;
}

// Brings the popup and the Options button in line with what the channel reports, not with what was
// last clicked. SCPInstall calls it once and SCPItem after each choice of type.
void UpdateControls(CompressionPanelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset) {
    const OSType type = ChannelType(channel);
    if (VYControlHandle popup = Control(dialog, itemOffset, kItemType)) {
        const auto at = std::find(r->types.begin(), r->types.end(), type);
        // Menu items count from 1, so a type at index 2 is item 3. A type that isn't listed leaves
        // the popup as it is.
        const auto value = static_cast<SInt16>(at - r->types.begin() + 1);
        if (at != r->types.end() && GetControlValue(popup) != value) SetControlValue(popup, value);
    }
    bool options = false;
    if (r->newSoundManager) {
        if (Component c = FirstOf(kSoundCompressorComponentType, type)) {
            ComponentInstance ci = nullptr;
            // Whether there is an options dialog can only be asked of an open compressor, so one
            // is opened for the question and closed again. A failure at any step leaves the button
            // inactive.
            if (OpenAComponent(c, &ci) == kErrNone) {
                SInt16 has = 0;
                options = SoundComponentGetInfo(ci, nullptr, kSoundInfoOptionsDialog, &has) == kErrNone && has != 0;
                CloseComponent(ci);
            }
        }
    }
    if (VYControlHandle button = Control(dialog, itemOffset, kItemOptions)) HiliteControl(button, options ? 0 : kInactive);
}

// The record parameter goes unused because the storage is only set here. The instance gets its
// storage last, once the record is complete.
VYStatus SCPOpen(CompressionPanelRecord*, ComponentInstance self) {
    auto* r = new (std::nothrow) CompressionPanelRecord{};
    if (!r) return kErrMemFull;
    r->self = self;
    SInt32 answer = 0;
    // A failing Gestalt counts as no, which leaves out the system's compressors and the options
    // dialog.
    r->newSoundManager = Gestalt(FourCC("snd "), &answer) == kErrNone && (answer & 4) != 0;
    SetComponentInstanceStorage(self, r);
    return kErrNone;
}

VYStatus SCPClose(CompressionPanelRecord* r, ComponentInstance self) {
    delete r;
    SetComponentInstanceStorage(self, nullptr);
    return kErrNone;
}

VYStatus SCPVersion(CompressionPanelRecord*) { return static_cast<VYStatus>(kSGCompressionPanelVersion); }

VYStatus SCPGetDitl(CompressionPanelRecord* r, Handle* ditl) {
    if (!ditl) return kErrParam;
    return SGPanelDetachedResource(r->self, kSGItemListType, kItemsID, ditl);
}

VYStatus SCPGetDITLForSize(CompressionPanelRecord* r, Handle* ditl, Point* size) {
    return SGPanelItemListForSize(r->self, kItemsID, size, ditl);
}

// Refuses with an error and leaves the string untouched.
VYStatus SCPGetTitle(CompressionPanelRecord*, StringPtr) { return kErrParam; }
VYStatus SCPCanRun(CompressionPanelRecord*, SGChannel) { return kErrNone; }

// Builds types and the popup menu together, the device's own types first and then the system's
// compressors, and last shows the channel's present type. types starts over on each install, so
// nothing of an earlier channel stays in it.
VYStatus SCPInstall(CompressionPanelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset) {
    const SInt32 device = SGGetSoundInputDriver(channel);
    r->types = {kNone, 0};
    r->channel = channel;
    VYControlHandle popup = Control(dialog, itemOffset, kItemType);
    VYMenuHandle menu = nullptr;
    if (popup && (menu = SGPanelGetMenu(r->self, kMenuID)) != nullptr) {
        // A position of -1 puts the menu among the submenus and popups, not in the menu bar.
        InsertMenu(menu, -1);
        SetControlPopupMenuHandle(popup, menu);
        SetControlPopupMenuID(popup, kMenuID);
        // Item 2 is the divider; its entry in types is 0.
        DisableMenuItem(menu, 2);
        // The device's own types, read within the handle that holds them.
        VYSICompressionList list{0, nullptr};
        if (device && SPBGetDeviceInfo(device, kVYSICompressionAvailable, &list) == kErrNone && list.types) {
            const size_t held = static_cast<size_t>(GetHandleSize(list.types)) / 4;
            // The count is held to what the handle really contains: a count of 5 with a 12-byte
            // handle reads 3 types, and a negative count reads none.
            const size_t n = std::min(held, static_cast<size_t>(std::max<SInt16>(list.count, 0)));
            for (size_t i = 0; i < n; ++i) {
                OSType t;
                // The handle is dereferenced anew on each pass, so no pointer into it is kept
                // across AddCompressionType.
                std::memcpy(&t, *list.types + i * 4, 4);
                AddCompressionType(r, menu, t);
            }
        }
        DisposeHandle(list.types);
    }
    if (r->newSoundManager) {
        // The list must be ready before the loop below, because AddCompressionType checks each
        // compressor against it.
        BuildHiddenList(r);
        const ComponentDescription looking{kSoundCompressorComponentType, 0, 0, 0, kHiddenComponentFlag};
        for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
            ComponentDescription d{};
            GetComponentInfo(c, &d, nullptr, nullptr, nullptr);
            // These two are left out here. 'sowt', unlike 'twos', isn't folded into kNone by
            // AddCompressionType and could otherwise get an item of its own.
            if (d.componentSubType != FourCC("twos") && d.componentSubType != FourCC("sowt"))
                AddCompressionType(r, menu, d.componentSubType);
        }
    }
    // The maximum has to be raised before UpdateControls, since a control holds its value within
    // its range.
    if (popup && menu) SetControlMaximum(popup, CountMenuItems(menu));
    UpdateControls(r, channel, dialog, itemOffset);
    return kErrNone;
}

VYStatus SCPEvent(CompressionPanelRecord*, SGChannel, DialogRef, int16_t, EventRecord*, int16_t*, Boolean* handled) {
    if (handled) *handled = false;
    return kErrNone;
}

// Acts on a click in one of the panel's items. A new type goes straight to the channel; the
// options button runs the compressor's dialog and hands the result to the channel.
VYStatus SCPItem(CompressionPanelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset, int16_t item) {
    const int16_t relative = static_cast<int16_t>(item - itemOffset);
    if (relative == kItemType) {
        // Read before the change, so that a refused type can be replaced by the one the channel
        // had.
        const OSType previous = ChannelType(channel);
        const SInt16 value = GetControlValue(Control(dialog, itemOffset, kItemType));
        // Guards the index into types: value 3 reads types[2], and 0 or a value past the end
        // changes nothing.
        if (value >= 1 && static_cast<size_t>(value) <= r->types.size()) {
            const OSType type = r->types[static_cast<size_t>(value) - 1];
            if (StatusOf(SGSetSoundInputParameters(channel, 0, 0, type)) != kErrNone)
                SGSetSoundInputParameters(channel, 0, 0, previous);
        }
        // Runs after a refusal too, so the popup goes back to the type the channel really has.
        UpdateControls(r, channel, dialog, itemOffset);
    } else if (relative == kItemOptions) {
        const Component c = FirstOf(kSoundCompressorComponentType, ChannelType(channel));
        ComponentInstance ci = nullptr;
        if (!c || OpenAComponent(c, &ci) != kErrNone) return kErrNone;
        Handle settings = nullptr;
        // The compressor was opened fresh and knows nothing of the channel, so settings, rate and
        // channel count are all given to it before its dialog opens.
        if (SGChannelGetCodecSettings(channel, &settings) == kErrNone && settings)
            SoundComponentSetInfo(ci, nullptr, kSoundInfoCompressionParams, settings);
        DisposeHandle(settings);
        UnsignedFixed rate = static_cast<UnsignedFixed>(SGGetSoundInputRate(channel));
        SoundComponentSetInfo(ci, nullptr, kSoundInfoSampleRate, &rate);
        int16_t size = 0, channels = 0;
        OSType type = 0;
        SGGetSoundInputParameters(channel, &size, &channels, &type);
        SInt16 count = channels;
        SoundComponentSetInfo(ci, nullptr, kSoundInfoChannelCount, &count);
        // Setting this selector runs the dialog. On an error the channel keeps its present
        // settings.
        if (SoundComponentSetInfo(ci, nullptr, kSoundInfoOptionsDialog, nullptr) == kErrNone) {
            Handle chosen = nullptr;
            if (SoundComponentGetInfo(ci, nullptr, kSoundInfoCompressionParams, &chosen) == kErrNone && chosen)
                SGChannelSetCodecSettings(channel, chosen);
            DisposeHandle(chosen);
        }
        CloseComponent(ci);
    }
    return kErrNone;
}

VYStatus SCPRemove(CompressionPanelRecord* r, SGChannel, DialogRef dialog, int16_t itemOffset) {
    SGPanelDropPopupMenu(Control(dialog, itemOffset, kItemType));
    // With types empty, SCPItem finds no value in range.
    r->types.clear();
    return kErrNone;
}

// Packs the type and, if the channel has any, the compressor's settings into new user data. The
// caller owns it on success; on failure it is disposed of here and *settings stays null.
VYStatus SCPGetSettings(CompressionPanelRecord*, SGChannel channel, UserData* settings, int32_t) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    UserData ud = nullptr;
    if (VYStatus err = NewUserData(&ud)) return err;
    int16_t size = 0, channels = 0;
    OSType type = 0;
    VYStatus err = StatusOf(SGGetSoundInputParameters(channel, &size, &channels, &type));
    uint8_t b[4];
    // Stored big-endian, as SCPSetSettings reads it back. The type is saved as the channel gives
    // it, so 'raw ' isn't turned into kNone here.
    StoreBE32(b, type);
    if (!err) err = SetUserDataItem(ud, b, 4, FourCC("scmp"), 1);
    Handle codec = nullptr;
    if (!err && SGChannelGetCodecSettings(channel, &codec) == kErrNone && codec) {
        err = SetUserDataItem(ud, *codec, GetHandleSize(codec), FourCC("cdec"), 1);
        DisposeHandle(codec);
    }
    if (err) {
        DisposeUserData(ud);
        return err;
    }
    *settings = ud;
    return kErrNone;
}

// Settings without 'scmp' keep the channel's type (nothing is set).
VYStatus SCPSetSettings(CompressionPanelRecord*, SGChannel channel, UserData settings, int32_t) {
    if (!settings) return kErrParam;
    Handle h = NewHandle(0);
    if (!h) return kErrMemFull;
    VYStatus err = GetUserData(settings, h, FourCC("scmp"), 1);
    // The return comes before 'cdec' is looked at, so compressor settings without a type are
    // ignored as well.
    if (err == kErrUserDataItemNotFound) {
        DisposeHandle(h);
        return kErrNone;
    }
    // LoadBE32 reads four bytes, so any other size is refused before the handle is read.
    if (!err && GetHandleSize(h) != 4) err = kErrParam;
    if (!err) err = StatusOf(SGSetSoundInputParameters(channel, 0, 0, LoadBE32(*h)));
    // Compressor settings go in only after the type was accepted. They are optional: neither their
    // absence nor the result of setting them changes what is returned.
    if (!err && GetUserData(settings, h, FourCC("cdec"), 1) == kErrNone) SGChannelSetCodecSettings(channel, h);
    DisposeHandle(h);
    return err;
}

// clang-format off
constexpr SelectorEntry kSCPSelectors[] = {
    ROW(ComponentVersion, SCPVersion),
    CANDO,
    ROW(ComponentClose, SCPClose),
    ROW(ComponentOpen, SCPOpen),
    ROW(SGPanelGetDitl, SCPGetDitl),
    ROW(SGPanelGetTitle, SCPGetTitle),
    ROW(SGPanelCanRun, SCPCanRun),
    ROW(SGPanelInstall, SCPInstall),
    ROW(SGPanelEvent, SCPEvent),
    ROW(SGPanelItem, SCPItem),
    ROW(SGPanelRemove, SCPRemove),
    ROW(SGPanelGetSettings, SCPGetSettings),
    ROW(SGPanelSetSettings, SCPSetSettings),
    ROW(SGPanelGetDITLForSize, SCPGetDITLForSize),
};
// clang-format on
constexpr SelectorRange kSCPRanges[] = {{0, kSelectorRefuse}, {0, kSelectorRefuse}, {0, kSelectorRefuse},
                                        {0, kSelectorRefuse}, {0x0E, kSelectorRefuse}};
constexpr SelectorTable kSCPTable{kSCPSelectors, 4, kSCPRanges, 128};

}  // namespace

// Looks the request up in kSCPTable and calls the matching function above with the storage that
// SCPOpen set.
VYStatus SCPComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSCPTable>(params, storage);
}

constinit const ComponentRegistration kSGCompressionPanelRegistration{
    .description = {kSeqGrabPanelType, FourCC("soun"), FourCC("scmp"), 0, 0},
    .entry = SCPComponentDispatch,
    .name = "Compression",
    .info = "How a sound channel's sound is stored",
    .version = kSGCompressionPanelVersion,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "SeqGrab/panels/sound",
};
