// The ShellsPs parameter record read from its blob.
#include <commonFx/shellsPs_decl.h>

#include <commonFx/fxBlobReader.h>

// Reads the record field by field into a local copy and replaces the object only after the version
// and every read have passed, so a refused blob changes no parameter. tex_ref is meaningful only
// after true.
bool ShellsPsParams::load(FxBlobReader &rd, int &tex_ref)
{
  if (!FX_BLOB_VERSION(rd, VERSION)) return false;
  ShellsPsParams p;
  p.seed = rd.readInt();
  p.spread = rd.readReal();
  p.speed = rd.readReal();
  p.gravity = rd.readReal();
  p.restitution = rd.readReal();
  p.friction = rd.readReal();
  p.life = rd.readReal();
  p.unused1 = rd.readReal();
  p.stepPeriod = rd.readReal();
  p.radius = rd.readReal();
  tex_ref = rd.readInt();
  p.unused2 = rd.readReal();
  p.unusedFlag = rd.readBool();
  if (!rd.ok()) return false;
  // The record holds just a reference number, so the texture already set is carried over before
  // the whole object is replaced.
  p.texture = texture;
  *this = p;
  return true;
}
