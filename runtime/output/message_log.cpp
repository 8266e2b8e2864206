/*
 * Keeps the run's messages and statuses in memory under one mutex. The adding calls drop their
 * record while recording is off, and the reading calls return copies, so later adds or a clear
 * leave a caller's list as it was.
 */
#include "output/message_log.h"

namespace rt {

void MessageLog::add_message(MessageRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (recording_) messages_.push_back(std::move(record));
}

void MessageLog::add_status(HostStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (recording_) statuses_.push_back(status);
}

std::vector<MessageRecord> MessageLog::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<HostStatus> MessageLog::statuses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_;
}

std::vector<MessageRecord> MessageLog::find(int32_t catalogue, int32_t number) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<MessageRecord> out;
  for (const MessageRecord& r : messages_)
    if (r.catalogue == catalogue && r.number == number) out.push_back(r);
  return out;
}

// Empties both lists under one lock; the recording switch keeps its setting.
void MessageLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
  statuses_.clear();
}

}  // namespace rt
