// grammar_generator GRAMMAR VOCABULARY OUTPUT
//
// Reads the statement grammar source and its vocabulary, checks that the
// grammar is LL(1) and writes its tables as a C++ source file. Any fault is
// reported on standard error and fails the build.
#include <fstream>
#include <iostream>
#include <sstream>

#include "frontend/statements/grammar_generator/grammar_reader.h"
#include "frontend/statements/grammar_generator/ll1_tables.h"
#include "frontend/statements/grammar_generator/table_writer.h"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw grammar_generator::GrammarError(std::string("cannot read ") + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: grammar_generator GRAMMAR VOCABULARY OUTPUT\n";
    return 2;
  }
  try {
    using namespace grammar_generator;
    Grammar g = read_grammar(read_file(argv[1]), read_file(argv[2]));
    GrammarTables t = build_tables(g);
    std::ostringstream text;
    write_table_source(g, t, text);
    std::ofstream out(argv[3], std::ios::binary);
    out << text.str();
    if (!out) throw GrammarError(std::string("cannot write ") + argv[3]);
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
