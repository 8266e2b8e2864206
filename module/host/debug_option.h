// The words of the DEBUG= system option (OPTIONS DEBUG='...'): switches for
// diagnosis and for tests, read as words anywhere in its text.
#pragma once

// The DEBUG= text holds `word` (upper-case letters), in any case; false
// when the option is not set.
bool debug_option_holds(const char* word);
