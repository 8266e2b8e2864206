// The run's log: notes, warnings and errors go to standard error (and to a
// capture that tests read). The listing goes to standard output elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rt {

enum class LogClass { kNote, kWarning, kError, kDebug };

void log_line(LogClass kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_text(LogClass kind, const std::string& text);

// The BY group being analysed: its number in the step (from 1) and its
// line ("sex=1"); 0 and an empty line between groups and steps. When a
// group ends, a note naming it follows the messages written while it ran,
// so that every note, warning and error of the group is known as its own,
// even where two groups in a row read alike (values that format the same).
void set_log_by_group(int64_t number, const std::string& by_line);

// Tests capture the log instead of (or besides) writing it to stderr.
void set_log_capture(std::vector<std::string>* capture, bool echo_to_stderr);

}  // namespace rt
