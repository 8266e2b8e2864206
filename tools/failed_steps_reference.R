# Computes, once, the reference estimates of the first step of the
# failed_steps_keep_earlier_outputs case (R's coxph, BRESLOW ties, on
# tests/data/lung.csv) and stores them as its expected ParameterEstimates
# table. Run from the repository's top folder:
#   Rscript tools/failed_steps_reference.R
# Tests never run this script.
library(survival)
fmt <- function(x) sprintf("%.17g", x)
lung <- read.csv("tests/data/lung.csv")
fit <- coxph(Surv(time, status == 2) ~ age + sex + ph_karno, data = lung, ties = "breslow",
             control = coxph.control(eps = 1e-14, toler.chol = 1e-16, iter.max = 100))
b <- unname(coef(fit))
se <- sqrt(diag(vcov(fit)))
chisq <- (b / se)^2
folder <- "tests/programs/cases/failed_steps_keep_earlier_outputs.tables"
dir.create(folder, showWarnings = FALSE)
write.csv(data.frame(Parameter = c("age", "sex", "ph_karno"), DF = 1, Estimate = fmt(b), StdErr = fmt(se),
                     ChiSq = fmt(chisq), ProbChiSq = fmt(pchisq(chisq, 1, lower.tail = FALSE)),
                     HazardRatio = fmt(exp(b))),
          file.path(folder, "ParameterEstimates.csv"), row.names = FALSE, quote = FALSE)
