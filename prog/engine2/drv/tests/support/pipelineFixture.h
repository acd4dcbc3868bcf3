// The fake GL with the driver's shader, declaration and program tables set
// up as a video start-up leaves them (minus the debug program), and emptied
// again at the end, so each test starts from empty tables.
#pragma once

#include "fakeGl.h"

#include <glDrvCmd.h>
#include <glProgram.h>
#include <glShadersGLSL.h>
#include <glVdecl.h>
#include <glVb.h>

#include <3d/drawStat.h>
#include <3d/drv3d.h>
#include <3d/drv3dVdecl.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string>

namespace fakegl
{
struct Pipeline : testing::Test
{
  DriverOnThisThread onThisThread;
  FakeGl gl;
  testsupport::AssertRecorder asserts;

  Pipeline()
  {
    gl.knowRequired();
    drv3d_gl3::link_gl(nullptr);
    drv3d_gl3::drv_desc.maxPixelStages = 16;
    drv3d_gl3::drv_desc.maxVertexStages = 16;
    drv3d_gl3::start_vs_samplers = 12;
    drv3d_gl3::gl_info.max_vertex_uniform_vectors = 1024;
    drv3d_gl3::init_vdecls();
    drv3d_gl3::VDecl::max_attribs = 16;
    drv3d_gl3::next_state.init();
    drv3d_gl3::vcState.reset();
    drv3d_gl3::pcState.reset();
    for (unsigned &b : drv3d_gl3::Program::binded_program) b = 0;
    for (int c = 0; c < drv3d_gl3::MAX_CONTEXTS; c++)
    {
      drv3d_gl3::VAOState::binded_vao[c] = 0;
      drv3d_gl3::VAOState::vao_thread_cnt_vb[c] = drv3d_gl3::VAOState::vao_thread_cnt_ib[c] = 0;
      drv3d_gl3::GlArrayVBO::binded_vbo[c] = 0;
    }
    Stat3D::g_draw_stat = {};
  }
  ~Pipeline()
  {
    drv3d_gl3::close_vprogs();
    drv3d_gl3::close_vbuffers();
    drv3d_gl3::glBufferStorage = nullptr;
  }

  // Persistent rings need glBufferStorage, an optional entry point.
  void withBufferStorage()
  {
    gl.know({"glBufferStorage"});
    drv3d_gl3::glBufferStorage = (PFNGLBUFFERSTORAGEPROC)gl.lookup("glBufferStorage");
  }

  // Declaration: position (3 floats) and colour in stream 0.
  static int posColDecl()
  {
    const unsigned long d[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR), VSD_END};
    return d3d::create_vdecl(d);
  }
  static int posDecl()
  {
    const unsigned long d[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_END};
    return d3d::create_vdecl(d);
  }
  static std::string lastError()
  {
    std::string e = d3d::get_last_error();
    size_t colon = e.find(": ");
    return colon == std::string::npos ? e : e.substr(colon + 2);
  }
};
} // namespace fakegl
