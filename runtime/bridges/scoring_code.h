// CODE: programming statements that compute the fitted linear predictor
// x'b of a new observation into the variable XBETA, effect by effect:
//
//   XBETA = 0;
//   XBETA = XBETA + (-0.0311) * karno;                       a continuous effect
//   if celltype = 'adeno' then XBETA = XBETA + (1.1477);     a CLASS effect: one
//   else if celltype = 'large' then XBETA = XBETA + (0.393); branch per level
//   ...
//   else XBETA = .;                                          a level the fit did not see
//
// An interaction's branch tests every CLASS member (AND) and multiplies by
// its continuous members. A missing value in any variable the predictor
// needs leaves XBETA missing, as it leaves the observation out of the fit.
// A name that is not a plain name ('ecog score'n under VALIDVARNAME=ANY) is
// written as a name literal, and a comment never lets the text it shows
// (an effect's name, a BY line) end it or begin a statement.
#pragma once

#include <string>

#include "bridges/stored_fit.h"
#include "postfit_model_access.h"

namespace rt {

inline constexpr char kScoringVariable[] = "XBETA";

// The statements for the group's fit; false in `complete` when an effect
// (a constructed one) could not be written, which the code then names in a
// comment and leaves out.
std::string scoring_code_text(const PostfitModelAccess& access, const StoredFit& fit, const std::string& by_line,
                              bool* complete);

}  // namespace rt
