// The recording fake GL of the driver's tests.
#include "fakeGl.h"

#include <glDrvCmd.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <stdio.h>
#include <string.h>
#include <utility>

namespace fakegl
{
// The driver's header keeps its entry points as lists that apply a given macro to each entry.
// Handing them a macro that turns the name into a string gives the names the driver itself uses,
// so an entry added to the header appears here with no edit.
std::vector<std::string> required_gl_names()
{
// The comma after each string separates the elements of the braced initializer; the function type
// T is dropped.
#define NAME2(T, name) #name,
  return {DRV3D_GL_REQUIRED_GL(NAME2)};
#undef NAME2
}

// GLX entries carry a pointer variable as well as the GL name, so the macro has three parameters
// and keeps the last, the name as it is looked up.
std::vector<std::string> required_glx_names()
{
#define NAME3(T, ptr, name) #name,
  return {DRV3D_GL_REQUIRED_GLX(NAME3)};
#undef NAME3
}

// Pairs each optional direct-state-access name with the flag that the driver's list holds for it,
// turned into a bool.
std::vector<std::pair<std::string, bool>> dsa_names()
{
#define DSA(T, name, also_ext) {#name, bool(also_ext)},
  return {DRV3D_GL_OPTIONAL_DSA(DSA)};
#undef DSA
}

// The first string of a pair is the driver's pointer variable, the second the core function listed
// next to it.
std::vector<std::pair<std::string, std::string>> ext_form_names()
{
#define EXTF(T, ptr, core) {#ptr, #core},
  return {DRV3D_GL_EXT_FORMS(EXTF)};
#undef EXTF
}

namespace
{
// GL functions are plain C functions with no object argument, so the fakes find their state
// through this pointer. The FakeGl constructor sets it and the destructor nulls it, so one FakeGl
// may live at a time.
FakeGl *g_active = nullptr;

// Functions that only count their calls, one address per known name.
constexpr int DUMMIES = 1024;
int dummy_calls[DUMMIES];
// Each N is a separate function with a separate address, which lets nameOf turn a pointer back
// into one name. A dummy returns nothing and writes to no argument, so an entry whose answer the
// driver uses needs a real fake in fakes().
template<int N> void APIENTRY dummy()
{
  dummy_calls[N]++;
}
// Expands the sequence 0, 1, 2 ... into &dummy<0>, &dummy<1>, &dummy<2> ..., one pointer per
// number.
template<int... N> constexpr std::array<GlProc, sizeof...(N)> make_dummies(std::integer_sequence<int, N...>)
{
  return {&dummy<N>...};
}
// make_integer_sequence<int, 1024> gives 0 to 1023, so this table has one slot for each counter in
// dummy_calls.
const std::array<GlProc, DUMMIES> dummies = make_dummies(std::make_integer_sequence<int, DUMMIES>());

// Chosen over the template for a std::string, as a plain function wins a tie. A bare const char *
// goes to the template instead and is logged as an address, so callers wrap text in std::string
// first.
void arg_text(std::ostringstream &o, const std::string &v)
{
  o << v;
}
// Integers are widened to long long so that a GLboolean, an unsigned char, prints as 1 and not as
// a raw character. A 64-bit value with all bits set prints as -1. Floats use the stream's default
// format: 1.0 prints as 1 and 0.5 as 0.5.
template<typename T> void arg_text(std::ostringstream &o, T v)
{
  // The choice has to be made at compile time: a float cannot be cast to a pointer, so an ordinary
  // if would not compile.
  if constexpr (std::is_pointer_v<T>)
    o << (const void *)v;
  else if constexpr (std::is_floating_point_v<T>)
    o << v;
  else
    o << (long long)v;
}

// Builds the log line that the tests compare against: rec("glScissor", 0, 0, 64, 32) gives
// "glScissor(0, 0, 64, 32)". The comma and single space are part of the format, since countExact
// compares whole strings.
template<typename... A> void rec(const char *name, A... a)
{
  std::ostringstream o;
  o << name << "(";
  // Counts the arguments written so far, so that a comma precedes each one but the first; with no
  // arguments the result is "glFinish()".
  int i = 0;
  ((o << (i++ ? ", " : ""), arg_text(o, a)), ...);
  o << ")";
  // With no FakeGl alive the call is dropped.
  if (FakeGl *f = FakeGl::active()) f->record(o.str());
}

// --- what GL answers ---

GLenum APIENTRY f_glGetError()
{
  // Without an active fake there is no error to report, which ends any loop that drains errors.
  // Otherwise nextError picks from the test's queue.
  FakeGl *f = FakeGl::active();
  return f ? f->nextError() : GL_NO_ERROR;
}

const GLubyte *APIENTRY f_glGetString(GLenum name)
{
  FakeGl *f = FakeGl::active();
  // The returned pointer refers to the string inside the FakeGl, so it goes stale if the test
  // assigns that string anew. Names other than these three give null.
  const std::string *s = name == GL_VENDOR     ? &f->vendor
                         : name == GL_RENDERER ? &f->renderer
                         : name == GL_VERSION  ? &f->version
                                               : nullptr;
  return s ? (const GLubyte *)s->c_str() : nullptr;
}

const GLubyte *APIENTRY f_glGetStringi(GLenum name, GLuint i)
{
  FakeGl *f = FakeGl::active();
  // i is unsigned, so this one comparison covers the whole range; index 3 of three extensions
  // gives null.
  if (name != GL_EXTENSIONS || i >= f->extensions.size()) return nullptr;
  return (const GLubyte *)f->extensions[i].c_str();
}

void APIENTRY f_glGetIntegerv(GLenum name, GLint *v)
{
  FakeGl *f = FakeGl::active();
  // The count comes from the same vector that glGetStringi reads, so the two cannot disagree. A
  // name found in neither place leaves *v as the caller had it.
  if (name == GL_NUM_EXTENSIONS)
    *v = (GLint)f->extensions.size();
  else if (auto it = f->ints.find(name); it != f->ints.end())
    *v = it->second;
}

GLuint APIENTRY f_glCreateShader(GLenum type)
{
  rec("glCreateShader", type);
  FakeGl *f = FakeGl::active();
  // With nothing queued each shader is named 5, and they all share one slot in shaderSources. A
  // test that needs to tell shaders apart queues names; a queued 0 plays a failed create.
  if (f->shaderNames.empty()) return 5;
  GLuint n = f->shaderNames.front();
  f->shaderNames.pop_front();
  return n;
}
void APIENTRY f_glShaderSource(GLuint shader, GLsizei count, const GLchar *const *string, const GLint *)
{
  // GL treats the strings as one text, so they are joined before being kept. The lengths argument
  // is ignored, which means each string must end in a null.
  std::string joined;
  for (GLsizei i = 0; i < count; i++) joined += string[i];
  FakeGl::active()->shaderSources[shader] = joined;
  // For a single string the last logged value is a flag, 1 if the text is exactly this empty
  // shader and 0 if not. For several strings it is their number: "glShaderSource(5, 1)" is a
  // match, "glShaderSource(5, 3)" is three pieces.
  if (count == 1)
    rec("glShaderSource", shader, joined == "#version 150\nvoid main() {}\n");
  else
    rec("glShaderSource", shader, count);
}
void APIENTRY f_glCompileShader(GLuint shader)
{
  rec("glCompileShader", shader);
}
void APIENTRY f_glGetShaderiv(GLuint shader, GLenum pname, GLint *v)
{
  FakeGl *f = FakeGl::active();
  // A shader that never got a source is given an empty one here by operator[].
  const std::string &src = f->shaderSources[shader];
  // A compile fails if the test turned shaderCompiles off or if the source contains the marker,
  // which lets one shader fail among several. The empty marker is tested first because find("")
  // succeeds at position 0 and would fail every shader. The reported source length includes the
  // final null, as in GL.
  if (pname == GL_COMPILE_STATUS)
    *v = f->shaderCompiles && (f->compileFailMarker.empty() || src.find(f->compileFailMarker) == std::string::npos) ? GL_TRUE
                                                                                                                    : GL_FALSE;
  else if (pname == GL_SHADER_SOURCE_LENGTH)
    *v = (GLint)src.size() + 1;
}
void APIENTRY f_glGetShaderInfoLog(GLuint, GLsizei size, GLsizei *, GLchar *log)
{
  // snprintf cuts the text to the caller's size and still ends it with a null. The length output
  // is not written.
  snprintf(log, (size_t)size, "%s", "fake compile log");
}
void APIENTRY f_glGetShaderSource(GLuint shader, GLsizei size, GLsizei *, GLchar *out)
{
  // Returns the joined text kept by f_glShaderSource, cut to size in the same way.
  snprintf(out, (size_t)size, "%s", FakeGl::active()->shaderSources[shader].c_str());
}

GLuint APIENTRY f_glCreateProgram()
{
  // Programs, buffers, textures, framebuffers and vertex arrays draw from this one counter, so a
  // number in the log belongs to one object whatever its kind.
  GLuint n = FakeGl::active()->nextName++;
  rec("glCreateProgram", n);
  return n;
}
void APIENTRY f_glDeleteProgram(GLuint p)
{
  rec("glDeleteProgram", p);
}
void APIENTRY f_glAttachShader(GLuint p, GLuint s)
{
  rec("glAttachShader", p, s);
}
void APIENTRY f_glLinkProgram(GLuint p)
{
  rec("glLinkProgram", p);
}
void APIENTRY f_glUseProgram(GLuint p)
{
  rec("glUseProgram", p);
}
void APIENTRY f_glBindAttribLocation(GLuint p, GLuint loc, const GLchar *name)
{
  // The std::string makes the log show the attribute's name; the raw pointer would be logged as an
  // address.
  rec("glBindAttribLocation", p, loc, std::string(name));
}
void APIENTRY f_glBindFragDataLocation(GLuint p, GLuint color, const GLchar *name)
{
  rec("glBindFragDataLocation", p, color, std::string(name));
}
void APIENTRY f_glGetProgramiv(GLuint, GLenum pname, GLint *v)
{
  // The answer is the same for any program, as the fake holds one link result and one list of
  // uniforms. Other queries leave *v alone.
  FakeGl *f = FakeGl::active();
  if (pname == GL_LINK_STATUS)
    *v = f->linkSucceeds ? GL_TRUE : GL_FALSE;
  else if (pname == GL_ACTIVE_UNIFORMS)
    *v = (GLint)f->uniforms.size();
}
void APIENTRY f_glGetProgramInfoLog(GLuint, GLsizei size, GLsizei *, GLchar *log)
{
  snprintf(log, (size_t)size, "%s", "fake link log");
}
void APIENTRY f_glGetActiveUniformsiv(GLuint, GLsizei n, const GLuint *idx, GLenum pname, GLint *out)
{
  FakeGl *f = FakeGl::active();
  for (GLsizei i = 0; i < n; i++)
  {
    // at() throws on an index past the list, so a wrong index stops the test instead of reading
    // stray memory.
    const FakeGl::Uniform &u = f->uniforms.at(idx[i]);
    // Type and size come from the test's uniform; any other property, such as an offset, reads as
    // 0.
    out[i] = pname == GL_UNIFORM_TYPE ? (GLint)u.type : pname == GL_UNIFORM_SIZE ? u.size : 0;
  }
}
void APIENTRY f_glGetActiveUniformName(GLuint, GLuint i, GLsizei size, GLsizei *, GLchar *name)
{
  snprintf(name, (size_t)size, "%s", FakeGl::active()->uniforms.at(i).name.c_str());
}
GLint APIENTRY f_glGetUniformLocation(GLuint, const GLchar *name)
{
  // Names must match exactly, so "a" does not find "a[0]". The location is the one the test gave
  // the uniform, not its index in the list, and an unknown name gives -1 as in GL.
  for (const FakeGl::Uniform &u : FakeGl::active()->uniforms)
    if (u.name == name) return u.location;
  return -1;
}
// N is the number of floats per vector and also the index into names, whose slot 0 is filler
// because N starts at 1.
template<int N> void APIENTRY f_glUniformNfv(GLint loc, GLsizei count, const GLfloat *v)
{
  static const char *const names[] = {"", "glUniform1fv", "glUniform2fv", "glUniform3fv", "glUniform4fv"};
  rec(names[N], loc, count);
  // The values go here rather than into the log. A glUniform4fv with count 3 stores 12 floats. The
  // key is the location alone, so a later upload replaces the earlier one even if another program
  // is in use.
  FakeGl::active()->uniformData[loc].assign(v, v + N * count);
}
// Here N is a row in the two tables below, from 0 to 3, and not a matrix size. The tables must
// stay in step with each other and with the rows in fakes().
template<int N> void APIENTRY f_glUniformMatrixNfv(GLint loc, GLsizei count, GLboolean transpose, const GLfloat *v)
{
  static const char *const names[] = {"glUniformMatrix3fv", "glUniformMatrix4fv", "glUniformMatrix3x4fv", "glUniformMatrix4x3fv"};
  static const int floats[] = {9, 16, 12, 12};
  rec(names[N], loc, count, transpose);
  // The floats are kept in the order they were passed; transpose is logged but not applied. Two
  // 3x4 matrices store 24 floats.
  FakeGl::active()->uniformData[loc].assign(v, v + floats[N] * count);
}
void APIENTRY f_glUniform1i(GLint loc, GLint v)
{
  rec("glUniform1i", loc, v);
  // Integers have a map of their own, so a sampler's unit is not found in uniformData.
  FakeGl::active()->uniformInts[loc] = v;
}
void APIENTRY f_glDeleteShader(GLuint shader)
{
  rec("glDeleteShader", shader);
}

Display *f_glXGetCurrentDisplay()
{
  // There is no window system behind the fake, so there is no display to name.
  return nullptr;
}
int f_glXMakeCurrent(Display *d, GLXDrawable w, GLXContext c)
{
  rec("glXMakeCurrent", (const void *)d, w, (const void *)c);
  // Nonzero means success in GLX; the fake never refuses a context.
  return 1;
}

void APIENTRY f_glFinish()
{
  rec("glFinish");
}
void APIENTRY f_glFlush()
{
  rec("glFlush");
}

// --- buffers, fences and vertex arrays ---

void APIENTRY f_glGenBuffers(GLsizei n, GLuint *ids)
{
  // New names are consecutive, so the log needs just the count and the first: 3 and 10 stand for
  // 10, 11 and 12. Reading ids[0] requires n to be at least 1.
  for (GLsizei i = 0; i < n; i++) ids[i] = FakeGl::active()->nextName++;
  rec("glGenBuffers", n, ids[0]);
}
void APIENTRY f_glCreateBuffers(GLsizei n, GLuint *ids)
{
  // Same naming as glGenBuffers, but logged under its own name so that a test can tell which of
  // the two paths the driver took.
  for (GLsizei i = 0; i < n; i++) ids[i] = FakeGl::active()->nextName++;
  rec("glCreateBuffers", n, ids[0]);
}
void APIENTRY f_glBindBuffer(GLenum target, GLuint id)
{
  // Each target has its own binding. The calls that take a target find their buffer through this
  // map, so a bind must come before them; a target never bound resolves to buffer 0.
  FakeGl::active()->boundBuffer[target] = id;
  rec("glBindBuffer", target, id);
}
void APIENTRY f_glBufferData(GLenum target, GLsizeiptr size, const void *, GLenum usage)
{
  FakeGl *f = FakeGl::active();
  // Gives the buffer real memory of the asked size, filled with zeros; the initial data is
  // ignored. Pointers from an earlier map may dangle afterwards, as assign can move the memory.
  f->bufferStorage[f->boundBuffer[target]].assign((size_t)size, 0);
  rec("glBufferData", target, size, usage);
}
void APIENTRY f_glNamedBufferData(GLuint id, GLsizeiptr size, const void *, GLenum usage)
{
  // The id is given directly, so the current bindings are neither read nor changed.
  FakeGl::active()->bufferStorage[id].assign((size_t)size, 0);
  rec("glNamedBufferData", id, size, usage);
}
void APIENTRY f_glBufferStorage(GLenum target, GLsizeiptr size, const void *, GLbitfield flags)
{
  FakeGl *f = FakeGl::active();
  // Kept in the same map as the other buffers, so mapping works alike for both kinds; the flags
  // appear in the log alone.
  f->bufferStorage[f->boundBuffer[target]].assign((size_t)size, 0);
  rec("glBufferStorage", target, size, flags);
}
// Common part of both map calls: hands out a pointer into the buffer's own vector, so what the
// driver writes can be read back from bufferStorage.
void *map_range(GLuint id, GLintptr ofs, GLsizeiptr len, GLbitfield access, const char *name)
{
  FakeGl *f = FakeGl::active();
  // Logged before the checks, so a map that is refused still counts as a call.
  rec(name, id, ofs, len, access);
  std::vector<unsigned char> &st = f->bufferStorage[id];
  // With 256 bytes of storage, offset 192 and length 64 end exactly at 256 and succeed, while
  // length 65 gives null. An id without storage has size 0, so any real length fails, and mapFails
  // refuses all maps.
  if (f->mapFails || (size_t)(ofs + len) > st.size()) return nullptr;
  return st.data() + ofs;
}
void *APIENTRY f_glMapBufferRange(GLenum target, GLintptr ofs, GLsizeiptr len, GLbitfield access)
{
  // The target is resolved to a buffer here, so the first argument in the log is the buffer's id
  // and not the target.
  return map_range(FakeGl::active()->boundBuffer[target], ofs, len, access, "glMapBufferRange");
}
void *APIENTRY f_glMapNamedBufferRange(GLuint id, GLintptr ofs, GLsizeiptr len, GLbitfield access)
{
  return map_range(id, ofs, len, access, "glMapNamedBufferRange");
}
GLboolean APIENTRY f_glUnmapBuffer(GLenum target)
{
  rec("glUnmapBuffer", target);
  // GL_TRUE tells the driver that the contents survived. The bytes do stay in bufferStorage after
  // the unmap.
  return GL_TRUE;
}
GLboolean APIENTRY f_glUnmapNamedBuffer(GLuint id)
{
  rec("glUnmapNamedBuffer", id);
  return GL_TRUE;
}
void APIENTRY f_glGetBufferParameteriv(GLenum, GLenum pname, GLint *v)
{
  // Says "mapped" for any buffer, whether or not it was mapped; other queries leave *v untouched.
  if (pname == GL_BUFFER_MAPPED) *v = 1;
}
void APIENTRY f_glDeleteBuffers(GLsizei n, const GLuint *ids)
{
  FakeGl *f = FakeGl::active();
  // Frees the memory, so pointers from a map end here. Erasing an id that has no storage is
  // harmless.
  for (GLsizei i = 0; i < n; i++) f->bufferStorage.erase(ids[i]);
  rec("glDeleteBuffers", n, ids[0]);
}
GLsync APIENTRY f_glFenceSync(GLenum, GLbitfield)
{
  // A fence is just a number in the shape of a pointer and is never dereferenced. Numbers rise by
  // one, so a test can read nextFence beforehand and know the handle it will get.
  GLsync s = (GLsync)FakeGl::active()->nextFence++;
  rec("glFenceSync", (const void *)s);
  return s;
}
GLenum APIENTRY f_glClientWaitSync(GLsync s, GLbitfield flags, GLuint64 timeout)
{
  FakeGl *f = FakeGl::active();
  rec("glClientWaitSync", (const void *)s, flags, timeout);
  // Runs after the call is logged and before an answer is chosen, so the callback can still change
  // waitResults for this very wait.
  if (f->onWait) f->onWait(flags, timeout);
  // With no scripted answer the fence counts as reached, so tests that do not care about waiting
  // are not held up.
  if (f->waitResults.empty()) return GL_ALREADY_SIGNALED;
  GLenum r = f->waitResults.front();
  f->waitResults.pop_front();
  return r;
}
void APIENTRY f_glDeleteSync(GLsync s)
{
  rec("glDeleteSync", (const void *)s);
}
void APIENTRY f_glGenVertexArrays(GLsizei n, GLuint *ids)
{
  for (GLsizei i = 0; i < n; i++) ids[i] = FakeGl::active()->nextName++;
  rec("glGenVertexArrays", n, ids[0]);
}
void APIENTRY f_glDeleteVertexArrays(GLsizei n, const GLuint *ids)
{
  rec("glDeleteVertexArrays", n, ids[0]);
}
void APIENTRY f_glBindVertexArray(GLuint id)
{
  rec("glBindVertexArray", id);
}
void APIENTRY f_glEnableVertexAttribArray(GLuint loc)
{
  rec("glEnableVertexAttribArray", loc);
}
void APIENTRY f_glDisableVertexAttribArray(GLuint loc)
{
  rec("glDisableVertexAttribArray", loc);
}
void APIENTRY f_glVertexAttribPointer(GLuint loc, GLint size, GLenum type, GLboolean norm, GLsizei stride, const void *p)
{
  // The pointer is really a byte offset into the bound buffer; as an integer it is logged in
  // decimal, so offset 16 reads 16 and not 0x10.
  rec("glVertexAttribPointer", loc, size, type, norm, stride, (uintptr_t)p);
}
void APIENTRY f_glVertexAttribIPointer(GLuint loc, GLint size, GLenum type, GLsizei stride, const void *p)
{
  // The integer form has no normalize argument, so its log line is one value shorter than that of
  // glVertexAttribPointer.
  rec("glVertexAttribIPointer", loc, size, type, stride, (uintptr_t)p);
}
void APIENTRY f_glVertexAttribDivisor(GLuint loc, GLuint divisor)
{
  rec("glVertexAttribDivisor", loc, divisor);
}

// --- framebuffer objects, for the pixel-format tests (state only, not recorded) ---

void APIENTRY f_glGenNames(GLsizei n, GLuint *ids)
{
  // Hands out names without a log entry. It serves glGenRenderbuffers directly, while the texture
  // and framebuffer versions call it and then record.
  for (GLsizei i = 0; i < n; i++) ids[i] = FakeGl::active()->nextName++;
}
void APIENTRY f_glGenTextures(GLsizei n, GLuint *ids)
{
  f_glGenNames(n, ids);
  rec("glGenTextures", n, ids[0]);
}
void APIENTRY f_glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                             GLenum type, const void *pixels)
{
  FakeGl *f = FakeGl::active();
  // texImageFormats keeps the whole history of internal formats, so a test can see the order in
  // which they were tried.
  f->texImageFormats.push_back((GLenum)internal);
  // One value for the whole fake, not one per texture: it is the format of the latest
  // glTexImage2D. To count for an attachment, the upload must come right before the attach.
  f->boundTexFormat = (GLenum)internal;
  rec("glTexImage2D", target, level, internal, w, h, border, format, type, pixels != nullptr);
}
void APIENTRY f_glFramebufferTexture2D(GLenum fb, GLenum attachment, GLenum target, GLuint texture, GLint level)
{
  FakeGl *f = FakeGl::active();
  // Only colour attachment 0 is followed. Attaching texture 0 is a detach and clears the format;
  // the status check and f_glClear both read the result.
  if (attachment == GL_COLOR_ATTACHMENT0) f->attachedFormat = texture ? f->boundTexFormat : 0;
  rec("glFramebufferTexture2D", fb, attachment, target, texture, level);
}
GLenum APIENTRY f_glCheckFramebufferStatus(GLenum)
{
  FakeGl *f = FakeGl::active();
  // A nonzero status set by the test overrides everything. Without it the answer depends on the
  // format attached last: incomplete if the test listed it in incompleteFormats, complete if not.
  if (f->framebufferStatus) return f->framebufferStatus;
  return f->incompleteFormats.count(f->attachedFormat) ? GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT : GL_FRAMEBUFFER_COMPLETE;
}
void APIENTRY f_glGenFramebuffers(GLsizei n, GLuint *ids)
{
  f_glGenNames(n, ids);
  rec("glGenFramebuffers", n, ids[0]);
}
void APIENTRY f_glDrawBuffers(GLsizei n, const GLenum *b)
{
  // The array is joined with spaces into one text, so two colour attachments are logged as
  // "glDrawBuffers(2, 36064 36065)".
  std::string list;
  for (GLsizei i = 0; i < n; i++) list += (i ? " " : "") + std::to_string(b[i]);
  rec("glDrawBuffers", n, list);
}
void APIENTRY f_glDeleteFramebuffers(GLsizei n, const GLuint *ids)
{
  rec("glDeleteFramebuffers", n, ids[0]);
}
void APIENTRY f_glDeleteRenderbuffers(GLsizei n, const GLuint *ids)
{
  rec("glDeleteRenderbuffers", n, ids[0]);
}
// Whatever is asked, the answer is GL_NONE, which for the object type means that nothing is
// attached.
void APIENTRY f_glGetFramebufferAttachmentParameteriv(GLenum, GLenum, GLenum, GLint *v)
{
  *v = GL_NONE;
}
void APIENTRY f_glEnable(GLenum cap)
{
  // Blending is the one capability whose state is kept, because f_glClear depends on it; others
  // just go to the log.
  if (cap == GL_BLEND) FakeGl::active()->blend = true;
  rec("glEnable", cap);
}
void APIENTRY f_glDisable(GLenum cap)
{
  if (cap == GL_BLEND) FakeGl::active()->blend = false;
  rec("glDisable", cap);
}

// --- render states and textures (recorded) ---

#define FAKE_REC1(name, T1)                                                                                                      \
  void APIENTRY f_##name(T1 a)                                                                                                   \
  {                                                                                                                              \
    rec(#name, a);                                                                                                               \
  }
// For calls that need no state, the macro writes the whole function: ## joins f_ to the GL name
// and #name gives the same name as text, so the function and its log entry cannot drift apart.
#define FAKE_REC2(name, T1, T2)                                                                                                  \
  void APIENTRY f_##name(T1 a, T2 b)                                                                                             \
  {                                                                                                                              \
    rec(#name, a, b);                                                                                                            \
  }
#define FAKE_REC3(name, T1, T2, T3)                                                                                              \
  void APIENTRY f_##name(T1 a, T2 b, T3 c)                                                                                       \
  {                                                                                                                              \
    rec(#name, a, b, c);                                                                                                         \
  }
#define FAKE_REC4(name, T1, T2, T3, T4)                                                                                          \
  void APIENTRY f_##name(T1 a, T2 b, T3 c, T4 d)                                                                                 \
  {                                                                                                                              \
    rec(#name, a, b, c, d);                                                                                                      \
  }
// The digit is the number of arguments. A call with more of them, or with a pointer to log as a
// number, is written out by hand.
#define FAKE_REC5(name, T1, T2, T3, T4, T5)                                                                                      \
  void APIENTRY f_##name(T1 a, T2 b, T3 c, T4 d, T5 e)                                                                           \
  {                                                                                                                              \
    rec(#name, a, b, c, d, e);                                                                                                   \
  }
// The types must match GL's own signature, as the driver calls through a typed pointer. Each
// function also needs its row in fakes(); without one the name would get a silent dummy.
FAKE_REC1(glDepthMask, GLboolean)
FAKE_REC1(glDepthFunc, GLenum)
FAKE_REC4(glColorMask, GLboolean, GLboolean, GLboolean, GLboolean)
FAKE_REC3(glStencilFunc, GLenum, GLint, GLuint)
FAKE_REC1(glStencilMask, GLuint)
FAKE_REC3(glStencilOp, GLenum, GLenum, GLenum)
FAKE_REC2(glBlendFunc, GLenum, GLenum)
FAKE_REC4(glBlendFuncSeparate, GLenum, GLenum, GLenum, GLenum)
FAKE_REC1(glBlendEquation, GLenum)
FAKE_REC2(glBlendEquationSeparate, GLenum, GLenum)
FAKE_REC4(glBlendColor, GLfloat, GLfloat, GLfloat, GLfloat)
FAKE_REC1(glFrontFace, GLenum)
FAKE_REC1(glCullFace, GLenum)
FAKE_REC2(glPolygonOffset, GLfloat, GLfloat)
FAKE_REC4(glScissor, GLint, GLint, GLsizei, GLsizei)
FAKE_REC4(glViewport, GLint, GLint, GLsizei, GLsizei)
FAKE_REC4(glClearColor, GLfloat, GLfloat, GLfloat, GLfloat)
FAKE_REC2(glBindTexture, GLenum, GLuint)
FAKE_REC1(glActiveTexture, GLenum)
FAKE_REC3(glTexParameteri, GLenum, GLenum, GLint)
FAKE_REC1(glGenerateMipmap, GLenum)
FAKE_REC2(glPixelStorei, GLenum, GLint)
FAKE_REC2(glBindFramebuffer, GLenum, GLuint)
void capture_upload(GLint level, const void *data, size_t size)
{
  // Keeps a copy of the uploaded bytes when the test asked for it and data is given. The key is
  // the mip level alone, so a second upload to the same level, say of another cube face, replaces
  // the first. data must point at real memory and not be an offset into an unpack buffer.
  FakeGl *f = FakeGl::active();
  if (f && f->captureUploads && data) f->uploads[level].assign((const unsigned char *)data, (const unsigned char *)data + size);
}
void APIENTRY f_glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                                const void *data)
{
  // Counts 4 bytes per pixel whatever the format: 16 by 8 copies 512 bytes. While capturing, the
  // source must hold that many. The cast comes first so that the product is computed in size_t.
  capture_upload(level, data, (size_t)w * h * 4);
  rec("glTexSubImage2D", target, level, x, y, w, h, format, type);
}
void APIENTRY f_glCompressedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                                          GLsizei size, const void *data)
{
  // Block-compressed data has no fixed size per pixel, so the caller's byte count is used.
  capture_upload(level, data, (size_t)size);
  rec("glCompressedTexSubImage2D", target, level, x, y, w, h, format, size);
}
void APIENTRY f_glCopyTexSubImage2D(GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h)
{
  rec("glCopyTexSubImage2D", target, level, xo, yo, x, y, w, h);
}
void APIENTRY f_glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void *p)
{
  // The last value is 1 for a null pointer, which is how a read into a bound pack buffer at offset
  // 0 looks. Nothing is written to p.
  rec("glGetTexImage", target, level, format, type, p == nullptr);
}
void APIENTRY f_glCopyImageSubData(GLuint src, GLenum, GLint, GLint, GLint, GLint, GLuint dst, GLenum, GLint, GLint, GLint, GLint,
                                   GLsizei w, GLsizei h, GLsizei d)
{
  FakeGl *f = FakeGl::active();
  // Only the two textures and the size are logged; levels and offsets are left out, so a test
  // cannot check them here.
  rec("glCopyImageSubData", src, dst, w, h, d);
  // The call itself returns nothing, so as in GL the failure shows up at a later glGetError. It
  // goes to the back of the queue, behind errors the test has already put there.
  if (f->copyImageFails) f->errors.push_back(GL_INVALID_OPERATION);
}
void APIENTRY f_glGetCompressedTexImage(GLenum target, GLint level, void *)
{
  // No pixels are produced; the destination keeps whatever it held.
  rec("glGetCompressedTexImage", target, level);
}
void APIENTRY f_glCompressedTexImage3D(GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, GLsizei d, GLint,
                                       GLsizei size, const void *data)
{
  // size covers all d slices, so one captured block holds the whole level.
  capture_upload(level, data, (size_t)size);
  rec("glCompressedTexImage3D", target, level, internal, w, h, d, size);
}
FAKE_REC5(glFramebufferTextureLayer, GLenum, GLenum, GLuint, GLint, GLint)
FAKE_REC4(glFramebufferRenderbuffer, GLenum, GLenum, GLenum, GLuint)
FAKE_REC1(glDrawBuffer, GLenum)
FAKE_REC1(glReadBuffer, GLenum)
FAKE_REC2(glBindRenderbuffer, GLenum, GLuint)
FAKE_REC4(glRenderbufferStorage, GLenum, GLenum, GLsizei, GLsizei)
FAKE_REC1(glClearDepthf, GLfloat)
FAKE_REC1(glClearStencil, GLint)
FAKE_REC2(glDepthRangef, GLfloat, GLfloat)
FAKE_REC3(glDrawArrays, GLenum, GLint, GLsizei)
FAKE_REC4(glDrawArraysInstanced, GLenum, GLint, GLsizei, GLsizei)
void APIENTRY f_glDrawRangeElements(GLenum mode, GLuint s, GLuint e, GLsizei n, GLenum type, const void *ofs)
{
  // The index pointer is a byte offset into the bound element buffer, hence the integer: the third
  // 16-bit index is logged as 4.
  rec("glDrawRangeElements", mode, s, e, n, type, (uintptr_t)ofs);
}
void APIENTRY f_glDrawRangeElementsBaseVertex(GLenum mode, GLuint s, GLuint e, GLsizei n, GLenum type, const void *ofs, GLint bv)
{
  // The base vertex comes last, as in GL, so the line differs from that of glDrawRangeElements in
  // both name and length.
  rec("glDrawRangeElementsBaseVertex", mode, s, e, n, type, (uintptr_t)ofs, bv);
}
void APIENTRY f_glDrawElementsInstanced(GLenum mode, GLsizei n, GLenum type, const void *ofs, GLsizei inst)
{
  rec("glDrawElementsInstanced", mode, n, type, (uintptr_t)ofs, inst);
}
void APIENTRY f_glDrawElementsInstancedBaseVertex(GLenum mode, GLsizei n, GLenum type, const void *ofs, GLsizei inst, GLint bv)
{
  rec("glDrawElementsInstancedBaseVertex", mode, n, type, (uintptr_t)ofs, inst, bv);
}
void APIENTRY f_glTexParameterfv(GLenum target, GLenum pname, const GLfloat *v)
{
  // Logs the values and not the address, and reads four of them, so it suits parameters with four
  // floats such as the border colour.
  rec("glTexParameterfv", target, pname, v[0], v[1], v[2], v[3]);
}
void APIENTRY f_glDeleteTextures(GLsizei n, const GLuint *ids)
{
  // Only the first id is logged; when several are deleted at once the rest show just in the count.
  rec("glDeleteTextures", n, ids[0]);
}
void APIENTRY f_glTexStorage2D(GLenum target, GLsizei levels, GLenum internal, GLsizei w, GLsizei h)
{
  rec("glTexStorage2D", target, levels, internal, w, h);
}
void APIENTRY f_glTexImage3D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLsizei d, GLint border,
                             GLenum format, GLenum type, const void *pixels)
{
  // Again 4 bytes per pixel: 4 by 4 by 2 copies 128. A null pointer, which merely reserves
  // storage, captures nothing.
  capture_upload(level, pixels, (size_t)w * h * d * 4);
  rec("glTexImage3D", target, level, internal, w, h, d, border, format, type, pixels != nullptr);
}
void APIENTRY f_glCompressedTexImage2D(GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, GLint border,
                                       GLsizei size, const void *data)
{
  // Unlike the 3D version this keeps no copy of the data; the last value only says whether there
  // was any.
  rec("glCompressedTexImage2D", target, level, internal, w, h, border, size, data != nullptr);
}
void APIENTRY f_glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint *v)
{
  // Each texture looks like 64 by 32, at any level: the size is not halved for smaller mips. Any
  // other query is answered with GL_RGBA8, which fits a question about the internal format.
  rec("glGetTexLevelParameteriv", target, level, pname);
  *v = pname == GL_TEXTURE_WIDTH ? 64 : pname == GL_TEXTURE_HEIGHT ? 32 : GL_RGBA8;
}
void APIENTRY f_glClear(GLbitfield mask)
{
  FakeGl *f = FakeGl::active();
  // Plays a GL that accepts a format as a render target but refuses to blend into it. The error
  // needs blending enabled and a listed format attached beforehand, and is then seen by the next
  // reads of glGetError.
  if (f->blend && f->blendRefusedFormats.count(f->attachedFormat)) f->errors.push_back(GL_INVALID_FRAMEBUFFER_OPERATION);
  rec("glClear", mask);
}

// --- queries ---

void APIENTRY f_glGetQueryiv(GLenum target, GLenum pname, GLint *v)
{
  // currentQuery is set by the test; f_glBeginQuery and f_glEndQuery do not change it. Any other
  // question leaves *v alone.
  if (target == GL_SAMPLES_PASSED && pname == GL_CURRENT_QUERY) *v = FakeGl::active()->currentQuery;
}
void APIENTRY f_glGenQueries(GLsizei n, GLuint *ids)
{
  // Queries have a counter of their own, so their names can equal those of buffers or textures.
  // The log holds just the count.
  for (GLsizei i = 0; i < n; i++) ids[i] = FakeGl::active()->nextQueryName++;
  rec("glGenQueries", n);
}
void APIENTRY f_glBeginQuery(GLenum target, GLuint id)
{
  rec("glBeginQuery", target, id);
}
void APIENTRY f_glEndQuery(GLenum target)
{
  rec("glEndQuery", target);
}
void APIENTRY f_glDeleteQueries(GLsizei n, const GLuint *ids)
{
  // Deleting does not touch the scripted answers, so a deleted id would still be answered.
  rec("glDeleteQueries", n, ids[0]);
}
void APIENTRY f_glQueryCounter(GLuint id, GLenum target)
{
  rec("glQueryCounter", id, target);
}
void APIENTRY f_glGetQueryObjectuiv(GLuint id, GLenum pname, GLuint *v)
{
  FakeGl *f = FakeGl::active();
  // Every id gets the same two answers. Logging each call lets a test count how often the driver
  // polled. Any question but availability gives the result.
  rec("glGetQueryObjectuiv", id, pname);
  *v = pname == GL_QUERY_RESULT_AVAILABLE ? f->queryAvailable : f->queryResult;
}
void APIENTRY f_glGetQueryObjectui64v(GLuint id, GLenum pname, GLuint64 *v)
{
  // All queries return the one timestamp, so two of them differ only if the test changes it
  // between the reads.
  rec("glGetQueryObjectui64v", id, pname);
  *v = FakeGl::active()->timestamp;
}

// --- the core direct-state-access forms behind the EXT-form adapters ---

void APIENTRY f_glTextureBuffer(GLuint texture, GLenum internalformat, GLuint buffer)
{
  // The EXT form has a target after the texture and the core form has not. The log therefore shows
  // whether an adapter dropped the target and kept the rest in order.
  rec("glTextureBuffer", texture, internalformat, buffer);
}
void APIENTRY f_glTextureSubImage1D(GLuint texture, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                                    const void *pixels)
{
  // The pixel pointer is logged as an address, so a test can check that it was passed on
  // unchanged.
  rec("glTextureSubImage1D", texture, level, xoffset, width, format, type, pixels);
}
void APIENTRY f_glTextureSubImage2D(GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                                    GLenum format, GLenum type, const void *pixels)
{
  rec("glTextureSubImage2D", texture, level, xoffset, yoffset, width, height, format, type, pixels);
}
void APIENTRY f_glTextureSubImage3D(GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                                    GLsizei height, GLsizei depth, GLenum format, GLenum type, const void *pixels)
{
  rec("glTextureSubImage3D", texture, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
}
void APIENTRY f_glCompressedTextureSubImage1D(GLuint texture, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                              GLsizei imageSize, const void *data)
{
  // imageSize sits between format and data, where the uncompressed form has the pixel type.
  rec("glCompressedTextureSubImage1D", texture, level, xoffset, width, format, imageSize, data);
}
void APIENTRY f_glCompressedTextureSubImage2D(GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                              GLsizei height, GLenum format, GLsizei imageSize, const void *data)
{
  rec("glCompressedTextureSubImage2D", texture, level, xoffset, yoffset, width, height, format, imageSize, data);
}
void APIENTRY f_glCompressedTextureSubImage3D(GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                              GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
                                              const void *data)
{
  // Eleven arguments in a row, mostly integers that the compiler would let trade places; distinct
  // test values make a swap visible in the log.
  rec("glCompressedTextureSubImage3D", texture, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize, data);
}
void APIENTRY f_glCopyTextureSubImage1D(GLuint texture, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width)
{
  rec("glCopyTextureSubImage1D", texture, level, xoffset, x, y, width);
}
void APIENTRY f_glCopyTextureSubImage2D(GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                        GLsizei width, GLsizei height)
{
  // The offsets are the place in the texture and x, y the place in the framebuffer, so the
  // destination comes before the source.
  rec("glCopyTextureSubImage2D", texture, level, xoffset, yoffset, x, y, width, height);
}
void APIENTRY f_glCopyTextureSubImage3D(GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x,
                                        GLint y, GLsizei width, GLsizei height)
{
  // There is no depth argument: the copy is a flat rectangle that goes into the slice zoffset.
  rec("glCopyTextureSubImage3D", texture, level, xoffset, yoffset, zoffset, x, y, width, height);
}
void APIENTRY f_glTextureParameterf(GLuint texture, GLenum pname, GLfloat param)
{
  // The float is logged in short form, so 1.0f reads as 1 and looks the same as an integer; the
  // function name tells them apart.
  rec("glTextureParameterf", texture, pname, param);
}
void APIENTRY f_glTextureParameterfv(GLuint texture, GLenum pname, const GLfloat *param)
{
  // Logs the address of the values, not the values, unlike f_glTexParameterfv above; the test
  // compares pointers.
  rec("glTextureParameterfv", texture, pname, param);
}
void APIENTRY f_glTextureParameteri(GLuint texture, GLenum pname, GLint param)
{
  rec("glTextureParameteri", texture, pname, param);
}
void APIENTRY f_glTextureParameterIiv(GLuint texture, GLenum pname, const GLint *params)
{
  rec("glTextureParameterIiv", texture, pname, params);
}
void APIENTRY f_glTextureParameterIuiv(GLuint texture, GLenum pname, const GLuint *params)
{
  rec("glTextureParameterIuiv", texture, pname, params);
}
void APIENTRY f_glTextureParameteriv(GLuint texture, GLenum pname, const GLint *param)
{
  rec("glTextureParameteriv", texture, pname, param);
}
void APIENTRY f_glGenerateTextureMipmap(GLuint texture)
{
  rec("glGenerateTextureMipmap", texture);
}
void APIENTRY f_glGetTextureLevelParameterfv(GLuint texture, GLint level, GLenum pname, GLfloat *params)
{
  // The getters write nothing to params. They show that the caller's own pointer arrived, and its
  // memory keeps its old contents.
  rec("glGetTextureLevelParameterfv", texture, level, pname, params);
}
void APIENTRY f_glGetTextureLevelParameteriv(GLuint texture, GLint level, GLenum pname, GLint *params)
{
  rec("glGetTextureLevelParameteriv", texture, level, pname, params);
}
void APIENTRY f_glGetTextureParameterfv(GLuint texture, GLenum pname, GLfloat *params)
{
  rec("glGetTextureParameterfv", texture, pname, params);
}
void APIENTRY f_glGetTextureParameterIiv(GLuint texture, GLenum pname, GLint *params)
{
  rec("glGetTextureParameterIiv", texture, pname, params);
}
void APIENTRY f_glGetTextureParameterIuiv(GLuint texture, GLenum pname, GLuint *params)
{
  // The unsigned form takes the same arguments as the signed one, so the name is what tells them
  // apart in the log.
  rec("glGetTextureParameterIuiv", texture, pname, params);
}
void APIENTRY f_glGetTextureParameteriv(GLuint texture, GLenum pname, GLint *params)
{
  rec("glGetTextureParameteriv", texture, pname, params);
}

// Connects GL names with the functions above. The casts erase the signatures, so the compiler does
// not notice a row that pairs a name with the wrong function; the two must be matched by eye. A
// known name missing here gets a dummy from lookup.
const std::map<std::string, GlProc> &fakes()
{
  // Built on first use and shared by each FakeGl that follows; C++ makes that first construction
  // thread-safe.
  static const std::map<std::string, GlProc> m = {
      {"glGetError", (GlProc)&f_glGetError},
      {"glGetString", (GlProc)&f_glGetString},
      {"glGetStringi", (GlProc)&f_glGetStringi},
      {"glGetIntegerv", (GlProc)&f_glGetIntegerv},
      {"glCreateShader", (GlProc)&f_glCreateShader},
      {"glShaderSource", (GlProc)&f_glShaderSource},
      {"glCompileShader", (GlProc)&f_glCompileShader},
      {"glGetShaderiv", (GlProc)&f_glGetShaderiv},
      {"glDeleteShader", (GlProc)&f_glDeleteShader},
      {"glGetShaderInfoLog", (GlProc)&f_glGetShaderInfoLog},
      {"glGenBuffers", (GlProc)&f_glGenBuffers},
      {"glCreateBuffers", (GlProc)&f_glCreateBuffers},
      {"glBindBuffer", (GlProc)&f_glBindBuffer},
      {"glBufferData", (GlProc)&f_glBufferData},
      {"glNamedBufferData", (GlProc)&f_glNamedBufferData},
      {"glBufferStorage", (GlProc)&f_glBufferStorage},
      {"glMapBufferRange", (GlProc)&f_glMapBufferRange},
      {"glMapNamedBufferRange", (GlProc)&f_glMapNamedBufferRange},
      {"glUnmapBuffer", (GlProc)&f_glUnmapBuffer},
      {"glUnmapNamedBuffer", (GlProc)&f_glUnmapNamedBuffer},
      {"glGetBufferParameteriv", (GlProc)&f_glGetBufferParameteriv},
      {"glDeleteBuffers", (GlProc)&f_glDeleteBuffers},
      {"glFenceSync", (GlProc)&f_glFenceSync},
      {"glClientWaitSync", (GlProc)&f_glClientWaitSync},
      {"glDeleteSync", (GlProc)&f_glDeleteSync},
      {"glGenVertexArrays", (GlProc)&f_glGenVertexArrays},
      {"glDeleteVertexArrays", (GlProc)&f_glDeleteVertexArrays},
      {"glBindVertexArray", (GlProc)&f_glBindVertexArray},
      {"glEnableVertexAttribArray", (GlProc)&f_glEnableVertexAttribArray},
      {"glDisableVertexAttribArray", (GlProc)&f_glDisableVertexAttribArray},
      {"glVertexAttribPointer", (GlProc)&f_glVertexAttribPointer},
      {"glVertexAttribIPointer", (GlProc)&f_glVertexAttribIPointer},
      {"glVertexAttribDivisor", (GlProc)&f_glVertexAttribDivisor},
      {"glGetShaderSource", (GlProc)&f_glGetShaderSource},
      {"glCreateProgram", (GlProc)&f_glCreateProgram},
      {"glDeleteProgram", (GlProc)&f_glDeleteProgram},
      {"glAttachShader", (GlProc)&f_glAttachShader},
      {"glLinkProgram", (GlProc)&f_glLinkProgram},
      {"glUseProgram", (GlProc)&f_glUseProgram},
      {"glBindAttribLocation", (GlProc)&f_glBindAttribLocation},
      {"glBindFragDataLocation", (GlProc)&f_glBindFragDataLocation},
      {"glGetProgramiv", (GlProc)&f_glGetProgramiv},
      {"glGetProgramInfoLog", (GlProc)&f_glGetProgramInfoLog},
      {"glGetActiveUniformsiv", (GlProc)&f_glGetActiveUniformsiv},
      {"glGetActiveUniformName", (GlProc)&f_glGetActiveUniformName},
      {"glGetUniformLocation", (GlProc)&f_glGetUniformLocation},
      {"glUniform1fv", (GlProc)&f_glUniformNfv<1>},
      {"glUniform2fv", (GlProc)&f_glUniformNfv<2>},
      {"glUniform3fv", (GlProc)&f_glUniformNfv<3>},
      {"glUniform4fv", (GlProc)&f_glUniformNfv<4>},
      {"glUniformMatrix3fv", (GlProc)&f_glUniformMatrixNfv<0>},
      {"glUniformMatrix4fv", (GlProc)&f_glUniformMatrixNfv<1>},
      {"glUniformMatrix3x4fv", (GlProc)&f_glUniformMatrixNfv<2>},
      {"glUniformMatrix4x3fv", (GlProc)&f_glUniformMatrixNfv<3>},
      {"glUniform1i", (GlProc)&f_glUniform1i},
      {"glXGetCurrentDisplay", (GlProc)&f_glXGetCurrentDisplay},
      {"glXMakeCurrent", (GlProc)&f_glXMakeCurrent},
      {"glFinish", (GlProc)&f_glFinish},
      {"glFlush", (GlProc)&f_glFlush},
      {"glGenFramebuffers", (GlProc)&f_glGenFramebuffers},
      {"glDrawBuffers", (GlProc)&f_glDrawBuffers},
      {"glDeleteFramebuffers", (GlProc)&f_glDeleteFramebuffers},
      {"glDeleteRenderbuffers", (GlProc)&f_glDeleteRenderbuffers},
      {"glGetFramebufferAttachmentParameteriv", (GlProc)&f_glGetFramebufferAttachmentParameteriv},
      {"glBindFramebuffer", (GlProc)&f_glBindFramebuffer},
      {"glTexSubImage2D", (GlProc)&f_glTexSubImage2D},
      {"glCompressedTexSubImage2D", (GlProc)&f_glCompressedTexSubImage2D},
      {"glGetTexImage", (GlProc)&f_glGetTexImage},
      {"glCopyTexSubImage2D", (GlProc)&f_glCopyTexSubImage2D},
      {"glGetCompressedTexImage", (GlProc)&f_glGetCompressedTexImage},
      {"glCopyImageSubData", (GlProc)&f_glCopyImageSubData},
      {"glCompressedTexImage3D", (GlProc)&f_glCompressedTexImage3D},
      {"glFramebufferTextureLayer", (GlProc)&f_glFramebufferTextureLayer},
      {"glFramebufferRenderbuffer", (GlProc)&f_glFramebufferRenderbuffer},
      {"glDrawBuffer", (GlProc)&f_glDrawBuffer},
      {"glReadBuffer", (GlProc)&f_glReadBuffer},
      {"glBindRenderbuffer", (GlProc)&f_glBindRenderbuffer},
      {"glRenderbufferStorage", (GlProc)&f_glRenderbufferStorage},
      {"glClearDepthf", (GlProc)&f_glClearDepthf},
      {"glClearStencil", (GlProc)&f_glClearStencil},
      {"glDepthRangef", (GlProc)&f_glDepthRangef},
      {"glDrawArrays", (GlProc)&f_glDrawArrays},
      {"glDrawArraysInstanced", (GlProc)&f_glDrawArraysInstanced},
      {"glDrawRangeElements", (GlProc)&f_glDrawRangeElements},
      {"glDrawRangeElementsBaseVertex", (GlProc)&f_glDrawRangeElementsBaseVertex},
      {"glDrawElementsInstanced", (GlProc)&f_glDrawElementsInstanced},
      {"glDrawElementsInstancedBaseVertex", (GlProc)&f_glDrawElementsInstancedBaseVertex},
      {"glGenTextures", (GlProc)&f_glGenTextures},
      {"glDepthMask", (GlProc)&f_glDepthMask},
      {"glDepthFunc", (GlProc)&f_glDepthFunc},
      {"glColorMask", (GlProc)&f_glColorMask},
      {"glStencilFunc", (GlProc)&f_glStencilFunc},
      {"glStencilMask", (GlProc)&f_glStencilMask},
      {"glStencilOp", (GlProc)&f_glStencilOp},
      {"glBlendFunc", (GlProc)&f_glBlendFunc},
      {"glBlendFuncSeparate", (GlProc)&f_glBlendFuncSeparate},
      {"glBlendEquation", (GlProc)&f_glBlendEquation},
      {"glBlendEquationSeparate", (GlProc)&f_glBlendEquationSeparate},
      {"glBlendColor", (GlProc)&f_glBlendColor},
      {"glFrontFace", (GlProc)&f_glFrontFace},
      {"glCullFace", (GlProc)&f_glCullFace},
      {"glPolygonOffset", (GlProc)&f_glPolygonOffset},
      {"glScissor", (GlProc)&f_glScissor},
      {"glViewport", (GlProc)&f_glViewport},
      {"glClearColor", (GlProc)&f_glClearColor},
      {"glBindTexture", (GlProc)&f_glBindTexture},
      {"glActiveTexture", (GlProc)&f_glActiveTexture},
      {"glTexParameteri", (GlProc)&f_glTexParameteri},
      {"glTexParameterfv", (GlProc)&f_glTexParameterfv},
      {"glGenerateMipmap", (GlProc)&f_glGenerateMipmap},
      {"glPixelStorei", (GlProc)&f_glPixelStorei},
      {"glDeleteTextures", (GlProc)&f_glDeleteTextures},
      {"glTexStorage2D", (GlProc)&f_glTexStorage2D},
      {"glTexImage3D", (GlProc)&f_glTexImage3D},
      {"glCompressedTexImage2D", (GlProc)&f_glCompressedTexImage2D},
      {"glGetTexLevelParameteriv", (GlProc)&f_glGetTexLevelParameteriv},
      {"glGenRenderbuffers", (GlProc)&f_glGenNames},
      {"glTexImage2D", (GlProc)&f_glTexImage2D},
      {"glFramebufferTexture2D", (GlProc)&f_glFramebufferTexture2D},
      {"glCheckFramebufferStatus", (GlProc)&f_glCheckFramebufferStatus},
      {"glEnable", (GlProc)&f_glEnable},
      {"glDisable", (GlProc)&f_glDisable},
      {"glClear", (GlProc)&f_glClear},
      {"glGetQueryiv", (GlProc)&f_glGetQueryiv},
      {"glGenQueries", (GlProc)&f_glGenQueries},
      {"glBeginQuery", (GlProc)&f_glBeginQuery},
      {"glEndQuery", (GlProc)&f_glEndQuery},
      {"glDeleteQueries", (GlProc)&f_glDeleteQueries},
      {"glQueryCounter", (GlProc)&f_glQueryCounter},
      {"glGetQueryObjectuiv", (GlProc)&f_glGetQueryObjectuiv},
      {"glGetQueryObjectui64v", (GlProc)&f_glGetQueryObjectui64v},
      {"glTextureBuffer", (GlProc)&f_glTextureBuffer},
      {"glTextureSubImage1D", (GlProc)&f_glTextureSubImage1D},
      {"glTextureSubImage2D", (GlProc)&f_glTextureSubImage2D},
      {"glTextureSubImage3D", (GlProc)&f_glTextureSubImage3D},
      {"glCompressedTextureSubImage1D", (GlProc)&f_glCompressedTextureSubImage1D},
      {"glCompressedTextureSubImage2D", (GlProc)&f_glCompressedTextureSubImage2D},
      {"glCompressedTextureSubImage3D", (GlProc)&f_glCompressedTextureSubImage3D},
      {"glCopyTextureSubImage1D", (GlProc)&f_glCopyTextureSubImage1D},
      {"glCopyTextureSubImage2D", (GlProc)&f_glCopyTextureSubImage2D},
      {"glCopyTextureSubImage3D", (GlProc)&f_glCopyTextureSubImage3D},
      {"glTextureParameterf", (GlProc)&f_glTextureParameterf},
      {"glTextureParameterfv", (GlProc)&f_glTextureParameterfv},
      {"glTextureParameteri", (GlProc)&f_glTextureParameteri},
      {"glTextureParameterIiv", (GlProc)&f_glTextureParameterIiv},
      {"glTextureParameterIuiv", (GlProc)&f_glTextureParameterIuiv},
      {"glTextureParameteriv", (GlProc)&f_glTextureParameteriv},
      {"glGenerateTextureMipmap", (GlProc)&f_glGenerateTextureMipmap},
      {"glGetTextureLevelParameterfv", (GlProc)&f_glGetTextureLevelParameterfv},
      {"glGetTextureLevelParameteriv", (GlProc)&f_glGetTextureLevelParameteriv},
      {"glGetTextureParameterfv", (GlProc)&f_glGetTextureParameterfv},
      {"glGetTextureParameterIiv", (GlProc)&f_glGetTextureParameterIiv},
      {"glGetTextureParameterIuiv", (GlProc)&f_glGetTextureParameterIuiv},
      {"glGetTextureParameteriv", (GlProc)&f_glGetTextureParameteriv},
  };
  return m;
}

// The driver's hook is a plain function pointer, which a member function cannot be, so this passes
// the request on to the active object. With none alive, no function is found.
GlProc fake_lookup(const char *name)
{
  FakeGl *f = FakeGl::active();
  return f ? f->lookup(name) : nullptr;
}

// Leaves the driver as if no GL had been loaded, so that one test's pointers do not reach the
// next. A call made too early then stops at a null pointer.
void clear_pointers()
{
// The number of parameters must match the list the macro is given to. CLEAR3 serves the lists of
// three and takes the second item, which is the driver's variable in each of them.
#define CLEAR3(T, ptr, name) drv3d_gl3::ptr = nullptr;
#define CLEAR2(T, name) drv3d_gl3::name = nullptr;
#define CLEAR4(T, name, a, b) drv3d_gl3::name = nullptr;
  DRV3D_GL_REQUIRED_GLX(CLEAR3)
  DRV3D_GL_REQUIRED_GL(CLEAR2)
  DRV3D_GL_OPTIONAL_MISC(CLEAR4)
  DRV3D_GL_OPTIONAL_DSA(CLEAR3)
  DRV3D_GL_EXT_FORMS(CLEAR3)
#undef CLEAR2
#undef CLEAR3
#undef CLEAR4
  drv3d_gl3::glXSwapIntervalEXT = nullptr;
}
} // namespace

// prevLookup saves the driver's hook in the initializer list, before the body replaces it, so the
// destructor can put it back.
FakeGl::FakeGl() : prevLookup(drv3d_gl3::gl_get_proc_address)
{
  g_active = this;
  // From here on the driver loads its GL from this object; pointers it loaded earlier are not
  // changed.
  drv3d_gl3::gl_get_proc_address = &fake_lookup;
  // Limits for glGetIntegerv to report. The map is ordinary data, so a test can change a limit or
  // erase one before the driver starts and asks.
  ints = {{GL_MAX_TEXTURE_SIZE, 16384},
          {GL_MAX_DRAW_BUFFERS, 8},
          {GL_MAX_TEXTURE_IMAGE_UNITS, 32},
          {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, 32},
          {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 192},
          {GL_MAX_3D_TEXTURE_SIZE, 2048},
          {GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16},
          {GL_MAX_VERTEX_UNIFORM_COMPONENTS, 4096},
          {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, 4096},
          {GL_MAX_COLOR_ATTACHMENTS, 8},
          {GL_MAX_VERTEX_ATTRIBS, 16}};
}

// Undoes the constructor. The pointers go first because many fakes use the active object directly,
// so the driver must not be able to reach them once it is gone.
FakeGl::~FakeGl()
{
  clear_pointers();
  drv3d_gl3::gl_get_proc_address = prevLookup;
  g_active = nullptr;
}

// Null whenever no FakeGl is alive.
FakeGl *FakeGl::active()
{
  return g_active;
}

// Adds the functions from the driver's required lists and none of the optional ones; a test names
// those itself.
void FakeGl::knowRequired()
{
  know(required_gl_names());
  know(required_glx_names());
}

GlProc FakeGl::lookup(const char *name)
{
  std::lock_guard<std::mutex> g(mutex);
  // Each request is noted, also those refused below, so a test can see what the driver looked for
  // in vain.
  lookupList.push_back(name);
  // An unknown name gives null, the way a GL without the function would look. This comes before
  // the assigned check, so a name taken out of known is refused even if it was handed out earlier.
  if (!known.count(name)) return nullptr;
  // A repeated request gets the same address and does not use up another dummy.
  if (auto it = assigned.find(name); it != assigned.end()) return it->second;
  GlProc p;
  if (auto it = fakes().find(name); it != fakes().end())
    p = it->second;
  else
  {
    // Once the 1024 dummies are used, further names look as if GL lacked them.
    if (nextDummy >= DUMMIES) return nullptr;
    p = dummies[nextDummy++];
  }
  // Remembered for repeated requests and for nameOf, which searches this map by address.
  assigned[name] = p;
  return p;
}

GLenum FakeGl::nextError()
{
  std::lock_guard<std::mutex> g(mutex);
  // Queued errors come first, each once; after them endlessError is given for good. If a test sets
  // that to a real error, a loop reading until GL_NO_ERROR gets no end from the fake and needs a
  // limit of its own.
  if (errors.empty()) return endlessError;
  GLenum e = errors.front();
  errors.pop_front();
  return e;
}

// Takes the text by value and moves it in, so the lock is held for the append and not for a copy
// of the string.
void FakeGl::record(std::string call)
{
  std::lock_guard<std::mutex> g(mutex);
  callList.push_back(std::move(call));
}

std::vector<std::string> FakeGl::lookups() const
{
  // Returns a copy made under the lock, so the test can walk through it while other threads go on
  // looking up names.
  std::lock_guard<std::mutex> g(mutex);
  return lookupList;
}

std::vector<std::string> FakeGl::calls() const
{
  std::lock_guard<std::mutex> g(mutex);
  return callList;
}

void FakeGl::clearCalls()
{
  // Empties the call log alone; lookups, buffers, names and scripted answers stay as they are.
  std::lock_guard<std::mutex> g(mutex);
  callList.clear();
}

int FakeGl::countCalls(const std::string &name) const
{
  std::lock_guard<std::mutex> g(mutex);
  // The added bracket keeps "glClear" from also counting "glClearColor(...)". rfind with position
  // 0 tests only the start of the line, so it means "begins with".
  return (int)std::count_if(callList.begin(), callList.end(), [&](const std::string &c) { return c.rfind(name + "(", 0) == 0; });
}

int FakeGl::countExact(const std::string &call) const
{
  std::lock_guard<std::mutex> g(mutex);
  // The whole line must match, with arguments formatted as rec does it: "glFinish()" matches,
  // "glFinish" does not.
  return (int)std::count(callList.begin(), callList.end(), call);
}

std::string FakeGl::nameOf(const void *p) const
{
  std::lock_guard<std::mutex> g(mutex);
  // Finds which name a driver pointer was loaded under. An address that lookup did not hand out,
  // null among them, gives an empty string.
  for (auto &[name, proc] : assigned)
    if ((const void *)proc == p) return name;
  return "";
}

// Both ids are saved before the body overwrites them.
DriverOnThisThread::DriverOnThisThread() : prevMain(drv3d_gl3::mainThreadID), prevRender(drv3d_gl3::mainRenderThreadID)
{
  // Makes the calling thread both the driver's main thread and its render thread for as long as
  // the object lives.
  drv3d_gl3::mainThreadID = drv3d_gl3::mainRenderThreadID = drv3d_gl3::current_thread_id();
}

DriverOnThisThread::~DriverOnThisThread()
{
  // Puts back what the constructor found, so nested objects unwind correctly when destroyed in
  // reverse order, as scopes do.
  drv3d_gl3::mainThreadID = prevMain;
  drv3d_gl3::mainRenderThreadID = prevRender;
}
} // namespace fakegl
