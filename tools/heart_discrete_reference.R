# The reference values of tests/programs/cases/heart_cp_discrete: the heart
# transplant study's (start, stop] records fitted by R's survival package
# with ties = "exact", which is the discrete-time (conditional logistic)
# likelihood. Run once with Rscript from the repository's root; the tests
# keep the numbers and never call R.
library(survival)
h <- read.csv("tests/data/heart.csv")
f <- coxph(Surv(start, stop, event) ~ age + year + surgery + transplant, data = h, ties = "exact",
           control = coxph.control(eps = 1e-12, toler.chol = 1e-14, iter.max = 50))
options(digits = 12)
print(coef(f))
print(sqrt(diag(f$var)))
print(f$loglik)
print(c(score = f$score, wald = f$wald.test, lr = 2 * diff(f$loglik)))
