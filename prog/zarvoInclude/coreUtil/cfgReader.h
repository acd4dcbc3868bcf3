// CfgReader: sectioned configuration text ("[section]" headers, "name = value"
// lines, comment lines starting with # ' / or ;, INCLUDE directives) read from
// a file or memory into sections, one of them current, with typed getters
// that fall back to a default. Section and variable names are
// case-insensitive (the engine's case tables).
#pragma once

#include <generic/zar_dynTab.h>
#include <generic/zar_tab.h>
#include <math/color.h>
#include <math/point2.h>
#include <math/point3.h>
#include <math/point4.h>
#include <util/str.h>

struct CfgVar
{
  char *name;
  char *value;
};

class CfgDiv
{
public:
  explicit CfgDiv(char *id_ = nullptr);
  ~CfgDiv();
  CfgDiv(CfgDiv &&o) noexcept : id(o.id), vars(static_cast<Tab<CfgVar> &&>(o.vars)) { o.id = nullptr; }
  CfgDiv(const CfgDiv &) = delete;
  CfgDiv &operator=(const CfgDiv &) = delete;

  // Frees every name and value, keeping the id.
  void clear();
  const CfgVar *find(const char *name) const;

  const char *getstr(const char *name, const char *def) const;
  int getbool(const char *name, int def) const;
  int getint(const char *name, int def) const;
  float getreal(const char *name, float def) const;
  Point2 getpoint2(const char *name, const Point2 &def) const;
  Point3 getpoint3(const char *name, const Point3 &def) const;
  Point4 getpoint4(const char *name, const Point4 &def) const;
  IPoint2 getipoint2(const char *name, const IPoint2 &def) const;
  IPoint3 getipoint3(const char *name, const IPoint3 &def) const;
  Color3 getcolor3(const char *name, const Color3 &def) const;
  Color4 getcolor4(const char *name, const Color4 &def) const;
  E3DCOLOR gete3dcolor(const char *name, E3DCOLOR def) const;

  char *id;
  // Sorted by name after every parse.
  Tab<CfgVar> vars;
};

class CfgReader
{
public:
  CfgReader();
  CfgReader(const char *file_name, const char *div_name);
  ~CfgReader();
  CfgReader(const CfgReader &) = delete;
  CfgReader &operator=(const CfgReader &) = delete;

  void clear();
  // Parses text held in memory (left unchanged); false only for a null text.
  bool readtext(char *text, bool clear = true);
  bool readfile(const char *file_name, bool clear = true);
  bool getdiv_text(char *text, const char *div_name);
  bool getdiv(const char *div_name);
  bool getdiv(const char *file_name, const char *div_name);
  // The current section, or an empty one.
  CfgDiv &getcurdiv() const;
  // Reads and merges the files that INCLUDE entries name, those of included files too.
  void resolve_includes();

  const char *getstr(const char *name, const char *def) const { return getcurdiv().getstr(name, def); }
  int getbool(const char *name, int def) const { return getcurdiv().getbool(name, def); }
  int getint(const char *name, int def) const { return getcurdiv().getint(name, def); }
  float getreal(const char *name, float def) const { return getcurdiv().getreal(name, def); }
  Point2 getpoint2(const char *name, const Point2 &def) const { return getcurdiv().getpoint2(name, def); }
  Point3 getpoint3(const char *name, const Point3 &def) const { return getcurdiv().getpoint3(name, def); }
  Point4 getpoint4(const char *name, const Point4 &def) const { return getcurdiv().getpoint4(name, def); }
  IPoint2 getipoint2(const char *name, const IPoint2 &def) const { return getcurdiv().getipoint2(name, def); }
  IPoint3 getipoint3(const char *name, const IPoint3 &def) const { return getcurdiv().getipoint3(name, def); }
  Color3 getcolor3(const char *name, const Color3 &def) const { return getcurdiv().getcolor3(name, def); }
  Color4 getcolor4(const char *name, const Color4 &def) const { return getcurdiv().getcolor4(name, def); }
  E3DCOLOR gete3dcolor(const char *name, E3DCOLOR def) const { return getcurdiv().gete3dcolor(name, def); }

  DynTab<CfgDiv> divs;
  int curDiv = -1;
  String lastFile;
  int includeCount = 0;

private:
  int findDiv(const char *name) const;
  // Files merged by resolve_includes since the last clear: none is read twice, so include cycles end.
  Tab<char *> includedFiles;
};
