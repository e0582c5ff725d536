// Start-up of the host layer.
#pragma once

#include "host/core/types.h"

// Brings the host's managers up and registers a bundle's components through
// `registerBundle` (may be null). Safe to call any number of times and from any
// thread: the host starts once, and each registration function runs once.
VYStatus VYHostInitialize(VYStatus (*registerBundle)() = nullptr);
