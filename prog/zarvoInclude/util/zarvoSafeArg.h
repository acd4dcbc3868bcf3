// Typed printf-style arguments. Every formatted text of the engine travels as
// a format plus an array of these records and its count, so the formatter can
// check each conversion against the value it gets, print the engine's math and
// colour types directly ("%@", "%~p3", ...) and never read past the count.
#pragma once

#include <stdint.h>
#include <type_traits>

struct Point2;
struct Point3;
struct Point4;
struct IPoint2;
struct IPoint3;
struct IPoint4;
struct Color3;
struct Color4;
struct E3DCOLOR;
struct TMatrix;
struct BBox2;
struct BBox3;
struct IBBox2;
struct IBBox3;
class String;
class SimpleString;

struct ZarvoSafeArg
{
  enum Kind : int
  {
    KIND_STR = 1,
    KIND_INT = 2,
    KIND_DOUBLE = 3,
    KIND_E3DCOLOR = 4,
    KIND_PTR = 5,
    KIND_COLOR4 = 6,
    KIND_COLOR3 = 7,
    KIND_POINT2 = 8,
    KIND_POINT3 = 9,
    KIND_POINT4 = 10,
    KIND_IPOINT2 = 11,
    KIND_IPOINT3 = 12,
    KIND_IPOINT4 = 13,
    KIND_TMATRIX = 14,
    KIND_BBOX2 = 15,
    KIND_BBOX3 = 16,
    KIND_IBBOX2 = 17,
    KIND_IBBOX3 = 18,
  };

  int kind;
  union
  {
    int64_t i;
    double d;
    const void *p;
    const char *s;
  } value;

  ZarvoSafeArg() : kind(0) { value.i = 0; }

  ZarvoSafeArg(const char *v) : kind(KIND_STR) { value.s = v; }
  ZarvoSafeArg(char *v) : kind(KIND_STR) { value.s = v; }
  ZarvoSafeArg(const unsigned char *v) : kind(KIND_STR) { value.s = (const char *)v; }
  ZarvoSafeArg(unsigned char *v) : kind(KIND_STR) { value.s = (const char *)v; }

  // Every integer type is widened to 64 bits by its own signedness.
  template<typename T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0> ZarvoSafeArg(T v) : kind(KIND_INT)
  {
    if constexpr (std::is_enum_v<T>)
      value.i = (int64_t)(std::underlying_type_t<T>)v;
    else
      value.i = (int64_t)v;
  }
  ZarvoSafeArg(float v) : kind(KIND_DOUBLE) { value.d = v; }
  ZarvoSafeArg(double v) : kind(KIND_DOUBLE) { value.d = v; }
  ZarvoSafeArg(long double v) : kind(KIND_DOUBLE) { value.d = (double)v; }

  ZarvoSafeArg(const void *v) : kind(KIND_PTR) { value.p = v; }
  ZarvoSafeArg(decltype(nullptr)) : kind(KIND_PTR) { value.p = nullptr; }
  template<typename T,
           std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, unsigned char>,
                            int> = 0>
  ZarvoSafeArg(T *v) : kind(KIND_PTR)
  {
    value.p = (const void *)v;
  }

  // The engine's own types: the record points at the caller's object, which
  // must outlive the formatting call.
  ZarvoSafeArg(const E3DCOLOR &c);
  ZarvoSafeArg(const Color4 &v) : kind(KIND_COLOR4) { value.p = &v; }
  ZarvoSafeArg(const Color3 &v) : kind(KIND_COLOR3) { value.p = &v; }
  ZarvoSafeArg(const Point2 &v) : kind(KIND_POINT2) { value.p = &v; }
  ZarvoSafeArg(const Point3 &v) : kind(KIND_POINT3) { value.p = &v; }
  ZarvoSafeArg(const Point4 &v) : kind(KIND_POINT4) { value.p = &v; }
  ZarvoSafeArg(const IPoint2 &v) : kind(KIND_IPOINT2) { value.p = &v; }
  ZarvoSafeArg(const IPoint3 &v) : kind(KIND_IPOINT3) { value.p = &v; }
  ZarvoSafeArg(const IPoint4 &v) : kind(KIND_IPOINT4) { value.p = &v; }
  ZarvoSafeArg(const TMatrix &v) : kind(KIND_TMATRIX) { value.p = &v; }
  ZarvoSafeArg(const BBox2 &v) : kind(KIND_BBOX2) { value.p = &v; }
  ZarvoSafeArg(const BBox3 &v) : kind(KIND_BBOX3) { value.p = &v; }
  ZarvoSafeArg(const IBBox2 &v) : kind(KIND_IBBOX2) { value.p = &v; }
  ZarvoSafeArg(const IBBox3 &v) : kind(KIND_IBBOX3) { value.p = &v; }

  // Defined with the string types: the text, or "" for an empty string.
  ZarvoSafeArg(const String &v);
  ZarvoSafeArg(const SimpleString &v);

  // Number of characters print_fmt would store given unlimited room.
  static int count_len(const char *fmt, const ZarvoSafeArg *args, int count);
  // Formats into buf (size bytes, always terminated when size > 0); returns the
  // number of characters stored, at most size-1.
  static int print_fmt(char *buf, int size, const char *fmt, const ZarvoSafeArg *args, int count);
  // Writes to a FILE* (passed untyped); returns the number of bytes written.
  static int fprint_fmt(void *file, const char *fmt, const ZarvoSafeArg *args, int count);
  // A negative count means args is really a va_list*.
  static int mixed_print_fmt(char *buf, int size, const char *fmt, const ZarvoSafeArg *args, int count);
  static int mixed_fprint_fmt(void *file, const char *fmt, const ZarvoSafeArg *args, int count);
};

static_assert(sizeof(ZarvoSafeArg) == 16);
