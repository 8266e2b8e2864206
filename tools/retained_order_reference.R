# Reference fit for tests/programs/cases/retained_layouts: the heart
# transplant study as (start, stop] records with the covariate late = 1 for
# patients 51 to 103 (the second half of the data set in its order), Efron's
# ties. Run: Rscript tools/retained_order_reference.R
library(survival)
heart <- read.csv("tests/data/heart.csv")
heart$transplant <- as.numeric(heart$transplant)
heart$late <- as.numeric(heart$id > 50)
fit <- coxph(Surv(start, stop, event) ~ age + year + surgery + transplant + late, data = heart,
             ties = "efron", control = coxph.control(eps = 1e-14, iter.max = 50))
print(format(coef(fit), digits = 15))
print(format(sqrt(diag(vcov(fit))), digits = 15))
print(format(fit$loglik, digits = 15))
