// Delayed loading of a texture pack: 2000 zlib-packed 256x256 textures
// (about 200 MB on disk) acquired as stubs and filled by
// tex_pack2_perform_delayed_data_loading(0), the fake driver's upload
// unpacking each into its own buffer. The peer reads the same ranges with
// pread in file order and inflates each into a buffer of its own in a plain
// loop. Each timed load follows an untimed reload of every texture.
// DxpLoad: the loader decoding serially against that loop; DxpLoad4: four
// decoder workers against the serial loader.
#include <3d/baseTexture.h>
#include <3d/ddsxTexPack.h>
#include <3d/texMgr.h>
#include <3d/texMgrInternal.h>

#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/resPackWriter.h>

#include <benchmark/benchmark.h>
#include <benchTemp.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int TEX = 2000, SIDE = 256;

struct Packed
{
  uint32_t ofs, size, memSz;
};

struct Pack
{
  std::string path;
  std::vector<Packed> recs; // in file order
  std::vector<TEXTUREID> ids;

  Pack()
  {
    using namespace testsupport;
    path = bench::temp_dir("zarvoDxpBench") + "/bench.dxp.bin";
    DxpPackWriter w;
    std::mt19937 rng(5);
    std::vector<uint32_t> mem;
    for (int i = 0; i < TEX; i++)
    {
      DdsxDesc d;
      d.w = d.h = SIDE, d.pack = DdsxPack::zlib;
      Bytes px(size_t(SIDE) * SIDE * 4);
      // Three random bits a byte: about 100 KB a texture once packed.
      for (auto &b : px) b = (unsigned char)(rng() & 7);
      w.addDdsx("bench/t" + std::to_string(10000 + i) + "*", write_ddsx(d, px));
      mem.push_back((uint32_t)px.size());
    }
    DxpPackLayout l;
    Bytes f = w.file(&l);
    FILE *out = fopen(path.c_str(), "wb");
    fwrite(f.data(), 1, f.size(), out);
    fclose(out);
    for (int i = 0; i < TEX; i++)
    {
      const size_t h = 16 + l.hdrsOfs + 32 * i;
      const uint32_t packed = f[h + 28] | f[h + 29] << 8 | f[h + 30] << 16 | uint32_t(f[h + 31]) << 24;
      recs.push_back({l.dataOfs[i], packed, mem[i]});
    }
    ddsx::load_tex_pack2(path.c_str());
    for (int i = 0; i < TEX; i++)
    {
      const TEXTUREID id = get_managed_texture_id(("bench/t" + std::to_string(10000 + i) + "*").c_str(), -1);
      acquire_managed_tex(id);
      ids.push_back(id);
    }
  }
  ~Pack() { unlink(path.c_str()); }
};

Pack &pack()
{
  static Pack p;
  return p;
}

void run_loader(benchmark::State &state, int workers)
{
  Pack &p = pack();
  ddsx::set_decoder_workers_count(workers);
  // The process's first load also faults in the fake driver's storage of
  // every texture (2000 x 256 KB, kept from one upload to the next): done
  // untimed, so the timed loads find their storage in place as the peer
  // finds its one buffer.
  if (texmgr_internal::get_pending_tex_prio(0) == TEX) ddsx::tex_pack2_perform_delayed_data_loading(0);
  for (auto _ : state)
  {
    state.PauseTiming();
    ddsx::reload_active_textures(0);
    fake_d3d::calls.clear();
    state.ResumeTiming();
    ddsx::tex_pack2_perform_delayed_data_loading(0);
    if (texmgr_internal::get_pending_tex_prio(0) != 0) state.SkipWithError("textures left unloaded");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * TEX * SIDE * SIDE * 4);
  ddsx::set_decoder_workers_count(0);
  (void)p;
}

void BM_DxpLoad_ours(benchmark::State &state)
{
  run_loader(state, 0);
}

void BM_DxpLoad_peer(benchmark::State &state)
{
  Pack &p = pack();
  const int fd = open(p.path.c_str(), O_RDONLY);
  // Every texture's bytes kept in a buffer of its own, as the loader keeps
  // them in each texture; filled once untimed, as the loader's are.
  std::vector<unsigned char> in;
  std::vector<std::vector<unsigned char>> out(p.recs.size());
  for (size_t i = 0; i < out.size(); i++) out[i].assign(p.recs[i].memSz, 0);
  for (auto _ : state)
    for (size_t i = 0; i < p.recs.size(); i++)
    {
      const Packed &r = p.recs[i];
      in.resize(r.size);
      if (pread(fd, in.data(), r.size, r.ofs) != (ssize_t)r.size) state.SkipWithError("short read");
      uLongf n = r.memSz;
      if (uncompress(out[i].data(), &n, in.data(), r.size) != Z_OK || n != r.memSz) state.SkipWithError("inflate");
      benchmark::DoNotOptimize(out[i].data());
    }
  close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * TEX * SIDE * SIDE * 4);
}

void BM_DxpLoad4_ours(benchmark::State &state)
{
  run_loader(state, 4);
}
// The serial loader is the peer of four workers.
void BM_DxpLoad4_peer(benchmark::State &state)
{
  run_loader(state, 0);
}
} // namespace

// A few iterations of about two seconds each, so one slow moment of a shared
// machine does not decide a ratio.
BENCHMARK(BM_DxpLoad_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_DxpLoad_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_DxpLoad4_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_DxpLoad4_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
