// Movie properties every movie made from now on starts with, set before any of its media handlers
// is made: a setting for the whole process, such as the tool's --movie-property (a movie whose
// Flash tracks carry no security setting can be played on purpose that way).
#pragma once

#include <string>

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

// The value (a native 32-bit integer) the property CLASS/ID of every movie made afterwards
// starts with; a second call for the same property replaces the first.
VYStatus VYSetDefaultMovieProperty(OSType propClass, OSType propID, SInt32 value);
// No default properties from now on.
void VYClearDefaultMovieProperties();
// "CLASS:ID=INT" (two four-character codes, a decimal integer) as VYSetDefaultMovieProperty;
// false with *error saying why for any other text.
bool VYApplyMoviePropertyText(const std::string& text, std::string* error);
// Gives a new movie the defaults (NewMovie does, before the movie is handed out).
void VYApplyDefaultMovieProperties(Movie movie);
