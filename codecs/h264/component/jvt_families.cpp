// The two exported entry families of the H.264 decompressor, found by name at run time: the same members
// over the vector kernels of the decoder library (JVTDecoAltivec...) and over its plain kernels
// (JVTDecoScalar...).
#include "codecs/h264/component/deco_globals.h"
#include "host/core/status.h"

#define JVT_FAMILY(FAMILY, VECTOR)                                                                           \
    extern "C" {                                                                                             \
    VYStatus JVTDeco##FAMILY##Version(JVTDecoGlobals* g) {                                            \
        return jvt::Version(g);                                                                              \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##Target(JVTDecoGlobals* g, ComponentInstance t) {                        \
        return jvt::Target(g, t);                                                                            \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##GetCodecInfo(JVTDecoGlobals* g, CodecInfo* info) {                      \
        return jvt::GetCodecInfo(g, info);                                                                   \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##GetCompressedImageSize(JVTDecoGlobals* g, ImageDescriptionHandle d,     \
                                                            Ptr p, int32_t n, ICMDataProcRecord* r,          \
                                                            int32_t* s) {                                    \
        return jvt::GetCompressedImageSize(g, d, p, n, r, s);                                                \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##IsImageDescriptionEquivalent(JVTDecoGlobals* g,                         \
                                                                  ImageDescriptionHandle d, Boolean* e) {    \
        return jvt::IsImageDescriptionEquivalent(g, d, e);                                                   \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##RequestGammaLevel(JVTDecoGlobals* g, Fixed s, Fixed d, int32_t* m) {    \
        return jvt::RequestGammaLevel(g, s, d, m);                                                           \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##GetSourceDataGammaLevel(JVTDecoGlobals* g, Fixed* l) {                  \
        return jvt::GetSourceDataGammaLevel(g, l);                                                           \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##Initialize(JVTDecoGlobals* g, BaseCodecCapabilities* c) {               \
        return jvt::Initialize(g, c);                                                                        \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##Preflight(JVTDecoGlobals* g, CodecDecompressParams* p) {                \
        return jvt::Preflight(g, p);                                                                         \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##QueueStarting(JVTDecoGlobals*) {                                        \
        return kErrNone;                                                                                        \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##QueueStopping(JVTDecoGlobals*) {                                        \
        return kErrNone;                                                                                        \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##BeginBand(JVTDecoGlobals* g, CodecDecompressParams* p,                  \
                                               BaseCodecBandRecord* b, uint32_t f) {                         \
        return jvt::BeginBand(g, p, b, f, VECTOR);                                                           \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##DecodeBand(JVTDecoGlobals* g, BaseCodecBandRecord* b, uint32_t f) {     \
        return jvt::DecodeBand(g, b, f);                                                                     \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##DrawBand(JVTDecoGlobals* g, BaseCodecBandRecord* b) {                   \
        return jvt::DrawBand(g, b);                                                                          \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##EndBand(JVTDecoGlobals* g, BaseCodecBandRecord* b, VYStatus r,             \
                                             int16_t f) {                                                    \
        return jvt::EndBand(g, b, r, f);                                                                     \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##LibDecoDispose(h264::InstanceDecoStruct* l) {                           \
        return jvt::LibDecoDispose(l);                                                                       \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##GetComponentPropertyInfo(JVTDecoGlobals* g, ComponentPropertyClass c,   \
                                                              ComponentPropertyID i, ComponentValueType* t,  \
                                                              ByteCount* s, UInt32* f) {                     \
        return jvt::GetComponentPropertyInfo(g, c, i, t, s, f);                                              \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##GetComponentProperty(JVTDecoGlobals* g, ComponentPropertyClass c,       \
                                                          ComponentPropertyID i, ByteCount n, void* v,       \
                                                          ByteCount* u) {                                    \
        return jvt::GetComponentProperty(g, c, i, n, v, u);                                                  \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##NewExtendedFrameOptions(JVTDecoGlobals* g, void** o) {                  \
        return jvt::NewExtendedFrameOptions(g, o);                                                           \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##DisposeExtendedFrameOptions(JVTDecoGlobals* g, void* o) {               \
        return jvt::DisposeExtendedFrameOptions(g, o);                                                       \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##CopyExtendedFrameOptions(JVTDecoGlobals* g, void* s, void* d) {         \
        return jvt::CopyExtendedFrameOptions(g, s, d);                                                       \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##ExtendedFrameOptionsGetPropertyInfo(JVTDecoGlobals* g, void* o,         \
                                                                         OSType c, OSType i, OSType* t,      \
                                                                         ByteCount* s, UInt32* f) {          \
        return jvt::ExtendedFrameOptionsGetPropertyInfo(g, o, c, i, t, s, f);                                \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##ExtendedFrameOptionsGetProperty(JVTDecoGlobals* g, void* o, OSType c,   \
                                                                     OSType i, ByteCount n, void* v,         \
                                                                     ByteCount* u) {                         \
        return jvt::ExtendedFrameOptionsGetProperty(g, o, c, i, n, v, u);                                    \
    }                                                                                                        \
    VYStatus JVTDeco##FAMILY##ExtendedFrameOptionsSetProperty(JVTDecoGlobals* g, void* o, OSType c,   \
                                                                     OSType i, ByteCount n, const void* v) { \
        return jvt::ExtendedFrameOptionsSetProperty(g, o, c, i, n, v);                                       \
    }                                                                                                        \
    }

JVT_FAMILY(Scalar, false)
JVT_FAMILY(Altivec, true)
