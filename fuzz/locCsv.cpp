// The localisation CSV loaders from memory. The first byte picks the loader:
// bit 0 clear, the older one on column (byte >> 1) & 3; set, the versioned
// one with a language named in the header row. The rest is the file, in a
// buffer of exactly its size. The texts are looked up, then the table goes.
#include "fuzzTarget.h"

#include <coreUtil/localization.h>

#include <stdlib.h>
#include <string.h>

ZARVO_FUZZ_TARGET(locCsv)
{
  zfuzz::setup_engine();
  if (size < 1) return 0;
  const int mode = data[0];
  const int len = (int)size - 1;
  char *buf = (char *)malloc(len ? len : 1);
  memcpy(buf, data + 1, len);
  static const char *const langs[] = {"English", "Russian", "French", "German"};
  bool ok = mode & 1 ? load_localization_table_from_csv_V2(buf, len, langs[(mode >> 1) & 3])
                     : load_localization_table_from_csv(buf, len, (mode >> 1) & 3);
  if (ok)
  {
    Tab<const char *> keys(tmpmem), texts(tmpmem);
    get_all_localization(keys, texts);
    uint32_t h = 0;
    for (int i = 0; i < keys.size(); i++)
    {
      if (!keys[i]) continue;
      h = h * 31u + (uint32_t)strlen(get_localized_text(keys[i])) + (texts[i] ? (uint32_t)strlen(texts[i]) : 0u);
      h ^= (uint32_t)strlen(get_localized_text(keys[i], true));
    }
    volatile uint32_t sink = h;
    (void)sink;
  }
  shutdown_localization();
  free(buf);
  return 0;
}
