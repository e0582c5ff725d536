// The list exchange's text routines and its list work: encodeURLHandle and wrapXMLString on 1 MiB
// beside a memcpy of it (goal: at least 0.2 times memcpy's rate), the encoding kernels alone (plain
// and the one chosen for this processor) into a buffer made once, python3's
// urllib.parse.quote_plus of the same bytes timed in its own process (printed once), and the list
// side of a 1,000-element exchange: the element's children written as XML, wrapped and encoded for
// the URL, and a 1,000-element reply read into a list; and the whole exchange round trip through a
// controller and a bench 'url ' data handler serving a canned reply.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "controller/wired/engine/wired_engine.h"
#include "controller/wired/lists/wired_lists.h"
#include "controller/wired/lists/wired_url_encode.h"
#include "host/atoms/xml_list.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movies.h"

namespace {

constexpr Size kBytes = 1 << 20;

Handle RandomText() {
    static Handle h = [] {
        if (VistrelInitialize()) std::abort();
        Handle t = NewHandle(kBytes);
        std::mt19937 rng(186);
        // Text-like bytes: mostly letters and spaces, some that need escapes.
        static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789<>/=&\"";
        for (Size i = 0; i < kBytes; ++i) (*t)[i] = kAlphabet[rng() % (sizeof kAlphabet - 1)];
        (*t)[kBytes - 1] = 0;
        return t;
    }();
    return h;
}

void BM_Memcpy(benchmark::State& state) {
    Handle in = RandomText();
    std::string out(kBytes, '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), *in, kBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_EncodeURLHandle(benchmark::State& state) {
    Handle in = RandomText();
    for (auto _ : state) {
        Handle out = nullptr;
        if (encodeURLHandle(in, &out, true)) std::abort();
        DisposeHandle(out);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_EncodeURLHandle)->Unit(benchmark::kMicrosecond);

// The chosen kernel alone (arg 1) and the plain one (arg 0) into a buffer made once: the encoding
// without the handle's allocation.
void BM_EncodeURLKernel(benchmark::State& state) {
    Handle in = RandomText();
    std::string out(3 * kBytes + kURLEncodeSlack, '\0');
    const URLEncodeKernel kernel = state.range(0) ? URLEncodeChosenKernel() : EncodeURLBytesPlain;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel(reinterpret_cast<const uint8_t*>(*in), kBytes, out.data(), true));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_EncodeURLKernel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WrapXMLString(benchmark::State& state) {
    Handle in = RandomText();
    for (auto _ : state) {
        Handle out = nullptr;
        if (wrapXMLString(in, &out)) std::abort();
        DisposeHandle(out);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_WrapXMLString)->Unit(benchmark::kMicrosecond);

// python3's quote_plus of the same bytes, timed inside its own process (best of 5), once.
void BM_PythonQuotePlus(benchmark::State& state) {
    Handle in = RandomText();
    const char* path = "/tmp/vistrel_lists_bench.bin";
    std::ofstream(path, std::ios::binary).write(*in, kBytes);
    double seconds = 0;
    if (FILE* f = popen("python3 -c \"import timeit,urllib.parse;b=open('/tmp/vistrel_lists_bench.bin','rb').read();"
                        "print(min(timeit.repeat(lambda: urllib.parse.quote_plus(b, safe='*/@'), number=1, repeat=5)))\"",
                        "r")) {
        if (fscanf(f, "%lf", &seconds) != 1) seconds = 0;
        pclose(f);
    }
    std::remove(path);
    for (auto _ : state) benchmark::DoNotOptimize(seconds);
    state.counters["python_quote_plus_us"] = seconds * 1e6;
    state.counters["python_MBps"] = seconds > 0 ? kBytes / seconds / 1e6 : 0;
}
BENCHMARK(BM_PythonQuotePlus)->Iterations(1);

// The list work of a 1,000-element exchange: send (XML, wrap, encode) and the reply read back.
void BM_ExchangeListWork1000(benchmark::State& state) {
    RandomText();
    VYListRef list = nullptr;
    VYListElementRef root = nullptr, e = nullptr, k = nullptr;
    if (VYListNew(&list, 0, 0, &root) || VYListElementRefNew(list, &e, 0) || VYListElementRefNew(list, &k, 0))
        std::abort();
    VYListInsertNewElement(root, "form", 1, e);
    std::string reply = "<reply>";
    for (int i = 1; i <= 1000; ++i) {
        const std::string name = "field" + std::to_string(i), value = "value " + std::to_string(i * 7);
        VYListInsertNewElement(e, name.c_str(), static_cast<UInt32>(i), k);
        VYListSetElementDataAs(k, kVYListTypeString, value.c_str(), static_cast<UInt32>(value.size() + 1));
        reply += "<" + name + ">" + value + "</" + name + ">";
    }
    reply += "</reply>";
    for (auto _ : state) {
        Handle xml = NewHandle(0), wrapped = nullptr, encoded = nullptr;
        if (VYListWriteToXML(e, 1, 1000, xml)) std::abort();
        SetHandleSize(xml, GetHandleSize(xml) + 1);
        (*xml)[GetHandleSize(xml) - 1] = 0;
        if (wrapXMLString(xml, &wrapped) || encodeURLHandle(wrapped, &encoded, true)) std::abort();
        benchmark::DoNotOptimize(*encoded);
        VYListRef back = nullptr;
        VYListElementRef backRoot = nullptr;
        if (VYListNew(&back, 0, 0, &backRoot) ||
            VYListReadFromXML(static_cast<UInt32>(reply.size()), reply.data(), backRoot, kVYListPlaceLastChild))
            std::abort();
        VYListElementRefDispose(backRoot);
        VYListDispose(back);
        DisposeHandle(xml);
        DisposeHandle(wrapped);
        DisposeHandle(encoded);
    }
    VYListElementRefDispose(k);
    VYListElementRefDispose(e);
    VYListElementRefDispose(root);
    VYListDispose(list);
}
BENCHMARK(BM_ExchangeListWork1000)->Unit(benchmark::kMicrosecond);

// ---- The exchange round trip -------------------------------------------------------------

// A 'url ' data handler for "vybench:" URLs serving one canned reply whole.
std::string& BenchReply() {
    static std::string reply;
    return reply;
}
// The URLs asked, and the length of the last.
int gAsked = 0;
size_t gURLBytes = 0;

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

VYStatus BenchServer(ComponentParameters* p, void*) {
    const std::string& body = BenchReply();
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kDataHOpenForReadSelect:
        case kDataHCloseForReadSelect:
            return kErrNone;
        case kDataHSetDataRefSelect: {
            Handle ref = Arg<Handle>(p, 0);
            ++gAsked;
            gURLBytes = ref ? strnlen(*ref, static_cast<size_t>(GetHandleSize(ref))) : 0;
            return kErrNone;
        }
        case kDataHCanUseDataRefSelect: {
            Handle ref = Arg<Handle>(p, 0);
            const bool ours = ref && GetHandleSize(ref) >= 8 && std::memcmp(*ref, "vybench:", 8) == 0;
            *Arg<SInt32*>(p, 1) = ours ? kDataHCanRead : 0;
            return kErrNone;
        }
        case kDataHGetFileSizeSelect:
        case kDataHGetAvailableFileSizeSelect:
            *Arg<SInt32*>(p, 0) = static_cast<SInt32>(body.size());
            return kErrNone;
        case kDataHGetDataSelect: {
            Handle h = Arg<Handle>(p, 0);
            const SInt32 at = Arg<SInt32>(p, 1), offset = Arg<SInt32>(p, 2), size = Arg<SInt32>(p, 3);
            if (offset < 0 || size < 0 || static_cast<size_t>(offset) + size > body.size() ||
                GetHandleSize(h) < at + size)
                return kErrParam;
            std::memcpy(*h + at, body.data() + offset, static_cast<size_t>(size));
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

VYAtom Leaf(VYAtomContainer c, VYAtom parent, OSType type, SInt32 id, const void* data, size_t size) {
    VYAtom a = 0;
    if (VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(size), data, &a)) std::abort();
    return a;
}

// 0x3407 on track 1's list: its element "form" of 1,000 children sent as XML in the URL, the
// 1,000-element reply read back as a 'list' event; the controller's idle tasks the source to its
// end.
void BM_ExchangeRoundTrip1000(benchmark::State& state) {
    RandomText();
    static Component server = [] {
        ComponentRegistration reg{};
        reg.description = {kDataHandlerComponentType, FourCC("url "), FourCC("bnch"), 0, 0};
        reg.entry = BenchServer;
        reg.name = "List Bench Server";
        return RegisterComponentWithEntry(reg);
    }();
    (void)server;
    Movie movie = NewMovie(0);
    Track track = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
    Media media = track ? NewTrackMedia(track, FourCC("vide"), 600, nullptr, 0) : nullptr;
    ComponentInstance mc = nullptr;
    if (!media || OpenADefaultComponent(FourCC("play"), 0, &mc) || MCSetMovie(mc, movie, nullptr, Point{0, 0}))
        std::abort();
    auto* r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    void* rootElement = nullptr;
    if (MediaSTGetVYListRootElement(GetMediaHandler(media), &rootElement) || !rootElement) std::abort();
    auto* root = static_cast<VYListElementRef>(rootElement);
    VYListRef list = VYListElementRefGetList(root);
    VYListElementRef e = nullptr, k = nullptr;
    if (VYListElementRefNew(list, &e, 0) || VYListElementRefNew(list, &k, 0)) std::abort();
    VYListInsertNewElement(root, "form", 1, e);
    std::string reply = "<reply>";
    for (int i = 1; i <= 1000; ++i) {
        const std::string name = "field" + std::to_string(i), value = "value " + std::to_string(i * 7);
        VYListInsertNewElement(e, name.c_str(), static_cast<UInt32>(i), k);
        VYListSetElementDataAs(k, kVYListTypeString, value.c_str(), static_cast<UInt32>(value.size() + 1));
        reply += "<" + name + ">" + value + "</" + name + ">";
    }
    reply += "</reply>";
    BenchReply() = reply;
    gAsked = 0;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainer(&c)) std::abort();
    const VYAtom actn = Leaf(c, kParentAtomIsContainer, FourCC("actn"), 1, nullptr, 0);
    UInt8 word[4];
    StoreBE32(word, 0x3407);
    Leaf(c, actn, FourCC("whic"), 1, word, 4);
    Leaf(c, actn, FourCC("parm"), 1, "vybench:lists", 13);
    Leaf(c, actn, FourCC("parm"), 2, "", 0);
    StoreBE32(word, 0x1 | 0x4);
    Leaf(c, actn, FourCC("parm"), 3, word, 4);
    Leaf(c, actn, FourCC("parm"), 4, "form", 4);
    const VYAtom targ = Leaf(c, actn, FourCC("targ"), 1, nullptr, 0);
    StoreBE32(word, 1);
    Leaf(c, targ, FourCC("trin"), 1, word, 4);
    for (auto _ : state) {
        if (executeOneAction(r, c, VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("actn"), 1, nullptr)))
            std::abort();
        for (int i = 0; i < 1000 && r->dataSources; ++i) WiredListsIdle(r);
        if (r->dataSources) std::abort();
    }
    if (gAsked != static_cast<int>(state.iterations())) std::abort();  // every exchange reached the server
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
    state.counters["url_bytes"] = static_cast<double>(gURLBytes);
    VYDisposeAtomContainer(c);
    VYListElementRefDispose(k);
    VYListElementRefDispose(e);
    CloseComponent(mc);
    DisposeMovie(movie);
}
BENCHMARK(BM_ExchangeRoundTrip1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
