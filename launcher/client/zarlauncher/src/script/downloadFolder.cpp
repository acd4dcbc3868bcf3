// Placement of the game's download folder when the launcher is installed as
// an application bundle: <bundle parent>/<bundle>/<a>/<b>/<executable>.
//
// The game goes beside the bundle when the bundle's parent holds the
// project's manifest or carries one of the maker's folder names. The download
// folder then becomes a link to "<bundle parent>/<project>", a folder of the
// game's own: the downloader deletes files its manifest does not list, so the
// link must never lead to a folder that holds anything else. A download
// folder that already exists is moved there whole, never deleted, and put
// back when the link cannot be made. Only a download folder inside the bundle
// is ever touched.
#include "downloadFolder.h"
#include "natives.h"

#include <app.h>
#include <downlProject.h>

#include <kernel/log.h>
#include <koFs.h>

#include <errno.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

natives::PlacementSystem natives::placement_system = {KoFs::getCurrentExePath, ::symlink};

namespace
{
const char INSIDE[] = "The game will be downloaded inside the launcher bundle";
const char OUTSIDE[] = "The game will be downloaded to the symlinked folder (probably outside the launcher bundle)";

// The path with every link resolved, as far as it exists.
std::string canonical(const KoPath &path)
{
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(path.str(), ec);
  return ec ? std::string() : KoPath(p.string()).str();
}

bool inside(const std::string &path, const std::string &folder)
{
  // An executable too near the root has no bundle around it.
  if (path.empty() || folder.empty() || folder == "/") return false;
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// One plain folder name: the project names the game's folder beside the bundle.
bool plain_name(const std::string &name)
{
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool special_name(const std::string &name)
{
  return strcasecmp(name.c_str(), "Quel March") == 0 || strcasecmp(name.c_str(), "Quelmarch") == 0;
}

// Whatever is at the path, a dangling link included.
bool entry_exists(const KoPath &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool empty_dir(const KoPath &path)
{
  std::error_code ec;
  return std::filesystem::is_directory(path.str(), ec) && std::filesystem::is_empty(path.str(), ec) && !ec;
}
} // namespace

bool natives::createGameSymlink(const KoPath &link, const KoPath &target)
{
  const KoPath holder = link.base();
  if (!holder.empty() && !KoFs::dirExists(holder) && !KoFs::createTree(holder))
    ::debug("Failed to create folder hierarchy: %s", holder.c_str());
  ::debug("Creating a symlink %s to target %s", link.c_str(), target.c_str());
  if (placement_system.symlink(target.c_str(), link.c_str()) != 0)
  {
    ::debug("Error: symlink creation failed, errno: %d", errno);
    return false;
  }
  return true;
}

void natives::determineDownloadFolder()
{
  DownloaderProject *dp = app::downloader_project;
  if (!dp)
  {
    ::debug("determine_download_folder: no downloader project");
    return;
  }
  const KoPath folder = dp->getDownloadFolder();
  if (folder.empty())
  {
    ::debug("determine_download_folder: no download folder set");
    return;
  }
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0)
    ::debug("isSymlink(): Failed to get stat for %s", folder.c_str());
  else if (S_ISLNK(st.st_mode))
  {
    ::debug("The download folder %s is a symlink. Leaving it as is.", folder.c_str());
    return;
  }

  const KoPath exe = placement_system.exePath();
  if (exe.empty())
  {
    ::debug("determine_download_folder: the launcher's executable is unknown");
    return;
  }
  KoPath bundle = KoPath::combine(exe.base(), "../..");
  bundle.simplify();
  KoPath parent = KoPath::combine(exe.base(), "../../../");
  parent.simplify();
  ::debug("Launcher bundle parent dir is: %s", parent.c_str());

  const std::string project = dp->getProject();
  const KoPath marker = KoPath::combine(parent, project + ".kop");
  const bool hasMarker = KoFs::fileExists(marker);
  ::debug("File %s is %s found", marker.c_str(), hasMarker ? "" : "NOT");
  const bool special = special_name(parent.file().str());
  ::debug("Launcher bundle parent dir has %s special name", special ? "" : "NO");
  if (!hasMarker && !special)
  {
    ::debug("%s", INSIDE);
    return;
  }
  ::debug("Will download game outside the launcher bundle. But first, will ensure that symlink is present");

  const std::string realFolder = canonical(folder);
  if (!inside(realFolder, canonical(bundle)))
  {
    ::debug("The download folder %s is not inside the launcher bundle %s. Leaving it as is.", folder.c_str(), bundle.c_str());
    return;
  }
  // Moving it would take the running launcher along.
  if (inside(canonical(exe), realFolder))
  {
    ::debug("The download folder %s holds the launcher itself. Leaving it as is.", folder.c_str());
    return;
  }
  if (!plain_name(project))
  {
    ::debug("The project name \"%s\" names no folder beside the launcher bundle", project.c_str());
    ::debug("%s", INSIDE);
    return;
  }
  const KoPath target = KoPath::combine(parent, project);

  if (KoFs::dirExists(folder))
  {
    // A rename replaces an empty folder; anything else at the target stays.
    if (entry_exists(target) && !empty_dir(target))
    {
      ::debug("Couldn't move game folder: %s already exists and is not empty", target.c_str());
      ::debug("%s", INSIDE);
      return;
    }
    ::debug("Directory %s exists, and is not a symlink, will move it to %s", folder.c_str(), target.c_str());
    if (!KoFs::moveFile(folder, target, false))
    {
      ::debug("Couldn't move game folder. Failed to rename %s to %s", folder.c_str(), target.c_str());
      ::debug("%s", INSIDE);
      return;
    }
    if (createGameSymlink(folder, target))
    {
      ::debug("%s", OUTSIDE);
      return;
    }
    ::debug("Couldn't move game folder. Failed to create symlink");
    if (!KoFs::moveFile(target, folder, false))
      ::debug("Couldn't restore game folder. Failed to rename %s to %s", target.c_str(), folder.c_str());
    ::debug("%s", INSIDE);
    return;
  }

  // A link to a missing folder would leave the download nowhere to go.
  if (!KoFs::dirExists(target) && !KoFs::createTree(target))
  {
    ::debug("Failed to create folder hierarchy: %s", target.c_str());
    ::debug("%s", INSIDE);
    return;
  }
  if (createGameSymlink(folder, target))
    ::debug("%s", OUTSIDE);
  else
  {
    ::debug("Warning: failed to create symlink");
    ::debug("%s", INSIDE);
  }
}
