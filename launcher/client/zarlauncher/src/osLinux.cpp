// The OS layer on Linux: message boxes, program starts and platform queries.
#include "osLinux.h"

#include "app.h"
#include "fileManager.h"
#include "guiState.h"
#include <steam/steamapi.h>

#include <coreUtil/localization.h>
#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/msgBox.h>
#include <util/str.h>

#include "koWatchdog.h"

#include <errno.h>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

namespace
{
const size_t MAX_ARGV = 4096; // program, arguments and the terminating null

const char INSTANCE_LOCK[] = "zarlauncher.lock";
int instance_lock_fd = -1; // held for the process's life once taken

DataBlock *locEnglishOverride = nullptr;
// The override tree is reloaded at every lookup, which frees the texts of the
// one before: a box asks for its text and its caption in turn, so the texts
// handed out are kept here, once each, for the process.
std::set<std::string> override_texts;

// Modal boxes block the main thread: the GUI host drops input meanwhile and
// the watchdog does not count the time the user spends answering.
struct ModalScope
{
  ModalScope()
  {
    gui::is_modal_window_active = true;
    if (app::watchdog) app::watchdog->enabled = false;
  }
  ~ModalScope()
  {
    gui::is_modal_window_active = false;
    if (app::watchdog) app::watchdog->enabled = true;
  }
};

bool on_main_thread(const char *what, const char *key)
{
  if (is_main_thread()) return true;
  debug("%s(\"%s\") refused: message boxes are shown from the main thread only", what, key ? key : "");
  return false;
}

void show_message(const char *text_key, const char *caption_key, const char *what)
{
  if (!on_main_thread(what, text_key)) return;
  const char *text = os::get_overriden_loc_text(text_key);
  const char *caption = os::get_overriden_loc_text(caption_key);
  if (!text)
  {
    debug("Warning: could not get localized string \"%s\" for English language", text_key ? text_key : "");
    return;
  }
  ModalScope modal;
  os_message_box(text, caption ? caption : "", GUI_MB_OK);
}

// Appends the decimal digits of v; safe between fork and exec.
size_t put_int(char *buf, size_t at, size_t size, int v)
{
  char digits[16];
  size_t n = 0;
  unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
  do digits[n++] = char('0' + u % 10);
  while ((u /= 10) && n < sizeof(digits));
  if (v < 0 && at < size) buf[at++] = '-';
  while (n && at < size) buf[at++] = digits[--n];
  return at;
}
} // namespace

namespace os
{
const char *get_overriden_loc_text(const char *key)
{
  MemGeneralLoadCB *over = app::file_manager ? app::file_manager->getFileHandle("loc_override.blk") : nullptr;
  if (over)
  {
    if (!locEnglishOverride) locEnglishOverride = new DataBlock(tmpmem, DataBlock::defaultHashBucketSizeExp);
    locEnglishOverride->reset();
    locEnglishOverride->loadFromStream(*over, "loc_override.blk");
    const int locIndex = key ? locEnglishOverride->findParam(key) : -1;
    if (locIndex >= 0)
    {
      ZAR_ASSERT(locEnglishOverride->getParamType(locIndex) == DataBlock::TYPE_STRING);
      if (const char *s = locEnglishOverride->getStr(locIndex)) return override_texts.insert(s).first->c_str();
    }
  }
  if (LocalizedTextEntry *e = key ? get_optional_localized_text_id(key, false) : nullptr)
    if (const char *t = get_localized_text(e)) return t;
  return get_fake_loc_for_missing_key(key);
}

bool question_message(const char *text_key, const char *caption_key)
{
  if (!on_main_thread("os::question_message", text_key)) return false;
  const char *text = get_overriden_loc_text(text_key);
  const char *caption = get_overriden_loc_text(caption_key);
  ModalScope modal;
  return os_message_box(text ? text : "", caption ? caption : "", GUI_MB_YES_NO) == GUI_MB_BUTTON_1;
}

void info_message(const char *text_key, const char *caption_key)
{
  show_message(text_key, caption_key, "os::info_message");
}

void error_message(const char *text_key, const char *caption_key)
{
  show_message(text_key, caption_key, "os::error_message");
}

bool shell_execute_argv(const char *program, const std::vector<std::string> &args, const char *working_folder, size_t logged)
{
  if (!program || !*program)
  {
    debug("os::shell_execute: no path provided");
    return false;
  }
  if (args.size() + 2 > MAX_ARGV)
  {
    debug("os::shell_execute: too many arguments (%d)", (int)args.size());
    return false;
  }
  // The child enters the folder, never the launcher: its relative paths
  // (registry, images, logs) are taken from its own folder.
  const bool enter = working_folder && *working_folder;
  if (enter)
  {
    struct stat st;
    int err = 0;
    if (stat(working_folder, &st) != 0)
      err = errno;
    else if (!S_ISDIR(st.st_mode))
      err = ENOTDIR;
    else if (access(working_folder, X_OK) != 0)
      err = errno;
    if (err)
    {
      debug("os::shell_execute: Failed to change working directory to %s, error %d", working_folder, err);
      return false;
    }
    debug("os::shell_execute: Changed working directory to %s", working_folder);
  }
  debug("os::shell_execute: Executing module: %s", program);

  // Everything the child needs is made before fork: between fork and exec it
  // calls only async-signal-safe functions.
  std::vector<char *> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char *>(program));
  debug("os::shell_execute: exec param: %s", program);
  for (size_t i = 0; i < args.size(); i++)
  {
    argv.push_back(const_cast<char *>(args[i].c_str()));
    debug("os::shell_execute: exec param: %s", i < logged ? args[i].c_str() : "***");
  }
  argv.push_back(nullptr);
  char failure[5000];
  size_t failureLen = (size_t)snprintf(failure, sizeof(failure), "Error executing module %s, errno ", program);
  if (failureLen >= sizeof(failure) - 16) failureLen = sizeof(failure) - 16;

  signal(SIGCHLD, SIG_IGN); // children are reaped by the system, never waited for
  const pid_t pid = fork();
  if (pid < 0)
  {
    debug("Failed to fork process: %d", errno);
    return false;
  }
  if (pid == 0)
  {
    if (enter && chdir(working_folder) != 0) _exit(1);
    execvp(program, argv.data());
    size_t n = put_int(failure, failureLen, sizeof(failure) - 1, errno);
    failure[n++] = '\n';
    const int fd = open(".forked_log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
    {
      ssize_t w = write(fd, failure, n);
      (void)w;
      close(fd);
    }
    _exit(1);
  }
  debug("Forked a child process with PID: %d", (int)pid);
  return true;
}

bool shell_execute(const char *program, const char *arguments, const char *working_folder, int flags)
{
  (void)flags;
  std::vector<std::string> args;
  tokenize(arguments, args, ' ');
  return shell_execute_argv(program, args, working_folder, args.size());
}

bool execute_process(const char *program, const char *arguments, const char *working_folder)
{
  return shell_execute(program, arguments, working_folder, 0);
}

bool open_url(const char *url)
{
  // A URL is one argument: spaces in it never make options for xdg-open, and
  // only web addresses are opened (no file:, no scheme-less paths).
  if (!url || (strncmp(url, "http://", 7) != 0 && strncmp(url, "https://", 8) != 0))
  {
    debug("os::open_url: refused \"%s\": only http and https URLs are opened", url ? url : "");
    return false;
  }
  for (const char *p = url; *p; p++)
    if ((unsigned char)*p < 0x20 || *p == 0x7f)
    {
      debug("os::open_url: refused a URL with control characters");
      return false;
    }
  return shell_execute_argv("xdg-open", {url}, nullptr, 1);
}

String *get_exe_version(const char *file, char separator)
{
  (void)file;
  String *s = new String("0,0,0,0");
  for (int i = 0; i < s->length(); i++)
    if ((*s)[i] == ',') (*s)[i] = separator;
  return s;
}

const char *get_platform_string()
{
  static String platform;
  platform.setStr("linux");
  return platform.str();
}

bool is_steamos()
{
  return steamapi::is_big_picture_active();
}
bool is_nvidia()
{
  return false;
}
bool is_windows_xp()
{
  return false;
}
bool is_windows_64bit()
{
  return false;
}
bool is_windows_sse41()
{
  return false;
}
bool is_another_instance_running()
{
  // Two launchers on one folder would write one game, one "config.blk" and
  // one store. The lock is flock's, not a pid file: a killed launcher never
  // blocks the next, and the programs it starts do not inherit it.
  if (instance_lock_fd >= 0) return false;
  const KoPath path = KoPath::combine(app::current_dir, INSTANCE_LOCK);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
  {
    debug("Cannot open the instance lock %s (%s): a second launcher is not detected", path.c_str(), strerror(errno));
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0)
  {
    instance_lock_fd = fd;
    return false;
  }
  const int err = errno;
  close(fd);
  if (err == EWOULDBLOCK) return true;
  debug("Cannot lock %s (%s): a second launcher is not detected", path.c_str(), strerror(err));
  return false;
}
void release_instance_lock()
{
  if (instance_lock_fd < 0) return;
  close(instance_lock_fd);
  instance_lock_fd = -1;
}
void minimize(bool) {}
void restore_from_tray() {}
void set_tray_icon_tooltip(const char *) {}
void set_win7_progress(int) {}
void set_win7_error() {}
void display_tray_balloon(const char *, const char *) {}
void launch_from_vexa() {}
} // namespace os

void tokenize(const char *text, std::vector<std::string> &out, char separator)
{
  if (!text || !*text) return;
  std::string s = std::string(text) + separator;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); i++)
    if (s[i] == separator)
    {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
}
