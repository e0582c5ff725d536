// The component properties of an exporter that sizes its output by a source movie (class 'spit'): 'pfsm'
// the movie itself (pointer-sized, read and written) and, read only from the movie's box, its width
// ('derw', 'dedw') and height ('derh', 'dedh') as 4-byte integers, which can be read once there is a
// movie. Other properties are not supported.
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/movies/movies.h"

VYStatus SizingMoviePropertyInfo(Movie source, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                 ComponentValueType* type, ByteCount* size, UInt32* flags);
VYStatus GetSizingMovieProperty(Movie source, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                ByteCount size, void* value, ByteCount* sizeUsed);
VYStatus SetSizingMovieProperty(Movie* source, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                ByteCount size, const void* value);
