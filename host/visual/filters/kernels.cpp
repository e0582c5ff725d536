/*
 * Parses kernel declarations out of a source text, builds reference-counted graphs of image nodes,
 * and turns a graph into one GLSL fragment program when it is drawn. Creating an image only
 * records a node that holds references to its inputs; no kernel body runs until
 * PMContextDrawKernelImage. That call has Emit write one function per distinct node, inputs first,
 * then finds or links the program for the finished text, sets the uniforms and draws a four-vertex
 * strip. Values that vary between drawings travel as uniforms, so the text can serve as the cache
 * key. Linked programs and colour cubes sit in one Shared object, used under its lock.
 */
#include "host/visual/filters/kernels.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "host/colour/colour_space.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/visual/filters/gl_program.h"

namespace {

constexpr VYStatus kErrNoProgram = -4960;
constexpr size_t kMaxParameters = 8;
constexpr size_t kMaxNodes = 16;
// A texture may need a colour cube on a unit of its own as well, so a drawing binds at most 8 x 2
// = 16 units, the number OpenGL 3.3 guarantees a fragment shader.
constexpr size_t kMaxTextures = 8;
constexpr size_t kMaxProgramsKept = 64;
constexpr size_t kMaxCubesKept = 8;
// Emit derives the scale and offset of its cube lookups from this same constant, so the shader
// stays in step with the cube that CubeTexture asks for.
constexpr int kCubeSize = 32;

}  // namespace

// One parsed kernel. Nothing but refs changes once ParseKernels has filled it, so many images can
// share it by reference.
struct PMKernel {
    std::atomic<long> refs{1};
    std::string name;
    struct Parameter {
        bool image;
        std::string name;
    };
    // The order matters: PMKernelApply pairs its arguments with this list by index.
    std::vector<Parameter> parameters;
    // The text between the outer braces, without them. Parameter names are still as written;
    // KernelFunction replaces them in a copy for each node.
    std::string body;
};

// A node of the image graph; kind decides which group of fields has meaning. The creating
// functions fill a node before they return it, and only refs changes afterwards. Inputs must exist
// before the node that takes them, so the graph has no cycles and the recursive walks over it end.
struct PMKernelImage {
    std::atomic<long> refs{1};
    enum Kind { kTexture, kKernel, kClamp, kScale } kind = kTexture;
    // kTexture
    GLuint name = 0;
    GLenum target = 0;
    double width = 0, height = 0;
    bool flipped = false;
    bool nearest = false;
    // Set for a texture made here from ARGB pixels. A texture passed in by name stays the caller's
    // and has to exist whenever the image is drawn.
    bool ownsTexture = false;
    BKTypeRef colorSpace = nullptr;  // retained
    bool fixup601 = false;
    // kKernel
    PMKernel* kernel = nullptr;  // retained
    PMRect definition{0, 0, 0, 0};
    std::vector<PMKernelImage*> inputs;  // retained, one per image parameter, in order
    std::vector<double> numbers;         // one per number parameter, in order
    // kClamp, kScale
    XJAffineTransform transform;
    double sx = 1, sy = 1;
};

namespace {

bool IsIdentChar(char c) {
    // The cast is needed because isalnum is undefined for negative values, which bytes above 127
    // become where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

size_t SkipSpace(const std::string& s, size_t i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])) != 0)
        ++i;
    return i;
}

size_t ReadIdent(const std::string& s, size_t i, std::string* out) {
    const size_t start = i;
    while (i < s.size() && IsIdentChar(s[i]))
        ++i;
    *out = s.substr(start, i - start);
    return i;
}

// The kernels of a source text; false when a declaration does not parse.
bool ParseKernels(const std::string& text, std::vector<PMKernel*>* out) {
    size_t i = 0;
    while ((i = text.find("kernel", i)) != std::string::npos) {
        // Only the whole word counts: in "kernels" or "mykernel" a neighbour is an identifier
        // character, so the search resumes 6 characters on.
        if ((i > 0 && IsIdentChar(text[i - 1])) || (i + 6 < text.size() && IsIdentChar(text[i + 6]))) {
            i += 6;
            continue;
        }
        size_t p = SkipSpace(text, i + 6);
        std::string word;
        p = ReadIdent(text, p, &word);
        if (word != "vec4") return false;
        p = SkipSpace(text, p);
        auto* k = new (std::nothrow) PMKernel;
        if (k == nullptr) return false;
        p = ReadIdent(text, p, &k->name);
        p = SkipSpace(text, p);
        if (k->name.empty() || p >= text.size() || text[p] != '(') {
            delete k;
            return false;
        }
        const size_t close = text.find(')', p);
        if (close == std::string::npos) {
            delete k;
            return false;
        }
        std::string params = text.substr(p + 1, close - p - 1);
        size_t q = 0;
        // Each pass must read a type and a name or the parse fails, so q advances and the loop
        // ends. An empty list gives a kernel without parameters.
        while ((q = SkipSpace(params, q)) < params.size()) {
            std::string type, name;
            q = ReadIdent(params, q, &type);
            q = SkipSpace(params, q);
            q = ReadIdent(params, q, &name);
            q = SkipSpace(params, q);
            if ((type != "sampler" && type != "float") || name.empty() ||
                k->parameters.size() >= kMaxParameters) {
                delete k;
                return false;
            }
            k->parameters.push_back({type == "sampler", name});
            if (q < params.size() && params[q] == ',') ++q;
        }
        size_t open = SkipSpace(text, close + 1);
        if (open >= text.size() || text[open] != '{') {
            delete k;
            return false;
        }
        // Finds the closing brace by counting: over "{ if (x) { y; } z; }" depth runs 1, 2, 1, 0
        // and end stops on the last brace. Reaching the end of the text means the body was never
        // closed.
        int depth = 0;
        size_t end = open;
        for (; end < text.size(); ++end) {
            if (text[end] == '{') ++depth;
            if (text[end] == '}' && --depth == 0) break;
        }
        if (end >= text.size()) {
            delete k;
            return false;
        }
        k->body = text.substr(open + 1, end - open - 1);
        out->push_back(k);
        // Resumes behind the body, so the word kernel inside one is not taken for a declaration.
        i = end + 1;
    }
    return !out->empty();
}

// The word goes into the pattern unescaped, which works because parameter names come from
// ReadIdent and hold only letters, digits and underscores. The \b on both sides keeps a parameter
// x from matching inside max.
std::string ReplaceWord(const std::string& text, const std::string& word, const std::string& with) {
    return std::regex_replace(text, std::regex("\\b" + word + "\\b"), with);
}

// The kernel's body as the function of node n, its images read through the nodes given.
std::string KernelFunction(const PMKernel* k, int n, const std::vector<int>& inputNodes) {
    std::string body = k->body;
    body = std::regex_replace(body, std::regex("\\bdestCoord\\s*\\(\\s*\\)"), "dc");
    size_t image = 0, number = 0;
    std::string uniforms;
    const std::string node = std::to_string(n);
    for (const PMKernel::Parameter& p : k->parameters) {
        if (p.image) {
            const std::string callee = "node" + std::to_string(inputNodes[image++]) + "(";
            // Only the opening is replaced: sample(a, p + d) turns into node2( p + d) and keeps
            // its own closing parenthesis, so the point may be any expression, another sample call
            // included.
            body = std::regex_replace(body, std::regex("\\bsample\\s*\\(\\s*" + p.name + "\\s*,"), callee);
        } else {
            const std::string u = "uNum" + node + "_" + std::to_string(number++);
            uniforms += "uniform float " + u + ";\n";
            body = ReplaceWord(body, p.name, u);
        }
    }
    // The test against uDef returns before the body starts, so a body need not check its own
    // bounds.
    return uniforms + "uniform vec4 uDef" + node + ";\n" + "vec4 node" + node +
           "(vec2 dc) {\n    if (dc.x < uDef" + node + ".x || dc.y < uDef" + node + ".y || dc.x > uDef" +
           node + ".x + uDef" + node + ".z || dc.y > uDef" + node + ".y + uDef" + node +
           ".w) return vec4(0.0);\n" + body + "\n}\n";
}

// The corners come from gl_VertexID alone, without vertex arrays: 0 to 3 give (0,0), (1,0), (0,1)
// and (1,1), the order a triangle strip needs. The compatibility profile provides
// gl_ModelViewProjectionMatrix.
const char kVertexShader[] = R"(#version 330 compatibility
uniform vec4 uTo;    // x, y, width, height in the model-view's coordinates
uniform vec4 uFrom;  // the same in the image's
out vec2 vImage;
void main() {
    vec2 c = vec2((gl_VertexID & 1) != 0 ? 1.0 : 0.0, (gl_VertexID & 2) != 0 ? 1.0 : 0.0);
    vImage = uFrom.xy + c * uFrom.zw;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(uTo.xy + c * uTo.zw, 0.0, 1.0);
}
)";

GLuint Link(const std::string& fragment) {
    return VYFilterLinkProgram(kVertexShader, fragment, "image kernel program");
}

// Programs and colour cubes live in the host share group for the process.
struct Shared {
    // Guards both containers and stays held through a whole drawing. Uniform values belong to the
    // program object, so a second drawing with the same program could otherwise change them before
    // the first one draws.
    std::mutex lock;
    // The key is the complete fragment source, so equal text is the only condition for reuse.
    std::map<std::string, GLuint> programs;
    struct Cube {
        std::string from, to;
        GLuint texture;
    };
    std::vector<Cube> cubes;
};

Shared& TheShared() {
    static Shared* shared = new Shared;  // never freed: its objects belong to the share group
    return *shared;
}

// Under the shared lock, with a context current.
GLuint CubeTexture(Shared& shared, BKTypeRef from, BKTypeRef to) {
    const std::string f = VYFilterProfileBytes(from), t = VYFilterProfileBytes(to);
    for (const Shared::Cube& c : shared.cubes)
        if (c.from == f && c.to == t) return c.texture;
    const GLuint name = VYFilterMakeCubeTexture(from, to, kCubeSize);
    if (name == 0) return 0;
    // New cubes are appended, so the front entry is the one made earliest.
    if (shared.cubes.size() >= kMaxCubesKept) {
        glDeleteTextures(1, &shared.cubes.front().texture);
        shared.cubes.erase(shared.cubes.begin());
    }
    shared.cubes.push_back({f, t, name});
    return name;
}

// The program text of one drawing and what its uniforms receive.
struct Generated {
    std::string code;
    struct Leaf {
        int node;
        const PMKernelImage* image;
        GLuint cube;  // 0: no matching
    };
    std::vector<Leaf> leaves;
    std::vector<const PMKernelImage*> nodes;  // by node number
    // Gives an image that is reached by several paths one function and one set of uniforms.
    std::map<const PMKernelImage*, int> seen;
    // Must be checked after Emit, because the 0 returned on failure is also the number of the
    // first node.
    bool failed = false;
};

// Writes the functions of a graph depth first and returns the node number of image. GLSL wants a
// function declared before it is called, so the inputs are written first and the number is taken
// after them. For a kernel given the same texture twice, the texture becomes node0 and the kernel
// node1, which calls node0 in both places.
int Emit(Generated& gen, const PMKernelImage* image, BKTypeRef matchTo, Shared& shared) {
    if (auto it = gen.seen.find(image); it != gen.seen.end()) return it->second;
    if (gen.nodes.size() >= kMaxNodes) {
        gen.failed = true;
        return 0;
    }
    std::vector<int> children;
    for (const PMKernelImage* input : image->inputs)
        children.push_back(Emit(gen, input, matchTo, shared));
    if (gen.failed) return 0;
    const int n = static_cast<int>(gen.nodes.size());
    // The position in nodes is the node number; PMContextDrawKernelImage rebuilds the uniform
    // names from that index.
    gen.nodes.push_back(image);
    gen.seen[image] = n;
    const std::string node = std::to_string(n);
    std::string& c = gen.code;
    switch (image->kind) {
        case PMKernelImage::kTexture: {
            if (gen.leaves.size() >= kMaxTextures) {
                gen.failed = true;
                return 0;
            }
            GLuint cube = 0;
            // Matching happens at the leaves, so kernels compute with colours already in the
            // output space. Without an output space, without a space on the texture, or with equal
            // ones, the samples are used unmatched.
            if (matchTo != nullptr && image->colorSpace != nullptr &&
                !ZGColorSpaceEqual(image->colorSpace, matchTo)) {
                cube = CubeTexture(shared, image->colorSpace, matchTo);
                if (cube == 0) {
                    gen.failed = true;
                    return 0;
                }
            }
            gen.leaves.push_back({n, image, cube});
            const bool rect = image->target == GL_TEXTURE_RECTANGLE;
            c += std::string("uniform ") + (rect ? "sampler2DRect" : "sampler2D") + " uTex" + node + ";\n";
            c += "uniform vec2 uSize" + node + ";\n";
            if (cube != 0) c += "uniform sampler3D uCube" + node + ";\n";
            c += "vec4 node" + node + "(vec2 p) {\n";
            c += "    if (p.x < 0.0 || p.y < 0.0 || p.x > uSize" + node + ".x || p.y > uSize" + node +
                 ".y) return vec4(0.0);\n";
            // Image points count up from the bottom, so a texture with its top row first is read
            // mirrored: at height 100, p.y = 0.5 becomes 99.5, the centre of its last row.
            c += "    vec2 t = vec2(p.x, " +
                 std::string(image->flipped ? "uSize" + node + ".y - p.y" : "p.y") + ");\n";
            // Rectangle textures are addressed in pixels, 2-D ones in 0..1, hence the division by
            // the size.
            c += rect ? "    vec4 s = texture(uTex" + node + ", t);\n"
                      : "    vec4 s = texture(uTex" + node + ", t / uSize" + node + ");\n";
            // GLSL fills a mat3 column by column, so each group of three numbers is one input's
            // share in the three outputs. Greys pass unchanged: (1, 1, 1) gives Y = 1 with both
            // chroma values 0, and the second matrix turns that back into (1, 1, 1).
            if (image->fixup601) {
                // Decoded through BT.601 from BT.709 YCbCr: encode again by 601, decode by 709.
                c += "    vec3 ycc = mat3(0.299, -0.168736, 0.5, 0.587, -0.331264, -0.418688, 0.114, 0.5, "
                     "-0.081312) * s.rgb;\n";
                c += "    s.rgb = mat3(1.0, 1.0, 1.0, 0.0, -0.187324, 1.8556, 1.5748, -0.468124, 0.0) * "
                     "ycc;\n";
            }
            if (cube != 0) {
                // Maps 0..1 onto the centres of the first and last texels: with 32 per edge the
                // scale is 0.96875 and the offset 0.015625, so 0 goes to 0.015625 and 1 to
                // 0.984375. An unscaled colour would miss the grid points by up to half a texel.
                const float scale = (kCubeSize - 1.0f) / kCubeSize, offset = 0.5f / kCubeSize;
                c += "    s.rgb = texture(uCube" + node + ", clamp(s.rgb, 0.0, 1.0) * " +
                     std::to_string(scale) + " + " + std::to_string(offset) + ").rgb;\n";
            }
            c += "    return s;\n}\n";
            break;
        }
        case PMKernelImage::kKernel:
            c += KernelFunction(image->kernel, n, children);
            break;
        case PMKernelImage::kClamp:
            c += "uniform mat3 uInv" + node + ";\nuniform vec4 uExt" + node + ";\n";
            c += "vec4 node" + node + "(vec2 p) {\n    vec2 q = (uInv" + node + " * vec3(p, 1.0)).xy;\n";
            // The limits are the centres of the edge pixels: for an extent from 0 to 100, q.x
            // stays within 0.5 to 99.5. Beyond the extent the input would return transparent
            // black, and right at its edge linear filtering could mix in what lies outside.
            c += "    q = clamp(q, uExt" + node + ".xy + vec2(0.5), uExt" + node + ".xy + uExt" + node +
                 ".zw - vec2(0.5));\n";
            c += "    return node" + std::to_string(children[0]) + "(q);\n}\n";
            break;
        case PMKernelImage::kScale:
            // A drawing asks where a result point comes from, so the point is divided: at a scale
            // of 2, point 200 reads point 100 of the input.
            c += "uniform vec2 uScale" + node + ";\n";
            c += "vec4 node" + node + "(vec2 p) { return node" + std::to_string(children[0]) + "(p / uScale" +
                 node + "); }\n";
            break;
    }
    return n;
}

// Returns null when memory is short. The node starts with one reference, which the creating
// function passes on to its caller.
PMKernelImage* NewNode(PMKernelImage::Kind kind) {
    auto* image = new (std::nothrow) PMKernelImage;
    if (image != nullptr) image->kind = kind;
    return image;
}

}  // namespace

// All kernels are linked in one test program, so one that does not compile rejects the whole text.
// Having no usable context ends in the same kErrNoProgram.
VYStatus PMKernelsCreateWithString(const char* source, PMKernelRef* kernels, size_t capacity, size_t* count) {
    if (count != nullptr) *count = 0;
    if (source == nullptr || kernels == nullptr || count == nullptr) return kErrParam;
    std::vector<PMKernel*> parsed;
    if (!ParseKernels(source, &parsed)) {
        for (PMKernel* k : parsed)
            delete k;
        return kErrParam;
    }
    // Every kernel compiled once, each reading a stand-in image.
    std::string test = "#version 330 compatibility\nvec4 node0(vec2 p) { return vec4(p, 0.0, 1.0); }\n";
    // Adding up every kernel's result in main makes each function reachable, so the link covers
    // them all. The test image takes node0, so the kernels start at node1.
    std::string calls;
    for (size_t i = 0; i < parsed.size(); ++i) {
        // One entry per parameter is enough, since a kernel has no more images than parameters;
        // each entry names node0.
        std::vector<int> inputs(parsed[i]->parameters.size(), 0);
        test += KernelFunction(parsed[i], static_cast<int>(i + 1), inputs);
        calls += " + node" + std::to_string(i + 1) + "(vImage)";
    }
    test += "in vec2 vImage;\nout vec4 fragColor;\nvoid main() { fragColor = vec4(0.0)" + calls + "; }\n";
    GLuint program = 0;
    {
        ZGLContextScope scope(nullptr);
        if (scope.ok()) {
            program = Link(test);
            if (program != 0) glDeleteProgram(program);
        }
    }
    if (program == 0) {
        for (PMKernel* k : parsed)
            delete k;
        return kErrNoProgram;
    }
    size_t n = 0;
    for (PMKernel* k : parsed) {
        // Kernels beyond the capacity are freed here, because the caller gets no pointer to them.
        if (n < capacity)
            kernels[n++] = k;
        else
            delete k;
    }
    *count = n;
    return kErrNone;
}

PMKernelRef PMKernelRetain(PMKernelRef kernel) {
    // Relaxed order is enough: the caller already holds a reference, so the count cannot reach
    // zero meanwhile.
    if (kernel != nullptr) kernel->refs.fetch_add(1, std::memory_order_relaxed);
    return kernel;
}

void PMKernelRelease(PMKernelRef kernel) {
    // The acquire-release order makes what other threads did with their references visible before
    // the last one deletes the kernel.
    if (kernel != nullptr && kernel->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete kernel;
}

const char* PMKernelGetName(PMKernelRef kernel) {
    // The characters belong to the kernel and last only as long as it does.
    return kernel != nullptr ? kernel->name.c_str() : nullptr;
}

size_t PMKernelGetParameterCount(PMKernelRef kernel) {
    return kernel != nullptr ? kernel->parameters.size() : 0;
}

bool PMKernelParameterIsImage(PMKernelRef kernel, size_t index) {
    return kernel != nullptr && index < kernel->parameters.size() && kernel->parameters[index].image;
}

PMKernelImageRef PMKernelImageCreateWithTexture(GLuint name, GLenum target, double width, double height,
                                                bool flipped, BKDictionaryRef options) {
    // Written as !(width > 0) so that a NaN size is refused along with zero and negative ones.
    if (name == 0 || !(width > 0) || !(height > 0)) return nullptr;
    PMKernelImage* image = NewNode(PMKernelImage::kTexture);
    if (image == nullptr) return nullptr;
    image->name = name;
    image->target = target;
    image->width = width;
    image->height = height;
    image->flipped = flipped;
    // Read after the checks that can still return null, so no early return has to give back a
    // colour space; PMKernelImageRelease releases it.
    const VYFilterTextureOptions o = VYFilterReadTextureOptions(options);
    image->colorSpace = o.colorSpace;
    image->fixup601 = o.fixup601;
    return image;
}

PMKernelImageRef PMKernelImageCreateWithARGB8(const void* pixels, size_t rowBytes, size_t width,
                                              size_t height) {
    // The size limits are tested before the multiplications, which keeps width * 4 and the buffer
    // size from overflowing. At most the copy takes 4096 x 4096 x 4 bytes, or 64 MiB.
    if (pixels == nullptr || width == 0 || height == 0 || width > 4096 || height > 4096 ||
        rowBytes < width * 4)
        return nullptr;
    // RGBA bytes, the picture's top row first.
    std::vector<uint8_t> rgba(width * height * 4);
    for (size_t y = 0; y < height; ++y) {
        const auto* row = static_cast<const uint8_t*>(pixels) + y * rowBytes;
        for (size_t x = 0; x < width; ++x) {
            uint8_t* o = &rgba[(y * width + x) * 4];
            // Alpha moves from the first byte to the last: 10 20 30 40 becomes 20 30 40 10.
            // Padding at the end of a source row is not copied.
            o[0] = row[x * 4 + 1];
            o[1] = row[x * 4 + 2];
            o[2] = row[x * 4 + 3];
            o[3] = row[x * 4];
        }
    }
    ZGLContextScope scope(nullptr);
    if (!scope.ok()) return nullptr;
    GLuint name = 0;
    glGenTextures(1, &name);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &previous);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Describes the packed copy: a row length of 0 means rows of exactly width pixels, and rows of
    // whole 4-byte pixels meet the alignment. Values left over from other uploads could shift the
    // rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(previous));
    // Submits the upload so that other contexts of the share group can come to see the texture.
    glFlush();
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    PMKernelImage* image = NewNode(PMKernelImage::kTexture);
    if (image == nullptr) {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    image->name = name;
    image->target = GL_TEXTURE_RECTANGLE;
    image->width = static_cast<double>(width);
    image->height = static_cast<double>(height);
    // The rows went up in memory order, top row first, so Emit has to mirror y for this image.
    image->flipped = true;
    image->nearest = true;
    image->ownsTexture = true;
    return image;
}

PMKernelImageRef PMKernelImageRetain(PMKernelImageRef image) {
    if (image != nullptr) image->refs.fetch_add(1, std::memory_order_relaxed);
    return image;
}

// The last release also drops the references to the inputs, which may free them in turn, down to
// the textures.
void PMKernelImageRelease(PMKernelImageRef image) {
    if (image == nullptr || image->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (PMKernelImage* input : image->inputs)
        PMKernelImageRelease(input);
    PMKernelRelease(image->kernel);
    if (image->colorSpace != nullptr) BKRelease(image->colorSpace);
    if (image->ownsTexture) {
        // Deleting a texture needs a current context, and the last release may come on a thread
        // that has none.
        ZGLContextScope scope(nullptr);
        if (scope.ok()) glDeleteTextures(1, &image->name);
    }
    delete image;
}

PMRect PMKernelImageGetExtent(PMKernelImageRef image) {
    if (image == nullptr) return {0, 0, 0, 0};
    switch (image->kind) {
        case PMKernelImage::kTexture:
            return {0, 0, image->width, image->height};
        case PMKernelImage::kKernel:
            return image->definition;
        case PMKernelImage::kClamp:
            // Large but finite, from -1e9 to 1e9 on both axes, so that x + width in the generated
            // bounds test remains an ordinary sum when applySimpleKernel uses this extent as a
            // definition.
            return {-1e9, -1e9, 2e9, 2e9};
        case PMKernelImage::kScale: {
            const PMRect r = PMKernelImageGetExtent(image->inputs[0]);
            return {r.x * image->sx, r.y * image->sy, r.width * image->sx, r.height * image->sy};
        }
    }
    return {0, 0, 0, 0};
}

// Only texture nodes answer; a kernel, clamp or scale node gives null even when its inputs carry a
// space.
BKTypeRef PMKernelImageGetColorSpace(PMKernelImageRef image) {
    return image != nullptr && image->kind == PMKernelImage::kTexture ? image->colorSpace : nullptr;
}

PMKernelImageRef PMKernelApply(PMKernelRef kernel, PMRect definition, const PMKernelArgument* arguments,
                               size_t count) {
    if (kernel == nullptr || count != kernel->parameters.size() || (count != 0 && arguments == nullptr) ||
        !(definition.width > 0) || !(definition.height > 0))
        return nullptr;
    // An image parameter needs an image and a number parameter must come without one. This is
    // checked before the node exists, so a refusal has nothing to undo.
    for (size_t i = 0; i < count; ++i)
        if (kernel->parameters[i].image != (arguments[i].image != nullptr)) return nullptr;
    PMKernelImage* image = NewNode(PMKernelImage::kKernel);
    if (image == nullptr) return nullptr;
    image->kernel = PMKernelRetain(kernel);
    image->definition = definition;
    for (size_t i = 0; i < count; ++i) {
        if (arguments[i].image != nullptr)
            image->inputs.push_back(PMKernelImageRetain(arguments[i].image));
        else
            image->numbers.push_back(arguments[i].number);
    }
    return image;
}

PMKernelImageRef applySimpleKernel(PMKernelRef kernel, PMKernelImageRef image, const double* numbers,
                                   size_t count) {
    // The image takes one of the 8 slots, which leaves 7 for numbers. PMKernelApply then refuses a
    // count or kinds that do not fit this kernel.
    if (kernel == nullptr || image == nullptr || count + 1 > kMaxParameters) return nullptr;
    PMKernelArgument args[kMaxParameters] = {};
    args[0].image = image;
    for (size_t i = 0; i < count; ++i)
        args[i + 1].number = numbers[i];
    return PMKernelApply(kernel, PMKernelImageGetExtent(image), args, count + 1);
}

PMKernelImageRef PMKernelImageCreateByClampedTransform(PMKernelImageRef image,
                                                       const XJAffineTransform& transform) {
    // With a determinant of 0 the transform has no inverse, and the drawing needs one to find the
    // source of each point.
    const double det = transform.a * transform.d - transform.b * transform.c;
    if (image == nullptr || det == 0) return nullptr;
    PMKernelImage* node = NewNode(PMKernelImage::kClamp);
    if (node == nullptr) return nullptr;
    node->transform = transform;
    node->inputs.push_back(PMKernelImageRetain(image));
    return node;
}

PMKernelImageRef PMKernelImageCreateByScaling(PMKernelImageRef image, double sx, double sy) {
    // PMKernelImageGetExtent multiplies the size by these factors and the shader divides by them,
    // so both must be above zero.
    if (image == nullptr || !(sx > 0) || !(sy > 0)) return nullptr;
    PMKernelImage* node = NewNode(PMKernelImage::kScale);
    if (node == nullptr) return nullptr;
    node->sx = sx;
    node->sy = sy;
    node->inputs.push_back(PMKernelImageRetain(image));
    return node;
}

VYStatus PMContextDrawKernelImage(PMContextRef context, PMKernelImageRef image, PMRect to, PMRect from) {
    if (context == nullptr || image == nullptr || !(from.width > 0) || !(from.height > 0) ||
        !(to.width > 0) || !(to.height > 0))
        return kErrParam;
    ZGLContextObj gl = PMContextGetOpenGLContext(context);
    Shared& shared = TheShared();
    // Taken before the context is entered and, being declared first, released after it has been
    // left.
    std::lock_guard<std::mutex> hold(shared.lock);
    ZGLContextScope scope(gl);
    if (!scope.ok()) return kErrNeededObjectMissing;
    while (glGetError() != GL_NO_ERROR) {
    }  // what came before is not this drawing's failure

    Generated gen;
    const int root = Emit(gen, image, PMContextGetOutputColorSpace(context), shared);
    if (gen.failed) return kErrNoProgram;
    const std::string fragment = "#version 330 compatibility\n" + gen.code +
                                 "in vec2 vImage;\nout vec4 fragColor;\nvoid main() { fragColor = node" +
                                 std::to_string(root) + "(vImage); }\n";
    GLuint program = 0;
    // Graphs of the same shape give the same text: scaling by 2 and by 3 share a program, while a
    // flipped texture changes the text and gets its own.
    if (auto it = shared.programs.find(fragment); it != shared.programs.end()) {
        program = it->second;
    } else {
        program = Link(fragment);
        if (program == 0) return kErrNoProgram;
        // The map is sorted by text, so the entry dropped is the first in that order, not
        // necessarily the oldest.
        if (shared.programs.size() >= kMaxProgramsKept) {
            glDeleteProgram(shared.programs.begin()->second);
            shared.programs.erase(shared.programs.begin());
        }
        shared.programs[fragment] = program;
    }

    GLint previousProgram = 0, previousUnit = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit);
    glUseProgram(program);
    // A uniform the compiler dropped as unused has location -1, which the glUniform calls ignore,
    // so names are set without checking.
    auto loc = [&](const std::string& n) { return glGetUniformLocation(program, n.c_str()); };
    glUniform4f(loc("uTo"), float(to.x), float(to.y), float(to.width), float(to.height));
    glUniform4f(loc("uFrom"), float(from.x), float(from.y), float(from.width), float(from.height));
    GLint unit = 0;
    for (size_t n = 0; n < gen.nodes.size(); ++n) {
        const PMKernelImage* node = gen.nodes[n];
        const std::string s = std::to_string(n);
        switch (node->kind) {
            case PMKernelImage::kTexture:
                break;
            case PMKernelImage::kKernel:
                for (size_t i = 0; i < node->numbers.size(); ++i)
                    glUniform1f(loc("uNum" + s + "_" + std::to_string(i)), float(node->numbers[i]));
                glUniform4f(loc("uDef" + s), float(node->definition.x), float(node->definition.y),
                            float(node->definition.width), float(node->definition.height));
                break;
            case PMKernelImage::kClamp: {
                const XJAffineTransform& t = node->transform;
                // Inverts x' = a x + c y + tx, y' = b x + d y + ty. With a = d = 2, b = c = 0 and
                // tx = 10, det is 4, ia 0.5 and itx -5, so x' = 30 leads back to x = 10. The array
                // is laid out by columns, with the translation in the last three values.
                const double det = t.a * t.d - t.b * t.c;
                const double ia = t.d / det, ib = -t.b / det, ic = -t.c / det, id = t.a / det;
                const double itx = -(ia * t.tx + ic * t.ty), ity = -(ib * t.tx + id * t.ty);
                const GLfloat m[9] = {float(ia), float(ib),  0,          float(ic), float(id),
                                      0,         float(itx), float(ity), 1};
                glUniformMatrix3fv(loc("uInv" + s), 1, GL_FALSE, m);
                const PMRect e = PMKernelImageGetExtent(node->inputs[0]);
                glUniform4f(loc("uExt" + s), float(e.x), float(e.y), float(e.width), float(e.height));
                break;
            }
            case PMKernelImage::kScale:
                glUniform2f(loc("uScale" + s), float(node->sx), float(node->sy));
                break;
        }
    }
    std::vector<std::pair<GLenum, GLint>> bound;
    for (const Generated::Leaf& leaf : gen.leaves) {
        const std::string s = std::to_string(leaf.node);
        // Units are handed out in sequence: a matched texture takes 0 and its cube 1, and the next
        // texture gets 2.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(leaf.image->target, leaf.image->name);
        const GLint filter = leaf.image->nearest ? GL_NEAREST : GL_LINEAR;
        // Filters belong to the texture object, not to the unit, so each drawing sets the one its
        // image wants.
        glTexParameteri(leaf.image->target, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(leaf.image->target, GL_TEXTURE_MAG_FILTER, filter);
        glUniform1i(loc("uTex" + s), unit);
        glUniform2f(loc("uSize" + s), float(leaf.image->width), float(leaf.image->height));
        bound.push_back({leaf.image->target, unit++});
        if (leaf.cube != 0) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_3D, leaf.cube);
            glUniform1i(loc("uCube" + s), unit);
            bound.push_back({GL_TEXTURE_3D, unit++});
        }
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    for (const auto& [target, u] : bound) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        glBindTexture(target, 0);
    }
    // Comes after the loop above, which changes the active unit itself.
    glActiveTexture(static_cast<GLenum>(previousUnit));
    glUseProgram(static_cast<GLuint>(previousProgram));
    // The error queue was emptied before the drawing, so an error found here arose since then.
    return glGetError() == GL_NO_ERROR ? kErrNone : kErrMemFull;
}
