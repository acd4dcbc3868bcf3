// DDSx level data into existing textures: the reader over plain or packed
// data, the mapping of a file's levels onto a texture's, and the level loops
// of 2D and cube textures, volumes and array slices.
//
// Contents:
//   1. The reader (UnifiedTexGenLoad) and the level mapping
//   2. 2D and cube levels, and the generated-levels path
//   3. Volume levels
//   4. Array slices
//   5. Reloading a 2D texture from a stream
//
// A read past the end of the data throws inside a level loop; the loops catch
// it at their boundary, where scoped guards have already freed the buffer and
// closed the reader, and report "can't read texdata".
#include "glTex.h"

#include <genmip.h>
#include <texUtils.h>

#include <3d/ddsxTex.h>
#include <ioSys/lzmaDecIo.h>
#include <ioSys/zlibIo.h>
#include <memory/memAlloc.h>

#include <string.h>

namespace drv3d_gl3
{
// --- 1. The reader and the level mapping -------------------------------------------------

// Reads straight from the source for plain data, through a buffered
// decompressor limited to the packed bytes otherwise.
class UnifiedTexGenLoad
{
public:
  // Picks at most one decompressor by the header's compression flag. With neither flag set both
  // pointers stay null and reads go straight to the source. The source is held by reference, so it
  // must outlive the reader.
  UnifiedTexGenLoad(IGenLoad &src, const ddsx::Header &hdr) : src(src)
  {
    if (hdr.isCompressionZLIB())
    {
      zlib = new (tmpmem->alloc(sizeof(BufferedZlibLoadCB))) BufferedZlibLoadCB;
      zlib->open(src, packed_size(hdr));
    }
    else if (hdr.isCompression7ZIP())
    {
      lzma = new (tmpmem->alloc(sizeof(BufferedLzmaLoadCB))) BufferedLzmaLoadCB;
      lzma->open(src, packed_size(hdr));
    }
  }
  // Leaving a load early, by return or by exception, still goes through close(), so the loaders
  // need no cleanup of their own.
  ~UnifiedTexGenLoad() { close(); }
  // Sizes past an int read as open: up to where the packed data ends.
  static int packed_size(const ddsx::Header &hdr) { return hdr.packedSz > INT32_MAX ? INT32_MAX : (int)hdr.packedSz; }
  // A copy would own the same decompressor and free it a second time.
  UnifiedTexGenLoad(const UnifiedTexGenLoad &) = delete;
  UnifiedTexGenLoad &operator=(const UnifiedTexGenLoad &) = delete;

  // Also handed to the mip generators, which then read packed and plain files alike. The reference
  // must not be used after close(), as the decompressor behind it is gone by then.
  IGenLoad &stream() { return zlib ? (IGenLoad &)*zlib : lzma ? (IGenLoad &)*lzma : src; }
  void read(void *p, int n) { stream().read(p, n); }
  void seekrel(int n) { stream().seekrel(n); }
  // Skips the unread packed bytes of the source and frees the decompressor.
  // A source that ends before its packed bytes do throws while skipping:
  // the load is over either way, so that is not passed on.
  void close()
  {
    // close() runs from the destructor, possibly while another LoadException unwinds; an exception
    // leaving it there would terminate the program.
    try
    {
      if (zlib) zlib->ceaseReading();
      if (lzma) lzma->ceaseReading();
    }
    catch (const IGenLoad::LoadException &)
    {
    }
    if (zlib)
    {
      zlib->close();
      // The object was built with placement new in tmpmem, so it is destroyed by hand and its
      // memory goes back to the same allocator. Clearing the pointer makes a second close() do
      // nothing.
      zlib->~BufferedZlibLoadCB();
      tmpmem->free(zlib);
      zlib = nullptr;
    }
    if (lzma)
    {
      lzma->close();
      lzma->~BufferedLzmaLoadCB();
      tmpmem->free(lzma);
      lzma = nullptr;
    }
  }

private:
  IGenLoad &src;
  BufferedZlibLoadCB *zlib = nullptr;
  BufferedLzmaLoadCB *lzma = nullptr;
};

namespace
{
// Scratch memory for one surface or one volume level, freed on scope exit. A size of zero
// allocates nothing and leaves ptr null.
struct TmpBuf
{
  void *ptr = nullptr;
  uint32_t size = 0;
  explicit TmpBuf(uint64_t n)
  {
    if (n) ptr = tmpmem->alloc((size_t)n), size = (uint32_t)n;
  }
  ~TmpBuf()
  {
    if (ptr) tmpmem->free(ptr);
  }
  TmpBuf(const TmpBuf &) = delete;
  TmpBuf &operator=(const TmpBuf &) = delete;
};

// Size of a dimension at a mip level, never below 1: dim_at(256, 3) is 32 and dim_at(4, 5) is 1.
// Levels of 31 and up are answered before the shift, because shifting an int by its full width is
// undefined. The level must not be negative.
int dim_at(int v, int level)
{
  return level >= 31 || (v >> level) < 1 ? 1 : v >> level;
}

// The file's levels [s, s + n) go to texture levels [d, d + n); a mip range
// (first < 0 when none) keeps sampling off levels without data.
struct LevelMap
{
  // First file level, number of levels and first texture level. File level L lands on texture
  // level d + L - s.
  int s, n, d;
  int mipFirst = -1, mipLast = -1;
  // Set when the file has no level to give from the requested start on. Loaders treat that as
  // success and leave the texture untouched.
  bool nothing = false;
};

// Fits the request to what the file holds. With enough levels below the start the request passes
// unchanged: F=10, T=8, s=2 maps file level 2 to texture level 0, and no mip range is set. The
// remaining cases are those where the file runs out before the texture's last level.
LevelMap map_levels(const ddsx::Header &hdr, int tex_levels, int s, int n)
{
  const int F = hdr.levels, T = tex_levels;
  LevelMap m = {s, n, 0};
  if (T + s <= F) return m;
  if (hdr.flags & ddsx::Header::FLG_HQ_PART)
  {
    // An HQ part carries top levels only, so missing small levels are expected and the start is
    // not moved. F=3, T=10, s=1 gives two levels, going to texture levels 0 and 1.
    if (s >= F)
    {
      m.nothing = true;
      return m;
    }
    m.n = F - s, m.mipFirst = 0, m.mipLast = T - 1;
    return m;
  }
  // Number of levels the file is short by. If the start can move up that far, the whole texture is
  // filled: F=10, T=9, s=3 gives e=2, so reading starts at file level 1 and covers nine levels.
  // Otherwise the whole file goes to the tail of the texture: F=6, T=9, s=1 gives e=4, d=3, so
  // file levels 0 to 5 fill texture levels 3 to 8 and sampling starts at 3.
  const int e = T + s - F;
  if (e < s)
    m.s = s - e, m.n = T, m.mipFirst = 0, m.mipLast = T - 1;
  else
    m.d = e - s, m.s = 0, m.n = F, m.mipFirst = m.d, m.mipLast = T - 1;
  return m;
}

// Data is uploaded as it is stored, with no conversion, so the file's format must equal the
// texture's exactly.
bool check_format(const ddsx::Header &hdr, const TexDesc &d, IGenLoad &crd)
{
  if (hdr.d3dFormat == d.fmt) return true;
  return DRV3D_ERROR("non-matching DDSx format, src=%s: %s != %s", crd.getTargetName(), debug_d3dformat(d.fmt),
                     debug_d3dformat(hdr.d3dFormat));
}

// Compares the first mapped level on both sides. A wrong start level or a texture of another size
// is caught here, before the texture or the stream is touched.
bool check_size(const ddsx::Header &hdr, const TexDesc &d, const LevelMap &m, IGenLoad &crd)
{
  const int fw = dim_at(hdr.w, m.s), fh = dim_at(hdr.h, m.s), tw = dim_at(d.wd, m.d), th = dim_at(d.ht, m.d);
  if (fw == tw && fh == th) return true;
  return DRV3D_ERROR("non-matching DDSx size, %dx%d != %dx%d start_level=%d, src=%s", fw, fh, tw, th, m.d, crd.getTargetName());
}

bool cant_read(const BaseTex *tex, const ddsx::Header &hdr)
{
  return DRV3D_ERROR("can't read texdata <%s>, comp=%08X", tex->statName, hdr.flags & ddsx::Header::FLG_COMPR_MASK);
}

// A zero nibble is passed on as address mode 1, other values unchanged. The low four bits of the
// header flags give U, the next four V.
int addr_of(uint32_t nibble)
{
  return nibble ? (int)nibble : 1;
}

// Uploads made on a context other than the main one are flushed by the callers, so that the
// commands reach the driver and the result can become visible to contexts sharing the texture.
bool on_secondary_context()
{
  return current_thread_id() != mainThreadID && secContextIdx;
}

// The pitch check of uncompressed formats.
bool pitch_matches(const FormatDescEntry &e, int tex_w, const ddsx::Header &hdr, int level)
{
  // Block compressed rows cover several pixel rows, so width times bytes per pixel says nothing
  // about them; for these the callers compare the whole surface size instead.
  if (e.has(FormatDescEntry::blockCompressed)) return true;
  // Rows must be tightly packed, as the uploads run with an unpack row length of 0. A level 64
  // pixels wide at 4 bytes per pixel needs a pitch of 256.
  if (tex_w * e.bytesPerPixel == hdr.getSurfacePitch(level)) return true;
  return DRV3D_ERROR("source pitch != dest pitch");
}

// Writes one whole level into storage that must already exist on the bound texture. GL takes an
// explicit byte count for compressed data only; for other formats it derives the amount from size
// and format, which is why the pitch is checked first.
void upload_level(GLenum target, const TexDesc &d, const FormatDescEntry &e, int level, int w, int h, const void *data,
                  uint32_t size)
{
  if (e.has(FormatDescEntry::blockCompressed))
    glCompressedTexSubImage2D(target, level, 0, 0, w, h, d.internalFormat(), (GLsizei)size, data);
  else
    glTexSubImage2D(target, level, 0, 0, w, h, e.glFormat, e.glType, data);
}

// Frees the genmip lock however the chain ends.
struct GenmipLock
{
  // Remembers whether the lock was obtained, so the destructor releases it only in that case.
  bool held = genmip_lock();
  ~GenmipLock()
  {
    if (held) genmip_unlock();
  }
};

// Builds the texture's levels from m.d down out of the stream, instead of reading each from the
// file. A file that needs a paired base texture also gets the base's level 0 from its
// system-memory copy. A false result makes the caller fail the whole load.
bool generate_levels(const ddsx::Header &hdr, UnifiedTexGenLoad &rd, const LevelMap &m, BaseTex *tex, int quality_id)
{
  TexDesc &d = tex->desc;
  const void *base = nullptr;
  uint32_t base_size = 0, base_fmt = 0;
  if (hdr.flags & ddsx::Header::FLG_NEED_PAIRED_BASETEX)
  {
    ZAR_ASSERT_RETURN(m.d == 0, false);
    ZAR_ASSERT_RETURN(hdr.d3dFormat == PIXFMT_DXT1 || hdr.d3dFormat == PIXFMT_DXT5, false);
    // pairedTex can hold the marker for a missing base instead of a real pointer, so it is tested
    // before anything is read through it.
    ZAR_ASSERTF_RETURN(tex->pairedTex && !is_paired_missing(tex->pairedTex), false, "(%s).baseTexRef=%p", tex->statName,
                       (const void *)tex->pairedTex);
    const ddsx::Header *base_hdr = (const ddsx::Header *)tex->pairedTex->sysmemCopy.ptr;
    ZAR_ASSERT_RETURN(base_hdr, false);
    ZAR_ASSERT_RETURN(base_hdr->d3dFormat == PIXFMT_DXT1 || base_hdr->d3dFormat == PIXFMT_DXT5, false);
    ZAR_ASSERT_RETURN(base_hdr->w == hdr.w || base_hdr->h == hdr.h, false);
    // The copy is a header directly followed by the level 0 data, as storeTexSysmemCopy lays it
    // out; one header further on is the first data byte.
    base = base_hdr + 1;
    base_size = (uint32_t)(tex->pairedTex->sysmemCopy.size - sizeof(ddsx::Header));
    base_fmt = base_hdr->d3dFormat;
    debug("%p(%s) needs %p(%s) (%p,%d)", (const void *)tex, tex->statName, (const void *)tex->pairedTex, tex->pairedTex->statName,
          base, (int)base_size);
  }
  // The chain writes whole levels of the texture's format.
  if ((uint32_t)hdr.getSurfaceSz(0) != level_size(d.fmt, dim_at(hdr.w, 0), dim_at(hdr.h, 0)))
    return DRV3D_ERROR("source pitch != dest pitch");
  // Used by the DXT chains only; the RGBA chain takes no quality argument.
  const int quality = quality_id == 1 ? 3 : quality_id == 2 ? 0 : 4;
  // Texture levels left to fill: with 10 levels and m.d of 3, seven are written.
  const int n = d.levels - m.d;
  GenmipLock lock;
  // Nothing has been read from the stream yet when the lock is refused.
  if (!lock.held) return false;
  Texture *t = static_cast<Texture *>(tex->as_basetex());
  const bool box = (hdr.flags & ddsx::Header::FLG_GENMIP_BOX) != 0;
  if (d.fmt == PIXFMT_DXT1 || d.fmt == PIXFMT_DXT3 || d.fmt == PIXFMT_DXT5)
  {
    // Box filtering needs its flag; any other file that gets here is filtered with Kaiser. The
    // filter lives on the stack, so it has to outlast the chain call, which it does by being
    // returned from within its scope.
    if (box)
    {
      BoxFilter f;
      return create_dxt_mip_chain(t, base, base_size, base_fmt, hdr, rd.stream(), d.fmt, m.s, m.d, n, quality, f, false);
    }
    KaiserFilter f;
    return create_dxt_mip_chain(t, base, base_size, base_fmt, hdr, rd.stream(), d.fmt, m.s, m.d, n, quality, f, false);
  }
  if (d.fmt != PIXFMT_A8R8G8B8 && d.fmt != PIXFMT_X8R8G8B8) ZAR_ASSERT_REPORT_(true, "fmt == 21 || fmt == 22", nullptr);
  if (box)
  {
    BoxFilter f;
    return create_rgba8_mip_chain(t, hdr, rd.stream(), m.s, m.d, n, f, false);
  }
  KaiserFilter f;
  return create_rgba8_mip_chain(t, hdr, rd.stream(), m.s, m.d, n, f, false);
}
} // namespace

// --- 2. 2D and cube levels -----------------------------------------------------------------

bool loadDdsxInternal2D(const ddsx::Header &hdr, IGenLoad &crd, int n, int s, BaseTex *tex, int quality_id)
{
  // Loads n file levels from s on into an existing 2D or cube texture. Mapping and checks come
  // first, then storage is made if needed, then one of three paths supplies the data: generated
  // levels, the unsupported paired case, or a plain read loop. The level range and the data mark
  // change only after success.
  DRV3D_CHECK_CONTEXT();
  TexDesc &d = tex->desc;
  const bool cube = d.target == GL_TEXTURE_CUBE_MAP;
  LevelMap m = map_levels(hdr, d.levels, s, n);
  // An HQ part without usable levels is no error: the texture stays as it is.
  if (m.nothing) return true;
  if (!check_format(hdr, d, crd) || !check_size(hdr, d, m, crd)) return false;

  if (cube)
    ZAR_ASSERT(!(hdr.flags & ddsx::Header::FLG_NEED_PAIRED_BASETEX));
  else if (!d.set_addruv(addr_of(hdr.flags & 0xF), addr_of((hdr.flags >> 4) & 0xF)))
    return false;
  d.set(TexDesc::SET_WRAP_S | TexDesc::SET_WRAP_T);
  // Taken before storage is made, so that setHasData runs after the first successful load only.
  const bool had_data = d.hasData;
  const FormatDescEntry &e = *getFormatDescEntry(d.fmt, &gl_info);
  bool ok = false;
  try
  {
    // Declared inside the try block, so the reader is closed before the handler runs.
    UnifiedTexGenLoad rd(crd, hdr);
    bind_and_markla(d.target, d.glTex);
    // The sub-image uploads write into storage and never create it, so a texture without data gets
    // its storage here. It must be bound already, since GL works on the bound texture.
    if (!d.hasData) allocate_tex_space(d, true, tex->statName);

    // Tested ahead of the paired case because a generated file may need a paired base too, and
    // generate_levels deals with both flags.
    if (!cube && (hdr.flags & (ddsx::Header::FLG_GENMIP_BOX | ddsx::Header::FLG_GENMIP_KAIZER)))
      ok = generate_levels(hdr, rd, m, tex, quality_id);
    else if (!cube && (hdr.flags & ddsx::Header::FLG_NEED_PAIRED_BASETEX))
    {
      if (m.n != 1) ZAR_ASSERT_REPORT_(false, "!(hdr.flags & hdr.FLG_NEED_PAIRED_BASETEX) || levels == 1", nullptr);
      // The marker for a missing base must not be dereferenced for the log line below. ok stays
      // false on this path, so the load is reported as failed.
      BaseTex *base = is_paired_missing(tex->pairedTex) ? nullptr : tex->pairedTex;
      logerr("%p(%s) needs %p(%s) %p - unsupported", (const void *)tex, tex->statName, (const void *)base,
             base ? base->statName : "", base ? base->sysmemCopy.ptr : nullptr);
    }
    else
    {
      // Sized by the texture, not the header: every surface must match its level.
      TmpBuf tmp(level_size(d.fmt, dim_at(d.wd, m.d), dim_at(d.ht, m.d)));
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      const bool rev = (hdr.flags & ddsx::Header::FLG_REV_MIP_ORDER) != 0;
      const int F = hdr.levels;
      // One surface: checks, read, upload; false ends the load.
      auto load = [&](GLenum target, int L, int j) -> bool
      {
        // The lambda reads a surface only after its size, pitch and byte count agree with the
        // texture level, which keeps GL from reading beyond the bytes that were filled in.
        const int tw = dim_at(d.wd, j), th = dim_at(d.ht, j), fw = dim_at(hdr.w, L), fh = dim_at(hdr.h, L);
        // Cube faces too are checked on both sides (and on size below).
        if (tw != fw || th != fh) return DRV3D_ERROR("invalid tex size %dx%d  ... %dx%d", tw, th, fw, fh);
        if (!pitch_matches(e, tw, hdr, L)) return false;
        const int sz = hdr.getSurfaceSz(L);
        if ((uint32_t)sz != level_size(d.fmt, tw, th)) return DRV3D_ERROR("source pitch != dest pitch");
        // The buffer was sized for the first mapped level, the largest one; later levels are
        // smaller and reuse it.
        if ((uint32_t)sz > tmp.size)
        {
          ZAR_ASSERT_REPORT_(false, "mip_data_sz <= tmp.dataSize()", nullptr);
          return false;
        }
        rd.read(tmp.ptr, sz);
        upload_level(target, d, e, j, tw, th, tmp.ptr, (uint32_t)sz);
        return true;
      };
      ok = true;
      if (!cube)
      {
        for (int i = 0; ok && i < F; i++)
        {
          // L is the level stored at this place in the file. In reverse order the smallest comes
          // first: with F=8, i=0 is level 7. File level m.s lands on texture level m.d.
          const int L = rev ? F - 1 - i : i, j = m.d + L - m.s;
          // In normal order the levels only get smaller from here, so nothing after this one is
          // wanted.
          if (!rev && j >= m.n + m.d) break;
          // In reverse order the levels only get larger, so a negative j ends the loop as well.
          if (rev && j < 0) break;
          // The stream is sequential: an unwanted level in front of a wanted one has to be skipped
          // by its exact size, or the next read would start in the wrong place.
          if (j < 0 || j >= m.n + m.d)
            rd.seekrel(hdr.getSurfaceSz(L));
          else
            ok = load(GL_TEXTURE_2D, L, j);
        }
        if (ok) ok = DRV3D_CHECK_GL_ERROR("loadTexData");
      }
      else if (!rev)
      {
        // In normal order each face stores its full chain before the next face begins. The small
        // levels of a face must therefore be skipped to reach the next face, and only the last
        // face may stop early.
        for (int f = 0; ok && f < 6; f++)
          for (int L = 0; ok && L < F; L++)
          {
            const int j = L - m.s;
            if (j >= m.n && f == 5) break;
            if (j < 0 || j >= m.n)
              rd.seekrel(hdr.getSurfaceSz(L));
            else
              ok = load(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, L, j);
          }
      }
      else
        for (int L = F - 1; ok && L >= 0; L--)
        {
          // In reverse order the six faces of a level lie together, so an unwanted small level is
          // skipped six times, once per face. At the first level larger than the texture's top the
          // outer loop ends.
          const int j = L - m.s;
          if (j < 0) break;
          for (int f = 0; ok && f < 6; f++)
            if (j >= m.n)
              rd.seekrel(hdr.getSurfaceSz(L));
            else
              ok = load(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, L, j);
        }
    }
  }
  catch (const IGenLoad::LoadException &)
  {
    ok = false;
  }
  // Reached by failed checks too, which have already reported their own reason; this adds the
  // texture's name and compression.
  if (!ok) return cant_read(tex, hdr);

  // Limits sampling to the levels that the mapping says have data. Without a mapped range the
  // texture's current range stays.
  if (m.mipFirst >= 0) d.set_miplevel(m.mipFirst, m.mipLast);
  if (!had_data) setHasData(d);
  if (on_secondary_context()) glFlush();
  return true;
}

// --- 3. Volume levels ----------------------------------------------------------------------

bool loadVolTexData(const ddsx::Header &hdr, IGenLoad &crd, int n, int s, BaseTex *tex)
{
  // Volumes skip map_levels: file level s always goes to texture level 0, and up to n levels
  // follow.
  DRV3D_CHECK_CONTEXT();
  TexDesc &d = tex->desc;
  if (!check_format(hdr, d, crd)) return false;
  if (d.wd != dim_at(hdr.w, s) || d.ht != dim_at(hdr.h, s))
    return DRV3D_ERROR("non-matching DDSx size, src=%s", crd.getTargetName());
  if (!d.set_addruv(addr_of(hdr.flags & 0xF), addr_of((hdr.flags >> 4) & 0xF))) return false;
  ZAR_ASSERT(!(hdr.flags & ddsx::Header::FLG_NEED_PAIRED_BASETEX));
  const FormatDescEntry &e = *getFormatDescEntry(d.fmt, &gl_info);
  const GLenum internal = d.internalFormat();
  bool ok = true;
  try
  {
    UnifiedTexGenLoad rd(crd, hdr);
    bind_and_markla(d.target, d.glTex);
    // One buffer holds every depth slice of level 0, the largest level, and serves the smaller
    // ones as well. The product is formed in 64 bits.
    TmpBuf tmp((uint64_t)dim_at(d.depth, 0) * level_size(d.fmt, d.wd, d.ht));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const bool rev = (hdr.flags & ddsx::Header::FLG_REV_MIP_ORDER) != 0;
    const int F = hdr.levels;
    for (int i = 0; ok && i < F; i++)
    {
      const int L = rev ? F - 1 - i : i, j = L - s;
      // Surface size times depth can pass the range of an int: 256 slices of 16 MiB make 4 GiB.
      const int64_t bytes = (int64_t)dim_at(hdr.depth, L) * hdr.getSurfaceSz(L);
      if (!rev && j >= n) break;
      if (rev && j < 0) break;
      if (j < 0 || j >= n)
      {
        rd.seekrel(bytes > INT32_MAX ? INT32_MAX : (int)bytes);
        continue;
      }
      const int tw = dim_at(d.wd, j), th = dim_at(d.ht, j), td = dim_at(d.depth, j);
      const int fw = dim_at(hdr.w, L), fh = dim_at(hdr.h, L), fd = dim_at(hdr.depth, L);
      // In a volume the depth halves with each level like width and height, so all three must
      // agree.
      if (tw != fw || th != fh || td != fd)
        ok = DRV3D_ERROR("invalid voltex size %dx%dx%d <> %dx%dx%d", tw, th, td, fw, fh, fd);
      else if (!pitch_matches(e, tw, hdr, L))
        ok = false;
      else if ((uint64_t)bytes != (uint64_t)level_size(d.fmt, tw, th) * td)
        ok = DRV3D_ERROR("source pitch != dest pitch");
      else if ((uint64_t)bytes > tmp.size)
      {
        ZAR_ASSERT_REPORT_(false, "mip_data_sz <= tmp.dataSize()", nullptr);
        ok = false;
      }
      else
      {
        rd.read(tmp.ptr, (int)bytes);
        // These calls define the level together with its data, so unlike in the 2D path no storage
        // has to be allocated beforehand.
        if (e.has(FormatDescEntry::blockCompressed))
          glCompressedTexImage3D(GL_TEXTURE_3D, j, internal, tw, th, td, 0, (GLsizei)bytes, tmp.ptr);
        else
          glTexImage3D(GL_TEXTURE_3D, j, (GLint)internal, tw, th, td, 0, e.glFormat, e.glType, tmp.ptr);
      }
    }
  }
  catch (const IGenLoad::LoadException &)
  {
    return cant_read(tex, hdr);
  }
  // The failed check has reported its reason already. The texture is not marked as having data.
  if (!ok) return false;
  setHasData(d);
  if (on_secondary_context()) glFlush();
  return DRV3D_CHECK_GL_ERROR("loadVolTexData");
}

// --- 4. Array slices -----------------------------------------------------------------------

bool ArrTex::loadDDSxToSlice(int slice, const ddsx::Header &hdr, IGenLoad &crd, int quality_id)
{
  // Loads one file into one slice of an array texture. Data gathers in per-level buffers that live
  // across calls, and a level goes to GL only when its last slice has arrived; until then a
  // successful call may change nothing visible.
  DRV3D_CHECK_CONTEXT();
  const int F = hdr.levels, T = desc.levels, slices = desc.depth;
  // The slice number later indexes the mask words and the offset into the level buffers, so it is
  // bounded first.
  if (slice < 0 || slice >= slices) return DRV3D_ERROR("slice %d of %d-slice array <%s>", slice, slices, statName);
  const int skip = quality_id == 1   ? hdr.mediumQualitySkip
                   : quality_id == 2 ? hdr.lowQualitySkip
                   : quality_id == 3 ? hdr.ultralowQualitySkip
                                     : 0;
  // Quality decides how many top levels to skip. The wanted count is the texture's level count, or
  // the rest of the file if that is zero.
  int s = skip, c = T ? T : F - skip;
  // A skip past the end falls back to the file's last level. An HQ part is exempt: its count drops
  // below 1 further down and the call ends as done.
  if (!(hdr.flags & ddsx::Header::FLG_HQ_PART) && s >= F) s = F - 1, c = 1;
  const bool vol = (hdr.flags & ddsx::Header::FLG_VOLTEX) != 0;
  // Moves on to the first file level that fits the texture: a 1024 wide file for a 256 wide array
  // starts at level 2. The last level is kept even if it is still too large, and the size check in
  // the loop then refuses it.
  while (s < F - 1 && (dim_at(hdr.w, s) > desc.wd || dim_at(hdr.h, s) > desc.ht || (vol && dim_at(hdr.depth, s) > desc.depth)))
    s++;
  int count = F - s < c ? F - s : c;
  if (count < 1) return true;
  LevelMap m = map_levels(hdr, T, s, count);
  if (m.nothing) return true;
  ZAR_ASSERT_RETURN(desc.target == GL_TEXTURE_2D_ARRAY, false);
  if (!check_format(hdr, desc, crd)) return false;

  // One entry per texture level, made with the first slice. Zeroing matters, as a null data
  // pointer means no buffer yet and a clear bit means the slice has not arrived.
  if (!sliceAssembly)
  {
    sliceAssemblyCount = T;
    sliceAssembly = (SliceAssembly *)tmpmem->alloc(sizeof(SliceAssembly) * T);
    memset(sliceAssembly, 0, sizeof(SliceAssembly) * T);
  }
  // Each mask word covers 64 slices: slice 70 is bit 6 of word 1.
  const uint64_t bit = uint64_t(1) << (slice & 63);
  // Refused before any data is read. Counting a slice twice would let the level look complete
  // while another slice is still unfilled.
  for (int j = m.d; j < m.d + m.n && j < T; j++)
    if (sliceAssembly[j].sliceMask[slice >> 6] & bit)
      return DRV3D_ERROR("slice %d of <%s> already loaded at level %d", slice, statName, j);

  const FormatDescEntry &e = *getFormatDescEntry(desc.fmt, &gl_info);
  try
  {
    UnifiedTexGenLoad rd(crd, hdr);
    const bool rev = (hdr.flags & ddsx::Header::FLG_REV_MIP_ORDER) != 0;
    for (int i = 0; i < F; i++)
    {
      const int L = rev ? F - 1 - i : i, j = m.d + L - m.s;
      if (!rev && j >= m.n + m.d) break;
      if (rev && j < 0) break;
      const int sz = hdr.getSurfaceSz(L);
      // The last test keeps j inside the sliceAssembly array, which has T entries.
      if (j < 0 || j >= m.n + m.d || j >= T)
      {
        rd.seekrel(sz);
        continue;
      }
      const int tw = dim_at(desc.wd, j), th = dim_at(desc.ht, j);
      const uint32_t level_bytes = level_size(desc.fmt, tw, th);
      if (tw != dim_at(hdr.w, L) || th != dim_at(hdr.h, L) || (uint32_t)sz != level_bytes)
        return DRV3D_ERROR("invalid tex size %dx%d  ... %dx%d", tw, th, dim_at(hdr.w, L), dim_at(hdr.h, L));
      SliceAssembly &a = sliceAssembly[j];
      // The first slice to reach a level allocates room for all of them.
      if (!a.data) a.data = tmpmem->alloc((size_t)level_bytes * slices);
      // Slices lie one after another. A 64x64 DXT1 level takes 2048 bytes, so slice 3 starts at
      // byte 6144.
      rd.read((char *)a.data + (size_t)level_bytes * slice, sz);
      // Marked only after the read succeeded: if it throws, this level does not count the slice.
      a.sliceMask[slice >> 6] |= bit;
      a.slicesLoaded++;
    }
  }
  catch (const IGenLoad::LoadException &)
  {
    return cant_read(this, hdr);
  }

  const GLenum internal = desc.internalFormat();
  bool ok = true;
  for (int j = T - 1; j >= 0; j--)
  {
    SliceAssembly &a = sliceAssembly[j];
    // Defining an array level replaces all its slices at once, so an incomplete level keeps
    // waiting for later calls.
    if (!a.data || a.slicesLoaded != slices) continue;
    const int w = dim_at(desc.wd, j), h = dim_at(desc.ht, j);
    const uint32_t size = level_size(desc.fmt, w, h);
    bind_and_markla(desc.target, desc.glTex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (e.has(FormatDescEntry::blockCompressed))
      glCompressedTexImage3D(GL_TEXTURE_2D_ARRAY, j, internal, w, h, slices, 0, (GLsizei)(size * slices), a.data);
    else if (pitch_matches(e, w, hdr, j + m.s - m.d))
      glTexImage3D(GL_TEXTURE_2D_ARRAY, j, (GLint)internal, w, h, slices, 0, e.glFormat, e.glType, a.data);
    else
      ok = false;
    // The buffer is dropped whether or not the upload was done, and the cleared entry lets the
    // level be gathered again from the start.
    tmpmem->free(a.data);
    memset(&a, 0, sizeof(a));
    if (!ok) break;
    // Widens the sampled range to take in this level: a range of 3 to 5 and j=2 give 2 to 5. For
    // the first level with data the range is that level alone, since the others have nothing to
    // sample yet.
    if (desc.hasData)
      desc.set_miplevel((int)desc.baseLevel < j ? (int)desc.baseLevel : j, (int)desc.maxLevel > j ? (int)desc.maxLevel : j);
    else
    {
      desc.baseLevel = (unsigned)j, desc.maxLevel = (unsigned)j;
      setHasData(desc);
    }
  }
  return ok;
}

// --- 5. Reloading a 2D texture -----------------------------------------------------------

bool Tex::loadDdsx(IGenLoad &crd, int n, int s)
{
  // Expects the stream to stand at the header. Data of the existing texture is overwritten in
  // place; the texture is neither resized nor recreated.
  ddsx::Header hdr;
  try
  {
    crd.read(&hdr, sizeof(hdr));
  }
  catch (const IGenLoad::LoadException &)
  {
    return DRV3D_ERROR("invalid DDSx format, src=%s", crd.getTargetName());
  }
  if (!hdr.checkLabel()) return DRV3D_ERROR("invalid DDSx format, src=%s", crd.getTargetName());
  if (hdr.flags & (ddsx::Header::FLG_CUBTEX | ddsx::Header::FLG_VOLTEX))
    return DRV3D_ERROR("not DDSx plain tex, src=%s", crd.getTargetName());
  const int F = hdr.levels;
  if (hdr.flags & ddsx::Header::FLG_HQ_PART)
  {
    if (n <= 0) n = F - s;
    if (s >= F) s = F - 1;
  }
  else if (s < F)
  {
    // A count that is not positive, or too large, means the rest of the file: F=10 and s=3 give 7.
    // A start past the end takes the last level alone.
    if (n <= 0 || n > F - s) n = F - s;
  }
  else
    s = F - 1, n = 1;
  // Quality 0 has no effect on plain levels; it matters only for the generated DXT ones.
  return loadDdsxInternal2D(hdr, crd, n, s, this, 0);
}
} // namespace drv3d_gl3
