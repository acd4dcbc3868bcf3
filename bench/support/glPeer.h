// The plain-GL peers of the GL benchmarks: a program of their own from the
// test kit's GLSL files, and, when a peer is done, the driver's records of
// the bound program, vertex array, buffer, states and texture unit put back
// to what the context now holds, so that the next case through the driver
// sets them again. Needs the driver's private headers (zarvo_drv3d_internal).
#pragma once

#include <glDrvCmd.h>
#include <glProgram.h>
#include <glStates.h>
#include <glTex.h>
#include <glVb.h>

#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/tempDir.h>

#include <initializer_list>
#include <string>

namespace bench
{
using namespace drv3d_gl3; // the GL entry points the driver resolved

// A program of two of the kit's GLSL files, attribute i bound to the i-th
// name, the fragment output "xlat_oCol0"; `prog` is 0 when it does not link.
struct PeerProgram
{
  GLuint prog = 0, vs = 0, ps = 0;
};

inline void delete_peer_program(PeerProgram &p)
{
  glUseProgram(0);
  if (p.prog) glDeleteProgram(p.prog);
  if (p.vs) glDeleteShader(p.vs);
  if (p.ps) glDeleteShader(p.ps);
  p = {};
}

inline PeerProgram make_peer_program(const char *vert, const char *frag, std::initializer_list<const char *> attrs)
{
  auto compile = [](GLenum kind, const char *file)
  {
    const std::string text = testsupport::read_file(testsupport::ShaderDumpBuilder::glsl_dir() + "/" + file);
    const char *src = text.c_str();
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
  };
  PeerProgram p;
  p.vs = compile(GL_VERTEX_SHADER, vert), p.ps = compile(GL_FRAGMENT_SHADER, frag);
  p.prog = glCreateProgram();
  glAttachShader(p.prog, p.vs);
  glAttachShader(p.prog, p.ps);
  GLuint i = 0;
  for (const char *a : attrs) glBindAttribLocation(p.prog, i++, a);
  glBindFragDataLocation(p.prog, 0, "xlat_oCol0");
  glLinkProgram(p.prog);
  GLint linked = 0;
  glGetProgramiv(p.prog, GL_LINK_STATUS, &linked);
  if (!linked) delete_peer_program(p);
  return p;
}

// Call with the peer's own objects unbound.
inline void give_context_back_to_driver()
{
  Program::binded_program[0] = 0;
  VAOState::binded_vao[0] = 0;
  GlArrayVBO::binded_vbo[0] = 0;
  g_frameState.applied[0].setDefaults();
  texUnits[0].reset();
  texUnits[0].dirtyMask = ~0u;
}
} // namespace bench
