// Video modes and gamma on a fake XRandR table: the driver's entry points
// point at functions over a scripted set of outputs, modes and CRTC ramps,
// so no test changes a real display's gamma.

// GoogleTest before Xlib: its macros (None, Bool) would break gtest's templates.
#include <gtest/gtest.h>

#include <3d/videoModes.h>

#include <linux_main.h>
#include <videoModesInternal.h>

#include <math.h>

#include <map>
#include <string>
#include <vector>

using namespace drv3d_gl3;

namespace
{
// An output's id is its position in fake.outputs plus one, so the scripts below name only its
// CRTC, its state and its mode ids.
struct FakeOutput
{
  RRCrtc crtc;
  Connection connection;
  std::vector<RRMode> modes;
};

// One global holds the whole script and the results, because the entry points are plain functions
// with nowhere to carry a context.
struct FakeDisplay
{
  std::vector<XRRModeInfo> modes;
  std::vector<FakeOutput> outputs;
  std::map<RRCrtc, int> rampSizes;             // CRTCs that have a ramp, by size
  std::map<RRCrtc, std::vector<uint16_t>> set; // last ramp set per CRTC (red)
  // gammaReads also counts reads that return null. The live counters rise with each allocation and
  // fall with each free, so zero means that everything was given back.
  int gammaReads = 0, liveRamps = 0, liveInfos = 0;
} fake;

XRRScreenResources *fake_resources(Display *, Window)
{
  auto *r = new XRRScreenResources{};
  r->nmode = int(fake.modes.size());
  // Borrowed from the script, so fake.modes must not change while the result is held, and
  // fake_free_resources leaves it alone.
  r->modes = fake.modes.data();
  r->noutput = int(fake.outputs.size());
  r->outputs = new RROutput[fake.outputs.size() + 1];
  for (size_t i = 0; i < fake.outputs.size(); i++) r->outputs[i] = RROutput(i + 1);
  return r;
}
void fake_free_resources(XRRScreenResources *r)
{
  delete[] r->outputs;
  delete r;
}
XRROutputInfo *fake_output(Display *, XRRScreenResources *, RROutput id)
{
  const FakeOutput &o = fake.outputs[id - 1];
  auto *info = new XRROutputInfo{};
  info->crtc = o.crtc;
  info->connection = o.connection;
  info->nmode = int(o.modes.size());
  info->modes = const_cast<RRMode *>(o.modes.data());
  fake.liveInfos++;
  return info;
}
void fake_free_output(XRROutputInfo *info)
{
  fake.liveInfos--;
  delete info;
}
// One block serves the three channels: with n = 4, red starts at 0, green at 4 and blue at 8.
// Freeing red therefore frees them all.
XRRCrtcGamma *fake_alloc_gamma(int n)
{
  auto *g = new XRRCrtcGamma{};
  g->size = n;
  g->red = new unsigned short[size_t(n) * 3];
  g->green = g->red + n;
  g->blue = g->green + n;
  fake.liveRamps++;
  return g;
}
void fake_free_gamma(XRRCrtcGamma *g)
{
  fake.liveRamps--;
  delete[] g->red;
  delete g;
}
XRRCrtcGamma *fake_get_gamma(Display *, RRCrtc crtc)
{
  fake.gammaReads++;
  auto it = fake.rampSizes.find(crtc);
  if (it == fake.rampSizes.end()) return nullptr;
  // Goes through the counted allocator, so the caller owes a matching free.
  XRRCrtcGamma *g = fake_alloc_gamma(it->second);
  for (int k = 0; k < g->size; k++) g->red[k] = g->green[k] = g->blue[k] = uint16_t(1000 + k); // the display's own ramp
  return g;
}
void fake_set_gamma(Display *, RRCrtc crtc, XRRCrtcGamma *g)
{
  // The values are copied, so the ramp may be freed right after the call. The entry appears only
  // here, which lets count() tell whether a CRTC was ever set.
  fake.set[crtc].assign(g->red, g->red + g->size);
}

XRRModeInfo mode(RRMode id, unsigned w, unsigned h)
{
  XRRModeInfo m{};
  m.id = id;
  m.width = w;
  m.height = h;
  return m;
}

std::vector<std::string> texts(const DynTab<String> &l)
{
  std::vector<std::string> v;
  for (const String &s : l) v.push_back(s.str());
  return v;
}

class VideoModes : public testing::Test
{
protected:
  void SetUp() override
  {
    fake = FakeDisplay();
    x11.display = reinterpret_cast<Display *>(&fake); // never dereferenced by the fakes
    x11.rootWindow = 1;
    xrandr = Xrandr();
    xrandr.XRRGetScreenResources = fake_resources;
    xrandr.XRRFreeScreenResources = fake_free_resources;
    xrandr.XRRGetOutputInfo = fake_output;
    xrandr.XRRFreeOutputInfo = fake_free_output;
    xrandr.XRRGetCrtcGamma = fake_get_gamma;
    xrandr.XRRSetCrtcGamma = fake_set_gamma;
    xrandr.XRRAllocGamma = fake_alloc_gamma;
    xrandr.XRRFreeGamma = fake_free_gamma;
  }
  void TearDown() override
  {
    // Has to run while the fakes are installed and before the counters are checked, as saved ramps
    // are held until then.
    restore_gammas();
    EXPECT_EQ(fake.liveRamps, 0);
    EXPECT_EQ(fake.liveInfos, 0);
    xrandr = Xrandr();
    x11 = X11();
  }
};

TEST_F(VideoModes, ListsEachSizeOnceFromConnectedOutputs)
{
  fake.modes = {mode(10, 1920, 1080), mode(11, 1280, 720), mode(12, 1920, 1080), mode(13, 640, 480), mode(14, 800, 600)};
  fake.outputs = {
      {100, RR_Connected, {10, 11}},
      {101, RR_Connected, {12, 99, 14}}, // the same 1920 x 1080 under another id; 99 is in no list
      {0, RR_Connected, {13}},           // no CRTC
      {102, RR_Disconnected, {13}},
  };
  DynTab<String> list;
  list.push_back(String("stale"));
  d3d::get_video_modes_list(list);
  // 640 x 480 is missing because only the output without a CRTC and the disconnected one offer it.
  EXPECT_EQ(texts(list), (std::vector<std::string>{"1920 x 1080", "1280 x 720", "800 x 600"}));

  // With no entry points the list is a fixed one, again replacing what it held.
  xrandr = Xrandr();
  d3d::get_video_modes_list(list);
  EXPECT_EQ(texts(list), (std::vector<std::string>{"800 x 600", "1024 x 768", "1280 x 720", "1366 x 768", "1280 x 1024",
                                                   "1440 x 900", "1600 x 900", "1680 x 1050", "1920 x 1080"}));
}

TEST_F(VideoModes, GammaRampsFollowTheExponent)
{
  fake.outputs = {{100, RR_Connected, {}}, {101, RR_Connected, {}}, {102, RR_Connected, {}}};
  fake.rampSizes = {{100, 256}, {101, 1}}; // 102 has no ramp at all
  ASSERT_TRUE(d3d::setgamma(1.0f));
  ASSERT_EQ(fake.set[100].size(), 256u);
  // 65535 / 255 is exactly 257, so the identity ramp needs no rounding.
  for (int k = 0; k < 256; k++) ASSERT_EQ(fake.set[100][k], 257 * k) << k;
  EXPECT_EQ(fake.set.count(101), 0u) << "a ramp of one entry is left alone";
  EXPECT_EQ(fake.set.count(102), 0u);

  const std::vector<uint16_t> identity = fake.set[100];
  for (float g : {0.0f, -2.0f})
  {
    ASSERT_TRUE(d3d::setgamma(g));
    EXPECT_EQ(fake.set[100], identity) << g;
  }
  ASSERT_TRUE(d3d::setgamma(2.0f));
  // Gamma 2 is a square root: entry 64 is sqrt(64 / 255) * 65535, about 32831.7, stored as 32832.
  for (int k : {0, 64, 128, 255}) EXPECT_EQ(fake.set[100][k], uint16_t(floorf(sqrtf(k / 255.0f) * 65535.0f + 0.5f))) << k;
  // A size of one leaves no interval to divide by, and the entry is full scale.
  EXPECT_EQ(gamma_ramp_value(0, 1, 2.0f), 65535);
}

TEST_F(VideoModes, RampsAreSavedOnceAndRestoredAtRelease)
{
  fake.outputs = {{100, RR_Connected, {}}, {101, RR_Disconnected, {}}};
  fake.rampSizes = {{100, 4}, {101, 4}};
  set_gamma(2.2f);
  EXPECT_FLOAT_EQ(get_current_gamma(), 2.2f);
  const int reads = fake.gammaReads;
  EXPECT_EQ(reads, 1) << "the disconnected output's CRTC is not read";
  set_gamma(1.5f);
  EXPECT_EQ(fake.gammaReads, reads) << "later changes reuse the saved ramps";
  EXPECT_NE(fake.set[100], (std::vector<uint16_t>{1000, 1001, 1002, 1003}));

  // Comes before xrandr is cleared below, since the ramps are set back and freed through its entry
  // points.
  restore_gammas();
  EXPECT_EQ(fake.set[100], (std::vector<uint16_t>{1000, 1001, 1002, 1003}));
  EXPECT_EQ(fake.liveRamps, 0);
  EXPECT_EQ(fake.set.count(101), 0u);

  // Without XRandR only the stored value changes.
  xrandr = Xrandr();
  EXPECT_FALSE(d3d::setgamma(1.0f));
  set_gamma(0.8f);
  EXPECT_FLOAT_EQ(get_current_gamma(), 0.8f);
  // SetUp does not reset the stored gamma, so 1.0 is put back for the tests that follow.
  set_gamma(1.0f);
}
} // namespace
