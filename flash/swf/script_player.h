// One loaded SWF movie (ScriptPlayer): the movie of a level, or a movie loaded only for the assets
// it exports. It is its own main timeline. On top of the timeline it owns the movie's data
// buffer and header, the character dictionary (SCharacter), the tables of exported assets and of
// fonts by name, and the state of a pending asset import. Data arrives in pieces through
// PushDataBuf; the header is read as soon as all its bytes are there, frames become playable as
// their tags arrive, and SetDataComplete ends the load.
//
// The data buffer never moves once made: its address space is reserved for the whole script
// length and its pages are made usable as data arrives, doubling, so records that point into it
// (labels, queued actions, characters) stay valid while the movie grows.
#pragma once

#include <cstdint>

#include "flash/bits/bitmap_core.h"
#include "flash/core/hash_tables.h"
#include "flash/geom/geometry.h"
#include "flash/memory/chunk_alloc.h"
#include "flash/player/splayer.h"
#include "flash/sound/sound.h"

namespace flash {

// Character kinds.
enum : uint8_t {
    kVYCharKindShape = 0,
    kVYCharKindBitmap = 1,
    kVYCharKindButton = 2,
    kVYCharKindFont = 3,
    kVYCharKindText = 4,
    kVYCharKindSound = 5,
    kVYCharKindSprite = 6,
    kVYCharKindMorphShape = 7,
    kVYCharKindEditText = 9,
    kVYCharKindImportAlias = 96,
    kVYCharKindLoadedMovie = 97,
    kVYCharKindLevelRoot = 98,
};

enum : uint16_t {
    kVYLevelRootId = 0xFFFE,
    kVYLoadedMovieId = 0xFFFD,
};

enum : int32_t {
    kVYDictionaryBuckets = 128,
    // Frames loaded once the whole movie is present.
    kVYFramesAllLoaded = 16000,
    kVYMovieHeaderBytes = 8,
    // The largest script length a movie may announce (the reach of a signed 32-bit offset).
    kVYMovieMaxLength = 0x7FFFFFFF,
    // The frame delay of a movie whose rate is 0: one frame a second.
    kVYZeroRateFrameDelay = 1000,
};

class ScriptPlayer;

// The movie's shared JPEG tables (or a single image's data): the reader whose current tag holds
// the image data, set before each decode, and a host handle with the tables' bytes.
struct JPEGPlayState {
    SParser* parser = nullptr;
    Handle tables = nullptr;
};

// The tables of the state's current tag appended to its handle (a trailing end-of-image FF D9
// made FF FF, so that an image can follow).
void ReadJPEGTables(JPEGPlayState* state, SParser* parser);
// The tables plus the rest of the state reader's current tag decoded into ch's bitmap: 32-bit
// pixels with hasAlpha, else 16-bit. The tables handle is set back to its size after.
void ReadJPEGImage(JPEGPlayState* state, SCharacter* ch, int hasAlpha);
// Disposes the tables handle and clears it.
void jpeg_destroy_decompress(JPEGPlayState* state);

struct SCharacter {
    SCharacter* next = nullptr;  // next entry of the same bucket
    ScriptPlayer* player = nullptr;
    uint16_t tag = 0;
    uint8_t type = 0;
    uint8_t tagCode = 0;
    // The record data inside the movie buffer (bitmaps: the tag header; an import alias: the
    // imported SCharacter).
    uint8_t* data = nullptr;
    // The end of the defining tag inside the movie buffer: the readers of the record stop there
    // (null for entries made by other means, such as a loaded movie's copy).
    uint8_t* dataEnd = nullptr;
    SRECT bounds{kVYRectEmpty, 0, 0, 0};
    const char* exportName = nullptr;  // points into the movie data
    // Per-kind data; an empty sound record to begin with.
    CSound sound;
    int32_t spriteFrameCount = 0;
    int32_t spriteLength = 0;
    // Morph shapes: the end bounds.
    SRECT endBounds{kVYRectEmpty, 0, 0, 0};
    // Buttons: the attached sound and colour-transform records, and DefineButton2's flags.
    uint8_t* buttonSound = nullptr;
    uint8_t* buttonCxform = nullptr;
    uint8_t* buttonSoundEnd = nullptr;  // the ends of the tags holding them
    uint8_t* buttonCxformEnd = nullptr;
    int32_t buttonFlags = 0;
    // Fonts: the DefineFontInfo record, DefineFont2's flags-and-language word, its glyph count and
    // the bytes from its name-length byte to its offset table.
    uint8_t* fontInfo = nullptr;
    uint16_t fontFlags = 0;
    int32_t glyphCount = 0;
    int32_t fontNameOffset = 0;
    // Bitmaps: the decoded bitmap, empty until the bitmap reader fills it.
    SBitmapCore bitmap{};

    SCharacter() = default;
    ~SCharacter();
    SCharacter(const SCharacter&) = delete;
    SCharacter& operator=(const SCharacter&) = delete;
};

class ScriptPlayer : public ScriptThread {
public:
    ScriptPlayer(SPlayer* player, int layer);
    ~ScriptPlayer() override;

    // Appends arriving movie data and reads what became complete.
    void PushDataBuf(const unsigned char* bytes, long length);
    // After each piece of level 0's data: starts the player once frame 0 can be built.
    void PushDataComplete();
    // The load has ended (ok: successfully).
    void SetDataComplete(int ok);
    // Empties the movie and returns it to the collecting-header state.
    void ClearScript();
    // Removes the root object and every character; back before the first frame. What other
    // movies hold of the entries goes first: the objects placed from them (through import
    // aliases), the names that lead to them and the aliases themselves.
    void FreeAll();

    SCharacter* FindCharacter(uint16_t tag);
    // A new entry (its type for the caller to set), or null when the id exists or memory is short.
    SCharacter* CreateCharacter(uint16_t tag);
    void FreeCharacter(SCharacter* ch);
    // Every entry of the id goes, and with each what refers to it: the objects placed from it,
    // the export and font names of any movie that lead to it, and the import aliases of other
    // movies (those ids are then undefined there).
    void FreeCharacter(uint16_t tag);
    void FreeCache();
    SCharacter* FindAsset(const char* name);
    SCharacter* FindFont(const char* name, unsigned char style);
    // Completes the pending import from a library that has loaded.
    void ResolveAssets(ScriptPlayer* library);
    // 1 when no import waits or the waiting one could be resolved now.
    int CheckAssetsLoaded();

    // Bytes held (the buffer's usable size); for tests of the buffer's growth.
    long BufferCapacity() const { return static_cast<long>(capacity); }

    // ---- Non-movie loads (the load target is not undefined) ----
    // The data is collected as it arrives; SetDataComplete hands it to the target: an object's
    // onData(text, or undefined for a failed or empty load), a target path's timeline (or the level
    // a level name opens) or a level number's level, whose variables are decoded from the data and
    // whose data event fires. Then the loader deletes itself.
    ScriptAtom loadTarget;
    char* loadData = nullptr;  // owned; NUL-terminated at the end of the load
    long loadLength = 0;
    long loadCapacity = 0;

    char* url = nullptr;
    int32_t scriptLength = -1;
    int32_t* sharedDataCount = nullptr;
    int32_t headerCount = 0;
    uint8_t headerBytes[kVYMovieHeaderBytes] = {};
    int32_t gotHeader = 0;
    int32_t framesLoaded = -1;
    int32_t scanPosition = 0;
    SRECT frame{0, 1440, 0, 1440};
    int32_t frameRate = 0;   // 16.16 frames a second
    int32_t frameDelay = 0;  // milliseconds a frame
    int32_t version = 0;
    int32_t importLayer = -1;
    const uint8_t* importRecord = nullptr;
    const uint8_t* importEnd = nullptr;  // the end of the ImportAssets tag holding the record
    int32_t assetsOnly = 0;
    int32_t assetsReady = 0;
    int32_t streamOpen = 0;
    JPEGPlayState* jpegTables = nullptr;  // made by the first JPEGTables tag
    SCharacter* dictionary[kVYDictionaryBuckets] = {};
    VarHashTable exports{15};
    VarHashTable fonts{15};
    ChunkAllocBase characterAlloc;
    ScriptPlayer* nextMovie = nullptr;  // the player's list of movies

private:
    // A non-movie load's end: the data handed to the load target, the buffer freed.
    void FinishLoad(int ok);
    // Makes the usable part of the buffer at least `needed` bytes; 0 when it cannot.
    int Reserve(long needed);
    void ReleaseBuffer();
    void ReadHeader();
    void ScanTags();

    size_t reserved = 0;  // address space reserved for the buffer
    size_t capacity = 0;  // usable bytes
};

// A detached timeline (in no layer list, on no display) that loads URL-encoded variables or text
// into target (a copy of it is kept; an object target is held by a hard reference until the load
// ends). Null when memory is short. It deletes itself at SetDataComplete.
ScriptPlayer* OpenVariableLoader(SPlayer* player, ScriptAtom& target);

}  // namespace flash
