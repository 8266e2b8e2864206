# What the Bayesian compare scripts (compare_bayes_with_r.sh,
# compare_bayes_rows_with_r.sh) run in R on tolma's generated files: a plain
# random-walk Metropolis sampler under flat priors, the log likelihoods it
# samples, and the effective sample size of a chain.

# The initial positive sequence estimate of the effective sample size:
# n / (-1 + 2 sum of the paired autocorrelations while their sums stay
# positive).
ess <- function(x) {
  n <- length(x)
  x <- x - mean(x)
  padded <- c(x, rep(0, n))
  acov <- Re(fft(Mod(fft(padded))^2, inverse = TRUE))[1:n] / (2 * n) / n
  rho <- acov / acov[1]
  pairs <- floor(n / 2)
  gamma <- rho[2 * seq_len(pairs) - 1] + rho[2 * seq_len(pairs)]
  positive <- which(gamma <= 0)
  m <- if (length(positive) > 0) positive[1] - 1 else pairs
  tau <- -1 + 2 * sum(gamma[seq_len(m)])
  n / max(tau, 1e-8)
}

# The Breslow log partial likelihood of the coefficients of `covariates`.
breslow_log_partial <- function(d, covariates) {
  # Records in descending time; each tied time's risk set ends at its last
  # record, where the cumulated exp(eta) is taken.
  o <- order(-d$time)
  x <- as.matrix(d[o, covariates])
  time <- d$time[o]
  status <- d$status[o]
  ends <- which(c(time[-1] != time[-length(time)], TRUE))
  events <- diff(c(0, cumsum(status)[ends]))
  used <- events > 0
  ends <- ends[used]
  events <- events[used]
  event_rows <- colSums(x[status == 1, , drop = FALSE])
  function(b) {
    eta <- drop(x %*% b)
    shift <- max(eta)
    sum(event_rows * b) - sum(events * (log(cumsum(exp(eta - shift))[ends]) + shift))
  }
}

# The piecewise-exponential log likelihood of (log hazards, coefficients)
# with the hazard constant between `cuts` (the intervals' upper ends, the
# last infinite): sum_k d_k a_k + sum_i status_i eta_i
#   - sum_i exp(eta_i) sum_k e_ik exp(a_k), e_ik record i's time in k.
piecewise_log_likelihood <- function(d, covariates, cuts) {
  lower <- c(0, cuts[-length(cuts)])
  exposure <- outer(d$time, lower, function(t, l) pmax(0, t - l))
  exposure <- pmin(exposure, matrix(cuts - lower, nrow(d), length(cuts), byrow = TRUE))
  interval <- findInterval(d$time, lower, left.open = TRUE)
  events <- tabulate(interval[d$status == 1], length(cuts))
  x <- as.matrix(d[, covariates])
  event_rows <- colSums(x[d$status == 1, , drop = FALSE])
  k <- length(cuts)
  function(theta) {
    a <- theta[seq_len(k)]
    b <- theta[-seq_len(k)]
    sum(events * a) + sum(event_rows * b) - sum(exp(drop(x %*% b)) * drop(exposure %*% exp(a)))
  }
}

# `draws` kept states after `burn_in`, from `start`, proposals
# N(0, 2.38^2 / p V).
random_walk <- function(log_density, start, V, burn_in, draws) {
  p <- length(start)
  step <- t(chol(2.38^2 / p * V))
  b <- start
  current <- log_density(b)
  sample <- matrix(0, draws, p)
  for (i in seq_len(burn_in + draws)) {
    proposal <- b + drop(step %*% rnorm(p))
    value <- log_density(proposal)
    if (log(runif(1)) < value - current) {
      b <- proposal
      current <- value
    }
    if (i > burn_in) sample[i - burn_in, ] <- b
  }
  sample
}
