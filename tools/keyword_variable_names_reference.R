# Reference BASELINE OUT= data set of tests/programs/cases/keyword_variable_names:
# R's coxph Breslow fit of age and sex on lung and survfit()'s Breslow curve
# S = exp(-H) (ctype = 1, stype = 2) for the two covariate sets of
# tests/programs/data/covariate_sets.csv at the TIMELIST= times: the
# survival, its standard error (summary()'s std.err, that of S itself) and
# the cumulative hazard, under the output names the case gives them.
# Run from the repository's top folder: Rscript tools/keyword_variable_names_reference.R
suppressMessages(library(survival))
lung <- read.csv("tests/data/lung.csv")
sets <- read.csv("tests/programs/data/covariate_sets.csv")
fit <- coxph(Surv(time, status) ~ age + sex, data = lung, ties = "breslow",
             control = coxph.control(eps = 1e-14, toler.chol = 1e-15, iter.max = 100))
rows <- list()
for (k in seq_len(nrow(sets))) {
  curve <- summary(survfit(fit, newdata = sets[k, c("age", "sex")], ctype = 1, stype = 2), times = c(50, 100))
  rows[[k]] <- data.frame(age = sets$age[k], sex = sets$sex[k], time = curve$time,
                          survival = format(curve$surv, digits = 17), stderr = format(curve$std.err, digits = 17),
                          cumhaz = format(curve$cumhaz, digits = 17))
}
write.csv(do.call(rbind, rows), "tests/programs/cases/keyword_variable_names.tables/KWNAMES.csv", row.names = FALSE,
          quote = FALSE)
