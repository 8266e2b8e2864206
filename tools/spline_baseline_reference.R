# Reference values of the spline-baseline BAYES model's maximum-likelihood
# fit (tests/bayes/spline_baseline_steps_test.cpp), on tests/data/lung.csv
# (status 2 an event), model time = age sex:
#   1. with one spline interval (two knots) the model is the Weibull model:
#      R survival's survreg(dist = "weibull") gives it on its own scale, and
#      gamma1 = -intercept / scale, gamma2 = 1 / scale, beta = -coef / scale,
#      with the same log likelihood (both are the density of the times);
#   2. with two intervals (three knots at the smallest, the middle and the
#      largest distinct event time) a restricted cubic spline in log time,
#      log H(t | x) = gamma'v(log t) + x'beta, fitted by base R alone: the
#      basis and the log likelihood written out below, maximised by BFGS and
#      finished by Newton steps on the numerical Hessian of the gradient.
# Run from the repository's top folder: Rscript tools/spline_baseline_reference.R
suppressMessages(library(survival))
lung <- read.csv("tests/data/lung.csv")
lung$event <- as.numeric(lung$status == 2)

weibull <- survreg(Surv(time, event) ~ age + sex, data = lung, dist = "weibull",
                   control = survreg.control(rel.tolerance = 1e-13, iter.max = 100))
s <- weibull$scale
cat(sprintf("weibull gamma1 %.17g gamma2 %.17g age %.17g sex %.17g loglik %.17g\n",
            -coef(weibull)[1] / s, 1 / s, -coef(weibull)[2] / s, -coef(weibull)[3] / s, weibull$loglik[2]))

times <- sort(unique(lung$time[lung$event == 1]))
f <- length(times)
h <- f / 2
middle <- if (h - floor(h) > 1e-13) times[floor(h) + 1] else (times[h] + times[h + 1]) / 2
k <- log(c(times[1], middle, times[f]))
lambda <- (k[3] - k[2]) / (k[3] - k[1])
plus <- function(u) pmax(u, 0)
x <- log(lung$time)
v <- cbind(1, x, plus(x - k[2])^3 - lambda * plus(x - k[1])^3 - (1 - lambda) * plus(x - k[3])^3)
d <- cbind(0, 1, 3 * (plus(x - k[2])^2 - lambda * plus(x - k[1])^2 - (1 - lambda) * plus(x - k[3])^2))
z <- cbind(lung$age, lung$sex)
loglik <- function(theta) {
  eta <- v %*% theta[1:3] + z %*% theta[4:5]
  slope <- d %*% theta[1:3]
  if (any(slope[lung$event == 1] <= 0)) return(-Inf)
  sum(lung$event * (eta - x + log(slope)) - exp(eta))
}
score <- function(theta) {
  eta <- as.vector(v %*% theta[1:3] + z %*% theta[4:5])
  slope <- as.vector(d %*% theta[1:3])
  design <- cbind(v, z)
  g <- colSums((lung$event - exp(eta)) * design)
  g[1:3] <- g[1:3] + colSums(lung$event / slope * d)
  g
}
start <- c(-log(sum(lung$time) / sum(lung$event)), 1, 0, 0, 0)
fit <- optim(start, function(t) -loglik(t), function(t) -score(t), method = "BFGS",
             control = list(reltol = 1e-15, maxit = 10000))
theta <- fit$par
for (i in 1:5) theta <- theta - solve(optimHess(theta, loglik, score), score(theta))
cat(sprintf("spline knots %.17g %.17g %.17g\n", exp(k[1]), exp(k[2]), exp(k[3])))
cat(sprintf("spline theta %.17g %.17g %.17g %.17g %.17g loglik %.17g max|score| %.3g\n",
            theta[1], theta[2], theta[3], theta[4], theta[5], loglik(theta), max(abs(score(theta)))))
