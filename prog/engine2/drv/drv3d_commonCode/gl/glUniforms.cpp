// Uniforms and shader constants: the two constant banks with their versions,
// the register setters, mapping a linked instance's uniforms by name suffix,
// sampler units, and the lazy upload before each draw.
#include "glProgram.h"

#include "glShadersGLSL.h"

#include <3d/drawStat.h>
#include <3d/drv3d.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <ctype.h>
#include <string.h>

namespace drv3d_gl3
{
// Both banks are shared by all programs. Each ProgramUniform keeps a pointer into regs, so the
// banks have to stay at a fixed address while programs exist.
ConstBank<XSF_NUM> vcState;
ConstBank<PS_CONST_NUM> pcState;
int vs_constbuffer_size = 142;

namespace
{
enum
{
  DEFAULT_VS_BUDGET = 142,
  UNIFORM_NAME_SIZE = 128,
  // Bounds the stack array in set_uniform_mat3(); setType() refuses longer arrays of this type.
  MAX_MAT3 = 4,
};

// Registers are compared on every set and every changed upload: a few words,
// cheaper inline than through memcmp.
inline bool same_words(const void *a, const void *b, unsigned bytes)
{
  // The length must be a multiple of 4, as a tail of one to three bytes would be ignored. It
  // compares bits and not float values: 0.0 and -0.0 count as different, and a NaN equals itself.
  // The memcpy loads put no alignment demand on the caller's data.
  const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
  for (; bytes >= 8; bytes -= 8, p += 8, q += 8)
  {
    uint64_t x, y;
    memcpy(&x, p, 8);
    memcpy(&y, q, 8);
    if (x != y) return false;
  }
  for (; bytes >= 4; bytes -= 4, p += 4, q += 4)
  {
    uint32_t x, y;
    memcpy(&x, p, 4);
    memcpy(&y, q, 4);
    if (x != y) return false;
  }
  return true;
}

// Word by word: a variable-length memcpy of a few words costs more to start
// (rep movs) than the copy itself.
inline void copy_words(void *dst, const void *src, unsigned bytes)
{
  unsigned char *d = (unsigned char *)dst;
  const unsigned char *q = (const unsigned char *)src;
  // The constant size lets the compiler turn each copy into plain moves. 36 bytes take two steps
  // of 16 and one of 4; as in same_words(), the length must be a multiple of 4.
  for (; bytes >= 16; bytes -= 16, d += 16, q += 16) memcpy(d, q, 16);
  for (; bytes >= 4; bytes -= 4, d += 4, q += 4) memcpy(d, q, 4);
}

inline uint32_t next_version(uint32_t v)
{
  // Skips 0 on wrap-around, 0xFFFFFFFF being followed by 1, so a changed register never returns to
  // the version of a freshly reset bank.
  return v + 1 ? v + 1 : 1;
}

// Three registers per matrix in the bank, nine floats per matrix for GL.
void set_uniform_mat3(GLint location, GLsizei count, GLboolean transpose, const GLfloat *regs)
{
  if (count < 0 || count > MAX_MAT3) return;
  GLfloat m[MAX_MAT3 * 9];
  // Drops the fourth float of every register, since GL wants the nine floats packed. Row 2 of
  // matrix 1 is register 5: floats 20 to 22 of the bank go to 15 to 17 of m.
  for (int i = 0; i < count; i++)
    for (int row = 0; row < 3; row++) memcpy(&m[i * 9 + row * 3], &regs[(i * 3 + row) * 4], 3 * sizeof(GLfloat));
  glUniformMatrix3fv(location, count, transpose, m);
}

// The glUniform call of each kind, with the bank's words as they are: integer
// and boolean uniforms take the registers' bits unconverted.
void upload(const ProgramUniform &u)
{
  const GLint loc = u.location;
  const GLsizei n = u.elems;
  const GLint *ints = (const GLint *)(const void *)u.bank;
  // Kinds 0 to 3 are float vectors of one to four components and 4 to 7 the integer ones, as
  // numbered by setType(). The target program must be bound, because glUniform calls act on the
  // current one.
  switch (u.kind)
  {
    case 0:
      glUniform1fv(loc, n, u.bank);
      break;
    case 1:
      glUniform2fv(loc, n, u.bank);
      break;
    case 2:
      glUniform3fv(loc, n, u.bank);
      break;
    case 3:
      glUniform4fv(loc, n, u.bank);
      break;
    case 4:
      glUniform1iv(loc, n, ints);
      break;
    case 5:
      glUniform2iv(loc, n, ints);
      break;
    case 6:
      glUniform3iv(loc, n, ints);
      break;
    case 7:
      glUniform4iv(loc, n, ints);
      break;
    case UNIFORM_MAT4:
      glUniformMatrix4fv(loc, n, GL_FALSE, u.bank);
      break;
    case UNIFORM_MAT3:
      set_uniform_mat3(loc, n, GL_FALSE, u.bank);
      break;
    case UNIFORM_MAT3X4:
      glUniformMatrix3x4fv(loc, n, GL_FALSE, u.bank);
      break;
    case UNIFORM_MAT4X3:
      glUniformMatrix4x3fv(loc, n, GL_FALSE, u.bank);
      break;
  }
}

// "<name>_<stage><type><NUM>": the stage one of V P A, the type one of S F I B.
bool parse_uniform_name(const char *name, char &stage, char &type, int &num)
{
  // The last underscore counts, so "light_dir_VF12" gives V, F and 12. Text after the digits is
  // ignored, which lets array names pass: GL reports them with "[0]" at the end.
  const char *us = strrchr(name, '_');
  // The tests for a zero character are needed because strchr() also finds the terminator, so a
  // name ending in "_" or "_V" would otherwise match.
  if (!us || !us[1] || !strchr("VPA", us[1]) || !us[2] || !strchr("SFIB", us[2]) || !isdigit((unsigned char)us[3])) return false;
  stage = us[1];
  type = us[2];
  long v = 0;
  // The limit stops the loop once the value has six digits, at most 999999, so a long number
  // cannot overflow. The callers' range checks then reject it.
  for (const char *p = us + 3; isdigit((unsigned char)*p) && v < 100000; p++) v = v * 10 + (*p - '0');
  num = (int)v;
  return true;
}

// One bank's uploads for apply_constants.
template<int N>
void apply_bank(ConstBank<N> &bank, Tab<ProgramUniform> &uniforms, float *shadow, int shadow_bytes, bool shadow_inclusive,
                bool forced, int32_t &counter)
{
  for (ProgramUniform &u : uniforms)
  {
    const uint32_t v = bank.regVersion[u.reg];
    // Byte offset just past the uniform: a vec4 in register 5 ends at 5 * 16 + 16 = 96. With a
    // 96-byte shadow the inclusive test accepts it and the exclusive one does not. A uniform
    // outside the shadow is still uploaded, only without the comparison.
    const int end = u.reg * 16 + u.comps * 4;
    const bool in_shadow = shadow_inclusive ? end <= shadow_bytes : end < shadow_bytes;
    float *sh = shadow + u.reg * 4;
    if (v == u.appliedVersion)
    {
      // Same version as last time, so the program already has the value. A forced pass uploads all
      // the same, because what GL holds for the instance is then not assumed to be known.
      if (!forced) continue;
    }
    else if (!forced && in_shadow && same_words(sh, u.bank, u.comps * 4u))
    {
      // The register was changed but now holds the words last uploaded, for example after being
      // set to another value and back. Recording the version avoids comparing again next time.
      u.appliedVersion = v;
      continue;
    }
    upload(u);
    counter++;
    // The shadow is written only together with an upload, so it mirrors what GL holds for this
    // program.
    if (in_shadow) copy_words(sh, u.bank, u.comps * 4u);
    u.appliedVersion = bank.regVersion[u.reg];
  }
}
} // namespace

template<int N> void ConstBank<N>::reset()
{
  // Clears registers and versions alike. Being a raw memset, it requires the bank to hold plain
  // data only.
  memset(this, 0, sizeof(*this));
}

template<int N> bool ConstBank<N>::set(int reg, const void *data, unsigned n)
{
  // The sum is taken in 64 bits, so a large register or count cannot wrap around and pass the
  // check.
  if (reg < 0 || (int64_t)reg + n > N) return false;
  // Unchanged data leaves the versions alone, and the next draw has nothing to do for it. A count
  // of 0 also ends here with success.
  if (same_words(regs[reg], data, n * 16u)) return true;
  copy_words(regs[reg], data, n * 16u);
  // Two levels of versions: the bank's tells apply_constants() whether to look at the uniforms at
  // all, the registers' which of them need work.
  bankVersion = next_version(bankVersion);
  for (unsigned i = 0; i < n; i++) regVersion[reg + i] = next_version(regVersion[reg + i]);
  return true;
}

// The member bodies are in this source and not in the header, so both bank sizes in use are
// instantiated here for other sources to link against.
template struct ConstBank<XSF_NUM>;
template struct ConstBank<PS_CONST_NUM>;

// Sets the upload kind and the number of bank floats per uniform, or returns false for a type or
// array size that the bank cannot feed directly.
bool ProgramUniform::setType(unsigned gl_type, int n)
{
  int c = 0;
  bool any_size = false, mat3 = false;
  switch (gl_type)
  {
    case GL_FLOAT:
      kind = 0, c = 1;
      break;
    case GL_FLOAT_VEC2:
      kind = 1, c = 2;
      break;
    case GL_FLOAT_VEC3:
      kind = 2, c = 3;
      break;
    case GL_FLOAT_VEC4:
      kind = 3, c = 4, any_size = true;
      break;
    case GL_INT:
    case GL_BOOL:
      kind = 4, c = 1;
      break;
    case GL_INT_VEC2:
    case GL_BOOL_VEC2:
      kind = 5, c = 2;
      break;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
      kind = 6, c = 3;
      break;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
      kind = 7, c = 4, any_size = true;
      break;
    case GL_FLOAT_MAT4:
      kind = UNIFORM_MAT4, c = 16, any_size = true;
      break;
    case GL_FLOAT_MAT3:
      // Counts 12 and not 9, as each of the three rows occupies a full register in the bank.
      kind = UNIFORM_MAT3, c = 12, mat3 = true;
      break;
    case GL_FLOAT_MAT3x4:
      kind = UNIFORM_MAT3X4, c = 12, any_size = true;
      break;
    case GL_FLOAT_MAT4x3:
      kind = UNIFORM_MAT4X3, c = 12, any_size = true;
      break;
    default:
      return false;
  }
  // Only types that fill whole registers may be arrays of any size. GL reads array elements
  // packed, so the second element of a vec3 array would start at the w of the first register. mat3
  // is the exception, as set_uniform_mat3() repacks it.
  if (n < 1 || (!any_size && !mat3 && n != 1) || (mat3 && n > MAX_MAT3)) return false;
  // The component count is an 8-bit field.
  if ((int64_t)c * n > 255) return false;
  comps = uint8_t(c * n);
  elems = uint16_t(n);
  return true;
}

// Rebuilds the uniform lists of a linked program from what GL reports, and assigns the sampler
// units. Uniforms that break the naming or size rules are logged, counted and mostly left out,
// while the rest still work.
void bind_uniforms(int prog)
{
  Program &p = program[prog];
  p.vsUniforms.clear();
  p.psUniforms.clear();
  const unsigned gl_program = p.glProgram;
  GLint n = 0;
  glGetProgramiv(gl_program, GL_ACTIVE_UNIFORMS, &n);
  if (n <= 0) return;

  GLuint *indices = (GLuint *)tmpmem->alloc(sizeof(GLuint) * n);
  GLint *types = (GLint *)tmpmem->alloc(sizeof(GLint) * n);
  GLint *sizes = (GLint *)tmpmem->alloc(sizeof(GLint) * n);
  // The zeros stand in if a query fails: type 0 is no GL type, so setType() refuses the uniform
  // instead of reading uninitialized memory.
  for (GLint i = 0; i < n; i++) indices[i] = (GLuint)i, types[i] = 0, sizes[i] = 0;
  glGetActiveUniformsiv(gl_program, n, indices, GL_UNIFORM_TYPE, types);
  DRV3D_CHECK_GL_ERROR("glGetActiveUniformsiv: type");
  glGetActiveUniformsiv(gl_program, n, indices, GL_UNIFORM_SIZE, sizes);
  DRV3D_CHECK_GL_ERROR("glGetActiveUniformsiv: size");

  struct Sampler
  {
    GLint location, unit;
  };
  Sampler ps_samplers[MAX_SAMPLERS_PER_STAGE], vs_samplers[MAX_SAMPLERS_PER_STAGE];
  int ps_count = 0, vs_count = 0, errors = 0, vs_total = 0, ps_total = 0;
  const int max_tex = drv_desc.maxPixelStages;
  for (GLint i = 0; i < n; i++)
  {
    char name[UNIFORM_NAME_SIZE];
    // If the name query writes nothing, the empty string fails to parse and is reported as a bad
    // name.
    name[0] = 0;
    glGetActiveUniformName(gl_program, (GLuint)i, UNIFORM_NAME_SIZE, nullptr, name);
    name[UNIFORM_NAME_SIZE - 1] = 0;
    DRV3D_CHECK_GL_ERROR("glGetActiveUniform");
    GLint location = glGetUniformLocation(gl_program, name);
    DRV3D_CHECK_GL_ERROR("glGetUniformLocation");

    char stage, type;
    int num;
    if (!parse_uniform_name(name, stage, type, num))
    {
      logerr("bad GLSL uniform name: %s (must be in form <name>_{V|P|A}{S|F|I|B}<NUM_IDX> )", (const char *)name);
      errors++;
      continue;
    }
    if (type == 'S')
    {
      const bool vertex = stage == 'V';
      if (num >= max_tex || (vertex && num >= drv_desc.maxVertexStages))
      {
        logerr("bad GLSL uniform sampler: %s maxtes=%d", (const char *)name, max_tex);
        errors++;
        continue;
      }
      int &count = vertex ? vs_count : ps_count;
      if (count >= MAX_SAMPLERS_PER_STAGE)
      {
        logerr("bad GLSL uniform sampler: %s maxtes=%d", (const char *)name, max_tex);
        errors++;
        continue;
      }
      // The same mirroring as in settex_vs(): with ati_num_vs_samplers at 4, vertex sampler 0 goes
      // to 3 and sampler 5 stays at 5. start_vs_samplers is added later, when the unit is set.
      int unit = vertex ? (num < ati_num_vs_samplers ? 3 - num : num) : num;
      (vertex ? vs_samplers : ps_samplers)[count++] = {location, unit};
      continue;
    }
    // Well-formed names of the other types, or for stage A, are skipped without an error, as the
    // two constant banks do not feed them.
    if (type != 'F' || stage == 'A') continue;

    const bool vertex = stage == 'V';
    const int bank_size = vertex ? XSF_NUM : PS_CONST_NUM;
    if (num >= bank_size)
    {
      logerr("bad %c-index=%d for GLSL uniform %s, max=%d", 'F', num, (const char *)name, bank_size);
      errors++;
      continue;
    }
    ProgramUniform u = {};
    // Points straight at the register, so d3d::set_vs_const() and set_ps_const() reach the uniform
    // without knowing the program.
    u.bank = vertex ? vcState.regs[num] : pcState.regs[num];
    u.location = (int16_t)location;
    u.reg = (uint16_t)num;
    // Registers past the bank would be read by every upload.
    if (!u.setType((unsigned)types[i], sizes[i]) || num + u.registers() > bank_size)
    {
      logerr("unsupported type/size %d[%d] of GLSL uniform %s", (int)types[i], (int)sizes[i], (const char *)name);
      errors++;
      continue;
    }
    // A mat3 counts as the nine floats GL receives, not the twelve it takes up in the bank.
    int weight = u.kind == UNIFORM_MAT3 ? 9 * u.elems : u.comps;
    if (vertex)
    {
      // One less than the current version is sure to differ from it, so the first draw does not
      // take the uniform for up to date.
      u.appliedVersion = vcState.regVersion[num] - 1;
      p.vsUniforms.push_back(u);
      vs_total += weight;
      if (vs_total > XSF_NUM * 4)
      {
        logerr("too many VS consts: %d (max %d vectors, required = %d)", vs_total / 4, (int)XSF_NUM, vs_constbuffer_size);
        errors++;
      }
    }
    else
    {
      u.appliedVersion = pcState.regVersion[num] - 1;
      p.psUniforms.push_back(u);
      ps_total += weight;
      if (ps_total > PS_CONST_NUM * 4)
      {
        logerr("too many PS consts: %d (max %d vectors)", ps_total / 4, (int)PS_CONST_NUM);
        errors++;
      }
    }
  }

  if (ps_count || vs_count)
  {
    // glUniform1i() writes to the bound program, so this one is bound for the assignment, and the
    // current program is put back at the end.
    bind_program(gl_program);
    for (int i = 0; i < ps_count; i++) glUniform1i(ps_samplers[i].location, ps_samplers[i].unit);
    for (int i = 0; i < vs_count; i++)
    {
      const int m = vs_samplers[i].unit;
      for (int k = 0; k < ps_count; k++)
      {
        const int u = ps_samplers[k].unit;
        // GL does not allow samplers of different types on one unit, and a shared unit would also
        // make the two stages overwrite each other's texture.
        if (u == start_vs_samplers + m) ZAR_ASSERTF_FAIL("0", "overlapping samplers for VS and PS <%d>", u);
        if (start_vs_samplers != ati_start_vs_samplers && u == ati_start_vs_samplers + m)
          ZAR_ASSERTF_FAIL("0", "overlapping samplers on ATI for VS and PS <%d>", ati_start_vs_samplers + m);
      }
      glUniform1i(vs_samplers[i].location, start_vs_samplers + m);
    }
    if (current_program >= 0 && current_program < program.size()) bind_program(program[current_program].glProgram);
  }

  if (errors)
  {
    // Returns a terminated copy that the caller frees through tmpmem; a shader without source
    // gives an empty string.
    auto source = [](unsigned shader)
    {
      GLint len = 0;
      glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &len);
      if (len < 0) len = 0;
      char *s = (char *)tmpmem->alloc(size_t(len) + 1);
      s[0] = 0;
      if (len) glGetShaderSource(shader, len + 1, nullptr, s);
      s[len] = 0;
      return s;
    };
    char *vs_src = source(get_vs_shader(p.vs)), *ps_src = source(get_ps_shader(p.ps));
    logerr("%d error(s) in shader:\n-- VS --\n%s\n-- PS --\n%s", errors, (const char *)vs_src, (const char *)ps_src);
    tmpmem->free(vs_src);
    tmpmem->free(ps_src);
  }
  tmpmem->free(indices);
  tmpmem->free(types);
  tmpmem->free(sizes);
}

bool apply_constants(int vd)
{
  if (current_program < 0 || current_program >= program.size())
    return DRV3D_ERROR("invalid current prog %d (%d count)", current_program, program.size());
  Program &p = program[current_program];
  if (!p.compatibleVdecls())
  {
    // A free record, or one whose link failed: there is no instance to draw.
    ZAR_ASSERT_FAIL("p.compatibleVdecls");
    return false;
  }
  // Most draws keep the declaration of the previous one.
  const bool forced = vd != p.currentVdecl && choose_instance(current_program, vd);
  // Looked up again by index, so the rest does not depend on p still being the right record after
  // choose_instance().
  Program &q = program[current_program];
  q.used = true;
  bind_program(q.glProgram);
  if (forced || q.appliedVsVersion != vcState.bankVersion)
  {
    apply_bank(vcState, q.vsUniforms, &q.vsShadow[0][0], VS_SHADOW_BYTES, false, forced, Stat3D::g_draw_stat.vsConstUploads);
    // Recorded after the uploads. While the bank keeps this version, later draws with this program
    // skip the whole list.
    q.appliedVsVersion = vcState.bankVersion;
  }
  if (forced || q.appliedPsVersion != pcState.bankVersion)
  {
    apply_bank(pcState, q.psUniforms, &q.psShadow[0][0], (int)sizeof(q.psShadow), true, forced,
               Stat3D::g_draw_stat.psConstUploads);
    q.appliedPsVersion = pcState.bankVersion;
  }
  return DRV3D_CHECK_GL_ERROR("apply_constants");
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

bool d3d::set_vs_const(int reg, const void *data, int num_regs)
{
  if (reg < 0 || num_regs < 0 || (int64_t)reg + num_regs > XSF_NUM)
  {
    ZAR_ASSERT_FAIL("reg_base + reg_cnt <= vcState.XSF_NUM");
    return false;
  }
  // Nothing goes to GL here: the values wait in the bank until apply_constants() runs for the next
  // draw.
  return vcState.set(reg, data, (unsigned)num_regs);
}

bool d3d::set_vs_const1(int reg, float x, float y, float z, float w)
{
  const float v[4] = {x, y, z, w};
  return d3d::set_vs_const(reg, v, 1);
}

bool d3d::set_ps_const(int reg, const void *data, int num_regs)
{
  // An invalid range is refused here without the assertion that the vertex setter raises; the
  // upper end is checked in set().
  if (num_regs < 0) return false;
  return pcState.set(reg, data, (unsigned)num_regs);
}

bool d3d::set_ps_const1(int reg, float x, float y, float z, float w)
{
  const float v[4] = {x, y, z, w};
  return pcState.set(reg, v, 1);
}

bool d3d::set_vs_consti(int, const int *, int)
{
  // Only float registers have a bank, so the integer, boolean and compute setters refuse and store
  // nothing.
  return false;
}
bool d3d::set_vs_constb(int, const int *, int)
{
  return false;
}
bool d3d::set_ps_consti(int, const int *, int)
{
  return false;
}
bool d3d::set_ps_constb(int, const int *, int)
{
  return false;
}
bool d3d::set_cs_const(int, const float *, int)
{
  return false;
}
int d3d::set_cs_constbuffer_size(int)
{
  return 0;
}

int d3d::set_vs_constbuffer_size(int required_size)
{
  if (required_size <= 0)
  {
    // Zero or less restores the default budget and answers 0, not the new size.
    vs_constbuffer_size = DEFAULT_VS_BUDGET;
    return 0;
  }
  int v = required_size;
  // The request is cut to the smaller of the GL limit and the bank size, and the result tells the
  // caller what was granted: asking for 300 where GL allows 256 yields at most 256.
  if (v > gl_info.max_vertex_uniform_vectors) v = gl_info.max_vertex_uniform_vectors;
  if (v > XSF_NUM) v = XSF_NUM;
  vs_constbuffer_size = v;
  return v;
}
