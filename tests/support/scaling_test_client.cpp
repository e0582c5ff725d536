// The scaling codec's test client (scaling_test_client.h).
#include "tests/support/scaling_test_client.h"

#include <cstring>

#include "bundle/bundle.h"
#include "codecs/base/transfer/scaling_blit_record.h"
#include "codecs/base/transfer/scaling_codec.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "tests/support/test_decompressors.h"

namespace vistrel::test {

namespace {

// Guards gSettings, which a test replaces and ClientOpen copies.
std::mutex gSettingsLock;
ScalingTestClientSettings gSettings;

struct ClientGlobals {
    ComponentInstance self;
    ComponentInstance base;  // the scaling codec
    // A copy taken at open, so a later SetScalingTestClient does not change a client that is
    // already open.
    ScalingTestClientSettings settings;
    // ClientPlanes sizes the planes with this, so the blitter request has to be answered before
    // planes are asked for.
    int32_t height;  // of the frames, from the kernel request
};

// Finds the planes from the row bytes, which count two bytes a pixel. With sourceRowBytes 128 and
// height 48, luma rows are 64 bytes and chroma rows 32, so Cb starts at 64 x 48 = 3072 and Cr at
// 3072 + 1536 = 4608. Both source frames share this layout.
void ClientPlanes(void* refCon, Ptr* data, int32_t sourceRowBytes, ScalingBlitRecord* r) {
    auto* g = static_cast<ClientGlobals*>(refCon);
    const int32_t luma = sourceRowBytes / 2;
    const int32_t chroma = sourceRowBytes / 4;
    const size_t lumaSize = static_cast<size_t>(luma) * static_cast<size_t>(g->height);
    const size_t chromaSize = static_cast<size_t>(chroma) * static_cast<size_t>(g->height);
    auto* one = reinterpret_cast<const uint8_t*>(data[0]);
    auto* two = reinterpret_cast<const uint8_t*>(data[1]);
    r->y1 = one;
    r->cb1 = one + lumaSize;
    r->cr1 = one + lumaSize + chromaSize;
    r->y2 = two;
    r->cb2 = two + lumaSize;
    r->cr2 = two + lumaSize + chromaSize;
    r->srcLumaRowBytes = luma;
    r->srcChromaRowBytes = chroma;
}

VYStatus ClientOpen(ClientGlobals*, ComponentInstance self) {
    ClientGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    {
        std::lock_guard<std::mutex> hold(gSettingsLock);
        g->settings = gSettings;
    }
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, kScalingCodecSubType, &g->base))
        return err;
    // As the codec's target, this client is the one asked for the planes procedure and the kernel.
    return CallComponentTarget(g->base, self);
}

VYStatus ClientClose(ClientGlobals* g, ComponentInstance self) {
    // Without globals there is no base to close and nothing to free.
    if (g == nullptr) return kErrNone;
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ClientGetYUVPtrsProc(ClientGlobals* g, ScalingYUVPtrsProcPtr* proc, void** refCon) {
    // A scripted refusal returns before either output is written.
    if (g->settings.yuvPtrsStatus != kErrNone) return g->settings.yuvPtrsStatus;
    *proc = ClientPlanes;
    *refCon = g;
    return kErrNone;
}

// Logs the request before answering, and passes the settings taken at open back to the codec. The
// log's lock is released before the reply is filled.
VYStatus ClientGetBlitterProc(ClientGlobals* g, ScalingBlitterRequest* request, OSType dstFormat,
                                     ScalingBlitterReply* reply) {
    {
        ScalingTestClientLog& log = ScalingTestLog();
        std::lock_guard<std::mutex> hold(log.lock);
        log.formats.push_back(dstFormat);
        log.requests.push_back(*request);
    }
    g->height = request->height;
    reply->blitter = g->settings.kernel;
    reply->columnStep = g->settings.columnStep;
    reply->precisionShift = g->settings.precisionShift;
    reply->videoRange = g->settings.videoRange;
    reply->chromaStays = g->settings.chromaStays;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kClientSelectors[] = {
    CANDO,
    ROW(ComponentClose, ClientClose),
    ROW(ComponentOpen, ClientOpen),
    ROW(ScalingCodecClientGetYUVPtrsProc, ClientGetYUVPtrsProc),
    ROW(ScalingCodecClientGetBlitterProc, ClientGetBlitterProc),
};
// clang-format on
constexpr SelectorRange kClientRanges[] = {{256}, {256}, {256}, {256}, {2}};
constexpr SelectorTable kClientTable{kClientSelectors, 4, kClientRanges};

VYStatus ClientDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kClientTable, &ClientGlobals::base>(params, storage);
}

}  // namespace

void ScalingPairsKernel(ScalingBlitRecord* r) {
    {
        ScalingTestClientLog& log = ScalingTestLog();
        std::lock_guard<std::mutex> hold(log.lock);
        // Copies the record but not what it points to: plane addresses such as y1 are kept, not
        // their samples.
        log.passes.push_back(*r);
    }
    for (int32_t k = 0; k < r->rowCount; ++k) {
        const ScalingIndexPair rows = r->rowIndex[k];
        // Parity follows the destination row, not k: with dstRowParity 1 and rowStep 2 every row
        // of the pass is odd and takes columnsB.
        const bool odd = ((r->dstRowParity + k * r->rowStep) & 1) != 0;
        const ScalingIndexPair* columns = odd ? r->columnsB : r->columnsA;
        // rowStep plays no part here: successive k are dstRowBytes apart, so dstRowBytes must
        // already span any rows the pass skips.
        uint8_t* out = r->dst + static_cast<ptrdiff_t>(k) * r->dstRowBytes;
        for (int32_t j = 0; j < r->columnCount; ++j) {
            const ScalingIndexPair c = columns[j];
            // For rows 10 and 11 and columns 5 and 6, in a frame whose luma holds its row number,
            // the pixel reads 10, 11, 5, 6.
            out[4 * j] = r->y1[static_cast<ptrdiff_t>(rows.first) * r->srcLumaRowBytes + c.first];
            out[4 * j + 1] = r->y1[static_cast<ptrdiff_t>(rows.second) * r->srcLumaRowBytes + c.first];
            // Columns keep their low eight bits: column 300 is written as 44.
            out[4 * j + 2] = static_cast<uint8_t>(c.first);
            out[4 * j + 3] = static_cast<uint8_t>(c.second);
        }
    }
}

// Logs no pass either, so a test that examines passes needs ScalingPairsKernel.
void ScalingIdleKernel(ScalingBlitRecord*) {}

// Takes the lock itself; calling it with the lock held would deadlock, as std::mutex is not
// recursive.
void ScalingTestClientLog::Clear() {
    std::lock_guard<std::mutex> hold(lock);
    formats.clear();
    requests.clear();
    passes.clear();
}

ScalingTestClientLog& ScalingTestLog() {
    static ScalingTestClientLog log;
    return log;
}

void SetScalingTestClient(const ScalingTestClientSettings& settings) {
    std::lock_guard<std::mutex> hold(gSettingsLock);
    gSettings = settings;
}

// The first call registers both subtypes, after initialising the bundle, and later calls reuse
// them. Any subtype other than 'j420' gets the 'tscl' client.
Component ScalingTestClientComponent(OSType subType) {
    static Component* registered = [] {
        VistrelInitialize();
        auto* r = new Component[2];
        const OSType subTypes[2] = {kScalingTestClientSubType, kScalingTestClientJ420SubType};
        for (int i = 0; i < 2; ++i) {
            ComponentRegistration reg{
                {kImageDecompressorComponentType, subTypes[i], kTestCodecManufacturer, 0, 0},
                ClientDispatch,
                "Scaling codec test client",
                nullptr,
                0x00010001};
            r[i] = RegisterComponentWithEntry(reg);
        }
        return r;
    }();
    return registered[subType == kScalingTestClientJ420SubType ? 1 : 0];
}

// Reads the instance's storage as ClientGlobals, so pass only an instance of these clients. The
// scaler remains the client's, which closes it in ClientClose.
ComponentInstance ScalingTestClientScaler(ComponentInstance client) {
    auto* g = static_cast<ClientGlobals*>(GetComponentInstanceStorage(client));
    return g != nullptr ? g->base : nullptr;
}

}  // namespace vistrel::test
