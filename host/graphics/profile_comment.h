// The profile comment: a colour profile's bytes written into the picture being recorded and to the
// current port's comment procedure.
#pragma once

#include <cstdint>

#include "host/colour/colour_management.h"
#include "host/core/status.h"

// A long picture comment of kind kVYCMProfileCommentKind holding the profile's bytes, to the picture
// the current port records, and to the current port's comment procedure when it has one. Profiles
// larger than a comment holds go in pieces of the same kind, in order. kErrParam for a null profile.
VYStatus NCMUseProfileComment(CMProfileRef profile, uint32_t flags);
