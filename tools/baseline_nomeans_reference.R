# Reference BASELINE OUT= data sets of tests/programs/cases/baseline_nomeans.tolma,
# computed once with R's survival package: the Breslow fit and survfit()'s
# Breslow curve (ctype = 1, stype = 2, conf.type = "log") with every numeric
# covariate at 0. STDERR is the standard error of S; that of the cumulative
# hazard is it over S, and the limits of the cumulative hazard are
# C exp(-+ z se / C). Run from the repository's top folder with Rscript; the
# tests never call R.
library(survival)
lung <- read.csv("tests/data/lung.csv")
control <- coxph.control(eps = 1e-14, toler.chol = 1e-15, iter.max = 100)
z <- qnorm(0.975)
folder <- "tests/programs/cases/baseline_nomeans.tables"
dir.create(folder, showWarnings = FALSE)
write_table <- function(out, name) {
  write.csv(format(out, digits = 17, trim = TRUE), file.path(folder, name), row.names = FALSE, quote = FALSE)
}

fit <- coxph(Surv(time, status) ~ age + sex, data = lung, ties = "breslow", control = control)
sm <- summary(survfit(fit, newdata = data.frame(age = 0, sex = 0), ctype = 1, stype = 2, conf.type = "log"),
              times = c(100, 200, 500))
se <- sm$std.err / sm$surv
write_table(data.frame(age = 0, sex = 0, time = sm$time, Survival = sm$surv, StdErrSurvival = sm$std.err,
                       LowerSurvival = sm$lower, UpperSurvival = pmin(sm$upper, 1), CumHaz = sm$cumhaz,
                       StdErrCumHaz = se, LowerCumHaz = sm$cumhaz * exp(-z * se / sm$cumhaz),
                       UpperCumHaz = sm$cumhaz * exp(z * se / sm$cumhaz)),
            "BL_NOMEANS.csv")

fit_strata <- coxph(Surv(time, status) ~ age + strata(sex), data = lung, ties = "breslow", control = control)
s <- survfit(fit_strata, newdata = data.frame(age = 0), ctype = 1, stype = 2)
rows <- lapply(seq_along(s$strata), function(h) {
  sm <- summary(s[h], times = c(100, 300))
  data.frame(age = 0, sex = h, time = sm$time, s = sm$surv, se = sm$std.err, h = sm$cumhaz)
})
write_table(do.call(rbind, rows), "BL_NOMEANS_STRATA.csv")
