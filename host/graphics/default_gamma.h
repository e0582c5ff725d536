// The platform's gamma: what a picture that declares none is taken to be coded for.
#pragma once

#include "host/core/types.h"

// This host's displays are sRGB: 2.2 (16.16).
Fixed VYGetDefaultGammaLevel();
