// A frame rate as the exporters' dialogs and menus write and read it: decimal digits, a separator
// and at most three fraction digits, rounded to the nearest thousandth.
#pragma once

#include <string>

#include "host/core/types.h"

std::string ExportFrameRateText(Fixed rate);
// False for an invalid text.
bool ExportFrameRateFromText(const std::string& text, Fixed* rate);
