# The data and reference values of tests/programs/cases/fast_late_entry:
# 150 subjects at risk from time 0 with x between -2 and 2, and 20 whose x
# lies 33 to 38 higher, each entering late (after time 110) and leaving
# one to four time units later. Writes tests/programs/data/late_entry.csv,
# then prints R's coxph fits of Surv(start, stop, status) ~ x under both
# ties and the log partial likelihood at x = 1 (linear predictors spanning
# about 40), summed from its definition over every event time's risk set
# (start < t <= stop): coxph's own value at a fixed start vector is not
# used there. Run once with Rscript from the repository's root; the test
# keeps the numbers and never calls R.
library(survival)
i <- 1:150
low <- data.frame(start = 0, stop = 5 + (i * 37) %% 150, status = as.integer(i %% 4 != 0),
                  x = ((i * 53) %% 41) / 10 - 2)
j <- 1:20
high <- data.frame(start = 110 + 2 * j, stop = 110 + 2 * j + 1 + (j %% 4), status = as.integer(j %% 5 != 0),
                   x = 32 + (j %% 7))
d <- rbind(low, high)
write.csv(d, "tests/programs/data/late_entry.csv", row.names = FALSE, quote = FALSE)
options(digits = 15)
for (ties in c("breslow", "efron")) {
  f <- coxph(Surv(start, stop, status) ~ x, data = d, ties = ties,
             control = coxph.control(eps = 1e-12, toler.chol = 1e-15, iter.max = 100))
  cat(ties, ": estimate", coef(f), "standard error", sqrt(vcov(f)[1, 1]), "-2 log L", -2 * f$loglik, "\n")
}
loglik <- function(b, efron) {
  s <- 0
  for (t in sort(unique(d$stop[d$status == 1]))) {
    at_risk <- d$start < t & d$stop >= t
    events <- d$status == 1 & d$stop == t
    m <- sum(events)
    risk <- sum(exp(b * d$x[at_risk]))
    tied <- sum(exp(b * d$x[events]))
    phi <- if (efron) (0:(m - 1)) / m else rep(0, m)
    s <- s + sum(b * d$x[events]) - sum(log(risk - phi * tied))
  }
  s
}
cat("log L at x = 1: breslow", loglik(1, FALSE), "efron", loglik(1, TRUE), "\n")
