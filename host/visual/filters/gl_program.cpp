/*
 * Compiles and links shader programs, bakes colour conversions into 3D textures, and reads colour
 * options and profile bytes for image filters. VYFilterLinkProgram runs VYFilterCompileShader on
 * both sources and keeps only the linked program. The functions that make GL objects need a
 * current context and return 0 on failure; a non-zero name is the caller's to delete.
 */
#include "host/visual/filters/gl_program.h"

#include <vector>

#include "host/colour/colour_space.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/visual/filters/image_filters.h"

GLuint VYFilterCompileShader(GLenum kind, const std::string& text, const char* what) {
    GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // A null what keeps a failed compile silent.
        if (what) {
            char log[512] = {};
            glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
            VYSystemLog(27, "%s: %s", what, log);
        }
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint VYFilterLinkProgram(const std::string& vertex, const std::string& fragment, const char* what) {
    const GLuint vs = VYFilterCompileShader(GL_VERTEX_SHADER, vertex, what);
    const GLuint fs = vs != 0 ? VYFilterCompileShader(GL_FRAGMENT_SHADER, fragment, what) : 0;
    GLuint program = 0;
    if (vs != 0 && fs != 0) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Fits both outcomes: shaders attached to a live program are only marked and go when it does,
    // others go at once.
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    return program;
}

VYFilterTextureOptions VYFilterReadTextureOptions(BKDictionaryRef options) {
    VYFilterTextureOptions o;
    if (options == nullptr) return o;
    BKTypeRef space = BKDictionaryGetValue(options, kPMImageColorSpace);
    // Retained so that the colour space outlasts the dictionary.
    if (ZGColorSpaceIsColorSpace(space)) o.colorSpace = BKRetain(space);
    BKTypeRef fix = BKDictionaryGetValue(options, kPMImageIgnorePixelFormatFor601Fixup);
    o.fixup601 = fix != nullptr && BKEqual(fix, kBKBooleanTrue);
    return o;
}

std::string VYFilterProfileBytes(BKTypeRef space) {
    BKDataRef d = ZGColorSpaceCopyICCProfile(space);
    if (d == nullptr) return {};
    // The length is passed because profile data may contain zero bytes.
    std::string s(reinterpret_cast<const char*>(BKDataGetBytePtr(d)),
                  static_cast<size_t>(BKDataGetLength(d)));
    BKRelease(d);
    return s;
}

GLuint VYFilterMakeCubeTexture(BKTypeRef from, BKTypeRef to, int size) {
    std::vector<float> values;
    if (ZGColorSpaceBakeCube(from, to, size, &values) != kErrNone) return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    // Kept so that the caller's 3D texture on the active unit can be bound again at the end.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &previous);
    glBindTexture(GL_TEXTURE_3D, name);
    // The default minifying filter expects mipmaps; with only level 0 uploaded the texture would
    // be incomplete.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_EDGE);
    // A row is size * 12 bytes, a multiple of 4, so the tightly packed floats are read without
    // padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB32F, size, size, size, 0, GL_RGB, GL_FLOAT, values.data());
    glBindTexture(GL_TEXTURE_3D, static_cast<GLuint>(previous));
    return name;
}
