// The sound compression dialog (SCRequestImageSettings).
#include "compression/sound/std_sound_internal.h"

namespace stdsound {

VYStatus StdSound1RequestImageSettings(StdSoundGlobals*) {
    return kErrUserCanceled;
}

}  // namespace stdsound
