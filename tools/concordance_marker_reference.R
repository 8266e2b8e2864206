# Computes, once, the reference values of tests/bridges/concordance_test.cpp:
# Harrell's C of a single covariate taken as the risk score (higher values
# predict earlier failure, so reverse=TRUE) with its infinitesimal-jackknife
# standard error, unweighted and with frequency weights, and Uno's C
# (timewt="n/G2") truncated at a time, on the bundled lung and veteran
# data. Run from the repository's top folder: Rscript tools/concordance_marker_reference.R
# Tests never run this script.
library(survival)
show <- function(what, fit) cat(sprintf("%-28s C %.17g  SE %.17g\n", what, fit$concordance, sqrt(fit$var)))

lung <- read.csv("tests/data/lung.csv")
lung <- lung[!is.na(lung$ph_ecog), ]
lung$w <- 1 + seq_len(nrow(lung)) %% 3
show("lung age", concordance(Surv(time, status) ~ age, data=lung, reverse=TRUE))
show("lung ph_ecog", concordance(Surv(time, status) ~ ph_ecog, data=lung, reverse=TRUE))
# A frequency weight stands for that many identical subjects: the
# reference is the data with each row repeated w times (R's weights= are
# case weights, whose jackknife variance sums w^2 U^2, not w U^2).
expanded <- lung[rep(seq_len(nrow(lung)), lung$w), ]
show("lung age weighted", concordance(Surv(time, status) ~ age, data=expanded, reverse=TRUE))
show("lung age ymax 365", concordance(Surv(time, status) ~ age, data=lung, ymax=365, reverse=TRUE))
for (tau in c(365, 600))
  show(sprintf("lung age Uno tau %g", tau),
       concordance(Surv(time, status) ~ age, data=lung, timewt="n/G2", ymax=tau, reverse=TRUE))
show("lung age Uno weighted 365", concordance(Surv(time, status) ~ age, data=expanded, timewt="n/G2",
                                                ymax=365, reverse=TRUE))

veteran <- read.csv("tests/data/veteran.csv")
show("veteran karno", concordance(Surv(time, status) ~ karno, data=veteran))
show("veteran karno Uno 200", concordance(Surv(time, status) ~ karno, data=veteran, timewt="n/G2", ymax=200))
