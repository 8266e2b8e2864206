/*
 * Chooses the footnote text for a covariance estimate; it stays empty when model-based results are
 * shown alone.
 */
#include "inference/covariance_note.h"

#include "host/host_entries.h"
#include "host/message_catalogues.h"

namespace {

constexpr int32_t kMessageSandwichNote = 9867;
constexpr int32_t kMessageModelBasedNote = 9868;

}  // namespace

CovarianceNote::CovarianceNote(int32_t kind, bool both) {
  if (kind == 0 && !both) return;
  // One byte less than the buffer, which keeps its last zero.
  host_format_message(text, sizeof text - 1, kCatalogueProcedure,
                      kind == 1 ? kMessageSandwichNote : kMessageModelBasedNote);
}
