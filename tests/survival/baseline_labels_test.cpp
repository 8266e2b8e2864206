// The stratum labels of the baseline outputs on strata written by hand:
// named values for one or two STRATA variables, the position for more, and
// a label too long for its room cut to 256 characters ending "...".
#include <cstring>
#include <string>

#include "dataprep/risk_set_records.h"
#include "dataprep/strata_keys.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "survival/baseline_labels.h"
#include "tests/output/output_step_fixture.h"
#include "output/text_objects.h"

namespace {

// Builds strata by hand on a state set up from program text: stratum() packs a key by the state's
// settings and links the node into its list, and the tests compare the label formatted from that
// node.
class BaselineLabelsTest : public OutputStepTest {
 protected:
  // A stratum whose key fields are `key` (strata_key_width bytes of the
  // fixed layout), listed after `after`.
  StratumNode* stratum(ProcedureState* s, const std::string& key, StratumNode* after) {
    // Key fields come first, then the raw fields, all zero bytes until the key is laid over the
    // front. A key no longer than strata_key_width replaces as many bytes as it has, so the length
    // and the raw offsets hold.
    std::string fixed(static_cast<size_t>(s->settings.strata_key_width + s->settings.strata_raw_width), '\0');
    fixed.replace(0, std::min<size_t>(key.size(), s->settings.strata_key_width), key, 0, std::string::npos);
    // One block holds the node and its packed key, sized for the largest key these settings allow,
    // so the settings must be final before this call.
    auto* bytes = make_step_array<char>(&s->ledger, sizeof(StratumNode) + largest_packed_stratum_key(&s->settings));
    auto* node = reinterpret_cast<StratumNode*>(bytes);
    pack_stratum_key(&s->settings, fixed.data(), node->key_area());
    // links.left leads to the next stratum; a null `after` makes the node the head of the list.
    // Pass the last node each time, as linking after an earlier one would drop its successors.
    if (after != nullptr)
      after->links.left = &node->links;
    else
      s->data.strata_list = node;
    return node;
  }

  // A missing label becomes "(none)", so a comparison fails with readable text instead of
  // following a null pointer.
  static std::string text(TextObject* label) { return label == nullptr ? "(none)" : label->text; }
};

TEST_F(BaselineLabelsTest, NamedValuesOrPositions) {
  EXPECT_EQ(run_setup("proc tolma data=veteran; strata trt; model time*status(0) = karno;",
                      [&](ProcedureState* s) {
                        StratumNode* a = stratum(s, "1       ", nullptr);
                        StratumNode* b = stratum(s, "2       ", a);
                        EXPECT_EQ(text(format_stratum_label(s, a)), "At trt=1");
                        EXPECT_EQ(text(format_stratum_label(s, b)), "At trt=2");
                      }),
            0);
  EXPECT_EQ(run_setup("proc tolma data=veteran; strata trt prior; model time*status(0) = karno;",
                      [&](ProcedureState* s) {
                        // Each value is padded with blanks to 8 characters, so prior's starts at
                        // byte 8; the label shows both without the padding.
                        StratumNode* a = stratum(s, "1       0       ", nullptr);
                        EXPECT_EQ(text(format_stratum_label(s, a)), "At trt=1 prior=0");
                      }),
            0);
  // With three variables the label doesn't use the values, so the keys can be empty and alike:
  // only the place in the list tells a from c.
  EXPECT_EQ(run_setup("proc tolma data=veteran; strata trt prior celltype; model time*status(0) = karno;",
                      [&](ProcedureState* s) {
                        StratumNode* a = stratum(s, "", nullptr);
                        StratumNode* b = stratum(s, "", a);
                        StratumNode* c = stratum(s, "", b);
                        b->excluded = 1;  // a skipped stratum keeps its place
                        EXPECT_EQ(text(format_stratum_label(s, a)), "At Stratum 1");
                        EXPECT_EQ(text(format_stratum_label(s, c)), "At Stratum 3");
                      }),
            0);
  // With no STRATA statement a null stratum gives a null label, not an empty text.
  EXPECT_EQ(run_setup("proc tolma data=veteran; model time*status(0) = karno;",
                      [&](ProcedureState* s) { EXPECT_EQ(format_stratum_label(s, nullptr), nullptr); }),
            0);
}

TEST_F(BaselineLabelsTest, ALabelTooLongForItsRoomIsCutWithAnEllipsis) {
  EXPECT_EQ(run_setup("proc tolma data=veteran; strata trt prior; model time*status(0) = karno;",
                      [&](ProcedureState* s) {
                        // Two values of 200 characters each: "At trt=" and the first
                        // value fill 207 characters, the second pair overflows.
                        StrataVariable* vars = s->settings.strata_vars;
                        // The layout is rewritten before stratum() reads it: the first key takes
                        // bytes 0 to 199, the second 200 to 399, and the raw fields start at 400,
                        // right after strata_key_width.
                        vars[0].key_kind = vars[1].key_kind = kStrataKeyFormatted;
                        vars[0].key_width = 200;
                        vars[1].key_offset = 200;
                        vars[1].key_width = 200;
                        s->settings.strata_key_width = 400;
                        vars[0].raw_offset = 400;
                        vars[1].raw_offset = 408;
                        StratumNode* a = stratum(s, std::string(200, 'a') + std::string(200, 'b'), nullptr);
                        const std::string label = text(format_stratum_label(s, a));
                        // An assertion that ends the body, since substr(250) below would throw on
                        // a label shorter than 250.
                        ASSERT_EQ(label.size(), 256u);
                        EXPECT_EQ(label.substr(0, 10), "At trt=aaa");
                        // "At trt=" is 7 characters and the value 200, so the second pair starts
                        // at 207.
                        EXPECT_EQ(label.substr(207, 10), " prior=bbb");
                        // Uncut, the label would have 414 characters; 253 are kept and the dots
                        // bring it to 256.
                        EXPECT_EQ(label.substr(250), "bbb...");
                      }),
            0);
}

}  // namespace
