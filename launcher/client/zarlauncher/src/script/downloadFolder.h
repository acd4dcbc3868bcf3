// Placement of the game's download folder for a launcher installed as an
// application bundle (the executable three folder levels down): the game
// stays inside the bundle, or the download folder becomes a link to the
// folder named after the project beside the bundle.
#pragma once

#include <koPath.h>

namespace natives
{
// What the placement asks of the system; tests replace it.
struct PlacementSystem
{
  KoPath (*exePath)();                                  // the running executable
  int (*symlink)(const char *target, const char *link); // as symlink(2)
};
extern PlacementSystem placement_system;

// Creates `link` (and its missing parent folders) pointing at `target`.
bool createGameSymlink(const KoPath &link, const KoPath &target);
} // namespace natives
