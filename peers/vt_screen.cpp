// The simulated terminal's screen (vt_screen.h).
#include "peers/vt_screen.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "peers/vt_font.h"

namespace vtpeer {

uint32_t palette_colour(uint8_t i) {
  static const uint32_t kFirst[16] = {0x000000, 0xFFFFFF, 0x009900, 0x009999, 0x990000, 0x990099, 0x999900, 0xCCCCCC,
                                      0x999999, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x000099};
  if (i < 16) return kFirst[i];
  if (i < 232) {
    const uint32_t n = i - 16u;
    const uint32_t r = (n / 36u) * 0x33u, g = ((n / 6u) % 6u) * 0x33u, b = (n % 6u) * 0x33u;
    return r << 16 | g << 8 | b;
  }
  return 0x000000; // proprietary
}

namespace {
// The pixels of the last screen dropped, for the next one drawn at the same
// size: the tests draw the terminal at every step of their walks, and a
// fresh megabyte of pixels each time was most of a walk's page faults
// under the sanitizers, whose allocator maps and unmaps every block that
// large. Only a buffer of exactly the size asked for is taken, so that the
// sanitizers still see the end of the pixels where it was.
thread_local std::vector<uint8_t> t_spare_pixels;
} // namespace

Screen::~Screen() {
  if (!rgb.empty() && rgb.size() == rgb.capacity()) t_spare_pixels.swap(rgb);
}

uint32_t Screen::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3u;
  return uint32_t(rgb[at]) << 16 | uint32_t(rgb[at + 1]) << 8 | rgb[at + 2];
}

namespace {

// A drawing surface clipped to a rectangle (the mask or one soft key).
struct Canvas {
  Screen& s;
  int cx0, cy0, cx1, cy1; // clip, exclusive right and bottom
  void put(int x, int y, uint8_t colour) {
    if (x < cx0 || y < cy0 || x >= cx1 || y >= cy1) return;
    const uint32_t c = palette_colour(colour);
    const size_t at = (size_t(y) * size_t(s.width) + size_t(x)) * 3u;
    s.rgb[at] = uint8_t(c >> 16), s.rgb[at + 1] = uint8_t(c >> 8), s.rgb[at + 2] = uint8_t(c);
  }
  void fill(int x, int y, int w, int h, uint8_t colour) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) put(x + i, y + j, colour);
  }
  void frame(int x, int y, int w, int h, int t, uint8_t colour) {
    if (w <= 0 || h <= 0 || t <= 0) return;
    fill(x, y, w, t, colour), fill(x, y + h - t, w, t, colour);
    fill(x, y, t, h, colour), fill(x + w - t, y, t, h, colour);
  }
  void line(int x0, int y0, int x1, int y1, int t, uint8_t colour) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      fill(x0, y0, std::max(t, 1), std::max(t, 1), colour);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }
};

class Painter {
public:
  Painter(const VtModel& m, Canvas c) : m_(m), c_(c) {}

  void draw(uint16_t id, int x, int y, int depth) {
    const VtObject* o = m_.object(id);
    if (!o || depth > 16) return;
    switch (o->type) {
    case kObjectPointer:
      if (o->value != kNull) draw(uint16_t(o->value), x, y, depth + 1);
      return;
    case kContainer:
      if (o->hidden) return;
      break;
    case kButton: {
      const int w = int(o->get(1)), h = int(o->get(2));
      c_.fill(x, y, w, h, uint8_t(o->get(3)));
      c_.frame(x, y, w, h, 2, uint8_t(o->get(4)));
      break;
    }
    case kOutputString:
    case kInputString:
    case kOutputNumber:
    case kInputNumber:
    case kOutputList:
    case kInputList:
      text_field(*o, x, y);
      break;
    case kOutputLine:
      line(*o, x, y);
      break;
    case kOutputRectangle:
      rectangle(*o, x, y);
      break;
    case kOutputEllipse:
      ellipse(*o, x, y);
      break;
    case kOutputPolygon:
      polygon(*o, x, y);
      break;
    case kLinearBarGraph:
      bar_graph(*o, x, y);
      break;
    case kArchedBarGraph:
      arched(*o, x, y);
      break;
    case kOutputMeter:
      meter(*o, x, y);
      break;
    case kPictureGraphic:
      picture(*o, x, y);
      break;
    default:
      break;
    }
    if (o->type == kOutputList || o->type == kInputList) return; // the item is drawn as text
    for (const VtChild& ch : o->children) draw(ch.id, x + ch.x, y + ch.y, depth + 1);
  }

  // Draws a text field's text in the object's box (x, y, w, h): its lines
  // (text_lines) justified in the box; a text that does not fit the box,
  // or leaves the area drawn in, is noted as clipped.
  void text(uint16_t id, const std::string& t, int x, int y, uint16_t font_id, int w, int h, uint8_t justification,
            bool wrap, bool hyphen) {
    const VtObject* f = m_.object(font_id);
    const uint8_t colour = f ? uint8_t(f->get(1)) : 0;
    const uint8_t size = f ? uint8_t(std::min<uint32_t>(f->get(2), 14)) : 0;
    const int cw = kFontCell[size][0], chh = kFontCell[size][1];
    std::vector<std::string> lines = text_lines(t, w, cw, wrap, hyphen);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return;
    const int block = int(lines.size()) * chh;
    int top = y;
    if (((justification >> 2) & 0x03) == 1) top = y + (h - block) / 2;
    if (((justification >> 2) & 0x03) == 2) top = y + h - block;
    Canvas clip = c_;
    clip.cx0 = std::max(c_.cx0, x), clip.cy0 = std::max(c_.cy0, y);
    clip.cx1 = std::min(c_.cx1, x + w), clip.cy1 = std::min(c_.cy1, y + h);
    bool cut = top < clip.cy0 || top + block > clip.cy1;
    for (size_t l = 0; l < lines.size(); ++l) {
      const std::string& line = lines[l];
      const int tw = int(line.size()) * cw;
      int left = x;
      if ((justification & 0x03) == 1) left = x + (w - tw) / 2;
      if ((justification & 0x03) == 2) left = x + w - tw;
      if (!line.empty() && (left < clip.cx0 || left + tw > clip.cx1)) cut = true;
      const int ly = top + int(l) * chh;
      for (size_t i = 0; i < line.size(); ++i) glyph(clip, uint8_t(line[i]), left + int(i) * cw, ly, cw, chh, colour);
    }
    if (cut && clipped_) clipped_->push_back({id, t});
  }

  void set_clipped(std::vector<Clipped>* c) { clipped_ = c; }

private:
  static void glyph(Canvas& c, uint8_t ch, int x, int y, int cw, int chh, uint8_t colour) {
    if (ch < 0x20 || ch > 0x7E) ch = '?';
    const uint8_t* g = kFont5x7[ch - 0x20];
    // The 5 x 7 glyph in a (cw - 1) x (chh - 1) box, nearest neighbour.
    const int gw = std::max(cw - 1, 1), gh = std::max(chh - 1, 1);
    for (int j = 0; j < gh; ++j)
      for (int i = 0; i < gw; ++i) {
        const int col = i * 5 / gw, row = j * 8 / gh;
        if (row < 7 && (g[col] >> row) & 1) c.put(x + i, y + j, colour);
      }
  }

  void text_field(const VtObject& o, int x, int y) {
    const bool list = o.type == kOutputList || o.type == kInputList;
    const int w = int(o.get(1)), h = int(o.get(2));
    if (list) {
      // The shown item (the one whose text the list reads) is drawn in place.
      const std::string t = m_.text_of(o.id);
      for (uint16_t item : o.items) {
        if (item != kNull && m_.text_of(item) == t) {
          draw(item, x, y, 1);
          break;
        }
      }
      return;
    }
    uint8_t options = 0, just = 0;
    if (o.type == kOutputString)
      options = uint8_t(o.get(5)), just = uint8_t(o.get(7));
    else if (o.type == kOutputNumber)
      options = uint8_t(o.get(5)), just = uint8_t(o.get(11));
    else if (o.type == kInputString)
      options = uint8_t(o.get(6)), just = uint8_t(o.get(8));
    else if (o.type == kInputNumber)
      options = uint8_t(o.get(5)), just = uint8_t(o.get(13));
    const bool opaque = (options & 0x01u) == 0;
    if (opaque) c_.fill(x, y, w, h, uint8_t(o.get(3)));
    // Auto-wrap (bit 1) and wrap on hyphen (bit 2) are options of strings only.
    const bool strings = o.type == kOutputString || o.type == kInputString;
    text(o.id, m_.text_of(o.id), x, y, uint16_t(o.get(4, kNull)), w, h, just, strings && (options & 0x02u),
         strings && (options & 0x04u));
  }

  void line_attr(uint16_t id, uint8_t* colour, int* width) const {
    const VtObject* l = m_.object(id);
    *colour = l ? uint8_t(l->get(1)) : 0;
    *width = l ? int(l->get(2, 1)) : 1;
  }
  bool fill_attr(uint16_t id, uint8_t line_colour, uint8_t* colour) const {
    const VtObject* f = m_.object(id);
    if (!f) return false;
    const uint32_t type = f->get(1);
    if (type == 0) return false;
    *colour = type == 1 ? line_colour : uint8_t(f->get(2));
    return true;
  }

  void line(const VtObject& o, int x, int y) {
    uint8_t colour;
    int t;
    line_attr(uint16_t(o.get(1)), &colour, &t);
    const int w = int(o.get(2)), h = int(o.get(3));
    if (o.get(4) == 0)
      c_.line(x, y, x + std::max(w - 1, 0), y + std::max(h - 1, 0), t, colour);
    else
      c_.line(x, y + std::max(h - 1, 0), x + std::max(w - 1, 0), y, t, colour);
  }

  void rectangle(const VtObject& o, int x, int y) {
    uint8_t colour = 0, fill = 0;
    int t;
    line_attr(uint16_t(o.get(1)), &colour, &t);
    const int w = int(o.get(2)), h = int(o.get(3));
    if (fill_attr(uint16_t(o.get(5, kNull)), colour, &fill)) c_.fill(x, y, w, h, fill);
    const uint32_t suppress = o.get(4);
    if (!(suppress & 1)) c_.fill(x, y, w, t, colour);
    if (!(suppress & 2)) c_.fill(x + w - t, y, t, h, colour);
    if (!(suppress & 4)) c_.fill(x, y + h - t, w, t, colour);
    if (!(suppress & 8)) c_.fill(x, y, t, h, colour);
  }

  void ellipse(const VtObject& o, int x, int y) {
    uint8_t colour = 0, fill = 0;
    int t;
    line_attr(uint16_t(o.get(1)), &colour, &t);
    const int w = int(o.get(2)), h = int(o.get(3));
    const double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
    const bool filled = fill_attr(uint16_t(o.get(7, kNull)), colour, &fill);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const double dx = (x + i + 0.5 - cx) / rx, dy = (y + j + 0.5 - cy) / ry, d = dx * dx + dy * dy;
        if (d > 1.0) continue;
        const double inner_x = (x + i + 0.5 - cx) / std::max(rx - t, 0.5),
                     inner_y = (y + j + 0.5 - cy) / std::max(ry - t, 0.5);
        if (inner_x * inner_x + inner_y * inner_y > 1.0)
          c_.put(x + i, y + j, colour);
        else if (filled)
          c_.put(x + i, y + j, fill);
      }
  }

  void polygon(const VtObject& o, int x, int y) {
    uint8_t colour = 0, fill = 0;
    int t;
    line_attr(uint16_t(o.get(3)), &colour, &t);
    const auto& p = o.points;
    if (p.size() < 2) return;
    if (fill_attr(uint16_t(o.get(4, kNull)), colour, &fill)) {
      const int w = int(o.get(1)), h = int(o.get(2));
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
          bool in = false;
          for (size_t a = 0, b = p.size() - 1; a < p.size(); b = a++) {
            const double ya = p[a].second, yb = p[b].second, xa = p[a].first, xb = p[b].first, py = j + 0.5;
            if ((ya > py) != (yb > py) && i + 0.5 < (xb - xa) * (py - ya) / (yb - ya) + xa) in = !in;
          }
          if (in) c_.put(x + i, y + j, fill);
        }
    }
    for (size_t a = 0; a < p.size(); ++a) {
      const auto& s = p[a];
      const auto& e = p[(a + 1) % p.size()];
      if (a + 1 == p.size() && o.get(5) == 3) break; // open polygon
      c_.line(x + s.first, y + s.second, x + e.first, y + e.second, t, colour);
    }
  }

  uint32_t number_value(const VtObject& o, uint8_t var_aid) const {
    const VtObject* v = m_.object(uint16_t(o.get(var_aid, kNull)));
    return v && v->type == kNumberVariable ? v->value : o.value;
  }

  void bar_graph(const VtObject& o, int x, int y) {
    const int w = int(o.get(1)), h = int(o.get(2));
    const uint8_t colour = uint8_t(o.get(3));
    const double lo = o.get(7), hi = o.get(8);
    const double v = std::clamp(double(number_value(o, 9)), lo, hi);
    const double part = hi > lo ? (v - lo) / (hi - lo) : 0.0;
    const uint32_t options = o.get(5);
    if (options & 0x01) c_.frame(x, y, w, h, 1, colour);
    // Bit 4: the axis is horizontal; bit 5: the bar grows positive
    // (rightwards, upwards), else negative (leftwards, downwards).
    const bool horizontal = options & 0x10, positive = options & 0x20;
    if (horizontal) {
      const int n = int(std::lround(part * w));
      if (positive)
        c_.fill(x, y, n, h, colour);
      else
        c_.fill(x + w - n, y, n, h, colour);
    } else {
      const int n = int(std::lround(part * h));
      if (positive)
        c_.fill(x, y + h - n, w, n, colour);
      else
        c_.fill(x, y, w, n, colour);
    }
  }

  void arc(int x, int y, int w, int h, double from_deg, double sweep_deg, int thickness, uint8_t colour) {
    const double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const double dx = (x + i + 0.5 - cx), dy = (cy - (y + j + 0.5));
        const double d = (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry);
        const double rin_x = std::max(rx - thickness, 0.5), rin_y = std::max(ry - thickness, 0.5);
        const double din = (dx * dx) / (rin_x * rin_x) + (dy * dy) / (rin_y * rin_y);
        if (d > 1.0 || din < 1.0) continue;
        double a = std::atan2(dy, dx) * 180.0 / M_PI; // counter-clockwise from the 3 o'clock position
        double rel = std::fmod(a - from_deg + 720.0, 360.0);
        if (rel <= sweep_deg) c_.put(x + i, y + j, colour);
      }
  }

  static double span(double start, double end) {
    double s = std::fmod(end - start + 360.0, 360.0);
    return s == 0.0 ? 360.0 : s;
  }

  void arched(const VtObject& o, int x, int y) {
    const int w = int(o.get(1)), h = int(o.get(2));
    const uint8_t colour = uint8_t(o.get(3));
    const double start = double(o.get(6)) * 2.0, end = double(o.get(7)) * 2.0;
    const double lo = o.get(9), hi = o.get(10);
    const double v = std::clamp(double(number_value(o, 11)), lo, hi);
    const double part = hi > lo ? (v - lo) / (hi - lo) : 0.0;
    arc(x, y, w, h, start, span(start, end) * part, std::max(int(o.get(8)), 1), colour);
  }

  void meter(const VtObject& o, int x, int y) {
    const int w = int(o.get(1));
    arc(x, y, w, w, double(o.get(7)) * 2.0, span(double(o.get(7)) * 2.0, double(o.get(8)) * 2.0), 1, uint8_t(o.get(4)));
  }

  void picture(const VtObject& o, int x, int y) {
    const int shown_w = int(o.get(1)), aw = int(o.get(4)), ah = int(o.get(5));
    const uint8_t format = uint8_t(o.get(6));
    const bool transparent = o.get(2) & 0x01;
    const uint8_t transparency = uint8_t(o.get(3));
    if (aw <= 0 || ah <= 0 || shown_w <= 0) return;
    const int shown_h = ah * shown_w / aw;
    const int bits = format == 0 ? 1 : format == 1 ? 4 : 8;
    const size_t row_bytes = (size_t(aw) * size_t(bits) + 7u) / 8u;
    if (o.data.size() < row_bytes * size_t(ah)) return; // run-length data is not drawn
    for (int j = 0; j < shown_h; ++j)
      for (int i = 0; i < shown_w; ++i) {
        const int sx = i * aw / shown_w, sy = j * ah / shown_h;
        const uint8_t byte = o.data[size_t(sy) * row_bytes + size_t(sx) * size_t(bits) / 8u];
        uint8_t c;
        if (bits == 8)
          c = byte;
        else if (bits == 4)
          c = (sx & 1) ? (byte & 0x0F) : uint8_t(byte >> 4);
        else
          c = ((byte >> (7 - (sx & 7))) & 1) ? 1 : 0;
        if (transparent && c == transparency) continue;
        c_.put(x + i, y + j, c);
      }
  }

  const VtModel& m_;
  Canvas c_;
  std::vector<Clipped>* clipped_ = nullptr;
};

// The rows an output string inks in its field of height `h`: its lines in
// its font from the top (a string justified to the top), else the field.
int inked_height(const VtModel& m, const VtObject& o, int w, int h) {
  if (o.type != kOutputString || ((o.get(7) >> 2) & 0x03u) != 0) return h;
  const VtObject* f = m.object(uint16_t(o.get(4, kNull)));
  const uint8_t size = f ? uint8_t(std::min<uint32_t>(f->get(2), 14)) : 0;
  const uint8_t options = uint8_t(o.get(5));
  std::vector<std::string> lines =
      text_lines(m.text_of(o.id), w, kFontCell[size][0], (options & 0x02u) != 0, (options & 0x04u) != 0);
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
  return std::min(h, int(lines.size()) * kFontCell[size][1]);
}

// The area an object draws, from (x0, y0) of its place, w x h; a pointer's
// that of the object it shows (`shown`), a container's the area its shown
// children draw within its own; false when it
// draws nothing (an empty pointer, a hidden or empty container: a key's
// look without parts). `inked`: a string counts by the rows its text
// inks, not by its field.
bool extent(const VtModel& m, uint16_t id, int& x0, int& y0, int& w, int& h, uint16_t& shown, bool inked,
            int depth = 0) {
  const VtObject* o = m.object(id);
  if (!o || depth > 16) return false;
  if (o->type == kObjectPointer)
    return o->value != kNull && extent(m, uint16_t(o->value), x0, y0, w, h, shown, inked, depth + 1);
  if (o->type == kContainer && o->hidden) return false;
  shown = id;
  x0 = y0 = 0;
  switch (o->type) {
  case kContainer: {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (const VtChild& c : o->children) {
      int cx = 0, cy = 0, cw = 0, ch = 0;
      uint16_t inner = kNull;
      if (!extent(m, c.id, cx, cy, cw, ch, inner, inked, depth + 1) || cw <= 0 || ch <= 0) continue;
      const int l = c.x + cx, t = c.y + cy;
      left = any ? std::min(left, l) : l, top = any ? std::min(top, t) : t;
      right = any ? std::max(right, l + cw) : l + cw, bottom = any ? std::max(bottom, t + ch) : t + ch;
      any = true;
    }
    // What leaves the container's own area is not drawn (clipped).
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, int(o->get(1))), bottom = std::min(bottom, int(o->get(2)));
    if (!any || right <= left || bottom <= top) return false;
    x0 = left, y0 = top, w = right - left, h = bottom - top;
    return true;
  }
  case kOutputLine:
  case kOutputRectangle:
  case kOutputEllipse:
    w = int(o->get(2)), h = int(o->get(3));
    return true;
  case kOutputMeter:
    w = h = int(o->get(1));
    return true;
  case kPictureGraphic: {
    const int aw = int(o->get(4)), ah = int(o->get(5));
    w = int(o->get(1)), h = aw > 0 ? ah * w / aw : 0;
    return true;
  }
  case kOutputString:
    w = int(o->get(1)), h = int(o->get(2));
    if (inked) h = inked_height(m, *o, w, h);
    return true;
  case kButton:
  case kInputString:
  case kInputNumber:
  case kInputList:
  case kOutputNumber:
  case kOutputPolygon:
  case kLinearBarGraph:
  case kArchedBarGraph:
  case kOutputList:
    w = int(o->get(1)), h = int(o->get(2));
    return true;
  case kInputBoolean:
    w = h = int(o->get(2));
    return true;
  default:
    return false;
  }
}

// Every pair of `children` of `parent` (placed at px, py) whose drawn
// areas overlap, and so on in each shown container.
void siblings(const VtModel& m, uint16_t parent, const std::vector<VtChild>& children, int px, int py, int depth,
              std::vector<Overlap>& out, bool inked = false) {
  struct Placed {
    uint16_t id;
    int x, y, w, h;
  };
  std::vector<Placed> placed;
  for (const VtChild& c : children) {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    uint16_t shown = kNull;
    if (!extent(m, c.id, x0, y0, w, h, shown, inked)) continue;
    placed.push_back({c.id, px + c.x + x0, py + c.y + y0, w, h});
    const VtObject* o = m.object(shown);
    if (o && o->type == kContainer && depth < 16)
      siblings(m, shown, o->children, px + c.x, py + c.y, depth + 1, out, inked);
  }
  for (size_t a = 0; a < placed.size(); ++a)
    for (size_t b = a + 1; b < placed.size(); ++b) {
      const Placed &p = placed[a], &q = placed[b];
      if (p.w <= 0 || p.h <= 0 || q.w <= 0 || q.h <= 0) continue;
      if (p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h)
        out.push_back({parent, p.id, q.id, p.x, p.y, p.w, p.h, q.x, q.y, q.w, q.h});
    }
}

} // namespace

std::vector<std::string> text_lines(const std::string& t, int width, int cw, bool wrap, bool hyphen) {
  std::vector<std::string> paragraphs(1);
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c != '\r' && c != '\n') {
      paragraphs.back() += c;
      continue;
    }
    paragraphs.emplace_back();
    if (i + 1 < t.size() && (t[i + 1] == '\r' || t[i + 1] == '\n') && t[i + 1] != c) ++i; // CR LF, LF CR
  }
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  if (!wrap) return paragraphs;
  const size_t per = size_t(std::max(width / std::max(cw, 1), 1));
  std::vector<std::string> lines;
  for (std::string p : paragraphs) {
    p = trimmed(p);
    while (p.size() > per) {
      size_t end = per, next = per; // a word longer than the line breaks at its width
      for (size_t k = per; k > 0; --k) {
        if (p[k] == ' ') {
          end = k, next = k + 1;
          break;
        }
        if (hyphen && p[k - 1] == '-') {
          end = next = k;
          break;
        }
      }
      lines.push_back(trimmed(p.substr(0, end)));
      p = p.substr(next);
      while (!p.empty() && p.front() == ' ') p.erase(p.begin());
    }
    lines.push_back(p);
  }
  return lines;
}

std::vector<Overlap> overlapping_siblings(const VtModel& m) {
  std::vector<Overlap> out;
  if (const VtObject* mask = m.object(m.active_mask())) siblings(m, mask->id, mask->children, 0, 0, 0, out, true);
  return out;
}

std::vector<Overlap> overlapping_in_soft_keys(const VtModel& m) {
  std::vector<Overlap> out;
  for (uint16_t k : m.soft_keys())
    if (const VtObject* key = m.object(k)) siblings(m, key->id, key->children, 0, 0, 0, out, true);
  return out;
}

Screen render_screen(const VtModel& m, const VtProperties& p) {
  Screen s;
  const int mw = p.mask_width, mh = p.mask_height, kw = p.key_width, kh = p.key_height;
  const std::vector<uint16_t> keys = m.shown_soft_keys();
  const int slots = std::max<int>(p.physical_keys, 1);
  const bool more_key = m.soft_key_pages() > 1 && p.navigation_keys == 0;
  const bool page_mark = m.soft_key_pages() > 1 && p.navigation_keys > 0;
  s.width = mw + kw + 8;
  s.height = std::max(mh, slots * (kh + 4) + 4 + (page_mark ? 12 : 0));
  const size_t bytes = size_t(s.width) * size_t(s.height) * 3u;
  if (t_spare_pixels.capacity() == bytes) s.rgb.swap(t_spare_pixels);
  s.rgb.assign(bytes, 0x40);
  // The data mask (or alarm mask) with its background.
  if (const VtObject* mask = m.object(m.active_mask())) {
    Canvas c{s, 0, 0, mw, mh};
    c.fill(0, 0, mw, mh, uint8_t(mask->get(1)));
    Painter painter(m, c);
    painter.set_clipped(&s.clipped);
    for (const VtChild& ch : mask->children) painter.draw(ch.id, ch.x, ch.y, 0);
  }
  // The soft keys of the page shown, one below the other right of the mask.
  const VtObject* skm = m.object(m.active_soft_key_mask());
  {
    Canvas area{s, mw, 0, s.width, s.height};
    area.fill(mw, 0, s.width - mw, s.height, skm ? uint8_t(skm->get(1)) : 8);
  }
  for (int i = 0; i < int(keys.size()) && i < slots; ++i) {
    const int x = mw + 4, y = 4 + i * (kh + 4);
    const VtObject* key = m.object(keys[size_t(i)]);
    Canvas c{s, x, y, x + kw, y + kh};
    c.fill(x, y, kw, kh, key ? uint8_t(key->get(1)) : 1);
    c.frame(x, y, kw, kh, 1, 0);
    Painter painter(m, c);
    painter.set_clipped(&s.clipped);
    if (key)
      for (const VtChild& ch : key->children) painter.draw(ch.id, x + ch.x, y + ch.y, 0);
  }
  // The terminal's own page sign: its "more" key in the last place, or,
  // with navigation keys of its own, the page below the keys.
  char page[16];
  std::snprintf(page, sizeof page, "%zu/%zu", m.soft_key_page() + 1, m.soft_key_pages());
  auto sign = [&](int x, int y, const std::string& t) {
    Canvas c{s, x, y, x + kw, y + 10};
    for (size_t i = 0; i < t.size(); ++i) {
      const uint8_t* g = kFont5x7[uint8_t(t[i]) - 0x20];
      for (int col = 0; col < 5; ++col)
        for (int row = 0; row < 7; ++row)
          if ((g[col] >> row) & 1) c.put(x + int(i) * 6 + col, y + row, 0);
    }
  };
  if (more_key) {
    const int x = mw + 4, y = 4 + (slots - 1) * (kh + 4);
    Canvas c{s, x, y, x + kw, y + kh};
    c.fill(x, y, kw, kh, 7);
    c.frame(x, y, kw, kh, 2, 0);
    sign(x + 4, y + 4, ">>");
    sign(x + 4, y + 14, page);
  } else if (page_mark) {
    sign(mw + 4, 4 + slots * (kh + 4), page);
  }
  return s;
}

bool write_png(const Screen& s, const std::string& path) {
  if (s.width <= 0 || s.height <= 0) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < s.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&s.rgb[size_t(y) * size_t(s.width) * 3u]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool read_png(const std::string& path, Screen* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  // Whatever the file holds, as 8-bit RGB.
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_packing(png);
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  Screen s;
  s.width = int(png_get_image_width(png, info));
  s.height = int(png_get_image_height(png, info));
  s.rgb.resize(size_t(s.width) * size_t(s.height) * 3u);
  for (int y = 0; y < s.height; ++y) png_read_row(png, &s.rgb[size_t(y) * size_t(s.width) * 3u], nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  *out = std::move(s);
  return true;
}

} // namespace vtpeer
