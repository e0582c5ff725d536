// Facts about the component bundle as a whole.
#pragma once

#include <span>

#include "host/components/components.h"

extern "C" const char* VistrelBundleVersionString();

// Every component of the bundle, one registration each, in listing order.
std::span<const ComponentRegistration> VistrelBundleComponents();

// Registers every component of the bundle with the host's component manager.
// Returns the first failure; components before it stay registered.
VYStatus VistrelRegisterBundleComponents();

// Host start-up with this bundle registered: what the tool and tests call first.
// Idempotent.
VYStatus VistrelInitialize();
