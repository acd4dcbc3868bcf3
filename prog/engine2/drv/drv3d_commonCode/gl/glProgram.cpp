// Programs: the record table and its lookup by triple, linking with the
// failure report, GL instances per vertex declaration, selection, deletion
// (by id, shader or declaration) and the driver's debug program.
#include "glProgram.h"

#include "glShadersGLSL.h"
#include "glVdecl.h"

#include <3d/drawStat.h>
#include <3d/drv3d.h>
#include <3d/drv3dConsts.h>
#include <3d/drv3dVdecl.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/interlocked.h>
#include <osApiWrappers/process.h>
#include <startup/globals.h>

namespace drv3d_gl3
{
// A program id is an index into this table. Released records are emptied in place and not removed,
// so the other ids stay valid. Growing the table may move the records, so a Program reference must
// not be kept across a call to claim_program.
Tab<Program> program(midmem);
TabWithLock<int> freePrograms(midmem);
int current_program = -1;
int programs_built = 0, programs_found = 0;
unsigned Program::binded_program[MAX_CONTEXTS] = {};

namespace
{
enum
{
  PROGRAM_TABLE_STEP = 1024,
  FREE_LIST_STEP = 32,
  INFO_LOG_SIZE = 8192,
  SLOW_FRAME_USEC = 30000,
};

// Main-thread timing of program creation.
int create_calls = 0;
unsigned timed_frame = 0;
int frame_usec = 0;

int debug_vs = -1, debug_ps = -1, debug_vdecl = -1, debug_program = -1;

// The vector stands to the left of the matrix, so each output component is the dot product of the
// position with one matrix column. Swapping the operands would need the transposed matrix.
const char *const DEBUG_VS = "in vec3 attr_POS;\nin vec4 attr_COL0;\nout vec4 col;\nuniform mat4 mat_0_VF0;\nvoid main(void) {\n"
                             "  gl_Position = vec4(attr_POS.x, attr_POS.y, attr_POS.z, 1.0)*mat_0_VF0;\n  col = attr_COL0;\n}\n";
const char *const DEBUG_PS = "in vec4 col;\nout vec4 oCol;\nvoid main(void) { oCol = col; }\n";

// Scoped, because create_program returns from inside its locked search. The lock is also taken
// again by the same thread: release_program runs under it, and the shader deletion it starts comes
// back to delete_programs_for_vs or delete_programs_for_ps, so the lock has to be re-entrant.
struct ProgramLock
{
  ProgramLock() { freePrograms.lock(); }
  ~ProgramLock() { freePrograms.unlock(); }
};

// Adds the time since start to the frame's sum and reports once the sum passes the limit, then
// starts again from 0. With calls of 20000 and 12000 usec the second makes 32000, which is over
// 30000 and is logged. Other threads are not timed, and their start is 0.
void finish_timing(bool main_thread, int64_t start)
{
  if (!main_thread) return;
  frame_usec += get_time_usec(start);
  if (frame_usec > SLOW_FRAME_USEC)
  {
    debug("frame %d: too much time spent for building %d programs: %d usec", zarvo_frame_no, create_calls, frame_usec);
    frame_usec = 0;
  }
}

// Must run before glLinkProgram, since GL takes output locations into account at the next link.
// Bit i of the flags stands for output i: flags 5 bind xlat_oCol0 to location 0 and xlat_oCol2 to
// location 2.
void bind_frag_outputs(unsigned gl_program, int ps)
{
  unsigned flags = get_ps_shader_out_flags(ps);
  char name[] = "xlat_oCol0";
  for (unsigned i = 0; i < 8; i++)
    if (flags & (1u << i))
    {
      name[9] = char('0' + i);
      glBindFragDataLocation(gl_program, i, name);
    }
}

// Binds outputs and attributes, attaches both shaders and links.
void link_instance(unsigned gl_program, const Program &p, int vd)
{
  bind_frag_outputs(gl_program, p.ps);
  map_program_attr(gl_program, vd);
  glAttachShader(gl_program, get_vs_shader(p.vs));
  glAttachShader(gl_program, get_ps_shader(p.ps));
  glLinkProgram(gl_program);
}

// The format must take exactly one string. The length is 0 for a shader without source, and then
// an empty string is logged. The buffer has one byte more than GL reports, so the terminator
// written below fits in every case.
void log_shader_source(const char *fmt, unsigned shader)
{
  GLint len = 0;
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &len);
  if (len < 0) len = 0;
  char *src = (char *)tmpmem->alloc(size_t(len) + 1);
  src[0] = 0;
  if (len) glGetShaderSource(shader, len + 1, nullptr, src);
  src[len] = 0;
  logerr(fmt, (const char *)src);
  tmpmem->free(src);
}

// Empties a record; callers hold the lock.
void release_program(int id, bool to_free_list)
{
  Program &p = program[id];
  const bool live = p.vs != -1;
  if (live)
  {
    // Ids and ownership are copied out before the record is cleared, because the deletions below
    // need them after the record has stopped naming its shaders.
    int vs = p.vs, ps = p.ps;
    bool owns_vs = p.ownsVs, owns_ps = p.ownsPs;
    p.vs = p.ps = -1;
    p.ownsVs = p.ownsPs = false;
    // Shader deletion calls back into delete_programs_for_vs/ps, which skip
    // this record now that it names no shader.
    if (owns_vs) d3d::delete_vertex_shader(vs);
    if (owns_ps) d3d::delete_pixel_shader(ps);
    Program &q = program[id];
    // Unbound before deletion so that the context's cache does not keep a deleted name. GL may
    // hand the same name out again, and bind_program would then take the new program for one
    // already bound and skip glUseProgram.
    if (Program::binded_program[current_context()] == q.glProgram && q.glProgram) bind_program(0);
    for (LinkedProgram &lp : q.linkedPrograms) glDeleteProgram(lp.glProgram);
    q.linkedPrograms.reset();
    q.vsUniforms.reset();
    q.psUniforms.reset();
    q.currentInstance = -1;
    q.glProgram = 0;
    q.refCnt = 0;
    q.vdecl = q.currentVdecl = -1;
    q.used = false;
  }
  if (id == current_program) current_program = -1;
  // A record enters the free list once, when it stops being live.
  if (live && to_free_list) freePrograms.push_back(id, FREE_LIST_STEP);
}

// Takes the id released last, or appends a record when the free list is empty. The caller must
// hold the lock and must set the record's fields itself, since a reused record comes back only
// emptied.
int claim_program()
{
  if (freePrograms.size())
  {
    int id = freePrograms.back();
    freePrograms.pop_back();
    return id;
  }
  if (program.size() >= program.capacity())
  {
    if (disableResEntryRealloc) ZAR_ASSERT_FAIL("!disableResEntryRealloc || program.count() < program.totalcount()");
    // Grows in steps to keep reallocations rare: a full table of 1024 records gets room for 2048.
    int grown = program.capacity() + PROGRAM_TABLE_STEP;
    program.reserve(grown > program.size() + 1 ? grown : program.size() + 1);
  }
  return program.append(1, nullptr, 1);
}
} // namespace

// GL starts uniforms without an initializer at zero when a program links, so zeroed shadows
// describe a freshly linked instance. It fits only there; on an instance that already received
// constants the shadows would claim values GL does not hold.
void Program::zeroConstState()
{
  memset(vsShadow, 0, sizeof(vsShadow));
  memset(psShadow, 0, sizeof(psShadow));
  appliedVsVersion = appliedPsVersion = 0;
}

// The current program is context state, so each context has its own cached name. A glUseProgram
// call that bypasses this function leaves the cache wrong, and a later bind may be skipped.
// Passing 0 unbinds, and the statistics count only real changes.
void bind_program(unsigned gl_program)
{
  unsigned &cached = Program::binded_program[current_context()];
  if (cached == gl_program) return;
  cached = gl_program;
  glUseProgram(gl_program);
  Stat3D::g_draw_stat.vsProgramChanges++;
  Stat3D::g_draw_stat.psProgramChanges++;
}

// Tries the cheapest answer first: the declaration chosen last, the current instance's list, a
// compatibility test against the current declaration, then the other instances in the same way,
// and last a new link. The first three keep the GL program and its uniform values, hence the
// result false.
bool choose_instance(int prog, int vd)
{
  Program &p = program[prog];
  Tab<int> *list = p.compatibleVdecls();
  if (vd == p.currentVdecl) return false;
  if (list)
    for (int v : *list)
      if (v == vd) return false;
  if (list && vdecl_is_compatible_to(vd, p.currentVdecl))
  {
    debug("vdecl %d is compatible to vdecl %d ", vd, p.currentVdecl);
    // Remembered in the list, so the next draw with this declaration is settled by the search
    // above without another compatibility test.
    list->push_back(vd);
    return false;
  }

  int found = -1;
  for (int i = 0; i < p.linkedPrograms.size(); i++)
    for (int v : p.linkedPrograms[i].compatibleVdecls)
      if (v == vd)
      {
        found = i;
        break;
      }
  // Compares with the first entry of each list, the declaration that instance was linked for. The
  // loop does not stop at a match: a declaration that fits instances 0 and 2 is added to both
  // lists, and instance 2 is chosen.
  if (found < 0)
    for (int i = 0; i < p.linkedPrograms.size(); i++)
    {
      Tab<int> &l = p.linkedPrograms[i].compatibleVdecls;
      if (!l.size())
      {
        ZAR_ASSERT_FAIL("p.linkedPrograms[testProgNo].compatibleVdecls.count() > 0");
        continue;
      }
      if (vdecl_is_compatible_to(vd, l[0]))
      {
        debug("vdecl %d is compatible to vdecl %d ", vd, l[0]);
        l.push_back(vd);
        found = i;
      }
    }
  if (found >= 0)
  {
    // The shadows belong to the record and describe what the previous instance was sent, so
    // switching has to answer true and cause a full upload.
    p.currentInstance = found;
    p.currentVdecl = vd;
    p.glProgram = p.linkedPrograms[found].glProgram;
    return true;
  }

  unsigned gl_program = glCreateProgram();
  p.glProgram = gl_program;
  p.currentVdecl = vd;
  link_instance(gl_program, p, vd);
  // The instance is entered and made current before bind_uniforms runs, because that call works on
  // the record's current instance.
  LinkedProgram &lp = p.linkedPrograms.emplace_back();
  lp.compatibleVdecls.push_back(vd);
  lp.glProgram = gl_program;
  p.currentInstance = p.linkedPrograms.size() - 1;
  p.zeroConstState();
  if (Program::binded_program[current_context()]) bind_program(0);
  bind_uniforms(prog);
  Program &q = program[prog];
  if (q.used)
  {
    logerr("program %d (vdecl %d) is being used with another vdecl %d", prog, q.vdecl, vd);
    debug_dump_stack();
  }
  else
    debug("program %d (vdecl %d) is being used with another vdecl %d for the first time", prog, q.vdecl, vd);
  return true;
}

// Drops the matching programs whatever their reference count, so their ids become invalid for
// holders that remain. Records with count 0 are skipped: they are free, or are being released
// further up the call stack.
void delete_programs_for_vs(int vs)
{
  ProgramLock lock;
  for (int i = 0; i < program.size(); i++)
    if (program[i].vs == vs && program[i].refCnt != 0)
    {
      program[i].refCnt = 0;
      release_program(i, true);
    }
}

void delete_programs_for_ps(int ps)
{
  ProgramLock lock;
  for (int i = 0; i < program.size(); i++)
    if (program[i].ps == ps && program[i].refCnt != 0)
    {
      program[i].refCnt = 0;
      release_program(i, true);
    }
}

void delete_programs_for_vd(int vd)
{
  ProgramLock lock;
  for (int i = 0; i < program.size(); i++)
  {
    Program &p = program[i];
    if (p.refCnt == 0) continue;
    // A program goes if it was created for the declaration or if one of its instances has served
    // it, even as a compatible one.
    bool serves = p.vdecl == vd;
    for (LinkedProgram &lp : p.linkedPrograms)
      for (int v : lp.compatibleVdecls) serves |= v == vd;
    if (serves)
    {
      p.refCnt = 0;
      release_program(i, true);
    }
  }
  // Records left alone above must forget the declaration too. If its id were given out again,
  // choose_instance would see it as the one already chosen and return early.
  for (Program &p : program)
    if (p.currentVdecl == vd)
    {
      p.currentVdecl = -1;
      p.used = false;
    }
}

int get_current_program_vdecl()
{
  return current_program >= 0 && current_program < program.size() ? program[current_program].currentVdecl : -1;
}

// Here n is the total number of records, not an addition. Reserving ahead avoids moving the table
// later, and the table does not shrink.
void reserve_programs(int n)
{
  ProgramLock lock;
  if (program.capacity() < n && n > program.size()) program.reserve(n);
}

void init_fb_shaders()
{
  vcState.reset();
  pcState.reset();
  // A new context has no program bound, so the cached names must start from 0 or the first bind
  // could be skipped.
  for (unsigned &b : Program::binded_program) b = 0;

  debug_vs = create_vertex_shader_glsl(DEBUG_VS);
  debug_ps = create_pixel_shader_glsl(DEBUG_PS);
  const unsigned long decl[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR), VSD_END};
  debug_vdecl = d3d::create_vdecl(decl);
  // Created from shader ids, so the program does not own its shaders; close_fb_shaders has to
  // delete them separately.
  debug_program = d3d::create_program(debug_vs, debug_ps, debug_vdecl);
}

void close_fb_shaders()
{
  close_stretch_programs();
  d3d::delete_program(debug_program);
  d3d::delete_pixel_shader(debug_ps);
  d3d::delete_vertex_shader(debug_vs);
  d3d::delete_vdecl(debug_vdecl);
  debug_vs = debug_ps = debug_vdecl = debug_program = -1;
  ProgramLock lock;
  // Releases what callers still hold. The ids are not put on the free list because both tables are
  // emptied right after.
  for (int i = 0; i < program.size(); i++) release_program(i, false);
  program.reset();
  freePrograms.reset();
  current_program = -1;
}

int get_debug_program()
{
  return debug_program;
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

// Finds a live record with the same triple and takes one more reference, or claims a record and
// links it. Each successful call needs its own d3d::delete_program. On failure the shaders stay
// with the caller.
int d3d::create_program(int vs, int ps, int vd, unsigned *, unsigned)
{
  // The error macro answers false, which as an int would be 0, a possible program id. The comma
  // expression makes the result -1.
  if (vs == -1 || vd == -1) return DRV3D_ERROR("vpr=%d fsh=%d vdecl=%d", vs, ps, vd), -1;
  // Requests with pixel shader -1 and 0 therefore share one record.
  if (ps == -1) ps = 0;
  DRV3D_CHECK_CONTEXT();
  const bool main_thread = current_thread_id() == mainThreadID;
  int64_t start = 0;
  if (main_thread)
  {
    start = ref_time_ticks();
    if (zarvo_frame_no != timed_frame)
    {
      timed_frame = zarvo_frame_no;
      frame_usec = 0;
    }
    create_calls++;
  }

  int id;
  {
    ProgramLock lock;
    for (int i = 0; i < program.size(); i++)
    {
      Program &p = program[i];
      if (p.refCnt != 0 && p.vs == vs && p.ps == ps && p.vdecl == vd)
      {
        interlocked_increment(p.refCnt);
        interlocked_increment(programs_found);
        finish_timing(main_thread, start);
        return i;
      }
    }
    id = claim_program();
    Program &p = program[id];
    p.refCnt = 1;
    p.ownsVs = p.ownsPs = false;
    p.zeroConstState();
    p.vs = vs;
    p.ps = ps;
    p.vdecl = p.currentVdecl = vd;
    p.used = false;
    p.glProgram = 0;
    p.currentInstance = -1;
  }

  unsigned gl_program = glCreateProgram();
  DRV3D_CHECK_GL_ERROR("precreate_program");
  link_instance(gl_program, program[id], vd);
  DRV3D_CHECK_GL_ERROR("create_program");
  // Starts at 0, so a status query that writes nothing counts as a failed link.
  GLint linked = 0;
  glGetProgramiv(gl_program, GL_LINK_STATUS, &linked);
  if (!linked)
  {
    char info[INFO_LOG_SIZE];
    info[0] = 0;
    glGetProgramInfoLog(gl_program, INFO_LOG_SIZE, nullptr, info);
    info[INFO_LOG_SIZE - 1] = 0;
    DRV3D_ERROR("program link error:\n%s", (const char *)info);
    logerr("program link error:\n%s", (const char *)info);
    log_shader_source("-- VS --\n%s\n", get_vs_shader(vs));
    log_shader_source("-- PS --\n%s\n", get_ps_shader(ps));
    // Nothing may find this record as a working program; the next request
    // for the triple links afresh.
    glDeleteProgram(gl_program);
    ProgramLock lock;
    // Emptied by hand: the record has no instance and owns no shader yet, so release_program would
    // have nothing to delete.
    Program &p = program[id];
    p.vs = p.ps = -1;
    p.vdecl = p.currentVdecl = -1;
    p.refCnt = 0;
    if (id == current_program) current_program = -1;
    freePrograms.push_back(id, FREE_LIST_STEP);
    finish_timing(main_thread, start);
    return -1;
  }

  Program &p = program[id];
  p.glProgram = gl_program;
  // The list starts with the linked declaration, which keeps it from ever being empty;
  // choose_instance compares against this first entry.
  LinkedProgram &lp = p.linkedPrograms.emplace_back();
  lp.compatibleVdecls.push_back(vd);
  lp.glProgram = gl_program;
  p.currentInstance = p.linkedPrograms.size() - 1;
  bind_uniforms(id);
  int built = interlocked_increment(programs_built);
  if (built % 20 == 0)
    debug("GLSL: built %4d programs so far (%d in use, %d reused)", built, program.size() - freePrograms.size(), programs_found);
  DRV3D_CHECK_GL_ERROR("create_program");
  finish_timing(main_thread, start);
  return id;
}

// Compiles both shaders and undoes the earlier steps when a later one fails, so a result of -1
// leaves no shader behind.
int d3d::create_program(const uint32_t *vs_code, const uint32_t *ps_code, int vd, unsigned *strides, unsigned streams)
{
  if (vd == -1) return -1;
  DRV3D_CHECK_CONTEXT();
  int ps = d3d::create_pixel_shader(ps_code);
  if (ps < 0) return -1;
  int vs = d3d::create_vertex_shader(vs_code);
  if (vs < 0)
  {
    d3d::delete_pixel_shader(ps);
    return -1;
  }
  int id = d3d::create_program(vs, ps, vd, strides, streams);
  if (id < 0)
  {
    d3d::delete_vertex_shader(vs);
    d3d::delete_pixel_shader(ps);
    return -1;
  }
  // Ownership passes to the record only now that the program exists. From here the last
  // d3d::delete_program also deletes both shaders; before this point the error path above had to
  // do it.
  program[id].ownsVs = program[id].ownsPs = true;
  return id;
}

int d3d::create_program_cs(const uint32_t *)
{
  return -1;
}

// Only records the choice and sets the program's own declaration; glUseProgram is not called for a
// valid id here. An id outside the table, such as -1, deselects the program and counts as success.
bool d3d::set_program(int id)
{
  DRV3D_CHECK_CONTEXT();
  if (id >= 0 && id < program.size())
  {
    d3d::setvdecl(program[id].vdecl);
    current_program = id;
    return DRV3D_CHECK_GL_ERROR("set_program %d (%d)", id, program[id].glProgram);
  }
  if (Program::binded_program[current_context()]) bind_program(0);
  current_program = -1;
  return true;
}

void d3d::delete_program(int id)
{
  if (id < 0 || id >= program.size()) return;
  Program &p = program[id];
  if (p.refCnt <= 0)
  {
    // Dropping more references than were taken: the record is free already.
    ZAR_ASSERT_FAIL("program[sh].refCnt==0");
    return;
  }
  // The decrement is atomic, so only the caller that takes the count to 0 goes on to release. With
  // two references the first call leaves 1 and returns, and the second releases the record.
  if (interlocked_decrement(p.refCnt) > 0) return;
  DRV3D_CHECK_CONTEXT();
  ProgramLock lock;
  release_program(id, true);
}

// Answers with the declaration the program was created for, which may differ from the one last
// drawn with.
int d3d::get_program_vdecl(int id)
{
  return id >= 0 && id < program.size() ? program[id].vdecl : -1;
}

int d3d::get_debug_program()
{
  return drv3d_gl3::get_debug_program();
}
