// The base library's number readers, shared with the default delegates.
#pragma once

#include "sqObject.h"

// Reads a number from the start of `s`: a float when the text holds a '.',
// else a decimal or 0x-prefixed hexadecimal integer (saturating at the 64-bit
// limits). False, with `res` untouched, when no number is there.
bool str2num(const SQChar *s, SQObjectPtr &res);
// As str2num, but hexadecimal text is read as the 64 bits of an unsigned
// number (0xFFFFFFFFFFFFFFFF is -1) and needs at least one digit.
bool str2num64(const SQChar *s, SQObjectPtr &res);
