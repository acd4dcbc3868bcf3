// GL entry-point loading and the device description, against the fake GL:
// the required set and its ARB fallback, the optional set's rules per GL
// version and extension list, the EXT-form adapters, and what init_info reads
// from the GL strings.
#include "support/fakeGl.h"

#include <glDrvCmd.h>

#include <3d/drv3d.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

using namespace fakegl;
using testsupport::LogRecorder;

namespace
{
// Drives the entry-point loader and init_info through a fake GL whose known names, strings and
// extension list a test can set before the call. init_info looks the names up again when it is
// called, so a test can change the fake and call it repeatedly. Results are read back from the
// driver's global function pointers, from a DeviceDesc and from the recorded log. The pointers are
// globals shared between tests, so a test has to link or init before it reads them.
struct GlApi : testing::Test
{
  // Declared first, so it is constructed before the fake and the assert recorder and destroyed
  // after both.
  DriverOnThisThread onThisThread;
  FakeGl gl;
  testsupport::AssertRecorder asserts;

  // A test starts with the complete required set known and then erases names to make them missing;
  // optional names have to be added with gl.know.
  GlApi() { gl.knowRequired(); }
  // No test on this fixture may trigger a driver assert. The streamed reports()[0] is evaluated
  // only when the expectation fails, so it does not index an empty list on success.
  void TearDown() override { EXPECT_TRUE(asserts.empty()) << asserts.reports()[0]; }

  std::vector<std::string> errorTexts(const LogRecorder &log)
  {
    std::vector<std::string> r;
    // The filter looks at the format string, not at the finished text: lines logged through
    // "error: %s" are left out, and the test of missing entry points reads those separately with
    // withFmt.
    for (auto &l : log.lines())
      if (l.level == LOGLEVEL_ERR && l.fmt != "error: %s") r.push_back(l.text);
    return r;
  }
};

// A C-style cast is needed because static_cast cannot turn a function pointer into an object
// pointer. With a common type, pointers of different signatures fit in one map and can be passed
// to gl.nameOf.
template<typename T> const void *ptr(T p)
{
  return (const void *)p;
}

// Builds new strings and leaves the input alone: "glCreateBuffers" with "EXT" gives
// "glCreateBuffersEXT".
std::vector<std::string> with_suffix(const std::vector<std::string> &names, const char *suffix)
{
  std::vector<std::string> r;
  for (auto &n : names) r.push_back(n + suffix);
  return r;
}

// Drops the flag that dsa_names pairs with a name. That flag says whether the EXT spelling is
// accepted too, and the GL 3.3 test below depends on it.
std::vector<std::string> dsa_plain()
{
  std::vector<std::string> r;
  for (auto &[n, e] : dsa_names()) r.push_back(n);
  return r;
}

// The optional pointers by name, for the checks below.
std::map<std::string, const void *> optional_pointers()
{
  // Copies the pointer values at the moment of the call, so take the map after init_info and take
  // it again after another init. The keys are the variable names as spelled in the lists. Reading
  // the map with [] gives null for a name that is not in it, so a misspelled key looks the same as
  // an entry point that was not loaded.
  std::map<std::string, const void *> m;
#define PTR3(T, p, n) m[#p] = ptr(drv3d_gl3::p);
#define PTR4(T, p, a, b) m[#p] = ptr(drv3d_gl3::p);
  DRV3D_GL_OPTIONAL_MISC(PTR4)
  DRV3D_GL_OPTIONAL_DSA(PTR3)
  DRV3D_GL_EXT_FORMS(PTR3)
#undef PTR3
#undef PTR4
  return m;
}
} // namespace

// link_gl resolves what it can and still succeeds with a required name missing; the missing
// glBindTexture stays a null pointer and adds no warning. Rejecting such a library is left to
// init_info.
TEST_F(GlApi, RequiredEntryPointFallsBackToItsArbNameWithOneWarning)
{
  gl.known.erase("glActiveTexture");
  gl.known.insert("glActiveTextureARB");
  gl.known.erase("glBindTexture"); // neither form exists
  LogRecorder log;
  ASSERT_TRUE(drv3d_gl3::link_gl(nullptr));

  EXPECT_EQ(gl.nameOf(ptr(drv3d_gl3::glActiveTexture)), "glActiveTextureARB");
  EXPECT_EQ(drv3d_gl3::glBindTexture, nullptr);
  EXPECT_EQ(log.texts(LOGLEVEL_WARN),
            std::vector<std::string>{"use ARB extension for required <glActiveTexture> instead of core"});
  // The driver's GLX pointers carry a leading "p" in their variable names, while the name asked of
  // the library does not.
  EXPECT_EQ(gl.nameOf(ptr(drv3d_gl3::pglXMakeCurrent)), "glXMakeCurrent");
  EXPECT_EQ(gl.nameOf(ptr(drv3d_gl3::glGetStringi)), "glGetStringi");

  // Each name is asked once, its ARB form only when it is missing.
  auto asked = gl.lookups();
  // The 2 stands for the extra ARB lookups: glActiveTextureARB, which is found, and
  // glBindTextureARB, which is not. A further missing required name would add one more.
  EXPECT_EQ(asked.size(), required_gl_names().size() + required_glx_names().size() + 2);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "glBindTextureARB"), 1);
  // The GLX names are looked up ahead of the GL ones.
  EXPECT_EQ(asked.front(), "glXDestroyContext");
}

TEST_F(GlApi, LinkGlRefusesALibraryThatCannotBeOpened)
{
  EXPECT_FALSE(drv3d_gl3::link_gl("/nonexistent/libGL-zarvo.so"));
  // The search starts at the ": " before the message, so whatever text precedes it in the last
  // error does not matter.
  EXPECT_NE(std::string(d3d::get_last_error()).find(": Can't load GL \"/nonexistent/libGL-zarvo.so\""), std::string::npos);
  // The load fails before a single name is looked up.
  EXPECT_TRUE(gl.lookups().empty());
  EXPECT_TRUE(drv3d_gl3::link_gl(nullptr)); // the failed library left nothing open
}

TEST_F(GlApi, InitInfoReportsEveryMissingRequiredEntryPointAndFails)
{
  struct Case
  {
    std::vector<std::string> missing;
    // Expected messages in report order, which is not the order of the missing list: GL names come
    // first and GLX names after them. In the last case glActiveTexture is erased last but reported
    // first.
    std::vector<std::string> lines;
  } cases[] = {
      {{"glBindTexture", "glXIsDirect"}, {"no required <glBindTexture> GL function", "no required <pglXIsDirect> GL function"}},
      {{"glGetError"}, {"no required <glGetError> GL function"}},
      {{"glGetString", "glXCreateContextAttribsARB", "glActiveTexture"},
       {"no required <glActiveTexture> GL function", "no required <glGetString> GL function",
        "no required <pglXCreateContextAttribsARB> GL function"}},
  };
  for (const Case &c : cases)
  {
    // The previous case erased names from the same fake, so the required set is rebuilt before
    // this case removes its own.
    gl.known.clear();
    gl.knowRequired();
    for (auto &n : c.missing) gl.known.erase(n);
    drv3d_gl3::DeviceDesc desc;
    LogRecorder log;
    EXPECT_FALSE(drv3d_gl3::init_info(&desc));
    std::vector<std::string> lines; // "error: <file>, <line>: <message>"
    // The search begins at index 7, just past "error: ", so it finds the separator after the line
    // number. For "error: a.cpp, 12: no required" that separator is at 16 and the message starts
    // at 18.
    for (auto &l : log.withFmt("error: %s")) lines.push_back(l.text.substr(l.text.find(": ", 7) + 2));
    EXPECT_EQ(lines, c.lines);
    // All missing names are logged, but the last error keeps the final one, hence back().
    EXPECT_NE(std::string(d3d::get_last_error()).find(c.lines.back()), std::string::npos);
    EXPECT_EQ(desc.renderer, nullptr) << "stops before reading GL";
  }
}

TEST_F(GlApi, GlStringsGiveVendorVersionAndDriverNumbers)
{
  // A row holds the three GL strings and what init_info must derive from them. Expectations are
  // given for refused rows too, because the description is filled in before the version or driver
  // is rejected.
  struct Case
  {
    const char *vendor, *renderer, *version;
    int vendorCode;
    // The eight hex digits hold the major version in the upper 16 bits and the minor in the lower
    // 16, so 4.5 prints as 00040005. A major of -4 with minor 0 prints as fffc0000.
    std::string glversionLine; // after "glversion = <version> -> "
    // The text is split at its dots, the leading number of a piece counts, and missing pieces are
    // 0. "6.0 build 1.2" splits into "6", "0 build 1" and "2", giving 6, 0, 2, 0. In
    // "22.20.27.09.230330" the "09" is read as decimal 9 and the fifth piece is dropped.
    std::vector<int> numbers;
    bool pass;
    std::vector<std::string> errors;
  } cases[] = {
      {"NVIDIA Corporation",
       "GeForce GTX 1060/PCIe/SSE2",
       "4.5.0 NVIDIA 390.87",
       D3D_VENDOR_NVIDIA,
       "00040005 : 390.87(390.87.0.0)",
       {390, 87, 0, 0},
       true,
       {}},
      {"Mesa/X.org",
       "llvmpipe (LLVM 10.0.0, 256 bits)",
       "4.5 (Core Profile) Mesa 20.0.8",
       D3D_VENDOR_MESA,
       "00040005 : 20.0.8(20.0.8.0)",
       {20, 0, 8, 0},
       true,
       {}},
      // No qualifying token: the driver version stays "1.0".
      {"Mesa", "softpipe", "3.3.0", D3D_VENDOR_MESA, "00030003 : 1.0(1.0.0.0)", {1, 0, 0, 0}, true, {}},
      // "1.2" does not qualify: its last digit is the text's last character.
      {"Tungsten Graphics, Inc.",
       "r",
       "4.6.0 build 1.2",
       D3D_VENDOR_MESA,
       "00040006 : 6.0 build 1.2(6.0.2.0)",
       {6, 0, 2, 0},
       true,
       {}},
      {"Mesa", "llvmpipe", "OpenGL ES 3.2 Mesa 20.0.8", D3D_VENDOR_MESA, "00030002 : 20.0.8(20.0.8.0)", {20, 0, 8, 0}, false, {}},
      // The ATI test comes before the Intel one, so the Intel driver gate does not apply.
      {"ATI Technologies Inc.",
       "Intel(R) HD Graphics",
       "4.5.13399 Compatibility Profile Context 15.200.1062.1004",
       D3D_VENDOR_ATI,
       "00040005 : 15.200.1062.1004(15.200.1062.1004)",
       {15, 200, 1062, 1004},
       true,
       {}},
      {"AMD",
       "Radeon",
       "4.6.0 Core Profile Context 22.20.27.09.230330",
       D3D_VENDOR_ATI,
       "00040006 : 22.20.27.09.230330(22.20.27.9)",
       {22, 20, 27, 9},
       true,
       {}},
      // The Intel driver gate: 10.18.10.3346 and later run, earlier ones do not.
      {"Intel",
       "Intel(R) HD Graphics 4600",
       "4.3.0 - Build 10.18.10.3345",
       D3D_VENDOR_INTEL,
       "00040003 : 10.18.10.3345(10.18.10.3345)",
       {10, 18, 10, 3345},
       false,
       {"intel version driver is not ok! reinstall driver!"}},
      {"Intel",
       "Intel(R) HD Graphics 4600",
       "4.3.0 - Build 10.18.10.3346",
       D3D_VENDOR_INTEL,
       "00040003 : 10.18.10.3346(10.18.10.3346)",
       {10, 18, 10, 3346},
       true,
       {}},
      {"Intel Inc.",
       "Iris",
       "4.3.0 - Build 10.18.14.5000",
       D3D_VENDOR_INTEL,
       "00040003 : 10.18.14.5000(10.18.14.5000)",
       {10, 18, 14, 5000},
       true,
       {}},
      {"Intel",
       "Intel(R) UHD",
       "4.3.0 - Build 11.0.0.0",
       D3D_VENDOR_INTEL,
       "00040003 : 11.0.0.0(11.0.0.0)",
       {11, 0, 0, 0},
       true,
       {}},
      {"Intel",
       "Intel(R) UHD",
       "4.3.0 - Build 9.99",
       D3D_VENDOR_INTEL,
       "00040003 : 9.99(9.99.0.0)",
       {9, 99, 0, 0},
       false,
       {"intel version driver is not ok! reinstall driver!"}},
      {"Intel", "Intel(R) UHD", "4.3.0 - Build 0.0.0.0", D3D_VENDOR_INTEL, "00040003 : 0.0.0.0(0.0.0.0)", {0, 0, 0, 0}, true, {}},
      // Unknown vendors run as vendor 0.
      {"Fake Vendor",
       "r",
       "4.1.0",
       D3D_VENDOR_NONE,
       "00040001 : 1.0(1.0.0.0)",
       {1, 0, 0, 0},
       true,
       {"Received unrecognized GL_VENDOR Fake Vendor. Returning D3D_VENDOR_NONE."}},
      // Malformed versions: the error lines, minor 0, refused below 3.3.
      {"Mesa", "r", "4", D3D_VENDOR_MESA, "00040000 : 1.0(1.0.0.0)", {1, 0, 0, 0}, true, {"Invalid opengl version string: 4."}},
      {"Mesa",
       "r",
       "x.y",
       D3D_VENDOR_MESA,
       "00000000 : 1.0(1.0.0.0)",
       {1, 0, 0, 0},
       false,
       {"Invalid opengl major version: 0.", "Invalid opengl version string: x.y."}},
      {"Mesa",
       "r",
       "",
       D3D_VENDOR_MESA,
       "00000000 : 1.0(1.0.0.0)",
       {1, 0, 0, 0},
       false,
       {"Invalid opengl major version: 0.", "Invalid opengl version string: ."}},
      {"Mesa", "r", "3.", D3D_VENDOR_MESA, "00030000 : 1.0(1.0.0.0)", {1, 0, 0, 0}, false, {}},
      {"Mesa",
       "r",
       "-4.5 Mesa 1.2.3",
       D3D_VENDOR_MESA,
       "fffc0000 : 1.2.3(1.2.3.0)",
       {1, 2, 3, 0},
       false,
       {"Invalid opengl major version: -4.", "Invalid opengl version string: -4.5 Mesa 1.2.3."}},
      // Numbers past the int range saturate instead of overflowing.
      {"Mesa",
       "r",
       "4.5 Mesa 99999999999.1.2",
       D3D_VENDOR_MESA,
       "00040005 : 99999999999.1.2(2147483647.1.2.0)",
       {2147483647, 1, 2, 0},
       true,
       {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.version);
    gl.vendor = c.vendor;
    gl.renderer = c.renderer;
    gl.version = c.version;
    // The calls of earlier rows would otherwise add to the glCompileShader count checked at the
    // end of this row.
    gl.clearCalls();
    // A fresh description for each row is required: a version text without a driver version leaves
    // the previous one in place, so a reused desc would carry numbers over from the row before.
    drv3d_gl3::DeviceDesc desc;
    LogRecorder log;
    EXPECT_EQ(drv3d_gl3::init_info(&desc), c.pass);
    EXPECT_EQ(desc.vendor, c.vendorCode);
    EXPECT_STREQ(desc.renderer, c.renderer);
    EXPECT_STREQ(desc.gl_version_text, c.version);
    EXPECT_EQ(std::vector<int>(desc.driver_version, desc.driver_version + 4), c.numbers);
    // withFmt matches the log call's format string exactly, so a change to that format in the
    // driver has to be repeated here.
    auto lines = log.withFmt("glversion = %s -> %08x : %s(%d.%d.%d.%d)");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, std::string("glversion = ") + c.version + " -> " + c.glversionLine);
    EXPECT_EQ(errorTexts(log), c.errors);
    // A refused row must not reach the shader compile, which shows that the version and driver
    // checks come before it.
    EXPECT_EQ(gl.countCalls("glCompileShader"), c.pass ? 1 : 0) << "the GLSL check runs last";
  }
}

TEST_F(GlApi, DriverVersionTextStaysWhenANewVersionTextHasNone)
{
  drv3d_gl3::DeviceDesc desc;
  gl.version = "4.5 (Core Profile) Mesa 22.3.6";
  ASSERT_TRUE(drv3d_gl3::init_info(&desc));
  gl.version = "3.3.0";
  ASSERT_TRUE(drv3d_gl3::init_info(&desc));
  EXPECT_STREQ(desc.driverVersionText(), "22.3.6");
  EXPECT_EQ(std::vector<int>(desc.driver_version, desc.driver_version + 4), (std::vector<int>{22, 3, 6, 0}));
}

TEST_F(GlApi, InitInfoFailsWithoutGlsl150)
{
  gl.shaderCompiles = false;
  drv3d_gl3::DeviceDesc desc;
  LogRecorder log;
  EXPECT_FALSE(drv3d_gl3::init_info(&desc));
  EXPECT_TRUE(log.hasText("lack of proper shaders support, init failed"));
  std::vector<std::string> shaderCalls;
  // Keeps the calls with "Shader" in their name, so other GL traffic of init_info does not matter.
  // 35632 is GL_FRAGMENT_SHADER and 5 is the name the fake hands out. The shader must be deleted
  // even though it failed to compile.
  for (const std::string &c : gl.calls())
    if (c.find("Shader") != std::string::npos) shaderCalls.push_back(c);
  EXPECT_EQ(shaderCalls, (std::vector<std::string>{"glCreateShader(35632)", "glShaderSource(5, 1)", "glCompileShader(5)",
                                                   "glDeleteShader(5)"}));
}

TEST_F(GlApi, Gl42WithArbDsaTriesThePlainNamesFirst)
{
  gl.version = "4.2.0";
  // "GL_ARB_copy_image2" is a decoy: it begins with the name of a known extension but must not
  // switch that extension on.
  gl.extensions = {"GL_ARB_direct_state_access", "GL_ARB_debug_output", "GL_ARB_copy_image2"};
  gl.know(dsa_plain());
  // The callback is known under both spellings, so the test can see which one is preferred.
  // glGetDebugMessageLog is known only by its plain name and shows the fallback.
  gl.know({"glDebugMessageCallback", "glDebugMessageCallbackARB", "glDebugMessageControlARB", "glGetDebugMessageLog",
           "glCopyImageSubData"});
  drv3d_gl3::DeviceDesc desc;
  LogRecorder log;
  ASSERT_TRUE(drv3d_gl3::init_info(&desc));

  auto ptrs = optional_pointers();
  for (auto &[n, e] : dsa_names()) EXPECT_EQ(gl.nameOf(ptrs[n]), n);
  EXPECT_TRUE(log.hasText("use CORE version for <glCreateBuffers> because arb was not found"));
  EXPECT_TRUE(log.hasText("optional <glCreateBuffers> GL function found!"));

  // The debug output's ARB names come first; the plain one only where no ARB name exists.
  EXPECT_EQ(gl.nameOf(ptrs["glDebugMessageCallback"]), "glDebugMessageCallbackARB");
  EXPECT_EQ(gl.nameOf(ptrs["glGetDebugMessageLog"]), "glGetDebugMessageLog");
  EXPECT_TRUE(log.hasText("use ARB extension for <glDebugMessageCallback> instead of core"));
  EXPECT_TRUE(log.hasText("use CORE version for <glGetDebugMessageLog> because arb was not found"));
  auto asked = gl.lookups();
  auto arb = std::find(asked.begin(), asked.end(), "glDebugMessageCallbackARB");
  // The inner find searches just the lookups made before the ARB name and returns arb itself when
  // the plain name is not among them. The check against end() keeps the test from passing when the
  // ARB name was not asked at all.
  EXPECT_TRUE(arb != asked.end() && std::find(asked.begin(), arb, "glDebugMessageCallback") == arb);

  // A name that only starts with a known extension's sets nothing, and 4.2 is
  // below the core version of copy_image.
  EXPECT_FALSE(desc.ext[drv3d_gl3::GL_EXT_IDX_ARB_COPY_IMAGE]);
  // The fake knows this entry point, so the null comes from the version and extension rule and not
  // from a failed lookup.
  EXPECT_EQ(ptrs["glCopyImageSubData"], nullptr);
  EXPECT_TRUE(log.hasText("no optional <glCopyImageSubData> GL function"));
  EXPECT_EQ(ptrs["glBufferStorage"], nullptr);
}

TEST_F(GlApi, Gl33WithExtDsaOnlyTakesTheMarkedEntryPointsFromTheExtExtension)
{
  gl.version = "3.3.0";
  gl.extensions = {"GL_EXT_direct_state_access"};
  gl.know(dsa_plain()); // present, but 3.3 has no core direct state access
  // The EXT spelling is known for all the names, including those that may not use it, so a null
  // pointer below proves that the rule refused the name.
  gl.know(with_suffix(dsa_plain(), "EXT"));
  drv3d_gl3::DeviceDesc desc;
  ASSERT_TRUE(drv3d_gl3::init_info(&desc));

  auto ptrs = optional_pointers();
  int viaExt = 0, none = 0;
  for (auto &[n, alsoExt] : dsa_names())
  {
    if (alsoExt)
      EXPECT_EQ(gl.nameOf(ptrs[n]), n + "EXT");
    else
      EXPECT_EQ(ptrs[n], nullptr) << n;
    viaExt += ptrs[n] != nullptr;
    none += ptrs[n] == nullptr;
  }
  // The two totals cover the whole list, 25 + 61 = 86 names. Adding or re-marking an entry in the
  // driver's list means changing them here.
  EXPECT_EQ(viaExt, 25);
  EXPECT_EQ(none, 61);
  for (auto &[p, core] : ext_form_names()) EXPECT_EQ(gl.nameOf(ptrs[p]), p) << "resolved directly, no adapter";
  EXPECT_FALSE(desc.ext[drv3d_gl3::GL_EXT_IDX_ARB_DIRECT_STATE_ACCESS]);
}

TEST_F(GlApi, Gl45WithoutExtDsaPointsTheExtFormsAtAdaptersThatForwardTheirArguments)
{
  // 4.5 has core direct state access and no EXT spelling is known to the fake, so the EXT pointers
  // can work only through adapters over the core functions.
  gl.version = "4.5.0";
  gl.know(dsa_plain());
  drv3d_gl3::DeviceDesc desc;
  LogRecorder log;
  ASSERT_TRUE(drv3d_gl3::init_info(&desc));
  auto ptrs = optional_pointers();
  for (auto &[n, e] : dsa_names()) EXPECT_EQ(gl.nameOf(ptrs[n]), n) << "the core rule, without the ARB extension listed";
  // Core from 4.4 and 4.5, so their flags are set without being listed.
  EXPECT_TRUE(desc.ext[drv3d_gl3::GL_EXT_IDX_ARB_BUFFER_STORAGE]);
  EXPECT_TRUE(log.hasText("ext = GL_ARB_buffer_storage"));
  EXPECT_TRUE(desc.ext[drv3d_gl3::GL_EXT_IDX_ARB_DIRECT_STATE_ACCESS]);

  using namespace drv3d_gl3;
  EXPECT_EQ(glTextureParameteriEXT, &glTextureParameteriEXT_ARB);
  // A made-up address that serves as a value to recognize; the expected strings contain the
  // pointer itself, not any data behind it.
  const void *px = (const void *)0x1234;
  GLint iv[1];
  GLuint uv[1];
  GLfloat fv[1];
  // Pointer formatting depends on the standard library, so the expected text is produced with a
  // stream and not written by hand.
  std::ostringstream pi, pu, pf, pp;
  pi << (const void *)iv, pu << (const void *)uv, pf << (const void *)fv, pp << px;
  const std::string I = pi.str(), U = pu.str(), F = pf.str(), P = pp.str();
  // Pairs an EXT call with the core call it must turn into. The texture target is dropped and the
  // rest keeps its order: (7, GL_TEXTURE_BUFFER, GL_RGBA8, 3) becomes (7, 32856, 3). The small
  // numbers within a call all differ, skipping 7 because it is the texture, so two swapped
  // arguments would show up.
  struct Call
  {
    std::function<void()> call;
    std::string recorded;
  } calls[] = {
      {[&] { glTextureBufferEXT(7, GL_TEXTURE_BUFFER, GL_RGBA8, 3); }, "glTextureBuffer(7, 32856, 3)"},
      {[&] { glTextureSubImage1DEXT(7, GL_TEXTURE_1D, 1, 2, 3, GL_RGBA, GL_UNSIGNED_BYTE, px); },
       "glTextureSubImage1D(7, 1, 2, 3, 6408, 5121, " + P + ")"},
      {[&] { glTextureSubImage2DEXT(7, GL_TEXTURE_2D, 1, 2, 3, 4, 5, GL_RGBA, GL_UNSIGNED_BYTE, px); },
       "glTextureSubImage2D(7, 1, 2, 3, 4, 5, 6408, 5121, " + P + ")"},
      {[&] { glTextureSubImage3DEXT(7, GL_TEXTURE_3D, 1, 2, 3, 4, 5, 6, 8, GL_RGBA, GL_UNSIGNED_BYTE, px); },
       "glTextureSubImage3D(7, 1, 2, 3, 4, 5, 6, 8, 6408, 5121, " + P + ")"},
      {[&] { glCompressedTextureSubImage1DEXT(7, GL_TEXTURE_1D, 1, 2, 3, GL_RGBA8, 9, px); },
       "glCompressedTextureSubImage1D(7, 1, 2, 3, 32856, 9, " + P + ")"},
      {[&] { glCompressedTextureSubImage2DEXT(7, GL_TEXTURE_2D, 1, 2, 3, 4, 5, GL_RGBA8, 9, px); },
       "glCompressedTextureSubImage2D(7, 1, 2, 3, 4, 5, 32856, 9, " + P + ")"},
      {[&] { glCompressedTextureSubImage3DEXT(7, GL_TEXTURE_3D, 1, 2, 3, 4, 5, 6, 8, GL_RGBA8, 9, px); },
       "glCompressedTextureSubImage3D(7, 1, 2, 3, 4, 5, 6, 8, 32856, 9, " + P + ")"},
      {[&] { glCopyTextureSubImage1DEXT(7, GL_TEXTURE_1D, 1, 2, 3, 4, 5); }, "glCopyTextureSubImage1D(7, 1, 2, 3, 4, 5)"},
      {[&] { glCopyTextureSubImage2DEXT(7, GL_TEXTURE_2D, 1, 2, 3, 4, 5, 6, 8); },
       "glCopyTextureSubImage2D(7, 1, 2, 3, 4, 5, 6, 8)"},
      {[&] { glCopyTextureSubImage3DEXT(7, GL_TEXTURE_3D, 1, 2, 3, 4, 5, 6, 8, 9); },
       "glCopyTextureSubImage3D(7, 1, 2, 3, 4, 5, 6, 8, 9)"},
      {[&] { glTextureParameterfEXT(7, GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 1.5f); }, "glTextureParameterf(7, 34049, 1.5)"},
      {[&] { glTextureParameterfvEXT(7, GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, fv); },
       "glTextureParameterfv(7, 4100, " + F + ")"},
      {[&] { glTextureParameteriEXT(7, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR); },
       "glTextureParameteri(7, 10241, 9729)"},
      {[&] { glTextureParameterIivEXT(7, GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, iv); },
       "glTextureParameterIiv(7, 4100, " + I + ")"},
      {[&] { glTextureParameterIuivEXT(7, GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, uv); },
       "glTextureParameterIuiv(7, 4100, " + U + ")"},
      {[&] { glTextureParameterivEXT(7, GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, iv); },
       "glTextureParameteriv(7, 36422, " + I + ")"},
      {[&] { glGenerateTextureMipmapEXT(7, GL_TEXTURE_2D); }, "glGenerateTextureMipmap(7)"},
      {[&] { glGetTextureLevelParameterfvEXT(7, GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, fv); },
       "glGetTextureLevelParameterfv(7, 2, 4096, " + F + ")"},
      {[&] { glGetTextureLevelParameterivEXT(7, GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, iv); },
       "glGetTextureLevelParameteriv(7, 2, 4096, " + I + ")"},
      {[&] { glGetTextureParameterfvEXT(7, GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, fv); },
       "glGetTextureParameterfv(7, 4100, " + F + ")"},
      {[&] { glGetTextureParameterIivEXT(7, GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, iv); },
       "glGetTextureParameterIiv(7, 4100, " + I + ")"},
      {[&] { glGetTextureParameterIuivEXT(7, GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, uv); },
       "glGetTextureParameterIuiv(7, 4100, " + U + ")"},
      {[&] { glGetTextureParameterivEXT(7, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, iv); },
       "glGetTextureParameteriv(7, 10241, " + I + ")"},
  };
  // An EXT form added to the driver's list without a row here fails at this line.
  ASSERT_EQ(std::size(calls), ext_form_names().size());
  for (auto &c : calls)
  {
    gl.clearCalls();
    c.call();
    // Comparing the whole list also proves that an adapter makes no additional GL call, such as
    // binding the texture.
    EXPECT_EQ(gl.calls(), std::vector<std::string>{c.recorded});
  }
}

TEST_F(GlApi, IntelDevicesLoseCopyImage)
{
  gl.vendor = "Intel";
  gl.renderer = "Intel(R) HD Graphics 4600";
  // The oldest driver version that passes the Intel gate, on the first GL version that has
  // copy_image in core.
  gl.version = "4.3.0 - Build 10.18.10.3346";
  gl.know({"glCopyImageSubData"});
  drv3d_gl3::DeviceDesc desc;
  LogRecorder log;
  ASSERT_TRUE(drv3d_gl3::init_info(&desc));
  EXPECT_TRUE(log.hasText("optional <glCopyImageSubData> GL function found!"));
  // The entry point is found first and cleared afterwards, so the "found!" line in the log does
  // not mean the pointer is usable. Code that copies images has to test the pointer.
  EXPECT_EQ(drv3d_gl3::glCopyImageSubData, nullptr);
  EXPECT_TRUE(log.hasText("since there is no working drivers which supports glCopyImageSubData correctly, we switch it's usage "
                          "completely on intel"));
}

TEST_F(GlApi, DriverDescriptionFollowsVendorAndExtensions)
{
  struct Case
  {
    const char *vendor;
    std::vector<std::string> extensions;
    // Whether the fake knows glDepthBoundsEXT. The Mesa row lists the extension without the
    // function and gets the same caps as the NVIDIA row, which has neither, so the extension
    // string alone is not enough.
    bool depthBounds;
    unsigned capsA, capsB;
    int vsStart, vsStages;
  } cases[] = {
      {"NVIDIA Corporation", {}, false, 0x68000741, 0x42FE8D0B | 0x8000000, 16, 16},
      {"ATI Technologies Inc.",
       {"GL_EXT_texture_filter_anisotropic", "GL_ARB_texture_gather", "GL_EXT_depth_bounds_test"},
       true,
       0xE8000749,
       0x42FE8D0B | 0x10000 | 0x10000000,
       12,
       4},
      {"Mesa", {"GL_EXT_depth_bounds_test"}, false, 0x68000741, 0x42FE8D0B | 0x8000000, 12, 4},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.vendor);
    gl.vendor = c.vendor;
    gl.extensions = c.extensions;
    // Known names carry over from row to row, so the name must be erased again after the ATI row
    // added it.
    if (c.depthBounds)
      gl.know({"glDepthBoundsEXT"});
    else
      gl.known.erase("glDepthBoundsEXT");
    // Fills the global gl_info and not a local desc, because make_drv_desc is passed only its
    // output and takes the device data from shared state. The order matters: init_info, then
    // make_drv_desc, then get_driver_desc.
    ASSERT_TRUE(drv3d_gl3::init_info(&drv3d_gl3::gl_info));
    drv3d_gl3::make_drv_desc(drv3d_gl3::drv_desc);
    const Driver3dDesc &d = d3d::get_driver_desc();
    EXPECT_EQ(d.capsA, c.capsA);
    EXPECT_EQ(d.capsB, c.capsB);
    EXPECT_EQ(drv3d_gl3::start_vs_samplers, c.vsStart);
    EXPECT_EQ(d.maxVertexStages, c.vsStages);
    EXPECT_EQ(d.maxTexWidth, 16384);
    EXPECT_EQ(d.maxVolSize, 2048);
    EXPECT_EQ(d.maxPixelStages, 32);
    EXPECT_EQ(d.maxVsConsts, 1024);
    EXPECT_EQ(d.maxColorAttachments, 8);
    EXPECT_EQ(d.shaderLevels, 0x1CF);
    // This caps value occurs only in the row that lists GL_EXT_texture_filter_anisotropic. If the
    // row's capsA changes, change the condition with it, or the anisotropy check is skipped
    // without notice.
    if (c.capsA == 0xE8000749)
    {
      EXPECT_EQ(drv3d_gl3::gl_info.max_anisotropy, 16);
    }
  }
  EXPECT_STREQ(d3d::get_device_name(), "Fake Renderer");
}
