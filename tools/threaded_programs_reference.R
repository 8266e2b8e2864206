# Computes, once, the reference estimates of the threads_large_stratum and
# threads_fit_walks cases with R's coxph, over the data sets that
# tools/threaded_program_data.py writes, and stores them as the cases'
# expected ParameterEstimates tables. Run from the repository's top folder:
#   python3 tools/threaded_program_data.py /tmp/built
#   Rscript tools/threaded_programs_reference.R /tmp/built
# Tests never run this script.
library(survival)
built <- commandArgs(TRUE)[1]
control <- coxph.control(eps = 1e-14, toler.chol = 1e-16, iter.max = 100)
fmt <- function(x) sprintf("%.17g", x)

# The rows of a ParameterEstimates table: estimate, standard error, Wald
# chi-square, its p-value and the hazard ratio of each coefficient.
estimates <- function(fit, parameters) {
  b <- unname(coef(fit))
  se <- sqrt(diag(vcov(fit)))
  chisq <- (b / se)^2
  data.frame(Parameter = parameters, DF = 1, Estimate = fmt(b), StdErr = fmt(se), ChiSq = fmt(chisq),
             ProbChiSq = fmt(pchisq(chisq, 1, lower.tail = FALSE)), HazardRatio = fmt(exp(b)))
}
store <- function(fit, parameters, case, file) {
  folder <- file.path("tests/programs/cases", paste0(case, ".tables"))
  dir.create(folder, showWarnings = FALSE)
  write.csv(estimates(fit, parameters), file.path(folder, file), row.names = FALSE, quote = FALSE)
}

large <- read.csv(file.path(built, "large_stratum.csv"))
store(coxph(Surv(time, status) ~ x1 + x2, data = large, ties = "efron", control = control), c("x1", "x2"),
      "threads_large_stratum", "ParameterEstimates.csv")
notes <- read.csv(file.path(built, "quoted_notes.csv"))
stopifnot(nrow(notes) == 12000)
store(coxph(Surv(time, status) ~ x1 + x2, data = notes, ties = "efron", control = control), c("x1", "x2"),
      "threads_large_stratum", "ParameterEstimates_2.csv")

# DISCRETE is coxph's "exact" (the conditional logistic likelihood).
discrete <- read.csv(file.path(built, "discrete_stratum.csv"))
store(coxph(Surv(time, status) ~ x1 + x2, data = discrete, ties = "exact", control = control), c("x1", "x2"),
      "threads_fit_walks", "ParameterEstimates.csv")

# late = x2 after time 150, else 0, at each event time.
event_times <- read.csv(file.path(built, "event_time_stratum.csv"))
late_fit <- coxph(Surv(time, status) ~ x1 + tt(x2), data = event_times, ties = "efron", control = control,
                  tt = function(x, t, ...) x * (t > 150))
store(late_fit, c("x1", "late"), "threads_fit_walks", "ParameterEstimates_2.csv")

# plant = 1 once the time passes the waiting time: tmerge's (start, stop]
# rows, split at each record's own wait.
followed <- read.csv(file.path(built, "followed_time_stratum.csv"), na.strings = ".")
followed$id <- seq_len(nrow(followed))
split <- tmerge(followed[, c("id", "x1")], followed, id = id, death = event(time, status))
split <- tmerge(split, followed[!is.na(followed$wait) & followed$wait < followed$time, ], id = id,
                plant = tdc(wait))
split$plant[is.na(split$plant)] <- 0
store(coxph(Surv(tstart, tstop, death) ~ x1 + plant, data = split, ties = "efron", control = control),
      c("x1", "plant"), "threads_fit_walks", "ParameterEstimates_5.csv")

lung <- read.csv("tests/data/lung.csv")
store(coxph(Surv(time, status == 2) ~ age + ph_karno + strata(sex), data = lung, ties = "breslow",
            control = control), c("age", "ph_karno"),
      "threads_fit_walks", "ParameterEstimates_4.csv")
