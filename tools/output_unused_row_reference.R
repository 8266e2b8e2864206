# Reference OUTPUT OUT= data set of tests/programs/cases/output_unused_row:
# the null model of tests/programs/data/survival_unused_row.csv, fitted by
# R's coxph on the four rows with a status. The survival at a row's own time
# is exp(-H) of survfit()'s Breslow cumulative hazard (ctype = 1), also for
# the row without a status (its time 2.5 lies within the data); the
# martingale and deviance residuals and the number at risk are R's, and the
# unused row keeps them missing.
# Run from the repository's top folder: Rscript tools/output_unused_row_reference.R
suppressMessages(library(survival))
data <- read.csv("tests/programs/data/survival_unused_row.csv", na.strings = ".")
used <- !is.na(data$status)
fit <- coxph(Surv(time, status) ~ 1, data = data[used, ], ties = "breslow")
curve <- survfit(fit, ctype = 1)
H <- curve$cumhaz[findInterval(data$time, curve$time)]
missing_unless_used <- function(values) {
  out <- rep(".", nrow(data))
  out[used] <- format(values, digits = 17, trim = TRUE)
  out
}
at_risk <- sapply(data$time[used], function(t) sum(data$time[used] >= t))
out <- data.frame(time = data$time, status = ifelse(used, data$status, "."), x = data$x, xb = 0,
                  ar = missing_unless_used(at_risk), s = format(exp(-H), digits = 17),
                  m = missing_unless_used(residuals(fit, type = "martingale")),
                  d = missing_unless_used(residuals(fit, type = "deviance")))
write.csv(out, "tests/programs/cases/output_unused_row.tables/STATS.csv", row.names = FALSE, quote = FALSE)
