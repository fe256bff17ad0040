// The work mask's object grids: the operator's layout (diag) written into
// the terminal's object pointers, the search and replacement of an object
// in the grids (UI_ObjectGrids.h). A cell holds an object in bits 0-14 and
// a flag in bit 15 (the cells the information layer hides), or an object
// 50000-59999 whole; 0 and 0x7FFF are empty. Runs in the display task and
// the PROCESS task's page handlers; a replacement is one stored word saved
// through the stored-value service. Rotate_Header_2_ObjectGrid, from the
// PROCESS task's 500 ms duty, pages header 2 through its four stored pages
// of 20 cells (its counters are the PROCESS task's alone).
#include <stddef.h>
#include <string.h>

#include "UI_ObjectGrids.h"
#include "UI_Display.h"

#include "CL_DiagSection.h"
#include "CL_Hard.h"
#include "CL_VtServices.h"
#include "UI_Diag.h"

uint8_t Build_Headers;

namespace {

const uint16_t kInfo = 1054; // the INFO function: flagged cells stay off the mask
const uint16_t kNone = 0xFFFFu;

bool whole(uint16_t raw) { return raw >= UI_GRID_WHOLE_FIRST && raw <= UI_GRID_WHOLE_LAST; }
uint16_t object_of(uint16_t raw) {
  if (whole(raw)) return raw;
  const uint16_t o = uint16_t(raw & 0x7FFFu);
  return (o == 0u || o == 0x7FFFu) ? kNone : o;
}
bool flagged(uint16_t raw) { return !whole(raw) && (raw & UI_GRID_FLAG) != 0u && object_of(raw) != kNone; }

// A cell of the packed settings record, read where it lies.
uint16_t cell_at(const uint16_t* cells, uint16_t i) {
  uint16_t v;
  memcpy(&v, cells + i, sizeof v);
  return v;
}

void write_cells(const uint16_t* cells, uint16_t count, uint16_t pointer) {
  for (uint16_t i = 0; i < count; ++i) {
    UI_PaceTerminalCommands();
    (void)VT_ChangeNumericValue(uint16_t(pointer + i), object_of(cell_at(cells, i)));
  }
}

uint8_t replace(uint16_t* cells, uint16_t count, uint16_t old_object, uint16_t new_object) {
  uint8_t replaced = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t cell = cell_at(cells, i);
    if (object_of(cell) != old_object) continue;
    const uint16_t value = whole(new_object) ? new_object : uint16_t((cell & UI_GRID_FLAG) | (new_object & 0x7FFFu));
    (void)DIAG_SaveWord(&cells[i], value);
    replaced = 1;
  }
  return replaced;
}

} // namespace

uint16_t UI_GridCellObject(uint16_t cell) {
  return cell < UI_GRID_CELLS ? object_of(diag.WorkingMask_ObjectGrid[cell]) : kNone;
}
uint8_t UI_GridCellFlagged(uint16_t cell) {
  return cell < UI_GRID_CELLS && flagged(diag.WorkingMask_ObjectGrid[cell]) ? 1u : 0u;
}

void Connect_ObjectGrid(uint8_t mode) {
  const bool info = HW_IsFunctionConfigured(kInfo) != FCT_TABLE_NOT_FOUND;
  for (uint16_t i = 0; i < UI_GRID_CELLS; ++i) {
    const uint16_t raw = diag.WorkingMask_ObjectGrid[i];
    const uint16_t pointer = uint16_t(UI_GRID_CELL_POINTER + i);
    UI_PaceTerminalCommands();
    if (mode == UI_GRID_CONNECT_ALL) {
      if (flagged(raw) && info) continue;
      (void)VT_ChangeNumericValue(pointer, object_of(raw));
    } else if (flagged(raw)) {
      (void)VT_ChangeNumericValue(pointer, mode == UI_GRID_CONNECT_FLAGGED ? object_of(raw) : kNone);
    }
  }
  if (mode != UI_GRID_CONNECT_ALL) return;
  for (uint16_t i = 0; i < UI_GRID_LINES; ++i)
    (void)VT_ChangeNumericValue(
        uint16_t(UI_GRID_LINE_POINTER + i),
        uint32_t(UI_GRID_LINE_PICTURE + UI_GRID_LINE_STYLES * i + diag.WorkingMask_LineGrid[i]));
  if (!Build_Headers) return;
  write_cells(diag.Header_1_ObjectGrid, UI_GRID_HEADER1_CELLS, UI_GRID_HEADER1_POINTER);
  write_cells(&diag.Header_2_ObjectGrid[0][0], UI_GRID_HEADER2_CELLS, UI_GRID_HEADER2_POINTER);
}

void Connect_SectionControl_ObjectGrid(void) {
  if (IsObject_in_the_WorkMask_ObjectGrid(UI_GRID_SECTION_CONTROL)) return;
  for (uint16_t i = 50; i < 70; ++i) {
    const uint16_t column = uint16_t(i % 10u);
    if (column == 4u || column == 5u || object_of(diag.WorkingMask_ObjectGrid[i]) != kNone) continue;
    (void)VT_ChangeNumericValue(uint16_t(UI_GRID_CELL_POINTER + i), UI_GRID_SECTION_CONTROL);
    return;
  }
}

uint8_t IsObject_in_the_WorkMask_ObjectGrid(uint16_t object) {
  for (size_t i = 0; i < sizeof diag.WorkingMask_ObjectGrid / sizeof diag.WorkingMask_ObjectGrid[0]; ++i) {
    const uint16_t raw = diag.WorkingMask_ObjectGrid[i]; // by value: the record is packed
    if (whole(object) ? raw == object
                      : (!whole(raw) && object_of(raw) != kNone && object_of(raw) == (object & 0x7FFFu)))
      return 1;
  }
  return 0;
}

uint8_t ReplaceObject_in_the_WorkMask_ObjectGrid(uint16_t old_object, uint16_t new_object) {
  return replace(diag.WorkingMask_ObjectGrid, UI_GRID_CELLS, old_object, new_object);
}

uint8_t ReplaceObject_in_the_Header_1_ObjectGrid(uint16_t old_object, uint16_t new_object) {
  return replace(diag.Header_1_ObjectGrid, UI_GRID_HEADER1_CELLS, old_object, new_object);
}

namespace {
uint8_t header2_calls, header2_page;
// Cell `i` of header-2 page `p` (pages of 20 cells one after the other).
uint16_t header2_cell(uint8_t p, uint16_t i) {
  return object_of(cell_at(&diag.Header_2_ObjectGrid[0][0], uint16_t(p * UI_GRID_HEADER2_CELLS + i)));
}
} // namespace

void Rotate_Header_2_ObjectGrid(void) {
  if (++header2_calls < 3u) return;
  header2_calls = 0;
  const uint8_t previous = header2_page;
  header2_page = uint8_t((header2_page + 1u) % UI_GRID_HEADER2_PAGES);
  for (uint16_t i = 0; i < UI_GRID_HEADER2_CELLS; ++i) {
    const uint16_t now = header2_cell(header2_page, i);
    if (now != header2_cell(previous, i)) (void)VT_ChangeNumericValue(uint16_t(UI_GRID_HEADER2_POINTER + i), now);
  }
}
