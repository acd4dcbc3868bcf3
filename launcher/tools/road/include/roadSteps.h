// The demo road's steps, in the order demoRoad's main runs them. Each step
// reads and leaves the road's state in Road; the first failure ends the run
// with its message and exit code 1.
#pragma once

#include <memory>
#include <string>

namespace road
{
struct Options
{
  std::string folder;
  int sizeMiB = 64;
  int portBase = 0;
  bool keepRunning = false;
  bool servicesDown = false;
  bool peer = true;
  bool verbose = false;
  std::string game;         // a game the build made, used when its size is asked for
  std::string generateOnly; // only make the game there
  int timeoutS = 600;
  bool headless = false;
  std::string launcherDir = ZARVO_DEMO_LAUNCHER_DIR;
  bool autoClose = false;
  bool closeWindow = false;
};

// The options; false (the usage printed) when they do not parse.
bool parse(int argc, char **argv, Options &opt);
// The build's step: the default demo game, made once for every run.
int generate_only(const Options &opt);

// What one step leaves the next: the folder, the game, the services, and
// the headless or the windowed road's own state.
struct Road;
struct RoadDeleter
{
  void operator()(Road *road) const;
};
std::unique_ptr<Road, RoadDeleter> road_new(const Options &opt);

// The folder and the services.
void open_folder(Road &road);
void get_game(Road &road);
void start_services(Road &road);
void write_launcher_folder(Road &road);

// The headless road: the application layer inside this program.
void headless_start(Road &road);
void headless_install_v1(Road &road);
void headless_update_v2(Road &road);
void headless_fast_check(Road &road);
void headless_seeding(Road &road);
int headless_end(Road &road);

// The windowed road: the launcher program in its window on the demo image,
// checked from outside.
void windowed_start(Road &road);
void windowed_install_v1(Road &road);
void windowed_shot_v1(Road &road);
void windowed_update_v2(Road &road);
void windowed_shot_v2(Road &road);
int windowed_end(Road &road);
} // namespace road
