# Writes the data sets and reference tables of
# tests/programs/cases/csv_written_by_r_and_pandas: survival's lung data
# (228 patients, missing values in six variables, R's dotted names) with
# one character variable more, ecog.grade, the ECOG score's label (missing
# where ph.ecog is; two labels hold a comma), as R's writers write them:
#   tests/programs/data/lung_write_csv.csv  write.csv's defaults: every
#     name and text quoted, the row names first under the name "", NA for
#     a missing value of either kind;
#   tests/programs/data/lung_fwrite.csv     data.table's fwrite: nothing
#     quoted but the texts that hold a comma, a missing value empty.
# Then the case's reference tables, from coxph fits of the data frame
# itself (never of the files): EFRON ties, age, sex, ph.ecog, wt.loss and
# meal.cal (the 170 complete cases), and age, sex and ecog.grade, its
# first level the reference (the 227 patients with a label). The pandas
# files of the case come from tools/pandas_written_csv_files.py, which
# reads lung_fwrite.csv.
# Run from the repository's top folder: Rscript tools/r_written_csv_files.R
suppressMessages(library(survival))
d <- lung
d$ecog.grade <- factor(d$ph.ecog, 0:3, c("0 asymptomatic", "1 ambulatory", "2 in bed, under half the day",
                                         "3 in bed, over half the day"))
write.csv(d, "tests/programs/data/lung_write_csv.csv")
data.table::fwrite(d, "tests/programs/data/lung_fwrite.csv")

tables <- "tests/programs/cases/csv_written_by_r_and_pandas.tables/"
control <- coxph.control(eps = 1e-14, toler.chol = 1e-15, iter.max = 100)
digits <- function(x) sprintf("%.17g", x)
write_table <- function(frame, file) write.csv(frame, paste0(tables, file), row.names = FALSE, quote = FALSE)
write_fit <- function(fit, estimates, suffix) {
  b <- coef(fit)
  se <- sqrt(diag(vcov(fit)))
  chisq <- (b / se)^2
  estimates$DF <- 1
  estimates$Estimate <- digits(b)
  estimates$StdErr <- digits(se)
  estimates$ChiSq <- digits(chisq)
  estimates$ProbChiSq <- digits(pchisq(chisq, 1, lower.tail = FALSE))
  estimates$HazardRatio <- digits(exp(b))
  write.csv(estimates, paste0(tables, "ParameterEstimates", suffix, ".csv"), row.names = FALSE)
  m2ll <- -2 * fit$loglik
  p <- length(b)
  write_table(data.frame(Criterion = c("-2 LOG L", "AIC", "SBC"), WithoutCovariates = digits(rep(m2ll[1], 3)),
                         WithCovariates = digits(m2ll[2] + c(0, 2 * p, p * log(fit$nevent)))),
              paste0("FitStatistics", suffix, ".csv"))
  write_table(data.frame(NObsRead = nrow(d), NObsUsed = fit$n, SumFreqsRead = nrow(d), SumFreqsUsed = fit$n),
              paste0("NObs", suffix, ".csv"))
}
numeric_fit <- coxph(Surv(time, status == 2) ~ age + sex + ph.ecog + wt.loss + meal.cal, data = d, ties = "efron",
                     control = control)
write_fit(numeric_fit, data.frame(Parameter = names(coef(numeric_fit))), "")
class_fit <- coxph(Surv(time, status == 2) ~ age + sex + ecog.grade, data = d, ties = "efron", control = control)
write_fit(class_fit, data.frame(Parameter = c("age", "sex", rep("ecog.grade", 3)),
                                ClassVal1 = c("", "", levels(d$ecog.grade)[-1])), "_2")
