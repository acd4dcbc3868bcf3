// The in-memory streams, made for the two buffer types.
#include <testSupport/stringStreams.h>

#include <algorithm>
#include <string.h>

namespace testsupport
{
template<class Buf> void BasicStringLoad<Buf>::read(void *p, int n)
{
  // tryRead has already moved pos past the bytes it could give, so the exception carries the
  // position after them.
  if (tryRead(p, n) != n) throw LoadException("read error", pos);
}

template<class Buf> int BasicStringLoad<Buf>::tryRead(void *p, int n)
{
  asked.push_back(n);
  // The smallest of the request, the piece limit and the bytes left, never below 0; at the end it
  // gives 0.
  int k = std::max(0, std::min({n, maxPiece, (int)data.size() - pos}));
  if (k) memcpy(p, data.data() + pos, (size_t)k);
  pos += k;
  return k;
}

template<class Buf> void BasicStringSave<Buf>::write(const void *p, int n)
{
  // Sizes of zero or less are recorded too, though they write nothing.
  writes.push_back(n);
  if (n <= 0) return;
  // Grows the buffer only when the write passes its end, so a write at an earlier position
  // overwrites in place.
  if ((size_t)pos + n > data.size()) data.resize((size_t)pos + n);
  memcpy(&data[pos], p, (size_t)n);
  pos += n;
}

template class BasicStringLoad<std::string>;
template class BasicStringLoad<Bytes>;
template class BasicStringSave<std::string>;
template class BasicStringSave<Bytes>;
} // namespace testsupport
