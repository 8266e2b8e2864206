# Reference BestSubsets table of tests/programs/cases/best_subsets_nearly_collinear:
# the score chi-square U_S' I_SS^-1 U_S at beta = 0 of each subset S of
# age_days, younger and sex_bit (built as the program builds them) on
# lung's rows with none of them missing, from R's coxph score test with the
# coefficients held at 0 (init = 0, no iteration) under Breslow ties. The
# table lists each size's subsets largest first, all but the subset of the
# three, whose members are too nearly collinear for the search to rank it,
# and carries the footnote that says so.
# Run from the repository's top folder: Rscript tools/best_subsets_nearly_collinear_reference.R
suppressMessages(library(survival))
lung <- read.csv("tests/data/lung.csv")
lung <- lung[complete.cases(lung[, c("time", "status", "age", "sex", "ph_karno")]), ]
lung$age_days <- 365.25 * lung$age
lung$younger <- lung$sex - lung$age_days
lung$sex_bit <- lung$sex + 1e-4 * lung$ph_karno
candidates <- c("age_days", "younger", "sex_bit")
# age_days and younger span the same columns as age and sex, whose
# information is far better conditioned: their subset's statistic is taken
# from those, which keeps its digits.
score_chisq <- function(set) {
  if (identical(set, c("age_days", "younger"))) set <- c("age", "sex")
  model <- as.formula(paste("Surv(time, status) ~", paste(set, collapse = " + ")))
  fit <- suppressWarnings(coxph(model, data = lung, ties = "breslow", init = rep(0, length(set)),
                                control = coxph.control(iter.max = 0)))
  fit$score
}
footnote <- "Some candidates are nearly collinear with the others: subsets holding them may be missing from the table."
rows <- list()
for (k in 1:2) {
  sets <- combn(candidates, k, simplify = FALSE)
  chisq <- sapply(sets, score_chisq)
  for (i in order(-chisq))
    rows[[length(rows) + 1]] <- data.frame(NumberInModel = k, ScoreChiSq = format(chisq[i], digits = 17),
                                           VariablesInModel = paste(sets[[i]], collapse = " "), Footnote = footnote)
}
write.csv(do.call(rbind, rows), "tests/programs/cases/best_subsets_nearly_collinear.tables/BestSubsets.csv",
          row.names = FALSE, quote = FALSE)
