# Reference BestSubsets table of tests/programs/cases/best_subsets_aliased:
# the score chi-square U_S' I_SS^-1 U_S at beta = 0 of every subset S of
# age, sex and ph_ecog (age_copy, a copy of age, is no candidate) on lung's
# rows with none of them missing, taken from R's coxph score test with the
# coefficients held at 0 (init = 0, no iteration) under Breslow ties; the
# best two of each size, largest first, as the table lists them.
# Run from the repository's top folder: Rscript tools/best_subsets_aliased_reference.R
suppressMessages(library(survival))
lung <- read.csv("tests/data/lung.csv")
candidates <- c("age", "sex", "ph_ecog")
lung <- lung[complete.cases(lung[, c("time", "status", candidates)]), ]
score_chisq <- function(set) {
  model <- as.formula(paste("Surv(time, status) ~", paste(set, collapse = " + ")))
  fit <- suppressWarnings(coxph(model, data = lung, ties = "breslow", init = rep(0, length(set)),
                                control = coxph.control(iter.max = 0)))
  fit$score
}
rows <- list()
for (k in seq_along(candidates)) {
  sets <- combn(candidates, k, simplify = FALSE)
  chisq <- sapply(sets, score_chisq)
  for (i in head(order(-chisq), 2))
    rows[[length(rows) + 1]] <- data.frame(NumberInModel = k, ScoreChiSq = format(chisq[i], digits = 17),
                                           VariablesInModel = paste(sets[[i]], collapse = " "))
}
write.csv(do.call(rbind, rows), "tests/programs/cases/best_subsets_aliased.tables/BestSubsets.csv",
          row.names = FALSE, quote = FALSE)
