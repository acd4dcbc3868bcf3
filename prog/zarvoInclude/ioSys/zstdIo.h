// zstd over memory and between streams. The one-shot pair maps straight onto
// zstd; the stream pair moves one zstd frame from an input stream to an output
// stream through bounded buffers. Failures are results, never exceptions: the
// zstd error code comes back (test it with ZSTD_isError, or as a negative int
// from the stream pair, which also logs "err=%08X %s"). Exceptions of the
// streams themselves pass through after every buffer is freed.
#pragma once

#include <stddef.h>

class IGenLoad;
class IGenSave;

// ZSTD_compress at `level`: the compressed size or a zstd error code.
size_t z321_deflate(void *dst, size_t dstSize, const void *src, size_t srcSize, int level);
// ZSTD_decompress: the decompressed size or a zstd error code.
size_t z321_inflate(void *dst, size_t dstSize, const void *src, size_t srcSize);

// Compresses the next `size` bytes of `src` into one frame (level 11) written to
// `dest`. Below `oneShotLimit` bytes the data are packed in one call into a
// buffer of ZSTD_compressBound size, so incompressible data pack too; otherwise
// they are streamed. Returns the compressed bytes written, or the low 32 bits
// of a zstd error code (a source that ends early is ZSTD_error_srcSize_wrong).
int z321_deflate_d(IGenSave &dest, IGenLoad &src, int size, size_t oneShotLimit);
// Decompresses one frame of at most `size` compressed bytes of `src` into
// `dest`; bytes after the frame's end are not decoded. Returns the decompressed
// bytes written, or the low 32 bits of a zstd error code (a frame cut short by
// `size` or by the source is ZSTD_error_srcSize_wrong).
int z321_inflate_d(IGenSave &dest, IGenLoad &src, int size);
