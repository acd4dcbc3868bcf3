// Bad blobs of an effect class, tried one after another over an effect
// that holds a good load: each must be refused with one error line (naming
// `expect` when given) and leave the effect as it was.
#pragma once

#include <testSupport/bytes.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct BlobFault
{
  std::string what, expect;
  testsupport::Bytes blob;
};

// Every cut of `whole` every `step` bytes.
inline void add_cuts(std::vector<BlobFault> &cases, const testsupport::Bytes &whole, size_t step)
{
  for (size_t n = 0; n < whole.size(); n += step)
    cases.push_back({"cut to " + std::to_string(n), "", testsupport::Bytes(whole.begin(), whole.begin() + n)});
}

// `prime(fx)` loads the good blob; `load(fx, blob)` tries a bad one;
// `kept(fx)` checks what the good load left.
template<typename Fx, typename Prime, typename Load, typename Kept>
void expect_refused(const std::vector<BlobFault> &cases, Prime prime, Load load, Kept kept)
{
  for (const BlobFault &c : cases)
  {
    SCOPED_TRACE(c.what);
    Fx fx;
    ASSERT_TRUE(prime(fx));
    testsupport::LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, c.blob));
    ASSERT_EQ(log.lines().size(), 1u);
    if (!c.expect.empty())
    {
      EXPECT_NE(log.lines()[0].text.find(c.expect), std::string::npos) << log.lines()[0].text;
    }
    kept(fx);
  }
}
