// The 8-bit "none" of the sprayer application: no task slot, no row, no
// partner, no key state, no selection, no event (a byte that holds an index
// or a code and holds none of them).
#pragma once

#define UI_NONE 255u
