// The standard movie exporter's dialogs: the settings dialog (MovieExportDoUserDialog, dialog
// -19177, spit_dialog.cpp) and the size settings dialog its item 5 opens (dialog -19170,
// spit_size_dialog.cpp), with the dialog item utilities both use.
#pragma once

#include <mutex>
#include <string>

#include "export/spit/spit_movie_internal.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/stdcompression_types.h"

namespace spit {

inline constexpr SInt16 kSpitMovieDialogID = -19177;
inline constexpr SInt16 kSpitMovieDialogStrings = -19175;  // 1 the filter dialog's title, 2 the filter label
inline constexpr SInt16 kSpitMovieInternetMenuID = -19177;
inline constexpr SInt16 kSpitSizeDialogID = -19170;
inline constexpr SInt16 kSpitSizeDimensionsMenuID = -19170;
inline constexpr SInt16 kSpitSizeScalingMenuID = -19169;
inline constexpr SInt16 kSpitSizeFormatNames = -18564;  // string = row - 12, rows 13 to 21
inline constexpr SInt16 kSpitSizeNoteStrings = -18563;  // 1 the note shown without enforced dimensions

// Items of dialog -19177.
enum : SInt16 {
    kItemOK = 1,
    kItemCancel = 2,
    kItemVideoSettings = 3,
    kItemVideoFilter = 4,
    kItemVideoSize = 5,
    kItemSoundSettings = 6,
    kItemExportVideo = 7,
    kItemExportSound = 8,
    kItemVideoSummary = 9,
    kItemSoundSummary = 10,
    kItemAllowTranscode = 11,
    kItemVideoBox = 12,
    kItemSoundBox = 13,
    kItemSaveForInternet = 14,
    kItemInternetFormat = 15,
    kItemHinterSettings = 16,
    kItemInternetBox = 17,
    kSpitMovieDialogItemCount = 17,
};

// Items of dialog -19170.
enum : SInt16 {
    kSizeItemOK = 1,
    kSizeItemCancel = 2,
    kSizeItemDimensions = 4,
    kSizeItemWidth = 5,
    kSizeItemHeight = 6,
    kSizeItemScale = 7,
    kSizeItemScalingMode = 8,
    kSizeItemDeinterlace = 9,
    kSizeItemTimes = 10,
    kSizeItemFormatName = 11,
    kSizeItemNote = 12,
    kSpitSizeDialogItemCount = 12,
};

// One run of the settings dialog (lives as long as SpitMovieDoUserDialog).
struct SpitMovieDialogState {
    UInt8 videoAvailable;
    UInt8 soundAvailable;
    UInt8 saveForInternet;  // working copy
    UInt8 allowTranscode;   // working copy
    UInt8 needsUpdate;      // the controls follow the state before the next item
    UInt8 done;
    UInt8 cancelled;
    SInt16 internetFormat;  // working copy
    OSType videoCodecType;  // of dialogVideoSettings
    VYControlHandle exportVideoControl;
    VYControlHandle exportSoundControl;
    VYControlHandle videoSettingsControl;
    VYControlHandle soundSettingsControl;
    VYControlHandle okControl;
    VYControlHandle videoFilterControl;
    VYControlHandle videoSizeControl;
    VYControlHandle saveForInternetControl;
    VYControlHandle internetFormatControl;
    VYControlHandle allowTranscodeControl;
    VYControlHandle hinterSettingsControl;
    VYAtomContainer hinterSettings;  // working copy
    Movie sourceMovie;               // may be none
    Track sourceTrack;               // may be none
};

// The channel layout tag lists offered by the audio settings dialog (item 6), as stored words.
inline constexpr size_t kLimitedTagCount = 9;
inline constexpr size_t kGenerousTagCount = 25;
extern const UInt32 kLimitedTagList[kLimitedTagCount];
extern const UInt32 kGenerousTagList[kGenerousTagCount];

// The rows of the size dialog's dimensions pop-up: width, height, pixel aspect ratio (2) and clean
// aperture (8), menu order.
inline constexpr SInt16 kApertureRowCount = 23;
inline constexpr SInt16 kRowSource = 1;
inline constexpr SInt16 kRowEnforced = 2;
inline constexpr SInt16 kRowCustom = 23;
extern const SInt32 gApertureDimension[kApertureRowCount][12];
// The scaling-mode pop-up's entries, from 1.
inline constexpr SInt16 kScalingModeCount = 3;
extern const OSType gScalingMode[kScalingModeCount];
// Entries 3, 12 and 22 only separate the groups of the menu.
bool IsApertureSeparatorRow(SInt16 row);

// The host's effects list and standard effect parameter dialog, which the video filter item uses.
// Until effects are installed there is none: the filter item then only redraws the video summary.
// doAction is also called with no dialog for the actions that need none (compacting a filter, its
// text form).
struct SpitEffectServices {
    VYStatus (*getEffectsList)(VYAtomContainer* list, SInt32 minSources, SInt32 maxSources, UInt32 options);
    VYStatus (*createParameterDialog)(VYAtomContainer effectsList, VYAtomContainer parameters, UInt32 flags,
                                      void** parameterDialog);
    VYStatus (*doAction)(void* parameterDialog, SInt32 action, void* parameters);
    VYStatus (*dismiss)(void* parameterDialog);
};
// Installs the services (null: none), process-wide; for the effects' installation and for tests.
void SpitMovieSetEffectServices(const SpitEffectServices* services);

// ---- Settings dialog (spit_dialog.cpp) ----
VYStatus SpitMovieDoUserDialog(SpitMovieGlobals* g, Movie theMovie, Track onlyThisTrack, TimeValue startTime,
                               TimeValue duration, Boolean* canceled);
void SpitMovieDialogEventProc(void* unused, EventRecord* event, SInt32* result, void* refCon);
void spitMovieProcessItemHit(DialogRef dialog, SInt16 item);
void updateSpitMovieDialogControls(DialogRef dialog, SpitMovieGlobals* g);
void spitMovieDrawSettings(DialogRef dialog, SInt16 item);
void spitMovieDrawBox(DialogRef dialog, SInt16 item);

// The test picture of items 3 and 4: the source track's picture (or the movie's) at the movie's current
// time; null without a source or when it cannot be made.
PicHandle spitMovieTestPicture(const SpitMovieDialogState* state);

// Dialog item utilities: each does nothing for an item beyond the dialog's count.
void SetDlgItemEnable(DialogRef dialog, SInt16 item, Boolean enable);
void GetDlgItemString(DialogRef dialog, SInt16 item, Str255 string);
void SetDlgItemString(DialogRef dialog, SInt16 item, ConstStringPtr string);

// ---- What the settings dialogs of this exporter and the classic-sound one share (spit_dialog_kit.cpp) ----
// Both run dialog -19177 over a SpitMovieDialogState; what differs is their instance records.

// An exporter's effect services, installed from any thread and read by its dialogs: copied under a lock.
class SpitEffectServicesSlot {
  public:
    SpitEffectServices Get() const;
    void Set(const SpitEffectServices* services);  // null: none

  private:
    mutable std::mutex lock_;
    SpitEffectServices value_{};
};

VYControlHandle DialogItemControl(DialogRef dialog, SInt16 item);  // null for an item that is no control
Rect DialogItemBox(DialogRef dialog, SInt16 item);
Handle CopyOfHandle(Handle h);  // null for none, or when it cannot be copied
void ReplaceHandle(Handle* field, Handle value);
// The sheet record naming the dialog's window as the parent. Its length is the in-memory record's, so
// that the sheet is recognised with a pointer-sized parent.
SCSheetInfo DialogSheet(DialogRef dialog);
// Draws one item through `draw` in the dialog's port, the caller's port kept.
void RedrawDialogItem(DialogRef dialog, SInt16 item, UserItemProcPtr draw);

// Opens dialog -19177 from the shared resources and the component's own: kErrResNotFound when either file
// or the dialog (all its items) is missing. What was opened is given back, to be closed by
// spitMovieCloseDialog, whatever the status.
VYStatus spitMovieOpenDialog(ComponentInstance self, SInt16* sharedResFile, SInt16* ownResFile,
                             DialogRef* dialog);
// Makes `owner` the window's record, finds the items' controls, installs the summary (`drawSettings`) and
// box items, puts the Internet formats menu (without the hinted-streaming row when there is no hinter;
// a format it has not becomes the first) in its pop-up and sizes the check boxes to their titles.
void spitMovieSetUpDialog(DialogRef dialog, SpitMovieDialogState* s, void* owner,
                          UserItemProcPtr drawSettings, Boolean hinter, Boolean appearance,
                          VYMenuHandle* internetMenu);
// Whether the source has video and sound to export (both without a movie).
void spitMovieTakeAvailability(SpitMovieDialogState* s, Movie movie, Track track);
// Runs the dialog modally after a first item pass; true when it ended with OK. A loop that ran out of
// events ended as Cancel without the event procedure having seen it.
bool spitMovieRunDialogModal(DialogRef dialog, const SpitMovieDialogState* s, UserItemProcPtr processItemHit,
                             VYDialogEventProcPtr eventProc);
// Closes the dialog, its menu and the resource files spitMovieOpenDialog opened, and goes back to
// `savedResFile`.
void spitMovieCloseDialog(DialogRef dialog, VYMenuHandle internetMenu, SInt16 ownResFile,
                          SInt16 sharedResFile, SInt16 savedResFile);

// The controls as the state and the instance's working choices give them; the window is shown.
void spitMovieUpdateControls(DialogRef dialog, const SpitMovieDialogState* s, Boolean exportVideo,
                             Boolean exportSound, Boolean hinter);
// The item an event hits: the standard filter's, a command key's (F the filter, S sound, V video, when
// their control is active) or the dialog's own; 0 for none. `activated` is told of an activate event.
SInt16 spitMovieEventItem(DialogRef dialog, EventRecord* event, void (*activated)(DialogRef dialog));
// The items that change only the state (OK, Cancel, transcoding and the Internet options): false for
// any other item.
bool spitMovieStateItem(SpitMovieDialogState* s, SInt16 item);

// Runs a standard compression component's settings dialog (sequence settings for video, image settings
// for sound) as a sheet on this one, leaving the sheet set: true after OK, its state then in *settings.
bool spitMovieRequestSettings(DialogRef dialog, ComponentInstance c, bool sequence, Handle* settings);
// Item 3 with component `c`: the test picture, the settings sheet, `changed` told after OK (the
// picture and sheet still set), then both taken back.
void spitMovieVideoSettings(DialogRef dialog, ComponentInstance c, SpitMovieDialogState* s, Handle* settings,
                            void (*changed)(DialogRef dialog, SpitMovieDialogState* s));
// Item 4: the filter's parameter dialog as a sheet over the working filter and options. False for the
// early exit when no working filter can be made; otherwise true, whether or not there was a dialog to run.
bool spitMovieVideoFilter(DialogRef dialog, const SpitEffectServices& effects, VYAtomContainer* effectsList,
                          VYAtomContainer* filter, VYAtomContainer* options, ComponentInstance self,
                          const SpitMovieDialogState* s);
// Item 16: the hinter's own dialog as a sheet, over the working hinter settings.
void spitMovieHinterSettings(DialogRef dialog, Component hinter, SpitMovieDialogState* s);

// The effects list (made once), the effect a filter names (0 for none), the entry of an effect in the
// list, its name there, and a filter's text form: compacted in place from *copy when it was `copied`
// (the caller disposes what *copy holds after).
Boolean BuildEffectsList(const SpitEffectServices& effects, VYAtomContainer* list);
OSType EffectTypeOf(VYAtomContainer filter);
bool FindEffectInList(VYAtomContainer list, OSType effect, VYAtomID* id);
std::string EffectNameInList(VYAtomContainer list, VYAtomID id);
void AppendFilterText(const SpitEffectServices& effects, VYAtomContainer* copy, bool copied,
                      std::string* summary);
// String `index` of the component's string list `listID`, empty when it has none.
std::string ComponentListString(ComponentInstance self, SInt16 listID, SInt16 index);
// A settings summary in its box: framed, in the summary's small type, dimmed when `on` is false.
void DrawSettingsSummary(DialogRef dialog, SInt16 item, std::string summary, Boolean on, Boolean appearance);

// ---- Size settings dialog (spit_size_dialog.cpp) ----
// Item 5 of the settings dialog. kErrNone after OK (the size settings taken over at once),
// kErrUserCanceled after Cancel, another status when the dialog could not run or a setting failed.
VYStatus spitMovieDoSizeSettingsDialog(SpitMovieGlobals* g);
void HandleDimensionsPopupMenu(DialogRef dialog, SInt16* row, UInt8* scalingAllowed, SInt32* customWidth,
                               SInt32* customHeight, SInt32 sourceWidth, SInt32 sourceHeight,
                               Boolean hasEnforced, SInt32 enforcedWidth, SInt32 enforcedHeight,
                               const UInt32* enforcedPixelAspect, const SInt32* enforcedCleanAperture);
void HandleDimensionsEditTextField(DialogRef dialog, SInt32 width, SInt32 height, ConstStringPtr nameLabel,
                                   ConstStringPtr noteLabel, Boolean show, Boolean enable);
Boolean spitMovieSizeSettingsDialogFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit);

}  // namespace spit
