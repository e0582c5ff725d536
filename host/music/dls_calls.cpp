// The platform's DLS collection calls (see dls_calls.h).
//
// Locks. The token table's lock is taken last and never held while calling out. A call resolves its
// token to a live collection (a shared reference), then works under the collection's lock, which it
// holds while the new generation is published to the owning unit (the unit's own lock comes after).
#include "host/music/dls_calls.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "host/memory/memory.h"

namespace {

enum class Kind : uint8_t { kCollection, kInstrument, kRegion, kInstrumentInfo, kInstrumentArt, kRegionArt, kBankInstrument, kBankInfo };

class Collection;

// What a token stands for. The two bank kinds use `bank`, the others `collection`. Both references
// are weak, so holding a token keeps nothing alive and a token whose owner has gone resolves to
// nothing. The indices stay right because instruments and regions are only ever appended.
struct Entry {
    Kind kind;
    std::weak_ptr<Collection> collection;
    std::weak_ptr<const VYBankCollection> bank;  // kBank...
    uint32_t instrument = 0;
    uint32_t region = 0;
};

std::mutex gTokenLock;
std::unordered_map<UInt32, Entry> gTokens;
// The bank tokens already given: (model, instrument, kind) -> token.
std::map<std::tuple<const VYBankCollection*, uint32_t, Kind>, UInt32> gBankTokens;
UInt32 gNextToken = 0x00D15001;

UInt32 NewToken(Entry e) {
    std::lock_guard<std::mutex> lock(gTokenLock);
    // The counter moves before it is used, so the first token is 0x00D15002. After a wrap, 0 is
    // skipped because it means "no token", and so are tokens still in the table.
    do {
        ++gNextToken;
    } while (gNextToken == 0 || gTokens.count(gNextToken));
    gTokens.emplace(gNextToken, std::move(e));
    return gNextToken;
}

// Copies the entry out so that the caller can lock its weak references after gTokenLock is
// released. Dropping the last reference to a collection runs its destructor, which takes
// gTokenLock again through DropTokens and would deadlock if the lock were still held.
bool Lookup(UInt32 token, Entry* out) {
    std::lock_guard<std::mutex> lock(gTokenLock);
    auto it = gTokens.find(token);
    if (it == gTokens.end()) return false;
    *out = it->second;
    return true;
}

void DropTokens(const std::vector<UInt32>& tokens) {
    std::lock_guard<std::mutex> lock(gTokenLock);
    for (UInt32 t : tokens) gTokens.erase(t);
}

// A region as the calls edit it. artToken stays 0 until the articulations are first asked for.
struct DraftRegion {
    VYBankRegion region;
    UInt32 token = 0, artToken = 0;
};
struct DraftInstrument {
    VYBankInstrument instrument;  // its regions are in `regions`
    std::vector<DraftRegion> regions;
    UInt32 token = 0, infoToken = 0, artToken = 0;
};

// The editable draft behind a collection token. Each edit changes the draft under lock_ and then
// publishes a complete new model, so readers of an earlier generation never see it change.
class Collection final : public VYDLSCollection, public std::enable_shared_from_this<Collection> {
  public:
    explicit Collection(Publisher p) : publish_(std::move(p)) {}
    ~Collection() override {
        // The table's entries hold only weak references and would otherwise stay behind as dead
        // tokens, so every token given for this collection is gathered and removed.
        std::vector<UInt32> tokens{token_};
        for (DraftInstrument& d : instruments_) {
            for (UInt32 t : {d.token, d.infoToken, d.artToken})
                if (t) tokens.push_back(t);
            for (DraftRegion& r : d.regions)
                for (UInt32 t : {r.token, r.artToken})
                    if (t) tokens.push_back(t);
        }
        DropTokens(tokens);
        // Generations that outlive the collection do not need these blocks: their waves point at
        // the converted copies in samples_, not at the caller's data.
        for (Ptr p : buffers_) DisposePtr(p);
    }
    // Kept apart from the constructor because weak_from_this() is empty until a shared_ptr owns
    // the object. Make calls it straight after make_shared.
    void Register() {
        Entry e{Kind::kCollection, weak_from_this(), {}, 0, 0};
        token_ = NewToken(e);
    }

    DLSCollectionRef Token() const override { return token_; }
    // Taking lock_ waits for a publish in progress, so once this returns the owner is not called
    // again. The publisher itself must not call it, since it runs with lock_ held and the mutex is
    // not recursive.
    void Detach() override {
        std::lock_guard<std::mutex> lock(lock_);
        publish_ = nullptr;
    }
    DLSInstrumentRef InstrumentToken(const VYBankCollection* generation, uint32_t index) override {
        // An index has meaning only in a generation made from this draft. No lock is needed, as a
        // published generation does not change.
        if (!generation || generation->origin != this) return 0;
        return index < generation->instrumentRefs.size() ? generation->instrumentRefs[index] : 0;
    }

    std::mutex lock_;
    std::vector<DraftInstrument> instruments_;
    std::vector<VYBankWave> waves_;
    std::vector<std::shared_ptr<const void>> samples_;
    std::vector<Ptr> buffers_;
    VYBankRef latest_;

    // Under lock_: a new generation from the draft, published to the owner.
    VYStatus PublishLocked() {
        auto g = std::make_shared<VYBankCollection>();
        g->origin = this;
        // Copies the wave records but not their samples. The records hold raw pointers, and
        // sharedStore below keeps the sample arrays alive for as long as the generation lives.
        g->waves = waves_;
        g->sharedStore = samples_;
        g->instruments.reserve(instruments_.size());
        for (const DraftInstrument& d : instruments_) {
            // The clean-up below works on copies. The draft keeps what the caller set, so a link
            // to wave 2 made before that wave exists starts to work in the first generation
            // published after it is added.
            VYBankInstrument ins = d.instrument;
            for (const DraftRegion& r : d.regions) {
                VYBankRegion region = r.region;
                // A region whose ranges cross plays no note; a link to no wave plays nothing; loops
                // outside the wave are dropped, as a file's are.
                if (region.keyLow > region.keyHigh || region.velocityLow > region.velocityHigh) continue;
                // The sign is tested first, because -1 cast to size_t would become a huge index.
                if (region.waveLink.tableIndex < 0 || static_cast<size_t>(region.waveLink.tableIndex) >= waves_.size())
                    region.waveLink.tableIndex = -1;
                std::vector<VYBankLoop>& loops = region.sampleInfo.loops;
                const uint32_t frames =
                    region.waveLink.tableIndex >= 0 ? waves_[region.waveLink.tableIndex].frames : 0;
                loops.erase(std::remove_if(loops.begin(), loops.end(),
                                           [&](const VYBankLoop& l) {
                                               // With 1000 frames, a loop at 900 of length 100
                                               // stays and one of length 101 goes. The subtraction
                                               // cannot wrap because start has been shown to be
                                               // below frames, whereas start + length could
                                               // overflow. With no wave, frames is 0 and every loop
                                               // goes.
                                               return l.length == 0 || l.start >= frames ||
                                                      l.length > frames - l.start;
                                           }),
                            loops.end());
                ins.regions.push_back(std::move(region));
            }
            g->instruments.push_back(std::move(ins));
            // One reference is added per instrument and no instrument is left out, even one
            // without regions. An index into the draft is therefore also an index into the
            // generation.
            g->instrumentRefs.push_back(d.token);
        }
        // Set before the publisher runs, so the newest generation can be fetched even when the
        // publisher returns an error. After Detach, edits still update it and return kErrNone.
        latest_ = g;
        return publish_ ? publish_(std::move(g)) : kErrNone;
    }

  private:
    Publisher publish_;
    UInt32 token_ = 0;
};

// A live collection of `token` of one of `kinds`, with its entry.
std::shared_ptr<Collection> Resolve(UInt32 token, std::initializer_list<Kind> kinds, Entry* entry) {
    if (!Lookup(token, entry)) return nullptr;
    if (std::find(kinds.begin(), kinds.end(), entry->kind) == kinds.end()) return nullptr;
    // Yields null when the collection is already being destroyed, even if its tokens are still in
    // the table.
    return entry->collection.lock();
}

UInt32 BankToken(const VYBankRef& bank, uint32_t index, Kind kind) {
    if (!bank || index >= bank->instruments.size()) return 0;
    std::lock_guard<std::mutex> lock(gTokenLock);
    // The key holds a plain address, which a new bank may reuse after an old one is freed. The
    // stored token is therefore returned only while its weak reference is live; otherwise it is
    // dropped and a new one made.
    const auto key = std::make_tuple(bank.get(), index, kind);
    if (auto it = gBankTokens.find(key); it != gBankTokens.end()) {
        auto t = gTokens.find(it->second);
        if (t != gTokens.end() && !t->second.bank.expired()) return it->second;
        if (t != gTokens.end()) gTokens.erase(t);
        gBankTokens.erase(it);
    }
    // The tokens of banks gone go as new ones come.
    for (auto it = gBankTokens.begin(); it != gBankTokens.end();) {
        // Both tables are cleared together, so a dead bank leaves neither a token nor a key. The
        // cost is a full pass over the given bank tokens for each new one.
        auto t = gTokens.find(it->second);
        if (t == gTokens.end() || t->second.bank.expired()) {
            if (t != gTokens.end()) gTokens.erase(t);
            it = gBankTokens.erase(it);
        } else {
            ++it;
        }
    }
    // Repeats NewToken's search in place, because gTokenLock is already held here and calling
    // NewToken would lock it twice.
    do {
        ++gNextToken;
    } while (gNextToken == 0 || gTokens.count(gNextToken));
    gTokens.emplace(gNextToken, Entry{kind, {}, bank, index, 0});
    gBankTokens[key] = gNextToken;
    return gNextToken;
}

// Parameters set through the calls all go into the first block, which is made on first use as a
// level 1 block.
VYBankArticulation& Block(std::vector<VYBankArticulation>& arts) {
    if (arts.empty()) arts.emplace_back();
    return arts.front();
}

int32_t Clamp32(double v) {
    // Only NaN differs from itself. It becomes 0, and other values are clamped before the cast,
    // since converting a double outside the int32 range is undefined.
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, double{INT32_MIN}, double{INT32_MAX}));
}

// Absolute pitch of `millihertz`, DLS's 16.16 cents over 440 Hz at 6900.
int32_t AbsolutePitch(int32_t millihertz) {
    // The logarithm has no value at or below zero, so such input gives the lowest pitch there is.
    if (millihertz <= 0) return INT32_MIN;
    // For example, 220000 millihertz lies 1200 cents below 440 Hz, so it gives 5700 x 65536 =
    // 373555200.
    return Clamp32(std::round((1200.0 * std::log2(millihertz / 1000.0 / 440.0) + 6900.0) * 65536.0));
}

enum : uint16_t { kSrcNone = 0, kSrcLFO = 1, kSrcVibrato = 9 };
enum : uint16_t {
    kDstPitch = 3, kDstPan = 4, kDstLFOFrequency = 0x104, kDstLFODelay = 0x105, kDstVibFrequency = 0x114,
    kDstVibDelay = 0x115, kDstEG1Attack = 0x206, kDstEG1Decay = 0x207, kDstEG1Release = 0x209, kDstEG1Sustain = 0x20A,
};

void SetParameter(VYBankArticulation& art, UInt32 parameter, SInt32 value) {
    VYBankConnection c;
    switch (parameter) {
        case kVYDLSParamLFOFrequency: c = {kSrcNone, 0, kDstLFOFrequency, 0, AbsolutePitch(value)}; break;
        case kVYDLSParamLFODelay: c = {kSrcNone, 0, kDstLFODelay, 0, value}; break;
        case kVYDLSParamVibratoFrequency: c = {kSrcNone, 0, kDstVibFrequency, 0, AbsolutePitch(value)}; break;
        case kVYDLSParamVibratoDelay: c = {kSrcNone, 0, kDstVibDelay, 0, value}; break;
        case kVYDLSParamEG1Attack: c = {kSrcNone, 0, kDstEG1Attack, 0, value}; break;
        case kVYDLSParamEG1Decay: c = {kSrcNone, 0, kDstEG1Decay, 0, value}; break;
        case kVYDLSParamEG1Sustain:
            // The percentage is held to 0 to 100 and turned into tenths of a percent in 16.16: 50
            // gives 500 x 65536 = 32768000.
            c = {kSrcNone, 0, kDstEG1Sustain, 0, Clamp32(std::clamp(static_cast<double>(value), 0.0, 100.0) * 10 * 65536)};
            break;
        case kVYDLSParamEG1Release: c = {kSrcNone, 0, kDstEG1Release, 0, value}; break;
        // The product is formed as a double so that a large value saturates instead of
        // overflowing: 30000000 x 100 ends at INT32_MAX.
        case kVYDLSParamLFOToPitch: c = {kSrcLFO, 0, kDstPitch, 0, Clamp32(static_cast<double>(value) * 100)}; break;
        case kVYDLSParamVibratoToPitch: c = {kSrcVibrato, 0, kDstPitch, 0, Clamp32(static_cast<double>(value) * 100)}; break;
        case kVYDLSParamTuning: c = {kSrcNone, 0, kDstPitch, 0, value}; break;
        // Clamping before the multiplication keeps it inside int32: -600 becomes -500, which gives
        // -32768000.
        case kVYDLSParamPan: c = {kSrcNone, 0, kDstPan, 0, std::clamp(value, -500, 500) * 65536}; break;
        default: {
            auto it = std::find_if(art.otherParameters.begin(), art.otherParameters.end(),
                                   [&](const auto& p) { return p.first == parameter; });
            if (it != art.otherParameters.end()) it->second = value;
            else art.otherParameters.emplace_back(parameter, value);
            return;
        }
    }
    // Source, control and destination identify a connection, so setting a parameter again replaces
    // its scale instead of adding a second effect. Tuning and LFO to pitch share a destination but
    // differ in source, so both are kept.
    auto it = std::find_if(art.connections.begin(), art.connections.end(), [&](const VYBankConnection& o) {
        return o.source == c.source && o.control == c.control && o.destination == c.destination;
    });
    if (it != art.connections.end()) *it = c;
    else art.connections.push_back(c);
}

}  // namespace

std::shared_ptr<VYDLSCollection> VYDLSCollection::Make(Publisher publish) {
    auto c = std::make_shared<Collection>(std::move(publish));
    c->Register();
    return c;
}

DLSInstrumentRef VYDLSBankInstrumentToken(const VYBankRef& bank, uint32_t index) {
    return BankToken(bank, index, Kind::kBankInstrument);
}

VYStatus VYDLSInstrumentModel(DLSInstrumentRef instrument, VYBankRef* outGeneration, uint32_t* outIndex) {
    if (!outGeneration || !outIndex) return kErrParam;
    Entry e;
    if (!Lookup(instrument, &e)) return kErrParam;
    // A loaded bank is its own generation and needs no lock. The strong reference handed out keeps
    // it alive for the caller.
    if (e.kind == Kind::kBankInstrument) {
        VYBankRef b = e.bank.lock();
        if (!b) return kErrParam;
        *outGeneration = std::move(b);
        *outIndex = e.instrument;
        return kErrNone;
    }
    if (e.kind != Kind::kInstrument) return kErrParam;
    auto c = e.collection.lock();
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> lock(c->lock_);
    if (!c->latest_) c->PublishLocked();
    *outGeneration = c->latest_;
    *outIndex = e.instrument;
    return kErrNone;
}

VYStatus NewDLSInstrument(DLSCollectionRef collection, DLSInstrumentRef* outInstrument) {
    if (!outInstrument) return kErrParam;
    *outInstrument = 0;
    Entry e;
    auto c = Resolve(collection, {Kind::kCollection}, &e);
    if (!c) return kErrParam;
    // The lock is declared after c and so is released before c. Were c the last reference, its
    // mutex would otherwise be destroyed while still locked. The other calls that take lock_ keep
    // the same order.
    std::lock_guard<std::mutex> lock(c->lock_);
    const auto index = static_cast<uint32_t>(c->instruments_.size());
    DraftInstrument d;
    // The index is the place the instrument takes in the push_back below. Holding lock_ from the
    // size() call on keeps another thread from taking the same place.
    d.token = NewToken(Entry{Kind::kInstrument, c, {}, index, 0});
    c->instruments_.push_back(std::move(d));
    *outInstrument = c->instruments_.back().token;
    return c->PublishLocked();
}

VYStatus DLSInstrumentSetLocale(DLSInstrumentRef instrument, UInt32 program, UInt32 bank) {
    Entry e;
    auto c = Resolve(instrument, {Kind::kInstrument}, &e);
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> lock(c->lock_);
    VYBankInstrument& ins = c->instruments_[e.instrument].instrument;
    ins.program = program;
    // Stored as given, including kVYBankDrumFlag, which is what makes IsDrum() true in the next
    // generation.
    ins.bank = bank;
    return c->PublishLocked();
}

VYStatus DLSInstrumentGetLocale(DLSInstrumentRef instrument, UInt32* outProgram, UInt32* outBank) {
    if (!outProgram || !outBank) return kErrParam;
    Entry e;
    if (!Lookup(instrument, &e)) return kErrParam;
    if (e.kind == Kind::kBankInstrument) {
        VYBankRef b = e.bank.lock();
        if (!b) return kErrParam;
        *outProgram = b->instruments[e.instrument].program;
        *outBank = b->instruments[e.instrument].bank;
        return kErrNone;
    }
    auto c = Resolve(instrument, {Kind::kInstrument}, &e);
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> lock(c->lock_);
    *outProgram = c->instruments_[e.instrument].instrument.program;
    *outBank = c->instruments_[e.instrument].instrument.bank;
    return kErrNone;
}

VYStatus DLSInstrumentGetInfo(DLSInstrumentRef instrument, DLSInfoRef* outInfo) {
    if (!outInfo) return kErrParam;
    *outInfo = 0;
    Entry e;
    if (!Lookup(instrument, &e)) return kErrParam;
    if (e.kind == Kind::kBankInstrument) {
        VYBankRef b = e.bank.lock();
        // Once b is held, the bank cannot go away while BankToken looks up or makes the token for
        // its texts.
        if (!b) return kErrParam;
        *outInfo = BankToken(b, e.instrument, Kind::kBankInfo);
        return *outInfo ? kErrNone : kErrParam;
    }
    auto c = Resolve(instrument, {Kind::kInstrument}, &e);
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> lock(c->lock_);
    DraftInstrument& d = c->instruments_[e.instrument];
    if (!d.infoToken) d.infoToken = NewToken(Entry{Kind::kInstrumentInfo, c, {}, e.instrument, 0});
    *outInfo = d.infoToken;
    return kErrNone;
}

VYStatus DLSInfoAdd(DLSInfoRef info, UInt32 key, const char* text) {
    if (!text) return kErrParam;
    Entry e;
    // Only the info of an in-memory instrument is accepted. The token of a loaded bank's info
    // fails here, since that model is shared and must not change.
    auto c = Resolve(info, {Kind::kInstrumentInfo}, &e);
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> lock(c->lock_);
    std::vector<VYBankInfoText>& texts = c->instruments_[e.instrument].instrument.info;
    auto it = std::find_if(texts.begin(), texts.end(), [&](const VYBankInfoText& t) { return t.key == key; });
    if (it != texts.end()) it->text = text;
    else texts.push_back({key, text});
    return c->PublishLocked();
}

VYStatus DLSInfoGet(DLSInfoRef info, UInt32 key, char* out, UInt32 capacity) {
    if (!out || capacity == 0) return kErrParam;
    // Written before the lookup, so a failing call leaves an empty string and not the buffer's old
    // contents.
    out[0] = 0;
    Entry e;
    if (!Lookup(info, &e)) return kErrParam;
    std::string text;
    if (e.kind == Kind::kBankInfo) {
        VYBankRef b = e.bank.lock();
        if (!b) return kErrParam;
        // The loop does not stop at a match, so when a bank repeats a key the last text wins. A
        // missing key gives an empty text and kErrNone.
        for (const VYBankInfoText& t : b->instruments[e.instrument].info)
            if (t.key == key) text = t.text;
    } else {
        auto c = Resolve(info, {Kind::kInstrumentInfo}, &e);
        if (!c) return kErrParam;
        std::lock_guard<std::mutex> lock(c->lock_);
        for (const VYBankInfoText& t : c->instruments_[e.instrument].instrument.info)
            if (t.key == key) text = t.text;
    }
    // One byte is kept for the NUL: with capacity 4, "Piano" comes back as "Pia".
    const size_t n = std::min<size_t>(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return kErrNone;
}

VYStatus DLSInstrumentGetArticulations(DLSInstrumentRef instrument, DLSArticulationsRef* outArticulations) {
    if (!outArticulations) return kErrParam;
    *outArticulations = 0;
    Entry e;
    auto c = Resolve(instrument, {Kind::kInstrument}, &e);
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> lock(c->lock_);
    DraftInstrument& d = c->instruments_[e.instrument];
    // Made on the first request and kept, so later requests return the same token. Nothing is
    // published, because the model has not changed.
    if (!d.artToken) d.artToken = NewToken(Entry{Kind::kInstrumentArt, c, {}, e.instrument, 0});
    *outArticulations = d.artToken;
    return kErrNone;
}

VYStatus DLSArticulationsSetParameter(DLSArticulationsRef articulations, UInt32 parameter, SInt32 value) {
    Entry e;
    auto c = Resolve(articulations, {Kind::kInstrumentArt, Kind::kRegionArt}, &e);
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> lock(c->lock_);
    DraftInstrument& d = c->instruments_[e.instrument];
    // The token's kind decides whether the parameter applies to the whole instrument or to one
    // region; e.region has meaning only for a region's token.
    SetParameter(Block(e.kind == Kind::kInstrumentArt ? d.instrument.articulations
                                                        : d.regions[e.region].region.articulations),
                 parameter, value);
    return c->PublishLocked();
}

VYStatus NewDLSRegion(DLSInstrumentRef instrument, DLSRegionRef* outRegion) {
    if (!outRegion) return kErrParam;
    *outRegion = 0;
    Entry e;
    auto c = Resolve(instrument, {Kind::kInstrument}, &e);
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> lock(c->lock_);
    DraftInstrument& d = c->instruments_[e.instrument];
    // The defaults cover all keys and velocities but link to no wave, so a new region is silent
    // until DLSRegionSetWaveLinkInfo names one.
    DraftRegion r;
    r.token = NewToken(Entry{Kind::kRegion, c, {}, e.instrument, static_cast<uint32_t>(d.regions.size())});
    d.regions.push_back(std::move(r));
    *outRegion = d.regions.back().token;
    return c->PublishLocked();
}

namespace {
// Under the collection's lock: the region of a region token.
template <typename F>
VYStatus EditRegion(DLSRegionRef region, F&& edit) {
    Entry e;
    auto c = Resolve(region, {Kind::kRegion}, &e);
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> lock(c->lock_);
    // The edit runs with lock_ held, so it must not call back into the collection. It reaches the
    // draft's region, whose index holds even when that region is left out of the generation.
    edit(c->instruments_[e.instrument].regions[e.region].region);
    return c->PublishLocked();
}
}  // namespace

VYStatus DLSRegionSetRegionHeader(DLSRegionRef region, const DLSRegionHeader* h) {
    if (!h) return kErrParam;
    return EditRegion(region, [&](VYBankRegion& r) {
        // The ranges are stored unchecked. A crossed range keeps the region out of published
        // generations until a later header corrects it, while its token stays valid.
        r.keyLow = h->keyLow;
        r.keyHigh = h->keyHigh;
        r.velocityLow = h->velocityLow;
        r.velocityHigh = h->velocityHigh;
        r.options = h->options;
        r.keyGroup = h->keyGroup;
        r.layer = h->layer;
    });
}

VYStatus DLSRegionGetArticulations(DLSRegionRef region, DLSArticulationsRef* outArticulations) {
    if (!outArticulations) return kErrParam;
    *outArticulations = 0;
    Entry e;
    auto c = Resolve(region, {Kind::kRegion}, &e);
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> lock(c->lock_);
    DraftRegion& r = c->instruments_[e.instrument].regions[e.region];
    if (!r.artToken) r.artToken = NewToken(Entry{Kind::kRegionArt, c, {}, e.instrument, e.region});
    *outArticulations = r.artToken;
    return kErrNone;
}

VYStatus DLSRegionSetWaveSampleInfo(DLSRegionRef region, const WaveSampleInfo* info) {
    if (!info) return kErrParam;
    return EditRegion(region, [&](VYBankRegion& r) {
        VYBankWaveSampleInfo& s = r.sampleInfo;
        s.unityNote = static_cast<uint16_t>(info->unityNote);
        s.fineTune = info->fineTune;
        s.attenuation = info->attenuation;
        s.options = info->options;
        s.loops.clear();
        // The region ends up with one loop or none; a length of 0 means it plays unlooped. Whether
        // the loop fits the wave is decided at each publish, as the wave may be linked later.
        if (info->loopLength != 0) s.loops.push_back({0, info->loopStart, info->loopLength});
    });
}

VYStatus DLSRegionSetWaveLinkInfo(DLSRegionRef region, const DLSWaveLink* link) {
    if (!link) return kErrParam;
    return EditRegion(region, [&](VYBankRegion& r) {
        r.waveLink.options = link->options;
        r.waveLink.phaseGroup = link->phaseGroup;
        r.waveLink.channel = link->channel;
        // An index too large for int32, such as 0xFFFFFFFF, becomes -1, meaning no wave. One that
        // merely has no wave yet is kept as it is.
        r.waveLink.tableIndex = link->tableIndex > INT32_MAX ? -1 : static_cast<int32_t>(link->tableIndex);
    });
}

SInt16 NewDLSWave(DLSCollectionRef collection, const DLSWaveRecord* w, UInt32* outWaveID) {
    if (!w || !outWaveID) return kErrParam;
    // Only mono data of 32 bits per sample is taken, and the size must be a whole number of 4-byte
    // samples.
    if (w->bitsPerSample != 32 || w->channels != 1 || w->dataSize % 4 != 0) return kErrParam;
    if (w->samplesPerSecond < kVYBankMinRate || w->samplesPerSecond > kVYBankMaxRate) return kErrParam;
    if (!w->data && w->dataSize != 0) return kErrParam;
    const uint32_t frames = w->dataSize / 4;
    if (frames > UINT32_MAX - kVYBankGuardFrames) return kErrParam;
    Entry e;
    auto c = Resolve(collection, {Kind::kCollection}, &e);
    if (!c) return kErrParam;
    // The trailing parentheses zero the array, which supplies the silent guard frames the voice
    // engine reads after the last frame. Conversion then happens before lock_ is taken, so a long
    // wave does not hold up other calls.
    std::shared_ptr<int16_t[]> samples(new (std::nothrow) int16_t[size_t{frames} + kVYBankGuardFrames]());
    if (!samples) return kErrMemFull;
    for (uint32_t i = 0; i < frames; ++i) {
        float f;
        // memcpy reads the float without assuming that data is aligned for one.
        std::memcpy(&f, w->data + size_t{i} * 4, 4);
        if (!(f == f)) f = 0;
        // Full scale is 128.0: 1.0 becomes 256 and -128.0 becomes -32768. The second clamp is for
        // the top end, where 128.0 gives 32768 and must come down to 32767.
        const float v = std::round(std::clamp(f, -128.0f, 128.0f) * 256.0f);
        samples[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
    std::lock_guard<std::mutex> lock(c->lock_);
    VYBankWave wave;
    wave.rate = w->samplesPerSecond;
    wave.frames = frames;
    wave.samples = samples.get();
    *outWaveID = static_cast<UInt32>(c->waves_.size());
    // The wave's ID is its index in waves_, the number a region's tableIndex refers to. Waves are
    // only appended, so an ID stays good for the collection's life.
    c->waves_.push_back(wave);
    c->samples_.push_back(std::move(samples));
    // From here the collection owns the caller's block and disposes it in its destructor. The
    // error returns above leave it with the caller.
    if (w->data) c->buffers_.push_back(w->data);
    return static_cast<SInt16>(c->PublishLocked());
}
