// The downloader's C entry points: the one way a host makes a downloader,
// and what a host may do to the state files a download keeps.
#include "kovala2Downloader.h"
#include "kodFiles.h"
#include "kodLoader.h"
#include "koFs.h"

extern "C" IKovala2Downloader *kovala2_create_downloader()
{
  return new KodLoader;
}

extern "C" bool kovala2_remove_resume_data(const char *kopPath)
{
  if (!kopPath || !*kopPath) return true;
  const KoPath resume = kod_get_resume_file_path(KoPath::literal(kopPath));
  if (KoFs::fileExists(resume)) KoFs::removeFile(resume);
  return !KoFs::fileExists(resume);
}
