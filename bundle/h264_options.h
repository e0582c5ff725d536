// What the bundle offers its tools of the H.264 encoder's parameters: option strings parsed as
// the encoder's option parser takes them, the profile and level determined and the options
// validated against them, the resulting record as text, and the mode decision's candidates.
#pragma once

#include <string>
#include <vector>

#include "host/core/types.h"

struct VistrelH264Options {
    std::vector<std::string> fields;  // "name value", one per field of the record, in its order
    std::vector<std::string> given;   // the options the flags mark as given, by flag index
    int profileIdc = 0, levelIdc = 0, constraintSet3 = 0;
    bool validationChanged = false;
    // The mode decision's candidates built from the record: "intra", "p" and "b" with the count,
    // then one line per P and B record in build order (Pskip, P<shape>, Bskip, B<mb_type>; a
    // trailing t for the 8x8 transform).
    std::vector<std::string> candidates;
};

// kErrParam when the parser stopped (out still holds the record as far as it was set).
VYStatus VistrelH264ParseOptions(const std::vector<std::string>& options, VistrelH264Options* out);
