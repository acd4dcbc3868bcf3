// GL entry-point loading and the GL device description.
//
// Contents:
//   1. The pointers
//   2. Lookup and the required set (link_gl)
//   3. The optional set and the EXT-form adapters
//   4. The device description (init_info, make_drv_desc)
//
// Every table here is constant-initialised; the one allocation, the driver
// version text, is made by init_info.
#include "gl_api.h"

#include <glDrvCmd.h>
#include <texUtils.h>

#include <3d/drv3dConsts.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/dll.h>

#include <X11/Xlib.h>

#include <array>
#include <ctype.h>
#include <initializer_list>
#include <limits.h>
#include <stdio.h>
#include <string.h>

// The one GL symbol the driver links.
extern "C" void (*glXGetProcAddress(const GLubyte *procname))(void);

namespace drv3d_gl3
{
// --- 1. The pointers -------------------------------------------------------------

#define DRV3D_GL_DEFINE_PTR3(T, ptr, name) T ptr = nullptr;
#define DRV3D_GL_DEFINE_PTR2(T, name) T name = nullptr;
#define DRV3D_GL_DEFINE_PTR4(T, name, a, b) T name = nullptr;
// The same lists define the pointers here and fill them later, so a function added to a list is
// both declared and loaded. All start as null, and the optional ones may stay so; code must test
// them before a call.
DRV3D_GL_REQUIRED_GLX(DRV3D_GL_DEFINE_PTR3)
DRV3D_GL_REQUIRED_GL(DRV3D_GL_DEFINE_PTR2)
DRV3D_GL_OPTIONAL_MISC(DRV3D_GL_DEFINE_PTR4)
DRV3D_GL_OPTIONAL_DSA(DRV3D_GL_DEFINE_PTR3)
DRV3D_GL_EXT_FORMS(DRV3D_GL_DEFINE_PTR3)
#undef DRV3D_GL_DEFINE_PTR2
#undef DRV3D_GL_DEFINE_PTR3
#undef DRV3D_GL_DEFINE_PTR4
PFNGLXSWAPINTERVALEXTPROC glXSwapIntervalEXT = nullptr;

// --- 2. Lookup and the required set ----------------------------------------------

namespace
{
// An explicitly opened GL library; lookups that glXGetProcAddress misses are
// retried in it. The window start-up opens none.
void *gl_library_handle = nullptr;

enum
{
  NAME_BUF = 256
};

// name + suffix in buf; every name the driver composes fits.
const char *compose(char (&buf)[NAME_BUF], const char *name, const char *suffix)
{
  // The result is the full length of the composed name, even if it did not fit. The unsigned cast
  // turns an error result of -1 into a huge number, so one comparison catches both cases; at most
  // 255 characters fit beside the terminator.
  int sprintf_result_len_ = snprintf(buf, NAME_BUF, "%s%s", name, suffix);
  ZAR_ASSERT((unsigned)sprintf_result_len_ < (unsigned)256);
  return buf;
}

GlProc lookup_with_suffix(const char *name, const char *suffix)
{
  char buf[NAME_BUF];
  return gl_lookup(compose(buf, name, suffix));
}

// The plain name wins and the ARB name is only a fallback. A null result is not reported here but
// by report_missing_required.
GlProc resolve_required(const char *name)
{
  if (GlProc p = gl_lookup(name)) return p;
  GlProc p = lookup_with_suffix(name, "ARB");
  if (p) logwarn("use ARB extension for required <%s> instead of core", name);
  return p;
}
} // namespace

GlProc glx_get_proc_address(const char *name)
{
  return glXGetProcAddress((const GLubyte *)name);
}

// Every lookup goes through this pointer, so another resolver can be put in place of the GLX one
// without touching the code that loads functions.
GlProc (*gl_get_proc_address)(const char *name) = &glx_get_proc_address;

GlProc gl_lookup(const char *name)
{
  GlProc p = gl_get_proc_address(name);
  if (!p && gl_library_handle) p = reinterpret_cast<GlProc>(os_dll_get_symbol(gl_library_handle, name));
  return p;
}

// Returns true even when functions are missing, because the pointers are checked together in
// report_missing_required.
bool resolve_required_gl_funcs()
{
// The pointer is cleared before the lookup, so a repeated start-up cannot keep an address from the
// previous one.
#define DRV3D_GL_RESOLVE3(T, ptr, name) ptr = nullptr, ptr = reinterpret_cast<T>(resolve_required(#name));
#define DRV3D_GL_RESOLVE2(T, name) name = nullptr, name = reinterpret_cast<T>(resolve_required(#name));
  DRV3D_GL_REQUIRED_GLX(DRV3D_GL_RESOLVE3)
  DRV3D_GL_REQUIRED_GL(DRV3D_GL_RESOLVE2)
#undef DRV3D_GL_RESOLVE2
#undef DRV3D_GL_RESOLVE3
  return true;
}

bool link_gl(const char *path)
{
  // The previous library is closed first, so gl_library_handle never loses an open one. A null
  // path opens nothing and leaves lookups to gl_get_proc_address alone.
  unlink_gl();
  if (path)
  {
    gl_library_handle = os_dll_load(path);
    if (!gl_library_handle) return DRV3D_ERROR("Can't load GL \"%s\"", path);
  }
  return resolve_required_gl_funcs();
}

void unlink_gl()
{
  if (gl_library_handle) os_dll_close(gl_library_handle);
  // Cleared so that a second call does nothing and gl_lookup stops searching the closed library.
  gl_library_handle = nullptr;
}

// --- 3. The optional set and the adapters ----------------------------------------

GlProc load_glext_func(const char *name, int gl_version, const bool *ext, int arb_ext, int other_ext)
{
  // Candidates are tried in order: the plain name when the GL version already includes the ARB
  // extension, then the ARB extension's names, then the other extension's. Version and extension
  // flags are tested before each lookup, because glXGetProcAddress may return an address for a
  // function the context does not support.
  GlProc p = nullptr;
  const ExtensionInfo *arb = arb_ext ? &EXTENSION_MAP[arb_ext - GL_EXT_FIRST] : nullptr;
  // A coreVersion of 0 means no core version is recorded, and this step is skipped.
  if (arb && arb->coreVersion && gl_version >= arb->coreVersion) p = gl_lookup(name);
  if (!p && arb && ext[arb_ext])
  {
    // With a postfix the suffixed name is tried before the plain one. Without a postfix the plain
    // name comes first and ARB is the fallback.
    if (arb->postfix)
    {
      if ((p = lookup_with_suffix(name, arb->postfix)) != nullptr)
        debug("use %s extension for <%s> instead of core", arb->postfix, name);
      else if ((p = gl_lookup(name)) != nullptr)
        debug("use CORE version for <%s> because arb was not found", name);
      else
        other_ext = GL_EXT_IDX_NONE; // an ARB extension with its own names has no further fallback
    }
    else if ((p = gl_lookup(name)) != nullptr)
      debug("use CORE version for <%s> because arb was not found", name);
    else if ((p = lookup_with_suffix(name, "ARB")) != nullptr)
      debug("use ARB extension for <%s> instead of core", name);
  }
  if (!p && other_ext && ext[other_ext])
  {
    if (!EXTENSION_MAP[other_ext - GL_EXT_FIRST].postfix) ZAR_ASSERT_FAIL("EXTENSION_MAP[ext - GL_EXT_FIRST].postfix != NULL");
    // Names of the other extension are looked up only with its postfix, never plain.
    if (const char *postfix = EXTENSION_MAP[other_ext - GL_EXT_FIRST].postfix)
      if ((p = lookup_with_suffix(name, postfix)) != nullptr) debug("use EXT extension for <%s> instead of core", name);
  }
  if (!p)
  {
    // Not an error: the caller's pointer becomes null and the feature counts as absent.
    debug("no optional <%s> GL function", name);
    return nullptr;
  }
  debug("optional <%s> GL function found!", name);
  return p;
}

// The adapters: the EXT form's signature over the core direct-state-access form.
void APIENTRY glTextureBufferEXT_ARB(GLuint texture, GLenum, GLenum internalformat, GLuint buffer)
{
  // The core form takes no target, since the texture object already knows its own. Unlike the EXT
  // form it does not create the object on first use, so the texture must already exist.
  glTextureBuffer(texture, internalformat, buffer);
}
void APIENTRY glTextureSubImage1DEXT_ARB(GLuint texture, GLenum, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                         GLenum type, const void *pixels)
{
  // The EXT form's second argument, the target, is dropped and the others pass through in the same
  // order; the compressed and copy forms follow the same pattern.
  glTextureSubImage1D(texture, level, xoffset, width, format, type, pixels);
}
void APIENTRY glTextureSubImage2DEXT_ARB(GLuint texture, GLenum, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                         GLsizei height, GLenum format, GLenum type, const void *pixels)
{
  glTextureSubImage2D(texture, level, xoffset, yoffset, width, height, format, type, pixels);
}
void APIENTRY glTextureSubImage3DEXT_ARB(GLuint texture, GLenum, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                         GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                                         const void *pixels)
{
  glTextureSubImage3D(texture, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
}
void APIENTRY glCompressedTextureSubImage1DEXT_ARB(GLuint texture, GLenum, GLint level, GLint xoffset, GLsizei width,
                                                   GLenum format, GLsizei imageSize, const void *data)
{
  glCompressedTextureSubImage1D(texture, level, xoffset, width, format, imageSize, data);
}
void APIENTRY glCompressedTextureSubImage2DEXT_ARB(GLuint texture, GLenum, GLint level, GLint xoffset, GLint yoffset,
                                                   GLsizei width, GLsizei height, GLenum format, GLsizei imageSize,
                                                   const void *data)
{
  glCompressedTextureSubImage2D(texture, level, xoffset, yoffset, width, height, format, imageSize, data);
}
void APIENTRY glCompressedTextureSubImage3DEXT_ARB(GLuint texture, GLenum, GLint level, GLint xoffset, GLint yoffset,
                                                   GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                                                   GLsizei imageSize, const void *data)
{
  glCompressedTextureSubImage3D(texture, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize, data);
}
void APIENTRY glCopyTextureSubImage1DEXT_ARB(GLuint texture, GLenum, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width)
{
  glCopyTextureSubImage1D(texture, level, xoffset, x, y, width);
}
void APIENTRY glCopyTextureSubImage2DEXT_ARB(GLuint texture, GLenum, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                             GLsizei width, GLsizei height)
{
  glCopyTextureSubImage2D(texture, level, xoffset, yoffset, x, y, width, height);
}
void APIENTRY glCopyTextureSubImage3DEXT_ARB(GLuint texture, GLenum, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                             GLint x, GLint y, GLsizei width, GLsizei height)
{
  glCopyTextureSubImage3D(texture, level, xoffset, yoffset, zoffset, x, y, width, height);
}
void APIENTRY glTextureParameterfEXT_ARB(GLuint texture, GLenum, GLenum pname, GLfloat param)
{
  // Parameters belong to the texture object as a whole, so the name alone is enough to find them.
  glTextureParameterf(texture, pname, param);
}
void APIENTRY glTextureParameterfvEXT_ARB(GLuint texture, GLenum, GLenum pname, const GLfloat *param)
{
  glTextureParameterfv(texture, pname, param);
}
void APIENTRY glTextureParameteriEXT_ARB(GLuint texture, GLenum, GLenum pname, GLint param)
{
  glTextureParameteri(texture, pname, param);
}
void APIENTRY glTextureParameterIivEXT_ARB(GLuint texture, GLenum, GLenum pname, const GLint *params)
{
  glTextureParameterIiv(texture, pname, params);
}
void APIENTRY glTextureParameterIuivEXT_ARB(GLuint texture, GLenum, GLenum pname, const GLuint *params)
{
  glTextureParameterIuiv(texture, pname, params);
}
void APIENTRY glTextureParameterivEXT_ARB(GLuint texture, GLenum, GLenum pname, const GLint *param)
{
  glTextureParameteriv(texture, pname, param);
}
void APIENTRY glGenerateTextureMipmapEXT_ARB(GLuint texture, GLenum)
{
  // The core pointer is read at the time of the call, so this adapter may be used only while
  // glGenerateTextureMipmap is loaded. load_optional_gl_funcs checks that before it installs one.
  glGenerateTextureMipmap(texture);
}
void APIENTRY glGetTextureLevelParameterfvEXT_ARB(GLuint texture, GLenum, GLint level, GLenum pname, GLfloat *params)
{
  glGetTextureLevelParameterfv(texture, level, pname, params);
}
void APIENTRY glGetTextureLevelParameterivEXT_ARB(GLuint texture, GLenum, GLint level, GLenum pname, GLint *params)
{
  glGetTextureLevelParameteriv(texture, level, pname, params);
}
void APIENTRY glGetTextureParameterfvEXT_ARB(GLuint texture, GLenum, GLenum pname, GLfloat *params)
{
  // The getters write through the caller's pointer just as the EXT form does; no value is
  // converted on the way.
  glGetTextureParameterfv(texture, pname, params);
}
void APIENTRY glGetTextureParameterIivEXT_ARB(GLuint texture, GLenum, GLenum pname, GLint *params)
{
  glGetTextureParameterIiv(texture, pname, params);
}
void APIENTRY glGetTextureParameterIuivEXT_ARB(GLuint texture, GLenum, GLenum pname, GLuint *params)
{
  glGetTextureParameterIuiv(texture, pname, params);
}
void APIENTRY glGetTextureParameterivEXT_ARB(GLuint texture, GLenum, GLenum pname, GLint *params)
{
  glGetTextureParameteriv(texture, pname, params);
}

void load_optional_gl_funcs(int gl_version, const bool *ext)
{
#define DRV3D_GL_LOAD_MISC(T, name, arb, other) load_glext_func(name, #name, gl_version, ext, arb, other);
#define DRV3D_GL_LOAD_DSA(T, name, also_ext)                                                                                     \
  load_glext_func(name, #name, gl_version, ext, GL_EXT_IDX_ARB_DIRECT_STATE_ACCESS,                                              \
                  (also_ext) ? GL_EXT_IDX_EXT_DIRECT_STATE_ACCESS : GL_EXT_IDX_NONE);
// The name looked up is the core name plus the EXT extension's postfix. No ARB extension is
// passed, so a core function can never land in a pointer with the EXT signature.
#define DRV3D_GL_LOAD_EXT_FORM(T, ptr, core)                                                                                     \
  load_glext_func(ptr, #core, gl_version, ext, GL_EXT_IDX_NONE, GL_EXT_IDX_EXT_DIRECT_STATE_ACCESS);
  // All three lists are loaded before the adapters are considered. An adapter goes in only where
  // the EXT form is null and its core function was found; run earlier, that test would see core
  // pointers not yet filled.
  DRV3D_GL_OPTIONAL_MISC(DRV3D_GL_LOAD_MISC)
  DRV3D_GL_OPTIONAL_DSA(DRV3D_GL_LOAD_DSA)
  DRV3D_GL_EXT_FORMS(DRV3D_GL_LOAD_EXT_FORM)
#undef DRV3D_GL_LOAD_MISC
#undef DRV3D_GL_LOAD_DSA
#undef DRV3D_GL_LOAD_EXT_FORM

#define DRV3D_GL_USE_ADAPTER(T, ptr, core)                                                                                       \
  if (!ptr && core) ptr = &ptr##_ARB;
  DRV3D_GL_EXT_FORMS(DRV3D_GL_USE_ADAPTER)
#undef DRV3D_GL_USE_ADAPTER
}

// --- 4. The device description ---------------------------------------------------

DeviceDesc gl_info;
Driver3dDesc drv_desc;
// Starting value only; make_drv_desc sets it according to the vendor.
int start_vs_samplers = 12;

DeviceDesc::~DeviceDesc()
{
  close_info(this);
  // Must go back to strmem, where init_info's str_dup took it from.
  if (driver_version_text) strmem->free(driver_version_text);
}

namespace
{
// The search is case-sensitive and the first match wins. NVIDIA has to be tested first because a
// vendor text in capitals such as "NVIDIA CORPORATION" also contains "ATI".
int classify_vendor(const char *vendor, const char *renderer)
{
  if (strstr(vendor, "NVIDIA")) return D3D_VENDOR_NVIDIA;
  if (strstr(vendor, "ATI") || strstr(vendor, "AMD")) return D3D_VENDOR_ATI;
  // The renderer is searched too, so a renderer like "Mesa DRI Intel(R) HD Graphics" counts as
  // Intel whatever the vendor text says, and it does so before the Mesa test.
  if (strstr(vendor, "Intel(R)") || strstr(renderer, "Intel(R)") || strstr(vendor, "Intel Inc.")) return D3D_VENDOR_INTEL;
  if (strstr(vendor, "Mesa") || strstr(vendor, "Tungsten Graphics, Inc.")) return D3D_VENDOR_MESA;
  return D3D_VENDOR_NONE;
}

// A decimal as atoi reads it (leading blanks, a sign), saturated instead of
// overflowing: the version texts come from the GL implementation.
int read_decimal(const char *s)
{
  while (isspace((unsigned char)*s)) s++;
  bool neg = *s == '-';
  if (*s == '-' || *s == '+') s++;
  // Growth stops once v reaches INT_MAX. The largest value it can get to is about 21 billion,
  // which a long long holds easily, and further digits are merely skipped.
  long long v = 0;
  for (; isdigit((unsigned char)*s); s++)
    if (v < INT_MAX) v = v * 10 + (*s - '0');
  if (v > INT_MAX) v = INT_MAX;
  // A negative text therefore saturates at -INT_MAX, not INT_MIN.
  return int(neg ? -v : v);
}

// A few hundred extension names are matched against the known ones at every
// start-up; comparing lengths first skips nearly all of them.
constexpr std::array<size_t, GL_EXT_COUNT - GL_EXT_FIRST> extension_name_lengths()
{
  std::array<size_t, GL_EXT_COUNT - GL_EXT_FIRST> r{};
  for (size_t i = 0; i < r.size(); i++)
    for (const char *p = EXTENSION_MAP[i].name; *p; p++) r[i]++;
  return r;
}
// Being constexpr, the table is computed at compile time. It is indexed like EXTENSION_MAP, by
// extension index minus GL_EXT_FIRST.
constexpr auto extension_name_len = extension_name_lengths();

bool is_token_end(char c)
{
  // The cast matters because isspace is undefined for negative values, which a plain char above
  // 127 can have.
  return c == '-' || isspace((unsigned char)c);
}

// The start of the last token of `s` that starts with a digit and holds a '.'
// and two digits, the text's last character not counted; null when none.
const char *last_version_token(const char *s, const char *text_end)
{
  const char *last = nullptr;
  // In "6.0" the last digit is left out, so only one digit counts and the token is refused. In "5
  // Mesa 20.1.0" the final token still counts three digits and two dots and is chosen.
  const char *counted_end = text_end - 1;
  while (*s)
  {
    while (*s && is_token_end(*s)) s++;
    if (!*s) break;
    const char *tok = s;
    int dots = 0, digits = 0;
    for (; *s && !is_token_end(*s); s++)
      if (s < counted_end)
      {
        dots += *s == '.';
        digits += isdigit((unsigned char)*s) != 0;
      }
    // Later matches replace earlier ones, so a driver version after the GL version wins. The
    // returned pointer is not cut at the token's end; the text runs on to the end of the string.
    if (isdigit((unsigned char)*tok) && dots >= 1 && digits >= 2) last = tok;
  }
  return last;
}

// The decimal at the start and after the first, second and third '.'.
void parse_driver_version(const char *text, int (&v)[4])
{
  // Parts the text lacks stay 0: "390.48" gives 390, 48, 0, 0.
  for (int i = 0; i < 4; i++) v[i] = 0;
  if (!text || !*text) return;
  const char *p = text;
  for (int i = 0; i < 4 && p; i++)
  {
    v[i] = read_decimal(p);
    // When no further dot is found p becomes null and the loop ends.
    p = strchr(p, '.');
    if (p) p++;
  }
}

// The Intel drivers before 10.18.10.3346 cannot run the driver. The four
// numbers are compared as one version.
bool intel_driver_ok(const int (&v)[4])
{
  static constexpr int first_good[4] = {10, 18, 10, 3346};
  for (int i = 0; i < 4; i++)
    if (v[i] != first_good[i]) return v[i] > first_good[i];
  return true;
}

// The compiler check of init_info: GLSL "#version 150" must build a pixel shader.
bool glsl150_pixel_shader_compiles()
{
  static const char *const source = "#version 150\nvoid main() {}\n";
  GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  // glCreateShader returns 0 on failure, which counts as a failed check.
  if (!shader) return false;
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  // Preset to false so that a query that fails cannot pass for a successful compile.
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  glDeleteShader(shader);
  return ok == GL_TRUE;
}

// Driver ownership for init_info's GL work while multithreaded access is on.
struct InfoOwnership
{
  // Remembers whether this object took ownership, so release() stays paired with the acquire even
  // if needMtSync changes in between.
  bool held = false;
  InfoOwnership()
  {
    if (needMtSync > 0)
    {
      acquireD3dOwnership();
      held = true;
    }
  }
  void release()
  {
    // Can be called early and again by the destructor: held is cleared, so ownership is given back
    // once. The destructor covers the early returns of init_info.
    if (held) releaseD3dOwnership();
    held = false;
  }
  ~InfoOwnership() { release(); }
};

// Goes through the whole list before returning, so one failed start-up logs each missing function.
// DRV3D_ERROR yields false, which the negation turns into missing = true.
bool report_missing_required()
{
  bool missing = false;
#define DRV3D_GL_CHECK3(T, ptr, name)                                                                                            \
  if (!ptr) missing = !DRV3D_ERROR("no required <%s> GL function", #ptr);
#define DRV3D_GL_CHECK2(T, name)                                                                                                 \
  if (!name) missing = !DRV3D_ERROR("no required <%s> GL function", #name);
  DRV3D_GL_REQUIRED_GL(DRV3D_GL_CHECK2)
  DRV3D_GL_REQUIRED_GLX(DRV3D_GL_CHECK3)
#undef DRV3D_GL_CHECK2
#undef DRV3D_GL_CHECK3
  return missing;
}

void read_glx_extensions(DeviceDesc *desc)
{
  // This pointer is in the required set, so the function must run after report_missing_required
  // has passed.
  Display *display = pglXGetCurrentDisplay();
  if (!display) return;
  const char *list = pglXQueryExtensionsString(display, XDefaultScreen(display));
  if (!list) return;
  for (const char *s = list; *s;)
  {
    while (*s && isspace((unsigned char)*s)) s++;
    const char *word = s;
    while (*s && !isspace((unsigned char)*s)) s++;
    size_t len = size_t(s - word);
    // Blanks at the end of the list produce an empty word. A word over 255 characters would not
    // fit in buf with its terminator and is skipped.
    if (len < 1 || len > 255) continue;
    char buf[256];
    memcpy(buf, word, len);
    buf[len] = 0;
    debug("wgl_ext = %s", buf);
    // Whole words are compared, because a substring search for this name would also hit
    // GLX_ARB_create_context_profile.
    if (strcmp(buf, "GLX_ARB_create_context") == 0) desc->glx_arb_create_context = true;
    if (strcmp(buf, "GLX_EXT_swap_control") == 0) desc->glx_ext_swap_control = true;
  }
  if (glXSwapIntervalEXT)
    debug("optional <%s> WGL function found!", "glXSwapIntervalEXT");
  else
    debug("no optional <%s> WGL function", "glXSwapIntervalEXT");
}
} // namespace

// Fills desc from the current GL context and returns false when the driver cannot run on it. The
// order matters: required functions come first, then vendor and versions, then extension flags,
// then the optional functions that depend on both, then limits, formats and the shader check.
bool init_info(DeviceDesc *desc)
{
  InfoOwnership ownership;
  resolve_required_gl_funcs();
  // The first GL call of the function, so its pointer is tested before the missing ones have been
  // reported.
  if (glGetError) clear_errors(); // a missing one is reported with the others
  if (report_missing_required()) return false;

  clear_errors();
  const char *renderer = (const char *)glGetString(GL_RENDERER);
  if (!renderer) return false;
  desc->renderer = renderer;
  DEBUG_CP();
  const char *vendor_text = (const char *)glGetString(GL_VENDOR);
  if (!vendor_text) return false;

  desc->vendor = classify_vendor(vendor_text, renderer);
  if (desc->vendor == D3D_VENDOR_NONE) logerr("Received unrecognized GL_VENDOR %s. Returning D3D_VENDOR_NONE.", vendor_text);
  debug("glvendor = %s:%s", vendor_text, renderer);

  const char *version = (const char *)glGetString(GL_VERSION);
  if (!version) return false;
  desc->gl_version_text = version;
  const char *s = version;
  // GL ES puts this text before the number. Its 10 characters are skipped so that s starts at the
  // major version.
  if (strncmp(s, "OpenGL ES ", 10) == 0) s += 10;
  int major = read_decimal(s), minor = 0;
  if (major < 1) logerr("Invalid opengl major version: %d.", major);
  while (isdigit((unsigned char)*s)) s++;
  // read_decimal does not move s, so the loop above stepped over the major digits. Without a dot
  // the minor version stays 0.
  if (*s == '.')
    minor = read_decimal(++s);
  else
    logerr("Invalid opengl version string: %s.", version);

  // For "4.5 Mesa 20.1.0" s now stands at the 5, so the major version is no longer part of the
  // search.
  if (*s)
    if (const char *tok = last_version_token(s, version + strlen(version)))
    {
      char *text = str_dup(tok, strmem);
      // init_info can run again on the same description, so the text of an earlier run is freed
      // before it is replaced.
      if (desc->driver_version_text) strmem->free(desc->driver_version_text);
      desc->driver_version_text = text;
    }
  parse_driver_version(desc->driverVersionText(), desc->driver_version);
  const int *dv = desc->driver_version;
  // Versions are compared as major * 65536 + minor; wide enough for any text.
  long long gl_version_wide = (long long)major * 65536 + minor;
  // Version 3.3 becomes 3 * 65536 + 3 = 196611, or 0x00030003. Values outside int are clamped, so
  // an absurd version text cannot wrap round to a small or negative number.
  int gl_version = gl_version_wide > INT_MAX ? INT_MAX : gl_version_wide < INT_MIN ? INT_MIN : int(gl_version_wide);
  debug("glversion = %s -> %08x : %s(%d.%d.%d.%d)", version, gl_version, desc->driverVersionText(), dv[0], dv[1], dv[2], dv[3]);
  if (gl_version < gl_version_code(3, 3)) return false;

  // A version of all zeros means none was found in the text; such a driver is let through.
  if (desc->vendor == D3D_VENDOR_INTEL && (dv[0] || dv[1] || dv[2] || dv[3]))
  {
    if (!intel_driver_ok(desc->driver_version))
    {
      logerr("intel version driver is not ok! reinstall driver!");
      return false;
    }
    debug("intel version is fine");
  }

  DEBUG_CP();
  // Cleared because a repeated start-up may meet a context with fewer extensions.
  for (bool &e : desc->ext) e = false;
  desc->glx_arb_create_context = desc->glx_ext_swap_control = false;
  // glGetIntegerv leaves its variable unchanged on an error, so these are the values that remain
  // if a query below fails.
  desc->max_draw_buffers = desc->max_texture_units = desc->max_fragment_samplers = 1;
  desc->max_vertex_uniform_vectors = desc->max_fragment_uniform_vectors = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &desc->max_texture_size);
  desc->ext[GL_EXT_IDX_NONE] = true;

  GLint ext_count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &ext_count);
  // Extensions are read one by one because a core profile no longer offers them as a single
  // GL_EXTENSIONS string.
  for (GLint i = 0; i < ext_count; i++)
  {
    const char *name = (const char *)glGetStringi(GL_EXTENSIONS, i);
    if (!name) continue;
    debug("ext = %s", name);
    size_t len = strlen(name);
    for (int e = GL_EXT_FIRST; e < GL_EXT_COUNT; e++)
      if (len == extension_name_len[e - GL_EXT_FIRST] && memcmp(name, EXTENSION_MAP[e - GL_EXT_FIRST].name, len) == 0)
        desc->ext[e] = true;
  }
  // A driver need not list an extension that its GL version already includes. These are marked as
  // present from the version alone, and this has to happen before the optional functions are
  // loaded.
  for (int e : {GL_EXT_IDX_ARB_COPY_IMAGE, GL_EXT_IDX_ARB_DEBUG_OUTPUT, GL_EXT_IDX_ARB_CLIP_CONTROL,
                GL_EXT_IDX_ARB_DIRECT_STATE_ACCESS, GL_EXT_IDX_ARB_BUFFER_STORAGE})
    if (gl_version >= EXTENSION_MAP[e - GL_EXT_FIRST].coreVersion && !desc->ext[e])
    {
      desc->ext[e] = true;
      debug("ext = %s", EXTENSION_MAP[e - GL_EXT_FIRST].name);
    }

  load_optional_gl_funcs(gl_version, desc->ext);
  if (desc->vendor == D3D_VENDOR_INTEL)
  {
    // Has to follow the loading above, which would otherwise fill the pointer again.
    glCopyImageSubData = nullptr;
    debug("disabling glCopyImageSubData on Intel drivers. It is not working correctly on drivers <=10.18.10.3652! Last tested "
          "1.09.2014");
    debug("since there is no working drivers which supports glCopyImageSubData correctly, we switch it's usage completely on "
          "intel");
  }
  // Looked up before read_glx_extensions, which logs whether it was found. A pointer alone does
  // not prove support; glx_ext_swap_control records whether the extension is listed.
  glXSwapIntervalEXT = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(gl_lookup("glXSwapIntervalEXT"));
  read_glx_extensions(desc);
  DRV3D_CHECK_GL_ERROR("extension detection");

  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &desc->max_draw_buffers);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &desc->max_texture_units);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &desc->max_fragment_samplers);
  debug("gl_info->max_fragment_samplers=%d", desc->max_fragment_samplers);
  GLint vs_units = 0, combined_units = 0;
  glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &vs_units);
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &combined_units);
  debug("MaxVertexTextureImageUnits = %d MaxCombinedTextureImageUnits=%d", vs_units, combined_units);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &desc->max_texture3d_size);
  debug("max_texture3d_size=%d", desc->max_texture3d_size);
  // The query is valid only with this extension; without it max_anisotropy keeps the value it had.
  if (desc->ext[GL_EXT_IDX_EXT_TEXTURE_FILTER_ANISOTROPIC])
    glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &desc->max_anisotropy);
  GLint components = 0;
  glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &components);
  // GL counts single floats and a vector has four, so 4096 components give 1024 vectors.
  desc->max_vertex_uniform_vectors = components / 4;
  // Zeroed so that a failed second query cannot pass off the vertex count as the fragment one.
  components = 0;
  glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &components);
  desc->max_fragment_uniform_vectors = components / 4;
  DRV3D_CHECK_GL_ERROR("getting numbers2");
  desc->max_draw_buffers = 4;

  ownership.release();

  // A video restart builds a new table; the one of the previous start-up goes.
  close_info(desc);
  initPixelFormats(desc); // a table-less driver still starts; nothing asks it for formats then

  // Errors are cleared before and after the trial shader, so older ones do not mix with it and its
  // own do not show up in later checks.
  clear_errors();
  if (!glsl150_pixel_shader_compiles())
  {
    logerr("lack of proper shaders support, init failed");
    return false;
  }
  clear_errors();
  return true;
}

void make_drv_desc(Driver3dDesc &desc)
{
  const DeviceDesc &gl = gl_info;
  // Fields not set below stay 0. The values come from gl_info, so init_info must have filled that
  // first.
  memset(&desc, 0, sizeof(desc));
  desc.minTexWidth = desc.minTexHeight = 1;
  desc.maxTexWidth = desc.maxTexHeight = gl.max_texture_size;
  desc.minCubeSize = 1;
  desc.maxCubeSize = gl.max_texture_size;
  desc.minVolSize = 1;
  desc.maxVolSize = gl.max_texture3d_size;
  desc.reserved15[1] = 1;
  // Falls back to the texture unit count when the sampler count is 0.
  desc.maxPixelStages = gl.max_fragment_samplers ? gl.max_fragment_samplers : gl.max_texture_units;
  desc.maxVertexStages = gl.vendor == D3D_VENDOR_NVIDIA ? 16 : ati_num_vs_samplers;
  desc.reserved19[1] = 16;
  desc.reserved19[2] = 256;
  desc.maxVsConsts = gl.max_vertex_uniform_vectors;
  desc.vsVersion = (int)0xFFFE0300;
  desc.reserved24[0] = desc.reserved24[1] = 65535;
  desc.shaderLevels = 0x1CF;
  debug("maxvp %d", desc.maxVsConsts);

  // The two constants differ by 0x80000008, the bits added when the anisotropy extension is
  // present.
  desc.capsA = gl.ext[GL_EXT_IDX_EXT_TEXTURE_FILTER_ANISOTROPIC] ? 0xE8000749u : 0x68000741u;
  // None of the bits added below is in this base value. With all three conditions met the result
  // is 0x5AFF8D0B.
  desc.capsB = 0x42FE8D0Bu;
  if (gl.vendor != D3D_VENDOR_ATI) desc.capsB |= 0x8000000u;
  if (gl.ext[GL_EXT_IDX_ARB_TEXTURE_GATHER]) desc.capsB |= 0x10000000u;
  // The loaded pointer decides, so the optional functions must have been loaded by now.
  if (glDepthBounds)
  {
    desc.capsB |= 0x10000u;
    debug("openGL depth bounds supported");
  }
  // Asks GL directly instead of gl_info, so a context has to be current here.
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &desc.maxColorAttachments);

  // Goes together with maxVertexStages above, which is chosen by the same vendor test; change both
  // in step.
  if (gl.vendor == D3D_VENDOR_NVIDIA)
    start_vs_samplers = 16;
  else
  {
    debug("on ATI/AMD/INTEL/UNKNOWN we make vs start samplers from 12 and max of them is 4");
    start_vs_samplers = ati_start_vs_samplers;
  }
}

void close_info(DeviceDesc *desc)
{
  if (desc->formats) inimem->free(desc->formats);
  // Cleared so that a repeated call frees nothing twice; init_info and the destructor both call
  // this. The table must have been allocated from inimem.
  desc->formats = nullptr;
}
} // namespace drv3d_gl3
