// zagui::CssParser: the reader of the GUI's style language in its three
// forms (sheets, inline style text, selector lists). It builds nothing: what
// it recognises goes to eight callbacks of a subclass, in a fixed order, and
// problems go to a CssErrorHandler as typed messages; parsing goes on after
// each. Every string a function here returns is a new allocation (strmem)
// that the caller frees with memfree_anywhere.
//
// The three subclasses: ParserCss fills a scene's rules and constants,
// ParserCssCond the conditions of one rule, ParserCssStyle one property set.
#pragma once

#include <zaGUI/objScene.h>

#include "cssEntry.h"

namespace zagui
{

class CssErrorHandler
{
public:
  enum MessageType
  {
    MSG_INFO = 0,
    MSG_WARNING = 1,
    MSG_ERROR = 2,
    MSG_FATAL = 3,
  };
  virtual void onCssError(MessageType type, const char *text) = 0;

protected:
  ~CssErrorHandler() = default;
};

// The scene's handler: messages reach the scene's message path as "[CSS] %s".
class CssErrorInformer final : public CssErrorHandler
{
public:
  explicit CssErrorInformer(ObjScene *s) : scene(s) {}
  void onCssError(MessageType type, const char *text) override;

private:
  ObjScene *scene;
};

class CssParser
{
public:
  explicit CssParser(CssErrorHandler *eh) : errorHandler(eh) {}
  virtual ~CssParser() = default;

  // --- callbacks, in slot order ---
  virtual void newBlock(const char *name_begin, const char *name_end) = 0;
  virtual void blockNewCond(const char *name, const char *value) = 0;
  virtual void newBlockCond() = 0;
  virtual void newParam(const char *name, const char *value, bool formatted) = 0;
  virtual void newConst(const char *name, const char *value) = 0;
  virtual void blockNewCondParent(bool any_ancestor) = 0;
  virtual void blockNewCondBrother() = 0;
  virtual void onFileLoaded(const char *file_name) = 0;

  // A sheet; includes resolve against base_folder (may be null).
  void parseCss(const char *text, const char *base_folder, const char *file_name);
  // Reads and parses one file, then onFileLoaded(file_name).
  void parseCssFile(const char *file_name, const char *base_folder);
  // Declarations only, as in an object's `style`.
  void parseStyleString(const char *text);
  // One selector list, reported from right to left.
  void parseBlockName(const char *text, int len);
  // One declaration into name and value (either may come back null); the
  // result says whether the value was well formed.
  bool splitString(const char *text, int len, char *&name, char *&value);
  // Fills `count` string slots (char **) with the next tokens of the text.
  void splitParam(const char *file_name, const char *text, int count, ...);

  void errorMessage(CssErrorHandler::MessageType type, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

  // --- text utilities ---
  static int getStringEnd(const char *text);
  static int getBlockEnd(const char *text, const char *pattern, int pattern_len);
  static int getBlockEnd(const char *text, char ch);
  static int getBlockEnd(const char *text, int n, const char *chars);
  static int getBlockStart(const char *text, int pos, char ch);
  static int getBlockStart(const char *text, int pos, const char *chars, char &found);
  static int getFirstSmbInd(const char *text, int start);
  static int getLastSmbInd(const char *text, int n);
  static char *getStrTo(const char *text, int n, bool trim);
  static char *delBlock(const char *text, int start, int count, int text_len);

  // Include nesting is bounded so that a sheet including itself ends.
  static constexpr int MAX_INCLUDE_DEPTH = 16;
  static constexpr int MAX_PATH_LEN = 512;

protected:
  CssErrorHandler *errorHandler;

private:
  void parseBlockBody(const char *sel, int sel_len, const char *body, int body_len, const char *file_name);
  // The files being parsed, outermost first.
  const char *includeStack[MAX_INCLUDE_DEPTH + 1] = {};
  int includeDepth = 0;
};

// Chain state shared by the two parsers that build conditions.
class CssCondBuilder
{
protected:
  void clearChain()
  {
    inChain = false;
    chainLen = 0;
    parentCond = nullptr;
  }
  void addCond(CssParser &p, CssEntry *rule, const char *name, const char *value);
  void addLink(CssParser &p, CssEntry *rule, uint32_t flags);

  bool inChain = false;
  int chainLen = 0;
  CssEntry::Condition *parentCond = nullptr;
};

// A sheet into the scene's rules and constants.
class ParserCss final : public CssParser, private CssCondBuilder
{
public:
  ParserCss(ObjScene &scene, ObjScene::IFileNotify *notify, CssErrorHandler *eh) : CssParser(eh), scene(scene), notify(notify) {}
  void newBlock(const char *name_begin, const char *name_end) override;
  void blockNewCond(const char *name, const char *value) override;
  void newBlockCond() override;
  void newParam(const char *name, const char *value, bool formatted) override;
  void newConst(const char *name, const char *value) override;
  void blockNewCondParent(bool any_ancestor) override;
  void blockNewCondBrother() override;
  void onFileLoaded(const char *file_name) override;

  // Constant chains ("@a" naming "@b" ...) stop after this many steps.
  static constexpr int MAX_CONST_CHAIN = 64;

private:
  CssEntry *current();
  ObjScene &scene;
  ObjScene::IFileNotify *notify;
};

// A selector into the conditions of one rule.
class ParserCssCond final : public CssParser, private CssCondBuilder
{
public:
  ParserCssCond(CssEntry &rule, CssErrorHandler *eh) : CssParser(eh), rule(rule) {}
  void newBlock(const char *, const char *) override {}
  void blockNewCond(const char *name, const char *value) override;
  void newBlockCond() override;
  void newParam(const char *, const char *, bool) override {}
  void newConst(const char *, const char *) override {}
  void blockNewCondParent(bool any_ancestor) override;
  void blockNewCondBrother() override;
  void onFileLoaded(const char *) override {}

private:
  CssEntry &rule;
};

// Inline style text into one property set.
class ParserCssStyle final : public CssParser
{
public:
  ParserCssStyle(ObjDynProps &props, CssErrorHandler *eh) : CssParser(eh), props(props) {}
  void newBlock(const char *, const char *) override {}
  void blockNewCond(const char *, const char *) override {}
  void newBlockCond() override {}
  void newParam(const char *name, const char *value, bool formatted) override;
  void newConst(const char *, const char *) override {}
  void blockNewCondParent(bool) override {}
  void blockNewCondBrother() override {}
  void onFileLoaded(const char *) override {}

private:
  ObjDynProps &props;
};

// The modifier bit of a name (letter case ignored), 0 when unknown.
uint32_t css_modifier_bit(const char *name);

namespace zaguidump
{
// Logs a rule with its conditions, chains, declarations and behaviours.
void cssEntry(const CssEntry *rule);
} // namespace zaguidump
} // namespace zagui
