// The downloader's boundary: state names and error metric words, and the two
// callbacks a caller may leave to the interface.
#include "kodCodes.h"
#include "kovala2Downloader.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each known code is checked against its exact text, then codes outside the known set are checked
// for their fallback word, so adding or renumbering a code means changing the tables here too.
TEST(KodCodes, StateNamesAndMetricWords)
{
  // Indexed by the state's numeric value, so the order must follow the enum, from Idle at 0 to
  // Other at 7.
  const char *const states[] = {"Idle", "Checking", "Preparing", "Copying", "Downloading", "Finished", "Seeding", "Other"};
  for (int s = KOVALA2_DL_IDLE; s <= KOVALA2_DL_OTHER; ++s) EXPECT_STREQ(kod_state_name(s), states[s]) << s;
  // Values just outside either end, -1 and 8, must give the fallback name rather than index past a
  // table.
  EXPECT_STREQ(kod_state_name(-1), "Other");
  EXPECT_STREQ(kod_state_name(8), "Other");

  const struct
  {
    int code;
    const char *word;
  } errors[] = {
      {KOVALA2_DL_ERROR_UNKNOWN, "error.unknown"},
      {KOVALA2_DL_ERROR_ACCESS, "error.access"},
      {KOVALA2_DL_ERROR_SPACE, "error.space"},
      {KOVALA2_DL_ERROR_RUNNING, "error.running"},
      {KOVALA2_DL_ERROR_KOP, "error.kop"},
      {KOVALA2_DL_ERROR_DISK, "error.disk"},
      {KOVALA2_DL_ERROR_UNZIP, "error.unzip"},
      {KOVALA2_DL_ERROR_LOCKED, "error.locked"},
      {KOVALA2_DL_ERROR_NETWORK, "error.network"},
      {KOVALA2_DL_NO_ERROR, "error.unknown"},
      {9, "error.unknown"},
  };
  // No error and the unlisted code 9 share the word of the unknown error; the streamed code tells
  // which row failed.
  for (const auto &e : errors) EXPECT_STREQ(kod_error_metric_word(e.code), e.word) << e.code;
}

// A caller that implements only what it must: unpack targets stay as
// proposed and callbacks come directly.
class MinimalCb final : public IKovala2DownloaderProjectCB
{
public:
  void onProjectState(int, int) override {}
  void onProgress(float) override {}
  void onNetworkStatus(const Kovala2DownloaderNetStatus *) override {}
  void onPackComplete(const char *) override {}
  void onActionTerminated() override {}
  void onBrokenFiles(IKovala2Strings *) override {}
  void onFilesCheckDone() override {}
  void onDownloadDone() override {}
  void onUninstallDone() override {}
  void onPurifyDone() override {}
  void onError(int) override {}
  void onTorrentPause(bool) override {}
  void onFilesToDownload(IKovala2Strings *) override {}
};

TEST(KodCodes, CallbackDefaults)
{
  // This compiles only while the class overrides every pure virtual of the interface, so a new
  // mandatory callback breaks the build here.
  MinimalCb cb;
  IKovala2DownloaderProjectCB &base = cb;
  // Compares the pointer itself, so a default returning an empty string would fail.
  EXPECT_EQ(base.onFileUnpack("/games/x/a.bin", "a.bin", IKovala2DownloaderProjectCB::UnpackExe), nullptr);
  EXPECT_FALSE(base.usePoll());
}
} // namespace
