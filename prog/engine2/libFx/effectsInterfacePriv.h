// What the renderer's own tests look at behind the interface: the rings and
// the quad batcher.
#pragma once

struct RingDynamicVB;
struct RingDynamicIB;
class DynShaderQuadBuf;

namespace fxpriv
{
RingDynamicVB *ring_vb();
RingDynamicIB *ring_ib();
DynShaderQuadBuf *quad_buf();
} // namespace fxpriv
