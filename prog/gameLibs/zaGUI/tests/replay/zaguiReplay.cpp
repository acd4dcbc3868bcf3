// zagui_replay: drives a GUI scene without a display. It builds a tree from
// a small BLK description, feeds the scene an input script and prints, per
// frame, the records it read (through the input callbacks they reached), the
// scene's messages as the launcher's host logs them, the objects deleted,
// and for each drawn frame the elements' boxes and the draw calls that the
// recording fake driver received.
//
//   zagui_replay TREE.blk SCRIPT
//
// TREE.blk: nested blocks "obj { id:t="name"; obj { ... } }" under the root;
// every other string parameter of a block is a property of its object
// ("re-type", "background-color", "text", ...).
// SCRIPT, one command a line ('#' starts a comment):
//   clock MS                 the clock that double clicks are timed by
//   move X Y | press B X Y | release B X Y | wheel D X Y
//   key K | keyup K          key press and release
//   joy B | joyup B          default-joystick button press and release
//   delete ID                queue the object for deletion at the end of the frame
//   frame [DT]               one act (DT seconds, default 0.033) and beforeRender
//   texture NAME W H RGBA    a W x H texture of one colour (hex RRGGBBAA) named NAME
//   render                   one GUI frame of the scene: each element's box,
//                            then the draw calls
// Texts are drawn in a font of cells 6 pixels apart, 5 x 10 each.
#include <zaGUI/zar_guiApi.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/stdRelemCreator.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>
#include <image/texImage32.h>
#include <ioSys/dataBlock.h>
#include <memory/memAlloc.h>

#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/nullGuiMaterial.h>
#include <testSupport/tempDir.h>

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
    for (int p = 0; p < b->paramCount(); p++)
      if (b->getParamType(p) == DataBlock::TYPE_STRING && strcmp(b->getParamName(p), "id") != 0)
        o->props.setProp(add_prop_name_id(b->getParamName(p)), b->getStr(p));
    scene.addObject(parent, o, -1);
    build(scene, o, *b);
  }
}

// The GUI renderer on the fake driver with the cell font, made at the
// first frame drawn.
struct Renderer
{
  testsupport::TempDir dir;
  std::vector<BaseTexture *> textures;
  bool ready = false;

  void init()
  {
    if (ready) return;
    ready = true;
    fake_d3d::reset();
    StdGuiRender::gui_material_by_name = testsupport::NullGuiMaterial::make;
    StdGuiRender::init_render();
    testsupport::FontDumpWriter w;
    testsupport::DdsxDesc d;
    d.w = d.h = 4;
    w.textures = {testsupport::write_ddsx(d, testsupport::Bytes(64, 0xFF))};
    w.fonts = {testsupport::cell_font("cells", 6, 5, 10, 2, 0)};
    w.saveTo(dir.file("cells.bin"));
    const std::string text = "fontbins{f:t=\"" + dir.file("cells") + "\"}";
    DataBlock blk;
    blk.loadText(text.c_str(), (int)text.size());
    StdGuiRender::init_fonts(blk);
  }
  bool addTexture(const char *name, int w, int h, uint32_t rgba)
  {
    init();
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return false;
    std::vector<uint8_t> mem(sizeof(TexImage32) + size_t(w) * h * 4);
    TexImage32 *img = (TexImage32 *)mem.data();
    img->w = (int16_t)w, img->h = (int16_t)h;
    // Stored BGRA.
    const uint32_t bgra = (rgba & 0xFF) << 24 | (rgba >> 8 & 0xFFFFFF);
    uint32_t *px = (uint32_t *)img->getPixels();
    for (int i = 0; i < w * h; i++) px[i] = bgra;
    BaseTexture *t = d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, name);
    if (!t) return false;
    TEXTUREID id = register_managed_tex(name, t);
    acquire_managed_tex(id); // the program's own reference, past the elements'
    textures.push_back(t);
    return true;
  }
  void close()
  {
    if (!ready) return;
    StdGuiRender::close_fonts();
    StdGuiRender::close_render();
    for (BaseTexture *t : textures)
    {
      TEXTUREID id = t->getTexId();
      release_managed_tex(id);
      unregister_managed_tex(id);
      t->destroy();
    }
  }
};

const char *type_name(int type)
{
  StdGuiFactory &f = get_std_gui_factory();
  for (int i = 0; i < StdGuiFactory::TYPE_COUNT; i++)
    if (f.typeIds[i] == type) return StdGuiFactory::typeNames[i];
  return "?";
}

void print_boxes(Object *o, int depth)
{
  const char *id = o->props.getProp(PROPID_ID);
  if (o->re)
    printf("  %*s%s %s at %d,%d size %dx%d\n", depth * 2, "", id ? id : "-", type_name(o->re->type), o->re->pos.x, o->re->pos.y,
           o->re->size.x, o->re->size.y);
  else
    printf("  %*s%s without element\n", depth * 2, "", id ? id : "-");
  for (Object *c : o->child) print_boxes(c, depth + 1);
}

void render_frame(ObjScene &scene)
{
  fake_d3d::calls.clear();
  StdGuiRender::reset_per_frame_dynamic_buffer_pos();
  StdGuiRender::start_render();
  scene.render();
  StdGuiRender::flush_data();
  StdGuiRender::end_render();
  print_boxes(scene.getRoot(), 0);
  for (const std::string &c : fake_d3d::calls)
    if (!c.rfind("drawind(", 0) || !c.rfind("draw(", 0) || c.find(".settex") != std::string::npos || !c.rfind("settex(", 0) ||
        !c.rfind("set_tex(", 0))
      printf("  call %s\n", c.c_str());
}

Object *find(ObjScene &scene, const std::string &id)
{
  auto it = uids.find(id);
  if (it == uids.end()) return nullptr;
  Object *root = scene.getRoot();
  return root->uid == it->second ? root : root->findObjByUid((unsigned)it->second);
}
} // namespace

int main(int argc, char **argv)
{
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
  Renderer renderer;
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
    else if (k == "texture")
    {
      unsigned rgba = 0;
      ok = sscanf(line, "%*s %127s %d %d %x", arg, &a, &b, &rgba) == 4 && renderer.addTexture(arg, a, b, rgba);
    }
    else if (k == "render")
    {
      renderer.init();
      printf("render\n");
      render_frame(*scene);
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
  renderer.close();
  shutdown();
  return rc;
}
