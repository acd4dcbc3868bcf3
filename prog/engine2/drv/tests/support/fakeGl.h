// A recording fake GL for the driver's tests: the table the loader looks names
// up in, the answers of the GL calls the driver core makes, and a record of
// those calls. While a FakeGl lives, drv3d_gl3::gl_get_proc_address is its
// lookup; at its end every entry-point pointer is null again.
//
// A known name without a fake of its own resolves to a function that only
// counts its calls; each such name gets its own address, so nameOf() tells
// which name a pointer came from.
#pragma once

#include <gl_api.h>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fakegl
{
using drv3d_gl3::GlProc;

// The names of each set, in the driver's order.
std::vector<std::string> required_gl_names();
std::vector<std::string> required_glx_names();
// The direct-state-access entry points with whether they have an EXT fallback.
std::vector<std::pair<std::string, bool>> dsa_names();
// The EXT-form pointers with their core counterparts.
std::vector<std::pair<std::string, std::string>> ext_form_names();

class FakeGl
{
public:
  FakeGl();
  ~FakeGl();
  FakeGl(const FakeGl &) = delete;
  FakeGl &operator=(const FakeGl &) = delete;

  // What the lookup answers.
  std::set<std::string> known;
  void knowRequired(); // every required GL and GLX name
  void know(const std::vector<std::string> &names) { known.insert(names.begin(), names.end()); }

  // What GL answers.
  std::string vendor = "Fake Vendor", renderer = "Fake Renderer", version = "4.5.0";
  std::vector<std::string> extensions;
  std::map<GLenum, GLint> ints;
  std::deque<GLenum> errors; // glGetError returns these, then endlessError
  GLenum endlessError = GL_NO_ERROR;
  bool shaderCompiles = true;
  GLint currentQuery = 0;
  GLuint queryAvailable = 1, queryResult = 0, nextQueryName = 7;
  GLuint64 timestamp = 0;
  // Framebuffer answers: a colour attachment in one of these internal formats
  // is incomplete; a blended clear into one of the others reports
  // GL_INVALID_FRAMEBUFFER_OPERATION.
  std::set<GLenum> incompleteFormats, blendRefusedFormats;
  // Internal formats given to glTexImage2D, in order.
  std::vector<GLenum> texImageFormats;
  // With captureUploads, the bytes of every sub-image and 3D upload, by level
  // (the last one of each level wins); uncompressed ones count 4 bytes a pixel.
  bool captureUploads = false;
  std::map<int, std::vector<unsigned char>> uploads;

  // What the driver did.
  std::vector<std::string> lookups() const;
  std::vector<std::string> calls() const;
  void clearCalls();
  int countCalls(const std::string &name) const; // calls of one function
  int countExact(const std::string &call) const; // calls recorded exactly so
  // The name a pointer was looked up under, or "" for an unknown pointer.
  std::string nameOf(const void *p) const;

  static FakeGl *active();
  void record(std::string call);
  GlProc lookup(const char *name);
  GLenum nextError();

private:
  mutable std::mutex mutex;
  std::vector<std::string> lookupList, callList;
  std::map<std::string, GlProc> assigned;
  int nextDummy = 0;
  GlProc (*prevLookup)(const char *);

public:
  // Shaders and programs. glCreateShader answers shaderNames first, then 5;
  // a source holding compileFailMarker (when set) does not compile.
  std::deque<GLuint> shaderNames;
  std::string compileFailMarker;
  std::map<GLuint, std::string> shaderSources; // joined, per shader
  bool linkSucceeds = true;
  struct Uniform
  {
    std::string name;
    GLenum type;
    GLint size;
    GLint location;
  };
  std::vector<Uniform> uniforms; // the active uniforms of every program
  // The floats (or ints) of the last upload to each location.
  std::map<GLint, std::vector<float>> uniformData;
  std::map<GLint, GLint> uniformInts;

  // Buffers: the storage of each name, what each target has bound, and the
  // answers of mapping and fences. glClientWaitSync answers waitResults
  // first, then GL_ALREADY_SIGNALED, and calls onWait (flags, timeout).
  std::map<GLuint, std::vector<unsigned char>> bufferStorage;
  std::map<GLenum, GLuint> boundBuffer;
  bool mapFails = false;
  std::deque<GLenum> waitResults;
  void (*onWait)(GLbitfield flags, GLuint64 timeout) = nullptr;
  uintptr_t nextFence = 0x5000;

  // Framebuffer state of the fake: the format of the attached texture, blending.
  GLenum attachedFormat = 0, boundTexFormat = 0;
  GLenum framebufferStatus = 0; // when set, what every status check answers
  bool copyImageFails = false;  // glCopyImageSubData raises GL_INVALID_OPERATION
  bool blend = false;
  GLuint nextName = 100;
};

// A call as the fake records it: integers in decimal, floats as streamed.
template<typename... A> std::string call(const char *name, A... a)
{
  std::string s = std::string(name) + "(";
  int i = 0;
  auto one = [&](auto v)
  {
    if (i++) s += ", ";
    using T = decltype(v);
    if constexpr (std::is_floating_point_v<T>)
    {
      std::ostringstream o;
      o << v;
      s += o.str();
    }
    else
      s += std::to_string((long long)v);
  };
  (one(a), ...);
  return s + ")";
}

// The calling thread as the driver's main and render thread, for the scope.
struct DriverOnThisThread
{
  DriverOnThisThread();
  ~DriverOnThisThread();
  intptr_t prevMain, prevRender;
};
} // namespace fakegl
