// Access-level passwords: the service pages of the operator interface open
// at one of three access levels with a numeric password. The password is
// not stored: each implement manufacturer (two-letter code, first letter in
// the high byte) has three six-digit service identifiers, one per level, and
// the password that opens a level is derived at run time from its
// identifier by a digit transformation. The identifier may be shown (the
// service staff derive the password from it); the password never is.
//
// The tables and the transformation's key are a setting (PWD_Settings,
// default PWD_DEFAULT_SETTINGS, stored with the security settings,
// CL_Secrets.h); the key is combined with a word derived from it under the
// device secret for each level once production has set one
// (ECU_STM32/device_secret.h), so the levels' transformations differ. Nothing here prints, logs or shows an
// identifier, a password or the setting, and no derived password is kept:
// the verification derives it, compares and wipes it. Plain functions of
// the calling task.
#pragma once

#include <stdint.h>

#define PWD_MANUFACTURERS 8u // rows of the tables, the last one a terminator
#define PWD_LEVELS 3u
#define PWD_NO_ROW 255u
#define PWD_MAKER_CODE 0x4B58u // the computer maker's own code, "KX"

typedef struct {
  uint16_t ManufacturerCode[PWD_MANUFACTURERS];       // 0: terminator
  uint32_t Identifier[PWD_MANUFACTURERS][PWD_LEVELS]; // levels 1, 2, 3; at most six digits
  uint8_t Substitution[10];                           // digit -> digit, a permutation
  uint8_t Order[6];                                   // password digit i comes from identifier digit Order[i]
  uint32_t Key;                                       // six digits added digit by digit (modulo 10)
} PWD_SettingsSt;

extern const PWD_SettingsSt PWD_DEFAULT_SETTINGS;
extern PWD_SettingsSt PWD_Settings;

uint8_t PWD_SearchManufacturerIndex(uint16_t code);
// The identifier of (manufacturer, level 1..3); an unknown code uses the
// maker's own row; -1 for an unknown row or a level outside 1..3.
int32_t PWD_GetIdentifier(uint16_t code, uint8_t level);
// The password of a level's identifier: 0 for identifier 0, more than six
// digits or a level outside 1..3; never the identifier itself. The
// transformation's key is the level's own once a device secret is set.
uint32_t PWD_EvaluatePassword(uint32_t identifier, uint8_t level);
// 1 when `entered` opens the level for the manufacturer (its identifier is
// positive and `entered` is its password), else 0.
uint8_t PWD_VerifyPassword(uint16_t code, uint8_t level, uint32_t entered);
