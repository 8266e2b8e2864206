# The fixture tests/programs/data/pbc40.csv (the first 40 rows of the pbc
# data of R's survival package: time, status 1 for death, age, bili,
# albumin) and the reference values of tests/programs/cases/
# loose_criterion_converged: the Newton-Raphson iterates of the BRESLOW fit
# of age, bili and albumin from beta = 0, in which a step that lowers the
# log likelihood is halved. coxph counts a halving as an iteration, so its
# fourth iteration is the third Newton step (the second one is halved):
# the iterate at which GCONV=1e-2 passes, written with its standard errors
# (from the information at that iterate) as the case's expected
# ParameterEstimates table. Also the maximum itself. Run once with Rscript
# from the repository's root; the test keeps the numbers and never calls R.
library(survival)
d <- pbc[1:40, c("time", "status", "age", "bili", "albumin")]
d$status <- as.integer(d$status == 2)
write.csv(d, "tests/programs/data/pbc40.csv", row.names = FALSE, quote = FALSE)
d <- read.csv("tests/programs/data/pbc40.csv")
model <- Surv(time, status) ~ age + bili + albumin
options(digits = 15)
for (k in 1:4) {
  f <- suppressWarnings(coxph(model, data = d, ties = "breslow", control = coxph.control(iter.max = k)))
  print(c(iteration = k, coef(f), log_likelihood = f$loglik[2]))
}
# coxph's variance after its last iteration belongs to the point before
# it: the information is taken at the iterate itself (no iteration from it).
b <- coef(f)
at <- coxph(model, data = d, ties = "breslow", init = b, control = coxph.control(iter.max = 0))
se <- sqrt(diag(at$var))
chisq <- (b / se)^2
table <- data.frame(Parameter = names(b), DF = 1, Estimate = b, StdErr = se, ChiSq = chisq,
                    ProbChiSq = pchisq(chisq, 1, lower.tail = FALSE), HazardRatio = exp(b))
write.csv(format(table, digits = 17), "tests/programs/cases/loose_criterion_converged.tables/ParameterEstimates.csv",
          row.names = FALSE, quote = FALSE)
f <- coxph(model, data = d, ties = "breslow", control = coxph.control(eps = 1e-12, toler.chol = 1e-15, iter.max = 100))
print(c(maximum = 0, coef(f), sqrt(diag(f$var)), log_likelihood = f$loglik))
