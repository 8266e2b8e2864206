# The least-squares means of the post-fitting tests (tests/bridges/
# postfit_programs_test.cpp), computed once with R's survival and emmeans
# packages (tests never call R):
#   Rscript tools/postfit_lsmeans_reference.R tests/data
# The model is celltype (reference squamous) + trt (reference 2) + karno on
# the veteran data, Breslow ties. emmeans averages the design rows over the
# grid of the other factors with karno at its mean: weights "equal" are the
# balanced margins, "proportional" the observed ones. Its balanced means
# are the linear predictor with squamous at 0 (emmeans leaves the intercept
# column out of a coxph fit's linear predictor and does not centre it),
# which the tests expect under both codings. Its differences are
# tested with the normal distribution (df Inf), Tukey's adjustment by the
# studentized range of the 4 means, Bonferroni by 6 comparisons.
suppressMessages({
  library(survival)
  library(emmeans)
})
args <- commandArgs(trailingOnly = TRUE)
d <- read.csv(file.path(args[1], "veteran.csv"))
d$celltype <- relevel(factor(d$celltype), ref = "squamous")
d$trt <- relevel(factor(d$trt), ref = "2")
control <- coxph.control(eps = 1e-14, toler.chol = 1e-15, iter.max = 100)
fit <- coxph(Surv(time, status) ~ celltype + trt + karno, data = d, ties = "breslow", control = control)
num <- function(x) sprintf("%.15g", x)
show <- function(title, frame) {
  cat(title, "\n")
  for (i in seq_len(nrow(frame))) cat(" ", paste(sapply(frame[i, ], function(v) if (is.numeric(v)) num(v) else as.character(v)), collapse = " "), "\n")
}
balanced <- emmeans(fit, ~celltype, weights = "equal")
observed <- emmeans(fit, ~celltype, weights = "proportional")
show("balanced means (level, mean, SE)", as.data.frame(summary(balanced))[, 1:3])
show("observed means (level, mean, SE)", as.data.frame(summary(observed))[, 1:3])
tukey <- summary(pairs(balanced, adjust = "tukey", reverse = TRUE), infer = c(TRUE, TRUE))
show("Tukey differences (pair, estimate, SE, lower, upper, z, p)", as.data.frame(tukey)[, c(1, 2, 3, 5, 6, 7, 8)])
bon <- summary(pairs(balanced, adjust = "bonferroni", reverse = TRUE))
show("Bonferroni p", as.data.frame(bon)[, c(1, 6)])
# Sidak's and Scheffe's adjustments of the same six differences (Scheffe's
# by the rank 3 of the family, with its simultaneous limits), and the
# simultaneous p-values of the largest |z| of the family's correlated
# statistics ("mvt", numerical integration of the multivariate normal),
# which ADJUST=SIMULATE estimates from its draws; then each level against
# adeno, the first, as DIFF=CONTROL ADJUST=DUNNETT compares them, and
# against squamous, by the same integration.
sidak <- summary(pairs(balanced, adjust = "sidak", reverse = TRUE))
show("Sidak p", as.data.frame(sidak)[, c(1, 6)])
scheffe <- summary(pairs(balanced, adjust = "scheffe", reverse = TRUE), infer = c(TRUE, TRUE))
show("Scheffe (pair, lower, upper, p)", as.data.frame(scheffe)[, c(1, 5, 6, 8)])
set.seed(1)
mvt <- summary(pairs(balanced, adjust = "mvt", reverse = TRUE))
show("simultaneous p of all pairs", as.data.frame(mvt)[, c(1, 6)])
dunnett <- summary(contrast(balanced, "trt.vs.ctrl", ref = which(levels(d$celltype) == "adeno"), adjust = "mvt"))
show("Dunnett p against adeno", as.data.frame(dunnett)[, c(1, 6)])
# and against squamous, as DIFF=CONTROL('squamous') names it.
dunnett <- summary(contrast(balanced, "trt.vs.ctrl", ref = which(levels(d$celltype) == "squamous"), adjust = "mvt"))
show("Dunnett p against squamous", as.data.frame(dunnett)[, c(1, 6)])
