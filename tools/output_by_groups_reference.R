# The reference values of tests/programs/cases/output_veteran_by_groups: a
# Breslow fit of time on karno and age for each treatment arm of the veteran
# data, and per row its linear predictor, martingale and dfbeta residuals
# (from the fit), its survival at its own time (Breslow's sum by hand), LD
# (U'VU from the score residuals U and the covariance V) and LMAX (the
# leading eigenvector of the matrix of those products over the arm). Run
# once with Rscript from the repository's root as
#   Rscript tools/output_by_groups_reference.R OUR_STATS_CSV OUT_CSV
# (OUR_STATS_CSV only gives the layout); the test keeps the numbers and
# never calls R.
library(survival)
args <- commandArgs(TRUE)
d <- read.csv("tests/data/veteran.csv")
o <- read.csv(args[1], check.names=FALSE, na.strings=".")
for (g in unique(d$trt)) {
  k <- which(d$trt == g)
  s <- d[k, ]
  f <- coxph(Surv(time, status) ~ karno + age, data=s, ties="breslow",
             control=coxph.control(eps=1e-15, toler.chol=1e-16, iter.max=100))
  X <- as.matrix(s[, c("karno", "age")])
  xb <- drop(X %*% coef(f)); r <- exp(xb)
  times <- sort(unique(s$time[s$status == 1]))
  dH <- sapply(times, function(t) sum(s$status == 1 & s$time == t) / sum(r[s$time >= t]))
  H <- sapply(s$time, function(t) sum(dH[times <= t]))
  U <- residuals(f, "score"); V <- vcov(f)
  A <- U %*% V %*% t(U)
  o$xb[k] <- xb; o$s[k] <- exp(-H * r); o$mart[k] <- residuals(f, "martingale")
  D <- residuals(f, "dfbeta"); o$DFBETA_karno[k] <- D[, 1]; o$DFBETA_age[k] <- D[, 2]
  o$ldv[k] <- rowSums((U %*% V) * U); o$lmx[k] <- abs(eigen(A, symmetric=TRUE)$vectors[, 1])
}
write.csv(o, args[2], row.names=FALSE, na=".", quote=FALSE)
