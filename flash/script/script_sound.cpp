// The Sound class's native: the sound transform of the clip this.target names (the player's
// global one without a target), stopping, attaching and starting sounds.
#include <cstdint>
#include <cstdlib>

#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"
#include "flash/script/script_builtins.h"
#include "flash/script/script_convert.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"

namespace flash {
namespace {

struct Field {
    const char* name;
    int32_t SoundXform::*value;
};
// ll: left input to left output, lr: left to right, rr, rl: right to left.
constexpr Field kFields[4] = {{"ll", &SoundXform::leftFromLeft},
                              {"lr", &SoundXform::rightFromLeft},
                              {"rr", &SoundXform::rightFromRight},
                              {"rl", &SoundXform::leftFromRight}};

}  // namespace

void SoundDispatchProc(NativeInfo& info) {
    SPlayer* p = info.player;
    if (!p || info.thisAtom.kind != kVYAtomObject || !info.thisAtom.value.object) return;
    ScriptObject* self = info.thisAtom.value.object;
    const double a = info.numArgs >= 1 && info.args ? p->ToNumber(info.args[0], 0) : 0.0;
    const double b = info.numArgs >= 2 && info.args ? p->ToNumber(info.args[1], 0) : 0.0;

    ScriptThread* clip = nullptr;
    ScriptAtom target;
    if (p->GetVariable(self, "target", target) && target.kind != kVYAtomUndefined) {
        char* path = p->ToString(target);
        if (!path) return;
        clip = p->FindTarget(info.thread ? info.thread->rootObject : nullptr, path);
        FreeStr(path);
        if (!clip) return;
    }
    SoundXform& x = clip ? clip->soundXform : p->soundXform;
    ScriptThread* timeline = clip ? clip : p->FindLayer(0);

    switch (info.data) {
    case 0: {
        const int64_t ll = x.leftFromLeft, rr = x.rightFromRight;
        const int64_t pan = ll != 100 ? 100 - std::llabs(ll) : rr != 100 ? std::llabs(rr) - 100 : 0;
        info.result.SetNumber(static_cast<double>(pan));
        break;
    }
    case 1:
        if (!info.result.NewObject(p, -1)) return;
        for (const Field& f : kFields) info.result.value.object->SetNumber(f.name, x.*f.value, 0);
        break;
    case 2:
        info.result.SetNumber(x.volume);
        break;
    case 3: {
        x.leftFromLeft = 100;
        x.rightFromLeft = 0;
        x.rightFromRight = 100;
        x.leftFromRight = 0;
        const int64_t pan = ScriptDoubleToInt(a);
        if (pan > 0) x.leftFromLeft = static_cast<int32_t>(100 - pan);
        if (pan < 0) x.rightFromRight = static_cast<int32_t>(100 + pan);
        break;
    }
    case 4: {
        if (info.numArgs < 1 || !info.args) return;
        ScriptAtom held;
        if (!p->ToObject(info.args[0], held) || held.kind != kVYAtomObject || !held.value.object) return;
        for (const Field& f : kFields) {
            ScriptAtom v;
            if (p->GetVariable(held.value.object, f.name, v)) x.*f.value = ScriptDoubleToInt(p->ToNumber(v, 0));
        }
        break;
    }
    case 5:
        // Saturated; NaN gives INT32_MIN.
        x.volume = ScriptDoubleToInt(a);
        break;
    case 6: {
        char* name = info.numArgs >= 1 && info.args ? p->ToString(info.args[0]) : nullptr;
        CSoundMix* mix = p->soundMix;
        if (clip) {
            if (!name) clip->StopStream();
            if (mix) mix->RemoveTagged(reinterpret_cast<uintptr_t>(clip), name);
        } else if (mix) {
            if (name) mix->RemoveTagged(reinterpret_cast<uintptr_t>(timeline), name);
            else mix->RemoveAll();
        }
        FreeStr(name);
        break;
    }
    case 7: {
        if (info.numArgs < 1 || !info.args || !timeline || !timeline->movie) return;
        char* name = p->ToString(info.args[0]);
        if (!name) return;
        if (SCharacter* ch = timeline->movie->FindAsset(name)) self->SetNumber("soundId", ch->tag, 0);
        FreeStr(name);
        break;
    }
    case 8: {
        ScriptAtom id;
        if (!timeline || !p->GetVariable(self, "soundId", id)) return;
        timeline->StartSound(ScriptDoubleToInt(p->ToNumber(id, 0)), a, ScriptDoubleToInt(b));
        break;
    }
    default:
        break;
    }
}

}  // namespace flash
