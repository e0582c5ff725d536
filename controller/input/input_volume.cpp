// The sound pop-up of the volume button.
#include "controller/input/input.h"

void doVolumePopUp(StdPlayerInstance*, Point, UInt32) {}
