// "@loc:" marker substitution for resource texts read by the launcher.
#include "localize.h"

#include <coreUtil/localization.h>
#include <ioSys/memIo.h>
#include <kernel/assertion.h>
#include <memory/memAlloc.h>
#include <util/str.h>

#include <string.h>
#include <string>
#include <vector>

namespace
{
const char MARKER[] = "@loc:";
const size_t MARKER_LEN = sizeof(MARKER) - 1;

// The result of the last substitution; the returned streams read it in place.
std::vector<char> shared_buffer;

void append(const char *from, size_t n)
{
  shared_buffer.insert(shared_buffer.end(), from, from + n);
}

const char *key_text(const std::string &key)
{
  if (LocalizedTextEntry *e = get_optional_localized_text_id(key.c_str(), false))
    if (const char *t = get_localized_text(e)) return t;
  return get_fake_loc_for_missing_key(key.c_str());
}

InPlaceMemLoadCB *stream_over_result()
{
  return new InPlaceMemLoadCB(shared_buffer.empty() ? nullptr : shared_buffer.data(), (int)shared_buffer.size());
}
} // namespace

void localize_text(const char *text)
{
  if (!text) text = "";
  const char *marker = strstr(text, MARKER);
  if (!marker)
  {
    shared_buffer.assign(text, text + strlen(text));
    return;
  }
  shared_buffer.clear();
  const char *p = text;
  while (marker)
  {
    const char *keyStart = marker + MARKER_LEN;
    const char *close = strchr(keyStart, '@');
    if (!close) break; // an unterminated marker stays as it is
    append(p, size_t(marker - p));
    if (const char *t = key_text(std::string(keyStart, close))) append(t, strlen(t));
    p = close + 1;
    marker = strstr(p, MARKER);
  }
  append(p, strlen(p));
}

const char *localize_result_data()
{
  return shared_buffer.data();
}
int localize_result_size()
{
  return (int)shared_buffer.size();
}

InPlaceMemLoadCB *localize_mem(MemGeneralLoadCB *source)
{
  std::string text;
  if (source && source->size() > 0 && source->data() && ((const char *)source->data())[0])
    text.assign((const char *)source->data(), size_t(source->size()));
  // A zero byte inside the block ends the text, as for any C text.
  localize_text(text.c_str());
  return stream_over_result();
}

InPlaceMemLoadCB *localize_stream(IGenLoad *source, String *out)
{
  std::vector<char> buf(5120);
  size_t used = 0;
  bool doneReading = false;
  for (int reads = 0; source && reads < 13; reads++)
  {
    const size_t want = buf.size() - used;
    int got = source->tryRead(buf.data() + used, (int)want);
    if (got < 0) got = 0;
    used += size_t(got);
    if (size_t(got) < want)
    {
      doneReading = true;
      break;
    }
    buf.resize(buf.size() * 2);
  }
  if (source) ZAR_ASSERT(doneReading);
  std::string text(buf.data(), used);
  localize_text(text.c_str());
  if (out)
  {
    if (!shared_buffer.empty() && shared_buffer[0])
      out->setStr(shared_buffer.data(), (int)shared_buffer.size());
    else
      out->setStr("");
  }
  return stream_over_result();
}
