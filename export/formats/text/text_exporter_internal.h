// The text exporter's records and routines: the component (text_component.cpp) and the settings
// dialog model (text_dialog.cpp). The export walk is spit_text_common.h.
#pragma once

#include "export/formats/text/spit_text_common.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/files/file_manager.h"
#include "host/movies/movies.h"

namespace spit_text {

inline constexpr UInt32 kSpitTextVersion = 0x0003001E;
inline constexpr OSType kSpitTextSubType = FourCC("TEXT");
inline constexpr OSType kTextFileType = FourCC("TEXT");
inline constexpr OSType kTextExtension = FourCC("txt ");
inline constexpr OSType kTextCreator = FourCC("ZVRP");
inline constexpr SInt16 kTextStringList = -19174;  // short file type string: entry 8
inline constexpr SInt16 kTextShortTypeIndex = 8;
inline constexpr SInt16 kTextDialogID = -19178;
inline constexpr SInt16 kTextFractionMenuID = -19179;  // preset time fractions

// No style table to hand out: no export has run, or it held no style.
inline constexpr VYStatus kErrNoAuxiliaryData = -2058;

// Export settings (selectors 0x103 and 0x104, atom 'sttg').
inline constexpr SInt32 kTextSettingTextOnly = 0;
inline constexpr SInt32 kTextSettingAbsolute = 1;
inline constexpr SInt32 kTextSettingRelative = 2;

// Items of the settings dialog.
inline constexpr SInt16 kTextItemOK = 1, kTextItemCancel = 2, kTextItemTextOnly = 3, kTextItemDescriptors = 4,
                        kTextItemStampsTitle = 5, kTextItemStampsBox = 6, kTextItemRelative = 7,
                        kTextItemAbsolute = 8, kTextItemFractionTitle = 9, kTextItemFraction = 10,
                        kTextItemFractionMenu = 11;
// A typed time fraction is taken from 1 to this.
inline constexpr SInt32 kMaxDialogFraction = 4999;

struct SpitTextInstance {
    ComponentInstance self;
    // The display data, style table, time fraction, text-only and relative-time flags and current
    // text encoding that the export walk reads and leaves behind.
    SpitTextState state;
    bool exported;                // a style table exists (an export has run)
    SInt16 descriptorStrings;     // strings of the descriptor list the component holds
    // The dialog's menu items added for a fraction the presets lack (a separator and the number).
    SInt16 addedMenuItems;
};

// The component's own settings calls, which the settings container and the dialog use.
VYStatus SpitTextGetSettings(SpitTextInstance* g, SInt32* setting);
VYStatus SpitTextSetSettings(SpitTextInstance* g, SInt32 setting);
VYStatus SpitTextGetTimeFraction(SpitTextInstance* g, SInt32* fraction);
VYStatus SpitTextSetTimeFraction(SpitTextInstance* g, SInt32 fraction);

// The text track an export of `movie` uses: `track` when given, else the movie's first enabled text
// track; -2009 when there is none or it holds no text, -2008 without media.
VYStatus FindTextTrack(Movie movie, Track track, Media* media);

// The settings dialog (text_dialog.cpp).
VYStatus SpitTextDoUserDialog(SpitTextInstance* g, Movie movie, Track track, TimeValue start, TimeValue duration,
                              Boolean* cancelled);
// The preset menu shows the fraction typed in item 10: the added items are removed, then the preset
// equal to it is chosen, or a separator and the number are added at the end and chosen.
void AdjustFractionMenu(DialogRef dialog);
Boolean DialogBoneheadFilterSpit(DialogRef dialog, EventRecord* event, SInt16* itemHit);

}  // namespace spit_text
