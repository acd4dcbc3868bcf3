// KoFormData: the fields of a multipart form and their encoding.
//
// Fields are kept by name in byte order; a field with a file name is sent as
// a file part (application/octet-stream), one without as a plain value. The
// boundary is random and never occurs anywhere in the encoded fields, so no
// field content can end a part early or forge another one.
#pragma once

#include "koPath.h"
#include "koStr.h"

#include <map>
#include <string>

class KoFormData
{
public:
  struct Chunk
  {
    std::string fileName; // empty for a plain field
    KoBytes data;
  };

  // Handle of one field.
  class Proxy
  {
  public:
    explicit Proxy(Chunk &chunk) : fileName(chunk.fileName), data(chunk.data) {}
    // Loads the whole file into the field and takes its last path component
    // as the file name; a file that cannot be read leaves the field as it was.
    Proxy &operator=(const KoPath &path);
    Proxy &operator=(const std::string &text);
    Proxy &operator=(const char *text) { return *this = std::string(text ? text : ""); }
    Proxy &operator=(const KoBytes &bytes);

    std::string &fileName;
    KoBytes &data;
  };

  // Creates an empty field when there is none of that name.
  Proxy operator[](const std::string &name) { return Proxy(fields[name]); }

  bool empty() const { return fields.empty(); }

  // The multipart body and its boundary (24 upper-case hex digits). Leaves
  // both untouched when there are no fields.
  void encode(KoBytes &body, std::string &boundary) const;

  std::map<std::string, Chunk> fields;

  // Where encode takes its boundaries from; tests replace it to force a
  // boundary that occurs in the data.
  using BoundarySource = std::string (*)();
  static BoundarySource boundarySource;
  static std::string randomBoundary();
};
