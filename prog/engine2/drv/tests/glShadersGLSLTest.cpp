// Shader objects against the fake GL: the three blob forms and every way a
// packed blob can be broken, slots and their reuse, the version prefix and
// the empty-main rule, output flags, deletion and the compile-failure log.
#include "support/pipelineFixture.h"

#include <testSupport/packers.h>
#include <testSupport/shaderBlobs.h>

using namespace fakegl;
using testsupport::Bytes;
using testsupport::LogRecorder;
using testsupport::ShaderBlob;

namespace
{
using ShaderTables = Pipeline;

// Declares just xlat_oCol0, so the output flags read back for it are bit 0 alone.
const std::string PS_TEXT = "out vec4 xlat_oCol0;\nvoid main() { xlat_oCol0 = vec4(1.0); }\n";

std::string source_of(FakeGl &gl, GLuint shader)
{
  return gl.shaderSources[shader];
}
} // namespace

// The names queued in shaderNames are handed out one per creation, so slots 0 to 3 hold names 21
// to 24 and each source can be looked up by name. Creation order therefore matters here.
TEST_F(ShaderTables, BlobFormsPickTheirText)
{
  gl.shaderNames = {21, 22, 23, 24};
  ShaderBlob headed = testsupport::shader_blob_headed(PS_TEXT, 4096, 77);
  ShaderBlob plain = testsupport::shader_blob_plain(PS_TEXT);
  // The first word tells the forms apart. The text starts with "out ", which read as a
  // little-endian word is 0x2074756F, far above 4096, so it counts as text and not as a header.
  ASSERT_GT(plain[0], 4096u);
  // A first word of 4097 starts plain text: its own bytes are the text.
  ShaderBlob plain4097 = testsupport::shader_blob_headed(PS_TEXT, 4097, 0);
  ShaderBlob packed = testsupport::shader_blob_packed(PS_TEXT);

  EXPECT_EQ(d3d::create_pixel_shader(headed.data()), 0);
  EXPECT_EQ(source_of(gl, 21), "#version 150\n" + PS_TEXT);
  EXPECT_EQ(d3d::create_pixel_shader(plain.data()), 1);
  EXPECT_EQ(source_of(gl, 22), "#version 150\n" + PS_TEXT);
  EXPECT_EQ(d3d::create_pixel_shader(plain4097.data()), 2);
  // 4097 is 0x1001, stored as the bytes 01 10 00 00. The first zero byte ends the string, so two
  // characters follow the version line and PS_TEXT is never reached.
  EXPECT_EQ(source_of(gl, 23), "#version 150\n\x01\x10");
  EXPECT_EQ(d3d::create_pixel_shader(packed.data()), 3);
  EXPECT_EQ(source_of(gl, 24), "#version 150\n" + PS_TEXT);
  EXPECT_EQ(drv3d_gl3::get_ps_shader(3), 24u);
  EXPECT_EQ(drv3d_gl3::get_ps_shader_out_flags(3), 1u);
}

TEST_F(ShaderTables, BrokenPackedBlobsFailBeforeTakingASlot)
{
  const std::string text = "void main() {}";
  // Writes the length word at byte 8 separately from the text that is kept, so the two can
  // disagree.
  auto payload_with_len = [&](uint32_t len, size_t keep_text)
  {
    Bytes p = testsupport::shader_blob_payload(text.substr(0, keep_text));
    testsupport::put32(p, 8, len);
    return p;
  };
  Bytes whole = testsupport::zlib_pack(testsupport::shader_blob_payload(text), 9);
  // Eight bytes are the two words before the length, so unpacking succeeds but runs out just where
  // L should be.
  Bytes two_words = testsupport::zlib_pack(Bytes(8, 0), 9);                                   // ends before L
  // L says 14 while only 5 characters follow it.
  Bytes short_text = testsupport::zlib_pack(payload_with_len((uint32_t)text.size(), 5), 9);   // ends inside the text
  // 0xFFFFFFF0 is -16 when read as a signed 32-bit value.
  Bytes negative_len = testsupport::zlib_pack(payload_with_len(0xFFFFFFF0u, text.size()), 9); // L < 0
  Bytes garbled = testsupport::random_bytes(64, 3);
  Bytes cut = Bytes(whole.begin(), whole.begin() + whole.size() / 2);
  struct Case
  {
    const char *what;
    Bytes zlib;
    // Kept apart from zlib.size() so that N = 0 and N = -5 can be paired with an intact stream,
    // leaving N as the sole reason to fail.
    int32_t n;
  } cases[] = {
      {"N = 0", whole, 0},
      {"N < 0", whole, -5},
      {"ends before the length", two_words, (int32_t)two_words.size()},
      {"ends inside the text", short_text, (int32_t)short_text.size()},
      {"negative length", negative_len, (int32_t)negative_len.size()},
      {"garbled", garbled, (int32_t)garbled.size()},
      {"compressed stream cut", cut, (int32_t)cut.size()},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ShaderBlob blob = testsupport::shader_blob_packed(c.zlib, c.n);
    gl.clearCalls();
    EXPECT_EQ(d3d::create_vertex_shader(blob.data()), -1);
    std::string err = lastError();
    EXPECT_EQ(err.rfind("failed to unpack shader ", 0), 0u) << err;
    EXPECT_NE(err.find(", sz=" + std::to_string(c.n) + ", pos="), std::string::npos) << err;
    EXPECT_EQ(gl.countCalls("glCreateShader"), 0);
    // Unpacking comes before a slot is taken, so the table must still be empty after every case.
    EXPECT_EQ(drv3d_gl3::VertexShaders::prog.size(), 0);
  }

  // A length above what N packed bytes can inflate to is refused unread.
  Bytes huge = testsupport::zlib_pack(payload_with_len(0, 0), 9);
  Bytes huge_payload = testsupport::shader_blob_payload("");
  // Deflate expands at most about 1032 to 1, so 40 packed bytes give no more than 41280. The
  // length claimed here is 41281, one past that limit.
  testsupport::put32(huge_payload, 8, 1032u * 40 + 1);
  huge = testsupport::zlib_pack(huge_payload, 9);
  huge.resize(40, 0);
  ShaderBlob blob = testsupport::shader_blob_packed(huge, 40);
  EXPECT_EQ(d3d::create_vertex_shader(blob.data()), -1);
  EXPECT_EQ(lastError().rfind("failed to unpack shader ", 0), 0u);
  EXPECT_TRUE(asserts.empty());
}

// Creation two fails to compile: name 31 is deleted and slot 1 is given back. The next creation
// takes slot 1 with name 32, and the one after it slot 2 with name 33.
TEST_F(ShaderTables, SlotsAreReusedAndNeverMistakenForFree)
{
  LogRecorder log;
  gl.compileFailMarker = "BROKEN";
  gl.shaderNames = {1281, 31, 32, 33};
  EXPECT_EQ(drv3d_gl3::create_vertex_shader_glsl("void main() {}"), 0);
  EXPECT_EQ(drv3d_gl3::get_vs_shader(0), 1281u) << "GL_INVALID_VALUE as a name is a live shader";
  EXPECT_EQ(drv3d_gl3::create_vertex_shader_glsl("BROKEN"), -1);
  EXPECT_EQ(lastError(), "failed to compile shader");
  EXPECT_EQ(log.withFmt("error <%s>").size(), 1u);
  EXPECT_EQ(gl.countExact("glDeleteShader(31)"), 1);
  EXPECT_EQ(drv3d_gl3::create_vertex_shader_glsl("void main() {}"), 1) << "the failed compile's slot";
  EXPECT_EQ(drv3d_gl3::create_vertex_shader_glsl("void main() {}"), 2);

  d3d::delete_vertex_shader(1);
  int vs, ps;
  // With false the count is of slots ever used, so it stays 3 although shader 1 is deleted. With
  // true it is the table's capacity, 64 here and 0 for the pixel table nothing was added to.
  drv3d_gl3::get_stat_shaders(false, vs, ps);
  EXPECT_EQ(vs, 3);
  drv3d_gl3::get_stat_shaders(true, vs, ps);
  EXPECT_EQ(vs, 64);
  EXPECT_EQ(ps, 0);
}

// A version line counts only at the very start of the text, so one leading newline is enough to
// get the prefix added. An empty main body is appended to the bare declaration at 127 characters
// but not at 128.
TEST_F(ShaderTables, VersionPrefixAndEmptyMain)
{
  const std::string decl = "void main ();";
  // Pads the 13-character declaration with spaces and a final newline to exactly len characters;
  // len must be at least 14 or the subtraction wraps.
  auto padded = [&](size_t len) { return decl + std::string(len - decl.size() - 1, ' ') + "\n"; };
  struct Case
  {
    std::string text, expected;
  } cases[] = {
      {"#version 330\nvoid main() {}", "#version 330\nvoid main() {}"},
      {"\n#version 330\nvoid main() {}", "#version 150\n\n#version 330\nvoid main() {}"},
      {padded(127), "#version 150\n" + padded(127) + "\nvoid main () {}\n"},
      {padded(128), "#version 150\n" + padded(128)},
  };
  GLuint name = 40;
  for (const Case &c : cases)
  {
    gl.shaderNames = {name};
    ASSERT_GE(drv3d_gl3::create_vertex_shader_glsl(c.text.c_str()), 0);
    EXPECT_EQ(source_of(gl, name++), c.expected) << c.text.size();
  }
}

TEST_F(ShaderTables, OutputFlagsAndDeletingTwice)
{
  gl.shaderNames = {50, 51};
  int ps = drv3d_gl3::create_pixel_shader_glsl("out vec4 xlat_oCol1; out vec4 xlat_oCol3; void main() {}");
  // Outputs 1 and 3 set bits 1 and 3, 0x02 + 0x08 = 0x0A. Creating the program then binds one
  // location per set bit.
  EXPECT_EQ(drv3d_gl3::get_ps_shader_out_flags(ps), 0x0Au);
  int vs = drv3d_gl3::create_vertex_shader_glsl("void main() {}");
  int prog = d3d::create_program(vs, ps, posDecl());
  ASSERT_GE(prog, 0);
  EXPECT_EQ(gl.countCalls("glBindFragDataLocation"), 2);

  gl.clearCalls();
  d3d::delete_pixel_shader(ps);
  EXPECT_EQ(gl.countExact("glDeleteShader(50)"), 1);
  EXPECT_EQ(gl.countCalls("glDeleteProgram"), 1);
  // Deleting a shader takes the program built from it along, leaving its reference count at 0.
  EXPECT_EQ(drv3d_gl3::program[prog].refCnt, 0);
  gl.clearCalls();
  d3d::delete_pixel_shader(ps);
  EXPECT_TRUE(gl.calls().empty());
  d3d::delete_pixel_shader(5);
  // The sole assert comes from id 5, which lies beyond the table's one slot. Deleting the freed id
  // again is in range and passes silently.
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"id >= 0 && id < prog.count()"}));
}

TEST_F(ShaderTables, CompileFailureLogsTheTextInPieces)
{
  gl.compileFailMarker = "BROKEN";
  for (size_t len : {3999u, 4000u, 4001u, 8001u})
  {
    SCOPED_TRACE(len);
    LogRecorder log;
    std::string text = "BROKEN" + std::string(len - 6, 'x');
    EXPECT_EQ(drv3d_gl3::create_pixel_shader_glsl(text.c_str()), -1);
    size_t pieces = log.withFmt("%.4000s").size();
    // A full piece is cut only while more than 4000 characters remain: 4000 gives none, 4001 gives
    // one and 8001 gives two, the last two each leaving one character over.
    EXPECT_EQ(pieces, len <= 4000 ? 0u : (len - 1) / 4000);
    EXPECT_EQ(log.withFmt("shader (%d bytes):\n%s\n").size(), len < 4000 ? 1u : 0u);
    auto last = log.withFmt("%s\n");
    ASSERT_EQ(last.size(), len < 4000 ? 0u : 1u);
    if (!last.empty())
    {
      // The extra 1 is the newline from the format; for 8001 the last entry is 8001 - 8000 + 1 = 2
      // characters.
      EXPECT_EQ(last[0].text.size(), len - pieces * 4000 + 1);
    }
    EXPECT_EQ(log.withFmt("shader (prefix): %s\n").size(), 1u);
  }
}

TEST_F(ShaderTables, SingleShadersCannotBeBound)
{
  EXPECT_FALSE(d3d::set_vertex_shader(0));
  EXPECT_FALSE(d3d::set_pixel_shader(0));
  EXPECT_EQ(asserts.reports(), (std::vector<std::string>{"0 | unsupported", "0 | unsupported"}));
  EXPECT_EQ(d3d::create_vertex_shader_asm("vs_3_0"), -1);
  EXPECT_EQ(d3d::create_pixel_shader_zarvo(nullptr, 0), -1);
}
