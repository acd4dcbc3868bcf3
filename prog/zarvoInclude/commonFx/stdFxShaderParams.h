// StdFxShaderParams: how an effect draws through the standard particle
// shaders, the block its blob carries. In a blob: the 40-byte version-6
// record (version, texture reference, shader, shader parameter, sorted,
// colour multiplier, alternative pass, softness, two further flags) that
// the effect classes share, then the three lighting powers: 52 bytes.
#pragma once

class BaseParamScriptLoadCB;
class FxBlobReader;

struct StdFxShaderParams
{
  enum
  {
    VERSION = 6,
    BLOB_SIZE = 52,
    RECORD_SIZE = 40,
  };

  // The managed texture id, -1 for none (an unresolved reference).
  int texture = -1;
  int shader = 0;
  int shaderParam = 0;
  bool sorted = false, useColorMult = false, useAltPass = false;
  float softness = 0;
  bool flag2 = false, flag3 = false;
  float lightingPower = 0, sunLightPower = 0, ambientLightPower = 0;

  // Reads the block, resolving the texture once through `cb`; false (the
  // reader failed, nothing taken) on a short block or another version.
  bool load(FxBlobReader &rd, BaseParamScriptLoadCB *cb);
  // The 40-byte record alone, for the classes that keep their lighting
  // powers apart from it; the powers here are left as they were.
  bool loadRecord(FxBlobReader &rd, BaseParamScriptLoadCB *cb);

private:
  bool loadBlock(FxBlobReader &rd, BaseParamScriptLoadCB *cb, bool with_powers);
};
