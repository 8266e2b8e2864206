# Computes, once, the reference tables of the program case
# concordance_models: Harrell's C of the fitted Cox model's linear
# predictor (ties="breslow", the procedure's default) with its
# infinitesimal-jackknife standard error (R's concordance()) on lung,
# veteran and pbc, and for lung Uno's C (timewt="n/G2") truncated at 365
# days. The limits of the tables are C -/+ 1.959963984540054 SE.
# Run from the repository's top folder:
#   Rscript tools/concordance_model_reference.R
# Tests never run this script; the values are stored in the cases' tables.
library(survival)
control <- coxph.control(eps=1e-14, toler.chol=1e-16, iter.max=100)
show <- function(what, fit) cat(sprintf("%-24s C %.17g  SE %.17g\n", what, fit$concordance, sqrt(fit$var)))

lung <- read.csv("tests/data/lung.csv")
lung <- lung[complete.cases(lung[, c("time", "status", "age", "sex", "ph_ecog")]), ]
fit <- coxph(Surv(time, status) ~ age + sex + ph_ecog, data=lung, ties="breslow", control=control)
show("lung", concordance(fit))
show("lung Uno 365", concordance(fit, timewt="n/G2", ymax=365))
sub <- coxph(Surv(time, status) ~ age, data=lung, ties="breslow", control=control)
both <- concordance(fit, sub)
cat(sprintf("lung model - age: %.17g SE %.17g\n", c(1, -1) %*% coef(both), sqrt(c(1, -1) %*% vcov(both) %*% c(1, -1))))

veteran <- read.csv("tests/data/veteran.csv")
fit <- coxph(Surv(time, status) ~ trt + celltype + karno + age, data=veteran, ties="breslow", control=control)
show("veteran", concordance(fit))

pbc <- read.csv("tests/data/pbc.csv")
pbc <- pbc[complete.cases(pbc[, c("time", "status", "age", "edema", "bili", "albumin", "protime")]), ]
fit <- coxph(Surv(time, status == 2) ~ age + edema + bili + albumin + protime, data=pbc, ties="breslow", control=control)
show("pbc", concordance(fit))

# tests/programs/cases/roc_submodel_edges: the main model of the fixture
# with a constant covariate, and Karnofsky's score alone on veteran (the
# sub-model of one covariate orders the subjects as the covariate does).
constant <- read.csv("tests/programs/data/roc_constant.csv")
show("roc_constant", concordance(coxph(Surv(time, status) ~ x, data=constant, ties="breslow", control=control)))
show("veteran karno", concordance(Surv(time, status) ~ karno, data=veteran))
