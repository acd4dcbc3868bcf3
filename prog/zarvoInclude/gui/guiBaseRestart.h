// The "GUIbase" restart procedure (start-up flags 0x321, priority 100): its
// start-up loads the fonts of a font list file and starts the GUI renderer,
// its shut-down closes the renderer and then the fonts, so that a restart of
// the procedures rebuilds both in order with the driver.
#pragma once

// Creates the procedure once and registers it; it starts with the next
// startup_game. The name is copied: an empty or null name keeps none (the
// renderer then starts without fonts), another name replaces the copy for
// the next start-up.
void startup_gui_base(const char *fonts_blk_fname);
