// What the module told the host during the run: every numbered message with
// its arguments, every status word reported, and the floating-point notes.
// Tests read these records instead of parsing log lines; the tolma command
// records nothing (nothing there reads them, and a run of many BY groups
// would keep every note it wrote).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host_status.h"
#include "output/message_catalogue.h"

namespace rt {

struct MessageRecord {
  int32_t catalogue;
  int32_t number;
  std::vector<MessageArgument> arguments;
  LogClass kind;
  std::string text;
  int line = 0;  // of the statement being processed when it was written; 0 for none
};

class MessageLog {
 public:
  void add_message(MessageRecord record);
  void add_status(HostStatus status);
  // On from the start; off, the two above keep nothing.
  void set_recording(bool on) { recording_ = on; }

  std::vector<MessageRecord> messages() const;
  std::vector<HostStatus> statuses() const;
  // The records of one message, in the order written.
  std::vector<MessageRecord> find(int32_t catalogue, int32_t number) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  bool recording_ = true;
  std::vector<MessageRecord> messages_;
  std::vector<HostStatus> statuses_;
};

}  // namespace rt
