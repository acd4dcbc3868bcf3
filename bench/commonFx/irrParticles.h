// Irrlicht 1.8's particle systems on its null device, behind a header free
// of Irrlicht's own: its headers build only as C++17 (irrParticles.cpp).
#pragma once

namespace irrpeer
{
// One particle system scene node: a box emitter (box min and max corners,
// direction per millisecond, particles per second, life, the spread angle
// in degrees), a gravity affector reaching `gravity` after 1000 ms, a
// fade-out affector, and square particles of side `size`.
struct SystemDesc
{
  float box[6];
  float dir[3];
  unsigned rate, lifeMs;
  int maxAngle;
  float gravity[3];
  float size;
};

class Systems
{
public:
  Systems() = default;
  Systems(const Systems &) = delete;
  Systems &operator=(const Systems &) = delete;
  ~Systems();
  // The device, a camera at (0, 0, -20) looking at the origin, the nodes.
  bool start(const SystemDesc *d, int n);
  // Advances the virtual clock by `ms` and draws the scene.
  void frame(unsigned ms);
  // Particles node `i` held at its last update.
  unsigned count(int i) const;

private:
  struct State;
  State *st = nullptr;
};
} // namespace irrpeer
