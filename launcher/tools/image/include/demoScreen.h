// Where the demo launcher's screen puts its parts and in which colours: the
// markup of launcher/demo (gui.blk, css.css) lays them out so, its tests read
// the laid-out scene against these boxes, and the windowed road probes its
// screenshots here. Pixels of the 1280 x 800 window, origin at the top left;
// colours 0xRRGGBB.
#pragma once

#include <stdint.h>

namespace demo_screen
{
struct Box
{
  int x, y, w, h;
};

constexpr int WIDTH = 1280, HEIGHT = 800;
// The host's clear colour: nothing is drawn within CORNER pixels of an edge.
constexpr uint32_t CLEAR = 0xD4D0C8;
constexpr int CORNER = 16;

// The caption line, centred in the window as every line is in its box.
constexpr Box TITLE = {40, 24, 1200, 40};
constexpr uint32_t TITLE_TEXT = 0x1E3250;
// The status line: white text on a dark box.
constexpr Box STATUS = {40, 84, 1200, 28};
constexpr uint32_t STATUS_BG = 0x1E3250, STATUS_TEXT = 0xFFFFFF;
// The progress track, and its fill over it, as wide as the job's progress
// (the whole track at 100%).
constexpr Box PROGRESS = {40, 128, 1200, 24};
constexpr uint32_t PROGRESS_TRACK = 0x808080, PROGRESS_FILL = 0x2E8B57;
// Speeds and seeds: black text on the clear colour.
constexpr Box SPEEDS = {40, 168, 1200, 28};
constexpr uint32_t SPEEDS_TEXT = 0x000000;
// The news the script fetches, and the link under them (shown once they came).
constexpr Box NEWS = {40, 212, 1200, 408};
constexpr Box NEWS_LINK = {40, 628, 400, 32};
constexpr uint32_t NEWS_BG = 0xF4F4F4, NEWS_TEXT = 0x202020;
// The installed game's version: black text on white.
constexpr Box VERSION = {40, 680, 600, 32};
constexpr uint32_t VERSION_BG = 0xFFFFFF, VERSION_TEXT = 0x000000;
// The buttons' row: Play, Check files, Pause / Resume, Settings, and Exit
// at the right. A button's looks: idle, hovered, focused (yellow text),
// pressed and disabled (grey on light grey).
constexpr Box PLAY = {40, 732, 160, 40}, CHECK = {216, 732, 160, 40}, PAUSE = {392, 732, 160, 40}, SETTINGS = {568, 732, 160, 40};
constexpr uint32_t BUTTON_BG = 0x2F5D8A, BUTTON_HOVER_BG = 0x4A7FB5, BUTTON_FOCUS_BG = 0x1F3F60, BUTTON_PRESSED_BG = 0x12263A,
                   BUTTON_DISABLED_BG = 0xC8C8C8, BUTTON_TEXT = 0xFFFFFF, BUTTON_FOCUS_TEXT = 0xFFD12C,
                   BUTTON_DISABLED_TEXT = 0xA0A0A0;
// The "Exit" button.
constexpr Box EXIT = {1100, 732, 140, 40};
constexpr uint32_t EXIT_BG = 0x8C2E2E, EXIT_FOCUS_BG = 0x6A1E1E, EXIT_TEXT = 0xFFFFFF;
} // namespace demo_screen
