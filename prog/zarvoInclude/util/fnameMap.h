// The process-wide map of interned file names. Each distinct name is stored
// once and keeps its address until zarvo_fname_map_clear or exit, so
// long-lived objects may hold a plain pointer to it; each name also has an id,
// given in order of first addition (0, 1, 2, ...). Safe from any thread.
#pragma once

// The stored copy of `fn`, added when absent.
const char *zarvo_fname_map_add_fn(const char *fn);
// The id of `fn`; when absent -1, or with `add` the id of the new entry.
int zarvo_fname_map_get_fn_id(const char *fn, bool add);
// The stored name of an id, or null.
const char *zarvo_fname_map_resolve_id(int id);
// The number of names; the bytes allocated and used when asked for.
int zarvo_fname_map_count(int *allocated, int *used);
// Forgets every name and frees their storage: no text handed out may be in
// use any more. Ids start again at 0.
void zarvo_fname_map_clear();
