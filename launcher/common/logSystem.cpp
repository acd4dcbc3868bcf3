// The launcher's dated log files.
#include "logSystem.h"

#include <kernel/log.h>
#include <startup/globals.h>

#include "koConfig.h"
#include "koDebug.h"
#include "koFs.h"
#include "koPath.h"

#include <ctype.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const int OLD_LOG_DAYS = 30;
const time_t OLD_LOG_SECONDS = 2592000;

// Lives for the process: the returned text points into it.
KoPath log_file_path;
} // namespace

std::string launcher_log_file_name(time_t now, int pid, const char *ext)
{
  struct tm t = {};
  localtime_r(&now, &t);
  char date[64], rest[128];
  snprintf(date, sizeof(date), "%04d_%02d_%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  snprintf(rest, sizeof(rest), "_%02d_%02d_%02d_%d.%s", t.tm_hour, t.tm_min, t.tm_sec, pid, ext ? ext : "");
  return std::string(date) + rest;
}

bool launcher_is_log_file_name(const std::string &name, const char *ext)
{
  // YYYY_MM_DD_hh_mm_ss_<pid>.<ext>
  static const int widths[] = {4, 2, 2, 2, 2, 2};
  size_t i = 0;
  for (int w : widths)
  {
    for (int k = 0; k < w; k++, i++)
      if (i >= name.size() || !isdigit((unsigned char)name[i])) return false;
    if (i >= name.size() || name[i++] != '_') return false;
  }
  const size_t pidStart = i;
  while (i < name.size() && isdigit((unsigned char)name[i])) i++;
  if (i == pidStart || i >= name.size() || name[i++] != '.') return false;
  return name.compare(i, std::string::npos, ext ? ext : "") == 0;
}

void launcher_remove_old_logs(const std::string &folder, const char *ext, time_t now, const std::string &keep)
{
  for (const KoPath &file : KoFs::findFiles(KoPath(folder), "*", false))
  {
    // Only our own logs: a log folder given on the command line may hold anything.
    if (file == keep || !launcher_is_log_file_name(file.file().str(), ext)) continue;
    struct stat st;
    if (lstat(file.c_str(), &st) != 0)
    {
      KoDebug::out("Couldn't get stat for file %s", file.c_str());
      continue;
    }
    if (!S_ISREG(st.st_mode) || now - st.st_ctime <= OLD_LOG_SECONDS) continue;
    if (KoFs::removeFile(file))
      KoDebug::out("File %s is older than %d days and has been removed", file.c_str(), OLD_LOG_DAYS);
    else
      KoDebug::out("Couldn't remove old file %s", file.c_str());
  }
}

const char *launcher_init_log_system(const char *folder_name, const char *ext)
{
  KoPath folder = KoPath::combine(KoFs::getCurrentExePath().base(), folder_name ? folder_name : "");
  if (zgs_argc > 1 && zgs_argv)
  {
    KoConfig cmd;
    cmd.parseCommandLine(zgs_argv, zgs_argc, 1);
    const std::string &dir = cmd.getStr("log_dir");
    if (!dir.empty()) folder = KoPath(dir);
  }
  if (!KoFs::dirExists(folder) && !KoFs::createTree(folder))
  {
    KoDebug::out("Couldn't create folder %s", folder.c_str());
    return nullptr;
  }
  const time_t now = time(nullptr);
  log_file_path = KoPath::combine(folder, launcher_log_file_name(now, (int)getpid(), ext));
  KoDebug::out("Log path %s", log_file_path.c_str());
  start_classic_debug_system(log_file_path.c_str(), true, false, 0, false);
  launcher_remove_old_logs(folder.str(), ext, now, log_file_path.str());
  return log_file_path.c_str();
}
