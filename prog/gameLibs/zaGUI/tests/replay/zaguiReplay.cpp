// zagui_replay: drives a GUI scene without a display. It builds a tree from
// a small BLK description, feeds the scene an input script and prints, per
// frame, the records it read (through the input callbacks they reached), the
// scene's messages as the launcher's host logs them, the objects deleted,
// and for each drawn frame the elements' boxes and the draw calls that the
// recording fake driver received.
//
//   zagui_replay [--shot OUT.png] TREE.blk SCRIPT
//   zagui_replay --keys TEXT...
//
// --keys registers each shortcut text with one scene, the key names coming
// from fake devices (a keyboard with a "us" layout, a seven-button mouse, a
// gamepad), and prints the combinations of each text's group and its id.
//
// With --shot the frames are drawn by the real driver and GUI renderer (the
// sibling program zagui_replay_gl, which needs an X display with GL: the
// Xvfb fixture's, named by ZARVO_XVFB_STATE, or DISPLAY), and the last one
// drawn is written to OUT.png; the draw calls are then not printed.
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
//   trace ID PROP...         after every later frame, the listed final
//                            properties of ID whose texts changed ("-": absent)
//   texture NAME W H RGBA    a W x H texture of one colour (hex RRGGBBAA) named NAME
//   render                   one GUI frame of the scene: each element's box,
//                            then the draw calls
//   props ID NAME...         after every later frame, the named properties of
//                            the object: numeric when it has the numeric
//                            property, else the final text, else "-"
// Texts are drawn in a font of cells 6 pixels apart, 5 x 10 each.
//
//   zagui_replay SCENE.blk [--css SHEET] [--frames N] [--async] [--move X Y] [--shot OUT.png]
//
// loads a scene file (SHEET before its own sheets), runs N frames (default
// 1) and prints every object's final properties and box, then the rule index.
// --move sends a pointer move to (X, Y) after the first frame, and one frame
// at least follows it; --shot then draws the scene with the real driver, as
// for a tree, and writes the picture to OUT.png.
//
//   zagui_replay SCENE.blk --script SCRIPT
//
// loads the scene and runs the script on it. Each frame is also drawn, with
// the cursor at the pointer, and prints the host events heard, the objects
// that are hovered, have the pointer inside, are pressed or focused, the
// focus, the tooltip shown and its place, and the cursor's name. Further
// commands:
//   cursors BLK              cursor settings (name{path:t="picture";}...),
//                            then the default cursor
//   modal FILE NAME ID       the markup file's block as a modal under ID
//                            (FILE beside the script)
//   close ID                 closes the modal and deletes it
//   boxes                    every element's box
// and render draws the cursor too.
//
//   zagui_replay SCENE.blk --live SECONDS
//
// feeds the scene from a window on the X display through the X11 mouse and
// keyboard drivers, prints "ready" once the first frame is drawn and then
// each frame whose state (as above) changed, and ends at Escape, or with an
// error after SECONDS.
// With --async the file's markup is loaded into a detached object of an
// empty scene and laid out by two jobs of the scene's job manager while
// frames run; once the second is done the object joins the scene.
#include <testSupport/fakeInputDevices.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/strHashTable.h>
#include <zaGUI/zar_guiApi.h>

#include <zaGUI/accessKey.h>
#include <zaGUI/zar_guiApi.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/mousePointer.h>
#include <zaGUI/stdRelemCreator.h>
#include <zaGUI/toolTip.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>
#include <image/texImage32.h>
#include <ioSys/dataBlock.h>
#include <memory/memAlloc.h>

#include "liveInput.h"

#include <testSupport/ddsxWriter.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/tempDir.h>
#if ZAGUI_REPLAY_REAL_DRIVER
#include <3d/drv3dQueries.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/settingsBlock.h>

#include <zlib.h>
#else
#include <testSupport/fakeDrv3d.h>
#include <testSupport/nullGuiMaterial.h>

#include <unistd.h>
#endif

#include <osApiWrappers/process.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <util/delayedActions.h>

#include <stdarg.h>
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
        o->props.setAnyProp(add_prop_name_id(b->getParamName(p)), b->getStr(p)); // "behaviour" attaches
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

  bool init()
  {
    if (ready) return true;
    ready = true;
#if ZAGUI_REPLAY_REAL_DRIVER
    if (testsupport::use_fixture_display().empty() && !getenv("DISPLAY")) return fail("no X display");
    static testsupport::SettingsBlock settings("video{resolution:t=\"640 x 480\";}");
    void *wnd = nullptr;
    bool windowed = true;
    if (!d3d::init_driver() ||
        !d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "zagui_replay", nullptr))
      return fail(d3d::get_last_error());
    testsupport::pin_loaded_libraries();
    std::string err;
    if (!testsupport::build_gui_shader_dump(dump, &err) ||
        !shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true))
      return fail(err.empty() ? "the GUI shader dump does not load" : err.c_str());
#else
    fake_d3d::reset();
    StdGuiRender::gui_material_by_name = testsupport::NullGuiMaterial::make;
#endif
    StdGuiRender::init_render();
    driverUp = true;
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
    return true;
  }
  bool fail(const char *why)
  {
    fprintf(stderr, "zagui_replay: cannot start the driver: %s\n", why ? why : "");
    return false;
  }
  bool driverUp = false;
  testsupport::Bytes dump; // the shader dump is used in place while loaded
  bool addTexture(const char *name, int w, int h, uint32_t rgba)
  {
    if (!init()) return false;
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
    t->texfilter(TEXFILTER_POINT);
    TEXTUREID id = register_managed_tex(name, t);
    acquire_managed_tex(id); // the program's own reference, past the elements'
    textures.push_back(t);
    return true;
  }
  void close()
  {
    if (!driverUp) return;
    StdGuiRender::close_fonts();
    StdGuiRender::close_render();
    for (BaseTexture *t : textures)
    {
      TEXTUREID id = t->getTexId();
      release_managed_tex(id);
      unregister_managed_tex(id);
      t->destroy();
    }
#if ZAGUI_REPLAY_REAL_DRIVER
    shaderbindump::shBinDump.clear();
    close_vdecl();
    d3d::release_driver();
#endif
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

#if ZAGUI_REPLAY_REAL_DRIVER
// An 8-bit RGBA PNG of rows top to bottom, without filtering.
bool write_png(const char *path, int w, int h, const std::vector<uint8_t> &rgba)
{
  std::vector<uint8_t> raw;
  raw.reserve(size_t(h) * (size_t(w) * 4 + 1));
  for (int y = 0; y < h; y++)
  {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + size_t(y) * w * 4, rgba.begin() + size_t(y + 1) * w * 4);
  }
  uLongf zn = compressBound((uLong)raw.size());
  std::vector<uint8_t> z(zn);
  if (compress2(z.data(), &zn, raw.data(), (uLong)raw.size(), 6) != Z_OK) return false;
  z.resize(zn);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  auto be32 = [&](std::string &s, uint32_t v)
  {
    for (int i = 3; i >= 0; i--) s.push_back((char)(v >> (i * 8)));
  };
  auto chunk = [&](const char *type, const uint8_t *data, size_t n)
  {
    std::string c(type, 4);
    c.append((const char *)data, n);
    be32(out, (uint32_t)n);
    out += c;
    be32(out, (uint32_t)crc32(0, (const Bytef *)c.data(), (uInt)c.size()));
  };
  std::string ihdr;
  be32(ihdr, (uint32_t)w);
  be32(ihdr, (uint32_t)h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  chunk("IHDR", (const uint8_t *)ihdr.data(), ihdr.size());
  chunk("IDAT", z.data(), z.size());
  chunk("IEND", nullptr, 0);
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  return fclose(f) == 0 && ok;
}
#endif

// Draws one frame; with a shot path, the real driver's back buffer goes there.
// A quiet frame only draws (which lists the objects that take input).
bool render_frame(ObjScene &scene, const char *shot, bool quiet = false, const IPoint2 *cursor = nullptr)
{
#if ZAGUI_REPLAY_REAL_DRIVER
  d3d::setview(0, 0, 640, 480, 0, 1);
  d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF000000}, 1, 0);
#else
  fake_d3d::calls.clear();
#endif
  StdGuiRender::reset_per_frame_dynamic_buffer_pos();
  StdGuiRender::start_render();
  scene.render();
  if (cursor) scene.renderCursor(*cursor);
  StdGuiRender::flush_data();
  StdGuiRender::end_render();
  if (quiet)
  {
#if ZAGUI_REPLAY_REAL_DRIVER
    d3d::update_screen(true);
#endif
    return true;
  }
  print_boxes(scene.getRoot(), 0);
#if ZAGUI_REPLAY_REAL_DRIVER
  int w = 0, h = 0, stride = 0;
  const unsigned char *p = d3d::capture_screen(w, h, stride);
  if (!p) return false;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      const unsigned char *q = p + size_t(y) * stride + size_t(x) * 4;
      uint8_t *o = &rgba[(size_t(y) * w + x) * 4];
      o[0] = q[2], o[1] = q[1], o[2] = q[0], o[3] = 255;
    }
  d3d::release_capture_buffer();
  d3d::update_screen(true);
  return !shot || write_png(shot, w, h, rgba);
#else
  (void)shot;
  for (const std::string &c : fake_d3d::calls)
    if (!c.rfind("drawind(", 0) || !c.rfind("draw(", 0)) printf("  call %s\n", c.c_str());
  return true;
#endif
}

Object *find_by_id(Object *o, const char *id)
{
  const char *own = o->props.getProp(PROPID_ID);
  if (own && !strcmp(own, id)) return o;
  for (Object *c : o->child)
    if (Object *f = find_by_id(c, id)) return f;
  return nullptr;
}

// A built tree's object by the uid it was made with, a loaded scene's by its id.
Object *find(ObjScene &scene, const std::string &id)
{
  Object *root = scene.getRoot();
  auto it = uids.find(id);
  if (it == uids.end()) return root ? find_by_id(root, id.c_str()) : nullptr;
  return root->uid == it->second ? root : root->findObjByUid((unsigned)it->second);
}

const char *id_of(Object *o)
{
  const char *id = o ? o->props.getProp(PROPID_ID) : nullptr;
  return id ? id : o && !o->parent ? "root" : o ? "-" : "none";
}

// What a loaded scene shows per frame: the events its host hears as they
// come, then the pointer state bits of each object, the focus, the tooltip
// shown and its place, and the cursor.
struct Watch final : ObjScene::IUserEventNotify
{
  static constexpr uint32_t INSIDE = 0x40000, PRESSED = 0x40000000u, HOVERED = 0x80000000u;
  std::vector<std::string> cursorNames;
  std::string dir; // of the script, where the files it names are
  IPoint2 pointer{0, 0};

  bool onGuiEvent(int event_id, Object *obj, void *, InitializerType) override
  {
    const char *name = get_event_name_by_id(event_id);
    printf("  event %d %s %s\n", event_id, name ? name : "-", id_of(obj));
    return false;
  }
  void cloneObjectEventHandlers(Object *, Object *) override {}
  void onUserDataDelete(Object *) override {}

  static void putf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    char buf[512];
    va_list va;
    va_start(va, fmt);
    vsnprintf(buf, sizeof(buf), fmt, va);
    va_end(va);
    out += buf;
  }
  static void putBits(std::string &out, Object *o)
  {
    const uint32_t chain = o->stProps.pathBits;
    const bool focused = o->stProps.testBits(ObjStProps::BIT_FOCUSED);
    if ((chain & (INSIDE | PRESSED | HOVERED)) || focused)
      putf(out, "  %s:%s%s%s%s\n", id_of(o), chain & HOVERED ? " hovered" : "", chain & INSIDE ? " inside" : "",
           chain & PRESSED ? " pressed" : "", focused ? " focused" : "");
    for (Object *c : o->child) putBits(out, c);
  }
  std::string state(ObjScene &scene)
  {
    std::string out;
    if (scene.getRoot()) putBits(out, scene.getRoot());
    putf(out, "  focus %s\n", id_of(scene.getFocused()));
    if (ToolTip *t = scene.getTooltip())
      if (!(t->getFlags() & (ToolTip::F_IDLE | ToolTip::F_PENDING)))
      {
        const IPoint2 at = t->calculateTooltipPos(pointer);
        putf(out, "  tooltip \"%s\" at %d,%d\n", t->getText() ? t->getText() : "", at.x, at.y);
      }
    if (MousePointer *m = scene.mousePointer)
    {
      const char *name = "-";
      for (const std::string &n : cursorNames)
        if (m->findName(n.c_str()) == m->getCurrent()) name = n.c_str();
      putf(out, "  cursor %s%s\n", name, m->isLocked() ? " locked" : "");
    }
    return out;
  }
  void print(ObjScene &scene) { fputs(state(scene).c_str(), stdout); }
  // The commands of a loaded scene; false when the line is not one of them.
  bool command(ObjScene &scene, const std::string &k, const char *line, int line_no, bool &ok)
  {
    char a[128] = "", b[128] = "", c[128] = "";
    if (k == "cursors")
    {
      // The rest of the line is the settings block: name{path:t="picture"; nullPos:ip2=x,y}...
      const char *text = line + strspn(line, " \t") + k.size();
      DataBlock blk;
      ok = blk.loadText(text, (int)strlen(text));
      if (!ok) return true;
      for (int i = 0; i < blk.blockCount(); i++) cursorNames.push_back(blk.getBlock(i)->getBlockName());
      printf("cursors %d\n", scene.loadCursorData(&blk));
      scene.setCursor(nullptr, false);
    }
    else if (k == "modal" && (ok = sscanf(line, "%*s %127s %127s %127s", a, b, c) == 3))
    {
      Object *parent = find(scene, c);
      const std::string path = a[0] == '/' ? std::string(a) : dir + a;
      DataBlock blk;
      bool saved = DataBlock::allowSimpleString;
      DataBlock::allowSimpleString = true;
      bool loaded = blk.load(path.c_str());
      DataBlock::allowSimpleString = saved;
      if (!parent || !loaded || !scene.loadModal(blk, b, parent))
        printf("line %d: cannot open the modal '%s' of %s\n", line_no, b, path.c_str());
    }
    else if (k == "close" && (ok = sscanf(line, "%*s %127s", a) == 1))
    {
      Object *o = find(scene, a);
      printf("close %s\n", a);
      if (!o)
        printf("line %d: cannot close '%s'\n", line_no, a);
      else
      {
        scene.delModal(o);
        scene.delObjectDelayed(o);
      }
    }
    else if (k == "boxes")
    {
      printf("boxes\n");
      print_boxes(scene.getRoot(), 0);
    }
    else
      return false;
    return true;
  }
};
} // namespace

static int print_keys(int count, char **texts)
{
  testsupport::FakeInputDevices devices;
  register_device_keyboard();
  register_device_mouse();
  register_device_joystick(true, nullptr);
  HostLog log;
  ObjScene *scene = new ObjScene(nullptr, 0x10000);
  scene->setErrorHandler(&log);
  for (int t = 0; t < count; t++)
  {
    const int group = scene->regShortcut(texts[t]);
    printf("'%s':", texts[t]);
    const Tab<AccessKey> &combos = scene->getShortcutCombos();
    for (int i = 0; i < combos.size(); i++)
    {
      if (!ObjScene::isShortcutInGroup(group, i)) continue;
      printf(" (");
      for (int k = 0; k < 4 && combos[i].keys[k] != AccessKey::NO_KEY; k++) printf(k ? ", 0x%X" : "0x%X", combos[i].keys[k]);
      printf(")");
    }
    printf(" group %d\n", group);
  }
  delete scene;
  shutdown();
  return 0;
}

// --- watched properties (the "props" command) ---
// What transitions and animations write shows per frame as the values of
// named properties.
struct PropWatch
{
  std::string id;
  std::vector<std::string> names;
};
static std::vector<PropWatch> prop_watches;

static bool add_prop_watch(const char *line)
{
  char word[128];
  int used = 0;
  if (sscanf(line, "%*s %127s%n", word, &used) != 1) return false;
  PropWatch w{word, {}};
  const char *rest = line;
  sscanf(rest, "%*s%n", &used);
  rest += used;
  sscanf(rest, "%*s%n", &used);
  rest += used;
  while (sscanf(rest, "%127s%n", word, &used) == 1)
  {
    w.names.push_back(word);
    rest += used;
  }
  if (w.names.empty()) return false;
  prop_watches.push_back(w);
  return true;
}

static void print_prop_watches(ObjScene &scene)
{
  for (const PropWatch &w : prop_watches)
  {
    Object *o = find(scene, w.id);
    if (!o)
    {
      printf("  props %s: gone\n", w.id.c_str());
      continue;
    }
    std::string out = "  props " + w.id + ":";
    for (const std::string &n : w.names)
    {
      const int id = get_prop_name_id(n.c_str());
      int v = 0;
      const char *t = id >= 0 ? o->finalProps.getProp(id) : nullptr;
      out += " " + n + "=";
      if (id >= 0 && o->stProps.getPropEx(id, v))
        out += std::to_string(o->stProps.getProp(id, 0));
      else
        out += t ? t : "-";
    }
    puts(out.c_str());
  }
}

// Traced properties: each frame prints those whose text changed, so a
// timer-driven scene shows what its behaviours wrote and when.
struct Trace
{
  std::string id, prop;
  std::string last = "\x01"; // never a property's text: the first frame prints
};
static std::vector<Trace> traces;

static bool add_traces(const char *line)
{
  char id[128], name[128];
  int used = 0;
  if (sscanf(line, "%*s %127s%n", id, &used) != 1) return false;
  bool any = false;
  for (const char *p = line + used; sscanf(p, "%127s%n", name, &used) == 1; p += used, any = true)
    traces.push_back(Trace{id, name});
  return any;
}

static void print_traces(ObjScene &scene)
{
  for (Trace &t : traces)
  {
    Object *o = find(scene, t.id);
    const int pid = get_prop_name_id(t.prop.c_str());
    const char *v = o && pid >= 0 ? o->finalProps.getProp(pid) : nullptr;
    const std::string now = v ? v : "-";
    if (now == t.last) continue;
    t.last = now;
    printf("  %s %s=%s\n", t.id.c_str(), t.prop.c_str(), now.c_str());
  }
}

// Runs the script's commands on the scene. With a watch (a loaded scene),
// every frame is also drawn, quietly, as the host's work cycle does (which
// lists the objects that take input), with the cursor at the pointer, and
// the state the watch prints follows it.
static int run_script(ObjScene &scene, FILE *script, const char *script_name, Renderer &renderer, const char *shot, Watch *watch)
{
  char line[512];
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
    if (watch && watch->command(scene, k, line, line_no, ok))
      ;
    else if (k == "clock")
      ok = sscanf(line, "%*s %d", &clock_ms) == 1;
    else if (k == "trace")
      ok = add_traces(line);
    else if (k == "move" && (ok = sscanf(line, "%*s %d %d", &a, &b) == 2))
    {
      scene.onMouseEvent(INPUT_MOUSE_MOVE, 0, (short)a, (short)b, 0);
      if (watch) watch->pointer = IPoint2{a, b};
    }
    else if ((k == "press" || k == "release" || k == "wheel") && (ok = sscanf(line, "%*s %d %d %d", &a, &b, &c) == 3))
    {
      scene.onMouseEvent(k == "press"     ? INPUT_MOUSE_PRESS
                         : k == "release" ? INPUT_MOUSE_RELEASE
                                          : INPUT_MOUSE_WHEEL,
                         a, (short)b, (short)c, 0);
      if (watch) watch->pointer = IPoint2{b, c};
    }
    else if ((k == "key" || k == "keyup") && (ok = sscanf(line, "%*s %d", &a) == 1))
      scene.onKbdEvent(k == "key" ? INPUT_KEY_PRESS : INPUT_KEY_RELEASE, a, 0, 0);
    else if ((k == "joy" || k == "joyup") && (ok = sscanf(line, "%*s %d", &a) == 1))
      scene.onJoystickBtnEvent(nullptr, k == "joy" ? INPUT_DEF_JOY_PRESS : INPUT_DEF_JOY_RELEASE, a, 0,
                               HumanInput::ButtonBits::ZERO);
    else if (k == "delete" && (ok = sscanf(line, "%*s %127s", arg) == 1))
    {
      Object *o = find(scene, arg);
      if (!o || !scene.delObjectDelayed(o)) printf("line %d: cannot delete '%s'\n", line_no, arg);
    }
    else if (k == "frame")
    {
      sscanf(line, "%*s %f", &dt);
      printf("frame %d\n", frame++);
      std::vector<std::string> before;
      for (auto &u : uids)
        if (find(scene, u.first)) before.push_back(u.first);
      scene.act(dt);
      scene.beforeRender();
      for (const std::string &id : before)
        if (!find(scene, id)) printf("  deleted %s\n", id.c_str());
      print_traces(scene);
      if (watch)
      {
        if (!render_frame(scene, nullptr, true, &watch->pointer))
        {
          rc = 1;
          break;
        }
        watch->print(scene);
      }
      print_prop_watches(scene);
    }
    else if (k == "props")
      ok = add_prop_watch(line);
    else if (k == "texture")
    {
      unsigned rgba = 0;
      ok = sscanf(line, "%*s %127s %d %d %x", arg, &a, &b, &rgba) == 4 && renderer.addTexture(arg, a, b, rgba);
    }
    else if (k == "render")
    {
      printf("render\n");
      if (!renderer.init() || !render_frame(scene, shot, false, watch ? &watch->pointer : nullptr))
      {
        fprintf(stderr, "zagui_replay: %s:%d: the frame could not be drawn%s\n", script_name, line_no, shot ? " or written" : "");
        rc = 1;
        break;
      }
    }
    else if (ok)
      ok = false;
    if (!ok)
    {
      fprintf(stderr, "zagui_replay: %s:%d: bad command\n", script_name, line_no);
      fflush(stderr);
      rc = 1;
      break;
    }
  }
  return rc;
}

// The pointer and keys of a window on the X display, through the X11
// drivers, into the scene's input queue.
struct LiveSink final : liveinput::Sink
{
  ObjScene *scene = nullptr;
  Watch *watch = nullptr;
  bool quit = false;
  void move(int x, int y) override
  {
    scene->onMouseEvent(INPUT_MOUSE_MOVE, 0, (short)x, (short)y, 0);
    watch->pointer = IPoint2{x, y};
  }
  void button(int btn, bool down, int x, int y) override
  {
    scene->onMouseEvent(down ? INPUT_MOUSE_PRESS : INPUT_MOUSE_RELEASE, btn, (short)x, (short)y, 0);
    watch->pointer = IPoint2{x, y};
  }
  void wheel(int steps, int x, int y) override { scene->onMouseEvent(INPUT_MOUSE_WHEEL, steps, (short)x, (short)y, 0); }
  void key(int key, bool down, wchar_t ch) override
  {
    if (key == 1) // Escape ends the run
      quit = true;
    else
      scene->onKbdEvent(down ? INPUT_KEY_PRESS : INPUT_KEY_RELEASE, key, 0, ch);
  }
};

// Frames of the scene fed by the live window until Escape, at most
// `seconds`; a frame is printed when its state differs from the last one.
// "ready" says that the first frame is drawn, so the objects take input.
static int run_live(ObjScene &scene, Watch &watch, int seconds)
{
  LiveSink sink;
  sink.scene = &scene;
  sink.watch = &watch;
  if (!liveinput::open("zagui_replay", 640, 480, &sink))
  {
    fprintf(stderr, "zagui_replay: no X display for --live\n");
    return 1;
  }
  std::string last;
  int rc = 0;
  const int start = get_time_msec();
  for (int frame = 0; !sink.quit; frame++)
  {
    if (get_time_msec() - start > seconds * 1000)
    {
      fprintf(stderr, "zagui_replay: no Escape in %d s\n", seconds);
      rc = 1;
      break;
    }
    liveinput::pump();
    scene.act(0.033f);
    scene.beforeRender();
    render_frame(scene, nullptr, true, &watch.pointer);
    std::string now = watch.state(scene);
    if (now != last)
    {
      printf("frame %d\n%s", frame, now.c_str());
      last.swap(now);
    }
    if (!frame) printf("ready\n");
    fflush(stdout);
    sleep_msec(10);
  }
  liveinput::close();
  return rc;
}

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

// The markup of a file loaded into a detached object by a job, laid out by
// a second job, polled while frames run, then joined to the scene.
static int load_async(ObjScene &scene, const char *file, const char *sheet)
{
  DataBlock blk;
  {
    bool saved = DataBlock::allowSimpleString;
    DataBlock::allowSimpleString = true;
    bool ok = blk.load(file);
    DataBlock::allowSimpleString = saved;
    if (!ok)
    {
      fprintf(stderr, "zagui_replay: cannot load the scene '%s'\n", file);
      return 1;
    }
  }
  scene.createEmptyScene();
  if (sheet && !scene.loadCss(sheet, nullptr))
  {
    fprintf(stderr, "zagui_replay: cannot load the sheet '%s'\n", sheet);
    return 1;
  }
  scene.cssLoaded();
  Object *root = scene.getRoot();
  Object *target = scene.createObject(root, -1, -1);
  target->props.setProp(PROPID_TAG, "async");
  scene.addObject(root, target, -1);
  scene.markObjectDetached(target, true);
  const int load = scene.loadSceneDetached(target, blk, true);
  const int layout = scene.applyPendingChangesForDetached(target, true);
  printf("jobs %d and %d queued\n", load, layout);
  if (load < 0 || layout < 0) return 1;
  const int start = get_time_msec();
  while (scene.getLastDoneAsyncJob() < layout)
  {
    if (get_time_msec() - start > 30000)
    {
      fprintf(stderr, "zagui_replay: the jobs did not finish in 30 s\n");
      return 1;
    }
    perform_delayed_actions();
    scene.act(0.033f);
    scene.beforeRender();
    sleep_msec(1);
  }
  printf("job %d done, %d children loaded\n", scene.getLastDoneAsyncJob(), target->childrenCount());
  scene.markObjectDetached(target, false);
  target->markChanged();
  return 0;
}

#if !ZAGUI_REPLAY_REAL_DRIVER
// The real driver lives in the sibling program, which gets the same arguments.
static int run_real_driver(char **argv)
{
  std::string gl = argv[0];
  size_t slash = gl.rfind('/');
  gl = (slash == std::string::npos ? std::string() : gl.substr(0, slash + 1)) + "zagui_replay_gl";
  argv[0] = (char *)gl.c_str();
  execv(gl.c_str(), argv);
  fprintf(stderr, "zagui_replay: cannot run %s\n", gl.c_str());
  return 1;
}
#endif

int run_scene(int argc, char **argv)
{
  const char *sheet = nullptr, *shot = nullptr, *script_name = nullptr;
  int frames = 1;
  bool async = false, move = false;
  int live_seconds = 0;
  short move_x = 0, move_y = 0;
  for (int i = 2; i < argc; i++)
    if (!strcmp(argv[i], "--css") && i + 1 < argc)
      sheet = argv[++i];
    else if (!strcmp(argv[i], "--async"))
      async = true;
    else if (!strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--shot") && i + 1 < argc)
      shot = argv[++i];
    else if (!strcmp(argv[i], "--script") && i + 1 < argc)
      script_name = argv[++i];
    else if (!strcmp(argv[i], "--live") && i + 1 < argc)
      live_seconds = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--move") && i + 2 < argc)
    {
      move = true;
      move_x = (short)atoi(argv[++i]);
      move_y = (short)atoi(argv[++i]);
    }
    else
    {
      fprintf(stderr, "zagui_replay: unknown option '%s'\n", argv[i]);
      return 2;
    }
#if !ZAGUI_REPLAY_REAL_DRIVER
  if (shot) return run_real_driver(argv);
#endif
  FILE *script = nullptr;
  if (script_name && !(script = fopen(script_name, "rt")))
  {
    fprintf(stderr, "zagui_replay: cannot read the script '%s'\n", script_name);
    return 1;
  }
  Renderer renderer;
  // Elements made by the loader find the fonts and the driver already there.
  if ((shot || script || live_seconds > 0) && !renderer.init())
  {
    if (script) fclose(script);
    return 1;
  }
  init_prop_names();
  init_scene_events();
  add_std_rendelem_creator_factory();
  register_all_std_behaviours();
  register_all_std_effects();
  HostLog log;
  Printer printer;
  Watch watch;
  if (script_name)
  {
    const char *slash = strrchr(script_name, '/');
    watch.dir = slash ? std::string(script_name, slash + 1 - script_name) : std::string();
    ObjScene::setTimeSource(replay_clock);
  }
  ObjScene *scene = new ObjScene(nullptr, 0x40000);
  scene->setErrorHandler(&log);
  if (script || live_seconds > 0)
  {
    scene->setUserEventHandler(&watch);
    scene->setInputCallback(&printer);
  }
  ObjScene::preIncludeCssFname = sheet;
  int rc = 0;
  if (async)
    rc = load_async(*scene, argv[1], sheet);
  else if (!scene->loadScene(argv[1], nullptr))
  {
    fprintf(stderr, "zagui_replay: cannot load the scene '%s'\n", argv[1]);
    rc = 1;
  }
  if (!rc && script)
    rc = run_script(*scene, script, script_name, renderer, shot, &watch);
  else if (!rc && live_seconds > 0)
    rc = run_live(*scene, watch, live_seconds);
  else if (!rc)
  {
    // The move comes after the first frame has laid the tree out, and at
    // least one frame follows it.
    if (move && frames < 2) frames = 2;
    for (int f = 0; f < frames; f++)
    {
      if (move && f == 1) scene->onMouseEvent(INPUT_MOUSE_MOVE, 0, move_x, move_y, 0);
      scene->act(0.033f);
      scene->beforeRender();
      if (shot && f + 1 < frames) render_frame(*scene, nullptr, true);
    }
    if (shot)
    {
      printf("render\n");
      if (!render_frame(*scene, shot))
      {
        fprintf(stderr, "zagui_replay: the frame could not be drawn or written\n");
        rc = 1;
      }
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
  if (script) fclose(script);
  delete scene;
  renderer.close();
  shutdown();
  return rc;
}

int main(int argc, char **argv)
{
  init_main_thread_id(); // the string pool is rebuilt on this thread alone
  if (argc >= 3 && strcmp(argv[1], "--keys") == 0) return print_keys(argc - 2, argv + 2);
  if (argc >= 2 && (argc == 2 || !strncmp(argv[2], "--", 2))) return run_scene(argc, argv);
  const char *shot = nullptr;
  if (argc == 5 && !strcmp(argv[1], "--shot"))
  {
#if !ZAGUI_REPLAY_REAL_DRIVER
    return run_real_driver(argv);
#else
    shot = argv[2];
    argv += 2, argc -= 2;
#endif
  }
  if (argc != 3)
  {
    fprintf(stderr, "usage: zagui_replay [--shot OUT.png] TREE.blk SCRIPT\n       zagui_replay --keys TEXT...\n");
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

  const int rc = run_script(*scene, script, argv[2], renderer, shot, nullptr);
  fclose(script);
  delete scene;
  renderer.close();
  shutdown();
  return rc;
}
