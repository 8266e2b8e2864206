# Writes generated survival data with short values, for runs on data larger
# than memory: `rows` observations of `covariates` covariates x1.., each a
# whole number 0 to 9, hazard exp(x'b) on the centred covariates with
# b_j = 0.1 (-1)^j, exponential times rounded up to whole values of at most
# 300 (so many ties), written with three digits (007), about a third
# censored. Every row has the same width, 6 + 2 covariates bytes (46 at 20
# covariates: a hundred million rows take 4.6 GB), so that the rows are laid
# out as bytes, a million at a time, without formatting each value. A fixed
# seed makes the same file every time.
# Usage: Rscript bench/write_short_cox_csv.R rows covariates file.csv

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 3) stop("usage: write_short_cox_csv.R rows covariates file.csv")
rows <- as.numeric(args[1])
covariates <- as.integer(args[2])
path <- args[3]
chunk <- 1e6

set.seed(20240611)
b <- 0.1 * (-1)^(seq_len(covariates) - 1)
out <- file(path, open = "wb")
writeLines(paste(c("time", "status", paste0("x", seq_len(covariates))), collapse = ","), out)
written <- 0
while (written < rows) {
  n <- min(chunk, rows - written)
  x <- matrix(sample.int(10L, n * covariates, replace = TRUE) - 1L, nrow = n)
  # The centred covariates have mean 0 and variance 8.25.
  eta <- drop((x - 4.5) %*% b) / sqrt(8.25)
  time <- ceiling(100 * rexp(n) / exp(eta))
  status <- as.integer(runif(n) < 2 / 3 & time <= 300)
  time <- pmin(time, 300)
  digits <- rbind(time %/% 100, time %/% 10 %% 10, time %% 10, status, t(x))
  # Each row a column of bytes: digit, digit, digit, then a comma before
  # every further value, and the line's end.
  bytes <- rbind(matrix(as.raw(digits[1:3, ] + 48L), nrow = 3),
                 matrix(as.raw(rbind(44L, as.vector(digits[-(1:3), , drop = FALSE]) + 48L)), ncol = n),
                 as.raw(10L))
  writeBin(as.vector(bytes), out)
  written <- written + n
}
close(out)
