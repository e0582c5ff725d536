// Effect XML: writing (action 37) and reading (action 40, through the XML parser component) the XML of a
// generated 500-parameter set (longs, fixed, doubles, colours and tweens, a fifth each), in MB/s of the
// text, beside expat parsing the same text with handlers that copy the names and values.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_events.h"
#include "effects/framework/effect_kit.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_selectors.h"
#include "host/components/components.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Must stay at or below 1000, because each index is written as three digits of a four-character
// type.
constexpr int kParameters = 500;
constexpr OSType kBenchEffect = FourCC("xbch");
// Shared between MakeSet, which rebuilds it, and BenchDispatch, which hands out copies of it. It
// has to stay alive while the bench effect can be asked for its parameters.
VYAtomContainer gDescription = nullptr;

VYStatus BenchOpen(void*, ComponentInstance) { return kErrNone; }
VYStatus BenchClose(void*, ComponentInstance) { return kErrNone; }
constexpr SelectorEntry kSelectors[] = {
    {kComponentCloseSelect, Routine<BenchClose>, 0x3F0},
    {kComponentOpenSelect, Routine<BenchOpen>, 0x3F0},
};
constexpr SelectorRange kRanges[] = {{0}};
constexpr SelectorTable kTable{kSelectors, 15, kRanges};
VYStatus BenchDispatch(ComponentParameters* params, void* storage) {
    // Answered here, ahead of the selector table, with a copy, so the caller can dispose of its
    // list without touching gDescription.
    if (params->what == kImageCodecGetParameterListSelect) {
        VYAtomContainer* out = nullptr;
        // The first parameter slot holds the address of the caller's container variable; it is
        // read bytewise, so no alignment of the slot is assumed.
        std::memcpy(&out, &params->params[0], sizeof out);
        return VYCopyAtom(gDescription, 0, out);
    }
    return DispatchComponentSelector(kTable, params, storage);
}

// The insertion status is dropped. When out is given it receives the new atom, which MakeSet needs
// as the parent of a tween's children.
void Put(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, const std::vector<uint8_t>& data, VYAtom* out = nullptr) {
    VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(data.size()), data.data(), out);
}
std::vector<uint8_t> BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// The description and the set: parameter i has value type 'p' + i's digits, ID 1, and a data type by i % 5.
VYAtomContainer MakeSet() {
    // Each benchmark calls MakeSet, but the static initialiser runs once, so the effect is not
    // registered a second time.
    static const bool registered = [] {
        VistrelInitialize();
        RegisterComponentWithEntry({{kImageDecompressorComponentType, kBenchEffect, 0, 0, 0}, BenchDispatch,
                                    "Bench Effect", nullptr, 1});
        return true;
    }();
    (void)registered;
    // Drops the description left by the previous call; on the first call it is still null.
    VYDisposeAtomContainer(gDescription);
    VYNewAtomContainer(&gDescription);
    VYAtomContainer set = nullptr;
    VYNewAtomContainer(&set);
    Put(set, 0, kVYParamWhatAtom, 1, BE32(kBenchEffect));
    // Indexed by i % 5. The fifth entry is a long again because those parameters are tweens whose
    // two ends are longs.
    static const OSType kTypes[] = {kVYParamDataLong, kVYParamDataFixed, kVYParamDataDouble, kVYParamDataColour,
                                    kVYParamDataLong};
    for (int i = 0; i < kParameters; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "p%03d", i);
        // The first four characters read big-endian become the type: i = 7 gives "p007", hence
        // 'p007'.
        const OSType type = LoadBE32(name);
        std::vector<uint8_t> t = BE32(type);
        // The type is followed by the words 1 and 0, which makes 12 bytes before the name.
        for (uint32_t w : {1u, 0u}) for (uint8_t b : BE32(w)) t.push_back(b);
        const std::string label = std::string("Parameter ") + name;
        // The name is stored with a leading length byte. "Parameter p007" is 14 characters, so 27
        // bytes are in use before the padding.
        t.push_back(uint8_t(label.size()));
        t.insert(t.end(), label.begin(), label.end());
        // Pads the record with zeros to its fixed size; a longer label would be cut off here.
        t.resize(kVYParamItemTypeBytes, 0);
        const VYAtomID item = i + 1;
        Put(gDescription, 0, kVYParamTypeAtom, item, t);
        Put(gDescription, 0, kVYParamDataAtom, item, BE32(kTypes[i % 5]));
        Put(gDescription, 0, kVYParamRangeAtom, item, std::vector<uint8_t>(28, 0));
        // The multiplication wraps modulo 2^32, spreading the values while keeping them the same
        // on every run, so all three benchmarks work on the same text.
        const uint32_t v = uint32_t(i) * 2654435761u;
        std::vector<uint8_t> value;
        switch (i % 5) {
            case 0: value = BE32(v % 100000); break;
            // Keeps 23 bits, so the fixed value stays below 128: i = 1 gives 0x3779B1, about
            // 55.48.
            case 1: value = BE32(v & 0x7FFFFF); break;
            case 2: {
                // Dividing by 7 mostly leaves a fraction that does not end, so these values need
                // many digits as text.
                const double d = double(v % 10000) / 7;
                uint64_t bits;
                // The double's bits are copied out as an integer so that they can be stored
                // big-endian.
                std::memcpy(&bits, &d, 8);
                value.resize(8);
                StoreBE64(value.data(), bits);
                break;
            }
            case 3: value = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), 0x12, 0x34}; break;
            default: {
                // A tween is an atom without data of its own whose children hold the data type and
                // both ends. For i = 4, v is 2027808452, so the ends are 452 and 68.
                VYAtom tween = 0;
                Put(set, 0, type, 1, {}, &tween);
                Put(set, tween, kVYParamTweenTypeAtom, 1, BE32(kVYParamDataLong));
                std::vector<uint8_t> ends = BE32(v % 1000);
                for (uint8_t b : BE32(v % 777)) ends.push_back(b);
                Put(set, tween, kVYParamDataAtom, 1, ends);
                // The tween atom already stands for this parameter; falling through would insert a
                // second atom of the same type and ID.
                continue;
            }
        }
        Put(set, 0, type, 1, value);
    }
    return set;
}

// Opened on first use and kept for the whole process, so later calls inside the timed loops cost
// only the static's check.
ComponentInstance Base() {
    static ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    return base;
}

Handle Write(VYAtomContainer set) {
    // The slot works both ways: it goes in holding the set and comes back holding the text. The
    // caller owns the text and still owns the set.
    Handle slot = set;
    if (ImageCodecStandardParameterDialogDoAction(Base(), nullptr, kVYParamActionWriteXML, &slot) != kErrNone)
        return nullptr;
    return slot;
}

void BM_WriteEffectXML(benchmark::State& state) {
    VYAtomContainer set = MakeSet();
    int64_t bytes = 0;
    for (auto _ : state) {
        Handle text = Write(set);
        if (!text) {
            state.SkipWithError("write failed");
            // The loop has to be left after SkipWithError; the cleanup below still runs.
            break;
        }
        bytes += GetHandleSize(text);
        // Each pass makes a new text handle, so its disposal is timed too.
        DisposeHandle(text);
    }
    state.SetBytesProcessed(bytes);
    VYDisposeAtomContainer(set);
}
BENCHMARK(BM_WriteEffectXML)->Unit(benchmark::kMillisecond);

void BM_ReadEffectXML(benchmark::State& state) {
    VYAtomContainer set = MakeSet();
    // Written once before the loop, so only the reading is measured.
    Handle text = Write(set);
    int64_t bytes = 0;
    for (auto _ : state) {
        // The action replaces the slot's content with the container it read, so each pass starts
        // from a copy and text keeps the source handle.
        Handle slot = text;
        if (ImageCodecStandardParameterDialogDoAction(Base(), nullptr, kVYParamActionReadXML, &slot) != kErrNone) {
            state.SkipWithError("read failed");
            break;
        }
        VYDisposeAtomContainer(slot);
        // Counts the text consumed, not the container produced, so the rate compares directly with
        // expat's.
        bytes += GetHandleSize(text);
    }
    state.SetBytesProcessed(bytes);
    DisposeHandle(text);
    VYDisposeAtomContainer(set);
}
BENCHMARK(BM_ReadEffectXML)->Unit(benchmark::kMillisecond);

// expat with handlers that copy the element names, attributes and character data.
struct Copies {
    std::vector<std::string> strings;
};
void BM_ExpatSameText(benchmark::State& state) {
    VYAtomContainer set = MakeSet();
    Handle text = Write(set);
    int64_t bytes = 0;
    for (auto _ : state) {
        // Fresh for each pass, so growing and freeing the strings is part of expat's measured
        // time.
        Copies copies;
        XML_Parser p = XML_ParserCreate(nullptr);
        // The handlers are lambdas without captures, as expat takes plain function pointers, so
        // the user data is their only way to reach copies.
        XML_SetUserData(p, &copies);
        XML_SetElementHandler(
            p,
            [](void* u, const XML_Char* name, const XML_Char** atts) {
                auto* c = static_cast<Copies*>(u);
                c->strings.emplace_back(name);
                // The attributes come as name and value pairs ended by a null pointer, hence the
                // step of two.
                for (; atts[0]; atts += 2) {
                    c->strings.emplace_back(atts[0]);
                    c->strings.emplace_back(atts[1]);
                }
            },
            [](void* u, const XML_Char* name) { static_cast<Copies*>(u)->strings.emplace_back(name); });
        XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* s, int len) {
            // The character data is not null-terminated, so the length is passed along. Expat may
            // deliver one run of text in several calls, each becoming its own string.
            static_cast<Copies*>(u)->strings.emplace_back(s, size_t(len));
        });
        // The final 1 marks this buffer as the whole document, so the parser also finishes in this
        // call.
        XML_Parse(p, *text, int(GetHandleSize(text)), 1);
        XML_ParserFree(p);
        benchmark::DoNotOptimize(copies.strings.data());
        bytes += GetHandleSize(text);
    }
    state.SetBytesProcessed(bytes);
    DisposeHandle(text);
    VYDisposeAtomContainer(set);
}
BENCHMARK(BM_ExpatSameText)->Unit(benchmark::kMillisecond);

}  // namespace
