/*
 * Writes and parses the H.263 picture header and decodes symbols of the arithmetic-coded syntax. A
 * header record is allocated once, reset by H263PICT_Setup, then either written out field by field
 * or filled from a stream; both directions use the same bit order, so a change to one needs its
 * twin in the other. The arithmetic decoder keeps its interval, code value and zero run in
 * SacState: SD_Reset primes it with 16 bits, and SD_Gobble then returns one symbol per call,
 * drawing bits through SD_GrabStartCode.
 */
#include "codecs/image/h26x/h263/h263_picture.h"

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/core/h26x_stream.h"

VYStatus H263PICT_Init(PictureHeader** slot, int32_t /*sourceFormat*/) {
    // A slot that already holds a record keeps it unchanged, so a repeated call neither leaks nor
    // resets.
    if (*slot) return kErrNone;
    *slot = static_cast<PictureHeader*>(MEM_NewClear(sizeof(PictureHeader)));
    return *slot ? kErrNone : kH26xNoMemory;
}

VYStatus H263PICT_Kill(PictureHeader** slot) {
    MEM_Dispose(*slot);
    *slot = nullptr;
    return kErrNone;
}

// The temporal reference is carried across the reset, because it numbers pictures in sequence and
// must outlive a single header.
VYStatus H263PICT_Setup(PictureHeader* h, int8_t sourceFormat) {
    if (!h) return kErrNone;
    const int32_t tr = h->temporalReference;
    *h = PictureHeader{};
    h->temporalReference = tr;
    h->extendedSourceFormat = sourceFormat;
    h->sourceFormat = sourceFormat;
    // The plus header's optional fields are written and parsed when this is 1; reader and writer
    // must agree on it, as the flag itself is not put in the stream.
    h->fullUpdate = 1;
    h->quant = 8;
    h->unrestrictedMV = 1;
    h->pictureType = kH263PictureInter;
    h->trb = 1;
    return kErrNone;
}

// --- Writer ---------------------------------------------------------------------------------------

void H263PICT_encPictureHeader(PictureHeader* h, Stream* s) {
    StreamPutBits(s, kH263PictureStartCode, 22);
    StreamPutBits(s, static_cast<uint32_t>(h->temporalReference), 8);
    StreamPutBits(s, 2, 2);  // PTYPE's first bits, 1 and 0
    StreamPutBits(s, 0, 3);  // split screen, document camera, freeze picture release
    StreamPutBits(s, static_cast<uint32_t>(h->sourceFormat), 3);
    if (h->sourceFormat != kH263ExtendedFormat) {
        // One bit is all the plain header has for the type, so anything other than inter is
        // written as intra.
        StreamPutBits(s, h->pictureType == kH263PictureInter ? 1 : 0, 1);
        StreamPutBits(s, h->unrestrictedMV, 1);
        StreamPutBits(s, h->arithmeticCoding, 1);
        StreamPutBits(s, h->advancedPrediction, 1);
        StreamPutBits(s, h->pbFrames, 1);
        // PQUANT has five bits and 0 is not a valid quantizer: 0 becomes 1 and 40 becomes 31.
        // Storing the result back keeps the record equal to what a decoder will read.
        h->quant = static_cast<int8_t>(h->quant < 1 ? 1 : h->quant > 31 ? 31 : h->quant);
        StreamPutBits(s, static_cast<uint32_t>(h->quant), 5);
        StreamPutBits(s, 0, 1);  // CPM
    } else {
        h->extended = 1;
        H263PICT_encPlusHeader(h, s);
        StreamPutBits(s, static_cast<uint32_t>(h->quant), 5);
    }
    if (h->pbFrames) {
        StreamPutBits(s, h->trb, 3);
        StreamPutBits(s, h->dbquant, 2);
    }
    StreamPutBits(s, 0, 1);  // PEI
}

void H263PICT_encPlusHeader(PictureHeader* h, Stream* s) {
    if (h->fullUpdate == 1) {
        StreamPutBits(s, static_cast<uint32_t>(h->extendedSourceFormat), 3);
        StreamPutBits(s, h->unrestrictedMV, 1);
        StreamPutBits(s, static_cast<uint32_t>(h->advancedIntra), 1);
        StreamPutBits(s, static_cast<uint32_t>(h->deblocking), 1);
        StreamPutBits(s, static_cast<uint32_t>(h->modifiedQuant), 1);
    }
    StreamPutBits(s, static_cast<uint32_t>(h->pictureType), 3);
}

// --- Reader ---------------------------------------------------------------------------------------

namespace {

// Leaves the stream at the start of a picture start code: 0, or -1.
int32_t FindStartCode(Stream* s) {
    // With this limit there is no known end to stop at, so the search is held to 33 bit positions,
    // offsets 0 to 32 from the start.
    if (s->bitLimit == 0x7FFFFFFF) {
        for (int32_t tries = 0; tries < 33; ++tries) {
            if (StreamGetBits(s, 22) == kH263PictureStartCode) {
                StreamGiveBack(s, 22);
                return 0;
            }
            // Reading 22 bits and returning 21 moves the window on by one bit, so a start code is
            // found at any bit alignment.
            StreamGiveBack(s, 21);
        }
        return -1;
    }
    if (s->bitPos >= s->bitLimit) return -1;
    for (;;) {
        if (StreamGetBits(s, 22) == kH263PictureStartCode) {
            StreamGiveBack(s, 22);
            return 0;
        }
        StreamGiveBack(s, 21);
        // Stops once fewer than 22 bits remain, since a whole start code no longer fits.
        if (s->bitPos + 22 > s->bitLimit) return -1;
    }
}

}  // namespace

// Fields are stored as they are read, so after -1 the record may hold a mix of new and earlier
// values.
int32_t H263PICT_decPictureLayer(PictureHeader* h, Stream* s, void* /*unused*/) {
    if (FindStartCode(s) != 0) return -1;
    // FindStartCode gave the code back, so it is consumed here before the fields that follow it.
    if (StreamGetBits(s, 22) != kH263PictureStartCode) return -1;
    h->temporalReference = static_cast<int32_t>(StreamGetBits(s, 8));
    if (StreamGetBits(s, 2) != 2) return -1;
    StreamGetBits(s, 3);
    h->sourceFormat = static_cast<int8_t>(StreamGetBits(s, 3));
    if (h->sourceFormat == kH263ExtendedFormat) {
        h->extended = 1;
        if (H263PICT_decPlusHeader(h, s) != 0) return -1;
        h->quant = static_cast<int8_t>(StreamGetBits(s, 5));
    } else {
        h->pictureType = static_cast<int8_t>(StreamGetBits(s, 1));
        h->unrestrictedMV = static_cast<uint8_t>(StreamGetBits(s, 1));
        h->arithmeticCoding = static_cast<uint8_t>(StreamGetBits(s, 1));
        h->advancedPrediction = static_cast<uint8_t>(StreamGetBits(s, 1));
        h->pbFrames = static_cast<uint8_t>(StreamGetBits(s, 1));
        h->quant = static_cast<int8_t>(StreamGetBits(s, 5));
        h->cpm = static_cast<uint8_t>(StreamGetBits(s, 1));
        if (h->cpm) h->psbi = static_cast<uint8_t>(StreamGetBits(s, 2));
    }
    if (h->pbFrames) {
        h->trb = static_cast<uint8_t>(StreamGetBits(s, 3));
        h->dbquant = static_cast<uint8_t>(StreamGetBits(s, 2));
    }
    // Past the data the bits read as 0, which ends the loop.
    while (StreamGetBits(s, 1) == 1) {
        h->extraInsertion = 1;
        h->spare = static_cast<uint8_t>(StreamGetBits(s, 8));
    }
    return 0;
}

int32_t H263PICT_decPlusHeader(PictureHeader* h, Stream* s) {
    if (h->fullUpdate == 1) {
        h->extendedSourceFormat = static_cast<int32_t>(StreamGetBits(s, 3));
        // Returns before the remaining fields are read; H263PICT_decPictureLayer turns this 2 into
        // its own -1.
        if (h->extendedSourceFormat > 3) return 2;
        h->unrestrictedMV = static_cast<uint8_t>(StreamGetBits(s, 1));
        h->advancedIntra = static_cast<int32_t>(StreamGetBits(s, 1));
        h->deblocking = static_cast<int32_t>(StreamGetBits(s, 1));
        h->modifiedQuant = static_cast<int32_t>(StreamGetBits(s, 1));
    }
    h->pictureType = static_cast<int8_t>(StreamGetBits(s, 3));
    return 0;
}

// --- Arithmetic decoding --------------------------------------------------------------------------

int32_t SD_GrabStartCode(Stream* s, SacState* sac) {
    // Sixteen 0 bits and a 1 begin a start code: the arithmetic decoder gets 0 and nothing is read.
    if (StreamGetBits(s, 17) == 1) {
        // Giving the bits back leaves the start code in place for the header reader, however many
        // more bits the arithmetic decoder asks for.
        StreamGiveBack(s, 17);
        return 0;
    }
    StreamGiveBack(s, 17);
    const int32_t b = static_cast<int32_t>(StreamGetBits(s, 1));
    // Fewer than fourteen zeros so far means the bit is plain data: a 1 restarts the count and a 0
    // extends it.
    if (sac->zeroRun < 14) {
        sac->zeroRun = b ? 0 : sac->zeroRun + 1;
        return b;
    }
    if (b) {  // a stuffing bit after fourteen 0 bits
        const int32_t b2 = static_cast<int32_t>(StreamGetBits(s, 1));
        // The stuffing bit is dropped and its successor returned, so the run restarts at 1 if that
        // successor is 0, or at 0 if it is 1.
        sac->zeroRun = 1 - b2;
        return b2;
    }
    sac->zeroRun = 1;
    return 0;
}

int32_t SD_Reset(Stream* s, SacState* sac) {
    sac->low = 0;
    sac->high = 65535;
    // Must be cleared before the loop below, because SD_GrabStartCode uses the run to decide which
    // bits are stuffing.
    sac->zeroRun = 0;
    sac->codeValue = 0;
    int32_t bit = 0;
    for (int32_t i = 0; i < 16; ++i) {
        bit = SD_GrabStartCode(s, sac);
        sac->codeValue = 2 * sac->codeValue + bit;
    }
    return bit;
}

// Narrows [low, high] to the symbol's share of the interval. With the table {4, 3, 1, 0}, a fresh
// interval 0..65535 and code value 40000, cum is 160003 / 65536 = 2; the scan stops at entry 2,
// the interval becomes 16384..49151 and symbol 1 is returned.
int32_t SD_Gobble(const int32_t* cumulative, Stream* s, SacState* sac) {
    const uint32_t total = static_cast<uint32_t>(cumulative[0]);
    const uint32_t length = static_cast<uint32_t>(sac->high - sac->low + 1);
    // An empty table or interval would divide by zero below; symbol 0 is returned and no bits are
    // read.
    if (total == 0 || length == 0) return 0;
    const uint32_t cum = (static_cast<uint32_t>(sac->codeValue - sac->low + 1) * total - 1) / length;
    int32_t symbol = 1;
    while (static_cast<uint32_t>(cumulative[symbol]) > cum && cumulative[symbol] != 0) ++symbol;
    // high has to be computed before low, as both formulas start from the old low.
    sac->high = sac->low + static_cast<int32_t>(length * static_cast<uint32_t>(cumulative[symbol - 1]) / total) - 1;
    sac->low = sac->low + static_cast<int32_t>(length * static_cast<uint32_t>(cumulative[symbol]) / total);
    for (;;) {
        // The interval lies wholly in the lower half, so nothing is subtracted before the doubling
        // below.
        if (sac->high < 32768) {
        } else if (sac->low >= 32768) {
            sac->low -= 32768;
            sac->high -= 32768;
            sac->codeValue -= 32768;
        } else if (sac->low >= 16384 && sac->high < 49152) {
            // The interval straddles the midpoint but stays within the middle half. Removing a
            // quarter lets it be doubled: 16384..49151 becomes 0..32767, then 0..65535.
            sac->low -= 16384;
            sac->high -= 16384;
            sac->codeValue -= 16384;
        } else {
            break;
        }
        sac->low = 2 * sac->low;
        sac->high = 2 * sac->high + 1;
        // The code value is shifted along with the interval so that it keeps its relative place,
        // and the freed low bit is filled from the stream.
        sac->codeValue = 2 * sac->codeValue + SD_GrabStartCode(s, sac);
    }
    return symbol - 1;
}
