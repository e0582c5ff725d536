// Script objects under an operation script: eight value registers (the roots, as the script stack
// is) over a player's table, each
// operation three bytes (code, register, operand). Set, delete, length, copy, release, hard
// references, new objects and collections are mixed freely; at the end everything is released
// and a last collection must leave the table empty, with no leak and no use after free.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "flash/core/engine_alloc.h"
#include "flash/script/script_object.h"

namespace {

struct FuzzPlayer {
    flash::ScriptModes modes;
    flash::ScriptObjectTable table{127};
};

const flash::ScriptPlayerLink kLink = {
    nullptr,
    [](flash::SPlayer* p) { return reinterpret_cast<FuzzPlayer*>(p)->modes; },
    [](flash::SPlayer* p) { return &reinterpret_cast<FuzzPlayer*>(p)->table; },
    nullptr,
    nullptr,
    nullptr,
};

const char* const kNames[] = {"0", "1", "2", "10", "length", "LENGTH", "a", "A", "next", "2147483647", "99", "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    flash::SetScriptPlayerLink(&kLink);
    const int64_t strings = flash::EngineLiveStrings();
    {
        FuzzPlayer player;
        flash::SPlayer* p = reinterpret_cast<flash::SPlayer*>(&player);
        flash::ScriptAtom regs[8];
        flash::ScriptObject* hard[8] = {};
        for (size_t i = 0; i + 3 <= size; i += 3) {
            const uint8_t op = data[i] % 14, operand = data[i + 2];
            flash::ScriptAtom& r = regs[data[i + 1] & 7];
            flash::ScriptAtom& other = regs[operand & 7];
            const char* name = kNames[operand % 12];
            flash::ScriptObject* obj = r.kind == flash::kVYAtomObject ? r.value.object : nullptr;
            switch (op) {
            case 0: r.NewObject(p, operand & 1 ? -1 : operand >> 4); break;
            case 1: if (obj) obj->SetSlot(name, other, 0, static_cast<uint8_t>(operand >> 5)); break;
            case 2: if (obj) obj->DeleteSlot(name); break;
            case 3: if (obj) obj->SetLength(static_cast<int8_t>(operand) , operand & 1); break;
            case 4: r.Copy(other, operand & 1); break;
            case 5: r.Reset(); break;
            case 6: if (obj) { if (flash::ScriptAtom* v = obj->FindVariable(name)) other.Copy(*v, 0); } break;
            case 7: player.table.Mark(); flash::GCMarkAtoms(regs, 8); player.table.Sweep(); break;  // registers are roots
            case 8: r.SetNumber(operand); break;
            case 9: r.SetString(const_cast<char*>(name), 1); break;
            case 10: if (obj && !hard[operand & 7]) { obj->HardAddRef(); hard[operand & 7] = obj; } break;
            case 11: if (hard[operand & 7]) { hard[operand & 7]->HardRelease(); hard[operand & 7] = nullptr; } break;
            case 12: player.modes = {operand & 1, (operand >> 1) & 1}; break;
            case 13: if (obj && other.kind == flash::kVYAtomObject) obj->Copy(other.value.object); break;
            }
        }
        // Hard references keep objects only while held: a root-less collection must then free all.
        for (flash::ScriptObject*& h : hard) {
            if (h) h->HardRelease();
            h = nullptr;
        }
        for (flash::ScriptAtom& r : regs) r.Reset();
        player.table.Mark();
        player.table.Sweep();
        if (player.table.count != 0) std::abort();
    }
    if (flash::EngineLiveStrings() != strings) std::abort();
    flash::SetScriptPlayerLink(nullptr);
    return 0;
}
