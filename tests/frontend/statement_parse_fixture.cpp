/*
 * Runs a step's text through the parser and keeps the outcome for tests to inspect. The
 * constructor installs host routines that write to static members, since those routines are free
 * functions with no fixture at hand, and registers the fixture's data sets. parse() then clears
 * the recordings, sets the step source and parses with a pool owned by the fixture. The readers at
 * the end walk the resulting statement list and turn its slots into standard containers.
 */
#include "statement_parse_fixture.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>

#include "frontend/statements/parse_callbacks.h"
#include "frontend/statements/statement_parse.h"
#include "statements/parser_services.h"
#include "statements/statement_records.h"

std::vector<RecordedMessage> StatementParseTest::messages_;
std::vector<RecordedEffectAction> StatementParseTest::effect_actions_;
std::string StatementParseTest::debug_option_;
int StatementParseTest::discard_count_ = 0;

namespace {

// Messages whose arguments the tests read: (length, text) or (count, length, text).
int32_t record_message(int32_t catalogue, int32_t number, ...) {
  RecordedMessage m{catalogue, number, "", 0};
  va_list args;
  va_start(args, number);
  // Variable arguments must be read with the types and order the sender used, so only these two
  // messages are unpacked; others keep "" and 0. A second MODEL statement, for instance, records
  // integer 2 and text "MODEL".
  if (catalogue == 405 && number == 391) {
    int32_t length = va_arg(args, int32_t);
    const char* text = va_arg(args, const char*);
    m.text_argument.assign(text, static_cast<size_t>(length));
  } else if (catalogue == 405 && number == 119) {
    m.integer_argument = va_arg(args, int32_t);
    int32_t length = va_arg(args, int32_t);
    const char* text = va_arg(args, const char*);
    m.text_argument.assign(text, static_cast<size_t>(length));
  }
  va_end(args);
  StatementParseTest::messages_.push_back(m);
  return 0;
}

const char* debug_option(const char* name, void*) {
  if (std::strcmp(name, "DEBUG") != 0) return nullptr;
  // An empty string reads as an option that is not set. The pointer returned is valid only until
  // debug_option_ changes.
  return StatementParseTest::debug_option_.empty() ? nullptr : StatementParseTest::debug_option_.c_str();
}

int32_t set_log_mode(int64_t, int32_t) { return 0; }

HostStatus count_discard(void*) {
  ++StatementParseTest::discard_count_;
  return 0;
}

void record_effect_action(ParserContext*, ParserToken* token, const EffectSyntaxAction* action) {
  StatementParseTest::effect_actions_.push_back(
      {action->code, action->argument, token != nullptr ? std::string(token->text, token->length) : ""});
}

}  // namespace

// A pool of zeroed blocks from the C heap, freed with the fixture.
struct StatementParseTest::Pool {
  // Must stay the first member: allocate and free receive the address of this field and cast it
  // back to Pool.
  HostPool pool;
  std::set<void*> blocks;
  static void* allocate(HostPool* p, int64_t size, int64_t) {
    void* block = std::calloc(1, static_cast<size_t>(size));
    reinterpret_cast<Pool*>(p)->blocks.insert(block);
    return block;
  }
  static void* free(HostPool* p, void* block, int64_t, int64_t) {
    // Forgetting the block before releasing it keeps the destructor from freeing it a second time.
    reinterpret_cast<Pool*>(p)->blocks.erase(block);
    std::free(block);
    return nullptr;
  }
  ~Pool() {
    for (void* b : blocks) std::free(b);
  }
};

FixtureDataSets::FixtureDataSets() {
  // Tests refer to variables by position counted from 1, so the order matters: time is 1, x1 is 5,
  // inst_name is 13 and stop is 15.
  for (const char* n : {"time", "status", "age", "sex", "x1", "x2", "x3", "x4", "x5", "ph_ecog", "meal_cal", "wt_loss"})
    variables_.push_back({n, true});
  variables_.push_back({"inst_name", false});
  variables_.push_back({"start", true});
  variables_.push_back({"stop", true});
}

// Steps write DATA=lung, but only the upper-case spelling matches here.
DataSetHandle* FixtureDataSets::open_input(const std::string& name) { return name == "LUNG" ? &lung_ : nullptr; }

const std::vector<rt::DataSetVariable>* FixtureDataSets::variables(const DataSetHandle* input) {
  return input == &lung_ ? &variables_ : nullptr;
}

void* FixtureDataSets::name_output(const std::string& name) {
  outputs.push_back(name);
  // A deque keeps its elements in place when it grows at the end, so handles given out earlier
  // stay valid.
  output_handles_.push_back(static_cast<int>(outputs.size()));
  return &output_handles_.back();
}

StatementParseTest::StatementParseTest() : pool_(new Pool{{&Pool::allocate, &Pool::free}, {}}) {
  // Static members outlive each test, so leftovers from the previous one are dropped here.
  messages_.clear();
  effect_actions_.clear();
  debug_option_.clear();
  discard_count_ = 0;
  rt::ServiceTables& t = host_.tables();
  t.install<host_service::host_write_message>(&record_message);
  t.install<host_service::host_get_option_text>(&debug_option);
  t.install<host_service::host_set_log_mode>(&set_log_mode);
  t.install<host_service::host_discard_program>(&count_discard);
  rt::set_step_data_sets(&data_sets_);
}

StatementParseTest::~StatementParseTest() {
  // data_sets_ is a member of this fixture, so it is unregistered before it is destroyed.
  rt::set_step_data_sets(nullptr);
  delete pool_;
}

int32_t StatementParseTest::parse(const std::string& step_text, int first_line) {
  // discard_count_, debug_option_ and data_sets_.outputs are not reset here: they carry over
  // between parses within one test.
  messages_.clear();
  effect_actions_.clear();
  log_.clear();
  state_ = ProcedureState{};
  rt::set_step_source(step_text, first_line);
  return run_step_on_state(state_, [&](ProcedureState& state) {
    // The step's records come from a pool of the fixture, which outlives the
    // step, so that the tests can read them afterwards.
    struct PoolSwap {
      HostVector* vector;
      HostPool* saved;
      // Restores the host's own pool on return or on an exception passing through.
      ~PoolSwap() { vector->step_pool = saved; }
    } swap{host_.vector(), host_.vector()->step_pool};
    host_.vector()->step_pool = &pool_->pool;
    prepare_parse_record();
    parse_step_statements(&state.settings, &state.design, &record_effect_action);
  });
}

const StatementNode* StatementParseTest::statement(const std::string& name, int n) const {
  if (record() == nullptr) return nullptr;
  for (const StatementNode* s = record()->statements; s != nullptr; s = s->next) {
    std::string node_name(s->name, kStatementNameLength);
    // Names are padded with blanks to a fixed width. For an all-blank name the search gives npos,
    // and adding 1 wraps to 0, so the whole string is erased.
    node_name.erase(node_name.find_last_not_of(' ') + 1);
    // n drops only on a matching name: with n = 1 the first ROC is passed over and the second
    // returned.
    if (node_name == name && n-- == 0) return s;
  }
  return nullptr;
}

const OptionSlot& StatementParseTest::slot(const std::string& statement_name, int k) const {
  // Static, so that the returned reference stays valid when the statement is not found.
  static const OptionSlot absent{};
  const StatementNode* s = statement(statement_name);
  return s != nullptr ? s->options->slot[k] : absent;
}

bool StatementParseTest::has_message(int32_t catalogue, int32_t number) const {
  for (const RecordedMessage& m : messages_)
    if (m.catalogue == catalogue && m.number == number) return true;
  return false;
}

std::string StatementParseTest::log_text() const {
  std::string text;
  for (const std::string& line : log_) text += line + "\n";
  return text;
}

std::vector<int32_t> slot_integers(const OptionSlot& slot) {
  // Checking the kind before the cast makes a slot of another kind come back empty instead of
  // being misread.
  if (slot.present != kSlotList || slot.kind != kSlotKindIntegers) return {};
  const auto* items = static_cast<const int32_t*>(slot.pointer);
  return std::vector<int32_t>(items, items + slot.value.list.count);
}

std::vector<double> slot_numbers(const OptionSlot& slot) {
  if (slot.present != kSlotList || slot.kind != kSlotKindNumbers) return {};
  const auto* items = static_cast<const double*>(slot.pointer);
  return std::vector<double>(items, items + slot.value.list.count);
}

std::vector<std::string> slot_texts(const OptionSlot& slot) {
  std::vector<std::string> out;
  std::string text;
  for (int k = 0; rt::slot_text_at(slot, k, &text); ++k) out.push_back(text);
  return out;
}

std::string slot_text(const OptionSlot& slot) {
  if (slot.present != kSlotValue || slot.kind != kSlotKindText) return "";
  const auto* value = static_cast<const TextValue*>(slot.pointer);
  return std::string(value->text, value->length);
}
