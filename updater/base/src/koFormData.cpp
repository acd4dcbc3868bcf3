// Multipart form fields and their encoding.
#include "koFormData.h"

#include "koFs.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

KoFormData::BoundarySource KoFormData::boundarySource = &KoFormData::randomBoundary;

KoFormData::Proxy &KoFormData::Proxy::operator=(const KoPath &path)
{
  KoBytes bytes;
  if (KoFs::loadFile(path, bytes))
  {
    data = std::move(bytes);
    fileName = path.file().str();
  }
  return *this;
}

KoFormData::Proxy &KoFormData::Proxy::operator=(const std::string &text)
{
  data.assign(text.begin(), text.end());
  return *this;
}

KoFormData::Proxy &KoFormData::Proxy::operator=(const KoBytes &bytes)
{
  data = bytes;
  return *this;
}

std::string KoFormData::randomBoundary()
{
  unsigned char raw[12];
  // Only uniqueness matters here, not secrecy; should the generator ever
  // fail, the collision check in encode still keeps the body well formed.
  if (RAND_bytes(raw, sizeof(raw)) != 1)
    for (unsigned char &b : raw) b = (unsigned char)(rand() & 0xff);
  char text[sizeof(raw) * 2 + 1];
  for (size_t i = 0; i < sizeof(raw); ++i) snprintf(text + 2 * i, 3, "%02X", raw[i]);
  return text;
}

namespace
{

bool contains(const char *data, size_t size, const std::string &needle)
{
  if (needle.empty() || size < needle.size()) return false;
  return memmem(data, size, needle.data(), needle.size()) != nullptr;
}

bool occursIn(const std::map<std::string, KoFormData::Chunk> &fields, const std::string &boundary)
{
  for (const auto &f : fields)
    if (contains(f.first.data(), f.first.size(), boundary) ||
        contains(f.second.fileName.data(), f.second.fileName.size(), boundary) ||
        contains(f.second.data.data(), f.second.data.size(), boundary))
      return true;
  return false;
}

void append(KoBytes &body, const std::string &text)
{
  body.insert(body.end(), text.begin(), text.end());
}

} // namespace

void KoFormData::encode(KoBytes &body, std::string &boundary) const
{
  if (fields.empty()) return;
  std::string b;
  // A boundary found in the data would cut a part short; pick another.
  do b = boundarySource();
  while (b.empty() || occursIn(fields, b));

  body.clear();
  boundary = b;
  for (const auto &f : fields)
  {
    if (f.second.fileName.empty())
      append(body, "--" + b + "\r\nContent-Disposition: form-data; name=\"" + f.first + "\"\r\n\r\n");
    else
      append(body, "--" + b + "\r\nContent-Disposition: form-data; name=\"" + f.first + "\"; filename=\"" + f.second.fileName +
                       "\"\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n");
    body.insert(body.end(), f.second.data.begin(), f.second.data.end());
    append(body, "\r\n");
  }
  append(body, "--" + b + "--\r\n");
}
