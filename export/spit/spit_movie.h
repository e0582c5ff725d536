// The standard movie exporter ('spit'/'MooV'): exports a movie as a new movie file with its media
// compressed again, keeps the export settings (as component properties, an atom container and a
// settings dictionary), and is the helper every format exporter opens for source procedures.
#pragma once

#include "host/components/components.h"

VYStatus SpitMovieComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kSpitMovieRegistration;
