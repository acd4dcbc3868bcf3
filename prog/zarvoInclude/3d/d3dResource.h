// The driver's resource interfaces: D3dResource, the base of every resource
// (textures too), and Sbuffer with its vertex and index kinds. Buffers are
// made by d3d::create_vb and d3d::create_ib and deleted with destroy().
#pragma once

#include <string.h>

// restype() of each kind.
enum
{
  RES3D_TEX = 0,
  RES3D_CUBETEX = 1,
  RES3D_VOLTEX = 2,
  RES3D_ARRTEX = 3,
  RES3D_VB = 4,
  RES3D_IB = 5,
};

// Buffer creation flags: dynamic storage (rewritten every frame), and 32-bit
// indices for an index buffer. Other bits are accepted and ignored.
enum
{
  SBCF_DYNAMIC = 0x20,
  SBCF_INDEX32 = 0x200,
};

// Buffer lock flags.
enum
{
  VBLOCK_READONLY = 2,
  VBLOCK_WRITEONLY = 4,
  VBLOCK_NOSYSLOCK = 8, // no synchronisation
  VBLOCK_DISCARD = 16,  // the previous contents may go
  VBLOCK_NOOVERWRITE = 32,
};

class D3dResource
{
public:
  virtual ~D3dResource() = default;
  virtual void destroy() = 0;
  virtual int restype() const = 0;
  virtual int ressize() const = 0;
};

class Sbuffer : public D3dResource
{
public:
  struct IReloadData
  {
    virtual ~IReloadData() = default;
    virtual void reloadD3dRes(Sbuffer *sb) = 0;
    virtual void destroySelf() = 0;
  };

  virtual bool setReloadCallback(IReloadData *) { return false; }
  virtual void discardReadableFlag() {}
  // Maps `size` bytes at `ofs` (0: the whole buffer); false with a null
  // pointer when the range lies outside the buffer or GL refuses.
  virtual bool lock(unsigned ofs, unsigned size, void **ptr, int flags) = 0;
  virtual bool unlock() = 0;
  virtual int getFlags() const = 0;
  virtual int getElementSize() const { return 0; }
  virtual int getNumElements() const { return 0; }
  virtual int getStructuresCount() { return 0; }
  virtual bool copyStructuresCountTo(Sbuffer *, unsigned) { return false; }
  virtual bool updateData(unsigned ofs, unsigned size, const void *src, int flags)
  {
    void *p = nullptr;
    if (!lock(ofs, size, &p, flags | VBLOCK_WRITEONLY) || !p) return false;
    memcpy(p, src, size);
    return unlock();
  }
};

class Vbuffer : public Sbuffer
{
};

class Ibuffer : public Sbuffer
{
};
