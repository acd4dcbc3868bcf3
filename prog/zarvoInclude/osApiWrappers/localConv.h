// The engine's own case tables. Bytes 1..127 map through the C library's
// toupper/tolower of the locale in force when the tables are built; bytes
// 128..255 stay as they are. Before zd_init_local_conv runs the tables hold
// the plain ASCII mapping.
#pragma once

extern "C"
{
  void zd_init_local_conv();
  int zd_charupr(int c);
  int zd_charlwr(int c);
  char *zd_strupr(char *s);
  char *zd_strlwr(char *s);
  int zd_stricmp(const char *a, const char *b);
  int zd_strnicmp(const char *a, const char *b, int n);
  int zd_memicmp(const void *a, const void *b, int n);
}

// Sorting and search callbacks over tables of text pointers: the first compares
// a text with the text an entry points to, the second the texts of two entries.
int zd_stricmp_text_entry(const void *text, const void *entry);
int zd_stricmp_entries(const void *a, const void *b);
