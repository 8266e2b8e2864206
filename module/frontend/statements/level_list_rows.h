// The compact lists of a CLASS variable's levels (ClassLevelInfo under
// NODUMMYPRINT, ClassLevelInfoR): the level texts in level order, each
// without its trailing blanks and followed by one blank, in a Values
// column. A list longer than a character column may be goes on in further
// rows, as many as it takes, so that any number of levels is listed (as
// the design layout lists them, one level a row); the variable's name and
// level count show on its first row only.
#pragma once

#include <cstdint>

#include "host_object.h"

struct ClassVariable;

// The widest the Values column is shown (the instance's "wdth").
inline constexpr int32_t kWidestLevelListShown = 45;

// Which levels a list holds: all of them (`frailty_index` null), or those
// whose entry in `frailty_index` is not negative.
struct ListedLevels {
  const ClassVariable* variable;
  const int32_t* frailty_index;
};

// The width of the Values column for the list: its length, at most the
// widest character column; 0 when it holds no level.
int32_t level_list_width(const ListedLevels& levels);

// The fields a level list's columns are bound to.
struct LevelListFields {
  char* name;            // the Class column, `name_width` characters
  int32_t name_width;
  double* level_count;   // the Levels column
  char* values;          // the Values column, `values_width` characters
  int32_t values_width;
};

// Emits the rows of the list into `table`, its name and level count fields
// already set for the first row; later rows have a blank name and a missing
// count.
void emit_level_list_rows(HostObject* table, const ListedLevels& levels, const LevelListFields& fields);
