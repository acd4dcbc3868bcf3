// A shader-dump description through the test kit's builder: a refusal must
// name its line, and every dump it does write must be one the loader takes
// (plain or packed), so that the builder never hands a test a broken dump
// it did not ask for.
#include "fuzzTarget.h"

#include <ioSys/memIo.h>
#include <shaders/shaderBinDump.h>
#include <testSupport/shaderDumpBuilder.h>

#include <string.h>

ZARVO_FUZZ_TARGET(shdumpDescription)
{
  zfuzz::setup_engine();
  testsupport::ShaderDumpBuilder b;
  testsupport::Bytes out;
  const bool ok = b.build(std::string((const char *)data, size), out);
  if (ok != b.error().empty()) zfuzz::fail("a result and its message disagree");
  if (!ok)
  {
    if (b.error().rfind("line ", 0) != 0) zfuzz::fail("a refusal names no line");
    return 0;
  }
  InPlaceMemLoadCB crd(out.data(), (int)out.size());
  ScriptedShadersBinDump d;
  if (!d.load(crd, (int)out.size())) zfuzz::fail("the loader refuses a dump the builder wrote");
  d.clear();
  zfuzz::take_complaints();
  return 0;
}
