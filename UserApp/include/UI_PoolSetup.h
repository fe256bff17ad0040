// The sprayer's object-pool and display set-up shared by the image's hooks
// and the tests' recording hooks until the operator-interface modules come
// (UserApp/UI_PoolSetup.cpp).
#pragma once

#include <stdint.h>

// Masks of the sprayer's main pool.
#define UI_WORKING_SET_OBJECT 0u
#define UI_STARTUP_MASK 14049u
#define UI_WORK_MASK 14001u
#define UI_WORK_SOFTKEY_MASK 602u

// The display is ready: the work data mask and its soft-key mask are asked for.
void UI_RequestWorkMasks(void);
