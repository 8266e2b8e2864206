# Exports the two competing-risks data sets the EVENTCODE= tests read, once,
# from R's survival package:
#   tests/data/pbc_cr.csv    the 312 randomised patients of pbc: status 0
#                            censored, 1 transplant, 2 death;
#   tests/data/mgus2_cr.csv  mgus2 with the time to progression or death:
#                            event 0 censored, 1 progression (PCM), 2 death
#                            without progression.
# Run from the repository root: Rscript tools/competing_risks_data.R
library(survival)

pbc_cr <- pbc[1:312, c("id", "time", "status", "trt", "age", "sex", "bili", "albumin", "edema", "protime")]
pbc_cr$sex <- as.character(pbc_cr$sex)
write.csv(pbc_cr, "tests/data/pbc_cr.csv", row.names = FALSE, quote = FALSE, na = ".")

m <- mgus2
mgus2_cr <- data.frame(id = m$id, age = m$age, sex = as.character(m$sex), hgb = m$hgb, mspike = m$mspike,
                       etime = ifelse(m$pstat == 1, m$ptime, m$futime),
                       event = ifelse(m$pstat == 1, 1, 2 * m$death))
write.csv(mgus2_cr, "tests/data/mgus2_cr.csv", row.names = FALSE, quote = FALSE, na = ".")
