// The GL and GLX entry points of the driver and the GL device description.
//
// Contents:
//   1. GLX types, constants and signatures (no system GLX header: see below)
//   2. The entry-point lists and their pointers
//   3. Known extensions
//   4. Loading: link_gl, resolve_required_gl_funcs, load_glext_func
//   5. The device description: DeviceDesc, gl_info, init_info, make_drv_desc
//
// The driver links exactly one GL symbol, glXGetProcAddress; every other entry
// point is a pointer in drv3d_gl3 named like the function (GLX ones with a
// leading "p"), resolved at start-up. glcorearb.h gives the types without
// prototypes, so a call that misses a pointer fails to compile instead of
// importing a GL symbol. Never include <GL/gl.h> or <GL/glx.h> in the driver:
// they declare prototypes and clash with glcorearb.h.
#pragma once

#undef GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <3d/driver3dDesc.h>

#include <type_traits>

// --- 1. GLX ---------------------------------------------------------------------

// The X types the GLX signatures use, declared as Xlib does, so that this
// header brings in none of Xlib's macros (None, Bool, Status, ...).
typedef struct _XDisplay Display;
// X resource ids are unsigned long in Xlib, so they take 8 bytes on 64-bit Linux. C++ accepts a
// repeated typedef only when it names the same type, so this and the Display tag above must stay
// identical to Xlib's for a source file that also includes the X headers to compile.
typedef unsigned long XID;

// Context and config handles point to structs that have no definition here, so driver code can
// store them, compare them and hand them back to GLX, but not look inside or copy what they point
// to. Null is the failure answer when a context is created.
typedef struct __GLXcontextRec *GLXContext;
typedef struct __GLXFBConfigRec *GLXFBConfig;
// Being a plain XID, a drawable can be an X Window id as it stands: GLX accepts a window directly
// in glXMakeCurrent and glXSwapBuffers. The compiler therefore can't tell a drawable from another
// X id passed by mistake.
typedef XID GLXDrawable;

// These values are fixed by GLX and travel as plain ints, so they must not be renumbered. The same
// number can recur because its meaning depends on where it is used: 0x1 is a window bit, an RGBA
// bit, a debug flag or a profile bit according to the attribute it follows. The enum is global and
// would not compile after a header that defines the same names as macros.
enum
{
  // The first three are selectors for the name argument of glXQueryServerString and
  // glXGetClientString, not attributes. They don't belong in an attribute list, where 2 or 3 would
  // be read as some other token.
  GLX_VENDOR = 1,
  GLX_VERSION = 2,
  GLX_EXTENSIONS = 3,
  // From here to GLX_RENDER_TYPE the tokens form the attribute list of glXChooseFBConfig, made of
  // token and value pairs ended by a 0. Boolean attributes take a value too, so a double-buffered
  // request with 8 bits of red reads {5, 1, 8, 8, 0}. The terminator has to be written as 0 since
  // Xlib's None is not available from this header.
  GLX_DOUBLEBUFFER = 5,
  // The colour sizes are minimums in glXChooseFBConfig, not exact matches: asking for 8 can answer
  // a config with 10 bits. Code that depends on an exact size has to check the config it got.
  GLX_RED_SIZE = 8,
  GLX_GREEN_SIZE = 9,
  GLX_BLUE_SIZE = 10,
  GLX_ALPHA_SIZE = 11,
  // Depth and stencil sizes are minimums as well. A request of 24 rules out a 16-bit depth buffer,
  // while a request of 0 makes GLX prefer a config without one.
  GLX_DEPTH_SIZE = 12,
  GLX_STENCIL_SIZE = 13,
  // This bit is a value for GLX_DRAWABLE_TYPE, and the RGBA bit below is one for GLX_RENDER_TYPE.
  // Both attributes are masks: a config matches when it has at least the requested bits.
  GLX_WINDOW_BIT = 0x1,
  GLX_RGBA_BIT = 0x1,
  GLX_DRAWABLE_TYPE = 0x8010,
  GLX_RENDER_TYPE = 0x8011,
  // The debug and forward-compatible bits are combined with OR into the one value that follows
  // GLX_CONTEXT_FLAGS_ARB. Both together give 0x1 | 0x2 = 0x3.
  GLX_CONTEXT_DEBUG_BIT_ARB = 0x1,
  GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB = 0x2,
  // A context version is requested as two separate pairs, unlike the single number of
  // gl_version_code: version 4.5 is {0x2091, 4, 0x2092, 5, 0}. GLX may answer a higher version
  // that is compatible with the request, so the version really obtained has to be read from the
  // context.
  GLX_CONTEXT_MAJOR_VERSION_ARB = 0x2091,
  GLX_CONTEXT_MINOR_VERSION_ARB = 0x2092,
  GLX_CONTEXT_FLAGS_ARB = 0x2094,
  // The profile mask has its own attribute and its bits must not be mixed into the flags, where
  // 0x1 would ask for a debug context. It only has a meaning for versions 3.2 and up, as earlier
  // versions have no profiles.
  GLX_CONTEXT_PROFILE_MASK_ARB = 0x9126,
  GLX_CONTEXT_CORE_PROFILE_BIT_ARB = 0x1,
};

// Destroying a context that is still current only marks it: GLX carries out the destruction once
// the context is no longer current to any thread. Releasing it first through glXMakeCurrent makes
// the moment of destruction predictable.
typedef void (*PFNGLXDESTROYCONTEXTPROC)(Display *dpy, GLXContext ctx);
// The int stands for Xlib's Bool, where 0 means failure. Passing 0 as the drawable together with a
// null context releases the calling thread's context; giving just one of them is an error. GL
// entry points need a current context, so this call must succeed before init_info can read
// anything.
typedef int (*PFNGLXMAKECURRENTPROC)(Display *dpy, GLXDrawable drawable, GLXContext ctx);
// The swap flushes the current context's commands for this drawable first, so no separate glFlush
// is needed. The back buffer's contents are undefined afterwards, and code can't rely on the
// previous frame still being there.
typedef void (*PFNGLXSWAPBUFFERSPROC)(Display *dpy, GLXDrawable drawable);
// Answers an XVisualInfo, to be freed with XFree.
typedef void *(*PFNGLXGETVISUALFROMFBCONFIGPROC)(Display *dpy, GLXFBConfig config);
// Answers an array of matching configs, the best match first by GLX's sorting rules, and stores
// its length in nelements. The result is null when nothing matches, so the length and the pointer
// need a check before element 0 is read. The array is freed with XFree; the config handles copied
// out of it remain usable.
typedef GLXFBConfig *(*PFNGLXCHOOSEFBCONFIGPROC)(Display *dpy, int screen, const int *attrib_list, int *nelements);
// A result of 0 means failure, and major and minor are then not to be used. The framebuffer-config
// functions in the required list belong to GLX 1.3, so a 1.2 answer means they can't be relied on.
typedef int (*PFNGLXQUERYVERSIONPROC)(Display *dpy, int *major, int *minor);
// The server and client strings belong to the library and must not be freed or changed. For
// GLX_EXTENSIONS both give one space-separated list.
typedef const char *(*PFNGLXQUERYSERVERSTRINGPROC)(Display *dpy, int screen, int name);
typedef const char *(*PFNGLXGETCLIENTSTRINGPROC)(Display *dpy, int name);
// This list holds what client and server support together on the given screen, which makes it the
// one to test before an extension is used. Names must be compared as whole words:
// GLX_EXT_swap_control is also the beginning of GLX_EXT_swap_control_tear, and a plain substring
// search would accept the longer name for the shorter.
typedef const char *(*PFNGLXQUERYEXTENSIONSSTRINGPROC)(Display *dpy, int screen);
typedef int (*PFNGLXISDIRECTPROC)(Display *dpy, GLXContext ctx);
// Answers null when the calling thread has no current context. Currency is per thread, so a null
// here says nothing about other threads.
typedef Display *(*PFNGLXGETCURRENTDISPLAYPROC)();
// The attribute list has the same pairs-and-zero form as for configs, but with the GLX_CONTEXT_*
// tokens. An unsupported version gives a null context and can also raise an X error, and Xlib's
// default error handler ends the process. A fallback to a lower version therefore needs its own
// error handler during the attempt. The direct argument asks for direct rendering without
// guaranteeing it, which is what glXIsDirect can tell afterwards.
typedef GLXContext (*PFNGLXCREATECONTEXTATTRIBSARBPROC)(Display *dpy, GLXFBConfig config, GLXContext share_context, int direct,
                                                        const int *attrib_list);
// The interval belongs to the drawable, not to the context, so a newly created window needs it set
// again. 0 swaps without waiting, 1 waits for one vertical retrace per swap, and 2 halves the
// rate: 30 swaps per second on a 60 Hz display.
typedef void (*PFNGLXSWAPINTERVALEXTPROC)(Display *dpy, GLXDrawable drawable, int interval);
// Not in the core header: the depth-bounds test is an EXT extension only.
typedef void(APIENTRYP PFNGLDEPTHBOUNDSEXTPROC)(GLclampd zmin, GLclampd zmax);

#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
// Newer core headers have this value under the name without _EXT, since anisotropic filtering
// became core in GL 4.6, so the suffixed name may be undefined. The guard keeps a header that does
// define it from causing a redefinition. Querying the limit on a context that lacks the feature
// raises GL_INVALID_ENUM and leaves the output unchanged.
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

// --- 2. Entry points --------------------------------------------------------------
// 162 required (12 GLX, 150 GL), 116 optional and the swap interval: 279 pointers.

// The required GLX entry points, in resolving and checking order: (type, pointer, name).
#define DRV3D_GL_REQUIRED_GLX(X)                                                                                                 \
  X(PFNGLXDESTROYCONTEXTPROC, pglXDestroyContext, glXDestroyContext)                                                             \
  X(PFNGLXMAKECURRENTPROC, pglXMakeCurrent, glXMakeCurrent)                                                                      \
  X(PFNGLXSWAPBUFFERSPROC, pglXSwapBuffers, glXSwapBuffers)                                                                      \
  X(PFNGLXGETVISUALFROMFBCONFIGPROC, pglXGetVisualFromFBConfig, glXGetVisualFromFBConfig)                                        \
  X(PFNGLXCHOOSEFBCONFIGPROC, pglXChooseFBConfig, glXChooseFBConfig)                                                             \
  X(PFNGLXQUERYVERSIONPROC, pglXQueryVersion, glXQueryVersion)                                                                   \
  X(PFNGLXQUERYSERVERSTRINGPROC, pglXQueryServerString, glXQueryServerString)                                                    \
  X(PFNGLXGETCLIENTSTRINGPROC, pglXGetClientString, glXGetClientString)                                                          \
  X(PFNGLXQUERYEXTENSIONSSTRINGPROC, pglXQueryExtensionsString, glXQueryExtensionsString)                                        \
  X(PFNGLXISDIRECTPROC, pglXIsDirect, glXIsDirect)                                                                               \
  X(PFNGLXGETCURRENTDISPLAYPROC, pglXGetCurrentDisplay, glXGetCurrentDisplay)                                                    \
  X(PFNGLXCREATECONTEXTATTRIBSARBPROC, pglXCreateContextAttribsARB, glXCreateContextAttribsARB)

// The required OpenGL entry points, in resolving and checking order: (type, name).
#define DRV3D_GL_REQUIRED_GL(X)                                                                                                  \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                                                     \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                                       \
  X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)                                                                           \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                                           \
  X(PFNGLBINDFRAGDATALOCATIONPROC, glBindFragDataLocation)                                                                       \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                                                 \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                                               \
  X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                                                         \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                                                 \
  X(PFNGLBLENDCOLORPROC, glBlendColor)                                                                                           \
  X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                                                                                     \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                                                     \
  X(PFNGLBLENDFUNCPROC, glBlendFunc)                                                                                             \
  X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                                             \
  X(PFNGLBUFFERDATAPROC, glBufferData)                                                                                           \
  X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                                                                                     \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                                                   \
  X(PFNGLCLEARPROC, glClear)                                                                                                     \
  X(PFNGLCLEARCOLORPROC, glClearColor)                                                                                           \
  X(PFNGLCLEARDEPTHPROC, glClearDepth)                                                                                           \
  X(PFNGLCLEARDEPTHFPROC, glClearDepthf)                                                                                         \
  X(PFNGLCLEARSTENCILPROC, glClearStencil)                                                                                       \
  X(PFNGLCOLORMASKPROC, glColorMask)                                                                                             \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                                     \
  X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, glCompressedTexImage2D)                                                                       \
  X(PFNGLCOMPRESSEDTEXIMAGE3DPROC, glCompressedTexImage3D)                                                                       \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                                     \
  X(PFNGLCREATESHADERPROC, glCreateShader)                                                                                       \
  X(PFNGLCULLFACEPROC, glCullFace)                                                                                               \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                                     \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                                           \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                                     \
  X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                                                         \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                                       \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                                                   \
  X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                                                             \
  X(PFNGLDEPTHMASKPROC, glDepthMask)                                                                                             \
  X(PFNGLDEPTHRANGEPROC, glDepthRange)                                                                                           \
  X(PFNGLDEPTHRANGEFPROC, glDepthRangef)                                                                                         \
  X(PFNGLDISABLEPROC, glDisable)                                                                                                 \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)                                                               \
  X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                                           \
  X(PFNGLDRAWARRAYSINSTANCEDPROC, glDrawArraysInstanced)                                                                         \
  X(PFNGLDRAWBUFFERPROC, glDrawBuffer)                                                                                           \
  X(PFNGLDRAWBUFFERSPROC, glDrawBuffers)                                                                                         \
  X(PFNGLDRAWELEMENTSINSTANCEDPROC, glDrawElementsInstanced)                                                                     \
  X(PFNGLDRAWRANGEELEMENTSPROC, glDrawRangeElements)                                                                             \
  X(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC, glDrawElementsInstancedBaseVertex)                                                 \
  X(PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC, glDrawRangeElementsBaseVertex)                                                         \
  X(PFNGLDRAWELEMENTSBASEVERTEXPROC, glDrawElementsBaseVertex)                                                                   \
  X(PFNGLENABLEPROC, glEnable)                                                                                                   \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                                                 \
  X(PFNGLGETVERTEXATTRIBIIVPROC, glGetVertexAttribIiv)                                                                           \
  X(PFNGLGETVERTEXATTRIBPOINTERVPROC, glGetVertexAttribPointerv)                                                                 \
  X(PFNGLFLUSHPROC, glFlush)                                                                                                     \
  X(PFNGLFINISHPROC, glFinish)                                                                                                   \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                                                                 \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                                       \
  X(PFNGLFRAMEBUFFERTEXTURELAYERPROC, glFramebufferTextureLayer)                                                                 \
  X(PFNGLFRAMEBUFFERTEXTURE3DPROC, glFramebufferTexture3D)                                                                       \
  X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                                                 \
  X(PFNGLFRONTFACEPROC, glFrontFace)                                                                                             \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                                           \
  X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                                                                   \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                                                 \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                                               \
  X(PFNGLGENTEXTURESPROC, glGenTextures)                                                                                         \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                                                 \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                                           \
  X(PFNGLGETBUFFERPARAMETERIVPROC, glGetBufferParameteriv)                                                                       \
  X(PFNGLGETACTIVEUNIFORMSIVPROC, glGetActiveUniformsiv)                                                                         \
  X(PFNGLGETACTIVEATTRIBPROC, glGetActiveAttrib)                                                                                 \
  X(PFNGLGETACTIVEUNIFORMNAMEPROC, glGetActiveUniformName)                                                                       \
  X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation)                                                                             \
  X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                                                                                   \
  X(PFNGLBINDBUFFERRANGEPROC, glBindBufferRange)                                                                                 \
  X(PFNGLGETUNIFORMBLOCKINDEXPROC, glGetUniformBlockIndex)                                                                       \
  X(PFNGLGETACTIVEUNIFORMBLOCKIVPROC, glGetActiveUniformBlockiv)                                                                 \
  X(PFNGLUNIFORMBLOCKBINDINGPROC, glUniformBlockBinding)                                                                         \
  X(PFNGLGETERRORPROC, glGetError)                                                                                               \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                                                         \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                                             \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                                       \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                                               \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                                         \
  X(PFNGLGETSHADERSOURCEPROC, glGetShaderSource)                                                                                 \
  X(PFNGLGETSTRINGPROC, glGetString)                                                                                             \
  X(PFNGLGETTEXIMAGEPROC, glGetTexImage)                                                                                         \
  X(PFNGLGETCOMPRESSEDTEXIMAGEPROC, glGetCompressedTexImage)                                                                     \
  X(PFNGLGETTEXLEVELPARAMETERIVPROC, glGetTexLevelParameteriv)                                                                   \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                                           \
  X(PFNGLISENABLEDPROC, glIsEnabled)                                                                                             \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                                         \
  X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                                                                                   \
  X(PFNGLMAPBUFFERPROC, glMapBuffer)                                                                                             \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                                         \
  X(PFNGLPOLYGONMODEPROC, glPolygonMode)                                                                                         \
  X(PFNGLPOLYGONOFFSETPROC, glPolygonOffset)                                                                                     \
  X(PFNGLREADBUFFERPROC, glReadBuffer)                                                                                           \
  X(PFNGLREADPIXELSPROC, glReadPixels)                                                                                           \
  X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                                                         \
  X(PFNGLSCISSORPROC, glScissor)                                                                                                 \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                                       \
  X(PFNGLSTENCILFUNCPROC, glStencilFunc)                                                                                         \
  X(PFNGLSTENCILMASKPROC, glStencilMask)                                                                                         \
  X(PFNGLSTENCILOPPROC, glStencilOp)                                                                                             \
  X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                                                           \
  X(PFNGLTEXIMAGE3DPROC, glTexImage3D)                                                                                           \
  X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                                                                     \
  X(PFNGLCOPYTEXSUBIMAGE2DPROC, glCopyTexSubImage2D)                                                                             \
  X(PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC, glCompressedTexSubImage2D)                                                                 \
  X(PFNGLTEXPARAMETERFVPROC, glTexParameterfv)                                                                                   \
  X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                                                     \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                                             \
  X(PFNGLUNIFORM1FVPROC, glUniform1fv)                                                                                           \
  X(PFNGLUNIFORM2FVPROC, glUniform2fv)                                                                                           \
  X(PFNGLUNIFORM3FVPROC, glUniform3fv)                                                                                           \
  X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                                                                           \
  X(PFNGLUNIFORM1IVPROC, glUniform1iv)                                                                                           \
  X(PFNGLUNIFORM2IVPROC, glUniform2iv)                                                                                           \
  X(PFNGLUNIFORM3IVPROC, glUniform3iv)                                                                                           \
  X(PFNGLUNIFORM4IVPROC, glUniform4iv)                                                                                           \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                                                                               \
  X(PFNGLUNIFORMMATRIX3X4FVPROC, glUniformMatrix3x4fv)                                                                           \
  X(PFNGLUNIFORMMATRIX4X3FVPROC, glUniformMatrix4x3fv)                                                                           \
  X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv)                                                                               \
  X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                                                                         \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                                           \
  X(PFNGLVERTEXATTRIBDIVISORPROC, glVertexAttribDivisor)                                                                         \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                                         \
  X(PFNGLVERTEXATTRIBIPOINTERPROC, glVertexAttribIPointer)                                                                       \
  X(PFNGLVIEWPORTPROC, glViewport)                                                                                               \
  X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                                                           \
  X(PFNGLENDQUERYPROC, glEndQuery)                                                                                               \
  X(PFNGLGETQUERYOBJECTUIVPROC, glGetQueryObjectuiv)                                                                             \
  X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                                                         \
  X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                                                                       \
  X(PFNGLGENQUERIESPROC, glGenQueries)                                                                                           \
  X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                                                                                     \
  X(PFNGLGETQUERYIVPROC, glGetQueryiv)                                                                                           \
  X(PFNGLTEXSTORAGE2DPROC, glTexStorage2D)                                                                                       \
  X(PFNGLTEXSTORAGE3DPROC, glTexStorage3D)                                                                                       \
  X(PFNGLBEGINCONDITIONALRENDERPROC, glBeginConditionalRender)                                                                   \
  X(PFNGLENDCONDITIONALRENDERPROC, glEndConditionalRender)                                                                       \
  X(PFNGLFENCESYNCPROC, glFenceSync)                                                                                             \
  X(PFNGLDELETESYNCPROC, glDeleteSync)                                                                                           \
  X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)                                                                                   \
  X(PFNGLGETSTRINGIPROC, glGetStringi)                                                                                           \
  X(PFNGLGETRENDERBUFFERPARAMETERIVPROC, glGetRenderbufferParameteriv)                                                           \
  X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv)

// The direct-state-access entry points in loading order: (type, name, 1 when the EXT
// extension's form is a fallback).
#define DRV3D_GL_OPTIONAL_DSA(X)                                                                                                 \
  X(PFNGLCREATEBUFFERSPROC, glCreateBuffers, 0)                                                                                  \
  X(PFNGLNAMEDBUFFERSTORAGEPROC, glNamedBufferStorage, 1)                                                                        \
  X(PFNGLNAMEDBUFFERDATAPROC, glNamedBufferData, 1)                                                                              \
  X(PFNGLNAMEDBUFFERSUBDATAPROC, glNamedBufferSubData, 1)                                                                        \
  X(PFNGLCOPYNAMEDBUFFERSUBDATAPROC, glCopyNamedBufferSubData, 0)                                                                \
  X(PFNGLCLEARNAMEDBUFFERDATAPROC, glClearNamedBufferData, 1)                                                                    \
  X(PFNGLCLEARNAMEDBUFFERSUBDATAPROC, glClearNamedBufferSubData, 1)                                                              \
  X(PFNGLMAPNAMEDBUFFERPROC, glMapNamedBuffer, 1)                                                                                \
  X(PFNGLMAPNAMEDBUFFERRANGEPROC, glMapNamedBufferRange, 1)                                                                      \
  X(PFNGLUNMAPNAMEDBUFFERPROC, glUnmapNamedBuffer, 1)                                                                            \
  X(PFNGLFLUSHMAPPEDNAMEDBUFFERRANGEPROC, glFlushMappedNamedBufferRange, 1)                                                      \
  X(PFNGLGETNAMEDBUFFERPARAMETERIVPROC, glGetNamedBufferParameteriv, 1)                                                          \
  X(PFNGLGETNAMEDBUFFERPARAMETERI64VPROC, glGetNamedBufferParameteri64v, 1)                                                      \
  X(PFNGLGETNAMEDBUFFERPOINTERVPROC, glGetNamedBufferPointerv, 1)                                                                \
  X(PFNGLGETNAMEDBUFFERSUBDATAPROC, glGetNamedBufferSubData, 1)                                                                  \
  X(PFNGLCREATEFRAMEBUFFERSPROC, glCreateFramebuffers, 0)                                                                        \
  X(PFNGLNAMEDFRAMEBUFFERRENDERBUFFERPROC, glNamedFramebufferRenderbuffer, 1)                                                    \
  X(PFNGLNAMEDFRAMEBUFFERPARAMETERIPROC, glNamedFramebufferParameteri, 1)                                                        \
  X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, glNamedFramebufferTexture, 1)                                                              \
  X(PFNGLNAMEDFRAMEBUFFERTEXTURELAYERPROC, glNamedFramebufferTextureLayer, 1)                                                    \
  X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERPROC, glNamedFramebufferDrawBuffer, 0)                                                        \
  X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC, glNamedFramebufferDrawBuffers, 0)                                                      \
  X(PFNGLNAMEDFRAMEBUFFERREADBUFFERPROC, glNamedFramebufferReadBuffer, 0)                                                        \
  X(PFNGLINVALIDATENAMEDFRAMEBUFFERDATAPROC, glInvalidateNamedFramebufferData, 0)                                                \
  X(PFNGLINVALIDATENAMEDFRAMEBUFFERSUBDATAPROC, glInvalidateNamedFramebufferSubData, 0)                                          \
  X(PFNGLCLEARNAMEDFRAMEBUFFERIVPROC, glClearNamedFramebufferiv, 0)                                                              \
  X(PFNGLCLEARNAMEDFRAMEBUFFERUIVPROC, glClearNamedFramebufferuiv, 0)                                                            \
  X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, glClearNamedFramebufferfv, 0)                                                              \
  X(PFNGLCLEARNAMEDFRAMEBUFFERFIPROC, glClearNamedFramebufferfi, 0)                                                              \
  X(PFNGLBLITNAMEDFRAMEBUFFERPROC, glBlitNamedFramebuffer, 0)                                                                    \
  X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, glCheckNamedFramebufferStatus, 1)                                                      \
  X(PFNGLGETNAMEDFRAMEBUFFERPARAMETERIVPROC, glGetNamedFramebufferParameteriv, 1)                                                \
  X(PFNGLGETNAMEDFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetNamedFramebufferAttachmentParameteriv, 1)                            \
  X(PFNGLCREATERENDERBUFFERSPROC, glCreateRenderbuffers, 0)                                                                      \
  X(PFNGLNAMEDRENDERBUFFERSTORAGEPROC, glNamedRenderbufferStorage, 1)                                                            \
  X(PFNGLNAMEDRENDERBUFFERSTORAGEMULTISAMPLEPROC, glNamedRenderbufferStorageMultisample, 1)                                      \
  X(PFNGLGETNAMEDRENDERBUFFERPARAMETERIVPROC, glGetNamedRenderbufferParameteriv, 1)                                              \
  X(PFNGLCREATETEXTURESPROC, glCreateTextures, 0)                                                                                \
  X(PFNGLTEXTUREBUFFERPROC, glTextureBuffer, 0)                                                                                  \
  X(PFNGLTEXTUREBUFFERRANGEPROC, glTextureBufferRange, 0)                                                                        \
  X(PFNGLTEXTURESUBIMAGE1DPROC, glTextureSubImage1D, 0)                                                                          \
  X(PFNGLTEXTURESUBIMAGE2DPROC, glTextureSubImage2D, 0)                                                                          \
  X(PFNGLTEXTURESUBIMAGE3DPROC, glTextureSubImage3D, 0)                                                                          \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE1DPROC, glCompressedTextureSubImage1D, 0)                                                      \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE2DPROC, glCompressedTextureSubImage2D, 0)                                                      \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE3DPROC, glCompressedTextureSubImage3D, 0)                                                      \
  X(PFNGLCOPYTEXTURESUBIMAGE1DPROC, glCopyTextureSubImage1D, 0)                                                                  \
  X(PFNGLCOPYTEXTURESUBIMAGE2DPROC, glCopyTextureSubImage2D, 0)                                                                  \
  X(PFNGLCOPYTEXTURESUBIMAGE3DPROC, glCopyTextureSubImage3D, 0)                                                                  \
  X(PFNGLTEXTUREPARAMETERFPROC, glTextureParameterf, 0)                                                                          \
  X(PFNGLTEXTUREPARAMETERFVPROC, glTextureParameterfv, 0)                                                                        \
  X(PFNGLTEXTUREPARAMETERIPROC, glTextureParameteri, 0)                                                                          \
  X(PFNGLTEXTUREPARAMETERIIVPROC, glTextureParameterIiv, 0)                                                                      \
  X(PFNGLTEXTUREPARAMETERIUIVPROC, glTextureParameterIuiv, 0)                                                                    \
  X(PFNGLTEXTUREPARAMETERIVPROC, glTextureParameteriv, 0)                                                                        \
  X(PFNGLGENERATETEXTUREMIPMAPPROC, glGenerateTextureMipmap, 0)                                                                  \
  X(PFNGLBINDTEXTUREUNITPROC, glBindTextureUnit, 0)                                                                              \
  X(PFNGLGETTEXTUREIMAGEPROC, glGetTextureImage, 0)                                                                              \
  X(PFNGLGETCOMPRESSEDTEXTUREIMAGEPROC, glGetCompressedTextureImage, 0)                                                          \
  X(PFNGLGETTEXTURELEVELPARAMETERFVPROC, glGetTextureLevelParameterfv, 0)                                                        \
  X(PFNGLGETTEXTURELEVELPARAMETERIVPROC, glGetTextureLevelParameteriv, 0)                                                        \
  X(PFNGLGETTEXTUREPARAMETERFVPROC, glGetTextureParameterfv, 0)                                                                  \
  X(PFNGLGETTEXTUREPARAMETERIIVPROC, glGetTextureParameterIiv, 0)                                                                \
  X(PFNGLGETTEXTUREPARAMETERIUIVPROC, glGetTextureParameterIuiv, 0)                                                              \
  X(PFNGLGETTEXTUREPARAMETERIVPROC, glGetTextureParameteriv, 0)                                                                  \
  X(PFNGLCREATEVERTEXARRAYSPROC, glCreateVertexArrays, 0)                                                                        \
  X(PFNGLDISABLEVERTEXARRAYATTRIBPROC, glDisableVertexArrayAttrib, 1)                                                            \
  X(PFNGLENABLEVERTEXARRAYATTRIBPROC, glEnableVertexArrayAttrib, 1)                                                              \
  X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, glVertexArrayElementBuffer, 0)                                                            \
  X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, glVertexArrayVertexBuffer, 0)                                                              \
  X(PFNGLVERTEXARRAYVERTEXBUFFERSPROC, glVertexArrayVertexBuffers, 0)                                                            \
  X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, glVertexArrayAttribBinding, 0)                                                            \
  X(PFNGLVERTEXARRAYATTRIBFORMATPROC, glVertexArrayAttribFormat, 0)                                                              \
  X(PFNGLVERTEXARRAYATTRIBIFORMATPROC, glVertexArrayAttribIFormat, 0)                                                            \
  X(PFNGLVERTEXARRAYATTRIBLFORMATPROC, glVertexArrayAttribLFormat, 0)                                                            \
  X(PFNGLVERTEXARRAYBINDINGDIVISORPROC, glVertexArrayBindingDivisor, 0)                                                          \
  X(PFNGLGETVERTEXARRAYIVPROC, glGetVertexArrayiv, 0)                                                                            \
  X(PFNGLGETVERTEXARRAYINDEXEDIVPROC, glGetVertexArrayIndexediv, 0)                                                              \
  X(PFNGLGETVERTEXARRAYINDEXED64IVPROC, glGetVertexArrayIndexed64iv, 0)                                                          \
  X(PFNGLCREATESAMPLERSPROC, glCreateSamplers, 0)                                                                                \
  X(PFNGLCREATEPROGRAMPIPELINESPROC, glCreateProgramPipelines, 0)                                                                \
  X(PFNGLCREATEQUERIESPROC, glCreateQueries, 0)                                                                                  \
  X(PFNGLGETTEXTURESUBIMAGEPROC, glGetTextureSubImage, 0)                                                                        \
  X(PFNGLGETCOMPRESSEDTEXTURESUBIMAGEPROC, glGetCompressedTextureSubImage, 0)                                                    \
  X(PFNGLGETTEXTUREIMAGEEXTPROC, glGetTextureImageEXT, 0)                                                                        \
  X(PFNGLGETCOMPRESSEDTEXTUREIMAGEEXTPROC, glGetCompressedTextureImageEXT, 0)

// The EXT-form pointers (texture name, then target) with their core counterparts:
// (type, pointer, core name).
#define DRV3D_GL_EXT_FORMS(X)                                                                                                    \
  X(PFNGLTEXTUREBUFFEREXTPROC, glTextureBufferEXT, glTextureBuffer)                                                              \
  X(PFNGLTEXTURESUBIMAGE1DEXTPROC, glTextureSubImage1DEXT, glTextureSubImage1D)                                                  \
  X(PFNGLTEXTURESUBIMAGE2DEXTPROC, glTextureSubImage2DEXT, glTextureSubImage2D)                                                  \
  X(PFNGLTEXTURESUBIMAGE3DEXTPROC, glTextureSubImage3DEXT, glTextureSubImage3D)                                                  \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE1DEXTPROC, glCompressedTextureSubImage1DEXT, glCompressedTextureSubImage1D)                    \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE2DEXTPROC, glCompressedTextureSubImage2DEXT, glCompressedTextureSubImage2D)                    \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE3DEXTPROC, glCompressedTextureSubImage3DEXT, glCompressedTextureSubImage3D)                    \
  X(PFNGLCOPYTEXTURESUBIMAGE1DEXTPROC, glCopyTextureSubImage1DEXT, glCopyTextureSubImage1D)                                      \
  X(PFNGLCOPYTEXTURESUBIMAGE2DEXTPROC, glCopyTextureSubImage2DEXT, glCopyTextureSubImage2D)                                      \
  X(PFNGLCOPYTEXTURESUBIMAGE3DEXTPROC, glCopyTextureSubImage3DEXT, glCopyTextureSubImage3D)                                      \
  X(PFNGLTEXTUREPARAMETERFEXTPROC, glTextureParameterfEXT, glTextureParameterf)                                                  \
  X(PFNGLTEXTUREPARAMETERFVEXTPROC, glTextureParameterfvEXT, glTextureParameterfv)                                               \
  X(PFNGLTEXTUREPARAMETERIEXTPROC, glTextureParameteriEXT, glTextureParameteri)                                                  \
  X(PFNGLTEXTUREPARAMETERIIVEXTPROC, glTextureParameterIivEXT, glTextureParameterIiv)                                            \
  X(PFNGLTEXTUREPARAMETERIUIVEXTPROC, glTextureParameterIuivEXT, glTextureParameterIuiv)                                         \
  X(PFNGLTEXTUREPARAMETERIVEXTPROC, glTextureParameterivEXT, glTextureParameteriv)                                               \
  X(PFNGLGENERATETEXTUREMIPMAPEXTPROC, glGenerateTextureMipmapEXT, glGenerateTextureMipmap)                                      \
  X(PFNGLGETTEXTURELEVELPARAMETERFVEXTPROC, glGetTextureLevelParameterfvEXT, glGetTextureLevelParameterfv)                       \
  X(PFNGLGETTEXTURELEVELPARAMETERIVEXTPROC, glGetTextureLevelParameterivEXT, glGetTextureLevelParameteriv)                       \
  X(PFNGLGETTEXTUREPARAMETERFVEXTPROC, glGetTextureParameterfvEXT, glGetTextureParameterfv)                                      \
  X(PFNGLGETTEXTUREPARAMETERIIVEXTPROC, glGetTextureParameterIivEXT, glGetTextureParameterIiv)                                   \
  X(PFNGLGETTEXTUREPARAMETERIUIVEXTPROC, glGetTextureParameterIuivEXT, glGetTextureParameterIuiv)                                \
  X(PFNGLGETTEXTUREPARAMETERIVEXTPROC, glGetTextureParameterivEXT, glGetTextureParameteriv)

// The optional entry points outside the lists above, in loading order:
// (type, name, ARB-side extension, other extension).
#define DRV3D_GL_OPTIONAL_MISC(X)                                                                                                \
  X(PFNGLBUFFERSTORAGEPROC, glBufferStorage, GL_EXT_IDX_ARB_BUFFER_STORAGE, GL_EXT_IDX_EXT_BUFFER_STORAGE)                       \
  X(PFNGLCOPYIMAGESUBDATAPROC, glCopyImageSubData, GL_EXT_IDX_ARB_COPY_IMAGE, GL_EXT_IDX_NONE)                                   \
  X(PFNGLGETDEBUGMESSAGELOGPROC, glGetDebugMessageLog, GL_EXT_IDX_ARB_DEBUG_OUTPUT, GL_EXT_IDX_NONE)                             \
  X(PFNGLDEBUGMESSAGECALLBACKPROC, glDebugMessageCallback, GL_EXT_IDX_ARB_DEBUG_OUTPUT, GL_EXT_IDX_NONE)                         \
  X(PFNGLDEBUGMESSAGECONTROLPROC, glDebugMessageControl, GL_EXT_IDX_ARB_DEBUG_OUTPUT, GL_EXT_IDX_NONE)                           \
  X(PFNGLCLIPCONTROLPROC, glClipControl, GL_EXT_IDX_ARB_CLIP_CONTROL, GL_EXT_IDX_NONE)                                           \
  X(PFNGLDEPTHBOUNDSEXTPROC, glDepthBounds, GL_EXT_IDX_NONE, GL_EXT_IDX_EXT_DEPTH_BOUNDS_TEST)

namespace drv3d_gl3
{
// Serves three lists whose third column differs: the looked-up name in the GLX list, a 0 or 1 flag
// in the DSA list and the core counterpart in the EXT list. A declaration needs none of them, so
// the column is dropped. X(PFNGLXISDIRECTPROC, pglXIsDirect, glXIsDirect) becomes extern
// PFNGLXISDIRECTPROC pglXIsDirect. As these are only extern declarations, each pointer that is
// used needs exactly one definition in a source file.
#define DRV3D_GL_DECLARE_PTR3(T, ptr, name) extern T ptr;
// Here the pointer's name is also the GL name, which works because the variable lives in a
// namespace. Its symbol differs from the GL library's function of the same name, so the two don't
// collide at link time. Code inside drv3d_gl3 calls glClear(mask) as if it were the function, and
// the call goes through the pointer; a null pointer crashes there.
#define DRV3D_GL_DECLARE_PTR2(T, name) extern T name;
// The extension columns a and b are dropped without being evaluated. That is why the optional list
// can be expanded here, although the GL_EXT_IDX_* names it mentions are declared only further
// down.
#define DRV3D_GL_DECLARE_PTR4(T, name, a, b) extern T name;
// The five expansions declare 12 + 150 + 7 + 86 + 23 = 278 pointers, and the swap interval
// declared after them makes 279. An entry point added to a list is declared here automatically,
// but the written counts above the lists have to be updated by hand.
DRV3D_GL_REQUIRED_GLX(DRV3D_GL_DECLARE_PTR3)
DRV3D_GL_REQUIRED_GL(DRV3D_GL_DECLARE_PTR2)
DRV3D_GL_OPTIONAL_MISC(DRV3D_GL_DECLARE_PTR4)
DRV3D_GL_OPTIONAL_DSA(DRV3D_GL_DECLARE_PTR3)
DRV3D_GL_EXT_FORMS(DRV3D_GL_DECLARE_PTR3)
#undef DRV3D_GL_DECLARE_PTR2
#undef DRV3D_GL_DECLARE_PTR3
#undef DRV3D_GL_DECLARE_PTR4
extern PFNGLXSWAPINTERVALEXTPROC glXSwapIntervalEXT;

// The adapters that stand in for missing EXT forms: each ignores the target
// and calls the core direct-state-access form (glTextureBufferEXT_ARB calls
// glTextureBuffer) with the texture and the remaining arguments.
#define DRV3D_GL_DECLARE_ADAPTER(T, ptr, core) std::remove_pointer_t<T> ptr##_ARB;
// Removing the pointer from a PFN type leaves a function type, and declaring a name with a
// function type declares a function. Each of the 23 adapters thus has exactly the signature of its
// EXT pointer and can be assigned to it without a cast. For example, glTextureParameteriEXT_ARB
// takes texture, target, name and value, and passes on texture, name and value. A definition with
// other parameters would be a separate overload, leaving the declared one undefined at link time.
DRV3D_GL_EXT_FORMS(DRV3D_GL_DECLARE_ADAPTER)
#undef DRV3D_GL_DECLARE_ADAPTER

// --- 3. Known extensions ----------------------------------------------------------

enum
{
  // Marks an unused extension column in the optional list. Index 0 still has its own slot in
  // DeviceDesc::ext, so ext[GL_EXT_IDX_NONE] is a valid read; the slot starts false and must stay
  // false, or an entry point without an extension would look supported. EXTENSION_MAP has no row
  // for it, and subtracting GL_EXT_FIRST from it would give index -1.
  GL_EXT_IDX_NONE = 0,
  // The offset between the two tables: an extension's flag is at ext[index], its row at
  // EXTENSION_MAP[index - 1]. GL_EXT_IDX_EXT_DEPTH_BOUNDS_TEST is 3, so its flag is ext[3] and its
  // row EXTENSION_MAP[2]. Rows carry no index of their own, so a new enumerator and its row must
  // go in at the same position; otherwise every later extension would be paired with another one's
  // name.
  GL_EXT_FIRST = 1,
  GL_EXT_IDX_EXT_TEXTURE_FILTER_ANISOTROPIC = 1,
  GL_EXT_IDX_EXT_TEXTURE_COMPRESSION_S3TC,
  // The only extension given for glDepthBounds, which has no core version. The function's real
  // name is glDepthBoundsEXT, hence the "EXT" postfix in the map, while the pointer and the list
  // use the name without it.
  GL_EXT_IDX_EXT_DEPTH_BOUNDS_TEST,
  GL_EXT_IDX_ARB_INSTANCED_ARRAYS,
  GL_EXT_IDX_ARB_TEXTURE_GATHER,
  // The two OES names belong to OpenGL ES. Desktop GL has had packed depth-stencil and 24-bit
  // depth formats in its core since 3.0, so a false flag on a desktop context doesn't mean that
  // these formats are unavailable.
  GL_EXT_IDX_OES_PACKED_DEPTH_STENCIL,
  GL_EXT_IDX_OES_DEPTH24,
  GL_EXT_IDX_ARB_COPY_IMAGE,
  // Three entry points depend on this one index: the message log, the callback and the message
  // control. The extension exports them with an ARB suffix and GL 4.3 without it, which is why its
  // row has both a postfix and a core version. On 4.3 the plain glDebugMessageCallback applies; on
  // an older context with the extension it is glDebugMessageCallbackARB.
  GL_EXT_IDX_ARB_DEBUG_OUTPUT,
  GL_EXT_IDX_ARB_CLIP_CONTROL,
  GL_EXT_IDX_NV_DEPTH_BUFFER_FLOAT,
  // The ARB extension uses the same unsuffixed names as GL 4.5, so its row has a core version but
  // no postfix. Its texture functions take the texture name alone.
  GL_EXT_IDX_ARB_DIRECT_STATE_ACCESS,
  // The older EXT extension also wants the target after the texture name, so its texture functions
  // can't be stored in the core pointers and have their own list. It has no glCreate* functions
  // either, which matches the 0 beside those entries in the DSA list. Entries marked 1, such as
  // glNamedBufferData, have the same parameters in both forms and can share one pointer.
  GL_EXT_IDX_EXT_DIRECT_STATE_ACCESS,
  // Immutable buffer storage comes from either of two extensions that feed the single
  // glBufferStorage pointer: the ARB one and GL 4.4 export the plain name, the EXT one exports
  // glBufferStorageEXT. Code that wants to know whether the feature can be used has to consider
  // the core version and both flags, or just test the pointer.
  GL_EXT_IDX_ARB_BUFFER_STORAGE,
  GL_EXT_IDX_EXT_BUFFER_STORAGE,
  // Concerns the layout of S3TC data in 3D textures, which this extension groups in blocks of
  // 4x4x4 texels instead of separate 4x4 slices. It adds no entry points, so only its flag
  // matters.
  GL_EXT_IDX_NV_TEXTURE_COMPRESSION_VTC,
  // Must stay last, as it sizes both tables: its value is 17, giving 17 flags and 17 - 1 = 16 map
  // rows. A surplus map row fails to compile, but an enumerator added without a row does not: the
  // last row is then filled with zeros and has a null name, which a string comparison would read
  // through.
  GL_EXT_COUNT, // flags in DeviceDesc::ext, index 0 included
};

// A GL version as major * 65536 + minor.
constexpr int gl_version_code(int major, int minor)
{
  // Putting the major version in the upper half makes plain integer comparison order versions
  // correctly, provided minor stays below 65536. 4.3 gives 4 * 65536 + 3 = 262147, and 3.3 gives
  // 196611, which is smaller than 4.0 at 262144. Version arguments named gl_version have to be in
  // this form to be comparable with ExtensionInfo::coreVersion; a value such as 45 would compare
  // as older than any of the versions in the map.
  return major * 65536 + minor;
}

// One row ties an extension index to the name the context reports, the suffix of its functions and
// the version from which no extension is needed. It holds only pointers to string literals and a
// number, so the table is built at compile time and has nothing to free.
struct ExtensionInfo
{
  // The full name with its GL_ prefix, as glGetStringi reports it in a core context, where the old
  // single extension string is not available. It has to be compared as a whole string.
  const char *name;
  // Null covers two cases: an extension whose functions have plain names, such as
  // GL_ARB_copy_image, and one that adds no functions used here, such as
  // GL_EXT_texture_compression_s3tc. Otherwise it is appended to the plain name, so
  // glBufferStorage with "EXT" gives glBufferStorageEXT. Check for null before appending.
  const char *postfix; // of its entry points, or null
  // 0 needs its own test before a comparison: every version is greater than 0, so a bare
  // gl_version >= coreVersion would count GL_EXT_depth_bounds_test as core on any context.
  int coreVersion;     // gl_version_code of the version that took it in, or 0
};
// Indexed by extension index - GL_EXT_FIRST.
inline constexpr ExtensionInfo EXTENSION_MAP[GL_EXT_COUNT - GL_EXT_FIRST] = {
    {"GL_EXT_texture_filter_anisotropic", nullptr, 0},
    {"GL_EXT_texture_compression_s3tc", nullptr, 0},
    {"GL_EXT_depth_bounds_test", "EXT", 0},
    {"GL_ARB_instanced_arrays", nullptr, 0},
    {"GL_ARB_texture_gather", nullptr, 0},
    {"GL_OES_packed_depth_stencil", nullptr, 0},
    {"GL_OES_depth24", nullptr, 0},
    {"GL_ARB_copy_image", nullptr, gl_version_code(4, 3)},
    {"GL_ARB_debug_output", "ARB", gl_version_code(4, 3)},
    {"GL_ARB_clip_control", nullptr, gl_version_code(4, 5)},
    {"GL_NV_depth_buffer_float", nullptr, 0},
    {"GL_ARB_direct_state_access", nullptr, gl_version_code(4, 5)},
    {"GL_EXT_direct_state_access", "EXT", 0},
    {"GL_ARB_buffer_storage", nullptr, gl_version_code(4, 4)},
    {"GL_EXT_buffer_storage", "EXT", 0},
    {"GL_NV_texture_compression_vtc", nullptr, 0},
};

// --- 4. Loading -------------------------------------------------------------------

typedef void (*GlProc)();
// Where names are looked up: glXGetProcAddress. Replaced only by tests and
// benchmarks, which feed the loader their own table.
extern GlProc (*gl_get_proc_address)(const char *name);
// glXGetProcAddress itself.
GlProc glx_get_proc_address(const char *name);
// One name: gl_get_proc_address, then the explicitly opened GL library.
GlProc gl_lookup(const char *name);

// Opens `path` as the GL library when given (the window start-up passes none,
// so every entry point comes from glXGetProcAddress) and resolves the
// required set; false only when the library cannot be opened.
bool link_gl(const char *path);
// An entry point that came from an explicitly opened library is no longer callable once that
// library has been unloaded. GL work, including the deletion of GL objects, therefore has to be
// finished before this call.
void unlink_gl();
// Always true: a missing entry point is left null and reported by init_info.
bool resolve_required_gl_funcs();
// Resolves one optional entry point by the ARB/EXT rules; arb_ext and
// other_ext are extension indices (GL_EXT_IDX_NONE for none).
GlProc load_glext_func(const char *name, int gl_version, const bool *ext, int arb_ext, int other_ext);
// Deduces T from the pointer variable, which saves the caller a cast: passing glClipControl makes
// T PFNGLCLIPCONTROLPROC. The leading pointer argument makes six arguments against the five of the
// overload above, so the inner call resolves to that one and does not recurse. The ext array
// travels without its length and must have GL_EXT_COUNT elements.
template<typename T> void load_glext_func(T &ptr, const char *name, int gl_version, const bool *ext, int arb_ext, int other_ext)
{
  // The cast lets the generic GlProc be stored under its real signature, and calling it is valid
  // only if T is exactly that signature. The compiler can't check this, so a wrong type in a list
  // shows up as broken arguments at run time. The assignment is unconditional: a failed lookup
  // overwrites an earlier value with null, which is also how callers recognise an unavailable
  // function.
  ptr = reinterpret_cast<T>(load_glext_func(name, gl_version, ext, arb_ext, other_ext));
}
// The optional set in its order, then the adapters for the EXT forms that are
// still missing.
void load_optional_gl_funcs(int gl_version, const bool *ext);

// --- 5. The device description ----------------------------------------------------

struct FormatDescEntry;

// Holds what the driver learned about a context. Every member has an initialiser, so an object
// that init_info has not filled is well defined: limits are 0, flags false and pointers null.
// Ownership is mixed: two strings belong to GL, while the driver version text is the driver's own
// allocation, so the pointers can't all be treated alike on release.
struct DeviceDesc
{
  int vendor = 0; // D3D_VENDOR_*
  // Four numeric parts that start as 0.0.0.0. They are separate from driver_version_text, whose
  // reader falls back to "1.0", so before a version is found the numbers and the text do not
  // agree. Version checks should use the numbers and treat all zeros as unknown.
  int driver_version[4] = {};
  // Strings from glGetString are static storage of the GL implementation and must be neither freed
  // nor modified. Both this pointer and the next are null until a context has been read, so
  // logging code has to allow for null.
  const char *renderer = nullptr;        // owned by GL
  const char *gl_version_text = nullptr; // owned by GL
  // The limits from here to the uniform vectors start at 0, which reads as no capacity at all.
  // Code that runs before init_info and divides by a limit or clamps to it gets 0, not a usable
  // minimum.
  int max_draw_buffers = 0;
  // GL limits the texture units of all stages together separately from the samplers one stage may
  // use, which is why this count and the fragment one are distinct. A unit number that is valid
  // for the context can still lie beyond what the fragment stage may use.
  int max_texture_units = 0;
  int max_fragment_samplers = 0;
  int max_texture_size = 0;
  // Kept apart from the 2D limit because GL reports volume textures separately, and often with a
  // smaller edge length. Checking a volume against max_texture_size could accept one that GL
  // rejects.
  int max_texture3d_size = 0;
  // The GL query behind this limit exists only with GL_EXT_texture_filter_anisotropic or GL 4.6,
  // so extension flags have to be known before the limit is read. The initial 0 is no valid filter
  // setting: GL accepts values from 1.0 up, where 1.0 means no anisotropy.
  int max_anisotropy = 0;
  // Uniform space is counted in vectors of four components, while GL also reports it in single
  // components: 1024 components make 1024 / 4 = 256 vectors. A 4x4 matrix takes four vectors, so
  // 256 vectors hold at most 64 of them.
  int max_vertex_uniform_vectors = 0;
  int max_fragment_uniform_vectors = 0;
  // Indexed directly by GL_EXT_IDX_*, without the GL_EXT_FIRST offset that EXTENSION_MAP needs.
  // This is the form of flag array the optional loaders take, so the flags must be filled before
  // those run; with all flags false, only functions that are core in the context's version can
  // qualify.
  bool ext[GL_EXT_COUNT] = {};
  // GLX extensions are listed by GLX and not by the GL context, so these two flags stand outside
  // ext and have no rows in EXTENSION_MAP. A non-null pointer is no substitute for the flag:
  // glXGetProcAddress may answer an address for a function the display does not support.
  bool glx_arb_create_context = false;
  // Goes with glXSwapIntervalEXT, which is outside the required lists and can be null. Code that
  // sets the swap interval should check the pointer as well as this flag.
  bool glx_ext_swap_control = false;
  // The entry type is only forward-declared here, so this header can hold the pointer but code
  // that indexes or deletes the entries needs the full definition. Null until a table has been
  // attached.
  FormatDescEntry *formats = nullptr;
  // On strmem; null until a start-up finds a driver version in the GL version
  // text, and read as "1.0" until then.
  char *driver_version_text = nullptr;

  // Declaring any constructor, even a deleted copy constructor, suppresses the implicit default
  // one, so it has to be asked for explicitly. The member initialisers do all the work.
  DeviceDesc() = default;
  // A copy would hold the same formats and driver_version_text pointers as the original, and two
  // destructors would then deal with the same memory. Deleting copying also removes the implicit
  // moves, so the object has to be passed by pointer or reference, as init_info and close_info do.
  DeviceDesc(const DeviceDesc &) = delete;
  DeviceDesc &operator=(const DeviceDesc &) = delete;
  // Defined out of line, where the type behind formats can be complete. For the global gl_info it
  // runs during program exit, after main has returned, and it also runs for an object that was
  // never filled, with both owned pointers still null.
  ~DeviceDesc();

  // The result is non-null and can be printed without a check. It may be a string literal, so the
  // caller must not free or modify it, and a pointer to the allocated text must not be kept beyond
  // that text's release.
  const char *driverVersionText() const { return driver_version_text ? driver_version_text : "1.0"; }
};

// The one shared description that the driver's source files read. It is not const and has no lock,
// so it should be filled before other threads read it. The optional loaders take the version and
// flags as arguments instead, which lets them run on values that are not in this object.
extern DeviceDesc gl_info;
extern Driver3dDesc drv_desc;
// The first GL texture unit of the vertex-shader stages.
extern int start_vs_samplers;
// With the count below, this gives the vertex-shader stages units 12 to 15, as 12 + 4 = 16 is the
// first unit past the range, and leaves units 0 to 11 for other stages. The two constants have to
// be changed together to keep the range within the available units. They are fixed at compile
// time, whereas start_vs_samplers is a variable that can be set at run time.
inline constexpr int ati_start_vs_samplers = 12;
inline constexpr int ati_num_vs_samplers = 4;

// Reads the version, vendor, limits and extensions of the current context and
// resolves the entry points; false when the driver cannot run on it.
bool init_info(DeviceDesc *desc);
// Takes no DeviceDesc, so device facts can reach it only through shared state such as gl_info,
// which holds zeros and false flags until init_info has filled it. It returns nothing, so a caller
// learns of an unusable context from init_info and not from here.
void make_drv_desc(Driver3dDesc &desc);
// Whatever is released for the description, renderer and gl_version_text must be left alone, since
// GL owns them. Text obtained from driverVersionText() should be copied before this call if it is
// needed later.
void close_info(DeviceDesc *desc);
} // namespace drv3d_gl3
