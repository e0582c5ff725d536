// The records of a parsed SMIL presentation written out: the root's switches, the head (root
// layout, regions, meta data) and the body tree with its timing, links, anchors, system attributes
// and, when a build context is given, each container's system test result and each switch's
// selection. As indented lines (one record a line, its values as name=value) or as JSON. Absent
// values are left out. What `vistrel smil` prints and the tests compare.
#pragma once

#include <string>

#include "smil/importer/smil_parser.h"

namespace smil {

// Evaluating the tests keeps their results in the records, as movie building would.
std::string DumpSMILFile(SMILFile* file, const SMILBuildContext* context, bool json);

}  // namespace smil
