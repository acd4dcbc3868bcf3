// Readers of the localisation CSV. They hand every key and text to an
// ICsvParserCB and store nothing. Each text is measured first and then
// decoded straight into the receiver's buffer of exactly its size.
#include <coreUtil/localizationTable.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>

#include <string.h>
#ifdef __SSE2__
#include <immintrin.h>
#endif

bool (*zar_on_duplicate_loc_key)(const char *key) = nullptr;
SimpleString LocalizationTable::lastFileNameForDebug;

namespace
{
constexpr int MAX_KEY_LEN = LocalizationTable::MAX_KEY_LEN;
// Keys from 256 bytes up to this length are still decoded for the fatal message.
constexpr int MAX_REPORTED_KEY_LEN = 4096;

char key_buf[MAX_KEY_LEN];
char full_key_buf[MAX_KEY_LEN];
char header_cell_buf[MAX_KEY_LEN];

void skip_bom(char *&buffer, int &len)
{
  if (len > 2 && (unsigned char)buffer[0] == 0xEF && (unsigned char)buffer[1] == 0xBB && (unsigned char)buffer[2] == 0xBF)
    buffer += 3, len -= 3;
}

constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;

// 0x80 in the bytes of w equal to c. A borrow can mark a byte above a true
// match, never below one, so the lowest mark is always exact.
inline uint64_t bytes_eq(uint64_t w, unsigned char c)
{
  const uint64_t z = w ^ (ONES * c);
  return (z - ONES) & ~z & HIGHS;
}

// The first of the bytes C in [p, end), or end; sixteen bytes a step, since
// most of a table is plain text between them.
template<char... C> inline const char *find_any(const char *p, const char *end)
{
#ifdef __SSE2__
  for (; end - p >= 16; p += 16)
  {
    const __m128i v = _mm_loadu_si128((const __m128i *)p);
    if (const int m = _mm_movemask_epi8((_mm_cmpeq_epi8(v, _mm_set1_epi8(C)) | ...))) return p + __builtin_ctz(unsigned(m));
  }
#endif
  for (; end - p >= 8; p += 8)
  {
    uint64_t w;
    memcpy(&w, p, 8);
    if (const uint64_t m = (bytes_eq(w, (unsigned char)C) | ...)) return p + (__builtin_ctzll(m) >> 3);
  }
  for (; p < end; p++)
    if (((*p == C) || ...)) return p;
  return end;
}

#ifdef __SSE2__
// Thirty-two bytes a step where the processor has AVX2: the scans over whole
// rows and the rest of them cover most of the file.
template<char... C> __attribute__((target("avx2"))) const char *find_any_avx2(const char *p, const char *end)
{
  for (; end - p >= 32; p += 32)
  {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    if (const unsigned m = unsigned(_mm256_movemask_epi8((_mm256_cmpeq_epi8(v, _mm256_set1_epi8(C)) | ...))))
      return p + __builtin_ctz(m);
  }
  return find_any<C...>(p, end);
}
const bool have_avx2 = __builtin_cpu_supports("avx2");
#endif

template<char... C> inline const char *find_any_long(const char *p, const char *end)
{
#ifdef __SSE2__
  if (have_avx2) return find_any_avx2<C...>(p, end);
#endif
  return find_any<C...>(p, end);
}

// Walks one field from p, leaving p behind it. Returns the decoded length;
// the first `cap` decoded bytes go to dst when it is given.
int walk_field(const char *&p, const char *end, char *dst, int cap)
{
  int n = 0;
  auto put = [&](char c)
  {
    if (dst && n < cap) dst[n] = c;
    n++;
  };
  bool quoted = p < end && *p == '"';
  if (quoted) p++;
  while (p < end)
  {
    // Everything up to the next byte with a meaning of its own is copied as it stands.
    const char *plain = quoted ? find_any<'"', '\\'>(p, end) : find_any<';', '\r', '\n', '\\'>(p, end);
    if (const int k = int(plain - p))
    {
      if (dst && n < cap) memcpy(dst + n, p, size_t(k < cap - n ? k : cap - n));
      n += k;
      p = plain;
      if (p == end) break;
    }
    char c = *p;
    if (quoted)
    {
      if (c == '"')
      {
        if (p + 1 < end && p[1] == '"')
        {
          put('"');
          p += 2;
          continue;
        }
        p++; // text after the closing quote is the next field
        break;
      }
    }
    else if (c == ';' || c == '\r' || c == '\n')
      break;
    if (c == '\\' && p + 1 < end)
    {
      char e = p[1] == 'n' ? '\n' : p[1] == 'r' ? '\r' : p[1] == 't' ? '\t' : 0;
      if (e)
      {
        put(e);
        p += 2;
        continue;
      }
    }
    put(c);
    p++;
  }
  return n;
}

// Moves past the next line end outside quotes; false when the buffer ends first.
bool skip_row_rest(const char *&p, const char *end)
{
  bool inq = false;
  while ((p = inq ? find_any_long<'"'>(p, end) : find_any_long<'"', '\r', '\n'>(p, end)) < end)
  {
    char c = *p;
    if (c == '"')
    {
      if (p + 1 < end && p[1] == '"') // a doubled quote neither opens nor closes a stretch
        p += 2;
      else
        inq = !inq, p++;
      continue;
    }
    p += (c == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
    return true;
  }
  return false;
}

// Counts the line ends outside quotes; *second gets the start of the second line.
int count_rows(const char *p, const char *end, const char **second)
{
  int rows = 0;
  *second = nullptr;
  while (skip_row_rest(p, end))
  {
    if (!rows) *second = p;
    rows++;
  }
  return rows;
}

void skip_separator(const char *&p, const char *end)
{
  if (p < end && *p == ';') p++;
}

bool report_unpaired_quotes()
{
  ZAR_ASSERTF_FAIL("ptr < buffer + len", "Non-paired quotation marks in csv file %s",
                   LocalizationTable::lastFileNameForDebug.str());
  return true;
}

// Reads the key of a row into kbuf. False when the row contributes nothing
// (empty key, over-long key, duplicate refused); *id is the key's id to fill
// (a receiver that keeps no keys answers -1 and still takes the text).
bool read_key(const char *&p, const char *end, char *kbuf, ICsvParserCB *cb, bool full, int *id)
{
  const char *q = p;
  int len = walk_field(q, end, nullptr, 0);
  if (len >= MAX_KEY_LEN)
  {
    // A handler that lets the program go on gets the row skipped: a cut key would alias another.
    if (len <= MAX_REPORTED_KEY_LEN)
    {
      char *work = (char *)tmpmem->alloc(len + 1);
      q = p;
      walk_field(q, end, work, len);
      work[len] = 0;
      ZAR_FATAL("Too long key in CSV, len = %d, key = %s", len, work);
      tmpmem->free(work);
    }
    else
      ZAR_FATAL("key longer than 4096 bytes in CSV");
    p = q;
    return false;
  }
  walk_field(p, end, kbuf, len);
  kbuf[len] = 0;
  *id = cb->getKey(kbuf, full);
  if (!len) return false;
  if (*id >= 0) return !zar_on_duplicate_loc_key || zar_on_duplicate_loc_key(kbuf);
  char *dst = cb->addKey(*id, len + 1);
  if (!dst) return false;
  memcpy(dst, kbuf, len + 1);
  cb->onKeyProcessed(*id, dst, full);
  *id = cb->getKey(kbuf, full);
  return true;
}

void read_value(const char *&p, const char *end, int id, int lang_idx, ICsvParserCB *cb)
{
  const char *q = p;
  int n = walk_field(q, end, nullptr, 0);
  char *dst = cb->addValue(id, n + 1, lang_idx);
  if (!dst)
  {
    p = q;
    return;
  }
  walk_field(p, end, dst, n);
  dst[n] = 0;
  cb->onValueProcessed(id, dst);
}

// Byte-order mark, row count and header row; false with *result set when there is nothing to read.
bool prepare(char *&buffer, int &len, bool skip_header, const char *&p, int &rows, bool &result)
{
  skip_bom(buffer, len);
  if (len < 1)
  {
    result = !skip_header;
    return false;
  }
  const char *second;
  rows = count_rows(buffer, buffer + len, &second);
  p = buffer;
  if (skip_header && rows > 0)
  {
    p = second, rows--;
    if (p >= buffer + len)
    {
      result = false;
      return false;
    }
  }
  result = true;
  return rows > 0;
}
} // namespace

bool LocalizationTable::parseCsvV2(char *buffer, int len, int column, ICsvParserCB *cb, bool skip_header)
{
  const char *p;
  int rows = 0;
  bool result;
  if (!buffer) len = 0;
  if (!prepare(buffer, len, skip_header, p, rows, result)) return result;
  const char *end = buffer + len;
  for (int r = 0; r < rows && p < end; r++)
  {
    int id = -1;
    if (read_key(p, end, key_buf, cb, false, &id))
    {
      for (int c = 0; c < column; c++)
      {
        skip_separator(p, end);
        walk_field(p, end, nullptr, 0);
      }
      skip_separator(p, end);
      read_value(p, end, id, -1, cb);
    }
    if (!skip_row_rest(p, end)) return report_unpaired_quotes();
  }
  return true;
}

bool LocalizationTable::parseCsvV2Full(char *buffer, int len, GenSlice<int> cols, ICsvParserCB *cb, bool skip_header)
{
  int maxCol = -1;
  for (int c : cols)
    if (c > maxCol) maxCol = c;
  if (maxCol < 0)
  {
    logerr("parseCsvV2Full found no required translations");
    return false;
  }
  Tab<int> colToLang(midmem);
  colToLang.resize(maxCol + 1);
  for (int &l : colToLang) l = -1;
  for (int i = 0; i < cols.size(); i++)
    if (cols[i] >= 0) colToLang[cols[i]] = i;

  const char *p;
  int rows = 0;
  bool result;
  if (!buffer) len = 0;
  if (!prepare(buffer, len, skip_header, p, rows, result)) return result;
  const char *end = buffer + len;
  for (int r = 0; r < rows && p < end; r++)
  {
    int id = -1;
    bool take = read_key(p, end, full_key_buf, cb, true, &id);
    for (int c = 0; c <= maxCol; c++)
    {
      skip_separator(p, end);
      if (!take || colToLang[c] < 0)
        walk_field(p, end, nullptr, 0);
      else
        read_value(p, end, id, colToLang[c], cb);
    }
    if (!skip_row_rest(p, end)) return report_unpaired_quotes();
  }
  return true;
}

int LocalizationTable::getColForLang(char *buffer, int len, const char *lang)
{
  if (!buffer || len <= 0 || !lang) return -1;
  skip_bom(buffer, len);
  const char *end = buffer + len, *lineEnd = buffer;
  for (bool inq = false; lineEnd < end; lineEnd++)
  {
    if (*lineEnd == '"')
    {
      if (lineEnd + 1 < end && lineEnd[1] == '"')
        lineEnd++;
      else
        inq = !inq;
    }
    else if (!inq && (*lineEnd == '\r' || *lineEnd == '\n'))
      break;
  }
  if (lineEnd == buffer) return -1;

  size_t langLen = strlen(lang);
  auto readCell = [&](const char *&p)
  {
    int l = walk_field(p, end, header_cell_buf, MAX_KEY_LEN - 1);
    if (l >= MAX_KEY_LEN)
    {
      ZAR_ASSERT_FAIL("l<MAX_KEY_LEN");
      l = MAX_KEY_LEN - 1; // compare the part that fits
    }
    header_cell_buf[l] = 0;
  };
  const char *p = buffer;
  readCell(p);
  for (int idx = 0; p < lineEnd && *p; idx++)
  {
    const char *before = p;
    skip_separator(p, end);
    readCell(p);
    // The line search takes every quote for one, the cell walker only an
    // opening one: a cell that takes nothing stands at a line end the search
    // did not see.
    if (p == before) break;
    if (strncmp(header_cell_buf, lang, langLen) == 0) return idx;
    if (const char *lt = strchr(header_cell_buf, '<'))
      if (strncmp(lt + 1, lang, langLen) == 0) return idx;
  }
  return -1;
}
