// The grabber's settings dialog: its fields in the grabber's record, the panel records, the dialog's
// working record and the layout routines shared by its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/seqgrab_types.h"

struct SGGlobals;

inline constexpr SInt16 kSGDialogID = -19199;
inline constexpr SInt16 kSGDialogStringsID = -19195;
inline constexpr SInt16 kSGSplitCursorID = -19097;
inline constexpr SInt16 kSGSplitDragCursorID = -19096;
inline constexpr SInt16 kSGFirstTabMenuID = -8100;
inline constexpr int32_t kSGDefaultMargin = 13;
inline constexpr int32_t kSGPreviewItemOffset = 14;

// Items of the frame.
inline constexpr SInt16 kSGItemOK = 1;
inline constexpr SInt16 kSGItemCancel = 2;
inline constexpr SInt16 kSGItemLabel = 3;
inline constexpr SInt16 kSGItemTabs = 4;
inline constexpr SInt16 kSGItemSummary = 5;
inline constexpr SInt16 kSGItemStrip = 6;

// Component flags a panel's description carries.
inline constexpr uint32_t kSGPanelFlagLeaveOut = 1;   // left out when the dialog flags have bit 1
inline constexpr uint32_t kSGPanelFlagNoResFile = 2;  // its resource file is never opened
inline constexpr uint32_t kSGPanelFlagAskCanRun = 4;  // asked SGPanelCanRun before it is offered

// The stored window position ('posn'): 16 bytes, big-endian.
inline constexpr Size kSGDialogPositionSize = 16;
struct SGDialogPosition {
    Rect bounds{};  // the port bounds, global
    int32_t ratio = 0;  // the panel area's share of both widths, in thousandths
    int32_t panelCount = 0;
};
void SGStoreDialogPosition(const SGDialogPosition& p, uint8_t out[kSGDialogPositionSize]);
SGDialogPosition SGLoadDialogPosition(const uint8_t in[kSGDialogPositionSize]);
// A stored position as outside input: a ratio outside 0..1000 is 0; false when its rectangle is empty
// or its size does not fit the 16-bit plane (the window is then centred).
bool SGSanitiseDialogPosition(SGDialogPosition* p);

// One record per component the dialog has met.
struct SGPanelRef {
    Component component = nullptr;
    OSType identifier = 0;
    OSType groupCode = 0;
    std::string groupTitle;
    uint32_t flags = 0;
    SInt16 resFile = -1;
    SInt16 width = 0, height = 0;
    UserData saved = nullptr;
};

// The tab control's data of each tab (its part is the tab's number): 'tabi' (16-bit version 1, 16-bit
// icon 0, the title as a length-prefixed string) and 'enab' (1 byte).
inline constexpr OSType kSGTabInfoTag = FourCC("tabi");
inline constexpr OSType kSGTabEnabledTag = FourCC("enab");
inline constexpr Size kSGTabInfoSize = 4 + 256;

// A tab or a sub-tab of the tab model.
struct SGSubTab {
    std::string title;
    OSType ref = 0;
    int32_t index = -1;  // 'indx': the panel's place in the panel list
    bool enabled = true;
};
struct SGTab {
    std::string title;
    OSType ref = 0;
    int32_t index = -1;
    bool enabled = true;
    SInt16 subMenuID = 0;  // 0: no sub-tabs
    std::vector<SGSubTab> subs;
    OSType valu = 0;  // the chosen sub-tab's identifier (0: the first)
};
struct SGTabMenus {
    SInt16 firstMenuID = kSGFirstTabMenuID;
    SInt16 nextMenuID = kSGFirstTabMenuID + 1;
    VYMenuHandle tabMenu = nullptr;
    std::vector<VYMenuHandle> subMenus;
    VYControlHandle control = nullptr;
    DialogRef dialog = nullptr;
    Rect strip{};
    int32_t indexCounter = 0;
    std::vector<SGTab> tabs;
};

struct SGSettingsDialogRec {
    VYStatus result = 0;
    DialogRef dialog = nullptr;
    SGChannel channel = nullptr;
    Handle channelItems = nullptr;
    std::string title;
    bool ownsPanelList = false;
    int32_t currentIndex = 0;
    CGrafPtr savedWorld = nullptr;
    GDHandle savedDevice = nullptr;
    bool savedPreparePreview = false, savedPrepareRecord = false;
    uint8_t savedPaused = 0;
    bool savedPreviewing = false;
    bool done = false, cancelled = false;
    UserData savedChannelSettings = nullptr;
    SGDialogPosition position;
    SInt16 savedResFile = 0;
    SInt16 grabberResFile = -1;
    SInt16 hostResFile = -1;
    CGrafPtr callerPort = nullptr;
};

struct SGDialogFields {
    DialogRef dialog = nullptr;
    Rect minPortBounds{};
    Rect previewArea{}, previewBase{};
    Rect panelArea{}, panelMinimum{}, panelBase{};
    Handle summary = nullptr;
    int32_t previewItemOffset = kSGPreviewItemOffset;
    SInt16 channelItemOffset = 0, panelItemOffset = 0;
    ComponentInstance currentPanel = nullptr;
    SGChannel channel = nullptr;
    VYMenuHandle panelMenu = nullptr;
    SGModalFilterProcPtr filter = nullptr;
    RefConType filterRefCon = 0;
    std::vector<Component> panelList;
    Component* callerPanelList = nullptr;
    SGTabMenus* tabs = nullptr;
    SGSettingsDialogRec* rec = nullptr;
    bool channelInstalled = false;
    bool menuStale = false;
    int32_t margin = kSGDefaultMargin;
    Point tabOrigin{};
    SInt16 bottomMargin = 0, rightMargin = 0;
    int32_t lastCursor = 0;
    Point lastMouse{};
    SInt32 seed = 0;
    bool recordsBuilt = false;
    std::vector<SGPanelRef> records;
    SInt16 stepDirection = 0;
};

// The dialog's fields of a grabber, made on first use (null without memory); freed by SGFreeDialogFields.
SGDialogFields* SGDialog(SGGlobals* g);
void SGFreeDialogFields(SGGlobals* g);

// Record look-up: the record of a component or instance, added when missing; null when it cannot be.
SGPanelRef* SGFindPanelRef(SGDialogFields* d, Component value);

// ---- Item lists ----

// The places of an item list's rectangles; false when the bytes do not hold a list.
bool SGItemListRects(Handle list, std::vector<size_t>* rectOffsets);
Rect SGItemRect(Handle list, size_t offset);
void SGSetItemRect(Handle list, size_t offset, const Rect& r);
// The union of the items' rectangles, each moved by (dh, dv) first; items at 8000 or more on the left
// are left out of the union and moved 8000 to the left instead (with `move` the list is changed).
Rect SGItemListBounds(Handle list, SInt16 dh, SInt16 dv, bool move);
// The panel's item list for a size (width -1: normal), interpolated between its two layouts.
VYStatus SGReadAndScaleDITL(ComponentInstance panel, Handle* list, SInt16 width, SInt16 height, SInt16 baseWidth,
                            SInt16 baseHeight, Rect* outBounds);
// The integer part of a 16.16 product, rounded down.
inline int32_t SGFixedPart(int32_t value, int32_t fixedScale) {
    return static_cast<int32_t>((static_cast<int64_t>(value) * fixedScale) >> 16);
}
inline int32_t SGFixedRatio(int32_t num, int32_t den) {
    return den == 0 ? 0 : static_cast<int32_t>((static_cast<int64_t>(num) << 16) / den);
}

// ---- Layout (sg_dialog_layout.cpp) ----

VYStatus SGLayOutDialog(SGGlobals* g);
void SGAdjustWindowSize(SGGlobals* g, SInt16 width, SInt16 height, bool initial, int32_t ratio);
VYStatus SGInstallOrAdjustCurrentPanel(SGGlobals* g, bool install);
VYStatus SGAdjustCurrentPreview(SGGlobals* g);
void SGSetItemBox(SGDialogFields* d, DialogRef dialog, SInt16 item, const Rect& r);
void SGGetSplitBox(SGDialogFields* d, Rect* box);
void SGChangeCursor(SGDialogFields* d, int32_t id, Point mouse);
void SGComputeSubTabLocation(SGDialogFields* d);
SInt16 SGInsertStringIntoMenuSorted(VYMenuHandle menu, const std::string& text);
void SGSetSubTabCommand(SGTabMenus* t, OSType identifier);
// The panel index the tab control's choice names (or the Command-arrow step from the current one).
int32_t SGPanelIndexFromTabs(SGGlobals* g);
void SGEnablePanelTab(SGTabMenus* t, int32_t panelIndex, bool enabled);
void SGDisposeTabMenus(SGDialogFields* d);
void SGDrawDialogUpdate(SGGlobals* g);
// The sub-tab strip: drawn (also as item 6's user item), and followed while the button is down over it.
void SGDrawSecondaryTab(SGDialogFields* d);
void SGFillSecondaryRect(const Rect& r, bool selected);
void SGInstallSubTabDrawing(SGDialogFields* d);
void SGTrackSubTabs(SGDialogFields* d);
void SGDragSplit(SGGlobals* g, Point where);
// The panel area's width and the preview area's width.
inline SInt16 SGWidth(const Rect& r) {
    return static_cast<SInt16>(r.right - r.left);
}
inline SInt16 SGHeight(const Rect& r) {
    return static_cast<SInt16>(r.bottom - r.top);
}

// ---- The dialog (sg_settings_dialog.cpp) ----

VYStatus SGSettingsDialogCall(SGGlobals* g, SGChannel channel, int16_t panelCount, Component* panelList,
                              int32_t flags, SGModalFilterProcPtr filter, RefConType filterRefCon);
VYStatus SGChangedSourceCall(SGGlobals* g, SGChannel channel);
VYStatus SGSetSettingsSummaryCall(SGGlobals* g, Handle summary);
VYStatus SGHandleUpdateEventCall(SGGlobals* g, const EventRecord* event, Boolean* handled);
