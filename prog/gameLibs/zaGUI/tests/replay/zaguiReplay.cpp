// zagui_replay: drives a GUI scene without a display. It builds a tree from
// a small BLK description, feeds the scene an input script and prints, per
// frame, the records it read (through the input callbacks they reached), the
// scene's messages as the launcher's host logs them, and the objects deleted.
//
//   zagui_replay TREE.blk SCRIPT
//
// TREE.blk: nested blocks "obj { id:t="name"; obj { ... } }" under the root.
// SCRIPT, one command a line ('#' starts a comment):
//   clock MS                 the clock that double clicks are timed by
//   move X Y | press B X Y | release B X Y | wheel D X Y
//   key K | keyup K          key press and release
//   joy B | joyup B          default-joystick button press and release
//   delete ID                queue the object for deletion at the end of the frame
//   frame [DT]               one act (DT seconds, default 0.033) and beforeRender
//
//   zagui_replay SCENE.blk [--css SHEET] [--frames N]
//
// loads a scene file (SHEET before its own sheets), runs N frames (default
// 1) and prints every object's final properties and box, then the rule index.
#include <zaGUI/renderElem.h>
#include <zaGUI/strHashTable.h>
#include <zaGUI/zar_guiApi.h>

#include <ioSys/dataBlock.h>
#include <memory/memAlloc.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

using namespace zagui;

namespace
{
int clock_ms = 0;
int replay_clock()
{
  return clock_ms;
}

// What the launcher's host does with scene messages; notes are dropped.
struct HostLog final : ObjScene::IErrorHandler
{
  void onMessage(const char *text, ObjScene::MessageType t) override
  {
    static const char *const prefix[] = {nullptr, "[GUI/W] %s\n", "[GUI/E] %s\n", "[GUI/F] %s\n"};
    if (t >= 1 && t <= 3) printf(prefix[t], text);
  }
};

struct Printer final : ObjScene::IInputCallback
{
  void onMouseCallback(InputEvent ev, int button, short x, short y, int state) override
  {
    printf("  mouse event=%d button=%d x=%d y=%d state=%d\n", ev, button, x, y, state);
  }
  void onKbdCallback(InputEvent ev, int key, int modifiers, wchar_t ch) override
  {
    printf("  key event=%d key=%d modifiers=%d char=%d\n", ev, key, modifiers, (int)ch);
  }
  void onJoystickCallback(HumanInput::IGenJoystick *, int joy_n, int ev, int button, const HumanInput::ButtonBits &,
                          bool def) override
  {
    printf("  joystick event=%d joy=%d button=%d default=%d\n", ev, joy_n, button, def ? 1 : 0);
  }
};

std::map<std::string, int> uids;

void build(ObjScene &scene, Object *parent, const DataBlock &blk)
{
  for (int i = 0; i < blk.blockCount(); i++)
  {
    const DataBlock *b = blk.getBlock(i);
    if (strcmp(b->getBlockName(), "obj") != 0) continue;
    Object *o = scene.createObject(parent, -1, -1);
    if (const char *id = b->getStr("id", nullptr))
    {
      o->props.setProp(PROPID_ID, id);
      uids[id] = o->uid;
    }
    scene.addObject(parent, o, -1);
    build(scene, o, *b);
  }
}

Object *find(ObjScene &scene, const std::string &id)
{
  auto it = uids.find(id);
  if (it == uids.end()) return nullptr;
  Object *root = scene.getRoot();
  return root->uid == it->second ? root : root->findObjByUid((unsigned)it->second);
}
} // namespace

// Depth first: tag, id, box, then the final properties by id.
void print_tree(Object *o, int depth)
{
  const char *tag = o->finalProps.getProp(PROPID_TAG);
  const char *id = o->finalProps.getProp(PROPID_ID);
  IPoint2 pos = o->re ? o->re->pos : IPoint2{0, 0}, size = o->re ? o->re->size : IPoint2{0, 0};
  printf("%*s%s%s%s box=%d,%d %dx%d\n", depth * 2, "", tag ? tag : "?", id ? "#" : "", id ? id : "", pos.x, pos.y, size.x,
         size.y);
  for (int i = 0; i < o->finalProps.count(); i++)
  {
    const ObjDynProps::Entry &e = o->finalProps.entry(i);
    if (e.id == PROPID_TAG || e.id == PROPID_ID) continue;
    const char *name = get_prop_name_by_id(e.id);
    printf("%*s  %s: %s\n", depth * 2, "", name ? name : "?", e.text ? e.text : "");
  }
  for (Object *c : o->child) print_tree(c, depth + 1);
}

int run_scene(int argc, char **argv)
{
  const char *sheet = nullptr;
  int frames = 1;
  for (int i = 2; i < argc; i++)
    if (!strcmp(argv[i], "--css") && i + 1 < argc)
      sheet = argv[++i];
    else if (!strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = atoi(argv[++i]);
    else
    {
      fprintf(stderr, "zagui_replay: unknown option '%s'\n", argv[i]);
      return 2;
    }
  init_prop_names();
  init_scene_events();
  add_std_rendelem_creator_factory();
  register_all_std_behaviours();
  register_all_std_effects();
  HostLog log;
  ObjScene *scene = new ObjScene(nullptr, 0x40000);
  scene->setErrorHandler(&log);
  ObjScene::preIncludeCssFname = sheet;
  int rc = 0;
  if (!scene->loadScene(argv[1], nullptr))
  {
    fprintf(stderr, "zagui_replay: cannot load the scene '%s'\n", argv[1]);
    rc = 1;
  }
  else
  {
    for (int f = 0; f < frames; f++)
    {
      scene->act(0.033f);
      scene->beforeRender();
    }
    print_tree(scene->getRoot(), 0);
    printf("rules: %d, tags: %d\n", scene->getCssRuleCount(), scene->getCssTagCount());
    const char *pool = scene->getStrTable()->strPoolStart;
    for (int i = 0; i < scene->getCssTagCount(); i++)
    {
      const ObjScene::CssByTag &t = scene->getCssTag(i);
      printf("  tag '%s': rules %d..%d\n", pool + t.tag, t.start, t.start + t.count - 1);
    }
  }
  ObjScene::preIncludeCssFname = nullptr;
  delete scene;
  shutdown();
  return rc;
}

int main(int argc, char **argv)
{
  if (argc >= 2 && (argc == 2 || !strncmp(argv[2], "--", 2))) return run_scene(argc, argv);
  if (argc != 3)
  {
    fprintf(stderr, "usage: zagui_replay TREE.blk SCRIPT\n");
    return 2;
  }
  DataBlock tree;
  std::string text;
  if (FILE *f = fopen(argv[1], "rb"))
  {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;) text.append(buf, n);
    fclose(f);
  }
  if (text.empty() || !tree.loadText(text.c_str(), (int)text.size(), argv[1]))
  {
    fprintf(stderr, "zagui_replay: cannot read the tree '%s'\n", argv[1]);
    return 1;
  }
  FILE *script = fopen(argv[2], "rt");
  if (!script)
  {
    fprintf(stderr, "zagui_replay: cannot read the script '%s'\n", argv[2]);
    return 1;
  }

  init_prop_names();
  init_scene_events();
  add_std_rendelem_creator_factory();
  register_all_std_behaviours();
  register_all_std_effects();
  ObjScene::setTimeSource(replay_clock);
  HostLog log;
  Printer printer;
  ObjScene *scene = new ObjScene(nullptr, 0x10000);
  scene->setErrorHandler(&log);
  scene->setInputCallback(&printer);
  scene->createEmptyScene();
  build(*scene, scene->getRoot(), tree);

  char line[256];
  int frame = 0, line_no = 0, rc = 0;
  while (fgets(line, sizeof(line), script))
  {
    line_no++;
    if (char *hash = strchr(line, '#')) *hash = 0;
    char cmd[32] = "";
    char arg[128] = "";
    int a = 0, b = 0, c = 0;
    float dt = 0.033f;
    if (sscanf(line, "%31s", cmd) != 1) continue;
    std::string k = cmd;
    bool ok = true;
    if (k == "clock")
      ok = sscanf(line, "%*s %d", &clock_ms) == 1;
    else if (k == "move" && (ok = sscanf(line, "%*s %d %d", &a, &b) == 2))
      scene->onMouseEvent(INPUT_MOUSE_MOVE, 0, (short)a, (short)b, 0);
    else if ((k == "press" || k == "release" || k == "wheel") && (ok = sscanf(line, "%*s %d %d %d", &a, &b, &c) == 3))
      scene->onMouseEvent(k == "press"     ? INPUT_MOUSE_PRESS
                          : k == "release" ? INPUT_MOUSE_RELEASE
                                           : INPUT_MOUSE_WHEEL,
                          a, (short)b, (short)c, 0);
    else if ((k == "key" || k == "keyup") && (ok = sscanf(line, "%*s %d", &a) == 1))
      scene->onKbdEvent(k == "key" ? INPUT_KEY_PRESS : INPUT_KEY_RELEASE, a, 0, 0);
    else if ((k == "joy" || k == "joyup") && (ok = sscanf(line, "%*s %d", &a) == 1))
      scene->onJoystickBtnEvent(nullptr, k == "joy" ? INPUT_DEF_JOY_PRESS : INPUT_DEF_JOY_RELEASE, a, 0,
                                HumanInput::ButtonBits::ZERO);
    else if (k == "delete" && (ok = sscanf(line, "%*s %127s", arg) == 1))
    {
      Object *o = find(*scene, arg);
      if (!o || !scene->delObjectDelayed(o)) printf("line %d: cannot delete '%s'\n", line_no, arg);
    }
    else if (k == "frame")
    {
      sscanf(line, "%*s %f", &dt);
      printf("frame %d\n", frame++);
      std::vector<std::string> before;
      for (auto &u : uids)
        if (find(*scene, u.first)) before.push_back(u.first);
      scene->act(dt);
      scene->beforeRender();
      for (const std::string &id : before)
        if (!find(*scene, id)) printf("  deleted %s\n", id.c_str());
    }
    else if (ok)
      ok = false;
    if (!ok)
    {
      fprintf(stderr, "zagui_replay: %s:%d: bad command\n", argv[2], line_no);
      fflush(stderr);
      rc = 1;
      break;
    }
  }
  fclose(script);
  delete scene;
  shutdown();
  return rc;
}
