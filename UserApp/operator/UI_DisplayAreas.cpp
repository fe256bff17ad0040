// The spraying-area and side pictures of the work mask, laid out at every
// display initialisation: Init_spraying_area points each side's eight
// distributor slots at their pictures (a slot spans the empty slots after
// it; each picture shows its own side polygon, which the side drawing
// fills by the area's state) and moves the overlay of a spanning single
// distributor down;
// Update_WorkingMask_ptr forgets or sends the pending overlay values
// (buttons, sensor warnings) that the side drawing leaves in
// WorkingMask_ptr_object; Init_side_extended shows the boom's size frame
// and the marks of distributors at the ends of a side; Init_side_inter the
// separators between the sides of one section; Init_Nozzle_PNV_Switching
// gives each section's end-nozzle bars its nozzle count as their maximum;
// Vario_general_resources_init colours the nozzle holders and shows the
// multi-nozzle blocks and keys.
// Kernel objects: none. Runs in the display task only (its notification
// hook and its block commands), which owns WorkingMask_ptr_object and its
// update bits, the slot offsets and the remembered layout; the settings
// record is read by value. Terminal commands: Change Numeric Value of the
// picture and overlay pointers, Change Child Position of the overlays in
// the spraying-area container, Hide/Show of the frames, marks and
// separators, Change Attribute of the holder pictures and the
// single-nozzle marks; the multi-nozzle blocks and soft keys through the
// block and soft key tables.
#include "UI_DisplayAreas.h"

#include <string.h>

#include "CL_Hard.h"
#include "CL_VtServices.h"
#include "SPR_Nozzles.h"
#include "SPR_Sections.h"
#include "SPR_Units.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_NozzleDiagram.h"
#include "UI_PoolObjects.h"
#include "UI_SoftkeyMasks.h"

uint16_t WorkingMask_ptr_object[UI_AREA_SIDES][UI_AREA_SLOTS];
uint8_t WorkingMask_ptr_object_update[UI_AREA_SIDES];
// The first picture of each slot within a side: slot 0 has three (the
// distributor types), slots 1 to 5 three and one more per empty slot they
// may span, slot 6 three, slot 7 one.
uint8_t table_distri_offset[UI_AREA_SLOTS] = {0, 3, 10, 16, 21, 25, 28, 31};
uint8_t Nozzle_offset_object[UI_AREA_SIDES][UI_AREA_SLOTS];

// Side column c shows separator Side_Inter[c] before it; the pool draws
// those of booms of up to ten sides.
const uint16_t Side_Inter[UI_SIDE_COLUMNS] = {
    0xFFFFu,
    UI_OBJ_SIDE_SEPARATOR_FIRST,
    uint16_t(UI_OBJ_SIDE_SEPARATOR_FIRST + 1u),
    uint16_t(UI_OBJ_SIDE_SEPARATOR_FIRST + 2u),
    uint16_t(UI_OBJ_SIDE_SEPARATOR_FIRST + 3u),
    uint16_t(UI_OBJ_SIDE_SEPARATOR_FIRST + 4u),
    uint16_t(UI_OBJ_SIDE_SEPARATOR_FIRST + 5u),
    uint16_t(UI_OBJ_SIDE_SEPARATOR_FIRST + 6u),
    uint16_t(UI_OBJ_SIDE_SEPARATOR_FIRST + 7u),
    uint16_t(UI_OBJ_SIDE_SEPARATOR_FIRST + 8u),
    uint16_t(UI_OBJ_SIDE_SEPARATOR_FIRST + 9u),
    0xFFFFu,
    0xFFFFu,
    0xFFFFu,
    0xFFFFu,
    0xFFFFu,
    0xFFFFu,
    0xFFFFu,
    0xFFFFu,
};

namespace {

const uint16_t kNone = 0xFFFFu;
const uint8_t kNoPicture = 0xFFu;
const uint8_t kLastSpanningSlot = 5; // slots 1..5 span the empty slots after them
const uint8_t kSingleDistributor = 1;
const uint8_t kMaxDistributorType = 3;
// Where the pool places the overlay pointers in the spraying-area
// container: column c of 16 pixels (column 0 only with the first side
// out), slot j of 3 pixels from the top row.
const int16_t kColumnWidth = 16, kColumnInset = 2, kSlotHeight = 3, kTopRow = 1;
// The pool draws the columns of booms of up to ten sides
// (UserApp/pools/NB72QKT.pool). The layout is computed whole for every side
// (Nozzle_offset_object, the pending overlays); the terminal is only
// addressed with objects its pool holds.
const uint8_t kPoolColumns = UI_AREA_POOL_COLUMNS;
// The end-nozzle marks are bar graphs: attribute 8, their maximum, is the
// section's nozzle count.
const uint8_t kPnvNozzleCountAttribute = 8;

uint8_t side_count(void) { return side_total_b < UI_AREA_SIDES ? side_total_b : uint8_t(UI_AREA_SIDES); }

uint8_t section_count(void) {
  return anz_teilbreiten_total_b < UI_MAX_SECTIONS ? anz_teilbreiten_total_b : uint8_t(UI_MAX_SECTIONS);
}

uint8_t distributor_type(uint8_t side, uint8_t slot) {
  const _SideSpraying_area* a = UI_SideSprayingArea(side, slot);
  return a ? a->Distributor_type : 0u;
}

// The terminal keeps what was sent until its pool is loaded again, when
// every pointer is empty, every overlay where the pool places it and every
// mark hidden: what a layout wants is always sent, and what an earlier
// layout changed and this one does not want is put back, so that a page of
// few commands follows the terminal's (re)connection either way.
uint8_t pictures_written[UI_SIDE_COLUMNS]; // bit j: slot j's pointer was given a picture
uint8_t overlays_moved[UI_SIDE_COLUMNS];   // bit j: slot j's overlay was moved
uint32_t marks_shown;                      // bit 2 c + e: the end mark e (0 first slot, 1 last slots) of column c
uint32_t separators_shown;
uint16_t size_frame_shown = kNone, size_base_shown = kNone;

// Sends `want` (or puts the pool's state back) for one of the flags of
// `*written`.
bool needs_sending(bool want, uint32_t* written, uint8_t bit) {
  const uint32_t m = uint32_t(1u) << bit;
  const bool before = (*written & m) != 0u;
  *written = want ? (*written | m) : (*written & ~m);
  return want || before;
}

void show_exactly(uint16_t object, bool show, uint32_t* shown, uint8_t bit) {
  if (needs_sending(show, shown, bit)) (void)VT_HideShowObject(object, show ? 1u : 0u);
}

void show_one_of(uint16_t object, uint16_t* shown) {
  if (*shown != kNone && *shown != object) (void)VT_HideObject(*shown);
  if (object != kNone) (void)VT_ShowObject(object);
  *shown = object;
}

} // namespace

uint8_t UI_AreaPictureOf(uint8_t slot, uint8_t type, uint8_t shift) {
  if (slot >= UI_AREA_SLOTS || type == 0u || type > kMaxDistributorType) return kNoPicture;
  // The slot's pictures end where the next slot's begin (the side's end
  // for the last slot): a type the slot has no picture for shows none
  // rather than a picture of another slot or side.
  const uint8_t end = slot + 1u < UI_AREA_SLOTS ? table_distri_offset[slot + 1u] : uint8_t(UI_AREA_PICTURES_PER_SIDE);
  const uint16_t picture = uint16_t(type + table_distri_offset[slot] - 1u + shift);
  return picture < end ? uint8_t(picture) : kNoPicture;
}

UI_AreaSideLayout UI_AreaLayoutOfSide(const uint8_t types[UI_AREA_SLOTS]) {
  UI_AreaSideLayout l;
  for (uint8_t j = 0; j < UI_AREA_SLOTS; ++j) {
    l.picture[j] = kNoPicture;
    l.shift[j] = 0;
    l.move[j] = 0;
    const uint8_t type = types[j];
    if (type == 0u) continue;
    uint8_t shift = 0;
    if (j >= 1u && j <= kLastSpanningSlot)
      for (uint8_t k = uint8_t(j + 1u); k <= kLastSpanningSlot && types[k] == 0u; ++k) ++shift;
    const uint8_t picture = UI_AreaPictureOf(j, type, shift);
    if (picture == kNoPicture) continue;
    l.picture[j] = picture;
    l.shift[j] = shift;
    if (type == kSingleDistributor) l.move[j] = shift;
  }
  return l;
}

uint8_t UI_AreaMoveStep(uint8_t sides, uint8_t large_pool) {
  return uint8_t(4u + (sides == 2u ? 2u : 0u) + (large_pool ? 2u : 0u));
}

void Init_spraying_area(void) {
  // The side polygons change with the layout: the areas drawn on so far
  // are put back to off, as a freshly loaded pool shows them.
  UI_SideAreasForget();
  const uint8_t first_column = First_side_out ? 0u : 1u;
  const uint16_t pictures = First_side_out ? UI_PIC_AREA_OUT : UI_PIC_AREA;
  const uint8_t step = UI_AreaMoveStep(side_total_b, DataMask_PoolSize);
  for (uint8_t c = 0; c < UI_SIDE_COLUMNS; ++c) {
    const uint8_t s = uint8_t(c - first_column); // wraps for column 0 without the first side out
    const bool drawn = c >= first_column && s < side_count();
    const bool in_pool = c < kPoolColumns;
    uint8_t types[UI_AREA_SLOTS] = {};
    if (drawn)
      for (uint8_t j = 0; j < UI_AREA_SLOTS; ++j) types[j] = distributor_type(s, j);
    const UI_AreaSideLayout l = UI_AreaLayoutOfSide(types);
    for (uint8_t j = 0; j < UI_AREA_SLOTS; ++j) {
      if (drawn) Nozzle_offset_object[s][j] = l.shift[j];
      const uint16_t picture =
          l.picture[j] == kNoPicture ? kNone : uint16_t(pictures + UI_AREA_PICTURES_PER_SIDE * s + l.picture[j]);
      const uint16_t pointer = uint16_t(UI_PTR_AREA_PICTURE_OUT + UI_AREA_SLOTS * c + j);
      uint32_t written = pictures_written[c], moved = overlays_moved[c];
      if (in_pool && needs_sending(picture != kNone, &written, j)) {
        UI_PaceTerminalCommands();
        (void)VT_ChangeNumericValue(pointer, picture);
      }
      // The overlay goes to an absolute place, so that a second layout with
      // the pool still loaded does not move it twice. The move step counts
      // in pixels; the pool's slots are lower than it, so the overlay goes
      // no further than the last slot of its span (never below the area
      // onto the section strip).
      const uint8_t move = uint8_t(l.move[j] * step);
      const int16_t y = int16_t(kTopRow + kSlotHeight * j + move),
                    span_end = int16_t(kTopRow + kSlotHeight * (j + l.move[j]));
      if (in_pool && needs_sending(move != 0u, &moved, j))
        (void)VT_ChangeChildPosition(uint16_t(UI_PTR_AREA_BUTTON_OUT + UI_AREA_SLOTS * c + j), UI_OBJ_SPRAYING_AREA,
                                     int16_t(kColumnWidth * c + kColumnInset), y < span_end ? y : span_end, 0, 0);
      pictures_written[c] = uint8_t(written);
      overlays_moved[c] = uint8_t(moved);
    }
  }
}

void Update_WorkingMask_ptr(uint8_t what) {
  if (what == UI_AREA_POINTERS_CLEAR) {
    for (auto& side : WorkingMask_ptr_object)
      for (uint16_t& p : side) p = kNone;
    memset(WorkingMask_ptr_object_update, 0, sizeof WorkingMask_ptr_object_update);
    return;
  }
  if (what != UI_AREA_POINTERS_ALL) return;
  const uint16_t first = First_side_out ? UI_PTR_AREA_BUTTON_OUT : UI_PTR_AREA_BUTTON;
  const uint8_t first_column = First_side_out ? 0u : 1u;
  for (uint8_t s = 0; s < side_count(); ++s) {
    const uint8_t pending = WorkingMask_ptr_object_update[s];
    if (!pending) continue;
    for (uint8_t j = 0; j < UI_AREA_SLOTS; ++j)
      if (first_column + s < kPoolColumns && (pending & (1u << j)))
        (void)VT_ChangeNumericValue(uint16_t(first + UI_AREA_SLOTS * s + j), WorkingMask_ptr_object[s][j]);
    WorkingMask_ptr_object_update[s] = 0;
  }
}

void Init_side_extended(void) {
  const uint8_t sides = side_total_b;
  uint16_t frame = kNone, base = kNone;
  if (sides >= 4u && sides <= 8u) {
    frame = UI_OBJ_AREA_FRAME_SMALL;
    base = UI_OBJ_AREA_BASE_SMALL;
  } else if (sides >= 10u && sides <= 14u) {
    frame = UI_OBJ_AREA_FRAME_MEDIUM;
    base = UI_OBJ_AREA_BASE_MEDIUM;
  } else if (sides >= 16u && sides <= 18u) {
    frame = UI_OBJ_AREA_FRAME_LARGE;
    base = UI_OBJ_AREA_BASE_LARGE;
  }
  show_one_of(frame, &size_frame_shown);
  show_one_of(base, &size_base_shown);
  // The marks of the pool's columns (booms of up to ten sides).
  const uint8_t first_column = First_side_out ? 0u : 1u;
  for (uint8_t c = 0; c < kPoolColumns; ++c) {
    const uint8_t s = uint8_t(c - first_column);
    const bool drawn = c >= first_column && s < side_count();
    const bool first = drawn && distributor_type(s, 0) != 0u;
    const bool last = drawn && (distributor_type(s, 6) != 0u || distributor_type(s, 7) != 0u);
    const uint16_t mark = uint16_t(UI_OBJ_SIDE_END_FIRST + 2u * c);
    show_exactly(mark, first, &marks_shown, uint8_t(2u * c));
    show_exactly(uint16_t(mark + 1u), last, &marks_shown, uint8_t(2u * c + 1u));
  }
}

void Init_side_inter(void) {
  // Column of each side unit: the sections' units follow one another.
  const uint8_t first_column = First_side_out ? 0u : 1u;
  uint32_t wanted = 0;
  uint16_t unit = 0;
  for (uint8_t i = 0; i < section_count(); ++i) {
    const uint8_t units = diag.Side_Table[i];
    for (uint8_t k = 1; k < units; ++k) {
      const uint16_t c = uint16_t(first_column + unit + k);
      if (c < UI_SIDE_COLUMNS && Side_Inter[c] != kNone) wanted |= uint32_t(1u) << c;
    }
    unit = uint16_t(unit + units);
  }
  for (uint8_t c = 0; c < UI_SIDE_COLUMNS; ++c)
    if (Side_Inter[c] != kNone) show_exactly(Side_Inter[c], (wanted >> c) & 1u, &separators_shown, c);
}

void Init_Nozzle_PNV_Switching(void) {
  for (uint8_t i = 0; i < section_count(); ++i)
    for (uint8_t j = 0; j < 2u; ++j)
      (void)VT_ChangeAttribute(uint16_t(UI_OBJ_PNV_SWITCHING_FIRST + 2u * i + j), kPnvNozzleCountAttribute,
                               diag.Side_Table[i]);
}

namespace {
const uint8_t kBlockAutomaticPair[2] = {UI_MN_BLOCK_AUTOMATIC_MARK, UI_MN_BLOCK_AUTOMATIC_FRAME};
const uint8_t kBlockSavedPair[2] = {UI_MN_BLOCK_SAVED_MARK, UI_MN_BLOCK_SAVED_FRAME};
const uint8_t kNozzleCodeMask = 0x1Fu;
const uint8_t kLastNozzleCode = 20;
const uint8_t kEmptyHolder = NO_NOZZLE;
const uint8_t kAttrFillColour = 2;                        // the holder picture's fill colour
const uint16_t kDropSizeMask = UI_SKM_WORK_TILT_STIRRING; // the soft key mask of the drop-size keys
const uint8_t kDropSizeKeys[2] = {3, 8};                  // its positions
void request(uint8_t block, bool show) {
  UI_RequestBlock(MultiNozzleMaskBlock_StateTable, UI_MULTINOZZLE_BLOCKS, block, show ? 1u : 0u);
}
} // namespace

void Vario_general_resources_init(void) {
  const bool saved = *_ptr_diag_saved_nozzle_state != 0u;
  for (uint8_t b = 0; b < 2u; ++b) {
    request(kBlockAutomaticPair[b], !saved);
    request(kBlockSavedPair[b], saved);
  }
  const uint8_t* holders = Installed_nozzle_table();
  for (uint8_t n = 0; n < NOZZLE_POSITIONS; ++n) {
    const uint8_t installed = holders[n];
    const uint8_t code = uint8_t(installed & kNozzleCodeMask);
    const uint8_t colour = code < NOZZLE_TYPE_COLOURS ? Standard_Nozzle_colors[code] : 0u;
    (void)VT_ChangeAttribute(uint16_t(UI_OBJ_VARIO_HOLDER_PICTURE_FIRST + n), kAttrFillColour, colour);
    request(uint8_t(UI_MN_BLOCK_SET_FIRST + n), !(installed & NOZZLE_ONLY_MANUAL) && !saved && code <= kLastNozzleCode);
    request(uint8_t(UI_MN_BLOCK_EMPTY_SET_FIRST + n), code == kEmptyHolder);
  }
  if (*Total_drop_sizes() < 2u) {
    for (uint8_t p : kDropSizeKeys) SetSkTableEntryInactive(kDropSizeMask, p, 0, 1);
  } else {
    request(UI_MN_BLOCK_DROP_SIZE, true);
    if (!nozzles_locked_in_manual)
      for (uint8_t p : kDropSizeKeys) SetSkTableEntryActive(kDropSizeMask, p, 1, 0);
  }
}
