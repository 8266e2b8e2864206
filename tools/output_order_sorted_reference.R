# The reference values of tests/programs/cases/output_order_sorted: the OUT=
# data sets of ORDER=SORTED on tests/programs/data/sorted_output.csv, whose
# rows run BY group by BY group, each group stratum after stratum (the
# blank STRATA value first: its observations take no part in the fit and
# get no statistics), each stratum by descending time (the stop time of the
# (start, stop] form), missing times last, equal times in input order; a
# group without a stratum to fit (every STRATA value blank) keeps input
# order, its statistics missing. Per
# row the linear predictor of a BY group's stratified Breslow fit and the
# survival at the row's own time (Breslow's sum by hand, over the risk sets
# of the row's stratum); for the time form also LD (U'VU from the score
# residuals U and the covariance V). Run once with Rscript from the repository's root as
#   Rscript tools/output_order_sorted_reference.R OUT_FOLDER
# which writes BY_TIME.csv (the time form) and BY_STOP.csv (the (start,
# stop] form); the test keeps the numbers and never calls R.
library(survival)
args <- commandArgs(TRUE)
d <- read.csv("tests/programs/data/sorted_output.csv", na.strings=".", stringsAsFactors=FALSE)
d$st[is.na(d$st)] <- ""

statistics <- function(d, counting) {
  d$xb <- NA; d$s <- NA
  if (!counting) d$ldv <- NA
  fitted <- unique(d$grp[d$st != ""])
  for (g in fitted) {
    k <- which(d$grp == g & d$st != "")
    s <- d[k, ]
    used <- !is.na(s$stop)
    f <- if (counting)
      coxph(Surv(start, stop, status) ~ x + strata(st), data=s[used, ], ties="breslow",
            control=coxph.control(eps=1e-15, toler.chol=1e-16, iter.max=100))
    else
      coxph(Surv(stop, status) ~ x + strata(st), data=s[used, ], ties="breslow",
            control=coxph.control(eps=1e-15, toler.chol=1e-16, iter.max=100))
    xb <- s$x * coef(f)
    r <- exp(xb)
    surv <- rep(NA, nrow(s))
    for (i in which(used)) {
      m <- used & s$st == s$st[i]
      times <- sort(unique(s$stop[m & s$status == 1]))
      times <- times[times <= s$stop[i]]
      at_risk <- function(t) if (counting) m & s$start < t & s$stop >= t else m & s$stop >= t
      H <- sum(vapply(times, function(t) sum(m & s$stop == t & s$status == 1) / sum(r[at_risk(t)]), 0))
      surv[i] <- exp(-H * r[i])
    }
    d$xb[k] <- xb; d$s[k] <- surv
    if (!counting) {
      U <- residuals(f, "score")
      d$ldv[k[used]] <- U^2 * drop(vcov(f))
    }
  }
  sorted <- d$grp %in% fitted
  d[order(d$grp, ifelse(sorted, d$st, ""), ifelse(sorted & !is.na(d$stop), -d$stop, Inf), d$id), ]
}

write.csv(statistics(d, FALSE), file.path(args[1], "BY_TIME.csv"), row.names=FALSE, na=".", quote=FALSE)
write.csv(statistics(d, TRUE), file.path(args[1], "BY_STOP.csv"), row.names=FALSE, na=".", quote=FALSE)
