// The launcher's GUI module: an empty scene that clears the frame.
#include "guiHost.h"

#include <3d/drv3d.h>
#include <workCycle/gameScene.h>

namespace gui
{
namespace
{
class EmptyScene final : public ZarvoGameScene
{
public:
  void actScene() override {}
  void drawScene() override { d3d::clearview(7, BACKGROUND_COLOR, 1.f, 0); }
};

EmptyScene *scene = nullptr;
} // namespace

void init()
{
  if (scene) return;
  scene = new EmptyScene;
  zarvo_select_game_scene(scene);
}

void shutdown()
{
  if (!scene) return;
  if (zarvo_get_current_game_scene() == scene) zarvo_select_game_scene(nullptr);
  delete scene;
  scene = nullptr;
}

ZarvoGameScene *current_scene()
{
  return scene;
}
} // namespace gui
