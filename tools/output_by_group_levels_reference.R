# The reference values of tests/programs/cases/output_by_group_levels: per
# BY group g of tests/programs/data/by_group_levels.csv, a Breslow fit of
# time on the CLASS variable arm (reference level c) and x, where group 2
# has no observation of level b, so its model has one column fewer than the
# step's. Per row: the martingale, Schoenfeld, scaled Schoenfeld (less the
# estimates), score and dfbeta residuals of the group's fit, LD (U'VU from
# the score residuals U and the covariance V) and LMAX (the leading
# eigenvector of the matrix of those products over the group); the column
# of level b is missing in group 2. Run once with Rscript from the
# repository's root as
#   Rscript tools/output_by_group_levels_reference.R OUR_STATS_CSV OUT_CSV
# (OUR_STATS_CSV only gives the layout); the test keeps the numbers and
# never calls R.
library(survival)
args <- commandArgs(TRUE)
d <- read.csv("tests/programs/data/by_group_levels.csv")
o <- read.csv(args[1], check.names=FALSE, na.strings=".")
columns <- c("arma", "armb", "x")
for (g in unique(d$g)) {
  k <- which(d$g == g)
  s <- d[k, ]
  levels <- intersect(c("c", "a", "b"), unique(s$arm))
  s$arm <- factor(s$arm, levels=levels)
  f <- coxph(Surv(time, status) ~ arm + x, data=s, ties="breslow",
             control=coxph.control(eps=1e-15, toler.chol=1e-16, iter.max=100))
  names <- c(paste0("arm", levels[-1]), "x")
  b <- coef(f); V <- vcov(f)
  U <- residuals(f, "score"); D <- residuals(f, "dfbeta")
  sch <- residuals(f, "schoenfeld"); ssch <- sweep(residuals(f, "scaledsch"), 2, b)
  # Schoenfeld rows: the group's events by time, ties in input order.
  ev <- which(s$status == 1)
  ev <- ev[order(s$time[ev], ev)]
  o$m[k] <- residuals(f, "martingale")
  for (c in columns) {
    j <- match(c, names)
    for (stat in c("RESSCH_", "RESSCO_", "WTSCHOEN_", "DFBETA_")) o[[paste0(stat, c)]][k] <- NA
    if (is.na(j)) next
    o[[paste0("RESSCO_", c)]][k] <- U[, j]
    o[[paste0("DFBETA_", c)]][k] <- D[, j]
    o[[paste0("RESSCH_", c)]][k[ev]] <- sch[, j]
    o[[paste0("WTSCHOEN_", c)]][k[ev]] <- ssch[, j]
  }
  o$ld[k] <- rowSums((U %*% V) * U)
  o$lmax[k] <- abs(eigen(U %*% V %*% t(U), symmetric=TRUE)$vectors[, 1])
  cat("group", g, "coef", b, "\n")
}
write.csv(o, args[2], row.names=FALSE, na=".", quote=FALSE)
