// The display's video modes for the settings page: the drop-down of the modes
// large enough for the game, and one suggested mode, kept for the run once
// chosen.
#include "natives.h"

#include "../gui/guiHost.h"

#include <osLinux.h>

#include <3d/videoModes.h>
#include <coreUtil/localization.h>
#include <generic/zar_dynTab.h>
#include <kernel/log.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace
{
String defaultResolutionStr(strmem);

bool fits(const char *mode, int min_width, int min_height)
{
  int w = -1, h = -1;
  natives::resolutionStrToInt(mode, w, h);
  return w >= min_width && h >= min_height;
}
} // namespace

void natives::resolutionStrToInt(const char *mode, int &width, int &height)
{
  std::vector<std::string> parts;
  tokenize(mode, parts, ' ');
  if (parts.size() != 3)
  {
    ::debug("resolutionStrToInt: warning, unexpected video mode string. Expected format: 'INT x INT'");
    width = height = -1;
    return;
  }
  width = int(strtol(parts[0].c_str(), nullptr, 10));
  height = int(strtol(parts[2].c_str(), nullptr, 10));
}

void natives::reset_default_resolution()
{
  defaultResolutionStr.setStr("");
}

const char *natives::getDefaultResolution(int min_width, int min_height)
{
  if (!defaultResolutionStr.empty()) return defaultResolutionStr.str();
  DynTab<String> modes(tmpmem);
  d3d::get_video_modes_list(modes);
  const int n = modes.size();
  // The first, the last, then the rest in order: the first and last usually
  // are the smallest and the largest. A display with one mode (a virtual
  // one) has nothing else to offer, so it is taken when it fits.
  if (n == 1 && fits(modes[0].str(), min_width, min_height))
    defaultResolutionStr.setStr(modes[0].str());
  else if (n >= 2)
  {
    std::vector<int> order{0, n - 1};
    for (int i = 1; i < n - 1; i++) order.push_back(i);
    for (int i : order)
      if (fits(modes[i].str(), min_width, min_height))
      {
        defaultResolutionStr.setStr(modes[i].str());
        break;
      }
  }
  return defaultResolutionStr.empty() ? "" : defaultResolutionStr.str();
}

void natives::fillVideoModes(const char *element_id, int min_width, int min_height)
{
  DynTab<String> modes(tmpmem);
  d3d::get_video_modes_list(modes);
  LocalizedTextEntry *autoEntry = get_localized_text_id("auto");
  const char *autoText = autoEntry ? get_localized_text(autoEntry) : nullptr;
  if (!autoText) autoText = get_fake_loc_for_missing_key("auto");

  String markup("option { value:t=\"\"; text:t=\"\"; style:t=\"display: hide;\"; }");
  markup.aprintf(0, "option { value:t=\"auto\"; text:t=\"%s\" }\n", autoText);
  for (const String &mode : modes)
  {
    int w = -1, h = -1;
    resolutionStrToInt(mode.str(), w, h);
    ::debug("Available video mode: %d x %d", w, h);
    if (w >= min_width && h >= min_height)
      markup.aprintf(0, "option { value:t=\"%s\"; text:t=\"%s\" }\n", mode.str(), mode.str());
  }
  gui::setElementContent(element_id, markup.str(), 2);
}
