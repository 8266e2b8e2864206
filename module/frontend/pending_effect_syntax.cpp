// Placeholder for the effect syntax of the design library, still to be
// built: the effect lists of MODEL, ASSESS VAR= and the other statements
// cannot be read yet, so the first effect-syntax action of a parse ends the
// step with code 3000 and a message, rather than letting an effect list be
// dropped unseen. Delete it when the design library's routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void on_effect_syntax_action(ParserContext*, ParserToken*, const EffectSyntaxAction*) {
  end_step_feature_not_available("Reading effect lists");
}
