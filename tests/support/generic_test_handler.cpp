/*
 * Implements a media handler on top of an instance of the generic one, with a fixed set of made-up
 * samples. Opening an instance creates the generic instance below it and a GenericTestState that
 * the owning GenericTestHandler keeps; later calls reach both through the instance storage.
 * Dispatch answers questions about samples and chunks itself, records what the generic code asks
 * of it, and passes on the calls it doesn't handle. Some calls are both recorded and passed on, so
 * the generic handler still does its part.
 */
#include "tests/support/generic_test_handler.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/generic/generic_globals.h"
#include "media/stmedia/st_sample_table.h"

namespace vistrel::test {

namespace {

// Reads argument `i`, or a zero value when the call has fewer arguments.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

// What one open instance carries. `state` is owned by the GenericTestHandler, not by this record,
// so it outlives the instance.
struct Storage {
    GenericTestState* state;
    Rect mediaRect;
};

// Paints the media rectangle in two halves, each mapped through the matrix. A rectangle 64 wide
// splits at 32, so a test can tell from the colours which part landed where.
void Draw(Storage* s) {
    GenericTestState* st = s->state;
    MatrixRecord m = st->matrix;
    // Until a matrix has been set the stored one means nothing, so drawing falls back to identity.
    if (st->setMatrixCalls == 0) SetIdentityMatrix(&m);
    Rect leftHalf = s->mediaRect, rightHalf = s->mediaRect;
    const int16_t mid = static_cast<int16_t>((s->mediaRect.left + s->mediaRect.right) / 2);
    leftHalf.right = mid;
    rightHalf.left = mid;
    TransformRect(&m, &leftHalf, nullptr);
    TransformRect(&m, &rightHalf, nullptr);
    RGBForeColor(&st->left);
    PaintRect(&leftHalf);
    if (!st->drawsRightHalf) return;
    RGBForeColor(&st->right);
    PaintRect(&rightHalf);
}

// Makes a chunk's handle on first use and returns the same one afterwards. Chunk numbers start at
// 1, and one outside the range gives null. The state keeps the handle until the instance closes,
// so a caller must not dispose it.
Handle ChunkFor(GenericTestState* st, SInt32 chunk) {
    if (chunk < 1 || chunk > kSampleCount) return nullptr;
    if (st->chunks.empty()) st->chunks.assign(kSampleCount, nullptr);
    Handle& h = st->chunks[static_cast<size_t>(chunk - 1)];
    if (!h) {
        h = NewHandleClear(static_cast<Size>(sizeof(GenericChunkHeader)) + kSampleBytes);
        auto* header = reinterpret_cast<GenericChunkHeader*>(*h);
        header->loaded = 1;
        header->chunkNumber = static_cast<UInt32>(chunk);
        // The data after the header repeats the low byte of the chunk number, so chunk 3 is filled
        // with 3 and its bytes show where they came from.
        std::memset(*h + sizeof(GenericChunkHeader), chunk & 0xFF, kSampleBytes);
    }
    return h;
}

// One description is made on the first call and shared by all instances for the life of the
// program. It is a bare 16-byte record: its size, then its type, and zeros.
Handle SampleDescription() {
    static Handle description = [] {
        Handle h = NewHandleClear(16);
        StoreBE32(reinterpret_cast<uint8_t*>(*h), 16);
        StoreBE32(reinterpret_cast<uint8_t*>(*h) + 4, FourCC("tdsc"));
        return h;
    }();
    return description;
}

// Works in two stages: the first switch takes the component calls that must work with no storage,
// such as open, and the second those that need an open instance's state.
VYStatus Dispatch(ComponentParameters* p, void* storage) {
    auto* s = static_cast<Storage*>(storage);
    GenericTestState* st = s ? s->state : nullptr;
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = Arg<ComponentInstance>(p, 0);
            auto* owner = reinterpret_cast<GenericTestHandler*>(GetComponentRefcon(self));
            auto state = std::make_unique<GenericTestState>();
            state->self = self;
            // On failure the state is still held only by this local pointer, so it is freed here
            // and the owner never lists it.
            if (VYStatus err = OpenADefaultComponent(kMediaHandlerComponentType, kGenericMediaHandlerSubType,
                                                  &state->generic))
                return err;
            // Points the generic instance at this one as its target, so that calls it makes on its
            // target arrive in Dispatch.
            ComponentSetTarget(state->generic, self);
            // The raw pointer is taken before the state moves into the owner's list. It stays
            // valid when that list grows, because the list holds pointers and not the states
            // themselves.
            auto* record = new Storage{state.get(), Rect{}};
            owner->states.push_back(std::move(state));
            SetComponentInstanceStorage(self, record);
            return kErrNone;
        }
        case kComponentCloseSelect:
            if (s) {
                // The state itself stays in the owner's list, so a test can still read its records
                // after the close; only the generic instance, the chunks and the storage go.
                CloseComponent(st->generic);
                for (Handle h : st->chunks)
                    DisposeHandle(h);
                st->chunks.clear();
                delete s;
            }
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010000;
        case kComponentCanDoSelect:
            return CallComponentCanDo(st->generic, Arg<SInt16>(p, 0));
        default:
            break;
    }
    // A call on an instance without storage has neither a state to record in nor a generic
    // instance to pass to.
    if (!st) return kErrBadComponentSelector;
    switch (p->what) {
        case kMediaInitializeSelect: {
            ++st->initializeCalls;
            const UInt8* record = Arg<const UInt8*>(p, 0);
            // Height and width are big-endian 16.16 numbers in the record; 0x00300000 becomes 48.
            // The rectangle takes the bottom before the right, hence height first.
            s->mediaRect =
                Rect{0, 0, static_cast<int16_t>(FixRound(static_cast<Fixed>(LoadBE32(record + kMCHeight)))),
                     static_cast<int16_t>(FixRound(static_cast<Fixed>(LoadBE32(record + kMCWidth))))};
            return kErrNone;
        }
        case kMediaMediaTimeToSampleNumSelect: {
            const auto time = Arg<TimeValue>(p, 0);
            auto* sample = Arg<SInt32*>(p, 1);
            auto* sampleTime = Arg<TimeValue*>(p, 2);
            auto* duration = Arg<TimeValue*>(p, 3);
            // Valid times run from 0 up to, but not including, the end of the last sample.
            if (time < 0 || time >= kSampleCount * kSampleDuration) {
                if (sample) *sample = 0;
                return kErrParam;
            }
            // Integer division finds the sample. If samples lasted 100, time 250 would give sample
            // 3, starting at 200.
            if (sample) *sample = time / kSampleDuration + 1;
            if (sampleTime) *sampleTime = time / kSampleDuration * kSampleDuration;
            if (duration) *duration = kSampleDuration;
            return kErrNone;
        }
        case kMediaNextInterestingTime64Select: {
            const auto flags = Arg<SInt16>(p, 1);
            const TimeValue64 time = *Arg<const TimeValue64*>(p, 2);
            const auto rate = Arg<Fixed>(p, 3);
            auto* out = Arg<TimeValue64*>(p, 4);
            const bool edge = flags & kNextTimeEdgeOK;
            TimeValue64 t;
            // Searches for a sample start in the direction of `rate`. With samples of 100, going
            // forward from 200 gives 200 when the edge counts and 300 when it doesn't; going
            // backward gives 200 or 100. From 250 both settings agree: 300 forward, 200 backward.
            // -1 means there is none.
            if (rate >= 0) {
                t = edge ? (time + kSampleDuration - 1) / kSampleDuration * kSampleDuration
                         : (time / kSampleDuration + 1) * kSampleDuration;
                // The end of the last sample starts no sample, so it is not an interesting time.
                if (t >= kSampleCount * kSampleDuration) t = -1;
            } else {
                t = edge ? time / kSampleDuration * kSampleDuration
                         : (time - 1) / kSampleDuration * kSampleDuration;
                if (time < 0 || (time == 0 && !edge)) t = -1;  // at 0 with the edge: sample 1's start
            }
            if (out) *out = t;
            return kErrNone;
        }
        case kMediaSTSampleNumToChunkInfoSelect: {
            const auto sample = Arg<UInt32>(p, 0);
            auto* info = Arg<STChunkInfo*>(p, 1);
            // Each sample is a chunk of its own, so the sample number serves as the chunk number
            // as well, and shares its limits.
            if (sample < 1 || sample > static_cast<UInt32>(kSampleCount)) return kErrParam;
            *info = STChunkInfo{sample, sample, 1, 1};
            return kErrNone;
        }
        case kMediaSTGetSizeOfSamplesSelect:
            *Arg<UInt32*>(p, 2) = Arg<UInt32>(p, 1) * kSampleBytes;
            return kErrNone;
        case kMediaSTGetSampleDescriptionSelect:
            *Arg<Handle*>(p, 1) = SampleDescription();
            return kErrNone;
        case kMediaCCGetChunkDataHSelect:
        case kMediaCCGetChunkCacheHandleSelect: {
            Handle h = ChunkFor(st, Arg<SInt32>(p, 0));
            *Arg<Handle*>(p, 1) = h;
            if (p->what == kMediaCCGetChunkDataHSelect && Arg<SInt32*>(p, 2))
                *Arg<SInt32*>(p, 2) = kSampleBytes;
            // Success is the positive value 1 rather than kErrNone; a chunk number out of range
            // gives an error and a null handle.
            return h ? 1 : kErrParam;
        }
        case kMediaCCReleaseAndForgetChunkHSelect:
            ++st->releaseAndForgetCalls;
            return DelegateComponentCall(p, st->generic);
        case kMediaIdleSelect: {
            CGrafPtr port = nullptr;
            GDHandle device = nullptr;
            GetGWorld(&port, &device);
            // The port current at the time of the call is kept, so a test can see where the
            // generic handler directed the drawing.
            st->idles.push_back({Arg<TimeValue>(p, 0), Arg<SInt32>(p, 1), port});
            auto* out = Arg<SInt32*>(p, 2);
            if (st->drawsOnIdle) {
                Draw(s);
                *out |= kMediaIdleDrew;
            }
            // Each idle uses up one queued entry and adds its flags to the output, so a test can
            // script a different answer for each idle. With the queue empty nothing is added.
            if (!st->extraOutFlags.empty()) {
                *out |= st->extraOutFlags.front();
                st->extraOutFlags.erase(st->extraOutFlags.begin());
            }
            return kErrNone;
        }
        case kMediaSetMatrixSelect:
            st->matrix = *Arg<const MatrixRecord*>(p, 0);
            ++st->setMatrixCalls;
            return kErrNone;
        // Recorded here and then passed on, as the generic handler needs the worlds too; its
        // status is the answer.
        case kMediaSetGWorldsSelect:
            st->worldsPort = Arg<CGrafPtr>(p, 0);
            st->worldsOffscreen = Arg<GWorldPtr>(p, 2);
            ++st->setGWorldsCalls;
            return DelegateComponentCall(p, st->generic);
        case kMediaSetHintsSelect:
            st->hints.push_back(Arg<SInt32>(p, 0));
            return kErrNone;
        case kMediaSetDimensionsSelect:
            st->width = Arg<Fixed>(p, 0);
            st->height = Arg<Fixed>(p, 1);
            return kErrNone;
        case kMediaGSetActiveSegmentSelect:
            st->segments.push_back({Arg<TimeValue>(p, 0), Arg<TimeValue>(p, 1)});
            return kErrNone;
        case kMediaEnterEmptyEditSelect:
            ++st->emptyEdits;
            return kErrNone;
        case kMediaGSetVolumeSelect:
            st->lastVolume = Arg<SInt16>(p, 0);
            return kErrNone;
        case kMediaSetSoundBalanceSelect:
            st->balances.push_back(Arg<SInt16>(p, 0));
            return DelegateComponentCall(p, st->generic);
        case kMediaSetGraphicsModeSelect:
            st->graphicsModes.push_back(Arg<SInt32>(p, 0));
            return DelegateComponentCall(p, st->generic);
        case kMediaSetNonPrimarySourceDataSelect: {
            GenericTestState::Input in{};
            in.inputIndex = Arg<SInt32>(p, 0);
            in.seed = Arg<SInt32>(p, 1);
            in.data = static_cast<Ptr>(Arg<void*>(p, 3));
            in.size = Arg<SInt32>(p, 4);
            // The bytes are copied as they are now, so the record stays readable when the sender
            // reuses its buffer.
            if (in.data && in.size > 0) in.bytes.assign(in.data, in.data + in.size);
            if (const auto* c = Arg<const MediaSourceDataCompletion*>(p, 5)) {
                in.completion = *c;
                in.hasCompletion = true;
            }
            // Recorded before any completion runs, so the input is already listed when the
            // completion routine is called. If it isn't completed here, the test can do so later
            // from the stored copy.
            st->inputs.push_back(in);
            if (st->completesInputsAtOnce && in.hasCompletion)
                in.completion.completionProc(kErrNone, kMediaSourceDataDone, in.completion.completionRefCon);
            return kErrNone;
        }
        case kMediaMakeMediaTimeTableSelect: {
            // Entry k of data reference d: (d - 1) * 1000 + k - 2, so that the first ones are negative.
            Handle table = Arg<Handle>(p, 0);
            const auto start = Arg<TimeValue>(p, 1), end = Arg<TimeValue>(p, 2),
                       increment = Arg<TimeValue>(p, 3);
            const auto first = Arg<SInt16>(p, 4), last = Arg<SInt16>(p, 5);
            auto* skew = Arg<SInt32*>(p, 6);
            if (!table || increment <= 0 || end < start || last < first) return kErrParam;
            // Rounds up, so a partial last step still gets an entry: 0 to 250 by 100 makes 3. Data
            // reference 2 then holds 998, 999 and 1000.
            const SInt32 n = (end - start + increment - 1) / increment, refs = last - first + 1;
            SetHandleSize(table, static_cast<Size>(n) * refs * 4);
            if (VYStatus err = MemError()) return err;
            // Read only after the resize, since growing a handle can move its block.
            auto* out = reinterpret_cast<SInt32*>(*table);
            for (SInt32 r = 0; r < refs; ++r)
                for (SInt32 k = 0; k < n; ++k)
                    out[r * n + k] = (first + r - 1) * 1000 + k - 2;
            // The distance between the rows of two data references, counted in entries and not in
            // bytes.
            if (skew) *skew = n;
            return kErrNone;
        }
        case kMediaGSetIdleManagerSelect:
            // Refusing the selector lets a test play a handler that knows nothing of idle
            // managers; both the set and the get call have to refuse alike.
            if (!st->acceptsIdleManager) return kErrBadComponentSelector;
            st->givenIdleManager = Arg<IdleManager>(p, 0);
            return kErrNone;
        case kMediaGGetIdleManagerSelect:
            if (!st->acceptsIdleManager) return kErrBadComponentSelector;
            *Arg<IdleManager*>(p, 0) = st->givenIdleManager;
            return kErrNone;
        default:
            return DelegateComponentCall(p, st->generic);
    }
}

}  // namespace

GenericTestHandler::GenericTestHandler() {
    ComponentRegistration r{};
    r.description = {kMediaHandlerComponentType, kGenericTestSubType, FourCC("test"), 0, 0};
    r.entry = Dispatch;
    r.name = "Generic Test Handler";
    r.version = 0x00010000;
    component_ = RegisterComponentWithEntry(r);
    // Opening an instance reads this value to find the list its state goes into, so it must be set
    // before the first open. It also ties the component to this object's address, which has to
    // stay the same while instances can be opened.
    SetComponentRefcon(component_, reinterpret_cast<RefConType>(this));
}

GenericTestHandler::~GenericTestHandler() {
    UnregisterComponent(component_);
}

}  // namespace vistrel::test
