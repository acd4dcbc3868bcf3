// The current game scene, its selection with re-entry from the handlers, and
// the scene renderer.
#include <workCycle/gameScene.h>
#include <workCycle/workCycle.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <startup/globals.h>

namespace
{
DefaultZarvoGameSceneRenderer default_renderer;
// A selection whose handlers are running, and the scene it now aims at (a
// handler may change it to refuse the selection).
bool scene_select_in_progress = false;
ZarvoGameScene *tmp_sel_game_scene = nullptr;
} // namespace

namespace workcycle_internal
{
ZarvoGameScene *game_scene = nullptr;
IZarvoGameSceneRenderer *game_scene_renderer = &default_renderer;
} // namespace workcycle_internal

using workcycle_internal::game_scene;

void ZarvoGameScene::beforeDrawScene(int, float)
{
  noBeforeDraw = true;
}

void zarvo_select_game_scene(ZarvoGameScene *scene, bool keep_prev_scene_during_select)
{
  if (scene_select_in_progress)
  {
    if (scene != game_scene && scene != tmp_sel_game_scene)
      ZAR_ASSERTF_FAIL("scene == game_scene || scene == tmp_next_game_scene", "old_scene=%p tmp_sel_game_scene=%p new_scene=%p",
                       (void *)game_scene, (void *)tmp_sel_game_scene, (void *)scene);
    tmp_sel_game_scene = scene;
    return;
  }
  if (scene == game_scene) return;

  scene_select_in_progress = true;
  tmp_sel_game_scene = scene;
  ZarvoGameScene *old = game_scene;
  bool refused_by_old = false;
  if (old)
  {
    old->sceneDeselected(scene);
    if (tmp_sel_game_scene != scene)
    {
      debug("ZarvoGameScene %p rejected change to %p", (void *)game_scene, (void *)scene);
      refused_by_old = true;
    }
  }
  if (!refused_by_old)
  {
    game_scene = keep_prev_scene_during_select ? old : nullptr;
    if (scene) scene->sceneSelected(old);
    if (tmp_sel_game_scene == scene)
      game_scene = scene;
    else
    {
      debug("ZarvoGameScene %p rejected change from %p", (void *)scene, (void *)game_scene);
      if (game_scene) game_scene->sceneSelected(game_scene);
    }
  }
  scene_select_in_progress = false;
  tmp_sel_game_scene = nullptr;
  // Whoever is current now, what is on screen is another's.
  workcycle_internal::redraw_requested = true;
}

ZarvoGameScene *zarvo_get_current_game_scene()
{
  return game_scene;
}

void zarvo_set_game_scene_renderer(IZarvoGameSceneRenderer *renderer)
{
  workcycle_internal::game_scene_renderer = renderer ? renderer : &default_renderer;
}

IZarvoGameSceneRenderer *zarvo_get_current_game_scene_renderer()
{
  return workcycle_internal::game_scene_renderer;
}
