# Reference values of the direct-adjusted survival curves and their
# differences on lung (tests/programs/cases/diradj_lung_*.tolma), computed
# once from a coxph fit with R's survival package:
#   curve:  S(t) = mean over all observations i of exp(-exp(x_i'b) L0(t)),
#           the level of GROUP= imposed on every observation; L0 the Breslow
#           baseline cumulative hazard of the stratum (basehaz, at x = 0);
#   s.e.:   sqrt(g' V g + a^2 V0(t)) / W with g = sum_i S_i r_i (Q(t) - L0(t) x_i),
#           a = sum_i r_i S_i, V0 = sum d/S0^2, Q = sum d S1/S0^2 (the
#           derivative of -L0), V = vcov(fit), W the number of observations;
#   limits: CLTYPE=LOG, S exp(-+ z se / S), the upper one capped at 1;
#   differences: S1 - S2 with s.e. sqrt(d' V d + e^2 V0) / W for two levels of
#           one stratum (d, e the differences of g and a), and
#           sqrt(d' V d + a1^2 V01 + a2^2 V02) / W for two strata.
# At a TIMELIST= time the estimate of the last event time at or before it is
# used; before the first event time the curve is 1 with standard error 0 and
# no limits (the difference 0 with no standard error); at or past the
# stratum's largest time (the smaller of the two for strata) there is no row.
# Run: Rscript tools/diradj_lung_reference.R tests/programs/cases
suppressMessages(library(survival))
out <- commandArgs(TRUE)[1]
d <- read.csv("tests/data/lung.csv")
times <- c(1, 50, 100, 200, 365, 500, 730, 1000)
z <- qnorm(0.975)

# Breslow baseline pieces of one stratum at its event times (x = 0).
baseline <- function(X, time, status, b) {
  r <- as.vector(exp(X %*% b)); ev <- status == 2
  ut <- sort(unique(time[ev]))
  S0 <- sapply(ut, function(t) sum(r[time >= t]))
  S1 <- do.call(rbind, lapply(ut, function(t) colSums(r[time >= t] * X[time >= t, , drop = FALSE])))
  dd <- sapply(ut, function(t) sum(ev & time == t))
  list(t = ut, L0 = cumsum(dd / S0), V0 = cumsum(dd / S0^2),
       Q = matrix(apply(dd * S1 / S0^2, 2, cumsum), ncol = ncol(X)), largest = max(time))
}
# The adjusted curve of rows Xa on one stratum's baseline: per event time
# S, se, g (p), a.
adjusted <- function(B, Xa, b, V) {
  r <- as.vector(exp(Xa %*% b)); W <- nrow(Xa)
  lapply(seq_along(B$t), function(k) {
    S <- exp(-r * B$L0[k])
    g <- colSums(S * r * (matrix(B$Q[k, ], nrow(Xa), ncol(Xa), byrow = TRUE) - B$L0[k] * Xa))
    a <- sum(r * S)
    list(S = mean(S), se = sqrt(drop(t(g) %*% V %*% g) + a^2 * B$V0[k]) / W, g = g / W, a = a / W,
         V0 = B$V0[k])
  })
}
at <- function(ts, v) { k <- findInterval(v, ts); k }  # 0 before the first time
fmt <- function(x) ifelse(is.na(x), ".", trimws(formatC(x, digits = 15, format = "g")))
curve_rows <- function(B, C, lead) {
  rows <- NULL
  for (v in times) {
    if (v >= B$largest + 1e-12) next
    k <- at(B$t, v)
    if (k == 0) { S <- 1; se <- 0; lo <- NA; up <- NA } else {
      S <- C[[k]]$S; se <- C[[k]]$se; lo <- S * exp(-z * se / S); up <- min(1, S * exp(z * se / S)) }
    rows <- rbind(rows, c(lead, fmt(v), fmt(S), fmt(se), fmt(lo), fmt(up)))
  }
  rows
}
write_rows <- function(header, rows, name)
  writeLines(c(paste(header, collapse = ","), apply(rows, 1, paste, collapse = ",")), file.path(out, name))

# GROUP=sex: age and the sex levels, no strata.
fit <- coxph(Surv(time, status) ~ age + factor(sex), data = d, ties = "breslow",
             control = coxph.control(eps = 1e-11, iter.max = 50))
b <- coef(fit); V <- vcov(fit)
X <- cbind(d$age, as.numeric(d$sex == 2))
B <- baseline(X, d$time, d$status, b)
C <- lapply(1:2, function(g) adjusted(B, cbind(d$age, rep(g == 2, nrow(d))), b, V))
write_rows(c("sex", "time", "Survival", "StdErrSurvival", "LowerSurvival", "UpperSurvival"),
           rbind(curve_rows(B, C[[1]], "1"), curve_rows(B, C[[2]], "2")), "diradj_lung_group.tables/ADJ.csv")
rows <- NULL
for (v in times) {
  if (v >= B$largest + 1e-12) next
  k <- at(B$t, v)
  if (k == 0) { rows <- rbind(rows, c("1", "2", fmt(v), "0", ".")); next }
  p1 <- C[[1]][[k]]; p2 <- C[[2]][[k]]; dg <- p1$g - p2$g; e <- p1$a - p2$a
  rows <- rbind(rows, c("1", "2", fmt(v), fmt(p1$S - p2$S), fmt(sqrt(drop(t(dg) %*% V %*% dg) + e^2 * p1$V0))))
}
write_rows(c("sex", "sex2", "time", "SurvDiff", "StdErr"), rows, "diradj_lung_group.tables/ADJDIFF.csv")

# GROUP=sex with a covariate that programming statements compute from sex
# (agefem = age * (sex = 2)): the imposed level enters it too.
fit <- coxph(Surv(time, status) ~ age + factor(sex) + I(age * (sex == 2)), data = d, ties = "breslow",
             control = coxph.control(eps = 1e-11, iter.max = 50))
b <- coef(fit); V <- vcov(fit)
X <- cbind(d$age, as.numeric(d$sex == 2), d$age * (d$sex == 2))
B <- baseline(X, d$time, d$status, b)
C <- lapply(1:2, function(g) adjusted(B, cbind(d$age, rep(g == 2, nrow(d)), d$age * (g == 2)), b, V))
dir.create(file.path(out, "diradj_lung_program.tables"), showWarnings = FALSE)
write_rows(c("sex", "time", "Survival", "StdErrSurvival", "LowerSurvival", "UpperSurvival"),
           rbind(curve_rows(B, C[[1]], "1"), curve_rows(B, C[[2]], "2")), "diradj_lung_program.tables/ADJPROG.csv")

# COVARIATES=: the curves average over its two covariate sets, each
# weighing 1; with GROUP=sex the level is imposed on both sets, without it
# (sex numeric) the sets keep their own values.
sets <- read.csv("tests/programs/data/covariate_sets.csv")
fit <- coxph(Surv(time, status) ~ age + factor(sex), data = d, ties = "breslow",
             control = coxph.control(eps = 1e-11, iter.max = 50))
b <- coef(fit); V <- vcov(fit)
B <- baseline(cbind(d$age, as.numeric(d$sex == 2)), d$time, d$status, b)
C <- lapply(1:2, function(g) adjusted(B, cbind(sets$age, rep(g == 2, nrow(sets))), b, V))
dir.create(file.path(out, "diradj_lung_covariates.tables"), showWarnings = FALSE)
write_rows(c("sex", "time", "Survival", "StdErrSurvival", "LowerSurvival", "UpperSurvival"),
           rbind(curve_rows(B, C[[1]], "1"), curve_rows(B, C[[2]], "2")), "diradj_lung_covariates.tables/ADJCOV.csv")
fit <- coxph(Surv(time, status) ~ age + sex, data = d, ties = "breslow",
             control = coxph.control(eps = 1e-11, iter.max = 50))
b <- coef(fit); V <- vcov(fit)
B <- baseline(cbind(d$age, d$sex), d$time, d$status, b)
write_rows(c("time", "Survival", "StdErrSurvival", "LowerSurvival", "UpperSurvival"),
           curve_rows(B, adjusted(B, cbind(sets$age, sets$sex), b, V), NULL),
           "diradj_lung_covariates.tables/ADJSETS.csv")

# STRATA sex: age only; every curve averages over all observations.
fit <- coxph(Surv(time, status) ~ age + strata(sex), data = d, ties = "breslow",
             control = coxph.control(eps = 1e-11, iter.max = 50))
b <- coef(fit); V <- vcov(fit)
Xa <- cbind(d$age)
Bs <- lapply(1:2, function(s) { i <- d$sex == s; baseline(Xa[i, , drop = FALSE], d$time[i], d$status[i], b) })
Cs <- lapply(1:2, function(s) adjusted(Bs[[s]], Xa, b, V))
write_rows(c("sex", "time", "Survival", "StdErrSurvival", "LowerSurvival", "UpperSurvival"),
           rbind(curve_rows(Bs[[1]], Cs[[1]], "1"), curve_rows(Bs[[2]], Cs[[2]], "2")),
           "diradj_lung_strata.tables/SADJ.csv")
merged <- sort(unique(c(Bs[[1]]$t, Bs[[2]]$t)))
end <- min(Bs[[1]]$largest, Bs[[2]]$largest) + 1e-12
rows <- NULL
for (v in times) {
  if (v >= end) next
  if (v < merged[1]) { rows <- rbind(rows, c("1", "2", fmt(v), "0", ".")); next }
  term <- function(s) { k <- at(Bs[[s]]$t, v)
    if (k == 0) list(S = 1, g = 0, A = 0) else { p <- Cs[[s]][[k]]; list(S = p$S, g = p$g, A = p$a^2 * p$V0) } }
  p1 <- term(1); p2 <- term(2); dg <- p1$g - p2$g
  rows <- rbind(rows, c("1", "2", fmt(v), fmt(p1$S - p2$S), fmt(sqrt(drop(t(dg) %*% V %*% dg) + p1$A + p2$A))))
}
write_rows(c("sex", "sex2", "time", "SurvDiff", "StdErr"), rows, "diradj_lung_strata.tables/SDIFF.csv")
