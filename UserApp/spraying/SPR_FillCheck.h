// The measured tank's level judged while the tank fills
// (UserApp/spraying/SPR_FillCheck.cpp). Its witness is the filling's own
// time: from the start the level must rise, and once it rose the rate it
// rose at over its first seconds says how much it must rise over the next
// ones. A level that stands still, falls or jumps is not believed, and the
// filling stops (the level judged alone would fill the tank past its
// capacity); so does a filling whose time says the tank is full, whatever
// the level reads.
// Guards: runs in the spraying task under SPR_RESOURCE (from container_comp).
#pragma once

// Once a second: `filling` while the tank being filled takes liquid (its
// fill-stop valve open or its filling pump running), `level` what its
// sensor reads (l), `capacity` the tank's (l). Returns why the filling
// stops (a history line), or nullptr while the level is believed.
const char* SPR_FillCheckStep(bool filling, float level, float capacity);
// A filling starts: its level is judged afresh.
void SPR_FillCheckStart(void);
// A filling stopped for its level: a start is refused while the level
// reads what it read then (it stood still since; l).
bool SPR_FillLevelDoubted(float level);
