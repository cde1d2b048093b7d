// The built-in pictures of the picture programs' buttons and banners: simple drawn arrows, a
// quit cross, a menu mark and text banners, made at run time on the GDI layer; and the note a
// view shows in place of a picture it cannot show.
//
// Use: `button.setPicture(artwork::arrow(artwork::Left, 49, 25))`. Each call makes a new picture
// that owns its bitmap. Failures give a null picture (the control then shows its caption).
#pragma once

#include "gdi/picture.h"

#include <string>

namespace lumeret::artwork {

enum Direction { Left, Right, Up, Down };

// A filled arrow pointing in `direction` on a light grey ground, width x height pixels.
gdi::PicturePtr arrow(Direction direction, int width, int height);
// A cross on a red ground (the quit button).
gdi::PicturePtr quitCross(int width, int height);
// Three bars (the options button).
gdi::PicturePtr menuMark(int width, int height);
// A banner: `text` in white on a dark blue ground.
gdi::PicturePtr banner(const std::string& text, int width, int height);
// A note: `text` in white on the ground colour, centred and broken into lines that fit within
// the width less a margin.
gdi::PicturePtr note(const std::string& text, int width, int height, gdi::COLORREF ground);

}  // namespace lumeret::artwork
