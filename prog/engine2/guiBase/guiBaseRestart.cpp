// The GUI base restart procedure: fonts and the standard GUI renderer as one
// restartable service.
#include <gui/guiBaseRestart.h>

#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>

#include <ioSys/dataBlock.h>
#include <memory/memAlloc.h>
#include <util/restartProc.h>

#include <new>

namespace
{
class GuiBaseRestartProc final : public SRestartProc
{
public:
  char *fontsBlkFname = nullptr; // on strmem, null for none

  GuiBaseRestartProc() : SRestartProc(0x321, 100) {}
  ~GuiBaseRestartProc() override { setName(nullptr); }

  const char *procname() override { return "GUIbase"; }
  void startup() override
  {
    if (fontsBlkFname)
    {
      DataBlock blk(tmpmem);
      blk.load(fontsBlkFname);
      StdGuiRender::init_fonts(blk);
    }
    StdGuiRender::init_render();
  }
  void shutdown() override
  {
    StdGuiRender::close_render();
    StdGuiRender::close_fonts();
  }

  void setName(const char *name)
  {
    if (name == fontsBlkFname) return;
    if (fontsBlkFname) strmem->free(fontsBlkFname);
    fontsBlkFname = name && *name ? str_dup(name, strmem) : nullptr;
  }
};

// Made once; never freed at exit, since the procedure list may still name it.
GuiBaseRestartProc *gui_base_proc = nullptr;
} // namespace

void startup_gui_base(const char *fonts_blk_fname)
{
  if (!gui_base_proc) gui_base_proc = new (inimem->alloc(sizeof(GuiBaseRestartProc))) GuiBaseRestartProc;
  gui_base_proc->setName(fonts_blk_fname);
  add_restart_proc(gui_base_proc);
}
