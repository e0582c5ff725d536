// Edit pieces: a music track cut into pieces, each inside one edit and one media sample, with where it
// lies in movie time, the range of the sample it plays, its rate and its sample description. Times are
// 32-bit: the list ends before the first piece that would pass 0x7FFFFFFF.
#pragma once

#include <cstdint>

#include "host/core/types.h"
#include "host/movies/movies.h"

namespace music {

inline constexpr int32_t kEditPieceFirstOfEdit = 0x20;

struct EditPiece {
    int32_t movieStart;
    int32_t movieDuration;
    int32_t mediaStart;
    int32_t mediaEnd;
    int32_t editMediaEnd;
    int32_t editMediaStart;
    int32_t sampleTime;  // -1 for an empty piece
    int32_t sampleDuration;
    int32_t descriptionIndex;
    Fixed rate;
    int32_t flags;
    int16_t queued;
    int16_t sampleSlot;
};

struct EditPieceList {
    Track track;
    EditPiece* pieces;  // none while the list is invalid
    int32_t count;
};

EditPieceList* NewEditPieceList(Track track);
void DisposeEditPieceListAt(EditPieceList** list);
VYStatus BuildEditPieces(EditPieceList* list);
void InvalidateEditPieces(EditPieceList* list);
// The first piece with start <= time < start + duration, or -1.
int32_t FindEditPieceIndex(const EditPieceList* list, int32_t movieTime);
int64_t GetEditPieceListDuration(const EditPieceList* list);
// The pieces of the track's edits: their count, and with an array, the pieces.
int32_t WalkEditPieces(Track track, EditPiece* pieces);

}  // namespace music
