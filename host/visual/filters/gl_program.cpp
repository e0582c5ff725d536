#include "host/visual/filters/gl_program.h"

#include "host/core/log.h"

GLuint VYFilterCompileShader(GLenum kind, const std::string& text, const char* what) {
    GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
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
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    return program;
}
