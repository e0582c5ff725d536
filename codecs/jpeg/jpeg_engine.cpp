/*
 * Sets up and tears down the decoder side of a JPEGDGlobals. Init borrows the process-wide shared
 * tables and reports kErrMemFull without them; dispose frees just the decode tables and saved
 * Huffman segments.
 */
#include "codecs/jpeg/jpeg_globals.h"

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

VYStatus JPEGDInitEngine(JPEGDGlobals* g, OSType codecSubtype, UInt32 processorFeatures) {
    g->codecSubtype = codecSubtype;
    g->reader.stuffingByte = codecSubtype == FourCC("mjpb") ? kJPEGNoStuffing : 0xFF;
    g->sharedTables = initSharedDGlobals();
    g->processorFeatures = processorFeatures;
    g->frameSourceGamma = g->frameDestinationGamma = 0x1CCCC;
    g->lastGammaRatio = 0;
    return g->sharedTables != nullptr ? kErrNone : kErrMemFull;
}

void JPEGDDisposeEngine(JPEGDGlobals* g) {
    for (int i = 0; i < 4; ++i) {
        DisposeDecodeTable(&g->dcDecodeTables[i]);
        DisposeDecodeTable(&g->acDecodeTables[i]);
    }
    for (UInt8*& saved : g->savedHuffmanSegments) {
        DisposePtr(reinterpret_cast<Ptr>(saved));
        // Cleared so that a second dispose does not free the same segment again.
        saved = nullptr;
    }
}
