// A test graphics exporter ('grex'/'PNGf', manufacturer 'test'): each image given as a pointer and its
// image description is decompressed into 32-bit ARGB and written as an 8-bit RGB PNG (zlib's deflate, no
// filtering) to the output alias reference, opened directly by its path. It keeps its settings as a copy
// of the container it was given and counts its exports. The bundle's PNG exporter is found before it:
// a test that needs it sets the bundle's aside with ScopedTestGraphicsExporter.
#pragma once

#include "host/components/components.h"

namespace vistrel::test {

// Registers it once (later calls return the same component).
Component RegisterTestGraphicsExporter();
// Exports done since registration.
int TestGraphicsExporterExports();

// While it lives, the double is the only 'grex'/'PNGf': the others are unregistered and registered again
// from `restore` (their registrations) when it ends.
class ScopedTestGraphicsExporter {
  public:
    explicit ScopedTestGraphicsExporter(const ComponentRegistration* restore);
    ~ScopedTestGraphicsExporter();
    ScopedTestGraphicsExporter(const ScopedTestGraphicsExporter&) = delete;
    ScopedTestGraphicsExporter& operator=(const ScopedTestGraphicsExporter&) = delete;

  private:
    const ComponentRegistration* restore_;
    Component double_ = nullptr;
};

}  // namespace vistrel::test
