# The Wald statistics of the chained TEST equations in
# tests/inference/inference_programs_test.cpp, computed once with R's
# survival package (tests never call R):
#   Rscript tools/test_chained_equations_reference.R tests/data
# Model: trt karno celltype on the veteran data, Breslow ties, celltype
# coded by reference with squamous as its reference level. Each statement is
# the rows L beta + c = 0; its Wald statistic is
# (L b + c)' (L V L')^-1 (L b + c) from coxph's coefficients and variance.
suppressMessages(library(survival))
args <- commandArgs(trailingOnly = TRUE)
veteran <- read.csv(file.path(args[1], "veteran.csv"))
veteran$celltype <- relevel(factor(veteran$celltype), ref = "squamous")
fit <- coxph(Surv(time, status) ~ trt + karno + celltype, data = veteran, ties = "breslow",
             control = coxph.control(eps = 1e-14, toler.chol = 1e-15, iter.max = 100))
b <- coef(fit)
v <- vcov(fit)
stopifnot(identical(names(b), c("trt", "karno", "celltypeadeno", "celltypelarge", "celltypesmallcell")))

wald <- function(name, L, c) {
  e <- drop(L %*% b) + c
  chi <- drop(t(e) %*% solve(L %*% v %*% t(L)) %*% e)
  cat(sprintf("%s: chi-square %.15g on %d DF, p %.15g\n", name, chi, nrow(L),
              pchisq(chi, nrow(L), lower.tail = FALSE)))
}

# trt = karno = celltypeadeno: trt - karno = 0 and karno - celltypeadeno = 0.
wald("trt = karno = celltypeadeno",
     rbind(c(1, -1, 0, 0, 0), c(0, 1, -1, 0, 0)), c(0, 0))
# trt - karno = -celltypeadeno = 0.5 = 2*celltypelarge, celltypesmallcell:
#   trt - karno + celltypeadeno = 0, -celltypeadeno - 0.5 = 0,
#   0.5 - 2 celltypelarge = 0, celltypesmallcell = 0.
wald("four rows",
     rbind(c(1, -1, 1, 0, 0), c(0, 0, -1, 0, 0), c(0, 0, 0, -2, 0), c(0, 0, 0, 0, 1)), c(0, -0.5, 0.5, 0))
