// Input-pulling inflate over zlib's public inflate().
//
// inflate() keeps all of its decoding state (bit buffer, block mode, window)
// in the stream between calls and may stop anywhere, so pulling input is a
// loop around it: run inflate() until it stops, and when it stopped only
// because its input ran dry, ask the callback and run it again. The call's
// result is then judged over the whole call, as inflate() judges one call:
// no input consumed and no output produced (or Z_FINISH) turns Z_OK into
// Z_BUF_ERROR.
#include <ioSys/inflateEx.h>

// True while inflate() is copying the body of a stored block: inflateMark()
// then has -1 in its upper part and the bytes still to copy in its lower 16 bits.
static bool in_stored_copy(z_stream *strm)
{
  long mark = inflateMark(strm);
  return (mark >> 16) == -1 && (mark & 0xffff) != 0;
}

// Asks the callback for input. A refusal leaves the stream's input fields as
// they were, whatever the callback wrote into them; an "answer" of no bytes
// counts as a refusal, so a faulty callback cannot make the loop spin.
static bool pull_input(z_stream *strm, inflate_fetch_cb fetch, void *ctx)
{
  if (!fetch) return false;
  z_const Bytef *next = strm->next_in;
  uInt avail = strm->avail_in;
  if (fetch(ctx, strm) && strm->avail_in != 0) return true;
  strm->next_in = next;
  strm->avail_in = avail;
  return false;
}

extern "C" int inflateEx(z_stream *strm, int flush, inflate_fetch_cb fetch, void *ctx)
{
  if (!strm || !strm->state || !strm->next_out || (!strm->next_in && strm->avail_in != 0)) return Z_STREAM_ERROR;
  if (strm->avail_in == 0 && !pull_input(strm, fetch, ctx)) return Z_BUF_ERROR;

  const uLong in0 = strm->total_in, out0 = strm->total_out;
  int ret;
  for (;;)
  {
    ret = inflate(strm, flush);
    // Z_BUF_ERROR here only says that this round could not go on; whether the
    // call as a whole made progress is decided below.
    if (ret != Z_OK && ret != Z_BUF_ERROR) break;
    if (strm->avail_out == 0 || strm->avail_in != 0) break; // output full, or a Z_BLOCK / Z_TREES stop
    if ((flush == Z_BLOCK || flush == Z_TREES) && (strm->data_type & (128 | 256))) break;
    if (in_stored_copy(strm)) break;
    if (!pull_input(strm, fetch, ctx)) break;
  }

  if (ret == Z_OK || ret == Z_BUF_ERROR)
  {
    bool progress = strm->total_in != in0 || strm->total_out != out0;
    ret = (!progress || flush == Z_FINISH) ? Z_BUF_ERROR : Z_OK;
  }
  return ret;
}
