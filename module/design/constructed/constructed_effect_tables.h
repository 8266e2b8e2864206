// The information tables of the constructed effects whose EFFECT statement
// has DETAILS, once per BY group with the data summaries: a group
// "ConstructedEffectInfo" and in it one group per such effect, holding the
// knots and basis of a SPLINE, the details and scaling of a POLYNOMIAL, the
// facts and design of a LAG, or the levels of a MULTIMEMBER or COLLECTION
// effect. Templates "Quor.KORVELANT.*"; texts of catalogue 848.
#pragma once

#include <cstdint>

struct ConstructedEffectEntry;
struct DesignModel;
struct HostObject;

// Nothing when no entry has DETAILS.
void write_constructed_effect_tables(HostObject* parent, DesignModel* design);

// The tables of one kind, on the effect's group.
void write_polynomial_scaling_table(HostObject* group, const DesignModel* design, const ConstructedEffectEntry& entry);
void write_spline_knots_table(HostObject* group, const DesignModel* design, const ConstructedEffectEntry& entry);
void write_bspline_details_table(HostObject* group, const DesignModel* design, const ConstructedEffectEntry& entry);
void write_tpf_details_table(HostObject* group, const DesignModel* design, const ConstructedEffectEntry& entry);
void write_lag_design_levels_table(HostObject* group, const ConstructedEffectEntry& entry, const DesignModel* design);
void write_lag_design_table(HostObject* group, const ConstructedEffectEntry& entry, const DesignModel* design);

// Catalogue 848: titles, labels and descriptions.
enum ConstructedTableText : int32_t {
  kTextKnotsTitle = 900,            // (effect length, effect)
  kTextBasisTitle = 901,            // (effect length, effect)
  kTextVariableBasisTitle = 902,    // (variable length, variable, effect length, effect)
  kTextKnotsDescription = 903,
  kTextBasisGroup = 904,
  kTextConstructedGroup = 905,
  kTextMultimemberTitle = 906,      // (effect length, effect)
  kTextLevelsDescription = 907,
  kTextCollectionTitle = 908,       // (effect length, effect)
  kTextScalingTitle = 940,          // (effect length, effect)
  kTextScalingDescription = 941,
  kTextPolynomialTitle = 950,       // (effect length, effect)
  kTextPolynomialVariables = 951,
  kTextPolynomialDegree = 952,
  kTextPolynomialMaxDegree = 953,
  kTextPolynomialTerms = 954,
  kTextStandardizeMethod = 955,
  kTextMethodMoments = 956,
  kTextMethodWeightedMoments = 957,
  kTextMethodRange = 958,
  kTextStandardization = 959,
  kTextCenter = 960,
  kTextScale = 961,
  kTextCenterScale = 962,
  kTextPolynomialDescription = 963,
  kTextLagLevelsTitle = 970,        // (lagged length, lagged, effect length, effect)
  kTextLagDescription = 971,
  kTextLagValuesTitle = 972,        // (lagged length, lagged, effect length, effect)
  kTextLagTitle = 980,              // (effect length, effect)
  kTextLagFactsDescription = 981,
  kTextLagCount = 982,
  kTextPeriodVariable = 983,
  kTextLaggedVariable = 984,
  kTextRoleVariable = 985,
  kTextWithinVariable = 986,
  kTextNumberedWithin = 987,        // (position)
};
