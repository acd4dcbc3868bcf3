// Shader objects: the vertex and pixel shader tables, the compiled-blob
// decoder, compiling GLSL with the driver's version prefix, and deletion,
// which takes the shader's programs with it.
//
// A slot word holds the GL shader name in bits 0-23; pixel slots keep in bits
// 24+i whether the text writes the output "xlat_oCol<i>". A free slot holds
// SHADER_SLOT_FREE (0, a name GL never returns). The count is a high-water
// mark: free slots inside it are taken before the table grows.
#pragma once

#include "tabWithLock.h"

#include <gl_api.h>

#include <stddef.h>
#include <stdint.h>

namespace drv3d_gl3
{
enum : unsigned
{
  SHADER_SLOT_FREE = 0,
  SHADER_NAME_MASK = 0xFFFFFFu,
  BLOB_PACKED_TAG = 0x7A2E4C47u, // "GL.z"
  BLOB_HEADED_MAX = 4096,        // a first word up to this starts headed text
};

template<GLenum Kind> class GLSLShaders
{
public:
  static TabWithLock<unsigned> prog;
  // Decodes a blob and compiles it: the shader id, or -1.
  static int create(const uint32_t *blob);
  // Compiles NUL-terminated GLSL; the two ints are accepted and unused.
  static int create_shader(const char *text, int = 0, int = 0);
  static void remove(int id);
};
// Both tables are defined in glShadersGLSL.cpp.
extern template class GLSLShaders<GL_VERTEX_SHADER>;
extern template class GLSLShaders<GL_FRAGMENT_SHADER>;
using VertexShaders = GLSLShaders<GL_VERTEX_SHADER>;
using PixelShaders = GLSLShaders<GL_FRAGMENT_SHADER>;

// The GLSL text of a blob. A packed blob is inflated into `unpacked` (tmpmem,
// the caller frees it); the other forms point into the blob. Null after the
// driver error "failed to unpack shader %p, sz=%d, pos=%d".
const char *decode_shader_blob(const uint32_t *blob, char *&unpacked);

int create_vertex_shader_glsl(const char *text);
int create_pixel_shader_glsl(const char *text);
// Out of the table: 0.
unsigned get_vs_shader(int id);
unsigned get_ps_shader(int id);
unsigned get_ps_shader_out_flags(int id);
void reserve_shaders(int vs, int ps);
// Capacities with `max`, else counts.
void get_stat_shaders(bool max, int &vs, int &ps);
// Shaders built so far, both kinds.
extern int shaders_built;
} // namespace drv3d_gl3
