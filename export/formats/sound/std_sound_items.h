// A sound description's five items (rate, sample size, channels, format, 'wave' extension) handed
// to the standard sound compression component, and a version-0 description made back from them:
// what both sound file exporters exchange with the component for their settings.
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/sound/sound_description.h"

// 'ssrt', 'ssss', 'sscc', 'ssct' and 'cdec' set from the description's fields (stored form).
VYStatus HandDescriptionToStdSound(ComponentInstance sc, SoundDescriptionHandle description);
// A new 36-byte version-0 description of the component's five items, with their 'wave' extension.
VYStatus DescriptionFromStdSound(ComponentInstance sc, SoundDescriptionHandle* out);
