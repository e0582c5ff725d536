// The sound channel's settings panels: sample rate, size and channels ('sgpn'/'soun'/'ssmp') and the
// compression of the stored sound ('sgpn'/'soun'/'scmp').
#pragma once

#include <vector>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"

inline constexpr UInt32 kSGSamplePanelVersion = 0x00010019;
inline constexpr UInt32 kSGCompressionPanelVersion = 0x00010017;
// Panels with this flag are asked SGPanelCanRun before the dialog offers them.
inline constexpr UInt32 kSGPanelAskCanRunFlag = 4;

extern const ComponentRegistration kSGSamplePanelRegistration;
extern const ComponentRegistration kSGCompressionPanelRegistration;
VYStatus SSSComponentDispatch(ComponentParameters* params, void* storage);
VYStatus SCPComponentDispatch(ComponentParameters* params, void* storage);

// ---- The rate menu of the sample panel ----

// What a device offers: a range (the standard rates inside it are offered) or a list, with the channel's
// additional rates.
struct SGSampleRateOffer {
    bool range = false;
    UInt32 low = 0, high = 0;
    std::vector<UInt32> rates, additional;
};
struct SGSampleRateMenu {
    std::vector<UInt32>* rates = nullptr;  // one a menu item, in the order offered
    Str255 widest{};
    Str255 unit{};  // appended to every label
};
// Inserts the rate's label at the top of the menu (padded with leading blanks to the widest label so
// far); the menu's item count when the rate is within 0.5 % of `current`, else 0.
int16_t SGSampleAddRateToMenu(SGSampleRateMenu* m, VYMenuHandle menu, UInt32 rate, UInt32 current);
// Rebuilds the menu (ascending from the top) and gives the pop-up's value for the current rate: one past
// the last item when no offered rate is near it.
void SGSampleBuildRateMenu(SGSampleRateMenu* m, VYMenuHandle menu, const SGSampleRateOffer& offer, UInt32 current,
                           SInt16* value);
