# Computes, once, the reference OUT= data set of the output_strata_missing_covariate
# case: run
#   Rscript tools/strata_missing_covariate_reference.R tests/programs/data/strata_missing_covariate.csv OUT_CSV
# XBETA is x'b (uncentred); DFBETA the package's dfbeta residuals; LD the
# products U'VU of the score residuals; LMAX the leading eigenvector of the
# matrix of those products over each stratum's observations. Rows with a
# missing x2 keep their place with every statistic missing. Tests never run
# this script.
library(survival)
args <- commandArgs(TRUE)
d <- read.csv(args[1], na.strings=".")
f <- coxph(Surv(time, status) ~ x1 + x2 + strata(g), data=d, ties="breslow", na.action=na.exclude,
           control=coxph.control(eps=1e-15, toler.chol=1e-16, iter.max=100))
b <- coef(f); V <- vcov(f)
X <- as.matrix(d[, c("x1", "x2")])
used <- complete.cases(X)
U <- as.matrix(residuals(f, "score"))
dfb <- as.matrix(residuals(f, "dfbeta"))
ld <- rep(NA, nrow(d)); lmax <- rep(NA, nrow(d))
for (s in unique(d$g)) {
  k <- which(used & d$g == s)
  ld[k] <- rowSums((U[k, , drop=FALSE] %*% V) * U[k, , drop=FALSE])
  lmax[k] <- abs(eigen(U[k, , drop=FALSE] %*% V %*% t(U[k, , drop=FALSE]), symmetric=TRUE)$vectors[, 1])
}
o <- data.frame(d, xb=drop(X %*% b), DFBETA_x1=dfb[, 1], DFBETA_x2=dfb[, 2], ldv=ld, lmx=lmax)
write.csv(o, args[2], row.names=FALSE, na=".", quote=FALSE)
cat("coef", b, " rows used", sum(used), "\n")
