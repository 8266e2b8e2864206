# The fixture tests/programs/data/trouble.csv and the reference values of
# tests/programs/cases/numerical_trouble. Twenty subjects with untied times
# and two covariates x and z; xbig is x with one cell replaced by 1e308
# (its information overflows, so it cannot be estimated), xhuge is x times
# 1e150 (its estimate is R's estimate of x divided by 1e150, and its
# variance, about 1e-301, too small for a standard error) and w a weight
# of 1e-300 on every row. References: the tests of the model of z alone
# (what remains when xbig is left out) and the estimates of x and z. Run
# once with Rscript from the repository's root; the test keeps the numbers
# and never calls R.
library(survival)
set.seed(20)
n <- 20
x <- round(rnorm(n), 4)
z <- round(rnorm(n), 4)
time <- sample(1:60, n)
status <- as.integer(runif(n) < 0.75)
xbig <- x
xbig[3] <- 1e308
d <- data.frame(time, status, x, z, xbig, xhuge = x * 1e150, w = 1e-300)
d[] <- lapply(d, function(v) sprintf("%.17g", v))
write.csv(d, "tests/programs/data/trouble.csv", row.names = FALSE, quote = FALSE)
d <- read.csv("tests/programs/data/trouble.csv")
folder <- "tests/programs/cases/numerical_trouble.tables/"
dir.create(folder, showWarnings = FALSE)
tidy <- function(t, file) {
  t[] <- lapply(t, function(v) if (is.numeric(v)) sprintf("%.17g", v) else v)
  write.csv(t, paste0(folder, file), row.names = FALSE, quote = FALSE)
}
control <- coxph.control(eps = 1e-12, toler.chol = 1e-15)

alone <- coxph(Surv(time, status) ~ z, data = d, ties = "breslow", control = control)
tests <- c(2 * diff(alone$loglik), alone$score, coef(alone)^2 / alone$var[1, 1])
tidy(data.frame(Test = c("Likelihood Ratio", "Score", "Wald"), ChiSq = tests, DF = 1,
                ProbChiSq = pchisq(tests, 1, lower.tail = FALSE)), "GlobalTests.csv")

both <- coxph(Surv(time, status) ~ x + z, data = d, ties = "breslow", control = control)
b <- coef(both)
se <- sqrt(diag(both$var))
chisq <- (b / se)^2
# xhuge: the estimate scaled back, standard error 0, no test (missing).
tidy(data.frame(Parameter = c("xhuge", "z"), DF = 1, Estimate = c(b[1] / 1e150, b[2]), StdErr = c(0, se[2]),
                ChiSq = c(".", sprintf("%.17g", chisq[2])),
                ProbChiSq = c(".", sprintf("%.17g", pchisq(chisq[2], 1, lower.tail = FALSE))),
                HazardRatio = c(1, exp(b[2]))), "ParameterEstimates_2.csv")
