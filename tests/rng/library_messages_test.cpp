// The library's messages: severity threshold, note and error limits kept in
// the host's name-value store, keyword options, and the option routines.
#include "rng/library_messages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "family_harness.h"
#include "output/message_log.h"
#include "rng/option_access.h"
#include "rng_host.h"

namespace {

// The three statuses differ, so count_reports, which matches the whole status word, can tell which
// of the test's messages was written.
constexpr HostStatus kSomeError = static_cast<HostStatus>(0x8c7fe81bu);
constexpr HostStatus kSomeWarning = static_cast<HostStatus>(0x8c7fe81au);
constexpr HostStatus kSomeNote = static_cast<HostStatus>(0x8c7fe829u);

class LibraryMessagesTest : public RngHostTest {
 protected:
  // Returns the total of kSomeNote reports held by the host, not the number this call added. A
  // test that calls it repeatedly must clear host_.messages() in between or expect the sum.
  int write_notes(int n) {
    for (int i = 0; i < n; ++i) rng_message(kSeverityNote, kSomeNote, "text", uint64_t{1}, uint64_t{1});
    return count_reports(kSomeNote);
  }
};

TEST_F(LibraryMessagesTest, ByDefaultOnlyErrorsAreWrittenAndAHundredAndOneOfThem) {
  rng_message(kSeverityNote, kSomeNote, "text", uint64_t{1}, uint64_t{1});
  rng_message(kSeverityWarning, kSomeWarning, 1.0, u"MT32");
  EXPECT_EQ(count_reports(kSomeNote), 0);
  EXPECT_EQ(count_reports(kSomeWarning), 0);
  // With no limit set, error i leaves the count at 100 - i: the first leaves 100, and the one at i
  // = 100 leaves 0 and is still written along with the notice. The last nine find the count spent,
  // so neither they nor a second notice appear, and the stored count rests at -1 however many more
  // errors follow.
  for (int i = 0; i < 110; ++i) {
    rng_message(kSeverityError, kSomeError, 1.0, uint64_t{2}, u"MT32");
    // The notice comes with the 101st error, whose count is 0.
    EXPECT_EQ(count_reports(kMessageRngLimitReached), i < 100 ? 0 : 1) << i;
  }
  EXPECT_EQ(count_reports(kSomeError), 101);
  EXPECT_EQ(count_reports(kMessageRngLimitReached), 1);
  EXPECT_EQ(option("OSENV.QAX_RNG_ERROR_LIMIT"), "-1");
}

TEST_F(LibraryMessagesTest, MessagesOptionSetsTheThresholdInAnyCase) {
  set_option("OSENV.QAX_RNG_MESSAGES", "note  ");
  EXPECT_EQ(write_notes(1), 1);
  // NONE silences even errors, which are the one severity written when no option is set.
  set_option("OSENV.QAX_RNG_MESSAGES", "NONE");
  rng_message(kSeverityError, kSomeError, 1.0, uint64_t{2}, u"MT32");
  EXPECT_EQ(count_reports(kSomeError), 0);
}

TEST_F(LibraryMessagesTest, UnknownOptionValueIsReportedOnceAndErased) {
  set_option("OSENV.QAX_RNG_MESSAGES", "LOUD");
  // An unknown value leaves the default threshold in force, so no note is written. The first of
  // the three messages erases the value, and the other two find nothing to complain about, hence a
  // single report.
  EXPECT_EQ(write_notes(3), 0);
  EXPECT_EQ(count_reports(kMessageRngOptionUnknown), 1);
  EXPECT_EQ(option("OSENV.QAX_RNG_MESSAGES"), "");
}

TEST_F(LibraryMessagesTest, NoteLimitCountsDownFromItsValue) {
  struct Case {
    std::string limit;
    int written;
    int not_a_number;
  };
  // "3" allows three more notes (counts 2, 1, 0); "3.000" reads the same;
  // "3.5" and a word are reported and restart the count at 100.
  const Case cases[] = {{"3", 3, 0}, {" +3.000 ", 3, 0}, {"3.5", 10, 1}, {"many", 10, 1}};
  // The messages are cleared because the counts are totals, and the limit is set again because the
  // countdown overwrites the option's value. After a bad value the restarted count is still far
  // above 0 when ten notes have been written, so no limit notice is expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    host_.messages().clear();
    set_option("OSENV.QAX_RNG_MESSAGES", "NOTES");
    set_option("OSENV.QAX_RNG_NOTE_LIMIT", c.limit);
    EXPECT_EQ(write_notes(10), c.written);
    EXPECT_EQ(count_reports(kMessageRngLimitNotNumber), c.not_a_number);
    EXPECT_EQ(count_reports(kMessageRngLimitReached), c.written == 3 ? 1 : 0);
  }
}

TEST_F(LibraryMessagesTest, LimitCountdownReturnsTheCountLeft) {
  // The first use, with nothing stored, returns the default itself, while a stored value is
  // lowered before it is returned. That is why a default of 100 lets 101 messages through (100
  // down to 0), but a limit of "3" only three (2, 1, 0).
  EXPECT_EQ(kqnrlimit(u"OSENV.QAX_RNG_NOTE_LIMIT", 0, 100), 100);
  EXPECT_EQ(kqnrlimit(u"OSENV.QAX_RNG_NOTE_LIMIT", 0, 100), 99);
  set_option("OSENV.QAX_RNG_NOTE_LIMIT", "1");
  EXPECT_EQ(kqnrlimit(u"OSENV.QAX_RNG_NOTE_LIMIT", 0, 100), 0);
  EXPECT_EQ(kqnrlimit(u"OSENV.QAX_RNG_NOTE_LIMIT", 0, 100), -1);
  EXPECT_EQ(kqnrlimit(u"OSENV.QAX_RNG_NOTE_LIMIT", 0, 100), -1);
  set_option("OSENV.QAX_RNG_NOTE_LIMIT", "99999999999999999999");
  // A text too large for the counter gives 2^53 - 1, not an overflowed number. A hugely negative
  // one does not count as spent: it yields 99, one below the default, where a spent limit would
  // yield -1.
  EXPECT_EQ(kqnrlimit(u"OSENV.QAX_RNG_NOTE_LIMIT", 0, 100), 9007199254740991);
  set_option("OSENV.QAX_RNG_NOTE_LIMIT", "-99999999999999999999");
  EXPECT_EQ(kqnrlimit(u"OSENV.QAX_RNG_NOTE_LIMIT", 0, 100), 99);
}

TEST_F(LibraryMessagesTest, SeverityOptionRaisesOnlyInformationMessages) {
  Family quiet(&install_mt64);
  EXPECT_EQ(count_reports(kMessageRngInstalled), 0);
  set_option("OSENV.QAX_RNG_SEVERITY", "ERROR");
  Family loud(&install_mt64);
  EXPECT_EQ(count_reports(kMessageRngInstalled), 1);
  // The note stays unwritten with the option still set, so the option does not lift messages sent
  // as notes above the threshold.
  EXPECT_EQ(write_notes(1), 0);
}

TEST_F(LibraryMessagesTest, WithoutALoggerNothingIsWritten) {
  host_.kernel_services()->logger = nullptr;
  EXPECT_EQ(rng_message(kSeverityError, kSomeError, 1.0, uint64_t{2}, u"MT32"), 0);
  EXPECT_TRUE(log_.empty());
  // A nullopt, where a counted error would have left a number, shows that the missing logger ends
  // the call before the limit is touched.
  EXPECT_EQ(option("OSENV.QAX_RNG_ERROR_LIMIT"), std::nullopt);
}

TEST_F(LibraryMessagesTest, OptionReadsKeepWithinTheBufferAndFallBackToDefaults) {
  char16_t buffer[8];
  EXPECT_EQ(kqnrtget(u"OSENV.QAX_RNG_METHOD", 0, buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
  set_option("OSENV.QAX_RNG_METHOD", "MT64");
  EXPECT_EQ(kqnrtget(u"OSENV.QAX_RNG_METHOD", 0, buffer, 8), 4);
  EXPECT_EQ(std::u16string(buffer), u"MT64");
  // The host refuses a value longer than the buffer: reported, and nothing read.
  set_option("OSENV.QAX_RNG_METHOD", "THREEFRY4X64");
  EXPECT_EQ(kqnrtget(u"OSENV.QAX_RNG_METHOD", 0, buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_NE(std::find(log_.begin(), log_.end(),
                      "ERROR: kqNameValueGet failed for OSENV.QAX_RNG_METHOD in kqnrtget"),
            log_.end());
  // The previous read already left a zero here, so the planted 'x' proves that this call writes
  // the terminator itself. With room for one unit, the call returns 1 but the text is empty.
  buffer[0] = u'x';
  EXPECT_EQ(kqnrtget(u"OSENV.QAX_RNG_METHOD", 0, buffer, 1), 1);
  EXPECT_EQ(buffer[0], 0);

  // The default 7.5 matches none of the values set below, so its return shows that the option was
  // not used. An absent option is silent; "soon" also gives the default, but adds the single
  // wrong-type report.
  EXPECT_EQ(kqnrdget(u"kqbug.RNGSEED", 13, 7.5), 7.5);
  set_option("kqbug.RNGSEED", "12345");
  EXPECT_EQ(kqnrdget(u"kqbug.RNGSEED", 13, 7.5), 12345.0);
  set_option("kqbug.RNGSEED", "soon");
  EXPECT_EQ(kqnrdget(u"kqbug.RNGSEED", 13, 7.5), 7.5);
  EXPECT_EQ(count_reports(kStatusNameValueWrongType), 1);
}

TEST_F(LibraryMessagesTest, DebugOptionTracesEveryLookup) {
  set_option("OSENV.QAX_KQNR_DEBUG", "1");
  set_option("OSENV.QAX_RNG_METHOD", "MT64");
  char16_t buffer[16];
  kqnrtget(u"OSENV.QAX_RNG_METHOD", 0, buffer, 16);
  // The entry with the null name ends the keyword table.
  const OptionKeyword keywords[] = {{u"MT64", 7}, {nullptr, 0}};
  EXPECT_EQ(kqnrlook(u"OSENV.QAX_RNG_METHOD", 0, 1, keywords), 7);
  const std::vector<std::string> lines = debug_lines();
  // Lines are searched for one at a time, so other trace output may stand between them.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "kqnrtget(OSENV.QAX_RNG_METHOD)='MT64'"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "kqnrlook(OSENV.QAX_RNG_METHOD) 'MT64' == 'MT64' 7"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "kqnrlook(OSENV.QAX_RNG_METHOD)=7 'MT64'"), lines.end());
}

}  // namespace
