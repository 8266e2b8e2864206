// FIRTH, NOFIT and the options of the fit's output and tests: ITPRINT,
// COVB, CORRB, DETAILS, SEQUENTIAL, STOPRES, HIERARCHY=, TYPE1, TYPE3,
// RISKLIMITS, PLCONV= and ALPHA=. A request that the step cannot honour
// with a BAYES or RANDOM statement or under EVENTCODE= is noted and
// dropped; a combination that cannot run at all ends the step.
#include "design/description/design_model.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/integer_option.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/model_statement_parts.h"
#include "frontend/statements/option_slots.h"
#include "frontend/ground/parameter_subset.h"
#include "frontend/ground/step_end.h"
#include "host/host_entries.h"

namespace {

constexpr double kDefaultPlconv = 1e-4;
// Confidence limits need a level strictly between 0 and 1.
constexpr double kLowestAlpha = 1e-4, kHighestAlpha = 0.9999, kAlphaSlack = 1e-12;

void read_firth(StepSettings* settings, DesignRoom* design, const StatementNode* model) {
  if (!model_flag(model, kModelFirth)) return;
  settings->firth = 1;
  if (settings->competing_risks) {
    host_write_message(kCatalogueProcedure, kMessageRefusedOptionUnderEventcode, "FIRTH", "MODEL");
    host_end_step(kCodeStatementError, 0);
  }
  if (design->model_design->column_count == 0) {
    host_write_message(kCatalogueProcedure, kMessageFirthWithoutColumns);
    end_step_after_discard(settings, kCodeStatementError);
  }
  if ((settings->cov_kind & kCovarianceRobust) != 0) {
    host_write_message(kCatalogueProcedure, kMessageFirthWithCovs);
    end_step_after_discard(settings, kCodeStatementError);
  }
}

// NOFIT only reports the global score test, which the competing-risks,
// Bayesian and frailty analyses do not have.
bool read_nofit(StepSettings* settings, const StatementNode* model) {
  if (!model_flag(model, kModelNofit)) return false;
  if (settings->competing_risks)
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, "NOFIT", "MODEL");
  else if (settings->bayes != nullptr)
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderBayesOption, "NOFIT");
  else if (settings->random_spec != nullptr)
    host_write_message(kCatalogueProcedure, kMessageIgnoredWithRandomOption, "NOFIT", "MODEL");
  else
    settings->nofit = 1;
  return settings->nofit != 0;
}

// A Type 3 test that refits the model: not with RANDOM or EVENTCODE=.
bool type3_refit_allowed(const StepSettings* settings, const char* option) {
  if (settings->random_spec != nullptr) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredWithRandomOption, option, "MODEL");
    return false;
  }
  if (settings->competing_risks) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, option, "MODEL");
    return false;
  }
  return true;
}

int32_t type3_kinds(StepSettings* settings, const StatementNode* model) {
  if (model_flag(model, kModelType3None)) return 0;
  const bool robust = (settings->cov_kind & kCovarianceRobust) != 0;
  int32_t kinds = 0;
  if (model_flag(model, kModelType3All)) {
    if (settings->random_spec != nullptr)
      host_write_message(kCatalogueProcedure, kMessageType3AllWithRandom);
    else if (settings->competing_risks)
      host_write_message(kCatalogueProcedure, kMessageType3AllUnderEventcode);
    else if (robust)
      host_write_message(kCatalogueProcedure, kMessageType3RefitsWithCovs);
    else
      kinds = kTestLikelihoodRatio | kTestScore;
    kinds |= kTestWaldAsked;
  } else {
    // With the robust covariance the refit tests are dropped, with one note
    // for what was asked.
    bool lr_dropped = false, score_dropped = false;
    if (model_flag(model, kModelType3Lr) && type3_refit_allowed(settings, "TYPE3(LR)")) {
      if (robust)
        lr_dropped = true;
      else
        kinds |= kTestLikelihoodRatio;
    }
    if (model_flag(model, kModelType3Score) && type3_refit_allowed(settings, "TYPE3(SCORE)")) {
      if (robust)
        score_dropped = true;
      else
        kinds |= kTestScore;
    }
    if (lr_dropped || score_dropped)
      host_write_message(kCatalogueProcedure, lr_dropped && score_dropped ? kMessageType3RefitsWithCovs
                                              : lr_dropped                ? kMessageType3LrWithCovs
                                                                          : kMessageType3ScoreWithCovs);
    if (model_flag(model, kModelType3Wald)) kinds |= kTestWaldAsked;
  }
  if (kinds == 0) kinds = model_flag(model, kModelType3) ? kTestWaldAsked : kTestWaldDefault;
  return kinds;
}

void read_output_options(StepLedger* ledger, StepSettings* settings, FitState* fit, const StatementNode* model) {
  settings->itprint = model_flag(model, kModelItprint) ? 1 : 0;
  settings->covb = model_flag(model, kModelCovb) ? 1 : 0;
  settings->corrb = model_flag(model, kModelCorrb) ? 1 : 0;
  settings->risk_alpha = slot_number(model, kModelAlphaSlot, settings->alpha);
  settings->details = model_flag(model, kModelDetails) ? 1 : 0;
  settings->sequential = model_flag(model, kModelSequential) ? 1 : 0;
  settings->stopres = model_flag(model, kModelStopres) ? 1 : 0;
  settings->hierarchy = integer_option(model, kModelHierarchySlot, kHierarchySingle, "HIERARCHY=");
  if (model_flag(model, kModelType1)) {
    if (settings->competing_risks)
      host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, "TYPE1", "MODEL");
    else
      settings->type1 = 1;
  }
  settings->type3 = type3_kinds(settings, model);
  if ((settings->type3 & (kTestLikelihoodRatio | kTestScore)) != 0) ensure_parameter_subset(ledger, fit);
  if (settings->sequential &&
      (settings->hierarchy == kHierarchyMultiple || settings->hierarchy == kHierarchyMultipleClass)) {
    settings->sequential = 0;
    host_write_message(kCatalogueProcedure, kMessageSequentialWithMultiple,
                       settings->hierarchy == kHierarchyMultiple ? "MULTIPLE" : "MULTIPLECLASS");
  }
}

void read_risk_limits(StepSettings* settings, const StatementNode* model) {
  if (const int32_t code = slot_first_code(model, kModelRisklimitsSlot); code != 0)
    settings->risklimits = -code;
  else if (model_flag(model, kModelRisklimits))
    settings->risklimits = kRiskLimitsWald;
  const bool profile = (settings->risklimits & kRiskLimitsProfile) != 0;
  // The EVENTCODE= likelihood is weighted: profiles of it give no valid
  // limits, so the hazard ratios keep their Wald limits.
  if (settings->competing_risks && profile) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, "RISKLIMIT=PL", "MODEL");
    settings->risklimits = kRiskLimitsWald;
  }

  if (!slot_present(model, kModelPlconvSlot)) {
    settings->plconv = kDefaultPlconv;
  } else if (!profile) {
    host_write_message(kCatalogueProcedure, kMessagePlconvWithoutProfileLimits);
  } else {
    settings->plconv = slot_number(model, kModelPlconvSlot, kDefaultPlconv);
    if (settings->plconv <= 0.0) {
      host_write_message(kCatalogueProcedure, kMessagePlconvNotPositive, settings->plconv);
      end_step_after_discard(settings, kCodeStatementError);
    }
  }
}

// ALPHA= is the level of the parameters' confidence limits, kept within
// the levels the limits can use. Without ALPHA= the PROC statement's level
// is used; one of 0 has no limits at all and is raised too.
void check_risk_alpha(StepLedger* ledger, StepSettings* settings, const StatementNode* model) {
  const bool given = slot_present(model, kModelAlphaSlot);
  if (settings->risklimits == 0) {
    if (given) {
      host_write_message(kCatalogueProcedure, kMessageAlphaWithoutRiskLimits);
      raise_completion_code(ledger, kCodeWarning);
    }
    return;
  }
  if (given && settings->risk_alpha > kHighestAlpha + kAlphaSlack) {
    settings->risk_alpha = kHighestAlpha;
    host_write_message(kCatalogueProcedure, kMessageAlphaAboveHighest);
    raise_completion_code(ledger, kCodeWarning);
  } else if (settings->risk_alpha < kLowestAlpha - kAlphaSlack) {
    settings->risk_alpha = kLowestAlpha;
    if (given)
      host_write_message(kCatalogueProcedure, kMessageAlphaBelowLowest);
    else
      host_write_message(kCatalogueProcedure, kMessageAlphaRaised, "MODEL", kLowestAlpha);
    raise_completion_code(ledger, kCodeWarning);
  }
}

}  // namespace

bool read_model_test_options(StepLedger* ledger, StepSettings* settings, DesignRoom* design, FitState* fit,
                             const StatementNode* model) {
  read_firth(settings, design, model);
  settings->class_table_alternate = model_flag(model, kModelNoDummyPrint) ? 1 : 0;
  if (read_nofit(settings, model)) {
    host_write_message(kCatalogueProcedure, kMessageNofitNote);
    return false;
  }
  read_output_options(ledger, settings, fit, model);
  read_risk_limits(settings, model);
  check_risk_alpha(ledger, settings, model);
  return true;
}
