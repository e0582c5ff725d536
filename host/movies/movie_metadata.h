// The movie's metadata storages in its user data ('udta' classic text items, 'zkst' items of the
// user data 'meta' atom), attached to the movie's metadata object, and item values as Bedrock
// objects.
#pragma once

#include <vector>

#include "host/atoms/metadata.h"
#include "host/movies/movies_internal.h"

// Reads the user data's classic text items and its 'meta'/'ilst' items into the object, whose
// changes then rewrite those user data items. Items that do not parse stay untouched in the user
// data and are not the storages'.
VYStatus VYAttachMovieMetaDataStorages(VYMetaDataRef metaData, UserDataRecord* userData,
                                       MovieMetaDataStorages* state);
