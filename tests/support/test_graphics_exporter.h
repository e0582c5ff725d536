// A test graphics exporter ('grex'/'PNGf'): each image given as a pointer and its image description is
// decompressed into 32-bit ARGB and written as an 8-bit RGB PNG (zlib's deflate, no filtering) to the
// output alias reference. It stands in for the graphics exporters until they are built. It keeps its
// settings as a copy of the container it was given and counts its exports.
#pragma once

#include "host/components/components.h"

namespace vistrel::test {

// Registers it once (later calls return the same component).
Component RegisterTestGraphicsExporter();
// Exports done since registration.
int TestGraphicsExporterExports();

}  // namespace vistrel::test
