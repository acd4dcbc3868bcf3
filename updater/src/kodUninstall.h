// KodProject::Uninstall: deletes every file the manifest lists, the files
// its archives unpacked, and the folders that become empty on the way up to
// the install folder. Files the manifest does not name (the user's own, the
// manifest and its state files) stay, and so does the install folder. Files
// that cannot be deleted reach the caller as broken files through
// onCheckDone; otherwise onUninstallDone reports the end.
//
// Nothing is deleted through a link that leads out of the install folder.
#pragma once

#include "kodDownload.h"
#include "kodStrings.h"

#include <memory>

class KodProject::Uninstall final : public KodProject::Download
{
public:
  Uninstall(KodProject &project, KodStorage &store);
  ~Uninstall() override;

  // Deletes the entry's unpacked file; always goes on with the next entry.
  bool onZipFile(KoZipEntry &entry, const KoPath &target, const zip_stat_t &stat, int type) override;

protected:
  void action() override;
  void postAction() override;

private:
  std::unique_ptr<KodStrings> failures;
};
