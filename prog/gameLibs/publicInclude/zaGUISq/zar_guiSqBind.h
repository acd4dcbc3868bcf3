// The GUI's script binding in one include: the script class of GUI objects
// and the scripted scene.
#pragma once

#include <zaGUISq/guiSqBind.h>
#include <zaGUISq/scriptedGuiScene.h>
