# Writes the fixed chains of the MCMC library's tests and prints the
# reference values the tests hold, computed once with R and its coda
# package (tests never call R):
#   Rscript tools/mcmc_reference_values.R tests/data/mcmc_chains.csv
# Chains: an AR(1) chain with phi = 0.8, an i.i.d. standard normal chain,
# and two chains of the same AR(1) law whose means differ by 0.3.
suppressMessages(library(coda))
args <- commandArgs(trailingOnly = TRUE)
set.seed(20240527)
n <- 1000
phi <- 0.8
ar1 <- as.numeric(arima.sim(list(ar = phi), n = n, n.start = 200))
iid <- rnorm(n)
chain_a <- as.numeric(arima.sim(list(ar = 0.5), n = n, n.start = 200))
chain_b <- as.numeric(arima.sim(list(ar = 0.5), n = n, n.start = 200)) + 0.3
write.csv(data.frame(ar1 = sprintf("%.17g", ar1), iid = sprintf("%.17g", iid),
                     chain_a = sprintf("%.17g", chain_a), chain_b = sprintf("%.17g", chain_b)),
          args[1], row.names = FALSE, quote = FALSE)
# Read back exactly as the tests read them.
d <- read.csv(args[1])
ar1 <- d$ar1; iid <- d$iid; chain_a <- d$chain_a; chain_b <- d$chain_b
p <- function(name, x) cat(sprintf("%s = %s\n", name, paste(sprintf("%.17g", x), collapse = ", ")))

# The effective sample size rule: cut at the first lag with
# |r_k| < min(2 se_k, 0.01), Bartlett standard errors.
ess_rule <- function(x, kmax = 500) {
  n <- length(x); r <- acf(x, lag.max = kmax, plot = FALSE, demean = TRUE)$acf[-1]
  se <- numeric(kmax); se[1] <- 1 / sqrt(n)
  for (k in 2:kmax) se[k] <- sqrt(1 + 2 * sum(r[1:(k - 1)]^2)) / sqrt(n)
  cut <- which(abs(r) < pmin(2 * se, 0.01))[1]
  n / (1 + 2 * sum(r[seq_len(cut - 1)]))
}
s0 <- function(x) spectrum0(x, max.freq = 0.5, order = 1, max.length = 200)$spec
for (v in c("ar1", "iid")) {
  x <- get(v)
  p(paste0(v, " mean sd"), c(mean(x), sd(x)))
  p(paste0(v, " quantile type 2 at 0.025 0.25 0.5 0.75 0.975"), quantile(x, c(0.025, 0.25, 0.5, 0.75, 0.975), type = 2))
  p(paste0(v, " HPD 0.95"), HPDinterval(mcmc(x), 0.95))
  p(paste0(v, " autocorr lags 1 5 10 50"), autocorr(mcmc(x), lags = c(1, 5, 10, 50)))
  p(paste0(v, " ESS rule"), ess_rule(x))
  p(paste0(v, " spectrum0"), s0(x))
  first <- x[1:100]; last <- x[501:1000]
  p(paste0(v, " Geweke z with spectrum0"),
    (mean(first) - mean(last)) / sqrt(s0(first) / 100 + s0(last) / 500))
}
p("AR(1) closed-form ESS n(1-phi)/(1+phi)", n * (1 - phi) / (1 + phi))
p("pcramer at 0.1 0.46136 1", sapply(c(0.1, 0.46136, 1), pcramer))
g <- gelman.diag(mcmc.list(mcmc(chain_a), mcmc(chain_b)), transform = FALSE, autoburnin = FALSE,
                 multivariate = FALSE)
p("Gelman psrf upper", g$psrf)
# Raftery-Lewis by its formulas with the quantile estimate of the library
# ((n + 1) q interpolation), for the default q, r, s, eps.
rl <- function(x, q = 0.025, r = 0.005, s = 0.95, eps = 0.001) {
  n <- length(x); z <- qnorm((s + 1) / 2); nmin <- ceiling(q * (1 - q) * z^2 / r^2)
  xs <- sort(x); h <- (n + 1) * q; i <- floor(h); f <- h - i
  u <- if (i == 0) xs[1] else if (i >= n - 1) xs[n] else (1 - f) * xs[i] + f * xs[i + 1]
  zt <- as.integer(x <= u)
  k <- 1
  repeat {
    D <- n %/% k
    idx <- seq(0, (D - 3) * k, by = k) + 1
    t <- table(factor(zt[idx], 0:1), factor(zt[idx + k], 0:1), factor(zt[idx + 2 * k], 0:1))
    g2 <- 0
    for (a in 1:2) for (b in 1:2) for (cc in 1:2) if (t[a, b, cc] > 0)
      g2 <- g2 + t[a, b, cc] * log(t[a, b, cc] * sum(t[, b, ]) / (sum(t[a, b, ]) * sum(t[, b, cc])))
    if (2 * g2 - 2 * log(D - 2) <= 0) break
    k <- k + 1
  }
  t2 <- apply(t, c(1, 2), sum)
  al <- t2[1, 2] / sum(t2[1, ]); be <- t2[2, 1] / sum(t2[2, ])
  m <- ceiling(k * log(eps * (al + be) / max(al, be)) / log(abs(1 - al - be)))
  N <- m + ceiling(k * z^2 * al * be * (2 - al - be) / ((al + be)^3 * r^2))
  c(k, m, N, nmin, N / nmin)
}
p("Raftery-Lewis q 0.5 r 0.05 on ar1: k M N Nmin I", rl(ar1, q = 0.5, r = 0.05))
p("Raftery-Lewis defaults on 4000 draws of ar1 repeated: Nmin", ceiling(0.025 * 0.975 * qnorm(0.975)^2 / 0.005^2))
