// MD5 digests (RFC 1321), fed incrementally. Used to detect damaged or changed
// data, never for security.
#pragma once

#include <stdint.h>

struct md5_state_t
{
  uint32_t count[2]; // message length in bits, low word first
  uint32_t abcd[4];  // chaining words A, B, C, D
  uint8_t buf[64];   // a partial input block
};
static_assert(sizeof(md5_state_t) == 88);

extern "C"
{
  void md5_init(md5_state_t *pms);
  // A count below 1 does nothing.
  void md5_append(md5_state_t *pms, const uint8_t *data, int nbytes);
  // Pads the message and writes the 16-byte digest.
  void md5_finish(md5_state_t *pms, uint8_t digest[16]);
}
