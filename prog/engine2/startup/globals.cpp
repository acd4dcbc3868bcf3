// The stored command line with its option scan, the process title area and
// the running program's resolved path.
#include <startup/globals.h>

#include <kernel/assertion.h>
#include <generic/zar_dynTab.h>
#include <util/simpleString.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char **environ;

int zgs_argc = 0;
char **zgs_argv = nullptr;
bool zgs_execute_quiet = false;

static char exe_path[4096];

// SimpleString is one text pointer, so the tables' data serve as char* arrays.
static_assert(sizeof(SimpleString) == sizeof(char *), "SimpleString must stay one pointer");
static DynTab<SimpleString> &argv_tab()
{
  static DynTab<SimpleString> t(strmem);
  return t;
}
// Never destroyed: environ points into it, and libraries read the
// environment from their own exit handlers, after static destructors.
static DynTab<SimpleString> &env_tab()
{
  static DynTab<SimpleString> *t = new DynTab<SimpleString>(strmem);
  return *t;
}

static char *ps_title = nullptr;
static int ps_title_size = 0, ps_title_used = 0;

static void store_texts(DynTab<SimpleString> &tab, char *const *src, int n)
{
  tab.resize(n + 1);
  for (int i = 0; i < n; i++)
    if (!(tab[i] == src[i])) tab[i].setStr(src[i]);
  tab[n].setStr(nullptr);
}

void zgs_init_argv(int argc, char **argv)
{
  if (argc < 0) argc = 0;
  DynTab<SimpleString> &args = argv_tab();
  store_texts(args, argv, argc);

  // The title area: the run of the process's own argument texts and, after
  // them, environment texts, each starting right after the previous one's end.
  char *eob = nullptr;
  if (argc > 0 && argv[0])
  {
    eob = argv[0] + strlen(argv[0]);
    for (int i = 1; i < argc; i++)
      if (argv[i] && argv[i] == eob + 1) eob = argv[i] + strlen(argv[i]);
  }
  if (!eob)
  {
    ZAR_ASSERT_FAIL("eob");
    zgs_argc = argc;
    zgs_argv = (char **)args.data();
    return;
  }
  zgs_argc = argc;
  zgs_argv = (char **)args.data();

  int envc = 0;
  if (environ)
    for (; environ[envc]; envc++)
      if (environ[envc] == eob + 1) eob = environ[envc] + strlen(environ[envc]);
  // The environment moves into our own copy: the title may overwrite its texts.
  DynTab<SimpleString> &env = env_tab();
  if ((char **)env.data() != environ)
  {
    store_texts(env, environ, envc);
    environ = (char **)env.data();
  }

  ps_title = argv[0];
  ps_title_size = ps_title_used = int(eob - argv[0]);
  for (int i = 1; i < argc; i++) argv[i] = eob;

  // Recorded now: after a self-update replaced the file, the link would read "(deleted)".
  ssize_t n = readlink("/proc/self/exe", exe_path, sizeof(exe_path) - 1);
  exe_path[n > 0 ? n : 0] = 0;
}

const char *zgs_get_exe_path()
{
  return exe_path;
}

// The option text of `arg`, or null when it is no option.
static const char *option_text(const char *arg)
{
  if (!arg) return nullptr; // an empty argument
  if (arg[0] == '-')
  {
    if (arg[1] == '-') return arg[2] ? arg + 2 : nullptr;
    return arg[1] ? arg + 1 : nullptr;
  }
  if (arg[0] != '/' || !arg[1]) return nullptr;
  const char *t = arg + 1;
  const char *sep = strpbrk(t, ":=");
  const char *slash = strchr(t, '/');
  if (slash && (!sep || slash < sep)) return nullptr; // a path
  return t;
}

const char *zgs_get_argv(const char *name, int &it, const char *def)
{
  if (it < 0) it = 0;
  if (!name || it >= zgs_argc) return nullptr;
  size_t nlen = strlen(name);
  for (; it < zgs_argc; it++)
  {
    const char *opt = option_text(zgs_argv[it]);
    if (!opt || strncmp(opt, name, nlen) != 0) continue;
    if (const char *sep = strpbrk(opt, ":="))
    {
      it++;
      return sep + 1;
    }
    const char *next = it + 1 < zgs_argc ? zgs_argv[it + 1] : nullptr;
    bool has_next = it + 1 < zgs_argc;
    it += 2;
    // An empty next argument is held as null and gives the empty value.
    if (has_next && !option_text(next)) return next ? next : "";
    return def;
  }
  return nullptr;
}

void zgs_setproctitle(const char *title)
{
  if (!(ps_title && ps_title_size))
  {
    ZAR_ASSERT_FAIL("ps_title && ps_title_size");
    return;
  }
  int len = snprintf(ps_title, (size_t)ps_title_size, "%s", title ? title : "");
  if (len >= ps_title_size) len = ps_title_size - 1;
  if (len < 0) len = 0;
  if (len < ps_title_used) memset(ps_title + len, 0, (size_t)(ps_title_used - len));
  ps_title_used = len;
}

const char *zgs_getproctitle()
{
  return ps_title;
}

bool workcycle_internal::application_active = true;
bool workcycle_internal::window_initing = true;
bool workcycle_internal::redraw_requested = true;
bool zgs_app_active = true;
unsigned zarvo_frame_no = 0;
bool zgs_windowed_d3d = true;
void (*zgs_on_swap_callback)() = nullptr;
int zgs_tex_quality = 0;
int zgs_tex_anisotropy = 1;
IZarvoGuiManager *zarvo_gui_manager = nullptr;
