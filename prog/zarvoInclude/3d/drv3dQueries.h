// The driver's small services: GPU event queries (fences), reading the back
// buffer into memory, the resource-table counters and reservation, and the
// entries that exist for the interface's sake (occlusion predicates, GPU
// debug markers, the native device) and answer fixed values on OpenGL.
#pragma once

struct D3dEventQuery;

namespace d3d
{
// A query holds one GPU fence, none until it is issued.
D3dEventQuery *create_event_query();
void release_event_query(D3dEventQuery *q); // null does nothing
// Puts a new fence after the commands issued so far (replacing the old one).
bool issue_event_query(D3dEventQuery *q);
// True when the GPU has passed the fence; a query never issued is done. With
// `flush` the commands are flushed and the call waits up to one second, else
// it only polls.
bool get_event_query_status(D3dEventQuery *q, bool flush);

// The back buffer as width x height BGRA pixels, rows top-down (stride
// width * 4), or null. The buffer is the driver's and stays valid until the
// next capture or release_capture_buffer.
unsigned char *capture_screen(int &width, int &height, int &stride);
// The same; format is set to 0.
unsigned char *fast_capture_screen(int &width, int &height, int &stride, int &format);
void end_fast_capture_screen();
void release_capture_buffer();

// Current counts and capacities of the resource tables; the first and last
// outputs are always 0.
void get_cur_used_res_entries(int &, int &vs, int &ps, int &vdecl, int &vb, int &ib, int &);
void get_max_used_res_entries(int &, int &vs, int &ps, int &vdecl, int &vb, int &ib, int &);
// Reserves the tables; with `strict` they may not grow past it afterwards.
void reserve_res_entries(bool strict, int, int vs, int ps, int vdecl, int vb, int ib, int);

// Occlusion predicates are not supported: create_predicate gives -1, and any
// id given to the others is an invalid one (a failed check).
int create_predicate();
void free_predicate(int id);
bool begin_survey(int id);
void end_survey(int id);
void begin_conditional_render(int id);
void end_conditional_render(int id);

void beginEvent(const char *name); // no GPU debug markers: nothing
void endEvent();
void *get_device(); // no native device object: null
bool isVcolRgba();  // vertex colours are in RGBA byte order: true
float get_screen_aspect_ratio();
void change_screen_aspect_ratio(float ratio); // nothing
float get_pixel_aspect_ratio(bool);           // 1.0
} // namespace d3d
