// Texture stages: what each pixel and vertex stage asks for, the per-context
// binds before a draw, the end-of-frame usage marks, the texture report and
// the read/write resource entries this driver does not support.
#include "glTex.h"

#include <glVb.h>
#include <texUtils.h>

#include <3d/drv3d.h>
#include <3d/tql.h>
#include <memory/memAlloc.h>
#include <startup/globals.h>

#include <initializer_list>
#include <stdlib.h>
#include <string.h>

namespace drv3d_gl3
{
// What each GL context has bound on its units. It must match the real GL state, since texvalid()
// skips or chooses calls by it.
TexUnitState texUnits[MAX_CONTEXTS];
// The wanted texture of each unit, shared by all contexts. set_unit() changes it without a GL
// call, and texvalid() brings the current context in line before a draw.
BaseTexture *stageTex[TexUnitState::MAX_UNITS];

void TexUnitState::reset()
{
  // The target must be a real one even on a unit never used, because texvalid() passes it to
  // glBindTexture() when it unbinds or changes target.
  for (uint32_t &t : target) t = GL_TEXTURE_2D;
  for (uint32_t &n : name) n = 0;
  bindedMask = dirtyMask = activeUnit = 0;
}

namespace
{
struct InitUnits
{
  // Runs during static initialization. Zeroed memory alone would leave 0 as the target, which is
  // not a valid GL target. texUnits is defined earlier in the same source, so it is constructed
  // before this.
  InitUnits()
  {
    for (TexUnitState &u : texUnits) u.reset();
  }
} init_units;

int stage_limit()
{
  // The device limit is capped by the array size, so an index below the result fits the unit
  // tables.
  return drv_desc.maxPixelStages < TexUnitState::MAX_UNITS ? drv_desc.maxPixelStages : TexUnitState::MAX_UNITS;
}

bool set_unit(int unit, BaseTexture *tex)
{
  // Setting the same texture again marks nothing dirty, so repeated calls cost no binds at the
  // next draw.
  if (stageTex[unit] == tex) return true;
  if (tex)
    if (BaseTex *bt = get_base_tex(tex)) bt->quality.updateFrameUsed(zarvo_frame_no);
  stageTex[unit] = tex;
  int ctxs = max_contexts < MAX_CONTEXTS ? max_contexts : MAX_CONTEXTS;
  // Each context keeps its own bindings, so the unit is marked for all of them, and each one
  // catches up in its own texvalid(). The bit shift requires a unit below 32.
  for (int c = 0; c < ctxs; c++) texUnits[c].dirtyMask |= 1u << unit;
  return true;
}
} // namespace

// Applies the pending stage changes to the current context, visiting only units whose dirty bit is
// set. Must run on the thread of that context, after the last settex call and before the draw.
bool texvalid()
{
  TexUnitState &u = texUnits[current_context()];
  uint32_t pending = u.dirtyMask;
  if (!pending) return true;
  clear_errors();
  uint32_t bound = u.bindedMask;
  int limit = stage_limit();
  // Stops once no dirty bit is left: with units 1 and 3 dirty the loop ends after i = 3, however
  // many units there are.
  for (int i = 0; pending && i < limit; i++)
  {
    uint32_t bit = 1u << i;
    if (!(pending & bit)) continue;
    pending &= ~bit;
    if (BaseTexture *t = stageTex[i])
    {
      const TexDesc &d = get_base_tex(t)->desc;
      if (u.activeUnit != (uint32_t)i) glActiveTexture(GL_TEXTURE0 + i);
      // A unit has a separate binding for each target. Clearing the old one when, say, a 2D
      // texture gives way to a cube leaves a single texture on the unit, which is also all that
      // the record can describe.
      if (u.target[i] != d.target) glBindTexture(u.target[i], 0);
      u.target[i] = d.target, u.name[i] = d.glTex;
      glBindTexture(d.target, d.glTex);
      u.activeUnit = (uint32_t)i;
      bound |= bit;
    }
    else if (bound & bit)
    {
      // Reached for a stage that is now empty but still has a texture bound. If nothing was bound,
      // the dirty bit is dropped without any GL call.
      if (u.activeUnit != (uint32_t)i) glActiveTexture(GL_TEXTURE0 + i);
      u.name[i] = 0;
      glBindTexture(u.target[i], 0);
      u.activeUnit = (uint32_t)i;
      bound &= ~bit;
    }
  }
  u.bindedMask = bound;
  u.dirtyMask = 0;
  return DRV3D_CHECK_GL_ERROR("texvalid");
}

void texstate_markLastFrameUsed()
{
  // set_unit() marks a texture only when it is newly set. One that stays bound over many frames
  // would look unused without this pass at the end of each frame.
  for (BaseTexture *t : stageTex)
    if (t)
      if (BaseTex *bt = get_base_tex(t)) bt->quality.updateFrameUsed(zarvo_frame_no);
}

void clear_binded_textures() {}

void end_frame_textures()
{
  if (tql::streaming_enabled) texstate_markLastFrameUsed();
  TexQualityAndUsageControl::onFrameFinished();
}

// Describes a framebuffer attachment for messages. A 1024x512 texture of internal format GL_RGBA8
// gives "GL_TEXTURE 1024x512, 0x8058"; a kind that is neither texture nor renderbuffer gives "?
// 0x0, 0x0000".
String get_attachment_desc(GLenum kind, GLuint name)
{
  GLint w = 0, h = 0, f = 0;
  const char *text = "?";
  if (kind == GL_TEXTURE)
  {
    text = "GL_TEXTURE";
    // The size can only be queried through a binding, so this disturbs the 2D target of whichever
    // unit is active.
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
    // Put back what the unit's record says it holds, so that the record stays true.
    const TexUnitState &u = texUnits[current_context()];
    uint32_t a = u.activeUnit & 31;
    // If the unit is recorded with another target, such as a cube, its 2D binding is set to 0, and
    // the recorded texture was never displaced.
    glBindTexture(GL_TEXTURE_2D, u.target[a] == GL_TEXTURE_2D ? u.name[a] : 0);
  }
  else if (kind == GL_RENDERBUFFER)
  {
    text = "GL_RENDERBUFFER";
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &f);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  return String(0, "%s %dx%d, 0x%04x", text, (int)w, (int)h, (int)f);
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

bool d3d::settex(int stage, BaseTexture *tex)
{
  if (stage < 0 || stage >= stage_limit())
  {
    // Clearing a stage that does not exist is accepted quietly, so callers may loop over more
    // stages than the device has. Only a real texture there is an error.
    if (!tex) return true;
    return DRV3D_ERROR("invalid stage number %d", stage);
  }
  return set_unit(stage, tex);
}

bool d3d::settex_vs(int stage, BaseTexture *tex)
{
  if (stage < 0 || stage >= stage_limit() || stage >= drv_desc.maxVertexStages) return DRV3D_ERROR("invalid VS stage number");
  // The first ati_num_vs_samplers stages are mirrored. With a count of 4, stages 0, 1, 2, 3 go to
  // 3, 2, 1, 0, and stage 5 stays 5. bind_uniforms() points the vertex samplers at units by the
  // same order, and the two must agree or a shader samples the wrong texture.
  int m = stage < ati_num_vs_samplers ? ati_num_vs_samplers - 1 - stage : stage;
  int unit = start_vs_samplers + m;
  if (unit >= TexUnitState::MAX_UNITS) return DRV3D_ERROR("invalid VS stage number");
  return set_unit(unit, tex);
}

bool d3d::set_tex(unsigned shader_kind, unsigned stage, BaseTexture *tex, bool)
{
  // Pixel and vertex stages are forwarded; any other shader kind is refused and changes nothing.
  if (shader_kind == STAGE_PS) return settex((int)stage, tex);
  if (shader_kind == STAGE_VS) return settex_vs((int)stage, tex);
  return false;
}

bool d3d::set_tex_usage_hint(int, int, int, const char *, unsigned)
{
  // The hint has no effect here, and success is reported so that callers carry on.
  return true;
}

void d3d::discard_managed_textures() {}

bool d3d::set_rwtex(unsigned, unsigned, BaseTexture *, unsigned, unsigned)
{
  // Refused without touching any state, as are the clears and buffer binds that follow, so a
  // caller can tell from the result that nothing was bound or cleared.
  return false;
}
bool d3d::clear_rwtexi(BaseTexture *, const unsigned[4], unsigned, unsigned)
{
  return false;
}
bool d3d::clear_rwtexf(BaseTexture *, const float[4], unsigned, unsigned)
{
  return false;
}
bool d3d::clear_rwbufi(Sbuffer *, const unsigned[4])
{
  return false;
}
bool d3d::clear_rwbuff(Sbuffer *, const float[4])
{
  return false;
}
bool d3d::set_buffer(unsigned, unsigned, Sbuffer *)
{
  return false;
}
bool d3d::set_rwbuffer(unsigned, unsigned, Sbuffer *, bool)
{
  return false;
}

// --- The texture report ------------------------------------------------------------

namespace
{
// One texture's figures as read while the list was locked. Sorting and printing use these copies
// of size and LFU, so both work with the same numbers.
struct GL3BtSortRec
{
  BaseTexture *tex;
  int szKB;
  int lfu;
};

int cmp_recs(const void *pa, const void *pb)
{
  const GL3BtSortRec &a = *(const GL3BtSortRec *)pa, &b = *(const GL3BtSortRec *)pb;
  // Largest first, then by resource type, then by name, then highest LFU first. Besides the
  // ranking, this brings textures with equal keys together, which lets the report fold identical
  // lines into one.
  if (a.szKB != b.szKB) return a.szKB > b.szKB ? -1 : 1;
  int ka = a.tex->restype(), kb = b.tex->restype();
  if (ka != kb) return ka < kb ? -1 : 1;
  if (int c = strcmp(get_base_tex(a.tex)->statName, get_base_tex(b.tex)->statName)) return c;
  if (a.lfu != b.lfu) return a.lfu > b.lfu ? -1 : 1;
  return 0;
}

enum
{
  REPORT_SIZE = 131072
};
// Static storage that get_texture_statistics() returns to its caller: the text holds until the
// next call overwrites it.
char report_buf[REPORT_SIZE];

// Appends to the report buffer, keeping it terminated and at most 131071 characters.
struct ReportWriter
{
  int len = 0;
  void add(const char *s, int n)
  {
    // One byte is kept back for the terminator. At len 131071 there is no room left, so further
    // text is dropped and the buffer still ends in a zero.
    int room = REPORT_SIZE - 1 - len;
    if (n > room) n = room;
    if (n > 0) memcpy(report_buf + len, s, (size_t)n), len += n;
    report_buf[len] = 0;
  }
};
} // namespace

const char *d3d::get_texture_statistics(unsigned *num_textures, unsigned *total_mem)
{
  Tab<GL3BtSortRec> recs(tmpmem);
  uint64_t total = 0, kindTotal[4] = {}, sysmem = 0;
  if (tex_list_cs) tex_list_cs->lock();
  for (BaseTex *t = tex_list; t; t = t->next)
  {
    BaseTexture *bt = t->as_basetex();
    int kb = bt->getQualityLevelDataSzKB(-2);
    uint64_t sz = (uint64_t)(unsigned)kb * 1024;
    total += sz;
    int kind = bt->restype();
    // Types outside 0 to 3 have no column of their own and count only in the grand total.
    if (kind >= 0 && kind < 4) kindTotal[kind] += sz;
    sysmem += t->sysmemCopy.size;
    recs.push_back({bt, kb, bt->getLFU()}, 256);
  }
  if (tex_list_cs) tex_list_cs->unlock();
  if (num_textures) *num_textures = (unsigned)recs.size();
  if (total_mem) *total_mem = (unsigned)total;
  if (recs.size()) qsort(recs.data(), (size_t)recs.size(), sizeof(GL3BtSortRec), cmp_recs);

  uint64_t vbib = get_ib_vb_mem_used();
  // Shifting by 20 rounds down to whole megabytes, so 1.9 MB prints as 1; the byte counts in
  // brackets carry the rest.
  auto mb = [](uint64_t b) { return (int)(b >> 20); };
  String head(0,
              "TOTAL: %dM\n%d textures: %dM (%d), 2d: %dM (%d), cube: %dM (%d), vol: %dM (%d), arr %dM (%d)\nsysmem for diffTex: "
              "%dM\nvb/ib %dM\n\n",
              mb(vbib) + mb(total), recs.size(), mb(total), (int)total, mb(kindTotal[0]), (int)kindTotal[0], mb(kindTotal[1]),
              (int)kindTotal[1], mb(kindTotal[2]), (int)kindTotal[2], mb(kindTotal[3]), (int)kindTotal[3], mb(sysmem), mb(vbib));
  ReportWriter out;
  out.add(head.str(), (int)strlen(head.str()));

  static const char *const KINDS[4] = {" 2d ", "cube", " vol", " arr"};
  String prev, line;
  int run = 0;
  // Writes the finished run of equal lines: once as it is, or with a count in front, such as "3x"
  // for three. With a run of 0, as for an empty list, it writes nothing and the report is the
  // header alone.
  auto flush = [&]()
  {
    if (run == 1)
      out.add(prev.str(), (int)strlen(prev.str()));
    else if (run > 1)
    {
      String rep(0, "%dx%s", run, prev.str());
      out.add(rep.str(), (int)strlen(rep.str()));
    }
  };
  for (int i = 0; i < recs.size(); i++)
  {
    const GL3BtSortRec &r = recs[i];
    const BaseTex *t = get_base_tex(r.tex);
    int kind = r.tex->restype();
    line = String(0, "%5dK q%d %s %4dx%-4dx%3d, %2d, %s - '%s' LFU=%d\n", r.szKB, r.tex->getCurQualityLevel(),
                  kind >= 0 && kind < 4 ? KINDS[kind] : "unknown", (int)t->desc.wd, (int)t->desc.ht,
                  kind == RES3D_CUBETEX ? 6 : (int)t->desc.depth, (int)t->desc.levels, debug_d3dformat(t->desc.fmt), t->statName,
                  r.lfu);
    // Folding compares the printed text, so textures merge only if everything shown matches,
    // including quality level and LFU.
    if (run && strcmp(line.str(), prev.str()) == 0)
      run++;
    else
    {
      flush();
      prev = line;
      run = 1;
    }
  }
  // The loop writes a run only when a different line follows, so the last one has to be written
  // here.
  flush();
  return report_buf;
}
