// Sample-to-metadata associations: for each metadata key, a run-length list giving every
// sample from sample 1 on the persistent identifier of its metadata item (0 = none). The
// records live in the sample table (smdi) and are stored as its 'smdi' child atom.
#pragma once

#include <cstdint>

#include "host/core/types.h"

// Associates samples firstSample .. firstSample + count - 1 with itemID under a key. With
// itemID 0 the given key is used (and the association of those samples cleared); otherwise the
// key is that of the metadata item with that persistent identifier in the table's metadata.
VYStatus STSetMetaDataAssociation(Handle table, uint32_t keyFormat, const void* key, uint32_t keySize,
                               uint32_t firstSample, uint32_t count, uint32_t itemID);
// The run of the key's associations that holds sample: its first sample, its length and its item.
VYStatus STGetMetaDataAssociation(Handle table, uint32_t keyFormat, const void* key, uint32_t keySize,
                               uint32_t sample, uint32_t* runFirstSample, uint32_t* runLength,
                               uint32_t* itemID);
// The key of record index (1-based). With a buffer, up to bufferSize key bytes are copied and
// *keySize becomes the number copied; without one, *keySize is the key's length.
VYStatus STGetMetaDataKeyAtIndex(Handle table, uint32_t index, uint32_t* keyFormat, void* buffer,
                              uint32_t bufferSize, uint32_t* keySize);
// Appends a record with a copy of the key and no runs; *index receives its index.
VYStatus STAddMetaDataAssociationKey(Handle table, uint32_t keyFormat, const void* key, uint32_t keySize,
                                  uint32_t* index);
