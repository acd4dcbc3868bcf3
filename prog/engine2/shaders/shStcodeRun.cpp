// What the state-code interpreters share beyond the decoder: texture sizes,
// the driver error path and the built-in function call.
#include "shStcodeRun.h"

#include <shaders/shFunc.h>

#include <3d/baseTexture.h>
#include <3d/d3dResource.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>

// Carries out the out-of-line steps of state-code execution: a failed driver query ends in the
// device-reset path or a fatal error, and a built-in call gathers its arguments from the register
// file and writes its result back there.
void stcode::driver_error()
{
  if (zarvo_d3d_force_driver_reset || d3d::device_lost())
    d3derr_in_device_reset("Driver3d error");
  else
    ZAR_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
}

bool stcode::tex_size(BaseTexture *t, int &w, int &h)
{
  if (!t || t->restype() != RES3D_TEX) return false;
  TextureInfo ti{};
  if (!static_cast<Texture *>(t)->getinfo(ti, 0)) driver_error();
  w = ti.w, h = ti.h;
  return true;
}

void stcode::call_function(int func, int out_reg, GenSlice<const int> in_regs, float *regs)
{
  functional::FuncArgument args[4];
  const int count = functional::prepareArgs(func, args, 4);
  if (count > 4)
  {
    ZAR_ASSERT_FAIL("a_count <= countof(args)");
    return;
  }
  if (in_regs.size() != count)
  {
    ZAR_ASSERT_FAIL("in_regs.count() == a_count");
    return;
  }
  // Type 1 takes four consecutive registers, any other type takes one. With in_regs {8, 3} and
  // types {1, 0} the arguments are registers 8..11 and register 3.
  for (int k = 0; k < count; k++)
    if (args[k].type == 1)
      memcpy(&args[k].value, regs + in_regs[k], 16);
    else
      args[k].value.r = regs[in_regs[k]];
  Color4 res{0, 0, 0, 0};
  if (!functional::evaluate(func, res, args)) ZAR_ASSERT_FAIL("functional::evaluate(func, res, temp_args)");
  if (functional::getValueType(func) == 1)
    memcpy(regs + out_reg, &res, 16);
  else
    regs[out_reg] = res.r;
}
