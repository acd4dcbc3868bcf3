// A 20 MB shader dump packed as "dmpZ", shaped like a real one: most of it
// program text (1,000 vertex and 1,000 fragment programs of 10 KB of GLSL),
// with 20,000 state-code programs of 16 words. Our load (unpack through the
// stream reader, check every table and program, relocate) against zlib's
// uncompress of the same file into a buffer of the unpacked size.
#include <shaders/shOpcode.h>
#include <shaders/shaderBinDump.h>

#include <ioSys/memIo.h>

#include <testSupport/shaderDumpSample.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>
#include <zlib.h>

namespace
{
struct Files
{
  std::vector<uint8_t> plain, packed;
  Files()
  {
    testsupport::shdump::Shape shape;
    std::vector<int> prog;
    for (int i = 0; i < 4; i++)
    {
      prog.push_back((int)shaderopcode::makeOp2(SHCOD_GET_GVEC, 4 * i, 3));
      prog.push_back((int)shaderopcode::makeOp3(SHCOD_MUL_VEC, 16, 4 * i, 4 * i));
      prog.push_back((int)shaderopcode::makeOp2(SHCOD_VPR_CONST, 10 + i, 16));
      prog.push_back((int)(SHCOD_IMM_REAL1 | 20u << 8 | 0x3F80u << 16));
    }
    shape.stcode.assign(20000, prog);
    shape.programs = 1000;
    std::string glsl;
    for (int i = 0; glsl.size() < 10000; i++)
      glsl += "uniform vec4 c" + std::to_string(i) + "_VF" + std::to_string(i % 512) + ";\nvoid f" + std::to_string(i) +
              "(inout vec4 v) { v = v * c" + std::to_string(i) + " + vec4(0.5); }\n";
    shape.programText = glsl;
    plain = testsupport::shdump::build(shape);
    packed = testsupport::shdump::pack(plain);
  }
};
Files &files()
{
  static Files f;
  return f;
}

void BM_ShDumpLoad_ours(benchmark::State &state)
{
  Files &f = files();
  for (auto _ : state)
  {
    InPlaceMemLoadCB crd(f.packed.data(), (int)f.packed.size());
    ScriptedShadersBinDump d;
    if (!d.load(crd, (int)f.packed.size())) state.SkipWithError("refused");
    benchmark::DoNotOptimize(d.classes.data);
    d.clear();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.plain.size()));
}
BENCHMARK(BM_ShDumpLoad_ours)->Unit(benchmark::kMillisecond);

void BM_ShDumpLoad_peer(benchmark::State &state)
{
  Files &f = files();
  for (auto _ : state)
  {
    std::vector<uint8_t> out(f.plain.size());
    uLongf n = out.size();
    if (uncompress(out.data(), &n, f.packed.data() + 16, f.packed.size() - 16) != Z_OK) state.SkipWithError("zlib");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.plain.size()));
}
BENCHMARK(BM_ShDumpLoad_peer)->Unit(benchmark::kMillisecond);
} // namespace
