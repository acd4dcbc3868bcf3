// Shader objects and their GLSL sources: the blob decoder, compiling with the
// "#version 150" prefix and the empty-main rule, slots, output flags,
// deletion with its cascade to programs, and the table statistics.
#include "glShadersGLSL.h"

#include "glDrvCmd.h"
#include "glProgram.h"

#include <3d/drv3d.h>
#include <ioSys/memIo.h>
#include <ioSys/zlibIo.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <string.h>

namespace drv3d_gl3
{
// Turns shader blobs or plain GLSL text into GL shader objects and hands out small table ids for
// them. A blob goes through decode_shader_blob to a text pointer, compile builds the object and
// claims a slot, and the id is the slot index in the table for that shader kind. Pixel slots pack
// output flags above the GL name, so readers mask or shift the word. Removal frees the slot first
// and then takes the dependent programs along, because those are found by shader id. At shutdown
// the programs must go before both tables.
template<GLenum Kind> TabWithLock<unsigned> GLSLShaders<Kind>::prog(midmem);
int shaders_built = 0;

namespace
{
enum
{
  SHADER_TABLE_STEP = 64,
  INFO_LOG_SIZE = 8192,
  LOG_PIECE = 4000,
  SHORT_TEXT_FOR_DUMMY_MAIN = 127,
  // Deflate expands no byte to more than 1032 (its longest match from one
  // code), so N packed bytes cannot hold more than 1032 * N.
  MAX_INFLATE_RATIO = 1032,
};

const char *const VERSION_PREFIX = "#version 150\n";
const char *const DUMMY_MAIN = "\nvoid main () {}\n";

bool unpack_failed(const uint32_t *blob, int n, int pos)
{
  return DRV3D_ERROR("failed to unpack shader %p, sz=%d, pos=%d", (const void *)blob, n, pos);
}

// Logs the text in pieces of LOG_PIECE characters, and the literal 4000 in the format must stay
// equal to that constant. A text of 9000 characters gives two full pieces and a tail of 1000; one
// of exactly 4000 skips the loop and is logged whole as the tail.
void log_failed_source(const char *prefix, const char *text)
{
  logerr("shader (prefix): %s\n", prefix);
  int len = (int)strlen(text);
  if (len < LOG_PIECE)
  {
    logerr("shader (%d bytes):\n%s\n", len, text);
    return;
  }
  logerr("shader (%d bytes):\n", len);
  const char *p = text;
  for (; len - (int)(p - text) > LOG_PIECE; p += LOG_PIECE) logerr("%.4000s", p);
  logerr("%s\n", p);
}

// Takes the lowest free slot before growing, so the id of a removed shader is soon handed out
// again. The guard covers both the search and the append, which keeps two callers from claiming
// the same slot.
template<GLenum Kind> int claim_slot(GLuint name)
{
  TabWithLock<unsigned> &prog = GLSLShaders<Kind>::prog;
  typename TabWithLock<unsigned>::Guard g(prog);
  for (int i = 0; i < prog.size(); i++)
    if (prog[i] == SHADER_SLOT_FREE)
    {
      prog[i] = name;
      return i;
    }
  int at = prog.appendOne(SHADER_TABLE_STEP, disableResEntryRealloc != 0,
                          "!disableResEntryRealloc || prog.count() < prog.totalcount()");
  prog[at] = name;
  return at;
}

template<GLenum Kind> int compile(const char *text)
{
  clear_errors();
  GLuint shader = glCreateShader(Kind);
  if (!shader)
  {
    // A slot holding 0 would read as free while the compile runs.
    DRV3D_CHECK_GL_ERROR("glCreateShader");
    return DRV3D_ERROR("failed to compile shader"), -1;
  }
  int id = claim_slot<Kind>(shader);

  // GLSL wants #version ahead of everything else, so the prefix is the first source string and is
  // left empty when the text brings its own version line.
  const char *prefix = strncmp(text, "#version ", 9) == 0 ? "" : VERSION_PREFIX;
  // A text of at most 127 characters that merely declares "void main ();" gets an empty body
  // appended, since it would not link without a definition.
  const char *suffix = strlen(text) <= SHORT_TEXT_FOR_DUMMY_MAIN && strstr(text, "void main ();") ? DUMMY_MAIN : "";
  const char *sources[4] = {prefix, "", text, suffix};
  glShaderSource(shader, 4, sources, nullptr);
  DRV3D_CHECK_GL_ERROR("glShaderSource");
  glCompileShader(shader);
  DRV3D_CHECK_GL_ERROR("glCompileShader");
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (!status)
  {
    char info[INFO_LOG_SIZE];
    // Terminating both ends of the buffer keeps the log printable even if GL writes nothing into
    // it.
    info[0] = 0;
    glGetShaderInfoLog(shader, INFO_LOG_SIZE, nullptr, info);
    info[INFO_LOG_SIZE - 1] = 0;
    log_failed_source(prefix, text);
    logerr("error <%s>", (const char *)info);
    glDeleteShader(shader);
    // The slot was claimed before compiling, so a failure has to give it back or the table would
    // keep the name of a deleted shader.
    GLSLShaders<Kind>::prog[id] = SHADER_SLOT_FREE;
    return DRV3D_ERROR("failed to compile shader"), -1;
  }

  if (Kind == GL_FRAGMENT_SHADER)
  {
    char out_name[] = "xlat_oCol0";
    unsigned flags = 0;
    // Finds outputs by plain text search, so any mention of the name counts. A text naming
    // xlat_oCol0 and xlat_oCol2 sets bits 24 and 26, and get_ps_shader_out_flags then returns 5.
    for (int i = 0; i < 8; i++)
    {
      out_name[9] = char('0' + i);
      if (strstr(text, out_name)) flags |= 1u << (24 + i);
    }
    GLSLShaders<Kind>::prog[id] |= flags;
  }
  if (++shaders_built % 40 == 0) debug("GLSL: %4d shaders built so far", shaders_built);
  return id;
}
} // namespace

const char *decode_shader_blob(const uint32_t *blob, char *&unpacked)
{
  unpacked = nullptr;
  // The packed tag must be tested first, as it is also above BLOB_HEADED_MAX and would pass for
  // raw text. Raw GLSL is told from a header by its first four characters: "#ver" read as a word
  // is far above 4096. A small first word means two header words, so the text starts at byte 8.
  if (blob[0] != BLOB_PACKED_TAG) return (const char *)(blob[0] > BLOB_HEADED_MAX ? blob : blob + 2);

  const int n = (int)blob[1];
  if (n <= 0) return unpack_failed(blob, n, 0), nullptr;
  InPlaceMemLoadCB mem(blob + 2, n);
  ZlibLoadCB zlib;
  try
  {
    zlib.open(mem, n, false);
    uint32_t header[3];
    zlib.read(header, sizeof(header));
    const int len = (int)header[2];
    // Rejects a corrupt length before allocating. With n = 100 the limit is 103200 bytes, and the
    // 64-bit product cannot overflow for a large n.
    if (len < 0 || (int64_t)len > (int64_t)MAX_INFLATE_RATIO * n)
    {
      zlib.ceaseReading();
      return unpack_failed(blob, n, mem.tell()), nullptr;
    }
    // One extra byte holds the terminator, because the inflated data is handled as a C string from
    // here on.
    unpacked = (char *)tmpmem->alloc(size_t(len) + 1);
    zlib.read(unpacked, len);
    unpacked[len] = 0;
    zlib.ceaseReading();
    return unpacked;
  }
  catch (const IGenLoad::LoadException &)
  {
    zlib.ceaseReading();
    // The buffer may already exist when a read throws. It is freed and nulled here, so the caller
    // has nothing to release after a null result.
    if (unpacked) tmpmem->free(unpacked);
    unpacked = nullptr;
    return unpack_failed(blob, n, mem.tell()), nullptr;
  }
}

template<GLenum Kind> int GLSLShaders<Kind>::create(const uint32_t *blob)
{
  char *unpacked = nullptr;
  const char *text = decode_shader_blob(blob, unpacked);
  if (!text) return -1;
  int id = compile<Kind>(text);
  // Freed only after compiling, since `text` points into this buffer for a packed blob. For the
  // other forms `unpacked` is null.
  if (unpacked) tmpmem->free(unpacked);
  return id;
}

template<GLenum Kind> int GLSLShaders<Kind>::create_shader(const char *text, int, int)
{
  return compile<Kind>(text);
}

// Negative ids are ignored, so the -1 of a failed creation can be passed in. An id past the table
// asserts, while an already free slot returns quietly.
template<GLenum Kind> void GLSLShaders<Kind>::remove(int id)
{
  DRV3D_CHECK_CONTEXT();
  if (id < 0) return;
  if (id >= prog.size())
  {
    ZAR_ASSERT_FAIL("id >= 0 && id < prog.count()");
    return;
  }
  if (prog[id] == SHADER_SLOT_FREE) return;
  // The output flags share the word with the name and must be masked off before GL sees it.
  glDeleteShader(prog[id] & SHADER_NAME_MASK);
  prog[id] = SHADER_SLOT_FREE;
  if (!DRV3D_CHECK_GL_ERROR("remove")) return; // the programs stay: GL may still hold the shader
  if (Kind == GL_VERTEX_SHADER)
    delete_programs_for_vs(id);
  else
    delete_programs_for_ps(id);
}

// The member definitions live in this file and the header declares both kinds extern, so these
// instantiations are what other units link against.
template class GLSLShaders<GL_VERTEX_SHADER>;
template class GLSLShaders<GL_FRAGMENT_SHADER>;

int create_vertex_shader_glsl(const char *text)
{
  DRV3D_CHECK_CONTEXT();
  return VertexShaders::create_shader(text);
}

int create_pixel_shader_glsl(const char *text)
{
  DRV3D_CHECK_CONTEXT();
  return PixelShaders::create_shader(text);
}

unsigned get_vs_shader(int id)
{
  // No mask is needed here: compile adds flag bits to fragment slots only, so a vertex word is the
  // bare GL name.
  return id >= 0 && id < VertexShaders::prog.size() ? VertexShaders::prog[id] : 0;
}

unsigned get_ps_shader(int id)
{
  return id >= 0 && id < PixelShaders::prog.size() ? PixelShaders::prog[id] & SHADER_NAME_MASK : 0;
}

unsigned get_ps_shader_out_flags(int id)
{
  return id >= 0 && id < PixelShaders::prog.size() ? PixelShaders::prog[id] >> 24 : 0;
}

namespace
{
// Only ever grows the table; a request at or below the present capacity does nothing.
void reserve_table(TabWithLock<unsigned> &t, int n)
{
  if (t.capacity() < n && n > t.size()) t.reserve(n);
}

// Deletes the GL objects directly instead of going through remove(), so no programs are cascaded;
// close_vprogs calls close_fb_shaders beforehand.
void close_table(TabWithLock<unsigned> &t)
{
  typename TabWithLock<unsigned>::Guard g(t);
  for (int i = 0; i < t.size(); i++)
    if (t[i] != SHADER_SLOT_FREE) glDeleteShader(t[i] & SHADER_NAME_MASK);
  t.reset();
}
} // namespace

void reserve_shaders(int vs, int ps)
{
  reserve_table(VertexShaders::prog, vs);
  reserve_table(PixelShaders::prog, ps);
}

void get_stat_shaders(bool max, int &vs, int &ps)
{
  vs = max ? VertexShaders::prog.capacity() : VertexShaders::prog.size();
  ps = max ? PixelShaders::prog.capacity() : PixelShaders::prog.size();
}

void close_vprogs()
{
  // Program records name shader ids and GL programs of this start-up only: a
  // later start-up reuses both ids and would find them again.
  close_fb_shaders();
  close_table(PixelShaders::prog);
  close_table(VertexShaders::prog);
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

int d3d::create_vertex_shader(const uint32_t *native_code)
{
  DRV3D_CHECK_CONTEXT();
  return VertexShaders::create(native_code);
}

int d3d::create_pixel_shader(const uint32_t *native_code)
{
  DRV3D_CHECK_CONTEXT();
  return PixelShaders::create(native_code);
}

void d3d::delete_vertex_shader(int vs)
{
  VertexShaders::remove(vs);
}

void d3d::delete_pixel_shader(int ps)
{
  PixelShaders::remove(ps);
}

bool d3d::set_vertex_shader(int)
{
  ZAR_ASSERTF_FAIL("0", "unsupported");
  return false;
}

bool d3d::set_pixel_shader(int)
{
  ZAR_ASSERTF_FAIL("0", "unsupported");
  return false;
}

// These source forms are not accepted: the result is the usual failure id, which the delete calls
// ignore.
int d3d::create_vertex_shader_zarvo(const uint32_t *, int)
{
  return -1;
}
int d3d::create_pixel_shader_zarvo(const uint32_t *, int)
{
  return -1;
}
int d3d::create_vertex_shader_asm(const char *)
{
  return -1;
}
int d3d::create_pixel_shader_asm(const char *)
{
  return -1;
}
