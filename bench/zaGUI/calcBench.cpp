// The size and position calculator against muParser on the same three
// layout expressions: "pw-w", "(sw-w)/2,(sh-h)/2" and "50%pw+p.padding.left".
//
// Evaluation: 1,000,000 evaluations of the four values per round; ours
// against a laid-out parent and child (each term read from the objects),
// muParser's Eval with the terms bound as variables.
// Compilation: a fresh compile and first evaluation of the three texts per
// round; muParser builds its bytecode at the first Eval after SetExpr, so its
// side is SetExpr plus one Eval for each expression.
#include <zaGUI/zar_guiApi.h>

#include "calculator.h"

#include <ioSys/dataBlock.h>
#include <memory/memAlloc.h>

#include <benchmark/benchmark.h>
#include <muParser.h>

namespace
{
const int EVALS = 1000000;
const char *const TEXTS[] = {"pw-w", "(sw-w)/2,(sh-h)/2", "50%pw+p.padding.left"};
const char *const PEER_EXPRS[] = {"pw-w", "(sw-w)/2", "(sh-h)/2", "0.5*pw+ppl"};

struct Scene
{
  zagui::ObjScene *scene;
  zagui::Object *obj;
  const char *texts[3];
  Scene()
  {
    zagui::init_prop_names();
    zagui::add_std_rendelem_creator_factory();
    DataBlock settings;
    settings.setInt("rootW", 1280);
    settings.setInt("rootH", 720);
    scene = new zagui::ObjScene(&settings, 1 << 20);
    scene->createEmptyScene();
    zagui::Object *parent = scene->createObject(scene->getRoot(), -1, -1);
    scene->addObject(scene->getRoot(), parent, -1);
    obj = scene->createObject(parent, -1, -1);
    scene->addObject(parent, obj, -1);
    for (zagui::Object *o : {parent, obj})
    {
      o->re = new (uimem) zagui::IRenderElem;
      o->re->addRef();
    }
    parent->re->size = IPoint2{400, 300};
    parent->re->padding = {10, 5, 15, 20};
    obj->re->size = IPoint2{80, 40};
    for (int i = 0; i < 3; i++) texts[i] = scene->getStrTable()->internStr(TEXTS[i]);
  }
  ~Scene() { delete scene; }
};

struct Peer
{
  mu::Parser p[4];
  double pw = 375, ph = 275, w = 80, h = 40, sw = 1280, sh = 720, ppl = 10;
  void bind(mu::Parser &q)
  {
    q.DefineVar("pw", &pw), q.DefineVar("ph", &ph), q.DefineVar("w", &w), q.DefineVar("h", &h);
    q.DefineVar("sw", &sw), q.DefineVar("sh", &sh), q.DefineVar("ppl", &ppl);
  }
  Peer()
  {
    for (int i = 0; i < 4; i++)
    {
      bind(p[i]);
      p[i].SetExpr(PEER_EXPRS[i]);
      p[i].Eval();
    }
  }
};

void BM_CalcEval_ours(benchmark::State &state)
{
  Scene s;
  zagui::Calculator &calc = *s.scene->getCalculator();
  const zagui::Calculator::PpCoefs *v[4];
  int n = 0;
  for (const char *t : s.texts)
  {
    const int *idx = calc.parseStrToCoefs(t);
    for (int k = 0; k < 4 && idx[k] >= 0; k++) v[n++] = calc.getCoefs(idx[k]);
  }
  for (auto _ : state)
    for (int i = 0; i < EVALS; i += 4)
      for (const zagui::Calculator::PpCoefs *c : v) benchmark::DoNotOptimize(c->flags ? c->calcMore(s.obj) : c->constant);
  state.SetItemsProcessed(state.iterations() * EVALS);
}

void BM_CalcEval_peer(benchmark::State &state)
{
  Peer peer;
  for (auto _ : state)
    for (int i = 0; i < EVALS; i += 4)
      for (mu::Parser &q : peer.p) benchmark::DoNotOptimize(q.Eval());
  state.SetItemsProcessed(state.iterations() * EVALS);
}

void BM_CalcCompile_ours(benchmark::State &state)
{
  Scene s;
  zagui::Calculator &calc = *s.scene->getCalculator();
  for (auto _ : state)
  {
    calc.onRootSizeChanged(); // empties the text cache: each text compiles again
    for (const char *t : s.texts)
    {
      const int *idx = calc.parseStrToCoefs(t);
      benchmark::DoNotOptimize(calc.getCoefs(idx[0])->calcMore(s.obj));
    }
  }
  state.SetItemsProcessed(state.iterations() * 3);
}

void BM_CalcCompile_peer(benchmark::State &state)
{
  Peer peer;
  for (auto _ : state)
    for (int i = 0; i < 4; i++)
    {
      peer.p[i].SetExpr(PEER_EXPRS[i]);
      benchmark::DoNotOptimize(peer.p[i].Eval());
    }
  state.SetItemsProcessed(state.iterations() * 3);
}
} // namespace

BENCHMARK(BM_CalcEval_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcEval_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcCompile_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalcCompile_peer)->Unit(benchmark::kMicrosecond);
