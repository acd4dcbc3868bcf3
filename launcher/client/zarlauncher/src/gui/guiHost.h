// The launcher's GUI module: set-up and shutdown of what the window shows.
// For now an empty scene that clears the frame to the host's colour; the GUI
// host replaces it. Main thread only.
#pragma once

#include <math/color.h>

class ZarvoGameScene;

namespace gui
{
// The colour of the window behind every element.
constexpr E3DCOLOR BACKGROUND_COLOR{0x00D4D0C8};

// Creates the scene and makes it the work cycle's current one.
void init();
// Deselects and frees it; harmless without one.
void shutdown();
// The current GUI scene, null outside init and shutdown.
ZarvoGameScene *current_scene();
} // namespace gui
