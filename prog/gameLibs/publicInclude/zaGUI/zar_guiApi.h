// The GUI library's public interface in one include.
#pragma once

#include <zaGUI/controlUtils.h>
#include <zaGUI/guiProps.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/stdBehaviours.h>
#include <zaGUI/stdEffects.h>
#include <zaGUI/stdRelemCreator.h>
#include <zaGUI/strHashTable.h>
