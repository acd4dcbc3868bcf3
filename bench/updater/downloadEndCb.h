// The downloader's callback that the download benchmarks wait on: it keeps
// only how the action ended (done, or ended otherwise) and lets one thread
// wait for that, never longer than a bound.
#pragma once

#include "kovala2Downloader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class DownloadEndCb final : public IKovala2DownloaderProjectCB
{
public:
  void onProjectState(int, int) override {}
  void onProgress(float) override {}
  void onNetworkStatus(const Kovala2DownloaderNetStatus *) override {}
  void onPackComplete(const char *) override {}
  void onActionTerminated() override { finish(false); }
  void onBrokenFiles(IKovala2Strings *files) override { files->free(); }
  void onFilesCheckDone() override {}
  void onDownloadDone() override { finish(true); }
  void onUninstallDone() override {}
  void onPurifyDone() override {}
  void onError(int) override { finish(false); }
  void onTorrentPause(bool) override {}
  void onFilesToDownload(IKovala2Strings *files) override { files->free(); }

  // True when the download was done within the bound; false when it ended
  // otherwise or not at all.
  bool wait(std::chrono::milliseconds bound = std::chrono::minutes(10))
  {
    std::unique_lock<std::mutex> g(lock);
    changed.wait_for(g, bound, [&] { return ended; });
    return ended && ok;
  }

private:
  void finish(bool success)
  {
    std::lock_guard<std::mutex> g(lock);
    if (ended) return;
    ended = true;
    ok = success;
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false, ok = false;
};
