// Vertex declarations: decoding VSD opcodes, the shared table, compatibility,
// attribute-name binding and the fixed-function layouts.
#include "glVdecl.h"

#include "glDrvCmd.h"
#include "glProgram.h"
#include "glVb.h"

#include <3d/drv3d.h>
#include <3d/drv3dVdecl.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/interlocked.h>

#include <stdio.h>
#include <string.h>

namespace drv3d_gl3
{
// Bounds both decoding and name binding: a location at or above it is dropped by make_vdecl and
// gets no name in map_program_attr. It must stay at or below MAX_CHANNELS, the length of the
// arrays indexed by location.
int VDecl::max_attribs = MAX_CHANNELS;
// A declaration's id is its index here. appendOne can move the elements, so code that works
// outside the lock takes a copy rather than a reference.
TabWithLock<VDecl> vdecl(midmem);

namespace
{
enum
{
  VDECL_TABLE_STEP = 1024,
  MAX_OFFSET = 255,
};

// Several registers share a location, since 32 registers fold into 16 locations: BW and BI both
// give 1, and PSZ, TC15 and TC8 all give 5. A declaration that uses two registers of one location
// keeps the first.
const uint8_t REG_TO_ATTR[VSD_REG_COUNT] = {0, 1, 1, 2, 5,  3,  4, 8, 9, 10, 11, 12, 13, 14, 15, 6,
                                            7, 5, 5, 4, 14, 15, 1, 6, 7, 0,  0,  0,  0,  0,  0,  0};
const char *const REG_NAMES[VSD_NAMED_REGS] = {"POS", "BW",  "BI",   "NORM", "PSZ",  "COL0", "COL1", "TC0",   "TC1",
                                               "TC2", "TC3", "TC4",  "TC5",  "TC6",  "TC7",  "POS2", "NORM2", "TC15",
                                               "TC8", "TC9", "TC10", "TC11", "TC12", "TC13", "TC14"};
// Indexed by the three type bits of a Channel. Entries 0 to 3 follow the order of the GL enum from
// GL_BYTE, which pack_type relies on; entry 6 is the BGRA colour, whose elements are unsigned
// bytes.
const unsigned GL_TYPES[7] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_FLOAT, GL_HALF_FLOAT, GL_UNSIGNED_BYTE};

struct VsdType
{
  uint8_t components;
  unsigned glType; // GL_BGRA for the colour; 0: not a type
  bool normalised;
};
// Indexed by the five type bits of a register opcode. Entries left empty, or not listed at all,
// have glType 0 and are refused by make_vdecl.
const VsdType VSD_TYPES[32] = {
    {1, GL_FLOAT, false},
    {2, GL_FLOAT, false},
    {3, GL_FLOAT, false},
    {4, GL_FLOAT, false},
    {4, GL_BGRA, true},
    {4, GL_UNSIGNED_BYTE, false},
    {2, GL_SHORT, false},
    {4, GL_SHORT, false},
    {},
    {2, GL_SHORT, true},
    {4, GL_SHORT, true},
    {2, GL_UNSIGNED_SHORT, true},
    {4, GL_UNSIGNED_SHORT, true},
    {},
    {},
    {2, GL_HALF_FLOAT, false},
    {4, GL_HALF_FLOAT, false},
};

enum : unsigned
{
  // Keeps the top three bits. The skip bit lies below them, so a skip opcode has the same kind as
  // a register opcode and must be told apart afterwards.
  OP_KIND_MASK = ~0x1FFFFFFFu,
  OP_STREAM = 0x20000000u,
  OP_REG = 0x40000000u,
  OP_SKIP_BIT = 0x10000000u,
};

// Stores the offset in units of 4 in six bits: 12 is kept as 3. The size of each type in VSD_TYPES
// is a multiple of 4, so the division loses nothing.
void set_ofs(VDecl::Channel &c, unsigned ofs)
{
  if (ofs > MAX_OFFSET) ZAR_ASSERTF_FAIL("sz <= 255", "sz = %d", (int)ofs);
  c.bits = uint16_t((c.bits & ~0x3F00u) | (((ofs / 4) & 0x3F) << 8));
}

// Adds location `loc` of `stream` with its format; the caller has checked
// stream, location and type.
void add_attr(VDecl &vd, unsigned loc, unsigned stream, const VsdType &t, unsigned ofs)
{
  if (stream >= vd.numStreams)
  {
    // VDecl::clear leaves stream records as they were, so each is zeroed when it comes into use.
    // Streams that are jumped over are zeroed too: a first attribute in stream 2 gives numStreams
    // 3 with two empty records, and sameLayout compares all three byte by byte.
    for (unsigned s = vd.numStreams; s <= stream; s++) memset(&vd.stream_attr[s], 0, sizeof(vd.stream_attr[s]));
    vd.numStreams = uint16_t(stream + 1);
  }
  VDecl::StreamAttrs &sa = vd.stream_attr[stream];
  vd.usedMask |= 1u << loc;
  sa.mask |= 1u << loc;
  vd.numAttrs++;
  vd.attrLoc[loc] = uint8_t(loc);
  sa.channels[sa.numChannels++] = uint8_t(loc);
  vd.attr[loc].set(stream, t.components, t.normalised, t.glType, ofs);
}
} // namespace

// --- Channel ---------------------------------------------------------------------

unsigned VDecl::Channel::pack_type(unsigned tp)
{
  // These three are tested before the masking below because their low bits would mislead: GL_FLOAT
  // is 0x1406, which would give 6, the index of the BGRA colour. The four integer types from
  // 0x1400 on give 0 to 3.
  if (tp == GL_HALF_FLOAT) return 5;
  if (tp == GL_BGRA) return 6;
  if (tp == GL_FLOAT) return 4;
  if (tp < GL_BYTE || tp >= GL_BYTE + 4) ZAR_ASSERT_FAIL("tp < GL_BYTE + 4");
  return tp & 7;
}

unsigned VDecl::Channel::unpack_type(unsigned index)
{
  // Three bits can also hold 7, which has no entry; it reads as GL_FLOAT.
  return GL_TYPES[index < 7 ? index : 4];
}

unsigned VDecl::Channel::glType() const
{
  return unpack_type(typeIndex());
}

int VDecl::Channel::glSize() const
{
  return typeIndex() == 6 ? GL_BGRA : (int)components();
}

// make_vdecl and set_fvf_vdecl advance their running offset by this. Two half floats take 2 * 2 =
// 4 bytes, four shorts 8.
int VDecl::Channel::size() const
{
  if (typeIndex() == 6) return 4;
  unsigned t = glType();
  int elem = t == GL_FLOAT ? 4 : (t == GL_BYTE || t == GL_UNSIGNED_BYTE) ? 1 : 2;
  return elem * (int)components();
}

void VDecl::Channel::set(unsigned stream, unsigned components, bool normalised, unsigned gl_type, unsigned ofs)
{
  if (gl_type == 0) ZAR_ASSERT_FAIL("type != 0");
  // Three floats at offset 12 of stream 0 pack as 2 << 2 for the components and 4 << 5 for the
  // type, 0x88 together; set_ofs then adds 3 << 8, giving 0x388.
  bits = uint16_t((stream & 3) | (((components - 1) & 3) << 2) | (normalised ? 0x10 : 0) | ((pack_type(gl_type) & 7) << 5));
  set_ofs(*this, ofs);
}

// --- VDecl ------------------------------------------------------------------------

void VDecl::clear()
{
  // With numStreams at 0 the old stream records are out of reach, and add_attr zeroes them before
  // reuse. The version has to survive, because create_vdecl counts on from it when it reuses the
  // slot.
  memset(attrLoc, NO_ATTR_LOC, sizeof(attrLoc));
  memset(attr, 0, sizeof(attr));
  usedMask = 0;
  numStreams = 0;
  numAttrs = 0;
}

// The test has a direction: a declaration with a position alone can be compatible with one that
// has position and normal, but not the other way round. The masks reject most mismatches before
// the channels are compared.
bool VDecl::compatible(const VDecl &b) const
{
  if (b.numStreams < numStreams || (usedMask & ~b.usedMask)) return false;
  for (unsigned s = 0; s < numStreams; s++)
  {
    const StreamAttrs &sa = stream_attr[s], &sb = b.stream_attr[s];
    if (sa.mask & ~sb.mask) return false;
    for (unsigned i = 0; i < sa.numChannels && i < MAX_CHANNELS; i++)
    {
      unsigned c = sa.channels[i];
      if (attrLoc[c] != b.attrLoc[c]) return false;
      unsigned loc = attrLoc[c];
      if (loc >= MAX_CHANNELS || attr[loc].bits != b.attr[loc].bits) return false;
    }
  }
  return true;
}

bool VDecl::sameLayout(const VDecl &b) const
{
  // The byte comparison works because unused entries are filled with fixed values when a
  // declaration is built. refCount and version are left out, as they belong to the slot and not to
  // the layout.
  return usedMask == b.usedMask && numStreams == b.numStreams && numAttrs == b.numAttrs &&
         memcmp(attrLoc, b.attrLoc, sizeof(attrLoc)) == 0 && memcmp(attr, b.attr, sizeof(attr)) == 0 &&
         memcmp(stream_attr, b.stream_attr, sizeof(StreamAttrs) * numStreams) == 0;
}

int reg_to_attr(unsigned reg)
{
  return reg < VSD_REG_COUNT ? REG_TO_ATTR[reg] : 0;
}

const char *reg_name(unsigned reg)
{
  return reg < VSD_NAMED_REGS ? REG_NAMES[reg] : "";
}

// --- Decoding -----------------------------------------------------------------------

void make_vdecl(const unsigned long *vsd, VDecl &vd)
{
  memset(&vd, 0, sizeof(vd));
  vd.clear();
  unsigned stream = 0, ofs = 0;
  int first = -1;
  bool has_loc0 = false;
  for (; (unsigned)*vsd != VSD_END; vsd++)
  {
    const unsigned op = (unsigned)*vsd;
    const unsigned kind = op & OP_KIND_MASK;
    if (kind == OP_STREAM)
    {
      // Each stream opcode restarts the offset at 0, even when it names a stream that was used
      // before.
      stream = op & 0xF;
      ofs = 0;
      continue;
    }
    if (kind != OP_REG)
    {
      ZAR_ASSERTF_FAIL("0", "Invalid vsd opcode 0x%08X", op);
      continue;
    }
    if (op & OP_SKIP_BIT)
    {
      // Bits 16 to 19 count the 4-byte units to pass over: 0x50020000 skips 2 * 4 = 8 bytes.
      ofs += ((op >> 16) & 0xF) * 4;
      continue;
    }
    const unsigned reg = op & 0x1F;
    const int loc = reg_to_attr(reg);
    if (loc >= VDecl::max_attribs)
    {
      logerr("src chan %u can't be remapped to %d (VDecl::max_attribs=%d)", reg, -1, VDecl::max_attribs);
      continue;
    }
    // Noted before the checks that follow, so the register may still be rejected. The remapping at
    // the end therefore tests usedMask before it touches this location.
    if (first < 0) first = loc;
    if (loc == 0) has_loc0 = true;
    if (vd.usedMask & (1u << loc))
    {
      logerr("src chan %u mapped to already mapped attribute %d (VDecl::max_attribs=%d)", reg, loc, VDecl::max_attribs);
      continue;
    }
    const VsdType &t = VSD_TYPES[(op >> 16) & 0x1F];
    if (!t.glType)
    {
      ZAR_ASSERTF_FAIL("0", "Invalid vsd data type %d", (int)((op >> 16) & 0x1F));
      continue;
    }
    if (stream >= MAX_STREAM_STRIDES)
    {
      // Only four stream records exist.
      ZAR_ASSERT_FAIL("stream < MAX_STREAM_STRIDES");
      continue;
    }
    add_attr(vd, (unsigned)loc, stream, t, ofs);
    ofs += vd.attr[loc].size();
  }

  // When no register asks for location 0, the first declared attribute is moved there. If normal
  // comes first, attrLoc[2] becomes 0 and a usedMask of 0x0C becomes 0x09. The format stays in
  // attr[first] and the channel list keeps the declared location, so the GL location has to be
  // looked up through attrLoc.
  if (first > 0 && !has_loc0 && (vd.usedMask & (1u << first)))
  {
    vd.attrLoc[first] = 0;
    vd.usedMask = (vd.usedMask & ~(1u << first)) | 1u;
    vd.stream_attr[0].mask = (vd.stream_attr[0].mask & ~(1u << first)) | 1u;
    if (!(vd.numStreams > 0 && vd.stream_attr[0].numChannels > 0 && vd.stream_attr[0].channels[0] == first))
      ZAR_ASSERT_FAIL("vdecl.stream_attr[0].channels[0] == firstReg");
    logwarn("vdecl has NO 0 attribute!!");
  }
}

void set_fvf_vdecl(int fvf, VDecl &vd)
{
  // The memset would wipe the version, which d3d::set_fvf_vdecl has put in the record beforehand.
  const int version = vd.version;
  memset(&vd, 0, sizeof(vd));
  vd.clear();
  vd.version = version;
  unsigned ofs = 0;
  // Everything goes into stream 0, packed in the order of the calls below: position as three
  // floats, normal and diffuse land at offsets 0, 12 and 24. Reordering the calls would change the
  // vertex format callers must supply.
  auto add = [&](int loc, const VsdType &t)
  {
    if (loc >= VDecl::max_attribs || loc >= MAX_CHANNELS)
    {
      ZAR_ASSERT_FAIL("u < MAX_CHANNELS");
      return;
    }
    add_attr(vd, (unsigned)loc, 0, t, ofs);
    ofs += vd.attr[loc].size();
  };
  if ((fvf & 0xF) == FVF_XYZ) add(0, VSD_TYPES[VSDT_FLOAT3]);
  if ((fvf & 0xF) == FVF_XYZRHW) add(0, VSD_TYPES[VSDT_FLOAT4]);
  if (fvf & FVF_NORMAL) add(2, VSD_TYPES[VSDT_FLOAT3]);
  if (fvf & FVF_DIFFUSE) add(3, VSD_TYPES[VSDT_E3DCOLOR]);
  if (fvf & FVF_SPECULAR) add(4, VSD_TYPES[VSDT_E3DCOLOR]);
  if (fvf & FVF_PSIZE) add(5, VSD_TYPES[VSDT_FLOAT1]);
  // Bits 8 to 11 of fvf count the texture coordinates, and from bit 16 each has a two-bit size
  // code: 0, 1, 2 and 3 stand for 2, 3, 4 and 1 floats.
  static const uint8_t TC_FLOATS[4] = {VSDT_FLOAT2, VSDT_FLOAT3, VSDT_FLOAT4, VSDT_FLOAT1};
  for (int k = 0; k < ((fvf >> 8) & 0xF); k++) add(reg_to_attr(VSDR_TEXC0 + k), VSD_TYPES[TC_FLOATS[(fvf >> (16 + 2 * k)) & 3]]);
}

// --- The table ----------------------------------------------------------------------

void init_vdecls()
{
  TabWithLock<VDecl>::Guard g(vdecl);
  // Capacity set earlier by reserve_vdecls is kept; the resize then leaves slot 0 alone in the
  // table.
  if (vdecl.capacity() == 0) vdecl.reserve(1);
  vdecl.resize(1);
  vdecl[0].clear();
}

void close_vdecls()
{
  TabWithLock<VDecl>::Guard g(vdecl);
  vdecl.reset();
}

void reserve_vdecls(int n)
{
  // Never shrinks the table. With disableResEntryRealloc set, this capacity limits how many
  // declarations create_vdecl can append before its assertion fails.
  if (vdecl.capacity() < n && n > vdecl.size()) vdecl.reserve(n);
}

bool get_vdecl(int vd, VDecl &out)
{
  TabWithLock<VDecl>::Guard g(vdecl);
  if (vd < 0 || vd >= vdecl.size()) return false;
  out = vdecl[vd];
  return true;
}

bool vdecl_is_compatible_to(int a, int b)
{
  TabWithLock<VDecl>::Guard g(vdecl);
  if (a < 0 || b < 0 || a >= vdecl.size() || b >= vdecl.size()) return false;
  return vdecl[a].compatible(vdecl[b]);
}

// Must run before the program is linked, since GL applies attribute bindings at link time. An id
// outside the table gives each name its default location.
void map_program_attr(unsigned program, int vd)
{
  const uint8_t *loc_of = nullptr;
  uint8_t locs[MAX_CHANNELS];
  {
    TabWithLock<VDecl>::Guard g(vdecl);
    if (vd >= 0 && vd < vdecl.size())
    {
      // Copied so that the GL calls below run without the table lock.
      memcpy(locs, vdecl[vd].attrLoc, sizeof(locs));
      loc_of = locs;
    }
  }
  char name[24];
  for (unsigned reg = 0; reg < VSD_NAMED_REGS; reg++)
  {
    int loc = reg_to_attr(reg);
    if (loc >= VDecl::max_attribs) continue;
    int bound = loc_of ? loc_of[loc] : loc;
    // Declared locations that are absent hold NO_ATTR_LOC, 0xFF, and are passed over here. Names
    // that share a location, such as attr_BW and attr_BI, are both bound to it.
    if (bound >= MAX_CHANNELS) continue;
    snprintf(name, sizeof(name), "attr_%s", reg_name(reg));
    glBindAttribLocation(program, (GLuint)bound, name);
  }
  for (int n = 0; n < VDecl::max_attribs; n++)
  {
    int bound = loc_of ? loc_of[n] : n;
    if (bound >= MAX_CHANNELS) continue;
    snprintf(name, sizeof(name), "attr_A%d", n);
    glBindAttribLocation(program, (GLuint)bound, name);
  }
  DRV3D_CHECK_GL_ERROR("map_program_attr");
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

int d3d::create_vdecl(const unsigned long *vsd)
{
  DRV3D_CHECK_CONTEXT();
  VDecl vd;
  make_vdecl(vsd, vd);
  TabWithLock<VDecl>::Guard g(vdecl);
  if (vdecl.size() == 0) vdecl.resize(1); // slot 0 belongs to the fixed-function layout
  int id = -1, version = 1;
  for (int i = 1; i < vdecl.size(); i++)
  {
    if (vdecl[i].refCount == 0)
    {
      id = i;
      // Records that still hold the reused id with the old version will no longer match. The
      // addition is unsigned so that wrapping is well defined.
      version = int(unsigned(vdecl[i].version) + 1);
      break;
    }
    if (vdecl[i].sameLayout(vd))
    {
      interlocked_increment(vdecl[i].refCount);
      return i;
    }
  }
  if (id < 0)
  {
    id = vdecl.appendOne(VDECL_TABLE_STEP, disableResEntryRealloc != 0,
                         "!disableResEntryRealloc || vdecl.count() < vdecl.totalcount()");
    if (id < 0) return DRV3D_ERROR("Not enough memory"), -1;
  }
  // Set on the local record because the assignment below overwrites the slot whole, its old
  // version included.
  vd.version = version;
  vd.refCount = 1;
  vdecl[id] = vd;
  return id;
}

void d3d::delete_vdecl(int vd)
{
  if (vd == -1) return;
  {
    TabWithLock<VDecl>::Guard g(vdecl);
    // Slot 0 is not counted; a free slot has nothing left to drop.
    if (vd <= 0 || vd >= vdecl.size() || vdecl[vd].refCount <= 0) return;
    if (interlocked_decrement(vdecl[vd].refCount) > 0) return;
  }
  DRV3D_CHECK_CONTEXT();
  {
    TabWithLock<VDecl>::Guard g(vdecl);
    VDecl &d = vdecl[vd];
    // Only the layout is emptied; the version stays, so a slot freed at version 3 comes back as 4.
    d.clear();
    d.refCount = 0;
  }
  // Done after the lock is released. Programs tied to this id must go, since the id can be given
  // to a different declaration.
  delete_programs_for_vd(vd);
  if (next_state.vdecl == vd) next_state.vdecl = -1;
}

bool d3d::set_fvf_vdecl(int fvf)
{
  {
    TabWithLock<VDecl>::Guard g(vdecl);
    if (vdecl.size() == 0) vdecl.resize(1);
    VDecl built;
    // Carried over first because the builder keeps the version it finds in the record.
    built.version = vdecl[0].version;
    set_fvf_vdecl(fvf, built);
    // Records keyed by declaration 0 must not take another layout for theirs.
    if (!built.sameLayout(vdecl[0])) built.version = int(unsigned(built.version) + 1);
    vdecl[0] = built;
  }
  return d3d::setvdecl(0);
}
