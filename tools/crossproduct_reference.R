# Reference values of tests/design/crossproduct_pass_test.cpp: the weighted
# regression of y on x and the indicator of a = "p" over its four
# observations, with and without x.
d <- data.frame(x = c(1, 2, 3, 4), a = c("p", "q", "p", "q"), y = c(2, 3, 5, 4), w = c(1, 2, 1, 1))
d$ap <- as.numeric(d$a == "p")
full <- lm(y ~ x + ap, data = d, weights = w)
print(coef(full), digits = 17)                       # 6/7, 13/14, 11/14
print(sum(d$w * residuals(full)^2), digits = 17)     # 8/7
reduced <- lm(y ~ ap, data = d, weights = w)
print(sum(d$w * residuals(reduced)^2), digits = 17)  # 31/6
X <- cbind(1, d$x, d$ap)
print(solve(t(X) %*% diag(d$w) %*% X)[2, 2], digits = 17)  # 3/14
