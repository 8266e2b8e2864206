/*
 * Turns the step's parsed statement nodes into PostfitStatement records for the analyses.
 * read_postfit_statements walks the node list, matches procedure statements against the keyword
 * table and has read_statement copy out the name and label, or the options, effects, values and
 * rows. Options sit in numbered slots and flag bits whose meaning depends on the statement, so the
 * kind must be known before any is read. Once the options are read, those that would do nothing
 * are listed in the statement's `ignored`, with a reason.
 */
#include "bridges/postfit_statements.h"

#include <cstring>
#include <span>
#include <string_view>

#include "effect_syntax.h"
#include "statement_node.h"

namespace rt {
namespace {

// Option slots shared by the statements (the grammar's post-fitting part).
constexpr int kEffectsSlot = 1;
constexpr int kLabelsSlot = 2;
constexpr int kValuesSlot = 3;
constexpr int kValueEndsSlot = 4;
constexpr int kAlphaSlot = 5;
constexpr int kAdjustSlot = 6;
constexpr int kSingularSlot = 7;
constexpr int kTestValueSlot = 8;
// The same slot holds a list of row ends in ESTIMATE but a single number, the DIFF= code, in
// LSMEANS and SLICE, so it may be read only once the kind is known.
constexpr int kRowEndsSlot = 9;       // ESTIMATE; LSMEANS: DIFF=
constexpr int kLabelCountSlot = 10;   // ESTIMATE, LSMESTIMATE; SLICE: SLICEBY=
constexpr int kDivisorSlot = 11;
constexpr int kSeedSlot = 12;
// Slots 13 and 14 are shared too: names and numbers for AT here, level names and integer positions
// in LSMESTIMATE below.
constexpr int kAtNamesSlot = 13, kAtValuesSlot = 14, kPlotsSlot = 15, kControlSlot = 16;   // LSMEANS
constexpr int kLevelNamesSlot = 13, kLevelPositionsSlot = 14;                             // LSMESTIMATE
constexpr int kNameSlot = 1;          // STORE, CODE
constexpr int kStoreLabelSlot = 2;
constexpr int kCatalogSlot = 2, kFormatSlot = 3, kGroupSlot = 4;  // CODE

// Flag bits of byte 0.
constexpr uint8_t kFlagCl = 0x80;
// ESTIMATE and LSMESTIMATE.
constexpr uint8_t kFlagE = 0x40, kFlagExp = 0x20, kFlagIlink = 0x10, kFlagJoint = 0x08, kFlagLower = 0x04,
                  kFlagUpper = 0x02;
// LSMEANS.
constexpr uint8_t kFlagDiff = 0x40, kFlagLsE = 0x20, kFlagLsExp = 0x10, kFlagLsIlink = 0x08, kFlagPdiff = 0x04,
                  kFlagStderr = 0x02, kFlagObsMargins = 0x01;
// SLICE (DIFF, E and EXP as LSMEANS).
// LSMEANS, flag byte 1: the means plot's limits and joining line.
constexpr uint8_t kFlagMeansPlotLimits = 0x40, kFlagMeansPlotJoin = 0x20;
// PLOTS= codes of LSMEANS.
enum LsmeansPlot : int32_t { kPlotNone = 0, kPlotDiffogram = 1, kPlotMeans = 2, kPlotAll = 3 };
// CODE.
constexpr uint8_t kFlagDummies = 0x80, kFlagError = 0x40, kFlagResidual = 0x20;

constexpr char kNoInverseLink[] =
    "the linear predictor of a Cox model has no inverse link; EXP gives the hazard ratios";

struct Keyword {
  const char* name;
  PostfitKind kind;
};
// LSMEAN and ITEMSTORE are second spellings that map to the same kinds as LSMEANS and STORE. The
// order of entries does not matter, because named() matches whole names only.
constexpr Keyword kKeywords[] = {
    {"ESTIMATE", PostfitKind::kEstimate}, {"LSMEANS", PostfitKind::kLsmeans}, {"LSMEAN", PostfitKind::kLsmeans},
    {"LSMESTIMATE", PostfitKind::kLsmestimate}, {"SLICE", PostfitKind::kSlice}, {"STORE", PostfitKind::kStore},
    {"ITEMSTORE", PostfitKind::kStore}, {"CODE", PostfitKind::kCode},
};

// The node's name is a fixed-width field padded with blanks, so a matching prefix is not enough.
// LSMEAN against a node named LSMEANS agrees in six characters, but the next one is S, not a
// blank, and the match fails. A name that fills the field has no following character to look at.
bool named(const StatementNode* node, const char* name) {
  const size_t n = std::strlen(name);
  return std::strncmp(node->name, name, n) == 0 && (n == kStatementNameLength || node->name[n] == ' ');
}

// The bound is tested before the slot is touched, since a node carries slots only up to
// highest_slot and may have no options at all.
bool slot_present(const StatementNode* node, int slot) {
  return slot <= node->highest_slot && node->options != nullptr && node->options->slot[slot].present != kSlotAbsent;
}

// Null stands for an absent slot, a slot that is not a list, a list of another kind or a null
// pointer; the callers treat all of these as an empty list.
const OptionSlot* list_slot(const StatementNode* node, int slot, uint8_t kind) {
  if (!slot_present(node, slot)) return nullptr;
  const OptionSlot& s = node->options->slot[slot];
  return s.present == kSlotList && s.kind == kind && s.pointer != nullptr ? &s : nullptr;
}

// The items are viewed in place, not copied. The kind is the only check on the cast, so T has to
// be the element type that goes with it, such as double with kSlotKindNumbers.
template <class T>
std::span<const T> list_items(const StatementNode* node, int slot, uint8_t kind) {
  const OptionSlot* s = list_slot(node, slot, kind);
  if (s == nullptr) return {};
  return {static_cast<const T*>(s->pointer), static_cast<size_t>(s->value.list.count)};
}

// The result is a view into the node's own text, bounded by its length; an absent or unsuitable
// slot gives an empty view.
std::string_view text_value(const StatementNode* node, int slot) {
  if (!slot_present(node, slot)) return {};
  const OptionSlot& s = node->options->slot[slot];
  if (s.present != kSlotValue || s.kind != kSlotKindText || s.pointer == nullptr) return {};
  const auto* text = static_cast<const TextValue*>(s.pointer);
  return {text->text, text->length};
}

// A slot that holds a list counts as not given here and yields `otherwise`.
double number_value(const StatementNode* node, int slot, double otherwise) {
  if (!slot_present(node, slot)) return otherwise;
  const OptionSlot& s = node->options->slot[slot];
  return s.present == kSlotValue || s.present == kSlotConstant ? s.value.number : otherwise;
}

// The texts of a text list, in order.
void read_texts(const StatementNode* node, int slot, HostPool* pool, PoolVector<PostfitString>* out) {
  const OptionSlot* s = list_slot(node, slot, kSlotKindTexts);
  if (s == nullptr) return;
  // last_index counts through the whole list, not within its block, so the index is carried from
  // block to block. If the first block ends at 2 and the second at 4, they hold texts 0 to 2 and 3
  // to 4.
  int32_t next_index = 0;
  for (const auto* block = static_cast<const TextListBlock*>(s->pointer); block != nullptr; block = block->next) {
    // The texts follow the block's header directly, each as a length byte and then its characters.
    // A text of three characters takes four bytes, and the pointer moves on by 1 + 3.
    const auto* text = reinterpret_cast<const uint8_t*>(block + 1);
    for (; next_index <= block->last_index; ++next_index) {
      out->emplace_back(reinterpret_cast<const char*>(text + 1), text[0], PoolAllocator<char>(pool));
      text += 1 + text[0];
    }
  }
}

bool flag(const StatementNode* node, uint8_t bit) { return (node->flags[0] & bit) != 0; }

void read_options(const StatementNode* node, PostfitKind kind, PostfitOptions* o) {
  o->alpha = number_value(node, kAlphaSlot, o->alpha);
  // Kept apart from the value, because an ALPHA= equal to the default could not otherwise be told
  // from none, and the notes on ignored options need to know.
  o->alpha_given = slot_present(node, kAlphaSlot);
  o->adjust = static_cast<int32_t>(number_value(node, kAdjustSlot, kAdjustNone));
  o->limits = flag(node, kFlagCl);
  o->seed = static_cast<int64_t>(number_value(node, kSeedSlot, 0));
  // These two kinds return from their own branch because the flag bits differ: 0x40 is E here but
  // DIFF for LSMEANS and SLICE.
  if (kind == PostfitKind::kEstimate || kind == PostfitKind::kLsmestimate) {
    o->coefficients = flag(node, kFlagE);
    o->exponentiate = flag(node, kFlagExp);
    o->inverse_link = flag(node, kFlagIlink);
    o->joint = flag(node, kFlagJoint);
    o->lower = flag(node, kFlagLower);
    o->upper = flag(node, kFlagUpper);
    o->singular = number_value(node, kSingularSlot, o->singular);
    for (double v : list_items<double>(node, kTestValueSlot, kSlotKindNumbers)) o->test_values.push_back(v);
    for (double v : list_items<double>(node, kDivisorSlot, kSlotKindNumbers)) o->divisors.push_back(v);
    return;
  }
  o->coefficients = flag(node, kFlagLsE);
  o->exponentiate = flag(node, kFlagLsExp);
  // DIFF without a value means all pairs; a value in the slot chooses another form. Without the
  // flag the slot is not looked at.
  if (flag(node, kFlagDiff))
    o->differences = static_cast<int32_t>(number_value(node, kRowEndsSlot, kAllDifferences));
  // SLICE shares only DIFF, E and EXP with LSMEANS. Its slot 10 holds the SLICEBY= names, and it
  // leaves before the bits and slots that only LSMEANS defines.
  if (kind == PostfitKind::kSlice) {
    read_texts(node, kLabelCountSlot, o->slice_by.get_allocator().pool(), &o->slice_by);
    return;
  }
  o->inverse_link = flag(node, kFlagLsIlink);
  o->p_differences = flag(node, kFlagPdiff);
  o->std_errors = flag(node, kFlagStderr);
  o->observed_margins = flag(node, kFlagObsMargins);
  // PDIFF asks for the differences' p-values, all pairs unless DIFF= said.
  if (o->p_differences && o->differences == kNoDifferences) o->differences = kAllDifferences;
  // The AT names and values are copied as two separate lists, and their lengths are not compared
  // here.
  read_texts(node, kAtNamesSlot, o->at_names.get_allocator().pool(), &o->at_names);
  read_texts(node, kControlSlot, o->control.get_allocator().pool(), &o->control);
  for (double v : list_items<double>(node, kAtValuesSlot, kSlotKindNumbers)) o->at_values.push_back(v);
  // PLOTS= in order: NONE takes back what came before it.
  for (int32_t plot : list_items<int32_t>(node, kPlotsSlot, kSlotKindIntegers)) {
    // Set for NONE as well, so that PLOTS=NONE can be told from no PLOTS= at all.
    o->plots_given = true;
    // For example, DIFFOGRAM NONE MEANS ends with the means plot alone, while ALL sets both plots.
    if (plot == kPlotNone) o->diffogram = o->means_plot = false;
    if (plot == kPlotDiffogram || plot == kPlotAll) o->diffogram = true;
    if (plot == kPlotMeans || plot == kPlotAll) o->means_plot = true;
  }
  o->means_plot_limits = (node->flags[1] & kFlagMeansPlotLimits) != 0;
  o->means_plot_join = (node->flags[1] & kFlagMeansPlotJoin) != 0;
}

// The options given that nothing the statement shows would use: each is
// noted as ignored, with the reason, never dropped in silence.
void note_options_without_effect(const StatementNode* node, PostfitStatement* s) {
  // The options must have been read in full, since the tests below look at the settled values and
  // not at the flags alone.
  const PostfitOptions& o = s->options;
  // Dunnett's adjustment counts as simulated too, so SEED= is not noted as ignored with it.
  const bool simulated = o.adjust == kAdjustSimulate || o.adjust == kAdjustDunnett;
  const bool adjusted = o.adjust != kAdjustNone;
  auto note = [&](bool unused, const char* option, const char* reason) {
    if (unused) s->ignored.emplace_back(option, reason);
  };
  // Without DIFF, all four options are noted for the same reason. With DIFF, only ALPHA= without
  // CL is. The two ALPHA= tests exclude each other, so it is noted at most once.
  if (s->kind == PostfitKind::kSlice) {
    static constexpr char kWhy[] = "it applies to the simple differences, which DIFF asks for";
    const bool differences = o.differences != kNoDifferences;
    note(!differences && o.limits, "CL", kWhy);
    note(!differences && o.exponentiate, "EXP", kWhy);
    note(!differences && adjusted, "ADJUST=", kWhy);
    note(!differences && o.alpha_given, "ALPHA=", kWhy);
    note(differences && o.alpha_given && !o.limits, "ALPHA=", "it sets the level of the limits, which CL asks for");
    return;
  }
  // read_options has already turned PDIFF into a choice of differences, so PDIFF alone is enough
  // to keep ADJUST= and the diffogram from being noted here.
  if (s->kind == PostfitKind::kLsmeans) {
    note(o.differences == kNoDifferences && adjusted, "ADJUST=",
         "it adjusts the differences, which DIFF or PDIFF asks for");
    note(o.differences == kNoDifferences && o.diffogram, "PLOTS=DIFFOGRAM",
         "it draws the differences, which DIFF or PDIFF asks for");
  }
  note(o.inverse_link, "ILINK", kNoInverseLink);
  // When both are given LOWER wins, and only UPPER is noted.
  note(o.lower && o.upper, "UPPER", "LOWER already makes the tests one-sided, below the test value");
  note(slot_present(node, kSeedSlot) && !simulated, "SEED=", "no adjustment is simulated");
  note(o.alpha_given && !o.limits, "ALPHA=", "it sets the level of the limits, which CL asks for");
}

// Under BAYES the rows are summarised over the posterior draws: the
// options that test, adjust or simulate have nothing to act on. The
// intervals are always shown, so CL and ALPHA= always act.
void note_options_without_effect_bayesian(const StatementNode* node, PostfitStatement* s) {
  static constexpr char kNoTests[] =
      "under BAYES the rows are summarised over the posterior draws, without tests or p-values";
  const PostfitOptions& o = s->options;
  auto note = [&](bool given, const char* option, const char* reason) {
    if (given) s->ignored.emplace_back(option, reason);
  };
  note(o.adjust != kAdjustNone, "ADJUST=", kNoTests);
  // The slot itself is tested, not the seed's value, so an explicit SEED=0 is noted too.
  note(slot_present(node, kSeedSlot), "SEED=", "under BAYES no adjustment is simulated");
  // PDIFF alone asks for the differences, which are shown.
  note(o.p_differences && flag(node, kFlagDiff), "PDIFF",
       "under BAYES the differences are summarised over the posterior draws, without p-values");
  note(s->kind == PostfitKind::kLsmeans && o.differences == kNoDifferences && o.diffogram, "PLOTS=DIFFOGRAM",
       "it draws the differences, which DIFF or PDIFF asks for");
  note(o.inverse_link, "ILINK", kNoInverseLink);
  note(o.joint, "JOINT", kNoTests);
  note(o.lower, "LOWER", kNoTests);
  note(o.upper, "UPPER", kNoTests);
  note(!o.test_values.empty(), "TESTVALUE=", kNoTests);
}

// Rows with their optional labels: row r has a label when the count of
// labels grew at its end.
void read_rows(const StatementNode* node, HostPool* pool, std::span<const int32_t> ends,
               PostfitStatement* statement, bool by_terms) {
  PoolVector<PostfitString> labels(PoolAllocator<PostfitString>{pool});
  read_texts(node, kLabelsSlot, pool, &labels);
  const std::span<const int32_t> label_counts = list_items<int32_t>(node, kLabelCountSlot, kSlotKindIntegers);
  // Both lists hold running totals, so each row begins where the one before it ended. Ends 2 and 5
  // give row 0 the range [0, 2) and row 1 the range [2, 5), counted in effects when by_terms is
  // set and in values otherwise.
  int32_t previous_end = 0, previous_labels = 0;
  for (size_t r = 0; r < ends.size(); ++r) {
    PostfitRow row(pool);
    (by_terms ? row.first_term : row.first_value) = previous_end;
    (by_terms ? row.term_end : row.value_end) = ends[r];
    previous_end = ends[r];
    // Label counts 1, 1, 2 give row 0 the first label, row 1 none and row 2 the second. A row past
    // the end of the counts repeats the last total and so gets no label.
    const int32_t labels_now = r < label_counts.size() ? label_counts[r] : previous_labels;
    // The second test keeps a count larger than the number of texts from reading past the labels.
    if (labels_now > previous_labels && static_cast<size_t>(labels_now) <= labels.size())
      row.label = labels[static_cast<size_t>(labels_now - 1)];
    previous_labels = labels_now;
    statement->rows.push_back(std::move(row));
  }
}

void read_statement(const StatementNode* node, PostfitKind kind, bool bayesian, HostPool* pool, PostfitStatement* s) {
  s->kind = kind;
  s->line = node->line;
  // STORE and CODE number their slots differently: slot 1 is the name here but the effects
  // elsewhere. They return before read_options, which would misread them.
  if (kind == PostfitKind::kStore || kind == PostfitKind::kCode) {
    s->name.assign(text_value(node, kNameSlot));
    if (kind == PostfitKind::kStore) {
      s->label.assign(text_value(node, kStoreLabelSlot));
      return;
    }
    // None of these CODE options changes the code that is produced; each one given is passed on to
    // `ignored` with its reason.
    const struct {
      bool given;
      const char* option;
      const char* reason;
    } options[] = {
        {slot_present(node, kCatalogSlot), "CATALOG=", "the code goes to FILE=, or to the listing"},
        {flag(node, kFlagDummies), "DUMMIES", "the code tests the CLASS levels and makes no dummy variables"},
        {flag(node, kFlagError), "ERROR", "a Cox model has no error term to score"},
        {slot_present(node, kFormatSlot), "FORMAT=", "the coefficients are written with 17 significant digits"},
        {slot_present(node, kGroupSlot), "GROUP=", "the code makes no variable but XBETA"},
        {flag(node, kFlagResidual), "RESIDUAL",
         "a Cox model's residuals need the baseline hazard, which the code does not hold"},
    };
    for (const auto& o : options)
      if (o.given) s->ignored.emplace_back(o.option, o.reason);
    return;
  }
  // This has to come before the notes, which judge the finished options.
  read_options(node, kind, &s->options);
  if (bayesian)
    note_options_without_effect_bayesian(node, s);
  else
    note_options_without_effect(node, s);
  // Only the pointers to the effect nodes are kept, so the parsed statements must live as long as
  // the records made from them.
  for (const EffectNode* e : list_items<const EffectNode*>(node, kEffectsSlot, kSlotKindPointers))
    s->effects.push_back(e);
  for (double v : list_items<double>(node, kValuesSlot, kSlotKindNumbers)) s->values.push_back(v);
  const std::span<const int32_t> value_ends = list_items<int32_t>(node, kValueEndsSlot, kSlotKindIntegers);
  s->value_ends.assign(value_ends.begin(), value_ends.end());
  // An ESTIMATE row is a run of effects, cut by row_ends. An LSMESTIMATE row is a run of values,
  // so there value_ends cuts the rows directly.
  if (kind == PostfitKind::kEstimate) {
    const std::span<const int32_t> row_ends = list_items<int32_t>(node, kRowEndsSlot, kSlotKindIntegers);
    s->row_ends.assign(row_ends.begin(), row_ends.end());
    read_rows(node, pool, row_ends, s, true);
  } else if (kind == PostfitKind::kLsmestimate) {
    read_rows(node, pool, value_ends, s, false);
    read_texts(node, kLevelNamesSlot, pool, &s->level_names);
    for (int32_t at : list_items<int32_t>(node, kLevelPositionsSlot, kSlotKindIntegers))
      s->level_positions.push_back(at);
  }
}

}  // namespace

// Gives one spelling for each kind, whichever was written: a statement entered as ITEMSTORE is
// called STORE. The empty string after the switch covers a value outside the enumeration.
const char* postfit_keyword(PostfitKind kind) {
  switch (kind) {
    case PostfitKind::kEstimate: return "ESTIMATE";
    case PostfitKind::kLsmeans: return "LSMEANS";
    case PostfitKind::kLsmestimate: return "LSMESTIMATE";
    case PostfitKind::kSlice: return "SLICE";
    case PostfitKind::kStore: return "STORE";
    case PostfitKind::kCode: return "CODE";
  }
  return "";
}

// r counts from zero but the label made up for a row without one counts from one, so r = 0 gives
// Row 1. An r past the last row gets such a label too.
std::string postfit_row_label(const PostfitStatement& statement, size_t r) {
  if (r < statement.rows.size() && !statement.rows[r].label.empty()) return std::string(statement.rows[r].label);
  return "Row " + std::to_string(r + 1);
}

void read_postfit_statements(const StatementNode* first, bool bayesian, HostPool* pool,
                             PoolVector<PostfitStatement>* out) {
  for (const StatementNode* node = first; node != nullptr; node = node->next) {
    // Other kinds of node are passed over, as are procedure statements whose name is not in the
    // table.
    if (node->kind != kStatementProcedure) continue;
    for (const Keyword& k : kKeywords) {
      if (!named(node, k.name)) continue;
      PostfitStatement statement(pool);
      read_statement(node, k.kind, bayesian, pool, &statement);
      // Records are appended in the order of the step's statements, which is the order in which
      // they are evaluated.
      out->push_back(std::move(statement));
      break;
    }
  }
}

}  // namespace rt
