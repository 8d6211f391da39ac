// The picture of the "Info" dialog (ABOUT): the word "nelvik" in LED dots, our own drawing. The
// templates' tables (resources/templates.cpp) draw it once; the program reaches it through
// logoBitmap() and the ABOUT template's Bitmap control.
#pragma once

#include "resources/templates.h"

namespace nelvik::resources {

// "nelvik" in a 5 x 7 dot font, each letter 5 columns wide with one dark column between
// letters. Dots are drawn like the preview's LEDs (a small plus-shaped dot) on a 5-pixel pitch,
// lit amber on black with unlit dots dark grey, inside a margin of 6 pixels.
Bitmap makeLogo();

}  // namespace nelvik::resources
