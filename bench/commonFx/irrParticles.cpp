// Irrlicht's particle systems for the particle-frame benchmark's peer.
#include "irrParticles.h"

#include <irrlicht.h>

#include <vector>

using namespace irr;

namespace
{
// Notes how many particles its node holds; changes none of them.
struct CountingAffector final : scene::IParticleAffector
{
  // Overwritten at each update, not summed; zero until the node is first animated.
  u32 count = 0;
  void affect(u32, scene::SParticle *, u32 n) override { count = n; }
  scene::E_PARTICLE_AFFECTOR_TYPE getType() const override { return scene::EPAT_NONE; }
};
} // namespace

// Holds everything that needs Irrlicht's types, so the header can do with a forward declaration.
struct irrpeer::Systems::State
{
  IrrlichtDevice *dev = nullptr;
  // Borrowed pointers: the particle nodes hold the references that keep these alive, and the nodes
  // live as long as the device.
  std::vector<CountingAffector *> counters;
  u32 now = 1000;
};

irrpeer::Systems::~Systems()
{
  // Dropping the device also frees the scene with its nodes and affectors. Both tests are needed:
  // `st` is null if start() was never called, and `dev` is null if the device could not be
  // created.
  if (st && st->dev) st->dev->drop();
  delete st;
}

// To be called once per object, before frame(). On failure the state stays in `st` for the
// destructor to free.
bool irrpeer::Systems::start(const SystemDesc *d, int n)
{
  SIrrlichtCreationParameters p;
  p.DriverType = video::EDT_NULL;
  p.WindowSize = core::dimension2d<u32>(640, 480);
  p.LoggingLevel = ELL_NONE;
  st = new State;
  st->dev = createDeviceEx(p);
  if (!st->dev) return false;
  scene::ISceneManager *smgr = st->dev->getSceneManager();
  smgr->addCameraSceneNode(nullptr, core::vector3df(0, 0, -20), core::vector3df(0, 0, 0));
  for (int i = 0; i < n; i++)
  {
    const SystemDesc &s = d[i];
    // `false` asks for a node without the default emitter, as its own is set below.
    scene::IParticleSystemSceneNode *ps = smgr->addParticleSystemSceneNode(false);
    // With culling on, a node outside the camera's view would be skipped by drawAll and its
    // particles would not advance.
    ps->setAutomaticCulling(scene::EAC_OFF);
    const video::SColor white(255, 255, 255, 255);
    const core::dimension2df size(s.size, s.size);
    // Equal minimum and maximum for rate, life and size remove that randomness and give a steady
    // count of rate times life: 2000 a second living 5000 ms hold about 10,000.
    scene::IParticleEmitter *em = ps->createBoxEmitter(
        core::aabbox3df(s.box[0], s.box[1], s.box[2], s.box[3], s.box[4], s.box[5]),
        core::vector3df(s.dir[0], s.dir[1], s.dir[2]), s.rate, s.rate, white, white, s.lifeMs, s.lifeMs, s.maxAngle, size, size);
    ps->setEmitter(em);
    // The node took its own reference in setEmitter, so the one from creation is given back. The
    // affectors below follow the same pattern, which is why `c` may still be stored after its
    // drop().
    em->drop();
    scene::IParticleAffector *g = ps->createGravityAffector(core::vector3df(s.gravity[0], s.gravity[1], s.gravity[2]), 1000);
    ps->addAffector(g);
    g->drop();
    scene::IParticleAffector *fade = ps->createFadeOutParticleAffector(video::SColor(0, 0, 0, 0), 1000);
    ps->addAffector(fade);
    fade->drop();
    CountingAffector *c = new CountingAffector;
    ps->addAffector(c);
    c->drop();
    st->counters.push_back(c);
  }
  ITimer *timer = st->dev->getTimer();
  // With the timer stopped, time moves only through setTime, so the simulated step does not depend
  // on how fast the frames run.
  timer->stop();
  timer->setTime(st->now);
  return true;
}

void irrpeer::Systems::frame(unsigned ms)
{
  // The clock moves before drawAll, which reads it to find the elapsed time: a first call with 33
  // goes from 1000 to 1033.
  st->now += ms;
  st->dev->getTimer()->setTime(st->now);
  video::IVideoDriver *driver = st->dev->getVideoDriver();
  driver->beginScene(false, false);
  st->dev->getSceneManager()->drawAll();
  driver->endScene();
}

// An index outside the started nodes gives 0, but start() must have been called, since `st` is not
// tested.
unsigned irrpeer::Systems::count(int i) const
{
  return i >= 0 && i < (int)st->counters.size() ? st->counters[i]->count : 0;
}
