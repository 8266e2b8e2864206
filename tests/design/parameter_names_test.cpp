// Parameter names and labels of design columns: the level texts behind
// each column, the prefixes, the stems of the orthogonal codings, the
// repair of number-like level texts and the host's name check, and the
// unique names the levelization makes when it names the columns itself.
#include <gtest/gtest.h>

#include "design/levels/levelize_design.h"
#include "design_fixture.h"
#include "host_services.h"
#include "host/system_options.h"
#include "data/value_formats.h"

namespace {

constexpr char kData[] =
    "Trt,Dose,Code,P,city,g,x,x2,abc,k\n"
    "A,1.5,+3,1,New York,u,1,2,3,a\n"
    "B,-2,1E5,2,Paris,v,2,3,4,A\n"
    "A,3,E-5,3,Paris,u,3,4,5,b\n"
    "B,1.5,1E5,4,New York,v,4,5,6,a\n";

class ParameterNamesTest : public DesignFixture {
 protected:
  // The table, with Dose labelled and g formatted 40 characters wide.
  void open_table() {
    open_text(kData, {{"Dose", "Dose in mg"}});
    const auto wide = rt::parse_format("$40.", nullptr);
    ASSERT_TRUE(wide);
    ASSERT_EQ(input()->set_format("g", *wide), "");
  }

  void name_one_effect(const ClassSpec& variable) {
    DesignSpec spec;
    spec.classes = {variable};
    spec.effects = {variable.name};
    make_design(spec);
    ASSERT_EQ(levelize(), kLevelizeDone);
    name_columns();
  }
};

TEST_F(ParameterNamesTest, ColumnsAreNamedByTheirLevelsUnderEachRule) {
  struct Case {
    ClassSpec variable;
    std::vector<std::string> names;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      // REFERENCE coding, the last level the reference.
      {{"Trt"}, {"TrtA"}, {"Trt A"}},
      // Number-like level texts get letters; the label has the variable's label.
      {{"Dose"}, {"DoseN2", "Dose1D5"}, {"Dose in mg -2", "Dose in mg 1.5"}},
      // "+3" is number-like; "E-5" is not (it begins with E) and the host's
      // check repairs it; the first level is the reference.
      {{"Code", kParamReference, kReferenceFirst}, {"Code1E5", "CodeE_5"}, {"Code 1E5", "Code E-5"}},
      {{"Code", kParamReference, kReferenceLast}, {"CodeP3", "Code1E5"}, {"Code +3", "Code 1E5"}},
      // The orthogonal codings are named by their stem and column number.
      {{"P", kParamOrthPolynomial}, {"POPOLY1", "POPOLY2", "POPOLY3"}, {"P OPOLY 1", "P OPOLY 2", "P OPOLY 3"}},
      // A level text with a blank: the host's name check repairs the name.
      {{"city"}, {"cityNew_York"}, {"city New York"}},
      // CPREFIX=0: the level text alone; LPREFIX=1: one character of the label.
      {{"Trt", kParamReference, kReferenceLast, kOrderUnset, nullptr, 0, 1}, {"A"}, {"T A"}},
      // A format 40 wide leaves no room for the name in front (names of at
      // most 32 characters).
      {{"g"}, {"u"}, {"g u"}},
  };
  in_step([&] {
    open_table();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.variable.name);
      name_one_effect(c.variable);
      EXPECT_EQ(names(), c.names);
      EXPECT_EQ(labels(), c.labels);
    }
  });
}

TEST_F(ParameterNamesTest, NumberLikeLevelTextsStayAsTheyAreUnderValidVarNameAny) {
  host_.options().set("VALIDVARNAME", "ANY");
  in_step([&] {
    open_table();
    name_one_effect({"Dose"});
    EXPECT_EQ(names(), (std::vector<std::string>{"Dose-2", "Dose1.5"}));
  });
}

TEST_F(ParameterNamesTest, CrossedAndNestedMembersJoinTheirPiecesInMemberOrder) {
  in_step([&] {
    open_table();
    DesignSpec spec;
    spec.continuous = {"x"};
    spec.classes = {{"Trt"}, {"Dose"}};
    spec.effects = {"Trt*x", "Dose(Trt)"};
    make_design(spec);
    ASSERT_EQ(levelize(), kLevelizeDone);
    name_columns();
    EXPECT_EQ(names(),
              (std::vector<std::string>{"TrtAx", "DoseN2TrtA", "Dose1D5TrtA", "DoseN2TrtB", "Dose1D5TrtB"}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Trt A * x", "Dose in mg -2 * Trt A", "Dose in mg 1.5 * Trt A",
                                                  "Dose in mg -2 * Trt B", "Dose in mg 1.5 * Trt B"}));
  });
}

int32_t three_character_names() { return 3; }

TEST_F(ParameterNamesTest, TheLevelizationMakesRepeatedNamesUnique) {
  struct Case {
    std::vector<std::string> effects;
    bool three_characters;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {{"x", "x", "x", "Trt"}, false, {"x", "x2", "x3", "TrtA"}},
      // A suffix that makes another name is counted on from that name.
      {{"x", "x2", "x", "Trt"}, false, {"x", "x2", "x3", "TrtA"}},
      // Names that differ only in case are one variable name in a data set.
      {{"k"}, false, {"kA", "ka2"}},
      // Names at the longest length get their digits over their end (and
      // the CLASS names keep one character of the variable's name).
      {{"abc", "abc", "Trt"}, true, {"abc", "ab2", "TA"}},
  };
  in_step([&] {
    open_table();
    for (const Case& c : cases) {
      if (c.three_characters) host_.tables().install<host_service::host_max_name_length>(&three_character_names);
      DesignSpec spec;
      spec.continuous = {"x", "x2", "abc"};
      spec.classes = {{"Trt"}, {"k"}};
      spec.effects = c.effects;
      spec.flags = kDesignNotRescaled;
      make_design(spec);
      ASSERT_EQ(levelize(), kLevelizeDone);
      EXPECT_EQ(names(), c.names);
      EXPECT_NE(context_.design->pass_options & kPassNamesChanged, 0);
    }
  });
}

}  // namespace
