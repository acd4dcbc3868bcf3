// Test support: a downloader and a project that record what the content
// driver asks of them, for the driver's steps that need no real transfer.
#pragma once

#include <kovala2.h>

#include <atomic>
#include <string>
#include <vector>

namespace launchertest
{
struct FakeKopFile : IKovala2KopFile
{
  std::string path, hash = std::string(40, '0');
  int64_t size = 0;
  std::vector<std::string> tags;
  int status = 0;
  const char *getPath() const override { return path.c_str(); }
  const char *getHash() const override { return hash.c_str(); }
  int64_t getSize() const override { return size; }
  uint32_t getTagsCount() const override { return (uint32_t)tags.size(); }
  const char *getTag(uint32_t i) const override { return i < tags.size() ? tags[i].c_str() : nullptr; }
  bool isUnpackable() const override { return false; }
  IKovala2DownloaderProjectCB::UnpackType getUnpackType() const override { return IKovala2DownloaderProjectCB::UnpackNone; }
  bool isInPack(const char *) const override { return false; }
  int getStatus() const override { return status; }
  virtual ~FakeKopFile() = default;
};

struct FakeKop : IKovala2Kop
{
  std::vector<FakeKopFile> files;
  int *freed = nullptr;
  const char *getProject() const override { return "proj"; }
  const char *getVersion() const override { return "1.0"; }
  int getPieceSize() const override { return 16384; }
  uint32_t getFileCount() const override { return (uint32_t)files.size(); }
  const IKovala2KopFile *getFile(uint32_t i) const override { return i < files.size() ? &files[i] : nullptr; }
  void free() override
  {
    if (freed) ++*freed;
    delete this;
  }
  virtual ~FakeKop() = default;
};

struct FakeProject : IKovala2DownloaderProject
{
  int state = 0;
  bool paused = false;
  std::vector<FakeKopFile> kopFiles; // null manifest when empty and noKop
  bool noKop = false;
  int kopsFreed = 0;
  std::atomic<int> started{0};
  std::vector<std::string> calls;

  int getState() const override { return state; }
  bool getNetStatus(Kovala2DownloaderNetStatus *) const override { return false; }
  IKovala2DownloaderPeers *getPeersInfo() const override { return nullptr; }
  IKovala2Kop *getKop() override
  {
    if (noKop) return nullptr;
    auto *k = new FakeKop;
    k->files = kopFiles;
    k->freed = &kopsFreed;
    return k;
  }
  bool poll() override { return false; }
  void stop() override { calls.push_back("stop"); }
  void shutdown() override { calls.push_back("shutdown"); }
  bool pause() override { return true; }
  bool resume() override { return true; }
  bool isPaused() const override { return paused; }
  void checkFilesFast() override { calls.push_back("checkFilesFast"); }
  // Started from the driver's thread: counted, not listed.
  void download() override { started++; }
  void update() override { started++; }
  void seed() override {}
  void uninstall() override { started++; }
  void purify(const char **, unsigned) override {}
  void setPacksFolder(const char *f) override { calls.push_back(std::string("setPacksFolder ") + f); }
  void enablePack(const char *) override {}
  void enableAllPacks() override {}
  void setPackPriority(const char *, unsigned) override {}
  void downloadOnlyChangedFiles() override {}
  void downloadOnlyPackFiles() override {}
  void forceWin32Platform() override {}
  void setOldKopPath(const char *) override {}
  void ignoreRunningProcess(const char *) override {}
  void useSamePacks(IKovala2DownloaderProject *) override {}
  void addCleanupMask(const char *) override {}
  void addCleanupIgnoreMask(const char *) override {}
  const char *getErrorDesc() override { return errorDesc.c_str(); }
  std::string errorDesc;
  const char *getStatusText() override { return statusText.c_str(); }
  std::string statusText; // what the download waits for
  virtual ~FakeProject() = default;
};

struct FakeDownloader : IKovala2Downloader
{
  std::vector<std::string> calls;
  bool statsOk = true;
  Kovala2DownloaderStats stats = {2048 * 1024, 1024 * 1024, 77};
  FakeProject project;

  void free() override {}
  bool getStats(Kovala2DownloaderStats *out) override
  {
    if (!statsOk || !out) return false;
    *out = stats;
    return true;
  }
  void addHttpSeed(const char *url, int tier) override { calls.push_back("seed " + std::to_string(tier) + " " + url); }
  void addHighbandHttpSeed(const char *url) override { calls.push_back(std::string("highband ") + url); }
  void forceHttpSeed(const char *) override {}
  void setLookupPorts(uint16_t, uint16_t) override {}
  void setTrackers(const char **urls, unsigned count) override
  {
    std::string s = "trackers";
    for (unsigned i = 0; i < count; i++) s += std::string(" ") + urls[i];
    calls.push_back(s);
  }
  void setBalancerSpeeds(unsigned a, unsigned b) override
  {
    calls.push_back("speeds " + std::to_string(a) + " " + std::to_string(b));
  }
  void setBalancerForeignCdnTimeout(unsigned) override {}
  void setBalancerFirstForeignCheckTimeout(unsigned) override {}
  void setSilentMode(bool) override {}
  void setSilentModeSettings(unsigned, unsigned) override {}
  void addPeer(const char *, int) override {}
  void setDHT(bool) override {}
  void setLSD(bool) override {}
  void setPeerExchange(bool) override {}
  void setTorrentExchange(bool) override {}
  void setTrackerExchange(bool) override {}
  void setUTP(bool) override {}
  void setIncomingEncryption(bool) override {}
  void setOutcomingEncryption(bool) override {}
  void setEncryptionLevel(int) override {}
  void setPreferRc4(bool) override {}
  void setDownloadLimit(unsigned) override {}
  void setUploadLimit(unsigned) override {}
  void setStatsCircuit(const char *) override {}
  void setStatsUrl(const char *, uint16_t) override {}
  IKovala2DownloaderProject *registerProject(const char *, const char *, IKovala2DownloaderProjectCB *) override
  {
    return &project;
  }
  void setListenInterface(const char *) override {}
  void setPortMapping(bool) override {}
  void setDhtRouter(const char *) override {}
  void setLimitLocalPeers(bool on) override { calls.push_back(std::string("limit local peers ") + (on ? "on" : "off")); }
  void setStallTimeout(unsigned seconds) override { calls.push_back("stall timeout " + std::to_string(seconds)); }
  void setWebSeedRetries(unsigned) override {}
  void setArchiveLimits(uint64_t, unsigned) override {}
  virtual ~FakeDownloader() = default;
};
} // namespace launchertest
