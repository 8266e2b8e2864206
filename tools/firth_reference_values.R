# The reference values of tests/programs/cases/firth_profile_limits and
# firth_heart_counting_process: Firth's penalised BRESLOW likelihood
# log L + 1/2 log det I, written out here from R's survival package (coxph
# at a fixed point gives log L and the inverse of I). On the separated
# data: its maximum, the profile-likelihood limits of each coefficient (the
# penalised likelihood maximised over the other one), and the
# likelihood-ratio tests of each covariate against the model without it,
# fitted with that model's own penalty. On heart's (start, stop] records:
# its maximum. Run once with Rscript from the repository's root; the tests
# keep the numbers and never call R.
library(survival)
d <- read.csv("tests/programs/data/separated.csv")
penalised <- function(formula, b, data = d) {
  f <- coxph(formula, data = data, ties = "breslow", init = b, control = coxph.control(iter.max = 0))
  f$loglik[2] + 0.5 * log(det(solve(as.matrix(f$var))))
}
full <- Surv(time, status) ~ x1 + x2
best <- optim(c(2, 0), function(b) -penalised(full, b), method = "BFGS", control = list(reltol = 1e-15, maxit = 1000))
top <- -best$value
options(digits = 12)
print(c(estimates = best$par, minus_two_log_l = -2 * top))
critical <- qchisq(0.95, 1)
profile <- function(j, v) {
  o <- optimize(function(u) {
    b <- numeric(2)
    b[j] <- v
    b[3 - j] <- u
    -penalised(full, b)
  }, c(-20, 20), tol = 1e-12)
  2 * (top + o$objective) - critical
}
for (j in 1:2) {
  lower <- uniroot(function(v) profile(j, v), c(best$par[j] - 15, best$par[j]), tol = 1e-12)$root
  upper <- uniroot(function(v) profile(j, v), c(best$par[j], best$par[j] + 15), tol = 1e-12)$root
  print(c(coefficient = j, hazard_ratio_lower = exp(lower), hazard_ratio_upper = exp(upper)))
}
for (kept in c("x2", "x1")) {
  reduced <- as.formula(paste("Surv(time, status) ~", kept))
  o <- optimize(function(u) -penalised(reduced, u), c(-20, 20), tol = 1e-12)
  print(c(kept = kept, likelihood_ratio = 2 * (top + o$objective)))
}

h <- read.csv("tests/data/heart.csv")
heart <- Surv(start, stop, event) ~ age + year + surgery + transplant
start <- coef(coxph(heart, data = h, ties = "breslow"))
best <- optim(start, function(b) -penalised(heart, b, h), method = "BFGS",
              control = list(reltol = 1e-16, maxit = 2000, parscale = c(0.01, 0.1, 0.3, 0.3)))
print(c(best$par, minus_two_log_l = 2 * best$value))
