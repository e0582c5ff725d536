// The compressor's own resources: its name list, the options dialog and its lists.
#pragma once

#include <span>

#include "host/components/components.h"

std::span<const ComponentResourceSpec> PureVoiceCompressorResources();
std::span<const ComponentStringListSpec> PureVoiceCompressorStringLists();
