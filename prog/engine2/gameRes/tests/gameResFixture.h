// What the game-resource tests share: a factory that records every record
// and resource it is handed, and a fixture with a folder for packs, mounted
// images and a clean registry after each test.
#pragma once

#include "../gameResPriv.h"

#include <gameRes/gameResources.h>
#include <ioSys/virtualRomFs.h>
#include <testSupport/logRecorder.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gamerestest
{
constexpr unsigned FX = 0x88B7A117u, OTHER = 0x0BADC0DEu;

// Resources are plain records; a game resource fetches each of its
// references once when it is made (loading their packs as the effect
// factory does) and notes what came back.
class RecordingFactory : public GameResourceFactory
{
public:
  struct Game
  {
    int resId, realResId;
    std::vector<int> refs;     // as handed in
    std::vector<bool> refsGot; // a resource came back for the reference
    int refCount = 0;
  };

  RecordingFactory(unsigned class_id, const char *name) : classId(class_id), name(name) {}

  unsigned getResClassId() override { return classId; }
  const char *getResClassName() override { return name; }
  bool isResLoaded(int res_id) override { return games.count(res_id) != 0; }
  bool checkResPtr(GameResource *res) override { return find(res) != nullptr; }
  GameResource *getGameResource(int res_id) override;
  bool addRefGameResource(GameResource *res) override;
  void releaseGameResource(int res_id) override;
  bool releaseGameResource(GameResource *res) override;
  bool freeUnusedResources(bool forced, bool once) override;
  void createRealGameResource(int real_res_id, IGenLoad &cb) override;
  void createGameResource(int res_id, int real_res_id, const int *ref_ids, int num_refs) override;
  void reset() override;

  Game *find(GameResource *res);
  // The record bytes of a real resource, "" when absent.
  std::string realData(const std::string &real_name) const;
  const Game *game(const std::string &res_name) const;

  unsigned classId;
  const char *name;
  std::map<int, std::string> reals;
  std::map<int, std::unique_ptr<Game>> games;
  std::vector<std::string> events; // "real <name> <bytes>", "game <name>", "free <name>"
  int resetCalls = 0;
};

int id_of(const std::string &name);
std::string name_of(int id);

class GameResTest : public ::testing::Test
{
protected:
  GameResTest() : logs({LOGTAG_GRSS, LOGLEVEL_ERR, LOGLEVEL_WARN}) {}
  void SetUp() override;
  void TearDown() override;

  // Writes a pack into the test's folder; its full path.
  std::string pack(const std::string &name, const testsupport::GrpPackWriter &w);
  std::string pack(const std::string &name, const testsupport::Bytes &bytes);
  // Mounts an image over the test's folder (its names are relative to it).
  void mount(const testsupport::VromfsWriter &w);
  // Texts of the recorded lines holding `part`.
  std::vector<std::string> linesWith(const std::string &part) const;
  int countLines(const std::string &part) const { return (int)linesWith(part).size(); }

  testsupport::TempDir dir;
  testsupport::LogRecorder logs;
  RecordingFactory fx{FX, "Fx"}, other{OTHER, "Other"};
  std::vector<VirtualRomFsData *> images;
  std::deque<std::string> mountPaths; // the images keep pointers to these
};
} // namespace gamerestest
