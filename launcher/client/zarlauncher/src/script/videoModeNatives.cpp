// The display's video modes for the settings page. None are offered for now.
#include "natives.h"

const char *natives::getDefaultResolution(int, int)
{
  not_available("get_default_resolution");
  return "";
}

void natives::fillVideoModes(const char *, int, int)
{
  not_available("fill_video_modes");
}
