// Fuzz target: any step text through the tokenizer and the LL(1) parse with
// the module's grammar, with callbacks that look ahead as the effect syntax
// does; then every option slot of every parsed statement is read back, and
// the programming statements are compiled and, when they compile, run once.
#include <cstddef>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data_set.h"
#include "frontend/statements/grammar_descriptor_builder.h"
#include "host/log.h"
#include "programs/program_compiler.h"
#include "programs/program_interpreter.h"
#include "statements/grammar_view.h"
#include "statements/statement_parser.h"
#include "statements/statement_records.h"

// What the callbacks and the read-back touch, kept so that the reads stay.
extern "C" {
int64_t statement_fuzz_sink = 0;
}

namespace {

// One name, LUNG in capitals, opens; other names give null, so inputs reach both outcomes.
// Variables are given out for this object's own handle alone, and an output name is accepted
// whatever it is, with the address of a member as its handle.
class FuzzDataSets : public rt::StepDataSets {
 public:
  DataSetHandle* open_input(const std::string& name) override { return name == "LUNG" ? &input_ : nullptr; }
  const std::vector<rt::DataSetVariable>* variables(const DataSetHandle* input) override {
    return input == &input_ ? &variables_ : nullptr;
  }
  void* name_output(const std::string&) override { return &output_; }

 private:
  DataSetHandle input_{};
  int output_ = 0;
  std::vector<rt::DataSetVariable> variables_{{"time", true}, {"status", true}, {"age", true}, {"x1", true},
                                              {"x2", true},   {"x3", true},     {"name", false}};
};

// Both objects are static, so the grammar is built once for the whole run. The descriptor is
// declared first because the view is constructed from its address.
const rt::GrammarView& grammar() {
  static GrammarDescriptor descriptor = [] {
    GrammarDescriptor d{};
    fill_grammar_descriptor(&d);
    return d;
  }();
  static rt::GrammarView view(&descriptor);
  return view;
}

// effect_action receives no rt::StatementParser, so it reaches the current one through this
// pointer, which must be set before parsing starts.
rt::StatementParser* parser = nullptr;

void effect_action(ParserContext*, ParserToken* token, const EffectSyntaxAction* action) {
  statement_fuzz_sink += action->code;
  // Reading the last character touches the end of the token's range, where a wrong length would
  // show up.
  if (token != nullptr && token->length > 0) statement_fuzz_sink += token->text[token->length - 1];
  ParserToken* next = parser->next_token(token);
  if (next != nullptr && next->length == 1 && next->text[0] == ';') parser->skip_token();
  // The lookahead is fetched again because a semicolon may just have been skipped, in which case
  // the earlier pointer no longer names the next token.
  if ((next = parser->next_token(token)) != nullptr && next->length > 0) statement_fuzz_sink += next->text[0];
}

int32_t statement_parsed(ParserContext* context, void*, int64_t, int64_t) {
  statement_fuzz_sink += context->statement->name[0];
  return 0;
}

void read_back(const ParseRecord& record) {
  for (const StatementNode* s = record.statements; s != nullptr; s = s->next) {
    // highest_slot is an index and not a count, so the slot it names is included.
    for (int k = 0; k <= s->highest_slot; ++k) {
      const OptionSlot& slot = s->options->slot[k];
      if (slot.present != kSlotList) continue;
      // The kind decides what the untyped pointer refers to. Integers and numbers differ in width,
      // so a cast that does not match the kind would read past the list.
      if (slot.kind == kSlotKindIntegers)
        for (int i = 0; i < slot.value.list.count; ++i) statement_fuzz_sink += static_cast<const int32_t*>(slot.pointer)[i];
      // Each number is reduced to whether it is nonzero, because converting a NaN or an
      // out-of-range double to an integer is undefined.
      if (slot.kind == kSlotKindNumbers)
        for (int i = 0; i < slot.value.list.count; ++i) statement_fuzz_sink += static_cast<int64_t>(static_cast<const double*>(slot.pointer)[i] != 0);
      std::string text;
      // The loop has no count of its own and ends when slot_text_at returns false. It also runs
      // for integer and number lists.
      for (int i = 0; rt::slot_text_at(slot, i, &text); ++i) statement_fuzz_sink += static_cast<int64_t>(text.size());
    }
    if (s->source_text != nullptr) statement_fuzz_sink += s->source_length;
  }
}

// The programming statements against the fuzz data set's variables; a
// compiled program runs once with its inputs missing.
void compile_and_run(const ParseRecord& record) {
  // Program statements are gathered in list order together with their line and column. The
  // explicit length means that the source text needs no terminator.
  std::vector<rt::ProgramStatementText> statements;
  for (const StatementNode* s = record.statements; s != nullptr; s = s->next)
    if (s->kind == kStatementProgram && s->source_text != nullptr)
      statements.push_back({std::string_view(s->source_text, static_cast<size_t>(s->source_length)), s->line, s->column});
  if (statements.empty()) return;
  const rt::ProgramCompilation compiled =
      rt::compile_program(statements, [](const std::string& name) -> std::optional<rt::InputVariable> {
        static const rt::InputVariable kInputs[] = {
            {"time", 1, false, 8}, {"status", 2, false, 8}, {"age", 3, false, 8}, {"name", 4, true, 8}};
        // The sizes are compared first because std::equal reads as many characters of the table's
        // name as the program's name has. Just the program's side is lowered, so table names must
        // be lower case: AGE finds age, while x1 finds nothing here.
        for (const rt::InputVariable& v : kInputs)
          if (name.size() == v.name.size() &&
              std::equal(name.begin(), name.end(), v.name.begin(), [](char a, char b) { return std::tolower(a) == b; }))
            return v;
        return std::nullopt;
      }, 5);
  // A failed compilation is an ordinary outcome for fuzz input: the error's column is read and no
  // machine is built.
  if (compiled.error) {
    statement_fuzz_sink += compiled.error->column;
    return;
  }
  rt::ProgramMachine machine(compiled.program);
  statement_fuzz_sink += static_cast<int64_t>(machine.run());
  statement_fuzz_sink += static_cast<int64_t>(machine.put_lines().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The log is static because its address is handed to the capture, which stays set after this
  // call returns. Clearing it for each input keeps it from growing over a long run.
  static std::vector<std::string> log;
  rt::set_log_capture(&log, false);
  log.clear();
  ParseRecord record{};
  // The arena is declared before the parser, so it is destroyed after it, and it is still alive
  // while the record is read back and compiled.
  rt::RecordArena arena;
  FuzzDataSets data_sets;
  rt::StatementParser p(grammar(), &record, rt::ParseCallbacks{&effect_action, &statement_parsed}, arena, &data_sets);
  parser = &p;
  // Building the string from pointer and size keeps zero bytes inside the input.
  p.parse_step(std::string(reinterpret_cast<const char*>(data), size), 1);
  read_back(record);
  compile_and_run(record);
  // The parser is a local object, so the pointer is cleared before it goes out of scope.
  parser = nullptr;
  return 0;
}
