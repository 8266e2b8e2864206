# Reference OUTEST= data set of tests/programs/cases/outest_not_converged:
# the Breslow fit of age and sex on lung stopped after one Newton-Raphson
# iteration (MAXITER=1), as R's coxph stops it with iter.max = 1: the
# estimates after one step from 0, the inverse information there (COVOUT)
# and the log likelihood there.
# Run from the repository's top folder: Rscript tools/outest_not_converged_reference.R
suppressMessages(library(survival))
lung <- read.csv("tests/data/lung.csv")
fit <- coxph(Surv(time, status == 2) ~ age + sex, data = lung, ties = "breslow",
             control = coxph.control(iter.max = 1))
b <- coef(fit)
v <- vcov(fit)
number <- function(x) sapply(x, format, digits = 17)
out <- data.frame(`_TIES_` = "BRESLOW", `_TYPE_` = c("PARMS", "COV", "COV"), `_STATUS_` = "2 Failed",
                  `_NAME_` = c("time", "age", "sex"), age = number(c(b[1], v[1, ])),
                  sex = number(c(b[2], v[2, ])), `_LNLIKE_` = number(fit$loglik[2]), check.names = FALSE)
write.csv(out, "tests/programs/cases/outest_not_converged.tables/EST.csv", row.names = FALSE, quote = FALSE)
