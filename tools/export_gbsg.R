# Writes, once, tests/data/gbsg.csv: the German Breast Cancer Study Group
# data of R's survival package (686 patients with primary node-positive
# breast cancer; rfstime the recurrence-free survival time in days, status
# 1 for a recurrence or death, 0 censored).
# Run from the repository's top folder: Rscript tools/export_gbsg.R
library(survival)
write.csv(gbsg, "tests/data/gbsg.csv", row.names=FALSE, na="", quote=FALSE)
