# Computes, once, the reference data sets of the zph_out_ovarian case: the
# scaled Schoenfeld residuals plus the estimates, one row per death in
# ascending transformed time, as R's cox.zph gives them ($y, and $x for the
# log transform). Run from the repository's top folder:
#   Rscript tools/zph_out_reference.R OUT_FOLDER
# It writes ZPHLOG.csv (the whole data, log transform) and ZPHBY.csv (per
# rx group, identity transform). Tests never run this script.
library(survival)
out <- commandArgs(TRUE)[1]
control <- coxph.control(eps=1e-14, toler.chol=1e-16, iter.max=100)
write_rows <- function(frame, file) write.csv(frame, file.path(out, file), row.names=FALSE, quote=FALSE)
fmt <- function(x) sprintf("%.15g", x)

d <- read.csv("tests/data/ovarian.csv")
fit <- coxph(Surv(futime, fustat) ~ age + ecog_ps, data=d, ties="breslow", control=control)
z <- cox.zph(fit, transform="log", terms=FALSE)
write_rows(data.frame(futime=fmt(z$time), age=fmt(z$y[, "age"]), ecog_ps=fmt(z$y[, "ecog_ps"]),
                      logTime=fmt(z$x)), "ZPHLOG.csv")

by <- read.csv("tests/programs/data/ovarian_by_rx.csv")
parts <- lapply(sort(unique(by$rx)), function(g) {
  f <- coxph(Surv(futime, fustat) ~ age, data=by[by$rx == g, ], ties="breslow", control=control)
  zg <- cox.zph(f, transform="identity", terms=FALSE)
  data.frame(rx=g, futime=fmt(zg$time), age=fmt(zg$y[, "age"]))
})
write_rows(do.call(rbind, parts), "ZPHBY.csv")
