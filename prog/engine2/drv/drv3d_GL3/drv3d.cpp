// The driver interface's identity and switches on this GL back end.
#include <3d/drv3d.h>

#include <glDrvCmd.h>

const char *d3d::get_driver_name()
{
  return "OpenGL3";
}

int d3d::get_driver_code()
{
  // "GL33" with 'G' in the lowest byte: the shader system picks its dump by it.
  return 0x33334C47;
}

const Driver3dDesc &d3d::get_driver_desc()
{
  return drv3d_gl3::drv_desc;
}

const char *d3d::get_device_name()
{
  return drv3d_gl3::gl_info.renderer ? drv3d_gl3::gl_info.renderer : "GL not initialized";
}

const char *d3d::get_device_driver_version()
{
  return drv3d_gl3::gl_info.driverVersionText();
}

bool d3d::sRGB_is_on()
{
  return drv3d_gl3::d3d_use_srgb;
}

bool d3d::set_sRGB_on(bool on)
{
  bool was = drv3d_gl3::d3d_use_srgb;
  drv3d_gl3::d3d_use_srgb = on;
  return was;
}

void (*texmgr_internal::stop_bkg_tex_loading)(bool) = nullptr;
