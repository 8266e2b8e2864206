#include "data/partial_files.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace rt {
namespace {

// A place is free, being filled, or holds a name the handler may remove.
enum PlaceState : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Place {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

Place places[kPartialFileSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the states without locks");

void remove_and_end(int signal_number) {
  for (Place& place : places)
    if (place.state.load() == kHeld) ::unlink(place.path);
  // The process ends as the signal would have ended it, so that whoever
  // started the run sees the interrupt.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

int keep_partial_file(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int k = 0; k < kPartialFileSlots; ++k) {
    int expected = kFree;
    if (!places[k].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(places[k].path, path.c_str(), path.size() + 1);
    places[k].state.store(kHeld);
    return k;
  }
  return -1;
}

void release_partial_file(int place) {
  if (place >= 0 && place < kPartialFileSlots) places[place].state.store(kFree);
}

void remove_partial_files_on_interrupt() {
  struct sigaction action {};
  action.sa_handler = remove_and_end;
  sigemptyset(&action.sa_mask);
  // While one handler removes the files, the other signal waits.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  for (const int signal_number : {SIGINT, SIGTERM}) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace rt
