// Localised resource texts: every "@loc:key@" marker in a text becomes the
// key's text from the loaded localisation table (or the table's placeholder
// for a key it lacks). The result lives in one shared buffer that the next
// call rebuilds, so a returned stream is read whole before the next call.
// Main thread only.
#pragma once

class IGenLoad;
class MemGeneralLoadCB;
class InPlaceMemLoadCB;
class String;

// Substitutes the markers of a zero-terminated text into the shared buffer.
void localize_text(const char *text);
// The shared buffer's current bytes and count (no terminator).
const char *localize_result_data();
int localize_result_size();

// A new stream over the localised copy of the source's whole memory block,
// whatever its read position; the caller deletes it (the buffer stays).
InPlaceMemLoadCB *localize_mem(MemGeneralLoadCB *source);
// Reads the source from its position to its end, localises it, stores the
// text in `out` when given, and returns a stream as localize_mem does.
InPlaceMemLoadCB *localize_stream(IGenLoad *source, String *out);
