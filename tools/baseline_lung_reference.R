# Reference BASELINE OUT= data sets of the lung programs
# tests/programs/cases/baseline_lung_covariates.tolma and
# baseline_lung_strata.tolma, computed once with R's survival package: the
# Breslow fit (ties = "breslow") and survfit()'s Breslow curve (ctype = 1,
# stype = 2) for the two covariate sets, at the TIMELIST= times, under each
# confidence-limit transform. STDERR is the standard error of S (summary()'s
# std.err); that of the cumulative hazard is it over S, and the limits of
# the cumulative hazard are C exp(-+ z se / C). Run from the repository's
# top folder with Rscript; the tests never call R.
library(survival)
lung <- read.csv("tests/data/lung.csv")
control <- coxph.control(eps = 1e-14, toler.chol = 1e-15, iter.max = 100)
times <- c(50, 100, 200, 365, 500, 730, 1000)
z <- qnorm(0.975)
transforms <- c(LOGLOG = "log-log", LOG = "log", LINEAR = "plain")

write_case <- function(fit, newdata, strata_name, folder) {
  dir.create(folder, showWarnings = FALSE)
  for (name in names(transforms)) {
    s <- survfit(fit, newdata = newdata, ctype = 1, stype = 2, conf.type = transforms[[name]])
    rows <- list()
    for (k in seq_len(nrow(newdata))) {
      strata <- if (is.null(s$strata)) list(NULL) else as.list(seq_along(s$strata))
      for (h in strata) {
        one <- if (is.null(h)) s[k] else s[h, k]
        sm <- summary(one, times = times, extend = FALSE)
        C <- sm$cumhaz
        se <- sm$std.err / sm$surv
        row <- data.frame(newdata[rep(k, length(sm$time)), , drop = FALSE], check.names = FALSE)
        if (!is.null(strata_name)) row[[strata_name]] <- as.integer(sub(".*=", "", names(s$strata)[h]))
        row$time <- sm$time
        row$Survival <- sm$surv
        row$StdErrSurvival <- sm$surv * se
        row$LowerSurvival <- sm$lower
        row$UpperSurvival <- sm$upper
        row$CumHaz <- C
        row$StdErrCumHaz <- se
        row$LowerCumHaz <- C * exp(-z * se / C)
        row$UpperCumHaz <- C * exp(z * se / C)
        rows[[length(rows) + 1]] <- row
      }
    }
    out <- do.call(rbind, rows)
    write.csv(format(out, digits = 17, trim = TRUE), file.path(folder, paste0("BL_", name, ".csv")), row.names = FALSE,
              quote = FALSE)
  }
}

fit <- coxph(Surv(time, status) ~ age + sex, data = lung, ties = "breslow", control = control)
write_case(fit, data.frame(age = c(60, 70), sex = c(1, 2)), NULL,
           "tests/programs/cases/baseline_lung_covariates.tables")

fit_strata <- coxph(Surv(time, status) ~ age + ph_karno + strata(sex), data = lung, ties = "breslow",
                    control = control)
write_case(fit_strata, data.frame(age = c(60, 70), ph_karno = c(80, 90)), "sex",
           "tests/programs/cases/baseline_lung_strata.tables")
