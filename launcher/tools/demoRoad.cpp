// The updater's whole road on a demo game, on this machine: takes the demo
// game (two versions, three packs) the build made, or makes it, serves it
// from local services on 127.0.0.1 (the manifest and version services, the
// CDN configuration, an HTTP web seed and a tracker stand-in, the fakes the
// launcher's tests use, and a second BitTorrent session seeding as a peer),
// then runs the launcher program in its window on the demo image, its demo
// script installing v1 and updating to v2 while the road checks the files,
// the status socket and screenshots from outside. With --headless it drives
// the application layer and the content driver itself, as the launcher's
// start-up does: install v1, update to v2, fast check of a damaged file,
// seeding, shutdown. Every step is checked against the manifest; the first
// failure ends the run with a message and exit code 1. With --generate-only
// it only makes the game (the build's step).
#include "roadSteps.h"

// The road's steps, in order (their code is in road/roadSteps.cpp):
//   options                 parse, generate_only (--generate-only: the game alone)
//   folder and services     open_folder, get_game, start_services, write_launcher_folder
//   headless road           headless_start, headless_install_v1, headless_update_v2,
//                           headless_fast_check, headless_seeding, headless_end
//   windowed road           windowed_start, windowed_install_v1, windowed_shot_v1,
//                           windowed_update_v2, windowed_shot_v2, windowed_end
int main(int argc, char **argv)
{
  using namespace road;
  Options opt;
  if (!parse(argc, argv, opt)) return 2;
  if (!opt.generateOnly.empty()) return generate_only(opt);

  const auto state = road_new(opt);
  Road &road = *state;
  open_folder(road);
  get_game(road);
  start_services(road);
  write_launcher_folder(road);

  if (!opt.headless)
  {
    windowed_start(road);
    windowed_install_v1(road);
    windowed_shot_v1(road);
    windowed_update_v2(road);
    windowed_shot_v2(road);
    return windowed_end(road);
  }
  headless_start(road);
  headless_install_v1(road);
  headless_update_v2(road);
  headless_fast_check(road);
  headless_seeding(road);
  return headless_end(road);
}
