/*
 * Registers the H.263 init and kill routines with the codec core, as pairs in one table of
 * function pointers.
 */
#include "codecs/image/h26x/h263/h263_layers.h"

#include <mutex>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "codecs/image/h26x/h263/h263_picture.h"
#include "codecs/image/h26x/h263/h263_quant.h"
#include "codecs/image/h26x/h263/h263_quant_tables.h"
#include "codecs/image/h26x/h263/h263_vlc.h"

// The once_flag makes concurrent first calls wait until the table is in place.
void H263InstallStateLayers() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Starts from the table already set, so entries not assigned below keep their value.
        H263StateLayers l = GetH263StateLayers();
        l.initQuantTables = InitQuantTables;
        l.killQuantTables = KillQuantTables;
        l.initHuffmanTables = InitHuffmanTables;
        l.killHuffmanTables = KillHuffmanTables;
        l.initQuantization = InitQuantization;
        l.killQuantization = KillQuantization;
        l.initPicture = H263PICT_Init;
        l.killPicture = H263PICT_Kill;
        l.initMotion = H263ME_Init;
        l.killMotion = H263ME_Kill;
        SetH263StateLayers(l);
    });
}
