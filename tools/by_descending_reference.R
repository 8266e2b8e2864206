# The reference values of tests/programs/cases/by_descending: the OUTEST=
# rows of a Breslow fit of time on karno and age for each treatment arm of
# the veteran data, the arms in descending order (2, then 1): the
# estimates and the log partial likelihood at them. Run once with Rscript
# from the repository's root as
#   Rscript tools/by_descending_reference.R OUT_CSV
# the test keeps the numbers and never calls R. Its OUT= rows are those of
# tests/programs/cases/output_veteran_by_groups, the arms swapped.
library(survival)
args <- commandArgs(TRUE)
d <- read.csv("tests/data/veteran.csv")
rows <- lapply(c(2, 1), function(g) {
  f <- coxph(Surv(time, status) ~ karno + age, data=d[d$trt == g, ], ties="breslow",
             control=coxph.control(eps=1e-15, toler.chol=1e-16, iter.max=100))
  data.frame(trt=g, `_TIES_`="BRESLOW", `_TYPE_`="PARMS", `_STATUS_`="0 Converged", `_NAME_`="time",
             karno=coef(f)[["karno"]], age=coef(f)[["age"]], `_LNLIKE_`=f$loglik[2], check.names=FALSE)
})
write.csv(do.call(rbind, rows), args[1], row.names=FALSE, quote=FALSE)
