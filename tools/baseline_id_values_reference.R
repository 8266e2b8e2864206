# Reference BASELINE OUT= data set of tests/programs/cases/baseline_id_values:
# in each BY group of veteran (trt 1 and 2), R's coxph Breslow fit of karno
# and age and survfit()'s Breslow curve S = exp(-H) (ctype = 1, stype = 2)
# at the group's means of karno and age, the reference set BASELINE uses
# without COVARIATES=, at the TIMELIST= times; the ID columns are the
# group's first observation's celltype and diagtime.
# Run from the repository's top folder: Rscript tools/baseline_id_values_reference.R
suppressMessages(library(survival))
veteran <- read.csv("tests/data/veteran.csv")
rows <- list()
for (group in split(veteran, veteran$trt)) {
  fit <- coxph(Surv(time, status) ~ karno + age, data = group, ties = "breslow",
               control = coxph.control(eps = 1e-12, toler.chol = 1e-15, iter.max = 100))
  means <- data.frame(karno = mean(group$karno), age = mean(group$age))
  curve <- summary(survfit(fit, newdata = means, ctype = 1, stype = 2), times = c(100, 200))
  rows[[length(rows) + 1]] <- data.frame(trt = group$trt[1], celltype = group$celltype[1],
                                         diagtime = group$diagtime[1], karno = format(means$karno, digits = 17),
                                         age = format(means$age, digits = 17), time = curve$time,
                                         s = format(curve$surv, digits = 17))
}
write.csv(do.call(rbind, rows), "tests/programs/cases/baseline_id_values.tables/BL_IDS.csv", row.names = FALSE,
          quote = FALSE)
