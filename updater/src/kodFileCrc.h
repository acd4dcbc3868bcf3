// The CRC-32 (zlib's) of a whole file, as the fast check compares it with
// an archive entry's. Two twins give the same value for every file: the
// plain one reads the file front to back on the calling thread; the
// threaded one, for large files, splits it into ranges that helper threads
// read and checksum at once, and joins their values with crc32_combine.
// kod_file_crc picks between them by the file's size and the switch below.
#pragma once

#include "koPath.h"

#include <stdint.h>

// Threads the checksum of one file may use (1: the plain path only), and
// the least bytes a range must hold to be worth a thread of its own. The
// default is min(4, cores) threads and 2 MiB ranges.
void kod_set_crc_threads(unsigned threads, uint64_t minRange);
unsigned kod_crc_threads();
uint64_t kod_crc_min_range();

// False when the file cannot be opened or read.
bool kod_file_crc(const KoPath &path, uint32_t &crc);
bool kod_file_crc_plain(const KoPath &path, uint32_t &crc);
bool kod_file_crc_threaded(const KoPath &path, uint32_t &crc, unsigned threads, uint64_t minRange);
