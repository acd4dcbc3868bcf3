// The game scene: what the work cycle acts and draws each turn, one current
// scene at a time. Main thread only.
#pragma once

class ZarvoGameScene
{
public:
  virtual ~ZarvoGameScene() = default;
  // One simulation step of zarvo_game_act_time seconds.
  virtual void actScene() = 0;
  virtual void drawScene() = 0;
  // Once per drawn frame before drawing: microseconds since the previous
  // frame started and the game time acted since then.
  virtual void beforeDrawScene(int realtime_elapsed_usec, float gametime_elapsed_sec);
  // Told around a selection; either may select another scene (or this one
  // again) to change what ends up current.
  virtual void sceneSelected(ZarvoGameScene *prev_scene) { (void)prev_scene; }
  virtual void sceneDeselected(ZarvoGameScene *new_scene) { (void)new_scene; }
  // Asked after the acts of a turn: whether the frame drawn now could differ
  // from the last one drawn. False lets the work cycle keep what is on screen
  // and skip drawing and presenting. The default draws every frame.
  virtual bool hasChangesToDraw() { return true; }

  // Set by the default beforeDrawScene: the work cycle then skips the call
  // (and its profiler section) for this scene from the next frame on.
  bool noBeforeDraw = false;
};

class IZarvoGameSceneRenderer
{
public:
  virtual void render(ZarvoGameScene &scene) = 0;

protected:
  ~IZarvoGameSceneRenderer() = default;
};

// Draws the scene with its drawScene.
class DefaultZarvoGameSceneRenderer final : public IZarvoGameSceneRenderer
{
public:
  void render(ZarvoGameScene &scene) override { scene.drawScene(); }
};

// Makes `scene` current (null for none), telling the old scene (which may
// refuse by selecting itself again) and the new one (which may refuse by
// selecting another). With keep_prev the old scene stays current while the
// new one is told. A handler may re-select only the current scene or the one
// being selected; any other is a failed assertion.
void zarvo_select_game_scene(ZarvoGameScene *scene, bool keep_prev_scene_during_select = false);
ZarvoGameScene *zarvo_get_current_game_scene();
// Null restores the default renderer.
void zarvo_set_game_scene_renderer(IZarvoGameSceneRenderer *renderer);
IZarvoGameSceneRenderer *zarvo_get_current_game_scene_renderer();
