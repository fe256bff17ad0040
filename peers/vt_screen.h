// The simulated terminal's screen: the active data (or alarm) mask and the
// active soft key mask drawn from the objects the terminal holds, with
// their current values and attributes, as ISO 11783-6 describes them:
// containers (hidden ones not drawn), strings and numbers (scale, offset,
// decimals) in the standard's font sizes, strings broken into lines at
// CR, LF, CR LF and LF CR and, with their auto-wrap option, between words
// (at hyphens too with wrap on hyphen), lines, rectangles, ellipses,
// polygons, bar graphs, pictures, object pointers, soft keys and buttons.
// The data mask is drawn at the terminal's mask size; the soft keys stand
// in a column to its right, one key page at a time as a terminal with the
// announced number of physical soft keys shows them (VtModel's key pages;
// the terminal's own "more" key in the last place when it has no
// navigation keys). Colours are the standard palette. Written as a PNG
// file (libpng). The drawing also tells what a person could not read: a
// text that does not fit its object (or leaves the mask or key it is
// drawn in) is listed as clipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peers/vt_model.h"

namespace vtpeer {

// A text drawn cut off: the object and what it reads.
struct Clipped {
  uint16_t id;
  std::string text;
};

struct Screen {
  Screen() = default;
  Screen(const Screen&) = default;
  Screen(Screen&&) = default;
  Screen& operator=(const Screen&) = default;
  Screen& operator=(Screen&&) = default;
  ~Screen(); // its pixels go to the next screen drawn of the same size (render_screen)
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;           // width x height x 3
  uint32_t pixel(int x, int y) const; // 0xRRGGBB
  std::vector<Clipped> clipped;       // texts that did not fit where they were drawn
};

// Draws what the terminal shows now.
Screen render_screen(const VtModel& model, const VtProperties& props);

// The lines a string shows in a field `width` pixels wide with characters
// `char_width` wide: a new line at CR, LF, CR LF and LF CR; with `wrap`
// (the auto-wrap option) a line that would run past the field breaks at
// its last space that fits (the space is not drawn), with `hyphen` also
// after its last hyphen that fits, and a word longer than the field at the
// field's width. Without `wrap` a line runs on (and is cut off).
std::vector<std::string> text_lines(const std::string& text, int width, int char_width, bool wrap, bool hyphen);

// Two objects placed side by side in the same parent (the active mask or a
// shown container) whose areas overlap, with their places on the mask.
struct Overlap {
  uint16_t parent, first, second;
  int x1, y1, w1, h1, x2, y2, w2, h2;
};
// Every pair of overlapping siblings the active mask shows (hidden
// containers and empty pointers show nothing; a pointer counts as the
// object it shows, a container as the area its children draw, a string
// justified to the top as the rows its text inks).
std::vector<Overlap> overlapping_siblings(const VtModel& model);
// The same within each key of the active soft key mask (every key page):
// the parent is the key or a shown container in it, the places are in the
// key's own area, and a string justified to the top takes the rows its
// text inks (a key's field is often taller than its line).
std::vector<Overlap> overlapping_in_soft_keys(const VtModel& model);
// Writes the screen as an 8-bit RGB PNG; false when the file cannot be written.
bool write_png(const Screen& s, const std::string& path);
// Reads a PNG (any colour type and depth, as 8-bit RGB; no clipped texts);
// false when the file is not one.
bool read_png(const std::string& path, Screen* out);
// The standard palette's colour of an index (0xRRGGBB).
uint32_t palette_colour(uint8_t index);

} // namespace vtpeer
