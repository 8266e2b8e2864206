# Writes the cubic B-spline basis of age in lung.csv, column by column, for
# the end-to-end check that a Cox model with the SPLINE effect of age fits
# as the same model on these columns, and prints the reference fit of the
# columns, computed once with R's splines and survival packages (tests
# never call R). R warns that eps is below its default Cholesky tolerance;
# that tolerance is what finds s7 aliased (the columns sum to 1), as the
# sweep of the fit does:
#   Rscript tools/lung_age_bspline.R tests/data/lung.csv tests/programs/data/lung_age_bspline.csv
# The knots are those of the effect's defaults (degree 3, three equal
# interior knots): the data range [lo, hi] cut in quarters, extended by two
# quarters on each side, with the boundary knots 500 ulps of 1 outside the
# data. splineDesign with outer.ok pads them by one knot at each end (its
# value does not enter the basis on the data), giving K - d + 1 columns.
suppressMessages({library(splines); library(survival)})
args <- commandArgs(trailingOnly = TRUE)
lung <- read.csv(args[1])
e <- 1.110223024625157e-13
lo <- min(lung$age); hi <- max(lung$age); s <- (hi - lo) / 4
k <- c(lo - 2 * s, lo - s, lo - e, lo + s, lo + 2 * s, lo + 3 * s, hi + e, hi + s, hi + 2 * s)
b <- splineDesign(c(k[1] - 1, k, k[9] + 1), lung$age, ord = 4, outer.ok = TRUE)
colnames(b) <- paste0("s", 1:7)
out <- cbind(lung$time, lung$status, matrix(sprintf("%.17g", b), ncol = 7))
write.table(rbind(c("time", "status", colnames(b)), out), args[2], sep = ",", row.names = FALSE,
            col.names = FALSE, quote = FALSE)
d <- read.csv(args[2])
f <- coxph(Surv(time, status == 2) ~ s1 + s2 + s3 + s4 + s5 + s6 + s7, data = d, ties = "breslow",
           control = coxph.control(eps = 1e-14, iter.max = 100))
print(summary(f)$coefficients[, c("coef", "se(coef)")], digits = 15)
cat("-2 log L:", sprintf("%.15g", -2 * f$loglik), "\n")
