// The main thread's share of a news reply: a 64 KB reply of 50 items made
// safe (no includes, foreign handlers dropped, each item marked), the items
// of an earlier reply taken out, the new ones put in front of a 300-object
// container of a headless scene and their links given ids, against the same
// steps on the reply as it came (the spinner and link shown, its markup put
// in front, the ids given). Both go through the GUI host's frame as the test
// kit applies it.
#include "guiHost.h"
#include "natives.h"

#include <guiState.h>
#include <sceneChanges.h>

#include <zaGUI/renderElem.h>
#include <zaGUI/zar_guiApi.h>

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
std::string reply_of_50_items()
{
  std::string text;
  const std::string body(1100, 'x');
  for (int i = 1; i <= 50; i++)
  {
    const std::string n = std::to_string(i);
    text += "news_item_" + n + " {\n  id:t=\"news_item_" + n + "\"\n  img { background-image:t=\"news/" + n + ".png\" }\n" +
            "  title { text:t=\"News number " + n + "\" }\n  body { text:t=\"" + body + "\" }\n" +
            "  a { link:t=\"https://example.org/news/" + n + "\"; on_click:t=\"news_open\" }\n}\n";
  }
  return text;
}

struct NewsScene
{
  NewsScene()
  {
    init_main_thread_id();
    zagui::init_prop_names();
    zagui::init_scene_events();
    zagui::add_std_rendelem_creator_factory();
    DataBlock settings;
    scene = std::make_unique<zagui::ObjScene>(settings.addBlock("gui-settings"), 0x800000);
    scene->createEmptyScene();
    std::string page = "newsSpinner { id:t=\"newsSpinner\" }\nmoreNewsLink { id:t=\"moreNewsLink\" }\nnews { id:t=\"news\"\n";
    for (int i = 0; i < 300; i++) page += "  old { text:t=\"" + std::to_string(i) + "\" }\n";
    page += "}\n";
    scene->getRoot()->setContentFromStringEx2(page.c_str(), "page", false, false, false, true);
    news = launchertest::find_element(scene->getRoot(), "news");
    // The GUI module's own scene: property sets land in it directly, as on the main thread.
    gui::scene = scene.get();
  }
  ~NewsScene() { gui::scene = nullptr; }
  // Back to the 300 objects the container started with.
  void reset()
  {
    while (news->child.size() > 300) scene->delObject(news, 0);
  }
  std::unique_ptr<zagui::ObjScene> scene;
  zagui::Object *news = nullptr;
};

const std::string REPLY = reply_of_50_items();

// Runs `insert` per iteration on a fresh 300-object container.
template<typename Insert> void run(benchmark::State &state, Insert insert)
{
  NewsScene s;
  for (auto _ : state)
  {
    insert();
    launchertest::apply_scene_changes(*s.scene);
    state.PauseTiming();
    if (s.news->child.size() != 350) state.SkipWithError("the items did not go in");
    s.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(REPLY.size()));
}

// What the performed news action does on the main thread.
void BM_NewsInsert_ours(benchmark::State &state)
{
  run(state,
      []
      {
        auto tree = std::make_shared<DataBlock>(tmpmem, DataBlock::defaultHashBucketSizeExp);
        natives::sanitize_news(REPLY.data(), int(REPLY.size()), *tree);
        gui::setElementProperty("moreNewsLink", "display", "yes");
        gui::setElementProperty("newsSpinner", "display", "hide");
        gui::removeElementChildren("news", "newsReply");
        gui::setElementContentTree("news", std::move(tree), 0);
        gui::assignNewsItemIds("news");
      });
}

// The same action taking the reply as it came: no includes refused, no
// handlers dropped, no earlier items taken out.
void BM_NewsInsert_peer(benchmark::State &state)
{
  run(state,
      []
      {
        gui::setElementProperty("moreNewsLink", "display", "yes");
        gui::setElementProperty("newsSpinner", "display", "hide");
        gui::setElementContent("news", REPLY.c_str(), 0);
        gui::assignNewsItemIds("news");
      });
}
} // namespace

BENCHMARK(BM_NewsInsert_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewsInsert_peer)->Unit(benchmark::kMillisecond);
