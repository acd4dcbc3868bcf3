// DownloaderProject: version checks, the fast check and the manifest update.
#include "downlProject.h"

#include "app.h"
#include "gameResPatch.h"

#include <kernel/log.h>
#include <kernel/zarvoException.h>

#include "koBencode.h"
#include "koFs.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// Takes the first run of digits from each part between dots and skips parts without any:
// "1.2rc3.x.40" gives 1, 2, 40. Null or empty text gives an empty list.
std::vector<int> version_numbers(const char *text)
{
  std::vector<int> out;
  if (!text || !*text) return out;
  std::string s(text);
  size_t start = 0;
  // The comparison includes the end, so a trailing dot yields one last empty part, which adds
  // nothing; start then passes the end and the loop stops.
  while (start <= s.size())
  {
    size_t dot = s.find('.', start);
    if (dot == std::string::npos) dot = s.size();
    const std::string token = s.substr(start, dot - start);
    size_t i = 0;
    while (i < token.size() && !isdigit((unsigned char)token[i])) i++;
    if (i < token.size())
    {
      long long v = 0;
      // The cap is applied after each digit, so v stays far inside long long however many digits
      // follow, and the final cast to int cannot overflow.
      for (; i < token.size() && isdigit((unsigned char)token[i]); i++)
        v = v * 10 + (token[i] - '0'), v = v > 0x7fffffff ? 0x7fffffff : v;
      out.push_back((int)v);
    }
    start = dot + 1;
  }
  return out;
}

// The check succeeds only through onFilesCheckDone(); broken files or an error give false. Both
// check outcomes save the file status before releasing the job, so the block is up to date when
// fastCheck() returns.
class FastCheckCb : public DownProjectCb
{
public:
  FastCheckCb(DownloaderProject &o, const KoEvent *stop) : DownProjectCb(stop), owner(o) {}
  void onBrokenFiles(IKovala2Strings *files) override
  {
    owner.saveFilesStatusBlk();
    if (files)
    {
      debug("%d potentially broken files", (int)files->count());
      // The list belongs to this handler once it is delivered and has to be freed here; only its
      // length is used.
      files->free();
    }
    actionDone(false);
  }
  void onFilesCheckDone() override
  {
    owner.saveFilesStatusBlk();
    actionDone(true);
  }
  void onError(int code) override
  {
    debug("An error %d occured", code);
    actionDone(false);
  }

private:
  DownloaderProject &owner;
};
} // namespace

// Passes the patcher's progress to the project's status. Each stage starts again from 0, and a
// stage outside 1 to 3 is shown as preparing.
class DownloadKop : public IGameResPatchProgressBar
{
public:
  explicit DownloadKop(DownloaderProject &o) : owner(o) {}
  virtual ~DownloadKop() = default;
  void setStage(int stage) override
  {
    owner.setStatusLoc(stage == 1   ? "kovala/patch_gameres"
                       : stage == 2 ? "kovala/patch_tex"
                       : stage == 3 ? "kovala/patch_finishing"
                                    : "kovala/patch_preparing");
    owner.setProgress(0);
  }
  // The patcher counts in thousandths and the project in percent, so 505 becomes 50.
  void setProgress(int thousandths) override { owner.setProgress(thousandths / 10); }
  bool isCancelled() override { return app::stop_evt.check(); }

private:
  DownloaderProject &owner;
};

// Parts are compared as numbers, so "1.9" is below "1.10". When the shared parts are equal, the
// longer version is the greater: "1.2" is below "1.2.0".
int DownloaderProject::compareStrVersion(const char *a, const char *b)
{
  const std::vector<int> x = version_numbers(a), y = version_numbers(b);
  for (size_t i = 0; i < x.size() && i < y.size(); i++)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

// The result mixes order with failure: -1 also stands for no project, equal tags or an unknown
// version of the first tag, and 0 also for an unknown version of the second. A caller can rely
// only on 1 as a real comparison.
int DownloaderProject::compareGameVersions(const char *tag_a, const char *tag_b)
{
  const std::string proj = project.get();
  if (proj.empty()) return -1;
  const std::string a = tag_a ? tag_a : "", b = tag_b ? tag_b : "";
  if (a == b)
  {
    debug("Tags are equal for project %s, nothing to compare", proj.c_str());
    return -1;
  }
  auto fetch = [&](const std::string &t, std::string &out)
  {
    IKovala2String *v = nullptr;
    const Kovala2Status st = app::kovala2 ? app::kovala2->item()->getRemoteVersionSync(proj.c_str(), t.c_str(), &v) : 2;
    if (v)
    {
      out.assign(v->string(), v->length());
      // The string is freed whatever the status was; a version counts as fetched only with status
      // 0 and a non-empty text.
      v->free();
    }
    return st == 0 && !out.empty();
  };
  std::string va, vb;
  if (!fetch(a, va))
  {
    debug("Couldn't get version for project %s tag %s", proj.c_str(), a.c_str());
    return -1;
  }
  debug("Project %s tag %s version %s", proj.c_str(), a.c_str(), va.c_str());
  if (!fetch(b, vb))
  {
    debug("Couldn't get version for project %s tag %s", proj.c_str(), b.c_str());
    return 0;
  }
  debug("Project %s tag %s version %s", proj.c_str(), b.c_str(), vb.c_str());
  return compareStrVersion(va.c_str(), vb.c_str());
}

bool DownloaderProject::newGameVersion()
{
  const std::string proj = project.get(), t = tag.get();
  const KoPath folder = getDownloadFolder();
  if (!app::kovala2) return false;
  bool newer = false;
  IKovala2ItemProc *item = app::kovala2->item();
  const Kovala2Status st = t.empty() ? item->checkVersionSync(folder.c_str(), proj.c_str(), &newer)
                                     : item->checkTagVersionSync(folder.c_str(), proj.c_str(), t.c_str(), &newer);
  // False covers a failed check as well as an up-to-date game, so it is no proof that nothing
  // newer exists.
  return st == 0 && newer;
}

void DownloaderProject::setVersion()
{
  KoBencode kop;
  // An unreadable manifest keeps the previous version. Decoding is done outside the lock, which
  // guards only the assignment.
  if (!kop.decode(getKopPath())) return;
  const std::string v = kop.root.at("kop").at("version").s();
  section.lock();
  version = v;
  section.unlock();
}

bool DownloaderProject::fastCheck()
{
  debug("Fast checking files in %s...", getDownloadFolder().c_str());
  setStatusLoc("kovala/checking_files");
  FastCheckCb cb(*this, &stopEvent);
  proxy.setHandler(&cb);
  registeredProject->checkFilesFast();
  cb.wait();
  proxy.setHandler(nullptr);
  return cb.result;
}

bool DownloaderProject::updateKop()
{
  const KoPath kop = getKopPath();
  debug("Updating %s...", kop.c_str());
  setStatusLoc("kovala/downloading_kop");
  const std::string proj = project.get(), t = tag.get();

  IKovala2Binary *bytes = nullptr;
  // Any status but 0 is a failure, so starting from 2 makes a missing downloader end in the
  // manifest error below.
  Kovala2Status st = 2;
  if (app::kovala2)
  {
    IKovala2ItemProc *item = app::kovala2->item();
    st = t.empty() ? item->getCurrentKopSync(proj.c_str(), &bytes) : item->getTagCurrentKopSync(proj.c_str(), t.c_str(), &bytes);
  }
  KoBytes data;
  if (bytes)
  {
    data.assign(bytes->data(), bytes->data() + bytes->size());
    bytes->free();
  }
  // Tested before the status, so a request cut short by a stop is not shown as an error.
  if (stopping()) return false;
  auto fail = [&](const std::string &error)
  {
    setStatusLoc("kovala/error");
    setError("%s", error.c_str());
    return false;
  };
  if (st != 0) return fail(locText("kovala/err_kop_error"));

  // The new manifest is checked and written beside the old one before the old
  // one moves: a bad or unwritable reply leaves the installation as it was.
  KoBencode parsed;
  // A manifest must name both its project and its version; a reply that decodes but lacks either
  // is refused before any file is touched.
  if (!parsed.decode(data) || parsed.root.at("kop").at("project").s().empty() || parsed.root.at("kop").at("version").s().empty())
    return fail(locText("kovala/err_kop_format"));
  const KoPath temp = KoPath(kop.str() + ".new");
  if (!KoFs::saveFile(temp, data))
  {
    // The file and the system's reason, as "Cannot write the manifest %s: %s".
    const int err = errno;
    // errno is copied beforehand because removing the temporary file may change it, and the
    // message would then give the wrong reason.
    KoFs::removeFile(temp);
    return fail(formatLoc("kovala/err_write_kop", {temp.str(), strerror(err)}));
  }

  // For demo.kop the new manifest waits in demo.kop.new and the installed one moves to
  // demo_old.kop. An earlier backup is removed first to free that name.
  KoPath old = kop.noExt();
  old = KoPath(old.str() + "_old");
  old.setExt(".kop");
  if (KoFs::fileExists(old) && !KoFs::removeFile(old))
  {
    KoFs::removeFile(temp);
    return fail(formatLoc("kovala/err_remove_file", {old.str()}));
  }
  if (KoFs::fileExists(kop))
  {
    if (!KoFs::moveFile(kop, old, false))
    {
      KoFs::removeFile(temp);
      return fail(formatLoc("kovala/err_rename_file", {kop.str(), old.str()}));
    }
  }
  else
    debug("No previous .kop file found, assuming it is a clean install");
  // The last step puts the new manifest in place. Until it succeeds the backup is the only
  // installed copy, which is why the failure branch moves it back.
  if (!KoFs::moveFile(temp, kop, false))
  {
    const int err = errno;
    KoFs::removeFile(temp);
    // Put the installed manifest back: nothing of the new one is in place.
    if (KoFs::fileExists(old) && !KoFs::fileExists(kop)) KoFs::moveFile(old, kop, false);
    return fail(formatLoc("kovala/err_write_kop", {kop.str(), strerror(err)}));
  }

  // Resource patches.
  struct ResPatch
  {
    std::set<KoPath> folders;
    KoBytes patch;
  };
  std::vector<ResPatch> patches;
  KoBytes plain;
  const KoParserVal &kopDict = parsed.root.at("kop");
  // The patch comes in one of two forms: a list of entries, each with its own folders, or plain
  // bytes meant for "res". Entries lacking a patch or folders are skipped, and a folder named
  // twice in one entry is patched once.
  if (kopDict.in("respatch"))
  {
    const KoParserVal &rp = kopDict.at("respatch");
    if (rp.isArray())
      for (const KoParserVal &e : rp.a())
      {
        const KoBytes &patch = e.at("patch").t();
        const KoParserVal &folders = e.at("folders");
        if (patch.empty() || folders.a().empty()) continue;
        std::set<KoPath> set;
        for (const KoParserVal &f : folders.a())
          if (!f.s().empty()) set.insert(KoPath(f.s()));
        if (!set.empty()) patches.push_back({set, patch});
      }
    else
      plain = rp.t();
  }
  const KoPath root = getDownloadFolder();
  DownloadKop progressBar(*this);
  auto apply = [&](const char *mount, const KoBytes &patch)
  {
    // A patch that throws is logged and the next one is tried. The new manifest is already in
    // place, so a failed patch does not make updateKop() fail.
    try
    {
      patch_update_game_resources_mem(&progressBar, root.c_str(), mount, patch.data(), patch.size(), false, "grp_hdr.vromfs.bin",
                                      "resPacks.blk");
    }
    catch (const ZarvoException &e)
    {
      debug("Couldn't patch resources: %d %s", e.excCode, e.excDesc ? e.excDesc : "");
    }
  };
  if (patches.empty() && !plain.empty())
    apply("res", plain);
  else
    for (const ResPatch &p : patches)
      for (const KoPath &folder : p.folders)
      {
        // A patch goes only to folders that exist in this installation; the others are logged and
        // passed over.
        const KoPath target = KoPath::combine(root, folder.str());
        if (KoFs::dirExists(target))
          apply(folder.c_str(), p.patch);
        else
          debug("Resource patch target %s doesn't exist", target.c_str());
      }
  // A stop while patching gives false although the new manifest is already installed.
  return !stopping();
}
