// The host's end of the step (step_termination.cpp).
#pragma once

// Called by the host whenever the step ends: releases the fit's workers, a
// Bayesian frailty sampler, the programming workspace, the bridges, a live
// optimizer and the output manager, once.
void on_step_termination();
