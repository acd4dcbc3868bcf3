// The animated-picture element ("animated"): a background whose picture is
// a sequence of frames ("#" image text with the frame index in it) played
// at `background-fps` from the element's creation, sized by the frame
// size, without the colour factor and without blending.
#pragma once

#include <zaGUI/reBase.h>

namespace zagui
{
class RendElemAnimated : public RendElemBase
{
public:
  ~RendElemAnimated() override;

  void *getBlendBuffer() override { return nullptr; }
  void blendBuffers(Object *, void *, void *, float) override {}
  void delBlendBuffer(void *) override {}
  void renderBg(int alpha) override;
  bool updateData(Object *obj) override;
  void afterCreate(Object *obj) override;
  void update(Object *obj) override;

  // The frame shown at `elapsed_usec` after the start.
  int frameAt(int64_t elapsed_usec) const;

  Tab<int> animTex{uimem};
  Tab<int> animPic{uimem};
  int fps = 0;
  int frames = 0;
  int64_t startTime = 0;

private:
  void showFrame(int index);
};
} // namespace zagui
