// The movie export session: one movie exported to one target through a movie exporter or saved as
// a movie file, filled in by component properties, its save dialog or a serialized state, and
// performed with a safe save (exportsession_glue.h holds its calls).
#pragma once

#include "host/components/components.h"

VYStatus VYMES_ComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kMovieExportSessionRegistration;
