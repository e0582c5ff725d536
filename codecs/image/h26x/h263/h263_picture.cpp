#include "codecs/image/h26x/h263/h263_picture.h"

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_state.h"

VYStatus H263PICT_Init(PictureHeader** slot, int32_t /*sourceFormat*/) {
    if (*slot) return kErrNone;
    *slot = static_cast<PictureHeader*>(MEM_NewClear(sizeof(PictureHeader)));
    return *slot ? kErrNone : kH26xNoMemory;
}

VYStatus H263PICT_Kill(PictureHeader** slot) {
    MEM_Dispose(*slot);
    *slot = nullptr;
    return kErrNone;
}

VYStatus H263PICT_Setup(PictureHeader* h, int8_t sourceFormat) {
    if (!h) return kErrNone;
    const int32_t tr = h->temporalReference;
    *h = PictureHeader{};
    h->temporalReference = tr;
    h->extendedSourceFormat = sourceFormat;
    h->sourceFormat = sourceFormat;
    h->fullUpdate = 1;
    h->quant = 8;
    h->unrestrictedMV = 1;
    h->pictureType = kH263PictureInter;
    h->trb = 1;
    return kErrNone;
}
