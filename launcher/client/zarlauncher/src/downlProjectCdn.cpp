// DownloaderProject: the CDN configuration, the download or update with its
// callbacks, seeding afterwards, and the shutdown of the downloader project.
#include "downlProject.h"

#include "app.h"
#include "guiState.h"
#include "osLinux.h"
#include "statSender.h"

#include <kernel/log.h>

#include "koJson.h"

#include <algorithm>
#include <stdint.h>
#include <time.h>

// ---- CdnConf

CdnConf::CdnConf(const std::string &tracker, const std::string &retracker)
{
  // Either address may be empty and is then left out. What is inserted here is the fallback:
  // apply() replaces it only when the service sends a tracker list with at least one entry.
  if (!tracker.empty()) trackers.insert(tracker);
  if (!retracker.empty()) trackers.insert(retracker);
}

void CdnConf::onHttpResponse(const std::string &url, const KoBytes &body)
{
  apply(url, body);
}

// Nothing is stored before the answer has parsed as an object and its status is "OK", so a refused
// answer leaves the constructor's trackers as they were and configured unset. The reason is left
// in refusal, which setupKoload() turns into cdnProblem.
void CdnConf::apply(const std::string &url, const KoBytes &body)
{
  KoJson json;
  if (!json.decode(body) || !json.root.isObject())
  {
    debug("Couldn't parse answer of %s", url.c_str());
    refusal = body.empty() ? "an empty answer" : "an answer that is no JSON object";
    return;
  }
  const KoParserVal &root = json.root;
  const std::string status = root.at("status").s();
  if (status != "OK")
  {
    debug("CDN config error: %s (%s)", status.c_str(), root.at("error").s().c_str());
    refusal = "status \"" + status + "\" (" + root.at("error").s() + ")";
    return;
  }
  configured = true;
  // Numbers from the service are clamped to what the fields hold: a huge one
  // must not wrap into a negative speed or tier.
  auto clamp = [](long long v, long long lo) { return (int32_t)std::min<long long>(std::max(v, lo), INT32_MAX); };
  // With a lower bound of 0, a speed of -5 becomes 0 and 5000000000 becomes 2147483647. The later
  // casts to unsigned in setupKoload() rely on the value not being negative.
  speedMin = clamp(root.at("speed_min").i(), 0);
  speedGood = clamp(root.at("speed_good").i(), 0);
  const KoParserVal &t = root.at("trackers");
  if (t.isArray() && !t.a().empty())
  {
    // Clearing happens only inside this check, so a missing or empty list keeps the fallback
    // trackers instead of leaving none.
    trackers.clear();
    for (const KoParserVal &e : t.a()) trackers.insert(e.isString() ? e.s() : std::string());
  }
  for (const KoParserVal &e : root.at("high_seeds").a()) highbandSeeds.insert(e.isString() ? e.s() : std::string());
  for (const KoParserVal &e : root.at("seeds").a())
  {
    // Tiers start at 1: a tier of 0 or -3 is filed under 1. Entries with the same tier are
    // grouped, and those without a URL are dropped.
    const int32_t tier = clamp(e.at("tier").i(), 1);
    const std::string u = e.at("url").s();
    if (!u.empty()) seedTiers[tier].insert(u);
  }
}

// ---- handlers

class UpdateCb : public DownProjectCb
{
public:
  // One handler serves one download or update. It lives on the stack of updateGame(), which blocks
  // in wait() until a callback calls actionDone(); the three flags are kept only to name the
  // deploy type in startDeploy().
  UpdateCb(DownloaderProject &o, bool d, bool u, bool k)
      : DownProjectCb(&o.stopEvent), owner(o), download(d), update(u), updateKop(k)
  {
  }

  // Example: with seeding replaced by a download, seeding to idle is ignored because actionStarted
  // is still false, idle to checking sets it, and a later return to idle with doneEvent unset ends
  // the job as failed.
  void onProjectState(int newState, int oldState) override
  {
    debug("Project state changed from %d to %d", oldState, newState);
    // The action this job started leaves idle first; an idle report before
    // that is the end of the one it replaced (seeding, say).
    if (oldState == KOVALA2_DL_IDLE && newState != KOVALA2_DL_IDLE) actionStarted = true;
    if (newState == KOVALA2_DL_IDLE && actionStarted && !doneEvent.check())
    {
      // The action has ended without reporting completion or an error (a
      // torrent that failed to start): waiting on would never end.
      debug("The download action ended without completion");
      owner.setStatusLoc("kovala/error");
      terminatedEvent.set();
      actionDone(false);
      return;
    }
    // After an error or completion, late state reports must not overwrite the final status text or
    // touch the pause button.
    if (terminatedEvent.check()) return;
    if (newState == KOVALA2_DL_CHECKING)
    {
      owner.setStatusLoc("kovala/checking_files");
      owner.setProgress(0);
      owner.resetNetStats();
      gui::postElementProperty("pauseButton", "display", "hide");
    }
    else if (newState == KOVALA2_DL_DOWNLOADING)
    {
      owner.setProgress(0);
      owner.resetNetStats();
      owner.saveFilesStatusBlk();
      owner.setStatusLoc("kovala/downloading");
      owner.downloadStats.clear();
      // Start of this session's download, used for the duration in onDownloadDone(). The start of
      // the whole deploy is kept in the registry by startDeploy() and can span several runs of the
      // launcher.
      owner.deployStartTime = (int64_t)time(nullptr);
      owner.startDeploy(download, update, updateKop);
      gui::postElementProperty("pauseButton", "display", "yes");
    }
    else
      gui::postElementProperty("pauseButton", "display", "hide");
  }

  void onProgress(float percent) override
  {
    if (!app::stop_evt.check()) owner.setProgress((int)percent);
  }

  void onNetworkStatus(const Kovala2DownloaderNetStatus *status) override
  {
    // While no source delivers, the downloader says what it waits for.
    const char *waiting = owner.registeredProject ? owner.registeredProject->getStatusText() : nullptr;
    if (waiting && *waiting)
      owner.setStatus("%s", waiting);
    else if (status)
      owner.setStatus("%s", owner.statusLine(*status).c_str());
    owner.setNetStatus(status);
    // Samples are taken only while downloading; readings from checking or a pause between states
    // would pull the averages and minimums down.
    if (status && owner.registeredProject && owner.registeredProject->getState() == KOVALA2_DL_DOWNLOADING)
      owner.downloadStats.push(status->p2pDownloadSpeed, status->httpDownloadSpeed);
    // Counted before the call because sendOnProgressMetrics() sends on multiples of 60: a count of
    // 59 becomes 60 here and is reported at once.
    owner.netStatusCount++;
    owner.sendOnProgressMetrics();
  }

  void onPackComplete(const char *) override { owner.saveFilesStatusBlk(); }

  void onActionTerminated() override { terminatedEvent.set(); }

  // Any code sets the error status and fails the job, but only the space, disk and access codes
  // add an explaining text. terminatedEvent is set before the job is released, so state reports
  // that follow leave that text's status alone.
  void onError(int code) override
  {
    debug("An error %d occured", code);
    owner.setStatusLoc("kovala/error");
    if (code == KOVALA2_DL_ERROR_SPACE)
    {
      // The downloader's text holds the sizes needed and free: one line,
      // "Not enough free space: 64.6 MiB needed, 39.0 MiB free", or the
      // entry that cannot be unpacked.
      const char *desc = owner.registeredProject ? owner.registeredProject->getErrorDesc() : nullptr;
      // An unpacking refusal begins its lines with a line break.
      std::string detail = desc ? desc : "";
      // "\n\nNo room" becomes "No room". A text of line breaks alone gives npos and an empty
      // detail, and then the general message is shown without a colon.
      const size_t from = detail.find_first_not_of('\n');
      detail = from == std::string::npos ? std::string() : detail.substr(from);
      const std::string text = DownloaderProject::locText("kovala/err_free_space");
      owner.setErrorText(detail.empty() ? text : text + ": " + detail);
    }
    else if (code == KOVALA2_DL_ERROR_DISK)
      owner.setErrorLoc("kovala/err_disk_msg");
    else if (code == KOVALA2_DL_ERROR_ACCESS)
      owner.setError("%s", DownloaderProject::formatLoc("kovala/err_access_rights", {owner.getDownloadFolder().str()}).c_str());
    terminatedEvent.set();
    actionDone(false);
  }

  void onDownloadDone() override
  {
    debug("Download complete");
    const std::string k = owner.registryKeyPath(), typeName = owner.getProject() + "DeployType";
    // The deploy type has to be read before endDeploy(), which deletes it from the registry; read
    // afterwards, the statistic below would be filed under "unknown".
    const std::string type = os::get_reg_string(k.c_str(), typeName.c_str(), "unknown");
    owner.setVersion();
    owner.endDeploy();
    owner.saveFilesStatusBlk();
    Kovala2DownloaderStats stats = {};
    if (app::koload) app::koload->getStats(&stats);
    const int duration = (int)((int64_t)time(nullptr) - owner.deployStartTime);
    debug("Downloading session finished: time %d sec (%g hours). Downloaded this session %d KiB", duration, duration / 3600.0,
          (int)(stats.downloadedBytes >> 10));
    const std::string base = owner.getStatsPrefix() + ".on_done";
    const DownloadStats &ds = owner.downloadStats;
    // The shift by 10 divides by 1024, so 5242880 downloaded bytes are sent as 5120. These figures
    // cover the session only; endDeploy() has already sent those of the whole deploy.
    owner.sendStats({{base + ".deploy." + type + ".occurences", 1, StatsdStat::COUNTER},
                     {base + ".session.download.time", duration, StatsdStat::TIMING},
                     {base + ".session.download.size", stats.downloadedBytes >> 10, StatsdStat::GAUGE_INC},
                     {base + ".session.download.speed.p2p.avg", ds.p2pAvg(0) >> 10, StatsdStat::GAUGE_INC},
                     {base + ".session.download.speed.p2p.min", ds.p2pMin(0) >> 10, StatsdStat::GAUGE_INC},
                     {base + ".session.download.speed.p2p.max", ds.p2pMax(0) >> 10, StatsdStat::GAUGE_INC},
                     {base + ".session.download.speed.http.avg", ds.httpAvg(0) >> 10, StatsdStat::GAUGE_INC},
                     {base + ".session.download.speed.http.min", ds.httpMin(0) >> 10, StatsdStat::GAUGE_INC},
                     {base + ".session.download.speed.http.max", ds.httpMax(0) >> 10, StatsdStat::GAUGE_INC}});
    terminatedEvent.set();
    actionDone(true);
  }

  // Set on each way the action can end: error, completion, termination or an unexpected return to
  // idle. It only silences later state reports, while the job itself is released by actionDone().
  KoEvent terminatedEvent;

private:
  DownloaderProject &owner;
  bool download, update, updateKop;
  bool actionStarted = false;
};

// Listens while the project seeds. No callback here finishes the job, and an error is only logged,
// so seeding normally lasts until one of the stop events in wait() is set.
class SeedingCb : public DownProjectCb
{
public:
  explicit SeedingCb(DownloaderProject &o) : DownProjectCb(&o.stopEvent), owner(o) {}
  void onNetworkStatus(const Kovala2DownloaderNetStatus *status) override
  {
    owner.setNetStatus(status);
    owner.netStatusCount++;
    owner.sendOnProgressMetrics();
  }
  void onError(int code) override { debug("An error %d occured", code); }
  int wait() const override
  {
    // The position in this array matters: doneEvent is at index 2, and the comparison below
    // returns 1 for that index and 0 for the stop events. Reordering or inserting events means
    // changing that number too.
    const KoEvent *events[4] = {&app::stop_evt, &owner.stopJobEvent, &doneEvent, ownerStop};
    return KoEvent::waitMultiple(events, 4, -1) == 2 ? 1 : 0;
  }

private:
  DownloaderProject &owner;
};

// ---- jobs

bool DownloaderProject::setupKoload()
{
  debug("Configuring koload...");
  const std::string proj = project.get(), t = tag.get();
  std::map<std::string, std::string> form{{"proj", proj}};
  if (!t.empty()) form["tag"] = t;
  CdnConf conf(app::services.tracker, app::services.retracker);
  // The result only tells whether the request ran. Whether the configuration is usable is told by
  // cdnProblem, which is rewritten on each call; the checks go from the earliest cause to the
  // latest, so the first thing that went wrong is named.
  const bool sent = conf.send(app::services.cdnConfUrl, form);
  if (!sent)
    cdnProblem = "the request did not run";
  else if (conf.transferError)
    cdnProblem = "curl error " + std::to_string(conf.transferError.load());
  else if (!conf.configured)
    cdnProblem = conf.refusal.empty() ? "no answer" : conf.refusal;
  else if (conf.seedTiers.empty() && conf.highbandSeeds.empty())
    cdnProblem = "no HTTP seed named";
  else
    cdnProblem.clear();
  // cdnProblem is already settled here, so the caller learns the reason even when there is no
  // downloader to configure.
  if (!app::koload) return sent;
  // This also runs after a failed request, when the set still holds the fallback trackers. The
  // pointers in urls borrow from conf.trackers, which must stay unchanged until setTrackers()
  // returns.
  if (!conf.trackers.empty())
  {
    std::vector<const char *> urls;
    for (const std::string &u : conf.trackers) urls.push_back(u.c_str());
    app::koload->setTrackers(urls.data(), (unsigned)urls.size());
  }
  if (sent)
  {
    for (const auto &tier : conf.seedTiers)
      for (const std::string &u : tier.second) app::koload->addHttpSeed(u.c_str(), tier.first);
    for (const std::string &u : conf.highbandSeeds) app::koload->addHighbandHttpSeed(u.c_str());
  }
  app::koload->setBalancerSpeeds((unsigned)conf.speedMin, (unsigned)conf.speedGood);
  return sent;
}

// Returns true only when the handler reported a completed download; a stop, an error or a missing
// configuration gives false. registeredProject must be set before the call.
bool DownloaderProject::updateGame(bool download, bool update, bool update_kop)
{
  debug("Updating game in %s", getDownloadFolder().c_str());
  saveFilesStatusBlk();
  // Without a CDN configuration that names a seed the download would only
  // wait for sources that never come: the job ends now, naming the address,
  // and the next job asks the service again.
  const std::string url = app::services.cdnConfUrl;
  if (url.empty())
    cdnProblem = "no address is set";
  else
  {
    debug("Asking %s for the CDN configuration", url.c_str());
    setupKoload();
    // A stop during the request ends the job quietly, before the interrupted request could be
    // shown to the player as a configuration error.
    if (app::stop_evt.check()) return false;
  }
  if (!cdnProblem.empty())
  {
    debug("No CDN configuration from %s: %s", url.empty() ? "\"cdnConfUrl\"" : url.c_str(), cdnProblem.c_str());
    setStatusLoc("kovala/error");
    setError("%s", formatLoc("kovala/err_cdn_conf", {url.empty() ? "\"cdnConfUrl\"" : url}).c_str());
    return false;
  }
  UpdateCb cb(*this, download, update, update_kop);
  // The handler goes in before the action starts, so that its first state change, the one that
  // sets actionStarted, is not missed.
  proxy.setHandler(&cb);
  if (download)
    registeredProject->download();
  else
    registeredProject->update();
  cb.wait();
  // The proxy must let go of cb before this function returns, since cb is a local object and a
  // later callback would reach a destroyed handler.
  proxy.setHandler(nullptr);
  return cb.result;
}

// Starts nothing itself: it only attaches a handler and waits. The result is true however the wait
// ended, so it says nothing about errors or stops.
bool DownloaderProject::keepSeeding()
{
  debug("Keep seeding...");
  SeedingCb cb(*this);
  proxy.setHandler(&cb);
  cb.wait();
  proxy.setHandler(nullptr);
  return true;
}

void DownloaderProject::shutdownKoloadProject()
{
  if (!registeredProject) return;
  registeredProject->shutdown();
  // The handler stays attached while the project winds down. The wait is bounded, and on a timeout
  // the shutdown is logged and carries on.
  if (!idleEvent.wait(idleWaitMs)) debug("Project %s did not go idle in %d ms", project.get().c_str(), idleWaitMs);
  // A job that ends without seeding shuts the project down, and the
  // application's shutdown asks again: the session's figures count once.
  registeredProject = nullptr;
  proxy.setHandler(nullptr);
  resetNetStats();
  Kovala2DownloaderStats stats = {};
  if (app::koload && app::koload->getStats(&stats))
  {
    // Adds the session's bytes to the stored traffic, so an interrupted deploy keeps its sum: 300
    // MiB saved here and 200 MiB in the next session make 500 MiB in endDeploy().
    updateTrafficStats(stats.downloadedBytes);
    sendStats({{"on_shutdown.occurences", 1, StatsdStat::COUNTER},
               {"on_shutdown.session.upload.size", stats.uploadedBytes >> 10, StatsdStat::GAUGE_INC},
               {"on_shutdown.session.download.size", stats.downloadedBytes >> 10, StatsdStat::GAUGE_INC},
               {"on_shutdown.session.time", stats.activeTime, StatsdStat::TIMING}});
    debug("Total download (KiB): %d; Total upload: %d", (int)(stats.downloadedBytes >> 10), (int)(stats.uploadedBytes >> 10));
  }
}
