# Reference values of the baseline curve tests (tests/survival), computed
# once with R's survival package on the ten subjects of
# tests/survival/ten_subject_fixture.h. Run with Rscript; the tests never
# call R.
library(survival)
d <- data.frame(time = c(2, 3, 3, 5, 6, 7, 9, 10, 12, 15), status = c(1, 1, 1, 0, 1, 1, 0, 1, 1, 0),
                x = c(0.5, 1.2, -0.3, 0.8, 0, 1.5, -1, 0.2, 2, -0.5))
control <- coxph.control(eps = 1e-14, iter.max = 100)
fit <- function(w = rep(1, 10), robust = FALSE)
  suppressWarnings(coxph(Surv(time, status) ~ x, data = d, weights = w, ties = "breslow", robust = robust,
                         control = control))

# The fit and the Breslow curves (ctype = 1) for x = 0 and x = 1 under each
# limit transform, at the event times.
f <- fit()
cat(sprintf("coef %.17g var %.17g robust var %.17g\n", coef(f), vcov(f), vcov(fit(robust = TRUE))))
for (ct in c("plain", "log", "log-log")) {
  s <- survfit(f, newdata = data.frame(x = c(0, 1)), conf.type = ct, ctype = 1)
  ev <- s$n.event > 0
  for (k in 1:2) for (i in which(ev))
    cat(sprintf("{\"%s\", %g, %g, %d, %.15g, %.15g, %.15g, %.15g, %.15g},\n", ct, c(0, 1)[k], s$time[i],
                s$n.risk[i], s$surv[i, k], s$std.err[i, k], s$cumhaz[i, k], s$lower[i, k], s$upper[i, k]))
}

# The infinitesimal jackknife of the cumulative hazard: each subject's
# derivative with respect to its case weight by central differences.
cumhaz <- function(w, x0) {
  s <- survfit(fit(w), newdata = data.frame(x = x0), ctype = 1, se.fit = FALSE)
  s$cumhaz[s$n.event > 0]
}
eps <- 1e-5
for (x0 in c(0, 1)) {
  D <- sapply(1:10, function(i) {
    up <- rep(1, 10); up[i] <- 1 + eps
    down <- rep(1, 10); down[i] <- 1 - eps
    (cumhaz(up, x0) - cumhaz(down, x0)) / (2 * eps)
  })
  se <- sqrt(rowSums(D^2))
  times <- c(2, 3, 6, 7, 10, 12)
  for (k in seq_along(times)) cat(sprintf("{%g, %g, %.12g},\n", x0, times[k], se[k]))
}

# The same jackknife for the Efron fit and its tie-corrected cumulative
# hazard (ctype = 2), with the fit's coefficient and variance.
fe <- function(w = rep(1, 10))
  suppressWarnings(coxph(Surv(time, status) ~ x, data = d, weights = w, ties = "efron", control = control))
cat(sprintf("efron coef %.17g var %.17g\n", coef(fe()), vcov(fe())))
cumhaz_efron <- function(w, x0) {
  s <- survfit(fe(w), newdata = data.frame(x = x0), ctype = 2, se.fit = FALSE)
  s$cumhaz[s$n.event > 0]
}
for (x0 in c(0, 1)) {
  D <- sapply(1:10, function(i) {
    up <- rep(1, 10); up[i] <- 1 + eps
    down <- rep(1, 10); down[i] <- 1 - eps
    (cumhaz_efron(up, x0) - cumhaz_efron(down, x0)) / (2 * eps)
  })
  se <- sqrt(rowSums(D^2))
  times <- c(2, 3, 6, 7, 10, 12)
  for (k in seq_along(times)) cat(sprintf("{%g, %g, %.12g},\n", x0, times[k], se[k]))
}
