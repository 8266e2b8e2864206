// How a table reads in the plain-text listing, folded to the run's line
// size: its title centred over it, its column headers, a rule and its rows,
// each column as wide as its widest text. A table wider than the line goes
// on in panels, one under the other, each of as many columns as fit beside
// the row-label columns, which every panel repeats. A text too long for its
// column (a list of levels) goes on in further lines of its cell, broken at
// blanks where it has them; the row labels give up width that way to leave
// room for the widest other column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/output_records.h"

namespace rt {

// The lines of the table, each ending in a line break, after a blank line.
std::string listing_table(const TableRecord& record, size_t line_size);

// The text in lines of at most `width` characters, broken at the last
// blank that allows it, else at `width` (never inside a UTF-8 character).
std::vector<std::string> wrapped_lines(std::string_view text, size_t width);
// The text with blanks before it that centre it in `width` characters.
std::string centered(const std::string& text, size_t width);

}  // namespace rt
