# The fixture tests/programs/data/pbc40.csv (the first 40 rows of the pbc
# data of R's survival package: time, status 1 for death, age, bili,
# albumin), the reference values of tests/programs/cases/
# model_initial_values (at the end) and those of tests/programs/cases/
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

# tests/programs/cases/model_initial_values: the log likelihood and its
# gradient (the sum of the score residuals) at the INITIAL= values
# 0.05 0.2 -1.5, where MAXITER=0 leaves the fit, and the maximum reached from
# the start 0.05 0.2 0 (the third value not given).
folder <- "tests/programs/cases/model_initial_values.tables/"
dir.create(folder, showWarnings = FALSE)
tidy <- function(t, file) {
  t[] <- lapply(t, function(v) if (is.numeric(v)) sprintf("%.17g", v) else v)
  write.csv(t, paste0(folder, file), row.names = FALSE, quote = FALSE)
}
start <- c(0.05, 0.2, -1.5)
at <- coxph(model, data = d, ties = "breslow", init = start, control = coxph.control(iter.max = 0))
tidy(data.frame(Iteration = 0, Ridge = 0, LogLikelihood = at$loglik[2], age = start[1], bili = start[2],
                albumin = start[3]), "IterHistory.csv")
gradient <- colSums(residuals(at, type = "score"))
tidy(data.frame(RowName = "Row1", age = gradient[1], bili = gradient[2], albumin = gradient[3]), "Matrix.csv")
top <- coxph(model, data = d, ties = "breslow", init = c(0.05, 0.2, 0),
             control = coxph.control(eps = 1e-12, toler.chol = 1e-15, iter.max = 100))
b <- coef(top)
se <- sqrt(diag(top$var))
chisq <- (b / se)^2
tidy(data.frame(Parameter = names(b), DF = 1, Estimate = b, StdErr = se, ChiSq = chisq,
                ProbChiSq = pchisq(chisq, 1, lower.tail = FALSE), HazardRatio = exp(b)), "ParameterEstimates.csv")
