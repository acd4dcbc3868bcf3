// DDSx loading on llvmpipe: a 2048x2048 DXT5 texture of 12 levels, zlib- or
// LZMA-packed, loaded into its texture by load_ddsx_tex_contents, against
// the plain code a caller would write: zlib's uncompress (or liblzma's raw
// LZMA1 decoder) of the whole data into memory, then the same 12
// glCompressedTexSubImage2D uploads into immutable storage. Both end with
// glFinish.
#include <glTex.h>
#include <texUtils.h>

#include "driverVideo.h"

#include <3d/baseTexture.h>
#include <3d/ddsxTex.h>
#include <3d/drv3d.h>
#include <image/imageFunctions.h>
#include <image/manualDxt.h>
#include <ioSys/memIo.h>
#include <testSupport/ddsxWriter.h>

#include <benchmark/benchmark.h>

#include <lzma.h>
#include <math.h>
#include <string.h>
#include <vector>
#include <zlib.h>

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
// For GL headers that do not define the S3TC extension's enum.
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

using namespace drv3d_gl3;
using testsupport::Bytes;

namespace
{
enum
{
  SIZE = 2048,
  LEVELS = 12, // 2048 .. 1
};

// One picture packed two ways, plus a destination texture for each side. Both files wrap the same
// body, so levelOfs, levelSize and memSz hold for either once it is unpacked.
struct DdsxSet
{
  testsupport::DdsxDesc desc;
  Bytes zlibFile, lzmaFile;
  // Where each level starts in the unpacked body and how long it is. peerUpload relies on the body
  // holding the levels in this order, largest first.
  std::vector<uint32_t> levelOfs, levelSize;
  uint32_t memSz = 0;
  bool ok = false;
  BaseTexture *tex = nullptr;
  GLuint peerTex = 0;

  DdsxSet()
  {
    // Everything below that touches GL needs a live context; without one ok stays false and the
    // benchmarks skip.
    if (!driver_video_started()) return;
    // A smooth picture with detail, its box chain encoded level by level.
    std::vector<unsigned char> img((size_t)SIZE * SIZE * 4);
    for (int y = 0; y < SIZE; y++)
      for (int x = 0; x < SIZE; x++)
      {
        // No channel wraps its byte: 2047 / 8 is 255, 127 plus or minus 120 spans 7 to 247, and
        // alpha falls to 255 - 4094 / 16 = 0.
        unsigned char *o = &img[((size_t)y * SIZE + x) * 4];
        o[0] = (unsigned char)(x / 8), o[1] = (unsigned char)(y / 8);
        o[2] = (unsigned char)(127 + 120 * sin(x * 0.01) * cos(y * 0.013)), o[3] = (unsigned char)(255 - (x + y) / 16);
      }
    desc.format = testsupport::DDSX_DXT5, desc.blockShift = 4, desc.w = desc.h = SIZE, desc.levels = LEVELS;
    std::vector<Bytes> surfaces;
    for (int l = 0, w = SIZE; l < LEVELS; l++, w /= 2)
    {
      Bytes b(testsupport::ddsx_surface_size(desc, l));
      // The row pitch is w * 4 because img is shrunk in place, with each level packed tightly at
      // its start.
      ManualDXT(MODE_DXT5, (TexPixel32 *)img.data(), w, w, w * 4, (char *)b.data(), 0);
      // The offset is taken before memSz grows. With 16-byte blocks level 0 takes 512 * 512 * 16 =
      // 4194304 bytes, so level 1 starts there.
      levelOfs.push_back(memSz), levelSize.push_back((uint32_t)b.size());
      memSz += (uint32_t)b.size();
      surfaces.push_back(b);
      // Leaves the next level in img. The 1x1 level has nothing to halve to, since w / 2 would be
      // 0.
      if (w > 1) imagefunctions::downsample4x_simdu(img.data(), img.data(), w / 2, w / 2);
    }
    const Bytes body = testsupport::ddsx_body(desc, surfaces);
    desc.pack = testsupport::DdsxPack::zlib;
    zlibFile = testsupport::write_ddsx(desc, body);
    desc.pack = testsupport::DdsxPack::lzma;
    lzmaFile = testsupport::write_ddsx(desc, body);

    ddsx::Header hdr;
    memcpy(&hdr, zlibFile.data(), sizeof(hdr));
    // Allocated from the zlib file's header but also filled from the LZMA file: the two
    // descriptions differ only in their packing.
    tex = d3d::alloc_ddsx_tex(hdr, 0, 0, 0, "bench");
    glGenTextures(1, &peerTex);
    glBindTexture(GL_TEXTURE_2D, peerTex);
    // Storage for all levels is allocated here, so the timed uploads only fill it.
    glTexStorage2D(GL_TEXTURE_2D, LEVELS, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, SIZE, SIZE);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The raw binds above bypass the driver's own record of unit 0, so the unit is marked dirty to
    // stop that record being relied on.
    texUnits[0].dirtyMask = ~0u;
    ok = tex != nullptr;
  }

  void peerUpload(const unsigned char *data)
  {
    glBindTexture(GL_TEXTURE_2D, peerTex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The width stops at 1 instead of reaching 0, and the levels are square, so w serves as the
    // height too.
    for (int l = 0, w = SIZE; l<LEVELS; l++, w = w> 1 ? w / 2 : 1)
      glCompressedTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, w, w, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, (GLsizei)levelSize[l],
                                data + levelOfs[l]);
    // Waits for the uploads to complete, so the clock covers the work and not just its queueing.
    glFinish();
  }
};

DdsxSet &set()
{
  static DdsxSet s;
  return s;
}

void ours(benchmark::State &state, const Bytes &file)
{
  DdsxSet &s = set();
  if (!s.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  ddsx::Header hdr;
  memcpy(&hdr, file.data(), sizeof(hdr));
  for (auto _ : state)
  {
    // The packed data starts at byte 32 of the file. Loading consumes the reader, so each pass
    // makes a new one.
    InPlaceMemLoadCB crd(file.data() + 32, (int)file.size() - 32);
    if (!d3d::load_ddsx_tex_contents(s.tex, hdr, crd, 0)) return state.SkipWithError(d3d::get_last_error());
    glFinish();
  }
  // Counts unpacked bytes, as the peers do, so the rates compare whatever the packing ratio.
  state.SetBytesProcessed(state.iterations() * s.memSz);
}
} // namespace

static void BM_ddsxZlib2048_ours(benchmark::State &state)
{
  ours(state, set().zlibFile);
}
BENCHMARK(BM_ddsxZlib2048_ours)->Unit(benchmark::kMillisecond);

static void BM_ddsxZlib2048_peer(benchmark::State &state)
{
  DdsxSet &s = set();
  if (!s.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  std::vector<unsigned char> out(s.memSz);
  for (auto _ : state)
  {
    // uncompress takes the capacity in n and overwrites it with the size written, so it is set
    // again in each pass.
    uLongf n = out.size();
    if (uncompress(out.data(), &n, s.zlibFile.data() + 32, s.zlibFile.size() - 32) != Z_OK)
      return state.SkipWithError("uncompress");
    s.peerUpload(out.data());
  }
  state.SetBytesProcessed(state.iterations() * s.memSz);
}
BENCHMARK(BM_ddsxZlib2048_peer)->Unit(benchmark::kMillisecond);

static void BM_ddsxLzma2048_ours(benchmark::State &state)
{
  ours(state, set().lzmaFile);
}
BENCHMARK(BM_ddsxLzma2048_ours)->Unit(benchmark::kMillisecond);

static void BM_ddsxLzma2048_peer(benchmark::State &state)
{
  DdsxSet &s = set();
  if (!s.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  std::vector<unsigned char> out(s.memSz);
  const unsigned char *packed = s.lzmaFile.data() + 32;
  const size_t packed_size = s.lzmaFile.size() - 32;
  for (auto _ : state)
  {
    // The properties byte and the dictionary size, then the raw LZMA1 stream.
    lzma_options_lzma opt;
    // The entry with LZMA_VLI_UNKNOWN ends the filter chain. opt is filled in below, before the
    // decoder reads it.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_filter f = {LZMA_FILTER_LZMA1, nullptr};
    // Decodes the 5 bytes into options that liblzma allocates with malloc, as no allocator is
    // given. They are copied to opt and freed at once.
    if (lzma_properties_decode(&f, nullptr, packed, 5) != LZMA_OK) return state.SkipWithError("lzma properties");
    opt = *(lzma_options_lzma *)f.options;
    free(f.options);
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&strm, filters) != LZMA_OK) return state.SkipWithError("lzma decoder");
    strm.next_in = packed + 5, strm.avail_in = packed_size - 5;
    strm.next_out = out.data(), strm.avail_out = out.size();
    // Runs until the output is full, not until an end marker, which a raw stream need not have. An
    // error or an early end leaves the loop with avail_out above 0, and the test after lzma_end
    // reports it.
    while (strm.avail_out)
    {
      const lzma_ret r = lzma_code(&strm, LZMA_RUN);
      if (r != LZMA_OK && r != LZMA_STREAM_END) break;
      if (r == LZMA_STREAM_END) break;
    }
    // Called before the result is tested, so the decoder's memory is released on the failing path
    // too.
    lzma_end(&strm);
    if (strm.avail_out) return state.SkipWithError("lzma data");
    s.peerUpload(out.data());
  }
  state.SetBytesProcessed(state.iterations() * s.memSz);
}
BENCHMARK(BM_ddsxLzma2048_peer)->Unit(benchmark::kMillisecond);
