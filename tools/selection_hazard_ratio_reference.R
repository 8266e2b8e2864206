# The expected HAZARDRATIO table of the program case
# selection_hazard_ratio_coefficients (forward selection on the lung data
# with age and sex kept in every model and age*age a candidate, then the
# hazard ratio of age with its coefficient columns), computed once with
# R's survival package (tests never call R):
#   Rscript tools/selection_hazard_ratio_reference.R tests/data tests/programs/cases/selection_hazard_ratio_coefficients.tables
# age*age does not enter: its score chi-square at the fit of age and sex
# has a p-value above 0.05. The hazard ratio of age for one unit is then
# exp(b_age) of that fit, with Wald limits exp(b_age -+ z se); its
# contrast is 1 on age, 0 on sex, and 0 on the column of age*age, which
# the selected model leaves out.
suppressMessages(library(survival))
args <- commandArgs(trailingOnly = TRUE)
lung <- read.csv(file.path(args[1], "lung.csv"))
control <- coxph.control(eps = 1e-14, toler.chol = 1e-15, iter.max = 100)
fit <- coxph(Surv(time, status) ~ age + sex, data = lung, ties = "breslow", control = control)
lung$age2 <- lung$age * lung$age
candidate <- coxph(Surv(time, status) ~ age + sex + age2, data = lung, ties = "breslow",
                   init = c(coef(fit), 0), control = coxph.control(iter.max = 0))
score_p <- pchisq(candidate$score, 1, lower.tail = FALSE)
if (score_p <= 0.05) stop("age*age would enter the model")
b <- coef(fit)["age"]
se <- sqrt(vcov(fit)["age", "age"])
z <- qnorm(0.975)
num <- function(x) sprintf("%.15g", x)
dir.create(args[2], showWarnings = FALSE, recursive = TRUE)
writeLines(c("Label,Description,_Var1_,_Var2_,_Var3_,HazardRatio,WaldLower,WaldUpper",
             paste(",age Unit=1,1,0,0", num(exp(b)), num(exp(b - z * se)), num(exp(b + z * se)), sep = ",")),
           file.path(args[2], "HazardRatios.csv"))
