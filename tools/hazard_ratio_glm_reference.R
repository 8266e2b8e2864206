# The expected HAZARDRATIO tables of the program case lung_glm_hazard_ratios
# (CLASS ph_ecog and sex under less-than-full-rank coding, with their
# interaction, on the lung data), computed once with R's survival package
# (tests never call R):
#   Rscript tools/hazard_ratio_glm_reference.R tests/data tests/programs/cases/lung_glm_hazard_ratios.tables
# A comparison's hazard ratio does not depend on the coding when the
# comparison is estimable, so the reference fit uses R's treatment
# contrasts. The lung data have no patient with ph_ecog 3 and sex 2: the
# coefficient of that cell is aliased (NA), and a comparison whose contrast
# L touches it is not estimable and is left out of the table. The others
# are exp(L'b) with Wald limits exp(L'b -+ z sqrt(L'VL)); the
# profile-likelihood limits are the roots of 2 (l(b) - l_psi) = chi2(1,
# 0.95), l_psi the log likelihood maximised under L'b = psi (the model
# refitted with one coefficient expressed through psi and the others, psi
# entering as an offset).
suppressMessages(library(survival))
args <- commandArgs(trailingOnly = TRUE)
lung <- read.csv(file.path(args[1], "lung.csv"))
lung <- lung[!is.na(lung$ph_ecog), ]
lung$ph <- factor(lung$ph_ecog, levels = 0:3)
lung$sx <- factor(lung$sex, levels = 1:2)
control <- coxph.control(eps = 1e-14, toler.chol = 1e-15, iter.max = 100)
fit <- coxph(Surv(time, status) ~ ph * sx, data = lung, ties = "breslow", control = control)
b <- coef(fit)
kept <- !is.na(b)
v <- vcov(fit)[kept, kept]
x <- model.matrix(fit)[, kept]
z <- qnorm(0.975)
num <- function(x) sprintf("%.15g", x)

design_row <- function(ph, sx) {
  cell <- data.frame(ph = factor(ph, levels = 0:3), sx = factor(sx, levels = 1:2))
  model.matrix(~ ph * sx, cell)[1, -1]
}

# The log likelihood with L'b held at psi: b_k = (psi - sum_{j != k} L_j b_j) / L_k.
profile_loglik <- function(l, psi) {
  k <- which.max(abs(l))
  others <- x[, -k, drop = FALSE] - outer(x[, k], l[-k] / l[k])
  offset <- x[, k] * psi / l[k]
  coxph(Surv(lung$time, lung$status) ~ others + offset(offset), ties = "breslow", control = control)$loglik[2]
}

profile_limits <- function(l, estimate, se) {
  full <- fit$loglik[2]
  excess <- function(psi) 2 * (full - profile_loglik(l, psi)) - qchisq(0.95, 1)
  c(uniroot(excess, c(estimate - 6 * se, estimate), tol = 1e-12)$root,
    uniroot(excess, c(estimate, estimate + 6 * se), tol = 1e-12)$root)
}

# One row per estimable comparison of `first` against `second` (level pairs).
table_rows <- function(label, pairs, profile) {
  rows <- NULL
  for (pair in pairs) {
    l <- design_row(pair$a[1], pair$a[2]) - design_row(pair$b[1], pair$b[2])
    if (any(l[!kept] != 0)) next
    l <- l[kept]
    estimate <- sum(l * b[kept])
    se <- sqrt(drop(t(l) %*% v %*% l))
    row <- c(label, pair$text, num(exp(estimate)), num(exp(estimate - z * se)), num(exp(estimate + z * se)))
    if (profile) row <- c(row, num(exp(profile_limits(l, estimate, se))))
    rows <- rbind(rows, row)
  }
  rows
}

write_table <- function(file, profile, rows) {
  header <- c("Label", "Description", "HazardRatio", "WaldLower", "WaldUpper", if (profile) c("PLLower", "PLUpper"))
  writeLines(c(paste(header, collapse = ","), apply(rows, 1, paste, collapse = ",")), file.path(args[2], file))
}

# HAZARDRATIO ph_ecog: every pair of levels once, at each level of sex.
pairs <- list()
for (s in 1:2) for (a in 0:2) for (c in (a + 1):3)
  pairs[[length(pairs) + 1]] <- list(a = c(a, s), b = c(c, s), text = sprintf("ph_ecog %d vs %d At sex=%d", a, c, s))
write_table("HazardRatios.csv", FALSE, table_rows("", pairs, FALSE))

# HAZARDRATIO 'S' sex / DIFF=REF CL=BOTH: sex 1 against its reference 2 (the
# last level under this coding), at each level of ph_ecog.
pairs <- lapply(0:3, function(p) list(a = c(p, 1), b = c(p, 2), text = sprintf("sex 1 vs 2 At ph_ecog=%d", p)))
write_table("HazardRatios_2.csv", TRUE, table_rows("S", pairs, TRUE))
