// The session's result objects: KoSessionString (one text), KoSessionStrings
// (a list of texts) and KoBinary (bytes). Each copies its content when it is
// made and is released only through its free().
#pragma once

#include "kovala2Results.h"
#include "koStr.h"

#include <string>
#include <vector>

class KoSessionString final : public IKovala2String
{
public:
  explicit KoSessionString(std::string text) : text(std::move(text)) {}
  KoSessionString(const char *data, size_t length) : text(data, length) {}

  void free() override { delete this; }
  size_t length() const override { return text.size(); }
  const char *string() const override { return text.c_str(); }

private:
  ~KoSessionString() = default;
  std::string text;
};

class KoSessionStrings final : public IKovala2Strings
{
public:
  explicit KoSessionStrings(std::vector<std::string> texts) : texts(std::move(texts)) {}

  void free() override { delete this; }
  uint32_t count() const override { return uint32_t(texts.size()); }
  const char *get(uint32_t index) const override { return index < texts.size() ? texts[index].c_str() : nullptr; }

private:
  ~KoSessionStrings() = default;
  std::vector<std::string> texts;
};

class KoBinary final : public IKovala2Binary
{
public:
  explicit KoBinary(KoBytes bytes) : bytes(std::move(bytes)) {}

  void free() override { delete this; }
  size_t size() const override { return bytes.size(); }
  const char *data() const override { return bytes.data(); }

  // A new object holding the bytes, or null for an empty buffer: an empty
  // result is never handed out as an object.
  static KoBinary *make(const KoBytes &bytes) { return bytes.empty() ? nullptr : new KoBinary(bytes); }

private:
  ~KoBinary() = default;
  KoBytes bytes;
};
