# Writes the expected tables and score-residual data sets of the end-to-end
# COVS cases, computed once with R's survival package (tests never call R):
#   Rscript tools/robust_reference_values.R tests/data tests/programs/data tests/programs/cases
# The robust variance is coxph's (robust = TRUE, or cluster() for
# COVS(AGGREGATE)); its robust score test (rscore) is U' B^-1 U at beta = 0;
# the robust Wald test is beta' V^-1 beta with the robust V; the score
# residuals are residuals(type = "score"), one row per observation used, in
# input order.
suppressMessages(library(survival))
args <- commandArgs(trailingOnly = TRUE)
data_dir <- args[1]; fixture_dir <- args[2]; cases_dir <- args[3]
control <- coxph.control(eps = 1e-14, toler.chol = 1e-15, iter.max = 100)

num <- function(x) ifelse(is.na(x), ".", sprintf("%.17g", x))
write_rows <- function(file, header, rows) {
  writeLines(c(paste(header, collapse = ","), apply(rows, 1, paste, collapse = ",")), file)
}
p_value <- function(chi, df) pchisq(chi, df, lower.tail = FALSE)

global_tests <- function(fit, file) {
  b <- coef(fit); k <- length(b)
  lr <- 2 * (fit$loglik[2] - fit$loglik[1])
  wald_m <- drop(t(b) %*% solve(fit$naive.var) %*% b)
  wald_s <- drop(t(b) %*% solve(fit$var) %*% b)
  chi <- c(lr, fit$score, fit$rscore, wald_m, wald_s)
  write_rows(file, c("Test", "ChiSq", "DF", "ProbChiSq"),
             cbind(c("Likelihood Ratio", "Score (Model-Based)", "Score (Sandwich)", "Wald (Model-Based)",
                     "Wald (Sandwich)"), num(chi), k, num(p_value(chi, k))))
}

estimates <- function(fit, file, robust) {
  b <- coef(fit)
  se_model <- sqrt(diag(fit$naive.var)); se_robust <- sqrt(diag(fit$var))
  se <- if (robust) se_robust else se_model
  ratio <- if (robust) num(se_robust / se_model) else "."
  chi <- (b / se)^2
  write_rows(file, c("Parameter", "DF", "Estimate", "StdErr", "StdErrRatio", "ChiSq", "ProbChiSq", "HazardRatio"),
             cbind(names(b), 1, num(b), num(se), ratio, num(chi), num(p_value(chi, 1)), num(exp(b))))
}

covariance <- function(v, names, file) {
  write_rows(file, c("RowName", names), cbind(names, matrix(num(v), nrow = nrow(v))))
}

# Seq is the observation's number in its BY group; `carried` are the BY and
# ID columns the data set holds before and after Seq.
scores <- function(fit, used, file, before = NULL, after = NULL) {
  r <- residuals(fit, type = "score")
  if (is.null(dim(r))) r <- matrix(r, ncol = 1)
  head <- c(names(before), "Seq", names(after), paste0("SR", seq_len(ncol(r))))
  cols <- cbind(if (!is.null(before)) as.matrix(before), used, if (!is.null(after)) as.matrix(after),
                matrix(num(r), ncol = ncol(r)))
  write_rows(file, head, cols)
}

case_dir <- function(name) { d <- file.path(cases_dir, paste0(name, ".tables")); dir.create(d, FALSE); d }

# lung, EFRON, COVS.
lung <- read.csv(file.path(data_dir, "lung.csv"))
used <- which(!is.na(lung$ph_ecog))
d <- lung[used, ]
f <- coxph(Surv(time, status == 2) ~ age + sex + ph_ecog, data = d, ties = "efron", robust = TRUE,
           control = control)
out <- case_dir("lung_covs_efron")
global_tests(f, file.path(out, "GlobalTests.csv"))
estimates(f, file.path(out, "ParameterEstimates.csv"), TRUE)
scores(f, used, file.path(out, "SCORES.csv"))

# lung, BRESLOW, strata sex, COVS(AGGREGATE) with ID inst; the one missing
# inst is a cluster of its own.
d$cluster <- ifelse(is.na(d$inst), -1, d$inst)
f <- coxph(Surv(time, status == 2) ~ age + ph_ecog + strata(sex) + cluster(cluster), data = d, ties = "breslow",
           control = control)
out <- case_dir("lung_covs_aggregate")
global_tests(f, file.path(out, "GlobalTests.csv"))
estimates(f, file.path(out, "ParameterEstimates.csv"), TRUE)
scores(f, used, file.path(out, "CLUSTERSCORES.csv"), after = data.frame(inst = num(d$inst)))

# heart, counting-process input, EFRON, COVS(AGGREGATE) with ID id: the
# records of one patient form a cluster.
heart <- read.csv(file.path(data_dir, "heart.csv"))
f <- coxph(Surv(start, stop, event) ~ age + year + surgery + transplant + cluster(id), data = heart, ties = "efron",
           control = control)
out <- case_dir("heart_covs_aggregate")
global_tests(f, file.path(out, "GlobalTests.csv"))
estimates(f, file.path(out, "ParameterEstimates.csv"), TRUE)
scores(f, seq_len(nrow(heart)), file.path(out, "HEARTSCORES.csv"), after = data.frame(id = heart$id))

# clinics: BY center, EFRON, COVS(AGGREGATE) COVM with ID patient, COVB.
# The CovB tables are named in order of writing: the model-based and the
# sandwich matrix of the first group, then of the second.
clinics <- read.csv(file.path(fixture_dir, "clinics.csv"))
rows <- list()
for (g in c("A", "B")) {
  s <- clinics[clinics$center == g, ]
  used <- which(!is.na(s$x))
  s <- s[used, ]
  f <- coxph(Surv(time, status) ~ x + z + cluster(patient), data = s, ties = "efron", control = control)
  suffix <- if (g == "A") "" else "_2"
  out <- case_dir("clinics_by_covs")
  global_tests(f, file.path(out, paste0("GlobalTests", suffix, ".csv")))
  estimates(f, file.path(out, paste0("ParmEst1", suffix, ".csv")), FALSE)
  estimates(f, file.path(out, paste0("ParmEst2", suffix, ".csv")), TRUE)
  covb <- if (g == "A") c("CovB", "CovB_2") else c("CovB_2_2", "CovB_2_3")
  covariance(f$naive.var, names(coef(f)), file.path(out, paste0(covb[1], ".csv")))
  covariance(f$var, names(coef(f)), file.path(out, paste0(covb[2], ".csv")))
  file <- tempfile()
  scores(f, used, file, before = data.frame(center = s$center), after = data.frame(patient = s$patient))
  rows[[g]] <- readLines(file)
}
writeLines(c(rows$A, rows$B[-1]), file.path(case_dir("clinics_by_covs"), "CLINICSCORES.csv"))
