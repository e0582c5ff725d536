/*
 * Collects arriving bytes into either a growing movie buffer or a plain text buffer, depending on
 * whether loadTarget is undefined, and manages the characters, names and imports that hang off a
 * movie. For a movie, PushDataBuf checks the 8-byte header, reserves address space, then lets
 * ReadHeader and ScanTags advance over what has arrived; SetDataComplete closes the load.
 * Characters live in hash buckets and may be referenced from other movies through import aliases,
 * so removal first walks the player's list of movies to drop those references. Teardown runs from
 * users to owned memory: queued actions and placed objects, then characters, then the buffer they
 * point into.
 */
#include "flash/swf/script_player.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/player/layer_names.h"
#include "flash/script/escape_natives.h"
#include "flash/script/script_xml.h"
#include "flash/sound/sound_mix.h"

namespace flash {

namespace {

constexpr long kVYCharacterChunkTag = 0x66666666;
// The first usable size of a movie buffer (the rest is made usable as data arrives).
constexpr size_t kVYMovieBufferFirst = 64 * 1024;

size_t PageSize() {
    // The page size is asked for once and kept, since it cannot change while the process runs.
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

size_t RoundToPages(size_t n) {
    const size_t page = PageSize();
    // Rounds up to whole pages, which mprotect and the reservation work in: with 4096-byte pages,
    // 65537 becomes 17 pages, 69632 bytes, while 65536 stays as it is.
    return (n + page - 1) / page * page;
}

// The bytes a SWF rectangle takes from its first byte (5-bit field width, four fields).
int RectBytes(uint8_t first) {
    // The top five bits of the byte are the width of each field. A first byte of 0x78 gives 15
    // bits, so 5 + 60 = 65 bits, rounded up to 9 bytes.
    const int nbits = first >> 3;
    return (5 + 4 * nbits + 7) / 8;
}

// Drops what movie m holds of the entries `goes` names: the export and font names leading to
// them, and its import aliases of them (unlinked and freed: the id is undefined again).
template <class Goes>
void DropReferencesWhere(ScriptPlayer* m, Goes goes) {
    // Keys are gathered first and removed afterwards, because RemoveItem changes the very chains
    // being walked here.
    for (VarHashTable* table : {&m->exports, &m->fonts}) {
        std::vector<void*> keys;
        for (int i = 0; i < table->bucketCount; ++i) {
            for (const FlashHashTable::Entry* e = table->buckets[i]; e; e = e->next) {
                if (e->value && goes(static_cast<const SCharacter*>(e->value))) keys.push_back(e->key);
            }
        }
        // Each key is its own entry's (names are unique in a table); an owned key goes with it.
        for (void* key : keys) table->RemoveItem(key);
    }
    for (SCharacter*& head : m->dictionary) {
        for (SCharacter** link = &head; *link;) {
            SCharacter* ch = *link;
            // An alias is matched by the character its data points to, not by its own address, so
            // `goes` sees the exporter's entry in both passes.
            if (ch->type == kVYCharKindImportAlias && ch->data && goes(reinterpret_cast<const SCharacter*>(ch->data))) {
                *link = ch->next;
                // ch is already out of its bucket, and link stays where it is, so the next pass
                // looks at the entry that followed ch.
                m->FreeCharacter(ch);
            } else {
                link = &ch->next;
            }
        }
    }
}

}  // namespace

ScriptPlayer::ScriptPlayer(SPlayer* owner, int layer) : ScriptThread(owner, layer) {
    movie = this;
    if (player) {
        // The movie joins the head of the player's list; that list is how other movies find and
        // drop references into this one.
        nextMovie = player->movies;
        player->movies = this;
    }
    fonts.ownsKeys = 1;
    characterAlloc.Init(static_cast<int>(sizeof(SCharacter)), 32, 0, kVYCharacterChunkTag);
    ClearScript();
}

ScriptPlayer::~ScriptPlayer() {
    // A non-movie load dropped before its end lets its target go.
    if (loadTarget.kind == kVYAtomObject && loadTarget.value.object) loadTarget.value.object->HardRelease();
    loadTarget.Reset();
    std::free(loadData);
    loadData = nullptr;
    // This must come before characterAlloc.Destroy, as each freed character goes back to that
    // pool, and before the unlinking below, so the movie is still on the player's list while its
    // entries are withdrawn.
    ClearScript();
    FreeStr(url);
    url = nullptr;
    exports.Clear();
    fonts.Clear();
    characterAlloc.Destroy();
    if (player) {
        for (ScriptPlayer** link = &player->movies; *link; link = &(*link)->nextMovie) {
            if (*link == this) {
                *link = nextMovie;
                break;
            }
        }
    }
}

// ---- The buffer ----

int ScriptPlayer::Reserve(long needed) {
    if (needed <= 0) return 1;
    const size_t want = static_cast<size_t>(needed);
    if (want <= capacity) return 1;
    // The reservation is a hard limit: the buffer is never moved to a larger one, so a request
    // beyond it fails.
    if (want > reserved) return 0;
    // Doubling keeps the number of mprotect calls low. With 65536 bytes usable and 200000 needed,
    // the size goes to 131072 and then 262144, unless the reservation is smaller.
    size_t grown = capacity ? capacity * 2 : kVYMovieBufferFirst;
    while (grown < want) grown *= 2;
    grown = RoundToPages(grown);
    if (grown > reserved) grown = reserved;
    if (!EngineMayAllocate(grown - capacity)) return 0;
    // The start address is on a page boundary because capacity is 0, a rounded size or the rounded
    // reservation. On failure capacity is untouched, so bytes already usable remain so.
    if (mprotect(data + capacity, grown - capacity, PROT_READ | PROT_WRITE) != 0) return 0;
    capacity = grown;
    return 1;
}

void ScriptPlayer::ReleaseBuffer() {
    // Unmaps the whole reservation, usable or not. Pointers into the buffer are dead afterwards,
    // so callers drop their holders first; dataLength is left for the caller to reset.
    if (data && reserved) munmap(data, reserved);
    data = nullptr;
    reserved = 0;
    capacity = 0;
}

namespace {

// A non-movie load's buffer is capped like a movie's.
constexpr long kVYLoadMaxLength = static_cast<long>(kVYMovieMaxLength);

}  // namespace

ScriptPlayer* OpenVariableLoader(SPlayer* player, ScriptAtom& target) {
    if (!player) return nullptr;
    // The constructor also puts the loader on the player's list of movies, and its destructor
    // takes it off again.
    ScriptPlayer* loader = EngineNew<ScriptPlayer>(player, -1);
    if (!loader || !loader->object) {
        delete loader;
        return nullptr;
    }
    loader->loadTarget.Copy(target, 0);
    // An undefined target is what marks a movie load in PushDataBuf and SetDataComplete. Null
    // keeps this one a text load whose data is collected and then handed to nobody.
    if (loader->loadTarget.kind == kVYAtomUndefined) loader->loadTarget.SetNull();  // still a load
    if (loader->loadTarget.kind == kVYAtomObject && loader->loadTarget.value.object) {
        // The target may lose its other references while data is still arriving; this one is given
        // back in FinishLoad, or in the destructor if the load is dropped.
        loader->loadTarget.value.object->HardAddRef();
    }
    return loader;
}

void ScriptPlayer::PushDataBuf(const unsigned char* bytes, long length) {
    if (!bytes || length <= 0) return;
    if (loadTarget.kind != kVYAtomUndefined) {
        if (errorState == -2) return;
        // Compared by subtraction so that adding a large length to loadLength cannot overflow in
        // the test itself.
        if (length > kVYLoadMaxLength - loadLength) {
            errorState = -2;
            return;
        }
        // The test is >= and not >, so one byte is left over for the NUL that FinishLoad writes. A
        // first piece of 100 bytes allocates 2149; a second of 2048 then ends at 2148 and still
        // fits, while 2049 would grow the buffer.
        if (loadLength + length >= loadCapacity) {
            // Old + new + 2,049 bytes: room for the NUL and for the next pieces.
            const long grown = loadLength + length + 2049;
            char* bigger = static_cast<char*>(std::malloc(static_cast<size_t>(grown)));
            if (!bigger) {
                errorState = -2;
                return;
            }
            if (loadLength) std::memcpy(bigger, loadData, static_cast<size_t>(loadLength));
            std::free(loadData);
            loadData = bigger;
            loadCapacity = grown;
        }
        std::memcpy(loadData + loadLength, bytes, static_cast<size_t>(length));
        loadLength += length;
        return;
    }
    // Errors are sticky: after a bad signature or length (-1), or a movie that cannot be held
    // (-2), later pieces are ignored.
    if (errorState) return;
    if (scriptLength == -1) {
        // The header may be split over several pieces, so its bytes are gathered aside until there
        // are eight; only then is the length known that sizes the reservation.
        while (headerCount < kVYMovieHeaderBytes && length > 0) {
            headerBytes[headerCount++] = *bytes++;
            --length;
        }
        if (headerCount < kVYMovieHeaderBytes) return;
        if (headerBytes[0] != 'F' || headerBytes[1] != 'W' || headerBytes[2] != 'S') {
            errorState = -1;
            return;
        }
        // The script length is little-endian and counts the header too, so anything below 8 is
        // refused. Bytes 00 01 00 00 mean 256.
        const uint32_t announced = static_cast<uint32_t>(headerBytes[4]) | static_cast<uint32_t>(headerBytes[5]) << 8 |
                                   static_cast<uint32_t>(headerBytes[6]) << 16 |
                                   static_cast<uint32_t>(headerBytes[7]) << 24;
        if (announced < kVYMovieHeaderBytes) {
            errorState = -1;
            return;
        }
        // Beyond what a handle's signed 32-bit size can hold: the movie cannot be kept.
        if (announced > static_cast<uint32_t>(kVYMovieMaxLength)) {
            errorState = -2;
            return;
        }
        const size_t space = RoundToPages(announced);
        // Only address space is taken here, with no access rights, so a large announced length
        // costs no memory until Reserve opens pages for data that has really arrived.
        void* base = mmap(nullptr, space, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) {
            errorState = -2;
            return;
        }
        data = static_cast<uint8_t*>(base);
        reserved = space;
        capacity = 0;
        const long first = static_cast<long>(announced) < length + kVYMovieHeaderBytes
                               ? static_cast<long>(announced)
                               : length + kVYMovieHeaderBytes;
        if (!Reserve(first)) {
            ReleaseBuffer();
            errorState = -2;
            return;
        }
        version = headerBytes[3];
        // Set only once the buffer exists, since a value other than -1 sends later pieces straight
        // to the appending code below.
        scriptLength = static_cast<int32_t>(announced);
        std::memcpy(data, headerBytes, kVYMovieHeaderBytes);
        position = kVYMovieHeaderBytes;
        dataLength = kVYMovieHeaderBytes;
    }
    // The rest of the piece, never past the script length.
    long room = static_cast<long>(scriptLength) - dataLength;
    // Bytes after the announced length are dropped, which also keeps dataLength within the
    // reservation.
    if (length > room) length = room;
    if (length > 0) {
        if (!Reserve(static_cast<long>(dataLength) + length)) {
            errorState = -2;
            return;
        }
        std::memcpy(data + dataLength, bytes, static_cast<size_t>(length));
        dataLength += static_cast<int32_t>(length);
    }
    if (!gotHeader) ReadHeader();
    if (dataLength >= scriptLength) {
        if (!gotHeader) ReadHeader();
        // A complete movie needs no more tag scanning: this value replaces the count that ScanTags
        // was building.
        framesLoaded = kVYFramesAllLoaded;
        return;
    }
    if (gotHeader) ScanTags();
}

void ScriptPlayer::ReadHeader() {
    // When no more data can come, the header is read from whatever is there, with the reader
    // bounded by dataLength, so gotHeader gets set even for a movie cut short.
    const bool complete = dataLength >= scriptLength;
    // The header's bytes: 8, the rectangle's (from its 5-bit width), the rate and frame count.
    if (!complete) {
        if (dataLength < kVYMovieHeaderBytes + 1) return;
        // A rectangle starting with 0x78 takes 9 bytes, so 8 + 9 + 4 = 21 bytes must have arrived
        // before parsing.
        const long need = kVYMovieHeaderBytes + RectBytes(data[kVYMovieHeaderBytes]) + 4;
        if (dataLength < need) return;
    }
    SParser p;
    p.Attach(data, kVYMovieHeaderBytes, dataLength);
    p.GetRect(&frame, dataLength);
    // The rectangle's fields are packed bits and may end inside a byte, while the rate that
    // follows starts on a whole one.
    p.InitBits();
    const uint32_t rate = p.GetWord();
    // The file's rate is 8.8 fixed point; the shift makes it 16.16. For 12 frames a second, 0x0C00
    // becomes 786432, and 65536000 / 786432 gives a delay of 83 milliseconds.
    frameRate = static_cast<int32_t>(rate << 8);
    frameDelay = frameRate ? static_cast<int32_t>(65536000 / frameRate) : kVYZeroRateFrameDelay;
    frameCount = p.GetWord();
    // startOfTags stays put as the place FreeAll rewinds to, while scanPosition (looking ahead for
    // frames) and position (playing) move on separately.
    startOfTags = p.position;
    scanPosition = p.position;
    position = p.position;
    frameLabel = nullptr;
    currentFrame = -1;
    gotHeader = 1;
}

void ScriptPlayer::ScanTags() {
    SParser p;
    p.Attach(data, scanPosition, dataLength);
    while (dataLength - scanPosition >= 2) {
        p.position = scanPosition;
        const int code = p.GetTag(dataLength);
        // scanPosition has not moved yet, so a tag that could not be read now is tried again from
        // its start when the next piece arrives.
        if (code < 0) break;
        scanPosition = p.tagEnd;
        if (code == kVYTagShowFrame) {
            // The count starts at -1, so the first ShowFrame makes it 0: it is the index of the
            // last frame that has fully arrived.
            ++framesLoaded;
            behaviors.DoEvent(kVYEventData);
        }
    }
}

void ScriptPlayer::PushDataComplete() {
    // Only the movie of level 0 starts the player, and only once; for others, and for later
    // pieces, this does nothing.
    if (!player || player->Level0() != this || player->started) return;
    // If frame 0 cannot be built yet, the next piece tries again. Once the whole movie is present
    // there is nothing left to wait for, so the player starts whatever DrawFrame returned.
    if (DrawFrame(0, 1) == 0 || framesLoaded == kVYFramesAllLoaded) {
        player->started = 1;
        player->loaded = 1;
        if (frameCount < 2 && player->autoQuality) player->quality = 2;
        player->Run();
        player->DoActions(0);
    }
    player->SetCamera(2);
}

void ScriptPlayer::FinishLoad(int ok) {
    if (loadData) loadData[loadLength] = 0;  // the growth keeps a byte for it
    // Text that hit the size cap or ran out of memory is incomplete, so it counts as failed even
    // when the transfer itself succeeded.
    if (errorState == -2) ok = 0;
    SPlayer* p = player;
    if (p && loadTarget.kind == kVYAtomObject && loadTarget.value.object) {
        ScriptObject* target = loadTarget.value.object;
        ScriptAtom arg;
        // Left unset, the argument tells onData that the load failed or was empty; this branch
        // runs for failed loads too, unlike the two below.
        if (ok && loadData && loadLength > 0) arg.SetString(loadData, 1);
        p->stack.Push(arg);
        CallOnLevel0(p, target, "onData", 1);
        target->HardRelease();
        // Resetting right after the release keeps the destructor from releasing the same object a
        // second time.
        loadTarget.Reset();
        p->GC();
    } else if (p && ok && loadTarget.kind == kVYAtomString && loadTarget.value.string) {
        const char* path = loadTarget.value.string;
        // An existing timeline at the path wins; only when none is found is the text tried as a
        // level name, and that level opened.
        ScriptThread* t = p->FindTarget(nullptr, path);
        if (!t) {
            const int level = LayerNumber(path, 0);
            if (level >= 0) t = p->OpenLayer(level);
        }
        if (t) {
            DecodeQueryString(t, loadData ? loadData : "");
            t->behaviors.DoEvent(kVYEventData);
        }
    } else if (p && ok && loadTarget.kind != kVYAtomNull) {
        const int level = p->ToInt(loadTarget);
        ScriptThread* t = level >= 0 ? p->OpenLayer(level) : nullptr;
        if (t) {
            DecodeQueryString(t, loadData ? loadData : "");
            t->behaviors.DoEvent(kVYEventData);
        }
    }
    loadTarget.Reset();
    std::free(loadData);
    loadData = nullptr;
    loadLength = loadCapacity = 0;
}

void ScriptPlayer::SetDataComplete(int ok) {
    if (loadTarget.kind != kVYAtomUndefined) {
        FinishLoad(ok);
        // The loader is gone after this call, so a caller must not touch it once SetDataComplete
        // returns for a text load.
        delete this;
        return;
    }
    if (!assetsOnly) {
        if (ok) behaviors.DoEvent(kVYEventData);
        return;
    }
    if (!ok) return;
    int r = 0;
    // An assets-only movie is not played, so its tags are run here in one go, until the frames are
    // done or DoTag returns non-zero, to define its characters and exports.
    while (currentFrame < frameCount && (r = DoTag()) == 0) {
    }
    // Movies importing from this one wait for this flag in CheckAssetsLoaded; a failed load
    // returns above and leaves it 0.
    assetsReady = 1;
}

void ScriptPlayer::ClearScript() {
    if (streamOpen && player) player->CloseStream(this);
    // Blocks still queued from this movie's data go with it.
    if (player && data && reserved) {
        ActionList& list = player->actionList;
        int kept = 0;
        for (int i = 0; i < list.count; ++i) {
            const ActionEntry& e = list.entries[i];
            if (e.code >= data && e.code < data + reserved) continue;
            list.entries[kept++] = e;
        }
        list.count = kept;
    }
    FreeAll();
    if (sharedDataCount) {
        // The buffer may be shared: the last holder frees both the counter and the mapping, while
        // earlier ones only forget their pointers. This comes after FreeAll, whose characters
        // point into the data.
        if (--*sharedDataCount <= 0) {
            delete sharedDataCount;
            ReleaseBuffer();
        } else {
            data = nullptr;
            reserved = capacity = 0;
        }
        sharedDataCount = nullptr;
    } else {
        ReleaseBuffer();
    }
    ClearState();
    if (object) object->ClearVariables();
    streamOpen = 0;
    gotHeader = 0;
    dataLength = 0;
    headerCount = 0;
    framesLoaded = -1;
    scriptLength = -1;
    scanPosition = 0;
    startOfTags = 0;
    importLayer = -1;
    importRecord = importEnd = nullptr;
    assetsReady = 0;
}

void ScriptPlayer::FreeAll() {
    // Objects go before the characters they were placed from, so nothing on the timeline outlives
    // its definition. The data buffer is kept, which lets the movie be built again from
    // startOfTags.
    if (rootObject && player) player->RemoveObject(rootObject);
    rootObject = nullptr;
    if (player) {
        // Other movies let go of the entries first: objects placed through their aliases, and
        // their names and aliases leading here.
        player->RemoveObjectsFrom(this);
        for (ScriptPlayer* m = player->movies; m; m = m->nextMovie) {
            // This movie is skipped because its own dictionary and both tables are emptied whole
            // just below.
            if (m != this) DropReferencesWhere(m, [this](const SCharacter* c) { return c->player == this; });
        }
    }
    for (SCharacter*& head : dictionary) {
        while (SCharacter* ch = head) {
            // The bucket moves on before the entry is freed, since ch->next cannot be read
            // afterwards.
            head = ch->next;
            FreeCharacter(ch);
        }
    }
    exports.Clear();
    fonts.Clear();
    frameLabel = nullptr;
    currentFrame = -1;
    atEnd = 0;
    position = startOfTags;
    if (jpegTables) {
        jpeg_destroy_decompress(jpegTables);
        delete jpegTables;
        jpegTables = nullptr;
    }
}

// ---- The dictionary ----

SCharacter* ScriptPlayer::FindCharacter(uint16_t tag) {
    // The bucket is the low seven bits of the id, so ids 44 and 300 share bucket 44 and the chain
    // must be searched. Callers get the exporter's character for an alias, which may belong to
    // another movie.
    SCharacter* ch = dictionary[tag & (kVYDictionaryBuckets - 1)];
    while (ch && ch->tag != tag) ch = ch->next;
    // Import aliases lead to the exporting movie's character (a bounded walk: aliases never
    // chain in a loop, but a damaged record must not hang the player).
    for (int i = 0; ch && ch->type == kVYCharKindImportAlias && i < 64; ++i) ch = reinterpret_cast<SCharacter*>(ch->data);
    if (ch && ch->type == kVYCharKindImportAlias) return nullptr;
    return ch;
}

SCharacter* ScriptPlayer::CreateCharacter(uint16_t tag) {
    SCharacter** head = &dictionary[tag & (kVYDictionaryBuckets - 1)];
    for (SCharacter* ch = *head; ch; ch = ch->next) {
        // The first definition of an id stands; a second one gets null. Aliases count as well,
        // since this looks at raw entries and does not follow them.
        if (ch->tag == tag) return nullptr;
    }
    void* mem = characterAlloc.Alloc();
    if (!mem) return nullptr;
    // Built in pool memory, so an entry must be ended by its destructor and characterAlloc.Free,
    // never by delete.
    SCharacter* ch = new (mem) SCharacter();
    ch->sound.Init();
    ch->player = this;
    ch->tag = tag;
    ch->next = *head;
    *head = ch;
    return ch;
}

void ScriptPlayer::FreeCharacter(SCharacter* ch) {
    if (!ch) return;
    // The caller has already unlinked ch. The display and the mixer are told while the entry is
    // still whole, because both are handed pointers to it or into it.
    if (player && player->display) player->display->CharacterFreed(ch);
    if (ch->type == kVYCharKindSound && player && player->soundMix) player->soundMix->FreeSound(&ch->sound);
    ch->~SCharacter();
    characterAlloc.Free(ch);
}

void ScriptPlayer::FreeCharacter(uint16_t tag) {
    // Unlinked first: dropping the aliases below may unlink entries of this same dictionary.
    SCharacter* gone = nullptr;
    SCharacter** link = &dictionary[tag & (kVYDictionaryBuckets - 1)];
    while (SCharacter* ch = *link) {
        if (ch->tag == tag) {
            *link = ch->next;
            ch->next = gone;
            gone = ch;
        } else {
            link = &ch->next;
        }
    }
    while (SCharacter* ch = gone) {
        gone = ch->next;
        // What was placed from it goes first, and every name or alias that leads to it: nothing
        // may keep a freed entry.
        const auto goes = [ch](const SCharacter* c) { return c == ch; };
        if (player) {
            // Objects are removed while the character they were made from still exists; the names
            // and aliases follow, and the entry itself goes last.
            player->RemoveObjectsOf(ch);
            for (ScriptPlayer* m = player->movies; m; m = m->nextMovie) DropReferencesWhere(m, goes);
        } else {
            DropReferencesWhere(this, goes);
        }
        FreeCharacter(ch);
    }
}

void FreeObjectCharacter(SCharacter* ch) {
    if (!ch) return;
    // The owner is read before the destructor ends the entry. No bucket is touched here, so ch
    // must not be linked in a dictionary, and its owner's pool must still exist.
    ScriptPlayer* owner = ch->player;
    ch->~SCharacter();
    if (owner) owner->characterAlloc.Free(ch);
}

void ScriptPlayer::FreeCache() {
    // Bitmap pixels nobody has locked go; the bitmap reader rebuilds them at their next use.
    for (SCharacter* head : dictionary) {
        for (SCharacter* ch = head; ch; ch = ch->next) {
            // A locked bitmap is in use by someone holding its pixels, so only those with a lock
            // count of 0 are emptied; the character itself stays defined.
            if (ch->type == kVYCharKindBitmap && ch->bitmap.lockCount == 0) ch->bitmap.PIFree();
        }
    }
    characterAlloc.FreeEmpties();
}

SCharacter* ScriptPlayer::FindAsset(const char* name) {
    void* value = nullptr;
    if (!name || !exports.LookupItem(const_cast<char*>(name), &value)) return nullptr;
    return static_cast<SCharacter*>(value);
}

SCharacter* ScriptPlayer::FindFont(const char* name, unsigned char style) {
    if (!name) return nullptr;
    // The style is folded into the key as one leading character, so the same name can stand for
    // several fonts. Only the bits in 0x43 count: style 1 gives 33, so "Title" is looked up as
    // "!Title". Adding 32 keeps the prefix from being a NUL.
    const char prefix[2] = {static_cast<char>(32 + (style & 0x43)), 0};
    char* key = ConcatStr(prefix, name);
    if (!key) return nullptr;
    void* value = nullptr;
    const int found = fonts.LookupItem(key, &value);
    FreeStr(key);
    return found ? static_cast<SCharacter*>(value) : nullptr;
}

void ScriptPlayer::ResolveAssets(ScriptPlayer* library) {
    // importRecord points into the movie data, so it is used only if it lies wholly within the
    // bytes that have arrived.
    if (importRecord && importEnd && library && importEnd > importRecord && data &&
        importRecord >= data && importEnd <= data + dataLength) {
        // The record is read within its tag: names without a terminator read as empty.
        SParser p;
        p.Attach(data, static_cast<int32_t>(importRecord - data), static_cast<int32_t>(importEnd - data));
        p.GetStringP();  // the URL
        const int count = p.GetWord();
        for (int i = 0; i < count && p.position < p.tagEnd; ++i) {
            const uint16_t id = p.GetWord();
            const char* name = p.GetStringP();
            // An id that already leads to a character keeps it; the import does not replace it.
            if (FindCharacter(id)) continue;
            SCharacter* exported = library->FindAsset(name);
            if (!exported) continue;
            SCharacter* alias = CreateCharacter(id);
            if (!alias) continue;
            alias->type = kVYCharKindImportAlias;
            // For an alias, data holds the exporter's SCharacter and not record bytes. That is
            // what FindCharacter follows and what DropReferencesWhere compares when the exporter
            // frees the entry.
            alias->data = reinterpret_cast<uint8_t*>(exported);
            alias->tagCode = static_cast<uint8_t>(tagCode);
        }
    }
    // The import is finished even if some names were not found in the library: they are not looked
    // up again, and their ids stay undefined.
    importLayer = -1;
    importRecord = importEnd = nullptr;
}

int ScriptPlayer::CheckAssetsLoaded() {
    if (importLayer == -1) return 1;
    ScriptPlayer* library = player ? player->FindAssetPlayer(importLayer) : nullptr;
    // Returning 0 leaves the import pending, so a later call can resolve it once the library has
    // run all its tags.
    if (!library || !library->assetsReady) return 0;
    ResolveAssets(library);
    return 1;
}

}  // namespace flash
