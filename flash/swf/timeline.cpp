// The timeline's tag step and frame movement: tags run one at a time from the timeline's data,
// definitions always, control tags except on an asset library's main timeline; frames are
// reached by running tags forward, and a timeline goes back by being rebuilt from its first frame
// under a display hold.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "flash/core/engine_strings.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

enum : int32_t {
    kVYTagFreeCharacter = 3,
    kVYTagSetBackgroundColor = 9,
    kVYTagDoAction = 12,
    kVYTagFrameLabel = 43,
    kVYTagCodeLast = 57,
};

enum TagKind : uint8_t { kSkip = 0, kDefinition = 1, kControl = 2 };

using TagProc = void (*)(ScriptThread* t);

struct TagRow {
    TagKind kind;
    TagProc proc;  // null: the row's handler comes with its own part of the engine
};

void TagEnd(ScriptThread* t) { t->atEnd = 1; }
void TagShowFrame(ScriptThread* t) { ++t->currentFrame; }
void TagFreeCharacter(ScriptThread* t) {
    if (!t->movie) return;
    const uint16_t id = t->GetWord();
    // Freeing an entry removes what was placed from it; a timeline whose own object (or one above
    // it, whose tags are still running) was placed from that entry leaves it alone.
    for (SObject* o = t->rootObject; o; o = o->parent) {
        if (o->character && o->character->tag == id && o->character->player == t->movie) return;
    }
    t->movie->FreeCharacter(id);
}
void TagSetBackgroundColor(ScriptThread* t) {
    const uint32_t r = t->GetByte();
    const uint32_t g = t->GetByte();
    const uint32_t b = t->GetByte();
    if (t->player && t->player->display) t->player->display->SetBackgroundColor(SRGB{r | g << 8 | b << 16 | 0xFFu << 24}, 1);
}
void TagDoAction(ScriptThread* t) {
    if (t->seeking || !t->player) return;
    t->player->actionList.PushAction(t->data + t->position, t->data + t->tagEnd, t);
}
void TagFrameLabel(ScriptThread* t) { t->frameLabel = t->GetStringP(); }

void TagPlaceObject(ScriptThread* t) { t->PlaceObject(); }
void TagPlaceObject2(ScriptThread* t) { t->PlaceObject2(); }
void TagRemoveObject(ScriptThread* t) { t->RemoveObject(); }
void DefShape(ScriptThread* t) { t->DefineShape(); }
void DefMorphShape(ScriptThread* t) { t->DefineMorphShape(); }
void DefBits(ScriptThread* t) { t->DefineBits(); }
void DefJPEGTables(ScriptThread* t) { t->DefineJPEGTables(); }
void DefButton(ScriptThread* t) { t->DefineButton(); }
void DefButtonSound(ScriptThread* t) { t->DefineButtonExtra(0); }
void DefButtonCxform(ScriptThread* t) { t->DefineButtonExtra(1); }
void DefFont(ScriptThread* t) { t->DefineFont(); }
void DefFontInfo(ScriptThread* t) { t->DefineFontInfo(); }
void DefFont2(ScriptThread* t) { t->DefineFont2(); }
void DefText(ScriptThread* t) { t->DefineText(); }
void DefEditText(ScriptThread* t) { t->DefineEditText(); }
void DefSprite(ScriptThread* t) { t->DefineSprite(); }
void DefExportAssets(ScriptThread* t) { t->ExportAssets(); }
void DefSound(ScriptThread* t) { t->DefineSound(); }
void TagStartSound(ScriptThread* t) {
    if ((t->streamChannel && t->streamChannel->mixer) || t->seeking || (t->player && t->player->timelineMoved)) return;
    t->StartSound(-1, 0, 0);
}
void TagSoundStreamHead(ScriptThread* t) { t->SoundStreamHead(); }
void TagSoundStreamBlock(ScriptThread* t) {
    if (t->streamChannel || t->seeking) return;
    t->SoundStreamBlock();
}
void DefImportAssets(ScriptThread* t) { t->ImportAssets(); }

// One row per code of the table; every code not listed, and every code above it, is skipped.
constexpr TagRow kTagTable[kVYTagCodeLast + 1] = {
    /* 0 End */ {kDefinition, TagEnd},
    /* 1 ShowFrame */ {kControl, TagShowFrame},
    /* 2 DefineShape */ {kDefinition, DefShape},
    /* 3 FreeCharacter */ {kDefinition, TagFreeCharacter},
    /* 4 PlaceObject */ {kControl, TagPlaceObject},
    /* 5 RemoveObject */ {kControl, TagRemoveObject},
    /* 6 DefineBits */ {kDefinition, DefBits},
    /* 7 DefineButton */ {kDefinition, DefButton},
    /* 8 JPEGTables */ {kDefinition, DefJPEGTables},
    /* 9 SetBackgroundColor */ {kControl, TagSetBackgroundColor},
    /* 10 DefineFont */ {kDefinition, DefFont},
    /* 11 DefineText */ {kDefinition, DefText},
    /* 12 DoAction */ {kControl, TagDoAction},
    /* 13 DefineFontInfo */ {kDefinition, DefFontInfo},
    /* 14 DefineSound */ {kDefinition, DefSound},
    /* 15 StartSound */ {kControl, TagStartSound},
    /* 16 */ {kSkip, nullptr},
    /* 17 DefineButtonSound */ {kDefinition, DefButtonSound},
    /* 18 SoundStreamHead */ {kControl, TagSoundStreamHead},
    /* 19 SoundStreamBlock */ {kControl, TagSoundStreamBlock},
    /* 20 DefineBitsLossless */ {kDefinition, DefBits},
    /* 21 DefineBitsJPEG2 */ {kDefinition, DefBits},
    /* 22 DefineShape2 */ {kDefinition, DefShape},
    /* 23 DefineButtonCxform */ {kDefinition, DefButtonCxform},
    /* 24 Protect */ {kSkip, nullptr},
    /* 25 */ {kSkip, nullptr},
    /* 26 PlaceObject2 */ {kControl, TagPlaceObject2},
    /* 27 */ {kSkip, nullptr},
    /* 28 RemoveObject2 */ {kControl, TagRemoveObject},
    /* 29 */ {kSkip, nullptr},
    /* 30 */ {kSkip, nullptr},
    /* 31 */ {kSkip, nullptr},
    /* 32 DefineShape3 */ {kDefinition, DefShape},
    /* 33 DefineText2 */ {kDefinition, DefText},
    /* 34 DefineButton2 */ {kDefinition, DefButton},
    /* 35 DefineBitsJPEG3 */ {kDefinition, DefBits},
    /* 36 DefineBitsLossless2 */ {kDefinition, DefBits},
    /* 37 DefineEditText */ {kDefinition, DefEditText},
    /* 38 */ {kSkip, nullptr},
    /* 39 DefineSprite */ {kDefinition, DefSprite},
    /* 40 */ {kSkip, nullptr},
    /* 41 */ {kSkip, nullptr},
    /* 42 */ {kSkip, nullptr},
    /* 43 FrameLabel */ {kControl, TagFrameLabel},
    /* 44 */ {kSkip, nullptr},
    /* 45 SoundStreamHead2 */ {kControl, TagSoundStreamHead},
    /* 46 DefineMorphShape */ {kDefinition, DefMorphShape},
    /* 47 */ {kSkip, nullptr},
    /* 48 DefineFont2 */ {kDefinition, DefFont2},
    /* 49 */ {kSkip, nullptr},
    /* 50 */ {kSkip, nullptr},
    /* 51 */ {kSkip, nullptr},
    /* 52 */ {kSkip, nullptr},
    /* 53 */ {kSkip, nullptr},
    /* 54 */ {kSkip, nullptr},
    /* 55 */ {kSkip, nullptr},
    /* 56 ExportAssets */ {kDefinition, DefExportAssets},
    /* 57 ImportAssets */ {kDefinition, DefImportAssets},
};

}  // namespace

void ScriptThread::ClearState() {
    frameLabel = nullptr;
    currentFrame = -1;
    atEnd = 0;
    seeking = 0;
    dataLength = 0;
    position = 0;
    data = nullptr;
    StopStream();
    playing = 1;
    loop = 1;
    frameCount = 0;
    errorState = 0;
    streamPlaybackFormat = 11;
}

bool ScriptThread::AssetsOnlyMain() const { return movie && movie->assetsOnly && movie == this; }

int ScriptThread::DoTag() {
    if (atEnd) return 2;
    if (movie && movie->importLayer != -1 && movie == this) {
        if (!player) return 1;
        ScriptPlayer* library = player->FindAssetPlayer(movie->importLayer);
        if (!library || !library->assetsReady) return 1;
        movie->ResolveAssets(library);
    }
    // The stream procedure scans this timeline from the mixer's callback: a tag step never runs
    // beside it.
    std::unique_lock<std::recursive_mutex> soundLock;
    if (player && player->soundMix) soundLock = std::unique_lock<std::recursive_mutex>(player->soundMix->lock);
    const int code = GetTag(dataLength);
    if (code < 0) return 1;
    if (code <= kVYTagCodeLast) {
        const TagRow& row = kTagTable[code];
        if (row.proc && (row.kind == kDefinition || (row.kind == kControl && !AssetsOnlyMain()))) row.proc(this);
    }
    position = tagEnd;
    return errorState;
}

int ScriptThread::DoTags(int frame) {
    int r = 0;
    while (currentFrame < frame && (r = DoTag()) == 0) {
    }
    return r;
}

int ScriptThread::DrawFrame(int frame, int seek) {
    if (errorState) return errorState;
    if (!movie || !movie->gotHeader) return 1;
    if (AssetsOnlyMain() || unloaded) return 0;
    if (!rootObject) {
        if (!player) return -2;
        SCharacter* ch = movie->FindCharacter(kVYLevelRootId);
        if (!ch && (ch = movie->CreateCharacter(kVYLevelRootId)) != nullptr) ch->type = kVYCharKindLevelRoot;
        if (!ch) return -2;
        FlashPlaceInfo info;
        info.depth = layerDepth;
        info.flags = kVYPlaceCharacter;
        info.character = kVYLevelRootId;
        info.characterType = kVYCharLevelRoot;
        SObject* obj = player->DisplayPlace(&player->displayRoot, info);
        if (!obj) return -2;
        obj->thread = this;
        rootObject = obj;
    }
    const bool backward = seek && frame < currentFrame;
    // Nothing to run: the frame is there already.
    if (!backward && currentFrame >= frame) return 0;
    // A rebuild's hold removes objects between tags: the mixer's callback walks their parents.
    std::unique_lock<std::recursive_mutex> soundLock;
    if (player && player->soundMix) soundLock = std::unique_lock<std::recursive_mutex>(player->soundMix->lock);
    FlashDisplay* display = player ? player->display : nullptr;
    if (display) display->SaveFocus();
    int r = 0;
    if (!seek) {
        r = DoTags(frame);
    } else {
        if (backward) {
            currentFrame = -1;
            atEnd = 0;
            frameLabel = nullptr;
            position = startOfTags;
            if (display) display->BeginHold(rootObject);
        }
        streamResync = 1;
        seeking = 1;
        r = DoTags(frame - 1);
        seeking = 0;
        if (r == 0) r = DoTags(frame);
        if (backward && display) display->FinishHold(rootObject);
    }
    if (display) display->ClearSavedFocus();
    return r;
}

void ScriptThread::DoFrame(int step, int) {
    if (unloaded) return;
    // A new frame: every event may be queued again.
    eventInfo.Clear();
    behaviors.DoEvent(kVYEventEnterFrame);
    if (!playing) return;
    int target = currentFrame + step;
    // Limited to the frames loaded while the movie arrives; a complete movie (frames loaded 16000)
    // plays all its frames, beyond 16000 too.
    if (movie == this && movie->dataLength < movie->scriptLength && target > movie->framesLoaded) {
        target = movie->framesLoaded;
    }
    const int r = DrawFrame(target, 0);
    if (r == 1) return;
    if (r < 0) {
        StopStream();
        playing = 0;
    } else if (r == 2) {
        StopStream();
        if (loop && currentFrame != 0) {
            DrawFrame(0, 1);
        } else {
            playing = 0;
        }
    }
}

void ScriptThread::Seek(int frame) {
    playing = 0;
    StopStream();
    DrawFrame(frame > 0 ? frame : 0, 1);
}

void ScriptThread::Play(int rewind) {
    streamResync = 1;
    if (rewind && !loop && currentFrame >= frameCount - 1) {
        StopStream();
        DrawFrame(0, 1);
    }
    playing = 1;
}

void ScriptThread::StopPlay() {
    playing = 0;
    StopStream();
}

int ScriptThread::FindLabel(const char* label, int firstFrame) {
    if (!label) return -1;
    const int32_t saved = position;
    position = startOfTags;
    int frame = 0;
    int found = -1;
    for (;;) {
        const int code = GetTag(dataLength);
        if (code < 0) break;
        if (code == kVYTagShowFrame) {
            ++frame;
        } else if (code == kVYTagFrameLabel && frame >= firstFrame) {
            const char* name = GetStringP();
            const unsigned char* a = reinterpret_cast<const unsigned char*>(name);
            const unsigned char* b = reinterpret_cast<const unsigned char*>(label);
            while (*a && FoldUpper(*a) == FoldUpper(*b)) {
                ++a;
                ++b;
            }
            if (*a == 0 && *b == 0) {
                found = frame;
                break;
            }
        }
        position = tagEnd;
    }
    position = saved;
    return found;
}

long ScriptThread::LocalDoTags(const unsigned char* start, const unsigned char* end) {
    if (!start || !end || end <= start) return 0;
    long limit = static_cast<long>(end - start);
    if (limit > INT32_MAX) limit = INT32_MAX;
    SParser p;
    p.Attach(const_cast<unsigned char*>(start), 0, static_cast<int32_t>(limit));
    for (;;) {
        const int code = p.GetTag(limit);
        if (code < 0) return limit;
        if (code == kVYTagEnd) return p.position;
        p.position = p.tagEnd;
    }
}

}  // namespace flash
