// The standard progress component ('prog'/'brnk'): a modeless dialog with a prompt, a progress bar and
// a Cancel button, shown while a long operation reports its progress, and the two ready-made progress
// procedures (the image compression manager's and the movie toolbox's) that drive it.
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/progress_types.h"

extern const ComponentRegistration kStdProgressRegistration;

inline constexpr UInt32 kStdProgressVersion = 0x0001001A;

// The dialogs: -19176 under the appearance services (Gestalt 'appr' bit 0), else -19183. Items:
// 1 Cancel, 2 the prompt, 3 the bar. String list -19183 holds the movie operations' prompts.
inline constexpr SInt16 kStdProgressAppearanceDialogID = -19176;
inline constexpr SInt16 kStdProgressDialogID = -19183;
inline constexpr SInt16 kStdProgressPromptStrings = -19183;
inline constexpr SInt16 kStdProgressCancelItem = 1;
inline constexpr SInt16 kStdProgressPromptItem = 2;
inline constexpr SInt16 kStdProgressBarItem = 3;
// The appearance bar's range: completeness is set in steps of 1/5000.
inline constexpr SInt32 kStdProgressBarSteps = 5000;
// The Cancel button's flash when the user-cancel key is found.
inline constexpr UInt32 kStdProgressFlashTicks = 5;
