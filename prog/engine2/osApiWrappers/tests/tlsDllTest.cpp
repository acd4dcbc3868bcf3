// Thread-local keys and shared libraries.
#include <osApiWrappers/tls.h>
#include <osApiWrappers/dll.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

TEST(Tls, MissingKeyStoresNothing)
{
  int key = -1;
  EXPECT_EQ(osapi_tls_get(key), nullptr);
  EXPECT_EQ(osapi_tls_set(key, &key), 0);
  EXPECT_EQ(osapi_tls_key_term(&key), -1);
}

TEST(Tls, ValuesArePerThreadAndTheKeyIsMadeOnce)
{
  int key = -1;
  ASSERT_TRUE(osapi_tls_key_init(&key, false));
  ASSERT_NE(key, -1);
  int first = key;
  EXPECT_TRUE(osapi_tls_key_init(&key, false));
  EXPECT_EQ(key, first) << "an existing key is kept";

  int mine = 1, theirs = 2;
  EXPECT_EQ(osapi_tls_get(key), nullptr);
  EXPECT_EQ(osapi_tls_set(key, &mine), 0);
  void *seenBefore = &mine, *seenAfter = nullptr;
  std::thread(
      [&]
      {
        seenBefore = osapi_tls_get(key);
        osapi_tls_set(key, &theirs);
        seenAfter = osapi_tls_get(key);
      })
      .join();
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, &theirs);
  EXPECT_EQ(osapi_tls_get(key), &mine);

  EXPECT_EQ(osapi_tls_key_term(&key), 0);
  EXPECT_EQ(key, -1);
  EXPECT_EQ(osapi_tls_get(key), nullptr);
}

TEST(Tls, FreeOnExitReleasesEachThreadsValue)
{
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs AddressSanitizer to see the release";
#else
  int key = -1;
  ASSERT_TRUE(osapi_tls_key_init(&key, true));
  void *block = nullptr;
  std::thread(
      [&]
      {
        block = malloc(64);
        osapi_tls_set(key, block);
        EXPECT_FALSE(__asan_address_is_poisoned(block));
      })
      .join();
  EXPECT_TRUE(__asan_address_is_poisoned(block)) << "the value was freed when its thread ended";
  osapi_tls_key_term(&key);
#endif
}

TEST(Dll, LoadFindCloseAndFailures)
{
  void *h = os_dll_load("libm.so.6");
  ASSERT_NE(h, nullptr);
  auto cosFn = (double (*)(double))os_dll_get_symbol(h, "cos");
  ASSERT_NE(cosFn, nullptr);
  EXPECT_EQ(cosFn(0.0), 1.0);
  EXPECT_EQ(os_dll_get_symbol(h, "no_such_symbol_here"), nullptr);
  EXPECT_TRUE(os_dll_close(h));

  EXPECT_EQ(os_dll_load("libno-such-library.so.0"), nullptr);
  EXPECT_FALSE(os_dll_close(nullptr));
}
