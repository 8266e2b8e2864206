# Writes the bundled clustered data sets and the expected tables of the
# end-to-end frailty cases, computed once with R's survival package (tests
# never call R):
#   Rscript tools/frailty_reference_values.R tests/data tests/programs/cases
# The fits are coxph's penalised frailty fits with the frailties' block
# dense (sparse = FALSE), so that the variance is the exact inverse V of the
# penalised Hessian H: gamma frailty and gaussian frailty by REML; the ML
# variance is the root of theta = (SS + trace(H_qq^-1)) / q found with
# uniroot over coxph fits at fixed theta. The gamma variance is the maximum
# of the marginal log likelihood below (coxph's own search, method "em",
# stops some 1e-7 short of it), found as the vertex of a cubic through
# seven coxph fits at fixed theta about coxph's estimate, closing in three
# times (spacings 1e-2, 1e-3, 1e-4 of theta); the fit at that theta is
# the reference. From each fit:
#   ParameterEstimates  coef and sqrt(diag(V)) of the fixed effects
#   CovParms            theta; under lognormal its standard error
#                       sqrt(2 theta^2 / (q - 2t/theta + 2g/theta^2)), t the
#                       trace and g half the squared Frobenius norm of P =
#                       V_qq (REML) or H_qq^-1 (ML)
#   FitStatisticsR      lognormal: -(q log theta + log det H_qq + 2F) / 2;
#                       gamma: -(F - q(S + S log S) - sum_i sum_{k<D_i}
#                       log(S + k) + sum_i (S + D_i) log(S + D_i)), S =
#                       1/theta, D_i the events of cluster i; F = P(w)/theta
#                       - l the penalised objective (P = sum w^2 / 2, or
#                       sum(e^w - w)). The gamma value is coxph's
#                       I-likelihood less the number of events: the
#                       constant sum_i D_i of the marginal likelihood is
#                       left out here, as the procedure defines it.
#   GlobalTestsR        2(l - l0); the Wald statistic x'Hx over every
#                       parameter; DF2 = trace(I V), I = H less the penalty
#   Type3AnalysisR      per fixed effect b^2/V_jj with DF2 = (V I V)_jj /
#                       V_jj; the random effect w' V_qq^-1 w with DF2 =
#                       trace(V_qq^-1 (V I V)_qq)
#   SolutionR           the frailties w with sqrt(diag(V_qq)) and their
#                       95% limits
# and the cluster variable of a case whose levels are 299 characters long
# is read from tests/programs/data (beside the cases folder), where the
# script writes the BY-group fixture kidney_parts.
suppressMessages(library(survival))
args <- commandArgs(trailingOnly = TRUE)
data_dir <- args[1]; cases_dir <- args[2]
ctl <- coxph.control(eps = 1e-13, toler.chol = 1e-15, iter.max = 200, outer.max = 500)

num <- function(x) ifelse(is.na(x), ".", sprintf("%.17g", x))
write_rows <- function(file, header, rows) {
  writeLines(c(paste(header, collapse = ","), apply(rows, 1, paste, collapse = ",")), file)
}
tail_p <- function(chi, df) pchisq(chi, df, lower.tail = FALSE)

kidney_out <- kidney[, c("id", "time", "status", "age", "sex", "disease")]
write.csv(kidney_out, file.path(data_dir, "kidney.csv"), row.names = FALSE, quote = FALSE)
rats_out <- rats[, c("litter", "rx", "time", "status", "sex")]
write.csv(rats_out, file.path(data_dir, "rats.csv"), row.names = FALSE, quote = FALSE)
rats$sexf <- as.numeric(rats$sex == "f")

frailty_term <- function(cluster, dist, extra) {
  sprintf("frailty(%s, distribution = '%s', sparse = FALSE%s)", cluster, dist, extra)
}
fit_with <- function(rhs, cluster, data, ties, dist, extra, response = "Surv(time, status)") {
  coxph(as.formula(paste(response, "~", rhs, "+", frailty_term(cluster, dist, extra))),
        data = data, ties = ties, control = ctl)
}

# suffix: that of the tables' files ("_2" for a case's second BY group or
# step); response: the fit's, for the null model's log likelihood.
write_case <- function(case, fit, theta, p, names, class_values, cluster_name, data, cluster, dist, ml,
                       solution, suffix = "", response = "Surv(time, status)") {
  dir <- file.path(cases_dir, paste0(case, ".tables"))
  dir.create(dir, showWarnings = FALSE)
  table_file <- function(name) file.path(dir, paste0(name, suffix, ".csv"))
  n <- length(coef(fit)); q <- n - p
  fixed <- 1:p; rand <- (p + 1):n
  x <- coef(fit); V <- fit$var; H <- solve(V); w <- x[rand]
  I <- H; diag(I)[rand] <- diag(I)[rand] - (if (dist == "gamma") exp(w) else 1) / theta
  VIV <- V %*% I %*% V
  # l0: the log partial likelihood at 0 for every parameter (coxph's
  # loglik[1] of a gaussian frailty fit is that of its last outer start).
  l <- fit$loglik[2]
  l0 <- coxph(as.formula(paste(response, "~ 1")), data = data, ties = fit$method)$loglik
  b <- x[fixed]; se <- sqrt(diag(V)[fixed]); chi <- b^2 / se^2
  estimates <- cbind(names, class_values, 1, num(b), num(se), num(chi), num(tail_p(chi, 1)), num(exp(b)))
  header <- c("Parameter", "ClassVal1", "DF", "Estimate", "StdErr", "ChiSq", "ProbChiSq", "HazardRatio")
  # The ClassVal1 column is there only with a CLASS effect in the model.
  if (all(class_values == "")) {
    estimates <- estimates[, -2]
    header <- header[-2]
  }
  write_rows(table_file("ParameterEstimates"), header, estimates)
  if (dist == "gamma") {
    S <- 1 / theta
    Fobj <- sum(exp(w) - w) / theta - l
    D <- as.vector(tapply(data$status, data[[cluster]], sum))
    value <- Fobj - q * (S + S * log(S)) + sum((S + D) * log(S + D))
    for (d in D) if (d > 0) value <- value - sum(log(S + 0:(d - 1)))
    marginal <- -value
    write_rows(table_file("CovParms"), c("CovParm", "Estimate"), cbind(cluster_name, num(theta)))
  } else {
    Fobj <- sum(w^2) / (2 * theta) - l
    Hqq <- H[rand, rand]
    marginal <- -(q * log(theta) + as.numeric(determinant(Hqq)$modulus) + 2 * Fobj) / 2
    P <- if (ml) solve(Hqq) else V[rand, rand]
    t <- sum(diag(P)); g <- sum(P^2) / 2
    d <- q - 2 * t / theta + 2 * g / theta^2
    write_rows(table_file("CovParms"), c("CovParm", "Estimate", "StdErr"),
               cbind(cluster_name, num(theta), num(sqrt(2 * theta^2 / d))))
  }
  write_rows(table_file("FitStatisticsR"), c("Description", "Value"),
             cbind("Marginal LogLikelihood", num(marginal)))
  df2 <- sum(diag(I %*% V))
  lr <- 2 * (l - l0); wald <- drop(t(x) %*% H %*% x)
  write_rows(table_file("GlobalTestsR"), c("Test", "ChiSq", "DF2", "ProbChiSq"),
             cbind(c("Likelihood Ratio", "Wald"), num(c(lr, wald)), num(df2), num(tail_p(c(lr, wald), df2))))
  effect_df2 <- diag(VIV)[fixed] / diag(V)[fixed]
  Vqq_inv <- solve(V[rand, rand])
  random_wald <- drop(t(w) %*% Vqq_inv %*% w)
  random_df2 <- sum(diag(Vqq_inv %*% VIV[rand, rand]))
  write_rows(table_file("Type3AnalysisR"), c("Effect", "DF", "WaldChiSq", "ProbChiSq", "DF2", "ProbChiSq2"),
             rbind(cbind(sub(":.*", "", names), 1, num(chi), num(tail_p(chi, 1)), num(effect_df2),
                         num(tail_p(chi, effect_df2))),
                   c(cluster_name, ".", num(random_wald), ".", num(random_df2), num(tail_p(random_wald, random_df2)))))
  if (solution) {
    sw <- sqrt(diag(V)[rand]); z <- qnorm(0.975)
    levels <- sort(unique(data[[cluster]]))
    write_rows(table_file("SolutionR"),
               c("Effect", cluster_name, "Estimate", "StdErr", "Lower", "Upper", "ExpEstimate", "ExpLower", "ExpUpper"),
               cbind(cluster_name, levels, num(w), num(sw), num(w - z * sw), num(w + z * sw), num(exp(w)),
                     num(exp(w - z * sw)), num(exp(w + z * sw))))
  }
}

# The gamma marginal log likelihood at theta (FitStatisticsR above) from
# coxph's fit at that fixed theta.
gamma_marginal <- function(theta, rhs, cluster, data, ties, p) {
  f <- fit_with(rhs, cluster, data, ties, "gamma", sprintf(", theta = %.17g", theta))
  w <- coef(f)[(p + 1):length(coef(f))]; S <- 1 / theta
  D <- as.vector(tapply(data$status, data[[cluster]], sum))
  value <- sum(exp(w) - w) / theta - f$loglik[2] - length(w) * (S + S * log(S)) + sum((S + D) * log(S + D))
  for (d in D) if (d > 0) value <- value - sum(log(S + 0:(d - 1)))
  -value
}
gamma_theta <- function(rhs, cluster, data, ties, p) {
  theta <- fit_with(rhs, cluster, data, ties, "gamma", ", eps = 1e-12")$history[[1]]$theta
  for (spacing in c(1e-2, 1e-3, 1e-4)) {
    u <- theta * spacing * seq(-3, 3)
    v <- sapply(theta + u, gamma_marginal, rhs = rhs, cluster = cluster, data = data, ties = ties, p = p)
    b <- coef(lm(v ~ u + I(u^2) + I(u^3)))
    # The root of v' = b2 + 2 b3 u + 3 b4 u^2 near 0 (b3 < 0 at a maximum),
    # in the form that keeps its digits when b4 is small.
    theta <- theta + b[2] / (-b[3] + sqrt(b[3]^2 - 3 * b[2] * b[4]))
  }
  unname(theta)
}
gamma_fit <- function(rhs, cluster, data, ties, p) {
  theta <- gamma_theta(rhs, cluster, data, ties, p)
  list(fit = fit_with(rhs, cluster, data, ties, "gamma", sprintf(", theta = %.17g", theta)), theta = theta)
}

lognormal_ml_theta <- function(rhs, cluster, data, ties, p) {
  resid <- function(theta) {
    f <- fit_with(rhs, cluster, data, ties, "gaussian", sprintf(", theta = %.17g", theta))
    n <- length(coef(f)); rand <- (p + 1):n
    w <- coef(f)[rand]; H <- solve(f$var)
    (sum(w^2) + sum(diag(solve(H[rand, rand])))) / length(rand) - theta
  }
  uniroot(resid, c(0.05, 3), tol = 1e-14)$root
}

kidney_names <- c("age", "sex")
g <- gamma_fit("age + sex", "id", kidney, "breslow", 2)
write_case("frailty_gamma_kidney", g$fit, g$theta, 2, kidney_names, c("", ""), "id", kidney, "id",
           "gamma", FALSE, TRUE)
r <- fit_with("age + sex", "id", kidney, "breslow", "gaussian", ", method = 'reml', eps = 1e-12")
write_case("frailty_lognormal_kidney", r, r$history[[1]]$theta, 2, kidney_names, c("", ""), "id", kidney, "id",
           "gaussian", FALSE, FALSE)
ml_theta <- lognormal_ml_theta("age + sex", "id", kidney, "breslow", 2)
m <- fit_with("age + sex", "id", kidney, "breslow", "gaussian", sprintf(", theta = %.17g", ml_theta))
write_case("frailty_lognormal_ml_kidney", m, ml_theta, 2, kidney_names, c("", ""), "id", kidney, "id",
           "gaussian", TRUE, FALSE)
rats_names <- c("rx", "sex")
rg <- gamma_fit("rx + sexf", "litter", rats, "efron", 2)
write_case("frailty_gamma_rats", rg$fit, rg$theta, 2, rats_names, c("", "f"), "litter", rats, "litter",
           "gamma", FALSE, FALSE)
rr <- fit_with("rx + sexf", "litter", rats, "efron", "gaussian", ", method = 'reml', eps = 1e-12")
write_case("frailty_lognormal_rats", rr, rr$history[[1]]$theta, 2, rats_names, c("", "f"), "litter", rats,
           "litter", "gaussian", FALSE, FALSE)
rml_theta <- lognormal_ml_theta("rx + sexf", "litter", rats, "efron", 2)
rm <- fit_with("rx + sexf", "litter", rats, "efron", "gaussian", sprintf(", theta = %.17g", rml_theta))
write_case("frailty_lognormal_ml_rats", rm, rml_theta, 2, rats_names, c("", "f"), "litter", rats, "litter",
           "gaussian", TRUE, FALSE)
# A character cluster variable whose values are 299 characters long (the
# first 50 rows of kidney), with the frailties' solution.
long <- read.csv(file.path(dirname(cases_dir), "data", "long_cluster_names.csv"), stringsAsFactors = FALSE)
lg <- gamma_fit("age + sex", "center", long, "breslow", 2)
write_case("frailty_long_character_levels", lg$fit, lg$theta, 2, kidney_names, c("", ""), "center", long,
           "center", "gamma", FALSE, TRUE)
# At the smallest variance a fit starts from (INITIALVARIANCE=1e-4), one
# inner fit gives the plain Cox fit's estimates to within 2e-3: coxph
# without the frailty.
cox_dir <- file.path(cases_dir, "frailty_small_variance_is_cox.tables")
dir.create(cox_dir, showWarnings = FALSE)
cox <- coxph(Surv(time, status) ~ age + sex, data = kidney, ties = "breslow", control = ctl)
cb <- coef(cox); cse <- sqrt(diag(cox$var)); cchi <- cb^2 / cse^2
write_rows(file.path(cox_dir, "ParameterEstimates.csv"),
           c("Parameter", "DF", "Estimate", "StdErr", "ChiSq", "ProbChiSq", "HazardRatio"),
           cbind(kidney_names, 1, num(cb), num(cse), num(cchi), num(tail_p(cchi, 1)), num(exp(cb))))
# The same under TIES=DISCRETE: coxph's ties "exact" is the discrete
# logistic likelihood.
discrete_dir <- file.path(cases_dir, "frailty_discrete_exact_ties.tables")
dir.create(discrete_dir, showWarnings = FALSE)
dcox <- coxph(Surv(time, status) ~ age + sex, data = kidney, ties = "exact", control = ctl)
db <- coef(dcox); dse <- sqrt(diag(dcox$var)); dchi <- db^2 / dse^2
write_rows(file.path(discrete_dir, "ParameterEstimates.csv"),
           c("Parameter", "DF", "Estimate", "StdErr", "ChiSq", "ProbChiSq", "HazardRatio"),
           cbind(kidney_names, 1, num(db), num(dse), num(dchi), num(tail_p(dchi, 1)), num(exp(db))))
# Programming statements compute the model variable age2 = age / 10 (the
# frailty_program_variable cases): the references are the same fits with
# age2 in the data. Lognormal by REML, then gamma, on kidney; and each BY
# group of kidney_parts (kidney with part 1 for the ids up to 22 and 2 for
# the rest, written beside the cases) with either distribution.
kidney$age2 <- kidney$age / 10
program_names <- c("age2", "sex")
program_lognormal <- function(case, data, suffix) {
  f <- fit_with("age2 + sex", "id", data, "breslow", "gaussian", ", method = 'reml', eps = 1e-12")
  write_case(case, f, f$history[[1]]$theta, 2, program_names, c("", ""), "id", data, "id", "gaussian", FALSE,
             FALSE, suffix)
}
program_gamma <- function(case, data, suffix) {
  f <- gamma_fit("age2 + sex", "id", data, "breslow", 2)
  write_case(case, f$fit, f$theta, 2, program_names, c("", ""), "id", data, "id", "gamma", FALSE, FALSE, suffix)
}
program_lognormal("frailty_program_variable", kidney, "")
program_gamma("frailty_program_variable", kidney, "_2")
part <- ifelse(kidney$id <= 22, 1, 2)
write.csv(cbind(part, kidney_out), file.path(dirname(cases_dir), "data", "kidney_parts.csv"), row.names = FALSE,
          quote = FALSE)
for (k in 1:2) {
  suffix <- if (k == 1) "" else "_2"
  program_lognormal("frailty_program_variable_by_lognormal", kidney[part == k, ], suffix)
  program_gamma("frailty_program_variable_by_gamma", kidney[part == k, ], suffix)
}
# A covariate that the programming statements compute from the time, st =
# sex * (time > 100) (frailty_program_reads_time: EFRON, lognormal by
# REML): the reference splits each record at 100 into (start, stop]
# pieces, st being sex on the piece after 100 and 0 before.
pieces <- survSplit(Surv(time, status) ~ ., data = kidney, cut = 100, start = "tstart")
pieces$st <- pieces$sex * (pieces$tstart >= 100)
counting <- "Surv(tstart, time, status)"
td <- fit_with("age + sex + st", "id", pieces, "efron", "gaussian", ", method = 'reml', eps = 1e-12", counting)
write_case("frailty_program_reads_time", td, td$history[[1]]$theta, 3, c("age", "sex", "st"), c("", "", ""), "id",
           pieces, "id", "gaussian", FALSE, FALSE, "", counting)
# Many clusters of two rows (frailty_many_small_clusters): 800 rows in 400
# clusters, written beside the cases; times whole numbers up to 300, so
# that most events are tied (BRESLOW). Lognormal by REML, then gamma.
set.seed(2)
pairs_n <- 800; pairs_q <- 400
pairs_cluster <- (seq_len(pairs_n) - 1) %% pairs_q
pairs_w <- sqrt(0.5) * rnorm(pairs_q)
pairs_x1 <- rnorm(pairs_n); pairs_x2 <- rnorm(pairs_n)
pairs_time <- ceiling(100 * rexp(pairs_n) / exp(0.5 * pairs_x1 - 0.5 * pairs_x2 + pairs_w[pairs_cluster + 1]))
pairs_status <- as.integer(runif(pairs_n) < 2 / 3 & pairs_time <= 300)
pairs <- data.frame(time = pmin(pairs_time, 300), status = pairs_status, cluster = pairs_cluster + 1,
                    x1 = signif(pairs_x1, 6), x2 = signif(pairs_x2, 6))
write.csv(pairs, file.path(dirname(cases_dir), "data", "clusters_of_two.csv"), row.names = FALSE, quote = FALSE)
pairs <- read.csv(file.path(dirname(cases_dir), "data", "clusters_of_two.csv"))
pairs_names <- c("x1", "x2")
pr <- fit_with("x1 + x2", "cluster", pairs, "breslow", "gaussian", ", method = 'reml', eps = 1e-12")
write_case("frailty_many_small_clusters", pr, pr$history[[1]]$theta, 2, pairs_names, c("", ""), "cluster", pairs,
           "cluster", "gaussian", FALSE, FALSE)
# The same fit, the reference of the case held to PCONV=1e-10.
write_case("frailty_small_clusters_converge_tightly", pr, pr$history[[1]]$theta, 2, pairs_names, c("", ""), "cluster",
           pairs, "cluster", "gaussian", FALSE, FALSE)
pg <- gamma_fit("x1 + x2", "cluster", pairs, "breslow", 2)
write_case("frailty_many_small_clusters", pg$fit, pg$theta, 2, pairs_names, c("", ""), "cluster", pairs, "cluster",
           "gamma", FALSE, FALSE, "_2")
