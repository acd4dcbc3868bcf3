// KodStrings: the list of texts the downloader hands across its boundary as
// an IKovala2Strings (broken files, files it could not remove, files about to
// be downloaded, the pending-file list read back). Whoever holds it last
// releases it with free(); an action may also keep one by value while it
// fills it.
#pragma once

#include "kovala2Results.h"

#include <string>
#include <vector>

class KodStrings final : public IKovala2Strings
{
public:
  KodStrings() = default;
  explicit KodStrings(std::vector<std::string> texts) : texts(std::move(texts)) {}
  ~KodStrings() = default;

  void free() override { delete this; }
  uint32_t count() const override { return uint32_t(texts.size()); }
  const char *get(uint32_t index) const override { return index < texts.size() ? texts[index].c_str() : nullptr; }

  void add(std::string text) { texts.push_back(std::move(text)); }
  bool empty() const { return texts.empty(); }
  const std::vector<std::string> &items() const { return texts; }

private:
  std::vector<std::string> texts;
};
