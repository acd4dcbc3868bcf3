// The fake driver's device side: errors, driver commands, shaders and
// programs, constants, vertex declarations and in-memory buffers, each call
// recorded like the texture calls.
#include "fakeRecord.h"

#include <testSupport/fakeDrv3d.h>

#include <3d/d3dResource.h>
#include <3d/drv3d.h>
#include <3d/drv3dVdecl.h>
#include <kernel/log.h>

#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

using namespace fake_d3d_internal;

// Serves shader, program, constant, declaration and buffer calls without a GPU. Creators record
// the call first, then check their arguments, and on success add the new id or buffer name to the
// recorded line. record returns true when a failure was armed for the call, which is why so many
// functions return its negation. Buffers keep their contents in memory and are listed while they
// live, so buffer_bytes can show a test what was written.
bool zarvo_d3d_force_driver_reset = false;

namespace
{
// Shaders, programs and vertex declarations draw from this one counter, so a vertex shader, a
// pixel shader and a program made in turn get 0, 1 and 2.
int next_id = 0;
int take_id()
{
  return next_id++;
}

std::string words_text(const unsigned long *vsd)
{
  std::string t;
  char buf[16];
  for (int i = 0; vsd; i++)
  {
    // unsigned long can be 64 bits wide. The mask keeps the low 32, so a word is eight digits and
    // fits the buffer.
    snprintf(buf, sizeof(buf), "%s%08lx", i ? " " : "", vsd[i] & 0xFFFFFFFFul);
    t += buf;
    // The end marker is printed before the loop stops. Without one, the text ends after 258 words.
    if ((uint32_t)vsd[i] == VSD_END || i > 256) break;
  }
  return t;
}

std::string floats_text(const void *data, int regs)
{
  std::string t;
  char buf[24];
  const float *f = (const float *)data;
  // A register is four floats, so 2 registers print 8 numbers. Null data gives an empty text.
  for (int i = 0; f && i < regs * 4; i++)
  {
    snprintf(buf, sizeof(buf), "%s%g", i ? " " : "", f[i]);
    t += buf;
  }
  return t;
}

// The buffers made and not yet destroyed, for buffer_bytes.
std::vector<std::pair<std::string, const std::vector<uint8_t> *>> live_buffers;

// A vertex or index buffer over a zero-filled byte vector. The constructor lists the address of
// that vector in live_buffers and destroy takes it out again, so the object must not be copied or
// moved. destroy also deletes it, so it has to come from new and must not be used afterwards.
template<typename Base> class FakeBuffer final : public Base
{
public:
  FakeBuffer(int size, int flags, int type, const char *name) : bytes(size_t(size), 0), flags(flags), type(type), name(name)
  {
    live_buffers.emplace_back(this->name, &bytes);
  }
  void destroy() override
  {
    record("destroy", "%s.destroy()", name.c_str());
    for (size_t i = 0; i < live_buffers.size(); i++)
      if (live_buffers[i].second == &bytes)
      {
        live_buffers.erase(live_buffers.begin() + (long)i);
        break;
      }
    delete this;
  }
  int restype() const override { return type; }
  int ressize() const override { return (int)bytes.size(); }
  bool lock(unsigned ofs, unsigned size, void **ptr, int lock_flags) override
  {
    // The pointer is cleared first, so that every refused lock leaves it null.
    if (ptr) *ptr = nullptr;
    if (record("lock", "%s.lock(%u, %u, 0x%x)", name.c_str(), ofs, size, (unsigned)lock_flags)) return false;
    // Size 0 means the rest of the buffer: with 64 bytes and an offset of 16 it becomes 48.
    if (!size) size = (unsigned)bytes.size() - ofs;
    // The offset is tested first so that the subtraction after it cannot wrap. With 64 bytes and
    // an offset of 16, a size of 48 passes and 49 is refused.
    if (ofs > bytes.size() || size > bytes.size() - ofs) return false;
    if (ptr) *ptr = bytes.data() + ofs;
    lockOfs = ofs;
    lockSize = size;
    return true;
  }
  bool unlock() override
  {
    if (!fake_d3d::digest_buffers) return !record("unlock", "%s.unlock()", name.c_str());
    uint32_t h = 2166136261u;
    // The digest covers the range of the last successful lock, so equal contents of equal length
    // give the same line and a test can compare written data through the log.
    for (size_t i = lockOfs; i < lockOfs + lockSize && i < bytes.size(); i++) h = (h ^ bytes[i]) * 16777619u;
    return !record("unlock", "%s.unlock(%08x)", name.c_str(), h);
  }
  int getFlags() const override { return flags; }

  std::vector<uint8_t> bytes;
  size_t lockOfs = 0, lockSize = 0;
  int flags, type;
  std::string name;
};

std::string buf_name(const char *kind, const char *name)
{
  // A null or empty name is replaced by the kind and a running number, such as vb#1, so that
  // unnamed buffers can be told apart in the log.
  return name && *name ? name : std::string(kind) + "#" + std::to_string(++serial);
}
// Only a recorded line shows the name: otherwise the look-up is skipped.
const char *name_of(const Sbuffer *b)
{
  if (!records_lines()) return "";
  if (!b) return "null";
  // The name belongs to FakeBuffer and not to the base type, so both kinds are tried. A buffer of
  // another class shows as a question mark.
  if (auto *v = dynamic_cast<const FakeBuffer<Vbuffer> *>(b)) return v->name.c_str();
  if (auto *i = dynamic_cast<const FakeBuffer<Ibuffer> *>(b)) return i->name.c_str();
  return "?";
}
} // namespace

std::vector<uint8_t> fake_d3d::buffer_bytes(const std::string &name)
{
  // The search runs from the newest buffer back, so a name used twice gives the latest one. The
  // bytes are copied and stay usable after the buffer is destroyed; an unknown name gives an empty
  // vector.
  for (auto it = live_buffers.rbegin(); it != live_buffers.rend(); ++it)
    if (it->first == name) return *it->second;
  return {};
}

void fake_d3d_internal::reset_device()
{
  // Only the ids start again. Buffers that are still alive stay listed until they are destroyed.
  next_id = 0;
}

int d3d::get_driver_code()
{
  return 0x33334C47;
} // "GL33"

// Built once and handed out by mutable reference, so a test's change shows through
// get_driver_desc. reset does not undo it; the test has to put the old value back.
Driver3dDesc &fake_d3d::driver_desc()
{
  static Driver3dDesc desc = []
  {
    Driver3dDesc d = {};
    d.capsB = 0x400; // separate alpha blending
    d.maxVsConsts = 512;
    d.maxPixelStages = 16;
    d.maxVertexStages = 16;
    d.shaderLevels = 0x3FF;
    return d;
  }();
  return desc;
}

const Driver3dDesc &d3d::get_driver_desc()
{
  return fake_d3d::driver_desc();
}

// As the real driver: no scaling of the desktop.
float d3d::get_display_scale()
{
  return 1.0f;
}

bool d3d::device_lost(bool *can_reset)
{
  if (can_reset) *can_reset = false;
  // The device counts as lost only when a failure is armed: after fail_next("device_lost") one
  // call returns true and the next returns false.
  return record("device_lost", "device_lost()");
}

void d3derr_in_device_reset(const char *msg)
{
  record("d3derr_in_device_reset", "d3derr_in_device_reset(%s)", msg);
  logerr("%s:\n%s (device reset)", msg, d3d::get_last_error());
}

int d3d::create_vertex_shader(const uint32_t *code)
{
  // record stands first in the condition so that a call with null code is still logged. No id is
  // used up when the call fails.
  if (record("create_vertex_shader", "create_vertex_shader(%s)", code ? "code" : "null") || !code) return -1;
  const int id = take_id();
  append_result(std::to_string(id));
  return id;
}

int d3d::create_pixel_shader(const uint32_t *code)
{
  if (record("create_pixel_shader", "create_pixel_shader(%s)", code ? "code" : "null") || !code) return -1;
  const int id = take_id();
  append_result(std::to_string(id));
  return id;
}

void d3d::delete_vertex_shader(int vs)
{
  record("delete_vertex_shader", "delete_vertex_shader(%d)", vs);
}
void d3d::delete_pixel_shader(int ps)
{
  record("delete_pixel_shader", "delete_pixel_shader(%d)", ps);
}

int d3d::create_program(int vs, int ps, int vdecl, unsigned *, unsigned)
{
  // Only the vertex shader is checked; a negative pixel shader or declaration is accepted.
  if (record("create_program", "create_program(%d, %d, %d)", vs, ps, vdecl) || vs < 0) return -1;
  const int id = take_id();
  append_result(std::to_string(id));
  return id;
}

int d3d::create_program_cs(const uint32_t *code)
{
  // Compute programs need the compute switch as well as code, and reset turns that switch off.
  if (record("create_program_cs", "create_program_cs(%s)", code ? "code" : "null") || !fake_d3d::compute || !code) return -1;
  const int id = take_id();
  append_result(std::to_string(id));
  return id;
}

bool d3d::set_program(int prog)
{
  return !record("set_program", "set_program(%d)", prog);
}
void d3d::delete_program(int prog)
{
  record("delete_program", "delete_program(%d)", prog);
}

bool d3d::set_vs_const(int reg, const void *data, int num_regs)
{
  // Without recording the values are not formatted: benchmarks measure the caller.
  if (!fake_d3d::recording) return reg >= 0 && num_regs >= 0 && reg + num_regs <= 512 && !record("set_vs_const", "%s", "");
  if (record("set_vs_const", "set_vs_const(%d, %d: %s)", reg, num_regs, floats_text(data, num_regs).c_str())) return false;
  // The range ends at register 512: 510 with 2 registers passes, 511 with 2 is refused. The
  // refused call is already in the log by then.
  return reg >= 0 && num_regs >= 0 && reg + num_regs <= 512;
}

bool d3d::set_ps_const(int reg, const void *data, int num_regs)
{
  // The short text skips the formatting, yet record is still called for a valid range so that an
  // armed failure takes effect. Pixel constants end at register 72.
  if (!fake_d3d::recording) return reg >= 0 && num_regs >= 0 && reg + num_regs <= 72 && !record("set_ps_const", "%s", "");
  if (record("set_ps_const", "set_ps_const(%d, %d: %s)", reg, num_regs, floats_text(data, num_regs).c_str())) return false;
  return reg >= 0 && num_regs >= 0 && reg + num_regs <= 72;
}

bool d3d::set_cs_const(int reg, const float *, int num_regs)
{
  record("set_cs_const", "set_cs_const(%d, %d)", reg, num_regs);
  // Refused whether or not compute is switched on.
  return false;
}

int d3d::create_vdecl(const unsigned long *vsd)
{
  // Unlike the real driver, every call makes a new declaration, so that a
  // test sees whether its caller shares them.
  if (record("create_vdecl", "create_vdecl(%s)", words_text(vsd).c_str()) || !vsd) return -1;
  const int id = take_id();
  append_result(std::to_string(id));
  return id;
}

void d3d::delete_vdecl(int vdecl)
{
  record("delete_vdecl", "delete_vdecl(%d)", vdecl);
}
bool d3d::set_fvf_vdecl(int fvf)
{
  return !record("set_fvf_vdecl", "set_fvf_vdecl(%d)", fvf);
}
bool d3d::setvdecl(int vdecl)
{
  return !record("setvdecl", "setvdecl(%d)", vdecl);
}

Vbuffer *d3d::create_vb(int, int size, int flags, const char *name)
{
  // A size of zero or less is logged and then gives null, the same result as an armed failure.
  if (record("create_vb", "create_vb(%d, 0x%x, %s)", size, (unsigned)flags, name ? name : "null") || size <= 0) return nullptr;
  auto *b = new FakeBuffer<Vbuffer>(size, flags, RES3D_VB, buf_name("vb", name).c_str());
  append_result(b->name);
  return b;
}

Vbuffer *d3d::create_vb(int size, int flags, const char *name)
{
  // Both overloads end in the same function, so they leave the same kind of line in the log.
  return create_vb(0, size, flags, name);
}

Ibuffer *d3d::create_ib(int size, int flags)
{
  if (record("create_ib", "create_ib(%d, 0x%x)", size, (unsigned)flags) || size <= 0) return nullptr;
  // Index buffers get no name from the caller, so the log knows them by their number.
  auto *b = new FakeBuffer<Ibuffer>(size, flags, RES3D_IB, buf_name("ib", nullptr).c_str());
  append_result(b->name);
  return b;
}

bool d3d::setvsrc_ex(int stream, Vbuffer *vb, int ofs, int stride)
{
  return !record("setvsrc_ex", "setvsrc_ex(%d, %s, %d, %d)", stream, name_of(vb), ofs, stride);
}

bool d3d::setind(Ibuffer *ib, int base_vertex)
{
  return !record("setind", "setind(%s, %d)", name_of(ib), base_vertex);
}
bool d3d::setind(Ibuffer *ib)
{
  return setind(ib, 0);
}
