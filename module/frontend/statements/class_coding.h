// The CLASS statement's statement-wide coding, as the parser records it in
// the PROC statement's option record.
#pragma once

#include "statement_node.h"

// PARAM= list codes of the CLASS statement (statement-wide slot 5 and the
// per-variable slots); GLM is allowed statement-wide only.
inline constexpr int kClassParamSlot = 5;
inline constexpr int32_t kClassParamGlmCode = -6;

// True when the statement-wide PARAM= asks for GLM (less-than-full-rank)
// coding; the last value given wins.
bool class_coding_is_glm(const StatementNode* proc_statement);
