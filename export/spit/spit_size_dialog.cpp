// The exporter's size settings dialog (dialog -19170, item 5 of the settings dialog): the output
// dimensions (the source's, the codec's own, a standard size or a custom one), the scaling mode that
// keeps the picture's aspect ratio, and deinterlacing, read from and written to the video
// configuration's 'scdv' properties and taken over by the exporter at once on OK.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "export/spit/spit_dialog.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

namespace spit {

// Runs the modal size dialog: ReadValues loads the configuration's properties into a SizeValues,
// these are turned into a row of this table and set on the controls, and on OK the chosen row is
// turned back into properties. HandleDimensionsPopupMenu is the centre. It runs once before the
// window shows and again after a choice of size, and decides which fields, labels and scaling
// entries are available. Rows are numbered from 1, like the pop-up's entries. Cancel leaves before
// any of the dialog's choices is written.
const SInt32 gApertureDimension[kApertureRowCount][12] = {
    {0, 0},
    {-1, -1},
    {-1, -1},
    {160, 120},
    {176, 144},
    {320, 240},
    {352, 288},
    {640, 480},
    {768, 576},
    {1280, 720},
    {1920, 1080},
    {-1, -1},
    {720, 480, 10, 11, 704, 1, 480, 1, 0, 1, 0, 1},
    {720, 480, 40, 33, 704, 1, 480, 1, 0, 1, 0, 1},
    {720, 486, 10, 11, 704, 1, 480, 1, 0, 1, 0, 1},
    {720, 486, 40, 33, 704, 1, 480, 1, 0, 1, 0, 1},
    {720, 576, 59, 54, 41472, 59, 576, 1, 0, 1, 0, 1},
    {720, 576, 118, 81, 41472, 59, 576, 1, 0, 1, 0, 1},
    {1280, 720, 1, 1, 1248, 1, 702, 1, 0, 1, 0, 1},
    {1440, 1080, 4, 3, 1416, 1, 1062, 1, 0, 1, 0, 1},
    {1920, 1080, 1, 1, 1888, 1, 1062, 1, 0, 1, 0, 1},
    {-1, -1},
    {-1, -1},
};

// Indexed by pop-up entry minus 1, so the order must stay that of the scaling menu: entry 1 is
// 'lett' (kLetterboxEntry) and entry 3 is 'fit ' (kFitEntry).
const OSType gScalingMode[kScalingModeCount] = {FourCC("lett"), FourCC("trim"), FourCC("fit ")};

// Rows 2 and 23 also hold -1 but are not separators, so a negative width alone does not mark one.
bool IsApertureSeparatorRow(SInt16 row) {
    return row == 3 || row == 12 || row == 22;
}

namespace {

constexpr OSType kVideoClass = FourCC("scdv");
constexpr SInt16 kDialogWindowKind = 23;
// These rows carry a pixel aspect and a clean aperture of their own, and scaling to 'fit ' is not
// offered for them.
constexpr SInt16 kFirstFormatRow = 13, kLastFormatRow = 21;
constexpr SInt16 kFitEntry = 3, kLetterboxEntry = 1;
constexpr UInt16 kCommandKey = 0x0100;
// A bound on the rounds of one run (a responder that never ends it).
constexpr int kMostRounds = 100000;

// What the dialog reads of the configuration.
struct SizeValues {
    SInt32 sourceWidth, sourceHeight, width, height;
    UInt32 pixelAspect[2];
    // Four fractions as numerator and denominator: width, height, horizontal and vertical offset.
    // The pair 41472, 59 is a width of about 702.9 pixels.
    SInt32 cleanAperture[8];
    Boolean hasEnforced, useEnforced;
    OSType scalingMode;
    Boolean deinterlace;
    // Filled only when hasEnforced is true; otherwise these keep the zeros the caller starts with.
    SInt32 enforcedWidth, enforcedHeight;
    UInt32 enforcedPixelAspect[2];
    SInt32 enforcedCleanAperture[8];
};

VYStatus Get(ComponentInstance c, OSType id, ByteCount size, void* value) {
    return VYGetComponentProperty(c, kVideoClass, id, size, value, nullptr);
}

VYStatus Set(ComponentInstance c, OSType id, ByteCount size, const void* value) {
    return VYSetComponentProperty(c, kVideoClass, id, size, value);
}

// Stops at the first property that cannot be read, apart from 'henf'. When the codec has
// dimensions of its own, 'uenf' is switched on around the four reads of them, so the configuration
// is briefly changed even if the user later cancels.
VYStatus ReadValues(ComponentInstance c, SizeValues* v) {
    const struct {
        OSType id;
        ByteCount size;
        void* field;
    } reads[] = {
        {FourCC("swdt"), 4, &v->sourceWidth},   {FourCC("shgt"), 4, &v->sourceHeight},
        {FourCC("iwdt"), 4, &v->width},         {FourCC("ihgt"), 4, &v->height},
        {FourCC("pasp"), 8, v->pixelAspect},    {FourCC("clap"), 32, v->cleanAperture},
        {FourCC("henf"), 1, &v->hasEnforced},   {FourCC("uenf"), 1, &v->useEnforced},
        {FourCC("scam"), 4, &v->scalingMode},   {FourCC("dint"), 1, &v->deinterlace},
    };
    for (const auto& r : reads) {
        VYStatus err = Get(c, r.id, r.size, r.field);
        // 'henf' asks the codec itself; a codec that has no compressor here (the default H.264) enforces no
        // dimensions, and the dialog still offers every other size.
        if (err && r.id == FourCC("henf")) {
            v->hasEnforced = false;
            err = kErrNone;
        }
        if (err) return err;
    }
    if (!v->hasEnforced) return kErrNone;
    // The enforced values are meaningful only while 'uenf' is set.
    const Boolean yes = true, no = false;
    if (!v->useEnforced)
        if (VYStatus err = Set(c, FourCC("uenf"), 1, &yes)) return err;
    VYStatus err = Get(c, FourCC("derw"), 4, &v->enforcedWidth);
    if (!err) err = Get(c, FourCC("derh"), 4, &v->enforcedHeight);
    if (!err) err = Get(c, FourCC("derp"), 8, v->enforcedPixelAspect);
    if (!err) err = Get(c, FourCC("derc"), 32, v->enforcedCleanAperture);
    // Runs whether or not the reads succeeded, so a failed read still puts 'uenf' back. The status
    // returned is that of the reads.
    if (!v->useEnforced) Set(c, FourCC("uenf"), 1, &no);
    return err;
}

SInt16 ItemValue(DialogRef dialog, SInt16 item) {
    VYControlHandle c = DialogItemControl(dialog, item);
    return c ? GetControlValue(c) : 0;
}

void SetItemValue(DialogRef dialog, SInt16 item, SInt16 value) {
    if (VYControlHandle c = DialogItemControl(dialog, item)) SetControlValue(c, value);
}

VYMenuHandle ItemMenu(DialogRef dialog, SInt16 item) {
    VYControlHandle c = DialogItemControl(dialog, item);
    return c ? GetControlPopupMenuHandle(c) : nullptr;
}

// A field's decimal number: an empty field is 0; digits beyond the 32-bit range keep the largest.
SInt32 FieldNumber(DialogRef dialog, SInt16 item) {
    Str255 text{};
    GetDlgItemString(dialog, item, text);
    SInt64 n = 0;
    // text[0] is the length of the Pascal string. The first character that is not a digit ends the
    // number: "12a5" gives 12 and "-5" gives 0, so the result is never negative.
    for (int k = 1; k <= text[0]; ++k) {
        if (text[k] < '0' || text[k] > '9') break;
        n = std::min<SInt64>(n * 10 + (text[k] - '0'), 0x7FFFFFFF);
    }
    return static_cast<SInt32>(n);
}

// Zero becomes an empty string, the counterpart of FieldNumber, which reads an empty field as 0.
void NumberText(SInt32 n, Str255 text) {
    text[0] = 0;
    if (n == 0) return;
    char buffer[16];
    const int length = std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(n));
    text[0] = static_cast<UInt8>(std::max(length, 0));
    std::memcpy(text + 1, buffer, text[0]);
}

// Finds the exporter through the window's reference value, so SetWRefCon must come before the
// first use. On failure the text is empty, which HandleDimensionsEditTextField takes as no label.
void ComponentString(DialogRef dialog, SInt16 list, SInt16 index, Str255 text) {
    text[0] = 0;
    auto* g = reinterpret_cast<SpitMovieGlobals*>(GetWRefCon(GetDialogWindow(dialog)));
    if (g && GetComponentIndString(g->self, text, list, index) != kErrNone) text[0] = 0;
}

// Compares all twelve numbers of a row exactly, without reducing fractions. 1280 x 720 with zero
// aspect and aperture is row 10; with aspect 1/1 and aperture 1248/1, 702/1, 0/1, 0/1 it is row
// 19.
bool RowMatches(SInt16 row, SInt32 width, SInt32 height, const UInt32* aspect, const SInt32* aperture) {
    const SInt32* r = gApertureDimension[row - 1];
    if (r[0] != width || r[1] != height) return false;
    for (int k = 0; k < 2; ++k)
        if (static_cast<UInt32>(r[2 + k]) != aspect[k]) return false;
    for (int k = 0; k < 8; ++k)
        if (r[4 + k] != aperture[k]) return false;
    return true;
}

// The first row holding these values; rows without a size of their own never match.
SInt16 MatchingRow(SInt32 width, SInt32 height, const UInt32* aspect, const SInt32* aperture, SInt16 first,
                   SInt16 last) {
    for (SInt16 row = first; row <= last; ++row) {
        if (gApertureDimension[row - 1][0] < 0) continue;
        if (RowMatches(row, width, height, aspect, aperture)) return row;
    }
    // Rows start at 1, so 0 is free to mean no match.
    return 0;
}

// Switches the scaling pop-up off 'fit ' and takes that entry away, or gives it back.
void AllowFit(DialogRef dialog, bool allow) {
    VYMenuHandle menu = ItemMenu(dialog, kSizeItemScalingMode);
    // The selection moves even when the menu is missing, so 'fit ' does not stay selected for a
    // row that refuses it.
    if (!allow && ItemValue(dialog, kSizeItemScalingMode) == kFitEntry)
        SetItemValue(dialog, kSizeItemScalingMode, kLetterboxEntry);
    if (!menu) return;
    if (allow) EnableMenuItem(menu, kFitEntry);
    else DisableMenuItem(menu, kFitEntry);
}

// The mode pop-up needs both the row's permission and a ticked scale box. The permission is also
// kept in *scalingAllowed for OK, because the box can stay ticked while it is disabled.
void ScalingControls(DialogRef dialog, bool allowed, UInt8* scalingAllowed) {
    *scalingAllowed = allowed ? 1 : 0;
    SetDlgItemEnable(dialog, kSizeItemScale, allowed);
    SetDlgItemEnable(dialog, kSizeItemScalingMode, allowed && ItemValue(dialog, kSizeItemScale) != 0);
}

}  // namespace

// With show false the five items vanish and the other arguments are ignored. Otherwise a null or
// empty label hides its item, so the text of an earlier row does not linger.
void HandleDimensionsEditTextField(DialogRef dialog, SInt32 width, SInt32 height, ConstStringPtr nameLabel,
                                   ConstStringPtr noteLabel, Boolean show, Boolean enable) {
    if (!show) {
        for (SInt16 item : {kSizeItemWidth, kSizeItemHeight, kSizeItemTimes, kSizeItemFormatName, kSizeItemNote})
            HideDialogItem(dialog, item);
        return;
    }
    Str255 text{};
    NumberText(width, text);
    SetDlgItemString(dialog, kSizeItemWidth, text);
    NumberText(height, text);
    SetDlgItemString(dialog, kSizeItemHeight, text);
    for (SInt16 item : {kSizeItemWidth, kSizeItemHeight, kSizeItemTimes}) ShowDialogItem(dialog, item);
    const struct {
        SInt16 item;
        ConstStringPtr label;
    } labels[] = {{kSizeItemFormatName, nameLabel}, {kSizeItemNote, noteLabel}};
    for (const auto& l : labels) {
        if (l.label && l.label[0]) {
            SetDlgItemString(dialog, l.item, l.label);
            ShowDialogItem(dialog, l.item);
        } else {
            HideDialogItem(dialog, l.item);
        }
    }
    SetDlgItemEnable(dialog, kSizeItemWidth, enable);
    SetDlgItemEnable(dialog, kSizeItemHeight, enable);
}

// Applies the pop-up's current entry. On entry *row is the row applied last time, or 0 on the
// first call; on return it is the row now in force. Example: 500 x 300 typed under the custom row
// is saved to *customWidth and *customHeight when 640 x 480 is chosen, and written back to the
// fields when the custom row returns.
void HandleDimensionsPopupMenu(DialogRef dialog, SInt16* row, UInt8* scalingAllowed, SInt32* customWidth,
                               SInt32* customHeight, SInt32 sourceWidth, SInt32 sourceHeight, Boolean hasEnforced,
                               SInt32 enforcedWidth, SInt32 enforcedHeight, const UInt32* enforcedPixelAspect,
                               const SInt32* enforcedCleanAperture) {
    const SInt16 previous = *row;
    if (previous == kRowCustom) {
        *customWidth = FieldNumber(dialog, kSizeItemWidth);
        *customHeight = FieldNumber(dialog, kSizeItemHeight);
    }
    SInt16 chosen = ItemValue(dialog, kSizeItemDimensions);
    // The separators cannot be chosen: the menu stays where it was.
    if (chosen < 1 || chosen > kApertureRowCount || IsApertureSeparatorRow(chosen))
        chosen = previous >= 1 && previous <= kApertureRowCount && !IsApertureSeparatorRow(previous) ? previous
                                                                                                     : kRowSource;
    // This branch leaves the 'fit ' entry as it was: the whole scaling pop-up is disabled here,
    // and the other branches set the entry themselves.
    if (chosen == kRowSource) {
        ScalingControls(dialog, false, scalingAllowed);
        HandleDimensionsEditTextField(dialog, sourceWidth, sourceHeight, nullptr, nullptr, true, false);
    } else if (chosen == kRowEnforced) {
        AllowFit(dialog, false);
        // Without dimensions from the codec, the source's size is shown with an explaining note
        // and scaling is off.
        if (!hasEnforced) {
            Str255 note{};
            ComponentString(dialog, kSpitSizeNoteStrings, 1, note);
            HandleDimensionsEditTextField(dialog, sourceWidth, sourceHeight, nullptr, note, true, false);
            ScalingControls(dialog, false, scalingAllowed);
        } else {
            ScalingControls(dialog, true, scalingAllowed);
            // The codec's size gets a format name only when its aspect and aperture match too. Row
            // 13 takes string 1 and row 21 string 9.
            const SInt16 format = MatchingRow(enforcedWidth, enforcedHeight, enforcedPixelAspect,
                                              enforcedCleanAperture, kFirstFormatRow, kLastFormatRow);
            Str255 name{};
            if (format) ComponentString(dialog, kSpitSizeFormatNames, static_cast<SInt16>(format - 12), name);
            HandleDimensionsEditTextField(dialog, enforcedWidth, enforcedHeight, format ? name : nullptr, nullptr,
                                          true, false);
        }
    } else if (chosen == kRowCustom) {
        ScalingControls(dialog, true, scalingAllowed);
        AllowFit(dialog, true);
        HandleDimensionsEditTextField(dialog, *customWidth, *customHeight, nullptr, nullptr, true, true);
    } else {
        ScalingControls(dialog, true, scalingAllowed);
        // Rows 4 to 11 keep 'fit ' and rows 13 to 21 lose it. A stored 'fit ' on row 13 therefore
        // turns into 'lett' as soon as the dialog opens.
        AllowFit(dialog, chosen < kFirstFormatRow || chosen > kLastFormatRow);
        HandleDimensionsEditTextField(dialog, 0, 0, nullptr, nullptr, false, false);
    }
    // Moves the pop-up back when a separator was picked and replaced by the previous row.
    SetItemValue(dialog, kSizeItemDimensions, chosen);
    *row = chosen;
}

// Refuses printable ASCII other than digits: 'a' beeps, '7' passes. Control characters such as
// backspace (0x08), codes above 0x7E and Command shortcuts go through, so FieldNumber must still
// cope with other text.
Boolean spitMovieSizeSettingsDialogFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    if (!event || (event->what != kKeyDown && event->what != kAutoKey) || (event->modifiers & kCommandKey))
        return false;
    const UInt8 ch = static_cast<UInt8>(event->message & 0xFF);
    if (ch < 0x20 || ch > 0x7E || (ch >= '0' && ch <= '9')) return false;
    SysBeep(1);
    // Item 0 falls to the default case of the dialog's loop, so the swallowed key changes nothing
    // there.
    if (itemHit) *itemHit = 0;
    return true;
}

// Works on the exporter's open video configuration, or on one opened for this call from
// g->dialogVideoSettings. Returns kErrUserCanceled when the dialog ends without OK. Once a
// configuration is at hand, every exit goes through finish, which closes only one opened here.
VYStatus spitMovieDoSizeSettingsDialog(SpitMovieGlobals* g) {
    ComponentInstance c = g->videoConfiguration;
    bool temporary = false;
    if (!c) {
        if (VYStatus err = getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences,
                                              g->dialogVideoSettings, &c)) {
            CloseComponent(c);
            return err;
        }
        if (!c) return kErrParam;
        temporary = true;
    }
    auto finish = [&](VYStatus status) {
        if (temporary) CloseComponent(c);
        return status;
    };
    const SInt16 savedResFile = CurResFile();
    SizeValues v{};
    if (VYStatus err = ReadValues(c, &v)) return finish(err);

    VYStatus err = kErrNone;
    DialogRef dialog = nullptr;
    VYMenuHandle dimensionsMenu = nullptr, scalingMenu = nullptr;
    SInt16 ownResFile = kResFileNotOpened;
    // The shared file is opened first and the exporter's own second; closeFiles undoes them in
    // reverse and restores the current resource file.
    const SInt16 sharedResFile = VYStartUsingSharedResourceFile(&err);
    if (sharedResFile == kResFileNotOpened) {
        if (err == kErrNone) err = kErrResNotFound;
    } else if ((ownResFile = OpenComponentResFile(g->self)) == kResFileNotOpened) {
        err = kErrResNotFound;
    } else {
        dialog = VYGetNewDialog(kSpitSizeDialogID, nullptr, kFirstWindowOfClass, kDialogWindowKind);
        if (!dialog || CountDITL(dialog) < kSpitSizeDialogItemCount) err = kErrResNotFound;
    }
    // Captures by reference, so it sees the menus loaded later. The pop-ups give up their menus
    // before the dialog closes, which leaves the disposal of them to the DisposeMenu calls.
    auto closeFiles = [&] {
        if (dialog) {
            for (SInt16 item : {kSizeItemDimensions, kSizeItemScalingMode})
                if (VYControlHandle pc = DialogItemControl(dialog, item))
                    SetControlPopupMenuHandle(pc, nullptr);
            VYCloseDialog(dialog);
            dialog = nullptr;
        }
        DisposeMenu(dimensionsMenu);
        DisposeMenu(scalingMenu);
        if (ownResFile != kResFileNotOpened) CloseComponentResFile(ownResFile);
        if (sharedResFile != kResFileNotOpened) VYStopUsingSharedResourceFile(sharedResFile);
        UseResFile(savedResFile);
    };
    if (err) {
        closeFiles();
        return finish(err);
    }
    WindowRef window = GetDialogWindow(dialog);
    SetWRefCon(window, reinterpret_cast<RefConType>(g));
    SetPortWindowPort(window);
    dimensionsMenu = GetMenu(kSpitSizeDimensionsMenuID);
    scalingMenu = GetMenu(kSpitSizeScalingMenuID);
    if (VYControlHandle pc = DialogItemControl(dialog, kSizeItemDimensions); pc && dimensionsMenu) {
        SetControlPopupMenuHandle(pc, dimensionsMenu);
        SetControlPopupMenuID(pc, kSpitSizeDimensionsMenuID);
    }
    if (VYControlHandle pc = DialogItemControl(dialog, kSizeItemScalingMode); pc && scalingMenu) {
        SetControlPopupMenuHandle(pc, scalingMenu);
        SetControlPopupMenuID(pc, kSpitSizeScalingMenuID);
    }

    // The entry is the position plus 1, so 'trim' selects entry 2. Zero or an unlisted mode leaves
    // the scale box off. This must come before the first applyRow, which reads both controls.
    const OSType* mode = std::find(gScalingMode, gScalingMode + kScalingModeCount, v.scalingMode);
    if (v.scalingMode != 0 && mode != gScalingMode + kScalingModeCount) {
        SetItemValue(dialog, kSizeItemScalingMode, static_cast<SInt16>(mode - gScalingMode + 1));
        SetItemValue(dialog, kSizeItemScale, 1);
    } else {
        SetDlgItemEnable(dialog, kSizeItemScalingMode, false);
        SetItemValue(dialog, kSizeItemScale, 0);
    }
    // The codec's own dimensions take precedence over a stored size. Otherwise 640 x 480 with zero
    // aspect and aperture finds row 8, while the same size with aspect 1/1 finds none and opens as
    // custom.
    SInt16 row = kRowEnforced;
    if (!v.useEnforced) {
        row = MatchingRow(v.width, v.height, v.pixelAspect, v.cleanAperture, 1, kApertureRowCount);
        if (row == 0) row = kRowCustom;
    }
    SInt32 customWidth = row == kRowCustom ? v.width : 0, customHeight = row == kRowCustom ? v.height : 0;
    UInt8 scalingAllowed = 0;
    SetItemValue(dialog, kSizeItemDimensions, row);
    // No row has been applied yet. Left at kRowCustom, the first applyRow would read the still
    // unfilled fields over customWidth and customHeight.
    row = 0;
    auto applyRow = [&] {
        HandleDimensionsPopupMenu(dialog, &row, &scalingAllowed, &customWidth, &customHeight, v.sourceWidth,
                                  v.sourceHeight, v.hasEnforced, v.enforcedWidth, v.enforcedHeight,
                                  v.enforcedPixelAspect, v.enforcedCleanAperture);
    };
    applyRow();
    SetItemValue(dialog, kSizeItemDeinterlace, v.deinterlace ? 1 : 0);
    ShowWindow(window);

    SInt16 answer = 0;
    // Running out of rounds leaves answer at 0, which is handled like Cancel.
    for (int round = 0; round < kMostRounds && answer != kSizeItemOK && answer != kSizeItemCancel; ++round) {
        SInt16 item = 0;
        ModalDialog(spitMovieSizeSettingsDialogFilterProc, &item);
        switch (item) {
            case kSizeItemOK:
            case kSizeItemCancel:
                answer = item;
                break;
            case kSizeItemDimensions:
                applyRow();
                break;
            case kSizeItemScale: {
                const SInt16 on = ItemValue(dialog, kSizeItemScale) ? 0 : 1;
                SetItemValue(dialog, kSizeItemScale, on);
                SetDlgItemEnable(dialog, kSizeItemScalingMode, on != 0);
                break;
            }
            case kSizeItemScalingMode:
                // An entry taken away cannot be chosen.
                if (scalingMenu && !IsMenuItemEnabled(scalingMenu, ItemValue(dialog, kSizeItemScalingMode)))
                    SetItemValue(dialog, kSizeItemScalingMode, kLetterboxEntry);
                break;
            case kSizeItemDeinterlace:
                SetItemValue(dialog, kSizeItemDeinterlace, ItemValue(dialog, kSizeItemDeinterlace) ? 0 : 1);
                break;
            default:
                break;
        }
    }
    if (answer != kSizeItemOK) {
        closeFiles();
        return finish(kErrUserCanceled);
    }

    // Applying.
    row = ItemValue(dialog, kSizeItemDimensions);
    // Everything starts at zero and a row fills only what it has: the codec's row sets just the
    // flag, the custom row just width and height, and the plain sizes leave aspect and aperture
    // zero.
    Boolean useEnforced = false;
    SInt32 width = 0, height = 0;
    UInt32 aspect[2] = {};
    SInt32 aperture[8] = {};
    if (row == kRowEnforced) {
        useEnforced = true;
    } else if (row == kRowCustom) {
        width = FieldNumber(dialog, kSizeItemWidth);
        height = FieldNumber(dialog, kSizeItemHeight);
    } else if (row >= 1 && row <= kApertureRowCount && !IsApertureSeparatorRow(row)) {
        const SInt32* r = gApertureDimension[row - 1];
        width = r[0];
        height = r[1];
        for (int k = 0; k < 2; ++k) aspect[k] = static_cast<UInt32>(r[2 + k]);
        for (int k = 0; k < 8; ++k) aperture[k] = r[4 + k];
    }
    const SInt16 entry = ItemValue(dialog, kSizeItemScalingMode);
    // A box ticked earlier stays ticked when the source's size is chosen, so scalingAllowed is
    // what makes the mode 0 then.
    const OSType scaling = ItemValue(dialog, kSizeItemScale) && scalingAllowed && entry >= 1 &&
                                   entry <= kScalingModeCount
                               ? gScalingMode[entry - 1]
                               : 0;
    const Boolean deinterlace = ItemValue(dialog, kSizeItemDeinterlace) != 0;
    // The controls have all been read by now. With the dialog closed before the writes, finish is
    // the only cleanup left if one of them fails.
    closeFiles();
    const struct {
        OSType id;
        ByteCount size;
        const void* value;
    } sets[] = {
        {FourCC("iwdt"), 4, &width},      {FourCC("ihgt"), 4, &height},   {FourCC("pasp"), 8, aspect},
        {FourCC("clap"), 32, aperture},   {FourCC("uenf"), 1, &useEnforced}, {FourCC("scam"), 4, &scaling},
        {FourCC("dint"), 1, &deinterlace},
    };
    // The first failure ends the writes; properties already set keep their new values.
    for (const auto& s : sets)
        if ((err = Set(c, s.id, s.size, s.value)) != kErrNone) return finish(err);
    Handle state = nullptr;
    // The exporter takes over the new state handle, and the old one is freed unless it is the same
    // handle. If no state comes back, the old one stays and the call still succeeds.
    if (SCGetInfo(c, kSCSettingsStateType, &state) == kErrNone && state) {
        if (state != g->dialogVideoSettings) DisposeHandle(g->dialogVideoSettings);
        g->dialogVideoSettings = state;
    }
    // Must run before finish, which may close c.
    extractSizeSettingsFromStdVideo(g, c);
    return finish(kErrNone);
}

}  // namespace spit
