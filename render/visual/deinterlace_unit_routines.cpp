// The deinterlacer's routines. Pulls run under the graph's processing mutex, which also guards the private
// OpenGL context (current only inside a pull) and what property and attribute changes write.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/settings/settings.h"
#include "render/visual/base_unit.h"
#include "render/visual/deinterlace_unit.h"
#include "render/visual/field_rows.h"
#include "render/visual/pixel_buffer_context.h"
#include "render/visual/platform_probes.h"
#include "render/visual/property_helper.h"
#include "render/visual/unit_routines.h"
#include "render/visual/unit_scopes.h"

namespace {

using namespace unit_routines;

// Returned both when the drawing resources are absent (no full-size pool, or an ARB call that
// could not be looked up) and when the input context calls come in the wrong order, such as a
// second create or a release without a create.
constexpr VYStatus kErrCannotDraw = -9459;
// The two names are fixed rather than generated, which works because the context is private to the
// unit. They must differ, since a program name belongs to the target it was first bound to.
constexpr GLuint kVertexProgramID = 1;
constexpr GLuint kFragmentProgramID = 2;

// The ARB program calls, which OpenGL's library does not export by name: looked up once.
struct ProgramCalls {
    PFNGLBINDPROGRAMARBPROC bind = nullptr;
    PFNGLPROGRAMSTRINGARBPROC string = nullptr;
    PFNGLGETPROGRAMIVARBPROC getiv = nullptr;
    PFNGLPROGRAMLOCALPARAMETER4DARBPROC local = nullptr;
    PFNGLVERTEXATTRIB4FARBPROC attrib = nullptr;
    // True when every pointer above was found. Convert420 tests it before any use, so
    // ProgramStringIsNative and SetMatrixParameters call through the pointers without testing
    // them. The fixed-function de-interlacing draw does not need them.
    bool ok = false;
};

const ProgramCalls& Calls() {
    // The lookup runs on the first call, and C++ makes this initialization happen once even if
    // threads race to it. The result then stays for the life of the process, whichever unit asked
    // first.
    static const ProgramCalls calls = [] {
        ProgramCalls c;
        c.bind = reinterpret_cast<PFNGLBINDPROGRAMARBPROC>(ZGLGetProcAddress("glBindProgramARB"));
        c.string = reinterpret_cast<PFNGLPROGRAMSTRINGARBPROC>(ZGLGetProcAddress("glProgramStringARB"));
        c.getiv = reinterpret_cast<PFNGLGETPROGRAMIVARBPROC>(ZGLGetProcAddress("glGetProgramivARB"));
        c.local = reinterpret_cast<PFNGLPROGRAMLOCALPARAMETER4DARBPROC>(
            ZGLGetProcAddress("glProgramLocalParameter4dARB"));
        c.attrib = reinterpret_cast<PFNGLVERTEXATTRIB4FARBPROC>(ZGLGetProcAddress("glVertexAttrib4fARB"));
        c.ok = c.bind && c.string && c.getiv && c.local && c.attrib;
        return c;
    }();
    return calls;
}

// Runs as the change hook of both table entries below. A new value of either switch alters how the
// same frame looks, so the unit has to be pulled again even when the input has nothing new.
void DirtyAfterChange(void* record, ComponentPropertyClass, ComponentPropertyID) {
    deInterlaceVU_SetDirty(static_cast<DeInterlaceVUGlobals*>(record));
}

constexpr UInt32 kReadWrite = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow |
                              kComponentPropertyFlagWillNotifyListeners;

// Each entry ties a property to a field by its offset in the globals, so the entry's size and
// value type have to follow the field if its type is ever changed. All five property routines work
// from this one table.
const VYComponentPropertyHelperEntry kDeInterlaceVU_ComponentPropertyTable[] = {
    {kDeInterlacePropertyClass, kDeInterlaceEnabled, FourCC("bool"), sizeof(Boolean), kReadWrite,
     offsetof(DeInterlaceVUGlobals, enabled), DirtyAfterChange},
    {kDeInterlacePropertyClass, kDeInterlaceBlend, FourCC("bool"), sizeof(Boolean), kReadWrite,
     offsetof(DeInterlaceVUGlobals, blend), DirtyAfterChange},
};
constexpr PropertyTable kProperties = {
    kDeInterlaceVU_ComponentPropertyTable,
    sizeof kDeInterlaceVU_ComponentPropertyTable / sizeof kDeInterlaceVU_ComponentPropertyTable[0]};

// Position from the model-view-projection matrix; texture coordinates 0 and 1 from generic attributes 8
// and 9.
const char vertex_program[] =
    "!!ARBvp1.0\n"
    "PARAM mvp[4] = { state.matrix.mvp };\n"
    "DP4 result.position.x, mvp[0], vertex.position;\n"
    "DP4 result.position.y, mvp[1], vertex.position;\n"
    "DP4 result.position.z, mvp[2], vertex.position;\n"
    "DP4 result.position.w, mvp[3], vertex.position;\n"
    "MOV result.texcoord[0], vertex.attrib[8];\n"
    "MOV result.texcoord[1], vertex.attrib[9];\n"
    "END\n";

// Luma from unit 6 at coordinate 0, the two chroma samples from unit 7 at coordinate 1 (kept at or before
// the last chroma sample, local parameter 3, so the last column and row never read past the chroma
// plane), into RGB through the rows of the YCbCr matrix held in local parameters 0-2 (Y, Cb, Cr, 1
// against each row).
const char fragment_program[] =
    "!!ARBfp1.0\n"
    "PARAM one = { 1.0, 1.0, 1.0, 1.0 };\n"
    "PARAM last = program.local[3];\n"
    "TEMP luma, chroma, ycc, at;\n"
    "TEX luma, fragment.texcoord[0], texture[6], RECT;\n"
    "MIN at, fragment.texcoord[1], last;\n"
    "TEX chroma, at, texture[7], RECT;\n"
    "MOV ycc.x, luma.x;\n"
    "MOV ycc.yz, chroma;\n"
    "MOV ycc.w, one.w;\n"
    "DP4 result.color.x, ycc, program.local[0];\n"
    "DP4 result.color.y, ycc, program.local[1];\n"
    "DP4 result.color.z, ycc, program.local[2];\n"
    "MOV result.color.w, one.w;\n"
    "END\n";

using visual_scopes::Configuring;
using visual_scopes::OwnedBuffer;
using visual_scopes::OwnedRef;
using visual_scopes::Processing;

// An attachment that is missing or is not a number reads as 0, so Convert420 takes a frame without
// padding attachments as having no padding.
double FloatAttachment(FWBufferRef b, BKStringRef key) {
    BKTypeRef v = FWBufferGetAttachment(b, key, nullptr);
    double d = 0;
    if (v != nullptr && BKGetTypeID(v) == BKNumberGetTypeID())
        BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberFloat64Type, &d);
    return d;
}

// Unlike FloatAttachment, this reports a missing or non-numeric value, because 0 would be a usable
// time. DeInterlace falls back to the first field when either time cannot be read.
bool Int64Attachment(FWBufferRef b, BKStringRef key, SInt64* out) {
    BKTypeRef v = FWBufferGetAttachment(b, key, nullptr);
    return v != nullptr && BKGetTypeID(v) == BKNumberGetTypeID() &&
           BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt64Type, out);
}

// Without a field option the cache gives textures of whole frames. With one, the cache is created
// with that option and its textures cover a single field of a pixel buffer. The context and pixel
// format must exist already, which UpdateSteps sees to by calling MakeOpenGL first.
VYStatus MakeCache(DeInterlaceVUGlobals* g, BKStringRef field, FWOpenGLTextureCacheRef* cache) {
    BKMutableDictionaryRef attrs = nullptr;
    if (field != nullptr) {
        attrs = BKDictionaryCreateMutable(nullptr, 0);
        if (attrs == nullptr) return kErrMemFull;
        BKDictionarySetValue(attrs, kFWOpenGLTextureFieldKey, field);
    }
    OwnedRef hold(attrs);
    return FWOpenGLTextureCacheCreate(nullptr, attrs, g->glContext, g->pixelFormat, nullptr, cache);
}

void ReleaseCaches(DeInterlaceVUGlobals* g) {
    for (FWOpenGLTextureCacheRef* c : {&g->plainCache, &g->firstFieldCache, &g->secondFieldCache}) {
        // The pointers are cleared as well as released because other code reads them as flags:
        // UpdateSteps makes the plain cache when it is null, and DeInterlace and GenerateImage
        // test the field caches to learn whether a known layout has been set up.
        FWOpenGLTextureCacheRelease(*c);
        *c = nullptr;
    }
}

// The field layouts the unit knows: the cache options of the two fields, their offsets and where each
// field lies in an OpenGL buffer's texture (bottom row first), as fractions of the height plus lines.
struct LayoutRow {
    // The value of the frame's field detail attachment that selects this row. It is compared by
    // content in FindLayout.
    BKStringRef detail;
    BKStringRef firstCache, secondCache;
    // In field lines, added to the vertical texture coordinate. In every row of the table the
    // field holding the upper lines (top half or top field) has +0.25 and the other has -0.25,
    // which brings both fields onto the same picture positions before they are averaged.
    double firstOffset, secondOffset;
    // The source coordinate at the top edge of the copied field is scale * height + add, and the
    // end pair gives the bottom edge. Start lies below end because the source texture has its
    // bottom row first, so the copy turns the field over and its first line becomes texture row 0.
    double start0Scale, start0Add, end0Scale, end0Add;
    double start1Scale, start1Add, end1Scale, end1Add;
};

// Where a field's lines lie in a frame, as the texture cache's field options take them.
enum FieldRows : UInt8 {
    kFieldRowsUnknown = 0,
    kFieldRowsTopHalf,
    kFieldRowsBottomHalf,
    kFieldRowsEven,
    kFieldRowsOdd
};

FieldRows RowsOf(BKStringRef cacheOption) {
    if (BKEqual(cacheOption, kFWOpenGLTextureTopHalf)) return kFieldRowsTopHalf;
    if (BKEqual(cacheOption, kFWOpenGLTextureBottomHalf)) return kFieldRowsBottomHalf;
    if (BKEqual(cacheOption, kFWOpenGLTextureTopField)) return kFieldRowsEven;
    if (BKEqual(cacheOption, kFWOpenGLTextureBottomField)) return kFieldRowsOdd;
    return kFieldRowsUnknown;
}

// The layouts' rows; a unit keeps 1 + the index of the last one its caches were made for (0 for none).
const LayoutRow* LayoutRows(size_t* count) {
    static const LayoutRow rows[] = {
        {kFWImageBufferFieldDetailTemporalTopFirst, kFWOpenGLTextureTopHalf, kFWOpenGLTextureBottomHalf, 0.25,
         -0.25, 0.5, 0, 1, 0, 0, 0, 0.5, 0},
        {kFWImageBufferFieldDetailTemporalBottomFirst, kFWOpenGLTextureBottomHalf, kFWOpenGLTextureTopHalf,
         -0.25, 0.25, 0, 0, 0.5, 0, 0.5, 0, 1, 0},
        {kFWImageBufferFieldDetailSpatialFirstLineEarly, kFWOpenGLTextureTopField,
         kFWOpenGLTextureBottomField, 0.25, -0.25, 0, 0.5, 1, 0.5, 0, -0.5, 1, -0.5},
        {kFWImageBufferFieldDetailSpatialFirstLineLate, kFWOpenGLTextureBottomField, kFWOpenGLTextureTopField,
         -0.25, 0.25, 0, -0.5, 1, -0.5, 0, 0.5, 1, 0.5},
    };
    *count = sizeof rows / sizeof rows[0];
    return rows;
}

// 1 + the index of the layout's row, 0 for a layout the unit does not know.
UInt8 FindLayout(BKStringRef layout) {
    size_t count = 0;
    const LayoutRow* rows = LayoutRows(&count);
    for (size_t i = 0; i < count; ++i) {
        if (BKEqual(layout, rows[i].detail)) return static_cast<UInt8>(i + 1);
    }
    return 0;
}

// The rows each field is copied from for the layout the caches were last made for, at the frame's height
// (they move with it even when the layout stays).
void SetFieldSources(DeInterlaceVUGlobals* g) {
    // With no known layout seen yet there is no row to index, and sourceLayout - 1 would fall
    // outside the table.
    if (g->sourceLayout == 0) return;
    size_t count = 0;
    const LayoutRow& row = LayoutRows(&count)[g->sourceLayout - 1];
    // With the first layout and 480 lines, field 0 comes from 240 to 480 and field 1 from 0 to
    // 240: the frame's upper half is the upper part of a texture stored bottom row first.
    const double h = g->frameSize[1];
    g->fieldSourceStart[0] = row.start0Scale * h + row.start0Add;
    g->fieldSourceEnd[0] = row.end0Scale * h + row.end0Add;
    g->fieldSourceStart[1] = row.start1Scale * h + row.start1Add;
    g->fieldSourceEnd[1] = row.end1Scale * h + row.end1Add;
}

VYStatus UpdateSteps(DeInterlaceVUGlobals* g, const float size[2], BKStringRef layout) {
    // The context and pixel format come first because the pools and caches below are made for
    // them. Any error returned from here on makes deInterlaceVU_Update free everything and stop
    // trying, so a step may leave its work half done.
    if (VYStatus err = MakeOpenGL(g)) return err;
    if (VYStatus err = ApplyDisplayMask(g)) return err;
    // Both pools depend on the frame size, so they are replaced together. A pull with the same
    // size goes past this block and reuses them.
    if (g->fullSizePool == nullptr || size[0] != g->frameSize[0] || size[1] != g->frameSize[1]) {
        FWOpenGLBufferPoolRelease(g->fullSizePool);
        FWOpenGLBufferPoolRelease(g->halfHeightPool);
        g->fullSizePool = g->halfHeightPool = nullptr;
        g->frameSize[0] = size[0];
        g->frameSize[1] = size[1];
        g->width = static_cast<SInt32>(std::lround(size[0]));
        g->height = static_cast<SInt32>(std::lround(size[1]));
        // The viewport and projection set by DrawFields hold the old width and height, so they
        // must be set again at the next draw.
        g->drawingStateStale = true;
        SetFieldSources(g);
        // A height of 1 is refused too, since the half-height pool would then have buffers of 1 /
        // 2 = 0 lines.
        if (g->width <= 0 || g->height <= 1) return kErrParam;
        if (VYStatus err = MakeRGBABufferPool(g->width, g->height, &g->fullSizePool)) return err;
        if (VYStatus err = MakeRGBABufferPool(g->width, g->height / 2, &g->halfHeightPool)) return err;
    }
    if (g->plainCache == nullptr) {
        if (VYStatus err = MakeCache(g, nullptr, &g->plainCache)) return err;
    }
    // Convert420 passes no layout, which leaves the stored one and its caches alone. An equal
    // layout is skipped as well, so the caches are not rebuilt for every frame of a steady stream.
    if (layout != nullptr && (g->fieldLayout == nullptr || !BKEqual(layout, g->fieldLayout))) {
        // The string comes from an attachment of the frame and has to outlive it here, so the unit
        // keeps its own reference until another layout replaces it or the unit closes.
        BKRetain(layout);
        if (g->fieldLayout != nullptr) BKRelease(g->fieldLayout);
        g->fieldLayout = layout;
        if (const UInt8 known = FindLayout(layout)) {
            size_t count = 0;
            const LayoutRow& row = LayoutRows(&count)[known - 1];
            g->sourceLayout = known;
            g->firstFieldOffset = row.firstOffset;
            g->secondFieldOffset = row.secondOffset;
            SetFieldSources(g);
            g->fieldRows[0] = RowsOf(row.firstCache);
            g->fieldRows[1] = RowsOf(row.secondCache);
            // The field option is fixed when a cache is created, so a new layout needs new field
            // caches. ReleaseCaches drops the plain cache with them, which is why it is made again
            // just below.
            ReleaseCaches(g);
            if (VYStatus err = MakeCache(g, nullptr, &g->plainCache)) return err;
            if (VYStatus err = MakeCache(g, row.firstCache, &g->firstFieldCache)) return err;
            if (VYStatus err = MakeCache(g, row.secondCache, &g->secondFieldCache)) return err;
        } else {
            g->firstFieldOffset = 0.25;
            g->secondFieldOffset = -0.25;
            // Unknown rows make DeInterlaceInMemory leave the frame to the drawing. The layout is
            // still remembered above, so the same unknown string does not come through here at
            // each pull.
            g->fieldRows[0] = g->fieldRows[1] = kFieldRowsUnknown;
        }
    }
    return kErrNone;
}

// Tracks the texture target enabled on a unit: switched only when it changes.
void EnableTarget(GLenum unit, GLenum* tracked, GLenum target) {
    // This return leaves the active texture unit as it was, so the caller has to select the unit
    // itself before it binds a texture or sets an environment. The tracked value must match the
    // context, which is why deInterlaceVU_Dispose resets both to 0.
    if (*tracked == target) return;
    glActiveTexture(unit);
    if (*tracked != 0) glDisable(*tracked);
    if (target != 0) glEnable(target);
    *tracked = target;
}

// Loads the text into the program currently bound to the target, so the bind has to come before
// this call. An error position of -1 means the text parsed, and the second query tells whether the
// program fits the hardware's own limits.
bool ProgramStringIsNative(GLenum target, GLenum format, GLsizei length, const char* text, int) {
    Calls().string(target, format, length, text);
    GLint position = 0, native = 0;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    Calls().getiv(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
    if (position == -1 && native == 1) return true;
    const auto* error = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
    std::fprintf(stderr, "Program Error: %s\n", error != nullptr ? error : "");
    return false;
}

// The rows of the video-range YCbCr to RGB matrix of parameter 987, against (Y, Cb, Cr, 1) in 0..1.
void SetMatrixParameters(bool bt709) {
    // The usual luma weights, with green as the remainder so that the three sum to 1. For the 601
    // case kg is 1 - 0.299 - 0.114 = 0.587.
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    // These stretch video range to full range: luma covers 219 steps (16 to 235) and chroma 224. Y
    // = 16 with neutral chroma gives 0, and Y = 235 gives 255/219 * 219/255 = 1.
    const double ys = 255.0 / 219.0, cs = 255.0 / 224.0;
    const double y0 = 16.0 / 255.0, c0 = 128.0 / 255.0;
    const double crR = 2 * (1 - kr) * cs, cbB = 2 * (1 - kb) * cs;
    const double cbG = 2 * (1 - kb) * kb / kg * cs, crG = 2 * (1 - kr) * kr / kg * cs;
    const double rows[3][3] = {{ys, 0, crR}, {ys, -cbG, -crG}, {ys, cbB, 0}};
    for (GLuint i = 0; i < 3; ++i) {
        const double* r = rows[i];
        // The fourth component is multiplied by 1 in the program, so it carries all the offsets at
        // once. For red in the 601 case the row is about 1.164, 0, 1.596, and the constant is
        // -(1.164 * 0.0627 + 1.596 * 0.502), about -0.874.
        Calls().local(GL_FRAGMENT_PROGRAM_ARB, i, r[0], r[1], r[2], -(r[0] * y0 + r[1] * c0 + r[2] * c0));
    }
}

// Step 3 of a pull: a 4:2:0 texture drawn into an RGBA buffer. *out receives the buffer.
VYStatus Convert420(DeInterlaceVUGlobals* g, FWOpenGLBufferRef frame, FWOpenGLBufferRef* out) {
    const double padW = FloatAttachment(frame, kVYOpenGLBufferExtWidthTypeAttachment);
    const double padH = FloatAttachment(frame, kVYOpenGLBufferExtHeightTypeAttachment);
    const FWSize encoded = FWImageBufferGetEncodedSize(frame);
    // The texture's rows: luma, then half as many of chroma.
    const double lumaHeight = std::floor(encoded.height * 2.0 / 3.0);
    const float visible[2] = {static_cast<float>(encoded.width - padW),
                              static_cast<float>(lumaHeight - padH)};
    BKTypeRef matrix = FWBufferGetAttachment(frame, kFWImageBufferYCbCrMatrixKey, nullptr);
    // A frame without the matrix attachment, or with any other matrix, is treated as 601.
    const bool bt709 = matrix != nullptr && BKEqual(matrix, kFWImageBufferYCbCrMatrix_ITU_R_709_2);
    // This must precede the context scope below, because it is what creates the context on the
    // first pull. It must also precede the pool test, since after an earlier failure it returns no
    // error and leaves the pool null.
    if (VYStatus err = deInterlaceVU_Update(g, visible, nullptr)) return err;
    if (g->fullSizePool == nullptr || !Calls().ok) return kErrCannotDraw;

    ZGLContextScope scope(g->glContext);
    if (!scope.ok()) return kErrNeededObjectMissing;
    OwnedBuffer output;
    if (VYStatus err = FWOpenGLBufferPoolCreateOpenGLBuffer(nullptr, g->fullSizePool, &output.ref))
        return err;
    // Makes the new buffer the drawing target of the private context. Everything drawn until the
    // next attach goes into it.
    if (VYStatus err = FWOpenGLBufferAttach(output.ref, g->glContext, 0, 0, g->virtualScreen)) return err;
    OwnedBuffer texture;
    if (VYStatus err =
            FWOpenGLTextureCacheCreateTextureFromImage(nullptr, g->plainCache, frame, nullptr, &texture.ref))
        return err;
    const GLenum target = FWOpenGLTextureGetTarget(texture.ref);
    const GLuint name = FWOpenGLTextureGetName(texture.ref);
    const double tw = FWImageBufferGetEncodedSize(texture.ref).width;
    const double th = lumaHeight;

    glEnable(GL_VERTEX_PROGRAM_ARB);
    Calls().bind(GL_VERTEX_PROGRAM_ARB, kVertexProgramID);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    Calls().bind(GL_FRAGMENT_PROGRAM_ARB, kFragmentProgramID);
    // The program texts stay with the context, so they are loaded on the first conversion and
    // later pulls just bind the names. Disposing of the context clears the flag.
    if (!g->programsLoaded) {
        ProgramStringIsNative(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                              static_cast<GLsizei>(std::strlen(vertex_program)), vertex_program, 0);
        ProgramStringIsNative(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                              static_cast<GLsizei>(std::strlen(fragment_program)), fragment_program, 0);
        g->programsLoaded = true;
    }
    // Luma on unit 6 and, below its rows in the same texture, chroma on unit 7.
    for (GLenum unit : {GL_TEXTURE6, GL_TEXTURE7}) {
        glActiveTexture(unit);
        glBindTexture(target, name);
        glEnable(target);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glActiveTexture(GL_TEXTURE0);
    const GLint which = bt709 ? kZGLYCbCrMatrix709 : kZGLYCbCrMatrix601;
    // The wanted matrix is set on the context and then read back, and the coefficients follow the
    // context's answer. If the query writes nothing, the 601 value given to chosen beforehand
    // stands.
    ZGLSetParameter(g->glContext, kZGLCPYCbCrMatrix, &which);
    GLint chosen = kZGLYCbCrMatrix601;
    ZGLGetParameter(g->glContext, kZGLCPYCbCrMatrix, &chosen);
    SetMatrixParameters(chosen == kZGLYCbCrMatrix709);
    // Positions are in clip space: the viewport is the buffer and the matrices are identities.
    glViewport(0, 0, g->width, g->height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // DrawFields works in pixel coordinates with its own projection. Without this mark it would
    // draw with the identity matrices left here.
    g->drawingStateStale = true;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // T is the texture row where chroma begins. With 1088 luma rows and 1080 visible lines, H =
    // 1088 - 8 = 1080: the padding is cut from the bottom, but the chroma plane still starts at
    // row 1088, not at 1080.
    const double T = std::round(th);
    const double W = std::round(tw) - std::round(tw - visible[0]);
    const double H = T - std::round(th - visible[1]);
    const double halfW = std::trunc(W / 2), halfH = std::trunc(H / 2);
    // The limits are the centres of the last visible chroma sample. For W = 1920 and H = 1080 with
    // T = 1088 they are 959.5 and 1088 + 539.5 = 1627.5. The 1e9 values leave the two other
    // components without a limit in practice.
    Calls().local(GL_FRAGMENT_PROGRAM_ARB, 3, std::max(halfW - 0.5, 0.5), T + std::max(halfH - 0.5, 0.5), 1e9,
                  1e9);
    struct Corner {
        float x, y;
        double lumaS, lumaT, chromaS, chromaT;
    };
    // The added 0.25 places chroma on the even pixels. Pixel x has its centre at x + 0.5, so its
    // chroma coordinate is (x + 0.5) / 2 + 0.25 = x / 2 + 0.5. Pixel 0 reads 0.5, the centre of
    // sample 0, pixel 1 reads 1.0, halfway to sample 1, and pixel 1919 would read 960.0, which the
    // program holds at 959.5.
    const Corner corners[4] = {{-1, 1, 0, 0, 0.25, T + 0.25},
                               {1, 1, W, 0, halfW + 0.25, T + 0.25},
                               {1, -1, W, H, halfW + 0.25, T + halfH + 0.25},
                               {-1, -1, 0, H, 0.25, T + halfH + 0.25}};
    glBegin(GL_QUADS);
    for (const Corner& c : corners) {
        Calls().attrib(8, static_cast<float>(c.lumaS), static_cast<float>(c.lumaT), 0, 1);
        Calls().attrib(9, static_cast<float>(c.chromaS), static_cast<float>(c.chromaT), 0, 1);
        glVertex2f(c.x, c.y);
    }
    glEnd();
    glFlush();
    // Leave nothing of this draw to the de-interlacing draw.
    for (GLenum unit : {GL_TEXTURE6, GL_TEXTURE7}) {
        glActiveTexture(unit);
        glDisable(target);
        glBindTexture(target, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    // The error is read after the units and programs have been put back, so a failed draw leaves
    // the same state as a good one. It also collects errors raised by the cleanup itself.
    const GLenum glError = glGetError();
    // The texture is given up before the flush so that the cache no longer finds it in use. The
    // null stops the holder from releasing it a second time on return.
    FWBufferRelease(texture.ref);
    texture.ref = nullptr;
    FWOpenGLTextureCacheFlush(g->plainCache, 0);
    if (glError != GL_NO_ERROR) return kErrMemFull;
    FWBufferPropagateAttachments(frame, output.ref);
    *out = output.ref;
    // The reference now belongs to the caller, so the holder is emptied before it goes out of
    // scope.
    output.ref = nullptr;
    return kErrNone;
}

// Field line k (clamped to the field) of a frame of h lines.
inline const UInt8* FieldLine(const UInt8* base, size_t rowBytes, FieldRows rows, size_t h,
                              std::ptrdiff_t k) {
    // The clamp below extends the field's edges: LinesFor asks for line -1 at the top of one field
    // and for line fieldHeight at the bottom of the other, and gets the first or last line
    // instead.
    const size_t fieldHeight = h / 2;
    const size_t line =
        static_cast<size_t>(std::clamp<std::ptrdiff_t>(k, 0, std::ptrdiff_t(fieldHeight) - 1));
    switch (rows) {
        case kFieldRowsTopHalf:
        case kFieldRowsUnknown:
            return base + line * rowBytes;
        case kFieldRowsBottomHalf:
            return base + (h - fieldHeight + line) * rowBytes;
        case kFieldRowsEven:
            return base + 2 * line * rowBytes;
        case kFieldRowsOdd:
            return base + (2 * line + 1) * rowBytes;
    }
    return base;
}

// The two field lines output line y reads from: a field shifted a quarter field line down (offset +0.25)
// meets the output's even lines at its own lines and its odd lines halfway between two; shifted up
// (-0.25), the other way round. The edge lines are extended.
inline void LinesFor(const UInt8* base, size_t rowBytes, FieldRows rows, double offset, size_t h, size_t y,
                     const UInt8** a, const UInt8** b) {
    const auto half = static_cast<std::ptrdiff_t>(y / 2);
    if (offset > 0) {
        *a = FieldLine(base, rowBytes, rows, h, half);
        *b = y % 2 == 0 ? *a : FieldLine(base, rowBytes, rows, h, half + 1);
    } else {
        *b = FieldLine(base, rowBytes, rows, h, half);
        *a = y % 2 == 1 ? *b : FieldLine(base, rowBytes, rows, h, half - 1);
    }
}

// A 32-bit ARGB pixel buffer of even height whose field layout the unit knows is rebuilt here instead of
// drawn, to the byte as the drawing gives it (see field_rows.h): each field stretched to full height reads
// one line or the mean of two, and two fields are averaged as unit 1's combiner does. The rows go into the
// output's texture. *done stays false when the frame must be drawn.
VYStatus DeInterlaceInMemory(DeInterlaceVUGlobals* g, FWImageBufferRef frame, const int chosen[2], int count,
                             FWOpenGLBufferRef output, bool* done) {
    *done = false;
    // Anything but a single-plane ARGB pixel buffer goes back with no error and *done false, which
    // sends it to the drawing. The later tests in this routine use the same answer.
    if (!FWBufferIsPixelBuffer(frame) || FWPixelBufferIsPlanar(frame) ||
        FWPixelBufferGetPixelFormatType(frame) != k32ARGBPixelFormat)
        return kErrNone;
    const size_t w = FWPixelBufferGetWidth(frame), h = FWPixelBufferGetHeight(frame);
    // The stored size was rounded from this frame's encoded size by the update just before. The
    // row arithmetic needs it to match the buffer and needs two fields of equal height.
    if (w != size_t(g->width) || h != size_t(g->height) || h % 2 != 0 || h < 2) return kErrNone;
    FieldRows rows[2]{};
    double offsets[2]{};
    for (int i = 0; i < count; ++i) {
        rows[i] = static_cast<FieldRows>(g->fieldRows[chosen[i]]);
        offsets[i] = i == 0 ? g->firstFieldOffset : g->secondFieldOffset;  // by texture unit, as drawn
        // LinesFor handles a quarter line up or down and nothing between, so any other offset has
        // to be drawn.
        if (rows[i] == kFieldRowsUnknown || std::fabs(offsets[i]) != 0.25) return kErrNone;
    }
    // The base address may be used only between the lock and the unlock below, and the unlock is
    // reached whether or not the upload succeeded.
    if (VYStatus err = FWPixelBufferLockBaseAddress(frame, kFWPixelBufferLock_ReadOnly)) return err;
    const auto* base = static_cast<const UInt8*>(FWPixelBufferGetBaseAddress(frame));
    const size_t rowBytes = FWPixelBufferGetBytesPerRow(frame);
    VYStatus status = kErrNone;
    // Dividing the row length instead of multiplying the width keeps the test free of overflow. A
    // missing address or short rows leave *done false with no error, so the frame is drawn
    // instead.
    if (base != nullptr && rowBytes / 4 >= w) {
        const size_t n = w * 4;
        const VYFieldMixRow mix = VYFieldMixRowForProcess();
        // The lambda fills one band at a time in the unit's own scratch rows: first is the band's
        // first texture row and r counts within the band.
        status = UploadARGBBands(output, w, h, &g->rows, [&](size_t first, size_t rowCount, UInt8* band) {
            for (size_t r = 0; r < rowCount; ++r) {
                const size_t y = h - 1 - (first + r);  // the texture's bottom row is the frame's last
                const UInt8 *a0 = nullptr, *a1 = nullptr, *b0 = nullptr, *b1 = nullptr;
                LinesFor(base, rowBytes, rows[0], offsets[0], h, y, &a0, &a1);
                if (count == 1) {
                    VYFieldMeanRow(a0, a1, band + r * n, n);
                } else {
                    LinesFor(base, rowBytes, rows[1], offsets[1], h, y, &b0, &b1);
                    mix(a0, a1, b0, b1, band + r * n, n);
                }
            }
        });
        *done = status == kErrNone;
    }
    FWPixelBufferUnlockBaseAddress(frame, kFWPixelBufferLock_ReadOnly);
    return status;
}

VYStatus DrawFields(DeInterlaceVUGlobals* g, FWImageBufferRef frame, bool pixelBuffer, const int chosen[2],
                    int count, FWOpenGLBufferRef output);

// Step 4 of a pull: the frame's fields drawn (or rebuilt in memory, where that gives the same bytes) into a
// full-size buffer. *out stays null when there is nothing to draw with (no field caches for a layout the
// unit does not know).
VYStatus DeInterlace(DeInterlaceVUGlobals* g, FWImageBufferRef frame, BKStringRef layout,
                     const VYVideoTimeStamp* timeStamp, FWOpenGLBufferRef* out) {
    bool firstChosen = false, secondChosen = false;
    UInt64 pending = 0;
    bool pendingChosen = false;
    SInt64 start = 0, end = 0;
    if (g->showBothFields) {
        if (Int64Attachment(frame, kVYImageStartHostTimeAttachment, &start) &&
            Int64Attachment(frame, kVYImageEndHostTimeAttachment, &end)) {
            // Half the difference is added to the start, because the sum of two large host times
            // could overflow. With start 1000 and end 1600 the middle is 1300: a pull for 1200
            // shows the first field and notes 1300, one for 1400 shows the second and notes 1600.
            const UInt64 middle =
                static_cast<UInt64>(start) + (static_cast<UInt64>(end) - static_cast<UInt64>(start)) / 2;
            if (timeStamp->hostTime < middle) {
                firstChosen = true;
                pending = middle;
            } else {
                secondChosen = true;
                pending = static_cast<UInt64>(end);
            }
            pendingChosen = true;
        } else {
            firstChosen = true;  // no times to choose by: the first field
        }
    }
    const FWSize encoded = FWImageBufferGetEncodedSize(frame);
    const float size[2] = {static_cast<float>(encoded.width), static_cast<float>(encoded.height)};
    if (VYStatus err = deInterlaceVU_Update(g, size, layout)) return err;
    if (g->fullSizePool == nullptr) return kErrCannotDraw;
    const bool pixelBuffer = FWBufferIsPixelBuffer(frame);
    // Pixel buffers get their field textures from these caches. OpenGL buffers are copied through
    // the plain cache and the half-height pool instead, so they do not need them. With *out left
    // null, GenerateImage hands on the frame it had.
    if (pixelBuffer && (g->firstFieldCache == nullptr || g->secondFieldCache == nullptr)) return kErrNone;

    ZGLContextScope scope(g->glContext);
    if (!scope.ok()) return kErrNeededObjectMissing;
    int chosen[2] = {0, 0};
    int count = 0;
    // With showBothFields off, the first field is taken every time and blending adds the second,
    // so field 0 goes to texture unit 0 and field 1 to unit 1.
    if (!g->showBothFields || firstChosen) chosen[count++] = 0;
    if (g->blend || (g->showBothFields && secondChosen)) chosen[count++] = 1;
    if (count == 0) return kErrNone;
    OwnedBuffer output;
    if (VYStatus err = FWOpenGLBufferPoolCreateOpenGLBuffer(nullptr, g->fullSizePool, &output.ref))
        return err;
    bool inMemory = false;
    // This goes first since it needs no field textures and no draw. It reports through inMemory
    // whether the output has been filled.
    if (VYStatus err = DeInterlaceInMemory(g, frame, chosen, count, output.ref, &inMemory)) return err;
    if (!inMemory) {
        if (VYStatus err = DrawFields(g, frame, pixelBuffer, chosen, count, output.ref)) return err;
    }
    FWBufferPropagateAttachments(frame, output.ref);
    // The output is now a single full picture. If it kept the frame's field count and layout, a
    // later reader would take it for two fields and split it again.
    FWBufferRemoveAttachment(output.ref, kFWImageBufferFieldCountKey);
    FWBufferRemoveAttachment(output.ref, kFWImageBufferFieldDetailKey);
    // Stored after everything else has succeeded. GenerateImage cleared the flag before the frame
    // was processed, so a failed pull leaves no field pending.
    g->pendingFieldTime = pending;
    g->fieldPending = pendingChosen;
    *out = output.ref;
    output.ref = nullptr;
    return kErrNone;
}

// The chosen fields of the frame drawn into the output buffer: the first alone, or the second averaged
// with it by unit 1's combiner.
VYStatus DrawFields(DeInterlaceVUGlobals* g, FWImageBufferRef frame, bool pixelBuffer, const int chosen[2],
                    int count, FWOpenGLBufferRef output) {
    OwnedBuffer fields[2];
    for (int i = 0; i < count; ++i) {
        const int field = chosen[i];
        if (VYStatus err = pixelBuffer ? FWOpenGLTextureCacheCreateTextureFromImage(
                                             nullptr, field == 0 ? g->firstFieldCache : g->secondFieldCache,
                                             frame, nullptr, &fields[i].ref)
                                       : deInterlaceVU_CopyOpenGLBufferField(g, frame, field, &fields[i].ref))
            return err;
    }
    // The output is attached after the field textures are made, because copying a field attaches a
    // half-height buffer to the same context. In the other order, the quad below would land in
    // that buffer.
    if (VYStatus err = FWOpenGLBufferAttach(output, g->glContext, 0, 0, g->virtualScreen)) return err;
    // Copying a field also marks the state stale, so it is set up again for each OpenGL buffer
    // frame, while a run of pixel buffers of one size keeps it.
    if (g->drawingStateStale) {
        glViewport(0, 0, g->width, g->height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom is given as the height and top as 0, so y runs downward as in the frame, and
        // vertex (0, 0) is the top left corner.
        glOrtho(0, g->width, g->height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Unit 1 averages its texture with what unit 0 gave.
        glActiveTexture(GL_TEXTURE1);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        const GLfloat half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, half);
        // Interpolation gives previous * c + texture * (1 - c), with c taken from the constant's
        // alpha of 0.5. Values of 100 from unit 0 and 200 from unit 1 become 150. Alpha is
        // combined in the same way.
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_CONSTANT);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_INTERPOLATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_ALPHA, GL_CONSTANT);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_ALPHA, GL_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        g->drawingStateStale = false;
    }
    const GLenum target0 = FWOpenGLTextureGetTarget(fields[0].ref);
    EnableTarget(GL_TEXTURE0, &g->enabledTarget0, target0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target0, FWOpenGLTextureGetName(fields[0].ref));
    if (count == 1) {
        // With no target enabled, unit 1 passes on what unit 0 gave, so a single field comes out
        // unaveraged without any change to the combiner settings.
        EnableTarget(GL_TEXTURE1, &g->enabledTarget1, 0);
    } else {
        const GLenum target1 = FWOpenGLTextureGetTarget(fields[1].ref);
        EnableTarget(GL_TEXTURE1, &g->enabledTarget1, target1);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(target1, FWOpenGLTextureGetName(fields[1].ref));
    }
    glActiveTexture(GL_TEXTURE0);
    const FWSize fieldSize = FWImageBufferGetEncodedSize(fields[0].ref);
    // The coordinates count texels, not fractions of the texture, so they use the field's own
    // size. The field has half the lines of the output and the quad stretches it to full height.
    const auto tw = static_cast<float>(fieldSize.width), th = static_cast<float>(fieldSize.height);
    const auto o1 = static_cast<float>(g->firstFieldOffset), o2 = static_cast<float>(g->secondFieldOffset);
    const auto w = static_cast<float>(g->width), h = static_cast<float>(g->height);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glMultiTexCoord2f(GL_TEXTURE0, 0, th + o1);
    glMultiTexCoord2f(GL_TEXTURE1, 0, th + o2);
    glVertex2f(0, h);
    glMultiTexCoord2f(GL_TEXTURE0, tw, th + o1);
    glMultiTexCoord2f(GL_TEXTURE1, tw, th + o2);
    glVertex2f(w, h);
    glMultiTexCoord2f(GL_TEXTURE0, tw, o1);
    glMultiTexCoord2f(GL_TEXTURE1, tw, o2);
    glVertex2f(w, 0);
    glMultiTexCoord2f(GL_TEXTURE0, 0, o1);
    glMultiTexCoord2f(GL_TEXTURE1, 0, o2);
    glVertex2f(0, 0);
    glEnd();
    glFlush();
    return glGetError() != GL_NO_ERROR ? kErrMemFull : kErrNone;
}

}  // namespace

void deInterlaceVU_SetDirty(DeInterlaceVUGlobals* g) {
    SetDirty(g);
}

void deInterlaceVU_Dispose(DeInterlaceVUGlobals* g) {
    FWOpenGLBufferPoolRelease(g->fullSizePool);
    FWOpenGLBufferPoolRelease(g->halfHeightPool);
    g->fullSizePool = g->halfHeightPool = nullptr;
    ReleaseCaches(g);
    if (g->glContext != nullptr) ZGLDestroyContext(g->glContext);
    g->glContext = nullptr;
    ZGLReleasePixelFormat(g->pixelFormat);
    g->pixelFormat = nullptr;
    // The tracking describes the context just destroyed. A new one starts with no texture target
    // enabled and no programs loaded, so both records go back to that state. The failed flag is
    // left as it is.
    g->enabledTarget0 = g->enabledTarget1 = 0;
    g->programsLoaded = false;
}

VYStatus deInterlaceVU_Update(DeInterlaceVUGlobals* g, const float size[2], BKStringRef layout) {
    // After one failure nothing is built again for the life of the unit. This still returns no
    // error, so callers have to test fullSizePool afterwards: the first failing pull reports the
    // real error and later ones kErrCannotDraw.
    if (g->failed) return kErrNone;
    const VYStatus err = UpdateSteps(g, size, layout);
    if (err != kErrNone) {
        g->failed = true;
        deInterlaceVU_Dispose(g);
    }
    return err;
}

// Expects the private context to be current already, as DeInterlace makes it, and the pools, plain
// cache and field sources to be set by an earlier update. It changes the attached buffer, the
// viewport and the matrices, so the caller must attach its own target afterwards.
VYStatus deInterlaceVU_CopyOpenGLBufferField(DeInterlaceVUGlobals* g, FWOpenGLBufferRef frame, int field,
                                             FWOpenGLTextureRef* out) {
    *out = nullptr;
    if (field != 0 && field != 1) return kErrParam;
    OwnedBuffer texture;
    if (VYStatus err =
            FWOpenGLTextureCacheCreateTextureFromImage(nullptr, g->plainCache, frame, nullptr, &texture.ref))
        return err;
    OwnedBuffer half;
    if (VYStatus err = FWOpenGLBufferPoolCreateOpenGLBuffer(nullptr, g->halfHeightPool, &half.ref))
        return err;
    if (VYStatus err = FWOpenGLBufferAttach(half.ref, g->glContext, 0, 0, g->virtualScreen)) return err;
    const FWSize halfSize = FWImageBufferGetEncodedSize(half.ref);
    const auto w = static_cast<float>(halfSize.width), h = static_cast<float>(halfSize.height);
    glViewport(0, 0, g->width, g->height / 2);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, g->width, g->height / 2, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    g->drawingStateStale = true;
    // Unit 1 may still be averaging from an earlier blended frame, which would mix an old field
    // into this copy.
    EnableTarget(GL_TEXTURE1, &g->enabledTarget1, 0);
    const GLenum target = FWOpenGLTextureGetTarget(texture.ref);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, FWOpenGLTextureGetName(texture.ref));
    // Each line of the half-height buffer must be exactly one line of the frame. Linear filtering
    // could mix in lines of the other field wherever a coordinate is not quite on a texel centre.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    EnableTarget(GL_TEXTURE0, &g->enabledTarget0, target);
    glActiveTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const auto start = static_cast<float>(g->fieldSourceStart[field]);
    const auto end = static_cast<float>(g->fieldSourceEnd[field]);
    glBegin(GL_QUADS);
    // The start coordinate goes with y = 0, the top of the buffer, whose rows are stored from the
    // bottom. That makes texture row 0 of the copy the field's first line, the order in which
    // DrawFields reads its textures.
    glMultiTexCoord2f(GL_TEXTURE0, 0, start);
    glVertex2f(0, 0);
    glMultiTexCoord2f(GL_TEXTURE0, w, start);
    glVertex2f(w, 0);
    glMultiTexCoord2f(GL_TEXTURE0, w, end);
    glVertex2f(w, h);
    glMultiTexCoord2f(GL_TEXTURE0, 0, end);
    glVertex2f(0, h);
    glEnd();
    glFlush();
    if (glGetError() != GL_NO_ERROR) return kErrMemFull;
    if (VYStatus err =
            FWOpenGLTextureCacheCreateTextureFromImage(nullptr, g->plainCache, half.ref, nullptr, out))
        return err;
    return kErrNone;
}

VYStatus DeInterlaceVU_Open(DeInterlaceVUGlobals*, ComponentInstance self) {
    VUInitializeObjectRuntime();
    DeInterlaceVUGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // The unit is its own target until DeInterlaceVU_Target passes another in. Calls meant for the
    // outermost component, such as asking for the output context, go to the target rather than to
    // self.
    g->self = g->target = self;
    if (VYStatus err = OpenBaseComponent(self, kVYVisualUnitComponentType, kVYBaseVisualUnitSubType, &g->base))
        return err;
    ReadRenderPath(g);
    return kErrNone;
}

VYStatus DeInterlaceVU_Close(DeInterlaceVUGlobals* g, ComponentInstance self) {
    // Close can come without globals, for instance when Open failed before they were allocated.
    if (g == nullptr) return kErrNone;
    VYComponentPropertyListenerCollectionRelease(g->listeners);
    // Frees the drawing resources while the globals that hold them still exist. The globals
    // themselves go last, after the base component has been closed.
    deInterlaceVU_Dispose(g);
    DropInputContext(&g->inputContext);
    if (g->fieldLayout != nullptr) BKRelease(g->fieldLayout);
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus DeInterlaceVU_Version(DeInterlaceVUGlobals*) {
    return kDeInterlaceUnitVersion;
}

VYStatus DeInterlaceVU_Target(DeInterlaceVUGlobals* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->target, target);
}

VYStatus DeInterlaceVU_GetComponentPropertyInfo(DeInterlaceVUGlobals* g,
                                                       ComponentPropertyClass propClass,
                                                       ComponentPropertyID propID,
                                                       ComponentValueType* outType, ByteCount* outSize,
                                                       UInt32* outFlags) {
    return GetPropertyInfo(g, kProperties, propClass, propID, outType, outSize, outFlags);
}

VYStatus DeInterlaceVU_GetComponentProperty(DeInterlaceVUGlobals* g, ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ByteCount bufferSize,
                                                   void* buffer, ByteCount* outSizeUsed) {
    return GetProperty(g, kProperties, propClass, propID, bufferSize, buffer, outSizeUsed);
}

VYStatus DeInterlaceVU_SetComponentProperty(DeInterlaceVUGlobals* g, ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ByteCount size,
                                                   const void* value) {
    return SetProperty(g, kProperties, propClass, propID, size, value);
}

VYStatus DeInterlaceVU_AddComponentPropertyListener(DeInterlaceVUGlobals* g,
                                                           ComponentPropertyClass propClass,
                                                           ComponentPropertyID propID,
                                                           ComponentPropertyListenerProc proc, void* refcon) {
    return AddPropertyListener(g, kProperties, propClass, propID, proc, refcon);
}

VYStatus DeInterlaceVU_RemoveComponentPropertyListener(DeInterlaceVUGlobals* g,
                                                              ComponentPropertyClass propClass,
                                                              ComponentPropertyID propID,
                                                              ComponentPropertyListenerProc proc,
                                                              void* refcon) {
    return RemovePropertyListener(g, kProperties, propClass, propID, proc, refcon);
}

VYStatus DeInterlaceVU_Initialize(DeInterlaceVUGlobals* g) {
    // The base is set up before the mutex is taken, and its failure is returned without reading
    // the debug key. The key is read at this point alone, so changing it later does not affect a
    // unit already initialized.
    const VYStatus st = VYVUInitialize(g->base);
    if (st == kErrNone) {
        Processing hold(g);
        g->showBothFields = VYDebugKeysGetBoolean(nullptr, "VYDeInterlaceShowBothFields", false);
    }
    return st;
}

VYStatus DeInterlaceVU_CreateInputVisualContext(DeInterlaceVUGlobals* g, VYVisualContextRef* context) {
    if (context == nullptr) return kErrParam;
    *context = nullptr;
    Configuring hold(g);
    // The unit has a single input: a second context is refused until the first has been released.
    if (g->inputContext != nullptr) return kErrCannotDraw;
    VYVisualContextRef output = nullptr;
    // The target is asked, not the unit itself, so a component that has taken this one over can
    // answer with its own output.
    if (VYVUGetOutputVisualContext(g->target, &output) != kErrNone || output == nullptr) {
        std::printf("Error: cannot create visual unit inputs until output is connected\n");
        std::fflush(stdout);
        return kErrCannotDraw;
    }
    VYVisualContextRef input = nullptr;
    if (VYStatus err = MakeInputContext(g, &input)) return err;
    g->inputContext = input;
    // The path and mask are read again because the output has been connected since the unit was
    // opened. The mask is put to use in the next update, through ApplyDisplayMask.
    ReadRenderPath(g);
    ReadDisplayMask(g);
    *context = VYVisualContextRetain(input);
    return kErrNone;
}

VYStatus DeInterlaceVU_ReleaseInputVisualContext(DeInterlaceVUGlobals* g, VYVisualContextRef context) {
    Configuring hold(g);
    if (g->inputContext == nullptr) return kErrCannotDraw;
    // The context must be the very one handed out. On a mismatch the unit keeps its input and its
    // state.
    if (context != g->inputContext) {
        std::printf("Error: attempt to release wrong visual context from visual unit\n");
        std::fflush(stdout);
        return kErrCannotDraw;
    }
    DropInputContext(&g->inputContext);
    g->announced = false;
    return kErrNone;
}

VYStatus DeInterlaceVU_IsNewImageAvailable(DeInterlaceVUGlobals* g, const VYVideoTimeStamp* timeStamp,
                                                  Boolean* available) {
    if (available != nullptr) *available = false;
    if (timeStamp == nullptr || available == nullptr) return kErrParam;
    Processing hold(g);
    // The cheap reasons come first: a changed setting, then a second field whose time has come,
    // and the input is asked when neither applies. With a pending time of 1300, a request for 1250
    // goes on to the input and one for 1300 is answered yes here.
    Boolean answer = g->dirty;
    if (!answer && g->showBothFields && g->fieldPending && g->pendingFieldTime <= timeStamp->hostTime)
        answer = true;
    if (!answer) answer = InputHasNewImage(g->inputContext, timeStamp);
    *available = answer;
    // Stays set once an image has been announced, until the input context is released. Setting the
    // unit dirty depends on it.
    g->announced = g->announced || answer;
    return kErrNone;
}

VYStatus DeInterlaceVU_GenerateImage(DeInterlaceVUGlobals* g, BKAllocatorRef allocator,
                                            const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image) {
    if (image != nullptr) *image = nullptr;
    if (timeStamp == nullptr || image == nullptr) return kErrParam;
    Processing hold(g);
    OwnedBuffer frame;
    if (g->inputContext != nullptr) {
        if (VYStatus err = VYVisualContextCopyImageForTime(g->inputContext, allocator, timeStamp, &frame.ref))
            return err;
    }
    // Whatever was pending belonged to the previous frame. DeInterlace sets it again if this frame
    // has a field still to show.
    g->fieldPending = false;
    VYStatus status = kErrNone;
    OwnedBuffer converted, deinterlaced;
    // A frame the pass-through test accepts skips both steps and goes out as it came.
    if (frame.ref != nullptr && !isOpenGLPassThru(g->target, frame.ref)) {
        if (FWBufferIsOpenGLBuffer(frame.ref) &&
            FWBufferGetAttachment(frame.ref, kVY420TextureTypeAttachment, nullptr) != nullptr)
            status = Convert420(g, frame.ref, &converted.ref);
        BKTypeRef fieldCount = FWBufferGetAttachment(frame.ref, kFWImageBufferFieldCountKey, nullptr);
        BKTypeRef detail = FWBufferGetAttachment(frame.ref, kFWImageBufferFieldDetailKey, nullptr);
        // Read as a floating point number so that a count stored in any numeric type compares with
        // 2. A frame with another count, or without a layout string, is not de-interlaced.
        double count = 0;
        const bool twoFields =
            fieldCount != nullptr && BKGetTypeID(fieldCount) == BKNumberGetTypeID() &&
            BKNumberGetValue(static_cast<BKNumberRef>(fieldCount), kBKNumberFloat64Type, &count) &&
            count == 2;
        const bool hasDetail = detail != nullptr && BKGetTypeID(detail) == BKStringGetTypeID();
        // The count and layout were read from the original frame, so they hold for the converted
        // one too. A failed conversion stops here, and its error is returned with no image.
        if (status == kErrNone && g->enabled && twoFields && hasDetail) {
            // A converted 4:2:0 frame is de-interlaced from its conversion.
            FWImageBufferRef source = converted.ref != nullptr ? converted.ref : frame.ref;
            status = DeInterlace(g, source, static_cast<BKStringRef>(detail), timeStamp, &deinterlaced.ref);
        }
    }
    if (status == kErrNone) {
        // The last step that produced a buffer wins. A null result without an error means that
        // step had nothing to do, so the buffer before it is handed on.
        FWImageBufferRef out = deinterlaced.ref != nullptr ? deinterlaced.ref
                               : converted.ref != nullptr  ? converted.ref
                                                           : frame.ref;
        *image = FWBufferRetain(out);
        // Cleared on success alone: after a failed pull a dirty unit still answers that a new
        // image is available, so it is asked again.
        g->dirty = false;
    }
    // The three caches are made together for a known layout and freed together, so the first
    // field's cache vouches for the other two. A conversion flushes the plain cache by itself,
    // which covers frames for which no field caches exist.
    if (g->firstFieldCache != nullptr) {
        FWOpenGLTextureCacheFlush(g->plainCache, 0);
        FWOpenGLTextureCacheFlush(g->firstFieldCache, 0);
        FWOpenGLTextureCacheFlush(g->secondFieldCache, 0);
    }
    return status;
}

VYStatus DeInterlaceVU_AttributeChanged(DeInterlaceVUGlobals* g, BKStringRef key) {
    // Pulls read the display mask and the input under the graph's mutex: they are read and written under
    // it here too.
    Configuring hold(g);
    VYStatus result = kErrNone;
    // The mask is read here but not applied, since the private context is current only inside a
    // pull. The next update applies it.
    if (key != nullptr && BKEqual(key, kVYVisualContextOpenGLDisplayMaskKey)) result = ReadDisplayMask(g);
    if (g->inputContext != nullptr) result = VYVisualContextAttributeChanged(g->inputContext, key);
    const VYStatus st = VYVUAttributeChanged(g->base, key);
    // The base is told whatever the input answered, and its error is returned only if nothing
    // before it failed.
    if (result == kErrNone) result = st;
    return result;
}
