# Reference values of the direct-adjusted survival of veteran
# (tests/programs/cases/diradj_id_values.tolma): the mean over all
# observations i of exp(-exp(x_i'b) L0(t)), L0 the Breslow baseline
# cumulative hazard at x = 0 of R's coxph fit, at the last event time at or
# before t.
# Run: Rscript tools/diradj_id_values_reference.R tests/programs/cases
suppressMessages(library(survival))
out <- commandArgs(TRUE)[1]
v <- read.csv("tests/data/veteran.csv")
fit <- coxph(Surv(time, status) ~ karno + age, data = v, ties = "breslow",
             control = coxph.control(eps = 1e-11, iter.max = 50))
bh <- basehaz(fit, centered = FALSE)
r <- exp(as.vector(cbind(v$karno, v$age) %*% coef(fit)))
S <- sapply(c(100, 200), function(t) mean(exp(-r * bh$hazard[findInterval(t, bh$time)])))
dir.create(file.path(out, "diradj_id_values.tables"), showWarnings = FALSE)
writeLines(c("celltype,diagtime,time,s",
             sprintf("squamous,7,%d,%s", c(100, 200), formatC(S, digits = 15, format = "g"))),
           file.path(out, "diradj_id_values.tables", "ADJ_IDS.csv"))
