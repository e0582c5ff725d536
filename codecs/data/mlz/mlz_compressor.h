// The MLZ compressor's context: a binary search tree of every position of a 65,536-byte window, split
// into 256 trees by a position's first byte (for all but sources of at most 199 bytes), with nodes taken
// from one pool in round robin so that the window slides without looking for the oldest node.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

struct MLZNode {
    int32_t string;  // source offset of the position's bytes after the root-selecting prefix; -1: cleared
    int32_t parent;  // node indices; -1: none
    int32_t left;
    int32_t right;
    uint16_t prefixLength;  // bytes the string shares with its parent's (0 for a root)
};

struct MLZCompressContext {
    UInt32 windowLimit = 0;    // 65,536
    UInt16 longestMatch = 0;   // 67
    UInt16 rootMode = 0;       // 1: 256 roots, 0: one
    MLZNode* nodes = nullptr;  // windowLimit + 1 nodes, then the root table, in one block
    int32_t* roots = nullptr;
    size_t nextNode = 0;
};

inline constexpr UInt32 kMLZWindowLimit = 65536;

// Allocates the node pool (256 roots, or one root when that is too much); kErrMemFull when neither fits.
VYStatus MLZInitContext(MLZCompressContext* context);
void MLZDisposeContext(MLZCompressContext* context);

// The bytes of a position that choose its tree: 0 (one tree) for sources of at most 199 bytes or a context
// with one root, else 1.
int MLZRootPrefixLength(size_t sourceSize, UInt16 rootMode);

// Compresses source into destination (destinationSize bytes of room; source size + 132 always suffice).
// kErrNone with the compressed size and the decompression slop (how far the decoded output may run ahead
// of the compressed input when both share one buffer, end aligned, plus 4); kErrUnimplemented (-4) when
// the source is empty, when the compressed form would be longer than the source, or when the next token
// would pass destinationSize (*actualSize unchanged; *slop the value reached). Allocates nothing.
VYStatus MLZCompressData(MLZCompressContext* context, const uint8_t* source, size_t sourceSize,
                      uint8_t* destination, size_t destinationSize, UInt32* actualSize, UInt32* slop);
