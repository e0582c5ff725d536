// The scripted responder: what a person does to a dialog, written as text, one step a line, for tests and
// the tool. Installed for the calling thread, a script feeds the modal loop (host/dialogs/modal.h) and the
// modal rounds of ModalDialog when no responder is installed; GetKeys and GetCurrentKeyModifiers answer the
// keys it holds.
//
// Steps (words separated by blanks; '#' starts a comment; points are the dialog window's local
// coordinates; MODS is any of cmd, shift, option, control):
//   key C [MODS] [code N]       a key down of character C: one character, 0xNN, or return, enter, escape,
//   autokey C [MODS] [code N]   tab, backspace, left, right, up, down, space (their key codes follow;
//                               Command with '1' to '4' gives codes 0x12 to 0x15); code N names the key
//                               code itself (decimal or 0x)
//   type TEXT                   a key down for each character of the rest of the line
//   down X Y [MODS]             a mouse down at a point, or at an item's centre (with an offset from it)
//   down item N [DX DY] [MODS]
//   drag X Y | drag item N [DX DY]   the held mouse moves there (tracking follows it)
//   up [X Y | item N [DX DY]]   the mouse is released (where it is, or there)
//   popup N V                   a click on pop-up item N choosing its menu item V
//   menu M I                    a press in the menu bar choosing item I of menu M (what MenuSelect
//                               answers, host/dialogs/dialogs.h), released at once
//   ticks N                     N ticks pass (the manual tick count, when set, advances) and a null event
//                               is delivered
//   hold [MODS | none]          the modifier keys held from now on (a null event shows them)
//   update | activate           an update or activate event of the dialog's window
//   ok | cancel                 Return or Escape: the dialog's default answers (a modal round answers 1 or 2)
//   choose PATH [TYPE]          the answer of the next file chooser (StandardGetFilePreview, which takes
//                               this step when it is the next): the file at PATH, of type TYPE ('????'
//                               without)
//   drop item N text TEXT       a drag of the rest of the line as text ('TEXT'), or of a file ('hfs ', its
//   drop item N file PATH [TYPE]  file type TYPE, '????' without), dropped on the item's centre in the
//                               dialog's window (TrackDrag: its tracking and receive handlers hear it); then
//                               a null event
// A mouse down is delivered with the drag, up and ticks steps right after it waiting in the queue, so that
// a control tracked at the down sees them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"

struct VYDialogScript;

// Parses a script. kErrParam with *error naming the line and what is wrong ("line 3: unknown step
// \"jump\""), and no script, when a line is not a step.
VYStatus VYParseDialogScript(std::string_view text, VYDialogScript** script, std::string* error);
void VYDisposeDialogScript(VYDialogScript* script);
// Installs a script for the calling thread (it stays the caller's; null removes it). Its steps are taken
// from the first on.
void VYSetDialogScript(VYDialogScript* script);
VYDialogScript* VYGetDialogScript();
size_t VYDialogScriptStepCount(const VYDialogScript* script);
size_t VYDialogScriptStepsTaken(const VYDialogScript* script);

// Called after the event of each step has been handled (by the modal loop or a modal round), with the
// step's number from 1.
using VYDialogScriptObserverProcPtr = void (*)(DialogRef dialog, size_t step, void* refCon);
void VYSetDialogScriptObserver(VYDialogScriptObserverProcPtr observer, void* refCon);

// For the modal loop and ModalDialog: the next step's event for dialog (true), or none left (false).
// *answer is the item a modal round answers for the step without looking at the event (1 for ok, 2 for
// cancel, 0 otherwise).
bool VYNextDialogScriptEvent(DialogRef dialog, EventRecord* event, SInt16* answer);
// Reports the step last taken as handled (the observer is called).
void VYDialogScriptStepDone(DialogRef dialog);
// For the file chooser: when the next step is a choice, takes it (true, with its path and type);
// otherwise false and the step stays.
bool VYTakeDialogScriptFileChoice(std::string* path, OSType* type);

// The poll form of a script: the samples a tracking loop reads in poll mode (VYSetPollSamples,
// host/dialogs/events.h), one a pass. Points are global. Each step makes one sample, except poll N:
//   down X Y [MODS]     the button pressed there (MODS held for this sample besides those held)
//   drag X Y [MODS]     the held mouse there (the button held)
//   up [X Y] [MODS]     the button released (where the mouse is, or there)
//   ticks N             N ticks pass with this sample
//   hold [MODS | none]  the modifier keys held from now on
//   poll N              N samples the same as the last: the mouse held still for N passes
// The other steps (keys, items, pop-ups, window events) are refused, as a line that is no step, and so
// is a script of more than kVYMostPollSamples samples.
inline constexpr size_t kVYMostPollSamples = 100000;
VYStatus VYParsePollScript(std::string_view text, std::vector<VYPollSample>* samples, std::string* error);
