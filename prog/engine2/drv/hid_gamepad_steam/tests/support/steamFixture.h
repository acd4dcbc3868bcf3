// The fixture of the Steam tests: the layer pointed at the scripted stand-in
// of the client library (full, bare or an empty folder), the script reset for
// every test, and the layer shut down after it.
#pragma once

#include "steamDouble.h"

#include <steam/steamapi.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

class SteamTest : public testing::Test
{
public:
  static SteamDoubleScript &script()
  {
    // The test's own hold on the stand-in keeps it, and its script, loaded
    // across the layer's opens and closes.
    static SteamDoubleScript *s = []
    {
      void *h = dlopen(STEAM_DOUBLE_FULL_DIR "/libsteam_api.so", RTLD_NOW);
      if (!h) return (SteamDoubleScript *)nullptr;
      auto get = (SteamDoubleScript * (*)()) dlsym(h, "steam_double_script");
      return get ? get() : nullptr;
    }();
    if (!s) abort();
    return *s;
  }

protected:
  void SetUp() override
  {
    script() = SteamDoubleScript();
    steamapi::set_library_folder(STEAM_DOUBLE_FULL_DIR);
  }
  void TearDown() override
  {
    steamapi::shutdown();
    steamapi::set_library_folder(nullptr);
  }
  // Starts the layer on the full stand-in.
  void start()
  {
    steamapi::init(480);
    ASSERT_TRUE(steamapi::is_running());
    script().calls.clear();
  }
};
